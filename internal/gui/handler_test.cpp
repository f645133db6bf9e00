/*
 * Drives handle() directly over a Core built in memory, with no socket, and checks each answer's
 * status, body and headers. The Handler fixture builds requests under the token prefix with the
 * expected Host, sends them through handle(), and drains the action queue to see what was posted.
 * The Video fixture adds Range and conditional headers against the embedded bg.mp4 from webFile.
 * Cases inside one test share core's st, beat and queue, so looping tests drain the queue after
 * each accepted action or check that it stayed empty.
 */
#include "internal/gui/handler.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/gui/web.h"

namespace ostriva::gui {
namespace {

// The token put into core; kPrefix embeds the same 32 characters, so the two must change together.
constexpr std::string_view kToken = "00112233445566778899aabbccddeeff";
constexpr unsigned kPort = 54321;
// The loopback form of the only Host values the gate serves; localhost with the same port is the
// other one in HostGate.
constexpr std::string_view kHost = "127.0.0.1:54321";
constexpr std::string_view kPrefix = "/t/00112233445566778899aabbccddeeff/";
// The whole policy string every gated answer must carry, compared exactly by expectGated.
constexpr std::string_view kCsp =
    "default-src 'none'; script-src 'self'; style-src 'self'; img-src 'self'; media-src 'self'; "
    "connect-src 'self'; base-uri 'none'; form-action 'none'; frame-ancestors 'none'";

// A core as the server makes it, with a recorder in place of the closing.
class Handler : public ::testing::Test {
 protected:
  // Sets the fields the server would, so kHost and kPrefix pass both gates; closeSoon only counts,
  // so a kapat action shows up in closeCalls without stopping anything.
  Handler() {
    core.token = std::string(kToken);
    core.port = kPort;
    core.st.Surum = "0.1.0";
    core.closeSoon = [this] { ++closeCalls; };
  }

  // Builds an HTTP/1.1 request (version 11) whose target is kPrefix plus route, so route is what
  // the handler matches after the path gate. An empty host leaves the Host field out, which the
  // missing-Host case relies on.
  static Request request(http::verb method, std::string_view route, std::string_view host = kHost) {
    Request req{method, std::string(kPrefix) + std::string(route), 11};
    if (!host.empty()) req.set(http::field::host, host);
    return req;
  }
  static Request get(std::string_view route) { return request(http::verb::get, route); }
  // A POST to api/eylem carrying the two headers the action rules check; an empty argument leaves
  // that header out. prepare_payload sets Content-Length from the body.
  static Request action(std::string_view body, std::string_view requestedWith = "otv",
                        std::string_view contentType = "application/json") {
    Request req = request(http::verb::post, "api/eylem");
    if (!requestedWith.empty()) req.set("X-Requested-With", requestedWith);
    if (!contentType.empty()) req.set(http::field::content_type, contentType);
    req.body() = body;
    req.prepare_payload();
    return req;
  }

  // Calls the handler in process, as the connection code does after reading a request.
  Response send(const Request& req) { return handle(core, req); }

  // Everything the queue holds, oldest first (empties it).
  std::vector<std::string> drain() {
    // Checks size() before each pop(), because pop() blocks while the queue is open and empty; the
    // test is the only thread touching the queue, so nothing can empty it between the two calls.
    std::vector<std::string> out;
    while (core.actions.size() > 0) out.push_back(*core.actions.pop());
    return out;
  }

