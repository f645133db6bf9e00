/*
 * Checks the command-line parser against table-driven cases: defaults, accepted and rejected
 * lines, help, and the exact text of the option list. It also traces how an address is resolved. A
 * parent's options are turned into re-launch arguments with passedOnArgs and parsed again, to show
 * that the copy reaches the same address and account.
 */
#include "main/options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ostriva {
namespace {

using Args = std::vector<std::string>;

// With no arguments nothing exits, and every field keeps its declared default.
TEST(Options, DefaultsWithoutArguments) {
  ParseOutcome p = parseArgs({});
  ASSERT_FALSE(p.exit);
  const options& o = p.args.opts;
  EXPECT_EQ(o.sunucu, "");
  EXPECT_FALSE(o.onayli);
  EXPECT_EQ(o.sure, 170);
  EXPECT_TRUE(o.bekle);
  EXPECT_FALSE(o.konsol);
  EXPECT_FALSE(o.pencereYok);
  EXPECT_EQ(o.yonlendirme, "");
  // enAz comes from ParsedArgs, not from options, and starts at kDefaultEnAz.
  EXPECT_EQ(p.args.enAz, 33);
  EXPECT_FALSE(p.args.bilgi);
}

// What one command line sets; fields not named keep their defaults.
struct Want {
  // The defaults repeat those of options and ParsedArgs, so each case names only what its line
  // changes.
  std::string sunucu = "";
  bool onayli = false;
  std::int64_t sure = 170;
  std::int64_t enAz = 33;
  bool bilgi = false;
  bool bekle = true;
  bool konsol = false;
  bool pencereYok = false;
  std::string yonlendirme = "";
  Args rest = {};
};

// Every line here must parse without exiting. Each field is compared, so a side effect on any
// other field shows up as a failure.
TEST(Options, AcceptedCommandLines) {
  const struct {
    Args args;
    Want want;
  } cases[] = {
      {{"-sunucu", "https://a.example"}, {.sunucu = "https://a.example"}},
      {{"--sunucu=https://a.example"}, {.sunucu = "https://a.example"}},
      {{"--sunucu="}, {}},
      {{"-sunucu", "x", "-sunucu=y"}, {.sunucu = "y"}},  // the last one wins
      {{"-sunucu", "a=b"}, {.sunucu = "a=b"}},
      {{"-sunucu=a=b"}, {.sunucu = "a=b"}},
      {{"-sunucu", "-konsol"}, {.sunucu = "-konsol"}},  // a value may start with a dash
      {{"-sure=5"}, {.sure = 5}},
      {{"--sure", "5"}, {.sure = 5}},
      {{"-sure", "-5"}, {.sure = -5}},
      {{"-sure=0x10"}, {.sure = 16}},
      {{"-sure=0X1f"}, {.sure = 31}},
      {{"-sure=0b101"}, {.sure = 5}},
      {{"-sure=0o17"}, {.sure = 15}},
      {{"-sure=017"}, {.sure = 15}},
      {{"-sure=0"}, {.sure = 0}},
      {{"-sure=+7"}, {.sure = 7}},
      {{"-sure=1_000"}, {.sure = 1000}},
      {{"-sure=9223372036854775807"}, {.sure = 9223372036854775807}},
      {{"-sure=-9223372036854775808"}, {.sure = INT64_MIN}},
      {{"-en-az", "0"}, {.enAz = 0}},
      {{"-onayli"}, {.onayli = true}},
      {{"-onayli=true"}, {.onayli = true}},
      {{"-bekle=false"}, {.bekle = false}},
      {{"--bekle=0"}, {.bekle = false}},
      {{"-bekle=F"}, {.bekle = false}},
      {{"-bekle=false", "-bekle"}, {}},
      {{"-konsol", "-pencere-yok"}, {.konsol = true, .pencereYok = true}},
      {{"-yonlendirme", "C:\\Temp\\otv.txt"}, {.yonlendirme = "C:\\Temp\\otv.txt"}},
      {{"-bilgi", "-konsol"}, {.bilgi = true, .konsol = true}},
      // Parsing stops at the first argument that is not an option.
      {{"-konsol", "ek", "-sure=5"}, {.konsol = true, .rest = {"ek", "-sure=5"}}},
      {{"-bekle", "false"}, {.rest = {"false"}}},  // a flag takes no separate value
      {{"-", "-konsol"}, {.rest = {"-", "-konsol"}}},
      {{"--", "-konsol"}, {.rest = {"-konsol"}}},
      {{"-konsol", "--"}, {.konsol = true}},
  };
  for (const auto& c : cases) {
    std::string line;
    // The trace text is the arguments joined by spaces, with a trailing space.
    for (const auto& a : c.args) line += a + " ";
    SCOPED_TRACE(line);
    ParseOutcome p = parseArgs(c.args);
    // Stops this test at the first line that exits and shows the parser's message.
    ASSERT_FALSE(p.exit) << p.message;
    const options& o = p.args.opts;
    EXPECT_EQ(o.sunucu, c.want.sunucu);
    EXPECT_EQ(o.onayli, c.want.onayli);
    EXPECT_EQ(o.sure, c.want.sure);
    EXPECT_EQ(p.args.enAz, c.want.enAz);
    EXPECT_EQ(p.args.bilgi, c.want.bilgi);
    EXPECT_EQ(o.bekle, c.want.bekle);
    EXPECT_EQ(o.konsol, c.want.konsol);
    EXPECT_EQ(o.pencereYok, c.want.pencereYok);
    EXPECT_EQ(o.yonlendirme, c.want.yonlendirme);
    EXPECT_EQ(p.args.rest, c.want.rest);
  }
}

// Each bad line must give status 2 and name the fault in its first line, and the full option list
// must follow.
TEST(Options, RejectedCommandLinesEndWithStatusTwoAndTheList) {
  const struct {
    Args args;
    std::string mentions;  // the error line names what was wrong
  } cases[] = {
      {{"-yok"}, "-yok"},
      {{"--Sunucu=x"}, "-Sunucu"},  // names mind letter case
      {{"-sure"}, "-sure"},
      {{"-sunucu"}, "-sunucu"},
      {{"-yonlendirme"}, "-yonlendirme"},
      {{"-sure=abc"}, "\"abc\""},
      {{"-sure="}, "-sure"},
      {{"-sure=1.5"}, "\"1.5\""},
      {{"-sure=1e3"}, "\"1e3\""},
      {{"-sure=0x"}, "\"0x\""},
      {{"-sure=_1"}, "\"_1\""},
      {{"-sure=1__0"}, "\"1__0\""},
      {{"-sure=9223372036854775808"}, "\"9223372036854775808\""},
      {{"-en-az=-9223372036854775809"}, "-en-az"},
      {{"-bekle=evet"}, "\"evet\""},
      {{"-konsol="}, "-konsol"},
      {{"---konsol"}, "---konsol"},
      {{"-=x"}, "-=x"},
      {{"-konsol", "-yok", "-sure=5"}, "-yok"},
  };
  for (const auto& c : cases) {
    // Only the first argument tags the trace. The last case starts with a valid option, and there
    // the mentions text tells which argument failed.
    SCOPED_TRACE(c.args.front());
    ParseOutcome p = parseArgs(c.args);
    ASSERT_TRUE(p.exit);
    EXPECT_EQ(p.exitCode, 2);
    // Everything before the first newline. With no newline at all, find gives npos and the whole
    // message is used.
    const std::string firstLine = p.message.substr(0, p.message.find('\n'));
    EXPECT_NE(firstLine.find(c.mentions), std::string::npos) << firstLine;
    EXPECT_NE(p.message.find(optionList()), std::string::npos);
  }
}

// Help wins even with a value and even after other options, and it exits with 0 rather than 2.
TEST(Options, HelpPrintsTheListAndSucceeds) {
  for (const Args& args :
       {Args{"-h"}, Args{"--help"}, Args{"-help=false"}, Args{"-konsol", "-h"}}) {
    ParseOutcome p = parseArgs(args);
    ASSERT_TRUE(p.exit);
    EXPECT_EQ(p.exitCode, 0);
    EXPECT_NE(p.message.find(optionList()), std::string::npos);
  }
}

// Compares exact text, including the Turkish help and the four-space-and-tab indent. Flags that
// default to false show no default.
TEST(Options, ListShowsEveryOptionWithItsHelpAndDefault) {
  const std::string list = optionList();
  const struct {
    const char* line;
  } lines[] = {
      {"-sunucu metin\n    \tsunucu adresi (varsayılan: indirilen dosyaya gömülü adres)\n"},
      {"-onayli\n    \t(iç kullanım) izin zaten verildi\n"},
      {"-sure tamsayı\n    \tdosya taraması için en fazla saniye (varsayılan: 170)\n"},
      {"-en-az tamsayı\n    \ttarama ekranında gösterilecek en kısa süre (saniye; testler için) "
       "(varsayılan: 33)\n"},
      {"-bilgi\n    \tsürüm ve sunucu adresini yazdır, çık\n"},
      {"-bekle\n    \t(konsol) bitince Enter bekle (varsayılan: true)\n"},
      {"-konsol\n    \tpencere yerine konsolda çalış (geliştirici/test)\n"},
      {"-pencere-yok\n    \t(test) pencere açma, arayüz adresini yazdır\n"},
      {"-yonlendirme metin\n    \t(iç kullanım) arayüz adresinin yazılacağı dosya\n"},
      {"-kullanici metin\n    \t(iç kullanım) taramayı başlatan hesabın kimliği (SID)\n"},
  };
  for (const auto& l : lines) EXPECT_NE(list.find(l.line), std::string::npos) << l.line;
}

// The slot column is the embedded address. An empty option or env falls through to the next
// source, and the last case shows that all three empty give empty.
TEST(Options, AddressComesFromOptionThenEnvironmentThenSlot) {
  const struct {
    std::string option, env, slot, want;
  } cases[] = {
      {"https://opt", "https://env", "https://slot", "https://opt"},
      {"", "https://env", "https://slot", "https://env"},
      {"", "", "https://slot", "https://slot"},
      {"", "  ", "https://slot", "  "},  // blanks are not empty: passed on untrimmed
      {"", "", "", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(resolveAddress(c.option, c.env, c.slot), c.want);
}

// A copy started through the consent prompt gets a fresh environment (and
// the same file, so the same slot): whatever its parent resolved, the copy
// must resolve the same address from what it is told.
TEST(Options, ElevatedCopyResolvesTheParentsAddress) {
  // Each case gives the parent's three sources and the argument list the copy must be told.
  const struct {
    std::string option, env, slot;
    std::vector<std::string> passed;
  } cases[] = {
      {"https://opt", "https://env", "https://slot", {"--sunucu", "https://opt"}},
      {"", "https://env", "https://slot", {"--sunucu", "https://env"}},
      {"", "http://127.0.0.1:8080", "", {"--sunucu", "http://127.0.0.1:8080"}},
      {"", "  https://env  ", "https://slot", {"--sunucu", "  https://env  "}},
      {"", "", "https://slot", {}},
      {"", "", "", {}},
  };
  for (const auto& c : cases) {
    // The parent resolves with its own environment.
    const std::string parent = resolveAddress(c.option, c.env, c.slot);
    options o;
    o.sunucu = addressToPassOn(c.option, c.env);
    // The default minimum screen time is passed, so only the address can show up in the list.
    std::vector<std::string> args = passedOnArgs(o, kDefaultEnAz);
    EXPECT_EQ(args, c.passed) << c.option << "|" << c.env;

    ParseOutcome copy = parseArgs(args);
    ASSERT_FALSE(copy.exit) << copy.message;
    // The empty env stands for the copy's fresh environment. With only what it was told and the
    // same slot, the copy must reach the parent's address.
    EXPECT_EQ(resolveAddress(copy.args.opts.sunucu, "", c.slot), parent)
        << c.option << "|" << c.env;
  }
}

// sure = 60 differs from 170, so it is passed on, and the account comes after it.
TEST(Options, PlayersAccountIsPassedOnLast) {
  options o;
  o.sure = 60;
  o.kullanici = "S-1-5-21-1-2-3-1001";
  EXPECT_EQ(passedOnArgs(o, kDefaultEnAz),
            (std::vector<std::string>{"--sure", "60", "--kullanici", "S-1-5-21-1-2-3-1001"}));
  // Round trip: what is passed on must parse back without exiting and return the same account.
  ParseOutcome copy = parseArgs(passedOnArgs(o, kDefaultEnAz));
  ASSERT_FALSE(copy.exit) << copy.message;
  EXPECT_EQ(copy.args.opts.kullanici, o.kullanici);
}

// The address is quoted. The last case shows a quote, a backslash and a newline escaped, and
// blanks kept.
TEST(Options, VersionLine) {
  EXPECT_EQ(versionLine("https://oyun.example", 3),
            "Ostriva 0.1.0 sunucu=\"https://oyun.example\" imza=3\n");
  EXPECT_EQ(versionLine("  ", 3), "Ostriva 0.1.0 sunucu=\"  \" imza=3\n");
  EXPECT_EQ(versionLine("a\"b\\\n", 12), "Ostriva 0.1.0 sunucu=\"a\\\"b\\\\\\n\" imza=12\n");
}

}  // namespace
}  // namespace ostriva
