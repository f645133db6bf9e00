// The network side: a few threads serving every connection asynchronously,
// over TLS when the server has a certificate. Each request is bounded in
// header size, body size and time, with a short deadline for the headers
// so that a client trickling them cannot hold a slot for long; connections
// are capped overall and per client, so one client cannot take the
// capacity everyone else needs.
#include <array>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/signal_set.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>
#include <type_traits>

#include "tools/sunucu/sunucu.h"

namespace ostriva::sunucu {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace ssl = asio::ssl;
using tcp = asio::ip::tcp;

struct Server::Impl {
  Impl(const Config& c, Service& s) : config(c), service(s), acceptor(ioc), signals(ioc) {}

  const Config& config;
  Service& service;
  // Connections, counted under the mutex. Declared before the context,
  // whose destruction ends the connections still open.
  std::mutex mutex;
  std::size_t open = 0;
  std::map<std::string, std::size_t> perClient;
  std::optional<ssl::context> tls;
  asio::io_context ioc;
  tcp::acceptor acceptor;
  asio::signal_set signals;

  bool admit(const std::string& client) {
    std::lock_guard lock(mutex);
    std::size_t& mine = perClient[client];
    if (open >= config.limits.connections || mine >= config.limits.perClient) {
      if (mine == 0) perClient.erase(client);
      return false;
    }
    ++open;
    ++mine;
    return true;
  }
  void release(const std::string& client) {
    std::lock_guard lock(mutex);
    --open;
    auto it = perClient.find(client);
    if (it != perClient.end() && --it->second == 0) perClient.erase(it);
  }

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

// Whom a connection counts against: an IPv4 address, or the /64 network of
// an IPv6 address (one subscriber usually holds a whole /64).
std::string clientKey(const asio::ip::address& a) {
  if (a.is_v4()) return a.to_string();
  asio::ip::address_v6 v6 = a.to_v6();
  if (v6.is_v4_mapped()) return asio::ip::make_address_v4(asio::ip::v4_mapped, v6).to_string();
  asio::ip::address_v6::bytes_type b = v6.to_bytes();
  for (std::size_t i = 8; i < b.size(); ++i) b[i] = 0;
  return asio::ip::address_v6(b).to_string() + "/64";
}

template <class Stream>
class Session : public std::enable_shared_from_this<Session<Stream>> {
  static constexpr bool kTLS = !std::is_same_v<Stream, beast::tcp_stream>;

 public:
  Session(Stream stream, Server::Impl& server, std::string client, std::string peer)
      : stream_(std::move(stream)),
        server_(server),
        client_(std::move(client)),
        peer_(std::move(peer)),
        delay_(stream_.get_executor()) {}
  ~Session() { server_.release(client_); }

  void start() {
    // The header deadline covers the handshake too.
    lowest().expires_after(server_.config.limits.header);
    if constexpr (kTLS) {
      stream_.async_handshake(ssl::stream_base::server,
                              [self = this->shared_from_this()](beast::error_code ec) {
                                if (ec) return self->lowest().close();
                                self->read(false);
                              });
    } else {
      read(false);
    }
  }

 private:
  beast::tcp_stream& lowest() { return beast::get_lowest_layer(stream_); }

  void read(bool again) {
    parser_.emplace();
    parser_->header_limit(kMaxHeader);
    parser_->body_limit(kMaxBody);
    if (again) lowest().expires_after(server_.config.limits.header);
    http::async_read_header(stream_, buffer_, *parser_,
                            [self = this->shared_from_this()](beast::error_code ec, std::size_t) {
                              self->onHeader(ec);
                            });
  }

  void onHeader(beast::error_code ec) {
    // A Content-Length over the limit is refused as soon as it is read.
    if (ec == http::error::body_limit) return onRead(ec);
    if (ec == http::error::header_limit) {
      answer(Answer{431, nlohmann::json{{"hata", "başlıklar çok büyük"}}.dump(), ""}, false);
      return;
    }
    if (ec) return close();  // the client went away, was too slow or sent no HTTP
    lowest().expires_after(server_.config.limits.body);
    const auto& req = parser_->get();
    if (beast::iequals(req[http::field::expect], "100-continue")) {
      // Clients that ask first (curl for larger bodies) would otherwise
      // wait a second before sending the report.
      auto cont = std::make_shared<http::response<http::empty_body>>(http::status::continue_, 11);
      http::async_write(stream_, *cont,
                        [self = this->shared_from_this(), cont](beast::error_code e, std::size_t) {
                          if (e) return self->close();
                          self->readBody();
                        });
      return;
    }
    readBody();
  }

  void readBody() {
    http::async_read(
        stream_, buffer_, *parser_,
        [self = this->shared_from_this()](beast::error_code ec, std::size_t) { self->onRead(ec); });
  }

  void onRead(beast::error_code ec) {
    if (ec == http::error::body_limit) {
      answer(Answer{413, nlohmann::json{{"hata", "rapor çok büyük"}}.dump(), ""}, false);
      return;
    }
    if (ec) return close();
    const auto& req = parser_->get();
    Request r;
    r.method = std::string(req.method_string());
    r.target = std::string(req.target());
    r.body = req.body();
    r.contentType = std::string(req[http::field::content_type]);
    r.cookie = std::string(req[http::field::cookie]);
    r.origin = std::string(req[http::field::origin]);
    r.host = std::string(req[http::field::host]);
    r.client = peer_;
    r.tls = kTLS;
    Answer a = server_.service.handle(r);
    std::string path = r.target.substr(0, r.target.find('?'));
    std::fprintf(stderr, "%s %s %d\n", printable(r.method).c_str(), printable(path).c_str(),
                 a.status);
    version_ = req.version();
    answer(std::move(a), req.keep_alive());
  }

