// The quoting against the real parser: every argument of the table, alone
// and among others, comes back from CommandLineToArgvW unchanged.
#include <windows.h>
// shellapi.h needs the types of windows.h first.
#include <shellapi.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "internal/text/text.h"
#include "internal/winsys/elevate.h"

namespace ostriva::winsys {
namespace {

std::vector<std::string> parse(const std::string& params) {
  std::u16string line = text::toUtf16("prog.exe " + params);
  int n = 0;
  LPWSTR* argv = CommandLineToArgvW(reinterpret_cast<const wchar_t*>(line.c_str()), &n);
  std::vector<std::string> out;
  if (argv == nullptr) return out;
  for (int i = 1; i < n; ++i)
    out.push_back(text::fromUtf16(reinterpret_cast<const char16_t*>(argv[i])));
  LocalFree(argv);
  return out;
}

TEST(QuoteArgRoundTrip, CommandLineToArgvWGivesTheArgumentsBack) {
  const std::vector<std::string> args = {
      "",
      "--sunucu",
      "iki kelime",
      "sekme\tile",
      " ",
      R"(a"b)",
      R"(a "b")",
      R"(C:\yol\)",
      R"(a\\b)",
      R"(a\"b)",
      R"(a\\"b)",
      R"(x y\"z)",
      R"(C:\Program Files\)",
      R"(a b\\)",
      "\"",
      "\\",
      "\\\\",
      "ğüş ı",
      "\"\"",
      "a\\ \"",
  };
  for (const std::string& a : args) {
    // Between two others, so an unbalanced quote would swallow the neighbour.
    std::vector<std::string> three = {"önce", a, "sonra"};
    EXPECT_EQ(parse(joinArgs(three)), three) << text::quote(a) << " as " << quoteArg(a);
  }
  EXPECT_EQ(parse(joinArgs(args)), args);
}

}  // namespace
}  // namespace ostriva::winsys
