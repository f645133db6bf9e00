// UTF-8 / UTF-16 conversion, whole-text case mapping, trimming and quoting.
#include "internal/text/text.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace ostriva::text {
namespace {

constexpr Rune kBad{kReplacement, 1};

bool isContinuation(unsigned char b) { return (b & 0xC0) == 0x80; }

bool validScalar(char32_t cp) { return cp <= 0x10FFFF && (cp < 0xD800 || cp > 0xDFFF); }

std::size_t utf8Len(char32_t cp) {
  if (cp < 0x80) return 1;
  if (cp < 0x800) return 2;
  if (cp < 0x10000 || !validScalar(cp)) return 3;  // invalid ones are written as U+FFFD
  return 4;
}

// Eight bytes at a time: the high bit of every byte, and ASCII case changes
// done in a word without per-byte branches (no carry crosses a byte because
// every byte is below 0x80).
constexpr std::uint64_t kHighBits = 0x8080808080808080ULL;
constexpr std::uint64_t kOnes = 0x0101010101010101ULL;

std::uint64_t load8(const char* p) {
  std::uint64_t w;
  std::memcpy(&w, p, sizeof w);
  return w;
}

// Flips bit 5 (0x20) of every byte in [first, last]; w must be all ASCII.
template <char first, char last>
std::uint64_t flipCaseAscii(std::uint64_t w) {
  const std::uint64_t atLeastFirst = w + kOnes * (0x80 - first);
  const std::uint64_t aboveLast = w + kOnes * (0x80 - last - 1);
  return w ^ (((atLeastFirst & ~aboveLast) & kHighBits) >> 2);
}

// Writes the UTF-8 form of cp (U+FFFD when it is no scalar value) to dst,
// which has room for four bytes; returns the length.
std::size_t encodeRune(char* dst, char32_t cp) {
  if (cp < 0x80) {
    dst[0] = static_cast<char>(cp);
    return 1;
  }
  if (!validScalar(cp)) cp = kReplacement;
  std::size_t n;
  if (cp < 0x800) {
    dst[0] = static_cast<char>(0xC0 | (cp >> 6));
    n = 2;
  } else if (cp < 0x10000) {
    dst[0] = static_cast<char>(0xE0 | (cp >> 12));
    dst[1] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    n = 3;
  } else {
    dst[0] = static_cast<char>(0xF0 | (cp >> 18));
    dst[1] = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    dst[2] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    n = 4;
  }
  dst[n - 1] = static_cast<char>(0x80 | (cp & 0x3F));
  return n;
}

// Maps every code point of s through map, ASCII eight bytes at a time.
//
// The result is allocated once, at the input's size: mapped text almost
// always keeps its length (and shrinks for U+0130 or U+212A). Only a code
// point whose mapping is longer than itself, or an invalid byte becoming
// U+FFFD, needs more; the first time that happens the rest is measured and
// the result grows once to its exact final size.
template <char first, char last, char32_t (*map)(char32_t)>
std::string mapText(std::string_view s) {
  const std::size_t n = s.size();
  std::string out(n, '\0');
  std::size_t o = 0;  // bytes written; stays <= i until the result is resized
  bool exact = false;
  std::size_t i = 0;
  while (i < n) {
    if (i + 8 <= n) {
      const std::uint64_t w = load8(s.data() + i);
      if ((w & kHighBits) == 0) {
        const std::uint64_t m = flipCaseAscii<first, last>(w);
        std::memcpy(out.data() + o, &m, sizeof m);
        i += 8;
        o += 8;
        continue;
      }
    }
    const auto b = static_cast<unsigned char>(s[i]);
    if (b < 0x80) {
      out[o++] = static_cast<char>(map(b));
      ++i;
      continue;
    }
    const Rune r = decodeRune(s, i);
    const char32_t m = map(r.cp);
    const std::size_t len = utf8Len(m);
    if (len > r.len && !exact) {
      std::size_t rest = 0;
      for (std::size_t j = i + r.len; j < n;) {
        const Rune next = decodeRune(s, j);
        rest += utf8Len(map(next.cp));
        j += next.len;
      }
      out.resize(std::max(out.size(), o + len + rest));
      exact = true;
    }
    o += encodeRune(out.data() + o, m);
    i += r.len;
  }
  out.resize(o);
  return out;
}

char32_t lowerOne(char32_t cp) { return toLower(cp); }
char32_t upperOne(char32_t cp) { return toUpper(cp); }

constexpr char kHex[] = "0123456789abcdef";

void appendHex(std::string& out, std::uint32_t v, int digits) {
  for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4)
    out.push_back(kHex[(v >> shift) & 0xF]);
}

}  // namespace

