/*
 * Carries out one scan from start to finish. Run fetches signatures, runs the steps of kPlan in
 * order over one Collector, walks the files on a worker thread while reporting progress, fills a
 * model::Report, keeps the screen up for enAz seconds, then asks before sending. Every outside
 * effect goes through a function member of runEnv. systemEnv connects these to the real scanners,
 * network and clock, and a caller can give its own runEnv instead. The reporter hears each step's
 * start and end in kPlan order.
 */
#include "main/run.h"

#include <algorithm>
#include <cstdio>
#include <thread>
#include <utility>

#include "internal/winsys/inventory.h"
#include "internal/winsys/timetext.h"
#include "main/localfiles.h"
#include "main/options.h"

namespace ostriva {

// Truncates to whole seconds, so 1.9 s gives 1.
std::int64_t since(Clock::time_point start, Clock::time_point now) {
  return std::chrono::duration_cast<std::chrono::seconds>(now - start).count();
}

// Copies the findings, which is empty when the report has none, and puts heavier signatures first.
// The sort is stable, so equal weights keep the collector's order. IDs the matcher does not know
// weigh 0.
std::vector<model::Finding> sortedFindings(const model::Report& report,
                                           const sig::Matcher& matcher) {
  std::vector<model::Finding> out = report.Bulgular.value_or(std::vector<model::Finding>{});
  auto weight = [&](const model::Finding& f) -> std::int64_t {
    const sig::Signature* s = matcher.ByID(f.Imza);
    return s == nullptr ? 0 : s->Agirlik;
  };
  std::stable_sort(out.begin(), out.end(), [&](const model::Finding& a, const model::Finding& b) {
    return weight(a) > weight(b);
  });
  return out;
}

// Floors the time to whole seconds and passes the seconds since the epoch to utcText.
std::string rfc3339(std::chrono::system_clock::time_point t) {
  return winsys::utcText(std::chrono::floor<std::chrono::seconds>(t).time_since_epoch().count());
}

// The network lambdas capture client by reference, so the env must not outlive it. now and wallNow
// are left unset, so Run uses the real clocks.
runEnv systemEnv(const api::Client& client) {
  runEnv e;
  e.fetchSignatures = [&client](const std::string& base) {
    return api::FetchSignatures(client, base);
  };
  e.submit = [&client](const std::string& base, const model::Report& r) {
    return api::Submit(client, base, r);
  };
  e.processes = [](scan::Collector& c, const sig::Matcher& m, bool a) {
    return scan::Processes(c, m, a);
  };
  e.programs = [](scan::Collector& c, const sig::Matcher& m, bool a) {
    return scan::Programs(c, m, a);
  };
  e.executed = [](scan::Collector& c, const sig::Matcher& m, bool a) {
    return scan::Executed(c, m, a);
  };
  e.services = [](scan::Collector& c, const sig::Matcher& m, bool a) {
    return scan::Services(c, m, a);
  };
  e.defender = [](scan::Collector& c, const sig::Matcher& m, bool a) {
    return scan::Defender(c, m, a);
  };
  e.fiveM = [](scan::Collector& c, const sig::Matcher& m) { return scan::FiveM(c, m); };
  e.fixedDrives = [] { return winsys::FixedDrives(); };
  e.files = [](const scan::Deadline& d, std::span<const std::string> roots, scan::Collector& c,
               const sig::Matcher& m,
               scan::FileStats& s) { return scan::Files(d, roots, c, m, s); };
  e.osVersion = [] { return winsys::OSVersion(); };
  e.machineID = [] { return machineID(); };
  e.locale = [] { return winsys::Locale(); };
  e.saveLocal = [](const model::Report& r) { return saveLocal(r); };
  e.saveCode = [](const std::string& code) { return saveCode(code); };
  e.sleep = [](Clock::duration d) { std::this_thread::sleep_for(d); };
  // True only when the worker has finished before until. A timeout gives false, which drives
  // another progress tick.
  e.waitUntil = [](std::future<bool>& f, Clock::time_point until) {
    return f.wait_until(until) == std::future_status::ready;
  };
  return e;
}

int run(const std::string& base, bool isAdmin, std::int64_t sure, reporter& rp) {
  api::Client client;
  // client lives on this frame for the whole nested run, which keeps systemEnv's references valid.
  return run(base, isAdmin, sure, rp, systemEnv(client));
}

namespace {

// One run's state: what the steps add to and the report they fill.
class Run {
 public:
  // Keeps references only, so env and rp must outlive the Run.
  Run(const runEnv& env, reporter& rp) : env_(env), rp_(rp) {}

