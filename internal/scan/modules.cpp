/*
 * Runs the system-source steps, each reading one Windows source through a winsys interface and
 * passing every item's name and masked value to addMatches, sometimes adding a fixed rule finding
 * through c.Add as well. Each step times itself from its first line and ends with done(), which
 * turns the elapsed seconds, the item count and the source's error into a report row. Base,
 * cleanImage and deleted shape what is matched and reported. The overload without interfaces
 * passes the running system's registry, environment, process list or file system to the full form.
 */
#include "internal/scan/modules.h"

#include <memory>
#include <string>

#include "internal/text/text.h"

namespace ostriva::scan {

namespace {

// The note given with "atlandi", when a source that needs administrator rights delivered nothing.
constexpr std::string_view kNoRights = "yönetici izni olmadan okunamadı";

// Whether the program was started from a file that is gone from a drive
// that is still there. A drive that is not plugged in, or any answer other
// than "does not exist", leaves the record as not deleted.
bool deleted(std::string_view path, winsys::FileSystem& files) {
  // The path must start with a drive letter, a colon and a separator: "D:\Tools\x.exe" passes,
  // while "D:x.exe" and "x.exe" stop here. The size check also keeps path[2] in range.
  if (path.size() <= 2 || path[1] != ':' || (path[2] != '\\' && path[2] != '/')) return false;
  winsys::FileInfo info;
  // Only a definite Missing goes on; Exists and any other state, such as a refused query, leave
  // the record as not deleted.
  if (files.info(path, &info) != winsys::PathState::Missing) return false;
  // substr(0, 3) is the drive root, e.g. "D:\", so a file recorded on an unplugged E: drive is not
  // marked.
  return files.info(path.substr(0, 3), &info) == winsys::PathState::Exists;
}

}  // namespace

std::int64_t since(Clock::time_point start) {
  // duration_cast truncates, so 2900 ms gives 2 and 999 ms gives 0.
  return std::chrono::duration_cast<std::chrono::seconds>(Clock::now() - start).count();
}

StepResult done(Clock::time_point start, std::int64_t count, const Error& err, bool needsAdmin,
                bool isAdmin) {
  StepResult r;
  r.count = count;
  r.row.SureSn = since(start);
  // No error means "tamam" even with zero items, so an empty but readable source is not a failure.
  if (!err) {
    r.row.Durum = "tamam";
  } else if (count > 0) {
    r.row.Durum = "kismi";
    r.row.Not = err.text();
  } else if (needsAdmin && !isAdmin) {
    r.row.Durum = "atlandi";
    r.row.Not = std::string(kNoRights);
  } else {
    r.row.Durum = "hata";
    r.row.Not = err.text();
  }
  return r;
}

std::string_view Base(std::string_view path) {
  // Both separators count, so "D:/a/b.exe" gives "b.exe"; a text with neither comes back whole.
  const std::size_t at = path.find_last_of("\\/");
  return at == std::string_view::npos ? path : path.substr(at + 1);
}

std::string cleanImage(std::string_view imagePath) {
  std::string_view s = text::trimSpace(imagePath);
  if (s.starts_with("\\??\\")) s.remove_prefix(4);
  // Only a closed quote is cut out; an unclosed one falls through and stays, e.g.
  // "\"C:\Tools\a.exe -k" gives "\"C:\Tools\a.exe".
  if (s.starts_with('"')) {
    if (const std::size_t close = s.find('"', 1); close != std::string_view::npos) {
      return std::string(s.substr(1, close - 1));
    }
  }
  // A driver's file is sought over the whole text before a program's:
  // "x.sys ... y.exe" names the driver.
  for (std::string_view ext : {".sys", ".exe"}) {
    // The tests show the match ignoring letter case and its position counting in the original
    // text, so "X.SYS" is found.
    if (const std::ptrdiff_t at = indexFold(s, ext); at >= 0) {
      // The text is kept through the extension, e.g. "C:\WINDOWS\system32\svchost.exe -k netsvcs"
      // gives "C:\WINDOWS\system32\svchost.exe".
      return std::string(s.substr(0, static_cast<std::size_t>(at) + ext.size()));
    }
  }
  // Without a quote or an extension, the trimmed text is the answer.
  return std::string(s);
}

StepResult Processes(Collector& c, const sig::Matcher& m, bool isAdmin, winsys::ProcessApi& api) {
  const auto start = Clock::now();
  const winsys::Listing<winsys::Proc> src = winsys::Processes(api);
  for (const winsys::Proc& p : src.items) {
    // The reported value is the masked path, or the name when the process's path is unknown.
    const std::string value = Mask(p.Path.empty() ? p.Name : p.Path);
    addMatches(c, m, p.Name, value, "islem", false, "şu an çalışıyor");
    // The file's own name is matched as well, so a process called "svc.exe" that runs from
    // "susano.exe" is still found.
    if (!p.Path.empty()) addMatches(c, m, Base(p.Path), value, "islem", false, "şu an çalışıyor");
  }
  // needsAdmin is false, so a process list that cannot be taken is "hata" whatever the rights.
  return done(start, static_cast<std::int64_t>(src.items.size()), src.error, false, isAdmin);
}

StepResult Processes(Collector& c, const sig::Matcher& m, bool isAdmin) {
  return Processes(c, m, isAdmin, *winsys::systemProcesses());
}

StepResult Programs(Collector& c, const sig::Matcher& m, bool isAdmin, winsys::Registry& reg) {
  const auto start = Clock::now();
  const winsys::Listing<std::string> src = winsys::InstalledPrograms(reg);
  for (const std::string& name : src.items) {
    // The display name is both the matched name and the reported value, unmasked.
    addMatches(c, m, name, name, "program", false, "yüklü programlar listesinde");
  }
  return done(start, static_cast<std::int64_t>(src.items.size()), src.error, false, isAdmin);
}

StepResult Programs(Collector& c, const sig::Matcher& m, bool isAdmin) {
  return Programs(c, m, isAdmin, *winsys::systemRegistry());
}

StepResult Executed(Collector& c, const sig::Matcher& m, bool isAdmin, winsys::Registry& reg,
                    winsys::EnvApi& env, winsys::FileSystem& files) {
  const auto start = Clock::now();
  const winsys::Listing<winsys::Exec> src = winsys::ExecutedPrograms(reg, env);
  for (const winsys::Exec& e : src.items) {
    // Each record gets its own deleted test and carries the time its source recorded.
    addMatches(c, m, Base(e.Path), Mask(e.Path), "calistirilan", deleted(e.Path, files),
               "çalıştırma geçmişinde (" + e.Source + ")", e.Time);
  }
  // needsAdmin is true: a failure with no records becomes "atlandi" without rights.
  return done(start, static_cast<std::int64_t>(src.items.size()), src.error, true, isAdmin);
}

StepResult Executed(Collector& c, const sig::Matcher& m, bool isAdmin) {
  return Executed(c, m, isAdmin, *winsys::systemRegistry(), *winsys::systemEnv(),
                  *winsys::systemFileSystem());
}

StepResult Services(Collector& c, const sig::Matcher& m, bool isAdmin, winsys::Registry& reg) {
  const auto start = Clock::now();
  const winsys::Listing<winsys::Service> src = winsys::Services(reg);
  for (const winsys::Service& s : src.items) {
    // The service name is matched first, so it is checked even when the service has no image path.
    addMatches(c, m, s.Name, s.Name, "surucu", false, "hizmet/sürücü adı");
    const std::string image = s.ImagePath.empty() ? std::string() : cleanImage(s.ImagePath);
    if (image.empty()) continue;
    const std::string masked = Mask(image);
    addMatches(c, m, Base(image), masked, "surucu", false, "hizmet dosyası: " + s.Name);
    // A kernel or file-system driver loaded from a user's or temporary
    // folder: how driver mappers bring in their vulnerable drivers.
    if ((s.Type == 1 || s.Type == 2) && InUserArea(image)) {
      c.Add({"kural-surucu-gecici", "surucu", masked, "hizmet: " + s.Name, false, ""});
    }
  }
  return done(start, static_cast<std::int64_t>(src.items.size()), src.error, false, isAdmin);
}

StepResult Services(Collector& c, const sig::Matcher& m, bool isAdmin) {
  return Services(c, m, isAdmin, *winsys::systemRegistry());
}

StepResult Defender(Collector& c, const sig::Matcher& m, bool isAdmin, winsys::Registry& reg) {
  const auto start = Clock::now();
  const winsys::Listing<std::string> src = winsys::DefenderExclusions(reg);
  for (const std::string& ex : src.items) {
    const std::string masked = Mask(ex);
    // The rule finding is added for every exclusion, ahead of any signature match on the same
    // entry.
    c.Add({"kural-defender-dislama", "ayar", masked, "Windows Defender dışlama listesinde", false,
           ""});
    addMatches(c, m, Base(ex), masked, "ayar", false, "Defender dışlamasında");
  }
  // needsAdmin is true, so a missing exclusions key gives "atlandi" without rights and "hata" with
  // them.
  return done(start, static_cast<std::int64_t>(src.items.size()), src.error, true, isAdmin);
}

StepResult Defender(Collector& c, const sig::Matcher& m, bool isAdmin) {
  return Defender(c, m, isAdmin, *winsys::systemRegistry());
}

}  // namespace ostriva::scan
