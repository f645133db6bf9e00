// Hostile and broken clients against a running UI server, over loopback.
// After each, the server must still answer correctly, its state document
// must be what it was, and no action may have slipped into the queue.
#include <gtest/gtest.h>

#include <future>
#include <map>
#include <string>
#include <vector>

#include "internal/gui/gui.h"
#include "internal/gui/test_client.h"
#include "internal/gui/web.h"

namespace ostriva::gui {
namespace {

using namespace client;
using SteadyClock = std::chrono::steady_clock;

// Each test gets a fresh UI with shortened time limits, the page's address split into port, token
// and Host value, and a baseline state document taken after a fixed plan, so later checks can
// prove nothing changed.
class Abuse : public ::testing::Test {
 protected:
  // ActionsAfterClose calls start a second time, and assigning to ui then destroys the UI made
  // here.
  void SetUp() override { start(Tuning{}); }

  void start(Tuning t) {
    // The trickle tests assert that the server cut them no sooner than these two limits, so
    // changing either means changing those bounds too.
    t.headerTimeout = 2500ms;
    t.requestTimeout = 4s;
    auto made = UI::New("0.1.0", false, std::move(t));
    ASSERT_TRUE(made.ok()) << made.error().text();
    ui = std::move(made).value();
    url = ui->URL();
    port = portOf(url);
    token = url.substr(url.find("/t/") + 3, 32);
    host = "127.0.0.1:" + std::to_string(port);
    // The plan and the started step fill the document before the baseline is read, so every later
    // comparison covers them.
    ui->Plan({"Imza listesi", "Calisan islemler"});
    ui->StepStart("Imza listesi");
    baseline = stateBody();
  }

  // Without an answer this gives "", so comparisons against the baseline fail instead of
  // dereferencing nothing.
  std::string stateBody() {
    Result r = roundTrip(port, serialize(pageRequest(url, http::verb::get, "api/durum")));
    EXPECT_FALSE(r.ec) << r.ec.message();
    return r.answer ? r.answer->body() : "";
  }

  // The server answers as before, with the same document and nothing
  // queued: a fresh action is the first one Wait sees.
  void expectIntact() {
    EXPECT_EQ(stateBody(), baseline);
    Result page = roundTrip(port, serialize(pageRequest(url, http::verb::get, "")));
    ASSERT_TRUE(page.answer) << page.ec.message();
    EXPECT_EQ(page.answer->body(), *webFile("index.html"));
    // A stray "kabul" already queued would come out of Wait ahead of this probe and fail the check
    // below.
    Result probe = roundTrip(port, serialize(actionRequest(url, "vazgec")));
    ASSERT_TRUE(probe.answer) << probe.ec.message();
    EXPECT_EQ(probe.answer->result(), http::status::ok);
    EXPECT_EQ(waitFor(*ui, {"kabul", "vazgec"}), "vazgec");
    // None of the abuse may have closed the UI.
    EXPECT_NE(ui->Done().wait_for(0s), std::future_status::ready);
  }

  // `raw` with TOKEN and HOST filled in.
  std::string fill(std::string raw) const {
    // Every occurrence of each key is replaced, TOKEN first and then HOST, with each search
    // starting again from the front.
    for (auto [key, value] :
         {std::pair<std::string, std::string>{"TOKEN", token}, {"HOST", host}}) {
      for (std::size_t at; (at = raw.find(key)) != std::string::npos;) {
        raw.replace(at, key.size(), value);
      }
    }
    return raw;
  }

