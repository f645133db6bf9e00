/*
 * Builds the anonymous machine identifier and saves the report and the server's code under fixed
 * names in the Desktop folder, or the working folder when there is none. Each save joins
 * desktopDir with a name and passes the bytes to the platform's writeWhole. Failures come back as
 * strings, shortened by clip.
 */
#include "main/localfiles.h"

#include <optional>
#include <string>

#include "internal/winsys/inventory.h"
#include "internal/winsys/sha256.h"

namespace ostriva {
namespace {

// Keeps the identifier from being the plain hash of the GUID, which anyone
// holding the GUID could compute and compare.
constexpr std::string_view kMachineSalt = "quillmoraband:";

}  // namespace

std::string clip(std::string_view text) {
  if (text.size() <= kShownErrorBytes) return std::string(text);
  // A 161-byte text keeps its first 160 bytes, then gets the ellipsis.
  return std::string(text.substr(0, kShownErrorBytes)) + "…";
}

std::string machineIDFor(std::string_view guid) {
  if (guid.empty()) return "";
  std::string input(kMachineSalt);
  input += guid;
  std::optional<winsys::Digest> digest = winsys::sha256(input);
  if (!digest) return "";
  // Sixteen hex digits are the first eight digest bytes. A GUID that differs only in case or
  // spacing gives another identifier.
  return winsys::hex(*digest).substr(0, 16);
}

std::string machineID() { return machineIDFor(winsys::MachineGUID()); }

namespace detail {

std::string join(std::string_view dir, std::string_view name) {
  if (dir.empty()) return std::string(name);
  std::string out(dir);
  // A trailing '/' counts as a separator too, so no second one is added.
  if (out.back() != separator() && out.back() != '/') out += separator();
  out += name;
  return out;
}

}  // namespace detail

std::string desktopDir() {
  std::string home = detail::homeDir();
  if (!home.empty()) {
    std::string desktop = detail::join(home, "Desktop");
    if (detail::isDir(desktop)) return desktop;
  }
  return detail::currentDir();
}

std::string saveLocal(const model::Report& report) {
  std::string path = detail::join(desktopDir(), kReportFile);
  if (Error err = detail::writeWhole(path, model::Encode(report, model::Layout::Indented)))
    return "(kaydedilemedi: " + clip(err.text()) + ")";
  return path;
}

std::string saveCode(std::string_view code) {
  std::string path = detail::join(desktopDir(), kCodeFile);
  std::string bytes(code);
  bytes += "\r\n";
  if (detail::writeWhole(path, bytes)) return "";
  return path;
}

}  // namespace ostriva
