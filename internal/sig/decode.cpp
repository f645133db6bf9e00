// Typed decoding of the signature list document.
//
// The document is read the way a strict typed decoder reads it into the List
// record: object keys are matched without regard to letter case, unknown
// keys are skipped, JSON null leaves a field as it is (and empties a list),
// a value of the wrong JSON type is an error, and keys are applied in
// document order, so that when a key repeats the later value wins. The
// decoding runs on nlohmann's event (SAX) interface rather than on a parsed
// tree: repeated keys stay visible in order, and a deeply nested value under
// an unknown key is validated without ever being built or recursed into.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "internal/sig/internal.h"
#include "internal/text/text.h"

namespace ostriva::sig::detail {
namespace {

using json = nlohmann::ordered_json;

// Nesting deeper than this is refused, as common strict decoders do.
constexpr std::size_t kMaxDepth = 10000;

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The value of four hex digits at s[pos], or -1.
long hex4(std::string_view s, std::size_t pos) {
  if (pos + 4 > s.size()) return -1;
  long v = 0;
  for (std::size_t i = pos; i < pos + 4; ++i) {
    int d = hexValue(s[i]);
    if (d < 0) return -1;
    v = v * 16 + d;
  }
  return v;
}

bool numberChar(char c) {
  return (c >= '0' && c <= '9') || c == '.' || c == 'e' || c == 'E' || c == '+' || c == '-';
}

// True if `t` is exactly one JSON number.
bool isNumber(std::string_view t) {
  std::size_t i = 0;
  auto digit = [&](std::size_t k) { return k < t.size() && t[k] >= '0' && t[k] <= '9'; };
  if (i < t.size() && t[i] == '-') ++i;
  if (!digit(i)) return false;
  if (t[i] == '0') {
    ++i;
  } else {
    while (digit(i)) ++i;
  }
  if (i < t.size() && t[i] == '.') {
    if (!digit(++i)) return false;
    while (digit(i)) ++i;
  }
  if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
    ++i;
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
    if (!digit(i)) return false;
    while (digit(i)) ++i;
  }
  return i == t.size();
}

// Brings the document into a form nlohmann accepts wherever a strict decoder
// of the List accepts it, without changing what it decodes to:
//   - every byte of invalid UTF-8 becomes U+FFFD (nlohmann refuses them);
//   - a \u escape of an unpaired surrogate becomes \ufffd (nlohmann refuses
//     it; the usual decoding is the replacement character);
//   - a number too large for a double becomes 0.0 (nlohmann refuses it even
//     under a key that is skipped; in a field it is a type error either way).
// Outside strings nothing else changes, so malformed text stays malformed.
std::string normalise(std::string_view in) {
  std::string out;
  out.reserve(in.size() + in.size() / 8);
  bool inString = false;
  std::size_t i = 0;
  while (i < in.size()) {
    const auto b = static_cast<unsigned char>(in[i]);
    if (b >= 0x80) {
      text::Rune r = text::decodeRune(in, i);
      if (r.len == 1) {
        out += "\xEF\xBF\xBD";
      } else {
        out.append(in.substr(i, r.len));
      }
      i += r.len;
      continue;
    }
    if (!inString) {
      if (b == '"') {
        inString = true;
      } else if (b == '-' || (b >= '0' && b <= '9')) {
        // The whole run of number characters, so that a bad run is copied
        // as it is and stays bad.
        std::size_t n = 1;
        while (i + n < in.size() && numberChar(in[i + n])) ++n;
        std::string tok(in.substr(i, n));
        if (isNumber(tok) && std::isinf(std::strtod(tok.c_str(), nullptr))) {
          out += "0.0";
        } else {
          out += tok;
        }
        i += n;
        continue;
      }
      out += static_cast<char>(b);
      ++i;
      continue;
    }
    if (b == '"') {
      inString = false;
    } else if (b == '\\' && i + 1 < in.size()) {
      if (in[i + 1] == 'u') {
        long cp = hex4(in, i + 2);
        if (cp >= 0xD800 && cp <= 0xDFFF) {
          bool paired = false;
          if (cp <= 0xDBFF && i + 12 <= in.size() && in[i + 6] == '\\' && in[i + 7] == 'u') {
            long lo = hex4(in, i + 8);
            paired = lo >= 0xDC00 && lo <= 0xDFFF;
          }
          if (paired) {
            out.append(in.substr(i, 12));
            i += 12;
          } else {
            out += "\\ufffd";
            i += 6;
          }
          continue;
        }
      }
      if (static_cast<unsigned char>(in[i + 1]) < 0x80) {
        out.append(in.substr(i, 2));
        i += 2;
        continue;
      }
    }
    out += static_cast<char>(b);
    ++i;
  }
  return out;
}

// Where the next JSON value goes.
enum class Slot {
  Skip,     // an unknown key, or the inside of a value already refused
  ListObj,  // the document: List
  Int,      // std::int64_t
  Str,      // std::string
  Sigs,     // std::vector<Signature>
  SigObj,   // Signature
  Hashes,   // std::vector<HashEntry>
  HashObj,  // HashEntry
  Strs,     // std::vector<std::string>
};

struct Target {
  Slot slot = Slot::Skip;
  void* ptr = nullptr;
  const char* field = "";  // for messages: the key path, "" for the document
};

struct Field {
  const char* key;
  Slot slot;
  const char* path;
};

// The keys of each record, in their documented spelling.
constexpr Field kListFields[] = {
    {"surum", Slot::Int, "surum"},
    {"imzalar", Slot::Sigs, "imzalar"},
    {"hash", Slot::Hashes, "hash"},
    {"beyaz", Slot::Strs, "beyaz"},
};
constexpr Field kSigFields[] = {
    {"id", Slot::Str, "imzalar.id"},
    {"ad", Slot::Str, "imzalar.ad"},
    {"kategori", Slot::Str, "imzalar.kategori"},
    {"agirlik", Slot::Int, "imzalar.agirlik"},
    {"eslesme", Slot::Str, "imzalar.eslesme"},
    {"desen", Slot::Strs, "imzalar.desen"},
    {"uzanti", Slot::Strs, "imzalar.uzanti"},
};
constexpr Field kHashFields[] = {
    {"sha256", Slot::Str, "hash.sha256"},
    {"imza", Slot::Str, "hash.imza"},
};

void* fieldPtr(List& l, std::size_t k) {
  switch (k) {
    case 0:
      return &l.Surum;
    case 1:
      return &l.Imzalar;
    case 2:
      return &l.Hash;
    default:
      return &l.Beyaz;
  }
}

void* fieldPtr(Signature& s, std::size_t k) {
  switch (k) {
    case 0:
      return &s.ID;
    case 1:
      return &s.Ad;
    case 2:
      return &s.Kategori;
    case 3:
      return &s.Agirlik;
    case 4:
      return &s.Eslesme;
    case 5:
      return &s.Desen;
    default:
      return &s.Uzanti;
  }
}

void* fieldPtr(HashEntry& h, std::size_t k) { return k == 0 ? &h.SHA256 : &h.Imza; }

const char* expected(Slot s) {
  switch (s) {
    case Slot::Int:
      return "an integer";
    case Slot::Str:
      return "a string";
    case Slot::Sigs:
    case Slot::Hashes:
    case Slot::Strs:
      return "an array";
    default:
      return "an object";
  }
}

class ListDecoder : public nlohmann::json_sax<json> {
 public:
  explicit ListDecoder(List& out) : out_(out) {}

