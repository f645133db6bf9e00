// The native build's stand-in: a Chromium-family browser from the search
// path opens the page as an application window; without one, xdg-open hands
// it to the desktop's default browser.
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "internal/winsys/appwindow.h"

extern char** environ;

namespace ostriva::winsys {

namespace {

std::string findOnPath(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::string_view rest = path ? path : "";
  while (true) {
    std::size_t end = rest.find(':');
    std::string dir(rest.substr(0, end));
    std::string file = (dir.empty() ? "." : dir) + "/" + name;
    struct stat st;
    if (::stat(file.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
        ::access(file.c_str(), X_OK) == 0) {
      return file;
    }
    if (end == std::string_view::npos) return "";
    rest.remove_prefix(end + 1);
  }
}

Result<std::string> makeProfileFolder() {
  const char* tmp = std::getenv("TMPDIR");
  const std::string temp = tmp && *tmp ? tmp : "/tmp";
  std::random_device seed;
  std::mt19937_64 random((static_cast<std::uint64_t>(seed()) << 32) ^ seed());
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string dir = temp + "/" + profileFolderName(random());
    if (::mkdir(dir.c_str(), 0700) == 0) return dir;
    if (errno != EEXIST) return Error(std::strerror(errno));
  }
  return Error(std::strerror(EEXIST));
}

// Starts `argv` with its standard streams on /dev/null and no other open
// file of ours: the browser may outlive the program and must not keep its
// listening socket.
Result<pid_t> start(const std::vector<std::string>& argv, bool searchPath) {
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addclosefrom_np(&fa, 3);
  std::vector<std::string> copy = argv;
  std::vector<char*> ptrs;
  for (std::string& a : copy) ptrs.push_back(a.data());
  ptrs.push_back(nullptr);
  pid_t pid = 0;
  int rc = searchPath ? posix_spawnp(&pid, ptrs[0], &fa, nullptr, ptrs.data(), environ)
                      : posix_spawn(&pid, ptrs[0], &fa, nullptr, ptrs.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  if (rc != 0) return Error(argv[0] + ": " + std::strerror(rc));
  return pid;
}

void reap(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
}

// One child, reaped by whichever `wait` comes first; the others wait for
// that one under the lock, so no one waits on a number already reused.
struct Child {
  pid_t pid;
  std::mutex lock;
  bool ended = false;
};

}  // namespace

std::string browserPath() {
  for (const char* name : {"chromium", "google-chrome", "microsoft-edge"}) {
    if (std::string path = findOnPath(name); !path.empty()) return path;
  }
  return "";
}

Result<AppWindow> OpenAppWindow(const std::string& address) {
  if (const std::string exe = browserPath(); !exe.empty()) {
    if (Result<std::string> dir = makeProfileFolder(); dir.ok()) {
      std::vector<std::string> argv = {exe};
      for (std::string& a : appWindowArgs(address, dir.value())) argv.push_back(std::move(a));
      Result<pid_t> pid = start(argv, false);
      if (pid.ok()) {
        auto child = std::make_shared<Child>();
        child->pid = pid.value();
        std::string folder = std::move(dir.value());
        return AppWindow{
            [child] {
              std::lock_guard<std::mutex> hold(child->lock);
              if (!child->ended) reap(child->pid);
              child->ended = true;
            },
            [folder] {
              std::error_code ec;
              std::filesystem::remove_all(folder, ec);
            },
        };
      }
      std::error_code ec;
      std::filesystem::remove_all(dir.value(), ec);
    }
  }
  Result<pid_t> opener = start({"xdg-open", address}, true);
  if (!opener.ok()) return opener.error();
  std::thread([pid = opener.value()] { reap(pid); }).detach();
  return AppWindow{nullptr, [] {}};
}

}  // namespace ostriva::winsys
