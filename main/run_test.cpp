/*
 * Tests for the scan run, driving `run` through a scripted fake world and a reporter that writes
 * down every call, and checking the exact call sequence, the report's contents, the send and retry
 * loop and the minimum screen time. The smaller helpers sortedFindings, since and rfc3339 are also
 * covered. Time moves only when a fake step advances the clock or a progress wait jumps to its
 * tick. The file worker runs on its own thread and is held by two promises, so the number of
 * progress ticks and the counters each one shows are fixed by the script.
 */
#include "main/run.h"

#include <gtest/gtest.h>

#include <atomic>
#include <deque>
#include <future>
#include <string>
#include <vector>

#include "main/localfiles.h"
#include "main/options.h"

namespace ostriva {
namespace {

using namespace std::chrono_literals;
using Strings = std::vector<std::string>;

// Truncates to whole milliseconds so durations compare as exact text; 1700 ms of steady-clock
// ticks prints "1700ms".
std::string ms(Clock::duration d) {
  return std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(d).count()) + "ms";
}

// Writes down every call, one line each, and answers from a script.
class Recorder final : public reporter {
 public:
  // Answers with the scripted `send`. False makes the run save a local copy and end with NotSent.
  bool AskSend() override {
    calls.push_back("AskSend");
    return send;
  }
  void NotSent(const std::string& local) override { calls.push_back("NotSent " + local); }
  void Notice(const std::string& text) override { calls.push_back("Notice " + text); }
  void Plan(const std::vector<std::string>& steps) override {
    std::string line = "Plan";
    for (const auto& s : steps) line += " [" + s + "]";
    calls.push_back(line);
  }
  void Progress(std::int64_t files, Clock::duration elapsed, std::int64_t limit) override {
    calls.push_back("Progress " + std::to_string(files) + " " + ms(elapsed) + " " +
                    std::to_string(limit));
  }
  // Uses one scripted answer per failure. Once `retry` is empty, every later failure answers
  // false, so a case with no script gives up after the first failed send.
  bool SendFailed(const std::string& reason, const std::string& local) override {
    calls.push_back("SendFailed " + reason + " | " + local);
    bool again = !retry.empty() && retry.front();
    if (!retry.empty()) retry.pop_front();
    return again;
  }
  void Sending() override { calls.push_back("Sending"); }
  void Sent(const std::string& code, const std::string& path) override {
    calls.push_back("Sent " + code + " | " + path);
  }
  void StepDone(const std::string& name, const std::string& status, const std::string& note,
                Clock::duration took) override {
    calls.push_back("StepDone " + name + " | " + status + " | " + note + " | " + ms(took));
  }
  void StepStart(const std::string& name) override { calls.push_back("StepStart " + name); }
  // Keeps the report and the list version so tests can compare the report shown with the one sent
  // or saved.
  void Summary(const model::Report& r, const sig::Matcher& m) override {
    calls.push_back("Summary");
    summary = r;
    summaryVersion = m.Version();
  }

  bool send = true;
  std::deque<bool> retry;
  Strings calls;
  model::Report summary;
  std::int64_t summaryVersion = -1;
};

// Three signatures weighing 5, 10 and 0, so sorting tests can tell heavier, lighter and zero
// apart. Version 57 shows which list the run used.
constexpr const char* kList = R"({"surum": 57, "imzalar": [
  {"id": "hafif", "ad": "H", "kategori": "menu", "agirlik": 5, "eslesme": "alt", "desen": ["hafif"]},
  {"id": "agir", "ad": "A", "kategori": "menu", "agirlik": 10, "eslesme": "alt", "desen": ["agir"]},
  {"id": "sifir", "ad": "S", "kategori": "menu", "agirlik": 0, "eslesme": "alt", "desen": ["sifir"]}
]})";

