#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <string>
#include <system_error>

#include "internal/winsys/process.h"
#include "main/localfiles.h"

namespace ostriva::detail {
namespace {

Error systemError(const std::string& path, int code) {
  return Error(path + ": " + std::generic_category().message(code));
}

}  // namespace

std::string homeDir() { return winsys::Getenv("HOME"); }

std::string currentDir() {
  std::string buf(4096, '\0');
  if (getcwd(buf.data(), buf.size()) == nullptr) return "";
  buf.resize(buf.find('\0'));
  return buf;
}

bool isDir(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

char separator() { return '/'; }

// The bytes go to a new file beside the target, which then takes the
// target's place: the file is never seen half written, and an earlier file
// with wider permissions is replaced rather than reused.
namespace {

// `owner` (when not -1) takes over the file before it gets its name.
Error writeReplacing(const std::string& path, std::string_view bytes, uid_t owner) {
  static std::atomic<unsigned> serial{0};
  std::string temp;
  int fd = -1;
  for (int tries = 0; fd < 0 && tries < 100; ++tries) {
    temp = path + "." + std::to_string(getpid()) + "-" + std::to_string(serial++) + ".tmp";
    fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0 && errno != EEXIST) return systemError(path, errno);
  }
  if (fd < 0) return systemError(path, EEXIST);

  int err = 0;
  // The mode given to open() is narrowed by the umask; this is exact.
  if (fchmod(fd, 0600) != 0) err = errno;
  if (err == 0 && owner != static_cast<uid_t>(-1) && fchown(fd, owner, static_cast<gid_t>(-1)) != 0)
    err = errno;
  for (std::size_t done = 0; err == 0 && done < bytes.size();) {
    ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0)
      err = errno;
    else
      done += static_cast<std::size_t>(n);
  }
  if (close(fd) != 0 && err == 0) err = errno;
  if (err == 0 && rename(temp.c_str(), path.c_str()) != 0) err = errno;
  if (err != 0) {
    unlink(temp.c_str());
    return systemError(path, err);
  }
  return Error();
}

}  // namespace

Error writeWhole(const std::string& path, std::string_view bytes) {
  return writeReplacing(path, bytes, static_cast<uid_t>(-1));
}

// A copy elevated through pkexec runs as root while its parent does not:
// the file stays readable by its owner only, and that owner is the user
// pkexec names as the one who started it.
Error writeHandover(const std::string& path, std::string_view bytes) {
  uid_t owner = static_cast<uid_t>(-1);
  std::string invoker = winsys::Getenv("PKEXEC_UID");
  if (geteuid() == 0 && !invoker.empty() &&
      invoker.find_first_not_of("0123456789") == std::string::npos && invoker.size() < 10) {
    owner = static_cast<uid_t>(std::stoul(invoker));
  }
  return writeReplacing(path, bytes, owner);
}

}  // namespace ostriva::detail
