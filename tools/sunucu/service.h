// What the request handlers share inside the server (handler.cpp,
// console.cpp, notice.cpp).
#pragma once

#include <string>
#include <string_view>

#include "internal/sig/sig.h"
#include "tools/sunucu/sunucu.h"

namespace ostriva::sunucu {

struct Service::List {
  std::string document;
  sig::Matcher matcher;
  std::int64_t number = 0;
};

// The chat message about a stored report: its code, highest weight and the
// names of the signatures found, as the served list names them. Nothing
// the player wrote (no path, no value) goes into it.
std::string notice(const std::string& code, std::string_view report, const sig::Matcher& list,
                   const std::string& publicAddress);

}  // namespace ostriva::sunucu
