/*
 * Tests clip, the machine identifier and the saving functions. The fixture points the home
 * variable at a fresh temporary folder and the working folder at a sibling, so desktopDir has a
 * known answer. The file tests check exact bytes, replacement of earlier files, the fallback to
 * the working folder, failure strings, leftover temporary files and, off Windows, the mode and
 * owner.
 */
#include "main/localfiles.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>

#include "internal/model/model.h"
#include "internal/winsys/process.h"

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace ostriva {
namespace {

namespace fs = std::filesystem;

#ifdef _WIN32
// The variable homeDir reads on this platform.
constexpr const char* kHomeVar = "USERPROFILE";
void setEnv(const char* name, const std::string& value) { _putenv_s(name, value.c_str()); }
#else
constexpr const char* kHomeVar = "HOME";
// An empty value unsets the variable, so homeDir sees it as unset rather than empty.
void setEnv(const char* name, const std::string& value) {
  if (value.empty()) {
    unsetenv(name);
  } else {
    setenv(name, value.c_str(), 1);
  }
}
#endif

// Gives UTF-8 bytes in a std::string, the form the code under test returns, so paths compare byte
// for byte.
std::string utf8(const fs::path& p) {
  std::u8string s = p.u8string();
  return std::string(s.begin(), s.end());
}

std::string slurp(const std::string& path) {
  // The path is rebuilt from UTF-8 so non-ASCII names open on Windows too. Binary mode keeps CR LF
  // as written.
  std::ifstream in(fs::path(std::u8string(path.begin(), path.end())), std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

std::set<std::string> names(const fs::path& dir) {
  std::set<std::string> out;
  // Only file names are kept, so a test can assert that no .tmp file remains.
  for (const auto& e : fs::directory_iterator(dir)) out.insert(utf8(e.path().filename()));
  return out;
}

TEST(Clip, CutsAfter160BytesEvenInsideACharacter) {
  const std::string exact(160, 'a');
  EXPECT_EQ(clip(exact), exact);
  EXPECT_EQ(clip(exact + "b"), exact + "…");
  // 'ş' takes two bytes, so the cut at 160 keeps only its first byte.
  const std::string split = std::string(159, 'a') + "ş";  // 161 bytes
  EXPECT_EQ(clip(split), split.substr(0, 160) + "…");
  EXPECT_EQ(clip(""), "");
}

// Expected values from Python's hashlib:
// sha256(b"quillmoraband:" + guid).hexdigest()[:16].
TEST(MachineID, SaltedDigestOfTheGUIDExactlyAsRead) {
  EXPECT_EQ(machineIDFor("4c4c4544-0042-3510-8052-b4c04f564433"), "f453b58b9483a9d7");
  // Upper case and, below, a trailing space change the result, so the GUID is not normalised.
  EXPECT_EQ(machineIDFor("4C4C4544-0042-3510-8052-B4C04F564433"), "89ba54a4b221e303");
  EXPECT_EQ(machineIDFor("4c4c4544-0042-3510-8052-b4c04f564433 "), "846dce9f76e603eb");
  EXPECT_EQ(machineIDFor(""), "");
}

// Each test gets a home folder of its own and a working folder apart from
// it, and gets the process's own back afterwards.
class LocalFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    oldHome = winsys::Getenv(kHomeVar);
    oldCwd = fs::current_path();
    // The random seed and test name keep runs and tests in separate folders, and remove_all clears
    // any folder a crashed run left behind.
    root = fs::temp_directory_path() /
           ("ostriva-local-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
            "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root);
    home = root / "ev";
    desktop = home / "Desktop";
    work = root / "calisma";
    fs::create_directories(desktop);
    fs::create_directories(work);
    setEnv(kHomeVar, utf8(home));
    // Work lies outside home, so a fallback to the working folder cannot be mistaken for the
    // Desktop.
    fs::current_path(work);
  }
  void TearDown() override {
    // The process leaves root before it is removed.
    fs::current_path(oldCwd);
    setEnv(kHomeVar, oldHome);
    fs::remove_all(root);
  }

  static model::Report report(const std::string& os) {
    model::Report r;
    r.Surum = "0.1.0";
    r.Baslangic = "2024-05-01T10:00:00Z";
    r.Sistem.OS = os;
    // The non-ASCII module name carries UTF-8 through Encode into the file.
    r.Moduller.push_back({"Çalışan işlemler", "kismi", "erişim yok", 2});
    return r;
  }

  std::string oldHome;
  fs::path oldCwd, root, home, desktop, work;
};

TEST_F(LocalFiles, BothFilesOnTheDesktopWithExactBytes) {
  EXPECT_EQ(desktopDir(), utf8(desktop));
  const model::Report r = report("Windows 11 Pro 23H2 (build 22631)");
  std::string path = saveLocal(r);
  EXPECT_EQ(path, utf8(desktop / "Ostriva-rapor.json"));
  const std::string bytes = slurp(path);
  EXPECT_EQ(bytes, model::Encode(r, model::Layout::Indented));
  // Together with the next check, this shows the writer adds nothing to Encode's output.
  EXPECT_EQ(bytes.substr(0, 2), "{\n") << "no byte-order mark";
  EXPECT_EQ(bytes.back(), '}') << "no final newline";

  std::string code = saveCode("K");
  EXPECT_EQ(code, utf8(desktop / "Ostriva-kod.txt"));
  EXPECT_EQ(slurp(code), "K\r\n");
  // Exactly two names show that each temporary file was renamed onto its target.
  EXPECT_EQ(names(desktop), (std::set<std::string>{"Ostriva-rapor.json", "Ostriva-kod.txt"}))
      << "no temporary files left behind";
}

TEST_F(LocalFiles, LaterSavesReplaceEarlierFilesWhole) {
  {
    // The old file is far longer than the new report, so bytes written into it without truncation
    // would leave a tail.
    std::ofstream old(desktop / "Ostriva-rapor.json", std::ios::binary);
    old << std::string(100000, 'x');
    std::ofstream oldCode(desktop / "Ostriva-kod.txt", std::ios::binary);
    oldCode << "OTV-ESKI-KOD1\r\n";
  }
#ifndef _WIN32
  // Widening the mode to 0666 makes the later 0600 check prove the file was replaced, not reused.
  chmod(utf8(desktop / "Ostriva-rapor.json").c_str(), 0666);
#endif
  const model::Report r = report("ikinci");
  std::string path = saveLocal(r);
  EXPECT_EQ(slurp(path), model::Encode(r, model::Layout::Indented));
  EXPECT_EQ(slurp(saveCode("OTV-YENI")), "OTV-YENI\r\n");
#ifndef _WIN32
  for (const char* name : {"Ostriva-rapor.json", "Ostriva-kod.txt"}) {
    struct stat st {};
    ASSERT_EQ(stat(utf8(desktop / name).c_str(), &st), 0);
    // 07777 also covers the setuid, setgid and sticky bits.
    EXPECT_EQ(st.st_mode & 07777, 0600u) << name;
  }
#endif
}

TEST_F(LocalFiles, WithoutADesktopFolderTheWorkingFolder) {
  const fs::path cwd = fs::current_path();
  struct Case {
    const char* what;
    void (*prepare)(const fs::path& home, const fs::path& desktop);
  } cases[] = {
      {"no Desktop", [](const fs::path&, const fs::path& d) { fs::remove_all(d); }},
      {"Desktop is a file",
       [](const fs::path&, const fs::path& d) {
         fs::remove_all(d);
         // A file named Desktop fails isDir, so desktopDir falls back as if the folder did not
         // exist.
         std::ofstream(d) << "x";
       }},
      {"no home folder at all", [](const fs::path&, const fs::path&) { setEnv(kHomeVar, ""); }},
  };
  // The cases run in order on one fixture, each building on the last. Later saves overwrite the
  // earlier copies in the working folder.
  for (const Case& c : cases) {
    c.prepare(home, desktop);
    EXPECT_EQ(desktopDir(), utf8(cwd)) << c.what;
    EXPECT_EQ(saveLocal(report(c.what)), utf8(cwd / "Ostriva-rapor.json")) << c.what;
    EXPECT_EQ(saveCode("7"), utf8(cwd / "Ostriva-kod.txt")) << c.what;
    EXPECT_EQ(slurp(utf8(cwd / "Ostriva-kod.txt")), "7\r\n") << c.what;
  }
}

TEST_F(LocalFiles, FailuresAreReportedNotThrown) {
  // Directories at both target names make the final rename fail after the temporary file is
  // written.
  fs::create_directory(desktop / "Ostriva-rapor.json");
  fs::create_directory(desktop / "Ostriva-kod.txt");
  std::string shown = saveLocal(report("x"));
  // rfind from position 0 is a prefix check.
  EXPECT_EQ(shown.rfind("(kaydedilemedi: ", 0), 0u) << shown;
  EXPECT_EQ(shown.back(), ')');
  // saveCode reports failure only by returning an empty string.
  EXPECT_EQ(saveCode("OTV-1"), "");
  EXPECT_EQ(names(desktop), (std::set<std::string>{"Ostriva-rapor.json", "Ostriva-kod.txt"}))
      << "no temporary files left behind";
}

TEST_F(LocalFiles, LongFailureTextIsCut) {
  // A deep home folder makes the system's text, which names the path, long.
  fs::path deep = root / std::string(60, 'a') / std::string(60, 'b');
  fs::create_directories(deep / "Desktop" / "Ostriva-rapor.json");
  setEnv(kHomeVar, utf8(deep));
  const std::string target = utf8(deep / "Desktop" / "Ostriva-rapor.json");
  // The direct call yields the same text saveLocal will clip, so the expected message is built
  // from it.
  Error err = detail::writeWhole(target, "{}");
  ASSERT_TRUE(err);
  ASSERT_GT(err.text().size(), 160u) << err.text();
  // Prefix, first 160 bytes, ellipsis, then the closing parenthesis.
  EXPECT_EQ(saveLocal(report("x")), "(kaydedilemedi: " + err.text().substr(0, 160) + "…)");
}

// The window hand-over file: whole, under its own name, readable by the
// account that started the elevation even when the copy runs as another.
TEST_F(LocalFiles, HandoverFileIsWholeAndReadableByTheParentsAccount) {
  const std::string path = utf8(work / "otv-adres-1.txt");
  const std::string page = "http://127.0.0.1:4000/t/00112233445566778899aabbccddeeff/";
  ASSERT_FALSE(detail::writeHandover(path, "eski"));
  // The second write must replace the first whole, not append to it.
  ASSERT_FALSE(detail::writeHandover(path, page));
  EXPECT_EQ(slurp(path), page);
  EXPECT_EQ(names(work), std::set<std::string>{"otv-adres-1.txt"});
#ifndef _WIN32
  struct stat st {};
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  // Without elevation the owner stays the effective user.
  EXPECT_EQ(st.st_uid, geteuid());
  // Only as root: 65534 is all digits and under ten characters, so writeHandover hands the file
  // over.
  if (geteuid() == 0) {
    // Elevated through pkexec: the file goes to the user who asked.
    setEnv("PKEXEC_UID", "65534");
    Error err = detail::writeHandover(path, page);
    // Cleared before the assertions, so a failure cannot leave the variable set for later tests.
    setEnv("PKEXEC_UID", "");
    ASSERT_FALSE(err) << err.text();
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, 65534u);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
  }
#endif
}

#ifdef _WIN32
// Wine's own profile: USERPROFILE and the Desktop folder a prefix comes with.
TEST(LocalFilesWine, DesktopOfTheProfile) {
  std::string profile = winsys::Getenv("USERPROFILE");
  ASSERT_FALSE(profile.empty());
  // The Desktop joins the profile with Windows' backslash separator.
  EXPECT_EQ(desktopDir(), profile + "\\Desktop");
}
#endif

}  // namespace
}  // namespace ostriva
