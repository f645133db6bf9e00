// The file-system scan: every file name on the fixed drives matched against
// the signature list within a time budget, and the SHA-256 digests of
// chosen executables compared with the list's known files.
//
// One thread (the caller's) lists the top two levels of each drive and
// hands every second-level folder to a pool of walkers; two hash threads
// digest candidate files, dropping what they cannot keep up with rather
// than slowing the walk.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "internal/scan/scan.h"
#include "internal/sig/sig.h"
#include "internal/winsys/dirlist.h"

namespace ostriva::scan {

// The scan's counters, read by the run for its progress display while the
// scan adds to them.
struct FileStats {
  std::atomic<std::int64_t> Files{0};   // files that reached the file check
  std::atomic<std::int64_t> Hashed{0};  // files whose digest was computed
};

// When the scan has to stop. Checked by every walker at every entry, so it
// must be cheap; safe to ask from any thread.
class Deadline {
 public:
  using Clock = std::chrono::steady_clock;
  using Now = std::function<Clock::time_point()>;

  // Never passes.
  Deadline() = default;
  // Passes at `at` on the steady clock, or on `now` where a test gives one.
  explicit Deadline(Clock::time_point at, Now now = {}) : at_(at), now_(std::move(now)) {}

  bool passed() const {
    if (!at_) return false;
    return (now_ ? now_() : Clock::now()) >= *at_;
  }

 private:
  std::optional<Clock::time_point> at_;
  Now now_;
};

// Folder names, lower-cased, that the scan never enters at any depth.
inline constexpr std::array<std::string_view, 10> skipDirs = {
    ".git",        "$recycle.bin",         "system volume information",
    "winsxs",      "softwaredistribution", "servicing",
    "driverstore", "windowsapps",          "$windows.~bt",
    "$windows.~ws"};

// Two names are skipped only where they are what the skipping is for, since
// anyone can name a folder so: "node_modules" when it is a package
// manager's tree (a package.json beside it, or npm's own .package-lock.json
// inside it), "installer" only as Windows' installer cache, the second-level
// folder Windows\Installer of a drive.
inline constexpr std::string_view kPackageTree = "node_modules";
inline constexpr std::string_view kInstallerCache = "installer";

// Extensions, lower-cased, of the files that may be digested.
inline constexpr std::array<std::string_view, 4> hashExts = {".exe", ".dll", ".sys", ".asi"};

inline constexpr std::uint64_t kHashMinBytes = 8192;
inline constexpr std::uint64_t kHashMaxBytes = 80ull * 1048576;  // inclusive
// A file outside the user and temporary folders is digested only when it
// was modified less than this long ago.
inline constexpr std::chrono::seconds kHashRecent = std::chrono::hours(45 * 24);

// The sizes of the scan's machinery. The defaults are the program's; tests
// change them to reach a corner quickly.
struct FileScanLimits {
  int walkers = 0;              // 0: twice the logical processors, 4 to 16
  std::size_t dirQueue = 4096;  // producer waits while full
  std::size_t hashQueue = 512;  // producers never wait: a full queue drops the file
  std::int64_t hashCap = 6000;  // paths queued for hashing per scan, at most
};

// Twice `logicalProcessors`, at least 4 and at most 16.
int walkerCount(unsigned logicalProcessors);

// Scans the drive roots in the order given. True when the scan completed,
// false when the deadline cut it short; what it found until then stays in
// the collector and the counters. Every thread it starts has ended when it
// returns.
bool Files(const Deadline& deadline, std::span<const std::string> roots, Collector& c,
           const sig::Matcher& m, FileStats& stats);
bool Files(const Deadline& deadline, std::span<const std::string> roots, Collector& c,
           const sig::Matcher& m, FileStats& stats, winsys::FileSystem& files,
           const FileScanLimits& limits = {});

// The file's SHA-256 digest as 64 lower-case hexadecimal digits; nothing
// when it cannot be opened or read.
std::optional<std::string> hashFile(winsys::FileSystem& files, std::string_view path);
std::optional<std::string> hashFile(std::string_view path);

// "<n> B" below 1024, "<n> KB" below 1 MiB, else "<n> MB", the remainder
// dropped.
std::string humanSize(std::uint64_t bytes);

// The date of a moment (seconds since 1970 UTC) in the local time zone as
// "YYYY-MM-DD"; empty when the system cannot convert it.
std::string localDate(std::int64_t unixSeconds);

}  // namespace ostriva::scan
