// HTTP clients for the server tests: whole requests over fresh loopback
// connections (many at once if asked), and a raw connection for sending
// bytes the way a broken or hostile client does. Every wait has a limit, so
// a server that hangs fails the test instead of stalling it.
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/beast/http/write.hpp>

#include "internal/gui/gui.h"

namespace ostriva::gui::client {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;
using namespace std::chrono_literals;
using Answer = http::response<http::string_body>;

inline constexpr std::chrono::seconds kLimit{20};  // for anything that should be quick

// The port of a page address "http://127.0.0.1:<port>/t/<token>/".
inline unsigned portOf(std::string_view url) {
  std::string_view rest = url.substr(std::string_view("http://127.0.0.1:").size());
  return static_cast<unsigned>(std::stoul(std::string(rest.substr(0, rest.find('/')))));
}

// The request bytes of `req`, with its length set.
inline std::string serialize(http::request<http::string_body> req) {
  req.prepare_payload();
  std::string out;
  http::request_serializer<http::string_body> sr(req);
  beast::error_code ec;
  do {
    sr.next(ec, [&](beast::error_code&, const auto& buffers) {
      for (auto it = asio::buffer_sequence_begin(buffers); it != asio::buffer_sequence_end(buffers);
           ++it) {
        asio::const_buffer b = *it;
        out.append(static_cast<const char*>(b.data()), b.size());
        sr.consume(b.size());
      }
    });
  } while (!ec && !sr.is_done());
  return out;
}

struct Result {
  beast::error_code ec;  // of the first step that failed
  std::optional<Answer> answer;
};

// Sends each raw request over a connection of its own and reads one answer
// from each. All connections are opened before any request is sent, so the
// server has every request in hand at once.
inline std::vector<Result> roundTripAll(unsigned port, const std::vector<std::string>& requests) {
  struct One {
    explicit One(asio::io_context& ioc) : stream(ioc) {}
    beast::tcp_stream stream;
    beast::flat_buffer buffer;
    std::optional<http::response_parser<http::string_body>> parser;
    Result result;
  };
  asio::io_context ioc;
  std::vector<std::unique_ptr<One>> all;
  const tcp::endpoint server(asio::ip::address_v4::loopback(), static_cast<unsigned short>(port));
  for (std::size_t i = 0; i < requests.size(); ++i) {
    auto one = std::make_unique<One>(ioc);
    One* o = one.get();
    o->stream.expires_after(kLimit);
    o->stream.async_connect(server, [o](beast::error_code ec) { o->result.ec = ec; });
    all.push_back(std::move(one));
  }
  ioc.run();
  ioc.restart();
  for (std::size_t i = 0; i < requests.size(); ++i) {
    One* o = all[i].get();
    if (o->result.ec) continue;
    o->stream.expires_after(kLimit);
    asio::async_write(o->stream, asio::buffer(requests[i]), [o](beast::error_code ec, std::size_t) {
      if (ec) {
        o->result.ec = ec;
        return;
      }
      o->parser.emplace();
      o->parser->body_limit(std::uint64_t{64} * 1024 * 1024);
      http::async_read(o->stream, o->buffer, *o->parser, [o](beast::error_code rec, std::size_t) {
        o->result.ec = rec;
        if (!rec) o->result.answer = o->parser->release();
      });
    });
  }
  ioc.run();
  std::vector<Result> out;
  out.reserve(all.size());
  for (auto& o : all) out.push_back(std::move(o->result));
  return out;
}

inline Result roundTrip(unsigned port, const std::string& request) {
  return std::move(roundTripAll(port, {request}).front());
}

// A request as the page sends it: Host "127.0.0.1:<port>", target under the
// page's address.
inline http::request<http::string_body> pageRequest(std::string_view url, http::verb method,
                                                    std::string_view route) {
  std::string_view path = url.substr(url.find("/t/"));
  http::request<http::string_body> req{method, std::string(path) + std::string(route), 11};
  req.set(http::field::host, "127.0.0.1:" + std::to_string(portOf(url)));
  return req;
}

inline http::request<http::string_body> actionRequest(std::string_view url,
                                                      std::string_view action) {
  auto req = pageRequest(url, http::verb::post, "api/eylem");
  req.set(http::field::content_type, "application/json");
  req.set("X-Requested-With", "otv");
  req.body() = std::string(R"({"eylem":")") + std::string(action) + "\"}";
  return req;
}

// One connection driven by hand. `run` waits for the started operations, at
// most `limit`.
class RawConn {
 public:
  explicit RawConn(unsigned port) : stream(ioc) {
    stream.expires_after(kLimit);
    stream.async_connect(
        tcp::endpoint(asio::ip::address_v4::loopback(), static_cast<unsigned short>(port)),
        [this](beast::error_code e) { connectError = e; });
    run(kLimit);
  }

