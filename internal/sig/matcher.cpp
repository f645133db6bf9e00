// The Matcher's queries.
//
// MatchName runs for every file on every drive, from many threads at once,
// so it does one pass over the name instead of one search per pattern: all
// substring patterns and all word patterns are compiled into one
// Aho-Corasick automaton over bytes (UTF-8), stored as a full transition
// table over byte classes so that a step is a single table load.
//
//   - Byte-level containment equals character-level containment for valid
//     UTF-8, and the key is always valid UTF-8 (lower-casing turns invalid
//     bytes into U+FFFD).
//   - Upper-case ASCII letters share the classes of their lower-case forms,
//     so a name is first scanned as it is, without building its key; the
//     same pass notes whether any byte lies outside ASCII. Only then (a
//     minority of names) is the key lower-cased into a stack buffer and
//     scanned again.
//   - A word pattern matches a token exactly when one of its occurrences
//     lies inside the stem with no letter or digit right before or after
//     it. Patterns holding any other character can never equal a token and
//     are left out of the automaton.
//   - Hits are put back into the documented order afterwards: substring
//     hits in pattern-list order, word hits in token order (the order in
//     which the scan finds them).
//   - Nothing is allocated for a name that matches nothing.
#include <algorithm>
#include <array>
#include <unordered_map>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "internal/sig/internal.h"
#include "internal/sig/sig.h"
#include "internal/text/text.h"

namespace ostriva::sig {
namespace detail {

struct Automaton {
  struct Pat {
    std::uint32_t len = 0;
    std::int32_t alt = -1;   // distinct substring pattern number, or -1
    std::int32_t word = -1;  // word number, or -1
  };
  std::vector<Pat> pats;
  std::vector<std::uint32_t> altOf;  // per Matcher::alt() entry: its substring pattern number
  std::uint32_t altCount = 0;
  std::vector<std::vector<std::size_t>> wordSigs;  // per word number

  bool empty = true;    // no pattern at all: nothing can match
  bool direct = false;  // table too large: search pattern by pattern

