// The address slot: an 11-byte marker and a 200-byte region in the
// executable's read-only data. Server staff stamp their own HTTPS base
// address into the region of the copy that players download (see
// tools/stamp), so the program must read the region from its loaded image at
// run time, never from a value the compiler could fold in.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace ostriva {

inline constexpr std::size_t kSlotMarkerSize = 11;
inline constexpr std::size_t kSlotRegionSize = 200;
inline constexpr std::size_t kSlotSize = kSlotMarkerSize + kSlotRegionSize;

// The address held by a slot's bytes (marker and region): the region with
// white space trimmed at both ends, then every trailing '#', NUL or space
// removed. Possibly empty.
std::string slotAddress(std::string_view slot);

// The address in this program's own slot.
std::string slotURL();

// The address a code-signed copy carries in its signature's certificate set
// (internal/embed/signed.h), read from the file at `path`: empty when the
// file has none, when anything on the way is malformed or unreadable, and
// when the address breaks the rules of an embedded address.
std::string signedURLOf(std::string_view path);

// The same for this program's own executable file.
std::string signedURL();

// The address built into this copy: the signed area's when it holds a
// usable one, else the slot's.
std::string embeddedURL();

}  // namespace ostriva