// A world in which time passes only when something says so: each system
// step takes its scripted time, each progress wait jumps to its tick, and
// sleeping only records how long.
class World {
 public:
  World() {
    // Records the address asked for. A non-empty fetchError becomes a failure, which the run
    // answers with the built-in list.
    env.fetchSignatures = [this](const std::string& base) -> Result<sig::Matcher> {
      fetched.push_back(base);
      if (!fetchError.empty()) return Error(fetchError);
      return sig::Parse(kList);
    };
    // Records each attempt and the report sent. Answers are used in script order; once they run
    // out, every attempt fails with "yok".
    env.submit = [this](const std::string& base, const model::Report& r) -> Result<std::string> {
      submitted.push_back(base);
      sent = r;
      Result<std::string> answer =
          submitAnswers.empty() ? Result<std::string>(Error("yok")) : submitAnswers.front();
      if (!submitAnswers.empty()) submitAnswers.pop_front();
      return answer;
    };
    // Builds a system step that advances the fake clock by `takes` and reports whole seconds, so
    // 1700 ms gives 1. The expected rows carry the plan's names rather than "kendi adı". Any
    // status other than "tamam" gets the note "not".
    auto system = [this](std::int64_t count, Clock::duration takes, const char* status) {
      return [this, count, takes, status](scan::Collector&, const sig::Matcher&, bool admin) {
        adminSeen.push_back(admin);
        advance(takes);
        return scan::StepResult{{"kendi adı", status, std::string(status) == "tamam" ? "" : "not",
                                 std::chrono::duration_cast<std::chrono::seconds>(takes).count()},
                                count};
      };
    };
    // The distinct counts 11, 22, 33 and 44 let the Stats assertion show which step fills which
    // field.
    env.processes = system(11, 1700ms, "tamam");
    env.programs = system(22, 0ms, "tamam");
    env.executed = system(33, 2500ms, "kismi");
    env.services = system(44, 0ms, "atlandi");
    // Adds four findings, an unknown id and a duplicate among them, and the report is expected to
    // hold all four. It ignores the admin flag, so adminSeen gets one entry for each of the four
    // steps above.
    env.defender = [](scan::Collector& c, const sig::Matcher&, bool) {
      // Findings reach the report through the collector, in the order added.
      int n = 0;
      for (const char* id : {"hafif", "agir", "yok-boyle", "hafif"})
        c.Add(model::Finding{id, "ayar", "C:\\" + std::to_string(n++), "", false, ""});
      return scan::StepResult{{"", "hata", "okunamadı", 0}, 99};
    };
    env.fiveM = [this](scan::Collector&, const sig::Matcher&) {
      advance(1s);
      return scan::FiveMResult{{"x", "kismi", "FiveM bulunamadı", 1}, 7, {false, "", "D:\\GTA"}};
    };
    env.fixedDrives = [this] { return drives; };
    // Sets the counters to 1234 before signalling `started`, then blocks on `release`, so every
    // tick the run shows sees 1234. Only the final Progress sees the later 2000. It reports
    // finished only when the flag allows it and the deadline had not passed at start, so a limit
    // of 0 yields the cut outcome.
    env.files = [this](const scan::Deadline& d, std::span<const std::string> roots,
                       scan::Collector&, const sig::Matcher&, scan::FileStats& stats) {
      rootsSeen.assign(roots.begin(), roots.end());
      passedAtStart = d.passed();
      stats.Files = 1234;
      stats.Hashed = 5;
      started.set_value();
      release.get_future().wait();  // until the run has shown its ticks
      stats.Files = 2000;
      return filesFlag && !passedAtStart;
    };
    env.osVersion = [this] {
      sysCalls.push_back("os");
      return std::string("Windows 11 Pro 23H2 (build 22631)");
    };
    env.machineID = [this] {
      sysCalls.push_back("makine");
      return std::string("0123456789abcdef");
    };
    env.locale = [this] {
      sysCalls.push_back("dil");
      return std::string("tr-TR");
    };
    env.saveLocal = [this](const model::Report& r) {
      localSaved.push_back(r);
      return localText;
    };
    env.saveCode = [this](const std::string& code) {
      codesSaved.push_back(code);
      return codePath;
    };
    env.now = [this] { return Clock::time_point(Clock::duration(clock.load())); };
    env.wallNow = [] {
      // 2024-05-01 10:00:00.700 UTC
      return std::chrono::system_clock::time_point(std::chrono::milliseconds(1714557600700));
    };
    env.sleep = [this](Clock::duration d) { slept.push_back(d); };
    // Stands in for waiting on the worker. The first call waits for `started` so the counters are
    // set. Each of the first ticksBeforeDone calls jumps the clock to `until` and reports not
    // ready; the next one releases the worker and waits for it. With 3, ticks land at 400, 800 and
    // 1200 ms, followed by one final Progress; with 0, only the final one appears.
    env.waitUntil = [this](std::future<bool>& f, Clock::time_point until) {
      if (ticks == 0) startedFuture.wait();  // the counters are set before the first tick
      if (ticks == ticksBeforeDone) {
        release.set_value();
        f.wait();
        return true;
      }
      ++ticks;
      clock = until.time_since_epoch().count();
      return false;
    };
  }