  int operator()(const std::string& base, bool isAdmin, std::int64_t sure);

 private:
  // A clock supplied in env replaces the monotonic clock for every duration, the deadline
  // included.
  Clock::time_point now() const { return env_.now ? env_.now() : Clock::now(); }

  sig::Matcher signatures(const std::string& base);
  scan::StepResult step(const std::string& name, const runEnv::Step& fn, scan::Collector& c,
                        const sig::Matcher& m, bool isAdmin);
  bool fileStep(scan::Collector& c, const sig::Matcher& m, std::int64_t sure);
  int send(const std::string& base);

  const runEnv& env_;
  reporter& rp_;
  // Set at the start of operator(). The signature step is timed from here because it runs first.
  Clock::time_point start_;
  model::Report report_;
};

// An empty base skips the network with a test-mode error. Any failed fetch falls back to
// sig::Default and is marked "kismi".
sig::Matcher Run::signatures(const std::string& base) {
  rp_.StepStart(kPlan[0]);
  Result<sig::Matcher> fetched = base.empty()
                                     ? Result<sig::Matcher>(Error("sunucu adresi yok (test modu)"))
                                     : env_.fetchSignatures(base);
  if (!fetched.ok()) {
    rp_.Notice("Sunucudan alınamadı (" + clip(fetched.error().text()) +
               "), gömülü liste kullanılıyor.");
    sig::Matcher builtin = sig::Default();
    rp_.StepDone(kPlan[0], "kismi", "gömülü liste", now() - start_);
    return builtin;
  }
  rp_.StepDone(kPlan[0], "tamam", "", now() - start_);
  return std::move(fetched).value();
}

scan::StepResult Run::step(const std::string& name, const runEnv::Step& fn, scan::Collector& c,
                           const sig::Matcher& m, bool isAdmin) {
  rp_.StepStart(name);
  scan::StepResult r = fn(c, m, isAdmin);
  // The row's name is always the plan's name, whatever the step filled in.
  r.row.Ad = name;
  report_.Moduller.push_back(r.row);
  // The reporter gets the step's own whole-second duration.
  rp_.StepDone(name, r.row.Durum, r.row.Not, std::chrono::seconds(r.row.SureSn));
  return r;
}

bool Run::fileStep(scan::Collector& c, const sig::Matcher& m, std::int64_t sure) {
  const std::string& name = kPlan[7];
  rp_.StepStart(name);
  const std::vector<std::string> drives = env_.fixedDrives();
  const Clock::time_point stepStart = now();
  // The file-scan budget starts after the drive list is read, and the deadline uses env_.now so
  // that a supplied clock governs it too.
  const scan::Deadline deadline(stepStart + std::chrono::seconds(sure), env_.now);
  // Counters the worker updates and this thread reads during the walk.
  scan::FileStats stats;

  // The worker hands its flag back through the future; the run reads the
  // counters meanwhile. It runs even without drives, like on any machine.
  std::future<bool> flag = std::async(std::launch::async, [&] {
    // Captures locals by reference. flag.get() below waits for the worker before they go out of
    // scope.
    return env_.files(deadline, std::span<const std::string>(drives), c, m, stats);
  });
  // The first progress report comes one period after the walk starts.
  Clock::time_point tick = stepStart + kProgressEvery;
  while (!env_.waitUntil(flag, tick)) {
    rp_.Progress(stats.Files.load(), now() - stepStart, sure);
    // Ticks missed while the front end was busy are dropped, not caught up.
    tick += kProgressEvery;
    // Skips missed ticks. With a 1 s period, a tick due at 3 s and the time at 5.5 s, (2.5 s / 1
    // s) + 1 = 3, so the next tick is at 6 s.
    if (Clock::time_point t = now(); tick <= t)
      tick += ((t - tick) / kProgressEvery + 1) * kProgressEvery;
  }
  const bool walked = flag.get();
  // A last report after the worker ends, so the final count is shown.
  rp_.Progress(stats.Files.load(), now() - stepStart, sure);

  std::string status = "tamam", note;
  bool finished = true;
  // An empty drive list wins over a cut-off walk: the status is "hata", not "kismi".
  if (drives.empty()) {
    status = "hata";
    note = "disk bulunamadı";
    finished = false;
  } else if (!walked) {
    status = "kismi";
    note = "süre sınırında kesildi";
    finished = false;
  }
  report_.Istatistik.DosyaTaranan = stats.Files.load();
  report_.Istatistik.HashAlinan = stats.Hashed.load();
  const Clock::time_point end = now();
  // The report stores whole seconds, and the reporter gets the exact duration.
  report_.Moduller.push_back(model::Module{name, status, note, since(stepStart, end)});
  rp_.StepDone(name, status, note, end - stepStart);
  return finished;
}

// Retries for as long as SendFailed returns true, saving a local copy on each failure. Returns 0
// once a send works, or 1 when the reporter gives up.
int Run::send(const std::string& base) {
  for (;;) {
    rp_.Sending();
    Result<std::string> code = env_.submit(base, report_);
    if (code.ok()) {
      rp_.Sent(code.value(), env_.saveCode(code.value()));
      return 0;
    }
    std::string reason = clip(code.error().text());
    std::string local = env_.saveLocal(report_);
    if (!rp_.SendFailed(reason, local)) return 1;
  }
}

int Run::operator()(const std::string& base, bool isAdmin, std::int64_t sure) {
  start_ = now();
  // The wall clock is used only for the start stamp, and every duration uses now().
  const auto wallStart = env_.wallNow ? env_.wallNow() : std::chrono::system_clock::now();
  rp_.Plan(std::vector<std::string>(kPlan.begin(), kPlan.end()));

  const sig::Matcher matcher = signatures(base);
  // Each signature's findings are capped at kPerSignatureCap, and the collector filters them with
  // a predicate built from the matcher.
  scan::Collector collector = scan::NewCollector(kPerSignatureCap, scan::allowedBy(matcher));

  report_.Surum = kVersion;
  report_.ImzaSurumu = matcher.Version();
  report_.Baslangic = rfc3339(wallStart);

  report_.Istatistik.Islemler = step(kPlan[1], env_.processes, collector, matcher, isAdmin).count;
  report_.Istatistik.Programlar = step(kPlan[2], env_.programs, collector, matcher, isAdmin).count;
  report_.Istatistik.Calistirilan =
      step(kPlan[3], env_.executed, collector, matcher, isAdmin).count;
  report_.Istatistik.Suruculer = step(kPlan[4], env_.services, collector, matcher, isAdmin).count;
  // Defender's count is not stored; only its module row is kept.
  step(kPlan[5], env_.defender, collector, matcher, isAdmin);
  step(
      kPlan[6],
      [&](scan::Collector& c, const sig::Matcher& m, bool) {
        scan::FiveMResult r = env_.fiveM(c, m);
        report_.FiveM = r.record;
        return scan::StepResult{r.row, r.count};
      },
      collector, matcher, isAdmin);

  // False when no drives were found or the walk was cut off at the deadline.
  report_.Tamamlandi = fileStep(collector, matcher, sure);
  // Findings are read only after every step has added to the collector.
  report_.Bulgular = collector.Findings();
  report_.SureSn = since(start_, now());
  report_.Sistem.OS = env_.osVersion();
  report_.Sistem.Yonetici = isAdmin;
  report_.Sistem.Makine = env_.machineID();
  report_.Sistem.Dil = env_.locale();

  // The scan screen stays up for a moment even when the scan was quick, so
  // that the player sees what was looked at.
  Clock::duration left = std::chrono::seconds(enAz) - (now() - start_);
  // Reads the global enAz. For example, with enAz 33 and 20 s elapsed the run sleeps 13 s, and
  // once 33 s or more have passed it does not sleep at all.
  if (left > Clock::duration::zero()) env_.sleep(left);

  rp_.Summary(report_, matcher);
  // When the player declines, the report is saved locally and the run still returns 0.
  if (!rp_.AskSend()) {
    rp_.NotSent(env_.saveLocal(report_));
    return 0;
  }
  return send(base);
}

}  // namespace

int run(const std::string& base, bool isAdmin, std::int64_t sure, reporter& rp, const runEnv& env) {
  return Run(env, rp)(base, isAdmin, sure);
}

}  // namespace ostriva
