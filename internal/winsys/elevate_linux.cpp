// The native build's stand-in for the Windows consent prompt: pkexec asks
// for the administrator's password and runs the program as root. Unlike the
// prompt, pkexec waits for the program, so the elevated instance has the
// terminal to itself while the caller waits to end. A window-mode copy
// (one given "--yonlendirme") is the exception: its parent must go on to
// read the page address the copy hands over, so that copy is not waited
// for, and a refused password shows only as a copy that never reports.
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <thread>

#include "internal/winsys/elevate.h"

extern char** environ;

namespace ostriva::winsys {

Error Elevate(const std::vector<std::string>& args) {
  std::error_code ec;
  std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return Error(ec.message());

  std::vector<std::string> argv = {"pkexec", exe.string()};
  argv.insert(argv.end(), args.begin(), args.end());
  std::vector<char*> ptrs;
  for (std::string& a : argv) ptrs.push_back(a.data());
  ptrs.push_back(nullptr);

  pid_t pid = 0;
  int rc = posix_spawnp(&pid, "pkexec", nullptr, nullptr, ptrs.data(), environ);
  if (rc == ENOENT) return Error("yönetici izni verilmedi (pkexec bulunamadı)");
  if (rc != 0) return Error("yönetici izni verilmedi (" + std::string(std::strerror(rc)) + ")");

  if (std::find(args.begin(), args.end(), "--yonlendirme") != args.end()) {
    std::thread([pid] {
      int ignored = 0;
      while (waitpid(pid, &ignored, 0) < 0 && errno == EINTR) {
      }
    }).detach();
    return Error();
  }

  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR)
      return Error("yönetici izni verilmedi (" + std::string(std::strerror(errno)) + ")");
  }
  // pkexec's own failures: 126 when the password dialog was dismissed, 127
  // when authorisation failed or the program could not be run. Any other
  // status is the elevated program's own.
  if (WIFEXITED(status) && (WEXITSTATUS(status) == 126 || WEXITSTATUS(status) == 127)) {
    return Error("yönetici izni verilmedi (pkexec çıkış kodu " +
                 std::to_string(WEXITSTATUS(status)) + ")");
  }
  return Error();
}

}  // namespace ostriva::winsys
