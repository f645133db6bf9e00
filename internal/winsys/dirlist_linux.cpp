/*
 * Implements FileSystem over POSIX calls. list reads raw directory records with getdents64 into
 * the DirBuffer's reusable io space and appends each name with its kind from d_type; only where
 * d_type is DT_UNKNOWN does it ask fstatat, without following links. info follows links through
 * stat, and read streams a file to the sink in fixed-size pieces. Fd closes each descriptor when
 * its scope ends, so every early return releases it.
 */
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "internal/winsys/dirlist.h"

namespace ostriva::winsys {

namespace {

// Enough for a few hundred entries per system call; the listing of a large
// folder takes several.
constexpr std::size_t kListBytes = std::size_t{64} * 1024;
// Each read call allocates one buffer of this size, so each sink call receives at most this many
// bytes.
constexpr std::size_t kReadBytes = std::size_t{64} * 1024;

// Owns one descriptor and closes it on destruction if it is non-negative; a failed open's -1 is
// held but never closed. Copying is deleted so a descriptor is closed once.
class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }

 private:
  int fd_;
};

// Everything other than a folder or a link, such as a regular file, device, FIFO or socket, counts
// as File.
EntryKind kindOf(mode_t mode) {
  if (S_ISDIR(mode)) return EntryKind::Directory;
  if (S_ISLNK(mode)) return EntryKind::Link;
  return EntryKind::File;
}

// ENOENT or ENOTDIR mean the path cannot exist, as with "gone/deeper.exe" under a missing folder;
// any other error, such as EACCES, leaves the file's existence open.
PathState stateOf(int err) {
  return err == ENOENT || err == ENOTDIR ? PathState::Missing : PathState::Unknown;
}

class SystemFileSystem final : public FileSystem {
 public:
  char separator() const override { return '/'; }

  bool list(const std::string& path, DirBuffer& out) override {
    const Fd dir(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.get() < 0) return false;
    // io only grows; a larger buffer left by an earlier listing is kept as it is.
    if (out.io.size() < kListBytes) out.io.resize(kListBytes);
    // If a later getdents64 call fails, rewinding to this point removes the entries already
    // appended, so the buffer is back to what it held before.
    const DirBuffer::Mark start = out.mark();
    for (;;) {
      // Returns the number of bytes of records filled, and 0 once the folder has been read to its
      // end.
      const ssize_t n = ::getdents64(dir.get(), out.io.data(), out.io.size());
      if (n == 0) return true;
      if (n < 0) {
        if (errno == EINTR) continue;
        out.rewind(start);
        return false;
      }
      for (ssize_t at = 0; at < n;) {
        const auto* d = reinterpret_cast<const dirent64*>(out.io.data() + at);
        // Records vary in length; d_reclen, padding included, is the step to the next record.
        at += d->d_reclen;
        const std::string_view name = d->d_name;
        if (name == "." || name == "..") continue;
        EntryKind kind = EntryKind::File;
        switch (d->d_type) {
          case DT_DIR:
            kind = EntryKind::Directory;
            break;
          case DT_LNK:
            kind = EntryKind::Link;
            break;
          case DT_UNKNOWN: {
            // Some file systems leave the type out; only then is the entry
            // asked about, without following it. One that cannot be asked
            // about is still a name to match.
            struct stat st;
            if (::fstatat(dir.get(), d->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0) {
              kind = kindOf(st.st_mode);
            }
            break;
          }
          default:
            break;
        }
        out.add(name, kind);
      }
    }
  }

  PathState info(std::string_view path, FileInfo* out) override {
    struct stat st;
    // stat follows symbolic links, so a link to a folder reports Directory; *out is left untouched
    // on failure.
    if (::stat(std::string(path).c_str(), &st) != 0) return stateOf(errno);
    out->kind = kindOf(st.st_mode);
    out->size = static_cast<std::uint64_t>(st.st_size);
    // Only whole seconds are kept; the nanoseconds are dropped.
    out->mtime = st.st_mtim.tv_sec;
    return PathState::Exists;
  }

  bool read(std::string_view path,
            const std::function<void(std::span<const char>)>& sink) override {
    const Fd file(::open(std::string(path).c_str(), O_RDONLY | O_CLOEXEC));
    if (file.get() < 0) return false;
    ::posix_fadvise(file.get(), 0, 0, POSIX_FADV_SEQUENTIAL);
    std::string buf(kReadBytes, '\0');
    for (;;) {
      const ssize_t n = ::read(file.get(), buf.data(), buf.size());
      if (n == 0) return true;
      if (n < 0) {
        if (errno == EINTR) continue;
        return false;
      }
      // The span is valid only during this call, because the next read overwrites buf.
      sink(std::span<const char>(buf.data(), static_cast<std::size_t>(n)));
    }
  }
};

}  // namespace

std::unique_ptr<FileSystem> systemFileSystem() { return std::make_unique<SystemFileSystem>(); }

}  // namespace ostriva::winsys
