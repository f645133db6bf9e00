// Text utilities shared by every package. Texts are UTF-8 in std::string;
// Windows texts are UTF-16 in std::u16string. Case mapping and character
// classes follow Unicode's own data (tables generated from UnicodeData.txt,
// CaseFolding.txt and PropList.txt by gen_unicode_tables.py).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace ostriva::text {

constexpr char32_t kReplacement = 0xFFFD;

// One decoded code point and the number of bytes it took. Invalid UTF-8
// (bad lead byte, truncated or overlong sequence, surrogate, > U+10FFFF)
// decodes as U+FFFD with length 1, so every byte is consumed exactly once.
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

// Unicode simple case mappings (one code point to one code point).
char32_t toLower(char32_t cp);
char32_t toUpper(char32_t cp);
char32_t foldCase(char32_t cp);  // simple case folding (status C and S)

// Whole-text forms. Invalid bytes come out as U+FFFD; the byte length may
// change (U+0130 LATIN CAPITAL LETTER I WITH DOT ABOVE lowers to "i").
std::string lower(std::string_view s);
std::string upper(std::string_view s);
// True when both texts are equal under simple case folding.
bool equalFold(std::string_view a, std::string_view b);

// Character classes.
bool isLetter(char32_t cp);  // general category L*
bool isDigit(char32_t cp);   // general category Nd
bool isSpace(char32_t cp);   // White_Space property
// L*, M*, N*, P*, S* and U+0020: what %q prints unescaped.
bool isPrint(char32_t cp);

// Removes leading and trailing white space (isSpace).
std::string_view trimSpace(std::string_view s);

// Double-quoted form with backslash escapes, as the %q verb prints it:
// \a \b \f \n \r \t \v \\ \" for those characters, other non-printable code
// points as \xHH (below U+0080), \uHHHH or \UHHHHHHHH, and every byte of
// invalid UTF-8 as \xHH. Printable characters are copied as they are.
std::string quote(std::string_view s);

}  // namespace ostriva::text