  void advance(Clock::duration d) { clock += d.count(); }

  runEnv env;
  // An arbitrary base far from zero; elapsed values come only from differences.
  std::atomic<Clock::rep> clock{Clock::duration(1000h).count()};
  // Script.
  std::string fetchError;
  std::deque<Result<std::string>> submitAnswers;
  std::vector<std::string> drives = {"C:\\", "D:\\"};
  bool filesFlag = true;
  // How many 400 ms progress ticks pass before the file worker may finish.
  int ticksBeforeDone = 3;
  std::string localText = "C:\\Users\\a\\Desktop\\Ostriva-rapor.json";
  std::string codePath = "C:\\Users\\a\\Desktop\\Ostriva-kod.txt";
  // What happened.
  Strings fetched, submitted, sysCalls, rootsSeen;
  std::vector<bool> adminSeen;
  bool passedAtStart = false;
  int ticks = 0;
  std::promise<void> started;
  std::future<void> startedFuture = started.get_future();
  std::promise<void> release;
  model::Report sent;
  std::vector<model::Report> localSaved;
  Strings codesSaved;
  std::vector<Clock::duration> slept;
};

// Sets the minimum screen time for one test.
class EnAz {
 public:
  // Saves the global minimum and restores it on destruction, so one test's value never leaks into
  // the next.
  explicit EnAz(std::int64_t v) : old_(enAz) { enAz = v; }
  ~EnAz() { enAz = old_; }

 private:
  std::int64_t old_;
};

