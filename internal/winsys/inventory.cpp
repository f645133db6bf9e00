/*
 * Builds a read-only inventory of the machine: the OS version, locale, fixed drives, running
 * processes, installed programs, services, Defender exclusions, game install folders, machine GUID
 * and admin rights. Each query takes the Registry, MachineApi or ProcessApi it reads through, and
 * the argument-free forms at the end hand it the running system's instances. Registry reads use
 * fixed key paths, with the 32- or 64-bit view chosen per key. Listings return the items they
 * gathered together with an error, so a source read only in part still delivers what it got.
 */
#include "internal/winsys/inventory.h"

#include <algorithm>
#include <charconv>
#include <unordered_set>
#include <utility>

#include "internal/text/text.h"

namespace ostriva::winsys {

namespace {

constexpr std::string_view kCurrentVersion = "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion";
constexpr std::string_view kUninstall = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall";
constexpr std::string_view kServices = "SYSTEM\\CurrentControlSet\\Services";

// The leading decimal integer of `s` (blanks before it skipped, an optional
// sign); 0 when there is none or it does not fit.
long long leadingInt(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size() && static_cast<unsigned char>(s[i]) < 0x80 && text::isSpace(s[i])) ++i;
  s.remove_prefix(i);
  bool negative = false;
  if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
    negative = s[0] == '-';
    s.remove_prefix(1);
  }
  long long n = 0;
  // from_chars stops at the first non-digit, so "+22000.1" gives 22000, while "abc" reads nothing
  // and a number past long long's range reports result_out_of_range; both of those return 0.
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), n);
  if (ec != std::errc() || end == s.data()) return 0;
  return negative ? -n : n;
}

}  // namespace

// For example, "Windows 10 Pro", "22631" and "23H2" give "Windows 11 Pro 23H2 (build 22631)".
std::string OSVersion(Registry& registry) {
  std::string product =
      regString(registry, Hive::LocalMachine, kCurrentVersion, "ProductName", kView64);
  std::string build =
      regString(registry, Hive::LocalMachine, kCurrentVersion, "CurrentBuild", kView64);
  std::string display =
      regString(registry, Hive::LocalMachine, kCurrentVersion, "DisplayVersion", kView64);
  // Windows 11 kept the product name of Windows 10; only the build tells.
  if (leadingInt(build) >= 22000) {
    // Only the first occurrence is replaced, and 10 is the length of "Windows 10"; a name without
    // it, such as a server edition, stays as it is.
    if (std::size_t at = product.find("Windows 10"); at != std::string::npos) {
      product.replace(at, 10, "Windows 11");
    }
  }
  // Missing values leave their blanks inside, and trimSpace trims only the ends: with nothing
  // present, "  (build )" becomes "(build )", and a missing display version keeps two blanks in
  // the middle.
  std::string out = product + " " + display + " (build " + build + ")";
  return std::string(text::trimSpace(out));
}

std::string Locale(MachineApi& machine) {
  constexpr int kUnits = 85;  // LOCALE_NAME_MAX_LENGTH
  char16_t buf[kUnits] = {};
  // A return of 0 is failure; otherwise the zero-filled buffer holds the name and its terminator.
  if (machine.userDefaultLocaleName(buf, kUnits) == 0) return "";
  return detail::decodeUnits(buf, kUnits);
}

std::vector<std::string> FixedDrives(MachineApi& machine) {
  std::vector<std::string> roots;
  std::uint32_t mask = machine.logicalDrives();
  // Only bits 0 to 25, drives A to Z, are examined, so higher mask bits are ignored, and a drive
  // whose bit is clear is never asked about.
  for (int i = 0; i < 26; ++i) {
    if ((mask & (1u << i)) == 0) continue;
    // driveType needs a NUL-terminated root; the returned string keeps only the three visible
    // characters, such as "C:\".
    const char16_t root[] = {static_cast<char16_t>(u'A' + i), u':', u'\\', u'\0'};
    if (machine.driveType(root) == kDriveFixed) {
      roots.push_back(std::string{static_cast<char>('A' + i), ':', '\\'});
    }
  }
  return roots;
}

