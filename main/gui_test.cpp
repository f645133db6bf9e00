// The window front end over a real UI server, with this test as the page:
// it fetches the state document and posts the player's choices over
// loopback, while the driver runs against a scripted world in which nothing
// is elevated, opened, scanned or slept.
#include "main/gui.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <future>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "internal/api/api.h"
#include "internal/gui/test_client.h"

namespace ostriva {
namespace {

using namespace std::chrono_literals;
using gui::client::actionRequest;
using gui::client::kLimit;
using gui::client::pageRequest;
using gui::client::portOf;
using gui::client::roundTrip;
using gui::client::serialize;
namespace http = gui::client::http;
using Json = nlohmann::ordered_json;

Json state(const std::string& url) {
  gui::client::Result r =
      roundTrip(portOf(url), serialize(pageRequest(url, http::verb::get, "api/durum")));
  if (r.ec || !r.answer) return Json{{"asama", "(yok)"}, {"bitti", true}};
  return Json::parse(r.answer->body());
}

void post(const std::string& url, std::string_view action) {
  gui::client::Result r = roundTrip(portOf(url), serialize(actionRequest(url, action)));
  EXPECT_FALSE(r.ec) << r.ec.message();
}

// Fetches the state document until its stage is `stage`, and gives it.
Json awaitStage(const std::string& url, std::string_view stage) {
  auto until = std::chrono::steady_clock::now() + kLimit;
  Json st;
  while (std::chrono::steady_clock::now() < until) {
    st = state(url);
    if (st["asama"] == stage) return st;
    std::this_thread::sleep_for(5ms);
  }
  ADD_FAILURE() << "stage " << stage << " not reached; last state " << st.dump();
  return st;
}

// A gate a scripted operation blocks on until the test opens it.
class Gate {
 public:
  void open() {
    std::lock_guard lock(mu);
    opened = true;
    cv.notify_all();
  }
  bool wait(std::chrono::nanoseconds limit = kLimit) {
    std::unique_lock lock(mu);
    return cv.wait_for(lock, limit, [&] { return opened; });
  }

 private:
  std::mutex mu;
  std::condition_variable cv;
  bool opened = false;
};

// Everything the scripted world saw, for the checks.
struct Record {
  std::mutex mu;
  std::vector<bool> heartbeats;
  std::string out;
  std::vector<std::string> opened;
  std::vector<std::vector<std::string>> elevations;
  std::vector<std::pair<std::string, std::string>> written;
  std::vector<std::string> removed;
  std::vector<std::string> runBases;
  std::vector<bool> runAdmins;
  std::vector<std::int64_t> runSures;
  int cleanups = 0;
  int waits = 0;
  std::string url;
  std::promise<std::string> urlReady;
};

struct Fixture {
  std::shared_ptr<Record> rec = std::make_shared<Record>();
  std::shared_ptr<std::atomic<Clock::rep>> clock = std::make_shared<std::atomic<Clock::rep>>(0);
  guiWorld w;
  std::shared_future<std::string> url = rec->urlReady.get_future().share();

