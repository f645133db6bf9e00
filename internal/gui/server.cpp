#include "internal/gui/server.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <limits>
#include <map>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include <boost/asio/dispatch.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/bind_handler.hpp>
#include <boost/beast/core/error.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/string.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/write.hpp>

namespace ostriva::gui {

namespace asio = boost::asio;
namespace beast = boost::beast;
using tcp = asio::ip::tcp;

namespace {

// How long a connection that is being closed keeps reading (and dropping)
// what the client still sends, so that its last answer is not lost to a
// reset.
constexpr Clock::duration kLinger = std::chrono::seconds(1);
// Room for reading, per connection.
constexpr std::size_t kReadRoom = std::size_t{16} * 1024;
// Pause after a failed accept (out of descriptors, say) before the next.
constexpr Clock::duration kAcceptRetry = std::chrono::milliseconds(50);

// A request body of which only the first bytes are kept: the rest is read
// and dropped, so a large body costs time but no memory.
struct CappedBody {
  using value_type = std::string;

  class reader {
   public:
    template <bool isRequest, class Fields>
    reader(http::header<isRequest, Fields>&, value_type& b) : body(b) {}

    void init(const boost::optional<std::uint64_t>&, beast::error_code& ec) { ec = {}; }

    template <class ConstBufferSequence>
    std::size_t put(const ConstBufferSequence& buffers, beast::error_code& ec) {
      ec = {};
      std::size_t n = 0;
      for (auto it = asio::buffer_sequence_begin(buffers); it != asio::buffer_sequence_end(buffers);
           ++it) {
        asio::const_buffer b = *it;
        std::size_t room = kActionBodyBytes - std::min(body.size(), kActionBodyBytes);
        body.append(static_cast<const char*>(b.data()), std::min(room, b.size()));
        n += b.size();
      }
      return n;
    }

    void finish(beast::error_code& ec) { ec = {}; }

   private:
    value_type& body;
  };
};

class Session;

}  // namespace

// What the listener and its connections share; it lives as long as any of
// them does.
struct ServerShared {
  ServerShared(Core& c, Clock::duration header, Clock::duration request)
      : core(c), headerTimeout(header), requestTimeout(request) {}

  Core& core;
  Clock::duration headerTimeout;
  Clock::duration requestTimeout;
  std::atomic<bool> stopping{false};

  std::mutex m;  // guards the two below
  std::map<std::uint64_t, std::weak_ptr<Session>> sessions;
  std::uint64_t nextID = 0;

  std::uint64_t add(const std::shared_ptr<Session>& s) {
    std::lock_guard lock(m);
    sessions.emplace(nextID, s);
    return nextID++;
  }
  void remove(std::uint64_t id) {
    std::lock_guard lock(m);
    sessions.erase(id);
  }
  std::vector<std::shared_ptr<Session>> live() {
    std::vector<std::shared_ptr<Session>> out;
    std::lock_guard lock(m);
    for (auto& [id, w] : sessions) {
      if (auto s = w.lock()) out.push_back(std::move(s));
    }
    return out;
  }
};

namespace {

// One connection. Every handler of a session runs on the strand of its
// socket, so a session is never touched by two threads at once.
class Session : public std::enable_shared_from_this<Session> {
 public:
  Session(std::shared_ptr<ServerShared> sh, tcp::socket socket)
      : shared(std::move(sh)), stream(std::move(socket)) {
    // Reads are as large as the room in the buffer: with a few bytes of
    // room a large body would take a system call per kilobyte.
    buffer.reserve(kReadRoom);
  }
  ~Session() {
    if (registered) shared->remove(id);
  }

  void start() {
    id = shared->add(shared_from_this());
    registered = true;
    asio::dispatch(stream.get_executor(),
                   beast::bind_front_handler(&Session::readRequest, shared_from_this()));
  }

  template <class F>
  void post(F f) {
    asio::post(stream.get_executor(), [self = shared_from_this(), f = std::move(f)] { f(*self); });
  }

  // Shutdown has begun: a connection waiting for a request that has not
  // started is closed; one inside a request finishes it first.
  void stop() {
    if (phase == Phase::reading && (!parser || (!parser->got_some() && buffer.size() == 0))) {
      close();
    }
  }

  void close() {
    if (phase == Phase::closed) return;
    phase = Phase::closed;
    beast::error_code ec;
    stream.socket().shutdown(tcp::socket::shutdown_both, ec);
    stream.close();
  }

 private:
  enum class Phase { reading, answering, lingering, closed };

  void readRequest() {
    if (phase == Phase::closed) return;
    if (shared->stopping) return close();
    phase = Phase::reading;
    parser.emplace();
    // The body reader keeps only the first bytes, so no limit is needed
    // (boost::none would mean none, but this Beast compares it as zero).
    parser->body_limit(std::numeric_limits<std::uint64_t>::max());
    started = Clock::now();
    stream.expires_at(started + shared->headerTimeout);
    http::async_read_header(stream, buffer, *parser,
                            beast::bind_front_handler(&Session::onHeader, shared_from_this()));
  }

