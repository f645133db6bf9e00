/*
 * Hashes a whole string in one go through the streaming Sha256, and writes a digest in
 * hexadecimal, two digits per byte with the high nibble first.
 */
#include "internal/winsys/sha256.h"

namespace ostriva::winsys {

std::optional<Digest> sha256(std::string_view bytes) {
  Sha256 h;
  h.update(std::span<const char>(bytes.data(), bytes.size()));
  return h.finish();
}

std::string hex(const Digest& d) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out(2 * d.size(), '0');
  for (std::size_t i = 0; i < d.size(); ++i) {
    // For example, byte 0xa5 gives "a" then "5".
    out[2 * i] = kDigits[d[i] >> 4];
    out[2 * i + 1] = kDigits[d[i] & 0xF];
  }
  return out;
}

}  // namespace ostriva::winsys