TEST(Run, ACompleteScanThatIsSent) {
  EnAz minimum(33);
  World w;
  w.submitAnswers.push_back(std::string("OTV-AB12-CD34"));
  Recorder rp;
  // The admin flag is true and the file limit is 170 s; the limit comes back as the third field of
  // each Progress.
  EXPECT_EQ(run("https://oyun.example.com", true, 170, rp, w.env), 0);

  const std::string plan =
      "Plan [İmza listesi] [Çalışan işlemler] [Yüklü programlar] [Çalıştırma geçmişi] "
      "[Sürücüler ve hizmetler] [Defender dışlamaları] [FiveM ve GTA V klasörleri] "
      "[Disklerdeki dosyalar]";
  // System steps show whole seconds here (1700 ms appears as 1000ms), while the file step shows
  // its exact 1200 ms. The list step shows 0ms because fetching moves no clock.
  const Strings want = {
      plan,
      "StepStart İmza listesi",
      "StepDone İmza listesi | tamam |  | 0ms",
      "StepStart Çalışan işlemler",
      "StepDone Çalışan işlemler | tamam |  | 1000ms",
      "StepStart Yüklü programlar",
      "StepDone Yüklü programlar | tamam |  | 0ms",
      "StepStart Çalıştırma geçmişi",
      "StepDone Çalıştırma geçmişi | kismi | not | 2000ms",
      "StepStart Sürücüler ve hizmetler",
      "StepDone Sürücüler ve hizmetler | atlandi | not | 0ms",
      "StepStart Defender dışlamaları",
      "StepDone Defender dışlamaları | hata | okunamadı | 0ms",
      "StepStart FiveM ve GTA V klasörleri",
      "StepDone FiveM ve GTA V klasörleri | kismi | FiveM bulunamadı | 1000ms",
      "StepStart Disklerdeki dosyalar",
      "Progress 1234 400ms 170",
      "Progress 1234 800ms 170",
      "Progress 1234 1200ms 170",
      "Progress 2000 1200ms 170",
      "StepDone Disklerdeki dosyalar | tamam |  | 1200ms",
      "Summary",
      "AskSend",
      "Sending",
      "Sent OTV-AB12-CD34 | C:\\Users\\a\\Desktop\\Ostriva-kod.txt",
  };
  EXPECT_EQ(rp.calls, want);
  EXPECT_EQ(w.fetched, Strings{"https://oyun.example.com"});
  EXPECT_EQ(w.submitted, Strings{"https://oyun.example.com"});
  EXPECT_EQ(w.codesSaved, Strings{"OTV-AB12-CD34"});
  // A report that was sent leaves no local copy.
  EXPECT_TRUE(w.localSaved.empty());
  EXPECT_EQ(w.adminSeen, (std::vector<bool>{true, true, true, true}));
  EXPECT_EQ(w.rootsSeen, w.drives);
  EXPECT_EQ(w.sysCalls, (Strings{"os", "makine", "dil"}));

  const model::Report& r = rp.summary;
  EXPECT_EQ(w.sent, r) << "the report shown is the report sent";
  EXPECT_EQ(rp.summaryVersion, 57);
  EXPECT_EQ(r.Surum, "0.1.0");
  EXPECT_EQ(r.ImzaSurumu, 57);
  // The wall clock's 700 ms fraction is dropped.
  EXPECT_EQ(r.Baslangic, "2024-05-01T10:00:00Z");
  // 1.7 + 2.5 + 1 seconds of steps and 1.2 of file scan.
  EXPECT_EQ(r.SureSn, 6);
  // True because drives existed and the worker returned its flag before the deadline;
  // FileStepOutcomes covers the other outcomes.
  EXPECT_TRUE(r.Tamamlandi);
  EXPECT_EQ(r.Sistem, (model::System{"Windows 11 Pro 23H2 (build 22631)", true, "0123456789abcdef",
                                     "tr-TR"}));
  // Files 2000 and Hashed 5 are the worker's final counters; the remaining fields are the system
  // steps' counts in reverse plan order. Defender's 99 and FiveM's 7 appear in none of them.
  EXPECT_EQ(r.Istatistik, (model::Stats{2000, 5, 44, 33, 22, 11}));
  EXPECT_EQ(r.FiveM, (model::FiveM{false, "", "D:\\GTA"}));
  const std::vector<model::Module> rows = {
      {"Çalışan işlemler", "tamam", "", 1},
      {"Yüklü programlar", "tamam", "", 0},
      {"Çalıştırma geçmişi", "kismi", "not", 2},
      {"Sürücüler ve hizmetler", "atlandi", "not", 0},
      {"Defender dışlamaları", "hata", "okunamadı", 0},
      {"FiveM ve GTA V klasörleri", "kismi", "FiveM bulunamadı", 1},
      {"Disklerdeki dosyalar", "tamam", "", 1},
  };
  // Names come from the plan and seconds are truncated, so the 1.2 s file scan gives 1.
  EXPECT_EQ(r.Moduller, rows);
  ASSERT_TRUE(r.Bulgular.has_value());
  ASSERT_EQ(r.Bulgular->size(), 4u);
  // Findings keep collection order, not weight order: "hafif" (5) stays ahead of "agir" (10).
  EXPECT_EQ((*r.Bulgular)[0].Imza, "hafif");
  // The screen stayed up for the rest of the 33 seconds, counted exactly.
  EXPECT_EQ(w.slept, (std::vector<Clock::duration>{33s - 6400ms}));
}

