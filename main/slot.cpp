#include "main/slot.h"

#include <array>

#include "internal/text/text.h"

namespace ostriva {
namespace {

// The address a build carries until staff stamp their own.
constexpr std::string_view kDefaultAddress = "https://ostriva.example";

constexpr std::array<char, kSlotSize> makeSlot() {
  std::array<char, kSlotSize> slot{};
  constexpr std::string_view marker = "@@OTV-URL@@";
  static_assert(marker.size() == kSlotMarkerSize);
  static_assert(kDefaultAddress.size() <= kSlotRegionSize);
  std::size_t i = 0;
  for (char c : marker) slot[i++] = c;
  for (char c : kDefaultAddress) slot[i++] = c;
  while (i < kSlotSize) slot[i++] = '#';
  return slot;
}

}  // namespace

// One contiguous object with external linkage and no terminating NUL: it is
// never merged with an equal constant, and the stamping tool finds exactly
// one marker in the executable. `used` keeps it even though it is only read
// through an opaque pointer.
extern const std::array<char, kSlotSize> kAddressSlot;
[[gnu::used]] const std::array<char, kSlotSize> kAddressSlot = makeSlot();

std::string slotAddress(std::string_view slot) {
  if (slot.size() <= kSlotMarkerSize) return {};
  std::string_view region = slot.substr(kSlotMarkerSize, kSlotRegionSize);
  region = text::trimSpace(region);
  while (!region.empty()) {
    char c = region.back();
    if (c != '#' && c != '\0' && c != ' ') break;
    region.remove_suffix(1);
  }
  return std::string(region);
}

std::string slotURL() {
  const char* p = kAddressSlot.data();
  // Hide where the pointer came from, so every byte is read from the loaded
  // image (which a stamped copy has changed) rather than from the constant
  // the compiler saw.
  asm volatile("" : "+r"(p));
  return slotAddress(std::string_view(p, kSlotSize));
}

}  // namespace ostriva
