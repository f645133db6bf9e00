// The network side: one thread serving every connection asynchronously,
// each request bounded in header size, body size and time, and a cap on the
// number of connections open at once.
#include <array>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/signal_set.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <cstdio>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "tools/sunucu/sunucu.h"

namespace ostriva::sunucu {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

struct Server::Impl {
  Impl(const Config& c, Store& s) : config(c), store(s), acceptor(ioc), signals(ioc) {}

  const Config& config;
  Store& store;
  // Connections, counted on the serving thread. Declared before the
  // context, whose destruction ends the connections still open.
  std::size_t open = 0;
  asio::io_context ioc;
  tcp::acceptor acceptor;
  asio::signal_set signals;

  void accept();
};

namespace {

constexpr std::chrono::seconds kLinger{1};

// A request line as it may be shown on a terminal: short, without control
// characters.
std::string printable(std::string_view s) {
  std::string out(s.substr(0, 200));
  for (char& c : out)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = '?';
  return out;
}

class Session : public std::enable_shared_from_this<Session> {
 public:
  Session(tcp::socket socket, Server::Impl& server)
      : stream_(std::move(socket)), server_(server), delay_(stream_.get_executor()) {
    ++server_.open;
  }
  ~Session() { --server_.open; }

  void read() {
    parser_.emplace();
    parser_->header_limit(kMaxHeader);
    parser_->body_limit(kMaxBody);
    stream_.expires_after(kReadLimit);
    http::async_read(
        stream_, buffer_, *parser_,
        [self = shared_from_this()](beast::error_code ec, std::size_t) { self->onRead(ec); });
  }

 private:
  void onRead(beast::error_code ec) {
    if (ec == http::error::body_limit) {
      answer(Answer{413, nlohmann::json{{"hata", "rapor çok büyük"}}.dump(), ""}, false);
      return;
    }
    if (ec == http::error::header_limit) {
      answer(Answer{431, nlohmann::json{{"hata", "başlıklar çok büyük"}}.dump(), ""}, false);
      return;
    }
    if (ec) return close();  // the client went away, timed out or sent no HTTP
    const auto& req = parser_->get();
    Answer a = handle(server_.config, server_.store, std::string_view(req.method_string()),
                      std::string_view(req.target()), req.body());
    std::fprintf(stderr, "%s %s %d\n", printable(req.method_string()).c_str(),
                 printable(req.target()).c_str(), a.status);
    answer(std::move(a), req.keep_alive());
  }

  void answer(Answer a, bool keepAlive) {
    res_ = {};
    res_.version(11);
    res_.result(static_cast<unsigned>(a.status));
    res_.set(http::field::server, "ostriva-sunucu");
    res_.set(http::field::content_type, "application/json; charset=utf-8");
    if (!a.allow.empty()) res_.set(http::field::allow, a.allow);
    res_.body() = std::move(a.body);
    res_.keep_alive(keepAlive);
    res_.prepare_payload();
    if (server_.config.delay.count() > 0) {
      delay_.expires_after(server_.config.delay);
      delay_.async_wait([self = shared_from_this()](beast::error_code ec) {
        if (!ec) self->write();
      });
    } else {
      write();
    }
  }

  void write() {
    stream_.expires_after(kReadLimit);
    http::async_write(stream_, res_,
                      [self = shared_from_this()](beast::error_code ec, std::size_t) {
                        if (ec) return self->close();
                        if (self->res_.keep_alive()) return self->read();
                        self->close();
                      });
  }

  // Ends the connection after its last answer. What the client is still
  // sending (the rest of a body too large, say) is read and dropped for a
  // moment first: closing with unread data would reset the connection, and
  // the client could lose the answer.
  void close() {
    beast::error_code ignored;
    stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
    stream_.expires_after(kLinger);
    drain();
  }

  void drain() {
    stream_.async_read_some(asio::buffer(scratch_),
                            [self = shared_from_this()](beast::error_code ec, std::size_t n) {
                              self->drained_ += n;
                              if (ec || self->drained_ > kMaxBody) return self->stream_.close();
                              self->drain();
                            });
  }

  beast::tcp_stream stream_;
  Server::Impl& server_;
  asio::steady_timer delay_;
  beast::flat_buffer buffer_;
  std::optional<http::request_parser<http::string_body>> parser_;
  http::response<http::string_body> res_;
  std::array<char, 16384> scratch_;
  std::size_t drained_ = 0;
};

}  // namespace

void Server::Impl::accept() {
  acceptor.async_accept([this](beast::error_code ec, tcp::socket socket) {
    if (ec == asio::error::operation_aborted) return;
    if (!ec) {
      if (open >= kMaxConnections) {
        beast::error_code ignored;
        socket.close(ignored);
      } else {
        std::make_shared<Session>(std::move(socket), *this)->read();
      }
    }
    accept();
  });
}

Server::Server(const Config& config, Store& store) : impl_(std::make_unique<Impl>(config, store)) {}
Server::~Server() = default;

Error Server::listen() {
  beast::error_code ec;
  asio::ip::address address = asio::ip::make_address(impl_->config.address, ec);
  if (ec) return Error("adres geçersiz: " + impl_->config.address);
  tcp::endpoint endpoint(address, impl_->config.port);
  tcp::acceptor& a = impl_->acceptor;
  if (a.open(endpoint.protocol(), ec); ec) return Error("dinlenemedi: " + ec.message());
  a.set_option(asio::socket_base::reuse_address(true), ec);
  if (a.bind(endpoint, ec); ec) return Error("dinlenemedi: " + ec.message());
  if (a.listen(asio::socket_base::max_listen_connections, ec); ec)
    return Error("dinlenemedi: " + ec.message());
  return Error();
}

std::uint16_t Server::port() const {
  beast::error_code ec;
  return impl_->acceptor.local_endpoint(ec).port();
}

void Server::run(bool signals) {
  if (signals) {
    impl_->signals.add(SIGINT);
    impl_->signals.add(SIGTERM);
    impl_->signals.async_wait([this](beast::error_code, int) { stop(); });
  }
  impl_->accept();
  impl_->ioc.run();
}

void Server::stop() {
  asio::post(impl_->ioc, [this] { impl_->ioc.stop(); });
}

}  // namespace ostriva::sunucu
