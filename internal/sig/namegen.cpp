/*
 * Builds random test input for the signature matcher. NameGen turns a Matcher's own patterns and
 * extension filters into file names, adding folders, case changes, cuts, tricky Unicode, invalid
 * bytes, separators and numbers so that many names hit. randomList builds a signature-list JSON
 * document of a chosen shape through ListBuilder. Both draw from a generator seeded by the caller,
 * so a seed replays the same sequence.
 */
#include "internal/sig/namegen.h"

#include <nlohmann/json.hpp>

#include "internal/text/text.h"

namespace ostriva::sig::testgen {
namespace {

// Characters whose case mapping or class is easy to get wrong: Turkish
// dotted and dotless i, final sigma, sharp s, the Kelvin and Ohm signs
// (which lower-case to ASCII and Greek), a letter whose lower-case form is
// longer than itself, a title-case letter, a non-ASCII decimal digit,
// superscript and Roman-numeral digits and a combining mark (none of them
// letters or decimal digits), a four-byte letter, blanks outside ASCII.
const char* const kUnicode[] = {
    "ü",      "Ü",      "İ",      "ı",      "I",      "i",          "ş",      "Ş",
    "ğ",      "Ğ",      "ç",      "Ö",      "Σ",      "σ",          "ς",      "ß",
    "ẞ",      "\u212A", "\u2126", "\u023A", "\u01C5", "Ж",          "漢",     "\u0663",
    "\u00B2", "\u2160", "\u0301", "\u00A0", "\u3000", "\U00010400", "\uFFFD", "\U0001F600",
};
// Byte sequences that are not valid UTF-8, so that names reach the decoder's replacement path.
const char* const kInvalid[] = {
    "\xff", "\xfe", "\xc3", "\xe2\x82", "\xed\xa0\x80", "\xc0\xaf", "\x80", "\xf4\x90\x80\x80",
};
const char* const kSeparators[] = {" ", "_", "-", ".", "..", "+", "(", ")", "[1]", "~", "'", "\t"};
const char* const kExtensions[] = {".exe", ".EXE", ".dll", ".txt", ".zip", ".7z",  ".Sys",
                                   "",     ".",    ".gz",  ".lua", ".ahk", ".AHK", ".5"};
// Windows, Unix, extended-length, relative and mixed-separator prefixes, so base names follow both
// slashes and backslashes.
const char* const kFolders[] = {"C:\\Users\\Ahmet\\Desktop\\",
                                "/usr/lib/",
                                "D:\\Oyunlar\\FiveM\\",
                                "\\\\?\\C:\\",
                                "relative/",
                                "C:/Mixed\\seps/"};
const char* const kAsciiLetters = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";

// Changes only a-z and leaves other bytes alone, so non-ASCII letters keep their case, unlike
// text::upper.
std::string upperAscii(std::string s) {
  for (char& c : s) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return s;
}

}  // namespace

// Fragments come from the substring patterns and the word-map keys, and extensions from every
// signature's filter plus the fixed list. The "x" fallback keeps frags_ non-empty, so fragment()
// can always pick.
NameGen::NameGen(const Matcher& m, std::uint64_t seed) : rng_(seed) {
  for (const auto& ap : m.alt()) frags_.push_back(ap.pat);
  for (const auto& [w, sigs] : m.words()) frags_.push_back(w);
  for (const auto& s : m.list().Imzalar) {
    for (const auto& u : s.Uzanti) exts_.push_back(u);
  }
  for (const char* e : kExtensions) exts_.push_back(e);
  if (frags_.empty()) frags_.push_back("x");
}

// Uniform over 0 to n - 1; n must be at least 1. Every caller passes a size plus one, a guarded
// size, or a non-empty list.
std::size_t NameGen::pick(std::size_t n) {
  return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng_);
}

std::string NameGen::fragment() {
  std::string f = frags_[pick(frags_.size())];
  // Each of the five changes has one chance in eight; cases 5 to 7 leave the fragment whole.
  switch (pick(8)) {
    case 0:
      return upperAscii(f);
    case 1:
      return text::upper(f);
    case 2:  // a cut, possibly through the middle of a character
      // The length ranges from 0 to the full size, so the cut may be empty.
      return f.substr(0, pick(f.size() + 1));
    case 3:
      return f.substr(pick(f.size() + 1));
    case 4:  // one byte replaced
      // The replaced byte may sit inside a multi-byte character, which leaves invalid UTF-8.
      if (!f.empty()) f[pick(f.size())] = kAsciiLetters[pick(52)];
      return f;
    default:
      return f;
  }
}

std::string NameGen::extension() {
  std::string e = exts_[pick(exts_.size())];
  // One extension in four is upper-cased, half of those in ASCII only.
  if (pick(4) == 0) e = pick(2) == 0 ? upperAscii(e) : text::upper(e);
  return e;
}

