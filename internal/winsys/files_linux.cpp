/*
 * POSIX versions of the file questions in files.h. Each failure comes back as the strerror text of
 * errno, and each call closes its descriptor or directory stream before it returns. readFile is
 * readFileAt from offset zero.
 */
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "internal/winsys/files.h"

namespace ostriva::winsys {

Result<std::vector<std::string>> listDir(std::string_view path) {
  std::string p(path);
  DIR* d = opendir(p.c_str());
  if (d == nullptr) return Error(std::strerror(errno));
  std::vector<std::string> names;
  while (const dirent* e = readdir(d)) {
    std::string_view name = e->d_name;
    if (name != "." && name != "..") names.emplace_back(name);
  }
  closedir(d);
  return names;
}

PathState pathState(std::string_view path) {
  struct stat st;
  if (stat(std::string(path).c_str(), &st) == 0) return PathState::Exists;
  // ENOTDIR counts as missing too: it is the answer when a component on the way is a file, as in
  // "/etc/passwd/x", so the path cannot exist.
  return errno == ENOENT || errno == ENOTDIR ? PathState::Missing : PathState::Unknown;
}

std::string tempDir() {
  const char* dir = std::getenv("TMPDIR");
  // An unset or empty TMPDIR falls back to /tmp. Trailing slashes are then cut, but a lone "/"
  // stays; "/var/tmp//" gives "/var/tmp".
  std::string out = dir != nullptr && dir[0] != '\0' ? dir : "/tmp";
  while (out.size() > 1 && out.back() == '/') out.pop_back();
  return out;
}

Result<std::string> readFile(std::string_view path, std::size_t limit) {
  return readFileAt(path, 0, limit);
}

Result<std::string> readFileAt(std::string_view path, std::uint64_t offset, std::size_t limit) {
  int fd = open(std::string(path).c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return Error(std::strerror(errno));
  // Offsets above INT64_MAX are refused with EINVAL before lseek is called.
  if (offset != 0 && (offset > static_cast<std::uint64_t>(INT64_MAX) ||
                      lseek(fd, static_cast<off_t>(offset), SEEK_SET) < 0)) {
    int err = offset > static_cast<std::uint64_t>(INT64_MAX) ? EINVAL : errno;
    close(fd);
    return Error(std::strerror(err));
  }
  std::string out;
  char chunk[4096];
  while (out.size() < limit) {
    // Each read asks for one 4096-byte chunk at most and never more than is left of limit, so the
    // result never exceeds limit; limit 5000 reads 4096, then 904.
    ssize_t got = read(fd, chunk, std::min(sizeof chunk, limit - out.size()));
    // A read interrupted by a signal is tried again, not reported.
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      // errno is saved first because close may change it.
      int err = errno;
      close(fd);
      return Error(std::strerror(err));
    }
    if (got == 0) break;
    out.append(chunk, static_cast<std::size_t>(got));
  }
  close(fd);
  return out;
}

Result<std::string> ownExecutable() {
  std::string buf(256, '\0');
  for (;;) {
    // readlink neither NUL-terminates nor reports truncation. A result that fills the whole buffer
    // may be cut off, so the buffer doubles (256, 512, ...) until the length comes back strictly
    // smaller.
    ssize_t n = readlink("/proc/self/exe", buf.data(), buf.size());
    if (n < 0) return Error(std::strerror(errno));
    if (static_cast<std::size_t>(n) < buf.size()) {
      buf.resize(static_cast<std::size_t>(n));
      return buf;
    }
    buf.resize(buf.size() * 2);
  }
}

Error removeFile(std::string_view path) {
  // An Error with no text stands for success.
  if (unlink(std::string(path).c_str()) != 0) return Error(std::strerror(errno));
  return Error();
}

}  // namespace ostriva::winsys