  // A new fixture per test, so the queue (capacity 8) starts empty and closeCalls at zero.
  Core core;
  int closeCalls = 0;
};

// The plain-text error form: the word plus a newline, so yasak gives a 6-byte body, a UTF-8 text
// type, nosniff, and a Content-Length equal to the body size.
void expectError(const Response& res, http::status status, std::string_view word) {
  EXPECT_EQ(res.result(), status);
  EXPECT_EQ(res.body(), std::string(word) + "\n");
  EXPECT_EQ(res[http::field::content_type], "text/plain; charset=utf-8");
  EXPECT_EQ(res["X-Content-Type-Options"], "nosniff");
  EXPECT_EQ(res[http::field::content_length], std::to_string(res.body().size()));
}

// Each header must appear exactly once with the exact value; count catches duplicates that
// operator[] would hide, since it returns only the first. The videos pass max-age=600 instead of
// no-store.
void expectGated(const Response& res, std::string_view cache = "no-store") {
  const std::pair<std::string_view, std::string_view> want[] = {
      {"X-Content-Type-Options", "nosniff"},
      {"Referrer-Policy", "no-referrer"},
      {"Cache-Control", cache},
      {"Content-Security-Policy", kCsp}};
  for (auto [name, value] : want) {
    EXPECT_EQ(res.count(name), 1u) << name;
    EXPECT_EQ(res[name], value) << name;
  }
}

// Answers refused at the Host or path gate carry none of these; nosniff is left out here because
// expectError already requires it on them.
void expectNotGated(const Response& res) {
  EXPECT_EQ(res.count("Referrer-Policy"), 0u);
  EXPECT_EQ(res.count("Cache-Control"), 0u);
  EXPECT_EQ(res.count("Content-Security-Policy"), 0u);
}

// ---------------------------------------------------------------------------
// Gates

TEST_F(Handler, HostGate) {
  struct Case {
    std::string_view host;
    bool served;
  };
  // The port must be written exactly, with no leading zero, trailing dot or extra text, and the
  // name must be lower case; [::1] is refused although it is loopback. Each case also checks that
  // core.st did not change.
  const Case cases[] = {
      {"127.0.0.1:54321", true},   {"localhost:54321", true},   {"[::1]:54321", false},
      {"127.0.0.1", false},        {"localhost", false},        {"127.0.0.1:54322", false},
      {"LOCALHOST:54321", false},  {"127.0.0.1:054321", false}, {"evil.example:54321", false},
      {"127.0.0.1:54321.", false}, {"127.0.0.2:54321", false},  {"localhost:54321 x", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.host);
    State before = core.st;
    Response res = send(request(http::verb::get, "api/durum", c.host));
    if (c.served) {
      EXPECT_EQ(res.result(), http::status::ok);
      expectGated(res);
    } else {
      expectError(res, http::status::forbidden, "yasak");
      expectNotGated(res);
    }
    EXPECT_EQ(core.st, before);
  }
}

// Both a missing Host and a second Host are refused; insert adds a second field instead of
// replacing the first, which is how the duplicate is made.
TEST_F(Handler, HostGateWantsExactlyOneHost) {
  Response missing = send(request(http::verb::get, "", ""));
  expectError(missing, http::status::forbidden, "yasak");

  Request twice = get("");
  twice.insert(http::field::host, "evil.example");
  expectError(send(twice), http::status::forbidden, "yasak");
}

TEST_F(Handler, PathGate) {
  const std::string token(kToken);
  const std::string other = "00112233445566778899aabbccddeefe";
  const std::string upper = "00112233445566778899AABBCCDDEEFF";
  // The target must start with /t/, the token in lower case and a slash: a token one character
  // short, no trailing slash, an absolute-form URL or the asterisk form all give 404, and these
  // refusals are not gated.
  const std::vector<std::string> refused = {
      "/t/" + token,
      "/t/" + other + "/",
      "/t/" + upper + "/",
      "/",
      "/index.html",
      "/x/t/" + token + "/",
      "//t/" + token + "/",
      "/t//" + token + "/",
      "t/" + token + "/",
      "http://127.0.0.1:54321/t/" + token + "/",
      "*",
      "/t/" + token.substr(1) + "/",
  };
  for (const std::string& target : refused) {
    SCOPED_TRACE(target);
    Request req{http::verb::get, target, 11};
    req.set(http::field::host, kHost);
    Response res = send(req);
    expectError(res, http::status::not_found, "404 page not found");
    expectNotGated(res);
  }
}

TEST_F(Handler, RouteIsTheRawPathBeforeTheQuery) {
  struct Case {
    std::string_view route;
    http::status status;
  };
  // The route is the raw bytes after the prefix up to the first question mark, with no
  // percent-decoding, dot-segment removal or case folding, so app%2ecss and x/../app.css miss. A
  // bare ? leaves an empty route, which serves index.html; # is not a separator.
  const Case cases[] = {
      {"api/durum?x=1", http::status::ok},       {"?", http::status::ok},
      {"app.css?v=2", http::status::ok},         {"app%2ecss", http::status::not_found},
      {"./app.css", http::status::not_found},    {"/app.css", http::status::not_found},
      {"x/../app.css", http::status::not_found}, {"APP.CSS", http::status::not_found},
      {"api/durum/", http::status::not_found},   {"app.css#x", http::status::not_found},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.route);
    Response res = send(get(c.route));
    EXPECT_EQ(res.result(), c.status);
    // Unknown routes have passed both gates, so their 404 still carries the security headers.
    expectGated(res);
  }
}

// ---------------------------------------------------------------------------
// Routes

TEST_F(Handler, StaticFilesAreServedWholeWithTheirTypes) {
  struct Case {
    std::string_view route;
    std::string_view file;
    std::string_view type;
  };
  // An empty route serves index.html; of these files only the two bg. ones get max-age=600, the
  // rest no-store.
  const Case cases[] = {
      {"", "index.html", "text/html; charset=utf-8"},
      {"index.html", "index.html", "text/html; charset=utf-8"},
      {"app.css", "app.css", "text/css; charset=utf-8"},
      {"app.js", "app.js", "application/javascript; charset=utf-8"},
      {"logo.svg", "logo.svg", "image/svg+xml"},
      {"bg.mp4", "bg.mp4", "video/mp4"},
      {"bg.webm", "bg.webm", "video/webm"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.route);
    // The expected body is whatever webFile holds for the name, compared byte for byte.
    std::optional<std::string_view> file = webFile(c.file);
    ASSERT_TRUE(file);
    Response res = send(get(c.route));
    EXPECT_EQ(res.result(), http::status::ok);
    EXPECT_EQ(res[http::field::content_type], c.type);
    EXPECT_EQ(res.body(), *file);
    expectGated(res, c.file.starts_with("bg.") ? "max-age=600" : "no-store");
  }
}

TEST_F(Handler, OnlyTheListedMethodsAndRoutesAnswer) {
  struct Case {
    http::verb method;
    std::string_view route;
  };
  // HEAD is refused even where GET is served, POST is refused on anything but api/eylem, and GET
  // on api/eylem; a route is a whole path, so api and web/app.css miss.
  const Case cases[] = {
      {http::verb::head, ""},           {http::verb::head, "index.html"},
      {http::verb::head, "api/durum"},  {http::verb::head, "bg.mp4"},
      {http::verb::post, ""},           {http::verb::post, "api/durum"},
      {http::verb::get, "api/eylem"},   {http::verb::put, "api/eylem"},
      {http::verb::options, ""},        {http::verb::delete_, "api/eylem"},
      {http::verb::get, "web/app.css"}, {http::verb::get, "api"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(http::to_string(c.method)) + " " + std::string(c.route));
    Request req = request(c.method, c.route);
    // POST and PUT carry a valid action, so a 404 can come only from method and route, not from
    // the action rules; the size check afterwards shows nothing was queued.
    if (c.method == http::verb::post || c.method == http::verb::put) {
      req.set("X-Requested-With", "otv");
      req.set(http::field::content_type, "application/json");
      req.body() = R"({"eylem":"kabul"})";
      req.prepare_payload();
    }
    Response res = send(req);
    expectError(res, http::status::not_found, "404 page not found");
    expectGated(res);
  }
  EXPECT_EQ(core.actions.size(), 0u);
}

TEST_F(Handler, StateFetchAnswersTheDocumentAndAloneRefreshesTheHeartbeat) {
  core.st.Asama = "tarama";
  core.st.Adimlar = std::vector<Step>{{"A", "calisiyor", "", 0}};
  // An hour back, so any refresh shows as a later time point.
  const Clock::time_point old = Clock::now() - std::chrono::hours(1);

  // Every other kind of request, including a HEAD of api/durum and a GET of it refused at the Host
  // gate, must leave beat untouched.
  const std::vector<Request> others = {
      get(""),
      get("app.js"),
      request(http::verb::head, "api/durum"),
      request(http::verb::post, "api/durum"),
      request(http::verb::get, "api/durum", "evil.example:54321"),
      action(R"({"eylem":"kabul"})"),
  };
  core.beat = old;
  for (const Request& r : others) send(r);
  EXPECT_EQ(core.beat, old);

  Response res = send(get("api/durum"));
  EXPECT_GT(core.beat, old);
  EXPECT_EQ(res.result(), http::status::ok);
  EXPECT_EQ(res[http::field::content_type], "application/json; charset=utf-8");
  // The body must equal encode applied to the current state.
  EXPECT_EQ(res.body(), encode(core.st));
  expectGated(res);
}

// ---------------------------------------------------------------------------
// Actions

TEST_F(Handler, ActionHeaders) {
  struct Case {
    std::string_view requestedWith;
    std::string_view contentType;
    http::status status;
  };
  // X-Requested-With must equal otv exactly; Content-Type must begin with application/json,
  // case-sensitively, so application/jso is too short and Application/json fails. Refusals answer
  // 403 yasak and queue nothing.
  const Case cases[] = {
      {"otv", "application/json", http::status::ok},
      {"otv", "application/json; charset=utf-8", http::status::ok},
      {"otv", "application/jsonx", http::status::ok},  // the rule is a prefix and a length
      {"OTV", "application/json", http::status::forbidden},
      {"otvx", "application/json", http::status::forbidden},
      {"", "application/json", http::status::forbidden},
      {"XMLHttpRequest", "application/json", http::status::forbidden},
      {"otv", "text/plain", http::status::forbidden},
      {"otv", "application/jso", http::status::forbidden},
      {"otv", "Application/json", http::status::forbidden},
      {"otv", "", http::status::forbidden},
      {"otv", "text/plain; application/json", http::status::forbidden},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.requestedWith) + " / " + std::string(c.contentType));
    Response res = send(action(R"({"eylem":"kabul"})", c.requestedWith, c.contentType));
    if (c.status == http::status::ok) {
      EXPECT_EQ(res.result(), http::status::ok);
      // Draining after each accepted case keeps the next case starting from an empty queue.
      EXPECT_EQ(drain(), std::vector<std::string>{"kabul"});
    } else {
      expectError(res, c.status, "yasak");
      EXPECT_EQ(core.actions.size(), 0u);
    }
    expectGated(res);
  }
}