TEST(Run, WithoutAnAddressTheBuiltInListAndNoRequest) {
  EnAz minimum(0);
  World w;
  // With no ticks, the first wait releases the worker at once.
  w.ticksBeforeDone = 0;
  Recorder rp;
  rp.send = false;
  // With an empty address, the run neither fetches nor submits. It reports the fallback as a
  // Notice between the list step's start and end.
  EXPECT_EQ(run("", false, 170, rp, w.env), 0);
  EXPECT_TRUE(w.fetched.empty());
  EXPECT_TRUE(w.submitted.empty());
  ASSERT_GE(rp.calls.size(), 4u);
  EXPECT_EQ(rp.calls[1], "StepStart İmza listesi");
  EXPECT_EQ(rp.calls[2],
            "Notice Sunucudan alınamadı (sunucu adresi yok (test modu)), gömülü liste "
            "kullanılıyor.");
  EXPECT_EQ(rp.calls[3], "StepDone İmza listesi | kismi | gömülü liste | 0ms");
  EXPECT_EQ(rp.summaryVersion, sig::Default().Version());
  EXPECT_EQ(rp.summary.ImzaSurumu, sig::Default().Version());
  // The false admin flag reaches every system step and the report.
  EXPECT_EQ(w.adminSeen, (std::vector<bool>{false, false, false, false}));
  EXPECT_FALSE(rp.summary.Sistem.Yonetici);
}

TEST(Run, FetchFailureTextIsCutAt160Bytes) {
  EnAz minimum(0);
  for (std::size_t n : {160u, 161u}) {
    World w;
    w.ticksBeforeDone = 0;
    // "ğ" takes two bytes in UTF-8, so the text is exactly n bytes long. At 160 it is shown whole;
    // at 161 the first 160 bytes end on the letter's first byte, followed by the ellipsis.
    w.fetchError = std::string(n - 2, 'e') + "ğ";  // the cut falls inside the last letter
    Recorder rp;
    rp.send = false;
    run("https://s", true, 170, rp, w.env);
    std::string shown = n == 160 ? w.fetchError : w.fetchError.substr(0, 160) + "…";
    // Index 2 comes after Plan and the list step's StepStart.
    EXPECT_EQ(rp.calls.at(2),
              "Notice Sunucudan alınamadı (" + shown + "), gömülü liste kullanılıyor.")
        << n;
  }
}

TEST(Run, FileStepOutcomes) {
  EnAz minimum(0);
  // "tamam" and a finished report need drives, a limit not yet passed and a true flag. Without
  // drives the status is "hata" whatever the flag says.
  struct Case {
    const char* what;
    std::vector<std::string> drives;
    std::int64_t sure;
    std::string status, note;
    bool flag;
    bool finished;
  } cases[] = {
      {"finished in time", {"C:\\"}, 170, "tamam", "", true, true},
      {"cut by the deadline", {"C:\\"}, 170, "kismi", "süre sınırında kesildi", false, false},
      {"a limit of 0 has passed at once",
       {"C:\\"},
       0,
       "kismi",
       "süre sınırında kesildi",
       true,
       false},
      {"no fixed drives", {}, 170, "hata", "disk bulunamadı", true, false},
      {"no fixed drives, cut", {}, 0, "hata", "disk bulunamadı", false, false},
  };
  for (const Case& c : cases) {
    World w;
    w.drives = c.drives;
    w.filesFlag = c.flag;
    // One tick, so the file step takes exactly 400 ms, which StepDone reports.
    w.ticksBeforeDone = 1;
    Recorder rp;
    rp.send = false;
    run("https://s", true, c.sure, rp, w.env);
    EXPECT_EQ(w.rootsSeen, c.drives) << c.what << ": the worker runs even without drives";
    ASSERT_EQ(rp.summary.Moduller.size(), 7u) << c.what;
    const model::Module& last = rp.summary.Moduller.back();
    EXPECT_EQ(last.Ad, "Disklerdeki dosyalar") << c.what;
    EXPECT_EQ(last.Durum, c.status) << c.what;
    EXPECT_EQ(last.Not, c.note) << c.what;
    EXPECT_EQ(rp.summary.Tamamlandi, c.finished) << c.what;
    // Counting back from the end, the last three calls are NotSent, AskSend and Summary. That
    // makes StepDone fourth from last and the final Progress fifth.
    EXPECT_EQ(rp.calls.at(rp.calls.size() - 4),
              "StepDone Disklerdeki dosyalar | " + c.status + " | " + c.note + " | 400ms")
        << c.what;
    EXPECT_EQ(rp.calls.at(rp.calls.size() - 5), "Progress 2000 400ms " + std::to_string(c.sure))
        << c.what << ": one final progress";
  }
}