  std::array<std::uint8_t, 256> cls{};
  std::uint32_t nclasses = 0;
  // Transitions indexed by state * nclasses + class; the entries are the
  // next state premultiplied by nclasses. 16-bit entries when they fit.
  std::vector<std::uint16_t> delta16;
  std::vector<std::uint32_t> delta32;
  // States at or above this (premultiplied) value have outputs.
  std::uint32_t firstOut = 0;
  // Pattern numbers ending at output state k: outs[outBegin[k] .. outBegin[k+1]).
  std::vector<std::uint32_t> outBegin;
  std::vector<std::uint32_t> outs;
};

namespace {

bool isWordChar(char32_t cp) { return text::isLetter(cp) || text::isDigit(cp); }

// True if every character of `w` is a letter or digit, i.e. `w` can equal a token.
bool wordOnly(std::string_view w) {
  for (std::size_t i = 0; i < w.size();) {
    text::Rune r = text::decodeRune(w, i);
    if (!isWordChar(r.cp)) return false;
    i += r.len;
  }
  return true;
}

}  // namespace

std::shared_ptr<const Automaton> buildAutomaton(std::span<const Matcher::altPat> alt,
                                                const Matcher::WordMap& words,
                                                std::size_t tableLimit) {
  auto a = std::make_shared<Automaton>();
  std::vector<std::string_view> text;
  std::unordered_map<std::string_view, std::uint32_t> ids;
  auto idOf = [&](std::string_view p) {
    auto [it, fresh] = ids.emplace(p, static_cast<std::uint32_t>(text.size()));
    if (fresh) {
      text.push_back(p);
      a->pats.push_back(Automaton::Pat{static_cast<std::uint32_t>(p.size())});
    }
    return it->second;
  };
  for (const auto& ap : alt) {
    auto& p = a->pats[idOf(ap.pat)];
    if (p.alt < 0) p.alt = static_cast<std::int32_t>(a->altCount++);
    a->altOf.push_back(static_cast<std::uint32_t>(p.alt));
  }
  for (const auto& [w, sigs] : words) {
    if (!wordOnly(w)) continue;
    a->pats[idOf(w)].word = static_cast<std::int32_t>(a->wordSigs.size());
    a->wordSigs.push_back(sigs);
  }
  if (a->pats.empty()) return a;
  a->empty = false;

  // Byte classes: one per byte that occurs in a pattern, class 0 for all
  // the others. Patterns are lower-cased valid UTF-8, which never holds
  // A-Z, 0xC0, 0xC1 or 0xF5-0xFF, so the classes fit in a byte.
  std::array<bool, 256> used{};
  for (auto p : text) {
    for (char c : p) used[static_cast<unsigned char>(c)] = true;
  }
  std::uint32_t ncl = 1;
  for (int b = 0; b < 256; ++b) {
    if (used[b]) a->cls[b] = static_cast<std::uint8_t>(ncl++);
  }
  for (int b = 'A'; b <= 'Z'; ++b) a->cls[b] = a->cls[b - 'A' + 'a'];
  a->nclasses = ncl;

  // The trie, sparse while its size is unknown.
  std::unordered_map<std::uint64_t, std::uint32_t> edges;
  std::vector<std::int64_t> own{-1};  // per node: the pattern ending there, or -1
  for (std::uint32_t id = 0; id < text.size(); ++id) {
    std::uint32_t node = 0;
    for (char c : text[id]) {
      std::uint64_t key = std::uint64_t{node} * 256 + a->cls[static_cast<unsigned char>(c)];
      auto [it, fresh] = edges.emplace(key, static_cast<std::uint32_t>(own.size()));
      if (fresh) own.push_back(-1);
      node = it->second;
    }
    own[node] = id;
  }
  const std::size_t nodes = own.size();
  if (nodes * ncl > tableLimit) {
    a->direct = true;
    return a;
  }

  constexpr std::uint32_t kNone = 0xFFFFFFFF;
  std::vector<std::uint32_t> go(nodes * ncl, kNone);
  for (const auto& [key, child] : edges) go[(key / 256) * ncl + key % 256] = child;
  edges.clear();

  // Failure links and the full transition function, breadth first.
  std::vector<std::uint32_t> delta(nodes * ncl);
  std::vector<std::uint32_t> fail(nodes, 0);
  std::vector<std::vector<std::uint32_t>> out(nodes);
  std::vector<std::uint32_t> order;
  order.reserve(nodes);
  order.push_back(0);
  for (std::size_t qi = 0; qi < order.size(); ++qi) {
    const std::uint32_t u = order[qi];
    if (own[u] >= 0) out[u].push_back(static_cast<std::uint32_t>(own[u]));
    if (u != 0) {
      const auto& inherited = out[fail[u]];
      out[u].insert(out[u].end(), inherited.begin(), inherited.end());
    }
    for (std::uint32_t c = 0; c < ncl; ++c) {
      const std::uint32_t v = go[u * ncl + c];
      if (v != kNone) {
        fail[v] = u == 0 ? 0 : delta[fail[u] * ncl + c];
        delta[u * ncl + c] = v;
        order.push_back(v);
      } else {
        delta[u * ncl + c] = u == 0 ? 0 : delta[fail[u] * ncl + c];
      }
    }
  }

  // Number the states with outputs last, so that the scan tests for a hit
  // with one comparison. The root has no output and stays 0.
  std::vector<std::uint32_t> renum(nodes);
  std::uint32_t next = 0;
  for (std::uint32_t u = 0; u < nodes; ++u) {
    if (out[u].empty()) renum[u] = next++;
  }
  const std::uint32_t firstOutState = next;
  a->outBegin.push_back(0);
  std::vector<std::uint32_t> byNew(nodes);
  for (std::uint32_t u = 0; u < nodes; ++u) {
    if (!out[u].empty()) renum[u] = next++;
    byNew[renum[u]] = u;
  }
  for (std::uint32_t s = firstOutState; s < nodes; ++s) {
    const auto& o = out[byNew[s]];
    a->outs.insert(a->outs.end(), o.begin(), o.end());
    a->outBegin.push_back(static_cast<std::uint32_t>(a->outs.size()));
  }
  a->firstOut = firstOutState * ncl;

  const bool narrow = nodes * ncl <= 0x10000;
  if (narrow) {
    a->delta16.resize(nodes * ncl);
  } else {
    a->delta32.resize(nodes * ncl);
  }
  for (std::uint32_t u = 0; u < nodes; ++u) {
    for (std::uint32_t c = 0; c < ncl; ++c) {
      const std::uint32_t to = renum[delta[u * ncl + c]] * ncl;
      const std::size_t at = std::size_t{renum[u]} * ncl + c;
      if (narrow) {
        a->delta16[at] = static_cast<std::uint16_t>(to);
      } else {
        a->delta32[at] = to;
      }
    }
  }
  return a;
}

}  // namespace detail

namespace {

using detail::Automaton;

constexpr std::array<bool, 128> kAsciiWordChar = [] {
  std::array<bool, 128> t{};
  for (int c = 0; c < 128; ++c) {
    t[c] = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
  }
  return t;
}();

char asciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Where the base name starts: after the last slash or backslash. With
// SSE2 (every x86-64 processor) sixteen bytes are tested at a time, which
// also spares most names a mispredicted loop exit.
std::size_t baseStart(std::string_view name) {
  const char* p = name.data();
  std::size_t end = name.size();
#if defined(__SSE2__)
  const __m128i slash = _mm_set1_epi8('/');
  const __m128i backslash = _mm_set1_epi8('\\');
  while (end >= 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + end - 16));
    const int m =
        _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(v, slash), _mm_cmpeq_epi8(v, backslash)));
    if (m != 0) return end - 16 + static_cast<std::size_t>(31 - __builtin_clz(m)) + 1;
    end -= 16;
  }
  if (end > 0 && name.size() >= 16) {
    // The first sixteen bytes once more, counting only those before `end`.
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const int m =
        _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(v, slash), _mm_cmpeq_epi8(v, backslash))) &
        ((1 << end) - 1);
    return m == 0 ? 0 : static_cast<std::size_t>(31 - __builtin_clz(m)) + 1;
  }
