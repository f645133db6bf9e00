/*
 * Tests the console front end without a real console. ConsoleTest sends ui output into a string
 * and feeds ui input from a string. Fake builds a consoleWorld that records each call consoleRun
 * makes instead of attaching, elevating, sleeping or scanning. The plain helpers are checked
 * against tables of inputs, consoleRP line by line through lines(), and consoleRun through each of
 * its exit paths. LocalZone fixes the time zone so that local times come out the same on every
 * machine, and TearDown restores the process-wide ui::Color and enAz.
 */
#include "main/console.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "internal/api/api.h"
#include "internal/ui/ui.h"

namespace ostriva {
namespace {

using namespace std::chrono_literals;
using Strings = std::vector<std::string>;

bool contains(const std::string& hay, const std::string& needle) {
  return hay.find(needle) != std::string::npos;
}

// Output into a string, input from a string; colour off unless a case
// turns it on.
class ConsoleTest : public ::testing::Test {
 protected:
  // Each test starts with empty input, so any question reads end of input unless the test calls
  // input(). Colour starts off so that expected lines are plain text.
  void SetUp() override {
    ui::SetOutput([this](std::string_view s) { out.append(s); });
    input("");
    saved = ui::Color;
    ui::Color = false;
  }
  // The ui hooks, colour and the global enAz are reset here, because the elevation tests change
  // enAz and a leftover value would change relaunchArgs in later tests.
  void TearDown() override {
    ui::SetOutput(nullptr);
    ui::SetInput(nullptr);
    ui::Color = saved;
    enAz = kDefaultEnAz;
  }
  void input(std::string text) {
    in = std::move(text);
    pos = 0;
    // Each call hands out at most n bytes, starting where the last call stopped; once pos reaches
    // the end it returns 0, which the AskSend test treats as end of input.
    ui::SetInput([this](char* buf, std::size_t n) {
      std::size_t k = std::min(n, in.size() - pos);
      in.copy(buf, k, pos);
      pos += k;
      return k;
    });
  }
  // Lines of the output, the progress line's carriage returns kept.
  Strings lines() const {
    Strings r;
    std::size_t start = 0;
    // The output is split on '\n' only. A trailing piece without a line end becomes a last line,
    // while output ending in '\n' adds no empty entry, so a closing "\n\n" shows as one "" entry.
    for (std::size_t i = 0; i < out.size(); ++i) {
      if (out[i] == '\n') {
        r.push_back(out.substr(start, i - start));
        start = i + 1;
      }
    }
    if (start < out.size()) r.push_back(out.substr(start));
    return r;
  }

