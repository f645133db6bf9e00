// Case mapping and character classes from the generated Unicode tables.
#include <algorithm>
#include <cstdint>
#include <iterator>

#include "internal/text/text.h"

namespace ostriva::text {
namespace {

#include "internal/text/unicode_tables.inc"

static_assert(kClassLetter == detail::kLetterBit && kClassDigit == detail::kDigitBit &&
                  kClassPrint == detail::kPrintBit && kClassSpace == detail::kSpaceBit,
              "text.h and the generated tables disagree on the class bits");

enum Mapping { kLower, kUpper, kFold };

char32_t applyCase(char32_t cp, Mapping which) {
  // Last run starting at or before cp.
  const auto* it = std::upper_bound(std::begin(kCaseRanges), std::end(kCaseRanges), cp,
                                    [](char32_t c, const CaseRange& r) { return c < r.lo; });
  if (it == std::begin(kCaseRanges)) return cp;
  const CaseRange& r = *(it - 1);
  if (cp > r.hi) return cp;
  const std::int32_t rule = which == kLower ? r.lower : which == kUpper ? r.upper : r.fold;
  switch (rule) {
    case kAltFirst:
      return r.lo + ((cp - r.lo) & ~char32_t{1});
    case kAltSecond:
      return r.lo + ((cp - r.lo) | char32_t{1});
    default:
      return static_cast<char32_t>(static_cast<std::int32_t>(cp) + rule);
  }
}

}  // namespace

namespace detail {

char32_t toLowerTable(char32_t cp) { return applyCase(cp, kLower); }
char32_t toUpperTable(char32_t cp) { return applyCase(cp, kUpper); }
char32_t foldCaseTable(char32_t cp) { return applyCase(cp, kFold); }

std::uint8_t classBits(char32_t cp) {
  if (cp > 0x10FFFF) return 0;
  // Entries are (start << 8) | bits, so the last entry not above
  // (cp << 8) | 0xFF is the run holding cp. The first entry starts at 0.
  const std::uint32_t key = (static_cast<std::uint32_t>(cp) << 8) | 0xFF;
  const auto* it = std::upper_bound(std::begin(kClassRanges), std::end(kClassRanges), key);
  return static_cast<std::uint8_t>(*(it - 1) & 0xFF);
}

}  // namespace detail
}  // namespace ostriva::text
