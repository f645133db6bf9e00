/*
 * Checks the scan step's shared pieces through their public calls: the Collector's acceptance,
 * key-based de-duplication, cap and summary rows, the allow test that sees only the matched name,
 * addMatches over a small parsed list, and the path routines Mask, indexFold, InUserArea, userDirs
 * and homeFolder. Most cases are tables run as parameterised tests, each row type with a PrintTo
 * so that a failure names its input. Routines that read the environment are driven through
 * fakeEnv, a map-backed EnvLookup, except the last test, which sets the process's own variables.
 */
#include "internal/scan/scan.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <ostream>
#include <string>
#include <vector>

namespace ostriva::model {
// Lets gtest print a Finding field by field in failure messages; it sits in the Finding's own
// namespace so that argument-dependent lookup finds it.
void PrintTo(const Finding& f, std::ostream* os) {
  *os << "{" << f.Imza << ", " << f.Kaynak << ", " << f.Deger << ", " << f.Detay << ", "
      << f.Silinmis << ", " << f.Zaman << "}";
}
}  // namespace ostriva::model

namespace ostriva::scan {
namespace {

using model::Finding;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

// Builds a finding as the tests add it: not deleted, no time, source "dosya" by default. The brace
// order is Imza, Kaynak, Deger, Detay, Silinmis, Zaman, so the value argument lands third even
// though it is passed second.
Finding finding(std::string imza, std::string deger, std::string kaynak = "dosya",
                std::string detay = "") {
  return {std::move(imza), std::move(kaynak), std::move(deger), std::move(detay), false, ""};
}

// The row Findings() appends for a signature whose findings the cap refused: fixed source and
// value, and a detail that begins with the refused count as text.
Finding summary(std::string imza, const std::string& count) {
  return {std::move(imza),
          "dosya",
          "(aynı türden başka kayıtlar)",
          count + " kayıt daha vardı, rapora eklenmedi",
          false,
          ""};
}

// A collector given nothing returns an empty optional rather than an empty list, the form that
// stays null in the report.
TEST(Collector, NothingAddedIsNeverFilled) {
  Collector c(15, nullptr);
  EXPECT_FALSE(c.Findings().has_value());
}

// Under the cap and with distinct keys, Findings() returns exactly what was added, in order of
// adding and across signatures; nullptr as the allow test means nothing is dropped.
TEST(Collector, RefusedNothingGivesAcceptedListInOrder) {
  Collector c(15, nullptr);
  const std::vector<Finding> added = {finding("b", "x"), finding("a", "y", "islem", "d"),
                                      finding("b", "z")};
  for (const Finding& f : added) c.Add(f);
  EXPECT_EQ(c.Findings(), added);
}

// The cap holds back every distinct finding after the fifteenth of one
// signature and accounts for them in one summary row at the end.
class CapRefusals : public ::testing::TestWithParam<int> {};

// Adds 15 + refused distinct values of hile-a, then one hile-b. With refused = 20 the list holds
// the first 15 of hile-a, then hile-b, then one summary row saying 20: a full signature does not
// block another, and summary rows come after every accepted finding rather than where the cap was
// reached.
TEST_P(CapRefusals, SummaryRowCountsThem) {
  const int refused = GetParam();
  Collector c = NewCollector(15, nullptr);
  std::vector<Finding> accepted;
  for (int i = 0; i < 15 + refused; ++i) {
    Finding f = finding("hile-a", "C:\\x\\" + std::to_string(i) + ".exe");
    if (i < 15) accepted.push_back(f);
    c.Add(f);
  }
  c.Add(finding("hile-b", "other"));
  accepted.push_back(finding("hile-b", "other"));

  std::vector<Finding> want = accepted;
  want.push_back(summary("hile-a", std::to_string(refused)));
  EXPECT_EQ(c.Findings(), want);
  // Summary rows are made afresh on each call; they never enter the list.
  EXPECT_EQ(c.Findings(), want);
}

// One refusal and many, so the count in the summary row is checked beyond the single case.
INSTANTIATE_TEST_SUITE_P(Counts, CapRefusals, ::testing::Values(1, 20));

// The key is the signature and the lower-cased value, taken before the cap:
// a case variant is neither stored nor counted as refused, and a refused
// finding offered again is counted once.
TEST(Collector, DuplicatesCountOnceBeforeTheCap) {
  // With a cap of one, step by step: the first s finding is kept; its lower-cased twin shares the
  // key (İŞ lower-cases to iş) and vanishes uncounted; t has its own cap; other.exe is refused and
  // counted; OTHER.exe has its key, so the count stays 1; the last has the first finding's key, so
  // it is neither stored nor counted. Hence one summary row of 1.
  Collector c(1, nullptr);
  c.Add(finding("s", "C:\\İŞ\\Hile.EXE", "islem", "ilk"));
  c.Add(finding("s", "c:\\iş\\hile.exe", "calistirilan", "ikinci"));  // same key
  c.Add(finding("t", "c:\\iş\\hile.exe", "calistirilan"));            // other signature
  c.Add(finding("s", "C:\\other.exe"));                               // refused
  c.Add(finding("s", "c:\\OTHER.exe"));                               // refused again
  c.Add(finding("s", "c:\\iş\\hile.exe"));                            // at cap, seen
  EXPECT_EQ(c.Findings(), (std::vector<Finding>{finding("s", "C:\\İŞ\\Hile.EXE", "islem", "ilk"),
                                                finding("t", "c:\\iş\\hile.exe", "calistirilan"),
                                                summary("s", "1")}));
}

// Records each text the allow test receives: the last element of Deger for the one-argument Add, a
// trailing separator dropped (Klasor), and the given name for the two-argument Add even when it
// holds a slash. Each call passes exactly one text.
TEST(Collector, AllowTestSeesTheNameOnly) {
  std::vector<std::vector<std::string>> asked;
  Collector c(15, [&](std::span<const std::string_view> texts) {
    asked.emplace_back(texts.begin(), texts.end());
    return false;
  });
  c.Add(finding("s", "C:\\Oyun\\deger.exe", "dosya", "detay"));
  c.Add(finding("s", "C:\\Oyun\\Klasor\\", "ayar", "detay"));
  c.Add(finding("s", "%USERPROFILE%\\x.exe", "islem", "detay"), "x.exe");
  c.Add(finding("s", "Bir Program 1/2", "program", "detay"), "Bir Program 1/2");
  EXPECT_THAT(asked, ElementsAre(ElementsAre("deger.exe"), ElementsAre("Klasor"),
                                 ElementsAre("x.exe"), ElementsAre("Bir Program 1/2")));
}

// With the built-in whitelist: a whitelisted name in any letter case drops
// the finding without counting it anywhere (with a cap of one, the next
// finding of the signature is still accepted and nothing is refused), while
// a whitelisted folder above the name, or a detail naming it, excuses
// nothing.
struct AllowCase {
  Finding f;
  bool dropped;
};

void PrintTo(const AllowCase& c, std::ostream* os) { *os << c.f.Deger << " | " << c.f.Detay; }

class AllowTable : public ::testing::TestWithParam<AllowCase> {};

// Adds the case's finding, then one of signature s. With a cap of one, a dropped finding takes no
// slot, so kept.sys is accepted; a kept finding fills the slot, so kept.sys is refused and shows
// only as a summary row of 1, which is why want.back() is replaced.
TEST_P(AllowTable, OnlyTheNameCounts) {
  // The rows expect the built-in whitelist to cover the WinDivert and GoodbyeDPI names in the
  // forms listed below.
  const sig::Matcher m = sig::Default();
  Collector c(1, allowedBy(m));
  c.Add(GetParam().f);
  c.Add(finding("s", "C:\\kept.sys"));
  std::vector<Finding> want;
  if (!GetParam().dropped) want.push_back(GetParam().f);
  want.push_back(finding("s", "C:\\kept.sys"));
  if (!GetParam().dropped) want.back() = summary("s", "1");
  EXPECT_EQ(c.Findings(), want);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, AllowTable,
    ::testing::Values(
        // The name itself is allowed software.
        AllowCase{finding("s", "C:\\Drivers\\WINDIVERT64.SYS"), true},
        AllowCase{finding("s", "WinDivert", "surucu", "hizmet/sürücü adı"), true},
        AllowCase{finding("s", "C:\\Tools\\GoodbyeDPI\\goodbyedpi.exe", "islem"), true},
        AllowCase{finding("s", "C:\\Tools\\GoodbyeDPI\\", "ayar"), true},
        AllowCase{finding("s", "GOODBYE DPI kurulumu", "program"), true},
        // Only a folder above it, or the detail, names allowed software.
        AllowCase{finding("s", "D:\\Oyun\\WinDivert\\Eulen.exe"), false},
        AllowCase{finding("s", "C:\\goodbyedpi-0.2\\x86_64\\redengine.dll"), false},
        AllowCase{finding("s", "C:\\Tools\\GoodbyeDPI\\x64", "ayar"), false},
        AllowCase{finding("s", "C:\\x.sys", "surucu", "hizmet: windivert"), false}));

// A minimal list parsed from JSON: two signatures with one pattern each, one with no pattern, and
// a whitelist holding windivert. A parse error is reported with the parser's own message.
sig::Matcher testMatcher() {
  auto m = sig::Parse(R"({"surum": 1, "imzalar": [
      {"id": "hile-eulen", "desen": ["eulen"]},
      {"id": "hile-loader", "desen": ["loader"]},
      {"id": "kural-x"}],
    "beyaz": ["windivert"]})");
  EXPECT_TRUE(m.ok()) << m.error().text();
  return std::move(m).value();
}

