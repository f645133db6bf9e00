// OpenAppWindow on Windows, run under Wine, which has neither Edge nor
// Chrome: the test puts a stand-in browser (testdata/fake_browser.cpp) where
// a browser would be and points the environment at it.
#include <windows.h>
// shellapi.h needs the types of windows.h first.
#include <shellapi.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "internal/text/text.h"
#include "internal/winsys/appwindow.h"

namespace fs = std::filesystem;

namespace ostriva::winsys {
namespace {

const char kAddress[] = "http://127.0.0.1:1234/t/0123456789abcdef0123456789abcdef/";

std::wstring wide(const std::string& s) {
  std::u16string w = text::toUtf16(s);
  return std::wstring(w.begin(), w.end());
}
std::string utf8(const std::wstring& w) {
  return text::fromUtf16(std::u16string(w.begin(), w.end()));
}

// A variable of this process, put back as it was when the test ends.
class EnvVar {
 public:
  EnvVar(const wchar_t* name, const std::wstring& value) : name_(name) {
    wchar_t buf[32768];
    DWORD n = GetEnvironmentVariableW(name, buf, 32768);
    if (n > 0 && n < 32768) old_ = std::wstring(buf, n);
    SetEnvironmentVariableW(name, value.c_str());
  }
  ~EnvVar() { SetEnvironmentVariableW(name_.c_str(), old_ ? old_->c_str() : nullptr); }
  EnvVar(const EnvVar&) = delete;
  EnvVar& operator=(const EnvVar&) = delete;

 private:
  std::wstring name_;
  std::optional<std::wstring> old_;
};

bool underWine() {
  return GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr;
}

// A file named by CTest with a host path, which Wine reaches through drive
// Z:.
fs::path fromCTest(const char* variable) {
  const char* p = std::getenv(variable);
  if (p == nullptr || *p == '\0') return {};
  std::string s = p;
  if (s[0] == '/') s = "Z:" + s;
  return fs::path(wide(s));
}

// Under Wine the default handler runs a host program named in Wine's
// registry: make it the script that records the address it was handed in
// the file `opened`.
void recordWineHandler(const fs::path& opened) {
  const char* opener = std::getenv("OSTRIVA_FAKE_OPEN");
  ASSERT_TRUE(opener && *opener) << "OSTRIVA_FAKE_OPEN is not set";
  ASSERT_FALSE(opened.empty()) << "OSTRIVA_FAKE_OPEN_OUT is not set";
  const std::wstring value = wide(opener);
  ASSERT_EQ(
      RegSetKeyValueW(HKEY_CURRENT_USER, L"Software\\Wine\\WineBrowser", L"Browsers", REG_SZ,
                      value.c_str(), static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t))),
      ERROR_SUCCESS);
}

// The stand-in browser.
fs::path fakeBrowser() { return fromCTest("OSTRIVA_FAKE_BROWSER"); }

// Waits for a file that another process writes; the limit only keeps a
// broken run from hanging.
bool appears(const fs::path& p) {
  for (int i = 0; i < 3000; ++i) {
    if (fs::exists(p)) return true;
    Sleep(20);
  }
  return false;
}

