/*
 * Reads and writes single DER elements. next peels one element off the front of a view and returns
 * views of its value and of the whole element. encode builds one element with the shortest length
 * form, so the two round-trip.
 */
#include "internal/embed/der.h"

namespace ostriva::embed::der {

bool next(std::string_view& in, Element& out) {
  if (in.size() < 2) return false;
  const auto tag = static_cast<std::uint8_t>(in[0]);
  if ((tag & 0x1f) == 0x1f) return false;
  const auto first = static_cast<std::uint8_t>(in[1]);
  std::size_t header = 2;
  std::size_t length = first;
  if (first & 0x80) {
    // 0x80 alone is BER's indefinite length; more than four length bytes
    // would describe more than any certificate table can hold.
    const std::size_t n = first & 0x7f;
    // A long form with n bytes needs all of them present after the tag and the first length byte.
    if (n == 0 || n > 4 || in.size() < 2 + n) return false;
    length = 0;
    for (std::size_t i = 0; i < n; ++i) {
      length = (length << 8) | static_cast<std::uint8_t>(in[2 + i]);
    }
    header += n;
  }
  // Written as a subtraction from what remains, so a length near 2^32 cannot overflow header +
  // length. header is known to be no larger than in.size() here.
  if (length > in.size() - header) return false;
  out.tag = tag;
  out.content = in.substr(header, length);
  out.whole = in.substr(0, header + length);
  in.remove_prefix(header + length);
  return true;
}

std::string encode(std::uint8_t tag, std::string_view content) {
  std::string out(1, static_cast<char>(tag));
  const std::size_t n = content.size();
  if (n < 0x80) {
    out += static_cast<char>(n);
  } else {
    std::string len;
    // Length bytes go most significant first. For example, 300 yields 0x01 0x2c, and the first
    // length byte becomes 0x82.
    for (std::size_t v = n; v != 0; v >>= 8) len.insert(len.begin(), static_cast<char>(v & 0xff));
    out += static_cast<char>(0x80 | len.size());
    out += len;
  }
  out += content;
  return out;
}

}  // namespace ostriva::embed::der
