/*
 * Portable helpers behind opening the browser window: path cleaning, the ordered list of browser
 * paths built from environment values, the browser's arguments and the profile folder name. They
 * touch no files or processes; the caller passes getenv in.
 */
#include "internal/winsys/appwindow.h"

#include <array>
#include <cctype>

namespace ostriva::winsys {

namespace {

bool isSep(char c) { return c == '\\' || c == '/'; }

// The length of the drive ("C:") or share ("\\server\share") that starts
// `p`, whose separators are already '\'; 0 when there is none.
std::size_t volumeLength(std::string_view p) {
  // Example: "\\srv\share\x" has its server separator at index 5 and the next one at 11, so the
  // volume is "\\srv\share". A third leading '\' means it is no share.
  if (p.size() >= 2 && p[1] == ':' && std::isalpha(static_cast<unsigned char>(p[0]))) return 2;
  if (p.size() >= 3 && p[0] == '\\' && p[1] == '\\' && p[2] != '\\') {
    std::size_t server = p.find('\\', 2);
    if (server == std::string_view::npos) return p.size();
    std::size_t share = p.find('\\', server + 1);
    return share == std::string_view::npos ? p.size() : share;
  }
  return 0;
}

}  // namespace

std::string cleanWindowsPath(std::string_view path) {
  // Example: "C:\a\.\b\..\c" keeps "C:" and the root, drops ".", pops b for "..", and gives
  // "C:\a\c". Empty elements are skipped, which removes doubled and trailing separators.
  std::string p(path);
  for (char& c : p) {
    if (isSep(c)) c = '\\';
  }
  // The separators are converted first because volumeLength looks only for '\'.
  const std::size_t vol = volumeLength(p);
  std::string_view rest = std::string_view(p).substr(vol);
  const bool rooted = !rest.empty() && rest.front() == '\\';

  std::vector<std::string_view> parts;
  while (!rest.empty()) {
    std::size_t end = rest.find('\\');
    std::string_view part = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      if (!parts.empty() && parts.back() != "..") {
        parts.pop_back();
      } else if (!rooted) {
        // "..\a\..\..\b" becomes "..\..\b", while a ".." right after a root is dropped.
        parts.push_back(part);  // above a relative start: nothing to cancel
      }
      continue;
    }
    parts.push_back(part);
  }

  std::string out = p.substr(0, vol);
  if (rooted) out += '\\';
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) out += '\\';
    out.append(parts[i]);
  }
  // "" gives "." and "C:" gives "C:.".
  if (out.size() == vol && !rooted) out += '.';
  return out;
}

std::vector<std::string> browserCandidates(
    const std::function<std::string(std::string_view)>& getenv) {
  struct Candidate {
    const char* variable;
    const char* rest;
  };
  // Edge comes with Windows, so it is looked for first; the per-user Chrome
  // last, since a machine-wide install is the one kept up to date.
  static constexpr std::array<Candidate, 5> kCandidates = {{
      {"ProgramFiles(x86)", "Microsoft\\Edge\\Application\\msedge.exe"},
      {"ProgramFiles", "Microsoft\\Edge\\Application\\msedge.exe"},
      {"ProgramFiles", "Google\\Chrome\\Application\\chrome.exe"},
      {"ProgramFiles(x86)", "Google\\Chrome\\Application\\chrome.exe"},
      {"LOCALAPPDATA", "Google\\Chrome\\Application\\chrome.exe"},
  }};
  std::vector<std::string> out;
  for (const Candidate& c : kCandidates) {
    // getenv is called once per candidate, so a variable may be asked for twice.
    const std::string base = getenv(c.variable);
    if (base.empty()) continue;
    out.push_back(cleanWindowsPath(base + "\\" + c.rest));
  }
  return out;
}

std::vector<std::string> appWindowArgs(std::string_view address, std::string_view profileDir) {
  return {
      "--app=" + std::string(address), "--user-data-dir=" + std::string(profileDir),
      "--window-size=920,800",         "--no-first-run",
      "--no-default-browser-check",    "--disable-extensions",
  };
}

std::string profileFolderName(std::uint64_t random) {
  return "otv-pencere-" + std::to_string(random);
}

}  // namespace ostriva::winsys