  Fixture() {
    auto r = rec;
    auto c = clock;
    w.newUI = [r](bool heartbeat) -> Result<std::shared_ptr<gui::UI>> {
      auto made = gui::UI::New("0.1.0", heartbeat);
      if (!made.ok()) return made.error();
      std::shared_ptr<gui::UI> ui = std::move(made).value();
      std::lock_guard lock(r->mu);
      r->heartbeats.push_back(heartbeat);
      r->url = ui->URL();
      r->urlReady.set_value(r->url);
      return ui;
    };
    w.writeStdout = [r](const std::string& s) {
      std::lock_guard lock(r->mu);
      r->out += s;
    };
    w.openWindow = [r](const std::string& page) -> Result<winsys::AppWindow> {
      std::lock_guard lock(r->mu);
      r->opened.push_back(page);
      winsys::AppWindow win;
      win.cleanup = [r] {
        std::lock_guard held(r->mu);
        ++r->cleanups;
      };
      return win;
    };
    w.isAdmin = [] { return true; };
    w.elevate = [r](const std::vector<std::string>& args) {
      std::lock_guard lock(r->mu);
      r->elevations.push_back(args);
      return Error("yönetici izni verilmedi (İşlem kullanıcı tarafından iptal edildi.)");
    };
    w.tempDir = [] { return std::string("/gecici"); };
    w.writeFile = [r](const std::string& path, const std::string& content) {
      std::lock_guard lock(r->mu);
      r->written.emplace_back(path, content);
      return Error();
    };
    w.readFile = [](const std::string&) -> Result<std::string> { return Error("yok"); };
    w.removeFile = [r](const std::string& path) {
      std::lock_guard lock(r->mu);
      r->removed.push_back(path);
    };
    w.wallNow = [] { return std::chrono::system_clock::time_point(1'700'000'000'123'456'789ns); };
    w.now = [c] { return Clock::time_point(Clock::duration(c->load())); };
    w.sleep = [c](Clock::duration d) {
      c->fetch_add(d.count());
      std::this_thread::yield();
    };
    // A run that sends at once and gets a code.
    w.run = [r](const std::string& base, bool admin, std::int64_t sure, reporter& rp) {
      {
        std::lock_guard lock(r->mu);
        r->runBases.push_back(base);
        r->runAdmins.push_back(admin);
        r->runSures.push_back(sure);
      }
      rp.Plan({"İmza listesi"});
      if (!rp.AskSend()) {
        rp.NotSent("/ev/Ostriva-rapor.json");
        return 0;
      }
      rp.Sending();
      rp.Sent("OTV-ABCD-EFGH", "/ev/Ostriva-kod.txt");
      return 0;
    };
  }

  // Starts the driver in a task and gives its exit code later.
  std::future<int> start(std::string address, options opts) {
    return std::async(std::launch::async,
                      [this, address, opts] { return guiRun(address, opts, w); });
  }

