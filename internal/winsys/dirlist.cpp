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

std::string joinPath(std::string_view dir, std::string_view name, char sep) {
  std::string out;
  out.reserve(dir.size() + 1 + name.size());
  out.append(dir);
  if (!out.empty() && out.back() != '\\' && out.back() != '/') out += sep;
  out.append(name);
  return out;
}

}  // namespace ostriva::winsys
