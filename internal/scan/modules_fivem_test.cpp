// The FiveM and GTA V step on real temporary folders: where it looks, what
// it finds in a game folder and how it reads CitizenFX.ini.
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
using testing::TempDir;
using winsys::Hive;

// The registry key under which registryNames writes the game's install folder, in the 32-bit view.
constexpr std::string_view kGTAKey = "SOFTWARE\\Rockstar Games\\Grand Theft Auto V";
// Must equal the step's own note, which the tests compare word for word.
constexpr std::string_view kNotFound =
    "FiveM/GTA V klasörü bulunamadı (bu bilgisayarda yüklü olmayabilir)";

// Every finding this step makes has source "fivem", is not marked deleted and carries no time.
Finding finding(std::string imza, std::string deger, std::string detay) {
  return {std::move(imza), "fivem", std::move(deger), std::move(detay), false, ""};
}

std::vector<Finding> findings(const Collector& c) {
  // A collector that yields no list compares as an empty one.
  return c.Findings().value_or(std::vector<Finding>{});
}

// A home folder in the temporary folder, so that every path the step
// reports comes out masked the same way on every machine.
class FiveMStep : public ::testing::Test {
 protected:
  // "%USERPROFILE%" and the rest of the path below the temporary folder.
  std::string masked(std::string_view rel) const {
    // With '\' as the separator, masked("Games/GTAV") gives "%USERPROFILE%\Games\GTAV", because
    // the home folder is the temporary folder.
    std::string out = "%USERPROFILE%";
    for (char ch : "/" + std::string(rel)) out += ch == '/' ? sep : ch;
    return out;
  }
  void registryNames(std::string_view dir) {
    // Names `dir` as InstallFolder, which the step reads through the registry's GTA paths.
    reg.key(Hive::LocalMachine, kGTAKey, winsys::kView32).str("InstallFolder", dir);
  }

  TempDir t;
  EnvVar home{"USERPROFILE", t.str()};
  // The real file system, working on the temporary folder's actual contents.
  std::unique_ptr<winsys::FileSystem> files = winsys::systemFileSystem();
  const char sep = files->separator();
  winsys::fake::Registry reg;
  winsys::fake::Env env;
  sig::Matcher m = sig::Default();
  // The cap of 15 is what ManyPluginsAreCappedAndSummarised relies on.
  Collector c{15, allowedBy(m)};
};

TEST_F(FiveMStep, NothingInstalledIsPartialWithItsNote) {
  // No environment values and an empty registry leave no client folder and no candidate.
  const FiveMResult r = FiveM(c, m, reg, env, *files);
  EXPECT_EQ(r.row.Durum, "kismi");
  EXPECT_EQ(r.row.Not, kNotFound);
  EXPECT_EQ(r.count, 0);
  EXPECT_EQ(r.record, model::FiveM{});
  EXPECT_THAT(findings(c), IsEmpty());
}

TEST_F(FiveMStep, ClientFolderAloneIsFound) {
  env.vars["LOCALAPPDATA"] = t.at("Local");
  env.vars["APPDATA"] = t.at("Roaming");
  t.mkdir("Roaming/CitizenFX");
  // FiveM without FiveM.app inside is not a client folder, so only Roaming/CitizenFX is reported.
  t.mkdir("Local/FiveM");  // but no FiveM.app inside
  const FiveMResult r = FiveM(c, m, reg, env, *files);
  EXPECT_EQ(r.row.Durum, "tamam");
  EXPECT_EQ(r.row.Not, "");
  EXPECT_EQ(r.record, (model::FiveM{true, masked("Roaming/CitizenFX"), ""}));
}

TEST_F(FiveMStep, FirstExistingClientFolderIsTheOneReported) {
  env.vars["LOCALAPPDATA"] = t.at("Local");
  env.vars["APPDATA"] = t.at("Roaming");
  t.mkdir("Roaming/CitizenFX");
  t.mkdir("Local/FiveM/FiveM.app");
  // Both exist; the LOCALAPPDATA folder is looked for first, so it is the one reported.
  EXPECT_EQ(FiveM(c, m, reg, env, *files).record.Yol, masked("Local/FiveM/FiveM.app"));
}