// Eulen_Loader.exe matches both patterns, so two findings with the same value and different
// signatures come out in list order; notepad.exe matches nothing and kural-x adds nothing; the
// driver's name matches eulen but also contains windivert, so it is dropped. The expected findings
// differ only in Imza.
TEST(AddMatches, OneFindingPerMatchingSignatureInMatcherOrder) {
  const sig::Matcher m = testMatcher();
  Collector c(15, allowedBy(m));
  addMatches(c, m, "Eulen_Loader.exe", "%USERPROFILE%\\Eulen_Loader.exe", "calistirilan", true,
             "çalıştırma geçmişinde (bam)");
  addMatches(c, m, "notepad.exe", "C:\\notepad.exe", "islem", false, "şu an çalışıyor");
  // Dropped by the whitelist through the name matched, not through the
  // value's folders.
  addMatches(c, m, "WinDivert64_eulen.sys", "C:\\x\\WinDivert64_eulen.sys", "surucu", false, "");
  const Finding base{
      "", "calistirilan", "%USERPROFILE%\\Eulen_Loader.exe", "çalıştırma geçmişinde (bam)", true,
      ""};
  Finding eulen = base;
  eulen.Imza = "hile-eulen";
  Finding loader = base;
  loader.Imza = "hile-loader";
  EXPECT_EQ(c.Findings(), (std::vector<Finding>{eulen, loader}));
}