#endif
  while (end > 0 && p[end - 1] != '/' && p[end - 1] != '\\') --end;
  return end;
}

// Writes `cp` as UTF-8 and returns its length. The key is built in a stack
// buffer rather than a std::string, so text::appendRune does not serve.
std::size_t putUtf8(char32_t cp, char* out) {
  if (cp < 0x80) {
    out[0] = static_cast<char>(cp);
    return 1;
  }
  if (cp < 0x800) {
    out[0] = static_cast<char>(0xC0 | (cp >> 6));
    out[1] = static_cast<char>(0x80 | (cp & 0x3F));
    return 2;
  }
  if (cp < 0x10000) {
    out[0] = static_cast<char>(0xE0 | (cp >> 12));
    out[1] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out[2] = static_cast<char>(0x80 | (cp & 0x3F));
    return 3;
  }
  out[0] = static_cast<char>(0xF0 | (cp >> 18));
  out[1] = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
  out[2] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
  out[3] = static_cast<char>(0x80 | (cp & 0x3F));
  return 4;
}

// Lower-case forms of the two-byte characters, U+0080 to U+07FF (Latin
// with the Turkish letters, Greek, Cyrillic and more): the non-ASCII
// characters most names hold, looked up here rather than in the full
// Unicode tables each time. All of them lower-case into the BMP.
const std::array<std::uint16_t, 0x800>& twoByteLower() {
  static const std::array<std::uint16_t, 0x800> table = [] {
    std::array<std::uint16_t, 0x800> t{};
    for (char32_t c = 0x80; c < 0x800; ++c) t[c] = static_cast<std::uint16_t>(text::toLower(c));
    return t;
  }();
  return table;
}