TEST_F(FiveMStep, GameFolderFromTheRegistryAloneIsEnough) {
  t.write("Games/GTAV/GTA5.exe", "");
  registryNames(t.at("Games/GTAV"));
  const FiveMResult r = FiveM(c, m, reg, env, *files);
  EXPECT_EQ(r.row.Durum, "tamam");
  // The only entry is GTA5.exe, counted but making no finding.
  EXPECT_EQ(r.count, 1);
  EXPECT_EQ(r.record, (model::FiveM{false, "", masked("Games/GTAV")}));
}

// The folder the client was pointed at comes before the registry's; names
// of missing folders and of files are passed over without a trace.
TEST_F(FiveMStep, IniCandidatesComeFirstAndOnlyFoldersCount) {
  env.vars["LOCALAPPDATA"] = t.at("Local");
  env.vars["APPDATA"] = t.at("Roaming");
  // The LOCALAPPDATA ini names a folder that does not exist and the APPDATA ini names a file, so
  // both candidates drop out.
  t.write("Local/FiveM/FiveM.app/CitizenFX.ini", "[Game]\r\nIVPath=" + t.at("nowhere") + "\r\n");
  t.write("Roaming/CitizenFX/CitizenFX.ini", "IVPath = " + t.at("afile.txt") + "\n");
  t.write("afile.txt", "not a folder");
  t.write("Steam/GTAV/dinput8.dll", "");
  t.write("Epic/GTAV/a.asi", "");
  t.write("Epic/GTAV/b.asi", "");
  reg.key(Hive::LocalMachine, kGTAKey, winsys::kView32)
      .str("InstallFolder", t.at("Steam/GTAV"))
      .str("InstallFolderEpic", t.at("Epic/GTAV"));
  const FiveMResult r = FiveM(c, m, reg, env, *files);
  EXPECT_EQ(r.record.GTAYolu, masked("Steam/GTAV"));
  // Three entries: dinput8.dll under Steam and the two .asi files under Epic. Steam is GTAYolu
  // because it is the first candidate left.
  EXPECT_EQ(r.count, 3);
  EXPECT_THAT(
      findings(c),
      ElementsAre(finding("kural-gta-asi", masked("Steam/GTAV/dinput8.dll"),
                          "GTA V klasöründe ASI yükleyici / ScriptHook"),
                  finding("kural-gta-asi-dosya", masked("Epic/GTAV/a.asi"), ".asi eklentisi"),
                  finding("kural-gta-asi-dosya", masked("Epic/GTAV/b.asi"), ".asi eklentisi")));
}

TEST_F(FiveMStep, GameFolderFindingsInNameOrder) {
  for (std::string_view name : {"dinput8.dll", "ScriptHookV.dll", "ScriptHookVDotNet.asi",
                                "OpenIV.asi", "eulen_menu.asi", "GTA5.exe"}) {
    t.write("GTAV/" + std::string(name), "");
  }
  t.mkdir("GTAV/mods");
  t.mkdir("GTAV/scripthookv_folder");
  const std::int64_t n = checkGTA(c, m, t.at("GTAV"), *files);
  // Six files and two subfolders; scripthookv_folder is a folder, so its name gives no loader
  // finding.
  EXPECT_EQ(n, 8);
  const std::string loader = "GTA V klasöründe ASI yükleyici / ScriptHook";
  EXPECT_THAT(
      findings(c),
      ElementsAre(finding("kural-gta-asi-dosya", masked("GTAV/OpenIV.asi"), ".asi eklentisi"),
                  finding("kural-gta-asi", masked("GTAV/ScriptHookV.dll"), loader),
                  finding("kural-gta-asi", masked("GTAV/ScriptHookVDotNet.asi"), loader),
                  finding("kural-gta-asi", masked("GTAV/dinput8.dll"), loader),
                  finding("kural-gta-asi-dosya", masked("GTAV/eulen_menu.asi"), ".asi eklentisi"),
                  finding("hile-eulen", masked("GTAV/eulen_menu.asi"), "GTA V klasöründe")));
}