  std::string out, in;
  std::size_t pos = 0;
  bool saved = true;
};

TEST(Group, DigitsInThrees) {
  // The cases cover the 999/1000 boundary, a negative number and both int64 limits; INT64_MIN has
  // no positive int64 counterpart, which group's unsigned magnitude handles.
  const std::vector<std::pair<std::int64_t, std::string>> cases = {
      {0, "0"},
      {7, "7"},
      {999, "999"},
      {1000, "1.000"},
      {12345, "12.345"},
      {100000, "100.000"},
      {1234567, "1.234.567"},
      {-1234, "-1.234"},
      {INT64_MAX, "9.223.372.036.854.775.807"},
      {INT64_MIN, "-9.223.372.036.854.775.808"},
  };
  for (const auto& [n, want] : cases) EXPECT_EQ(group(n), want) << n;
}

TEST(RelaunchArgs, OnlyWhatDiffersFromTheDefaults) {
  struct Case {
    std::string sunucu;
    std::int64_t sure, enAz;
    Strings want;
  };
  // In the first case a sure of 170 and an en-az of 33 add no flags. Each differing value adds its
  // own pair, in the order sunucu, sure, en-az, and an address containing a space is still passed
  // as a single argument.
  const std::vector<Case> cases = {
      {"", 170, 33, {"--onayli", "--konsol"}},
      {"", 60, 33, {"--onayli", "--konsol", "--sure", "60"}},
      {"", 170, 0, {"--onayli", "--konsol", "--en-az", "0"}},
      {"", 0, -5, {"--onayli", "--konsol", "--sure", "0", "--en-az", "-5"}},
      {"http://127.0.0.1:8080 x",
       170,
       33,
       {"--onayli", "--konsol", "--sunucu", "http://127.0.0.1:8080 x"}},
      {"https://a.example",
       171,
       34,
       {"--onayli", "--konsol", "--sunucu", "https://a.example", "--sure", "171", "--en-az", "34"}},
  };
  for (const auto& c : cases) {
    options o;
    o.sunucu = c.sunucu;
    o.sure = c.sure;
    // Fields that are not re-passed must not leak in.
    o.bekle = false;
    o.pencereYok = true;
    o.yonlendirme = "f.txt";
    EXPECT_EQ(relaunchArgs(o, c.enAz), c.want) << c.sunucu << " " << c.sure << " " << c.enAz;
  }
}

TEST(ColorWanted, NoColorAndDumbTerminal) {
  // Each rule is paired with a near miss: an empty NO_COLOR, "dumb2", "Dumb" and an empty TERM all
  // keep colour on.
  EXPECT_TRUE(colorWanted(nullptr, nullptr));
  EXPECT_TRUE(colorWanted("", nullptr));
  EXPECT_TRUE(colorWanted("", "xterm"));
  EXPECT_TRUE(colorWanted(nullptr, "dumb2"));
  EXPECT_TRUE(colorWanted(nullptr, "Dumb"));
  EXPECT_TRUE(colorWanted(nullptr, ""));
  EXPECT_FALSE(colorWanted("1", nullptr));
  EXPECT_FALSE(colorWanted("0", "xterm"));
  EXPECT_FALSE(colorWanted(nullptr, "dumb"));
  EXPECT_FALSE(colorWanted("", "dumb"));
}

TEST_F(ConsoleTest, ProgressLine) {
  consoleRP rp;
  ui::Color = true;
  // 125.9 s truncates to 02:05 and the 170-second limit prints as 02:50. With colour on, the line
  // starts with a carriage return and an erase-line sequence and has no line end.
  rp.Progress(1234567, 125s + 900ms, 170);
  EXPECT_EQ(out, "\r\x1b[2K  Dosyalar taranıyor...  1.234.567 dosya  •  02:05 / en fazla 02:50");
  out.clear();
  // Minutes are not capped at 59.
  rp.Progress(5, 3725s, 3600);
  EXPECT_EQ(out, "\r\x1b[2K  Dosyalar taranıyor...  5 dosya  •  62:05 / en fazla 60:00");
}

TEST_F(ConsoleTest, StepsAndPlan) {
  consoleRP rp;
  // Plan prints nothing, and the signature step's StepDone is silent. After the clear, the next
  // two StepStart calls must therefore leave the output empty.
  rp.Plan({"İmza listesi", "Çalışan işlemler"});
  EXPECT_EQ(out, "");
  rp.StepStart("İmza listesi");
  EXPECT_TRUE(contains(out, "İmza listesi indiriliyor\n")) << out;
  out.clear();
  rp.StepDone("İmza listesi", "kismi", "gömülü liste", 3s);
  rp.StepStart("Çalışan işlemler");
  rp.StepStart("Disklerdeki dosyalar");
  EXPECT_EQ(out, "");
  rp.StepDone("Çalışan işlemler", "hata", "erişim yok", 2s);
  Strings l = lines();
  ASSERT_EQ(l.size(), 1u);
  EXPECT_TRUE(contains(l[0], "✗ Çalışan işlemler")) << l[0];
  EXPECT_TRUE(contains(l[0], "2s (erişim yok)")) << l[0];
  out.clear();
  rp.StepDone("Disklerdeki dosyalar", "tamam", "", 61s);
  // The progress line is cleared first, then the result follows on it.
  ASSERT_EQ(out.substr(0, 3), "\r  ");
  std::size_t nl = out.find('\n');
  ASSERT_NE(nl, std::string::npos);
  EXPECT_TRUE(contains(out, "✓ Disklerdeki dosyalar")) << out;
  EXPECT_TRUE(contains(out, "61s")) << out;
  EXPECT_EQ(out.find("Dosyalar taranıyor"), std::string::npos);
}

TEST_F(ConsoleTest, MessagesOfSending) {
  consoleRP rp;
  rp.Notice("Sunucudan alınamadı (x), gömülü liste kullanılıyor.");
  rp.Sending();
  // SendFailed answering false is checked here. The lines appear in call order, with the notice
  // indented by four spaces.
  EXPECT_FALSE(rp.SendFailed("zaman aşımı", "C:\\r.json"));
  rp.NotSent("(kaydedilemedi: disk dolu)");
  EXPECT_EQ(lines(), (Strings{
                         "    Sunucudan alınamadı (x), gömülü liste kullanılıyor.",
                         "Rapor gönderiliyor...",
                         "Rapor gönderilemedi: zaman aşımı",
                         "Rapor bilgisayarına kaydedildi: C:\\r.json",
                         "İnternetini kontrol edip uygulamayı tekrar çalıştır veya yetkiliye "
                         "haber ver.",
                         "Rapor gönderilmedi. Kendi kopyan: (kaydedilemedi: disk dolu)",
                         "Yetkili taramayı tamamlamanı isteyebilir.",
                     }));
  out.clear();
  // With colour on, only the notice text is coloured, not its indent.
  ui::Color = true;
  rp.Notice("n");
  EXPECT_EQ(out, "    " + ui::Yellow("n") + "\n");
}

TEST_F(ConsoleTest, SentShowsTheCodeAndThePathOnlyWhenThere) {
  consoleRP rp;
  rp.Sent("ABCD-EFGH-JKLM", "/home/o/kod.txt");
  EXPECT_TRUE(contains(out, "ABCD-EFGH-JKLM"));
  // lines().back() is the path line because Sent ends it with '\n' and lines() drops the empty
  // remainder after it.
  EXPECT_EQ(lines().back(), "  Kod ayrıca şu dosyaya yazıldı: /home/o/kod.txt");
  out.clear();
  rp.Sent("ABCD-EFGH-JKLM", "");
  EXPECT_TRUE(contains(out, "ABCD-EFGH-JKLM"));
  EXPECT_FALSE(contains(out, "Kod ayrıca"));
}

TEST_F(ConsoleTest, AskSendReadsTheAnswer) {
  consoleRP rp;
  // "e" is read as yes; "H" and the end of input both give false.
  input("e\nH\n");
  EXPECT_TRUE(rp.AskSend());
  EXPECT_FALSE(rp.AskSend());
  EXPECT_FALSE(rp.AskSend());  // end of input
}

// Two signatures with weights 5 and 90, so that the summary's ordering by weight is visible.
sig::Matcher weighted() {
  auto m = sig::Parse(R"({"surum": 4, "imzalar": [
    {"id": "hafif", "ad": "Hafif menü", "kategori": "menu", "agirlik": 5, "eslesme": "alt", "desen": ["hafif"]},
    {"id": "agir", "ad": "Ağır menü", "kategori": "menu", "agirlik": 90, "eslesme": "alt", "desen": ["agir"]}
  ]})");
  EXPECT_TRUE(m.ok()) << m.error().text();
  return m.value();
}

