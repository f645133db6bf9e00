/*
 * Checks stampImage on hand-built byte strings: a plain image with one slot between other bytes,
 * and PE images from embed::testimage with the slot in their body, signed or not. Unsigned results
 * are compared byte by byte with a fresh image or with the input outside the region. Signed
 * results are read back with embed::signedAddress, and the slot must keep its bytes. The refusal
 * tests cover the address rules and images without exactly one whole slot.
 */
#include "tools/stamp/stamp.h"

#include <gtest/gtest.h>

#include <string>

#include "internal/embed/signed.h"
#include "internal/embed/testimage.h"
#include "main/slot.h"

namespace ostriva::stamp {
namespace {

const std::string kMarker = "@@OTV-URL@@";

// The address padded with '#' to 200 bytes, so image(address) is the expected output of stamping
// address into any image().
std::string region(const std::string& address) {
  std::string r = address;
  r.resize(kSlotRegionSize, '#');
  return r;
}

// A stand-in for the executable: bytes on both sides of one slot.
std::string image(const std::string& slotAddressText = "https://ostriva.example") {
  std::string img = "MZ\x90\0binary before";
  img += kMarker + region(slotAddressText);
  // The length argument keeps the NUL and 0x01 in this 17-byte tail, so the bytes after the slot
  // are not plain text.
  img += std::string("\0\x01 after the slot", 17);
  return img;
}

TEST(Stamp, WritesThePaddedAddressAndLeavesEveryOtherByte) {
  const std::string in = image();
  const std::string address = "https://oyun.sunucum.com.tr/ostriva";
  auto out = stampImage(in, address);
  ASSERT_TRUE(out.ok()) << out.error().text();
  ASSERT_EQ(out.value().size(), in.size());
  const std::size_t at = in.find(kMarker);
  for (std::size_t i = 0; i < in.size(); ++i) {
    // Only the 200 region bytes, from at + 11 up to at + 211, may differ.
    if (i >= at + kSlotMarkerSize && i < at + kSlotSize) continue;
    ASSERT_EQ(out.value()[i], in[i]) << "byte " << i << " changed";
  }
  // The program reads back exactly the stamped address.
  EXPECT_EQ(slotAddress(std::string_view(out.value()).substr(at, kSlotSize)), address);
}

TEST(Stamp, StampsAnAlreadyStampedCopyAgain) {
  auto once = stampImage(image(), "https://a.example");
  ASSERT_TRUE(once.ok());
  auto twice = stampImage(once.value(), "https://b.example/yol");
  ASSERT_TRUE(twice.ok());
  // Equal to a fresh image: the second stamp rewrites all 200 region bytes, whatever the first one
  // left there.
  EXPECT_EQ(twice.value(), image("https://b.example/yol"));
}

TEST(Stamp, TakesAnAddressOfExactlyTheRegionSize) {
  // 18 + 182 = 200 bytes, so the address fills the region and no '#' is written.
  std::string address = "https://x.example/" + std::string(kSlotRegionSize - 18, 'a');
  ASSERT_EQ(address.size(), kSlotRegionSize);
  auto out = stampImage(image(), address);
  ASSERT_TRUE(out.ok()) << out.error().text();
  EXPECT_EQ(out.value(), image(address));
}

TEST(Stamp, RefusesBadAddresses) {
  // 18 + 183 = 201 bytes, one more than the region holds.
  const std::string tooLong = "https://x.example/" + std::string(kSlotRegionSize - 17, 'a');
  const struct {
    std::string address;
  } cases[] = {
      {"http://oyun.example"},  // not https
      {"ftp://oyun.example"},
      {"oyun.example"},
      {""},
      {"https://"},      // no host
      {"https:///yol"},  // no host
      {tooLong},         // 201 bytes
      {" https://oyun.example"},
      {"https://oyun.example "},
      {"https://oyun.example/a b"},
      {"https://oyun.example\t"},
      {"https://oyun.example/#parca"},
      {std::string("https://oyun.example\0", 21)},
  };
  for (const auto& c : cases) {
    auto out = stampImage(image(), c.address);
    EXPECT_FALSE(out.ok()) << "accepted " << c.address;
  }
}

TEST(Stamp, RefusesImagesWithoutExactlyOneWholeSlot) {
  // The cut case keeps the marker but only 50 of the 200 region bytes.
  const std::string one = image();
  const struct {
    const char* what;
    std::string img;
  } cases[] = {
      {"no marker", "MZ plain file"},
      {"two markers", one + one},
      {"cut region", one.substr(0, one.find(kMarker) + kSlotMarkerSize + 50)},
  };
  for (const auto& c : cases) {
    auto out = stampImage(c.img, "https://oyun.example");
    EXPECT_FALSE(out.ok()) << c.what;
  }
}

namespace ti = embed::testimage;

// A PE image with the slot in its body, signed or not.
std::string peWithSlot(bool withSignature) {
  const std::string body = kMarker + region("https://ostriva.example");
  // Without a signature the table is empty, so the same body stands in an unsigned PE.
  const std::string table =
      withSignature ? ti::winCertificate(ti::signature({ti::otherCertificate("signer")})) : "";
  return ti::image(table, body);
}

TEST(Stamp, ASignedCopyGetsTheAddressOutsideItsSignedBytes) {
  const std::string in = peWithSlot(true);
  auto out = stampImage(in, "https://imzali.example");
  ASSERT_TRUE(out.ok()) << out.error().text();
  EXPECT_EQ(embed::signedAddress(out.value()), "https://imzali.example");
  // The slot is among the signed bytes and stays as it was.
  const std::size_t at = out.value().find(kMarker);
  ASSERT_NE(at, std::string::npos);
  EXPECT_EQ(out.value().substr(at, kSlotSize), in.substr(at, kSlotSize));

  // Stamped again: one tag, the new address.
  auto again = stampImage(out.value(), "https://yeni.example");
  ASSERT_TRUE(again.ok()) << again.error().text();
  // Stamping the stamped copy gives the same bytes as stamping the original once, so the earlier
  // tag is replaced rather than kept beside the new one.
  EXPECT_EQ(again.value(), stampImage(in, "https://yeni.example").value());
}

TEST(Stamp, AnUnsignedPeGetsItsSlotStamped) {
  const std::string in = peWithSlot(false);
  auto out = stampImage(in, "https://oyun.example");
  ASSERT_TRUE(out.ok()) << out.error().text();
  // Same size as the input: only region bytes are overwritten, and no tag is added.
  ASSERT_EQ(out.value().size(), in.size());
  EXPECT_EQ(slotAddress(std::string_view(out.value()).substr(out.value().find(kMarker), kSlotSize)),
            "https://oyun.example");
  EXPECT_EQ(embed::signedAddress(out.value()), "");
}

TEST(Stamp, ASignedCopyIsNeverStampedInItsSlot) {
  // A signature this cannot rebuild: refused rather than breaking it.
  std::string pkcs7 = ti::signature({ti::otherCertificate("signer")});
  pkcs7[1] = static_cast<char>(0x80);
  const std::string in =
      ti::image(ti::winCertificate(pkcs7), kMarker + region("https://a.example"));
  auto out = stampImage(in, "https://oyun.example");
  // The image still holds one whole slot that stampSlot could fill, yet the result has to be a
  // refusal.
  EXPECT_FALSE(out.ok());
  // The address rules hold on the signed path as well.
  EXPECT_FALSE(stampImage(peWithSlot(true), "http://oyun.example").ok());
}

}  // namespace
}  // namespace ostriva::stamp
