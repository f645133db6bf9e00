// An elevated copy may run as another account than the player's (a standard
// user who typed an administrator's password): its CurrentUser is then the
// administrator's. These tests build both accounts' keys in the fake
// registry, laid out as Windows loads them: the player's hive under
// HKEY_USERS\<SID> and its classes under HKEY_USERS\<SID>_Classes.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "internal/winsys/fake_system.h"
#include "internal/winsys/history.h"
#include "internal/winsys/inventory.h"
#include "internal/winsys/registry.h"

namespace ostriva::winsys {
namespace {

constexpr std::string_view kPlayer = "S-1-5-21-1004336348-1177238915-682003330-1001";
constexpr std::string_view kAdmin = "S-1-5-21-1004336348-1177238915-682003330-500";

constexpr std::string_view kUserAssist =
    "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\UserAssist";
constexpr std::string_view kMuiCacheInClasses =
    "Local Settings\\Software\\Microsoft\\Windows\\Shell\\MuiCache";
constexpr std::string_view kCompatStore =
    "Software\\Microsoft\\Windows NT\\CurrentVersion\\AppCompatFlags\\Compatibility "
    "Assistant\\Store";
constexpr std::string_view kUninstall = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall";
constexpr std::string_view kBam = "SYSTEM\\CurrentControlSet\\Services\\bam\\State\\UserSettings";

std::string cat(std::string_view a, std::string_view b) {
  return std::string(a) + "\\" + std::string(b);
}

// One account's per-user traces, under `root` of `hive`: a UserAssist
// record, a MuiCache entry in its classes, a Compatibility Assistant entry
// and a per-user installed program, all named after `who`.
void traces(fake::Registry& reg, Hive hive, const std::string& root, const std::string& classes,
            const std::string& who) {
  auto at = [&](std::string_view path) {
    return root.empty() ? std::string(path) : cat(root, path);
  };
  reg.key(hive, at(kUserAssist)).sub("{G}");
  reg.key(hive, at(cat(kUserAssist, "{G}\\Count")))
      .value(rot13("C:\\Users\\" + who + "\\ua.exe"), kRegBinary, {1});
  reg.key(hive, classes.empty() ? cat("Software\\Classes", kMuiCacheInClasses)
                                : cat(classes, kMuiCacheInClasses))
      .value("C:\\Users\\" + who + "\\mui.exe.FriendlyAppName", kRegSz, fake::sz("x"));
  reg.key(hive, at(kCompatStore)).value("C:\\Users\\" + who + "\\compat.exe", kRegBinary, {1});
  reg.key(hive, at(kUninstall)).sub("P");
  reg.key(hive, at(cat(kUninstall, "P"))).str("DisplayName", "Program of " + who);
}

class UserHiveTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The administrator the copy runs as.
    traces(reg, Hive::CurrentUser, "", "", "admin");
    reg.key(Hive::LocalMachine, cat(kUninstall, "M")).str("DisplayName", "Machine program");
    reg.key(Hive::LocalMachine, kUninstall).sub("M");
    reg.key(Hive::LocalMachine, kBam).sub(std::string(kPlayer));
    reg.key(Hive::LocalMachine, cat(kBam, kPlayer))
        .value("\\Device\\HarddiskVolume3\\Oyun\\bam.exe", kRegBinary, {1});
    env.vars["SystemRoot"] = "C:\\Windows";
    env.dirs["C:\\Windows\\Prefetch"] = {};
  }
  void loadPlayer() {
    reg.key(Hive::Users, "");
    reg.key(Hive::Users, std::string(kPlayer));
    traces(reg, Hive::Users, std::string(kPlayer), std::string(kPlayer) + "_Classes", "oyuncu");
  }
  std::vector<std::string> executed(Registry& r) {
    std::vector<std::string> out;
    for (const Exec& e : ExecutedPrograms(r, env).items) out.push_back(e.Source + " " + e.Path);
    return out;
  }
  void TearDown() override {
    EXPECT_TRUE(reg.openKeys.empty()) << reg.openKeys.size() << " keys left open";
    EXPECT_EQ(reg.badCloses, 0u);
  }

  fake::Registry reg;
  fake::Env env;
};