Rune decodeRune(std::string_view s, std::size_t pos) {
  if (pos >= s.size()) return {kReplacement, 0};
  const auto* p = reinterpret_cast<const unsigned char*>(s.data()) + pos;
  const std::size_t n = s.size() - pos;
  const char32_t b0 = p[0];
  if (b0 < 0x80) return {b0, 1};
  if (b0 < 0xC2) return kBad;  // continuation byte, or a lead that can only be overlong
  if (b0 < 0xE0) {
    if (n < 2 || !isContinuation(p[1])) return kBad;
    return {((b0 & 0x1F) << 6) | (p[1] & 0x3Fu), 2};
  }
  if (b0 < 0xF0) {
    // The second byte's range rules out overlong forms (E0) and surrogates (ED).
    const unsigned lo = b0 == 0xE0 ? 0xA0 : 0x80;
    const unsigned hi = b0 == 0xED ? 0x9F : 0xBF;
    if (n < 3 || p[1] < lo || p[1] > hi || !isContinuation(p[2])) return kBad;
    return {((b0 & 0x0F) << 12) | ((p[1] & 0x3Fu) << 6) | (p[2] & 0x3Fu), 3};
  }
  if (b0 < 0xF5) {
    // Overlong forms (F0) and code points above U+10FFFF (F4) are out of range.
    const unsigned lo = b0 == 0xF0 ? 0x90 : 0x80;
    const unsigned hi = b0 == 0xF4 ? 0x8F : 0xBF;
    if (n < 4 || p[1] < lo || p[1] > hi || !isContinuation(p[2]) || !isContinuation(p[3])) {
      return kBad;
    }
    return {((b0 & 0x07) << 18) | ((p[1] & 0x3Fu) << 12) | ((p[2] & 0x3Fu) << 6) | (p[3] & 0x3Fu),
            4};
  }
  return kBad;
}

Rune decodeLastRune(std::string_view s, std::size_t end) {
  if (end > s.size()) end = s.size();
  if (end == 0) return {kReplacement, 0};
  if (static_cast<unsigned char>(s[end - 1]) < 0x80) {
    return {static_cast<unsigned char>(s[end - 1]), 1};
  }
  // Back up to the nearest byte that can start a sequence (at most four
  // bytes), decode forward from there, and accept the result only if it
  // ends exactly at `end`; otherwise the last byte stands alone.
  const std::size_t limit = end >= 4 ? end - 4 : 0;
  std::size_t start = end - 1;
  while (start > limit && isContinuation(static_cast<unsigned char>(s[start]))) --start;
  const Rune r = decodeRune(s.substr(0, end), start);
  if (start + r.len != end) return kBad;
  return r;
}

void appendRune(std::string& out, char32_t cp) {
  char buf[4];
  out.append(buf, encodeRune(buf, cp));
}

std::u16string toUtf16(std::string_view s) {
  std::u16string out;
  out.reserve(s.size());  // never more UTF-16 units than UTF-8 bytes
  for (std::size_t i = 0; i < s.size();) {
    const auto b = static_cast<unsigned char>(s[i]);
    if (b < 0x80) {
      out.push_back(b);
      ++i;
      continue;
    }
    const Rune r = decodeRune(s, i);
    i += r.len;
    if (r.cp < 0x10000) {
      out.push_back(static_cast<char16_t>(r.cp));
    } else {
      const char32_t v = r.cp - 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 | (v >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 | (v & 0x3FF)));
    }
  }
  return out;
}