  // The first error: a syntax error if there was one, else the first value
  // of the wrong type.
  std::string message() const { return syntax_.empty() ? typeErr_ : syntax_; }

  bool null() override {
    clearList(next());  // scalars and records keep what they hold
    return true;
  }

  // Empties the list that `t` names; false when `t` is not a list.
  static bool clearList(const Target& t) {
    switch (t.slot) {
      case Slot::Sigs:
        static_cast<std::vector<Signature>*>(t.ptr)->clear();
        return true;
      case Slot::Hashes:
        static_cast<std::vector<HashEntry>*>(t.ptr)->clear();
        return true;
      case Slot::Strs:
        static_cast<std::vector<std::string>*>(t.ptr)->clear();
        return true;
      default:
        return false;
    }
  }

  bool boolean(bool) override {
    mismatch(next(), "a boolean");
    return true;
  }

  bool number_integer(number_integer_t v) override {
    Target t = next();
    if (t.slot == Slot::Int) {
      *static_cast<std::int64_t*>(t.ptr) = v;
    } else {
      mismatch(t, "a number");
    }
    return true;
  }

  bool number_unsigned(number_unsigned_t v) override {
    Target t = next();
    if (t.slot == Slot::Int && v <= static_cast<std::uint64_t>(INT64_MAX)) {
      *static_cast<std::int64_t*>(t.ptr) = static_cast<std::int64_t>(v);
    } else if (t.slot == Slot::Int) {
      typeError(std::string("number out of range for \"") + t.field + "\"");
    } else {
      mismatch(t, "a number");
    }
    return true;
  }

  bool number_float(number_float_t, const string_t&) override {
    Target t = next();
    if (t.slot == Slot::Int) {
      typeError(std::string("number with a fraction or exponent, or out of range, for \"") +
                t.field + "\"");
    } else {
      mismatch(t, "a number");
    }
    return true;
  }

  bool string(string_t& v) override {
    Target t = next();
    if (t.slot == Slot::Str) {
      *static_cast<std::string*>(t.ptr) = std::move(v);
    } else {
      mismatch(t, "a string");
    }
    return true;
  }

  bool binary(binary_t&) override {
    mismatch(next(), "binary data");
    return true;
  }

