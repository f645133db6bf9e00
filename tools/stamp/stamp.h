// Writes a server's HTTPS base address into the address slot of a copy of
// the program, so that the copy players download reports to that server.
#pragma once

#include <string>
#include <string_view>

#include "internal/base/error.h"

namespace ostriva::stamp {

// Returns `image` with the 200 bytes after its one address-slot marker
// replaced by `address` padded with '#'. Every other byte is left as it is.
// Refuses an address that is not https, is longer than 200 bytes, or holds
// bytes that the program would trim or that cannot stand in an address
// (blanks, control characters, '#'), and an image without exactly one
// marker followed by a whole region.
Result<std::string> stampImage(std::string_view image, std::string_view address);

}  // namespace ostriva::stamp