// The key: `base` lower-cased exactly as text::lower does, into a buffer of
// at least 3 * base.size() bytes (no character's lower-case form is longer
// than three times its encoding, U+FFFD for one invalid byte included).
std::string_view lowerInto(std::string_view base, char* buf) {
  const auto& two = twoByteLower();
  std::size_t o = 0;
  for (std::size_t i = 0; i < base.size();) {
    const auto c = static_cast<unsigned char>(base[i]);
    if (c < 0x80) {
      buf[o++] = asciiLower(static_cast<char>(c));
      ++i;
      continue;
    }
    if (c >= 0xC2 && c <= 0xDF && i + 1 < base.size()) {
      const auto c2 = static_cast<unsigned char>(base[i + 1]);
      if ((c2 & 0xC0) == 0x80) {
        o += putUtf8(two[((c & 0x1Fu) << 6) | (c2 & 0x3Fu)], buf + o);
        i += 2;
        continue;
      }
    }
    text::Rune r = text::decodeRune(base, i);
    o += putUtf8(text::toLower(r.cp), buf + o);
    i += r.len;
  }
  return {buf, o};
}

// A short list of ids that needs no allocation until it outgrows N.
template <std::size_t N>
class SmallIds {
 public:
  bool empty() const { return n_ == 0; }
  std::size_t size() const { return n_; }
  void clear() {
    n_ = 0;
    more_.clear();
  }
  std::uint32_t operator[](std::size_t i) const { return i < N ? inl_[i] : more_[i - N]; }
  bool contains(std::uint32_t v) const {
    for (std::size_t i = 0; i < n_; ++i) {
      if ((*this)[i] == v) return true;
    }
    return false;
  }
  void addOnce(std::uint32_t v) {
    if (contains(v)) return;
    if (n_ < N) {
      inl_[n_] = v;
    } else {
      more_.push_back(v);
    }
    ++n_;
  }

 private:
  std::array<std::uint32_t, N> inl_;
  std::size_t n_ = 0;
  std::vector<std::uint32_t> more_;
};

// The state of one MatchName call.
class Match {
 public:
  Match(const List& list, std::string_view key, std::vector<const Signature*>& out)
      : list_(list), key_(key), out_(out) {}

  void rekey(std::string_view key) {
    key_ = key;
    stem_ = std::string_view::npos;
  }

  // The position of the extension's dot (the stem's length).
  std::size_t stemLen() {
    if (stem_ == std::string_view::npos) {
      stem_ = key_.rfind('.');
      if (stem_ == std::string_view::npos) stem_ = key_.size();
    }
    return stem_;
  }

  // Appends the signature unless it is already in the result or its
  // extension filter rejects the key's extension.
  void accept(std::size_t sig) {
    const Signature& s = list_.Imzalar[sig];
    if (!s.Uzanti.empty()) {
      const std::string_view ext = key_.substr(stemLen());
      bool ok = false;
      for (const auto& u : s.Uzanti) {
        // The key may still hold upper-case ASCII (see MatchName); the
        // entries are lower-cased already.
        ok =
            u.size() == ext.size() && std::equal(u.begin(), u.end(), ext.begin(),
                                                 [](char e, char k) { return e == asciiLower(k); });
        if (ok) break;
      }
      if (!ok) return;
    }
    if (std::find(out_.begin(), out_.end(), &s) == out_.end()) out_.push_back(&s);
  }

