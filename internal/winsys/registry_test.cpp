/*
 * Tests the registry logic against an in-memory registry that records each open, close and
 * enumeration call along with the sizes handed in. The tests cover buffer sizes, limits, the retry
 * for large data, which failure codes skip an index or end a walk, text and number decoding, and
 * name matching. Table-driven cases reuse the one key under kPath, and each case assigns the
 * fields it tests. After every test, the fixture checks that no key was left open.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "internal/winsys/fake_system.h"
#include "internal/winsys/registry.h"

namespace ostriva::winsys {
namespace {

using fake::Answer;

// The key that key() creates and open() opens; its length, 16 bytes, matters to the NUL test
// below.
constexpr std::string_view kPath = "Software\\Ostriva";

// Every test ends with every key it opened closed exactly once.
class RegistryTest : public ::testing::Test {
 protected:
  // Runs after each test body, so keys left open by helpers or by temporary RegKeys are caught
  // here as well.
  void TearDown() override {
    EXPECT_TRUE(reg.openKeys.empty()) << reg.openKeys.size() << " keys left open";
    EXPECT_EQ(reg.badCloses, 0u);
  }
  // Creates the node on first use; regOpen on kPath fails until it exists.
  fake::Node& key() { return reg.key(Hive::CurrentUser, kPath); }
  // Moves the key out of the Result, so the caller holds the only RegKey and its destructor does
  // the one close.
  RegKey open() {
    Result<RegKey> k = regOpen(reg, Hive::CurrentUser, kPath, kViewDefault);
    EXPECT_TRUE(k.ok()) << k.error().text();
    return std::move(k).value();
  }
  // The RegKey is a temporary and is closed as soon as the list is built, which TearDown then
  // checks.
  std::vector<std::string> subKeys() { return regSubKeys(open()); }
  std::vector<regValue> values(bool withData) { return regValues(open(), withData); }

  fake::Registry reg;
};

// Each view must give exactly one open whose access is KEY_READ ORed with the view flag, with the
// path and hive passed through unchanged; three successful opens by temporaries make three closes.
TEST_F(RegistryTest, OpenIsReadOnlyInTheViewAskedFor) {
  reg.key(Hive::LocalMachine, "SOFTWARE\\Ölçüm", kView64);
  reg.key(Hive::LocalMachine, "SOFTWARE\\Ölçüm", kView32);
  for (std::uint32_t view : {kViewDefault, kView64, kView32}) {
    reg.opens.clear();
    EXPECT_TRUE(regOpen(reg, Hive::LocalMachine, "SOFTWARE\\Ölçüm", view).ok());
    ASSERT_EQ(reg.opens.size(), 1u);
    // With kViewDefault being 0, the first round expects the bare read access 0x20019.
    EXPECT_EQ(reg.opens[0].access, 0x20019u | view);
    EXPECT_EQ(reg.opens[0].path, "SOFTWARE\\Ölçüm");
    EXPECT_EQ(reg.opens[0].hive, Hive::LocalMachine);
  }
  EXPECT_EQ(reg.closes, 3u);
}

// Both the configured access-denied code and the code for a path that does not exist must come
// back as exactly winapiErrorText's text for that code.
TEST_F(RegistryTest, OpenFailureCarriesTheSystemText) {
  reg.key(Hive::CurrentUser, "Denied").openError = kErrorAccessDenied;
  Result<RegKey> denied = regOpen(reg, Hive::CurrentUser, "Denied", kViewDefault);
  ASSERT_FALSE(denied.ok());
  EXPECT_EQ(denied.error().text(), winapiErrorText(kErrorAccessDenied));
  Result<RegKey> missing = regOpen(reg, Hive::CurrentUser, "Missing", kViewDefault);
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().text(), winapiErrorText(kErrorFileNotFound));
  EXPECT_EQ(reg.closes, 0u);  // nothing was opened, nothing to close
}

// key() makes kPath exist, so a path cut at the NUL would open; the test therefore shows that
// regOpen refuses before calling the system.
TEST_F(RegistryTest, PathWithNulFailsWithoutAskingTheSystem) {
  key();
  // The length constructor keeps the embedded NUL: 16 bytes of kPath, the NUL and 'x' make 18.
  Result<RegKey> k =
      regOpen(reg, Hive::CurrentUser, std::string("Software\\Ostriva\0x", 18), kViewDefault);
  ASSERT_FALSE(k.ok());
  EXPECT_EQ(k.error().text(), "invalid argument");
  EXPECT_TRUE(reg.opens.empty());
}

// The moved-from key must close nothing, and assignment must close the target's own key first; c's
// remaining key is closed by its destructor before TearDown.
TEST_F(RegistryTest, MovedKeyIsClosedOnce) {
  key();
  RegKey a = open();
  RegKey b = std::move(a);
  RegKey c = open();
  c = std::move(b);  // closes c's own key, takes over a's
  EXPECT_EQ(reg.closes, 1u);
  EXPECT_EQ(reg.openKeys.size(), 1u);
}

// Every call gets a 512-unit name buffer, so 511 units plus a terminator fit, while a name of 512
// units is left out and the names after it are kept.
TEST_F(RegistryTest, SubKeysSkipOrEndOnFailures) {
  const std::u16string fits(511, u'k');
  const std::u16string tooLong(512, u'k');
  struct Case {
    const char* name;
    std::vector<std::u16string> subKeys;
    std::map<std::uint32_t, std::deque<Answer>> answers;
    std::vector<std::string> want;
  };
  // For sub keys, ERROR_MORE_DATA skips only that index, while ERROR_NO_MORE_ITEMS or another
  // failure such as access denied ends the list, keeping what was gathered; names stop at a NUL
  // unit, and unpaired surrogates become U+FFFD.
  const std::vector<Case> cases = {
      {"empty key", {}, {}, {}},
      {"denied at index 0", {u"a", u"b"}, {{0, {{kErrorAccessDenied}}}}, {}},
      {"enumeration order kept", {u"b", u"a", u"C"}, {}, {"b", "a", "C"}},
      {"name of 512 units left out",
       {u"a", tooLong, fits, u"z"},
       {},
       {"a", std::string(511, 'k'), "z"}},
      {"234 skips the index", {u"a", u"b", u"c"}, {{1, {{kErrorMoreData}}}}, {"a", "c"}},
      {"259 ends early", {u"a", u"b", u"c"}, {{1, {{kErrorNoMoreItems}}}}, {"a"}},
      {"other code ends", {u"a", u"b", u"c"}, {{2, {{kErrorAccessDenied}}}}, {"a", "b"}},
      {"name cut at embedded NUL", {std::u16string(u"ab\0cd", 5)}, {}, {"ab"}},
      {"unpaired surrogates replaced", {std::u16string(u"a\xD800z\xDC00")}, {}, {"a\uFFFDz\uFFFD"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fake::Node& k = key();
    k.subKeys = c.subKeys;
    k.keyAnswers = c.answers;
    // Cleared so that the size check below sees only this case's calls.
    reg.keyCalls.clear();
    EXPECT_EQ(subKeys(), c.want);
    // The size handed in stays 512 on every call, including those after a skipped index, since
    // each call starts from a fresh length.
    for (const fake::EnumCall& call : reg.keyCalls) EXPECT_EQ(call.nameLen, 512u);
  }
}

// The limit is checked after a name is added, so the list ends at 20001 names (one more than
// kMaxSubKeys), and index 20001 is never asked for.
TEST_F(RegistryTest, SubKeysStopAfter20001Names) {
  fake::Node& k = key();
  for (int i = 0; i < 25000; ++i) k.subKeys.push_back(fake::numbered("k", i));
  std::vector<std::string> names = subKeys();
  ASSERT_EQ(names.size(), 20001u);
  EXPECT_EQ(names.front(), "k0");
  EXPECT_EQ(names.back(), "k20000");
  EXPECT_EQ(reg.keyCalls.size(), 20001u);  // nothing asked beyond the limit
}

// Every index is skipped, so only kMaxSubKeyIndexes ends the walk: exactly 2^20 calls, with
// nothing gathered.
TEST_F(RegistryTest, SubKeysGiveUpOnAKeyThatAlwaysAnswersMoreData) {
  key().everyKeyIndex = kErrorMoreData;
  EXPECT_TRUE(subKeys().empty());
  EXPECT_EQ(reg.keyCalls.size(), kMaxSubKeyIndexes);
}

// Names-only enumeration passes no data buffer and a data length of 0; with data, the first
// attempt offers 4096 bytes, and names get 16384 units either way.
TEST_F(RegistryTest, ValuesWithAndWithoutData) {
  key().value("Name", kRegSz, fake::sz("abc")).value("Count", kRegDword, fake::dword(7));
  std::vector<regValue> names = values(false);
  ASSERT_EQ(names.size(), 2u);
  EXPECT_EQ(names[0].Name, "Name");
  EXPECT_EQ(names[0].Type, kRegSz);
  EXPECT_TRUE(names[0].Data.empty());
  EXPECT_EQ(names[1].Name, "Count");
  EXPECT_EQ(names[1].Type, kRegDword);
  for (const fake::EnumCall& c : reg.valueCalls) {
    EXPECT_EQ(c.nameLen, 16384u);
    EXPECT_FALSE(c.dataBuffer);
    EXPECT_EQ(c.dataLen, 0u);
  }

  // Cleared so that the checks below see only the with-data calls.
  reg.valueCalls.clear();
  std::vector<regValue> full = values(true);
  ASSERT_EQ(full.size(), 2u);
  EXPECT_EQ(full[0].Data, fake::sz("abc"));
  EXPECT_EQ(full[1].dword(), 7u);
  for (const fake::EnumCall& c : reg.valueCalls) {
    EXPECT_EQ(c.nameLen, 16384u);
    EXPECT_EQ(c.dataLen, 4096u);
  }
}

// 5000 bytes overflow the first 4096-byte buffer, so index 0 is asked again with 5000 + 2 bytes
// and a full name buffer, after which the walk goes on to "After".
TEST_F(RegistryTest, LargeDataIsReadAgainInABufferOfTheReportedSizePlusTwo) {
  std::vector<std::uint8_t> big(5000);
  // Varying bytes show that the retried data comes back whole and in order.
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<std::uint8_t>(i * 7);
  key().value("Big", kRegBinary, big).value("After", kRegSz, fake::sz("x"));
  std::vector<regValue> v = values(true);
  ASSERT_EQ(v.size(), 2u);
  EXPECT_EQ(v[0].Data, big);
  EXPECT_EQ(v[1].Name, "After");
  ASSERT_GE(reg.valueCalls.size(), 2u);
  EXPECT_EQ(reg.valueCalls[0].dataLen, 4096u);
  EXPECT_EQ(reg.valueCalls[1].index, 0u);
  EXPECT_EQ(reg.valueCalls[1].dataLen, 5002u);
  EXPECT_EQ(reg.valueCalls[1].nameLen, 16384u);
}

// For values, only ERROR_NO_MORE_ITEMS ends the walk, and other failures skip the index.
// ERROR_MORE_DATA with data is retried once, and any failure on the retry skips the index; without
// data it skips at once. A claimed size above kMaxDataBytes is skipped, and so is a name filling
// all 16384 units with no room for a terminator.
TEST_F(RegistryTest, ValueFailuresSkipTheIndexOrEnd) {
  const std::u16string tooLong(16384, u'n');
  struct Case {
    const char* name;
    bool withData;
    std::vector<fake::Value> values;
    std::map<std::uint32_t, std::deque<Answer>> answers;
    std::vector<std::string> wantNames;
  };
  const std::vector<fake::Value> abc = {
      {u"a", kRegSz, fake::sz("1")}, {u"b", kRegSz, fake::sz("2")}, {u"c", kRegSz, fake::sz("3")}};
  const std::vector<Case> cases = {
      {"259 ends", true, abc, {{1, {{kErrorNoMoreItems}}}}, {"a"}},
      {"other code skips", true, abc, {{1, {{kErrorAccessDenied}}}}, {"a", "c"}},
      {"234 twice skips",
       true,
       abc,
       {{1, {{kErrorMoreData, 10}, {kErrorMoreData, 10}}}},
       {"a", "c"}},
      {"234 then other code skips",
       true,
       abc,
       {{1, {{kErrorMoreData, 10}, {kErrorAccessDenied}}}},
       {"a", "c"}},
      {"234 without data skips", false, abc, {{0, {{kErrorMoreData}}}}, {"b", "c"}},
      {"234 claiming 4 GiB skips", true, abc, {{2, {{kErrorMoreData, 0xFFFFFFFFu}}}}, {"a", "b"}},
      {"name of 16384 units skipped",
       true,
       {{u"a", kRegSz, {}}, {tooLong, kRegSz, {}}, {u"c", kRegSz, {}}},
       {},
       {"a", "c"}},
      {"name cut at embedded NUL", false, {{std::u16string(u"x\0y", 3), kRegSz, {}}}, {}, {"x"}},
      {"unpaired surrogate replaced",
       false,
       {{std::u16string(u"\xDBFFq"), kRegSz, {}}},
       {},
       {"\uFFFDq"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fake::Node& k = key();
    k.values = c.values;
    k.valueAnswers = c.answers;
    std::vector<std::string> names;
    for (const regValue& v : values(c.withData)) names.push_back(v.Name);
    EXPECT_EQ(names, c.wantNames);
  }
}

// Success reporting 9000 bytes against a 4096-byte buffer yields no data, but the value is still
// listed with its name and type.
TEST_F(RegistryTest, DataReportedLargerThanTheBufferOnSuccessIsLeftEmpty) {
  key().value("Grew", kRegSz, fake::sz("abc")).valueAnswers[0] = {{kErrorSuccess, 9000}};
  std::vector<regValue> v = values(true);
  ASSERT_EQ(v.size(), 1u);
  EXPECT_EQ(v[0].Name, "Grew");
  EXPECT_EQ(v[0].Type, kRegSz);
  EXPECT_TRUE(v[0].Data.empty());
}

// Unlike sub keys, this limit counts indexes: exactly 50000 calls are made, and the last value
// kept is v49999.
TEST_F(RegistryTest, AtMost50000ValueIndexesAreExamined) {
  fake::Node& k = key();
  for (int i = 0; i < 60000; ++i) k.values.push_back({fake::numbered("v", i), kRegDword, {}});
  std::vector<regValue> v = values(false);
  ASSERT_EQ(v.size(), 50000u);
  EXPECT_EQ(v.back().Name, "v49999");
  EXPECT_EQ(reg.valueCalls.size(), 50000u);
}

// str() reads byte pairs as little-endian UTF-16 units, stops at the first NUL unit, drops an odd
// last byte and needs no terminator; every type but 1 and 2 gives "".
TEST(RegValue, StrDecodesTextTypesOnly) {
  auto bytes = [](std::initializer_list<int> b) {
    std::vector<std::uint8_t> out;
    for (int x : b) out.push_back(static_cast<std::uint8_t>(x));
    return out;
  };
  struct Case {
    const char* name;
    std::uint32_t type;
    std::vector<std::uint8_t> data;
    std::string want;
  };
  const std::vector<Case> cases = {
      {"sz up to NUL", kRegSz, fake::sz(std::u16string(u"abc\0def", 7)), "abc"},
      {"odd byte ignored", kRegSz, bytes({'a', 0, 'b', 0, 'c', 0, 'd'}), "abc"},
      {"one byte", kRegSz, bytes({'a'}), ""},
      {"no terminator", kRegSz, bytes({'o', 0, 'k', 0}), "ok"},
      {"expand sz unexpanded", kRegExpandSz, fake::sz("%SystemRoot%\\x.sys"),
       "%SystemRoot%\\x.sys"},
      {"non-ASCII", kRegSz, fake::sz("Yüklü İşlem"), "Yüklü İşlem"},
      {"unpaired surrogate", kRegSz, bytes({0x00, 0xD8, 'a', 0}), "\uFFFDa"},
      {"multi sz", 7, fake::sz("a"), ""},
      {"binary", kRegBinary, fake::sz("a"), ""},
      {"dword", kRegDword, fake::sz("a"), ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    regValue v{"v", c.type, c.data};
    EXPECT_EQ(v.str(), c.want);
  }
}

// Only type 4 with at least four bytes decodes, e.g. 78 56 34 12 gives 0x12345678; three bytes
// give 0.
TEST(RegValue, DwordDecodesLittleEndianDwordsOnly) {
  struct Case {
    std::uint32_t type;
    std::vector<std::uint8_t> data;
    std::uint32_t want;
  };
  const std::vector<Case> cases = {
      {kRegDword, {0x78, 0x56, 0x34, 0x12}, 0x12345678u},
      {kRegDword, {0xFF, 0xFF, 0xFF, 0xFF, 0x01}, 0xFFFFFFFFu},  // extra bytes ignored
      {kRegDword, {1, 0, 0}, 0},
      {5, {0, 0, 0, 1}, 0},               // REG_DWORD_BIG_ENDIAN
      {11, {1, 0, 0, 0, 0, 0, 0, 0}, 0},  // REG_QWORD
      {kRegBinary, {1, 0, 0, 0}, 0},
      {kRegSz, {1, 0, 0, 0}, 0},
  };
  for (const Case& c : cases) {
    regValue v{"v", c.type, c.data};
    EXPECT_EQ(v.dword(), c.want) << "type " << c.type << ", " << c.data.size() << " bytes";
  }
}

// Names match ignoring case beyond ASCII, and the first match in enumeration order wins. The
// 3000-unit value needs 6000 bytes, more than the first 4096-byte buffer, so it goes through the
// retry. Opening kPath in the default view succeeds four times, while the missing key and the
// 32-bit view fail, hence four closes.
TEST_F(RegistryTest, StringFindsTheFirstValueIgnoringCase) {
  key()
      .value("Other", kRegSz, fake::sz("no"))
      .str("ÇÖZÜM", "first")
      .str("çözüm", "second")
      .value("Number", kRegDword, fake::dword(1))
      .value("Long", kRegSz, fake::sz(std::string(3000, 'L')));
  EXPECT_EQ(regString(reg, Hive::CurrentUser, kPath, "çÖzüm", kViewDefault), "first");
  EXPECT_EQ(regString(reg, Hive::CurrentUser, kPath, "long", kViewDefault), std::string(3000, 'L'));
  EXPECT_EQ(regString(reg, Hive::CurrentUser, kPath, "Number", kViewDefault), "");
  EXPECT_EQ(regString(reg, Hive::CurrentUser, kPath, "Missing", kViewDefault), "");
  EXPECT_EQ(regString(reg, Hive::CurrentUser, "Software\\Missing", "Other", kViewDefault), "");
  EXPECT_EQ(regString(reg, Hive::CurrentUser, kPath, "Other", kView32), "");  // other view
  EXPECT_EQ(reg.closes, 4u);
}

// 0x20000000 is 536870912 and 0x1234 is 4660, so the number appears in decimal.
TEST(WinapiErrorText, CodesWithoutAMessageGiveTheirNumber) {
  // Bit 29 marks application-defined codes: the system has no text for them.
  EXPECT_EQ(winapiErrorText(0x20001234u), "winapi error #536875572");
}

}  // namespace
}  // namespace ostriva::winsys