std::string fromUtf16(std::u16string_view s) {
  auto isHigh = [](char16_t u) { return u >= 0xD800 && u <= 0xDBFF; };
  auto isLow = [](char16_t u) { return u >= 0xDC00 && u <= 0xDFFF; };
  // Counting pass first so the result is allocated once at its exact size.
  std::size_t size = 0;
  for (std::size_t i = 0; i < s.size(); ++i) {
    const char16_t u = s[i];
    if (isHigh(u) && i + 1 < s.size() && isLow(s[i + 1])) {
      size += 4;
      ++i;
    } else {
      size += utf8Len(u);  // a lone surrogate counts as U+FFFD, three bytes
    }
  }
  std::string out;
  out.reserve(size);
  for (std::size_t i = 0; i < s.size(); ++i) {
    const char16_t u = s[i];
    if (isHigh(u) && i + 1 < s.size() && isLow(s[i + 1])) {
      appendRune(out, 0x10000 + ((char32_t{u} - 0xD800) << 10) + (s[i + 1] - 0xDC00u));
      ++i;
    } else {
      appendRune(out, u);  // lone surrogates are not scalar values: U+FFFD
    }
  }
  return out;
}

std::string lower(std::string_view s) { return mapText<'A', 'Z', lowerOne>(s); }
std::string upper(std::string_view s) { return mapText<'a', 'z', upperOne>(s); }

bool equalFold(std::string_view a, std::string_view b) {
  std::size_t i = 0;
  std::size_t j = 0;
  while (i < a.size() && j < b.size()) {
    const auto ca = static_cast<unsigned char>(a[i]);
    const auto cb = static_cast<unsigned char>(b[j]);
    if ((ca | cb) < 0x80) {
      if (ca != cb && toLower(ca) != toLower(cb)) return false;
      ++i;
      ++j;
      continue;
    }
    // Runes of different byte lengths can still match (U+212A KELVIN SIGN
    // folds to "k"), so each side advances by its own length.
    const Rune ra = decodeRune(a, i);
    const Rune rb = decodeRune(b, j);
    if (ra.cp != rb.cp && foldCase(ra.cp) != foldCase(rb.cp)) return false;
    i += ra.len;
    j += rb.len;
  }
  return i == a.size() && j == b.size();
}

std::string_view trimSpace(std::string_view s) {
  std::size_t start = 0;
  while (start < s.size()) {
    const Rune r = decodeRune(s, start);
    if (!isSpace(r.cp)) break;
    start += r.len;
  }
  // Decode backwards only within what is left, so a rune is never read
  // across the already trimmed front.
  std::string_view rest = s.substr(start);
  std::size_t end = rest.size();
  while (end > 0) {
    const Rune r = decodeLastRune(rest, end);
    if (!isSpace(r.cp)) break;
    end -= r.len;
  }
  return rest.substr(0, end);
}

std::string quote(std::string_view s) {
  std::string out;
  out.reserve(s.size() + 2);
  out.push_back('"');
  for (std::size_t i = 0; i < s.size();) {
    const Rune r = decodeRune(s, i);
    if (r.cp == kReplacement && r.len == 1) {
      // An invalid byte, not an encoded U+FFFD: show the byte itself.
      out += "\\x";
      appendHex(out, static_cast<unsigned char>(s[i]), 2);
      i += 1;
      continue;
    }
    const char32_t cp = r.cp;
    if (cp == U'"' || cp == U'\\') {
      out.push_back('\\');
      out.push_back(static_cast<char>(cp));
    } else if (isPrint(cp)) {
      out.append(s, i, r.len);
    } else {
      switch (cp) {
        case U'\a':
          out += "\\a";
          break;
        case U'\b':
          out += "\\b";
          break;
        case U'\f':
          out += "\\f";
          break;
        case U'\n':
          out += "\\n";
          break;
        case U'\r':
          out += "\\r";
          break;
        case U'\t':
          out += "\\t";
          break;
        case U'\v':
          out += "\\v";
          break;
        default:
          if (cp < 0x80) {
            out += "\\x";
            appendHex(out, cp, 2);
          } else if (cp < 0x10000) {
            out += "\\u";
            appendHex(out, cp, 4);
          } else {
            out += "\\U";
            appendHex(out, cp, 8);
          }
      }
    }
    i += r.len;
  }
  out.push_back('"');
  return out;
}

}  // namespace ostriva::text
