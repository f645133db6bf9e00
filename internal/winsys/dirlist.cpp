#include "internal/winsys/dirlist.h"

#include <algorithm>

#include "internal/text/text.h"

namespace ostriva::winsys {

void DirBuffer::add(std::string_view name, EntryKind kind) {
  Entry e;
  e.nameAt = static_cast<std::uint32_t>(names_.size());
  e.nameLen = static_cast<std::uint32_t>(name.size());
  e.kind = kind;
  names_.append(name);
  entries_.push_back(e);
}

void DirBuffer::add(std::string_view name, EntryKind kind, std::uint64_t size, std::int64_t mtime,
                    bool offline) {
  add(name, kind);
  Entry& e = entries_.back();
  e.hasInfo = true;
  e.offline = offline;
  e.size = size;
  e.mtime = mtime;
}

void DirBuffer::add(std::u16string_view name, EntryKind kind, std::uint64_t size,
                    std::int64_t mtime, bool offline) {
  // Converted straight into the name block: a temporary string per entry
  // would be an allocation per file for every name longer than the small
  // string buffer.
  const std::size_t at = names_.size();
  for (std::size_t i = 0; i < name.size(); ++i) {
    const char16_t u = name[i];
    if (u < 0x80) {
      names_.push_back(static_cast<char>(u));
      continue;
    }
    char32_t cp = u;
    if (u >= 0xD800 && u < 0xDC00 && i + 1 < name.size() && name[i + 1] >= 0xDC00 &&
        name[i + 1] < 0xE000) {
      cp = 0x10000 + ((static_cast<char32_t>(u) - 0xD800) << 10) + (name[i + 1] - 0xDC00);
      ++i;
    } else if (u >= 0xD800 && u < 0xE000) {
      if (exactNames) {
        names_.push_back(static_cast<char>(0xE0 | (u >> 12)));
        names_.push_back(static_cast<char>(0x80 | ((u >> 6) & 0x3F)));
        names_.push_back(static_cast<char>(0x80 | (u & 0x3F)));
        continue;
      }
      cp = text::kReplacement;
    }
    text::appendRune(names_, cp);
  }
  Entry e;
  e.nameAt = static_cast<std::uint32_t>(at);
  e.nameLen = static_cast<std::uint32_t>(names_.size() - at);
  e.kind = kind;
  e.hasInfo = true;
  e.offline = offline;
  e.size = size;
  e.mtime = mtime;
  entries_.push_back(e);
}

namespace {
// Windows' values, kept here so that the decision can be tested anywhere.
constexpr std::uint32_t kAttrDirectory = 0x10;
constexpr std::uint32_t kAttrReparsePoint = 0x400;
constexpr std::uint32_t kAttrOffline = 0x1000;
constexpr std::uint32_t kAttrRecallOnOpen = 0x40000;
constexpr std::uint32_t kAttrRecallOnDataAccess = 0x400000;
constexpr std::uint32_t kTagSymlink = 0xA000000C;
// The tag bit that IsReparseTagNameSurrogate tests.
constexpr std::uint32_t kTagNameSurrogate = 0x20000000;
}  // namespace

WindowsEntry classifyWindowsEntry(std::uint32_t attributes, std::uint32_t reparseTag) {
  WindowsEntry e;
  // Cloud files keep only their name and size until opened; archived files
  // likewise. Their names are examined, their content is never fetched.
  e.offline = (attributes & (kAttrOffline | kAttrRecallOnOpen | kAttrRecallOnDataAccess)) != 0;
  const bool reparse = (attributes & kAttrReparsePoint) != 0;
  if (reparse && reparseTag == kTagSymlink) {
    e.kind = EntryKind::Link;
  } else if ((attributes & kAttrDirectory) != 0) {
    // A folder whose reparse point stands for a name elsewhere (junction,
    // mount point, WSL link) would lead the walk out of its place or round
    // in a loop; every other folder, a cloud folder among them, is entered.
    const bool elsewhere = reparse && (reparseTag & kTagNameSurrogate) != 0;
    e.kind = elsewhere ? EntryKind::File : EntryKind::Directory;
  }
  return e;
}

void DirBuffer::sortFrom(std::size_t first) {
  const std::string_view names = names_;
  std::sort(entries_.begin() + static_cast<std::ptrdiff_t>(first), entries_.end(),
            [names](const Entry& a, const Entry& b) {
              return names.substr(a.nameAt, a.nameLen) < names.substr(b.nameAt, b.nameLen);
            });
}

namespace {
// The three-byte form of a surrogate: ED A0..BF 80..BF.
bool loneSurrogateAt(std::string_view s, std::size_t i) {
  return i + 2 < s.size() && static_cast<unsigned char>(s[i]) == 0xED &&
         (static_cast<unsigned char>(s[i + 1]) & 0xE0) == 0xA0 &&
         (static_cast<unsigned char>(s[i + 2]) & 0xC0) == 0x80;
}
}  // namespace

bool hasLoneSurrogate(std::string_view s) {
  for (std::size_t i = s.find('\xED'); i != std::string_view::npos; i = s.find('\xED', i + 1)) {
    if (loneSurrogateAt(s, i)) return true;
  }
  return false;
}

std::string shownName(std::string_view s) {
  std::string out(s);
  for (std::size_t i = out.find('\xED'); i != std::string::npos; i = out.find('\xED', i + 1)) {
    if (loneSurrogateAt(out, i)) out.replace(i, 3, "\xEF\xBF\xBD");
  }
  return out;
}

void appendUtf16(std::u16string& out, std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    const auto b = static_cast<unsigned char>(s[i]);
    if (b < 0x80) {
      out.push_back(static_cast<char16_t>(b));
      ++i;
      continue;
    }
    if (loneSurrogateAt(s, i)) {
      out.push_back(static_cast<char16_t>(0xD000 | ((s[i + 1] & 0x3F) << 6) | (s[i + 2] & 0x3F)));
      i += 3;
      continue;
    }
    const text::Rune r = text::decodeRune(s, i);
    i += r.len;
    if (r.cp >= 0x10000) {
      const char32_t v = r.cp - 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (v >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (v & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(r.cp));
    }
  }
}

std::string joinPath(std::string_view dir, std::string_view name, char sep) {
  std::string out;
  out.reserve(dir.size() + 1 + name.size());
  out.append(dir);
  if (!out.empty() && out.back() != '\\' && out.back() != '/') out += sep;
  out.append(name);
  return out;
}

}  // namespace ostriva::winsys