// The finding has no time set, so Summary shows its value alone, as SummaryShowsTheFindingsTime
// relies on for its second finding.
model::Finding finding(std::string id, std::string value) {
  model::Finding f;
  f.Imza = std::move(id);
  f.Kaynak = "dosya";
  f.Deger = std::move(value);
  return f;
}

// The report is finished and made with administrator rights and has fixed statistics, so the
// summary line is known exactly and no incomplete-scan warning appears.
model::Report reportWith(std::vector<model::Finding> f) {
  model::Report r;
  r.Tamamlandi = true;
  r.Sistem.Yonetici = true;
  r.SureSn = 171;
  r.Istatistik.DosyaTaranan = 1234567;
  r.Istatistik.Islemler = 12;
  r.Istatistik.Programlar = 3;
  r.Istatistik.Calistirilan = 45;
  r.Istatistik.Suruculer = 6;
  r.Bulgular = std::move(f);
  return r;
}

TEST_F(ConsoleTest, SummaryWithoutFindings) {
  consoleRP rp;
  // Expected output: a blank line, the summary with group's dots, the no-findings line and a
  // closing blank line.
  rp.Summary(reportWith({}), weighted());
  EXPECT_EQ(lines(), (Strings{
                         "",
                         "Özet: 1.234.567 dosya, 12 işlem, 3 program, 45 çalıştırma kaydı, 6 "
                         "sürücü/hizmet incelendi (171 sn).",
                         "Bilinen hile izi bulunmadı.",
                         "",
                     }));
}