std::string NameGen::next() {
  // Shapes 0-1 give an empty name, 2-3 a folder ending in a separator with no base name, 4-39 a
  // folder prefix, and 97-99 a long name. For example, shape 3 with pick(2) == 1 gives a folder
  // followed by "dir/".
  const std::size_t shape = pick(100);
  if (shape < 2) return std::string();
  std::string name;
  if (shape < 40) name = kFolders[pick(std::size(kFolders))];
  if (shape < 4) return name + "dir" + (pick(2) == 0 ? "\\" : "/");
  const bool longName = shape >= 97;
  const std::size_t pieces = longName ? 200 : 1 + pick(6);
  // A long name takes at least 200 pieces and keeps adding pieces until it holds 300 bytes.
  for (std::size_t i = 0; i < pieces || (longName && name.size() < 300); ++i) {
    // Out of 100: 40 fragment, 15 separator, 8 number, 12 ASCII letters, 15 Unicode, 5 invalid
    // bytes, 5 extension.
    const std::size_t kind = pick(100);
    if (kind < 40) {
      name += fragment();
    } else if (kind < 55) {
      name += kSeparators[pick(std::size(kSeparators))];
    } else if (kind < 63) {
      name += std::to_string(pick(1000));
    } else if (kind < 75) {
      for (std::size_t n = 1 + pick(5); n > 0; --n) name += kAsciiLetters[pick(52)];
    } else if (kind < 90) {
      name += kUnicode[pick(std::size(kUnicode))];
    } else if (kind < 95) {
      name += kInvalid[pick(std::size(kInvalid))];
    } else {
      name += extension();  // a dot inside the stem
    }
  }
  // Seven names in ten end in an extension, and one in a hundred gets a trailing slash that leaves
  // no base name.
  if (pick(10) < 7) name += extension();
  if (pick(100) == 0) name += pick(2) == 0 ? "\\" : "/";
  return name;
}

namespace {

using json = nlohmann::ordered_json;

// ordered_json keeps keys in insertion order, so a seed always yields the same document text.
class ListBuilder {
 public:
  ListBuilder(ListShape shape, std::uint64_t seed) : shape_(shape), rng_(seed) {}

  std::string build() {
    json doc;
    doc["surum"] = pick(100);
    json sigs = json::array();
    // Each list has from 1 to 14 signatures.
    const std::size_t n = 1 + pick(14);
    for (std::size_t i = 0; i < n; ++i) sigs.push_back(signature(i));
    doc["imzalar"] = sigs;
    doc["beyaz"] = json::array({"goodbyedpi"});
    return doc.dump();
  }

 private:
  std::size_t pick(std::size_t n) {
    return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng_);
  }

  // Short patterns over a tiny alphabet overlap one another all the time.
  std::string tinyPattern() {
    static const char* const kTiny[] = {"a", "b", "ab", "ba", "ü", "ı", "i", "σ", "1", " ", "-"};
    std::string p;
    for (std::size_t n = 1 + pick(3); n > 0; --n) p += kTiny[pick(std::size(kTiny))];
    return p;
  }

  std::string pattern() {
    static const char* const kWords[] = {
        "cheat",      "hack",  "hacks",        "esp",          "hile",       "menü",
        "aimbot",     "kdu",   "x64dbg",       "dbk64",        "σσ",         "ış",
        "İŞ",         "ab",    "abc",          "bc",           "c",          "fivem cheat",
        "red_engine", ".ahk",  "a.b",          "Kelvin\u212A", "  padded  ", "   ",
        "",           "ŞİFRE", "\u0663\u0664", "x\u0301"};
    // The Overlapping shape uses only tiny patterns; the other shapes use them one time in four.
    if (shape_ == ListShape::Overlapping || pick(4) == 0) return tinyPattern();
    return kWords[pick(std::size(kWords))];
  }

  json filter() {
    static const char* const kFilter[] = {".exe", ".EXE", ".dll", "",   "exe",  ".txt",
                                          ".Zip", ".ü",   ".İ",   ".5", ".ahk", ".b"};
    json u = json::array();
    for (std::size_t n = 1 + pick(4); n > 0; --n) u.push_back(kFilter[pick(std::size(kFilter))]);
    return u;
  }

  json signature(std::size_t i) {
    json s;
    s["id"] = "sig-" + std::to_string(i);
    s["agirlik"] = pick(100);
    switch (shape_) {
      case ListShape::WordsOnly:
        s["eslesme"] = "kelime";
        break;
      case ListShape::SubstringOnly:
        s["eslesme"] = pick(2) == 0 ? "alt" : "Kelime";
        break;
      default: {
        // Mode 3 sets no "eslesme" key at all.
        const std::size_t mode = pick(4);
        if (mode == 0) s["eslesme"] = "kelime";
        if (mode == 1) s["eslesme"] = "alt";
        if (mode == 2) s["eslesme"] = "KELIME";
      }
    }
    json desen = json::array();
    // A signature gets from 0 to 5 patterns, so some have none.
    for (std::size_t n = pick(6); n > 0; --n) desen.push_back(pattern());
    s["desen"] = desen;
    // In the Filtered shape two signatures in three get an extension filter, in Mixed one in
    // three, and in the other shapes none.
    if (shape_ == ListShape::Filtered ? pick(3) != 0 : shape_ == ListShape::Mixed && pick(3) == 0) {
      s["uzanti"] = filter();
    }
    return s;
  }

  ListShape shape_;
  std::mt19937_64 rng_;
};

}  // namespace

std::string randomList(ListShape shape, std::uint64_t seed) {
  return ListBuilder(shape, seed).build();
}

}  // namespace ostriva::sig::testgen