struct MaskCase {
  std::string home;
  std::string path;
  std::string want;
};

void PrintTo(const MaskCase& c, std::ostream* os) {
  *os << "home " << c.home << ", path " << c.path;
}

class MaskTable : public ::testing::TestWithParam<MaskCase> {};

// Each row calls the two-argument Mask, so the process's environment plays no part.
TEST_P(MaskTable, HidesTheUserName) {
  EXPECT_EQ(Mask(GetParam().path, GetParam().home), GetParam().want);
}

// Home folder of most rows; its last element Ali begins Alice and Ali.old, the rows that test the
// whole-folder rule.
const std::string kAli = "C:\\Users\\Ali";

INSTANTIATE_TEST_SUITE_P(
    Cases, MaskTable,
    ::testing::Values(
        MaskCase{kAli, "C:\\Users\\ali\\AppData\\x.exe", "%USERPROFILE%\\AppData\\x.exe"},
        MaskCase{kAli, "C:\\Users\\Ali", "%USERPROFILE%"},
        MaskCase{kAli, "c:\\USERS\\ALI/Desktop/x.exe", "%USERPROFILE%/Desktop/x.exe"},
        // Another user whose name begins with the home folder's last element.
        MaskCase{kAli, "C:\\Users\\Alice\\x.exe", "C:\\Users\\<kullanici>\\x.exe"},
        MaskCase{kAli, "C:\\Users\\Ali.old\\x.exe", "C:\\Users\\<kullanici>\\x.exe"},
        MaskCase{kAli + "\\", "C:\\Users\\Ali\\x.exe", "%USERPROFILE%\\x.exe"},
        MaskCase{kAli, "D:\\Users\\Veli\\x.exe", "D:\\Users\\<kullanici>\\x.exe"},
        MaskCase{kAli, "\\??\\C:\\USERS\\Veli\\AppData\\kdu.sys",
                 "\\??\\C:\\Users\\<kullanici>\\AppData\\kdu.sys"},
        MaskCase{kAli, "C:\\Users\\Veli/x.exe", "C:\\Users\\<kullanici>/x.exe"},
        MaskCase{kAli, "C:\\Users\\Veli", "C:\\Users\\Veli"},
        MaskCase{kAli, "C:\\Users\\\\x.exe", "C:\\Users\\\\x.exe"},
        MaskCase{kAli, "C:\\Users\\", "C:\\Users\\"},
        MaskCase{kAli, "C:\\Windows\\x.exe", "C:\\Windows\\x.exe"},
        MaskCase{kAli, "C:\\Us", "C:\\Us"},
        MaskCase{"", "C:\\Users\\Ali\\x.exe", "C:\\Users\\<kullanici>\\x.exe"},
        // Characters whose lower-case form is shorter (İ is two bytes, i one):
        // the text before and after the match keeps its own bytes.
        MaskCase{kAli, "D:\\Yedek İİ\\Users\\Veli\\x.exe",
                 "D:\\Yedek İİ\\Users\\<kullanici>\\x.exe"},
        MaskCase{"C:\\Users\\ismail", "C:\\Users\\İSMAİL\\Belgeler", "%USERPROFILE%\\Belgeler"},
        MaskCase{"C:\\Users\\İsmail", "c:\\users\\ismail", "%USERPROFILE%"}));

