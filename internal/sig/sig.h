// The signature list: its JSON document, validation, the built-in list and
// the compiled Matcher that every scan step asks which signatures a name,
// path or file digest belongs to.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "internal/base/error.h"

namespace ostriva::sig {

struct Signature {
  std::string ID;
  std::string Ad;
  std::string Kategori;
  std::int64_t Agirlik = 0;
  std::string Eslesme;
  std::vector<std::string> Desen;
  std::vector<std::string> Uzanti;
};

struct HashEntry {
  std::string SHA256;
  std::string Imza;
};

struct List {
  std::int64_t Surum = 0;
  std::vector<Signature> Imzalar;
  std::vector<HashEntry> Hash;
  std::vector<std::string> Beyaz;
};

class Matcher;

// Decodes and validates a signature list document (for example the body
// downloaded from the server). Never returns a partial Matcher.
Result<Matcher> Parse(std::string_view document);

// The Matcher of the list built into the program, compiled anew on each
// call. A built-in list that fails to compile ends the process with
// "gömülü imza listesi bozuk: <error>".
Matcher Default();

// The built-in document's bytes.
std::string_view builtinDocument();

namespace detail {
// Compiles `document` or ends the process with the fatal built-in list
// message; Default() is this applied to builtinDocument().
Matcher mustCompile(std::string_view document);
// The multi-pattern automaton behind MatchName (matcher.cpp).
struct Automaton;
Result<Matcher> parseWithTableLimit(std::string_view document, std::size_t tableLimit);
}  // namespace detail

// A compiled signature list. Read-only once built: every query may run on
// any number of threads at once without locking. Signatures are referred to
// by their index in list().Imzalar, so copies and moves stay valid.
class Matcher {
 public:
  // A substring pattern (trimmed, lower-cased) and the index of its
  // signature in list().Imzalar.
  struct altPat {
    std::string pat;
    std::size_t sig;
  };
  // Word pattern -> indices of the signatures carrying it, in list order.
  using WordMap = std::map<std::string, std::vector<std::size_t>, std::less<>>;
  using IDMap = std::map<std::string, std::size_t, std::less<>>;
  using HashMap = std::unordered_map<std::string, std::string>;

  // An empty list: matches nothing, allows nothing, version 0.
  Matcher();

  // The signatures that a name or path matches, each at most once: substring
  // hits in pattern order, then word hits in the order of the name's tokens.
  std::vector<const Signature*> MatchName(std::string_view name) const;

  // True if any of the texts contains any whitelist entry (case-insensitive).
  bool Allowed(std::span<const std::string_view> texts) const;
  bool Allowed(std::initializer_list<std::string_view> texts) const;

  // The signature identifier stored for a SHA-256 digest (either letter
  // case) and whether there was one.
  std::pair<std::string, bool> HashMatch(std::string_view digest) const;
  std::size_t HashCount() const { return hashes_.size(); }
  const Signature* ByID(std::string_view id) const;
  std::int64_t Version() const { return list_.Surum; }

  // The compiled parts, read-only.
  const List& list() const { return list_; }
  std::span<const altPat> alt() const { return alt_; }
  const WordMap& words() const { return words_; }
  const HashMap& hashes() const { return hashes_; }
  const IDMap& byID() const { return byID_; }
  const std::vector<std::string>& beyaz() const { return beyaz_; }

 private:
  // MatchName past its fast path, for the base name.
  std::vector<const Signature*> matchBase(std::string_view base) const;

  friend Result<Matcher> detail::parseWithTableLimit(std::string_view document,
                                                     std::size_t tableLimit);

  List list_;
  std::vector<altPat> alt_;
  WordMap words_;
  HashMap hashes_;
  IDMap byID_;
  std::vector<std::string> beyaz_;
  // Built from alt_ and words_ once the list is compiled; shared between
  // copies since it never changes. Null only for the empty Matcher.
  std::shared_ptr<const detail::Automaton> automaton_;
};

}  // namespace ostriva::sig