  std::unique_ptr<UI> ui;
  std::string url, token, host, baseline;
  unsigned port = 0;
};

// Error answers carry the word plus a newline and always nosniff; the other three headers appear
// only when the refusal came from inside the gates.
void expectRefused(const Result& r, http::status status, std::string_view body, bool gated) {
  ASSERT_TRUE(r.answer) << r.ec.message();
  EXPECT_EQ(r.answer->result(), status);
  EXPECT_EQ(r.answer->body(), std::string(body) + "\n");
  EXPECT_EQ((*r.answer)["X-Content-Type-Options"], "nosniff");
  EXPECT_EQ(r.answer->count("Content-Security-Policy"), gated ? 1u : 0u);
  EXPECT_EQ(r.answer->count("Referrer-Policy"), gated ? 1u : 0u);
  EXPECT_EQ(r.answer->count("Cache-Control"), gated ? 1u : 0u);
}

TEST_F(Abuse, ForeignHostIsRefusedWithoutSecurityHeaders) {
  // DNS rebinding brings another name (with or without the port); the IPv6
  // loopback and other ports are not the page's address either.
  const std::string p = std::to_string(port);
  const std::vector<std::string> hosts = {
      "evil.example:" + p,
      "evil.example",
      "[::1]:" + p,
      "127.0.0.1",
      "localhost",
      "127.0.0.1:" + std::to_string(port + 1),
      "",
  };
  for (const std::string& h : hosts) {
    SCOPED_TRACE(h);
    auto read = pageRequest(url, http::verb::get, "api/durum");
    auto act = actionRequest(url, "kabul");
    if (h.empty()) {
      read.erase(http::field::host);
      act.erase(http::field::host);
    } else {
      read.set(http::field::host, h);
      act.set(http::field::host, h);
    }
    // Both requests fail at the host gate with 403, before any token or route is looked at.
    expectRefused(roundTrip(port, serialize(read)), http::status::forbidden, "yasak", false);
    expectRefused(roundTrip(port, serialize(act)), http::status::forbidden, "yasak", false);
  }
  expectIntact();
}

TEST_F(Abuse, WrongOrMissingTokenIsNotFound) {
  // Same length as the real token, so only its value is wrong.
  const std::string other(32, 'a');
  // "/t/" plus the token with no trailing slash does not match the gate's prefix, which ends in a
  // slash.
  const std::vector<std::pair<http::verb, std::string>> targets = {
      {http::verb::get, "/"},           {http::verb::get, "/t/"},
      {http::verb::get, "/t/" + token}, {http::verb::get, "/t/" + other + "/api/durum"},
      {http::verb::get, "/api/durum"},  {http::verb::post, "/t/" + other + "/api/eylem"},
      {http::verb::post, "/api/eylem"},
  };
  for (const auto& [method, target] : targets) {
    SCOPED_TRACE(target);
    // The action request's headers stay, so each refusal comes from the method and target alone.
    auto req = actionRequest(url, "kabul");
    req.method(method);
    req.target(target);
    expectRefused(roundTrip(port, serialize(req)), http::status::not_found, "404 page not found",
                  false);
  }
  expectIntact();
}

TEST_F(Abuse, HeadIsNotFound) {
  // Only GET and POST are routed, so HEAD reaches the 404 after the gates and therefore still
  // carries the security headers.
  for (std::string_view route : {"", "index.html", "api/durum", "bg.mp4"}) {
    SCOPED_TRACE(route);
    Result r = roundTrip(port, serialize(pageRequest(url, http::verb::head, route)));
    ASSERT_TRUE(r.answer) << r.ec.message();
    EXPECT_EQ(r.answer->result(), http::status::not_found);
    EXPECT_EQ(r.answer->count("Content-Security-Policy"), 1u);
  }
  expectIntact();
}

TEST_F(Abuse, MalformedRequestsGetAnErrorAndTheConnectionEnds) {
  // No blank line ends these heads; each case adds its own header lines and terminator.
  const std::string good = "GET /t/TOKEN/api/durum HTTP/1.1\r\nHost: HOST\r\n";
  const std::string post =
      "POST /t/TOKEN/api/eylem HTTP/1.1\r\nHost: HOST\r\nX-Requested-With: otv\r\n"
      "Content-Type: application/json\r\n";
  struct Case {
    std::string what;
    std::string raw;
    http::status status;
  };
  // The NUL case passes an explicit length of 12 ("X-A: a" is 6, the NUL 1, "b" 1, two CRLFs 4),
  // because a literal read up to its first NUL would lose the rest.
  const std::vector<Case> cases = {
      {"not HTTP", "GARBAGE\r\n\r\n", http::status::bad_request},
      {"no target", "GET\r\n\r\n", http::status::bad_request},
      {"leading space", " GET /t/TOKEN/ HTTP/1.1\r\nHost: HOST\r\n\r\n", http::status::bad_request},
      {"control byte in method", "G\x01T /t/TOKEN/ HTTP/1.1\r\nHost: HOST\r\n\r\n",
       http::status::bad_request},
      {"unknown version", "GET /t/TOKEN/api/durum HTTP/9.9\r\nHost: HOST\r\n\r\n",
       http::status::bad_request},
      {"header without colon", good + "Broken header\r\n\r\n", http::status::bad_request},
      {"NUL in a value", good + std::string("X-A: a\0b\r\n\r\n", 12), http::status::bad_request},
      {"space before colon", good + "X-A : b\r\n\r\n", http::status::bad_request},
      {"negative length", post + "Content-Length: -1\r\n\r\n", http::status::bad_request},
      {"two lengths", post + "Content-Length: 5\r\nContent-Length: 6\r\n\r\n{}   ",
       http::status::bad_request},
      {"bad chunk", post + "Transfer-Encoding: chunked\r\n\r\nzz\r\n", http::status::bad_request},
      {"oversized header", good + "X-Big: " + std::string(10000, 'a') + "\r\n\r\n",
       http::status::request_header_fields_too_large},
      {"bare line feeds", "GET /t/TOKEN/api/durum HTTP/1.1\nHost: HOST\n\n",
       http::status::bad_request},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RawConn conn(port);
    ASSERT_FALSE(conn.connectError);
    ASSERT_FALSE(conn.send(fill(c.raw)));
    auto answer = conn.read();
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->result(), c.status);
    // After an error the server must end the connection and send nothing more.
    EXPECT_FALSE(answer->keep_alive());
    auto [rest, ended] = conn.readToEnd();
    EXPECT_TRUE(ended);
    EXPECT_EQ(rest, "");
  }
  expectIntact();
}

TEST_F(Abuse, TenMegabyteBodies) {
  const std::string big(std::size_t{10} * 1024 * 1024, 'a');
  // An action whose text runs past the bytes that are looked at.
  auto act = actionRequest(url, "kabul");
  // The handler parses only a fixed prefix of the body, inside which this string never closes, so
  // the answer is a 400 from within the gates and carries their headers.
  act.body() = R"({"eylem":")" + big + R"("})";
  Result r = roundTrip(port, serialize(act));
  expectRefused(r, http::status::bad_request, "geçersiz", true);

  // A state fetch that carries a body: read, dropped, answered.
  auto read = pageRequest(url, http::verb::get, "api/durum");
  // The state route ignores the body, so the answer is still the baseline document.
  read.body() = big;
  r = roundTrip(port, serialize(read));
  ASSERT_TRUE(r.answer) << r.ec.message();
  EXPECT_EQ(r.answer->body(), baseline);

  // The same in chunks, on a connection that stays usable afterwards.
  RawConn conn(port);
  std::string chunked = fill(
      "POST /t/TOKEN/api/eylem HTTP/1.1\r\nHost: HOST\r\nX-Requested-With: otv\r\n"
      "Content-Type: application/json\r\nTransfer-Encoding: chunked\r\n\r\n");
  // 64 KiB is 65,536 = 0x10000 bytes, the hex size line written for each chunk; 10 MiB takes 160
  // of them.
  const std::string chunk(std::size_t{64} * 1024, ' ');
  for (std::size_t sent = 0; sent < big.size(); sent += chunk.size()) {
    chunked += "10000\r\n" + chunk + "\r\n";
  }
  chunked += "0\r\n\r\n";
  ASSERT_FALSE(conn.send(chunked));
  auto answer = conn.read();
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->result(), http::status::bad_request);  // 1024 spaces: no value in them
  // Reusing the connection proves the server consumed the whole chunked body and kept the
  // connection alive after the 400.
  ASSERT_FALSE(conn.send(serialize(pageRequest(url, http::verb::get, "api/durum"))));
  answer = conn.read();
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->body(), baseline);
  expectIntact();
}