// With two X-Requested-With fields only the first is compared: otv then baska passes, baska then
// otv is refused.
TEST_F(Handler, OnlyTheFirstRequestedWithCounts) {
  Request first = action(R"({"eylem":"kabul"})", "otv");
  first.insert("X-Requested-With", "baska");
  EXPECT_EQ(send(first).result(), http::status::ok);

  Request second = action(R"({"eylem":"kabul"})", "baska");
  second.insert("X-Requested-With", "otv");
  expectError(send(second), http::status::forbidden, "yasak");
}

TEST_F(Handler, ActionBodies) {
  // 1000 spaces plus the 17-byte object make 1017 bytes, inside the 1024-byte kActionBodyBytes
  // window; 1010 spaces make 1027, so the object is cut and the body answers 400.
  const std::string spaces(1000, ' ');
  struct Case {
    std::string body;
    http::status status;  // ok: "kabul" queued
  };
  // Only the first JSON value is read and anything after it ignored, and a repeated key keeps its
  // last value. A missing or null eylem, or an unknown string, answers 409; a non-string eylem, a
  // non-object, empty or malformed JSON, invalid UTF-8, or a value longer than the window answers
  // 400.
  const std::vector<Case> cases = {
      {R"({"eylem":"kabul"})", http::status::ok},
      {R"( {"eylem" : "kabul", "baska": [1, {"x": null}]} )", http::status::ok},
      {R"({"eylem":"kabul"}{"eylem":"vazgec"})", http::status::ok},
      {R"({"eylem":"kabul"} ve sonrasi cop)", http::status::ok},
      {R"({"eylem":"vazgec","eylem":"kabul"})", http::status::ok},
      {spaces + R"({"eylem":"kabul"})", http::status::ok},  // 1017 bytes: all looked at
      {R"({"eylem":"kabul"})" + std::string(10000, 'x'), http::status::ok},
      {R"({})", http::status::conflict},  // no action: not in any row
      {R"(null)", http::status::conflict},
      {R"({"eylem":null})", http::status::conflict},
      {R"({"EYLEM":"kabul"})", http::status::conflict},
      {R"({"eylem":"kabul "})", http::status::conflict},
      {"", http::status::bad_request},
      {"   ", http::status::bad_request},
      {R"({"eylem":5})", http::status::bad_request},
      {R"({"eylem":["kabul"]})", http::status::bad_request},
      {R"(["kabul"])", http::status::bad_request},
      {R"("kabul")", http::status::bad_request},
      {R"({"eylem":"kab)", http::status::bad_request},
      {R"({eylem:"kabul"})", http::status::bad_request},
      {std::string(1010, ' ') + R"({"eylem":"kabul"})", http::status::bad_request},  // cut at 1024
      {R"({"eylem":")" + std::string(2000, 'a') + R"("})", http::status::bad_request},
      {std::string(600, '[') + std::string(600, ']'), http::status::bad_request},
      {"{\"eylem\":\"kab\xff\"}", http::status::bad_request},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body.substr(0, 60));
    State before = core.st;
    Response res = send(action(c.body));
    switch (c.status) {
      case http::status::ok:
        EXPECT_EQ(res.result(), http::status::ok);
        EXPECT_EQ(drain(), std::vector<std::string>{"kabul"});
        break;
      case http::status::conflict:
        expectError(res, c.status, "bu aşamada geçerli değil");
        break;
      default:
        expectError(res, c.status, "geçersiz");
    }
    // Ok cases were drained already, so an empty queue here shows refused bodies queued nothing;
    // st must be unchanged for every body.
    EXPECT_EQ(core.actions.size(), 0u);
    EXPECT_EQ(core.st, before);
    expectGated(res);
  }
}