TEST_F(ConsoleTest, SummaryWarnsWhenIncompleteOrNotAdmin) {
  consoleRP rp;
  const std::string warn =
      "Dikkat: tarama tam bitmedi veya yönetici izni yok; rapor 'eksik' olarak işaretlenecek.";
  // All four combinations are tried; the warning must appear unless both done and admin are true.
  for (auto [done, admin] : {std::pair{false, true}, {true, false}, {false, false}, {true, true}}) {
    out.clear();
    model::Report r = reportWith({});
    r.Tamamlandi = done;
    r.Sistem.Yonetici = admin;
    rp.Summary(r, weighted());
    EXPECT_EQ(contains(out, warn + "\n"), !(done && admin)) << done << admin;
  }
}

TEST_F(ConsoleTest, SummaryListsTwentyFiveByWeightThenTheRest) {
  // Thirty findings: light ones first in report order, one unknown, and
  // heavy ones last, so that the order on screen must come from the weights.
  std::vector<model::Finding> f;
  for (int i = 0; i < 20; ++i) f.push_back(finding("hafif", "h" + std::to_string(i)));
  f.push_back(finding("bilinmeyen-imza", "u"));
  for (int i = 0; i < 9; ++i) f.push_back(finding("agir", "a" + std::to_string(i)));
  consoleRP rp;
  rp.Summary(reportWith(f), weighted());
  Strings l = lines();
  ASSERT_GE(l.size(), 4u);
  EXPECT_EQ(l[2], "");
  EXPECT_EQ(l[3], "Rapora eklenecek bulgular (30)");
  // Expected: the 9 heavy findings in report order, then the first 16 light ones to reach 25. The
  // remaining 4 light findings and the unknown one (weight 0, last) make up the 5 in the remainder
  // line.
  Strings want;
  for (int i = 0; i < 9; ++i) {
    want.push_back("  • Ağır menü");
    want.push_back("    a" + std::to_string(i));
  }
  for (int i = 0; i < 16; ++i) {
    want.push_back("  • Hafif menü");
    want.push_back("    h" + std::to_string(i));
  }
  want.push_back("  ... ve 5 bulgu daha");
  want.push_back("");
  EXPECT_EQ(Strings(l.begin() + 4, l.end()), want);
}

TEST_F(ConsoleTest, SummaryOfExactlyTwentyFiveHasNoRemainderAndNamesUnknownsByID) {
  std::vector<model::Finding> f;
  // 24 light findings and one unknown make exactly 25, so there is no remainder line; with colour
  // on, the unknown's bullet is red and its value dim.
  for (int i = 0; i < 24; ++i) f.push_back(finding("hafif", "h" + std::to_string(i)));
  f.push_back(finding("bilinmeyen-imza", "u"));
  consoleRP rp;
  ui::Color = true;
  rp.Summary(reportWith(f), weighted());
  EXPECT_FALSE(contains(out, "bulgu daha"));
  EXPECT_TRUE(contains(out, ui::Bold("Rapora eklenecek bulgular") + " (25)\n"));
  // Weight 0 puts the unknown identifier last, shown as itself.
  Strings l = lines();
  ASSERT_GE(l.size(), 3u);
  EXPECT_EQ(l[l.size() - 3], "  " + ui::Red("•") + " bilinmeyen-imza");
  EXPECT_EQ(l[l.size() - 2], "    " + ui::Dim("u"));
  EXPECT_EQ(l.back(), "");
}

// Sets the process's time zone for one test and puts the old one back.
// "TRT-3" (three hours east of UTC, no summer time) reads the same to the C
// runtime on Windows and on Linux.
class LocalZone {
 public:
  explicit LocalZone(const char* tz) {
    // The old TZ is remembered only if it was set.
    if (const char* old = std::getenv("TZ")) old_ = old;
    set(tz);
  }
  // An unset TZ is put back by passing "", which the non-Windows branch turns into unsetenv.
  ~LocalZone() { set(old_ ? old_->c_str() : ""); }

 private:
  static void set(const char* tz) {
#ifdef _WIN32
    _putenv_s("TZ", tz);
    // _tzset and tzset make the C runtime reread TZ; without this call the change would not reach
    // later local-time conversions.
    _tzset();
#else
    if (*tz == 0) {
      unsetenv("TZ");
    } else {
      setenv("TZ", tz, 1);
    }
    tzset();
#endif
  }
  std::optional<std::string> old_;
};

