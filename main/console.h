// The console front end: the driver that prepares the console, checks the
// address, asks for consent, offers elevation and runs the scan, and the
// reporter that prints the run as lines of text.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/base/error.h"
#include "main/options.h"
#include "main/run.h"

namespace ostriva {

// `n` in decimal with '.' between groups of three digits from the right, as
// Turkish readers write large numbers: 1234567 becomes "1.234.567".
std::string group(std::int64_t n);

// A finding's time ("2024-03-01T12:34:56Z", UTC) in the player's local time
// as "01.03.2024 15:34"; "" for a text of any other form.
std::string shortLocalTime(std::string_view utc);

// The arguments of the elevated re-launch. Only what differs from the
// defaults is passed, and the address only as typed on the command line:
// an address from the environment or the slot is found again by the new
// instance itself.
std::vector<std::string> relaunchArgs(const options& opts, std::int64_t minSeconds);

// Colour stays on unless NO_COLOR holds a non-empty value or TERM is exactly
// "dumb"; a null pointer means the variable is unset.
bool colorWanted(const char* noColor, const char* term);

// The console reporter: prints every step of the run and asks the send
// question. It keeps no state.
class consoleRP final : public reporter {
 public:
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

// What the driver takes from the world; consoleWorld() gives the real
// ones, tests replace them so that nothing is elevated, scanned or slept.
struct consoleWorld {
  std::function<void()> attach, enable;
  std::function<void(const std::string&)> setTitle;
  std::function<const char*(const char*)> getenv;
  std::function<bool()> isAdmin;
  std::function<Error(const std::vector<std::string>&)> elevate;
  std::function<void(Clock::duration)> sleep;
  std::function<int(const std::string& base, bool isAdmin, std::int64_t sure, reporter&)> run;
};
consoleWorld systemConsoleWorld();

// The console mode up to its exit status, which consoleMain ends the
// process with.
int consoleRun(const std::string& address, const options& opts, const consoleWorld& world);

}  // namespace ostriva