  void run(std::chrono::nanoseconds limit) {
    ioc.restart();
    ioc.run_for(limit);
  }

  beast::error_code send(std::string_view bytes) {
    beast::error_code result = asio::error::timed_out;
    stream.expires_after(kLimit);
    asio::async_write(stream, asio::buffer(bytes.data(), bytes.size()),
                      [&](beast::error_code e, std::size_t) { result = e; });
    run(kLimit);
    return result;
  }

  // One answer; nothing when the connection ends (or `limit` passes) first.
  std::optional<Answer> read(std::chrono::nanoseconds limit = kLimit) {
    std::optional<Answer> out;
    if (ended && buffer.size() == 0) return out;
    http::response_parser<http::string_body> parser;
    parser.body_limit(std::uint64_t{64} * 1024 * 1024);
    stream.expires_after(limit);
    http::async_read(stream, buffer, parser, [&](beast::error_code e, std::size_t) {
      if (!e) out = parser.release();
      if (e && e != beast::error::timeout) ended = true;
    });
    run(limit + 1s);
    return out;
  }

  // Reads until the server ends the connection: what arrived, and whether
  // it ended within `limit`.
  std::pair<std::string, bool> readToEnd(std::chrono::nanoseconds limit = kLimit) {
    std::string got(static_cast<const char*>(buffer.data().data()), buffer.size());
    buffer.consume(buffer.size());
    readMore(got, limit);
    return {got, ended};
  }

  // Sends `bytes` one at a time, `gap` apart, reading all along (what
  // arrives stays for read()). Gives when the server ended the connection,
  // or nothing if it kept it open until every byte was sent.
  std::optional<std::chrono::steady_clock::time_point> trickle(std::string_view bytes,
                                                               std::chrono::nanoseconds gap) {
    std::optional<std::chrono::steady_clock::time_point> endedAt;
    stream.expires_never();
    std::function<void()> watchEnd = [&] {
      stream.async_read_some(buffer.prepare(4096), [&](beast::error_code e, std::size_t n) {
        buffer.commit(n);
        if (e) {
          if (e != asio::error::operation_aborted) {
            endedAt = std::chrono::steady_clock::now();
            ended = true;
          }
          timer.cancel();
          return;
        }
        watchEnd();
      });
    };
    std::size_t next = 0;
    std::function<void()> sendNext = [&] {
      if (endedAt || next == bytes.size()) return;
      asio::async_write(stream.socket(), asio::buffer(bytes.data() + next, 1),
                        [&](beast::error_code e, std::size_t) {
                          if (e) return;
                          ++next;
                          timer.expires_after(gap);
                          timer.async_wait([&](beast::error_code te) {
                            if (!te) sendNext();
                          });
                        });
    };
    watchEnd();
    sendNext();
    ioc.restart();
    while (!endedAt && next < bytes.size()) {
      if (ioc.run_one_for(kLimit) == 0) break;
    }
    const auto result = endedAt;
    beast::error_code ignored;
    stream.socket().cancel(ignored);
    timer.cancel();
    ioc.restart();
    ioc.run_for(kLimit);  // lets the cancelled operations finish
    return result;
  }

  beast::error_code connectError;

 private:
  void readMore(std::string& got, std::chrono::nanoseconds limit) {
    std::array<char, 4096> chunk;
    const auto until = std::chrono::steady_clock::now() + limit;
    while (!ended && std::chrono::steady_clock::now() < until) {
      bool done = false;
      stream.expires_at(until);
      stream.async_read_some(asio::buffer(chunk), [&](beast::error_code e, std::size_t n) {
        done = true;
        got.append(chunk.data(), n);
        if (e && e != beast::error::timeout) ended = true;
      });
      run(limit + 1s);
      if (!done) break;
    }
  }

  asio::io_context ioc;
  beast::tcp_stream stream;
  beast::flat_buffer buffer;
  asio::steady_timer timer{ioc};
  // The server has ended the connection. Asio would not notice the end a
  // second time: a read after it would wait for the limit.
  bool ended = false;
};

// UI::Wait, but a test that would hang fails instead: after kLimit the UI
// is closed, which ends the Wait with "kapat".
inline std::string waitFor(UI& ui, std::vector<std::string> choices) {
  auto answer = std::async(std::launch::async, [&] { return ui.Wait(choices); });
  if (answer.wait_for(kLimit) != std::future_status::ready) {
    ADD_FAILURE() << "Wait did not answer";
    ui.Close();
  }
  return answer.get();
}

}  // namespace ostriva::gui::client