struct IndexCase {
  std::string s;
  std::string sub;
  std::ptrdiff_t want;
};

void PrintTo(const IndexCase& c, std::ostream* os) { *os << c.s << " / " << c.sub; }

class IndexFoldTable : public ::testing::TestWithParam<IndexCase> {};

// Positions are bytes of s itself: in "İİ\Users\" each İ takes two bytes, so the match starts at
// 4; "aaab" finds "AAB" at 1 only because a failed start is retried one character later.
TEST_P(IndexFoldTable, PositionInTheTextItself) {
  EXPECT_EQ(indexFold(GetParam().s, GetParam().sub), GetParam().want);
}

INSTANTIATE_TEST_SUITE_P(Cases, IndexFoldTable,
                         ::testing::Values(IndexCase{"abc", "", 0}, IndexCase{"", "a", -1},
                                           IndexCase{"C:\\USERS\\x", "\\users\\", 2},
                                           IndexCase{"İİ\\Users\\", "\\users\\", 4},
                                           IndexCase{"xİy", "iy", 1}, IndexCase{"xiy", "İY", 1},
                                           IndexCase{"aaab", "AAB", 1}, IndexCase{"ab", "abc", -1},
                                           IndexCase{"\xe2\x84\xaa", "k", 0},  // KELVIN SIGN
                                           // Invalid bytes match only themselves.
                                           IndexCase{"\xff\xfe"
                                                     "A",
                                                     "\xfe"
                                                     "a",
                                                     1},
                                           IndexCase{"\xff"
                                                     "A",
                                                     "\xfe"
                                                     "a",
                                                     -1},
                                           IndexCase{"\xef\xbf\xbd", "\xff", -1}));

struct AreaCase {
  std::string path;
  std::vector<std::string> dirs;
  bool want;
};

void PrintTo(const AreaCase& c, std::ostream* os) { *os << c.path; }

class UserAreaTable : public ::testing::TestWithParam<AreaCase> {};

// "D:\Temp" is false because the fixed test needs "/temp/" with a separator after it, which
// "D:\Temp\x" has. A dirs entry is a plain lower-cased prefix, so "c:/windows/SYS" covers System32
// and "E:\Oy" covers "E:\Oyun", while the empty entry is skipped.
TEST_P(UserAreaTable, Answers) {
  EXPECT_EQ(InUserArea(GetParam().path, GetParam().dirs), GetParam().want);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, UserAreaTable,
    ::testing::Values(
        AreaCase{"C:\\Windows\\Temp\\a.sys", {}, true}, AreaCase{"D:\\Users\\x\\a.sys", {}, true},
        AreaCase{"c:/x/APPDATA/y.dll", {}, true},
        AreaCase{"C:\\Windows\\System32\\drivers\\a.sys", {}, false},
        AreaCase{"C:\\Windows\\System32\\drivers\\a.sys", {"D:\\x", "c:/windows/SYS"}, true},
        AreaCase{"D:\\Temp", {}, false}, AreaCase{"D:\\Temp\\x", {}, true},
        AreaCase{"E:\\Oyun\\a.sys", {"", "E:\\Oy"}, true},
        AreaCase{"C:\\ProgramData\\a.sys", {"C:\\ProgramFiles"}, false}));