  bool start_object(std::size_t) override {
    Target t = next();
    if (t.slot != Slot::ListObj && t.slot != Slot::SigObj && t.slot != Slot::HashObj) {
      mismatch(t, "an object");
      t.slot = Slot::Skip;
    }
    return push(t);
  }

  bool key(string_t& k) override {
    Frame& f = stack_.back();
    f.pending = Target{};
    auto find = [&](const auto& fields, auto& record) {
      for (std::size_t i = 0; i < std::size(fields); ++i) {
        if (text::equalFold(k, fields[i].key)) {
          f.pending = Target{fields[i].slot, fieldPtr(record, i), fields[i].path};
          return;
        }
      }
    };
    switch (f.self.slot) {
      case Slot::ListObj:
        find(kListFields, *static_cast<List*>(f.self.ptr));
        break;
      case Slot::SigObj:
        find(kSigFields, *static_cast<Signature*>(f.self.ptr));
        break;
      case Slot::HashObj:
        find(kHashFields, *static_cast<HashEntry*>(f.self.ptr));
        break;
      default:
        break;
    }
    return true;
  }

  bool end_object() override {
    stack_.pop_back();
    return true;
  }

  bool start_array(std::size_t) override {
    Target t = next();
    if (!clearList(t)) {
      mismatch(t, "an array");
      t.slot = Slot::Skip;
    }
    return push(t);
  }

  bool end_array() override {
    stack_.pop_back();
    return true;
  }

  bool parse_error(std::size_t, const std::string&,
                   const nlohmann::detail::exception& ex) override {
    // Drop the "[json.exception.parse_error.101] " tag: the player sees at
    // most 160 bytes of the message and the tag tells them nothing.
    std::string_view what = ex.what();
    if (!what.empty() && what.front() == '[') {
      auto close = what.find("] ");
      if (close != std::string_view::npos) what.remove_prefix(close + 2);
    }
    syntax_ = what;
    return false;
  }

 private:
  struct Frame {
    Target self;     // the container this frame decodes into
    Target pending;  // objects: where the value of the last key goes
  };

  // The target of the value that starts now. Inside an array that is a new
  // element, appended before its value is read (so a null element stays
  // empty, as a typed decoder leaves it).
  Target next() {
    if (stack_.empty()) {
      if (top_) return Target{};  // trailing values are syntax errors anyway
      top_ = true;
      return Target{Slot::ListObj, &out_, ""};
    }
    Frame& f = stack_.back();
    switch (f.self.slot) {
      case Slot::Sigs: {
        auto& v = *static_cast<std::vector<Signature>*>(f.self.ptr);
        return Target{Slot::SigObj, &v.emplace_back(), f.self.field};
      }
      case Slot::Hashes: {
        auto& v = *static_cast<std::vector<HashEntry>*>(f.self.ptr);
        return Target{Slot::HashObj, &v.emplace_back(), f.self.field};
      }
      case Slot::Strs: {
        auto& v = *static_cast<std::vector<std::string>*>(f.self.ptr);
        return Target{Slot::Str, &v.emplace_back(), f.self.field};
      }
      case Slot::Skip:
        return Target{};
      default:
        return f.pending;
    }
  }

  bool push(Target t) {
    if (stack_.size() >= kMaxDepth) {
      syntax_ = "nesting deeper than " + std::to_string(kMaxDepth) + " levels";
      return false;
    }
    stack_.push_back(Frame{t, Target{}});
    return true;
  }

  void mismatch(const Target& t, const char* got) {
    if (t.slot == Slot::Skip) return;
    if (t.slot == Slot::ListObj) {
      typeError(std::string("cannot decode ") + got + " as the signature list (an object)");
    } else {
      typeError(std::string("cannot decode ") + got + " into \"" + t.field + "\" (" +
                expected(t.slot) + ")");
    }
  }

  void typeError(std::string msg) {
    if (typeErr_.empty()) typeErr_ = std::move(msg);
  }

  List& out_;
  std::vector<Frame> stack_;
  bool top_ = false;
  std::string syntax_;
  std::string typeErr_;
};

}  // namespace

Error decodeList(std::string_view document, List& out) {
  // A strict reader takes no byte order mark; nlohmann would skip it.
  if (document.substr(0, 3) == "\xEF\xBB\xBF") {
    return Error("invalid character at the start: a byte order mark");
  }
  std::string doc = normalise(document);
  ListDecoder dec(out);
  bool ok = false;
  try {
    ok = json::sax_parse(doc, &dec, json::input_format_t::json, /*strict=*/true,
                         /*ignore_comments=*/false);
  } catch (const nlohmann::json::exception& e) {
    return Error(e.what());
  }
  std::string msg = dec.message();
  if (!ok && msg.empty()) msg = "malformed document";
  if (!msg.empty()) return Error(std::move(msg));
  return Error();
}

}  // namespace ostriva::sig::detail
