// Parse on arbitrary bytes. A document that parses must give a Matcher whose
// every query works and agrees with what it was compiled from, and whose
// MatchName agrees with the reference matcher on names made from the list.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "internal/sig/oracle.h"
#include "internal/sig/sig.h"
#include "internal/text/text.h"

namespace {

using ostriva::sig::Matcher;

[[noreturn]] void fail(const std::string& what) {
  std::fprintf(stderr, "fuzz_parse: %s\n", what.c_str());
  std::abort();
}

bool startsWith(std::string_view s, std::string_view prefix) {
  return s.substr(0, prefix.size()) == prefix;
}

void checkError(const ostriva::Error& err) {
  const std::string& t = err.text();
  if (startsWith(t, "imza listesi okunamadı: ")) {
    if (err.cause() == nullptr || t != "imza listesi okunamadı: " + err.cause()->text()) {
      fail("decode error without its cause: " + t);
    }
    return;
  }
  if (err.cause() != nullptr) fail("unexpected cause: " + t);
  if (t == "imza listesi boş" || startsWith(t, "geçersiz imza kimliği: \"") ||
      startsWith(t, "imza iki kez var: ")) {
    return;
  }
  fail("unknown error text: " + t);
}

void checkName(const Matcher& m, std::string_view name) {
  auto fast = m.MatchName(name);
  auto slow = ostriva::sig::oracle::matchName(m, name);
  if (fast != slow) fail("MatchName differs from the reference on " + ostriva::text::quote(name));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view doc(reinterpret_cast<const char*>(data), size);
  ostriva::Result<Matcher> r = ostriva::sig::Parse(doc);
  if (!r.ok()) {
    checkError(r.error());
    return 0;
  }
  const Matcher& m = r.value();
  const auto& sigs = m.list().Imzalar;
  if (sigs.empty()) fail("empty list accepted");

  for (const auto& s : sigs) {
    if (m.ByID(s.ID) != &s) fail("ByID misses " + s.ID);
  }
  if (m.byID().size() != sigs.size()) fail("byID size");
  for (const auto& ap : m.alt()) {
    if (ap.sig >= sigs.size() || ap.pat.empty()) fail("bad alt entry");
  }
  for (const auto& [digest, id] : m.hashes()) {
    auto [got, found] = m.HashMatch(ostriva::text::upper(digest));
    if (!found || got != id || m.ByID(id) == nullptr) fail("HashMatch misses " + digest);
  }
  if (m.HashCount() != m.hashes().size()) fail("HashCount");
  if (m.Allowed({})) fail("Allowed with no texts");
  for (const auto& w : m.beyaz()) {
    if (!m.Allowed({"x", w})) fail("Allowed misses " + w);
    // An upper-cased copy matches too, where lower-casing leads back to the
    // entry: it does not for a final sigma or a dotless i, whose upper forms
    // lower to other letters.
    const std::string up = ostriva::text::upper(w);
    if (ostriva::text::lower(up) == w && !m.Allowed({"x", up})) fail("Allowed misses " + up);
  }
  (void)m.Version();
  (void)m.HashMatch(doc);
  (void)m.Allowed({doc});

  // Names from the list's own patterns and filters, and from the input.
  std::vector<std::string> exts{""};
  for (const auto& s : sigs) {
    for (const auto& u : s.Uzanti) exts.push_back(u);
  }
  std::vector<std::string> pats;
  for (const auto& ap : m.alt()) pats.push_back(ap.pat);
  for (const auto& [w, list] : m.words()) pats.push_back(w);
  std::size_t budget = 256;
  for (std::size_t i = 0; i < pats.size() && budget > 0; ++i) {
    const std::string& p = pats[i];
    const std::string& next = pats[(i + 1) % pats.size()];
    const std::string& ext = exts[i % exts.size()];
    for (const std::string& name :
         {p, ostriva::text::upper(p) + ext, "x" + p + ext, "a b\\" + p + " " + next + ext,
          p + next + ext, p.substr(0, p.size() / 2) + ext}) {
      checkName(m, name);
      --budget;
    }
  }
  checkName(m, doc);
  return 0;
}