TEST_F(Abuse, BodyThatNeverEndsIsCutAtTheRequestLimit) {
  // The declared length is 1,000,000,000 bytes, but only the 17-byte action and 300 spaces ever
  // follow, so the body never completes.
  std::string head = fill(
      "POST /t/TOKEN/api/eylem HTTP/1.1\r\nHost: HOST\r\nX-Requested-With: otv\r\n"
      "Content-Type: application/json\r\nContent-Length: 1000000000\r\n\r\n");
  // Taken before connecting, so the measured time covers the whole connection and can be checked
  // against the 4 s request limit.
  const auto connecting = SteadyClock::now();
  RawConn conn(port);
  ASSERT_FALSE(conn.send(head + R"({"eylem":"kabul"})"));
  // Keeps sending, one byte every 100 ms, for far longer than the limit,
  // while others are served.
  auto trickling =
      std::async(std::launch::async, [&] { return conn.trickle(std::string(300, ' '), 100ms); });
  for (int i = 0; i < 5; ++i) EXPECT_EQ(stateBody(), baseline);
  auto cut = trickling.get();
  ASSERT_TRUE(cut) << "the server kept reading";
  EXPECT_GE(*cut - connecting, 4s);
  EXPECT_EQ(conn.readToEnd().first, "");  // no answer: the request never ended
  expectIntact();
}

