// Folder listing for the file scan, which visits every file on every drive,
// and the few other questions the scan steps ask about files: one file's
// kind, size and time, and a file's bytes.
//
// A listing goes into a DirBuffer that a thread keeps and reuses, so that
// walking a drive allocates nothing per file once the buffer has grown to
// the largest folder met. On Windows the listing carries each entry's size
// and time; elsewhere they are read only when asked for.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "internal/winsys/files.h"

namespace ostriva::winsys {

enum class EntryKind : std::uint8_t {
  // Anything that is neither a folder to enter nor a symbolic link,
  // including Windows junctions and the other reparse points that stand for
  // a name elsewhere, which are never entered.
  File,
  // A folder to enter: a real folder, or one whose reparse point does not
  // stand for a name elsewhere (OneDrive and other cloud folders).
  Directory,
  // A symbolic link: neither entered nor examined.
  Link,
};

struct FileInfo {
  EntryKind kind = EntryKind::File;
  std::uint64_t size = 0;
  std::int64_t mtime = 0;  // last write, seconds since 1970-01-01 UTC
};

// The entries of the folders a thread is listing, names in one block of
// bytes. Listings are appended, so a depth-first walk keeps the listings of
// all folders on its way down in one buffer and rewinds as it comes back up.
class DirBuffer {
 public:
  struct Entry {
    std::uint32_t nameAt = 0;
    std::uint32_t nameLen = 0;
    EntryKind kind = EntryKind::File;
    bool hasInfo = false;  // size and mtime came with the listing
    // The content is not on this disk (a cloud file not downloaded, an
    // archived file): reading it would fetch it.
    bool offline = false;
    std::uint64_t size = 0;
    std::int64_t mtime = 0;
  };
  // A point to come back to with rewind().
  struct Mark {
    std::size_t entries = 0;
    std::size_t bytes = 0;
  };

  std::size_t size() const { return entries_.size(); }
  const Entry& operator[](std::size_t i) const { return entries_[i]; }
  std::string_view name(std::size_t i) const {
    return std::string_view(names_).substr(entries_[i].nameAt, entries_[i].nameLen);
  }
  Mark mark() const { return {entries_.size(), names_.size()}; }
  void rewind(Mark m) {
    entries_.resize(m.entries);
    names_.resize(m.bytes);
  }
  void clear() { rewind({}); }

  void add(std::string_view name, EntryKind kind);
  void add(std::string_view name, EntryKind kind, std::uint64_t size, std::int64_t mtime,
           bool offline = false);
  // A UTF-16 name, converted in place. An unpaired surrogate becomes U+FFFD,
  // or, with exactNames, its own three-byte form (as WTF-8 writes it), so
  // that a path joined from the name reopens exactly that entry; shownName
  // turns such a name or path into the U+FFFD form.
  void add(std::u16string_view name, EntryKind kind, std::uint64_t size, std::int64_t mtime,
           bool offline = false);

  // Puts the entries from `first` on in byte order of their names.
  void sortFrom(std::size_t first);

  bool exactNames = false;

  // Working space of the platform's listing, kept between calls.
  std::vector<char> io;
  std::u16string wide;

 private:
  std::string names_;
  std::vector<Entry> entries_;
};

// What a Windows listing makes of an entry, from its attributes and, for a
// reparse point, its tag (both as FindFirstFileExW reports them).
struct WindowsEntry {
  EntryKind kind = EntryKind::File;
  bool offline = false;
};
WindowsEntry classifyWindowsEntry(std::uint32_t attributes, std::uint32_t reparseTag);

// The file system as the scan steps see it. Paths are UTF-8. One object
// may be used from several threads at once.
class FileSystem {
 public:
  virtual ~FileSystem() = default;

  // The separator between the elements of this system's paths.
  virtual char separator() const = 0;

  // Appends the entries of the folder `path`, without "." and "..", in the
  // order the system gives them. False when the folder cannot be listed; the
  // buffer then holds what it held before.
  virtual bool list(const std::string& path, DirBuffer& out) = 0;

  // What the system says about `path`, following symbolic links. `*out` is
  // filled when the answer is Exists.
  virtual PathState info(std::string_view path, FileInfo* out) = 0;

  // Hands the whole content of the file to `sink`, piece by piece. False when
  // the file cannot be opened or read to its end.
  virtual bool read(std::string_view path,
                    const std::function<void(std::span<const char>)>& sink) = 0;
};

// The machine's file system. On Windows, folders are listed with
// FindFirstFileExW (basic information, large fetches); elsewhere with
// getdents64 and d_type, with a stat only where the type is not given.
std::unique_ptr<FileSystem> systemFileSystem();

// Whether `s` holds the three-byte form of an unpaired surrogate, which only
// a DirBuffer with exactNames writes; the name or path as it is reported is
// then shownName(s), where each of them is U+FFFD (also three bytes).
bool hasLoneSurrogate(std::string_view s);
std::string shownName(std::string_view s);

// Appends the UTF-16 form of `s`: the exact unit for the three-byte form of
// an unpaired surrogate, U+FFFD for bytes that are not UTF-8.
void appendUtf16(std::u16string& out, std::string_view s);

// `dir` and `name` joined by `sep`, without doubling a separator that ends
// `dir` (a drive root such as "C:\").
std::string joinPath(std::string_view dir, std::string_view name, char sep);

}  // namespace ostriva::winsys
