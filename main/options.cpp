/*
 * Reads the command line against one fixed table of option definitions, kOptions, which also
 * drives the printed option list. parseArgs splits each option into a name and a value, looks the
 * name up, and passes both to assign. assign checks the value with parseBool or parseInt and
 * writes it to the field the name selects. Any error stops parsing and goes back through fail as
 * exit status 2 with the option list. resolveAddress, addressToPassOn and passedOnArgs build the
 * argument list for a re-launched copy, and parseArgs must be able to read that list back.
 */
#include "main/options.h"

#include <array>
#include <limits>
#include <optional>
#include <string_view>

#include "internal/text/text.h"

namespace ostriva {
namespace {

// Text takes any string, Flag takes a boolean that may be left out, and Int takes a signed 64-bit
// value read by parseInt.
enum class Kind { Text, Flag, Int };

// One option row. Its name is matched exactly, so letter case counts: "Sunucu" is unknown.
struct OptionDef {
  std::string_view name;
  Kind kind;
  std::string_view help;
  std::string_view shownDefault;  // empty: the zero value, not shown
};

// In the order the option list shows them.
constexpr std::array<OptionDef, 10> kOptions{{
    {"sunucu", Kind::Text, "sunucu adresi (varsayılan: indirilen dosyaya gömülü adres)", ""},
    {"onayli", Kind::Flag, "(iç kullanım) izin zaten verildi", ""},
    {"sure", Kind::Int, "dosya taraması için en fazla saniye", "170"},
    {"en-az", Kind::Int, "tarama ekranında gösterilecek en kısa süre (saniye; testler için)", "33"},
    {"bilgi", Kind::Flag, "sürüm ve sunucu adresini yazdır, çık", ""},
    {"bekle", Kind::Flag, "(konsol) bitince Enter bekle", "true"},
    {"konsol", Kind::Flag, "pencere yerine konsolda çalış (geliştirici/test)", ""},
    {"pencere-yok", Kind::Flag, "(test) pencere açma, arayüz adresini yazdır", ""},
    {"yonlendirme", Kind::Text, "(iç kullanım) arayüz adresinin yazılacağı dosya", ""},
    {"kullanici", Kind::Text, "(iç kullanım) taramayı başlatan hesabın kimliği (SID)", ""},
}};

// Linear search through ten entries. Unknown names, including "h" and "help", give nullptr, and
// parseArgs handles those itself.
const OptionDef* findOption(std::string_view name) {
  for (const auto& o : kOptions) {
    if (o.name == name) return &o;
  }
  return nullptr;
}

// Folds only ASCII A–Z, so the result never depends on the locale. Every other byte, including
// UTF-8 bytes, is returned unchanged.
char lowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Underscores may only separate digits (or follow a base prefix).
bool underscoresOK(std::string_view s) {
  char saw = '^';  // ^ start, 0 digit or prefix, _ underscore, ! anything else
  std::size_t i = 0;
  // The sign is skipped, so "-_1" is judged like "_1": the underscore comes before any digit and
  // is rejected.
  if (!s.empty() && (s[0] == '-' || s[0] == '+')) s.remove_prefix(1);
  bool hex = false;
  // A prefix only needs one character after the '0' here. "0x" alone passes this check, and
  // parseInt rejects it on its own.
  if (s.size() >= 2 && s[0] == '0') {
    char p = lowerAscii(s[1]);
    if (p == 'b' || p == 'o' || p == 'x') {
      i = 2;
      saw = '0';
      hex = p == 'x';
    }
  }
  for (; i < s.size(); ++i) {
    char c = lowerAscii(s[i]);
    // Hex letters count as digits only after 0x. Digits that are too big for the base are still
    // counted here, because parseInt rejects them separately.
    if ((c >= '0' && c <= '9') || (hex && c >= 'a' && c <= 'f')) {
      saw = '0';
      continue;
    }
    if (c == '_') {
      // An underscore needs a digit or prefix right before it. "1__0" fails at the second
      // underscore, and "0x_1" passes.
      if (saw != '0') return false;
      saw = '_';
      continue;
    }
    // An underscore followed by anything that is not a digit fails, so "1_e" is rejected.
    if (saw == '_') return false;
    saw = '!';
  }
  // A trailing underscore is rejected, so "1_" fails.
  return saw != '_';
}

enum class IntError { None, Syntax, Range };

// A 64-bit integer in decimal, or with a base prefix: 0x/0X hexadecimal,
// 0o/0O or a leading 0 octal, 0b/0B binary; "_" may separate digits.
IntError parseInt(std::string_view s, std::int64_t& out) {
  // The untouched text is kept because underscoresOK has to see the sign and the prefix again.
  const std::string_view whole = s;
  if (s.empty()) return IntError::Syntax;
  bool neg = false;
  if (s[0] == '+' || s[0] == '-') {
    neg = s[0] == '-';
    s.remove_prefix(1);
  }
  if (s.empty()) return IntError::Syntax;
  unsigned base = 10;
  if (s[0] == '0') {
    // A prefix letter counts only when at least one more character follows. So "0x" is read as
    // octal "x", and 'x' is 33, which is not below 8, so the result is a Syntax error.
    char p = s.size() >= 3 ? lowerAscii(s[1]) : '\0';
    if (p == 'b' || p == 'o' || p == 'x') {
      base = p == 'b' ? 2 : p == 'o' ? 8 : 16;
      s.remove_prefix(2);
    } else {
      // A plain leading zero means octal: "017" gives 1×8+7 = 15, and "09" is a Syntax error. "0"
      // alone leaves nothing to read, so the result is 0.
      base = 8;
      s.remove_prefix(1);
    }
  }
  // The bound is on the magnitude: 2^63 for negative values, so INT64_MIN fits, and 2^63−1 for all
  // others.
  const std::uint64_t limit =
      neg ? std::uint64_t{1} << 63
          : static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  std::uint64_t n = 0;
  bool sawUnderscore = false;
  bool range = false;
  for (char c : s) {
    if (c == '_') {
      sawUnderscore = true;
      continue;
    }
    unsigned d;
    char l = lowerAscii(c);
    if (l >= '0' && l <= '9') {
      d = static_cast<unsigned>(l - '0');
    } else if (l >= 'a' && l <= 'z') {
      // Letters map to 10..35, so any letter at or above the base fails the next check. For
      // example, 'e' in "1e3" is 14, which is not below 10.
      d = static_cast<unsigned>(l - 'a') + 10;
    } else {
      return IntError::Syntax;
    }
    if (d >= base) return IntError::Syntax;
    // After an overflow the remaining characters are still checked, so a bad character later on
    // gives Syntax rather than Range.
    if (range) continue;
    // Tests before multiplying, so n never wraps. For a positive decimal with n =
    // 922337203685477580, the check (limit−8)/10 = …579 is below n, so a last digit 8 overflows,
    // while digit 7 fits exactly.
    if (n > (limit - d) / base) {
      range = true;
      continue;
    }
    n = n * base + d;
  }
  // Underscore placement is checked only when an underscore was seen, and a Syntax error here wins
  // over Range.
  if (sawUnderscore && !underscoresOK(whole)) return IntError::Syntax;
  if (range) return IntError::Range;
  // The negation is done in unsigned arithmetic, so a magnitude of 2^63 becomes INT64_MIN without
  // signed overflow.
  out = neg ? static_cast<std::int64_t>(0 - n) : static_cast<std::int64_t>(n);
  return IntError::None;
}

// Only these twelve exact spellings are accepted. "TrUe", "evet" and the empty value give nullopt,
// so "-konsol=" is rejected.
std::optional<bool> parseBool(std::string_view s) {
  for (std::string_view t : {"1", "t", "T", "TRUE", "true", "True"}) {
    if (s == t) return true;
  }
  for (std::string_view f : {"0", "f", "F", "FALSE", "false", "False"}) {
    if (s == f) return false;
  }
  return std::nullopt;
}

// Appended after every error line and printed alone for -h.
std::string usage() { return "Kullanım: Ostriva [seçenekler]\n" + optionList(); }

// Status 2 with the error as the first line, which the tests search, followed by the whole usage
// text.
ParseOutcome fail(const std::string& line) {
  ParseOutcome out;
  out.exit = true;
  out.exitCode = 2;
  out.message = line + "\n" + usage();
  return out;
}

// Stores `value` into the field that `def` names. Returns the error line,
// or an empty text on success.
std::string assign(ParsedArgs& pa, const OptionDef& def, const std::string& value) {
  // Error lines name the option with a single dash, whichever form was typed.
  const std::string dashName = "-" + std::string(def.name);
  switch (def.kind) {
    case Kind::Text:
      // Routes Text values by comparing names, so a new Text row also needs its own line here.
      if (def.name == "sunucu") pa.opts.sunucu = value;
      if (def.name == "yonlendirme") pa.opts.yonlendirme = value;
      if (def.name == "kullanici") pa.opts.kullanici = value;
      return {};
    case Kind::Flag: {
      auto b = parseBool(value);
      if (!b) {
        return "geçersiz değer " + text::quote(value) + " (" + dashName +
               "): true ya da false olmalı";
      }
      if (def.name == "onayli") pa.opts.onayli = *b;
      // "bilgi" is not stored in options; it goes to ParsedArgs.
      if (def.name == "bilgi") pa.bilgi = *b;
      if (def.name == "bekle") pa.opts.bekle = *b;
      if (def.name == "konsol") pa.opts.konsol = *b;
      if (def.name == "pencere-yok") pa.opts.pencereYok = *b;
      return {};
    }
    case Kind::Int: {
      std::int64_t n = 0;
      switch (parseInt(value, n)) {
        case IntError::Syntax:
          return "geçersiz değer " + text::quote(value) + " (" + dashName + "): tamsayı olmalı";
        case IntError::Range:
          return "geçersiz değer " + text::quote(value) + " (" + dashName +
                 "): sayı sınırların dışında";
        case IntError::None:
          break;
      }
      (def.name == "sure" ? pa.opts.sure : pa.enAz) = n;
      return {};
    }
  }
  return {};
}

}  // namespace

// Each row becomes two lines: "  -name", a type word for Text and Int rows, then a line starting
// with four spaces and a tab that holds the help. A default is added only when shownDefault is
// non-empty, for example "(varsayılan: 170)".
std::string optionList() {
  std::string out;
  for (const auto& o : kOptions) {
    out += "  -";
    out += o.name;
    if (o.kind == Kind::Text) out += " metin";
    if (o.kind == Kind::Int) out += " tamsayı";
    out += "\n    \t";
    out += o.help;
    if (!o.shownDefault.empty()) {
      out += " (varsayılan: ";
      out += o.shownDefault;
      out += ")";
    }
    out += "\n";
  }
  return out;
}

// Later repeats overwrite earlier ones. The first bad option stops parsing, so options after it
// are never checked.
ParseOutcome parseArgs(const std::vector<std::string>& args) {
  ParseOutcome out;
  std::size_t i = 0;
  while (i < args.size()) {
    const std::string& s = args[i];
    // A bare "-" or any argument without a leading dash stops the loop. That argument and all
    // after it go to rest.
    if (s.size() < 2 || s[0] != '-') break;  // first non-option ends the options
    std::size_t dashes = 1;
    if (s[1] == '-') {
      dashes = 2;
      if (s.size() == 2) {  // "--" ends the options and is consumed
        ++i;
        break;
      }
    }
    std::string name = s.substr(dashes);
    // Rejects "---konsol" because the name starts with '-', and "-=x" because it starts with '='.
    if (name.empty() || name[0] == '-' || name[0] == '=') {
      return fail("seçenek yazımı hatalı: " + s);
    }
    // The option is consumed before its value, so a separate value is taken from the following
    // argument.
    ++i;
    bool hasValue = false;
    std::string value;
    // Splits at the first '=' only, so "-sunucu=a=b" gives the value "a=b".
    if (auto eq = name.find('=', 1); eq != std::string::npos) {
      value = name.substr(eq + 1);
      name.resize(eq);
      hasValue = true;
    }
    const OptionDef* def = findOption(name);
    if (def == nullptr) {
      // Help is checked only after the table lookup fails. Earlier options are dropped, and
      // "-help=false" still prints help with status 0.
      if (name == "h" || name == "help") {
        ParseOutcome help;
        help.exit = true;
        help.exitCode = 0;
        help.message = usage();
        return help;
      }
      return fail("tanımlı olmayan seçenek: -" + name);
    }
    if (def->kind == Kind::Flag) {
      // A flag never takes the next argument, so "-bekle false" sets true and leaves "false" in
      // rest.
      if (!hasValue) value = "true";
    } else if (!hasValue) {
      if (i >= args.size()) return fail("seçeneğin değeri eksik: -" + name);
      // The next argument is taken as it is, even when it starts with a dash: "-sunucu -konsol"
      // sets sunucu to "-konsol".
      value = args[i++];
    }
    if (std::string err = assign(out.args, *def, value); !err.empty()) return fail(err);
  }
  // i points just past the last option, or just past "--" when that was given.
  out.args.rest.assign(args.begin() + static_cast<std::ptrdiff_t>(i), args.end());
  return out;
}

std::string resolveAddress(const std::string& option, const std::string& env,
                           const std::string& embedded) {
  // Nothing is trimmed, so a value made only of blanks still counts as given.
  if (!option.empty()) return option;
  if (!env.empty()) return env;
  return embedded;
}

std::string versionLine(const std::string& address, std::int64_t listVersion) {
  return std::string("Ostriva ") + kVersion + " sunucu=" + text::quote(address) +
         " imza=" + std::to_string(listVersion) + "\n";
}

// Values are always given as separate arguments in the "--name value" form. parseArgs takes the
// next argument for Text and Int options whatever it holds, so values that start with a dash come
// back intact.
std::vector<std::string> passedOnArgs(const options& opts, std::int64_t minSeconds) {
  std::vector<std::string> args;
  if (!opts.sunucu.empty()) {
    args.push_back("--sunucu");
    args.push_back(opts.sunucu);
  }
  // Compares with the literal 170, the same as the default of options::sure, so a budget of 170 is
  // never passed on.
  if (opts.sure != 170) {
    args.push_back("--sure");
    args.push_back(std::to_string(opts.sure));
  }
  if (minSeconds != kDefaultEnAz) {
    args.push_back("--en-az");
    args.push_back(std::to_string(minSeconds));
  }
  // Added last, as PlayersAccountIsPassedOnLast expects.
  if (!opts.kullanici.empty()) {
    args.push_back("--kullanici");
    args.push_back(opts.kullanici);
  }
  return args;
}

std::string addressToPassOn(const std::string& option, const std::string& env) {
  // Returns env unchanged, which may be empty. In that case passedOnArgs leaves out "--sunucu" and
  // the copy falls back to its embedded address.
  return option.empty() ? env : option;
}

}  // namespace ostriva
