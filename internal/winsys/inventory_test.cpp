/*
 * Tests each inventory query against fake registry, machine and process objects, checking both the
 * returned values and the calls those fakes record: opened keys and their access flags, the drives
 * asked about, and the process ids opened. Table-driven cases trace edge inputs such as blank or
 * signed build numbers, full name fields, lone surrogates, letter case in value names and denied
 * keys. The RegistryUser and ProcessesTest fixtures check in TearDown that every key or handle was
 * closed and that no close was counted as bad, so each test also proves that every exit path
 * releases its handles.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "internal/winsys/fake_system.h"
#include "internal/winsys/inventory.h"

namespace ostriva::winsys {
namespace {

using Strings = std::vector<std::string>;

// Spelled out again here, independently of inventory.cpp, so these tests fail if the paths read
// there change.
constexpr std::string_view kCurrentVersion = "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion";
constexpr std::string_view kUninstall = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall";
constexpr std::string_view kServices = "SYSTEM\\CurrentControlSet\\Services";
constexpr std::string_view kDefenderPaths =
    "SOFTWARE\\Microsoft\\Windows Defender\\Exclusions\\Paths";
constexpr std::string_view kDefenderProcesses =
    "SOFTWARE\\Microsoft\\Windows Defender\\Exclusions\\Processes";

// Joins with a single backslash: cat(kServices, "kdu") gives the services key path followed by
// "\kdu".
std::string cat(std::string_view a, std::string_view b) {
  return std::string(a) + "\\" + std::string(b);
}

class RegistryUser : public ::testing::Test {
 protected:
  // Runs after every test using this fixture: a key left open, or any close the fake counted as
  // bad, fails the test.
  void TearDown() override {
    EXPECT_TRUE(reg.openKeys.empty()) << reg.openKeys.size() << " keys left open";
    EXPECT_EQ(reg.badCloses, 0u);
  }
  fake::Registry reg;
};

// A nullptr field means that value is not written to the key at all.
struct OSCase {
  const char* product;
  const char* build;
  const char* display;
  std::string want;
};

TEST(OSVersion, RenamesWindows10FromBuild22000AndKeepsBlanks) {
  // The trace covers several parsing edge cases. " 22000" skips the blank, and "+22000.1" stops at
  // the dot, both giving 22000. "-22000", "abc" and the overflowing number stay below the
  // threshold. Only the first "Windows 10" is renamed, a server name is untouched, and an empty
  // display version leaves two blanks.
  const std::vector<OSCase> cases = {
      {"Windows 10 Pro", "22631", "23H2", "Windows 11 Pro 23H2 (build 22631)"},
      {"Windows 10 Pro", "22000", "21H2", "Windows 11 Pro 21H2 (build 22000)"},
      {"Windows 10 Pro", "21999", "21H2", "Windows 10 Pro 21H2 (build 21999)"},
      {"Windows 10 Pro", " 22000", "", "Windows 11 Pro  (build  22000)"},
      {"Windows 10 Pro", "+22000.1", "", "Windows 11 Pro  (build +22000.1)"},
      {"Windows 10 Pro", "-22000", "", "Windows 10 Pro  (build -22000)"},
      {"Windows 10 Pro", "abc", "", "Windows 10 Pro  (build abc)"},
      {"Windows 10 Pro", "99999999999999999999999", "",
       "Windows 10 Pro  (build 99999999999999999999999)"},
      {"Windows 10 Home / Windows 10", "26100", "24H2",
       "Windows 11 Home / Windows 10 24H2 (build 26100)"},
      {"Windows Server 2022", "22000", "", "Windows Server 2022  (build 22000)"},
      {nullptr, "7601", nullptr, "(build 7601)"},
      {nullptr, nullptr, nullptr, "(build )"},
  };
  for (const OSCase& c : cases) {
    SCOPED_TRACE(c.want);
    fake::Registry reg;
    fake::Node& k = reg.key(Hive::LocalMachine, kCurrentVersion, kView64);
    if (c.product) k.str("ProductName", c.product);
    if (c.build) k.str("CurrentBuild", c.build);
    if (c.display) k.str("DisplayVersion", c.display);
    EXPECT_EQ(OSVersion(reg), c.want);
  }
}

TEST(OSVersion, ReadsThe64BitViewAndAnyLetterCase) {
  fake::Registry reg;
  // A product name in the 32-bit view must be ignored, since the query reads only the 64-bit view.
  reg.key(Hive::LocalMachine, kCurrentVersion, kView32).str("ProductName", "Wrong view");
  reg.key(Hive::LocalMachine, kCurrentVersion, kView64)
      .str("productname", "Windows 10 Pro")
      .str("CURRENTBUILD", "22631")
      .value("DisplayVersion", kRegBinary, fake::sz("23H2"));  // not text
  EXPECT_EQ(OSVersion(reg), "Windows 11 Pro  (build 22631)");
  // Every key open must ask for read access in the 64-bit view.
  for (const fake::OpenCall& o : reg.opens) EXPECT_EQ(o.access, kKeyRead | kView64);
}

TEST(Locale, NameOrEmpty) {
  fake::Machine m;
  EXPECT_EQ(Locale(m), "");
  m.locale = u"tr-TR";
  EXPECT_EQ(Locale(m), "tr-TR");
  // 84 units plus the terminator fill the 85-unit buffer exactly; at 85 units there is no room,
  // the call fails and the result is "".
  m.locale = std::u16string(84, u'x');  // the longest name the buffer holds
  EXPECT_EQ(Locale(m), std::string(84, 'x'));
  m.locale = std::u16string(85, u'x');
  EXPECT_EQ(Locale(m), "");
}

TEST(Locale, PosixNamesInTheSystemsForm) {
  // Everything from the first '.' or '@' is cut and '_' becomes '-'; "C.UTF-8" cuts to "C", which
  // gives "".
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"tr_TR.UTF-8", "tr-TR"},
      {"tr_TR", "tr-TR"},
      {"de_DE@euro", "de-DE"},
      {"sr_RS.UTF-8@latin", "sr-RS"},
      {"en", "en"},
      {"C", ""},
      {"C.UTF-8", ""},
      {"POSIX", ""},
      {"", ""},
  };
  for (const auto& [posix, want] : cases) {
    EXPECT_EQ(detail::localeFromPosix(posix), want) << posix;
  }
}

TEST(FixedDrives, FixedRootsInLetterOrder) {
  fake::Machine m;
  // A: removable, C: fixed, D: optical, E: fixed, Z: network, Y: fixed but
  // not in the mask, plus bits above Z.
  m.mask = 1u << 0 | 1u << 2 | 1u << 3 | 1u << 4 | 1u << 25 | 0xFC000000u;
  m.types = {{'A', 2}, {'C', 3}, {'D', 5}, {'E', 3}, {'Y', 3}, {'Z', 4}};
  EXPECT_EQ(FixedDrives(m), (Strings{"C:\\", "E:\\"}));
  // Y has a type but its bit is clear, so it is never asked about; only the five drives whose bits
  // are set are queried, in letter order.
  EXPECT_EQ(m.asked, (Strings{"A:\\", "C:\\", "D:\\", "E:\\", "Z:\\"}));

  fake::Machine none;
  EXPECT_TRUE(FixedDrives(none).empty());
  EXPECT_TRUE(none.asked.empty());
}

class ProcessesTest : public ::testing::Test {
 protected:
  void TearDown() override {
    EXPECT_TRUE(api.openHandles.empty()) << api.openHandles.size() << " handles left open";
    EXPECT_EQ(api.badCloses, 0u);
  }
  fake::Processes api;
};

TEST_F(ProcessesTest, NamesAndPathsInSnapshotOrder) {
  const std::u16string fullField(260, u'n');  // no room for a terminator
  // Each entry lists the pid, the executable name, whether opening the process succeeds, and the
  // image path, or nothing when the image-name request fails.
  api.list = {
      {0, u"[System Process]", true, u"never asked"},
      {4, u"System", false, std::nullopt},
      {900, u"Eulen.exe", true, u"C:\\Users\\Ali\\Desktop\\Eulen.exe"},
      {901, u"gone.exe", false, std::nullopt},  // ended after the snapshot
      {902, u"refused.exe", true, std::nullopt},
      {903, u"deep.exe", true, std::u16string(1024, u'p')},  // does not fit with its NUL
      {904, fullField, true, std::u16string(1023, u'q')},
      {905, std::u16string(u"ç\xD800.exe"), true, std::u16string(u"C:\\ç\xD800.exe")},
  };
  Listing<Proc> got = Processes(api);
  EXPECT_FALSE(got.error);
  // pid 0 is never opened. deep.exe's 1024-unit path leaves no room for a NUL and gives "". The
  // 260-unit name with no terminator is read whole. The lone surrogate D800 decodes to U+FFFD.
  const std::vector<Proc> want = {
      {"[System Process]", ""},
      {"System", ""},
      {"Eulen.exe", "C:\\Users\\Ali\\Desktop\\Eulen.exe"},
      {"gone.exe", ""},
      {"refused.exe", ""},
      {"deep.exe", ""},
      {std::string(260, 'n'), std::string(1023, 'q')},
      {"ç\uFFFD.exe", "C:\\ç\uFFFD.exe"},
  };
  EXPECT_EQ(got.items, want);
  // Every pid except 0 is opened, including the ones that cannot be opened or asked.
  EXPECT_EQ(api.opened, (std::vector<std::uint32_t>{4, 900, 901, 902, 903, 904, 905}));
}

// A failed snapshot yields no items and the system text for its code; there is nothing to close.
TEST_F(ProcessesTest, NoSnapshotIsAnError) {
  api.list = {{10, u"a.exe", true, u"C:\\a.exe"}};
  api.snapshotError = kErrorAccessDenied;
  Listing<Proc> got = Processes(api);
  EXPECT_TRUE(got.items.empty());
  EXPECT_EQ(got.error.text(), winapiErrorText(kErrorAccessDenied));
}

// A failure on the first entry must still close the snapshot, which TearDown checks through the
// open-handle list.
TEST_F(ProcessesTest, NoFirstEntryIsAnErrorAndClosesTheSnapshot) {
  api.list = {{10, u"a.exe", true, u"C:\\a.exe"}};
  api.firstError = 31;
  Listing<Proc> got = Processes(api);
  EXPECT_TRUE(got.items.empty());
  EXPECT_EQ(got.error.text(), winapiErrorText(31));
}

TEST_F(RegistryUser, InstalledProgramsFromThreeSourcesOnceEachInByteOrder) {
  fake::Node& lm64 = reg.key(Hive::LocalMachine, kUninstall, kView64);
  fake::Node& lm32 = reg.key(Hive::LocalMachine, kUninstall, kView32);
  fake::Node& cu = reg.key(Hive::CurrentUser, kUninstall);
  auto program = [&](Hive hive, std::uint32_t view, fake::Node& root, std::string_view sub,
                     std::string_view valueName, std::string_view name) {
    root.sub(sub);
    reg.key(hive, cat(kUninstall, sub), view).str(valueName, name);
  };
  program(Hive::LocalMachine, kView64, lm64, "{A}", "DisplayName", "alpha");
  program(Hive::LocalMachine, kView64, lm64, "{B}", "DisplayName", "Shared Tool");
  program(Hive::LocalMachine, kView64, lm64, "{C}", "Publisher", "no display name");
  program(Hive::LocalMachine, kView64, lm64, "{D}", "displayname", "Zeta");
  program(Hive::LocalMachine, kView32, lm32, "{B}", "DisplayName", "Shared Tool");
  program(Hive::LocalMachine, kView32, lm32, "{E}", "DisplayName", "shared tool");
  program(Hive::LocalMachine, kView32, lm32, "{F}", "DisplayName", "");
  program(Hive::CurrentUser, kViewDefault, cu, "{B}", "DisplayName", "Shared Tool");
  program(Hive::CurrentUser, kViewDefault, cu, "Ölçer", "DisplayName", "Ölçer");
  program(Hive::CurrentUser, kViewDefault, cu, "{G}", "DisplayName", "Beta");
  reg.key(Hive::CurrentUser, cat(kUninstall, "{G}")).openError = kErrorAccessDenied;
  cu.sub("{H}");  // listed, but no such key

  // Several sub keys drop out: {C} has only a Publisher, {F} an empty name, {G} is denied and {H}
  // does not exist. {D}'s lower-case "displayname" still matches, and "Shared Tool" from three
  // sources appears once.
  Listing<std::string> got = InstalledPrograms(reg);
  EXPECT_FALSE(got.error);
  // Byte order puts upper-case before lower-case, so "Zeta" comes before "alpha", and "Ölçer"
  // comes last because its UTF-8 bytes start above 0x7F.
  EXPECT_EQ(got.items, (Strings{"Shared Tool", "Zeta", "alpha", "shared tool", "Ölçer"}));

  // Each source reads its sub keys in its own hive and view.
  for (const fake::OpenCall& o : reg.opens) {
    if (o.hive == Hive::CurrentUser) {
      // User keys are opened without a view flag; machine keys carry one of the two view flags.
      EXPECT_EQ(o.access, kKeyRead) << o.path;
    } else {
      EXPECT_TRUE(o.access == (kKeyRead | kView64) || o.access == (kKeyRead | kView32)) << o.path;
    }
  }
}

TEST_F(RegistryUser, InstalledProgramsWithoutSourcesIsEmptyWithoutError) {
  // A denied 64-bit source is skipped rather than reported, and the missing 32-bit and user
  // sources add nothing.
  reg.key(Hive::LocalMachine, kUninstall, kView64).openError = kErrorAccessDenied;
  Listing<std::string> got = InstalledPrograms(reg);
  EXPECT_TRUE(got.items.empty());
  EXPECT_FALSE(got.error);

  reg.key(Hive::LocalMachine, kUninstall, kView32).sub("{A}");
  reg.key(Hive::LocalMachine, cat(kUninstall, "{A}"), kView32).str("DisplayName", "Only 32");
  // Once the 32-bit source exists, its program is listed on its own.
  EXPECT_EQ(InstalledPrograms(reg).items, Strings{"Only 32"});
}

TEST_F(RegistryUser, ServicesReadNameDisplayNameImageAndType) {
  fake::Node& root = reg.key(Hive::LocalMachine, kServices);
  auto service = [&](std::string_view name) -> fake::Node& {
    root.sub(name);
    return reg.key(Hive::LocalMachine, cat(kServices, name));
  };
  const std::string longName(3000, 'D');
  service("kdu")
      .value("ImagePath", kRegExpandSz, fake::sz("\\??\\%TEMP%\\kdu.sys"))
      .value("Type", kRegDword, fake::dword(1))
      .str("DisplayName", longName)
      .str("Start", "3");
  service("binType").value("Type", kRegBinary, {1, 0, 0, 0}).str("ImagePath", "x.sys");
  service("cased").str("imagepath", "C:\\a.exe").value("TYPE", kRegDword, fake::dword(16));
  service("denied").openError = kErrorAccessDenied;
  service("empty");
  root.sub("listedButMissing");
  // Matching goes through text::lower, so "İmagePath" matches "imagepath".
  service("İmage").value("İmagePath", kRegSz, fake::sz("dotted"));

  Listing<Service> got = Services(reg);
  EXPECT_FALSE(got.error);
  // denied and listedButMissing drop out. Start is not read. A binary Type gives 0, and the
  // 3000-character display name is read whole.
  const std::vector<Service> want = {
      {"kdu", longName, "\\??\\%TEMP%\\kdu.sys", 1},
      {"binType", "", "x.sys", 0},
      {"cased", "", "C:\\a.exe", 16},
      {"empty", "", "", 0},
      {"İmage", "", "dotted", 0},  // "İ" lower-cases to "i"
  };
  EXPECT_EQ(got.items, want);
  // Service keys are opened with plain read access and no view flag.
  for (const fake::OpenCall& o : reg.opens) EXPECT_EQ(o.access, kKeyRead) << o.path;
}

TEST_F(RegistryUser, ServicesWithoutTheRootKeyIsAnError) {
  // With nothing in the fake registry, the services key is missing and its file-not-found text
  // becomes the error.
  Listing<Service> got = Services(reg);
  EXPECT_TRUE(got.items.empty());
  EXPECT_EQ(got.error.text(), winapiErrorText(kErrorFileNotFound));
}

TEST(DefenderExclusions, PathsThenProcessesAndTheErrorOnlyWhenNeitherOpens) {
  const std::string kDenied = "Defender dışlama kaydı okunamadı (yönetici izni gerekebilir)";
  struct Case {
    const char* name;
    std::optional<Strings> paths;  // nothing: the key is denied
    std::optional<Strings> processes;
    Strings want;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"both",
       Strings{"C:\\Cheats", "D:\\x"},
       Strings{"loader.exe", "C:\\Cheats"},
       {"C:\\Cheats", "D:\\x", "loader.exe", "C:\\Cheats"},
       ""},
      {"processes denied", Strings{"C:\\Cheats"}, std::nullopt, {"C:\\Cheats"}, ""},
      {"paths denied", std::nullopt, Strings{"a.exe"}, {"a.exe"}, ""},
      {"both empty", Strings{}, Strings{}, {}, ""},
      {"both denied", std::nullopt, std::nullopt, {}, kDenied},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fake::Registry reg;
    auto fill = [&](std::string_view path, const std::optional<Strings>& names) {
      fake::Node& k = reg.key(Hive::LocalMachine, path);
      if (!names) k.openError = kErrorAccessDenied;
      // Only value names matter for exclusions, so each name is written with empty data.
      for (const std::string& n : names.value_or(Strings{})) k.value(n, kRegDword, {});
    };
    fill(kDefenderPaths, c.paths);
    fill(kDefenderProcesses, c.processes);
    Listing<std::string> got = DefenderExclusions(reg);
    EXPECT_EQ(got.items, c.want);
    EXPECT_EQ(got.error.text(), c.error);
    EXPECT_EQ(bool(got.error), !c.error.empty());
    // No value enumeration may request a data buffer, since only the names are used.
    for (const fake::EnumCall& call : reg.valueCalls) EXPECT_FALSE(call.dataBuffer);
    EXPECT_TRUE(reg.openKeys.empty());
  }
}

TEST_F(RegistryUser, GTAPathsFromThe32BitViewTrimmedAndOnceIgnoringCase) {
  constexpr std::string_view kGta = "SOFTWARE\\Rockstar Games\\Grand Theft Auto V";
  constexpr std::string_view kGtav = "SOFTWARE\\Rockstar Games\\GTAV";
  reg.key(Hive::LocalMachine, kGta, kView32)
      .str("InstallFolderEpic", "F:\\Epic\\GTAV")
      .str("InstallFolder", "D:\\Games\\GTAV\\ ")
      .str("InstallFolderSteam", "\\\\ \\");
  reg.key(Hive::LocalMachine, kGtav, kView32)
      .str("InstallFolder", "d:\\games\\gtav")
      .str("InstallFolderSteam", " E:\\Steam\\GTA V\\\\")
      .str("InstallFolderEpic", "f:\\EPIC\\gtav\\");
  reg.key(Hive::LocalMachine, kGtav, kView64).str("InstallFolderSteam", "X:\\64-bit view");
  EXPECT_EQ(GTAPaths(reg), (Strings{"D:\\Games\\GTAV", "F:\\Epic\\GTAV", " E:\\Steam\\GTA V"}));
}

TEST_F(RegistryUser, MachineGUIDFromThe64BitView) {
  constexpr std::string_view kCrypto = "SOFTWARE\\Microsoft\\Cryptography";
  // A missing value and a value present only in the 32-bit view both give "".
  EXPECT_EQ(MachineGUID(reg), "");
  reg.key(Hive::LocalMachine, kCrypto, kView32).str("MachineGuid", "32-bit");
  EXPECT_EQ(MachineGUID(reg), "");
  reg.key(Hive::LocalMachine, kCrypto, kView64).str("MachineGuid", "6c1b0f5e-1d2c");
  EXPECT_EQ(MachineGUID(reg), "6c1b0f5e-1d2c");
}

}  // namespace
}  // namespace ostriva::winsys