  bool wordCharBefore(std::size_t pos) const {
    if (pos == 0) return false;
    const auto b = static_cast<unsigned char>(key_[pos - 1]);
    if (b < 0x80) return kAsciiWordChar[b];
    return detail::isWordChar(text::decodeLastRune(key_, pos).cp);
  }

  bool wordCharAt(std::size_t pos) {
    if (pos >= stemLen()) return false;
    const auto b = static_cast<unsigned char>(key_[pos]);
    if (b < 0x80) return kAsciiWordChar[b];
    return detail::isWordChar(text::decodeRune(key_, pos).cp);
  }

  const List& list_;
  std::string_view key_;
  std::vector<const Signature*>& out_;
  std::size_t stem_ = std::string_view::npos;
};

// Where a scan stands: the next byte, the state, the OR of the bytes seen
// (its top bit tells whether the key holds anything outside ASCII).
struct Step {
  std::size_t i;
  std::uint32_t s;
  unsigned seen;
};

// Runs the automaton from `st` until just after a state with outputs, or
// to the end of the key. Kept out of line and free of calls so that the
// compiler keeps the whole loop in registers.
template <class T>
[[gnu::noinline]] Step advance(const T* delta, const std::uint8_t* cls, std::uint32_t firstOut,
                               std::string_view key, Step st) {
  const auto* p = reinterpret_cast<const unsigned char*>(key.data());
  const std::size_t n = key.size();
  std::size_t i = st.i;
  std::uint32_t s = st.s;
  unsigned seen = st.seen;
  while (i < n) {
    const unsigned b = p[i++];
    seen |= b;
    const T* row = delta + cls[b];
#if defined(__GNUC__)
    // Keeps the compiler from turning row[s] back into delta[s + class]:
    // as it stands the state's chain is one load per byte, with no add.
    asm("" : "+r"(row));
#endif
    s = row[s];
    if (s >= firstOut) break;
  }
  return Step{i, s, seen};
}

// Runs the automaton over the whole key, calling hit(state, end) for every
// state with outputs. Returns the OR of all bytes of the key.
template <class T, class Hit>
unsigned runTable(const T* delta, const std::uint8_t* cls, std::uint32_t firstOut,
                  std::string_view key, Hit&& hit) {
  Step st{0, 0, 0};
  while (st.i < key.size()) {
    st = advance(delta, cls, firstOut, key, st);
    if (st.s >= firstOut) hit(st.s, st.i);
  }
  return st.seen;
}

// Stack room for the key of most names; longer ones go to the heap.
class KeyBuffer {
 public:
  char* get(std::size_t n) {
    if (n <= sizeof stack_) return stack_;
    heap_.reset(new char[n]);
    return heap_.get();
  }

 private:
  char stack_[768];
  std::unique_ptr<char[]> heap_;
};

}  // namespace

Matcher::Matcher() = default;

std::vector<const Signature*> Matcher::MatchName(std::string_view name) const {
  const Automaton* a = automaton_.get();
  if (a == nullptr || a->empty) return {};
  const std::string_view base = name.substr(baseStart(name));
  if (base.empty()) return {};
  if (!a->direct) {
    // Nearly every name ends here: all ASCII, no state with outputs.
    const Step st =
        a->delta16.empty()
            ? advance(a->delta32.data(), a->cls.data(), a->firstOut, base, Step{0, 0, 0})
            : advance(a->delta16.data(), a->cls.data(), a->firstOut, base, Step{0, 0, 0});
    if (st.i == base.size() && st.s < a->firstOut && st.seen < 0x80) return {};
  }
  return matchBase(base);
}

