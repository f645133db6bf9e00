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

void DirBuffer::add(std::string_view name, EntryKind kind, std::uint64_t size, std::int64_t mtime) {
  add(name, kind);
  Entry& e = entries_.back();
  e.hasInfo = true;
  e.size = size;
  e.mtime = mtime;
}

void DirBuffer::add(std::u16string_view name, EntryKind kind, std::uint64_t size,
                    std::int64_t mtime) {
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
  e.size = size;
  e.mtime = mtime;
  entries_.push_back(e);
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
