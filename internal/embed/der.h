// Just enough DER to walk and rebuild the outer layers of an Authenticode
// signature: one element at a time, definite lengths only, one-byte tags.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace ostriva::embed::der {

// Tags met on the way.
inline constexpr std::uint8_t kInteger = 0x02;
inline constexpr std::uint8_t kBitString = 0x03;
inline constexpr std::uint8_t kOctetString = 0x04;
inline constexpr std::uint8_t kOid = 0x06;
inline constexpr std::uint8_t kUtf8String = 0x0c;
inline constexpr std::uint8_t kUtcTime = 0x17;
inline constexpr std::uint8_t kSequence = 0x30;
inline constexpr std::uint8_t kSet = 0x31;
// Context-specific, constructed: [0], [1], [3].
inline constexpr std::uint8_t kContext0 = 0xa0;
inline constexpr std::uint8_t kContext1 = 0xa1;
inline constexpr std::uint8_t kContext3 = 0xa3;

struct Element {
  std::uint8_t tag = 0;
  std::string_view content;  // the value bytes
  std::string_view whole;    // tag, length and value
};

// Takes the first element off the front of `in`. False, with `in` left as it
// was, when the bytes are not one whole element: a multi-byte tag, an
// indefinite or over-long length, or a value running past the end.
bool next(std::string_view& in, Element& out);

// One element of `tag` around `content`, with the shortest length form.
std::string encode(std::uint8_t tag, std::string_view content);

}  // namespace ostriva::embed::der
