/*
 * Tests the time decoders with known instants, the edges of the range and registry values of the
 * wrong type or length. The expected strings are worked out by hand.
 */
#include "internal/winsys/timetext.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "internal/winsys/registry.h"

namespace ostriva::winsys {
namespace {

TEST(TimeText, UnixSecondsInTheReportsForm) {
  EXPECT_EQ(utcText(0), "1970-01-01T00:00:00Z");
  EXPECT_EQ(utcText(1709296496), "2024-03-01T12:34:56Z");
  EXPECT_EQ(utcText(951782400), "2000-02-29T00:00:00Z");  // a leap day
  // 253402300799 is one second before kEnd, so it is the last instant that still has a four-digit
  // year.
  EXPECT_EQ(utcText(253402300799), "9999-12-31T23:59:59Z");
  EXPECT_EQ(utcText(253402300800), "");
  EXPECT_EQ(utcText(-1), "");
}

TEST(TimeText, FileTimes) {
  EXPECT_EQ(fileTimeText(116444736000000000ULL), "1970-01-01T00:00:00Z");
  // The fraction of a second is dropped, never rounded up.
  EXPECT_EQ(fileTimeText(133537700969999999ULL), "2024-03-01T12:34:56Z");
  EXPECT_EQ(fileTimeText(0), "");
  EXPECT_EQ(fileTimeText(116444735999999999ULL), "");  // before 1970
  // UINT64_MAX falls far after 9999 and is rejected before utcText is reached.
  EXPECT_EQ(fileTimeText(UINT64_MAX), "");
}

// Fills the value with 0xEE so that a decoder reading the wrong offset sees a nonzero, different
// time rather than zeros.
std::vector<std::uint8_t> at(std::size_t size, std::size_t offset, std::uint64_t ft) {
  std::vector<std::uint8_t> d(size, 0xEE);
  for (std::size_t i = 0; i < 8; ++i) d[offset + i] = static_cast<std::uint8_t>(ft >> (8 * i));
  return d;
}

TEST(TimeText, ValueLayouts) {
  // This is 1709296496 Unix seconds plus 11644473600, times 10^7 ticks.
  constexpr std::uint64_t kMarch = 133537700960000000ULL;  // 2024-03-01T12:34:56Z
  struct Case {
    const char* name;
    std::string got;
    std::string want;
  };
  // The 16-byte case puts a valid time at offset 8, so only the 72-byte rule turns it away. The
  // DWORD and string cases carry good bytes, so only the type check rejects them.
  const Case cases[] = {
      {"bam, 24 bytes", bamLastRun(kRegBinary, at(24, 0, kMarch)), "2024-03-01T12:34:56Z"},
      {"bam, exactly 8 bytes", bamLastRun(kRegBinary, at(8, 0, kMarch)), "2024-03-01T12:34:56Z"},
      {"bam, 7 bytes", bamLastRun(kRegBinary, std::vector<std::uint8_t>(7, 1)), ""},
      {"bam, empty", bamLastRun(kRegBinary, {}), ""},
      {"bam, a DWORD", bamLastRun(kRegDword, at(8, 0, kMarch)), ""},
      {"userassist, 72 bytes", userAssistLastRun(kRegBinary, at(72, 60, kMarch)),
       "2024-03-01T12:34:56Z"},
      {"userassist, 71 bytes", userAssistLastRun(kRegBinary, at(71, 60, kMarch)), ""},
      {"userassist, older 16-byte layout", userAssistLastRun(kRegBinary, at(16, 8, kMarch)), ""},
      {"userassist, a string", userAssistLastRun(kRegSz, at(72, 60, kMarch)), ""},
      {"userassist, never run", userAssistLastRun(kRegBinary, at(72, 60, 0)), ""},
      {"offset past the end", fileTimeAt(at(8, 0, kMarch), 9), ""},
  };
  // Each case is evaluated when the table is built, and the name is printed only on failure.
  for (const Case& c : cases) EXPECT_EQ(c.got, c.want) << c.name;
}

}  // namespace
}  // namespace ostriva::winsys