TEST_F(Handler, StageDecidesWhichActionsAreTaken) {
  struct Case {
    std::string_view stage;
    std::string_view action;
    bool taken;
  };
  // onay takes kabul and vazgec and hata takes tekrar; every other pair listed answers 409,
  // including kapat in onay and yonlendir, so closeSoon is never called here.
  const Case cases[] = {
      {"onay", "kabul", true},    {"onay", "vazgec", true},   {"onay", "kapat", false},
      {"tarama", "kabul", false}, {"yetki", "vazgec", false}, {"gonderim", "tekrar", false},
      {"hata", "tekrar", true},   {"hata", "kabul", false},   {"yonlendir", "kapat", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.stage) + " / " + std::string(c.action));
    core.st.Asama = c.stage;
    Response res = send(action(R"({"eylem":")" + std::string(c.action) + "\"}"));
    if (c.taken) {
      EXPECT_EQ(res.result(), http::status::ok);
      EXPECT_EQ(drain(), std::vector<std::string>{std::string(c.action)});
    } else {
      expectError(res, http::status::conflict, "bu aşamada geçerli değil");
      EXPECT_EQ(core.actions.size(), 0u);
    }
  }
  EXPECT_EQ(closeCalls, 0);
}

TEST_F(Handler, SuccessBodyIsElevenBytesWithoutContentType) {
  Response res = send(action(R"({"eylem":"vazgec"})"));
  EXPECT_EQ(res.result(), http::status::ok);
  EXPECT_EQ(res.body(), R"({"ok":true})");
  EXPECT_EQ(res.body().size(), 11u);
  EXPECT_EQ(res.count(http::field::content_type), 0u);
  expectGated(res);
}

