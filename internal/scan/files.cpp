#include "internal/scan/files.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <system_error>
#include <thread>
#include <vector>

#include "internal/scan/files_queue.h"
#include "internal/text/text.h"
#include "internal/winsys/sha256.h"
#include "internal/winsys/timetext.h"

namespace ostriva::scan {

namespace {

using winsys::DirBuffer;
using winsys::EntryKind;

constexpr std::size_t kShortName = 64;

bool isAscii(std::string_view s) {
  return std::all_of(s.begin(), s.end(),
                     [](char ch) { return static_cast<unsigned char>(ch) < 0x80; });
}

// The lower-cased form of a name, in `buf` when it is short ASCII (nearly
// always) and in `spill` otherwise.
std::string_view lowerName(std::string_view name, char (&buf)[kShortName], std::string& spill) {
  if (name.size() <= kShortName && isAscii(name)) {
    for (std::size_t i = 0; i < name.size(); ++i) {
      const char ch = name[i];
      buf[i] = static_cast<char>(ch >= 'A' && ch <= 'Z' ? ch + 32 : ch);
    }
    return {buf, name.size()};
  }
  spill = text::lower(name);
  return spill;
}

template <std::size_t N>
bool lowerIn(std::string_view name, const std::array<std::string_view, N>& words) {
  char buf[kShortName];
  std::string spill;
  const std::string_view lower = lowerName(name, buf, spill);
  return std::find(words.begin(), words.end(), lower) != words.end();
}

bool isSkipDir(std::string_view name) { return lowerIn(name, skipDirs); }

constexpr std::array<std::string_view, 1> kPackageTreeName = {kPackageTree};
constexpr std::array<std::string_view, 1> kInstallerName = {kInstallerCache};
constexpr std::array<std::string_view, 1> kWindowsName = {"windows"};

// A file's last change as a finding's time; none when it could not be read
// (or reads as the zero time, which no real file has).
std::string fileTime(bool known, const winsys::FileInfo& info) {
  return known && info.mtime > 0 ? winsys::utcText(info.mtime) : std::string();
}

// The folder `name` in `dir` is a package manager's dependency tree.
bool isPackageTree(winsys::FileSystem& fs, std::string_view dir, std::string_view name, char sep) {
  if (!lowerIn(name, kPackageTreeName)) return false;
  winsys::FileInfo info;
  const std::string tree = winsys::joinPath(dir, name, sep);
  return fs.info(winsys::joinPath(dir, "package.json", sep), &info) == winsys::PathState::Exists ||
         fs.info(winsys::joinPath(tree, ".package-lock.json", sep), &info) ==
             winsys::PathState::Exists;
}

constexpr std::array<std::string_view, 2> kFiveMExtras = {"plugins", "mods"};
constexpr std::array<std::string_view, 1> kFiveMApp = {"fivem.app"};

// The client's own plug-in and mod folders are full of files whose names
// say what they are; they are reported by other means, not walked.
bool isFiveMExtra(std::string_view name, std::string_view parentName) {
  return lowerIn(name, kFiveMExtras) && lowerIn(parentName, kFiveMApp);
}

bool isHashExt(std::string_view name) {
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos) return false;
  const std::string_view ext = name.substr(dot);
  // Every extension sought has four ASCII bytes; a longer one can only
  // shrink to four by lower-casing when it holds other characters.
  if (ext.size() < 4 || (ext.size() > 4 && isAscii(ext))) return false;
  return lowerIn(ext, hashExts);
}

bool isSep(char ch) { return ch == '\\' || ch == '/'; }

void appendName(std::string& path, std::string_view name, char sep) {
  if (!path.empty() && !isSep(path.back())) path += sep;
  path.append(name);
}

std::string_view baseName(std::string_view path) {
  while (!path.empty() && isSep(path.back())) path.remove_suffix(1);
  const std::size_t at = path.find_last_of("\\/");
  return at == std::string_view::npos ? path : path.substr(at + 1);
}

std::string_view parentPath(std::string_view path) {
  while (!path.empty() && isSep(path.back())) path.remove_suffix(1);
  const std::size_t at = path.find_last_of("\\/");
  return at == std::string_view::npos ? std::string_view() : path.substr(0, at);
}

std::int64_t wallSeconds() {
  return std::chrono::duration_cast<std::chrono::seconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// What one call of Files shares between its threads.
struct Scan {
  Scan(const Deadline& d, Collector& col, const sig::Matcher& mat, FileStats& st,
       winsys::FileSystem& f, const FileScanLimits& limits)
      : deadline(d),
        c(col),
        m(mat),
        stats(st),
        fs(f),
        sep(f.separator()),
        hashCap(limits.hashCap),
        dirs(limits.dirQueue),
        hashes(limits.hashQueue, limits.hashCap) {}

  // Whether the walk must stop; the first thread to see the deadline passed
  // raises the stop flag for all.
  bool expired() {
    if (stop.load(std::memory_order_relaxed)) return true;
    if (!deadline.passed()) return false;
    stop.store(true, std::memory_order_relaxed);
    return true;
  }

  const Deadline& deadline;
  Collector& c;
  const sig::Matcher& m;
  FileStats& stats;
  winsys::FileSystem& fs;
  const char sep;
  const std::int64_t hashCap;
  // Set before any walking thread starts, read-only afterwards.
  bool hashing = false;
  std::vector<std::string> userFolders;
  std::int64_t now = 0;  // wall clock at the start, for the age of files

  std::atomic<bool> stop{false};
  detail::BoundedQueue<std::string> dirs;
  detail::BoundedQueue<std::string> hashes;
};

// The state of one walking thread, reused from folder to folder so that a
// file costs no allocation unless it matched or may be digested.
class Worker {
 public:
  // Names are kept exactly as the system gave them, so that every folder
  // and file is reopened by the name it has, an unpaired surrogate and all;
  // what is matched and reported is the name's shown form, as elsewhere.
  explicit Worker(Scan& s) : s_(s) { buf_.exactNames = true; }
  Worker(const Worker&) = delete;
  Worker& operator=(const Worker&) = delete;
  ~Worker() { flush(); }

  // Lists the top two levels of each root: files go to the file check,
  // second-level folders to `hand` (the walkers' queue).
  template <class Hand>
  void enumerate(std::span<const std::string> roots, Hand&& hand) {
    for (const std::string& root : roots) {
      buf_.clear();
      path_ = root;
      if (!s_.fs.list(path_, buf_)) continue;
      buf_.sortFrom(0);
      const std::size_t top = buf_.size();
      for (std::size_t i = 0; i < top; ++i) {
        path_.resize(root.size());
        if (buf_[i].kind == EntryKind::File) {
          check(root.size(), i);
          continue;
        }
        if (buf_[i].kind != EntryKind::Directory || passOver(root, buf_.name(i), false)) continue;
        const bool windows = lowerIn(buf_.name(i), kWindowsName);
        appendName(path_, buf_.name(i), s_.sep);
        const std::size_t dirLen = path_.size();
        const DirBuffer::Mark mark = buf_.mark();
        if (!s_.fs.list(path_, buf_)) continue;
        buf_.sortFrom(mark.entries);
        for (std::size_t j = mark.entries; j < buf_.size(); ++j) {
          path_.resize(dirLen);
          if (buf_[j].kind == EntryKind::File) {
            check(dirLen, j);
          } else if (buf_[j].kind == EntryKind::Directory &&
                     !passOver(std::string_view(path_).substr(0, dirLen), buf_.name(j), windows)) {
            appendName(path_, buf_.name(j), s_.sep);
            hand(std::string(path_));
          }
        }
        buf_.rewind(mark);
        flush();
      }
      flush();
    }
  }

  // Walks one second-level folder depth first, entries in name order.
  void walk(const std::string& dir) {
    if (s_.expired()) return;
    if (isFiveMExtra(baseName(dir), baseName(parentPath(dir)))) return;
    path_ = dir;
    buf_.clear();
    frames_.clear();
    open();
    while (!frames_.empty()) {
      Frame& f = frames_.back();
      if (f.next == f.end) {
        buf_.rewind(f.mark);
        frames_.pop_back();
        flush();
        continue;
      }
      const std::size_t i = f.next++;
      const std::size_t dirLen = f.pathLen;
      if (s_.expired()) {
        frames_.clear();
        break;
      }
      path_.resize(dirLen);
      switch (buf_[i].kind) {
        case EntryKind::File:
          check(dirLen, i);
          break;
        case EntryKind::Directory: {
          const std::string_view name = buf_.name(i);
          const std::string_view parent = std::string_view(path_).substr(0, dirLen);
          if (passOver(parent, name, false) || isFiveMExtra(name, baseName(parent))) break;
          appendName(path_, name, s_.sep);
          open();  // a folder that cannot be listed is passed over
          break;
        }
        case EntryKind::Link:
          break;
      }
    }
    buf_.clear();
    flush();
  }

 private:
  struct Frame {
    DirBuffer::Mark mark;
    std::size_t next;
    std::size_t end;
    std::size_t pathLen;
  };

  void open() {
    const DirBuffer::Mark mark = buf_.mark();
    if (!s_.fs.list(path_, buf_)) return;
    buf_.sortFrom(mark.entries);
    frames_.push_back({mark, mark.entries, buf_.size(), path_.size()});
  }

  void flush() {
    if (files_ == 0) return;
    s_.stats.Files.fetch_add(files_, std::memory_order_relaxed);
    files_ = 0;
  }

  // The file check of entry `i`, a file in the folder path_[0, dirLen).
  void check(std::size_t dirLen, std::size_t i) {
    // Published in batches, and at least this often within a large folder,
    // so that the progress display keeps moving.
    if (++files_ == 1024) flush();
    const std::string_view name = buf_.name(i);
    std::string shown;
    if (winsys::hasLoneSurrogate(name)) shown = winsys::shownName(name);
    const std::vector<const sig::Signature*> sigs = s_.m.MatchName(shown.empty() ? name : shown);
    // A file whose content is not on the disk (a cloud file) would be
    // downloaded by reading it: its name is examined, its content never.
    const bool candidate =
        s_.hashing && !buf_[i].offline && isHashExt(name) && s_.hashes.accepted() < s_.hashCap;
    if (sigs.empty() && !candidate) return;

    appendName(path_, name, s_.sep);
    const DirBuffer::Entry& e = buf_[i];
    winsys::FileInfo info{e.kind, e.size, e.mtime};
    const bool known = e.hasInfo || s_.fs.info(path_, &info) == winsys::PathState::Exists;

    if (!sigs.empty()) {
      std::string detail;
      if (known) {
        if (std::string date = localDate(info.mtime); !date.empty()) {
          detail = "boyut " + humanSize(info.size) + ", değişiklik " + date;
        }
      }
      const std::string value = Mask(winsys::shownName(path_));
      const std::string when = fileTime(known, info);
      for (const sig::Signature* sig : sigs) {
        s_.c.Add({sig->ID, "dosya", value, detail, false, when});
      }
    }
    if (candidate && known && info.size >= kHashMinBytes && info.size <= kHashMaxBytes &&
        (s_.now - info.mtime < kHashRecent.count() || InUserArea(path_, s_.userFolders))) {
      std::string queued = path_;
      s_.hashes.tryPush(queued);  // a full queue drops the file
    }
    path_.resize(dirLen);
  }

  // Whether the folder `name` in `dir` is one the scan never enters: a
  // skipped name anywhere, a package manager's tree, or the installer cache
  // when `dir` is a drive's Windows folder.
  bool passOver(std::string_view dir, std::string_view name, bool inWindows) {
    return isSkipDir(name) || (inWindows && lowerIn(name, kInstallerName)) ||
           isPackageTree(s_.fs, dir, name, s_.sep);
  }

  Scan& s_;
  DirBuffer buf_;
  std::string path_;
  std::vector<Frame> frames_;
  std::int64_t files_ = 0;
};

void hashLoop(Scan& s) {
  while (std::optional<std::string> path = s.hashes.pop()) {
    // Past the deadline the queue is only drained.
    if (s.expired()) continue;
    const std::optional<std::string> digest = hashFile(s.fs, *path);
    if (!digest) continue;
    s.stats.Hashed.fetch_add(1, std::memory_order_relaxed);
    if (auto [id, found] = s.m.HashMatch(*digest); found) {
      winsys::FileInfo info;
      const bool known = s.fs.info(*path, &info) == winsys::PathState::Exists;
      s.c.Add({id, "dosya", Mask(winsys::shownName(*path)),
               "SHA-256 bilinen hile dosyasıyla aynı: " + digest->substr(0, 16) + "…", false,
               fileTime(known, info)});
    }
  }
}

void walkLoop(Scan& s) {
  Worker w(s);
  while (std::optional<std::string> dir = s.dirs.pop()) {
    // Past the deadline the queue is only drained, so that the enumeration
    // never waits long for room.
    if (s.expired()) continue;
    w.walk(*dir);
  }
}

// Threads that are joined on every way out.
class Threads {
 public:
  Threads() = default;
  Threads(const Threads&) = delete;
  Threads& operator=(const Threads&) = delete;
  ~Threads() { join(); }

  // False when the system refused another thread.
  template <class F>
  bool start(F&& f) {
    try {
      threads_.emplace_back(std::forward<F>(f));
      return true;
    } catch (const std::system_error&) {
      return false;
    }
  }
  std::size_t size() const { return threads_.size(); }
  void join() {
    for (std::thread& t : threads_) {
      if (t.joinable()) t.join();
    }
    threads_.clear();
  }

 private:
  std::vector<std::thread> threads_;
};

}  // namespace

int walkerCount(unsigned logicalProcessors) {
  return static_cast<int>(std::clamp<unsigned>(2 * logicalProcessors, 4, 16));
}

std::string humanSize(std::uint64_t bytes) {
  if (bytes >= 1048576) return std::to_string(bytes / 1048576) + " MB";
  if (bytes < 1024) return std::to_string(bytes) + " B";
  return std::to_string(bytes / 1024) + " KB";
}

std::string localDate(std::int64_t unixSeconds) {
  std::tm tm{};
  if (!winsys::localTime(unixSeconds, &tm)) return "";
  char buf[32];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday);
  return buf;
}