TEST_F(UserHiveTest, ChoiceTable) {
  loadPlayer();
  const struct {
    std::string player, self;
    UserHive want;
  } cases[] = {
      {"", std::string(kAdmin), {}},                     // not told: its own
      {std::string(kPlayer), std::string(kPlayer), {}},  // the player elevated itself
      {"s-1-5-21-1004336348-1177238915-682003330-1001", std::string(kPlayer), {}},
      {std::string(kPlayer), "", {UserHive::Kind::Other, std::string(kPlayer)}},
      {std::string(kPlayer), std::string(kAdmin), {UserHive::Kind::Other, std::string(kPlayer)}},
      // Logged off, or never this machine's: nothing of the player to read.
      {"S-1-5-21-9-9-9-1002",
       std::string(kAdmin),
       {UserHive::Kind::Unreadable, "S-1-5-21-9-9-9-1002"}},
      // Not a SID: never let into a registry path.
      {".DEFAULT", std::string(kAdmin), {UserHive::Kind::Unreadable, ".DEFAULT"}},
      {std::string(kPlayer) + "\\Software",
       std::string(kAdmin),
       {UserHive::Kind::Unreadable, std::string(kPlayer) + "\\Software"}},
      {"S-1-", std::string(kAdmin), {UserHive::Kind::Unreadable, "S-1-"}},
      {"S-1-5", std::string(kAdmin), {UserHive::Kind::Unreadable, "S-1-5"}},
  };
  for (const auto& c : cases) {
    reg.opens.clear();
    UserHive got = chooseUserHive(reg, c.player, c.self);
    EXPECT_EQ(got.kind, c.want.kind) << c.player;
    EXPECT_EQ(got.sid, c.want.sid) << c.player;
    if (!validSid(c.player)) {
      EXPECT_TRUE(reg.opens.empty()) << c.player;
    }
  }
}

TEST_F(UserHiveTest, ElevatedAsAnotherAccountReadsThePlayersOwnKeys) {
  loadPlayer();
  std::unique_ptr<Registry> r = forUser(reg, chooseUserHive(reg, kPlayer, kAdmin));
  std::vector<std::string> got = executed(*r);
  std::sort(got.begin(), got.end());
  EXPECT_EQ(got, (std::vector<std::string>{
                     "appcompat C:\\Users\\oyuncu\\compat.exe",
                     "bam \\Device\\HarddiskVolume3\\Oyun\\bam.exe",
                     "muicache C:\\Users\\oyuncu\\mui.exe",
                     "userassist C:\\Users\\oyuncu\\ua.exe",
                 }));
  EXPECT_FALSE(ExecutedPrograms(*r, env).error);

  Listing<std::string> programs = InstalledPrograms(*r);
  EXPECT_EQ(programs.items, (std::vector<std::string>{"Machine program", "Program of oyuncu"}));
  EXPECT_FALSE(programs.error);
}

TEST_F(UserHiveTest, PlayersHiveOutOfReachIsPartialNotSomeoneElses) {
  // The player is not loaded: the administrator's keys must not stand in.
  std::unique_ptr<Registry> r = forUser(reg, chooseUserHive(reg, kPlayer, kAdmin));
  Listing<Exec> history = ExecutedPrograms(*r, env);
  ASSERT_EQ(history.items.size(), 1u);
  EXPECT_EQ(history.items[0].Source, "bam");
  EXPECT_EQ(history.error.text(), std::string(kUserHiveUnreadable));

  Listing<std::string> programs = InstalledPrograms(*r);
  EXPECT_EQ(programs.items, std::vector<std::string>{"Machine program"});
  EXPECT_EQ(programs.error.text(), std::string(kUserHiveUnreadable));

  // With nothing else readable either, the note still says why.
  reg.key(Hive::LocalMachine, kBam).openError = kErrorAccessDenied;
  env.dirs.clear();
  Listing<Exec> none = ExecutedPrograms(*r, env);
  EXPECT_TRUE(none.items.empty());
  EXPECT_NE(none.error.text().find(std::string(kUserHiveUnreadable)), std::string::npos)
      << none.error.text();
}

TEST_F(UserHiveTest, OwnAccountReadsCurrentUserAsBefore) {
  loadPlayer();
  std::unique_ptr<Registry> r = forUser(reg, chooseUserHive(reg, kAdmin, kAdmin));
  std::vector<std::string> got = executed(*r);
  EXPECT_NE(std::find(got.begin(), got.end(), "userassist C:\\Users\\admin\\ua.exe"), got.end());
  EXPECT_EQ(InstalledPrograms(*r).items,
            (std::vector<std::string>{"Machine program", "Program of admin"}));
}

}  // namespace
}  // namespace ostriva::winsys
