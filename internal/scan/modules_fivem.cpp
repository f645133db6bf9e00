/*
 * Finds the FiveM client folders and the GTA V game folders, then reports the entries at the top
 * of each game folder. FiveM first records which client folders exist, then gathers candidate game
 * folders: the IVPath from each client folder's CitizenFX.ini, followed by the registry's GTA
 * paths. It drops repeats regardless of letter case, hands each existing folder to checkGTA and
 * adds up the entry counts. The row is "tamam" when either kind of folder turned up and "kismi"
 * with a note otherwise; iniValue and checkGTA can also be called alone.
 */
#include <string>
#include <unordered_set>
#include <vector>

#include "internal/scan/modules.h"
#include "internal/text/text.h"

namespace ostriva::scan {

namespace {

// The note for "kismi", when neither a client folder nor a game folder was found.
constexpr std::string_view kNotFound =
    "FiveM/GTA V klasörü bulunamadı (bu bilgisayarda yüklü olmayabilir)";

// A missing path, an unanswerable one or a plain file all give false.
bool isDirectory(winsys::FileSystem& files, std::string_view path) {
  winsys::FileInfo info;
  return files.info(path, &info) == winsys::PathState::Exists &&
         info.kind == winsys::EntryKind::Directory;
}

// The client's folders, in the order they are looked for.
std::vector<std::string> fivemFolders(winsys::EnvApi& env, char sep) {
  std::vector<std::string> dirs;
  if (const std::string local = env.getenv("LOCALAPPDATA"); !local.empty()) {
    // LOCALAPPDATA\FiveM\FiveM.app comes before APPDATA\CitizenFX; an unset variable adds no
    // folder.
    dirs.push_back(winsys::joinPath(winsys::joinPath(local, "FiveM", sep), "FiveM.app", sep));
  }
  if (const std::string roaming = env.getenv("APPDATA"); !roaming.empty()) {
    dirs.push_back(winsys::joinPath(roaming, "CitizenFX", sep));
  }
  return dirs;
}

}  // namespace

std::string iniValue(std::string_view file, std::string_view key, winsys::FileSystem& files) {
  std::string content;
  // The file is gathered chunk by chunk; a read failure gives the empty answer.
  if (!files.read(file, [&](std::span<const char> b) { content.append(b.data(), b.size()); })) {
    return "";
  }
  const std::string wanted = text::lower(key);
  std::string_view rest = content;
  while (!rest.empty()) {
    const std::size_t nl = rest.find('\n');
    // Trimming also removes the '\r' of CRLF lines, so "IVPath=D:\x\r" gives "D:\x".
    const std::string_view line = text::trimSpace(rest.substr(0, nl));
    // A last line without a newline is still examined.
    rest = nl == std::string_view::npos ? std::string_view() : rest.substr(nl + 1);
    const std::size_t eq = line.find('=');
    // Lines with no '=' or starting with '=' are skipped, e.g. "=D:\x".
    if (eq == std::string_view::npos || eq == 0) continue;
    // The key is trimmed and lower-cased before comparing, so "  IVPATH\t=" matches but "IVPathX="
    // does not.
    if (text::lower(text::trimSpace(line.substr(0, eq))) == wanted) {
      // The split is at the first '=', so "IVPath=a=b" gives "a=b". An empty value is returned as
      // well, which ends the search.
      return std::string(text::trimSpace(line.substr(eq + 1)));
    }
  }
  return "";
}

std::int64_t checkGTA(Collector& c, const sig::Matcher& m, std::string_view dir,
                      winsys::FileSystem& files) {
  winsys::DirBuffer buf;
  // A folder that is missing or is a file cannot be listed and counts 0.
  if (!files.list(std::string(dir), buf)) return 0;
  buf.sortFrom(0);
  for (std::size_t i = 0; i < buf.size(); ++i) {
    // Subfolders are skipped for findings but still counted in the result.
    if (buf[i].kind == winsys::EntryKind::Directory) continue;
    const std::string_view name = buf.name(i);
    const std::string path = Mask(winsys::joinPath(dir, name, files.separator()));
    const std::string lower = text::lower(name);
    // The loader rule is tested first, so "ScriptHookVDotNet.asi" gets the loader finding instead
    // of the .asi one.
    if (lower == "dinput8.dll" || lower.starts_with("scripthookv")) {
      c.Add({"kural-gta-asi", "fivem", path, "GTA V klasöründe ASI yükleyici / ScriptHook", false,
             ""});
    } else if (lower.ends_with(".asi")) {
      c.Add({"kural-gta-asi-dosya", "fivem", path, ".asi eklentisi", false, ""});
    }
    // Every file is matched against the signatures, after its rule finding.
    addMatches(c, m, name, path, "fivem", false, "GTA V klasöründe");
  }
  // Files and folders both count, e.g. six files and two subfolders give 8.
  return static_cast<std::int64_t>(buf.size());
}

FiveMResult FiveM(Collector& c, const sig::Matcher& m, winsys::Registry& reg, winsys::EnvApi& env,
                  winsys::FileSystem& files) {
  const auto start = Clock::now();
  const char sep = files.separator();
  FiveMResult r;

  const std::vector<std::string> fivem = fivemFolders(env, sep);
  for (const std::string& dir : fivem) {
    // Bulundu is set by any existing client folder, but Yol keeps the first in search order.
    if (!isDirectory(files, dir)) continue;
    r.record.Bulundu = true;
    if (r.record.Yol.empty()) r.record.Yol = Mask(dir);
  }

  // The game folder the client was pointed at comes first, then the
  // launchers' records.
  std::vector<std::string> candidates;
  for (const std::string& dir : fivem) {
    // The ini is looked for even in client folders that do not exist; iniValue then returns "" and
    // nothing is added.
    std::string v = iniValue(winsys::joinPath(dir, "CitizenFX.ini", sep), "IVPath", files);
    if (!v.empty()) candidates.push_back(std::move(v));
  }
  for (std::string& dir : winsys::GTAPaths(reg)) candidates.push_back(std::move(dir));

  std::unordered_set<std::string> seen;
  for (const std::string& dir : candidates) {
    // Repeats are dropped before the existence check, compared in lower case, so "D:\GAMES\gtav"
    // after "D:\Games\GTAV" is never listed.
    if (dir.empty() || !seen.insert(text::lower(dir)).second) continue;
    // Missing candidates and plain files are passed over silently.
    if (!isDirectory(files, dir)) continue;
    // GTAYolu is the first candidate that exists as a folder.
    if (r.record.GTAYolu.empty()) r.record.GTAYolu = Mask(dir);
    r.count += checkGTA(c, m, dir, files);
  }

  r.row.SureSn = since(start);
  // A found folder makes the row "tamam" even when its game folders held no entries.
  if (r.record.Bulundu || !r.record.GTAYolu.empty()) {
    r.row.Durum = "tamam";
  } else {
    r.row.Durum = "kismi";
    r.row.Not = std::string(kNotFound);
  }
  return r;
}

FiveMResult FiveM(Collector& c, const sig::Matcher& m) {
  return FiveM(c, m, *winsys::systemRegistry(), *winsys::systemEnv(), *winsys::systemFileSystem());
}

}  // namespace ostriva::scan
