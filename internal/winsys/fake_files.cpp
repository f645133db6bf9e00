/*
 * Keeps an in-memory tree of nodes keyed by full path, built by the chainable adding calls, and
 * answers the FileSystem list, info and read calls from it. Each answering call first counts its
 * path, exactly as given, under the mutex, then looks it up after normalising slashes. A folder's
 * children are names in the order they were added, so listings follow that order.
 */
#include "internal/winsys/fake_files.h"

#include <algorithm>
#include <utility>

namespace ostriva::winsys::fake {

namespace {
// Windows takes either slash in a path.
std::string normal(std::string_view path, char sep) {
  // Only a backslash disk turns forward slashes; on a '/' disk a backslash stays part of the name.
  std::string p(path);
  if (sep == '\\') std::replace(p.begin(), p.end(), '/', '\\');
  return p;
}
}  // namespace

std::string Disk::parentOf(std::string_view path) const {
  std::string_view p = path;
  if (!p.empty() && p.back() == sep_) p.remove_suffix(1);
  // Traced: "C:\a\b" gives "C:\a"; "C:\a" has its only separator right after "C:", so the parent
  // keeps it and is "C:\"; "C:\" loses its trailing separator, finds none and has no parent.
  const std::size_t at = p.rfind(sep_);
  if (at == std::string_view::npos) return "";
  // A root keeps its separator ("C:\", "/").
  const std::size_t end = p.substr(0, at).find(sep_) == std::string_view::npos ? at + 1 : at;
  return std::string(p.substr(0, end));
}

// An existing path comes back as it is, keeping its first kind, and its name is not added to the
// parent a second time.
Disk::Node& Disk::add(std::string_view path, EntryKind kind) {
  auto it = nodes_.find(path);
  if (it != nodes_.end()) return it->second;
  // The node goes in before its parents; references into the map stay valid while the recursion
  // inserts more.
  Node& n = nodes_[std::string(path)];
  n.kind = kind;
  const std::string parent = parentOf(path);
  if (!parent.empty() && parent != path) {
    Node& p = add(parent, EntryKind::Directory);
    // Under parent "C:\a", "C:\a\b" leaves "\b" and then "b"; under root "C:\" the remainder
    // already starts with the name.
    std::string_view name = path.substr(parent.size());
    if (!name.empty() && name.front() == sep_) name.remove_prefix(1);
    p.children.emplace_back(name);
  }
  return n;
}

Disk& Disk::dir(std::string_view path) {
  add(path, EntryKind::Directory);
  return *this;
}

Disk& Disk::file(std::string_view path, std::uint64_t size, std::int64_t mtime,
                 std::string content) {
  Node& n = add(path, EntryKind::File);
  n.size = size;
  n.mtime = mtime;
  n.content = std::move(content);
  return *this;
}

Disk& Disk::link(std::string_view path) {
  add(path, EntryKind::Link);
  return *this;
}

Disk& Disk::unlistable(std::string_view path) {
  add(path, EntryKind::Directory).unlistable = true;
  return *this;
}

Disk& Disk::offline(std::string_view path) {
  add(path, EntryKind::File).offline = true;
  return *this;
}

// Writes straight into the map: a path not added before gets a default node that no parent lists.
Disk& Disk::refuse(std::string_view path, PathState state) {
  nodes_[std::string(path)].refused = state;
  return *this;
}

bool Disk::list(const std::string& path, DirBuffer& out) {
  {
    const std::lock_guard lock(mu_);
    ++listed_[path];
  }
  auto it = nodes_.find(normal(path, sep_));
  if (it == nodes_.end() || it->second.kind != EntryKind::Directory || it->second.unlistable) {
    return false;
  }
  for (const std::string& name : it->second.children) {
    const Node& c = nodes_.find(joinPath(it->first, name, sep_))->second;
    if (infoInListing) {
      out.add(name, c.kind, c.size, c.mtime, c.offline);
    } else {
      out.add(name, c.kind);
    }
  }
  return true;
}

PathState Disk::info(std::string_view path, FileInfo* out) {
  {
    const std::lock_guard lock(mu_);
    ++asked_[std::string(path)];
  }
  auto it = nodes_.find(normal(path, sep_));
  if (it == nodes_.end()) return PathState::Missing;
  const Node& n = it->second;
  if (n.refused != PathState::Exists) return n.refused;
  // Links are followed; the fake's point to nothing.
  if (n.kind == EntryKind::Link) return PathState::Missing;
  *out = FileInfo{n.kind, n.size, n.mtime};
  return PathState::Exists;
}

bool Disk::read(std::string_view path, const std::function<void(std::span<const char>)>& sink) {
  {
    const std::lock_guard lock(mu_);
    ++reads_[std::string(path)];
  }
  if (onRead) onRead(path);
  // onRead has already run even when the read fails here.
  auto it = nodes_.find(normal(path, sep_));
  if (it == nodes_.end() || it->second.kind != EntryKind::File ||
      it->second.refused != PathState::Exists) {
    return false;
  }
  const std::string& c = it->second.content;
  // In two pieces, as a real read of a larger file would come.
  const std::size_t half = c.size() / 2;
  // Five bytes of content reach the sink as 2 then 3; empty content gives two empty spans.
  sink(std::span<const char>(c.data(), half));
  sink(std::span<const char>(c.data() + half, c.size() - half));
  return true;
}

std::map<std::string, int> Disk::listed() const {
  const std::lock_guard lock(mu_);
  return listed_;
}
std::map<std::string, int> Disk::asked() const {
  const std::lock_guard lock(mu_);
  return asked_;
}
std::map<std::string, int> Disk::reads() const {
  const std::lock_guard lock(mu_);
  return reads_;
}

std::size_t Disk::filesBelow(std::string_view path) const {
  std::size_t n = 0;
  for (const auto& [p, node] : nodes_) {
    // A path counts only where it continues `path` at a separator: under "C:\a", "C:\a\x" counts
    // and "C:\ab" does not.
    if (node.kind != EntryKind::File || p.size() <= path.size() || !p.starts_with(path)) continue;
    if (path.back() == sep_ || p[path.size()] == sep_) ++n;
  }
  return n;
}

}  // namespace ostriva::winsys::fake
