// The scan steps over what Windows records about the machine (processes,
// installed programs, execution history, services and drivers, Defender
// exclusions) and the FiveM and GTA V folder checks.
//
// Each step comes in two forms: one over the winsys interfaces it reads
// (which the tests fill with stand-ins) and one over the running system.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "internal/base/error.h"
#include "internal/model/model.h"
#include "internal/scan/scan.h"
#include "internal/sig/sig.h"
#include "internal/winsys/dirlist.h"
#include "internal/winsys/history.h"
#include "internal/winsys/inventory.h"
#include "internal/winsys/registry.h"

namespace ostriva::scan {

using Clock = std::chrono::steady_clock;

// What a step hands the scan run: its report row (status, note and whole
// seconds; the run sets the name) and the number of items its source
// delivered.
struct StepResult {
  model::Module row;
  std::int64_t count = 0;
};

// Whole seconds elapsed since `start`, the fraction dropped.
std::int64_t since(Clock::time_point start);

// The outcome of a step that started at `start` and whose source delivered
// `count` items and `err`: "tamam" without an error; "kismi" with the
// error's text when something was delivered; "atlandi" when nothing was and
// the source needs rights the program lacks; "hata" with the error's text
// otherwise.
StepResult done(Clock::time_point start, std::int64_t count, const Error& err, bool needsAdmin,
                bool isAdmin);

// The file of a service as its image path names it: quotes, arguments and
// the "\??\" prefix removed; the trimmed text when no file can be cut out.
std::string cleanImage(std::string_view imagePath);

// The text after the last backslash or slash of a path, or all of it.
std::string_view Base(std::string_view path);

StepResult Processes(Collector& c, const sig::Matcher& m, bool isAdmin, winsys::ProcessApi& api);
StepResult Processes(Collector& c, const sig::Matcher& m, bool isAdmin);

StepResult Programs(Collector& c, const sig::Matcher& m, bool isAdmin, winsys::Registry& reg);
StepResult Programs(Collector& c, const sig::Matcher& m, bool isAdmin);

// `files` answers the deleted test: whether a recorded program is gone from
// a drive that is still there.
StepResult Executed(Collector& c, const sig::Matcher& m, bool isAdmin, winsys::Registry& reg,
                    winsys::EnvApi& env, winsys::FileSystem& files);
StepResult Executed(Collector& c, const sig::Matcher& m, bool isAdmin);

StepResult Services(Collector& c, const sig::Matcher& m, bool isAdmin, winsys::Registry& reg);
StepResult Services(Collector& c, const sig::Matcher& m, bool isAdmin);

StepResult Defender(Collector& c, const sig::Matcher& m, bool isAdmin, winsys::Registry& reg);
StepResult Defender(Collector& c, const sig::Matcher& m, bool isAdmin);

// The FiveM and GTA V step's results: its row, the number of entries in the
// GTA V folders examined, and where the folders are.
struct FiveMResult {
  model::Module row;
  std::int64_t count = 0;
  model::FiveM record;
};

// Looks for the FiveM folders under LOCALAPPDATA and APPDATA (from `env`)
// and examines every GTA V folder that their CitizenFX.ini files or the
// registry name, each once whatever its letter case.
FiveMResult FiveM(Collector& c, const sig::Matcher& m, winsys::Registry& reg, winsys::EnvApi& env,
                  winsys::FileSystem& files);
FiveMResult FiveM(Collector& c, const sig::Matcher& m);

// Adds the findings of the files at the top of one GTA V folder (script
// loaders, .asi plug-ins, signature matches) and returns the number of its
// entries, folders included; 0 when it cannot be listed.
std::int64_t checkGTA(Collector& c, const sig::Matcher& m, std::string_view dir,
                      winsys::FileSystem& files);

// The value of `key` (letter case ignored) in an INI-style file: the first
// "key = value" line decides, even with an empty value. Empty when the file
// cannot be read or has no such line.
std::string iniValue(std::string_view file, std::string_view key, winsys::FileSystem& files);

}  // namespace ostriva::scan
