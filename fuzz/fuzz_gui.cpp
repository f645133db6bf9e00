// libFuzzer target: the UI server's request handler over its state.
//
// The first input byte sets the state the request meets: bits 0-2 the stage,
// bits 3-6 how many actions are already queued, bit 7 whether a step list
// exists. The rest is one raw HTTP request, parsed by Beast as the server
// parses it (a request the parser refuses never reaches the handler). The
// answer is checked against what holds for every request: the version
// follows the request, the length is right, the security headers are there
// exactly when both gates passed, error bodies are a word and a line feed,
// the state document is untouched and the queue never grows past 8.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include <boost/asio/buffer.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/parser.hpp>

#include "internal/gui/handler.h"

namespace {

namespace beast = boost::beast;
namespace http = beast::http;
using namespace ostriva::gui;

constexpr std::string_view kToken = "00112233445566778899aabbccddeeff";
constexpr unsigned kPort = 8080;
constexpr std::string_view kStages[] = {"onay",     "yetki", "yonlendir", "tarama",
                                        "gonderim", "kod",   "hata",      "son"};

void check(bool ok) {
  if (!ok) std::abort();
}

bool passesGates(const Request& req) {
  std::string_view host = req[http::field::host];
  if (req.count(http::field::host) != 1 || (host != "127.0.0.1:8080" && host != "localhost:8080")) {
    return false;
  }
  std::string_view target = req.target();
  return target.substr(0, target.find('?')).starts_with("/t/" + std::string(kToken) + "/");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const std::uint8_t setup = data[0];

  http::request_parser<http::string_body> parser;
  parser.eager(true);
  parser.body_limit(64 * 1024);  // the handler looks at 1024 bytes; more shows that it cuts
  beast::error_code ec;
  auto in = boost::asio::const_buffer(data + 1, size - 1);
  while (in.size() > 0 && !parser.is_done()) {
    std::size_t used = parser.put(in, ec);
    if (ec == http::error::need_more) break;
    if (ec) return 0;
    in += used;
  }
  if (!parser.is_done()) {
    parser.put_eof(ec);
    if (ec || !parser.is_done()) return 0;
  }
  const Request req = parser.release();

  Core core;
  core.token = std::string(kToken);
  core.port = kPort;
  core.st.Surum = "0.1.0";
  core.st.Asama = kStages[setup & 7];
  if (setup & 0x80) core.st.Adimlar = std::vector<Step>{{"A", "calisiyor", "", 0}};
  const std::size_t queued = std::min<std::size_t>((setup >> 3) & 0xF, 8);
  for (std::size_t i = 0; i < queued; ++i) core.actions.tryPush("kabul");
  int closes = 0;
  core.closeSoon = [&] { ++closes; };
  const State before = core.st;

  const Response res = handle(core, req);

  check(res.version() == req.version());
  check(core.st == before);
  check(core.actions.size() <= 8 && core.actions.size() >= queued);
  check(closes <= 1);
  if (res.result() != http::status::not_modified) {
    check(res[http::field::content_length] == std::to_string(res.body().size()));
  }
  const bool gated = passesGates(req);
  check(res.count("Content-Security-Policy") == (gated ? 1u : 0u));
  check(res.count("Referrer-Policy") == (gated ? 1u : 0u));
  check(res.count(http::field::cache_control) == (gated ? 1u : 0u));
  check(res.count("X-Content-Type-Options") == 1);
  switch (res.result()) {
    case http::status::ok:
    case http::status::partial_content:
    case http::status::not_modified:
    case http::status::precondition_failed:
    case http::status::range_not_satisfiable:
      check(gated);
      break;
    case http::status::bad_request:
    case http::status::forbidden:
    case http::status::not_found:
    case http::status::conflict:
    case http::status::too_many_requests:
      check(res[http::field::content_type] == "text/plain; charset=utf-8");
      check(!res.body().empty() && res.body().back() == '\n');
      break;
    default:
      check(false);
  }
  if (res.result() == http::status::partial_content &&
      !res[http::field::content_type].starts_with("multipart/")) {
    // "bytes first-last/size" and a body of exactly that many bytes.
    std::string range(res[http::field::content_range]);
    unsigned long long first = 0, last = 0, total = 0;
    check(std::sscanf(range.c_str(), "bytes %llu-%llu/%llu", &first, &last, &total) == 3);
    check(first <= last && last < total && res.body().size() == last - first + 1);
  }
  return 0;
}
