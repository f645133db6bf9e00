// The plain reference for MatchName: the matching rules carried out step by
// step as they read (a substring search per pattern, the stem split into
// tokens, a map lookup per token). Slow on purpose; the differential test,
// the benchmark and the fuzzer hold the real matcher against it.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "internal/sig/sig.h"

namespace ostriva::sig::oracle {

std::vector<const Signature*> matchName(const Matcher& m, std::string_view name);

// The maximal runs of letters and digits of `s`, in order.
std::vector<std::string> tokens(std::string_view s);

}  // namespace ostriva::sig::oracle