  void answer(Answer a, bool keepAlive) {
    res_ = {};
    // In the request's version: an HTTP/1.0 client that asked to keep the
    // connection is told so ("Connection: keep-alive"), or it would wait
    // for the close.
    res_.version(version_);
    res_.result(static_cast<unsigned>(a.status));
    res_.set(http::field::server, "ostriva-sunucu");
    res_.set(http::field::content_type, a.contentType);
    if (!a.allow.empty()) res_.set(http::field::allow, a.allow);
    for (auto& [name, value] : a.headers) res_.insert(name, value);
    res_.body() = std::move(a.body);
    res_.keep_alive(keepAlive);
    res_.prepare_payload();
    if (server_.config.delay.count() > 0) {
      delay_.expires_after(server_.config.delay);
      delay_.async_wait([self = this->shared_from_this()](beast::error_code ec) {
        if (!ec) self->write();
      });
    } else {
      write();
    }
  }

  void write() {
    lowest().expires_after(server_.config.limits.body);
    http::async_write(stream_, res_,
                      [self = this->shared_from_this()](beast::error_code ec, std::size_t) {
                        if (ec) return self->close();
                        if (self->res_.keep_alive()) return self->read(true);
                        self->close();
                      });
  }

  // Ends the connection after its last answer. What the client is still
  // sending (the rest of a body too large, say) is read and dropped for a
  // moment first: closing with unread data would reset the connection, and
  // the client could lose the answer.
  void close() {
    lowest().expires_after(kLinger);
    if constexpr (kTLS) {
      stream_.async_shutdown(
          [self = this->shared_from_this()](beast::error_code) { self->lowest().close(); });
    } else {
      beast::error_code ignored;
      lowest().socket().shutdown(tcp::socket::shutdown_send, ignored);
      drain();
    }
  }

  void drain() {
    lowest().async_read_some(asio::buffer(scratch_), [self = this->shared_from_this()](
                                                         beast::error_code ec, std::size_t n) {
      self->drained_ += n;
      if (ec || self->drained_ > 2 * kMaxBody) return self->lowest().close();
      self->drain();
    });
  }

  Stream stream_;
  Server::Impl& server_;
  std::string client_, peer_;
  asio::steady_timer delay_;
  beast::flat_buffer buffer_;
  std::optional<http::request_parser<http::string_body>> parser_;
  http::response<http::string_body> res_;
  std::array<char, 16384> scratch_{};
  std::size_t drained_ = 0;
  unsigned version_ = 11;
};

}  // namespace

void Server::Impl::accept() {
  acceptor.async_accept(asio::make_strand(ioc), [this](beast::error_code ec, tcp::socket socket) {
    if (ec == asio::error::operation_aborted) return;
    if (!ec) {
      beast::error_code e;
      tcp::endpoint peer = socket.remote_endpoint(e);
      std::string client = e ? std::string("?") : clientKey(peer.address());
      if (!admit(client)) {
        // Closed at once: a client at its limit gets nothing to hold on to.
        socket.close(e);
      } else if (tls) {
        std::make_shared<Session<beast::ssl_stream<beast::tcp_stream>>>(
            beast::ssl_stream<beast::tcp_stream>(beast::tcp_stream(std::move(socket)), *tls), *this,
            client, e ? "" : peer.address().to_string())
            ->start();
      } else {
        std::make_shared<Session<beast::tcp_stream>>(beast::tcp_stream(std::move(socket)), *this,
                                                     client, e ? "" : peer.address().to_string())
            ->start();
      }
    }
    accept();
  });
}

Server::Server(const Config& config, Service& service)
    : impl_(std::make_unique<Impl>(config, service)) {}
Server::~Server() = default;

Error Server::listen() {
  const Config& c = impl_->config;
  if (!c.certificate.empty()) {
    impl_->tls.emplace(ssl::context::tls_server);
    ssl::context& t = *impl_->tls;
    t.set_options(ssl::context::default_workarounds | ssl::context::no_sslv2 |
                  ssl::context::no_sslv3 | ssl::context::no_tlsv1 | ssl::context::no_tlsv1_1 |
                  ssl::context::single_dh_use);
    beast::error_code ec;
    if (t.use_certificate_chain_file(c.certificate, ec); ec)
      return Error("sertifika okunamadı (" + c.certificate + "): " + ec.message());
    if (t.use_private_key_file(c.key, ssl::context::pem, ec); ec)
      return Error("anahtar okunamadı (" + c.key + "): " + ec.message());
    if (SSL_CTX_check_private_key(t.native_handle()) != 1)
      return Error("anahtar sertifikayla eşleşmiyor: " + c.key);
  }
  beast::error_code ec;
  asio::ip::address address = asio::ip::make_address(c.address, ec);
  if (ec) return Error("adres geçersiz: " + c.address);
  tcp::endpoint endpoint(address, c.port);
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
  // Requests may wait on the database or on a password hash: more than one
  // thread keeps the others moving meanwhile.
  std::vector<std::thread> more;
  for (int i = 1; i < impl_->config.threads; ++i) more.emplace_back([this] { impl_->ioc.run(); });
  impl_->ioc.run();
  for (std::thread& t : more) t.join();
}

void Server::stop() {
  asio::post(impl_->ioc, [this] { impl_->ioc.stop(); });
}

}  // namespace ostriva::sunucu