// The queue holds 8 (Core's ActionQueue{8}); the ninth post answers 429 meşgul without changing
// st, and drain returns the eight in posting order, with vazgec at i = 0, 3 and 6.
TEST_F(Handler, QueueHoldsEightThenBusy) {
  std::vector<std::string> posted;
  for (int i = 0; i < 8; ++i) {
    posted.push_back(i % 3 == 0 ? "vazgec" : "kabul");
    EXPECT_EQ(send(action(R"({"eylem":")" + posted.back() + "\"}")).result(), http::status::ok);
  }
  State before = core.st;
  Response busy = send(action(R"({"eylem":"kabul"})"));
  expectError(busy, http::status::too_many_requests, "meşgul");
  expectGated(busy);
  EXPECT_EQ(core.st, before);
  EXPECT_EQ(drain(), posted);
}

TEST_F(Handler, KapatIsAnsweredAndClosesEvenWithAFullQueue) {
  core.st.Asama = "kod";
  // Filled with tryPush directly so the kapat request meets a full queue. In kod, kapat is
  // answered 200 and closeSoon runs but nothing is queued; in son it is both queued and followed
  // by a close, as closeCalls 2 shows.
  for (int i = 0; i < 8; ++i) ASSERT_TRUE(core.actions.tryPush("tekrar"));
  Response res = send(action(R"({"eylem":"kapat"})"));
  EXPECT_EQ(res.result(), http::status::ok);
  EXPECT_EQ(res.body(), R"({"ok":true})");
  EXPECT_EQ(closeCalls, 1);
  EXPECT_EQ(drain(), std::vector<std::string>(8, "tekrar"));  // dropped, not squeezed in

  core.st.Asama = "son";
  EXPECT_EQ(send(action(R"({"eylem":"kapat"})")).result(), http::status::ok);
  EXPECT_EQ(closeCalls, 2);
  EXPECT_EQ(drain(), std::vector<std::string>{"kapat"});
}

