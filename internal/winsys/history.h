// The programs that Windows has recorded as started: UserAssist, the bam
// service's per-user keys, MuiCache, the Compatibility Assistant and the
// Prefetch folder. Names are read, and the last-run times that UserAssist,
// bam and Prefetch keep beside them; no file contents.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/base/error.h"
#include "internal/winsys/inventory.h"
#include "internal/winsys/registry.h"

namespace ostriva::winsys {

// One record of a started program.
struct Exec {
  std::string Path;    // as recorded, blanks at both ends removed
  std::string Source;  // "userassist", "bam", "muicache", "appcompat" or "prefetch"
  // When the program last ran as the source records it (UserAssist's and
  // bam's value data, the .pf file's last write), in the report's time form;
  // "" where the source keeps no time or its data holds none.
  std::string Time;

  bool operator==(const Exec&) const = default;
};

// What the execution history needs besides the registry: one environment
// variable and the listing of one folder.
class EnvApi {
 public:
  virtual ~EnvApi() = default;
  // "" when unset.
  virtual std::string getenv(std::string_view name) = 0;
  // Entry names in any order, or an error.
  virtual Result<std::vector<std::string>> listDir(std::string_view path) = 0;
  // A file's last write, seconds since 1970-01-01 UTC; nothing when it
  // cannot be read.
  virtual std::optional<std::int64_t> modified(std::string_view path) = 0;
};

// The process's environment and the machine's file system.
std::unique_ptr<EnvApi> systemEnv();

// The records of all five sources in reading order. Sources that cannot be
// read at all are named in the error ("okunamayan kaynaklar: ..."), beside
// the records of the others; when nothing was recorded and something could
// not be read the error is "hiçbir çalıştırma kaydı okunamadı".
Listing<Exec> ExecutedPrograms(Registry& registry, EnvApi& env);
Listing<Exec> ExecutedPrograms();

// Rotates the ASCII letters of `s` by 13 places (UserAssist hides its value
// names this way); every other byte stays. Its own inverse.
std::string rot13(std::string_view s);

}  // namespace ostriva::winsys
