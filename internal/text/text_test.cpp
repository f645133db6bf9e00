/*
 * Tests the text utilities in three ways: tables of known inputs and outputs, random inputs
 * checked against a second way of computing the same answer, and the number of heap allocations
 * each call makes. A replacement global operator new bumps an atomic counter. allocationsOf reads
 * that counter before and after one call, so everything inside the measured lambda counts toward
 * the total. The random tests use std::mt19937 with fixed seeds, so every run feeds the same
 * inputs. The hex and hex16 helpers print raw bytes or code units, so a failure shows exactly what
 * differed.
 */
#include "internal/text/text.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <random>
#include <string>
#include <vector>

// Counts heap allocations so the tests can hold the text functions to "one
// allocation: the result".
namespace {
// Incremented by every operator new call; the tests read it on the same thread that allocates, so
// relaxed increments still give an exact count there.
std::atomic<long> gAllocations{0};
}  // namespace

// Replaces the plain global operator new, which std::allocator uses, so std::string and
// std::u16string buffers are counted here.
void* operator new(std::size_t n) {
  gAllocations.fetch_add(1, std::memory_order_relaxed);
  // std::malloc(0) may return null; asking for one byte instead keeps a zero-size request from
  // being taken as failure and throwing bad_alloc.
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
// Every block comes from std::malloc, so both the unsized and the sized delete release it with
// std::free; the size argument is ignored.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace ostriva::text {
namespace {

// Renders bytes as lowercase two-digit hex separated by spaces, so "\xc3\xa9" becomes "c3 a9";
// comparing these forms makes a failed EXPECT_EQ show NUL and invalid bytes plainly.
std::string hex(std::string_view s) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  // Reading each byte as unsigned char keeps c >> 4 within 0..15 for bytes at or above 0x80, so it
  // always indexes inside kDigits.
  for (unsigned char c : s) {
    if (!out.empty()) out.push_back(' ');
    out.push_back(kDigits[c >> 4]);
    out.push_back(kDigits[c & 15]);
  }
  return out;
}

// Same idea for UTF-16: four hex digits per unit, so {0xD83D, 0xDE00} prints as "d83d de00".
std::string hex16(std::u16string_view s) {
  std::string out;
  // Eight bytes hold the worst case of a space, four digits (a unit is at most 0xFFFF) and the
  // terminating NUL.
  char buf[8];
  for (char16_t u : s) {
    std::snprintf(buf, sizeof buf, "%s%04x", out.empty() ? "" : " ", static_cast<unsigned>(u));
    out += buf;
  }
  return out;
}

// ---------------------------------------------------------------- UTF-8

struct DecodeCase {
  // Input bytes; cp and len are the code point and byte count that decodeRune, or decodeLastRune
  // at the end, must report for them.
  std::string in;
  char32_t cp;
  std::size_t len;
};

// Every row decodes from offset 0. Valid rows sit at both ends of each length class. Every invalid
// row must give U+FFFD with length 1, so a caller stepping by len resumes at the very next byte.
TEST(DecodeRune, ValidAndInvalidSequences) {
  const DecodeCase cases[] = {
      {std::string("\0", 1), 0, 1},
      {"a", U'a', 1},
      {"\x7f", 0x7F, 1},
      {"\xc2\x80", 0x80, 2},
      {"\xdf\xbf", 0x7FF, 2},
      {"\xe0\xa0\x80", 0x800, 3},
      {"\xed\x9f\xbf", 0xD7FF, 3},
      {"\xee\x80\x80", 0xE000, 3},
      {"\xef\xbf\xbd", 0xFFFD, 3},
      {"\xef\xbf\xbf", 0xFFFF, 3},
      {"\xf0\x90\x80\x80", 0x10000, 4},
      {"\xf0\x9f\x98\x80", 0x1F600, 4},
      {"\xf4\x8f\xbf\xbf", 0x10FFFF, 4},
      {"\xc3\xa9z", 0xE9, 2},  // trailing bytes are not consumed
      // Invalid: every case consumes exactly one byte.
      {"\x80", kReplacement, 1},
      {"\xbf", kReplacement, 1},
      {"\xc0\x80", kReplacement, 1},          // overlong NUL
      {"\xc1\xbf", kReplacement, 1},          // overlong U+007F
      {"\xe0\x80\x80", kReplacement, 1},      // overlong 3-byte
      {"\xe0\x9f\xbf", kReplacement, 1},      // overlong U+07FF
      {"\xf0\x80\x80\x80", kReplacement, 1},  // overlong 4-byte
      {"\xf0\x8f\xbf\xbf", kReplacement, 1},  // overlong U+FFFF
      {"\xed\xa0\x80", kReplacement, 1},      // U+D800
      {"\xed\xbf\xbf", kReplacement, 1},      // U+DFFF
      {"\xf4\x90\x80\x80", kReplacement, 1},  // U+110000
      {"\xf5\x80\x80\x80", kReplacement, 1},
      {"\xf7\xbf\xbf\xbf", kReplacement, 1},
      {"\xf8\x88\x80\x80\x80", kReplacement, 1},
      {"\xfe", kReplacement, 1},
      {"\xff", kReplacement, 1},
      {"\xc2", kReplacement, 1},              // truncated
      {"\xe2\x82", kReplacement, 1},          // truncated
      {"\xf0\x9f\x98", kReplacement, 1},      // truncated
      {"\xc2\x41", kReplacement, 1},          // continuation missing
      {"\xe2\x28\xa1", kReplacement, 1},      // bad second byte
      {"\xe2\x82\x28", kReplacement, 1},      // bad third byte
      {"\xf0\x9f\x98\x28", kReplacement, 1},  // bad fourth byte
  };
  for (const auto& c : cases) {
    const Rune r = decodeRune(c.in, 0);
    EXPECT_EQ(r.cp, c.cp) << hex(c.in);
    EXPECT_EQ(r.len, c.len) << hex(c.in);
  }
}

// s is 'a', a two-byte e-acute, then a truncated three-byte lead. Offset 2 starts mid-sequence,
// offset 3 is at the truncation, and s.size() must report length 0, the signal loops use to stop.
TEST(DecodeRune, AtAnOffsetAndAtTheEnd) {
  const std::string s = "a\xc3\xa9\xe2\x82";
  EXPECT_EQ(decodeRune(s, 1).cp, 0xE9u);
  EXPECT_EQ(decodeRune(s, 1).len, 2u);
  EXPECT_EQ(decodeRune(s, 2).len, 1u);  // a lone continuation byte
  EXPECT_EQ(decodeRune(s, 3).cp, kReplacement);
  EXPECT_EQ(decodeRune(s, 3).len, 1u);
  EXPECT_EQ(decodeRune(s, s.size()).len, 0u);
  EXPECT_EQ(decodeRune("", 0).len, 0u);
}

// Each row decodes backwards from the end of its text. A valid tail must be taken whole. Any tail
// that forward decoding would reject, even one with a valid-looking lead, must come back as a
// single U+FFFD byte.
TEST(DecodeLastRune, Table) {
  const DecodeCase cases[] = {
      {"a", U'a', 1},
      {"xy", U'y', 1},
      {"\xc2\x80", 0x80, 2},
      {"a\xc3\xa9", 0xE9, 2},
      {"\xf0\x9f\x98\x80", 0x1F600, 4},
      {"\xf4\x8f\xbf\xbf", 0x10FFFF, 4},
      {"a\x80", kReplacement, 1},
      {"\xc3", kReplacement, 1},
      {"\xe2\x82", kReplacement, 1},              // truncated
      {"\xf0\x9f\x98\x80\x80", kReplacement, 1},  // one continuation too many
      {"\x80\x80\x80\x80\x80", kReplacement, 1},
      {"\xed\xa0\x80", kReplacement, 1},      // encoded surrogate
      {"\xc0\xaf", kReplacement, 1},          // overlong
      {"\xf4\x90\x80\x80", kReplacement, 1},  // above U+10FFFF
  };
  for (const auto& c : cases) {
    const Rune r = decodeLastRune(c.in, c.in.size());
    EXPECT_EQ(r.cp, c.cp) << hex(c.in);
    EXPECT_EQ(r.len, c.len) << hex(c.in);
  }
  // `end` bounds the look: the rune ending at 3 is the e-acute, not the emoji.
  const std::string s = "a\xc3\xa9\xf0\x9f\x98\x80";
  // With end 3 the cut text is "a" plus e-acute: backing up from index 2 stops at the lead at 1,
  // and decoding from 1 gives length 2, ending at 3, so it is accepted. With end 5, backing up
  // reaches the four-byte lead at 3, but only two bytes remain before 5. That decode fails with
  // length 1, 3 + 1 is not 5, so U+FFFD comes back.
  EXPECT_EQ(decodeLastRune(s, 3).cp, 0xE9u);
  EXPECT_EQ(decodeLastRune(s, 5).cp, kReplacement);  // inside the emoji
}

// Random byte soup biased towards the bytes that make UTF-8 hard.
std::string randomBytes(std::mt19937& rng, std::size_t n) {
  // Each byte is drawn uniformly from this fixed pool, so the pool's contents set the mix; the
  // result is exactly n bytes long.
  static constexpr unsigned char kPool[] = {'a',  'Z',  ' ',  0x00, 0x7f, 0x80, 0x8f, 0x90,
                                            0x9f, 0xa0, 0xbf, 0xc0, 0xc1, 0xc2, 0xc3, 0xdf,
                                            0xe0, 0xe2, 0xed, 0xef, 0xf0, 0xf4, 0xf5, 0xff};
  std::uniform_int_distribution<std::size_t> pick(0, sizeof kPool - 1);
  std::string s;
  for (std::size_t i = 0; i < n; ++i) s.push_back(static_cast<char>(kPool[pick(rng)]));
  return s;
}

// Splits each random string into runes twice, forward with decodeRune and backward with
// decodeLastRune, and requires identical code points and lengths in the same order. round % 24
// gives lengths 0..23, covering the empty string and runs longer than the four-byte lookback.
TEST(DecodeRune, BackwardDecodingMatchesForward) {
  std::mt19937 rng(20240611);
  for (int round = 0; round < 3000; ++round) {
    const std::string s = randomBytes(rng, round % 24);
    std::vector<Rune> forward;
    for (std::size_t i = 0; i < s.size();) {
      forward.push_back(decodeRune(s, i));
      // A length of 0 would stall this loop; asserting at least 1 turns that into a failure
      // instead.
      ASSERT_GE(forward.back().len, 1u);
      i += forward.back().len;
    }
    std::vector<Rune> backward;
    for (std::size_t end = s.size(); end > 0;) {
      // Inserting at the front keeps backward in forward order, so the two vectors compare index
      // by index.
      backward.insert(backward.begin(), decodeLastRune(s, end));
      ASSERT_GE(backward.front().len, 1u);
      end -= backward.front().len;
    }
    ASSERT_EQ(forward.size(), backward.size()) << hex(s);
    for (std::size_t i = 0; i < forward.size(); ++i) {
      EXPECT_EQ(forward[i].cp, backward[i].cp) << hex(s);
      EXPECT_EQ(forward[i].len, backward[i].len) << hex(s);
    }
  }
}

// Each encoding is appended after "<", which checks that appendRune appends and never overwrites;
// code points that are not scalar values must come out as the three bytes of U+FFFD.
TEST(AppendRune, EncodingsAtTheLengthBoundaries) {
  const struct {
    char32_t cp;
    std::string out;
  } cases[] = {
      {0, std::string("\0", 1)},
      {0x7F, "\x7f"},
      {0x80, "\xc2\x80"},
      {0x7FF, "\xdf\xbf"},
      {0x800, "\xe0\xa0\x80"},
      {0xD7FF, "\xed\x9f\xbf"},
      {0xFFFF, "\xef\xbf\xbf"},
      {0x10000, "\xf0\x90\x80\x80"},
      {0x10FFFF, "\xf4\x8f\xbf\xbf"},
      // Not scalar values: written as U+FFFD.
      {0xD800, "\xef\xbf\xbd"},
      {0xDFFF, "\xef\xbf\xbd"},
      {0x110000, "\xef\xbf\xbd"},
      {0xFFFFFFFF, "\xef\xbf\xbd"},
  };
  for (const auto& c : cases) {
    std::string out = "<";
    appendRune(out, c.cp);
    EXPECT_EQ(out, "<" + c.out) << std::hex << static_cast<std::uint32_t>(c.cp);
  }
}

// Round-trips every scalar value through appendRune and decodeRune, reporting only the first
// mismatch instead of up to a million failures.
TEST(AppendRune, EveryScalarValueDecodesBack) {
  std::string buf;
  for (char32_t cp = 0; cp <= 0x10FFFF; ++cp) {
    // Surrogates are skipped because appendRune writes them as U+FFFD, which can never decode back
    // to the input.
    if (cp >= 0xD800 && cp <= 0xDFFF) continue;
    buf.clear();
    appendRune(buf, cp);
    const Rune r = decodeRune(buf, 0);
    if (r.cp != cp || r.len != buf.size()) {
      ADD_FAILURE() << std::hex << static_cast<std::uint32_t>(cp) << " -> " << hex(buf);
      return;
    }
  }
}

// ---------------------------------------------------------------- UTF-16

TEST(Utf16, FromUtf8) {
  // Each invalid UTF-8 byte becomes its own U+FFFD unit because decoding consumes one byte per
  // failure: a truncated three-byte sequence yields two, an encoded surrogate three, and the
  // six-byte surrogate pair six.
  const struct {
    std::string in;
    std::u16string out;
  } cases[] = {
      {"", u""},
      {"abc", u"abc"},
      {"\xc3\xa9", {0x00E9}},
      {"\xe2\x82\xac", {0x20AC}},
      {"\xef\xbf\xbd", {0xFFFD}},
      {"\xf0\x90\x80\x80", {0xD800, 0xDC00}},
      {"\xf0\x9f\x98\x80", {0xD83D, 0xDE00}},
      {"\xf4\x8f\xbf\xbf", {0xDBFF, 0xDFFF}},
      {"\xff", {0xFFFD}},
      {"a\xe2\x82z", {u'a', 0xFFFD, 0xFFFD, u'z'}},  // truncated
      {"\xc0\xaf", {0xFFFD, 0xFFFD}},                // overlong
      {"\xed\xa0\x80", {0xFFFD, 0xFFFD, 0xFFFD}},    // encoded surrogate
      {"\xed\xa0\xbd\xed\xb8\x80", {0xFFFD, 0xFFFD, 0xFFFD, 0xFFFD, 0xFFFD, 0xFFFD}},  // CESU-8
      {"\xf4\x90\x80\x80", {0xFFFD, 0xFFFD, 0xFFFD, 0xFFFD}},  // above U+10FFFF
  };
  for (const auto& c : cases) EXPECT_EQ(hex16(toUtf16(c.in)), hex16(c.out)) << hex(c.in);
}

// Unpaired surrogates each become U+FFFD. A high surrogate pairs only with the unit right after
// it, so in {0xD83D, 0xD83D, 0xDE00} the first is lone and the second forms the pair.
TEST(Utf16, ToUtf8) {
  const struct {
    std::u16string in;
    std::string out;
  } cases[] = {
      {u"", ""},
      {u"abc", "abc"},
      {{0x0000}, std::string("\0", 1)},
      {{0x00E9}, "\xc3\xa9"},
      {{0x0800}, "\xe0\xa0\x80"},
      {{0xFFFF}, "\xef\xbf\xbf"},
      {{0xD83D, 0xDE00}, "\xf0\x9f\x98\x80"},
      {{0xDBFF, 0xDFFF}, "\xf4\x8f\xbf\xbf"},
      {{0xD83D}, "\xef\xbf\xbd"},                      // lone high surrogate at the end
      {{0xDE00}, "\xef\xbf\xbd"},                      // lone low surrogate
      {{0xDE00, 0xD83D}, "\xef\xbf\xbd\xef\xbf\xbd"},  // pair in the wrong order
      {{0xD83D, u'a'},
       "\xef\xbf\xbd"
       "a"},                                                       // high then not-low
      {{0xD83D, 0xD83D, 0xDE00}, "\xef\xbf\xbd\xf0\x9f\x98\x80"},  // second high pairs
      {{u'x', 0xDC00, u'y'}, "x\xef\xbf\xbdy"},
  };
  for (const auto& c : cases) EXPECT_EQ(hex(fromUtf16(c.in)), hex(c.out)) << hex16(c.in);
}

// All scalar values joined into one text, so a single conversion each way covers every code point.
TEST(Utf16, EveryScalarValueRoundTrips) {
  std::string all;
  for (char32_t cp = 0; cp <= 0x10FFFF; ++cp) {
    if (cp < 0xD800 || cp > 0xDFFF) appendRune(all, cp);
  }
  const std::u16string wide = toUtf16(all);
  // The BMP has 0x10000 code points less 0x800 surrogates, each one unit; the 0x100000
  // supplementary values take two units each.
  EXPECT_EQ(wide.size(), 0x10000u - 0x800u + 2 * 0x100000u);  // BMP units + pairs
  // EXPECT_TRUE on == keeps a failure from printing a multi-megabyte string.
  EXPECT_TRUE(fromUtf16(wide) == all);
}

// ---------------------------------------------------------------- case

TEST(Case, SingleCodePoints) {
  // Expected toLower, toUpper and foldCase per code point. The ASCII neighbours of the letter
  // ranges test the edges of the branch-free ASCII check, and values past U+10FFFF must come back
  // unchanged.
  const struct {
    char32_t cp, lower, upper, fold;
  } cases[] = {
      {U'A', U'a', U'A', U'a'},
      {U'z', U'z', U'Z', U'z'},
      {U'@', U'@', U'@', U'@'},
      {U'[', U'[', U'[', U'['},
      {U'`', U'`', U'`', U'`'},
      {U'{', U'{', U'{', U'{'},
      {0x00C0, 0x00E0, 0x00C0, 0x00E0},  // À
      {0x00D7, 0x00D7, 0x00D7, 0x00D7},  // × between the Latin-1 letters
      {0x00DF, 0x00DF, 0x00DF, 0x00DF},  // ß: no simple upper case, folds to itself
      {0x00FF, 0x00FF, 0x0178, 0x00FF},  // ÿ
      {0x0130, U'i', 0x0130, 0x0130},    // İ: only full/Turkic foldings
      {0x0131, 0x0131, U'I', 0x0131},    // ı
      {0x017F, 0x017F, U'S', U's'},      // ſ long s
      {0x01C4, 0x01C6, 0x01C4, 0x01C6},  // Ǆ
      {0x01C5, 0x01C6, 0x01C4, 0x01C6},  // ǅ title case
      {0x01C6, 0x01C6, 0x01C4, 0x01C6},  // ǆ
      {0x03A3, 0x03C3, 0x03A3, 0x03C3},  // Σ
      {0x03C2, 0x03C2, 0x03A3, 0x03C3},  // ς final sigma
      {0x03C3, 0x03C3, 0x03A3, 0x03C3},  // σ
      {0x0100, 0x0101, 0x0100, 0x0101},  // alternating pairs
      {0x0101, 0x0101, 0x0100, 0x0101},
      {0x012E, 0x012F, 0x012E, 0x012F},
      {0x0139, 0x013A, 0x0139, 0x013A},      // pairs starting at an odd code point
      {0x023A, 0x2C65, 0x023A, 0x2C65},      // Ⱥ lowers to a longer encoding
      {0x1E9E, 0x00DF, 0x1E9E, 0x00DF},      // ẞ
      {0x212A, U'k', 0x212A, U'k'},          // Kelvin sign
      {0x2126, 0x03C9, 0x2126, 0x03C9},      // Ohm sign
      {0x10400, 0x10428, 0x10400, 0x10428},  // Deseret
      {0x1E922, 0x1E922, 0x1E900, 0x1E922},  // Adlam small alif
      {0x4E00, 0x4E00, 0x4E00, 0x4E00},
      {0xD800, 0xD800, 0xD800, 0xD800},
      {0x110000, 0x110000, 0x110000, 0x110000},
      {0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF},
  };
  for (const auto& c : cases) {
    // All three expectations share the row, so the trace tags each failure with the code point in
    // hex.
    SCOPED_TRACE(testing::Message() << std::hex << static_cast<std::uint32_t>(c.cp));
    EXPECT_EQ(toLower(c.cp), c.lower);
    EXPECT_EQ(toUpper(c.cp), c.upper);
    EXPECT_EQ(foldCase(c.cp), c.fold);
  }
}

TEST(Case, WholeTexts) {
  // Several rows change byte length, exercising mapText's resize. For the two-byte Ⱥ, the result
  // starts at 2 bytes; the mapping needs 3, the rest measures 0, and the result grows to max(2, 0
  // + 3 + 0) = 3. For "\xe2\x82", each byte becomes three bytes of U+FFFD: 3 at the first, plus 3
  // measured for the rest, gives 6.
  const struct {
    std::string in, lower, upper;
  } cases[] = {
      {"", "", ""},
      {"HELLO World 123_@[`{~", "hello world 123_@[`{~", "HELLO WORLD 123_@[`{~"},
      {"C:\\Users\\PLAYER\\AppData\\Local\\FiveM\\FiveM.app\\plugins\\Cheat.DLL",
       "c:\\users\\player\\appdata\\local\\fivem\\fivem.app\\plugins\\cheat.dll",
       "C:\\USERS\\PLAYER\\APPDATA\\LOCAL\\FIVEM\\FIVEM.APP\\PLUGINS\\CHEAT.DLL"},
      {"\xc4\xb0stanbul", "istanbul", "\xc4\xb0STANBUL"},  // İ shrinks to one byte
      {"\xc4\xb1I", "\xc4\xb1i", "II"},                    // ı
      {"\xce\xa3\xce\x91\xce\xa3", "\xcf\x83\xce\xb1\xcf\x83", "\xce\xa3\xce\x91\xce\xa3"},  // ΣΑΣ
      {"\xcf\x82", "\xcf\x82", "\xce\xa3"},                                                  // ς
      {"stra\xc3\x9f"
       "e",
       "stra\xc3\x9f"
       "e",
       "STRA\xc3\x9f"
       "E"},                                                         // ß has no simple upper
      {"\xc7\x85", "\xc7\x86", "\xc7\x84"},                          // ǅ
      {"\xe2\x84\xaa", "k", "\xe2\x84\xaa"},                         // Kelvin: 3 bytes -> 1
      {"\xc8\xba", "\xe2\xb1\xa5", "\xc8\xba"},                      // Ⱥ: 2 bytes -> 3
      {"\xf0\x90\x90\x80", "\xf0\x90\x90\xa8", "\xf0\x90\x90\x80"},  // Deseret
      {"A\xff"
       "B",
       "a\xef\xbf\xbd"
       "b",
       "A\xef\xbf\xbd"
       "B"},  // invalid byte -> U+FFFD
      {"\xe2\x82", "\xef\xbf\xbd\xef\xbf\xbd", "\xef\xbf\xbd\xef\xbf\xbd"},
  };
  for (const auto& c : cases) {
    // Compared as hex so that a length change or a stray byte is visible in the message.
    EXPECT_EQ(hex(lower(c.in)), hex(c.lower)) << c.in;
    EXPECT_EQ(hex(upper(c.in)), hex(c.upper)) << c.in;
  }
}

// The whole-text forms have their own ASCII paths (eight bytes at a time);
// they must agree with mapping rune by rune at every length and alignment.
TEST(Case, WholeTextsAgreeWithRuneMapping) {
  std::mt19937 rng(77);
  // Pieces mix ASCII letters and their range-edge neighbours with multi-byte letters that shrink
  // or grow under mapping, plus invalid and truncated bytes.
  const std::string pieces[] = {"A",
                                "Z",
                                "a",
                                "z",
                                "@",
                                "[",
                                "`",
                                "{",
                                "\x7f",
                                "0",
                                " ",
                                "\xc3\x80",
                                "\xc4\xb0",
                                "\xe2\x84\xaa",
                                "\xf0\x90\x90\x80",
                                "\xff",
                                "\xe2\x82",
                                "\xc8\xba"};
  std::uniform_int_distribution<std::size_t> pick(0, std::size(pieces) - 1);
  std::uniform_int_distribution<int> asciiOnly(0, 3);
  for (int round = 0; round < 4000; ++round) {
    std::string s;
    // Three rounds in four use ASCII only, so runs reach the eight-byte word path; the others mix
    // in pieces that force the per-rune path at varying offsets.
    const bool ascii = asciiOnly(rng) != 0;
    // n cycles through 0..40, crossing several word boundaries; the last piece may overshoot n by
    // up to three bytes.
    const std::size_t n = static_cast<std::size_t>(round % 41);
    while (s.size() < n) {
      const std::string& p = pieces[pick(rng)];
      // Every multi-byte or invalid piece starts with a byte of 0x80 or more, so the first byte
      // alone decides whether to skip it.
      if (ascii && static_cast<unsigned char>(p[0]) >= 0x80) continue;
      s += p;
    }
    std::string wantLower, wantUpper;
    // Reference result: decode each rune, map it singly and append it; mapText must produce the
    // same bytes.
    for (std::size_t i = 0; i < s.size();) {
      const Rune r = decodeRune(s, i);
      appendRune(wantLower, toLower(r.cp));
      appendRune(wantUpper, toUpper(r.cp));
      i += r.len;
    }
    ASSERT_EQ(hex(lower(s)), hex(wantLower)) << hex(s);
    ASSERT_EQ(hex(upper(s)), hex(wantUpper)) << hex(s);
  }
  // Every ASCII byte at every position of a word.
  for (int b = 0; b < 0x80; ++b) {
    // Places one ASCII byte at each of 20 positions in '.' filler. That is two full words and a
    // four-byte tail, so every byte lane of the word path and the tail path is checked.
    // flipCaseAscii must change only letters in its range.
    for (std::size_t pos = 0; pos < 20; ++pos) {
      std::string s(20, '.');
      s[pos] = static_cast<char>(b);
      std::string want = s;
      want[pos] = static_cast<char>(toLower(static_cast<char32_t>(b)));
      ASSERT_EQ(lower(s), want) << b << " at " << pos;
      want[pos] = static_cast<char>(toUpper(static_cast<char32_t>(b)));
      ASSERT_EQ(upper(s), want) << b << " at " << pos;
    }
  }
}

// Each row is checked both ways round. For "\xe2\x82" against "\xe2", both sides decode U+FFFD of
// length 1, then b is used up while a still has a byte, so the result is false.
TEST(Case, EqualFold) {
  const struct {
    std::string a, b;
    bool equal;
  } cases[] = {
      {"", "", true},
      {"Go", "GO", true},
      {"fiveM.exe", "FIVEM.EXE", true},
      {"abc", "abd", false},
      {"abc", "abcd", false},
      {"abcd", "abc", false},
      {"@", "`", false},  // differ by 0x20 but are not letters
      {"[", "{", false},
      {"\xe2\x84\xaa", "k", true},  // Kelvin sign, different byte lengths
      {"\xe2\x84\xaa", "K", true},
      {"a\xe2\x84\xaa"
       "b",
       "AKB", true},
      {"\xc5\xbf", "S", true},             // ſ
      {"\xce\xa3", "\xcf\x82", true},      // Σ and ς
      {"\xcf\x83", "\xcf\x82", true},      // σ and ς
      {"\xc7\x85", "\xc7\x84", true},      // ǅ and Ǆ
      {"\xc7\x85", "\xc7\x86", true},      // ǅ and ǆ
      {"\xc3\x9f", "ss", false},           // full folding only
      {"\xc3\x9f", "\xe1\xba\x9e", true},  // ß and ẞ
      {"\xc4\xb0", "i", false},            // İ only folds in Turkic/full forms
      {"\xc4\xb1", "I", false},            // ı
      {"\xc3\xa9", "\xc3\x89", true},      // é É
      {"\xc3\xa9", "e", false},
      {"\xff", "\xef\xbf\xbd", true},  // invalid bytes compare as U+FFFD
      {"\xe2\x82", "\xe2", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(equalFold(c.a, c.b), c.equal) << hex(c.a) << " vs " << hex(c.b);
    EXPECT_EQ(equalFold(c.b, c.a), c.equal) << hex(c.b) << " vs " << hex(c.a);
  }
}

// ---------------------------------------------------------------- classes

TEST(Classes, Samples) {
  // Samples on both sides of 0x80, which exercise the inline ASCII checks and the table lookups,
  // including excluded controls and separators, ranged entries such as CJK and Hangul, and values
  // past U+10FFFF with no class.
  const struct {
    char32_t cp;
    bool letter, digit, space, print;
  } cases[] = {
      {U'a', true, false, false, true},
      {U'Z', true, false, false, true},
      {U'5', false, true, false, true},
      {U' ', false, false, true, true},
      {U'\t', false, false, true, false},
      {U'\n', false, false, true, false},
      {U'\v', false, false, true, false},
      {U'\f', false, false, true, false},
      {U'\r', false, false, true, false},
      {0x1C, false, false, false, false},  // file separator: not white space
      {U'~', false, false, false, true},
      {0x7F, false, false, false, false},
      {0x85, false, false, true, false},     // NEL
      {0xA0, false, false, true, false},     // no-break space
      {0xAD, false, false, false, false},    // soft hyphen (format)
      {0xAA, true, false, false, true},      // ª
      {0x0660, false, true, false, true},    // Arabic-Indic zero
      {0x00B2, false, false, false, true},   // superscript two: No, not Nd
      {0x2160, false, false, false, true},   // Roman numeral one: Nl
      {0x0300, false, false, false, true},   // combining grave: Mn
      {0x1680, false, false, true, false},   // Ogham space mark
      {0x180E, false, false, false, false},  // Mongolian vowel separator
      {0x200B, false, false, false, false},  // zero width space
      {0x2028, false, false, true, false},
      {0x3000, false, false, true, false},
      {0x4E00, true, false, false, true},
      {0x9FFF, true, false, false, true},  // inside the CJK First>/Last> range
      {0xAC00, true, false, false, true},  // Hangul range
      {0xD800, false, false, false, false},
      {0xE000, false, false, false, false},  // private use
      {0xFEFF, false, false, false, false},
      {0xFFFD, false, false, false, true},
      {0xFFFE, false, false, false, false},
      {0x1D7CE, false, true, false, true},  // mathematical bold zero
      {0x1F600, false, false, false, true},
      {0x20000, true, false, false, true},
      {0xE0001, false, false, false, false},
      {0x10FFFF, false, false, false, false},
      {0x110000, false, false, false, false},
      {0xFFFFFFFF, false, false, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << static_cast<std::uint32_t>(c.cp));
    EXPECT_EQ(isLetter(c.cp), c.letter);
    EXPECT_EQ(isDigit(c.cp), c.digit);
    EXPECT_EQ(isSpace(c.cp), c.space);
    EXPECT_EQ(isPrint(c.cp), c.print);
  }
}

// Invalid bytes decode as U+FFFD, which is not white space, so they stop trimming from either
// side; a truncated U+3000 at the end reads backwards as one bad byte and is kept.
TEST(TrimSpace, Table) {
  const struct {
    std::string in, out;
  } cases[] = {
      {"", ""},
      {"   ", ""},
      {"abc", "abc"},
      {" \t\n\v\f\rabc \r\n", "abc"},
      {"  a b  ", "a b"},
      {"\xe3\x80\x80x\xe2\x80\x83", "x"},                          // U+3000, U+2003
      {"\xc2\xa0\xc2\x85x\xe2\x80\xa8", "x"},                      // NBSP, NEL, U+2028
      {"\xe2\x80\x8bx\xe2\x80\x8b", "\xe2\x80\x8bx\xe2\x80\x8b"},  // U+200B is no space
      {"\x1cx\x1f", "\x1cx\x1f"},                                  // nor are the separators
      {" \xff x \xff ", "\xff x \xff"},                            // invalid bytes stop trimming
      {"x\xe3\x80", "x\xe3\x80"},                                  // truncated U+3000 is kept
      {"x \xe3\x80\x80", "x"},
      {"\x80\x80\x80\x80 ", "\x80\x80\x80\x80"},
      {"\xe3\x80\x80", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(hex(trimSpace(c.in)), hex(c.out)) << hex(c.in);
}

// Trimming only narrows the view; the result points two bytes into s and is valid only while s
// lives.
TEST(TrimSpace, ReturnsAViewIntoTheInput) {
  const std::string s = "  name  ";
  const std::string_view t = trimSpace(s);
  EXPECT_EQ(t.data(), s.data() + 2);
  EXPECT_EQ(t.size(), 4u);
}

// ---------------------------------------------------------------- quote

TEST(Quote, MatchesPercentQ) {
  const struct {
    std::string in, out;
  } cases[] = {
      {"", R"("")"},
      {"abc", R"("abc")"},
      {"a\"b\\", R"("a\"b\\")"},
      {"it's", R"("it's")"},
      {"\a\b\f\n\r\t\v", R"("\a\b\f\n\r\t\v")"},
      {std::string("\0", 1), R"("\x00")"},
      {"\x01\x1b\x1f", R"("\x01\x1b\x1f")"},
      {"\x7f", R"("\x7f")"},
      {"C:\\Program Files\\x", R"("C:\\Program Files\\x")"},
      {"\xc3\xa9t\xc3\xa9", "\"\xc3\xa9t\xc3\xa9\""},  // printable: copied
      {"\xf0\x9f\x98\x80", "\"\xf0\x9f\x98\x80\""},    // emoji copied
      {"\xef\xbf\xbd", "\"\xef\xbf\xbd\""},            // a real U+FFFD is printable
      {"\xcc\x80", "\"\xcc\x80\""},                    // combining mark
      {"\xc2\x85", R"("\u0085")"},                     // C1 control: \u, not \x
      {"\xc2\xa0", R"("\u00a0")"},
      {"\xc2\xad", R"("\u00ad")"},
      {"\xcd\xb8", R"("\u0378")"},  // unassigned
      {"\xe2\x80\x8b", R"("\u200b")"},
      {"\xe2\x80\xa8", R"("\u2028")"},
      {"\xe3\x80\x80", R"("\u3000")"},
      {"\xee\x80\x80", R"("\ue000")"},
      {"\xef\xbb\xbf", R"("\ufeff")"},
      {"\xef\xbf\xbe", R"("\ufffe")"},
      {"\xf3\xa0\x80\x81", R"("\U000e0001")"},
      {"\xf4\x8f\xbf\xbf", R"("\U0010ffff")"},
      {"\xff", R"("\xff")"},
      {"\xc3", R"("\xc3")"},
      {"\xc3(", R"("\xc3(")"},
      {"\xc0\x80", R"("\xc0\x80")"},
      {"\xed\xa0\x80", R"("\xed\xa0\x80")"},
      {"\xf4\x90\x80\x80", R"("\xf4\x90\x80\x80")"},
      {"\xe2\x82"
       "A",
       R"("\xe2\x82A")"},
      {"a\tb\xff\xc2\xa0\xf0\x9f\x98\x80\"", "\"a\\tb\\xff\\u00a0\xf0\x9f\x98\x80\\\"\""},
  };
  for (const auto& c : cases) EXPECT_EQ(quote(c.in), c.out) << hex(c.in);
}

// ---------------------------------------------------------------- allocation

template <class F>
long allocationsOf(F&& f) {
  // The difference of the global counter across one call of f; anything f allocates counts, so the
  // lambdas hold only the call under test and a size_t accumulator.
  const long before = gAllocations.load();
  f();
  return gAllocations.load() - before;
}

TEST(Allocation, OnlyTheResult) {
  // All long enough to live on the heap.
  const struct {
    const char* what;
    std::string text;
    // The expected count below is 2 when set, otherwise 1.
    bool grows;  // some code point maps to a longer encoding
  } cases[] = {
      {"ascii", "C:\\Users\\Player\\AppData\\Local\\FiveM\\FiveM.app\\data", false},
      {"cyrillic, shrinking",
       "C:\\Users\\\xd0\x98\xd0\xb3\xd1\x80\xd0\xbe\xd0\xba\\\xc4\xb0\xe2\x84\xaa\\\xf0\x9f\x98\x80"
       "\\Local\\FiveM",
       false},
      {"growing",
       "C:\\Users\\\xc8\xba\\AppData\\Local\\FiveM\\\xff"
       "cache\\priv.bin",
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string& s = c.text;
    // Inputs for the measured calls are built here, outside allocationsOf, so their own
    // allocations are not counted.
    const std::string shouted = upper(s);
    const std::string padded = "  " + s + "\t\n";
    const std::u16string wide = toUtf16(s);
    std::size_t sink = 0;
    // The result is sized from the input; growing text may resize it once.
    const long mapped = c.grows ? 2 : 1;
    EXPECT_EQ(allocationsOf([&] { sink += lower(s).size(); }), mapped);
    EXPECT_EQ(allocationsOf([&] { sink += upper(s).size(); }), mapped);
    // toUtf16 reserves s.size() units up front; UTF-16 never needs more units than UTF-8 has
    // bytes, so it never grows.
    EXPECT_EQ(allocationsOf([&] { sink += toUtf16(s).size(); }), 1);
    // fromUtf16 measures the exact byte count first, so its single reserve is the only allocation.
    EXPECT_EQ(allocationsOf([&] { sink += fromUtf16(wide).size(); }), 1);
    // equalFold compares in place and trimSpace returns a view into its input, so neither
    // allocates.
    EXPECT_EQ(allocationsOf([&] { sink += equalFold(s, shouted) ? 1 : 0; }), 0);
    EXPECT_EQ(allocationsOf([&] { sink += trimSpace(padded).size(); }), 0);
    // sink sums every result, and checking it ties each measured call's output to an assertion.
    EXPECT_GT(sink, 0u);
  }
}

}  // namespace
}  // namespace ostriva::text