// ---------------------------------------------------------------------------
// Videos: byte ranges and conditional requests

class Video : public Handler {
 protected:
  // data views the embedded clip and n is its length; every expected range is computed from them,
  // so the cases hold for any clip of at least 32 bytes.
  Video() : data(*webFile("bg.mp4")), n(data.size()) {}

  Response ask(std::initializer_list<std::pair<std::string_view, std::string_view>> headers) {
    Request req = get("bg.mp4");
    for (auto [k, v] : headers) req.set(k, v);
    return send(req);
  }
  std::string whole() const { return std::string(data); }
  // Bounds are inclusive as in a Range header: part(0, 9) is 10 bytes.
  std::string part(std::size_t first, std::size_t last) const {
    return std::string(data.substr(first, last - first + 1));
  }
  // The Content-Range of a served part, e.g. range(0, 9) on a 1000-byte clip gives bytes 0-9/1000.
  std::string range(std::size_t first, std::size_t last) const {
    return "bytes " + std::to_string(first) + "-" + std::to_string(last) + "/" + std::to_string(n);
  }

  std::string_view data;
  std::size_t n;
};

TEST_F(Video, SingleRanges) {
  ASSERT_GE(n, 32u) << "the clip is too short for these cases";
  struct Case {
    std::string header;
    std::size_t first, last;
  };
  // A suffix -5 means the last five bytes; an end past the file, even one too big for any integer,
  // is clamped to n - 1; the unit is matched without case, and blanks and empty list entries are
  // skipped. With one unsatisfiable entry (start n) and one valid, only the valid one is served.
  const std::vector<Case> cases = {
      {"bytes=0-9", 0, 9},
      {"bytes=10-", 10, n - 1},
      {"bytes=-5", n - 5, n - 1},
      {"bytes=-" + std::to_string(n + 50), 0, n - 1},
      {"bytes=3-" + std::to_string(n + 50), 3, n - 1},
      {"bytes=0-99999999999999999999999999", 0, n - 1},
      {"bytes=" + std::to_string(n - 1) + "-" + std::to_string(n - 1), n - 1, n - 1},
      {"BYTES=4-4", 4, 4},
      {"bytes= 2-3 ,", 2, 3},
      {"bytes=" + std::to_string(n) + "-, 1-2", 1, 2},  // only one range can be served
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.header);
    Response res = ask({{"Range", c.header}});
    EXPECT_EQ(res.result(), http::status::partial_content);
    EXPECT_EQ(res[http::field::content_range], range(c.first, c.last));
    EXPECT_EQ(res[http::field::content_type], "video/mp4");
    EXPECT_EQ(res.body(), part(c.first, c.last));
    expectGated(res, "max-age=600");
  }
}

