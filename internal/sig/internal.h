// Pieces of the sig package shared between its own source files.
#pragma once

#include <cstddef>
#include <memory>
#include <span>
#include <string_view>

#include "internal/base/error.h"
#include "internal/sig/sig.h"

namespace ostriva::sig::detail {

// Decodes a signature list document into `out`. The error carries the
// decoder's own message; Parse wraps it.
Error decodeList(std::string_view document, List& out);

// Above this many transition-table entries (states times byte classes) the
// automaton is not built and MatchName searches pattern by pattern instead,
// so that an enormous server list costs time rather than memory.
inline constexpr std::size_t kMaxTableEntries = std::size_t{1} << 22;

// Compiles the substring and word patterns into the automaton MatchName
// runs, or into the pattern-by-pattern fallback past `tableLimit`.
std::shared_ptr<const Automaton> buildAutomaton(std::span<const Matcher::altPat> alt,
                                                const Matcher::WordMap& words,
                                                std::size_t tableLimit);

// Parse with a chosen table limit; tests use a tiny one to reach the
// fallback without an enormous document.
Result<Matcher> parseWithTableLimit(std::string_view document, std::size_t tableLimit);

}  // namespace ostriva::sig::detail