std::string readAll(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

std::vector<std::string> splitArgs(const std::string& line) {
  std::wstring w = wide(line);
  int n = 0;
  LPWSTR* argv = CommandLineToArgvW(w.c_str(), &n);
  std::vector<std::string> out;
  if (argv == nullptr) return out;
  for (int i = 0; i < n; ++i) out.push_back(utf8(argv[i]));
  LocalFree(argv);
  return out;
}

bool allDigits(const std::string& s) {
  return !s.empty() && s.find_first_not_of("0123456789") == std::string::npos;
}

// Every test gets its own temporary folder, programs folders and per-user
// folder, all under one root whose name needs quoting and UTF-16.
class AppWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    wchar_t buf[MAX_PATH + 1];
    DWORD n = GetTempPathW(MAX_PATH + 1, buf);
    ASSERT_GT(n, 0u);
    const std::string test = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    root_ = fs::path(std::wstring(buf, n)) /
            (L"otv pencere testi ğ " + std::to_wstring(GetCurrentProcessId()) + L" " + wide(test));
    fs::remove_all(root_);
    for (const wchar_t* d : {L"tmp", L"local", L"pf", L"pf86"}) fs::create_directories(root_ / d);
    env_.emplace_back(std::make_unique<EnvVar>(L"TMP", (root_ / L"tmp").wstring()));
    env_.emplace_back(std::make_unique<EnvVar>(L"TEMP", (root_ / L"tmp").wstring()));
    env_.emplace_back(std::make_unique<EnvVar>(L"LOCALAPPDATA", (root_ / L"local").wstring()));
    env_.emplace_back(std::make_unique<EnvVar>(L"ProgramFiles", (root_ / L"pf").wstring()));
    env_.emplace_back(std::make_unique<EnvVar>(L"ProgramFiles(x86)", (root_ / L"pf86").wstring()));
    env_.emplace_back(
        std::make_unique<EnvVar>(L"OSTRIVA_FAKE_BROWSER_OUT", (root_ / L"kayit.txt").wstring()));
    env_.emplace_back(
        std::make_unique<EnvVar>(L"OSTRIVA_FAKE_BROWSER_GO", (root_ / L"kapat").wstring()));
  }
  void TearDown() override {
    // A stand-in still running after a failure ends on its signal; its
    // folder can go only once it has.
    std::ofstream(root_ / L"kapat").put('\n');
    if (fs::exists(root_ / L"kayit.txt")) appears(root_ / L"kayit.txt.bitti");
    env_.clear();
    std::error_code ec;
    fs::remove_all(root_, ec);
  }

  // Puts the stand-in browser at `rel` under `base`.
  fs::path install(const fs::path& base, const fs::path& rel) {
    fs::path to = base / rel;
    fs::create_directories(to.parent_path());
    EXPECT_TRUE(CopyFileW(fakeBrowser().c_str(), to.c_str(), FALSE)) << utf8(fakeBrowser());
    return to;
  }

  std::vector<std::string> profileFolders() {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(root_ / L"tmp")) {
      std::string name = utf8(e.path().filename().wstring());
      if (name.rfind("otv-pencere-", 0) == 0) out.push_back(name);
    }
    return out;
  }

  fs::path root_;
  std::vector<std::unique_ptr<EnvVar>> env_;
};

const fs::path kChrome = L"Google\\Chrome\\Application\\chrome.exe";
const fs::path kEdge = L"Microsoft\\Edge\\Application\\msedge.exe";

TEST_F(AppWindowTest, OpensThePageInAPrivateWindowAndWaitsForIt) {
  ASSERT_FALSE(fakeBrowser().empty()) << "OSTRIVA_FAKE_BROWSER is not set";
  const fs::path chrome = install(root_ / L"local", kChrome);
  ASSERT_EQ(browserPath(), utf8(chrome.wstring()));

  Result<AppWindow> w = OpenAppWindow(kAddress);
  ASSERT_TRUE(w.ok()) << w.error().text();
  ASSERT_TRUE(w->wait);
  ASSERT_TRUE(w->cleanup);
  ASSERT_TRUE(appears(root_ / L"kayit.txt"));

  const std::string record = readAll(root_ / L"kayit.txt");
  const std::size_t nl = record.find('\n');
  ASSERT_NE(nl, std::string::npos) << record;
  const std::vector<std::string> args = splitArgs(record.substr(0, nl));
  EXPECT_EQ(record.substr(nl + 1), "var\n") << "the profile folder did not exist for the browser";

  ASSERT_EQ(args.size(), 7u) << record;
  EXPECT_EQ(args[0], utf8(chrome.wstring()));
  EXPECT_EQ(args[1], "--app=http://127.0.0.1:1234/t/0123456789abcdef0123456789abcdef/");
  const std::string dirArg = "--user-data-dir=" + utf8((root_ / L"tmp").wstring()) + "\\";
  ASSERT_EQ(args[2].rfind(dirArg, 0), 0u) << args[2];
  const std::string name = args[2].substr(dirArg.size());
  ASSERT_EQ(name.rfind("otv-pencere-", 0), 0u) << name;
  EXPECT_TRUE(allDigits(name.substr(12))) << name;
  EXPECT_EQ(std::vector<std::string>(args.begin() + 3, args.end()),
            (std::vector<std::string>{"--window-size=920,800", "--no-first-run",
                                      "--no-default-browser-check", "--disable-extensions"}));

  // Two waiters, as the window watch and the driver after a hand-over.
  std::function<void()> copy = w->wait;
  auto first = std::async(std::launch::async, w->wait);
  auto second = std::async(std::launch::async, copy);
  EXPECT_EQ(first.wait_for(std::chrono::seconds(0)), std::future_status::timeout);
  std::ofstream(root_ / L"kapat").put('\n');
  first.get();
  second.get();
  EXPECT_TRUE(fs::exists(root_ / L"kayit.txt.bitti")) << "wait returned before the browser ended";

  const fs::path profile = root_ / L"tmp" / wide(name);
  EXPECT_TRUE(fs::exists(profile / L"Default" / L"Preferences"));
  w->cleanup();
  EXPECT_FALSE(fs::exists(profile));
  EXPECT_TRUE(profileFolders().empty());
}