TEST_F(FiveMStep, ManyPluginsAreCappedAndSummarised) {
  // Twenty plug-ins named plugin100.asi to plugin119.asi.
  for (int i = 0; i < 20; ++i) t.write("GTAV/plugin" + std::to_string(100 + i) + ".asi", "");
  EXPECT_EQ(checkGTA(c, m, t.at("GTAV"), *files), 20);
  const std::vector<Finding> got = findings(c);
  // Fifteen findings are kept and one summary follows, which counts the 20 - 15 = 5 left out.
  ASSERT_EQ(got.size(), 16u);
  for (int i = 0; i < 15; ++i) {
    EXPECT_EQ(got[i],
              finding("kural-gta-asi-dosya",
                      masked("GTAV/plugin" + std::to_string(100 + i) + ".asi"), ".asi eklentisi"));
  }
  EXPECT_EQ(got[15].Deger, "(aynı türden başka kayıtlar)");
  EXPECT_EQ(got[15].Detay, "5 kayıt daha vardı, rapora eklenmedi");
}

TEST_F(FiveMStep, FolderThatCannotBeListedCountsNothing) {
  t.write("file.asi", "");
  // Neither a missing path nor a file can be listed, so both count 0 and add nothing.
  EXPECT_EQ(checkGTA(c, m, t.at("missing"), *files), 0);
  EXPECT_EQ(checkGTA(c, m, t.at("file.asi"), *files), 0);
  EXPECT_THAT(findings(c), IsEmpty());
}

TEST_F(FiveMStep, IniValueTakesTheFirstMatchingLine) {
  struct Case {
    std::string content;
    std::string value;
  };
  // The first line whose trimmed key matches decides, even with an empty value; an empty file
  // gives "".
  const Case cases[] = {
      {"ivpath = D:\\Games\\GTAV\n", "D:\\Games\\GTAV"},
      {"[Game]\r\nIVPath=D:\\x\r\nUpdateChannel=production\r\n", "D:\\x"},
      {"IVPath=\nIVPath=D:\\later\n", ""},
      {"=D:\\x\nIVPath=E:\\y", "E:\\y"},
      {"  IVPATH\t=  spaced value  \r\n", "spaced value"},
      {"IVPathX=1\nXIVPath=2\nIVPath=3", "3"},
      {"IVPath\nno equals here\n", ""},
      {"IVPath=a=b", "a=b"},
      {"", ""},
  };
  for (const Case& k : cases) {
    t.write("CitizenFX.ini", k.content);
    EXPECT_EQ(iniValue(t.at("CitizenFX.ini"), "IVPath", *files), k.value) << k.content;
  }
  // An unreadable file gives the empty answer as well.
  EXPECT_EQ(iniValue(t.at("missing.ini"), "IVPath", *files), "");
}

// One folder named twice in different letter case (as Windows allows) is
// examined once. The in-memory file system tells the two spellings apart,
// so a second examination would show.
TEST(FiveMCandidates, SameFolderInAnotherCaseIsExaminedOnce) {
  // Makes the APPDATA folder below come out masked as "%USERPROFILE%\AppData\Roaming\CitizenFX".
  EnvVar home{"USERPROFILE", "C:\\Users\\Ali"};
  winsys::fake::Disk files;
  files.file("C:\\Users\\Ali\\AppData\\Roaming\\CitizenFX\\CitizenFX.ini", 0, 0,
             "IVPath=D:\\Games\\GTAV\n");
  // Both spellings hold a file, so examining the second spelling would raise the count to 2.
  files.file("D:\\Games\\GTAV\\OpenIV.asi").file("D:\\GAMES\\gtav\\OpenIV.asi");
  winsys::fake::Registry reg;
  reg.key(Hive::LocalMachine, kGTAKey, winsys::kView32).str("InstallFolder", "D:\\GAMES\\gtav");
  winsys::fake::Env env;
  env.vars["APPDATA"] = "C:\\Users\\Ali\\AppData\\Roaming";
  const sig::Matcher m = sig::Default();
  Collector c(15, allowedBy(m));
  const FiveMResult r = FiveM(c, m, reg, env, files);
  // Only the ini's spelling, the first candidate, is examined.
  EXPECT_EQ(r.count, 1);
  EXPECT_EQ(r.record,
            (model::FiveM{true, "%USERPROFILE%\\AppData\\Roaming\\CitizenFX", "D:\\Games\\GTAV"}));
  // The registry's spelling was never listed at all.
  EXPECT_EQ(files.listed().count("D:\\GAMES\\gtav"), 0u);
}

}  // namespace
}  // namespace ostriva::scan