TEST(ShortLocalTime, ReportTimesInTheLocalZone) {
  const LocalZone zone("TRT-3");
  // Three valid times cover an ordinary one, a change of day and year, and a leap day. The others
  // are refused for a missing Z, a space instead of T, an impossible date, hour 24, a one-digit
  // month and an offset suffix.
  const std::pair<std::string, std::string> cases[] = {
      {"2024-03-01T12:34:56Z", "01.03.2024 15:34"},
      {"2024-12-31T22:30:00Z", "01.01.2025 01:30"},  // across midnight and the year
      {"2024-02-29T00:00:00Z", "29.02.2024 03:00"},
      {"", ""},
      {"2024-03-01T12:34:56", ""},
      {"2024-03-01 12:34:56Z", ""},
      {"2024-02-30T00:00:00Z", ""},
      {"2024-03-01T24:00:00Z", ""},
      {"2024-3-01T12:34:56Z", ""},
      {"2024-03-01T12:34:56+03:00", ""},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(shortLocalTime(in), want) << in;
}

// A finding with a time shows it, short and local, after its value; one
// without shows the value alone.
TEST_F(ConsoleTest, SummaryShowsTheFindingsTime) {
  const LocalZone zone("TRT-3");
  model::Finding timed = finding("agir", "%USERPROFILE%\\Eulen.exe");
  timed.Zaman = "2024-03-01T12:34:56Z";
  consoleRP rp;
  rp.Summary(reportWith({timed, finding("agir", "C:\\x.exe")}), weighted());
  Strings l = lines();
  // l[4] and l[5] are the first finding and its value with the time; l[6] is the second bullet, so
  // l[7] is the value without a time.
  ASSERT_GE(l.size(), 8u);
  EXPECT_EQ(l[4], "  • Ağır menü");
  EXPECT_EQ(l[5], "    %USERPROFILE%\\Eulen.exe  (01.03.2024 15:34)");
  EXPECT_EQ(l[7], "    C:\\x.exe");
}

// A world that records what the driver asked of it.
struct Fake {
  // Plain text unless a case asks for colour.
  std::map<std::string, std::string> env = {{"NO_COLOR", "1"}};
  bool admin = false;
  bool elevateOK = true;
  int runResult = 0;
  Strings calls;
  std::vector<Strings> elevated;
  std::vector<Clock::duration> slept;
  struct RunCall {
    std::string base;
    bool admin;
    std::int64_t sure;
  };
  std::vector<RunCall> runs;
  std::string* out = nullptr;
  std::size_t outAtRun = 0;

  // Each lambda captures this, so the Fake must outlive the world, and out must be set before
  // attach, enable or run is called. attach and enable record the output size to show that nothing
  // was printed before them. run records it so tests can split the output into before and after
  // the scan.
  consoleWorld world() {
    consoleWorld w;
    w.attach = [this] { calls.push_back("attach@" + std::to_string(out->size())); };
    w.enable = [this] { calls.push_back("enable@" + std::to_string(out->size())); };
    w.setTitle = [this](const std::string& t) { calls.push_back("title " + t); };
    w.getenv = [this](const char* name) -> const char* {
      auto it = env.find(name);
      return it == env.end() ? nullptr : it->second.c_str();
    };
    w.isAdmin = [this] { return admin; };
    w.elevate = [this](const Strings& args) {
      elevated.push_back(args);
      // Error() means success; a non-empty Error makes consoleRun fall back to a scan without
      // administrator rights.
      return elevateOK ? Error() : Error("yönetici izni verilmedi (1223)");
    };
    w.sleep = [this](Clock::duration d) { slept.push_back(d); };
    w.run = [this](const std::string& base, bool a, std::int64_t sure, reporter&) {
      runs.push_back({base, a, sure});
      outAtRun = out->size();
      return runResult;
    };
    return w;
  }
};

const std::string kPausePrompt = "Kapatmak için Enter'a bas...";
const std::string kElevateOffer =
    "Tarama için yönetici izni gerekir (kayıt defteri ve çalıştırma geçmişi için).";
const std::string kRefusedElevation =
    "Yönetici izni verilmedi. Tarama kısıtlı devam edecek; rapor 'eksik tarama' olarak "
    "işaretlenir.";

TEST_F(ConsoleTest, NoAddress) {
  // Both bekle values are tried. The address check comes after console setup and the banner, and
  // the pause prompt appears only when bekle is set.
  for (bool bekle : {true, false}) {
    out.clear();
    Fake fk;
    fk.out = &out;
    options o;
    o.bekle = bekle;
    EXPECT_EQ(consoleRun("", o, fk.world()), 2);
    EXPECT_EQ(fk.calls, (Strings{"attach@0", "enable@0", "title Ostriva"}));
    EXPECT_TRUE(contains(out, "O S T R I V A"));
    EXPECT_TRUE(contains(out,
                         "Bu uygulamanın hangi sunucuya bağlanacağı belli değil.\n"
                         "Lütfen uygulamayı yetkilinin verdiği indirme bağlantısından tekrar "
                         "indir.\n"));
    EXPECT_EQ(contains(out, kPausePrompt), bekle);
    EXPECT_TRUE(fk.runs.empty());
  }
}

TEST_F(ConsoleTest, RefusedAddress) {
  for (std::string bad : {"http://oyun.example", "ftp://x", "bozuk adres"}) {
    out.clear();
    Fake fk;
    fk.out = &out;
    options o;
    o.bekle = false;
    // Each address goes through ValidateBase first, so the expected message is its own error text.
    auto checked = api::ValidateBase(bad);
    ASSERT_FALSE(checked.ok()) << bad;
    EXPECT_EQ(consoleRun(bad, o, fk.world()), 2) << bad;
    EXPECT_EQ(lines().back(), "Sunucu adresi kullanılamaz: " + checked.error().text());
    EXPECT_FALSE(contains(out, "EVET yaz"));
    EXPECT_TRUE(fk.runs.empty());
  }
}

TEST_F(ConsoleTest, ConsentRefused) {
  // Answers other than the accepted one refuse consent, including empty input and "E". The default
  // options evidently pause, so the prompt is expected.
  for (std::string answer : {"hayır\n", "", "E\n"}) {
    out.clear();
    input(answer + "\n");
    Fake fk;
    fk.out = &out;
    options o;
    EXPECT_EQ(consoleRun("http://127.0.0.1:9", o, fk.world()), 0) << answer;
    EXPECT_TRUE(contains(out, "EVET yaz"));
    EXPECT_TRUE(contains(out, "Tarama başlatılmadı. Hiçbir şey okunmadı ya da gönderilmedi.\n"));
    EXPECT_TRUE(contains(out, kPausePrompt));
    EXPECT_TRUE(fk.runs.empty());
    EXPECT_TRUE(fk.elevated.empty());
  }
}

TEST_F(ConsoleTest, AdminRunsWithTheNormalisedAddressAndEndsWithItsResult) {
  // The scan must receive the normalised form of the typed address, not the text as typed, and the
  // run's result comes back as the exit status.
  const std::string typed = "http://localhost:8080/";
  auto normal = api::ValidateBase(typed);
  ASSERT_TRUE(normal.ok()) << normal.error().text();
  for (int result : {0, 1}) {
    out.clear();
    input("evet\n\n");
    Fake fk;
    fk.out = &out;
    fk.admin = true;
    fk.runResult = result;
    options o;
    o.sure = 60;
    EXPECT_EQ(consoleRun(typed, o, fk.world()), result);
    ASSERT_EQ(fk.runs.size(), 1u);
    EXPECT_EQ(fk.runs[0].base, normal.value());
    EXPECT_TRUE(fk.runs[0].admin);
    EXPECT_EQ(fk.runs[0].sure, 60);
    EXPECT_TRUE(fk.elevated.empty());
    EXPECT_FALSE(contains(out, kElevateOffer));
    // Consent, then an empty line, then the scan; the pause comes after it.
    EXPECT_TRUE(contains(out.substr(0, fk.outAtRun), "çıkmak için başka bir şey yaz: \n"));
    EXPECT_FALSE(contains(out.substr(0, fk.outAtRun), kPausePrompt));
    EXPECT_TRUE(contains(out.substr(fk.outAtRun), kPausePrompt));
  }
}

TEST_F(ConsoleTest, ElevationStartedHandsOffWithoutPausing) {
  input("EVET\n");
  Fake fk;
  fk.out = &out;
  options o;
  o.sure = 60;
  // An elevation that starts returns 0 after one 2-second sleep, with no scan and no pause; beyond
  // the fixed pair, the relaunch arguments carry only --sure 60.
  EXPECT_EQ(consoleRun("http://127.0.0.1:8080", o, fk.world()), 0);
  EXPECT_EQ(fk.elevated, (std::vector<Strings>{{"--onayli", "--konsol", "--sure", "60"}}));
  EXPECT_EQ(fk.slept, (std::vector<Clock::duration>{2s}));
  EXPECT_TRUE(fk.runs.empty());
  EXPECT_FALSE(contains(out, kPausePrompt));
  EXPECT_TRUE(contains(out, kElevateOffer +
                                "\n"
                                "Windows bir izin penceresi açacak; Evet de. Bu uygulama yeni "
                                "bir pencerede devam edecek.\n"));
}

TEST_F(ConsoleTest, ElevationPassesOnlyTheTypedAddress) {
  for (std::string typed : {"", "http://127.0.0.1:8080"}) {
    input("EVET\n");
    Fake fk;
    fk.out = &out;
    options o;
    o.sunucu = typed;
    // consoleRun is given an address, but only o.sunucu is passed on. The elevated arguments must
    // therefore equal relaunchArgs of the options and never contain the address given to
    // consoleRun.
    enAz = 5;
    EXPECT_EQ(consoleRun("http://localhost:7000", o, fk.world()), 0);
    ASSERT_EQ(fk.elevated.size(), 1u);
    EXPECT_EQ(fk.elevated[0], relaunchArgs(o, 5));
    EXPECT_EQ(contains(fk.elevated[0].back(), "7000"), false);
  }
}

TEST_F(ConsoleTest, ElevationRefusedScansWithoutRights) {
  input("EVET\n\n");
  Fake fk;
  fk.out = &out;
  fk.elevateOK = false;
  options o;
  // A refused prompt skips the sleep and scans without administrator rights; the refusal line is
  // followed by a blank line before the scan starts.
  EXPECT_EQ(consoleRun("http://127.0.0.1:8080", o, fk.world()), 0);
  EXPECT_EQ(fk.elevated.size(), 1u);
  EXPECT_TRUE(fk.slept.empty());
  ASSERT_EQ(fk.runs.size(), 1u);
  EXPECT_FALSE(fk.runs[0].admin);
  EXPECT_TRUE(contains(out.substr(0, fk.outAtRun), kRefusedElevation + "\n\n"));
}

TEST_F(ConsoleTest, ConsentGivenBeforeSkipsQuestionAndOffer) {
  Fake fk;
  fk.out = &out;
  options o;
  o.onayli = true;
  o.bekle = false;
  // With consent already given and bekle off, nothing is printed after the scan starts, so the
  // output size at run equals the final size.
  EXPECT_EQ(consoleRun("http://127.0.0.1:8080", o, fk.world()), 0);
  ASSERT_EQ(fk.runs.size(), 1u);
  EXPECT_FALSE(fk.runs[0].admin);
  EXPECT_TRUE(fk.elevated.empty());
  EXPECT_FALSE(contains(out, "EVET yaz"));
  EXPECT_FALSE(contains(out, kElevateOffer));
  EXPECT_FALSE(contains(out, kPausePrompt));
  EXPECT_EQ(out.size(), fk.outAtRun);
}

TEST_F(ConsoleTest, ColourFromTheEnvironment) {
  struct Case {
    std::map<std::string, std::string> env;
    bool colour;
  };
  const std::vector<Case> cases = {
      {{}, true},
      {{{"NO_COLOR", ""}}, true},
      {{{"TERM", "xterm-256color"}}, true},
      {{{"NO_COLOR", "1"}}, false},
      {{{"TERM", "dumb"}}, false},
  };
  for (const auto& c : cases) {
    out.clear();
    // ui::Color is first set to the opposite value so that consoleRun's assignment can be
    // observed; an empty address stops the run right after the banner, which is enough to see the
    // colour choice.
    ui::Color = !c.colour;
    Fake fk;
    fk.out = &out;
    fk.env = c.env;
    options o;
    o.bekle = false;
    EXPECT_EQ(consoleRun("", o, fk.world()), 2);
    EXPECT_EQ(ui::Color, c.colour);
    EXPECT_EQ(contains(out, "\x1b["), c.colour);
  }
}

}  // namespace
}  // namespace ostriva
