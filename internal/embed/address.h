// The rules every address written into a copy of the program must keep,
// wherever it is written: the address slot or the signed area. The stamping
// tool refuses an address that breaks them and the program ignores one.
#pragma once

#include <cstddef>
#include <string_view>

#include "internal/base/error.h"

namespace ostriva::embed {

// The room an embedded address has: the slot's region.
inline constexpr std::size_t kAddressMax = 200;

// Empty when `address` may be embedded: it starts with "https://" (scheme in
// any case) followed by a host, is at most 200 bytes long, and holds no byte
// that reading the slot back would trim or that cannot stand in an address
// (blanks, control characters, '#'). Otherwise the reason, in Turkish.
Error checkAddress(std::string_view address);

}  // namespace ostriva::embed
