// Case mapping and character classes from the generated Unicode tables.
#include <cstddef>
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

// Index of the last element whose key is <= key (the first element's key
// must be <= every key asked for). Branch-free halving: the loop runs
// log2(n) times whatever the data, and the compiler turns the step into a
// conditional move, which beats std::upper_bound's unpredictable branches.
template <class T, std::size_t N, class Key>
std::size_t lastNotAbove(const T (&table)[N], std::uint32_t key, Key keyOf) {
  std::size_t base = 0;
  std::size_t n = N;
  while (n > 1) {
    const std::size_t half = n / 2;
    base = keyOf(table[base + half]) <= key ? base + half : base;
    n -= half;
  }
  return base;
}

char32_t applyCase(char32_t cp, Mapping which) {
  if (cp < kCaseRanges[0].lo || cp > std::end(kCaseRanges)[-1].hi) return cp;
  // The last run starting at or before cp; cp maps only if the run reaches it.
  const CaseRange& r =
      kCaseRanges[lastNotAbove(kCaseRanges, cp, [](const CaseRange& c) { return c.lo; })];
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
  const std::size_t i = lastNotAbove(kClassRanges, key, [](std::uint32_t e) { return e; });
  return static_cast<std::uint8_t>(kClassRanges[i] & 0xFF);
}

}  // namespace detail
}  // namespace ostriva::text