namespace detail {

std::string processPath(ProcessApi& api, std::uint32_t pid) {
  if (pid == 0) return "";  // the idle process has no image
  ProcessApi::Handle h = api.openProcess(pid);
  if (h == 0) return "";
  constexpr std::uint32_t kUnits = 1024;
  char16_t buf[kUnits] = {};
  // size goes in as the buffer's capacity and comes back as the units stored; the min stops a
  // reported size larger than the buffer from reading past it.
  std::uint32_t size = kUnits;
  bool ok = api.imageName(h, buf, &size);
  // The handle is closed before decoding, on success and on failure alike.
  api.close(h);
  return ok ? decodeUnits(buf, std::min(size, kUnits)) : "";
}

}  // namespace detail

Listing<Proc> Processes(ProcessApi& api) {
  Listing<Proc> out;
  ProcessApi::Handle snap = 0;
  if (std::uint32_t rc = api.snapshot(&snap); rc != 0) {
    out.error = Error(winapiErrorText(rc));
    return out;
  }
  ProcessApi::Entry entry;
  // The snapshot already exists here, so it is closed before the error is returned.
  if (std::uint32_t rc = api.first(snap, &entry); rc != 0) {
    api.close(snap);
    out.error = Error(winapiErrorText(rc));
    return out;
  }
  // A do-while, because first already filled the entry. Any nonzero result from next ends the
  // list, the end-of-list code included, so a failure after the first entry yields a shorter list
  // without an error.
  do {
    Proc p;
    p.Name = detail::decodeUnits(entry.exeFile, std::size(entry.exeFile));
    p.Path = detail::processPath(api, entry.pid);
    out.items.push_back(std::move(p));
    // Clearing the entry keeps units of a longer previous name from remaining in a shorter next
    // one.
    entry = ProcessApi::Entry{};
  } while (api.next(snap, &entry) == 0);
  api.close(snap);
  return out;
}

Listing<std::string> InstalledPrograms(Registry& registry) {
  struct Source {
    Hive hive;
    std::uint32_t view;
  };
  constexpr Source kSources[] = {
      {Hive::LocalMachine, kView64},
      {Hive::LocalMachine, kView32},
      {Hive::CurrentUser, kViewDefault},
  };
  Listing<std::string> out;
  std::unordered_set<std::string> seen;
  for (const Source& src : kSources) {
    Result<RegKey> key = regOpen(registry, src.hive, kUninstall, src.view);
    if (!key.ok()) continue;
    for (const std::string& sub : regSubKeys(key.value())) {
      std::string path = std::string(kUninstall) + "\\" + sub;
      std::string name = regString(registry, src.hive, path, "DisplayName", src.view);
      // Empty names are skipped. Duplicates are matched byte for byte, so "Shared Tool" and
      // "shared tool" are both kept, while a name seen in an earlier source is not added again.
      if (!name.empty() && seen.insert(name).second) out.items.push_back(std::move(name));
    }
  }
  // std::string compares as unsigned bytes: the byte order of the UTF-8 text.
  std::sort(out.items.begin(), out.items.end());
  // The machine's programs were read, the player's own were not.
  if (std::string problem = registry.userHiveProblem(); !problem.empty()) {
    out.error = Error(problem);
  }
  return out;
}

Listing<Service> Services(Registry& registry) {
  Listing<Service> out;
  // A failure to open the services key itself is the only error this returns; sub keys that cannot
  // be opened are dropped silently.
  Result<RegKey> root = regOpen(registry, Hive::LocalMachine, kServices, kViewDefault);
  if (!root.ok()) {
    out.error = root.error();
    return out;
  }
  for (std::string& name : regSubKeys(root.value())) {
    Result<RegKey> key =
        regOpen(registry, Hive::LocalMachine, std::string(kServices) + "\\" + name, kViewDefault);
    if (!key.ok()) continue;
    Service s;
    // Names are compared in lower case, so "ImagePath" and "IMAGEPATH" match alike; true asks
    // regValues for the data that str and dword read, unlike the name-only read in
    // DefenderExclusions.
    for (const regValue& v : regValues(key.value(), true)) {
      std::string lower = text::lower(v.Name);
      if (lower == "imagepath") {
        s.ImagePath = v.str();
      } else if (lower == "displayname") {
        s.DisplayName = v.str();
      } else if (lower == "type") {
        s.Type = v.dword();
      }
    }
    // Name is set last, by moving the string out of the sub-key vector, which lives for the whole
    // loop.
    s.Name = std::move(name);
    out.items.push_back(std::move(s));
  }
  return out;
}

