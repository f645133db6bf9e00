// The local UI server behind the window front end: a loopback HTTP server
// that serves the built-in page under a secret per-run path, publishes one
// state document for the page to fetch, queues the page's button presses for
// the driver, and closes itself once the page has gone quiet.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "internal/base/error.h"
#include "internal/gui/random.h"
#include "internal/gui/state.h"

namespace ostriva::gui {

// The server's time limits and its random source. The program always uses
// the defaults; tests shorten the limits and replace the random source.
struct Tuning {
  std::chrono::nanoseconds headerTimeout = std::chrono::seconds(10);   // to finish the headers
  std::chrono::nanoseconds requestTimeout = std::chrono::seconds(30);  // to read the whole request
  std::chrono::nanoseconds beatWait = std::chrono::seconds(90);        // silence that closes the UI
  std::chrono::nanoseconds beatEvery = std::chrono::seconds(2);  // how often silence is checked
  std::chrono::nanoseconds closeDelay = std::chrono::milliseconds(400);  // answering after Close
  std::chrono::nanoseconds shutdownGrace = std::chrono::seconds(1);      // for requests in progress
  std::function<Error(std::span<std::byte>)> random = systemRandom;
};

class UI {
 public:
  // Listens on 127.0.0.1 at a port the system chooses, with a fresh token.
  // `version` is shown by the page; with `heartbeat` set the UI closes once
  // the state document has not been fetched for more than beatWait.
  static Result<std::unique_ptr<UI>> New(std::string_view version, bool heartbeat,
                                         Tuning tuning = {});
  UI(const UI&) = delete;
  UI& operator=(const UI&) = delete;
  // Stops every task of the server at once. No other thread may be inside
  // an operation of this UI.
  ~UI();

  // "http://127.0.0.1:<port>/t/<token>/"; every address of the page is
  // relative to it.
  std::string URL() const;
  // Ready, for good, once the UI has closed.
  std::shared_future<void> Done() const;
  // Closes the UI: the state document says "bitti" from now on, Done() and
  // Wait() answer, and after closeDelay the server stops. Only the first
  // call has an effect; any thread may call it.
  void Close();
  // Blocks until the page posts one of `choices` and gives it. Other
  // actions are dropped. Gives "kapat" when the page posts it (whatever the
  // choices) and, at once, when the UI has closed. One caller at a time.
  std::string Wait(const std::vector<std::string>& choices);

  // The state setters; each one takes the UI's lock once.
  void Stage(std::string stage);
  void Info(std::string title, std::string message, std::string line);
  void Fail(std::string title, std::string message, std::string line);
  void Code(std::string code, std::string line);
  void Redirect(std::string address);
  void SetAdmin(bool admin);
  void SetOffline(bool offline);
  void SetTest(Summary summary);
  void Plan(const std::vector<std::string>& names);
  void StepStart(std::string_view name);
  void StepDone(std::string_view name, std::string_view status, std::string_view note,
                std::chrono::nanoseconds elapsed);
  void Progress(std::int64_t files, std::chrono::nanoseconds elapsed, std::int64_t budgetSec);

 private:
  struct Impl;
  explicit UI(std::unique_ptr<Impl> impl);
  void update(const std::function<void(State&)>& change);
  // Info and Fail: the same closing screen under different stage words.
  void ending(std::string_view stage, std::string title, std::string message, std::string line);

  std::unique_ptr<Impl> impl;
};

}  // namespace ostriva::gui
