// An in-memory disk for the tests of the scan steps: folders, files
// with a size, a time and optional content, symbolic links, and folders or
// files that the system refuses. Thread-safe, and it counts what it is asked.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "internal/winsys/dirlist.h"

namespace ostriva::winsys::fake {

class Disk final : public FileSystem {
 public:
  // Paths use `sep`; the roots are the paths that have no separator before
  // their last element, such as "C:\" or "/".
  explicit Disk(char sep = '\\') : sep_(sep) {}

  // Each adds the entry and every folder on its way that is not there yet.
  Disk& dir(std::string_view path);
  Disk& file(std::string_view path, std::uint64_t size = 0, std::int64_t mtime = 0,
             std::string content = "");
  Disk& link(std::string_view path);
  // The folder exists in its parent's listing but cannot be listed.
  Disk& unlistable(std::string_view path);
  // The file's content is not on the disk (a cloud file not downloaded):
  // listings that carry sizes say so.
  Disk& offline(std::string_view path);
  // Asking about the entry fails with this state (Missing or Unknown).
  Disk& refuse(std::string_view path, PathState state);

  // When true (as on Windows), listings carry each entry's size and time.
  bool infoInListing = false;
  // Called with the path before each read, on the reading thread.
  std::function<void(std::string_view)> onRead;

  char separator() const override { return sep_; }
  bool list(const std::string& path, DirBuffer& out) override;
  PathState info(std::string_view path, FileInfo* out) override;
  bool read(std::string_view path, const std::function<void(std::span<const char>)>& sink) override;

  // How often each path was listed, asked about and read.
  std::map<std::string, int> listed() const;
  std::map<std::string, int> asked() const;
  std::map<std::string, int> reads() const;
  // The number of non-folder, non-link entries at or below `path`.
  std::size_t filesBelow(std::string_view path) const;

 private:
  struct Node {
    EntryKind kind = EntryKind::File;
    std::uint64_t size = 0;
    std::int64_t mtime = 0;
    std::string content;
    bool unlistable = false;
    bool offline = false;
    PathState refused = PathState::Exists;
    std::vector<std::string> children;  // names, in the order added
  };
  Node& add(std::string_view path, EntryKind kind);
  std::string parentOf(std::string_view path) const;

  const char sep_;
  std::map<std::string, Node, std::less<>> nodes_;
  mutable std::mutex mu_;
  std::map<std::string, int> listed_;
  std::map<std::string, int> asked_;
  std::map<std::string, int> reads_;
};

}  // namespace ostriva::winsys::fake
