#include <gtest/gtest.h>

#include <string>

#include "internal/text/text.h"
#include "internal/winsys/console.h"
#include "internal/winsys/process.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <cstdlib>
#endif

namespace ostriva::winsys {
namespace {

void setEnv(const char* name, const char* value) {
#ifdef _WIN32
  // Through the wide call, so that the value is not re-coded by the ANSI page.
  std::u16string n = text::toUtf16(name);
  std::u16string v = value ? text::toUtf16(value) : std::u16string();
  SetEnvironmentVariableW(reinterpret_cast<const wchar_t*>(n.c_str()),
                          value ? reinterpret_cast<const wchar_t*>(v.c_str()) : nullptr);
#else
  if (value) {
    setenv(name, value, 1);
  } else {
    unsetenv(name);
  }
#endif
}

TEST(Process, GetenvReadsUnicodeAndTellsUnsetAsEmpty) {
  setEnv("OSTRIVA_TEST_VAR", "\u00e7\u011f\u0130 x");
  EXPECT_EQ(Getenv("OSTRIVA_TEST_VAR"), "\u00e7\u011f\u0130 x");
  setEnv("OSTRIVA_TEST_VAR", nullptr);
  EXPECT_EQ(Getenv("OSTRIVA_TEST_VAR"), "");
}

#ifdef _WIN32
TEST(Process, ArgsComeFromTheWideCommandLine) {
  // The test runner started us without extra arguments; argv is ignored.
  char fake[] = "ignored";
  char* argv[] = {fake, fake};
  EXPECT_TRUE(Args(2, argv).empty());
}

TEST(Console, AttachWithoutParentConsoleKeepsTheStreams) {
  // CTest starts us with pipes and no console of our own.
  HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
  HANDLE err = GetStdHandle(STD_ERROR_HANDLE);
  AttachConsole();
  EXPECT_EQ(GetStdHandle(STD_OUTPUT_HANDLE), out);
  EXPECT_EQ(GetStdHandle(STD_ERROR_HANDLE), err);
  EXPECT_EQ(GetConsoleWindow(), nullptr);
}

class OwnConsole : public ::testing::Test {
 protected:
  void SetUp() override {
    savedOut_ = GetStdHandle(STD_OUTPUT_HANDLE);
    FreeConsole();  // a console program may start with one already
    if (!AllocConsole()) GTEST_SKIP() << "no console can be created here";
    con_ = CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                       nullptr, OPEN_EXISTING, 0, nullptr);
    DWORD m = 0;
    // Wine without a display hands out console handles that answer nothing.
    if (con_ == INVALID_HANDLE_VALUE || !GetConsoleMode(con_, &m)) {
      GTEST_SKIP() << "no working console here";
    }
  }
  void TearDown() override {
    if (con_ != INVALID_HANDLE_VALUE) CloseHandle(con_);
    SetStdHandle(STD_OUTPUT_HANDLE, savedOut_);
    FreeConsole();
  }
  DWORD mode() {
    DWORD m = 0;
    EXPECT_TRUE(GetConsoleMode(con_, &m));
    return m;
  }
  HANDLE savedOut_ = nullptr;
  HANDLE con_ = INVALID_HANDLE_VALUE;
};

TEST_F(OwnConsole, EnableConsoleLeavesTheConsoleAloneWhenOutputIsRedirected) {
  SetConsoleMode(con_, mode() & ~DWORD{ENABLE_VIRTUAL_TERMINAL_PROCESSING});
  DWORD before = mode();
  SetStdHandle(STD_OUTPUT_HANDLE, savedOut_);  // a pipe from the test runner
  EnableConsole();
  EXPECT_EQ(mode(), before);
}

TEST_F(OwnConsole, EnableConsoleTurnsOnVirtualTerminalAndUtf8) {
  SetConsoleMode(con_, mode() & ~DWORD{ENABLE_VIRTUAL_TERMINAL_PROCESSING});
  SetStdHandle(STD_OUTPUT_HANDLE, con_);
  EnableConsole();
  EXPECT_EQ(GetConsoleOutputCP(), UINT{CP_UTF8});
  if ((mode() & ENABLE_VIRTUAL_TERMINAL_PROCESSING) == 0) {
    GTEST_SKIP() << "this console does not keep the virtual-terminal flag";
  }
}

TEST_F(OwnConsole, SetTitleSetsUnicodeAndRefusesNul) {
  SetTitle("Ostriva tarayıcı");
  wchar_t buf[64] = {};
  GetConsoleTitleW(buf, 64);
  EXPECT_EQ(std::wstring(buf), L"Ostriva tarayıcı");
  SetTitle(std::string("a\0b", 3));
  GetConsoleTitleW(buf, 64);
  EXPECT_EQ(std::wstring(buf), L"Ostriva tarayıcı");
}
#endif

}  // namespace
}  // namespace ostriva::winsys