TEST(Run, MinimumScreenTime) {
  struct Case {
    std::int64_t enAz;
    std::vector<Clock::duration> slept;
  } cases[] = {
      {33, {33s - 5600ms}},  // 1.7 + 2.5 + 1 seconds of steps, 0.4 of file scan
      {6, {400ms}},
      {5, {}},  // the scan took longer
      {0, {}},
      {-4, {}},
  };
  // The steps take 1.7 + 2.5 + 1 s and the tick 0.4 s, 5.6 s in all. A minimum of 6 sleeps 400 ms;
  // 5 or less sleeps not at all. SureSn stays 5 either way.
  for (const Case& c : cases) {
    EnAz minimum(c.enAz);
    World w;
    w.ticksBeforeDone = 1;
    Recorder rp;
    rp.send = false;
    run("https://s", true, 170, rp, w.env);
    EXPECT_EQ(w.slept, c.slept) << c.enAz;
    EXPECT_EQ(rp.summary.SureSn, 5) << "the wait is not counted";
  }
}

TEST(Run, NotSentKeepsALocalCopy) {
  EnAz minimum(0);
  World w;
  w.ticksBeforeDone = 0;
  Recorder rp;
  rp.send = false;
  // On decline, the report is saved once and the saved text is handed to NotSent; the saved report
  // equals the one shown.
  EXPECT_EQ(run("https://s", true, 170, rp, w.env), 0);
  EXPECT_EQ(rp.calls.back(), "NotSent C:\\Users\\a\\Desktop\\Ostriva-rapor.json");
  EXPECT_EQ(rp.calls.at(rp.calls.size() - 2), "AskSend");
  ASSERT_EQ(w.localSaved.size(), 1u);
  EXPECT_EQ(w.localSaved[0], rp.summary);
  EXPECT_TRUE(w.submitted.empty());
}

TEST(Run, SendingAgainAsLongAsThePlayerWants) {
  EnAz minimum(0);
  // One byte over the 160-byte limit, so the reason is cut to 160 bytes plus an ellipsis, as in
  // the fetch notice.
  const std::string long161 = std::string(161, 'x');
  struct Case {
    const char* what;
    std::vector<Result<std::string>> answers;
    std::deque<bool> retry;
    std::string codePath;
    int result;
    Strings tail;  // the calls after AskSend
  } cases[] = {
      {"gives up",
       {Error("sunucu 503: bilinmeyen hata")},
       {false},
       "",
       1,
       {"Sending", "SendFailed sunucu 503: bilinmeyen hata | LOCAL"}},
      {"tries again, then succeeds",
       {Error(long161), std::string("OTV-1")},
       {true},
       "KOD",
       0,
       {"Sending", "SendFailed " + long161.substr(0, 160) + "… | LOCAL", "Sending",
        "Sent OTV-1 | KOD"}},
      {"tries twice more, then gives up",
       {Error("a"), Error("b"), Error("c")},
       {true, true, false},
       "",
       1,
       {"Sending", "SendFailed a | LOCAL", "Sending", "SendFailed b | LOCAL", "Sending",
        "SendFailed c | LOCAL"}},
      {"code file not written", {std::string("OTV-2")}, {}, "", 0, {"Sending", "Sent OTV-2 | "}},
  };
  for (const Case& c : cases) {
    World w;
    w.ticksBeforeDone = 0;
    // The local copy's text appears in every expected SendFailed line, so each failure passes it
    // on.
    w.localText = "LOCAL";
    w.codePath = c.codePath;
    w.submitAnswers.assign(c.answers.begin(), c.answers.end());
    Recorder rp;
    rp.retry = c.retry;
    EXPECT_EQ(run("https://s", true, 170, rp, w.env), c.result) << c.what;
    // Takes the last tail.size() calls. The call before them must be AskSend, so nothing runs
    // between asking and the first Sending.
    Strings tail(rp.calls.begin() + (rp.calls.size() - c.tail.size()), rp.calls.end());
    EXPECT_EQ(tail, c.tail) << c.what;
    EXPECT_EQ(rp.calls.at(rp.calls.size() - c.tail.size() - 1), "AskSend") << c.what;
    // Each case expects exactly one submit per scripted answer, matching its Sending count.
    EXPECT_EQ(w.submitted.size(), c.answers.size()) << c.what;
  }
}

