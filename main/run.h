// The scan run: the one path every scan takes, whichever front end started
// it. It gets the signature list, runs the steps in a fixed order against
// one collector and one matcher, assembles the report, keeps the scan
// screen up for the minimum time, and sends the report if the player
// agrees. It speaks to the front end only through a reporter.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <future>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "internal/api/api.h"
#include "internal/base/error.h"
#include "internal/model/model.h"
#include "internal/scan/files.h"
#include "internal/scan/modules.h"
#include "internal/scan/scan.h"
#include "internal/sig/sig.h"

namespace ostriva {

using Clock = std::chrono::steady_clock;

// What a front end implements. The run calls these one after another from
// its own thread, in this order: Plan; StepStart, possibly Notice, and
// StepDone for the signature list; StepStart and StepDone for each system
// step; StepStart, Progress (at least once), StepDone for the file step;
// Summary, AskSend; then NotSent, or Sending followed by Sent or
// SendFailed, with Sending again after a SendFailed that answered true.
class reporter {
 public:
  virtual ~reporter() = default;
  // Whether the player lets the report go to the server.
  virtual bool AskSend() = 0;
  // The player declined; `local` is the display text of the local copy.
  virtual void NotSent(const std::string& local) = 0;
  virtual void Notice(const std::string& text) = 0;
  virtual void Plan(const std::vector<std::string>& steps) = 0;
  virtual void Progress(std::int64_t files, Clock::duration elapsed, std::int64_t limitSeconds) = 0;
  // Whether to try again.
  virtual bool SendFailed(const std::string& reason, const std::string& local) = 0;
  virtual void Sending() = 0;
  // `path` is empty when the code file could not be written.
  virtual void Sent(const std::string& code, const std::string& path) = 0;
  virtual void StepDone(const std::string& name, const std::string& status, const std::string& note,
                        Clock::duration took) = 0;
  virtual void StepStart(const std::string& name) = 0;
  virtual void Summary(const model::Report& report, const sig::Matcher& matcher) = 0;
};

// The steps of a run, in order. The names of all but the first are also
// the names of the report's rows.
inline const std::array<std::string, 8> kPlan = {
    "İmza listesi",
    "Çalışan işlemler",
    "Yüklü programlar",
    "Çalıştırma geçmişi",
    "Sürücüler ve hizmetler",
    "Defender dışlamaları",
    "FiveM ve GTA V klasörleri",
    "Disklerdeki dosyalar",
};

inline constexpr std::int64_t kPerSignatureCap = 15;
inline constexpr Clock::duration kProgressEvery = std::chrono::milliseconds(400);

// Whole seconds from `start` to `now`, the fraction dropped.
std::int64_t since(Clock::time_point start, Clock::time_point now);

// The report's findings by signature weight, highest first, keeping the
// report's order among equal weights. A finding whose signature is not in
// the list weighs 0.
std::vector<model::Finding> sortedFindings(const model::Report& report,
                                           const sig::Matcher& matcher);

// Everything the run takes from the world. systemEnv() gives the real
// ones; tests replace them, so that nothing waits for real.
struct runEnv {
  using Step = std::function<scan::StepResult(scan::Collector&, const sig::Matcher&, bool)>;

  std::function<Result<sig::Matcher>(const std::string& base)> fetchSignatures;
  std::function<Result<std::string>(const std::string& base, const model::Report&)> submit;
  Step processes, programs, executed, services, defender;
  std::function<scan::FiveMResult(scan::Collector&, const sig::Matcher&)> fiveM;
  std::function<std::vector<std::string>()> fixedDrives;
  std::function<bool(const scan::Deadline&, std::span<const std::string>, scan::Collector&,
                     const sig::Matcher&, scan::FileStats&)>
      files;
  std::function<std::string()> osVersion, machineID, locale;
  std::function<std::string(const model::Report&)> saveLocal;
  std::function<std::string(const std::string&)> saveCode;

  // The clocks; empty means the system's own.
  std::function<Clock::time_point()> now;
  std::function<std::chrono::system_clock::time_point()> wallNow;
  std::function<void(Clock::duration)> sleep;
  // Waits for the file scan's flag until `until`; true when it is there.
  std::function<bool(std::future<bool>&, Clock::time_point until)> waitUntil;
};

// The real world, sending through `client` (which must outlive the run).
runEnv systemEnv(const api::Client& client);

// Runs one scan: `base` is the validated server address, or empty for a
// test run that neither downloads nor can send; `sure` bounds the file scan
// in seconds. Returns 0 when the run ended normally (sent, or not sent by
// the player's choice), 1 when sending failed and the player gave up.
int run(const std::string& base, bool isAdmin, std::int64_t sure, reporter& rp);
int run(const std::string& base, bool isAdmin, std::int64_t sure, reporter& rp, const runEnv& env);

// `t` in UTC as RFC 3339 to the whole second, such as "2024-05-01T10:00:00Z".
std::string rfc3339(std::chrono::system_clock::time_point t);

}  // namespace ostriva