TEST_F(Video, WholeFileWhenTheRangeIsIgnored) {
  const std::string n2 = std::to_string(n / 2);
  struct Case {
    std::string range;
    std::string ifRange;
  };
  // A malformed value, an unknown unit, a reversed range, or ranges adding up to more than the
  // file are ignored, giving 200 with the whole file and Accept-Ranges set. With no tag or time on
  // the file, an If-Range never matches, so it also gives the whole file.
  const std::vector<Case> all = {
      {"", ""},
      {"items=0-5", ""},
      {"bytes=5-2", ""},
      {"bytes=abc", ""},
      {"bytes=1-2-3", ""},
      {"bytes=", ""},
      {"bytes=,", ""},
      {"bytes=-", ""},
      {"bytes 0-5", ""},
      {"bytes=0-" + n2 + ",0-" + n2 + ",0-" + n2, ""},  // more than the file: sent once, whole
      {"bytes=0-5", "\"etiket\""},                      // no entity tag to match
      {"bytes=0-5", "Wed, 21 Oct 2015 07:28:00 GMT"},   // no modification time to compare
  };
  for (const Case& c : all) {
    SCOPED_TRACE(c.range + " | " + c.ifRange);
    Request req = get("bg.mp4");
    if (!c.range.empty()) req.set(http::field::range, c.range);
    if (!c.ifRange.empty()) req.set(http::field::if_range, c.ifRange);
    Response res = send(req);
    EXPECT_EQ(res.result(), http::status::ok);
    EXPECT_EQ(res.body(), whole());
    EXPECT_EQ(res[http::field::accept_ranges], "bytes");
    EXPECT_EQ(res.count(http::field::content_range), 0u);
    expectGated(res, "max-age=600");
  }
}

TEST_F(Video, UnsatisfiableRanges) {
  for (const std::string& header : std::vector<std::string>{
           "bytes=" + std::to_string(n) + "-", "bytes=-0",
           "bytes=" + std::to_string(n + 10) + "-" + std::to_string(n + 20),
           "bytes=99999999999999999999999-", "bytes=-0, " + std::to_string(n) + "-"}) {
    SCOPED_TRACE(header);
    Response res = ask({{"Range", header}});
    EXPECT_EQ(res.result(), http::status::range_not_satisfiable);
    EXPECT_EQ(res[http::field::content_range], "bytes */" + std::to_string(n));
    EXPECT_TRUE(res.body().empty());
    expectGated(res, "max-age=600");
  }
}

