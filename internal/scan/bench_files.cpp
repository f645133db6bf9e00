// Scans folder trees with the built-in list, as the file step of a scan
// does, and prints one line of figures:
//
//   bench_files [--deadline-ms N] [--walkers N] ROOT...
//
//   files=<n> seconds=<s> files_per_s=<n> findings=<n> hashed=<n> complete=<0|1>
//   peak_rss_kib=<n> [late_ms=<ms after the deadline that the scan returned>]
//
// scripts/bench-files.sh runs it beside find and fd over the same tree.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#ifdef _WIN32
#include <windows.h>
// After windows.h, which it needs.
#include <psapi.h>
#else
#include <sys/resource.h>
#endif

#include "internal/scan/files.h"

namespace {

long long peakKiB() {
#ifdef _WIN32
  PROCESS_MEMORY_COUNTERS pmc;
  if (!GetProcessMemoryInfo(GetCurrentProcess(), &pmc, sizeof pmc)) return -1;
  return static_cast<long long>(pmc.PeakWorkingSetSize / 1024);
#else
  rusage ru{};
  getrusage(RUSAGE_SELF, &ru);
  return ru.ru_maxrss;
#endif
}

}  // namespace

int main(int argc, char** argv) {
  using Clock = ostriva::scan::Deadline::Clock;
  std::vector<std::string> roots;
  long deadlineMs = -1;
  ostriva::scan::FileScanLimits limits;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--deadline-ms") == 0 && i + 1 < argc) {
      deadlineMs = std::strtol(argv[++i], nullptr, 10);
    } else if (std::strcmp(argv[i], "--walkers") == 0 && i + 1 < argc) {
      limits.walkers = static_cast<int>(std::strtol(argv[++i], nullptr, 10));
    } else {
      roots.emplace_back(argv[i]);
    }
  }
  if (roots.empty()) {
    std::fprintf(stderr, "usage: bench_files [--deadline-ms N] [--walkers N] ROOT...\n");
    return 2;
  }
  const ostriva::sig::Matcher m = ostriva::sig::Default();
  ostriva::scan::Collector c(15, ostriva::scan::allowedBy(m));
  ostriva::scan::FileStats stats;

  const auto start = Clock::now();
  const auto at = start + std::chrono::milliseconds(deadlineMs);
  const ostriva::scan::Deadline deadline =
      deadlineMs >= 0 ? ostriva::scan::Deadline(at) : ostriva::scan::Deadline();
  const auto files = ostriva::winsys::systemFileSystem();
  const bool complete = ostriva::scan::Files(deadline, roots, c, m, stats, *files, limits);
  const auto end = Clock::now();

  const double seconds = std::chrono::duration<double>(end - start).count();
  const long long scanned = stats.Files.load();
  const auto found = c.Findings();
  std::printf(
      "files=%lld seconds=%.3f files_per_s=%.0f findings=%zu hashed=%lld complete=%d "
      "peak_rss_kib=%lld",
      scanned, seconds, seconds > 0 ? static_cast<double>(scanned) / seconds : 0.0,
      found ? found->size() : std::size_t{0}, static_cast<long long>(stats.Hashed.load()),
      complete ? 1 : 0, peakKiB());
  if (deadlineMs >= 0) {
    std::printf(" late_ms=%.1f", std::chrono::duration<double, std::milli>(end - at).count());
  }
  std::printf("\n");
  return 0;
}
