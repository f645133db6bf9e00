// Text utilities shared by every package. Texts are UTF-8 in std::string;
// Windows texts are UTF-16 in std::u16string. Case mapping and character
// classes follow Unicode's own data (tables generated from UnicodeData.txt,
// CaseFolding.txt and PropList.txt by gen_unicode_tables.py).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace ostriva::text {

constexpr char32_t kReplacement = 0xFFFD;

// One decoded code point and the number of bytes it took. Invalid UTF-8
// (bad lead byte, truncated or overlong sequence, surrogate, > U+10FFFF)
// decodes as U+FFFD with length 1, so every byte is consumed exactly once.
// Decoding at or past the end gives U+FFFD with length 0.
struct Rune {
  char32_t cp;
  std::size_t len;
};
Rune decodeRune(std::string_view s, std::size_t pos);
// The code point that ends just before `end` (end > 0), decoded the same way.
Rune decodeLastRune(std::string_view s, std::size_t end);
void appendRune(std::string& out, char32_t cp);  // invalid cp -> U+FFFD

// UTF-8 <-> UTF-16. Invalid input (bad UTF-8 bytes, unpaired surrogates)
// becomes U+FFFD; the conversions never fail.
std::u16string toUtf16(std::string_view s);
std::string fromUtf16(std::u16string_view s);

namespace detail {
// Table lookups behind the inline functions below; ASCII never gets here.
char32_t toLowerTable(char32_t cp);
char32_t toUpperTable(char32_t cp);
char32_t foldCaseTable(char32_t cp);
std::uint8_t classBits(char32_t cp);
inline constexpr std::uint8_t kLetterBit = 0x01;
inline constexpr std::uint8_t kDigitBit = 0x02;
inline constexpr std::uint8_t kPrintBit = 0x04;
inline constexpr std::uint8_t kSpaceBit = 0x08;
}  // namespace detail

// Unicode simple case mappings (one code point to one code point).
// ASCII is answered inline without touching the tables: file names are
// mostly ASCII and these run for every character of every name.
inline char32_t toLower(char32_t cp) {
  if (cp < 0x80) return cp + (static_cast<char32_t>(cp - U'A' < 26u) << 5);
  return detail::toLowerTable(cp);
}
inline char32_t toUpper(char32_t cp) {
  if (cp < 0x80) return cp - (static_cast<char32_t>(cp - U'a' < 26u) << 5);
  return detail::toUpperTable(cp);
}
// Simple case folding (status C and S).
inline char32_t foldCase(char32_t cp) {
  if (cp < 0x80) return toLower(cp);
  return detail::foldCaseTable(cp);
}

// Whole-text forms. Invalid bytes come out as U+FFFD; the byte length may
// change (U+0130 LATIN CAPITAL LETTER I WITH DOT ABOVE lowers to "i").
std::string lower(std::string_view s);
std::string upper(std::string_view s);
// True when both texts are equal under simple case folding.
bool equalFold(std::string_view a, std::string_view b);

// Character classes.
// General category L*.
inline bool isLetter(char32_t cp) {
  if (cp < 0x80) return (cp | 0x20) - U'a' < 26u;
  return (detail::classBits(cp) & detail::kLetterBit) != 0;
}
// General category Nd.
inline bool isDigit(char32_t cp) {
  if (cp < 0x80) return cp - U'0' < 10u;
  return (detail::classBits(cp) & detail::kDigitBit) != 0;
}
// White_Space property.
inline bool isSpace(char32_t cp) {
  if (cp < 0x80) return cp == U' ' || cp - U'\t' < 5u;  // \t \n \v \f \r
  return (detail::classBits(cp) & detail::kSpaceBit) != 0;
}
// L*, M*, N*, P*, S* and U+0020: what %q prints unescaped.
inline bool isPrint(char32_t cp) {
  if (cp < 0x80) return cp - U' ' < 0x5Fu;  // U+0020..U+007E
  return (detail::classBits(cp) & detail::kPrintBit) != 0;
}

// Removes leading and trailing white space (isSpace).
std::string_view trimSpace(std::string_view s);

// Double-quoted form with backslash escapes, as the %q verb prints it:
// \a \b \f \n \r \t \v \\ \" for those characters, other non-printable code
// points as \xHH (below U+0080), \uHHHH or \UHHHHHHHH, and every byte of
// invalid UTF-8 as \xHH. Printable characters are copied as they are.
std::string quote(std::string_view s);

}  // namespace ostriva::text