// After "Kapat" the program cleans up while the browser still holds its
// profile: the page closes its window only after a few seconds of failed
// fetches. Cleanup waits for the browser, and the profile goes with it.
TEST_F(AppWindowTest, CleanupWaitsForTheBrowserToLetGoOfItsProfile) {
  ASSERT_FALSE(fakeBrowser().empty()) << "OSTRIVA_FAKE_BROWSER is not set";
  install(root_ / L"local", kChrome);
  Result<AppWindow> w = OpenAppWindow(kAddress);
  ASSERT_TRUE(w.ok()) << w.error().text();
  ASSERT_TRUE(appears(root_ / L"kayit.txt"));
  const std::vector<std::string> folders = profileFolders();
  ASSERT_EQ(folders.size(), 1u);
  const fs::path profile = root_ / L"tmp" / wide(folders[0]);
  ASSERT_TRUE(fs::exists(profile / L"lockfile"));

  auto cleaning = std::async(std::launch::async, w->cleanup);
  // Longer than the page takes to close its window after the program has
  // stopped answering.
  EXPECT_EQ(cleaning.wait_for(std::chrono::milliseconds(4500)), std::future_status::timeout)
      << "cleanup gave up while the browser was still running";
  std::ofstream(root_ / L"kapat").put('\n');
  cleaning.get();
  EXPECT_TRUE(fs::exists(root_ / L"kayit.txt.bitti"));
  EXPECT_FALSE(fs::exists(profile)) << "the profile folder was left behind";
}

TEST_F(AppWindowTest, BrowserPathTakesTheFirstCandidateThatIsAFile) {
  ASSERT_FALSE(fakeBrowser().empty()) << "OSTRIVA_FAKE_BROWSER is not set";
  struct Place {
    const wchar_t* base;
    fs::path rel;
    bool folder;  // a folder carrying the program's name
  };
  struct Case {
    std::vector<Place> places;
    const wchar_t* wantBase;  // nullptr: no browser
    fs::path wantRel;
  };
  const std::vector<Case> cases = {
      {{{L"pf86", kEdge, true}, {L"local", kChrome, false}}, L"local", kChrome},
      {{{L"local", kChrome, false}, {L"pf86", kChrome, false}, {L"pf", kChrome, false}},
       L"pf",
       kChrome},
      {{{L"pf86", kChrome, false}, {L"local", kChrome, false}}, L"pf86", kChrome},
      {{{L"pf", kChrome, false}, {L"pf", kEdge, false}}, L"pf", kEdge},
      {{{L"pf", kEdge, false}, {L"pf86", kEdge, false}}, L"pf86", kEdge},
      {{{L"pf", kChrome, true}, {L"pf86", kEdge, true}}, nullptr, {}},
      {{}, nullptr, {}},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    for (const wchar_t* d : {L"local", L"pf", L"pf86"}) {
      fs::remove_all(root_ / d);
      fs::create_directories(root_ / d);
    }
    for (const Place& p : cases[i].places) {
      if (p.folder) {
        fs::create_directories(root_ / p.base / p.rel);
      } else {
        install(root_ / p.base, p.rel);
      }
    }
    const std::string want =
        cases[i].wantBase ? utf8((root_ / cases[i].wantBase / cases[i].wantRel).wstring()) : "";
    EXPECT_EQ(browserPath(), want) << "case " << i;
  }
}