TEST(SortedFindings, HeaviestFirstStableAmongEquals) {
  sig::Matcher m = sig::Parse(kList).value();
  model::Report r;
  // The weights are agir 10, hafif 5, sifir 0, and the unknown "yok" also 0. The result is 2, 6,
  // 1, 3, 4, 5: equal weights keep report order, and the zero and unknown findings tie.
  r.Bulgular = std::vector<model::Finding>{
      {"hafif", "dosya", "1", "", false, ""}, {"agir", "dosya", "2", "", false, ""},
      {"hafif", "dosya", "3", "", false, ""}, {"sifir", "dosya", "4", "", false, ""},
      {"yok", "dosya", "5", "", false, ""},   {"agir", "dosya", "6", "", false, ""},
  };
  const model::Report before = r;
  Strings order;
  for (const model::Finding& f : sortedFindings(r, m)) order.push_back(f.Deger);
  EXPECT_EQ(order, (Strings{"2", "6", "1", "3", "4", "5"}));
  // sortedFindings leaves the report itself unchanged.
  EXPECT_EQ(r, before);
  EXPECT_TRUE(sortedFindings(model::Report{}, m).empty());
}

TEST(SortedFindings, RuleFindingsWeighWhatTheListInUseGives) {
  model::Report r;
  r.Bulgular = std::vector<model::Finding>{{"menu-yok", "dosya", "a", "", false, ""},
                                           {"kural-gta-asi", "fivem", "b", "", false, ""}};
  const sig::Matcher builtin = sig::Default();
  // The built-in list gives this rule a positive weight, so "b" goes first. With kList both ids
  // are unknown and weigh 0, so "a" keeps its place.
  ASSERT_NE(builtin.ByID("kural-gta-asi"), nullptr);
  ASSERT_GT(builtin.ByID("kural-gta-asi")->Agirlik, 0);
  EXPECT_EQ(sortedFindings(r, builtin)[0].Deger, "b");
  // A downloaded list without the rule: weight 0, report order kept.
  EXPECT_EQ(sortedFindings(r, sig::Parse(kList).value())[0].Deger, "a");
}

TEST(Since, WholeSecondsTruncated) {
  const Clock::time_point t0{};
  // Truncation, not rounding: 1999 ms counts as 1.
  EXPECT_EQ(since(t0, t0), 0);
  EXPECT_EQ(since(t0, t0 + 999ms), 0);
  EXPECT_EQ(since(t0, t0 + 1999ms), 1);
  EXPECT_EQ(since(t0, t0 + 170s), 170);
}

TEST(RFC3339, UTCToTheSecond) {
  using std::chrono::system_clock;
  EXPECT_EQ(rfc3339(system_clock::time_point{}), "1970-01-01T00:00:00Z");
  // 999 ms short of the next second still prints the earlier second.
  EXPECT_EQ(rfc3339(system_clock::time_point(std::chrono::milliseconds(1709251199999))),
            "2024-02-29T23:59:59Z");
}

}  // namespace
}  // namespace ostriva