TEST_F(Video, SeveralRangesComeAsMultipartByteranges) {
  ASSERT_GE(n, 32u);
  // Each part is framed by the boundary with its own type and Content-Range, parts are separated
  // by CRLF, and the body ends with the closing boundary and CRLF.
  Response res = ask({{"Range", "bytes=0-3, 10-12,-4"}});
  EXPECT_EQ(res.result(), http::status::partial_content);
  std::string_view type = res[http::field::content_type];
  ASSERT_TRUE(type.starts_with("multipart/byteranges; boundary="));
  std::string boundary(type.substr(type.find('=') + 1));
  // The boundary must not occur inside the clip, or a reader could split the body in the wrong
  // place.
  ASSERT_EQ(data.find(boundary), std::string_view::npos);

  std::string want;
  const std::pair<std::size_t, std::size_t> parts[] = {{0, 3}, {10, 12}, {n - 4, n - 1}};
  for (auto [first, last] : parts) {
    if (!want.empty()) want += "\r\n";
    want += "--" + boundary +
            "\r\nContent-Type: video/mp4\r\nContent-Range: " + range(first, last) + "\r\n\r\n" +
            part(first, last);
  }
  want += "\r\n--" + boundary + "--\r\n";
  EXPECT_EQ(res.body(), want);
  expectGated(res, "max-age=600");
}

TEST_F(Video, ConditionalHeadersWithoutTagOrTime) {
  struct Case {
    std::string_view header;
    std::string_view value;
    http::status status;
  };
  // The file has no entity tag or modification time, so If-None-Match matches only through *,
  // If-Match passes only on *, a quoted "*" being a tag, and neither date condition changes the
  // answer.
  const Case cases[] = {
      {"If-None-Match", "*", http::status::not_modified},
      {"If-None-Match", "\"a\", *", http::status::not_modified},
      {"If-None-Match", "\"a\"", http::status::ok},
      {"If-None-Match", "W/\"a\"", http::status::ok},
      {"If-Match", "*", http::status::ok},
      {"If-Match", "\"a\"", http::status::precondition_failed},
      {"If-Match", "\"*\"", http::status::precondition_failed},
      {"If-Modified-Since", "Wed, 21 Oct 2015 07:28:00 GMT", http::status::ok},
      {"If-Unmodified-Since", "Wed, 21 Oct 2015 07:28:00 GMT", http::status::ok},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.header) + ": " + std::string(c.value));
    Response res = ask({{c.header, c.value}});
    EXPECT_EQ(res.result(), c.status);
    EXPECT_EQ(res.body(), c.status == http::status::ok ? whole() : "");
    // A 304 has no body and must leave Content-Length out.
    if (c.status == http::status::not_modified) {
      EXPECT_EQ(res.count(http::field::content_length), 0u);
    }
    expectGated(res, "max-age=600");
  }
}

TEST_F(Video, WebmIsServedTheSameWay) {
  std::string_view webm = *webFile("bg.webm");
  Request req = get("bg.webm");
  req.set(http::field::range, "bytes=1-2");
  Response res = send(req);
  EXPECT_EQ(res.result(), http::status::partial_content);
  EXPECT_EQ(res[http::field::content_type], "video/webm");
  EXPECT_EQ(res.body(), webm.substr(1, 2));
  expectGated(res, "max-age=600");
}

// ---------------------------------------------------------------------------
// The connection-level fields follow the request.

TEST_F(Handler, VersionAndKeepAliveFollowTheRequest) {
  // HTTP/1.0 without a keep-alive header closes by default and the answer follows; a 1.1 request
  // stays open unless it asks to close.
  Request old = get("app.css");
  old.version(10);
  Response a = send(old);
  EXPECT_EQ(a.version(), 10);
  EXPECT_FALSE(a.keep_alive());

  Request closing = get("app.css");
  closing.keep_alive(false);
  EXPECT_FALSE(send(closing).keep_alive());
  EXPECT_TRUE(send(get("app.css")).keep_alive());

  // Even a request refused at the Host gate keeps the connection open, since keep-alive follows
  // the request and not the status.
  Response refused = send(request(http::verb::get, "", "evil.example"));
  EXPECT_TRUE(refused.keep_alive());
}

}  // namespace
}  // namespace ostriva::gui