Listing<std::string> DefenderExclusions(Registry& registry) {
  constexpr std::string_view kKeys[] = {
      "SOFTWARE\\Microsoft\\Windows Defender\\Exclusions\\Paths",
      "SOFTWARE\\Microsoft\\Windows Defender\\Exclusions\\Processes",
  };
  Listing<std::string> out;
  // A key that opens but holds no values still counts as opened, so two empty keys give an empty
  // list without an error.
  bool opened = false;
  for (std::string_view path : kKeys) {
    Result<RegKey> key = regOpen(registry, Hive::LocalMachine, path, kViewDefault);
    if (!key.ok()) continue;
    opened = true;
    // The value names are the exclusions themselves; their data is not requested.
    for (regValue& v : regValues(key.value(), false)) out.items.push_back(std::move(v.Name));
  }
  if (!opened) out.error = Error("Defender dışlama kaydı okunamadı (yönetici izni gerekebilir)");
  return out;
}

std::vector<std::string> GTAPaths(Registry& registry) {
  constexpr std::string_view kKeys[] = {
      "SOFTWARE\\Rockstar Games\\Grand Theft Auto V",
      "SOFTWARE\\Rockstar Games\\GTAV",
  };
  constexpr std::string_view kValues[] = {"InstallFolder", "InstallFolderSteam",
                                          "InstallFolderEpic"};
  std::vector<std::string> out;
  std::unordered_set<std::string> seen;
  // Key paths form the outer loop and value names the inner one, so results follow that order.
  for (std::string_view path : kKeys) {
    for (std::string_view value : kValues) {
      // The launchers are 32-bit programs and write to the 32-bit view.
      std::string dir = regString(registry, Hive::LocalMachine, path, value, kView32);
      while (!dir.empty() && (dir.back() == '\\' || dir.back() == ' ')) dir.pop_back();
      if (!dir.empty() && seen.insert(text::lower(dir)).second) out.push_back(std::move(dir));
    }
  }
  return out;
}

std::string MachineGUID(Registry& registry) {
  // Only the 64-bit view is read, so a value present only in the 32-bit view gives "".
  return regString(registry, Hive::LocalMachine, "SOFTWARE\\Microsoft\\Cryptography", "MachineGuid",
                   kView64);
}

bool IsAdmin(MachineApi& machine) { return machine.isUserAnAdmin(); }

namespace detail {

std::string localeFromPosix(std::string_view posix) {
  // language[_territory][.codeset][@modifier]
  posix = posix.substr(0, posix.find_first_of(".@"));
  if (posix.empty() || posix == "C" || posix == "POSIX") return "";
  std::string out(posix);
  std::replace(out.begin(), out.end(), '_', '-');
  return out;
}

}  // namespace detail

// Each wrapper creates the system object for a single call; the unique_ptr lives until the end of
// the full expression, so the reference stays valid throughout.
std::string OSVersion() { return OSVersion(*systemRegistry()); }
std::string Locale() { return Locale(*systemMachine()); }
Listing<Proc> Processes() { return Processes(*systemProcesses()); }
Listing<std::string> InstalledPrograms() { return InstalledPrograms(*systemRegistry()); }
Listing<Service> Services() { return Services(*systemRegistry()); }
Listing<std::string> DefenderExclusions() { return DefenderExclusions(*systemRegistry()); }
std::vector<std::string> GTAPaths() { return GTAPaths(*systemRegistry()); }
std::string MachineGUID() { return MachineGUID(*systemRegistry()); }
bool IsAdmin() { return IsAdmin(*systemMachine()); }

}  // namespace ostriva::winsys
