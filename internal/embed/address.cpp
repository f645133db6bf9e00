/*
 * Validates a server address before it is written into a copy of the program. It runs four checks:
 * the scheme, ignoring case; a host; a length cap; and a scan of every byte. Each check returns
 * its own Turkish message on the first failure.
 */
#include "internal/embed/address.h"

#include <string>

namespace ostriva::embed {
namespace {

bool startsWithHttps(std::string_view a) {
  constexpr std::string_view scheme = "https://";
  if (a.size() < scheme.size()) return false;
  for (std::size_t i = 0; i < scheme.size(); ++i) {
    char c = a[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != scheme[i]) return false;
  }
  return true;
}

}  // namespace

Error checkAddress(std::string_view address) {
  if (!startsWithHttps(address)) {
    return Error("adres https:// ile başlamalı: " + std::string(address));
  }
  if (address.size() <= 8 || address[8] == '/') {
    return Error("adreste sunucu adı yok: " + std::string(address));
  }
  if (address.size() > kAddressMax) {
    return Error("adres " + std::to_string(kAddressMax) + " bayttan uzun olamaz (" +
                 std::to_string(address.size()) + " bayt)");
  }
  // Reading the bytes as unsigned char also catches bytes at or above 0x80 correctly, since they
  // compare above 0x20 instead of as negatives.
  for (unsigned char c : address) {
    if (c <= 0x20 || c == 0x7f || c == '#') {
      return Error("adreste boşluk, denetim karakteri ya da '#' olamaz");
    }
  }
  return Error();
}

}  // namespace ostriva::embed
