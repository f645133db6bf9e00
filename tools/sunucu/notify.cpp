// Notices to a chat webhook, posted by a thread of their own from a short
// queue, so that a slow, failing or unreachable receiver never holds up or
// loses a submission: the report is stored before its notice is queued.
#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <nlohmann/json.hpp>
#include <thread>

#include "tools/sunucu/sunucu.h"

namespace ostriva::sunucu {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace ssl = asio::ssl;
using tcp = asio::ip::tcp;

namespace {

// At most this many notices wait to be sent; post() drops any beyond it with a line on stderr.
constexpr std::size_t kQueue = 100;
// One deadline on the stream, set once, bounds connecting, the TLS handshake, writing and reading
// together; name resolution is outside it.
constexpr std::chrono::seconds kPostLimit{10};

struct Target {
  bool tls = false;
  std::string host, port, path;
};

std::optional<Target> parseURL(const std::string& url) {
  Target t;
  std::string_view rest = url;
  if (rest.starts_with("https://")) {
    t.tls = true;
    rest.remove_prefix(8);
  } else if (rest.starts_with("http://")) {
    rest.remove_prefix(7);
  } else {
    return std::nullopt;
  }
  const std::size_t slash = rest.find('/');
  std::string_view authority = rest.substr(0, slash);
  t.path = slash == std::string_view::npos ? "/" : std::string(rest.substr(slash));
  // An authority with user information ("user@host") is refused.
  if (authority.empty() || authority.find('@') != std::string_view::npos) return std::nullopt;
  const std::size_t colon = authority.rfind(':');
  // A colon counts as a port separator only when no ']' is present, so the colons inside a
  // bracketed IPv6 address are not split.
  if (colon != std::string_view::npos && authority.find(']') == std::string_view::npos) {
    t.host = std::string(authority.substr(0, colon));
    t.port = std::string(authority.substr(colon + 1));
  } else {
    t.host = std::string(authority);
    t.port = t.tls ? "443" : "80";
  }
  if (t.host.starts_with("[") && t.host.ends_with("]"))
    t.host = t.host.substr(1, t.host.size() - 2);
  if (t.host.empty() || t.port.empty()) return std::nullopt;
  return t;
}

// Posts one body; the error text when it did not get a 2xx.
template <class Stream>
std::string exchange(Stream& stream, const Target& t, const std::string& body) {
  http::request<http::string_body> req{http::verb::post, t.path, 11};
  req.set(http::field::host, t.host);
  req.set(http::field::user_agent, "ostriva-sunucu");
  req.set(http::field::content_type, "application/json");
  req.body() = body;
  req.prepare_payload();
  http::write(stream, req);
  beast::flat_buffer buf;
  http::response_parser<http::string_body> res;
  // A longer answer makes the read throw, and send() turns that into an error text.
  res.body_limit(65536);
  http::read(stream, buf, res);
  const unsigned status = res.get().result_int();
  if (status < 200 || status > 299) return "alıcı " + std::to_string(status) + " döndürdü";
  return "";
}

// Returns an empty string on success, otherwise the error text; exceptions from resolving,
// connecting or TLS become that text, so the worker thread keeps running.
std::string send(const Target& t, const std::string& body) {
  try {
    asio::io_context ioc;
    tcp::resolver resolver(ioc);
    beast::tcp_stream tcpStream(ioc);
    tcpStream.expires_after(kPostLimit);
    auto found = resolver.resolve(t.host, t.port);
    if (!t.tls) {
      tcpStream.connect(found);
      return exchange(tcpStream, t, body);
    }
    ssl::context ctx(ssl::context::tls_client);
    // The receiver's certificate must chain to the system's roots and name the host, and the host
    // is also sent as SNI.
    ctx.set_default_verify_paths();
    ctx.set_verify_mode(ssl::verify_peer);
    beast::ssl_stream<beast::tcp_stream> stream(std::move(tcpStream), ctx);
    if (!SSL_set_tlsext_host_name(stream.native_handle(), t.host.c_str()))
      return "TLS adı ayarlanamadı";
    stream.set_verify_callback(ssl::host_name_verification(t.host));
    beast::get_lowest_layer(stream).connect(found);
    stream.handshake(ssl::stream_base::client);
    return exchange(stream, t, body);
  } catch (const std::exception& e) {
    return e.what();
  }
}

}  // namespace

// The queue and the stopping flag are shared between post() and the worker thread and guarded by
// the mutex; target and url are set before the worker starts.
struct Notifier::Impl {
  std::optional<Target> target;
  std::string url;
  std::mutex mutex;
  std::condition_variable wake;
  std::deque<std::string> queue;
  bool stopping = false;
  std::thread worker;

  void loop() {
    std::unique_lock lock(mutex);
    for (;;) {
      wake.wait(lock, [&] { return stopping || !queue.empty(); });
      // Stopping is checked before the queue, so notices still queued at destruction are dropped,
      // not sent.
      if (stopping) return;
      std::string content = std::move(queue.front());
      queue.pop_front();
      // The lock is released during the send, so post() never waits on the network.
      lock.unlock();
      std::string err = send(*target, Notifier::body(content));
      if (!err.empty()) std::fprintf(stderr, "bildirim gönderilemedi: %s\n", err.c_str());
      lock.lock();
    }
  }
};

// A URL that does not parse starts no worker, and post() then ignores every notice.
Notifier::Notifier(std::string url) : impl_(std::make_unique<Impl>()) {
  impl_->url = std::move(url);
  impl_->target = parseURL(impl_->url);
  if (impl_->target) impl_->worker = std::thread([this] { impl_->loop(); });
}

Notifier::~Notifier() {
  {
    std::lock_guard lock(impl_->mutex);
    impl_->stopping = true;
  }
  impl_->wake.notify_all();
  // A send in progress finishes, within its deadline, before join returns.
  if (impl_->worker.joinable()) impl_->worker.join();
}

void Notifier::post(std::string content) {
  if (!impl_->target) return;
  {
    std::lock_guard lock(impl_->mutex);
    if (impl_->queue.size() >= kQueue) {
      std::fputs("bildirim kuyruğu dolu, bildirim atlandı\n", stderr);
      return;
    }
    impl_->queue.push_back(std::move(content));
  }
  impl_->wake.notify_one();
}

// Invalid UTF-8 in the content is replaced instead of making dump() throw.
std::string Notifier::body(const std::string& content) {
  return nlohmann::json{{"content", content}}.dump(-1, ' ', false,
                                                   nlohmann::json::error_handler_t::replace);
}

// The options are checked with the same parser, so an accepted URL is one the Notifier can post
// to.
bool validNotifyURL(const std::string& url) { return parseURL(url).has_value(); }

}  // namespace ostriva::sunucu
