// A server address carried by a code-signed copy of the program.
//
// Authenticode leaves three things out of a signed file's digest: the
// header's CheckSum, the directory entry of the certificate table, and the
// table itself. Inside the table, the PKCS#7 signature's set of
// certificates is not covered by the signer's own signature either. So a
// signed copy carries its address as one extra certificate in that set: a
// self-issued certificate whose extension (an OID of our own) holds a marker
// and the address. The rest of the file, and the signature, stay valid, and
// the table holds no loose bytes after the signature, which Windows' strict
// padding check would refuse.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "internal/base/error.h"

namespace ostriva::embed {

// How much of the file's start is looked at for the PE header, and the
// largest certificate table that is read at all.
inline constexpr std::size_t kHeadMax = 4096;
inline constexpr std::size_t kTableMax = std::size_t{1} << 20;

// Where a PE image keeps its certificate table, as its header says.
struct CertTable {
  std::uint64_t offset = 0;    // file offset of the table
  std::uint64_t size = 0;      // its size in bytes; 0 in an unsigned image
  std::size_t checksumAt = 0;  // file offset of the header's CheckSum
  std::size_t entryAt = 0;     // file offset of the table's directory entry
};

// The certificate table named by the PE header in the first kHeadMax bytes
// of `head`; nullopt when those bytes are no PE header that has one. The
// offset and size are the header's, not checked against any file.
std::optional<CertTable> certTable(std::string_view head);

// The address in the tag of a certificate table (the table's bytes), or an
// empty text when the table is not exactly one well-formed PKCS#7 signature
// carrying exactly one tag that starts with the marker. The address is not
// checked here.
std::string tableAddress(std::string_view table);

// The same over a whole image held in memory.
std::string signedAddress(std::string_view image);

// `image` with `address` carried in its signature's certificate set, any
// earlier tag dropped: the table is rebuilt, padded to 8 bytes, its
// directory entry's size updated and the header's CheckSum recomputed when it
// was set. Every byte the signature covers is left as it is. The address is
// not checked here. An error when the table is not one signature this can
// rebuild, or is not at the end of the file.
Result<std::string> stampSigned(std::string_view image, const CertTable& table,
                                std::string_view address);

// The tag certificate for `address` (exposed for tests).
std::string tagCertificate(std::string_view address);

}  // namespace ostriva::embed
