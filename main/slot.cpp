#include "main/slot.h"

#include <array>

#include "internal/embed/address.h"
#include "internal/embed/signed.h"
#include "internal/text/text.h"
#include "internal/winsys/files.h"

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

std::string signedURLOf(std::string_view path) {
  auto head = winsys::readFileAt(path, 0, embed::kHeadMax);
  if (!head.ok()) return {};
  auto table = embed::certTable(head.value());
  if (!table || table->size == 0 || table->size > embed::kTableMax) return {};
  auto bytes = winsys::readFileAt(path, table->offset, static_cast<std::size_t>(table->size));
  // A short read: the header names a table past the end of the file.
  if (!bytes.ok() || bytes->size() != table->size) return {};
  std::string address = embed::tableAddress(bytes.value());
  if (embed::checkAddress(address)) return {};
  return address;
}

std::string signedURL() {
  auto self = winsys::ownExecutable();
  if (!self.ok()) return {};
  return signedURLOf(self.value());
}

std::string embeddedURL() {
  std::string fromSignature = signedURL();
  if (!fromSignature.empty()) return fromSignature;
  return slotURL();
}

}  // namespace ostriva
