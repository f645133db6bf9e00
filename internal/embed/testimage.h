// Test fixtures: a small PE32+ image whose certificate table holds a
// stand-in PKCS#7 signature of the real shape (the outer layers that the
// address tag lives in; nothing in it is a real signature).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "internal/embed/der.h"

namespace ostriva::embed::testimage {

inline constexpr std::size_t kPeAt = 0x80;
inline constexpr std::size_t kOptAt = kPeAt + 24;
inline constexpr std::size_t kChecksumAt = kOptAt + 64;
inline constexpr std::size_t kEntryAt = kOptAt + 112 + std::size_t{4} * 8;  // the security entry
inline constexpr std::size_t kTableAt = 0x400;

inline void putU32(std::string& b, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<char>((v >> (8 * i)) & 0xff);
}
inline std::uint32_t getU32(std::string_view b, std::size_t at) {
  std::uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<std::uint8_t>(b[at + i]);
  return v;
}

// A certificate-shaped element that is not a tag.
inline std::string otherCertificate(std::string_view name) {
  using der::encode;
  return encode(der::kSequence,
                encode(der::kSequence, encode(der::kContext0, encode(der::kInteger, "\x02")) +
                                           encode(der::kUtf8String, name)) +
                    encode(der::kSequence, encode(der::kOid, "\x2a\x03")) +
                    encode(der::kBitString, std::string(1, '\0') + "sig"));
}

inline const std::string& signerInfos() {
  static const std::string s = der::encode(
      der::kSet, der::encode(der::kSequence, der::encode(der::kInteger, "\x01") +
                                                 der::encode(der::kOctetString, "signed digest")));
  return s;
}

// A ContentInfo carrying SignedData with `certs` as its certificate set;
// without any when `withSet` is false.
inline std::string signature(const std::vector<std::string>& certs, bool withSet = true) {
  using der::encode;
  std::string set;
  for (const auto& c : certs) set += c;
  const std::string head =
      encode(der::kInteger, "\x01") +
      encode(der::kSet,
             encode(der::kSequence, encode(der::kOid, "\x60\x86\x48\x01\x65\x03\x04\x02\x01"))) +
      encode(der::kSequence, encode(der::kOid, "\x2b\x06\x01\x04\x01\x82\x37\x02\x01\x04") +
                                 encode(der::kContext0, "indirect data"));
  const std::string signedData =
      encode(der::kSequence, head + (withSet ? encode(der::kContext0, set) : "") + signerInfos());
  return encode(der::kSequence, encode(der::kOid, "\x2a\x86\x48\x86\xf7\x0d\x01\x07\x02") +
                                    encode(der::kContext0, signedData));
}

// One WIN_CERTIFICATE around `pkcs7`, padded with zeros to 8 bytes.
inline std::string winCertificate(std::string_view pkcs7, std::uint16_t revision = 0x0200,
                                  std::uint16_t type = 0x0002) {
  std::string t(8, '\0');
  t += pkcs7;
  t.resize((t.size() + 7) / 8 * 8, '\0');
  putU32(t, 0, static_cast<std::uint32_t>(t.size()));
  t[4] = static_cast<char>(revision & 0xff);
  t[5] = static_cast<char>(revision >> 8);
  t[6] = static_cast<char>(type & 0xff);
  t[7] = static_cast<char>(type >> 8);
  return t;
}

// A PE32+ image: headers, a body holding `body`, and `table` (if any) as
// its certificate table at kTableAt, named by the directory entry.
inline std::string image(std::string_view table, std::string_view body = "code and data",
                         std::uint32_t checksum = 0x1234) {
  std::string img(kTableAt, '\0');
  img[0] = 'M';
  img[1] = 'Z';
  putU32(img, 0x3c, kPeAt);
  img.replace(kPeAt, 4, std::string("PE\0\0", 4));
  img[kPeAt + 4] = static_cast<char>(0x64);  // machine: x64
  img[kPeAt + 5] = static_cast<char>(0x86);
  img[kPeAt + 20] = static_cast<char>(0xf0);  // size of the optional header
  img[kOptAt] = 0x0b;                         // PE32+
  img[kOptAt + 1] = 0x02;
  putU32(img, kChecksumAt, checksum);
  putU32(img, kOptAt + 108, 16);  // data directories
  img.replace(0x200, body.size(), body);
  if (!table.empty()) {
    putU32(img, kEntryAt, kTableAt);
    putU32(img, kEntryAt + 4, static_cast<std::uint32_t>(table.size()));
    img += table;
  }
  return img;
}

// A signed image with one stand-in signer certificate and no tag.
inline std::string signedImage(std::string_view body = "code and data") {
  return image(winCertificate(signature({otherCertificate("signer"), otherCertificate("ca")})),
               body);
}

}  // namespace ostriva::embed::testimage
