// The request handler of the UI server: what a parsed HTTP request is
// answered with, over the server's shared state. No sockets here: the
// connection code reads a request, calls handle() and writes the answer, and
// the tests and the fuzzer call handle() directly.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

#include <boost/beast/http/message.hpp>
#include <boost/beast/http/string_body.hpp>

#include "internal/gui/state.h"

namespace ostriva::gui {

namespace http = boost::beast::http;
using Request = http::request<http::string_body>;
using Response = http::response<http::string_body>;
using Clock = std::chrono::steady_clock;

// The actions posted by the page, oldest first. Request handlers put actions
// in without ever waiting; one consumer at a time takes them out.
class ActionQueue {
 public:
  explicit ActionQueue(std::size_t capacity) : cap(capacity) {}
  ActionQueue(const ActionQueue&) = delete;
  ActionQueue& operator=(const ActionQueue&) = delete;

  // Adds `action` unless the queue is full; answers whether it was added.
  bool tryPush(std::string action);
  // Blocks until an action is there or the queue is closed. Once closed it
  // gives nothing, at once, even with actions still queued.
  std::optional<std::string> pop();
  // Wakes the consumer for good.
  void close();
  std::size_t size() const;

 private:
  mutable std::mutex m;
  std::condition_variable cv;
  std::deque<std::string> q;
  bool closed = false;
  const std::size_t cap;
};

// What the handler works over.
struct Core {
  std::mutex mu;  // guards st and beat; nothing else is taken while it is held
  State st;
  Clock::time_point beat;  // when the state document was last fetched

  std::string token;  // 32 lower-case hexadecimal characters
  unsigned port = 0;
  ActionQueue actions{8};
  // Starts a task that closes the UI; called after answering "kapat".
  std::function<void()> closeSoon;
};

// The whole answer to one request: the Host and path gates, the security
// headers, the routes and the action rules. The answer's version and
// keep-alive follow the request, and its length is set.
Response handle(Core& core, const Request& req);

// The first bytes of an action body that are looked at.
inline constexpr std::size_t kActionBodyBytes = 1024;

}  // namespace ostriva::gui
