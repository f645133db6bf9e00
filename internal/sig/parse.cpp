// Validation and compilation of a decoded signature list.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>

#include "internal/sig/internal.h"
#include "internal/sig/sig.h"
#include "internal/text/text.h"

namespace ostriva::sig {
namespace {

// 2 to 40 characters from a-z, 0-9, "_" and "-". Identifiers end up in
// report keys and server queries, so nothing else is let through.
bool validID(std::string_view id) {
  // Both bounds are inclusive: "ab" and a 40-character identifier pass, while one or 41 characters
  // fail.
  if (id.size() < 2 || id.size() > 40) return false;
  for (char c : id) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
    if (!ok) return false;
  }
  return true;
}

bool validDigest(std::string_view d) {
  if (d.size() != 64) return false;
  for (char c : d) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

}  // namespace

namespace detail {

Result<Matcher> parseWithTableLimit(std::string_view document, std::size_t tableLimit) {
  List list;
  // The decoder's error is kept as the cause, and the message is the prefix followed by exactly
  // its text.
  if (Error err = decodeList(document, list)) {
    std::string text = "imza listesi okunamadı: " + err.text();
    return Error(std::move(text), std::move(err));
  }
  // A missing, null or empty "imzalar" array ends here, after decoding has succeeded.
  if (list.Imzalar.empty()) return Error("imza listesi boş");

  Matcher m;
  m.list_ = std::move(list);
  auto& sigs = m.list_.Imzalar;
  // Identifiers are checked in list order and the first bad one returns, so an invalid identifier
  // before a duplicate is reported as invalid, and a duplicate before an invalid one as a
  // duplicate.
  for (std::size_t i = 0; i < sigs.size(); ++i) {
    Signature& s = sigs[i];
    if (!validID(s.ID)) return Error("geçersiz imza kimliği: " + text::quote(s.ID));
    if (!m.byID_.emplace(s.ID, i).second) return Error("imza iki kez var: " + s.ID);
    // Filters are lower-cased but not trimmed, so " .Dll" becomes " .dll" and never equals an
    // extension taken from a name.
    for (auto& u : s.Uzanti) u = text::lower(u);
    // Only the exact text "kelime" selects word matching; "Kelime" or anything else gives
    // substring patterns.
    const bool word = s.Eslesme == "kelime";
    for (const auto& d : s.Desen) {
      std::string p = text::lower(text::trimSpace(d));
      // Blank patterns are dropped; a signature left with none stays in byID_ but never matches.
      if (p.empty()) continue;
      if (word) {
        m.words_[p].push_back(i);
      } else {
        m.alt_.push_back(Matcher::altPat{std::move(p), i});
      }
    }
  }
  for (const auto& b : m.list_.Beyaz) {
    std::string w = text::lower(text::trimSpace(b));
    if (!w.empty()) m.beyaz_.push_back(std::move(w));
  }
  for (const auto& h : m.list_.Hash) {
    // Digests are lower-cased but not trimmed. One that is not 64 hex digits, or that names an
    // unknown signature, is dropped, and a later entry for the same digest overwrites an earlier
    // one.
    std::string d = text::lower(h.SHA256);
    if (validDigest(d) && m.byID_.count(h.Imza) != 0) m.hashes_[d] = h.Imza;
  }
  m.automaton_ = buildAutomaton(m.alt_, m.words_, tableLimit);
  return m;
}

Matcher mustCompile(std::string_view document) {
  Result<Matcher> r = Parse(document);
  if (!r.ok()) {
    std::string msg = "gömülü imza listesi bozuk: " + r.error().text() + "\n";
    std::fwrite(msg.data(), 1, msg.size(), stderr);
    std::fflush(stderr);
    // Other threads may be running; skip static destructors.
    std::_Exit(1);
  }
  return std::move(r).value();
}

}  // namespace detail

Result<Matcher> Parse(std::string_view document) {
  return detail::parseWithTableLimit(document, detail::kMaxTableEntries);
}

Matcher Default() { return detail::mustCompile(builtinDocument()); }

}  // namespace ostriva::sig
