// The UI server over loopback, with real HTTP clients: creation, the page
// and the state document on the wire, the driver's side (setters, Wait,
// Close, Done), the heartbeat watch, the read limits and the shutdown.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "internal/gui/gui.h"
#include "internal/gui/test_client.h"
#include "internal/gui/web.h"

namespace ostriva::gui {
namespace {

using namespace client;
using Json = nlohmann::ordered_json;
using SteadyClock = std::chrono::steady_clock;

// On failure, records the error and gives nullptr, so each caller checks the pointer first.
std::unique_ptr<UI> make(bool heartbeat = false, Tuning tuning = {}) {
  auto made = UI::New("0.1.0", heartbeat, std::move(tuning));
  EXPECT_TRUE(made.ok()) << made.error().text();
  return made.ok() ? std::move(made).value() : nullptr;
}

// Sends one request over a new connection to the URL's port; a connection error fails the check
// and gives an empty Answer.
Answer fetch(const std::string& url, http::request<http::string_body> req) {
  Result r = roundTrip(portOf(url), serialize(std::move(req)));
  EXPECT_FALSE(r.ec) << r.ec.message();
  return r.answer ? std::move(*r.answer) : Answer{};
}

Answer get(const std::string& url, std::string_view route) {
  return fetch(url, pageRequest(url, http::verb::get, route));
}

Json state(const std::string& url) {
  // A non-200 answer fails the check before the body is parsed.
  Answer a = get(url, "api/durum");
  EXPECT_EQ(a.result(), http::status::ok);
  return Json::parse(a.body());
}

Answer post(const std::string& url, std::string_view action) {
  return fetch(url, actionRequest(url, action));
}

bool ready(const std::shared_future<void>& f, std::chrono::nanoseconds wait = 0s) {
  // A zero wait only checks whether Done is already fulfilled, without blocking.
  return f.wait_for(wait) == std::future_status::ready;
}

// ---------------------------------------------------------------------------
// Creation

TEST(UiNew, AddressCarriesThePortAndAFreshToken) {
  // Two UIs side by side must differ in both port and token.
  auto a = make();
  auto b = make();
  ASSERT_TRUE(a && b);
  // 32 lowercase hex digits are the 16 random bytes.
  const std::regex form("http://127\\.0\\.0\\.1:([0-9]+)/t/([0-9a-f]{32})/");
  std::smatch ma, mb;
  std::string ua = a->URL(), ub = b->URL();
  ASSERT_TRUE(std::regex_match(ua, ma, form)) << ua;
  ASSERT_TRUE(std::regex_match(ub, mb, form)) << ub;
  EXPECT_NE(ma[1], mb[1]);
  EXPECT_NE(ma[2], mb[2]);
  // The address works as given, on the port it names.
  EXPECT_EQ(get(ua, "").body(), *webFile("index.html"));
}

TEST(UiNew, TokenIsTheRandomSourceInLowerCaseHex) {
  Tuning t;
  t.random = [](std::span<std::byte> out) {
    // Bytes 0xF0 to 0xFF, so the expected token shows both the lower case and the byte order.
    for (std::size_t i = 0; i < out.size(); ++i) out[i] = std::byte(0xF0 + i);
    return Error();
  };
  auto ui = make(false, std::move(t));
  ASSERT_TRUE(ui);
  EXPECT_TRUE(ui->URL().ends_with("/t/f0f1f2f3f4f5f6f7f8f9fafbfcfdfeff/")) << ui->URL();
}

TEST(UiNew, FailingRandomSourceGivesItsErrorAndNoServer) {
  Tuning t;
  t.random = [](std::span<std::byte>) { return Error("kaynak kurudu"); };
  auto made = UI::New("0.1.0", true, std::move(t));
  ASSERT_FALSE(made.ok());
  // The error text carries the source's text, and the source's error itself is kept as the cause.
  EXPECT_NE(made.error().text().find("kaynak kurudu"), std::string::npos);
  ASSERT_NE(made.error().cause(), nullptr);
  EXPECT_EQ(made.error().cause()->text(), "kaynak kurudu");
}

// ---------------------------------------------------------------------------
// On the wire

TEST(UiServe, PageAndVideoOverLoopback) {
  auto ui = make();
  ASSERT_TRUE(ui);
  const std::string url = ui->URL();

  Answer page = get(url, "index.html");
  EXPECT_EQ(page.result(), http::status::ok);
  EXPECT_EQ(page[http::field::content_type], "text/html; charset=utf-8");
  // Only the start of the policy is pinned; 19 is the length of "default-src 'none';".
  EXPECT_EQ(page["Content-Security-Policy"].substr(0, 19), "default-src 'none';");
  EXPECT_EQ(page.body(), *webFile("index.html"));

  // HEAD is not served for the page.
  EXPECT_EQ(fetch(url, pageRequest(url, http::verb::head, "")).result(), http::status::not_found);

  auto ranged = pageRequest(url, http::verb::get, "bg.mp4");
  // The range is inclusive: four bytes from offset 1, hence substr(1, 4).
  ranged.set(http::field::range, "bytes=1-4");
  Answer clip = fetch(url, ranged);
  EXPECT_EQ(clip.result(), http::status::partial_content);
  EXPECT_EQ(clip[http::field::cache_control], "max-age=600");
  EXPECT_EQ(clip.body(), webFile("bg.mp4")->substr(1, 4));
}

TEST(UiServe, KeepAliveConnectionServesRequestAfterRequest) {
  auto ui = make();
  ASSERT_TRUE(ui);
  const std::string url = ui->URL();
  RawConn c(portOf(url));
  ASSERT_FALSE(c.connectError);
  // Two requests in one write (pipelined), then one more.
  ASSERT_FALSE(c.send(serialize(pageRequest(url, http::verb::get, "app.css")) +
                      serialize(pageRequest(url, http::verb::get, "app.js"))));
  auto css = c.read();
  // Both answers come back on the one connection in request order.
  auto js = c.read();
  ASSERT_TRUE(css && js);
  EXPECT_EQ(css->body(), *webFile("app.css"));
  EXPECT_EQ(js->body(), *webFile("app.js"));
  ASSERT_FALSE(c.send(serialize(pageRequest(url, http::verb::get, "logo.svg"))));
  auto logo = c.read();
  ASSERT_TRUE(logo);
  EXPECT_EQ(logo->body(), *webFile("logo.svg"));
}

TEST(UiServe, ExpectContinueIsAnswered) {
  auto ui = make();
  ASSERT_TRUE(ui);
  const std::string url = ui->URL();
  RawConn c(portOf(url));
  auto req = actionRequest(url, "kabul");
  req.set(http::field::expect, "100-continue");
  std::string bytes = serialize(req);
  // Cuts after the blank line, so only the head goes first and the server has to answer 100
  // Continue before the body is sent.
  std::size_t headEnd = bytes.find("\r\n\r\n") + 4;
  ASSERT_FALSE(c.send(bytes.substr(0, headEnd)));
  auto interim = c.read();
  ASSERT_TRUE(interim);
  EXPECT_EQ(interim->result(), http::status::continue_);
  ASSERT_FALSE(c.send(bytes.substr(headEnd)));
  auto answer = c.read();
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->result(), http::status::ok);
  // The action still reaches the queue after the interim answer.
  EXPECT_EQ(waitFor(*ui, {"kabul"}), "kabul");
}

// ---------------------------------------------------------------------------
// The driver's side

TEST(UiState, FreshDocumentThenSettersThroughTheWire) {
  auto ui = make();
  ASSERT_TRUE(ui);
  const std::string url = ui->URL();
  // The fresh document: stage "onay", steps null, counters zero; the empty texts are absent.
  EXPECT_EQ(get(url, "api/durum").body(),
            R"({"asama":"onay","surum":"0.1.0","yonetici":false,"adimlar":null,"dosya":0,)"
            R"("gecen_sn":0,"butce_sn":0,"cevrimdisi":false,"bitti":false})");

  ui->SetAdmin(true);
  ui->SetOffline(true);
  ui->Plan({"A", "B", "C"});
  ui->StepStart("B");
  // 2900 ms shows as sn 2: seconds are truncated, not rounded.
  ui->StepDone("A", "tamam", "", std::chrono::milliseconds(2900));
  // A step not in the plan is appended after the planned ones, with its note.
  ui->StepDone("Z", "hata", "yok", 1s);
  ui->Progress(123456789012, std::chrono::milliseconds(45999), 170);
  ui->SetTest(Summary{1, 2, 3, 4, 5, 6, 0});
  ui->Code("OTV-1234", "Kod dosyasi Masaustunde");
  Json j = state(url);
  EXPECT_EQ(j["asama"], "kod");
  EXPECT_EQ(j["yonetici"], true);
  EXPECT_EQ(j["cevrimdisi"], true);
  EXPECT_EQ(j["adimlar"], Json::parse(R"([{"ad":"A","durum":"tamam","sn":2},)"
                                      R"({"ad":"B","durum":"calisiyor","sn":0},)"
                                      R"({"ad":"C","durum":"bekliyor","sn":0},)"
                                      R"({"ad":"Z","durum":"hata","not":"yok","sn":1}])"));
  EXPECT_EQ(j["dosya"], 123456789012);
  // 45999 ms gives 45, the same truncation.
  EXPECT_EQ(j["gecen_sn"], 45);
  EXPECT_EQ(j["butce_sn"], 170);
  EXPECT_EQ(j["test"]["surucu"], 5);
  EXPECT_EQ(j["kod"], "OTV-1234");
  EXPECT_EQ(j["kayit"], "Kod dosyasi Masaustunde");

  // Later setters change only their own fields; an empty text empties one.
  ui->Fail("Gonderilemedi", "Baglanti yok", "");
  j = state(url);
  EXPECT_EQ(j["asama"], "hata");
  EXPECT_EQ(j["baslik"], "Gonderilemedi");
  EXPECT_EQ(j["mesaj"], "Baglanti yok");
  // The empty log line removes "kayit", while "kod" from Code stays.
  EXPECT_FALSE(j.contains("kayit"));
  EXPECT_EQ(j["kod"], "OTV-1234");
  ui->Redirect("http://127.0.0.1:1/t/abc/");
  ui->Info("Bitti", "", "satir");
  j = state(url);
  EXPECT_EQ(j["asama"], "son");
  EXPECT_EQ(j["yonlendir"], "http://127.0.0.1:1/t/abc/");
  // Info's empty message removes the one that Fail set.
  EXPECT_FALSE(j.contains("mesaj"));
  EXPECT_EQ(j["kayit"], "satir");
  ui->Stage("tarama");
  EXPECT_EQ(state(url)["asama"], "tarama");
}

TEST(UiWait, GivesTheChosenActionAndDropsOthers) {
  auto ui = make();
  ASSERT_TRUE(ui);
  const std::string url = ui->URL();
  EXPECT_EQ(post(url, "vazgec").body(), R"({"ok":true})");
  EXPECT_EQ(post(url, "kabul").result(), http::status::ok);
  EXPECT_EQ(waitFor(*ui, {"kabul"}), "kabul");  // "vazgec" was dropped on the way
  // Choosing an action does not close the UI.
  EXPECT_FALSE(ready(ui->Done()));

  // Wait blocks until the page posts.
  auto waiting = std::async(std::launch::async, [&] { return waitFor(*ui, {"kabul", "vazgec"}); });
  EXPECT_EQ(post(url, "vazgec").result(), http::status::ok);
  EXPECT_EQ(waiting.get(), "vazgec");
}

TEST(UiWait, KapatClosesTheUiWhateverTheChoices) {
  Tuning t;
  t.closeDelay = 5s;  // keep answering while the test looks
  auto ui = make(false, std::move(t));
  ASSERT_TRUE(ui);
  const std::string url = ui->URL();
  ui->Stage("son");
  // "tekrar" is the only choice, yet "kapat" still ends the wait.
  auto waiting = std::async(std::launch::async, [&] { return waitFor(*ui, {"tekrar"}); });
  Answer a = post(url, "kapat");
  EXPECT_EQ(a.result(), http::status::ok);
  EXPECT_EQ(a.body(), R"({"ok":true})");
  EXPECT_EQ(waiting.get(), "kapat");
  EXPECT_TRUE(ready(ui->Done(), kLimit));
  // The server still answers during closeDelay, and the document shows the UI finished.
  EXPECT_EQ(state(url)["bitti"], true);
}

TEST(UiClose, OnceOnlyAndEveryWaitAnswersKapat) {
  Tuning t;
  t.closeDelay = 5s;
  auto ui = make(false, std::move(t));
  ASSERT_TRUE(ui);
  const std::string url = ui->URL();
  ASSERT_EQ(post(url, "kabul").result(), http::status::ok);
  auto waiting = std::async(std::launch::async, [&] { return waitFor(*ui, {"tekrar"}); });
  std::shared_future<void> done = ui->Done();
  ui->Close();
  // Done is already fulfilled when Close returns.
  EXPECT_TRUE(ready(done));
  EXPECT_EQ(waiting.get(), "kapat");
  EXPECT_EQ(waitFor(*ui, {"kabul"}), "kapat");  // although "kabul" is still queued
  // A second Close does nothing.
  ui->Close();
  Json j = state(url);
  EXPECT_EQ(j["bitti"], true);
  // Closing leaves the stage as it was; only "bitti" changes.
  EXPECT_EQ(j["asama"], "onay");
}

TEST(UiClose, ServerStopsAfterTheDelay) {
  Tuning t;
  t.closeDelay = 50ms;
  t.shutdownGrace = 200ms;
  auto ui = make(false, std::move(t));
  ASSERT_TRUE(ui);
  const unsigned port = portOf(ui->URL());
  ui->Close();
  // The listener goes away: connecting is refused from then on.
  bool refused = false;
  const auto until = SteadyClock::now() + kLimit;
  // Retries until a connection is refused or kLimit passes, since the listener goes only after
  // closeDelay, on the server's threads.
  while (!refused && SteadyClock::now() < until) {
    RawConn c(port);
    refused = bool(c.connectError);
    if (!refused) std::this_thread::sleep_for(20ms);
  }
  EXPECT_TRUE(refused);
}

TEST(UiClose, ShutdownClosesIdleConnectionsAndFinishesOpenRequests) {
  Tuning t;
  // With closeDelay at 0 the shutdown starts at once; the 3 s grace is what the stuck connection
  // waits out.
  t.closeDelay = 0s;
  t.shutdownGrace = 3s;
  auto ui = make(false, std::move(t));
  ASSERT_TRUE(ui);
  const std::string url = ui->URL();
  const unsigned port = portOf(url);

  RawConn idle(port);  // kept alive after one answer, then waiting
  ASSERT_FALSE(idle.send(serialize(pageRequest(url, http::verb::get, "app.css"))));
  ASSERT_TRUE(idle.read());
  RawConn open(port);  // half a request when the shutdown begins
  std::string req = serialize(pageRequest(url, http::verb::get, "api/durum"));
  // Only the first 10 bytes, so this request is begun but unfinished.
  ASSERT_FALSE(open.send(req.substr(0, 10)));
  RawConn stuck(port);  // half a request that is never finished
  ASSERT_FALSE(stuck.send(req.substr(0, 10)));
  std::this_thread::sleep_for(100ms);  // let the server see the first bytes

  const auto closedAt = SteadyClock::now();
  ui->Close();
  // The idle keep-alive connection is closed with no further bytes, well inside the grace.
  auto [idleRest, idleEnded] = idle.readToEnd(1500ms);  // well before the grace runs out
  EXPECT_TRUE(idleEnded);
  EXPECT_TRUE(idleRest.empty());

  // A request begun before the shutdown may still finish; its answer shows the UI finished and
  // does not keep the connection alive.
  ASSERT_FALSE(open.send(req.substr(10)));
  auto answer = open.read();
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->result(), http::status::ok);
  EXPECT_EQ(Json::parse(answer->body())["bitti"], true);
  EXPECT_FALSE(answer->keep_alive());

