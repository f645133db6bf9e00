/*
 * Turns Windows time stamps into the report's UTC text. Raw FILETIME counts go through
 * fileTimeText, bytes taken from a registry value go through fileTimeAt, and both end in utcText.
 * bamLastRun and userAssistLastRun check the value's type and length, then read the FILETIME at
 * the fixed offset for their layout. Any value outside 1970 to 9999 gives "" at each step.
 */
#include "internal/winsys/timetext.h"

#include <chrono>
#include <cstdio>

#include "internal/winsys/registry.h"

namespace ostriva::winsys {

namespace {

// Seconds from 1601-01-01 to 1970-01-01.
constexpr std::uint64_t kEpochGap = 11644473600ULL;
// FILETIME counts 100-nanosecond ticks, so 10^7 ticks make one second.
constexpr std::uint64_t kTicksPerSecond = 10000000ULL;
// 10000-01-01T00:00:00Z.
constexpr std::int64_t kEnd = 253402300800LL;
constexpr std::size_t kUserAssistSize = 72;
constexpr std::size_t kUserAssistLastRun = 60;

}  // namespace

// localtime_s takes its arguments in the opposite order from localtime_r and returns an errno
// value rather than a pointer.
bool localTime(std::int64_t unixSeconds, std::tm* out) {
  const auto t = static_cast<std::time_t>(unixSeconds);
#ifdef _WIN32
  return localtime_s(out, &t) == 0;
#else
  return localtime_r(&t, out) != nullptr;
#endif
}

std::string utcText(std::int64_t unixSeconds) {
  // Negative seconds and anything from kEnd on would print a year that is not four digits, so both
  // give "".
  if (unixSeconds < 0 || unixSeconds >= kEnd) return {};
  using namespace std::chrono;
  const sys_seconds t{seconds(unixSeconds)};
  const auto day = floor<days>(t);
  const year_month_day ymd{day};
  const hh_mm_ss<seconds> hms{t - day};
  char buf[32];
  std::snprintf(buf, sizeof buf, "%04d-%02u-%02uT%02d:%02d:%02dZ", static_cast<int>(ymd.year()),
                static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()),
                static_cast<int>(hms.hours().count()), static_cast<int>(hms.minutes().count()),
                static_cast<int>(hms.seconds().count()));
  return buf;
}

std::string fileTimeText(std::uint64_t fileTime) {
  // Integer division drops the fraction: 133537700969999999 gives 13353770096, then minus
  // 11644473600 gives 1709296496.
  const std::uint64_t secs = fileTime / kTicksPerSecond;
  if (fileTime == 0 || secs < kEpochGap) return {};
  const std::uint64_t unix = secs - kEpochGap;
  // This check also covers values near UINT64_MAX, whose seconds pass 9999 long before the cast to
  // a signed int could overflow.
  if (unix >= static_cast<std::uint64_t>(kEnd)) return {};
  return utcText(static_cast<std::int64_t>(unix));
}

std::string fileTimeAt(std::span<const std::uint8_t> data, std::size_t offset) {
  // The first test keeps data.size() - offset from wrapping below zero when offset is past the
  // end.
  if (data.size() < offset || data.size() - offset < 8) return {};
  std::uint64_t ft = 0;
  for (std::size_t i = 0; i < 8; ++i) ft |= std::uint64_t{data[offset + i]} << (8 * i);
  return fileTimeText(ft);
}

std::string bamLastRun(std::uint32_t type, std::span<const std::uint8_t> data) {
  if (type != kRegBinary) return {};
  return fileTimeAt(data, 0);
}

std::string userAssistLastRun(std::uint32_t type, std::span<const std::uint8_t> data) {
  // A value shorter than 72 bytes gives "", even when it is long enough to reach offset 60.
  if (type != kRegBinary || data.size() < kUserAssistSize) return {};
  return fileTimeAt(data, kUserAssistLastRun);
}

}  // namespace ostriva::winsys