std::vector<const Signature*> Matcher::matchBase(std::string_view base) const {
  const Automaton* a = automaton_.get();
  std::vector<const Signature*> result;
  KeyBuffer buf;

  if (a->direct) {
    Match m(list_, lowerInto(base, buf.get(3 * base.size())), result);
    for (const auto& ap : alt_) {
      if (m.key_.find(ap.pat) != std::string_view::npos) m.accept(ap.sig);
    }
    if (words_.empty()) return result;
    const std::string_view stem = m.key_.substr(0, m.stemLen());
    std::size_t start = std::string_view::npos;
    for (std::size_t i = 0; i <= stem.size();) {
      text::Rune r{0, 1};
      if (i < stem.size()) r = text::decodeRune(stem, i);
      const bool inWord = i < stem.size() && detail::isWordChar(r.cp);
      if (inWord && start == std::string_view::npos) start = i;
      if (!inWord && start != std::string_view::npos) {
        auto it = words_.find(stem.substr(start, i - start));
        if (it != words_.end()) {
          for (std::size_t sig : it->second) m.accept(sig);
        }
        start = std::string_view::npos;
      }
      i += r.len;
    }
    return result;
  }

  Match m(list_, base, result);
  SmallIds<8> altHits;
  SmallIds<8> wordHits;
  auto hit = [&](std::uint32_t s, std::size_t end) {
    const std::uint32_t k = (s - a->firstOut) / a->nclasses;
    for (std::uint32_t o = a->outBegin[k]; o < a->outBegin[k + 1]; ++o) {
      const Automaton::Pat& p = a->pats[a->outs[o]];
      if (p.alt >= 0) altHits.addOnce(static_cast<std::uint32_t>(p.alt));
      if (p.word >= 0) {
        const std::size_t start = end - p.len;
        if (end <= m.stemLen() && !m.wordCharBefore(start) && !m.wordCharAt(end)) {
          wordHits.addOnce(static_cast<std::uint32_t>(p.word));
        }
      }
    }
  };
  auto scan = [&] {
    return a->delta16.empty()
               ? runTable(a->delta32.data(), a->cls.data(), a->firstOut, m.key_, hit)
               : runTable(a->delta16.data(), a->cls.data(), a->firstOut, m.key_, hit);
  };
  // The base as it is stands for its key only when it is all ASCII (the
  // table folds ASCII case); otherwise scan the real key instead.
  if (scan() >= 0x80) {
    m.rekey(lowerInto(base, buf.get(3 * base.size())));
    altHits.clear();
    wordHits.clear();
    scan();
  }

  if (!altHits.empty()) {
    if (altHits.size() <= 8) {
      for (std::size_t i = 0; i < alt_.size(); ++i) {
        if (altHits.contains(a->altOf[i])) m.accept(alt_[i].sig);
      }
    } else {
      std::vector<bool> hitSet(a->altCount);
      for (std::size_t i = 0; i < altHits.size(); ++i) hitSet[altHits[i]] = true;
      for (std::size_t i = 0; i < alt_.size(); ++i) {
        if (hitSet[a->altOf[i]]) m.accept(alt_[i].sig);
      }
    }
  }
  for (std::size_t i = 0; i < wordHits.size(); ++i) {
    for (std::size_t sig : a->wordSigs[wordHits[i]]) m.accept(sig);
  }
  return result;
}

bool Matcher::Allowed(std::span<const std::string_view> texts) const {
  if (beyaz_.empty()) return false;
  for (std::string_view t : texts) {
    const std::string low = text::lower(t);
    for (const auto& w : beyaz_) {
      if (low.find(w) != std::string::npos) return true;
    }
  }
  return false;
}

bool Matcher::Allowed(std::initializer_list<std::string_view> texts) const {
  return Allowed(std::span<const std::string_view>(texts.begin(), texts.size()));
}

std::pair<std::string, bool> Matcher::HashMatch(std::string_view digest) const {
  auto it = hashes_.find(text::lower(digest));
  if (it == hashes_.end()) return {std::string(), false};
  return {it->second, true};
}

const Signature* Matcher::ByID(std::string_view id) const {
  auto it = byID_.find(id);
  return it == byID_.end() ? nullptr : &list_.Imzalar[it->second];
}

}  // namespace ostriva::sig