  std::string page() {
    EXPECT_EQ(url.wait_for(kLimit), std::future_status::ready);
    return url.get();
  }
};

int finish(std::future<int>& code) {
  if (code.wait_for(kLimit) != std::future_status::ready) {
    ADD_FAILURE() << "the driver did not end";
    return -1;
  }
  return code.get();
}

options withAddress() {
  options o;
  o.pencereYok = true;
  return o;
}

const std::string kServer = "https://ornek.example/";

// ---------------------------------------------------------------------------
// The pieces

TEST(ElevatedArgs, OnlyWhatDiffersFromTheDefaultsFollowsTheFirstFour) {
  const std::string file = R"(C:\Temp\otv-adres-1.txt)";
  const std::vector<std::string> head = {"--onayli", "--konsol=false", "--yonlendirme", file};
  options plain;
  EXPECT_EQ(elevatedArgs(plain, 33, file), head);

  options typed;
  typed.sunucu = "https://ornek.example";
  auto args = elevatedArgs(typed, 33, file);
  EXPECT_EQ(args, (std::vector<std::string>{"--onayli", "--konsol=false", "--yonlendirme", file,
                                            "--sunucu", "https://ornek.example"}));

  options budget;
  budget.sure = 60;
  budget.pencereYok = true;  // never passed on: the copy has no window to skip
  EXPECT_EQ(elevatedArgs(budget, 5, file),
            (std::vector<std::string>{"--onayli", "--konsol=false", "--yonlendirme", file, "--sure",
                                      "60", "--en-az", "5"}));
}

TEST(HandoverPath, TimeInNanosecondsInTheTemporaryFolder) {
  auto t = std::chrono::system_clock::time_point(1'700'000'000'123'456'789ns);
  std::string sep =
#ifdef _WIN32
      "\\";
#else
      "/";
#endif
  EXPECT_EQ(handoverPath("T", t), "T" + sep + "otv-adres-1700000000123456789.txt");
  EXPECT_EQ(handoverPath("T/", t), "T/otv-adres-1700000000123456789.txt");
}

TEST(IsPageAddress, OnlyTheServersOwnForm) {
  const std::string hex = "0123456789abcdef0123456789abcdef";
  struct Case {
    std::string text;
    bool ok;
  };
  const Case cases[] = {
      {"http://127.0.0.1:8080/t/" + hex + "/", true},
      {"http://127.0.0.1:1/t/" + hex + "/", true},
      {"http://127.0.0.1:65535/t/" + hex + "/", true},
      {"http://127.0.0.1:65536/t/" + hex + "/", false},
      {"http://127.0.0.1:0/t/" + hex + "/", false},
      {"http://127.0.0.1:080/t/" + hex + "/", false},
      {"http://127.0.0.1:/t/" + hex + "/", false},
      {"http://127.0.0.1:123456/t/" + hex + "/", false},
      {"http://127.0.0.1:8080/t/" + hex, false},
      {"http://127.0.0.1:8080/t/" + hex + "/\n", false},
      {"http://127.0.0.1:8080/t/" + hex + "/x", false},
      {"http://127.0.0.1:8080/t/" + hex.substr(1) + "/", false},
      {"http://127.0.0.1:8080/t/0123456789ABCDEF0123456789abcdef/", false},
      {"http://127.0.0.1:8080/t/0123456789abcdeg0123456789abcdef/", false},
      {"https://127.0.0.1:8080/t/" + hex + "/", false},
      {"http://localhost:8080/t/" + hex + "/", false},
      {"http://127.0.0.1.evil.example:8080/t/" + hex + "/", false},
      {"http://127.0.0.1:8080@evil.example/t/" + hex + "/", false},
      {"https://evil.example/", false},
      {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(isPageAddress(c.text), c.ok) << c.text;
}

// ---------------------------------------------------------------------------
// The reporter, operation by operation, as the page sees it

class Reporter : public ::testing::Test {
 protected:
  void SetUp() override {
    auto made = gui::UI::New("0.1.0", false);
    ASSERT_TRUE(made.ok()) << made.error().text();
    ui = std::move(made).value();
    url = ui->URL();
  }
  std::unique_ptr<gui::UI> ui;
  std::string url;
};

TEST_F(Reporter, StepsProgressAndNoticesReachTheStepList) {
  guiRP rp(*ui, false);
  rp.Plan({"İmza listesi", "Disklerdeki dosyalar"});
  rp.StepStart("İmza listesi");
  rp.Notice("imza listesi indirilemedi; yerleşik liste kullanılıyor");
  rp.StepDone("İmza listesi", "ok", "31 imza", 2999ms);
  rp.StepStart("Disklerdeki dosyalar");
  rp.Progress(1234567, 61500ms, 170);
  Json st = state(url);
  EXPECT_EQ(st["adimlar"][0]["durum"], "ok");
  EXPECT_EQ(st["adimlar"][0]["not"], "31 imza");
  EXPECT_EQ(st["adimlar"][0]["sn"], 2);  // fractions cut off
  EXPECT_EQ(st["dosya"], 1234567);
  EXPECT_EQ(st["gecen_sn"], 61);
  EXPECT_EQ(st["butce_sn"], 170);
  // Notices are not shown anywhere in window mode.
  EXPECT_EQ(st.dump().find("indirilemedi"), std::string::npos);
}

model::Report reportWithFindings() {
  model::Report r;
  r.Istatistik.DosyaTaranan = 523411;
  r.Istatistik.Islemler = 187;
  r.Istatistik.Programlar = 92;
  r.Istatistik.Calistirilan = 1405;
  r.Istatistik.Suruculer = 311;
  r.SureSn = 48;
  model::Finding f;
  f.Imza = "eulen";
  f.Deger = "C:\\eulen.exe";
  r.Bulgular = std::vector<model::Finding>{f, f};
  return r;
}

TEST_F(Reporter, TestModeSummaryShowsTheCountersButNeverTheFindings) {
  guiRP rp(*ui, true);
  rp.Summary(reportWithFindings(), sig::Default());
  Json st = state(url);
  ASSERT_TRUE(st.contains("test"));
  EXPECT_EQ(st["test"], Json::parse(R"({"dosya":523411,"islem":187,"program":92,
    "calistirma":1405,"surucu":311,"sure_sn":48,"bulgu_sayi":0})"));
  EXPECT_FALSE(rp.AskSend());
  rp.NotSent("C:\\Users\\x\\Desktop\\Ostriva-rapor.json");
  st = state(url);
  EXPECT_EQ(st["asama"], "son");
  EXPECT_EQ(st["baslik"], "Test modu tamamlandı");
  EXPECT_EQ(st["kayit"],
            "Test raporu şuraya kaydedildi: C:\\Users\\x\\Desktop\\Ostriva-rapor.json");
}

TEST_F(Reporter, WithAServerTheSummaryIsSilentAndSendingNeedsNoQuestion) {
  guiRP rp(*ui, false);
  Json before = state(url);
  rp.Summary(reportWithFindings(), sig::Default());
  EXPECT_EQ(state(url), before);
  EXPECT_TRUE(rp.AskSend());
  rp.Sending();
  EXPECT_EQ(state(url)["asama"], "gonderim");
  rp.Sent("OTV-ABCD-EFGH", "");
  Json st = state(url);
  EXPECT_EQ(st["asama"], "kod");
  EXPECT_EQ(st["kod"], "OTV-ABCD-EFGH");
  EXPECT_FALSE(st.contains("kayit"));  // the code file could not be written
}

TEST_F(Reporter, SendFailedTriesAgainOnlyWhenThePlayerAsks) {
  guiRP rp(*ui, false);
  for (auto [action, again] : {std::pair{"tekrar", true}, std::pair{"kapat", false}}) {
    auto answer = std::async(std::launch::async,
                             [&] { return rp.SendFailed("bağlantı kurulamadı", "/yerel"); });
    Json st = awaitStage(url, "hata");
    EXPECT_EQ(st["baslik"], "Gönderilemedi");
    EXPECT_EQ(st["mesaj"], "bağlantı kurulamadı İnternetini kontrol edip tekrar dene.");
    EXPECT_FALSE(st.contains("kayit"));
    post(url, action);
    ASSERT_EQ(answer.wait_for(kLimit), std::future_status::ready);
    EXPECT_EQ(answer.get(), again) << action;
    if (again) rp.Sending();
  }
}

// ---------------------------------------------------------------------------
// The driver

TEST(GuiRun, NoUiServerEndsWithOne) {
  Fixture f;
  f.w.newUI = [](bool) -> Result<std::shared_ptr<gui::UI>> { return Error("port yok"); };
  EXPECT_EQ(guiRun(kServer, options{}, f.w), 1);
}

TEST(GuiRun, NoWindowAtAllEndsWithOne) {
  Fixture f;
  f.w.openWindow = [](const std::string&) -> Result<winsys::AppWindow> {
    return Error("rundll32 bulunamadı");
  };
  EXPECT_EQ(guiRun(kServer, options{}, f.w), 1);
}

TEST(GuiRun, WithoutAWindowOneLineNamesThePageAndNoHeartbeatRuns) {
  Fixture f;
  auto code = f.start(kServer, withAddress());
  std::string page = f.page();
  awaitStage(page, "onay");
  post(page, "kabul");
  awaitStage(page, "kod");
  post(page, "kapat");
  EXPECT_EQ(finish(code), 0);
  std::lock_guard lock(f.rec->mu);
  EXPECT_EQ(f.rec->out, "OTV-ARAYUZ " + page + "\n");
  EXPECT_EQ(f.rec->heartbeats, std::vector<bool>{false});
  EXPECT_TRUE(f.rec->opened.empty());
}

TEST(GuiRun, AWindowGetsThePageAndTheHeartbeatRuns) {
  Fixture f;
  auto code = f.start(kServer, options{});
  std::string page = f.page();
  post(page, "vazgec");
  awaitStage(page, "son");
  post(page, "kapat");
  EXPECT_EQ(finish(code), 0);
  std::lock_guard lock(f.rec->mu);
  EXPECT_EQ(f.rec->opened, std::vector<std::string>{page});
  EXPECT_EQ(f.rec->heartbeats, std::vector<bool>{true});
  EXPECT_TRUE(f.rec->out.empty());
}

TEST(GuiRun, AnUnusableAddressIsShownAndEndsWithTwo) {
  Fixture f;
  auto code = f.start("ftp://ornek.example", options{});
  Json st = awaitStage(f.page(), "son");
  EXPECT_EQ(st["baslik"], "Sunucu adresi kullanılamaz");
  EXPECT_FALSE(st["mesaj"].get<std::string>().empty());
  post(f.page(), "kapat");
  EXPECT_EQ(finish(code), 2);
  std::lock_guard lock(f.rec->mu);
  EXPECT_TRUE(f.rec->runBases.empty());
  EXPECT_EQ(f.rec->cleanups, 1);
}

TEST(GuiRun, DeclinedConsentReadsNothingAndEndsWithZero) {
  Fixture f;
  auto code = f.start(kServer, options{});
  std::string page = f.page();
  Json st = awaitStage(page, "onay");
  EXPECT_EQ(st["cevrimdisi"], false);
  EXPECT_EQ(st["yonetici"], true);
  post(page, "vazgec");
  st = awaitStage(page, "son");
  EXPECT_EQ(st["baslik"], "Tarama başlatılmadı");
  EXPECT_EQ(st["mesaj"], "Hiçbir şey okunmadı ya da gönderilmedi. Pencereyi kapatabilirsin.");
  post(page, "kapat");
  EXPECT_EQ(finish(code), 0);
  std::lock_guard lock(f.rec->mu);
  EXPECT_TRUE(f.rec->runBases.empty());
  EXPECT_TRUE(f.rec->elevations.empty());
  EXPECT_EQ(f.rec->cleanups, 1);
}

TEST(GuiRun, AnAdministratorScansInTheSameWindowWithTheCheckedAddress) {
  Fixture f;
  options o;
  o.sure = 60;
  auto code = f.start("  https://Ornek.example:443/  ", o);
  std::string page = f.page();
  post(page, "kabul");
  Json st = awaitStage(page, "kod");
  EXPECT_EQ(st["kod"], "OTV-ABCD-EFGH");
  EXPECT_EQ(st["kayit"], "/ev/Ostriva-kod.txt");
  post(page, "kapat");
  EXPECT_EQ(finish(code), 0);
  std::lock_guard lock(f.rec->mu);
  EXPECT_TRUE(f.rec->elevations.empty());
  ASSERT_EQ(f.rec->runBases.size(), 1u);
  EXPECT_EQ(f.rec->runBases[0], api::ValidateBase("  https://Ornek.example:443/  ").value());
  EXPECT_EQ(f.rec->runAdmins[0], true);
  EXPECT_EQ(f.rec->runSures[0], 60);
  EXPECT_EQ(f.rec->cleanups, 1);
}

TEST(GuiRun, TestModeEndsOnTheTestScreenWithoutAQuestion) {
  Fixture f;
  auto code = f.start("", options{});
  std::string page = f.page();
  EXPECT_EQ(awaitStage(page, "onay")["cevrimdisi"], true);
  post(page, "kabul");
  Json st = awaitStage(page, "son");
  EXPECT_EQ(st["baslik"], "Test modu tamamlandı");
  post(page, "kapat");
  EXPECT_EQ(finish(code), 0);
  std::lock_guard lock(f.rec->mu);
  EXPECT_EQ(f.rec->runBases, std::vector<std::string>{""});
}

TEST(GuiRun, ARefusedPromptScansHereWithoutRights) {
  Fixture f;
  f.w.isAdmin = [] { return false; };
  options o;
  o.sunucu = "https://ornek.example";
  auto code = f.start("https://ornek.example", o);
  std::string page = f.page();
  post(page, "kabul");
  awaitStage(page, "kod");
  post(page, "kapat");
  EXPECT_EQ(finish(code), 0);
  std::lock_guard lock(f.rec->mu);
  ASSERT_EQ(f.rec->elevations.size(), 1u);
  std::string file = handoverPath("/gecici", f.w.wallNow());
  EXPECT_EQ(f.rec->elevations[0], elevatedArgs(o, enAz, file));
  EXPECT_EQ(f.rec->runAdmins, std::vector<bool>{false});
}

TEST(GuiRun, TheHandOverFollowsOnlyTheCopysOwnAddress) {
  Fixture f;
  f.w.isAdmin = [] { return false; };
  f.w.elevate = [](const std::vector<std::string>&) { return Error(); };
  // Another program wrote there first; then the copy's address replaces it.
  const std::string copy = "http://127.0.0.1:40001/t/00112233445566778899aabbccddeeff/";
  std::vector<Result<std::string>> contents = {
      Error("yok"), std::string(""), std::string("https://evil.example/"),
      std::string("http://127.0.0.1:40001/t/00112233445566778899aabbccddeeff/\r\n"), copy};
  auto reads = std::make_shared<std::atomic<std::size_t>>(0);
  auto seen = std::make_shared<std::vector<std::string>>();
  f.w.readFile = [contents, reads](const std::string&) {
    std::size_t i = reads->fetch_add(1);
    return contents[std::min(i, contents.size() - 1)];
  };
  auto windowGone = std::make_shared<Gate>();
  f.w.openWindow = [r = f.rec, windowGone](const std::string&) -> Result<winsys::AppWindow> {
    winsys::AppWindow win;
    win.wait = [r, windowGone] {
      windowGone->wait();
      std::lock_guard lock(r->mu);
      ++r->waits;
    };
    win.cleanup = [r] {
      std::lock_guard lock(r->mu);
      ++r->cleanups;
    };
    return win;
  };
  auto code = f.start(kServer, options{});
  std::string page = f.page();
  post(page, "kabul");
  Json st = awaitStage(page, "yonlendir");
  EXPECT_EQ(st["yonlendir"], copy);
  // The parent stays until the window it opened is gone.
  EXPECT_EQ(code.wait_for(50ms), std::future_status::timeout);
  windowGone->open();
  EXPECT_EQ(finish(code), 0);
  std::lock_guard lock(f.rec->mu);
  EXPECT_EQ(f.rec->removed, std::vector<std::string>{handoverPath("/gecici", f.w.wallNow())});
  EXPECT_TRUE(f.rec->runBases.empty());
  EXPECT_EQ(f.rec->cleanups, 1);
  EXPECT_GE(f.rec->waits, 1);
}

TEST(GuiRun, ASilentCopyIsGivenUpAfterNinetySeconds) {
  Fixture f;
  f.w.isAdmin = [] { return false; };
  f.w.elevate = [](const std::vector<std::string>&) { return Error(); };
  auto code = f.start(kServer, options{});
  std::string page = f.page();
  post(page, "kabul");
  Json st = awaitStage(page, "son");
  EXPECT_EQ(st["baslik"], "Yönetici penceresi açılamadı");
  EXPECT_EQ(st["mesaj"], "İzin verdiysen uygulamayı yeniden başlatıp tekrar dene.");
  // The limit is measured on the driver's clock, which only its sleeps move.
  EXPECT_GE(Clock::duration(f.clock->load()), 90s);
  EXPECT_LT(Clock::duration(f.clock->load()), 91s);
  post(page, "kapat");
  EXPECT_EQ(finish(code), 2);
  std::lock_guard lock(f.rec->mu);
  EXPECT_TRUE(f.rec->runBases.empty());
  EXPECT_EQ(f.rec->cleanups, 1);
}

TEST(GuiRun, TheElevatedCopyHandsItsAddressOverAndScansAtOnce) {
  Fixture f;
  options o;
  o.onayli = true;
  o.yonlendirme = "/gecici/otv-adres-5.txt";
  auto code = f.start(kServer, o);
  std::string page = f.page();
  awaitStage(page, "kod");
  post(page, "kapat");
  EXPECT_EQ(finish(code), 0);
  std::lock_guard lock(f.rec->mu);
  EXPECT_EQ(f.rec->written,
            (std::vector<std::pair<std::string, std::string>>{{o.yonlendirme, page}}));
  EXPECT_TRUE(f.rec->opened.empty());
  EXPECT_TRUE(f.rec->out.empty());
  EXPECT_EQ(f.rec->heartbeats, std::vector<bool>{true});
}

TEST(GuiRun, ClosingTheWindowDuringTheScanEndsAtOnceAndSendsNothing) {
  Fixture f;
  auto windowGone = std::make_shared<Gate>();
  auto scanning = std::make_shared<Gate>();
  auto release = std::make_shared<Gate>();
  auto sent = std::make_shared<std::atomic<bool>>(false);
  f.w.openWindow = [windowGone](const std::string&) -> Result<winsys::AppWindow> {
    winsys::AppWindow win;
    win.wait = [windowGone] { windowGone->wait(std::chrono::hours(1)); };
    win.cleanup = [] {};
    return win;
  };
  f.w.run = [scanning, release, sent](const std::string&, bool, std::int64_t, reporter& rp) {
    rp.Plan({"Disklerdeki dosyalar"});
    scanning->open();
    release->wait();
    if (rp.AskSend()) sent->store(true);
    return 0;
  };
  auto code = f.start(kServer, options{});
  post(f.page(), "kabul");
  ASSERT_TRUE(scanning->wait());
  windowGone->open();
  EXPECT_EQ(finish(code), 0);
  EXPECT_TRUE(state(f.page())["bitti"] == true || state(f.page())["asama"] == "(yok)");
  EXPECT_FALSE(sent->load());
  release->open();  // lets the scripted run end before the test does
}

}  // namespace
}  // namespace ostriva