// With no browser, or one that does not start, the page goes to the default
// handler through rundll32. Wine's handler runs a host program named in its
// registry; the test makes that a script that records the address in the
// file OSTRIVA_FAKE_OPEN_OUT, so that nothing is opened on the host and the
// whole way is seen. The script gets the host's environment as Wine was
// started with it, so CTest names that file.
TEST_F(AppWindowTest, FallsBackToTheDefaultHandlerWithoutLeavingAProfile) {
  const fs::path opened = fromCTest("OSTRIVA_FAKE_OPEN_OUT");
  const bool wine = underWine();
  if (wine) {
    ASSERT_NO_FATAL_FAILURE(recordWineHandler(opened));
  }
  struct Case {
    const char* name;
    bool brokenChrome;  // a chrome.exe that is no program
  };
  for (const Case& c : {Case{"no browser", false}, Case{"browser fails to start", true}}) {
    if (wine) fs::remove(opened);
    if (c.brokenChrome) {
      fs::create_directories((root_ / L"pf" / kChrome).parent_path());
      std::ofstream(root_ / L"pf" / kChrome) << "bu bir program değil\n";
      ASSERT_EQ(browserPath(), utf8((root_ / L"pf" / kChrome).wstring()));
    }

    Result<AppWindow> w = OpenAppWindow(kAddress);
    ASSERT_TRUE(w.ok()) << c.name << ": " << w.error().text();
    EXPECT_FALSE(w->wait) << c.name;
    ASSERT_TRUE(w->cleanup) << c.name;
    w->cleanup();
    EXPECT_TRUE(profileFolders().empty()) << c.name;
    EXPECT_FALSE(fs::exists(root_ / L"kayit.txt")) << c.name;
    if (wine) {
      ASSERT_TRUE(appears(opened)) << c.name << ": the handler was not reached";
      EXPECT_EQ(readAll(opened), std::string(kAddress) + "\n") << c.name;
      fs::remove(opened);
    }
  }
}

// Windows looks for a program named without a folder first in the folder of
// the program that starts it: for a player that is Downloads, where anything
// may lie. A rundll32.exe planted beside the program must not be run (it
// would be handed the page's secret address); the one in the system folder
// is.
TEST_F(AppWindowTest, FallbackNeverRunsARundll32BesideTheProgram) {
  ASSERT_FALSE(fakeBrowser().empty()) << "OSTRIVA_FAKE_BROWSER is not set";
  const fs::path opened = fromCTest("OSTRIVA_FAKE_OPEN_OUT");
  const bool wine = underWine();
  if (wine) {
    ASSERT_NO_FATAL_FAILURE(recordWineHandler(opened));
    fs::remove(opened);
  }
  wchar_t self[MAX_PATH + 1];
  DWORD n = GetModuleFileNameW(nullptr, self, MAX_PATH + 1);
  ASSERT_GT(n, 0u);
  ASSERT_LT(n, static_cast<DWORD>(MAX_PATH + 1));
  // The stand-in records how it was started in kayit.txt when it runs.
  const fs::path planted = fs::path(std::wstring(self, n)).parent_path() / L"rundll32.exe";
  ASSERT_TRUE(CopyFileW(fakeBrowser().c_str(), planted.c_str(), FALSE)) << utf8(planted.wstring());
  struct Unplant {
    fs::path p;
    ~Unplant() {
      for (int i = 0; i < 100 && fs::exists(p); ++i) {
        std::error_code ec;
        if (fs::remove(p, ec)) break;
        Sleep(50);
      }
    }
  } unplant{planted};

  Result<AppWindow> w = OpenAppWindow(kAddress);
  ASSERT_TRUE(w.ok()) << w.error().text();
  EXPECT_FALSE(w->wait);
  if (wine) {
    ASSERT_TRUE(appears(opened)) << "the system's handler was not reached";
    EXPECT_EQ(readAll(opened), std::string(kAddress) + "\n");
  } else {
    Sleep(2000);
  }
  EXPECT_FALSE(fs::exists(root_ / L"kayit.txt"))
      << "the rundll32.exe beside the program was run: " << readAll(root_ / L"kayit.txt");
}

}  // namespace
}  // namespace ostriva::winsys