  // The unfinished request is cut only when the grace runs out, counted from Close.
  auto [stuckRest, stuckEnded] = stuck.readToEnd();
  EXPECT_TRUE(stuckEnded);
  EXPECT_TRUE(stuckRest.empty());
  EXPECT_GE(SteadyClock::now() - closedAt, 3s);  // not before the grace ran out
}

// ---------------------------------------------------------------------------
// Heartbeat

Tuning quickBeat() {
  Tuning t;
  // A page silent for 600 ms closes the UI, checked every 50 ms.
  t.beatWait = 600ms;
  t.beatEvery = 50ms;
  return t;
}

TEST(UiHeartbeat, SilentPageClosesTheUi) {
  const auto created = SteadyClock::now();
  auto ui = make(true, quickBeat());
  ASSERT_TRUE(ui);
  ASSERT_TRUE(ready(ui->Done(), kLimit));
  // The UI closes only after beatWait has passed since creation.
  EXPECT_GT(SteadyClock::now() - created, 600ms);
  // After the heartbeat closes the UI, Wait answers "kapat".
  EXPECT_EQ(waitFor(*ui, {"kabul"}), "kapat");
}

TEST(UiHeartbeat, StateFetchesKeepItOpen) {
  // Fetch every 100 ms for well over beatWait. The UI may only close if
  // this machine stalled the fetches for longer than beatWait: the time
  // between two refreshes of the heartbeat is at most the time from sending
  // one fetch to the answer of the next.
  auto lastSent = SteadyClock::now();
  auto ui = make(true, quickBeat());
  ASSERT_TRUE(ui);
  const std::string url = ui->URL();
  std::chrono::nanoseconds longestGap{0};
  // Stops early if the UI closes; the check below then asks whether some gap explains it.
  for (int i = 0; i < 25 && !ready(ui->Done()); ++i) {
    std::this_thread::sleep_for(100ms);
    auto sent = SteadyClock::now();
    ASSERT_EQ(get(url, "api/durum").result(), http::status::ok);
    // lastSent moves on only after the gap is taken, so each gap spans from the previous send to
    // this answer.
    longestGap = std::max<std::chrono::nanoseconds>(longestGap, SteadyClock::now() - lastSent);
    lastSent = sent;
  }
  if (ready(ui->Done())) {
    // After a close, the time since the last send also counts as a gap.
    longestGap = std::max<std::chrono::nanoseconds>(longestGap, SteadyClock::now() - lastSent);
    EXPECT_GT(longestGap, 600ms) << "closed although the page kept fetching";
  }
}

