#include <algorithm>
#include <optional>
#include <string>

#include "internal/scan/scan.h"
#include "internal/text/text.h"
#include "internal/winsys/process.h"

namespace ostriva::scan {

namespace {

// One character of each text, its bytes and its decoded code point.
bool sameLetter(std::string_view rawA, char32_t a, std::string_view rawB, char32_t b) {
  if (rawA == rawB) return true;
  // An invalid byte decodes as U+FFFD; it may only match the very same byte,
  // never another invalid byte nor a real U+FFFD.
  const auto invalid = [](std::string_view raw, char32_t cp) {
    return cp == text::kReplacement && raw.size() == 1;
  };
  if (invalid(rawA, a) || invalid(rawB, b)) return false;
  return text::toLower(a) == text::toLower(b);
}

// If `s` begins with `prefix`, letter case ignored, the number of bytes of
// `s` that the prefix covers (which may differ from prefix.size()).
std::optional<std::size_t> prefixFold(std::string_view s, std::string_view prefix) {
  std::size_t i = 0;
  std::size_t j = 0;
  while (j < prefix.size()) {
    if (i >= s.size()) return std::nullopt;
    const text::Rune a = text::decodeRune(s, i);
    const text::Rune b = text::decodeRune(prefix, j);
    if (!sameLetter(s.substr(i, a.len), a.cp, prefix.substr(j, b.len), b.cp)) return std::nullopt;
    i += a.len;
    j += b.len;
  }
  return i;
}

struct Occurrence {
  std::size_t begin;
  std::size_t end;
};

// Compares character by character on the text itself rather than searching
// a lower-cased copy, whose byte positions need not be those of the text.
std::optional<Occurrence> findFold(std::string_view s, std::string_view sub) {
  for (std::size_t start = 0;; start += text::decodeRune(s, start).len) {
    if (const auto n = prefixFold(s.substr(start), sub)) return Occurrence{start, start + *n};
    if (start >= s.size()) return std::nullopt;
  }
}

bool isSeparator(char c) { return c == '\\' || c == '/'; }

std::string processGetenv(std::string_view name) { return winsys::Getenv(name); }

// Lower-cased with forward slashes, the form the user-area tests compare.
std::string slashLower(std::string_view s) {
  std::string t = text::lower(s);
  std::replace(t.begin(), t.end(), '\\', '/');
  return t;
}

}  // namespace

std::ptrdiff_t indexFold(std::string_view s, std::string_view sub) {
  const auto at = findFold(s, sub);
  return at ? static_cast<std::ptrdiff_t>(at->begin) : -1;
}

std::string homeFolder(const EnvLookup& getenv) {
  if (std::string home = getenv("USERPROFILE"); !home.empty()) return home;
#ifdef _WIN32
  std::string drive = getenv("HOMEDRIVE");
  std::string path = getenv("HOMEPATH");
  if (drive.empty() || path.empty()) return "";
  return drive + path;
#else
  return getenv("HOME");
#endif
}

std::string Mask(std::string_view path, std::string_view home) {
  // A home folder given with a trailing separator names the same folder.
  while (!home.empty() && isSeparator(home.back())) home.remove_suffix(1);
  if (!home.empty()) {
    // Only a whole folder counts: C:\Users\Ali is no beginning of
    // C:\Users\Alice\x.exe, which the rule below masks instead.
    if (const auto n = prefixFold(path, home); n && (*n == path.size() || isSeparator(path[*n]))) {
      return "%USERPROFILE%" + std::string(path.substr(*n));
    }
  }
  const auto users = findFold(path, "\\users\\");
  if (!users) return std::string(path);
  const std::string_view rest = path.substr(users->end);
  const std::size_t sep = rest.find_first_of("\\/");
  // No name, or a name that is the last element: nothing to hide behind.
  if (sep == std::string_view::npos || sep == 0) return std::string(path);
  return std::string(path.substr(0, users->begin)) + "\\Users\\<kullanici>" +
         std::string(rest.substr(sep));
}

std::string Mask(std::string_view path) { return Mask(path, homeFolder(processGetenv)); }

std::vector<std::string> userDirs(const EnvLookup& getenv) {
  std::vector<std::string> dirs;
  for (const char* name : {"USERPROFILE", "LOCALAPPDATA", "APPDATA", "TEMP"}) {
    if (std::string v = getenv(name); !v.empty()) dirs.push_back(std::move(v));
  }
  return dirs;
}

std::vector<std::string> userDirs() { return userDirs(processGetenv); }

bool InUserArea(std::string_view path, std::span<const std::string> dirs) {
  const std::string p = slashLower(path);
  for (std::string_view part : {"/appdata/", "/temp/", "/users/"}) {
    if (p.find(part) != std::string::npos) return true;
  }
  for (const std::string& dir : dirs) {
    const std::string d = slashLower(dir);
    if (!d.empty() && p.starts_with(d)) return true;
  }
  return false;
}

bool InUserArea(std::string_view path) { return InUserArea(path, userDirs()); }

}  // namespace ostriva::scan
