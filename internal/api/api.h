// The program's only client of the game server: checking the server address
// the player's copy carries, downloading the current signature list and
// submitting the finished report for the code the player hands to staff.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "internal/base/error.h"
#include "internal/model/model.h"
#include "internal/sig/sig.h"

namespace ostriva::api {

// Every request, redirects and reading the body included, ends within this.
inline constexpr std::chrono::milliseconds kRequestLimit = std::chrono::seconds(25);
inline constexpr int kMaxRedirects = 10;
inline constexpr std::string_view kUserAgent = "Ostriva/0.1";

// What the program reads of a reply at most; a longer body is cut there.
inline constexpr std::size_t kSignatureCap = std::size_t{2} * 1024 * 1024;
inline constexpr std::size_t kReplyCap = std::size_t{64} * 1024;

inline constexpr int kSubmitAttempts = 3;

using Header = std::pair<std::string, std::string>;

struct Request {
  std::string method = "GET";
  std::string url;
  std::vector<Header> headers;
  std::string body;
  // Bytes of the response body kept; the rest is never read.
  std::size_t bodyLimit = kReplyCap;
};

struct Response {
  int status = 0;
  std::string body;  // at most the request's bodyLimit bytes
};

// Sends one request and reads its reply. Implementations follow redirects
// (at most kMaxRedirects, never from https to http: such a redirect is
// handed back as it came), verify TLS certificates against the system's
// store, take the system's proxy settings, and give up when the limit they
// were made with has passed. Errors carry the platform's own text. May be
// used from several threads at once.
class Transport {
 public:
  virtual ~Transport() = default;
  virtual Result<Response> roundTrip(const Request& req) = 0;
};

// WinHTTP on Windows, libcurl elsewhere.
std::unique_ptr<Transport> platformTransport(std::chrono::milliseconds limit);

// The client shared by every request of the process.
class Client {
 public:
  // Over the platform's transport; only tests shorten the limit.
  explicit Client(std::chrono::milliseconds limit = kRequestLimit);
  explicit Client(std::unique_ptr<Transport> transport);

  // Sends `req` with the program's User-Agent (replacing any the request
  // carries): the response, or the transport's error.
  Result<Response> Do(Request req) const;

 private:
  std::shared_ptr<Transport> transport_;
};

// Checks a server base address and returns it normalised: scheme, "://",
// host and port, nothing else. Plain http is accepted only towards the
// machine itself ("localhost", 127.0.0.0/8, ::1).
Result<std::string> ValidateBase(std::string_view address);

// The matcher of the list the server serves at <base>/api/imza.
Result<sig::Matcher> FetchSignatures(const Client& client, std::string_view base);

// Waits between submission attempts; tests pass one that only records.
using Sleeper = std::function<void(std::chrono::milliseconds)>;
void realSleep(std::chrono::milliseconds d);

// Posts the report to <base>/api/rapor/gonder, up to three attempts, and
// returns the code the server issued.
Result<std::string> Submit(const Client& client, std::string_view base, const model::Report& report,
                           const Sleeper& sleep = realSleep);

// The server's JSON reply to a submission; fields it lacks stay empty.
struct submitResp {
  std::string Kod;
  std::string Hata;
};
submitResp decodeSubmitResp(std::string_view body);

namespace detail {
// True for "localhost" exactly and for IP addresses of the machine itself:
// 127.0.0.0/8, ::1 and 127.0.0.0/8 written as an IPv4-mapped IPv6 address.
bool isLoopbackHost(std::string_view host);
}  // namespace detail

}  // namespace ostriva::api
