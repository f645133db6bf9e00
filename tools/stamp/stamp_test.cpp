#include "tools/stamp/stamp.h"

#include <gtest/gtest.h>

#include <string>

#include "main/slot.h"

namespace ostriva::stamp {
namespace {

const std::string kMarker = "@@OTV-URL@@";

std::string region(const std::string& address) {
  std::string r = address;
  r.resize(kSlotRegionSize, '#');
  return r;
}

// A stand-in for the executable: bytes on both sides of one slot.
std::string image(const std::string& slotAddressText = "https://ostriva.example") {
  std::string img = "MZ\x90\0binary before";
  img += kMarker + region(slotAddressText);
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
  EXPECT_EQ(twice.value(), image("https://b.example/yol"));
}

TEST(Stamp, TakesAnAddressOfExactlyTheRegionSize) {
  std::string address = "https://x.example/" + std::string(kSlotRegionSize - 18, 'a');
  ASSERT_EQ(address.size(), kSlotRegionSize);
  auto out = stampImage(image(), address);
  ASSERT_TRUE(out.ok()) << out.error().text();
  EXPECT_EQ(out.value(), image(address));
}

TEST(Stamp, RefusesBadAddresses) {
  const std::string tooLong = "https://x.example/" + std::string(kSlotRegionSize - 17, 'a');
  const struct {
    std::string address;
  } cases[] = {
      {"http://oyun.example"},  // not https
      {"ftp://oyun.example"},
      {"oyun.example"},
      {""},
      {"https://"},          // no host
      {"https:///yol"},      // no host
      {tooLong},             // 201 bytes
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

}  // namespace
}  // namespace ostriva::stamp
