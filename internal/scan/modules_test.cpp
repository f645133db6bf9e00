// The five system-source steps over the winsys stand-ins: what each reads,
// the findings it makes and in which order, and the outcome it reports.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "internal/scan/modules.h"
#include "internal/scan/testutil.h"
#include "internal/winsys/fake_files.h"
#include "internal/winsys/fake_system.h"

namespace ostriva::scan {
namespace {

using model::Finding;
using ::testing::ElementsAre;
using testing::EnvVar;
using ::testing::IsEmpty;
using winsys::Hive;

constexpr std::string_view kServices = "SYSTEM\\CurrentControlSet\\Services";
constexpr std::string_view kUninstall = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall";
constexpr std::string_view kExclusionPaths =
    "SOFTWARE\\Microsoft\\Windows Defender\\Exclusions\\Paths";
constexpr std::string_view kMuiCache =
    "Software\\Classes\\Local Settings\\Software\\Microsoft\\Windows\\Shell\\MuiCache";
constexpr std::string_view kUserAssist =
    "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\UserAssist";

Finding finding(std::string imza, std::string kaynak, std::string deger, std::string detay,
                bool silinmis = false) {
  return {std::move(imza), std::move(kaynak), std::move(deger), std::move(detay), silinmis, ""};
}

std::vector<Finding> findings(const Collector& c) {
  return c.Findings().value_or(std::vector<Finding>{});
}

std::string cat(std::string_view a, std::string_view b) {
  return std::string(a) + "\\" + std::string(b);
}

// Every step masks reported paths with the process's home folder.
class Steps : public ::testing::Test {
 protected:
  EnvVar home{"USERPROFILE", "C:\\Users\\Ali"};
  sig::Matcher m = sig::Default();
  Collector c{15, allowedBy(m)};
};

TEST(Done, StatusAndNoteFollowErrorCountAndRights) {
  struct Case {
    bool err;
    std::int64_t count;
    bool needsAdmin;
    bool isAdmin;
    std::string durum;
    std::string note;
  };
  const std::string kNoRights = "yönetici izni olmadan okunamadı";
  const Case cases[] = {
      {false, 0, true, false, "tamam", ""},         {false, 7, false, true, "tamam", ""},
      {true, 3, true, false, "kismi", "boom"},      {true, 1, false, true, "kismi", "boom"},
      {true, 0, true, false, "atlandi", kNoRights}, {true, 0, true, true, "hata", "boom"},
      {true, 0, false, false, "hata", "boom"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.durum + " count " + std::to_string(k.count));
    const StepResult r =
        done(Clock::now(), k.count, k.err ? Error("boom") : Error(), k.needsAdmin, k.isAdmin);
    EXPECT_EQ(r.row.Durum, k.durum);
    EXPECT_EQ(r.row.Not, k.note);
    EXPECT_EQ(r.count, k.count);
    EXPECT_EQ(r.row.SureSn, 0);
  }
}

TEST(Done, DurationIsWholeSecondsTruncated) {
  using std::chrono::milliseconds;
  EXPECT_EQ(done(Clock::now() - milliseconds(2900), 0, Error(), false, false).row.SureSn, 2);
  EXPECT_EQ(done(Clock::now() - milliseconds(999), 0, Error(), false, false).row.SureSn, 0);
  EXPECT_EQ(since(Clock::now() - milliseconds(61500)), 61);
}

TEST(CleanImage, CutsTheFileOutOfAnImagePath) {
  struct Case {
    std::string in;
    std::string out;
  };
  const Case cases[] = {
      {"\"C:\\Program Files\\Tool\\svc.exe\" -run --quiet", "C:\\Program Files\\Tool\\svc.exe"},
      {"C:\\WINDOWS\\system32\\svchost.exe -k netsvcs", "C:\\WINDOWS\\system32\\svchost.exe"},
      {"System32\\drivers\\X.SYS", "System32\\drivers\\X.SYS"},
      {"\"C:\\Tools\\a.exe -k", "\"C:\\Tools\\a.exe"},
      {"\"C:\\Tools\\drv.sys", "\"C:\\Tools\\drv.sys"},
      {"  \\??\\C:\\Users\\Ali\\AppData\\Local\\Temp\\kdu.sys  ",
       "C:\\Users\\Ali\\AppData\\Local\\Temp\\kdu.sys"},
      {"\\??\\\"C:\\q d\\x.sys\" tail", "C:\\q d\\x.sys"},
      // The driver wins over the program wherever the two stand.
      {"C:\\a\\loader.exe C:\\b\\drv.sys more", "C:\\a\\loader.exe C:\\b\\drv.sys"},
      // Positions are the text's own, whatever lower-casing does to lengths.
      {"C:\\İİİ\\Drv.SYS -x", "C:\\İİİ\\Drv.SYS"},
      {"  no file here \t", "no file here"},
      {"", ""},
  };
  for (const Case& k : cases) EXPECT_EQ(cleanImage(k.in), k.out) << k.in;
}

TEST_F(Steps, ProcessesMatchNameThenPathAndMergeTheSameKey) {
  winsys::fake::Processes api;
  api.list = {
      {10, u"Eulen.exe", true, u"C:\\Users\\Ali\\Desktop\\Eulen.exe"},
      {11, u"redengine.exe", false, std::nullopt},
      {12, u"notepad.exe", true, u"C:\\Windows\\notepad.exe"},
      // The name says nothing, the file on disk does.
      {13, u"svc.exe", true, u"D:\\Users\\Veli\\susano.exe"},
  };
  const StepResult r = Processes(c, m, false, api);
  EXPECT_EQ(r.row.Durum, "tamam");
  EXPECT_EQ(r.count, 4);
  EXPECT_THAT(findings(c),
              ElementsAre(finding("hile-eulen", "islem", "%USERPROFILE%\\Desktop\\Eulen.exe",
                                  "şu an çalışıyor"),
                          finding("hile-redengine", "islem", "redengine.exe", "şu an çalışıyor"),
                          finding("hile-susano", "islem", "D:\\Users\\<kullanici>\\susano.exe",
                                  "şu an çalışıyor")));
}

TEST_F(Steps, ProcessListThatCannotBeTakenIsAnErrorWhateverTheRights) {
  for (bool admin : {false, true}) {
    winsys::fake::Processes api;
    api.snapshotError = winsys::kErrorAccessDenied;
    const StepResult r = Processes(c, m, admin, api);
    EXPECT_EQ(r.row.Durum, "hata");
    EXPECT_FALSE(r.row.Not.empty());
    EXPECT_EQ(r.count, 0);
  }
}

TEST_F(Steps, ProgramsReportDisplayNamesUnmasked) {
  winsys::fake::Registry reg;
  reg.key(Hive::LocalMachine, kUninstall, winsys::kView64).sub("{A}").sub("{B}");
  reg.key(Hive::LocalMachine, cat(kUninstall, "{A}"), winsys::kView64)
      .str("DisplayName", "Cheat Engine 7.5");
  reg.key(Hive::LocalMachine, cat(kUninstall, "{B}"), winsys::kView64)
      .str("DisplayName", "Mozilla Firefox");
  const StepResult r = Programs(c, m, false, reg);
  EXPECT_EQ(r.row.Durum, "tamam");
  EXPECT_EQ(r.count, 2);
  EXPECT_THAT(findings(c), ElementsAre(finding("arac-cheatengine", "program", "Cheat Engine 7.5",
                                               "yüklü programlar listesinde")));
}

// Adds a service key with its image and type.
void service(winsys::fake::Registry& reg, std::string_view name, std::string_view image,
             std::uint32_t type) {
  reg.key(Hive::LocalMachine, kServices).sub(name);
  auto& k = reg.key(Hive::LocalMachine, cat(kServices, name));
  if (!image.empty()) k.value("ImagePath", winsys::kRegExpandSz, winsys::fake::sz(image));
  k.value("Type", winsys::kRegDword, winsys::fake::dword(type));
}

TEST_F(Steps, ServicesMatchNameThenImageThenTheDriverRule) {
  winsys::fake::Registry reg;
  service(reg, "kdu", "\\??\\C:\\Users\\Ali\\AppData\\Local\\Temp\\kdu.sys", 1);
  // A service process from the same place is no driver.
  service(reg, "gdrv", "\"C:\\Users\\Ali\\AppData\\Local\\Temp\\gdrv.exe\" -svc", 16);
  // A file-system driver in a temporary folder with a harmless name.
  service(reg, "fltx", "C:\\Windows\\Temp\\fltx.sys", 2);
  // A kernel driver where drivers belong.
  service(reg, "disk", "System32\\drivers\\disk.sys", 1);
  service(reg, "noimage", "", 1);
  const StepResult r = Services(c, m, false, reg);
  EXPECT_EQ(r.row.Durum, "tamam");
  EXPECT_EQ(r.count, 5);
  const std::string kdu = "%USERPROFILE%\\AppData\\Local\\Temp\\kdu.sys";
  EXPECT_THAT(
      findings(c),
      ElementsAre(
          finding("surucu-kdmapper", "surucu", "kdu", "hizmet/sürücü adı"),
          finding("surucu-kdmapper", "surucu", kdu, "hizmet dosyası: kdu"),
          finding("kural-surucu-gecici", "surucu", kdu, "hizmet: kdu"),
          finding("surucu-zayif", "surucu", "gdrv", "hizmet/sürücü adı"),
          finding("surucu-zayif", "surucu", "%USERPROFILE%\\AppData\\Local\\Temp\\gdrv.exe",
                  "hizmet dosyası: gdrv"),
          finding("kural-surucu-gecici", "surucu", "C:\\Windows\\Temp\\fltx.sys", "hizmet: fltx")));
}

TEST_F(Steps, ServicesWithoutTheServicesKeyIsAnError) {
  winsys::fake::Registry reg;
  for (bool admin : {false, true}) {
    const StepResult r = Services(c, m, admin, reg);
    EXPECT_EQ(r.row.Durum, "hata");
    EXPECT_EQ(r.count, 0);
  }
}

TEST_F(Steps, DefenderAddsTheRuleBeforeTheNameAndDropsAllowedSoftware) {
  winsys::fake::Registry reg;
  reg.key(Hive::LocalMachine, kExclusionPaths)
      .value("C:\\Tools\\goodbyeDPI\\GoodbyeDPI.exe", winsys::kRegDword, winsys::fake::dword(0))
      .value("C:\\Users\\Ali\\Desktop\\eulen.exe", winsys::kRegDword, winsys::fake::dword(0))
      .value("D:\\Games", winsys::kRegDword, winsys::fake::dword(0))
      // A folder inside a whitelisted one is judged by its own name.
      .value("D:\\GoodbyeDPI\\Eulen\\", winsys::kRegDword, winsys::fake::dword(0));
  const StepResult r = Defender(c, m, true, reg);
  EXPECT_EQ(r.row.Durum, "tamam");
  EXPECT_EQ(r.count, 4);
  const std::string eulen = "%USERPROFILE%\\Desktop\\eulen.exe";
  EXPECT_THAT(findings(c),
              ElementsAre(finding("kural-defender-dislama", "ayar", eulen,
                                  "Windows Defender dışlama listesinde"),
                          finding("hile-eulen", "ayar", eulen, "Defender dışlamasında"),
                          finding("kural-defender-dislama", "ayar", "D:\\Games",
                                  "Windows Defender dışlama listesinde"),
                          finding("kural-defender-dislama", "ayar", "D:\\GoodbyeDPI\\Eulen\\",
                                  "Windows Defender dışlama listesinde")));
}

// Steps that need administrator rights tell a source they could not read
// for lack of them from one that failed otherwise.
TEST_F(Steps, RightsDecideBetweenSkippedAndFailed) {
  struct Case {
    bool withRecords;
    bool isAdmin;
    std::string durum;
  };
  const Case cases[] = {{false, false, "atlandi"},
                        {false, true, "hata"},
                        {true, false, "kismi"},
                        {true, true, "kismi"}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.durum);
    // Nothing but MuiCache can be read: UserAssist, bam and Prefetch fail.
    winsys::fake::Registry reg;
    winsys::fake::Env env;
    winsys::fake::Disk files;
    if (k.withRecords) {
      reg.key(Hive::CurrentUser, kMuiCache).str("C:\\Tools\\app.exe.FriendlyAppName", "App");
    }
    const StepResult r = Executed(c, m, k.isAdmin, reg, env, files);
    EXPECT_EQ(r.row.Durum, k.durum);
    EXPECT_EQ(r.count, k.withRecords ? 1 : 0);
    if (k.durum == "atlandi") {
      EXPECT_EQ(r.row.Not, "yönetici izni olmadan okunamadı");
    } else {
      EXPECT_FALSE(r.row.Not.empty());
    }
  }
  for (bool admin : {false, true}) {
    winsys::fake::Registry reg;
    const StepResult r = Defender(c, m, admin, reg);
    EXPECT_EQ(r.row.Durum, admin ? "hata" : "atlandi");
    EXPECT_EQ(r.count, 0);
  }
  winsys::fake::Registry empty;
  empty.key(Hive::LocalMachine, kExclusionPaths);
  const StepResult none = Defender(c, m, false, empty);
  EXPECT_EQ(none.row.Durum, "tamam");
  EXPECT_EQ(none.count, 0);
  EXPECT_THAT(findings(c), IsEmpty());
}

// A program counts as deleted only when its file is gone and its drive is
// there; every other answer leaves it as not deleted.
TEST_F(Steps, ExecutedMarksProgramsGoneFromDrivesThatExist) {
  struct Case {
    std::string path;
    bool silinmis;
  };
  const Case cases[] = {
      {"D:\\Tools\\ggfivemcheat.exe", true},           // D: exists, file gone
      {"D:/Tools/ggfivemcheat-slash.exe", true},       // the same with slashes
      {"D:\\Tools\\ggfivemcheat-here.exe", false},     // still there
      {"E:\\ggfivemcheat-usb.exe", false},             // drive not plugged in
      {"D:\\Locked\\ggfivemcheat-denied.exe", false},  // cannot be asked about
      {"ggfivemcheat-bare.exe", false},                // no drive at all
      {"D:ggfivemcheat-rel.exe", false},               // no separator after the drive
  };
  // UserAssist keeps any text as it was run, drive or not.
  winsys::fake::Registry reg;
  reg.key(Hive::CurrentUser, kUserAssist).sub("{G}");
  auto& counts = reg.key(Hive::CurrentUser, cat(kUserAssist, "{G}\\Count"));
  for (const Case& k : cases) counts.str(winsys::rot13(k.path), "x");
  winsys::fake::Env env;
  winsys::fake::Disk files;
  files.dir("D:\\").file("D:\\Tools\\ggfivemcheat-here.exe");
  files.refuse("D:\\Locked\\ggfivemcheat-denied.exe", winsys::PathState::Unknown);

  const StepResult r = Executed(c, m, true, reg, env, files);
  EXPECT_EQ(r.count, static_cast<std::int64_t>(std::size(cases)));
  // The names also match the combined "fivem + cheat" signature; only one
  // signature's findings are looked at here.
  std::vector<Finding> got;
  for (const Finding& f : findings(c)) {
    if (f.Imza == "hile-ggfivemcheat") got.push_back(f);
  }
  ASSERT_EQ(got.size(), std::size(cases));
  for (std::size_t i = 0; i < got.size(); ++i) {
    SCOPED_TRACE(cases[i].path);
    EXPECT_EQ(got[i], finding("hile-ggfivemcheat", "calistirilan", cases[i].path,
                              "çalıştırma geçmişinde (userassist)", cases[i].silinmis));
  }
}

// The finding carries the time its source records: here the last run that
// bam keeps in the first eight bytes of its value (2024-03-01T12:34:56Z as a
// FILETIME), masked path and all; a value too short for a time gives none.
TEST_F(Steps, ExecutedFindingsCarryTheSourcesTime) {
  winsys::fake::Registry reg;
  const std::string bam = "SYSTEM\\CurrentControlSet\\Services\\bam\\State\\UserSettings";
  reg.key(Hive::LocalMachine, bam).sub("S-1-5-21-1");
  std::vector<std::uint8_t> data(24, 0);
  for (int i = 0; i < 8; ++i) {
    data[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(133537700960000000ULL >> (8 * i));
  }
  reg.key(Hive::LocalMachine, bam + "\\S-1-5-21-1")
      .value("C:\\Users\\Ali\\Desktop\\eulen.exe", winsys::kRegBinary, data)
      .value("C:\\Tools\\eulen2.exe", winsys::kRegBinary, {1, 2});
  winsys::fake::Env env;
  winsys::fake::Disk files;
  Executed(c, m, true, reg, env, files);
  Finding timed = finding("hile-eulen", "calistirilan", "%USERPROFILE%\\Desktop\\eulen.exe",
                          "çalıştırma geçmişinde (bam)", false);
  timed.Zaman = "2024-03-01T12:34:56Z";
  EXPECT_THAT(findings(c),
              ElementsAre(timed, finding("hile-eulen", "calistirilan", "C:\\Tools\\eulen2.exe",
                                         "çalıştırma geçmişinde (bam)", false)));
}

}  // namespace
}  // namespace ostriva::scan