std::optional<std::string> hashFile(winsys::FileSystem& files, std::string_view path) {
  winsys::Sha256 h;
  if (!files.read(path, [&](std::span<const char> b) { h.update(b); })) return std::nullopt;
  const std::optional<winsys::Digest> d = h.finish();
  if (!d) return std::nullopt;
  return winsys::hex(*d);
}

std::optional<std::string> hashFile(std::string_view path) {
  return hashFile(*winsys::systemFileSystem(), path);
}

bool Files(const Deadline& deadline, std::span<const std::string> roots, Collector& c,
           const sig::Matcher& m, FileStats& stats, winsys::FileSystem& files,
           const FileScanLimits& limits) {
  if (roots.empty()) return true;
  Scan s(deadline, c, m, stats, files, limits);
  s.userFolders = userDirs();
  s.now = wallSeconds();

  // Hash threads first: whether any could be started decides whether files
  // are offered for hashing at all.
  Threads hashers;
  if (m.HashCount() > 0) {
    for (int i = 0; i < 2; ++i) hashers.start([&s] { hashLoop(s); });
    s.hashing = hashers.size() > 0;
  }
  Threads walkers;
  // On any way out, threads waiting on a queue are woken before they are
  // joined (destruction runs in reverse order).
  struct CloseQueues {
    Scan& s;
    ~CloseQueues() {
      s.dirs.close();
      s.hashes.close();
    }
  } closeQueues{s};
  const int want =
      limits.walkers > 0 ? limits.walkers : walkerCount(std::thread::hardware_concurrency());
  for (int i = 0; i < want; ++i) {
    if (!walkers.start([&s] { walkLoop(s); })) break;
  }

  {
    Worker enumerator(s);
    if (walkers.size() > 0) {
      enumerator.enumerate(roots, [&s](std::string dir) { s.dirs.push(std::move(dir)); });
    } else {
      // Without a single walker the enumerating thread walks each folder
      // itself as it comes.
      Worker walker(s);
      enumerator.enumerate(roots, [&](const std::string& dir) {
        if (!s.expired()) walker.walk(dir);
      });
    }
  }
  // The hash queue is closed only once nothing can offer to it any more.
  s.dirs.close();
  walkers.join();
  s.hashes.close();
  hashers.join();
  return !s.stop.load() && !deadline.passed();
}

bool Files(const Deadline& deadline, std::span<const std::string> roots, Collector& c,
           const sig::Matcher& m, FileStats& stats) {
  return Files(deadline, roots, c, m, stats, *winsys::systemFileSystem());
}

}  // namespace ostriva::scan
