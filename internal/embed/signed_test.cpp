/*
 * Tests the signed-copy tag end to end over PE images built by testimage: stamping, reading back,
 * stamping again, checksum handling, and rejection of malformed or truncated tables. The stamp
 * helper runs certTable and then stampSigned. On failure it records an expectation failure and
 * returns an empty text instead of aborting, so callers assert on the result. count moves one byte
 * past each hit, so overlapping occurrences are each counted.
 */
#include "internal/embed/signed.h"

#include <gtest/gtest.h>

#include <string>

#include "internal/embed/address.h"
#include "internal/embed/der.h"
#include "internal/embed/testimage.h"

namespace ostriva::embed {
namespace {

namespace ti = testimage;

std::string stamp(std::string_view image, std::string_view address) {
  auto t = certTable(image);
  EXPECT_TRUE(t.has_value());
  if (!t) return {};
  auto out = stampSigned(image, *t, address);
  EXPECT_TRUE(out.ok()) << out.error().text();
  return out.ok() ? out.value() : std::string();
}

std::size_t count(std::string_view hay, std::string_view needle) {
  std::size_t n = 0;
  for (auto at = hay.find(needle); at != std::string_view::npos; at = hay.find(needle, at + 1)) ++n;
  return n;
}

TEST(SignedTag, StampsOnlyWhatTheDigestLeavesOut) {
  const std::string in = ti::signedImage();
  const std::string address = "https://oyun.sunucum.com.tr";
  const std::string out = stamp(in, address);
  ASSERT_FALSE(out.empty());
  EXPECT_EQ(signedAddress(out), address);
  // The original signed image has a certificate table but no tag, so it reads back as empty.
  EXPECT_EQ(signedAddress(in), "");

  // Before the table only the checksum and the table's directory size move.
  for (std::size_t i = 0; i < ti::kTableAt; ++i) {
    // The CheckSum and the directory entry's size field are the only header bytes stampSigned
    // writes. The entry's offset field at kEntryAt must stay the same.
    if (i >= ti::kChecksumAt && i < ti::kChecksumAt + 4) continue;
    if (i >= ti::kEntryAt + 4 && i < ti::kEntryAt + 8) continue;
    ASSERT_EQ(out[i], in[i]) << "byte " << i;
  }
  // One entry, 8-byte aligned, its length and the directory's size agreeing,
  // the table ending the file.
  const std::uint32_t size = ti::getU32(out, ti::kEntryAt + 4);
  EXPECT_EQ(ti::getU32(out, ti::kEntryAt), ti::kTableAt);
  EXPECT_EQ(size % 8, 0u);
  EXPECT_EQ(ti::kTableAt + size, out.size());
  // The WIN_CERTIFICATE length field holds the padded length, so it must equal the directory size.
  EXPECT_EQ(ti::getU32(out, ti::kTableAt), size);
  // The signer's certificates and signer infos are carried over byte for byte.
  EXPECT_EQ(count(out, ti::otherCertificate("signer")), 1u);
  EXPECT_EQ(count(out, ti::otherCertificate("ca")), 1u);
  EXPECT_EQ(count(out, ti::signerInfos()), 1u);
  EXPECT_EQ(count(out, tagCertificate(address)), 1u);
}

TEST(SignedTag, StampingAgainReplacesTheTag) {
  const std::string in = ti::signedImage();
  const std::string once = stamp(in, "https://ilk.example/uzun/bir/yol");
  // Stamping an already stamped image drops the first tag, since tagText finds it, before adding
  // the new one. The long path of the first address checks that the shrinking lengths are
  // re-encoded as well.
  const std::string twice = stamp(once, "https://ikinci.example");
  EXPECT_EQ(signedAddress(twice), "https://ikinci.example");
  // The same file as stamping the signed original once: nothing stacks.
  EXPECT_EQ(twice, stamp(in, "https://ikinci.example"));
}

TEST(SignedTag, AddsACertificateSetWhereTheSignatureHasNone) {
  const std::string in = ti::image(ti::winCertificate(ti::signature({}, false)));
  // stampSigned always wraps the kept certificates plus the tag in a [0] element, so a signature
  // whose parse found no certificates still gains a set holding only the tag.
  const std::string out = stamp(in, "https://a.example");
  EXPECT_EQ(signedAddress(out), "https://a.example");
}

TEST(SignedTag, LengthsGrowingPastOneByteAreReencoded) {
  // Long enough that every enclosing length needs more length bytes.
  const std::string address = "https://x.example/" + std::string(kAddressMax - 18, 'a');
  const std::string out = stamp(ti::image(ti::winCertificate(ti::signature({}))), address);
  EXPECT_EQ(signedAddress(out), address);
}

TEST(SignedTag, TheChecksumIsRecomputedOnlyWhenSet) {
  // The image is built so that its CheckSum reads zero, as the next assertion expects; stampSigned
  // skips the sum when the field is 0.
  const std::string unset =
      ti::image(ti::winCertificate(ti::signature({ti::otherCertificate("s")})), "x", 0);
  EXPECT_EQ(ti::getU32(stamp(unset, "https://a.example"), ti::kChecksumAt), 0u);
  const std::string set = ti::signedImage();
  const std::string out = stamp(set, "https://a.example");
  EXPECT_NE(ti::getU32(out, ti::kChecksumAt), 0u);
  // A recomputed sum must differ, because both the table's bytes and the file length changed.
  EXPECT_NE(ti::getU32(out, ti::kChecksumAt), ti::getU32(set, ti::kChecksumAt));
}

// Every way a table can be broken leaves the image without an address, and
// nothing reads outside it (the sanitizers watch).
TEST(SignedTag, MalformedTablesCarryNoAddress) {
  const std::string good = stamp(ti::signedImage(), "https://iyi.example");
  ASSERT_EQ(signedAddress(good), "https://iyi.example");
  const std::string tag = tagCertificate("https://iyi.example");
  const std::string signer = ti::otherCertificate("signer");
  const std::uint32_t size = ti::getU32(good, ti::kEntryAt + 4);

  // Rewrites only the directory entry's offset and size and keeps the table bytes. These cases
  // test the bounds checks in certTable and signedAddress, including an offset plus size that
  // would wrap in 32 bits.
  auto withEntry = [&](std::uint32_t offset, std::uint32_t sz) {
    std::string img = good;
    ti::putU32(img, ti::kEntryAt, offset);
    ti::putU32(img, ti::kEntryAt + 4, sz);
    return img;
  };
  auto withTable = [&](const std::string& table) { return ti::image(table); };
  std::string noMarker = tag;
  // 13 is the marker's length. The replacement keeps every DER length unchanged, so only the
  // prefix check in tableAddress fails.
  noMarker.replace(noMarker.find("@@OTV-ADRES@@"), 13, "@@OTV-XXXXX@@");
  std::string looseBytes = ti::winCertificate(ti::signature({signer, tag}));
  // The table now ends in a nonzero byte, which parseTable refuses whether that byte is padding or
  // part of the signature.
  looseBytes[looseBytes.size() - 1] = 'x';
  std::string indefinite = ti::signature({signer, tag});
  // Byte 1 is the outer ContentInfo's first length byte; 0x80 alone is the indefinite form that
  // der::next refuses.
  indefinite[1] = static_cast<char>(0x80);
  std::string lengthPastTable = ti::winCertificate(ti::signature({signer, tag}));
  // The WIN_CERTIFICATE length now claims 8 bytes more than the table holds.
  ti::putU32(lengthPastTable, 0, static_cast<std::uint32_t>(lengthPastTable.size() + 8));
  std::string nonDerLength = ti::signature({signer, tag});  // five length bytes
  // 0x85 announces five length bytes, one more than der::next accepts.
  nonDerLength.replace(1, 1, std::string("\x85\x00\x00\x00\x00", 5));

  // Each case is a whole image that must read back with no address; `what` names the case in
  // failure output.
  const struct {
    const char* what;
    std::string img;
  } cases[] = {
      {"size past the end of the file", withEntry(ti::kTableAt, size + 8)},
      {"offset past the end of the file", withEntry(0xfffffff8u, size)},
      {"offset and size wrapping around", withEntry(0xfffffff8u, 0x10)},
      {"size cut short", withEntry(ti::kTableAt, size - 8)},
      {"size not a multiple of 8", withEntry(ti::kTableAt, size - 1)},
      {"no table", withEntry(0, 0)},
      {"a second entry after the first",
       withTable(ti::winCertificate(ti::signature({signer, tag})) +
                 ti::winCertificate(ti::signature({tag})))},
      {"revision 1.0", withTable(ti::winCertificate(ti::signature({signer, tag}), 0x0100))},
      {"an X.509 entry",
       withTable(ti::winCertificate(ti::signature({signer, tag}), 0x0200, 0x0001))},
      {"length past the table", withTable(lengthPastTable)},
      {"a second tag", withTable(ti::winCertificate(ti::signature(
                           {signer, tag, tagCertificate("https://ikinci.example")})))},
      {"the same tag twice", withTable(ti::winCertificate(ti::signature({tag, signer, tag})))},
      {"a tag without the marker",
       withTable(ti::winCertificate(ti::signature({signer, noMarker})))},
      {"loose bytes after the signature", withTable(looseBytes)},
      {"indefinite length", withTable(ti::winCertificate(indefinite))},
      {"five length bytes", withTable(ti::winCertificate(nonDerLength))},
      {"not signed data",
       withTable(ti::winCertificate(der::encode(
           der::kSequence, der::encode(der::kOid, "\x2a\x03") + der::encode(der::kContext0, ""))))},
      {"not a PE image", good.substr(2)},
      {"header cut", good.substr(0, ti::kPeAt + 30)},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(signedAddress(c.img), "") << c.what;
  }
}

TEST(SignedTag, TruncatedSignaturesCarryNoAddress) {
  const std::string pkcs7 =
      ti::signature({ti::otherCertificate("signer"), tagCertificate("https://a.example")});
  // Every cut length n is tried, from an empty signature up to one byte short of the whole.
  for (std::size_t n = 0; n < pkcs7.size(); ++n) {
    // Cut, then wrapped in a table whose sizes agree with the cut (where no
    // zero padding follows, which could complete the cut element).
    if (n % 8 == 0) {
      ASSERT_EQ(signedAddress(ti::image(ti::winCertificate(pkcs7.substr(0, n)))), "") << n;
    }
    // Cut inside a table whose sizes still promise the whole signature.
    const std::string whole = ti::image(ti::winCertificate(pkcs7));
    // kTableAt + 8 skips the WIN_CERTIFICATE header, so n counts the signature bytes kept. The
    // directory still declares the full size, which runs past the shortened image.
    ASSERT_EQ(signedAddress(whole.substr(0, ti::kTableAt + 8 + n)), "") << n;
  }
}

TEST(SignedTag, StampingRefusesTablesItCannotRebuild) {
  const std::string tag = tagCertificate("https://a.example");
  std::string indefinite = ti::signature({tag});
  indefinite[1] = static_cast<char>(0x80);
  // Trailing bytes make offset plus size fall short of the image's size, which stampSigned refuses
  // before it parses anything.
  std::string notAtEnd = ti::signedImage() + "trailing";
  const struct {
    const char* what;
    std::string img;
  } cases[] = {
      {"indefinite length", ti::image(ti::winCertificate(indefinite))},
      {"data after the table", notAtEnd},
      {"two entries",
       ti::image(ti::winCertificate(ti::signature({})) + ti::winCertificate(ti::signature({})))},
  };
  for (const auto& c : cases) {
    // certTable must succeed for each case, so that the refusal being tested comes from
    // stampSigned itself.
    auto t = certTable(c.img);
    ASSERT_TRUE(t.has_value()) << c.what;
    EXPECT_FALSE(stampSigned(c.img, *t, "https://b.example").ok()) << c.what;
  }
}

TEST(SignedTag, DerLengthsRoundTrip) {
  // Sizes at each length-form boundary: 127 takes the short form, 128 and 255 one length byte, 256
  // and 65535 two, and 65536 three.
  for (std::size_t n : {0u, 1u, 127u, 128u, 255u, 256u, 65535u, 65536u}) {
    const std::string enc = der::encode(der::kOctetString, std::string(n, 'z'));
    std::string_view in = enc;
    der::Element el;
    ASSERT_TRUE(der::next(in, el)) << n;
    EXPECT_EQ(el.content.size(), n);
    EXPECT_TRUE(in.empty());
  }
}

}  // namespace
}  // namespace ostriva::embed