  void onHeader(beast::error_code ec, std::size_t) {
    if (ec) return onReadError(ec);
    phase = Phase::answering;
    stream.expires_at(started + shared->requestTimeout);
    if (parser->is_done()) return answer();
    const auto& req = parser->get();
    if (req.version() >= 11 && beast::iequals(req[http::field::expect], "100-continue")) {
      static constexpr std::string_view kContinue = "HTTP/1.1 100 Continue\r\n\r\n";
      asio::async_write(stream, asio::buffer(kContinue.data(), kContinue.size()),
                        beast::bind_front_handler(&Session::onContinue, shared_from_this()));
      return;
    }
    readBody();
  }

  void onContinue(beast::error_code ec, std::size_t) {
    if (ec) return close();
    readBody();
  }

  void readBody() {
    http::async_read(stream, buffer, *parser,
                     beast::bind_front_handler(&Session::onBody, shared_from_this()));
  }

  void onBody(beast::error_code ec, std::size_t) {
    if (ec) return onReadError(ec);
    answer();
  }

  void onReadError(beast::error_code ec) {
    if (phase == Phase::closed) return;
    // Garbage gets a plain 400 (431 for oversized headers) before the
    // connection closes; a timeout, a vanished client or a message cut
    // short by the client just closes it.
    if (ec.category() != http::make_error_code(http::error::end_of_stream).category() ||
        ec == http::error::end_of_stream || ec == http::error::partial_message) {
      return close();
    }
    const bool tooLarge = ec == http::error::header_limit;
    res = Response{
        tooLarge ? http::status::request_header_fields_too_large : http::status::bad_request, 11};
    res.set(http::field::content_type, "text/plain; charset=utf-8");
    res.body() = tooLarge ? "431 Request Header Fields Too Large\n" : "400 Bad Request\n";
    res.keep_alive(false);
    res.prepare_payload();
    write();
  }

  void answer() {
    Request req;
    {
      auto msg = parser->release();
      req = Request(std::move(msg.base()), std::move(msg.body()));
    }
    res = handle(shared->core, req);
    if (shared->stopping) res.keep_alive(false);
    write();
  }

  void write() {
    phase = Phase::answering;
    stream.expires_never();
    http::async_write(stream, res,
                      beast::bind_front_handler(&Session::onWrite, shared_from_this()));
  }

  void onWrite(beast::error_code ec, std::size_t) {
    if (ec) return close();
    if (res.keep_alive()) return readRequest();
    linger();
  }

  // Stops sending and reads until the client closes (or kLinger passes).
  void linger() {
    if (phase == Phase::closed) return;
    phase = Phase::lingering;
    beast::error_code ec;
    stream.socket().shutdown(tcp::socket::shutdown_send, ec);
    stream.expires_after(kLinger);
    drain();
  }

  void drain() {
    stream.async_read_some(asio::buffer(scratch),
                           [self = shared_from_this()](beast::error_code ec, std::size_t) {
                             if (ec) return self->close();
                             self->drain();
                           });
  }

  std::shared_ptr<ServerShared> shared;
  beast::tcp_stream stream;
  beast::flat_buffer buffer;
  std::optional<http::request_parser<CappedBody>> parser;
  Response res;
  Clock::time_point started;
  Phase phase = Phase::reading;
  std::array<char, 4096> scratch;
  std::uint64_t id = 0;
  bool registered = false;
};

}  // namespace

Server::Server(asio::io_context& ctx, tcp::acceptor listener, Core& core,
               Clock::duration headerTimeout, Clock::duration requestTimeout)
    : ioc(ctx),
      shared(std::make_shared<ServerShared>(core, headerTimeout, requestTimeout)),
      ln(std::move(listener)),
      retry(ln.get_executor()),
      deadline(ctx) {}

Server::~Server() = default;

void Server::start() {
  asio::dispatch(ln.get_executor(), [this] { accept(); });
}

void Server::accept() {
  ln.async_accept(asio::make_strand(ioc), [this](beast::error_code ec, tcp::socket socket) {
    if (ec == asio::error::operation_aborted || !ln.is_open()) return;
    if (ec) {
      retry.expires_after(kAcceptRetry);
      retry.async_wait([this](beast::error_code wec) {
        if (!wec && ln.is_open()) accept();
      });
      return;
    }
    std::make_shared<Session>(shared, std::move(socket))->start();
    accept();
  });
}

void Server::shutdown(Clock::duration grace) {
  shared->stopping = true;
  asio::post(ln.get_executor(), [this] {
    beast::error_code ec;
    ln.close(ec);
    retry.cancel();
  });
  for (auto& s : shared->live()) s->post([](Session& self) { self.stop(); });
  deadline.expires_after(grace);
  deadline.async_wait([sh = shared](beast::error_code ec) {
    if (ec) return;
    for (auto& s : sh->live()) s->post([](Session& self) { self.close(); });
  });
}

}  // namespace ostriva::gui