TEST_F(Abuse, HeadersOneByteASecondAreCutAtTheHeaderLimit) {
  const std::string raw = serialize(pageRequest(url, http::verb::get, "api/durum"));
  const auto connecting = SteadyClock::now();
  RawConn conn(port);
  // At one byte a second the headers, many bytes long, cannot finish inside the 2500 ms header
  // limit.
  auto trickling = std::async(std::launch::async, [&] { return conn.trickle(raw, 1s); });
  for (int i = 0; i < 5; ++i) EXPECT_EQ(stateBody(), baseline);
  auto cut = trickling.get();
  ASSERT_TRUE(cut) << "the server waited for every byte";
  EXPECT_GE(*cut - connecting, 2500ms);
  EXPECT_EQ(conn.readToEnd().first, "");
  expectIntact();
}

TEST_F(Abuse, FiveHundredConcurrentStateFetches) {
  std::vector<std::string> requests(500, serialize(pageRequest(url, http::verb::get, "api/durum")));
  std::vector<Result> results = roundTripAll(port, requests);
  for (const Result& r : results) {
    ASSERT_TRUE(r.answer) << r.ec.message();
    EXPECT_EQ(r.answer->result(), http::status::ok);
    EXPECT_EQ(r.answer->body(), baseline);
  }
  expectIntact();
}

TEST_F(Abuse, HundredConcurrentActionPosts) {
  std::vector<std::string> words, requests;
  for (int i = 0; i < 100; ++i) {
    // Odd i posts "kabul" and even i posts "vazgec", 50 of each.
    words.push_back(i % 2 ? "kabul" : "vazgec");
    requests.push_back(serialize(actionRequest(url, words.back())));
  }
  std::vector<Result> results = roundTripAll(port, requests);
  std::map<std::string, int> accepted;
  int busy = 0;
  for (std::size_t i = 0; i < results.size(); ++i) {
    ASSERT_TRUE(results[i].answer) << results[i].ec.message();
    const Answer& a = *results[i].answer;
    if (a.result() == http::status::ok) {
      EXPECT_EQ(a.body(), R"({"ok":true})");
      ++accepted[words[i]];
    } else {
      EXPECT_EQ(a.result(), http::status::too_many_requests);
      EXPECT_EQ(a.body(), "meşgul\n");
      ++busy;
    }
  }
  // No one calls Wait while the posts arrive, so the test expects the first 8 pushes to fill the
  // queue and the other 92 to get 429, whichever words they carry.
  EXPECT_EQ(accepted["kabul"] + accepted["vazgec"], 8);
  EXPECT_EQ(busy, 92);
  // Exactly the accepted actions come out, each once.
  std::map<std::string, int> delivered;
  // Eight waits drain exactly the accepted actions, and expectIntact then proves nothing further
  // remains.
  for (int i = 0; i < 8; ++i) ++delivered[waitFor(*ui, {"kabul", "vazgec"})];
  EXPECT_EQ(delivered, accepted);
  expectIntact();
}

TEST_F(Abuse, ActionsAfterClose) {
  Tuning t;
  t.closeDelay = 5s;  // the window in which the server still answers
  // Replaces the UI from SetUp with one that keeps answering for 5 s after Close.
  start(std::move(t));
  ui->Close();
  // Still judged by the stage ("onay"), still queued, never delivered.
  const std::pair<std::string_view, http::status> posts[] = {{"kabul", http::status::ok},
                                                             {"vazgec", http::status::ok},
                                                             {"kapat", http::status::conflict},
                                                             {"tekrar", http::status::conflict}};
  for (auto [word, status] : posts) {
    Result r = roundTrip(port, serialize(actionRequest(url, word)));
    ASSERT_TRUE(r.answer) << r.ec.message();
    EXPECT_EQ(r.answer->result(), status) << word;
  }
  // Once the UI has closed, Wait gives "kapat" at once, so the queued "kabul" and "vazgec" are
  // never handed out.
  EXPECT_EQ(waitFor(*ui, {"kabul", "vazgec"}), "kapat");
  // The document is the one before, apart from "bitti".
  std::string closed = baseline;
  // 13 is the length of "bitti":false (7 + 1 + 5). There is no expectIntact here, because the UI
  // has closed.
  closed.replace(closed.find(R"("bitti":false)"), 13, R"("bitti":true)");
  EXPECT_EQ(stateBody(), closed);
}

}  // namespace
}  // namespace ostriva::gui
