// The platform implementations against the running system. Under Wine the
// prefix holds testdata/winsys.reg and a Prefetch folder (wine-setup.sh);
// natively the Linux stand-ins answer.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "internal/text/text.h"
#include "internal/winsys/files.h"
#include "internal/winsys/history.h"
#include "internal/winsys/inventory.h"
#include "internal/winsys/process.h"
#include "internal/winsys/registry.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
// POSIX leaves environ undeclared in the headers. It is passed to posix_spawn so that the child
// inherits this environment.
extern char** environ;
#endif

namespace ostriva::winsys {
namespace {

using Strings = std::vector<std::string>;

// Compares exactly, case included, and returns the first match or nullptr.
const Proc* findProc(const std::vector<Proc>& procs, std::string_view name) {
  for (const Proc& p : procs) {
    if (p.Name == name) return &p;
  }
  return nullptr;
}

#ifdef _WIN32

// The search is case-insensitive, so "ostriva case" and "Zeta Ostriva" both pass. This keeps the
// fixture's entries and drops Wine's own.
bool hasOstriva(std::string_view s) { return text::lower(s).find("ostriva") != std::string::npos; }

std::u16string wide(std::string_view s) { return text::toUtf16(s); }
// Relies on wchar_t being 16 bits on Windows, the same as char16_t.
const wchar_t* wstr(const std::u16string& s) { return reinterpret_cast<const wchar_t*>(s.c_str()); }

TEST(WindowsSystem, OSVersionRenamesFromTheBuild) {
  EXPECT_EQ(OSVersion(), "Windows 11 Pro 23H2 (build 22631)");
}

TEST(WindowsSystem, MachineGUID) {
  EXPECT_EQ(MachineGUID(), "5f0e7c2a-91d4-4b8e-a3c1-0d2e4f6a8b9c");
}

TEST(WindowsSystem, LocaleFromTheUsersSettings) {
  // The test runs with LC_ALL=tr_TR.UTF-8, which Wine turns into the user's
  // locale.
  if (Getenv("LC_ALL") != "tr_TR.UTF-8") GTEST_SKIP() << "not started with the Turkish locale";
  EXPECT_EQ(Locale(), "tr-TR");
}

// Each drive is a root of the form "X:\". The list must be sorted and have no duplicates.
TEST(WindowsSystem, FixedDrivesStartWithTheSystemDrive) {
  std::vector<std::string> drives = FixedDrives();
  ASSERT_FALSE(drives.empty());
  EXPECT_EQ(drives.front(), "C:\\");
  for (const std::string& d : drives) {
    ASSERT_EQ(d.size(), 3u) << d;
    EXPECT_TRUE(d[0] >= 'A' && d[0] <= 'Z' && d[1] == ':' && d[2] == '\\') << d;
  }
  EXPECT_TRUE(std::is_sorted(drives.begin(), drives.end()));
  EXPECT_EQ(std::adjacent_find(drives.begin(), drives.end()), drives.end());
}

TEST(WindowsSystem, AdministratorUnderWine) { EXPECT_TRUE(IsAdmin()); }

// A copy of this test program under a name of its own, started suspended.
// (The name is ASCII: the test runs Wine with a Turkish locale that the host
// may not have, and Wine then cannot spell other file names on the host.)
class Child : public ::testing::Test {
 protected:
  // The child runs suspended, so it stays in the process list without running anything. If it ever
  // ran, --gtest_list_tests would only print the test names.
  void SetUp() override {
    wchar_t self[MAX_PATH];
    ASSERT_NE(GetModuleFileNameW(nullptr, self, MAX_PATH), 0u);
    wchar_t tmp[MAX_PATH];
    ASSERT_NE(GetTempPathW(MAX_PATH, tmp), 0u);
    wchar_t longTmp[MAX_PATH];
    // GetTempPathW may give short 8.3 names, while the process list reports the long path.
    // Comparing against the long form keeps the two equal.
    ASSERT_NE(GetLongPathNameW(tmp, longTmp, MAX_PATH), 0u);
    // GetTempPathW's result ends in a backslash, so the file name is appended directly.
    path_ = text::fromUtf16(reinterpret_cast<const char16_t*>(longTmp)) + name;
    std::u16string w = wide(path_);
    // FALSE lets a copy left over from an earlier run be overwritten.
    ASSERT_TRUE(CopyFileW(self, wstr(w), FALSE)) << GetLastError() << " " << path_;
    STARTUPINFOW si{};
    si.cb = sizeof(si);
    // CreateProcessW may write into its command-line buffer, so it gets the string's mutable data.
    // The path is quoted in case it holds spaces.
    std::u16string cmd = u"\"" + w + u"\" --gtest_list_tests";
    ASSERT_TRUE(CreateProcessW(wstr(w), reinterpret_cast<wchar_t*>(cmd.data()), nullptr, nullptr,
                               FALSE, CREATE_SUSPENDED, nullptr, nullptr, &si, &pi_));
  }
  // pi_ starts zeroed, so nothing is closed when CreateProcessW failed. Waiting up to ten seconds
  // lets the image file be released before DeleteFileW; a failed delete is ignored.
  void TearDown() override {
    if (pi_.hProcess != nullptr) {
      TerminateProcess(pi_.hProcess, 0);
      WaitForSingleObject(pi_.hProcess, 10000);
      CloseHandle(pi_.hThread);
      CloseHandle(pi_.hProcess);
    }
    std::u16string w = wide(path_);
    DeleteFileW(wstr(w));
  }
  static constexpr const char* name = "Ostriva-Child-Probe.exe";
  std::string path_;
  PROCESS_INFORMATION pi_{};
};

TEST_F(Child, ProcessesListsTheChildWithItsImagePath) {
  Listing<Proc> got = Processes();
  ASSERT_FALSE(got.error) << got.error.text();
  const Proc* child = findProc(got.items, name);
  ASSERT_NE(child, nullptr);
  // Windows paths ignore case, so the path is compared with case folded.
  EXPECT_TRUE(text::equalFold(child->Path, path_)) << child->Path << " vs " << path_;
  // Every name is a file name, not a path.
  for (const Proc& p : got.items) {
    EXPECT_FALSE(p.Name.empty());
    EXPECT_EQ(p.Name.find('\\'), std::string::npos) << p.Name;
  }
}

TEST(WindowsSystem, InstalledProgramsFromBothViewsAndTheUser) {
  Listing<std::string> got = InstalledPrograms();
  EXPECT_FALSE(got.error);
  // Sorting is by bytes, so uppercase comes before lowercase and "Ölçüm" comes last: its UTF-8
  // lead byte is above ASCII. "Ostriva Case" and "ostriva case" differ only in case and are both
  // kept.
  EXPECT_TRUE(std::is_sorted(got.items.begin(), got.items.end()));
  EXPECT_EQ(std::adjacent_find(got.items.begin(), got.items.end()), got.items.end());
  Strings ours;
  std::copy_if(got.items.begin(), got.items.end(), std::back_inserter(ours), hasOstriva);
  EXPECT_EQ(ours, (Strings{"Ostriva Case", "Ostriva Dup", "Ostriva Only32", "Zeta Ostriva",
                           "alpha Ostriva", "ostriva case", "Ölçüm Ostriva"}));
}

TEST(WindowsSystem, ServicesWithRawFields) {
  Listing<Service> got = Services();
  ASSERT_FALSE(got.error) << got.error.text();
  std::vector<Service> ours;
  std::copy_if(got.items.begin(), got.items.end(), std::back_inserter(ours),
               [](const Service& s) { return hasOstriva(s.Name); });
  std::string longName;
  // Builds a display name of 3199 bytes: 200 copies of a 15-byte phrase joined by 199 spaces.
  for (int i = 0; i < 200; ++i) longName += i == 0 ? "Ostriva uzun ad" : " Ostriva uzun ad";
  const std::vector<Service> want = {
      {"OstrivaBin", "Ostriva Binary Type", "C:\\Ostriva\\bin.exe -k x", 0},
      {"OstrivaDrv", longName, "\\??\\%SystemRoot%\\Temp\\ostrivadrv.sys", 1},
  };
  EXPECT_EQ(ours, want);
  // Wine's own services are there too, most of them with an image.
  EXPECT_GT(got.items.size(), 10u);
}

TEST(WindowsSystem, DefenderExclusionsPathsThenProcesses) {
  Listing<std::string> got = DefenderExclusions();
  EXPECT_FALSE(got.error);
  EXPECT_EQ(got.items, (Strings{"C:\\Ostriva\\Cheats", "D:\\Oyun", "ostriva-loader.exe"}));
}

TEST(WindowsSystem, GTAPathsFromThe32BitView) {
  EXPECT_EQ(GTAPaths(),
            (Strings{"D:\\Games\\GTAV", "E:\\Steam\\steamapps\\common\\Grand Theft Auto V",
                     "F:\\Epic\\GTAV"}));
}

TEST(WindowsSystem, ExecutedProgramsFromAllFiveSources) {
  Listing<Exec> got = ExecutedPrograms();
  EXPECT_FALSE(got.error) << got.error.text();
  // Within one key the system decides the order; across sources it is fixed.
  const std::vector<std::string> order = {"userassist", "bam", "muicache", "appcompat", "prefetch"};
  // Paths are grouped by the source's index in `order`. `last` is the highest index seen so far,
  // so a source that shows up after a later one fails the test.
  std::vector<std::vector<std::string>> bySource(order.size());
  std::size_t last = 0;
  for (const Exec& e : got.items) {
    auto at = std::find(order.begin(), order.end(), e.Source);
    ASSERT_NE(at, order.end()) << e.Source;
    std::size_t i = static_cast<std::size_t>(at - order.begin());
    EXPECT_GE(i, last) << e.Path << " out of order";
    last = i;
    bySource[i].push_back(e.Path);
  }
  // The system decides the order within one source, so each group is sorted before it is compared.
  for (auto& paths : bySource) std::sort(paths.begin(), paths.end());
  EXPECT_EQ(bySource[0], (Strings{"C:\\Users\\Ali\\Desktop\\Eulen.exe", "UEME_CTLSESSION",
                                  "{1AC14E77-02E7-4E5D-B744-2EB1AE5198B7}\\cmd.exe"}));
  EXPECT_EQ(bySource[1], (Strings{"\\Device\\HarddiskVolume3\\Tools\\Injector.exe",
                                  "\\Device\\HarddiskVolume3\\Tools\\Ölçer.exe"}));
  EXPECT_EQ(bySource[2], (Strings{"C:\\Tools\\Injector.exe"}));
  EXPECT_EQ(bySource[3], (Strings{"C:\\Games\\Loader.exe", "C:\\Games\\Persisted.exe"}));
  // Listed in name order, so this one is kept as read.
  std::vector<std::string> prefetch;
  for (const Exec& e : got.items) {
    if (e.Source == "prefetch") prefetch.push_back(e.Path);
  }
  // The names come from the Prefetch file names in FileQuestions: the text before the last hyphen,
  // its case kept. A name with nothing before the hyphen, a name with no hyphen and a .txt file
  // give nothing. ".PF" in capitals still counts.
  EXPECT_EQ(prefetch, (Strings{"NOTEPAD.EXE", "OSTRIVA-LOADER.EXE", "SUBDIR.EXE"}));

  // The last-run times decoded from the fixture's values and the .pf file.
  std::map<std::string, std::string> times;
  // The key joins source and path, so one program recorded by two sources keeps both times.
  for (const Exec& e : got.items) times[e.Source + "|" + e.Path] = e.Time;
  EXPECT_EQ(times["userassist|C:\\Users\\Ali\\Desktop\\Eulen.exe"], "2024-03-01T12:34:56Z");
  // Each of these records gives "", so a record without a time still appears.
  EXPECT_EQ(times["userassist|UEME_CTLSESSION"], "");
  EXPECT_EQ(times["userassist|{1AC14E77-02E7-4E5D-B744-2EB1AE5198B7}\\cmd.exe"], "");
  // The same program in both bam keys keeps the later time.
  EXPECT_EQ(times["bam|\\Device\\HarddiskVolume3\\Tools\\Injector.exe"], "2024-06-01T11:59:59Z");
  EXPECT_EQ(times["bam|\\Device\\HarddiskVolume3\\Tools\\Ölçer.exe"], "");
  EXPECT_EQ(times["muicache|C:\\Tools\\Injector.exe"], "");
  EXPECT_EQ(times["prefetch|NOTEPAD.EXE"], "2024-03-01T12:34:56Z");
}

TEST(WindowsSystem, ErrorTextsComeFromTheSystem) {
  // kErrorFileNotFound is 2, so the expected text must not be the numeric fallback.
  std::string text = winapiErrorText(kErrorFileNotFound);
  EXPECT_NE(text, "winapi error #2");
  EXPECT_FALSE(text.empty());
  // The system's message text is returned without its trailing line break.
  EXPECT_NE(text.back(), '\n');
  EXPECT_NE(text.back(), '\r');
  std::unique_ptr<Registry> reg = systemRegistry();
  Result<RegKey> missing = regOpen(*reg, Hive::CurrentUser, "Software\\Ostriva\\Missing", 0);
  ASSERT_FALSE(missing.ok());
  // Opening a missing key reports the same system error as a missing file, and its text is the
  // same.
  EXPECT_EQ(missing.error().text(), text);
  // Codes the system has no message for fall back to the decimal number: 0x20001234 is 536875572.
  EXPECT_EQ(winapiErrorText(0x20001234u), "winapi error #536875572");
}

TEST(WindowsSystem, FileQuestions) {
  std::string root = Getenv("SystemRoot");
  ASSERT_FALSE(root.empty());
  EXPECT_EQ(pathState(root), PathState::Exists);
  EXPECT_EQ(pathState("C:\\"), PathState::Exists);
  EXPECT_EQ(pathState(root + "\\ostriva-none.exe"), PathState::Missing);
  // A path whose parent folder is missing is also Missing, not an error.
  EXPECT_EQ(pathState("C:\\ostriva-none\\x.exe"), PathState::Missing);
  Result<std::vector<std::string>> listed = listDir(root + "\\Prefetch");
  ASSERT_TRUE(listed.ok()) << listed.error().text();
  std::sort(listed->begin(), listed->end());
  EXPECT_EQ(listed.value(),
            (Strings{"-NOHASH.pf", "NOHYPHEN.pf", "NOTEPAD.EXE-1A2B3C4D.pf",
                     "OSTRIVA-LOADER.EXE-00FF00FF.PF", "SUBDIR.EXE-12345678.pf", "TOOL-1.txt"}));
  EXPECT_FALSE(listDir("C:\\ostriva-none").ok());
}

#else  // the Linux stand-ins

// A null value unsets the variable, so the tests can tell unset from set to empty.
void setEnv(const char* name, const char* value) {
  if (value) {
    setenv(name, value, 1);
  } else {
    unsetenv(name);
  }
}

TEST(LinuxStandIns, RegistrySourcesFindNothing) {
  // With nothing read from the registry, only the fixed parts of the version text remain.
  EXPECT_EQ(OSVersion(), "(build )");
  EXPECT_EQ(MachineGUID(), "");
  EXPECT_TRUE(GTAPaths().empty());
  Listing<std::string> programs = InstalledPrograms();
  EXPECT_TRUE(programs.items.empty());
  EXPECT_FALSE(programs.error);
  Listing<Service> services = Services();
  EXPECT_TRUE(services.items.empty());
  EXPECT_EQ(services.error.text(), "winapi error #2");
  Listing<std::string> defender = DefenderExclusions();
  EXPECT_TRUE(defender.items.empty());
  EXPECT_EQ(defender.error.text(), "Defender dışlama kaydı okunamadı (yönetici izni gerekebilir)");
  // With SystemRoot unset, Prefetch cannot be found either, so every source fails and the combined
  // message appears.
  setEnv("SystemRoot", nullptr);
  Listing<Exec> executed = ExecutedPrograms();
  EXPECT_TRUE(executed.items.empty());
  EXPECT_EQ(executed.error.text(), "hiçbir çalıştırma kaydı okunamadı");
}

TEST(LinuxStandIns, LocaleFromTheEnvironment) {
  struct Case {
    const char* all;
    const char* messages;
    const char* lang;
    std::string want;
  };
  // Lookup order is LC_ALL, then LC_MESSAGES, then LANG, and an empty value is skipped. "C.UTF-8"
  // stops the search and gives "", even though LANG holds tr_TR.
  const std::vector<Case> cases = {
      {"tr_TR.UTF-8", "de_DE.UTF-8", "en_US.UTF-8", "tr-TR"},
      {"", "de_DE.UTF-8", "en_US.UTF-8", "de-DE"},
      {nullptr, nullptr, "en_US.UTF-8", "en-US"},
      {"C.UTF-8", nullptr, "tr_TR.UTF-8", ""},
      {nullptr, nullptr, nullptr, ""},
  };
  // Getenv gives "" for a variable that is unset, so a variable that was empty before is restored
  // as unset.
  const std::string saved[] = {Getenv("LC_ALL"), Getenv("LC_MESSAGES"), Getenv("LANG")};
  for (const Case& c : cases) {
    setEnv("LC_ALL", c.all);
    setEnv("LC_MESSAGES", c.messages);
    setEnv("LANG", c.lang);
    EXPECT_EQ(Locale(), c.want) << (c.all ? c.all : "-") << " " << (c.lang ? c.lang : "-");
  }
  setEnv("LC_ALL", saved[0].empty() ? nullptr : saved[0].c_str());
  setEnv("LC_MESSAGES", saved[1].empty() ? nullptr : saved[1].c_str());
  setEnv("LANG", saved[2].empty() ? nullptr : saved[2].c_str());
}

TEST(LinuxStandIns, RootIsTheOneFixedDriveAndRightsFollowTheEffectiveUser) {
  EXPECT_EQ(FixedDrives(), Strings{"/"});
  EXPECT_EQ(IsAdmin(), geteuid() == 0);
}

TEST(LinuxStandIns, ProcessesFromProc) {
  char arg0[] = "sleep";
  char arg1[] = "30";
  char* argv[] = {arg0, arg1, nullptr};
  pid_t child = 0;
  // The sleeping child is a second known process besides this test.
  ASSERT_EQ(posix_spawn(&child, "/bin/sleep", nullptr, nullptr, argv, environ), 0);
  Listing<Proc> got = Processes();
  // The child is killed and reaped right after the listing, so it leaves no zombie behind.
  kill(child, SIGKILL);
  waitpid(child, nullptr, 0);

  ASSERT_FALSE(got.error) << got.error.text();
  // /bin may be a symlink; the expected path is resolved because it must match the Path that
  // Processes reports.
  std::string image = std::filesystem::canonical("/bin/sleep").string();
  const Proc* sleeper = findProc(got.items, image.substr(image.rfind('/') + 1));
  ASSERT_NE(sleeper, nullptr);
  EXPECT_EQ(sleeper->Path, image);
  std::string self = std::filesystem::canonical("/proc/self/exe").string();
  const Proc* me = findProc(got.items, self.substr(self.rfind('/') + 1));
  ASSERT_NE(me, nullptr);
  EXPECT_EQ(me->Path, self);
  for (const Proc& p : got.items) EXPECT_FALSE(p.Name.empty());
}

TEST(LinuxStandIns, FileQuestions) {
  namespace fs = std::filesystem;
  // The folder name holds the pid, so parallel runs do not share a folder.
  fs::path dir = fs::temp_directory_path() / ("ostriva-files-" + std::to_string(getpid()));
  fs::create_directories(dir / "sub");
  std::ofstream(dir / "a.pf").put('x');
  std::ofstream(dir / "Ölçer.exe-1.pf").put('x');
  Result<std::vector<std::string>> listed = listDir(dir.string());
  ASSERT_TRUE(listed.ok()) << listed.error().text();
  std::sort(listed->begin(), listed->end());
  // Subfolders are listed too, and a UTF-8 name comes back byte for byte; by bytes it sorts after
  // "sub".
  EXPECT_EQ(listed.value(), (Strings{"a.pf", "sub", "Ölçer.exe-1.pf"}));
  EXPECT_FALSE(listDir((dir / "none").string()).ok());
  EXPECT_EQ(pathState((dir / "a.pf").string()), PathState::Exists);
  EXPECT_EQ(pathState((dir / "none.exe").string()), PathState::Missing);
  // A path below a regular file is Missing rather than an error.
  EXPECT_EQ(pathState((dir / "a.pf" / "below").string()), PathState::Missing);
  fs::remove_all(dir);
}

#endif

// The program's own file, as the signed-copy address is read from it: the
// path of the running executable (GetModuleFileNameW under Wine), and reads
// from an offset that stop at the file's end.
TEST(OwnFile, TheRunningExecutableReadsFromAnyOffset) {
  Result<std::string> self = ownExecutable();
  ASSERT_TRUE(self.ok()) << self.error().text();
#ifdef _WIN32
  const std::string name = "winsys_system_test.exe";
  const std::string magic = "MZ";
#else
  const std::string name = "winsys_system_test";
  // The literal is split because "\x7fELF" would read the E and F as more hex digits of the
  // escape.
  const std::string magic =
      "\x7f"
      "ELF";
#endif
  // This guards the substr below against a path shorter than the expected name.
  ASSERT_GE(self->size(), name.size());
  EXPECT_EQ(self->substr(self->size() - name.size()), name);
  Result<std::string> head = readFile(self.value(), 64);
  ASSERT_TRUE(head.ok()) << head.error().text();
  EXPECT_EQ(head->substr(0, magic.size()), magic);
  Result<std::string> middle = readFileAt(self.value(), 1, 20);
  ASSERT_TRUE(middle.ok()) << middle.error().text();
  EXPECT_EQ(middle.value(), head->substr(1, 20));
  // 1 << 40 is far past the end of the file, and reading there succeeds with no bytes rather than
  // failing.
  Result<std::string> past = readFileAt(self.value(), std::uint64_t{1} << 40, 8);
  ASSERT_TRUE(past.ok()) << past.error().text();
  EXPECT_EQ(past.value(), "");
  EXPECT_FALSE(readFileAt(self.value() + ".none", 0, 8).ok());
}

}  // namespace
}  // namespace ostriva::winsys