TEST(UiHeartbeat, OtherRequestsDoNotCountAsHeartbeat) {
  auto ui = make(true, quickBeat());
  ASSERT_TRUE(ui);
  const std::string url = ui->URL();
  const auto until = SteadyClock::now() + kLimit;
  while (!ready(ui->Done()) && SteadyClock::now() < until) {
    get(url, "index.html");
    fetch(url, pageRequest(url, http::verb::head, "api/durum"));
    auto wrongHost = pageRequest(url, http::verb::get, "api/durum");
    wrongHost.set(http::field::host, "localhost");
    fetch(url, wrongHost);
    std::this_thread::sleep_for(50ms);
  }
  // If any of those requests counted as a heartbeat, the loop would run until kLimit and this
  // would fail.
  EXPECT_TRUE(ready(ui->Done()));
}

TEST(UiHeartbeat, OffMeansOnlyCloseEndsIt) {
  Tuning t = quickBeat();
  // Intervals this short would close the UI at once, but with the heartbeat off the watch is never
  // armed.
  t.beatWait = 1ms;
  t.beatEvery = 1ms;
  auto ui = make(false, std::move(t));
  ASSERT_TRUE(ui);
  EXPECT_FALSE(ready(ui->Done(), 500ms));
  EXPECT_EQ(get(ui->URL(), "api/durum").result(), http::status::ok);
}

