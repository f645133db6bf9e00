/*
 * Builds the answer to each request of the UI server. handle sends every request through a host
 * gate and then a secret-path gate. It routes GETs to embedded files, byte-ranged video clips or
 * the JSON state document, and the one POST to the action queue, and stamps security headers on
 * everything past the gates. In Core, the mutex guards the state and the heartbeat time, while the
 * action queue has its own lock and a pop that blocks until an item arrives or the queue closes.
 * An action is judged against the stage read under the lock and is then pushed without it.
 */
#include "internal/gui/handler.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <sstream>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "internal/gui/web.h"

namespace ostriva::gui {

// ---------------------------------------------------------------------------
// ActionQueue

bool ActionQueue::tryPush(std::string action) {
  {
    // Pushes are refused once the queue holds cap items, so it never grows past cap.
    std::lock_guard lock(m);
    if (q.size() >= cap) return false;
    q.push_back(std::move(action));
  }
  // The notify comes after the lock is released, so the woken popper does not block at once on the
  // mutex.
  cv.notify_one();
  return true;
}

std::optional<std::string> ActionQueue::pop() {
  std::unique_lock lock(m);
  // The predicate guards against spurious wakeups, and closed is tested first, so once closed pop
  // gives nothing even with items left.
  cv.wait(lock, [&] { return closed || !q.empty(); });
  if (closed) return std::nullopt;
  std::string a = std::move(q.front());
  q.pop_front();
  return a;
}

void ActionQueue::close() {
  {
    std::lock_guard lock(m);
    closed = true;
  }
  // Every blocked pop wakes and returns empty.
  cv.notify_all();
}

std::size_t ActionQueue::size() const {
  std::lock_guard lock(m);
  return q.size();
}

// ---------------------------------------------------------------------------
// Answers

namespace {

constexpr std::string_view kNotFound = "404 page not found";
constexpr std::string_view kCsp =
    "default-src 'none'; script-src 'self'; style-src 'self'; img-src 'self'; media-src 'self'; "
    "connect-src 'self'; base-uri 'none'; form-action 'none'; frame-ancestors 'none'";
constexpr std::string_view kOkBody = R"({"ok":true})";

// Every error is plain text of the word and a newline with nosniff, including refusals at the
// gates, which get no other security header.
Response errorAnswer(const Request& req, http::status status, std::string_view word) {
  Response res{status, req.version()};
  res.set(http::field::content_type, "text/plain; charset=utf-8");
  res.set("X-Content-Type-Options", "nosniff");
  res.body().reserve(word.size() + 1);
  res.body().append(word).push_back('\n');
  return res;
}

// A name webFile does not know answers 404.
Response fileAnswer(const Request& req, std::string_view name, std::string_view type) {
  std::optional<std::string_view> data = webFile(name);
  if (!data) return errorAnswer(req, http::status::not_found, kNotFound);
  Response res{http::status::ok, req.version()};
  res.set(http::field::content_type, type);
  res.body().assign(data->data(), data->size());
  return res;
}

// --- Byte ranges and conditional requests for the videos. The files carry
// neither a modification time nor an entity tag, so only the "*" forms of
// If-Match and If-None-Match can match, and If-Range never does.

bool isOws(char c) { return c == ' ' || c == '\t'; }

std::string_view trimOws(std::string_view s) {
  while (!s.empty() && isOws(s.front())) s.remove_prefix(1);
  while (!s.empty() && isOws(s.back())) s.remove_suffix(1);
  return s;
}

// Whether the comma-separated list `value` holds the element "*".
bool listHasStar(std::string_view value) {
  // For "W/\"x\", *" the first element is not "*", but the rest after the comma trims to "*" and
  // matches; with no comma left, substr takes the whole remainder.
  while (true) {
    std::size_t comma = value.find(',');
    if (trimOws(value.substr(0, comma)) == "*") return true;
    if (comma == std::string_view::npos) return false;
    value.remove_prefix(comma + 1);
  }
}

// Decimal digits only; values past the 64-bit range saturate.
std::optional<std::uint64_t> parseCount(std::string_view s) {
  if (s.empty()) return std::nullopt;
  std::uint64_t v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    auto d = static_cast<std::uint64_t>(c - '0');
    // Saturation keeps an oversized end such as "0-99999999999999999999" parseable; the range is
    // then clipped to the file.
    if (v > (std::numeric_limits<std::uint64_t>::max() - d) / 10) {
      v = std::numeric_limits<std::uint64_t>::max();
    } else {
      v = v * 10 + d;
    }
  }
  return v;
}

struct ByteRange {
  std::uint64_t first;
  std::uint64_t last;  // inclusive
};

struct RangeRequest {
  bool usable = false;               // false: the header is ignored (absent, other unit, bad form)
  std::vector<ByteRange> satisfied;  // the satisfiable ranges, clipped to the file
};

// Any malformed element makes the whole header unusable, so the file is then sent whole; elements
// that only start past the end of the file are dropped instead.
RangeRequest parseRanges(std::string_view header, std::uint64_t size) {
  RangeRequest out;
  std::size_t eq = header.find('=');
  if (eq == std::string_view::npos) return out;
  std::string_view unit = header.substr(0, eq);
  // The range unit is case-insensitive.
  if (unit.size() != 5 || !std::equal(unit.begin(), unit.end(), "bytes",
                                      [](char a, char b) { return (a | 0x20) == b; })) {
    return out;
  }
  std::string_view set = header.substr(eq + 1);
  bool any = false;
  while (true) {
    std::size_t comma = set.find(',');
    std::string_view spec = trimOws(set.substr(0, comma));
    // any stays false for "bytes=" or "bytes=,", which leaves the header unusable.
    if (!spec.empty()) {  // a list may hold empty elements
      any = true;
      std::size_t dash = spec.find('-');
      if (dash == std::string_view::npos) return out;
      std::string_view a = spec.substr(0, dash);
      std::string_view b = spec.substr(dash + 1);
      if (a.empty()) {  // the last b bytes
        std::optional<std::uint64_t> n = parseCount(b);
        if (!n) return out;
        // For a 1000-byte file "-500" gives 500–999 and "-5000" gives 0–999; "-0" adds no range.
        if (*n > 0 && size > 0) out.satisfied.push_back({size - std::min(*n, size), size - 1});
      } else {
        std::optional<std::uint64_t> first = parseCount(a);
        std::optional<std::uint64_t> last;
        if (!first) return out;
        if (!b.empty()) {
          last = parseCount(b);
          // An end before the start, as in "5-3", spoils the whole header.
          if (!last || *last < *first) return out;
        }
        // For 1000 bytes "2000-" is dropped, and with nothing else left the answer is 416; open
        // ends and ends past the file clip, so "100-" and "100-5000" both become 100–999.
        if (*first < size) {
          out.satisfied.push_back({*first, std::min(last.value_or(size - 1), size - 1)});
        }
      }
    }
    if (comma == std::string_view::npos) break;
    set.remove_prefix(comma + 1);
  }
  out.usable = any;
  return out;
}

// For example "bytes 0-99/1000".
std::string contentRange(const ByteRange& r, std::uint64_t size) {
  return "bytes " + std::to_string(r.first) + "-" + std::to_string(r.last) + "/" +
         std::to_string(size);
}

// A boundary that the file does not contain, so no part can end early.
std::string boundaryFor(std::string_view data) {
  std::string b = "otv-aralik-sinir";
  // Counts up from 0 until the candidate does not occur anywhere in the file.
  for (int i = 0; data.find(b) != std::string_view::npos; ++i) {
    b = "otv-aralik-sinir-" + std::to_string(i);
  }
  return b;
}

Response emptyAnswer(const Request& req, http::status status) {
  return Response{status, req.version()};
}

Response videoAnswer(const Request& req, std::string_view name, std::string_view type) {
  std::optional<std::string_view> found = webFile(name);
  if (!found) return errorAnswer(req, http::status::not_found, kNotFound);
  std::string_view data = *found;
  const std::uint64_t size = data.size();

  // The order is fixed: If-Match, then If-None-Match, then If-Range and Range.
  std::string_view ifMatch = req[http::field::if_match];
  // Without an entity tag only "*" can match, so any other If-Match fails with 412.
  if (!ifMatch.empty() && !listHasStar(ifMatch)) {
    return emptyAnswer(req, http::status::precondition_failed);
  }
  std::string_view ifNoneMatch = req[http::field::if_none_match];
  // The file exists, so "*" matches and the answer is 304.
  if (!ifNoneMatch.empty() && listHasStar(ifNoneMatch)) {
    return emptyAnswer(req, http::status::not_modified);
  }

  RangeRequest ranges;
  // If-Range never matches, so any If-Range leaves the ranges unusable and the whole file goes
  // out.
  if (req[http::field::if_range].empty()) ranges = parseRanges(req[http::field::range], size);
  // An empty file never answers 416; it falls through to the full 200 below.
  if (ranges.usable && ranges.satisfied.empty() && size > 0) {
    Response res = emptyAnswer(req, http::status::range_not_satisfiable);
    res.set(http::field::content_range, "bytes */" + std::to_string(size));
    return res;
  }
  std::uint64_t total = 0;
  for (const ByteRange& r : ranges.satisfied) total += r.last - r.first + 1;
  // Overlapping ranges asking for more than the file: the whole file instead.
  if (!ranges.usable || ranges.satisfied.empty() || total > size) {
    Response res{http::status::ok, req.version()};
    res.set(http::field::accept_ranges, "bytes");
    res.set(http::field::content_type, type);
    res.body().assign(data.data(), data.size());
    return res;
  }

  Response res{http::status::partial_content, req.version()};
  res.set(http::field::accept_ranges, "bytes");
  // A single range goes out as a plain body with Content-Range; two or more go out as
  // multipart/byteranges.
  if (ranges.satisfied.size() == 1) {
    const ByteRange& r = ranges.satisfied.front();
    res.set(http::field::content_type, type);
    res.set(http::field::content_range, contentRange(r, size));
    res.body().assign(data.substr(r.first, r.last - r.first + 1));
    return res;
  }
  std::string boundary = boundaryFor(data);
  res.set(http::field::content_type, "multipart/byteranges; boundary=" + boundary);
  std::string& body = res.body();
  bool first = true;
  for (const ByteRange& r : ranges.satisfied) {
    // The CRLF before each later part belongs to the next delimiter, and the closing delimiter
    // ends in "--".
    if (!first) body += "\r\n";
    first = false;
    body.append("--").append(boundary).append("\r\nContent-Type: ").append(type);
    body.append("\r\nContent-Range: ").append(contentRange(r, size)).append("\r\n\r\n");
    body.append(data.substr(r.first, r.last - r.first + 1));
  }
  body.append("\r\n--").append(boundary).append("--\r\n");
  return res;
}

// --- The two API routes.

Response stateAnswer(Core& core, const Request& req) {
  Response res{http::status::ok, req.version()};
  res.set(http::field::content_type, "application/json; charset=utf-8");
  {
    // The heartbeat is stamped under the same lock as the encoding, so every fetch counts as a
    // sign of life.
    std::lock_guard lock(core.mu);
    core.beat = Clock::now();
    res.body() = encode(core.st);
  }
  return res;
}

// The action word of a body, "" when the body names none, nothing when the
// body does not start with a JSON value of the request's form.
std::optional<std::string> decodeAction(std::string_view body) {
  // For example "null", "{}" and {"eylem":null} give "", while {"eylem":5} or an array give
  // nothing, which the caller answers with 400.
  nlohmann::json value;
  try {
    // Reading from a stream stops after the first value: what follows it
    // is not looked at.
    std::istringstream in{std::string(body)};
    in >> value;
  } catch (const nlohmann::json::exception&) {
    return std::nullopt;
  }
  if (value.is_null()) return std::string();
  if (!value.is_object()) return std::nullopt;
  auto it = value.find("eylem");
  if (it == value.end() || it->is_null()) return std::string();
  if (!it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

Response actionAnswer(Core& core, const Request& req) {
  // Both the custom header and the JSON content type are required, and a plain HTML form can send
  // neither; lacking either gives 403.
  std::string_view contentType = req[http::field::content_type];
  if (req["X-Requested-With"] != "otv" || contentType.size() < 16 ||
      !contentType.starts_with("application/json")) {
    return errorAnswer(req, http::status::forbidden, "yasak");
  }
  std::string_view body = req.body();
  // Only the first kActionBodyBytes bytes are parsed, so a value that does not end inside them
  // fails to parse.
  std::optional<std::string> action = decodeAction(body.substr(0, kActionBodyBytes));
  if (!action) return errorAnswer(req, http::status::bad_request, "geçersiz");

  std::string stage;
  {
    // The stage is copied under the lock and judged after it is released; the push below takes the
    // queue's own lock.
    std::lock_guard lock(core.mu);
    stage = core.st.Asama;
  }
  if (!accepts(stage, *action)) {
    return errorAnswer(req, http::status::conflict, "bu aşamada geçerli değil");
  }

  Response ok{http::status::ok, req.version()};
  ok.body() = kOkBody;
  // "kapat" always answers 200 and calls closeSoon when it is set, even when the queue is full.
  if (*action == "kapat") {
    core.actions.tryPush(std::move(*action));  // dropped when full: closing says it anyway
    if (core.closeSoon) core.closeSoon();
    return ok;
  }
  // Any other accepted word that does not fit in the queue answers 429.
  if (!core.actions.tryPush(std::move(*action))) {
    return errorAnswer(req, http::status::too_many_requests, "meşgul");
  }
  return ok;
}

// The answer after both gates; `video` tells that it serves a clip.
Response routeAnswer(Core& core, const Request& req, std::string_view route, bool& video) {
  // Only GET and POST are routed; HEAD and every other method fall to the 404 at the end, still
  // inside the gates.
  const http::verb method = req.method();
  if (method == http::verb::get) {
    if (route.empty() || route == "index.html") {
      return fileAnswer(req, "index.html", "text/html; charset=utf-8");
    }
    if (route == "app.css") return fileAnswer(req, "app.css", "text/css; charset=utf-8");
    if (route == "app.js") {
      return fileAnswer(req, "app.js", "application/javascript; charset=utf-8");
    }
    if (route == "bg.mp4" || route == "bg.webm") {
      Response res = videoAnswer(req, route, route == "bg.mp4" ? "video/mp4" : "video/webm");
      // A missing clip keeps video false, so its 404 gets no-store like the other answers.
      video = res.result() != http::status::not_found;
      return res;
    }
    if (route == "logo.svg") return fileAnswer(req, "logo.svg", "image/svg+xml");
    if (route == "api/durum") return stateAnswer(core, req);
  } else if (method == http::verb::post && route == "api/eylem") {
    return actionAnswer(core, req);
  }
  return errorAnswer(req, http::status::not_found, kNotFound);
}

// The path of a request target: everything before the query.
std::string_view pathOf(std::string_view target) { return target.substr(0, target.find('?')); }

Response gatedAnswer(Core& core, const Request& req) {
  const std::string port = std::to_string(core.port);
  std::string_view host = req[http::field::host];
  // Exactly one Host header is allowed, and it must carry the server's own port: bare names, other
  // ports and the IPv6 loopback all fail.
  bool hostOk = req.count(http::field::host) == 1 &&
                (host == "127.0.0.1:" + port || host == "localhost:" + port);
  if (!hostOk) return errorAnswer(req, http::status::forbidden, "yasak");

  const std::string prefix = "/t/" + core.token + "/";
  std::string_view path = pathOf(req.target());
  // The prefix ends in a slash, so "/t/<token>" alone is also a 404; this refusal, like the host
  // one, returns before the security headers are added.
  if (!path.starts_with(prefix)) return errorAnswer(req, http::status::not_found, kNotFound);

  bool video = false;
  Response res = routeAnswer(core, req, path.substr(prefix.size()), video);
  // Every routed answer gets these headers, including 404s and errors from inside the routes; only
  // found clips may be cached, for 600 seconds.
  res.set("X-Content-Type-Options", "nosniff");
  res.set("Referrer-Policy", "no-referrer");
  res.set(http::field::cache_control, video ? "max-age=600" : "no-store");
  res.set("Content-Security-Policy", kCsp);
  return res;
}

}  // namespace

Response handle(Core& core, const Request& req) {
  Response res = gatedAnswer(core, req);
  // The connection stays open exactly when the request asked for it.
  res.keep_alive(req.keep_alive());
  // A 304 answer has no body and no length of its own.
  if (res.result() != http::status::not_modified) res.prepare_payload();
  return res;
}

}  // namespace ostriva::gui
