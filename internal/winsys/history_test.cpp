/*
 * Tests of rot13 and of ExecutedPrograms against the in-memory registry and environment. A fixture
 * builds a machine whose five sources exist and are empty. Each test then adds values, folder
 * entries or open errors, and TearDown checks that every key was opened for reading only and
 * closed exactly once. The cases cover record order and merging, last-run times, where the
 * Prefetch folder is looked for, the error text that names unreadable sources, and the limits on
 * value names.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "internal/winsys/fake_system.h"
#include "internal/winsys/history.h"

namespace ostriva::winsys {
namespace {

using Strings = std::vector<std::string>;

// These paths must match the ones ExecutedPrograms opens; otherwise the fixture's keys are never
// read and the sources look gone.
constexpr std::string_view kUserAssist =
    "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\UserAssist";
constexpr std::string_view kBamState =
    "SYSTEM\\CurrentControlSet\\Services\\bam\\State\\UserSettings";
constexpr std::string_view kBamOld = "SYSTEM\\CurrentControlSet\\Services\\bam\\UserSettings";
constexpr std::string_view kMuiCache =
    "Software\\Classes\\Local Settings\\Software\\Microsoft\\Windows\\Shell\\MuiCache";
constexpr std::string_view kCompat =
    "Software\\Microsoft\\Windows NT\\CurrentVersion\\AppCompatFlags\\Compatibility Assistant";
constexpr std::string_view kSid = "S-1-5-21-1-2-3-1001";

// Joins two key path parts with one backslash.
std::string cat(std::string_view a, std::string_view b) {
  return std::string(a) + "\\" + std::string(b);
}

TEST(Rot13, RotatesAsciiLettersOnly) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"P:\\Hfref\\Nyv\\Qrfxgbc\\Rhyra.rkr", "C:\\Users\\Ali\\Desktop\\Eulen.exe"},
      {"{1NP14R77-02R7-4R5Q-O744-2RO1NR5198O7}\\pzq.rkr",
       "{1AC14E77-02E7-4E5D-B744-2EB1AE5198B7}\\cmd.exe"},
      {"HRZR_PGYFRFFVBA", "UEME_CTLSESSION"},
      {"AaMmNnZz", "NnZzAaMm"},
      {"Çağ İş ü", "Çnğ İş ü"},  // bytes of non-ASCII characters stay
      {std::string("a\0n", 3), std::string("n\0a", 3)},
      {"", ""},
  };
  // Applying rot13 twice must give back the input, embedded NUL and non-ASCII bytes included.
  for (const auto& [in, want] : cases) {
    EXPECT_EQ(rot13(in), want) << in;
    EXPECT_EQ(rot13(rot13(in)), in) << in;
  }
}

// A machine whose five sources are all readable and empty; tests add to it
// or take sources away.
class History : public ::testing::Test {
 protected:
  // Every source starts out readable and empty. The Outcome test resets reg and env and calls
  // SetUp again for each case.
  void SetUp() override {
    reg.key(Hive::CurrentUser, kUserAssist);
    reg.key(Hive::LocalMachine, kBamState);
    reg.key(Hive::LocalMachine, kBamOld);
    reg.key(Hive::CurrentUser, kMuiCache);
    reg.key(Hive::CurrentUser, cat(kCompat, "Store"));
    reg.key(Hive::CurrentUser, cat(kCompat, "Persisted"));
    // readPrefetch appends "\Prefetch" to SystemRoot, so the folder listed is
    // "C:\WINDOWS\Prefetch".
    env.vars["SystemRoot"] = "C:\\WINDOWS";
    env.dirs["C:\\WINDOWS\\Prefetch"] = {};
  }
  void TearDown() override {
    // Open handles and bad closes are checked once, after the whole test.
    EXPECT_TRUE(reg.openKeys.empty()) << reg.openKeys.size() << " keys left open";
    EXPECT_EQ(reg.badCloses, 0u);
    for (const fake::OpenCall& o : reg.opens) EXPECT_EQ(o.access, kKeyRead) << o.path;
  }
  fake::Node& userAssist(std::string_view guid) {
    // The GUID has to be a subkey name of UserAssist for the enumeration to find it; the values
    // sit in its Count key.
    reg.key(Hive::CurrentUser, kUserAssist).sub(guid);
    return reg.key(Hive::CurrentUser, cat(cat(kUserAssist, guid), "Count"));
  }
  fake::Node& bam(std::string_view base, std::string_view sid) {
    // The SID becomes a subkey of the bam base, and its values are made in that subkey.
    reg.key(Hive::LocalMachine, base).sub(sid);
    return reg.key(Hive::LocalMachine, cat(base, sid));
  }
  static fake::Node& names(fake::Node& k, const Strings& names) {
    // Three bytes of binary data hold no time for any source, so these records have an empty Time.
    for (const std::string& n : names) k.value(n, kRegBinary, {1, 2, 3});
    return k;
  }
  Listing<Exec> run() { return ExecutedPrograms(reg, env); }

  fake::Registry reg;
  fake::Env env;
};

TEST_F(History, RecordsEachSourceInOrder) {
  // After rot13 and trimming, " C:\tools\eulen.exe " has the same lower-case key as the first
  // name, so it merges into it. "   " trims to nothing and is skipped. UEME_CTLSESSION is kept
  // because UserAssist names need no backslash.
  names(userAssist("{GUID-1}"),
        {rot13("C:\\Tools\\Eulen.exe"), "HRZR_PGYFRFFVBA", "   ", rot13(" C:\\tools\\eulen.exe ")});
  // {GUID-2} has no Count key: it gives no records and no error.
  reg.key(Hive::CurrentUser, kUserAssist).sub("{GUID-2}");  // without a Count key
  // Version and SequenceNumber lack a backslash and are dropped. The upper-case Injector in the
  // old key merges with this one and keeps the first spelling.
  names(bam(kBamState, kSid),
        {"\\Device\\HarddiskVolume3\\Tools\\Injector.exe", "Version", "SequenceNumber"});
  names(bam(kBamOld, kSid),
        {"\\DEVICE\\HARDDISKVOLUME3\\TOOLS\\INJECTOR.EXE", "\\Device\\HarddiskVolume3\\Other.exe"});
  // ".FriendlyAppName" is cut first and ".ApplicationCompany" second, so a.exe loses both, while
  // b.exe's ".x" ending blocks the cut. LangID and NoPath.exe have no backslash. Injector is
  // recorded again here because the source is part of the key.
  names(reg.key(Hive::CurrentUser, kMuiCache),
        {"C:\\Tools\\Eulen.exe.FriendlyAppName", "C:\\Tools\\Eulen.exe.ApplicationCompany",
         "\\Device\\HarddiskVolume3\\Tools\\Injector.exe", "LangID",
         "C:\\a.exe.ApplicationCompany.FriendlyAppName", "C:\\b.exe.FriendlyAppName.x",
         "NoPath.exe.FriendlyAppName"});
  // "Loader" has no backslash. The lower-case Persisted path merges with the Store one.
  names(reg.key(Hive::CurrentUser, cat(kCompat, "Store")), {"C:\\Games\\Loader.exe", "Loader"});
  names(reg.key(Hive::CurrentUser, cat(kCompat, "Persisted")),
        {"c:\\games\\loader.exe", "C:\\Games\\Second.exe"});
  // The listing is sorted first, so " SPACED" (space) comes before "INJ" and "NOTEPAD". "-ABC" has
  // its hyphen at 0, the ".bak" and ".txt" names are not .pf, and the other names lack a hyphen.
  // INJ-ECT is cut at its last hyphen, and ".PF" matches in any case.
  env.dirs["C:\\WINDOWS\\Prefetch"] = {"NOTEPAD.EXE-1A2B3C4D.pf",
                                       "TOOL-1.txt",
                                       "-ABC.pf",
                                       "NOHYPHEN.pf",
                                       "INJ-ECT.EXE-00FF.PF",
                                       "A.EXE-1.pf.bak",
                                       " SPACED.EXE -11.pf",
                                       "Layout.ini"};

  Listing<Exec> got = run();
  EXPECT_FALSE(got.error) << got.error.text();
  const std::vector<Exec> want = {
      {"C:\\Tools\\Eulen.exe", "userassist", ""},
      {"UEME_CTLSESSION", "userassist", ""},
      {"\\Device\\HarddiskVolume3\\Tools\\Injector.exe", "bam", ""},
      {"\\Device\\HarddiskVolume3\\Other.exe", "bam", ""},
      {"C:\\Tools\\Eulen.exe", "muicache", ""},
      {"\\Device\\HarddiskVolume3\\Tools\\Injector.exe", "muicache", ""},
      {"C:\\a.exe", "muicache", ""},
      {"C:\\b.exe.FriendlyAppName.x", "muicache", ""},
      {"C:\\Games\\Loader.exe", "appcompat", ""},
      {"C:\\Games\\Second.exe", "appcompat", ""},
      {"SPACED.EXE", "prefetch", ""},
      {"INJ-ECT.EXE", "prefetch", ""},
      {"NOTEPAD.EXE", "prefetch", ""},
  };
  EXPECT_EQ(got.items, want);
}

// A little-endian FILETIME at `offset` of `size` bytes of value data, the
// rest zero.
std::vector<std::uint8_t> withFileTime(std::size_t size, std::size_t offset, std::uint64_t ft) {
  // The loop stops at the end of the data: withFileTime(67, 60, t) keeps only 7 of the 8 bytes.
  std::vector<std::uint8_t> d(size, 0);
  for (std::size_t i = 0; i < 8 && offset + i < size; ++i) {
    d[offset + i] = static_cast<std::uint8_t>(ft >> (8 * i));
  }
  return d;
}

// 2024-03-01T12:34:56Z and 2024-06-01T11:59:59.1234567Z as FILETIMEs.
constexpr std::uint64_t kMarch = 133537700960000000ULL;
constexpr std::uint64_t kJune = 133617167991234567ULL;

// UserAssist keeps the last run at offset 60 of its 72-byte values, bam at
// the start of its values, Prefetch in the .pf file's last write; short,
// damaged or wrongly typed data gives no time. A path met twice keeps the
// later time.
TEST_F(History, LastRunTimesFromEachSource) {
  // Only the first value gives a time. 16 and 67 bytes are too short to reach offset 60 plus eight
  // bytes, the zero FILETIME gives none, and REG_SZ is the wrong type.
  userAssist("{G}")
      .value(rot13("C:\\Tools\\Eulen.exe"), kRegBinary, withFileTime(72, 60, kMarch))
      .value(rot13("C:\\Tools\\Old.exe"), kRegBinary, withFileTime(16, 8, kMarch))
      .value(rot13("C:\\Tools\\Short.exe"), kRegBinary, withFileTime(67, 60, kMarch))
      .value(rot13("C:\\Tools\\Zero.exe"), kRegBinary, withFileTime(72, 60, 0))
      .value(rot13("C:\\Tools\\Text.exe"), kRegSz, withFileTime(72, 60, kMarch));
  // 4 bytes are too short, REG_DWORD is the wrong type, and an all-ones FILETIME gives no time
  // either.
  bam(kBamState, kSid)
      .value("\\Device\\HarddiskVolume3\\Injector.exe", kRegBinary, withFileTime(24, 0, kMarch))
      .value("\\Device\\HarddiskVolume3\\Tiny.exe", kRegBinary, {1, 2, 3, 4})
      .value("\\Device\\HarddiskVolume3\\Dword.exe", kRegDword, {1, 2, 3, 4, 5, 6, 7, 8})
      .value("\\Device\\HarddiskVolume3\\Far.exe", kRegBinary,
             withFileTime(24, 0, 0xFFFFFFFFFFFFFFFFULL));
  // This June time merges with the March Injector record, and the later one is kept, shown to the
  // second ("11:59:59Z").
  bam(kBamOld, kSid)
      .value("\\DEVICE\\HARDDISKVOLUME3\\INJECTOR.EXE", kRegBinary, withFileTime(24, 0, kJune));
  // KDU has no mtimes entry, so modified gives nothing and its Time stays empty.
  env.dirs["C:\\WINDOWS\\Prefetch"] = {"EULEN.EXE-1A2B3C4D.pf", "KDU.EXE-00FF00FF.pf"};
  env.mtimes["C:\\WINDOWS\\Prefetch\\EULEN.EXE-1A2B3C4D.pf"] = 1709296496;

  Listing<Exec> got = run();
  EXPECT_FALSE(got.error) << got.error.text();
  const std::vector<Exec> want = {
      {"C:\\Tools\\Eulen.exe", "userassist", "2024-03-01T12:34:56Z"},
      {"C:\\Tools\\Old.exe", "userassist", ""},
      {"C:\\Tools\\Short.exe", "userassist", ""},
      {"C:\\Tools\\Zero.exe", "userassist", ""},
      {"C:\\Tools\\Text.exe", "userassist", ""},
      {"\\Device\\HarddiskVolume3\\Injector.exe", "bam", "2024-06-01T11:59:59Z"},
      {"\\Device\\HarddiskVolume3\\Tiny.exe", "bam", ""},
      {"\\Device\\HarddiskVolume3\\Dword.exe", "bam", ""},
      {"\\Device\\HarddiskVolume3\\Far.exe", "bam", ""},
      {"EULEN.EXE", "prefetch", "2024-03-01T12:34:56Z"},
      {"KDU.EXE", "prefetch", ""},
  };
  EXPECT_EQ(got.items, want);
}

TEST_F(History, PrefetchFolderUnderSystemRoot) {
  // A trailing backslash is trimmed. An empty SystemRoot and an unset one both fall back to
  // C:\Windows.
  const std::vector<std::pair<std::optional<std::string>, std::string>> cases = {
      {"D:\\WIN", "D:\\WIN\\Prefetch"},
      {"D:\\WIN\\", "D:\\WIN\\Prefetch"},
      {"", "C:\\Windows\\Prefetch"},
      {std::nullopt, "C:\\Windows\\Prefetch"},
  };
  for (const auto& [root, want] : cases) {
    // Erased first, so the nullopt case leaves the variable unset.
    env.vars.erase("SystemRoot");
    if (root) env.vars["SystemRoot"] = *root;
    env.listed.clear();
    run();
    // Each run lists exactly one folder.
    EXPECT_EQ(env.listed, Strings{want});
  }
}

TEST_F(History, OutcomeNamesTheSourcesThatCouldNotBeRead) {
  // Bit flags, so that one case can combine several sources.
  enum Source { UserAssist = 1, BamState = 2, BamOld = 4, Mui = 8, Compat = 16, Prefetch = 32 };
  struct Case {
    const char* name;
    int missing;   // sources whose key or folder is gone
    int recorded;  // sources that hold one record
    std::size_t wantRecords;
    std::string wantError;
  };
  // bam is named only when both of its keys fail. MuiCache and appcompat are never named. With no
  // records and any failure, the "hiçbir" text replaces the list. With nothing failed there is no
  // error, even with zero records.
  const std::vector<Case> cases = {
      {"all read, nothing recorded", 0, 0, 0, ""},
      {"all read, records", 0, BamState | Prefetch, 2, ""},
      {"userassist gone, bam records", UserAssist, BamOld, 1, "okunamayan kaynaklar: userassist"},
      {"userassist and prefetch gone", UserAssist | Prefetch, BamState, 1,
       "okunamayan kaynaklar: userassist, prefetch"},
      {"only muicache readable", UserAssist | BamState | BamOld | Compat | Prefetch, Mui, 1,
       "okunamayan kaynaklar: userassist, bam, prefetch"},
      {"one bam key is enough", BamState, 0, 0, ""},
      {"muicache and appcompat gone silently", Mui | Compat, UserAssist, 1, ""},
      {"nothing readable", UserAssist | BamState | BamOld | Mui | Compat | Prefetch, 0, 0,
       "hiçbir çalıştırma kaydı okunamadı"},
      {"readable sources empty, others gone", UserAssist | BamState | BamOld, 0, 0,
       "hiçbir çalıştırma kaydı okunamadı"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Fresh fakes for each case, because SetUp and TearDown otherwise run only once per test.
    reg = fake::Registry();
    env = fake::Env();
    SetUp();
    if (c.recorded & UserAssist) names(userAssist("{G}"), {rot13("C:\\u.exe")});
    if (c.recorded & BamState) names(bam(kBamState, kSid), {"C:\\b.exe"});
    if (c.recorded & BamOld) names(bam(kBamOld, kSid), {"C:\\b.exe"});
    if (c.recorded & Mui) names(reg.key(Hive::CurrentUser, kMuiCache), {"C:\\m.exe"});
    if (c.recorded & Prefetch) env.dirs["C:\\WINDOWS\\Prefetch"] = {"P.EXE-1.pf"};
    // Any nonzero openError makes the key fail to open, whatever the code.
    if (c.missing & UserAssist) reg.key(Hive::CurrentUser, kUserAssist).openError = 2;
    if (c.missing & BamState) reg.key(Hive::LocalMachine, kBamState).openError = 2;
    if (c.missing & BamOld) reg.key(Hive::LocalMachine, kBamOld).openError = 5;
    if (c.missing & Mui) reg.key(Hive::CurrentUser, kMuiCache).openError = 2;
    if (c.missing & Compat) {
      reg.key(Hive::CurrentUser, cat(kCompat, "Store")).openError = 2;
      reg.key(Hive::CurrentUser, cat(kCompat, "Persisted")).openError = 2;
    }
    // With no entry in dirs, listDir fails, so prefetch counts as unreadable.
    if (c.missing & Prefetch) env.dirs.clear();

    Listing<Exec> got = run();
    EXPECT_EQ(got.items.size(), c.wantRecords);
    EXPECT_EQ(got.error.text(), c.wantError);
    EXPECT_EQ(bool(got.error), !c.wantError.empty());
    // Checked per case here; TearDown only sees the last case.
    EXPECT_TRUE(reg.openKeys.empty());
  }
}

TEST_F(History, SubKeysThatDoNotOpenAreOnlyThatItemLost) {
  // A subkey that will not open loses only its own values. The parent key was read, so no source
  // is named and there is no error.
  names(userAssist("{A}"), {rot13("C:\\a.exe")}).openError = kErrorAccessDenied;
  names(userAssist("{B}"), {rot13("C:\\b.exe")});
  names(bam(kBamState, "S-1"), {"C:\\c.exe"}).openError = kErrorAccessDenied;
  names(bam(kBamState, "S-2"), {"C:\\d.exe"});
  Listing<Exec> got = run();
  EXPECT_FALSE(got.error);
  EXPECT_EQ(got.items,
            (std::vector<Exec>{{"C:\\b.exe", "userassist", ""}, {"C:\\d.exe", "bam", ""}}));
}

TEST_F(History, HostileValueNamesStayWithinTheLimits) {
  fake::Node& k = bam(kBamState, kSid);
  // Only 50000 of these 60000 values reach the records, as the expected size shows.
  for (int i = 0; i < 60000; ++i) {
    k.values.push_back({fake::numbered("\\p\\", i), kRegDword, {}});
  }
  fake::Node& mui = reg.key(Hive::CurrentUser, kMuiCache);
  // A name holding a NUL unit comes out as the part before it, "C:\x".
  mui.values.push_back({std::u16string(u"C:\\x\0.FriendlyAppName", 22), kRegSz, {}});
  // A lone low surrogate comes out as U+FFFD, and the suffix is still cut.
  mui.values.push_back({std::u16string(u"C:\\\xDC00.exe.FriendlyAppName"), kRegSz, {}});
  // 16384 units is too long and is dropped; 16383 is kept whole.
  mui.values.push_back({std::u16string(16384, u'\\'), kRegSz, {}});  // name too long
  mui.values.push_back({std::u16string(16383, u'\\'), kRegSz, {}});

  Listing<Exec> got = run();
  // 50000 bam records plus the three MuiCache names that are kept.
  ASSERT_EQ(got.items.size(), 50000u + 3u);
  EXPECT_EQ(got.items[49999].Path, "\\p\\49999");
  EXPECT_EQ(got.items[50000].Path, "C:\\x");
  EXPECT_EQ(got.items[50001].Path, "C:\\\uFFFD.exe");
  EXPECT_EQ(got.items[50002].Path, std::string(16383, '\\'));
}

}  // namespace
}  // namespace ostriva::winsys