// A fake environment: names absent from the map are unset.
EnvLookup fakeEnv(std::map<std::string, std::string, std::less<>> vars) {
  // The map is moved into the closure so the lookup owns it; std::less<> lets find take the
  // string_view without building a string.
  return [vars = std::move(vars)](std::string_view name) {
    const auto it = vars.find(name);
    return it == vars.end() ? std::string() : it->second;
  };
}

// The map's order plays no part: the output follows the fixed order USERPROFILE, LOCALAPPDATA,
// APPDATA, TEMP, and an empty value is left out like an unset one.
TEST(UserDirs, FixedOrderWithoutUnsetOrEmpty) {
  EXPECT_THAT(userDirs(fakeEnv(
                  {{"TEMP", "T"}, {"APPDATA", "A"}, {"USERPROFILE", "U"}, {"LOCALAPPDATA", "L"}})),
              ElementsAre("U", "L", "A", "T"));
  EXPECT_THAT(userDirs(fakeEnv({{"TEMP", "T"}, {"LOCALAPPDATA", ""}, {"USERPROFILE", "U"}})),
              ElementsAre("U", "T"));
  EXPECT_THAT(userDirs(fakeEnv({})), ElementsAre());
}

// USERPROFILE wins over every other variable; the fallback differs by platform, and on Windows
// HOMEDRIVE and HOMEPATH are both needed, HOMEPATH alone giving empty.
TEST(HomeFolder, ProfileThenPlatformHome) {
  EXPECT_EQ(homeFolder(fakeEnv({{"USERPROFILE", "C:\\Users\\Ali"},
                                {"HOME", "/home/ali"},
                                {"HOMEDRIVE", "D:"},
                                {"HOMEPATH", "\\Ev"}})),
            "C:\\Users\\Ali");
  EXPECT_EQ(homeFolder(fakeEnv({})), "");
#ifdef _WIN32
  EXPECT_EQ(homeFolder(fakeEnv({{"USERPROFILE", ""}, {"HOMEDRIVE", "D:"}, {"HOMEPATH", "\\Ev"}})),
            "D:\\Ev");
  EXPECT_EQ(homeFolder(fakeEnv({{"HOMEPATH", "\\Ev"}})), "");
#else
  EXPECT_EQ(homeFolder(fakeEnv({{"USERPROFILE", ""}, {"HOME", "/home/ali"}})), "/home/ali");
#endif
}

// Sets a variable of the running process through the platform's own call; nothing here restores it
// afterwards.
void setEnv(const char* name, const char* value) {
#ifdef _WIN32
  ASSERT_EQ(_putenv_s(name, value), 0);
#else
  ASSERT_EQ(::setenv(name, value, 1), 0);
#endif
}

// The forms without parameters read the process's own environment.
TEST(ProcessEnvironment, MaskAndUserAreaReadIt) {
  setEnv("USERPROFILE", "C:\\Users\\Ali");
  setEnv("TEMP", "E:\\Gecici");
  // Mask() reads USERPROFILE through homeFolder, so a lower-case ali still counts as the home
  // folder.
  EXPECT_EQ(Mask("C:\\Users\\ali\\x.exe"), "%USERPROFILE%\\x.exe");
  EXPECT_THAT(userDirs(), ::testing::Contains("E:\\Gecici"));
  // "E:\Gecici1.sys" passes through no AppData, Temp or Users folder but begins with TEMP's value
  // "E:\Gecici"; the prefix test needs no separator after it, so it counts.
  EXPECT_TRUE(InUserArea("E:\\Gecici1.sys"));
  // "E:\Oyun\x.sys" passes through no user-area folder and begins with neither value set above.
  EXPECT_FALSE(InUserArea("E:\\Oyun\\x.sys"));
}

}  // namespace
}  // namespace ostriva::scan
