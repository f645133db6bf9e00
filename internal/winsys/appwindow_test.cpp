/*
 * Checks the portable helpers against tables, then, on builds other than Windows, runs the native
 * OpenAppWindow against scripts from testdata. The fixture links these scripts into a private bin
 * folder, puts that folder on PATH and points TMPDIR at a private tmp. The OSTRIVA_FAKE_*
 * variables name files in the test folder: kayit, where the test expects the browser's arguments,
 * kapat, which the test writes to let the browser end, and acilan, where it expects the address
 * given to xdg-open.
 */
#include "internal/winsys/appwindow.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#ifndef _WIN32
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <optional>
#include <sstream>
#include <thread>
#endif

namespace ostriva::winsys {
namespace {

using Strings = std::vector<std::string>;

struct CleanCase {
  const char* path;
  const char* clean;
};
// The cases cover forward slashes, doubled and trailing separators, "." and "..", ".." above a
// root (dropped) and above a relative start (kept), a bare drive, shares, non-ASCII names and the
// empty path.
const CleanCase kCleanCases[] = {
    {R"(C:\Program Files)", R"(C:\Program Files)"},
    {"C:/Users/Ali/AppData/Local", R"(C:\Users\Ali\AppData\Local)"},
    {R"(C:\Program Files\\)", R"(C:\Program Files)"},
    {R"(C:\\a\\\b)", R"(C:\a\b)"},
    {R"(C:\a\.\b\..\c)", R"(C:\a\c)"},
    {R"(C:\..\a)", R"(C:\a)"},
    {R"(C:\)", R"(C:\)"},
    {"C:", "C:."},
    {R"(..\a\..\..\b)", R"(..\..\b)"},
    {R"(\a\\b\)", R"(\a\b)"},
    {R"(\\sunucu\pay\Programlar\)", R"(\\sunucu\pay\Programlar)"},
    {"//sunucu/pay//x/../y", R"(\\sunucu\pay\y)"},
    {R"(D:\Uygulamalar\Yerel Ayarlar\ı)", R"(D:\Uygulamalar\Yerel Ayarlar\ı)"},
    {"", "."},
};

TEST(CleanWindowsPath, Table) {
  for (const CleanCase& c : kCleanCases) {
    EXPECT_EQ(cleanWindowsPath(c.path), c.clean) << c.path;
  }
}

struct CandidateCase {
  const char* name;
  std::map<std::string, std::string> env;
  Strings want;
};

TEST(BrowserCandidates, OrderFromTheEnvironment) {
  const std::vector<CandidateCase> cases = {
      {"all three set",
       {{"ProgramFiles(x86)", R"(C:\Program Files (x86))"},
        {"ProgramFiles", R"(C:\Program Files)"},
        {"LOCALAPPDATA", R"(C:\Users\Ali\AppData\Local)"}},
       {R"(C:\Program Files (x86)\Microsoft\Edge\Application\msedge.exe)",
        R"(C:\Program Files\Microsoft\Edge\Application\msedge.exe)",
        R"(C:\Program Files\Google\Chrome\Application\chrome.exe)",
        R"(C:\Program Files (x86)\Google\Chrome\Application\chrome.exe)",
        R"(C:\Users\Ali\AppData\Local\Google\Chrome\Application\chrome.exe)"}},
      {"only the per-user folder",
       {{"LOCALAPPDATA", R"(C:\Users\Ali\AppData\Local)"}},
       {R"(C:\Users\Ali\AppData\Local\Google\Chrome\Application\chrome.exe)"}},
      {"an empty variable counts as unset",
       {{"ProgramFiles(x86)", ""}, {"ProgramFiles", R"(C:\Program Files)"}, {"LOCALAPPDATA", ""}},
       {R"(C:\Program Files\Microsoft\Edge\Application\msedge.exe)",
        R"(C:\Program Files\Google\Chrome\Application\chrome.exe)"}},
      {"separators cleaned",
       {{"ProgramFiles(x86)", R"(C:\Program Files (x86)\)"},
        {"LOCALAPPDATA", R"(C:/Users/Ali//AppData/Local/)"}},
       {R"(C:\Program Files (x86)\Microsoft\Edge\Application\msedge.exe)",
        R"(C:\Program Files (x86)\Google\Chrome\Application\chrome.exe)",
        R"(C:\Users\Ali\AppData\Local\Google\Chrome\Application\chrome.exe)"}},
      {"nothing set", {}, {}},
  };
  for (const CandidateCase& c : cases) {
    Strings asked;
    // Each name asked for is recorded. A name missing from the map returns "", so absent and empty
    // are treated the same.
    auto getenv = [&](std::string_view name) {
      asked.emplace_back(name);
      auto it = c.env.find(std::string(name));
      return it == c.env.end() ? std::string() : it->second;
    };
    EXPECT_EQ(browserCandidates(getenv), c.want) << c.name;
    // Only the three variables are ever looked at.
    for (const std::string& name : asked) {
      EXPECT_TRUE(name == "ProgramFiles(x86)" || name == "ProgramFiles" || name == "LOCALAPPDATA")
          << name;
    }
  }
}

TEST(AppWindowArgs, TheSixArgumentsInOrder) {
  // The profile path contains a space, and it must stay inside its single argument.
  EXPECT_EQ(appWindowArgs("http://127.0.0.1:1234/t/0123456789abcdef0123456789abcdef/",
                          R"(C:\Users\Ali Veli\AppData\Local\Temp\otv-pencere-42)"),
            (Strings{"--app=http://127.0.0.1:1234/t/0123456789abcdef0123456789abcdef/",
                     R"(--user-data-dir=C:\Users\Ali Veli\AppData\Local\Temp\otv-pencere-42)",
                     "--window-size=920,800", "--no-first-run", "--no-default-browser-check",
                     "--disable-extensions"}));
}

TEST(ProfileFolderName, PrefixAndDecimalDigits) {
  EXPECT_EQ(profileFolderName(0), "otv-pencere-0");
  // No padding and no sign, up to the 20 digits of the largest 64-bit value.
  EXPECT_EQ(profileFolderName(18446744073709551615u), "otv-pencere-18446744073709551615");
}

#ifndef _WIN32
namespace fs = std::filesystem;

const char kAddress[] = "http://127.0.0.1:1234/t/0123456789abcdef0123456789abcdef/";

std::string readAll(const fs::path& p) {
  std::ifstream f(p);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

Strings lines(const std::string& s) {
  Strings out;
  std::istringstream in(s);
  // getline drops each line feed and adds no empty entry after a final one.
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

// Waits for a file that another process writes; the limit only keeps a
// broken run from hanging.
bool appears(const fs::path& p) {
  // 3000 tries at 20 ms each bound the wait at 60 seconds.
  for (int i = 0; i < 3000; ++i) {
    if (fs::exists(p)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

// The search path and the temporary folder point into a folder of the
// test's own; stand-ins for the browser and xdg-open go into its bin.
class NativeAppWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    // The folder is named after the process id, so separate runs do not share it; remove_all
    // clears anything left by an earlier run.
    root_ = fs::temp_directory_path() / ("ostriva-appwindow-" + std::to_string(::getpid()));
    fs::remove_all(root_);
    fs::create_directories(root_ / "bin");
    fs::create_directories(root_ / "tmp");
    const char* src = std::getenv("OSTRIVA_SOURCE_DIR");
    ASSERT_TRUE(src && *src) << "OSTRIVA_SOURCE_DIR is not set";
    testdata_ = fs::path(src) / "internal/winsys/testdata";
    const char* path = std::getenv("PATH");
    oldPath_ = path ? path : "";
    // A value that was unset is saved as nullopt, so TearDown can unset it instead of setting it
    // to "".
    save("PATH");
    save("TMPDIR");
    ::setenv("TMPDIR", (root_ / "tmp").c_str(), 1);
    ::setenv("OSTRIVA_FAKE_BROWSER_OUT", (root_ / "kayit").c_str(), 1);
    ::setenv("OSTRIVA_FAKE_BROWSER_GO", (root_ / "kapat").c_str(), 1);
    ::setenv("OSTRIVA_FAKE_OPEN_OUT", (root_ / "acilan").c_str(), 1);
  }
  void TearDown() override {
    std::ofstream(root_ / "kapat") << "\n";  // a stand-in left running ends
    // Every saved variable goes back to its value, or is unset if it had none.
    for (const auto& [name, value] : saved_) {
      if (value) {
        ::setenv(name.c_str(), value->c_str(), 1);
      } else {
        ::unsetenv(name.c_str());
      }
    }
    for (const char* name :
         {"OSTRIVA_FAKE_BROWSER_OUT", "OSTRIVA_FAKE_BROWSER_GO", "OSTRIVA_FAKE_OPEN_OUT"}) {
      ::unsetenv(name);
    }
    std::error_code ec;
    fs::remove_all(root_, ec);
  }
  void save(const char* name) {
    const char* v = std::getenv(name);
    saved_.emplace_back(name, v ? std::optional<std::string>(v) : std::nullopt);
  }
  void link(const char* stand_in, const char* as) {
    // The script is linked under the program name that browserPath or the fallback searches for.
    fs::create_symlink(testdata_ / stand_in, root_ / "bin" / as);
  }
  Strings profileFolders() {
    Strings out;
    for (const auto& e : fs::directory_iterator(root_ / "tmp")) {
      std::string name = e.path().filename().string();
      // rfind with position 0 is a prefix test.
      if (name.rfind("otv-pencere-", 0) == 0) out.push_back(name);
    }
    return out;
  }

  fs::path root_;
  fs::path testdata_;
  std::string oldPath_;
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

TEST_F(NativeAppWindow, OpensThePageInAPrivateWindowAndWaitsForIt) {
  link("fake-chromium.sh", "chromium");
  ::setenv("PATH", ((root_ / "bin").string() + ":" + oldPath_).c_str(), 1);
  const std::string chromium = (root_ / "bin" / "chromium").string();
  ASSERT_EQ(browserPath(), chromium);

  Result<AppWindow> w = OpenAppWindow(kAddress);
  ASSERT_TRUE(w.ok()) << w.error().text();
  ASSERT_TRUE(w->wait);
  ASSERT_TRUE(w->cleanup);
  // OpenAppWindow returns once the browser has started, so its record may come later.
  ASSERT_TRUE(appears(root_ / "kayit"));

  const Strings rec = lines(readAll(root_ / "kayit"));
  // The expected record is the browser's path, the six arguments and a last line "var", which
  // confirms the profile folder existed when the browser started.
  ASSERT_EQ(rec.size(), 8u) << readAll(root_ / "kayit");
  EXPECT_EQ(rec[0], chromium);
  EXPECT_EQ(rec[1], "--app=http://127.0.0.1:1234/t/0123456789abcdef0123456789abcdef/");
  const std::string dirArg = "--user-data-dir=" + (root_ / "tmp").string() + "/otv-pencere-";
  ASSERT_EQ(rec[2].rfind(dirArg, 0), 0u) << rec[2];
  const std::string digits = rec[2].substr(dirArg.size());
  EXPECT_TRUE(!digits.empty() && digits.find_first_not_of("0123456789") == std::string::npos)
      << rec[2];
  EXPECT_EQ(Strings(rec.begin() + 3, rec.begin() + 7),
            (Strings{"--window-size=920,800", "--no-first-run", "--no-default-browser-check",
                     "--disable-extensions"}));
  EXPECT_EQ(rec[7], "var") << "the profile folder did not exist for the browser";

  // Two waiters, as the window watch and the driver after a hand-over.
  std::function<void()> copy = w->wait;
  // Two copies of wait run at once. The Child lock lets one reap while the other waits for it, and
  // neither may return before kapat is written.
  auto first = std::async(std::launch::async, w->wait);
  auto second = std::async(std::launch::async, copy);
  // A timeout here means the first waiter is still blocked while the browser runs.
  EXPECT_EQ(first.wait_for(std::chrono::seconds(0)), std::future_status::timeout);
  std::ofstream(root_ / "kapat") << "\n";
  first.get();
  second.get();
  EXPECT_TRUE(fs::exists(root_ / "kayit.bitti")) << "wait returned before the browser ended";
  w->wait();  // once more after the end: returns at once

  const fs::path profile = root_ / "tmp" / ("otv-pencere-" + digits);
  // cleanup must remove the profile folder together with whatever the browser wrote into it.
  EXPECT_TRUE(fs::exists(profile / "Default" / "Preferences"));
  w->cleanup();
  EXPECT_FALSE(fs::exists(profile));
  EXPECT_TRUE(profileFolders().empty());
}

// Without a browser that starts, the page goes to xdg-open, and no profile
// folder is left behind.
TEST_F(NativeAppWindow, FallsBackToXdgOpen) {
  struct Case {
    const char* name;
    bool brokenChromium;  // an executable chromium that is no program
  };
  // The second case puts an executable file that cannot run as a program on PATH: browserPath
  // finds it, starting it fails, and its profile folder has to be removed before the fallback.
  for (const Case& c : {Case{"no browser", false}, Case{"browser fails to start", true}}) {
    // bin is rebuilt and acilan removed for each case, so nothing from the previous case carries
    // over and appears waits for this case's write.
    fs::remove_all(root_ / "bin");
    fs::create_directories(root_ / "bin");
    fs::remove(root_ / "acilan");
    link("fake-open.sh", "xdg-open");
    if (c.brokenChromium) {
      std::ofstream(root_ / "bin" / "chromium") << "bu bir program değil\n";
      fs::permissions(root_ / "bin" / "chromium", fs::perms::owner_all);
    }
    // Only the test's folder: this machine may have a browser of its own.
    ::setenv("PATH", (root_ / "bin").c_str(), 1);
    EXPECT_EQ(browserPath(), c.brokenChromium ? (root_ / "bin" / "chromium").string() : "")
        << c.name;

    Result<AppWindow> w = OpenAppWindow(kAddress);
    ASSERT_TRUE(w.ok()) << c.name << ": " << w.error().text();
    // After the fallback there is no browser process to wait for, so wait is empty.
    EXPECT_FALSE(w->wait) << c.name;
    ASSERT_TRUE(w->cleanup) << c.name;
    w->cleanup();
    EXPECT_TRUE(profileFolders().empty()) << c.name;
    ASSERT_TRUE(appears(root_ / "acilan")) << c.name;
    EXPECT_EQ(readAll(root_ / "acilan"), std::string(kAddress) + "\n") << c.name;
  }
}

TEST_F(NativeAppWindow, NeitherBrowserNorXdgOpenIsAnError) {
  ::setenv("PATH", (root_ / "bin").c_str(), 1);  // an empty folder
  Result<AppWindow> w = OpenAppWindow(kAddress);
  ASSERT_FALSE(w.ok());
  // start puts the program's name in front of the error text, so the error names xdg-open.
  EXPECT_NE(w.error().text().find("xdg-open"), std::string::npos) << w.error().text();
  EXPECT_TRUE(profileFolders().empty());
}
#endif

}  // namespace
}  // namespace ostriva::winsys
