// The window front end: the driver that opens the page, asks for consent
// through it, hands the window over to an elevated copy of the program and
// runs the scan, and the reporter that turns the run into changes of the
// page's state document.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "internal/base/error.h"
#include "internal/gui/gui.h"
#include "internal/winsys/appwindow.h"
#include "main/options.h"
#include "main/run.h"

namespace ostriva {

// The window reporter: every operation of the run becomes a change of the
// UI's state document. `offline` means there is no server address (test
// mode). It keeps no state of its own.
class guiRP final : public reporter {
 public:
  guiRP(gui::UI& server, bool testMode) : u(server), offline(testMode) {}

  gui::UI& u;
  bool offline;

  bool AskSend() override;
  void NotSent(const std::string& local) override;
  void Notice(const std::string& text) override;
  void Plan(const std::vector<std::string>& steps) override;
  void Progress(std::int64_t files, Clock::duration elapsed, std::int64_t limitSeconds) override;
  bool SendFailed(const std::string& reason, const std::string& local) override;
  void Sending() override;
  void Sent(const std::string& code, const std::string& path) override;
  void StepDone(const std::string& name, const std::string& status, const std::string& note,
                Clock::duration took) override;
  void StepStart(const std::string& name) override;
  void Summary(const model::Report& report, const sig::Matcher& matcher) override;
};

// The arguments of the elevated copy: consent given, window mode, the
// hand-over file, then only what differs from the defaults. The address is
// passed only as typed on the command line; the copy finds one from the
// environment or the slot again by itself.
std::vector<std::string> elevatedArgs(const options& opts, std::int64_t minSeconds,
                                      const std::string& handover);

// The hand-over file for a parent started at `now`: "otv-adres-<ns>.txt" in
// `tempDir`, with the time in whole nanoseconds since 1970.
std::string handoverPath(const std::string& tempDir, std::chrono::system_clock::time_point now);

// Whether `text` is a page address of the UI server's own form,
// "http://127.0.0.1:<port>/t/<32 lower-case hex digits>/" and nothing more.
// Any local program can write into the shared temporary folder, so the
// parent sends its window nowhere else.
bool isPageAddress(std::string_view text);

// What the driver takes from the world; systemGuiWorld() gives the real
// ones, tests replace them so that nothing is elevated, opened or slept.
struct guiWorld {
  std::function<Result<std::shared_ptr<gui::UI>>(bool heartbeat)> newUI;
  std::function<void(const std::string&)> writeStdout;
  std::function<Result<winsys::AppWindow>(const std::string& address)> openWindow;
  std::function<bool()> isAdmin;
  std::function<Error(const std::vector<std::string>&)> elevate;
  // The hand-over file: its folder, writing it whole (under another name,
  // then renamed over it), reading it and deleting it.
  std::function<std::string()> tempDir;
  std::function<Error(const std::string& path, const std::string& content)> writeFile;
  std::function<Result<std::string>(const std::string& path)> readFile;
  std::function<void(const std::string& path)> removeFile;
  std::function<std::chrono::system_clock::time_point()> wallNow;
  std::function<Clock::time_point()> now;
  std::function<void(Clock::duration)> sleep;
  std::function<int(const std::string& base, bool isAdmin, std::int64_t sure, reporter&)> run;
};
guiWorld systemGuiWorld();

// The window mode up to its exit code, which guiMain ends the process
// with. A scan still running when this returns goes on in its own task
// (holding the UI) until the process ends.
int guiRun(const std::string& address, const options& opts, const guiWorld& world);

}  // namespace ostriva