// ---------------------------------------------------------------------------
// Read limits

Tuning quickReads() {
  Tuning t;
  // 1 s for the headers, 5 s for the whole request.
  t.headerTimeout = 1s;
  t.requestTimeout = 5s;
  return t;
}

TEST(UiLimits, HeadersMustFinishInTime) {
  auto ui = make(false, quickReads());
  ASSERT_TRUE(ui);
  const std::string url = ui->URL();
  const std::string req = serialize(pageRequest(url, http::verb::get, "api/durum"));
  const auto connecting = SteadyClock::now();
  RawConn slow(portOf(url));
  // One byte every 100 ms: the whole request would take seconds.
  auto cut = slow.trickle(req, 100ms);
  ASSERT_TRUE(cut) << "the server waited for every byte";
  // The cut comes no sooner than the header limit.
  EXPECT_GE(*cut - connecting, 1s);
  EXPECT_EQ(slow.readToEnd().first, "");  // cut without an answer
}

TEST(UiLimits, BodyHasTheWholeRequestLimitNotTheHeaderLimit) {
  auto ui = make(false, quickReads());
  ASSERT_TRUE(ui);
  const std::string url = ui->URL();
  const std::string req = serialize(actionRequest(url, "kabul"));
  const std::size_t headEnd = req.find("\r\n\r\n") + 4;
  // 17 body bytes at 100 ms each take about 1.7 s.
  ASSERT_EQ(req.size() - headEnd, 17u);

  // The body arrives over about 1.7 s: past the header limit, inside the
  // whole-request limit.
  RawConn c(portOf(url));
  ASSERT_FALSE(c.send(req.substr(0, headEnd)));
  auto cut = c.trickle(req.substr(headEnd), 100ms);
  // Not cut: once the head is in, only the whole-request limit applies.
  EXPECT_FALSE(cut);
  auto answer = c.read();
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->result(), http::status::ok);
  EXPECT_EQ(waitFor(*ui, {"kabul"}), "kabul");
}

}  // namespace
}  // namespace ostriva::gui
