#include "internal/winsys/elevate.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "internal/text/text.h"

#ifndef _WIN32
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
#endif

namespace ostriva::winsys {
namespace {

// What CommandLineToArgvW must give back is the argument itself; each row
// shows the one form that gets it there.
struct QuoteCase {
  const char* arg;
  const char* quoted;
};
const QuoteCase kQuoteCases[] = {
    {"", R"("")"},
    {"--sunucu", "--sunucu"},
    {"https://ornek.example/yol?a=1", "https://ornek.example/yol?a=1"},
    {"iki kelime", R"("iki kelime")"},
    {"sekme\tile", "\"sekme\tile\""},
    {" ", R"(" ")"},
    {R"(a"b)", R"(a\"b)"},
    {R"(a "b")", R"("a \"b\"")"},
    {R"(C:\Program Files\Ostriva)", R"("C:\Program Files\Ostriva")"},
    // Backslashes not followed by a quote stay as they are.
    {R"(C:\yol\)", R"(C:\yol\)"},
    {R"(a\\b)", R"(a\\b)"},
    // A run before a quote is doubled, and the quote escaped.
    {R"(a\"b)", R"(a\\\"b)"},
    {R"(a\\"b)", R"(a\\\\\"b)"},
    {R"(x y\"z)", R"("x y\\\"z")"},
    // In a wrapped argument the closing quote follows the trailing run.
    {R"(C:\Program Files\)", R"("C:\Program Files\\")"},
    {R"(a b\\)", R"("a b\\\\")"},
    {"\"", R"(\")"},
    {"ğüş ı", "\"ğüş ı\""},
};

TEST(QuoteArg, Table) {
  for (const QuoteCase& c : kQuoteCases) {
    EXPECT_EQ(quoteArg(c.arg), c.quoted) << text::quote(c.arg);
  }
}

TEST(JoinArgs, SingleSpacesBetweenQuotedArguments) {
  EXPECT_EQ(joinArgs({}), "");
  EXPECT_EQ(joinArgs({"--sunucu", "https://ornek.example"}), "--sunucu https://ornek.example");
  EXPECT_EQ(joinArgs({"--onayli", "", "a b"}), R"(--onayli "" "a b")");
}

#ifndef _WIN32
// A pkexec of our own on the search path records what it was given and
// exits with the status the test asks for.
class FakePkexec : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ =
        std::filesystem::temp_directory_path() / ("ostriva-elevate-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir_);
    const char* path = std::getenv("PATH");
    oldPath_ = path ? path : "";
    ::setenv("OSTRIVA_FAKE_PKEXEC_OUT", (dir_ / "args").c_str(), 1);
  }
  void TearDown() override {
    ::setenv("PATH", oldPath_.c_str(), 1);
    ::unsetenv("OSTRIVA_FAKE_PKEXEC_OUT");
    std::filesystem::remove_all(dir_);
  }
  void install(int status) {
    std::filesystem::path bin = dir_ / "bin";
    std::filesystem::create_directories(bin);
    std::ofstream(bin / "pkexec")
        << "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"$OSTRIVA_FAKE_PKEXEC_OUT\"\n"
        << "exit " << status << "\n";
    std::filesystem::permissions(bin / "pkexec", std::filesystem::perms::owner_all);
    ::setenv("PATH", (bin.string() + ":" + oldPath_).c_str(), 1);
  }
  std::string recorded() {
    std::ifstream f(dir_ / "args");
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
  }

  std::filesystem::path dir_;
  std::string oldPath_;
};

TEST_F(FakePkexec, RunsOwnExecutableWithTheArguments) {
  install(0);
  Error err = Elevate({"--onayli", "--sunucu", "http://127.0.0.1:8080", "", "iki kelime"});
  EXPECT_FALSE(err) << err.text();
  std::string exe = std::filesystem::read_symlink("/proc/self/exe").string();
  EXPECT_EQ(recorded(), exe + "\n--onayli\n--sunucu\nhttp://127.0.0.1:8080\n\niki kelime\n");
}

TEST_F(FakePkexec, ElevatedProgramStatusIsNotAnError) {
  install(1);
  EXPECT_FALSE(Elevate({"--onayli"}));
}

TEST_F(FakePkexec, RefusalIsAnError) {
  for (int status : {126, 127}) {
    install(status);
    Error err = Elevate({"--onayli"});
    ASSERT_TRUE(err) << status;
    EXPECT_EQ(err.text().rfind("yönetici izni verilmedi (", 0), 0u) << err.text();
    EXPECT_EQ(err.text().back(), ')');
  }
}

TEST_F(FakePkexec, AWindowCopyIsNotWaitedFor) {
  // This pkexec stays until the test lets it go, after Elevate has returned.
  std::filesystem::path bin = dir_ / "bin";
  std::filesystem::create_directories(bin);
  std::ofstream(bin / "pkexec")
      << "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"$OSTRIVA_FAKE_PKEXEC_OUT\"\n"
      << "while [ ! -e \"$OSTRIVA_FAKE_PKEXEC_OUT.go\" ]; do sleep 0.05; done\n"
      << "touch \"$OSTRIVA_FAKE_PKEXEC_OUT.gone\"\n";
  std::filesystem::permissions(bin / "pkexec", std::filesystem::perms::owner_all);
  ::setenv("PATH", (bin.string() + ":" + oldPath_).c_str(), 1);

  EXPECT_FALSE(Elevate({"--onayli", "--konsol=false", "--yonlendirme", "/tmp/otv-adres-1.txt"}));
  EXPECT_FALSE(std::filesystem::exists(dir_ / "args.gone"));
  std::ofstream(dir_ / "args.go").close();
  for (int i = 0; i < 400 && !std::filesystem::exists(dir_ / "args.gone"); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_TRUE(std::filesystem::exists(dir_ / "args.gone"));
  EXPECT_NE(recorded().find("--yonlendirme\n/tmp/otv-adres-1.txt\n"), std::string::npos);
}

TEST_F(FakePkexec, MissingPkexecIsAnError) {
  ::setenv("PATH", dir_.c_str(), 1);  // an empty folder
  Error err = Elevate({});
  ASSERT_TRUE(err);
  EXPECT_EQ(err.text(), "yönetici izni verilmedi (pkexec bulunamadı)");
}
#endif

}  // namespace
}  // namespace ostriva::winsys
