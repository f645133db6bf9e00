#include "internal/embed/signed.h"

#include <algorithm>
#include <vector>

#include "internal/embed/der.h"

namespace ostriva::embed {
namespace {

using namespace std::string_view_literals;

// WIN_CERTIFICATE: revision 2.0, a PKCS#7 SignedData.
constexpr std::uint16_t kWinCertRevision = 0x0200;
constexpr std::uint16_t kWinCertPkcs7 = 0x0002;
constexpr std::size_t kWinCertHeader = 8;

// Object identifiers, as the bytes of their DER values.
constexpr std::string_view kSignedData =
    "\x2a\x86\x48\x86\xf7\x0d\x01\x07\x02"sv;  // 1.2.840.113549.1.7.2
constexpr std::string_view kEcdsaSha256 =
    "\x2a\x86\x48\xce\x3d\x04\x03\x02"sv;                                    // 1.2.840.10045.4.3.2
constexpr std::string_view kEcPublicKey = "\x2a\x86\x48\xce\x3d\x02\x01"sv;  // 1.2.840.10045.2.1
constexpr std::string_view kP256 = "\x2a\x86\x48\xce\x3d\x03\x01\x07"sv;     // 1.2.840.10045.3.1.7
constexpr std::string_view kCommonName = "\x55\x04\x03"sv;                   // 2.5.4.3
// The tag's extension: 2.25.8725487663918815079628091351535170584, an
// identifier taken from a random UUID, which needs no registration.
constexpr std::string_view kTagExtension =
    "\x69\x8d\x90\xbb\xf0\xb1\xd8\xc2\x81\xfd\x89\x89\xd9\xcd\xff\xdf\xee\xe8\x18"sv;

// What the tag's text starts with; the address follows it.
constexpr std::string_view kTagMarker = "@@OTV-ADRES@@";

// The tag certificate's key: the P-256 base point, a valid public key whose
// private key nobody needs, since nothing is ever signed with it.
constexpr std::string_view kBasePoint =
    "\x04"
    "\x6b\x17\xd1\xf2\xe1\x2c\x42\x47\xf8\xbc\xe6\xe5\x63\xa4\x40\xf2"
    "\x77\x03\x7d\x81\x2d\xeb\x33\xa0\xf4\xa1\x39\x45\xd8\x98\xc2\x96"
    "\x4f\xe3\x42\xe2\xfe\x1a\x7f\x9b\x8e\xe7\xeb\x4a\x7c\x0f\x9e\x16"
    "\x2b\xce\x33\x57\x6b\x31\x5e\xce\xcb\xb6\x40\x68\x37\xbf\x51\xf5"sv;

std::uint32_t u32(std::string_view b, std::size_t at) {
  return static_cast<std::uint32_t>(static_cast<std::uint8_t>(b[at])) |
         static_cast<std::uint32_t>(static_cast<std::uint8_t>(b[at + 1])) << 8 |
         static_cast<std::uint32_t>(static_cast<std::uint8_t>(b[at + 2])) << 16 |
         static_cast<std::uint32_t>(static_cast<std::uint8_t>(b[at + 3])) << 24;
}

std::uint16_t u16(std::string_view b, std::size_t at) {
  return static_cast<std::uint16_t>(static_cast<std::uint8_t>(b[at]) |
                                    static_cast<std::uint8_t>(b[at + 1]) << 8);
}

void putU32(std::string& b, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<char>((v >> (8 * i)) & 0xff);
}

bool allZero(std::string_view b) { return b.find_first_not_of('\0') == std::string_view::npos; }

// The parts of the one signature in a certificate table, as views into it.
struct Signature {
  std::string_view contentType;  // the whole OID element of the ContentInfo
  std::string_view head;         // version, digest algorithms, signed content
  std::vector<std::string_view> certificates;
  std::string_view tail;  // CRLs if any, and the signer infos
};

// The table must be exactly one WIN_CERTIFICATE of revision 2.0 holding one
// DER SignedData with nothing but zero padding after it.
std::optional<Signature> parseTable(std::string_view table) {
  if (table.size() < kWinCertHeader || table.size() % 8 != 0) return std::nullopt;
  const std::uint32_t length = u32(table, 0);
  if (u16(table, 4) != kWinCertRevision || u16(table, 6) != kWinCertPkcs7) return std::nullopt;
  if (length <= kWinCertHeader || length > table.size()) return std::nullopt;
  // One entry: the next one would start at the length rounded up to 8.
  if ((std::uint64_t{length} + 7) / 8 * 8 != table.size()) return std::nullopt;

  std::string_view in = table.substr(kWinCertHeader);
  der::Element contentInfo;
  if (!der::next(in, contentInfo) || contentInfo.tag != der::kSequence || !allZero(in)) {
    return std::nullopt;
  }
  Signature sig;
  in = contentInfo.content;
  der::Element type, explicit0, signedData;
  if (!der::next(in, type) || type.tag != der::kOid || type.content != kSignedData) {
    return std::nullopt;
  }
  if (!der::next(in, explicit0) || explicit0.tag != der::kContext0 || !in.empty()) {
    return std::nullopt;
  }
  sig.contentType = type.whole;
  in = explicit0.content;
  if (!der::next(in, signedData) || signedData.tag != der::kSequence || !in.empty()) {
    return std::nullopt;
  }

  // SignedData: version, digestAlgorithms, contentInfo, [0] certificates
  // (optional), [1] crls (optional), signerInfos.
  in = signedData.content;
  const char* headStart = in.data();
  der::Element version, digests, content;
  if (!der::next(in, version) || version.tag != der::kInteger) return std::nullopt;
  if (!der::next(in, digests) || digests.tag != der::kSet) return std::nullopt;
  if (!der::next(in, content) || content.tag != der::kSequence) return std::nullopt;
  sig.head = std::string_view(headStart, static_cast<std::size_t>(in.data() - headStart));

  std::string_view rest = in;
  der::Element el;
  if (!der::next(rest, el)) return std::nullopt;
  if (el.tag == der::kContext0) {
    std::string_view certs = el.content;
    while (!certs.empty()) {
      der::Element cert;
      if (!der::next(certs, cert)) return std::nullopt;
      sig.certificates.push_back(cert.whole);
    }
    in = rest;
    if (!der::next(rest, el)) return std::nullopt;
  }
  const char* tailStart = in.data();
  if (el.tag == der::kContext1 && !der::next(rest, el)) return std::nullopt;
  if (el.tag != der::kSet || !rest.empty()) return std::nullopt;
  sig.tail = std::string_view(tailStart, static_cast<std::size_t>(rest.data() - tailStart));
  return sig;
}

// The text of a certificate's tag extension, or nullopt when it has none
// (or is not a certificate this can read).
std::optional<std::string_view> tagText(std::string_view certificate) {
  der::Element cert, tbs, el;
  if (!der::next(certificate, cert) || cert.tag != der::kSequence) return std::nullopt;
  std::string_view in = cert.content;
  if (!der::next(in, tbs) || tbs.tag != der::kSequence) return std::nullopt;
  in = tbs.content;
  while (der::next(in, el)) {
    if (el.tag != der::kContext3) continue;
    der::Element list;
    std::string_view exts = el.content;
    if (!der::next(exts, list) || list.tag != der::kSequence) return std::nullopt;
    exts = list.content;
    der::Element ext;
    while (der::next(exts, ext)) {
      std::string_view parts = ext.content;
      der::Element id, value;
      if (ext.tag != der::kSequence || !der::next(parts, id) || id.tag != der::kOid ||
          id.content != kTagExtension) {
        continue;
      }
      // An extension of ours is a tag even when its value is unreadable:
      // such a value yields an empty text, never no tag at all.
      if (!der::next(parts, value) || value.tag != der::kOctetString || !parts.empty()) {
        return std::string_view();
      }
      std::string_view inner = value.content;
      der::Element textEl;
      if (!der::next(inner, textEl) || textEl.tag != der::kUtf8String || !inner.empty()) {
        return std::string_view();
      }
      return textEl.content;
    }
    return std::nullopt;
  }
  return std::nullopt;
}

std::string_view head(std::string_view b) { return b.substr(0, std::min(b.size(), kHeadMax)); }

}  // namespace

std::optional<CertTable> certTable(std::string_view image) {
  const std::string_view h = head(image);
  if (h.size() < 0x40 || h[0] != 'M' || h[1] != 'Z') return std::nullopt;
  const std::uint64_t pe = u32(h, 0x3c);
  if (pe + 24 > h.size() || h.substr(pe, 4) != std::string_view("PE\0\0", 4)) return std::nullopt;
  const std::uint64_t optSize = u16(h, pe + 20);
  const std::uint64_t opt = pe + 24;
  if (opt + 2 > h.size()) return std::nullopt;
  std::uint64_t countAt = 0, dirsAt = 0;
  switch (u16(h, opt)) {
    case 0x10b:  // PE32
      countAt = opt + 92;
      dirsAt = opt + 96;
      break;
    case 0x20b:  // PE32+
      countAt = opt + 108;
      dirsAt = opt + 112;
      break;
    default:
      return std::nullopt;
  }
  // IMAGE_DIRECTORY_ENTRY_SECURITY, the fifth of the 8-byte entries.
  constexpr std::uint64_t kSecurityEntry = 4;
  const std::uint64_t entry = dirsAt + kSecurityEntry * 8;
  if (entry + 8 > opt + optSize || entry + 8 > h.size() || u32(h, countAt) <= 4) {
    return std::nullopt;
  }
  CertTable t;
  t.offset = u32(h, entry);
  t.size = u32(h, entry + 4);
  t.checksumAt = opt + 64;
  t.entryAt = entry;
  return t;
}

std::string tableAddress(std::string_view table) {
  auto sig = parseTable(table);
  if (!sig) return {};
  std::optional<std::string_view> found;
  for (std::string_view cert : sig->certificates) {
    auto text = tagText(cert);
    if (!text) continue;
    if (found) return {};  // two tags: neither is believed
    found = text;
  }
  if (!found || found->substr(0, kTagMarker.size()) != kTagMarker) return {};
  return std::string(found->substr(kTagMarker.size()));
}

std::string signedAddress(std::string_view image) {
  auto t = certTable(image);
  if (!t || t->size == 0 || t->size > kTableMax || t->offset > image.size() ||
      t->size > image.size() - t->offset) {
    return {};
  }
  return tableAddress(image.substr(t->offset, t->size));
}

std::string tagCertificate(std::string_view address) {
  using der::encode;
  const std::string algorithm = encode(der::kSequence, encode(der::kOid, kEcdsaSha256));
  const std::string name =
      encode(der::kSequence,
             encode(der::kSet,
                    encode(der::kSequence, encode(der::kOid, kCommonName) +
                                               encode(der::kUtf8String, "Ostriva sunucu adresi"))));
  const std::string validity = encode(der::kSequence, encode(der::kUtcTime, "000101000000Z") +
                                                          encode(der::kUtcTime, "491231235959Z"));
  const std::string key =
      encode(der::kSequence,
             encode(der::kSequence, encode(der::kOid, kEcPublicKey) + encode(der::kOid, kP256)) +
                 encode(der::kBitString, std::string(1, '\0') + std::string(kBasePoint)));
  std::string text(kTagMarker);
  text += address;
  const std::string extensions = encode(
      der::kContext3,
      encode(der::kSequence, encode(der::kSequence, encode(der::kOid, kTagExtension) +
                                                        encode(der::kOctetString,
                                                               encode(der::kUtf8String, text)))));
  const std::string tbs =
      encode(der::kSequence, encode(der::kContext0, encode(der::kInteger, "\x02")) +
                                 encode(der::kInteger, "\x01") + algorithm + name + validity +
                                 name + key + extensions);
  // A signature of the right shape that nothing checks: the certificate
  // issues nothing and is in no chain.
  const std::string signature = encode(
      der::kBitString,
      std::string(1, '\0') +
          encode(der::kSequence, encode(der::kInteger, "\x01") + encode(der::kInteger, "\x01")));
  return encode(der::kSequence, tbs + algorithm + signature);
}

Result<std::string> stampSigned(std::string_view image, const CertTable& t,
                                std::string_view address) {
  if (t.offset > image.size() || t.size > image.size() - t.offset ||
      t.offset + t.size != image.size() || t.offset % 8 != 0 || t.offset < t.entryAt + 8 ||
      t.offset < t.checksumAt + 4) {
    return Error("dosyanın imza tablosu dosyanın sonunda değil; imzalı dosyaya adres yazılamadı");
  }
  auto sig = parseTable(image.substr(t.offset, t.size));
  if (!sig) {
    return Error(
        "dosyanın imzası okunamadı (tek bir Authenticode imzası bekleniyordu); imzalı "
        "dosyaya adres yazılamadı");
  }
  std::string certs;
  for (std::string_view cert : sig->certificates) {
    if (!tagText(cert)) certs += cert;  // an earlier tag is replaced, not kept
  }
  certs += tagCertificate(address);
  const std::string signedData =
      der::encode(der::kSequence, std::string(sig->head) + der::encode(der::kContext0, certs) +
                                      std::string(sig->tail));
  const std::string contentInfo = der::encode(
      der::kSequence, std::string(sig->contentType) + der::encode(der::kContext0, signedData));
  const std::size_t length = kWinCertHeader + contentInfo.size();
  const std::size_t padded = (length + 7) / 8 * 8;
  if (padded > kTableMax) return Error("imza tablosu çok büyük");

  std::string out(image.substr(0, t.offset));
  out.reserve(t.offset + padded);
  std::string header(kWinCertHeader, '\0');
  putU32(header, 0, static_cast<std::uint32_t>(padded));
  header[4] = static_cast<char>(kWinCertRevision & 0xff);
  header[5] = static_cast<char>(kWinCertRevision >> 8);
  header[6] = static_cast<char>(kWinCertPkcs7 & 0xff);
  header[7] = static_cast<char>(kWinCertPkcs7 >> 8);
  out += header;
  out += contentInfo;
  out.append(padded - length, '\0');
  putU32(out, t.entryAt + 4, static_cast<std::uint32_t>(padded));

  // The PE checksum: 16-bit one's-complement-style sum of the file with the
  // field itself taken as zero, plus the file's length.
  if (u32(out, t.checksumAt) != 0) {
    putU32(out, t.checksumAt, 0);
    std::uint64_t sum = 0;
    for (std::size_t i = 0; i < out.size(); i += 2) {
      std::uint32_t word = static_cast<std::uint8_t>(out[i]);
      if (i + 1 < out.size())
        word |= static_cast<std::uint32_t>(static_cast<std::uint8_t>(out[i + 1])) << 8;
      sum += word;
      sum = (sum & 0xffff) + (sum >> 16);
    }
    sum = (sum & 0xffff) + (sum >> 16);
    putU32(out, t.checksumAt, static_cast<std::uint32_t>(sum + out.size()));
  }
  return out;
}

}  // namespace ostriva::embed
