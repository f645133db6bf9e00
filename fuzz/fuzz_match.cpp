// MatchName on arbitrary names, held against the reference matcher over the
// built-in list, over a list of short overlapping patterns in both modes
// with extension filters, and over the pattern-by-pattern fallback. Any
// difference aborts.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "internal/sig/internal.h"
#include "internal/sig/oracle.h"
#include "internal/sig/sig.h"
#include "internal/text/text.h"

namespace {

using ostriva::sig::Matcher;

Matcher compile(std::string_view doc, std::size_t limit) {
  auto r = ostriva::sig::detail::parseWithTableLimit(doc, limit);
  if (!r.ok()) {
    std::fprintf(stderr, "fuzz_match: list does not compile: %s\n", r.error().text().c_str());
    std::abort();
  }
  return std::move(r).value();
}

// Short patterns that overlap one another and the built-in list's, letters
// outside ASCII, both match modes, filters with an empty and an undotted
// entry, the same word under two signatures.
constexpr const char* kOverlapping = R"({"imzalar": [
  {"id": "w1", "eslesme": "kelime", "desen": ["a", "ab", "esp", "ü", "ış", "σ", "k1", "a-b"]},
  {"id": "s1", "desen": ["ab", "b", "ba", "ı", ".a", "a.", " a", "İ"]},
  {"id": "w2", "eslesme": "kelime", "desen": ["ab", "cheat", "hile"], "uzanti": ["", ".exe", "exe"]},
  {"id": "s2", "desen": ["aba", "bab", "üü", "cheat engine"], "uzanti": [".b", ".ü", ".EXE"]},
  {"id": "w3", "eslesme": "kelime", "desen": ["σς", "\u212Aelvin", "x\u0301"]}]})";

struct Lists {
  Matcher builtin = ostriva::sig::Default();
  Matcher overlapping = compile(kOverlapping, ostriva::sig::detail::kMaxTableEntries);
  Matcher fallback = compile(kOverlapping, 1);
  Matcher builtinFallback = compile(ostriva::sig::builtinDocument(), 1);
};

void check(const char* which, const Matcher& m, std::string_view name) {
  auto fast = m.MatchName(name);
  auto slow = ostriva::sig::oracle::matchName(m, name);
  if (fast == slow) return;
  std::fprintf(stderr, "fuzz_match: %s list: MatchName differs from the reference on %s\n", which,
               ostriva::text::quote(name).c_str());
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const Lists lists;
  const std::string_view name(reinterpret_cast<const char*>(data), size);
  check("built-in", lists.builtin, name);
  check("overlapping", lists.overlapping, name);
  check("overlapping (fallback)", lists.fallback, name);
  check("built-in (fallback)", lists.builtinFallback, name);
  return 0;
}
