// window_driver: the program's window mode, for the end-to-end tests on this
// machine, with the two parts of its world that a test cannot reach through
// the real program changed:
//
// - The page's heartbeat is short (silence of 3 s closes the UI, checked
//   every 250 ms) and on even with --pencere-yok, so that a page closed
//   during the scan is seen to end the process within seconds instead of
//   90.
// - With OSTRIVA_WINDOW_COPY set, the program counts as having no
//   administrator rights and the elevation starts that program (the real
//   one) with the arguments the driver chose, without waiting for it, as
//   the Windows consent prompt does. The prompt's "Evet" is the file
//   OSTRIVA_WINDOW_PROMPT appearing, so the test decides when the player
//   answers. OSTRIVA_WINDOW_COPY_STATUS names a file that receives the
//   copy's exit status: the copy is nobody's child the test could wait on.
//   Without OSTRIVA_WINDOW_COPY the rights are the system's and the prompt
//   is declined, so nothing outside the test is ever started.
//
// Command line and address as the program takes them.
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "internal/gui/gui.h"
#include "internal/winsys/process.h"
#include "main/gui.h"
#include "main/options.h"
#include "main/slot.h"

extern char** environ;

namespace ostriva {
namespace {

using namespace std::chrono_literals;

// How long the stand-in prompt waits for the player's answer before it
// counts as declined.
constexpr auto kPromptLimit = 60s;

bool exists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

Error declined(const std::string& why) { return Error("yönetici izni verilmedi (" + why + ")"); }

// Starts `program` with `args` and returns at once. Standard input is the
// null device and standard output goes to our error stream, and nothing
// else of ours is inherited (not the UI's listening socket): the started
// copy is a program of its own. With `statusFile` a shell stays with the
// copy and writes its exit status there.
Error startCopy(const std::string& program, const std::vector<std::string>& args,
                const std::string& statusFile) {
  std::vector<std::string> argv;
  if (statusFile.empty()) {
    argv.push_back(program);
  } else {
    argv = {"/bin/sh", "-c", "\"$0\" \"$@\"; echo $? >\"$OSTRIVA_WINDOW_COPY_STATUS\"", program};
  }
  argv.insert(argv.end(), args.begin(), args.end());
  std::vector<char*> ptrs;
  ptrs.reserve(argv.size() + 1);
  for (std::string& a : argv) ptrs.push_back(a.data());
  ptrs.push_back(nullptr);

  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&fa, 2, 1);
  posix_spawn_file_actions_addclosefrom_np(&fa, 3);
  pid_t pid = 0;
  int rc = posix_spawn(&pid, ptrs[0], &fa, nullptr, ptrs.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  if (rc != 0) return declined(program + ": " + std::strerror(rc));
  return Error();
}

guiWorld testWorld() {
  guiWorld world = systemGuiWorld();
  world.newUI = [](bool) -> Result<std::shared_ptr<gui::UI>> {
    gui::Tuning tuning;
    tuning.beatWait = 3s;
    tuning.beatEvery = 250ms;
    auto made = gui::UI::New(kVersion, true, tuning);
    if (!made.ok()) return made.error();
    return std::shared_ptr<gui::UI>(std::move(made).value());
  };
  const std::string copy = winsys::Getenv("OSTRIVA_WINDOW_COPY");
  if (copy.empty()) {
    world.elevate = [](const std::vector<std::string>&) { return declined("test"); };
    return world;
  }
  world.isAdmin = [] { return false; };
  world.elevate = [copy](const std::vector<std::string>& args) {
    const std::string prompt = winsys::Getenv("OSTRIVA_WINDOW_PROMPT");
    const auto deadline = std::chrono::steady_clock::now() + kPromptLimit;
    while (prompt.empty() || !exists(prompt)) {
      if (std::chrono::steady_clock::now() > deadline) return declined("yanıt yok");
      std::this_thread::sleep_for(50ms);
    }
    return startCopy(copy, args, winsys::Getenv("OSTRIVA_WINDOW_COPY_STATUS"));
  };
  return world;
}

}  // namespace
}  // namespace ostriva

int main(int argc, char** argv) {
  using namespace ostriva;
  ParseOutcome parsed = parseArgs(winsys::Args(argc, argv));
  if (parsed.exit) {
    std::fputs(parsed.message.c_str(), stderr);
    return parsed.exitCode;
  }
  enAz = parsed.args.enAz;
  options opts = parsed.args.opts;
  const std::string env = winsys::Getenv("OSTRIVA_SUNUCU");
  const std::string address = resolveAddress(opts.sunucu, env, slotURL());
  opts.sunucu = addressToPassOn(opts.sunucu, env);
  int code = guiRun(address, opts, testWorld());
  // As the program does: a scan may still be running in its task.
  std::fflush(stdout);
  std::_Exit(code);
}
