/*
 * POSIX versions of the process inputs and outputs: argv taken as given, variables from getenv,
 * output through stdio flushed on every write, and input read straight from descriptor 0.
 */
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "internal/winsys/process.h"

namespace ostriva::winsys {

std::vector<std::string> Args(int argc, char** argv) {
  std::vector<std::string> out;
  // Starts at 1 to skip the program name.
  for (int i = 1; i < argc; ++i) out.emplace_back(argv[i]);
  return out;
}

// The dynamic loader never looks in the program's folder unless told to.
void RestrictLibrarySearch() {}

std::string Getenv(std::string_view name) {
  const char* v = std::getenv(std::string(name).c_str());
  return v ? std::string(v) : std::string();
}

void WriteStdout(std::string_view bytes) {
  std::fwrite(bytes.data(), 1, bytes.size(), stdout);
  std::fflush(stdout);
}

void WriteStderr(std::string_view bytes) {
  std::fwrite(bytes.data(), 1, bytes.size(), stderr);
  std::fflush(stderr);
}

std::size_t ReadStdin(char* buf, std::size_t n) {
  for (;;) {
    ssize_t got = ::read(0, buf, n);
    // 0 here means end of input.
    if (got >= 0) return static_cast<std::size_t>(got);
    // A read cut short by a signal is retried; any other error ends input as 0.
    if (errno != EINTR) return 0;
  }
}

}  // namespace ostriva::winsys
