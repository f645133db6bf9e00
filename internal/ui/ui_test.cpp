/*
 * Tests the console text interface by capturing every write in a string and serving input from a
 * string through SetOutput and SetInput. Each screen is compared byte for byte with golden files,
 * with colour on and off, and the coloured form must differ from the plain one only by escape
 * sequences. Other tests cover how answers are read, how the one shared line reader keeps
 * typed-ahead input, padding by code points, and the border of the code box. A small terminal
 * replay checks where the cursor stands after the progress line is cleared.
 */
#include "internal/ui/ui.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "internal/text/text.h"

namespace ostriva::ui {
namespace {

using namespace std::chrono_literals;

// Captures everything written and serves `in` as the input, `chunk` bytes
// per read at most (so lines can arrive split across reads).
class Console : public ::testing::Test {
 protected:
  // Color is process-wide, so it is saved here for TearDown. The empty feed makes any stray read
  // see end of input instead of blocking on standard input.
  void SetUp() override {
    saved_ = Color;
    SetOutput([this](std::string_view s) { out.append(s); });
    feed("");
  }
  // Empty functions put standard output and input back and drop the shared reader, so no test
  // leaves state for the next.
  void TearDown() override {
    Color = saved_;
    SetOutput(nullptr);
    SetInput(nullptr);
  }
  // Each call installs a new source, which drops whatever the reader buffered from the last feed.
  // Example: "evet\n" with chunk 3 arrives as "eve", then "t\n", then 0.
  void feed(std::string in, std::size_t chunk = 4096) {
    in_ = std::move(in);
    at_ = 0;
    reads = 0;
    SetInput([this, chunk](char* buf, std::size_t n) {
      ++reads;
      // Once at_ reaches the end, k is 0, which the reader takes as end of input.
      std::size_t k = std::min({n, chunk, in_.size() - at_});
      std::memcpy(buf, in_.data() + at_, k);
      at_ += k;
      return k;
    });
  }

  std::string out;
  int reads = 0;

 private:
  bool saved_ = true;
  std::string in_;
  std::size_t at_ = 0;
};

std::string golden(const std::string& name) {
  // Binary mode keeps line ends as stored, so the comparison is byte for byte.
  std::ifstream f(std::string(OSTRIVA_UI_TESTDATA) + "/" + name, std::ios::binary);
  EXPECT_TRUE(f) << name;
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

// The text with every "ESC [ ... m" sequence removed.
std::string stripSgr(const std::string& s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    // An ESC followed by '[' is dropped with everything up to the next 'm'; an ESC with no later
    // 'm' is kept.
    if (s[i] == '\x1b' && i + 1 < s.size() && s[i + 1] == '[') {
      std::size_t m = s.find('m', i);
      if (m != std::string::npos) {
        i = m;
        continue;
      }
    }
    out.push_back(s[i]);
  }
  return out;
}

std::size_t codePoints(std::string_view s) {
  std::size_t n = 0;
  // Steps by the length decodeRune reports, so "ğüş" (6 bytes) counts 3.
  for (std::size_t i = 0; i < s.size(); i += text::decodeRune(s, i).len) ++n;
  return n;
}

std::vector<std::string> lines(const std::string& s) {
  std::vector<std::string> out;
  std::string cur;
  for (char ch : s) {
    if (ch == '\n') {
      out.push_back(cur);
      cur.clear();
    } else {
      cur.push_back(ch);
    }
  }
  if (!cur.empty()) out.push_back(cur);
  return out;
}

struct Screen {
  const char* name;
  std::function<void()> draw;
};

const std::vector<Screen>& screens() {
  static const std::vector<Screen> all = {
      {"banner", [] { Banner("0.1.0"); }},
      {"consent", [] { Consent(); }},
      {"code", [] { Code("OTV-ABCD-EFGH1"); }},
      {"steps",
       [] {
         Step("Çalışan işlemler");
         StepResult("Çalışan işlemler", "tamam", "", 3900ms);
         StepResult("Sürücüler", "hata", "erişim engellendi", 0ms);
         StepResult("Dosya taraması", "kismi", "süre doldu", 170s + 999ms);
         StepResult("Windows Defender ayarları", "atlandi", "", 1s);
         // An unknown status word gets the tick; a long name is not cut.
         StepResult("Bu adım adı yirmi sekiz harften uzun", "bilinmeyen", "", 2900ms);
       }},
  };
  return all;
}

TEST_F(Console, ScreensMatchTheGoldenFilesWithAndWithoutColour) {
  for (const Screen& s : screens()) {
    // Consent reads its line from a fresh feed on each draw, so both draws get the same input. A
    // file name is, for example, consent_color.golden.
    for (bool colour : {true, false}) {
      Color = colour;
      out.clear();
      feed("hayır\n");
      s.draw();
      std::string file = std::string(s.name) + (colour ? "_color" : "_plain") + ".golden";
      EXPECT_EQ(out, golden(file)) << file;
    }
  }
}

TEST_F(Console, WithoutColourOnlyTheEscapesDiffer) {
  for (const Screen& s : screens()) {
    Color = true;
    out.clear();
    feed("\n");
    s.draw();
    std::string coloured = out;
    Color = false;
    out.clear();
    feed("\n");
    s.draw();
    EXPECT_EQ(out.find('\x1b'), std::string::npos) << s.name;
    EXPECT_NE(coloured.find('\x1b'), std::string::npos) << s.name;
    // Stripping every SGR sequence from the coloured output must leave exactly the plain output.
    EXPECT_EQ(stripSgr(coloured), out) << s.name;
  }
}

TEST_F(Console, WrappersNestAndTurnOff) {
  Color = true;
  // Each wrapper adds its own reset, even around empty text, so nesting ends with two resets.
  EXPECT_EQ(Bold(Red("x")), "\x1b[1m\x1b[91mx\x1b[0m\x1b[0m");
  EXPECT_EQ(Yellow(""), "\x1b[93m\x1b[0m");
  Color = false;
  EXPECT_EQ(Bold(Red("x")), "x");
}

TEST_F(Console, LinefAppendsTheLineEnd) {
  Linef("%d bulgu, %s", 25, "ağırlık");
  Line("");
  Blank();
  EXPECT_EQ(out, "25 bulgu, ağırlık\n\n\n");
}

TEST_F(Console, ConsentAnswers) {
  struct Case {
    const char* input;
    bool yes;
  } cases[] = {
      {"EVET\n", true},   {"evet\n", true},   {" EVET \n", true},
      {"EvEt\r\n", true}, {"evet", true},  // end of input without a line end still counts
      {"E\n", false},     {"EVETT\n", false}, {"hayır\n", false},
      {"\n", false},      {"", false},        {"ev et\n", false},
  };
  // Only the word evet passes, in any letter case, with white space (a carriage return too)
  // trimmed; a lone E does not.
  for (const Case& c : cases) {
    feed(c.input);
    EXPECT_EQ(Consent(), c.yes) << text::quote(c.input);
  }
}

TEST_F(Console, AskSendAnswers) {
  Color = false;
  struct Case {
    const char* input;
    bool yes;
  } cases[] = {
      {"e\n", true},   {"E\n", true},       {"evet\n", true}, {"  Evet\t\n", true},
      {"h\n", false},  {"hayır\n", false},  {"\n", false},    {"", false},
      {"ee\n", false}, {"gönder\n", false},
  };
  for (const Case& c : cases) {
    feed(c.input);
    out.clear();
    EXPECT_EQ(AskSend(), c.yes) << text::quote(c.input);
    EXPECT_EQ(out, "Bu raporu yetkililere göndermek istiyor musun? (E = gönder, H = gönderme): ");
  }
}

// Answers typed ahead arrive in one read; the reader keeps the rest for the
// next question instead of dropping it.
TEST_F(Console, OneReaderServesEveryQuestion) {
  // Chunk 4096 delivers all input at once, 1 gives one byte per read, and 3 splits lines across
  // reads ("eve", "t\ni", ...).
  for (std::size_t chunk : {std::size_t{4096}, std::size_t{1}, std::size_t{3}}) {
    feed("evet\nilk\ne\n", chunk);
    EXPECT_TRUE(Consent()) << chunk;
    EXPECT_EQ(ask(""), "ilk") << chunk;
    EXPECT_TRUE(AskSend()) << chunk;
    EXPECT_FALSE(AskSend()) << chunk;  // end of input
    // All 11 bytes come in the first read; the only other read is the one that returns 0 at the
    // fourth question.
    if (chunk == 4096) {
      EXPECT_EQ(reads, 2);  // everything came in the first read
    }
  }
}

TEST_F(Console, LinesLongerThanTheBufferComeWhole) {
  std::string longLine(10000, 'x');
  feed(longLine + "\nevet\n");
  EXPECT_EQ(ask("? "), longLine);
  EXPECT_TRUE(Consent());
}

TEST_F(Console, PausePromptAndEndOfInput) {
  Color = true;
  feed("");
  Pause("");
  EXPECT_EQ(out, "\x1b[90mKapatmak için Enter'a bas...\x1b[0m");
  out.clear();
  Color = false;
  // Pause takes only its first line, so "evet" is left for Consent.
  feed("bir şey\nevet\n");
  Pause("Devam için Enter");
  EXPECT_EQ(out, "Devam için Enter");
  EXPECT_TRUE(Consent());  // Pause used only its own line
}

TEST_F(Console, ProgressRewritesTheLine) {
  Color = false;
  // The plain line is a carriage return, two spaces and the text padded to 90 code points: 10
  // characters plus 80 spaces.
  Progress("0123456789");
  EXPECT_EQ(out, "\r  0123456789" + std::string(80, ' '));
  out.clear();
  // Padding counts code points, not bytes.
  Progress("ğüşöçı");
  // Six code points in twelve bytes get 84 spaces, again 90 in all.
  EXPECT_EQ(out, "\r  ğüşöçı" + std::string(84, ' '));
  out.clear();
  std::string wide(95, 'y');
  Progress(wide);
  EXPECT_EQ(out, "\r  " + wide);

  Color = true;
  out.clear();
  Progress("Dosya taraması: 1200 dosya");
  EXPECT_EQ(out, "\r\x1b[2K  Dosya taraması: 1200 dosya");
}

// Where the cursor of a terminal stands after `written`, and the text left
// on its last line: carriage return, line feed and the erase-line sequence
// are followed; every other code point takes one column.
struct Terminal {
  std::size_t column = 0;
  std::u32string line;
};
Terminal play(const std::string& written) {
  Terminal s;
  std::u32string text;
  for (std::size_t at = 0; at < written.size();) {
    ostriva::text::Rune r = ostriva::text::decodeRune(written, at);
    text.push_back(r.cp);
    at += r.len;
  }
  for (std::size_t i = 0; i < text.size(); ++i) {
    char32_t c = text[i];
    // A carriage return moves only the cursor, so earlier text stays on the line as it would on a
    // terminal.
    if (c == U'\r') {
      s.column = 0;
    } else if (c == U'\n') {
      s.column = 0;
      s.line.clear();
    } else if (c == 0x1b) {
      // An escape runs to the first 'm' or 'K', and 'K' erases the line; an escape with neither
      // ends the replay.
      std::size_t end = text.find_first_of(U"mK", i);
      if (end != std::u32string::npos && text[end] == U'K') s.line.clear();
      i = end == std::u32string::npos ? text.size() : end;
    } else {
      if (s.line.size() <= s.column) s.line.resize(s.column + 1, U' ');
      s.line[s.column++] = c;
    }
  }
  return s;
}

// The file step's result row takes the place of the progress line: it must
// start in the first column like every other row, whatever the progress
// line held.
TEST_F(Console, ClearedProgressLeavesTheRowAtTheLineStart) {
  for (bool color : {false, true}) {
    Color = color;
    out.clear();
    StepResult("İşlemler", "tamam", "", 1s);
    // The final line feed is cut so play keeps the row visible.
    const std::u32string plainRow = play(out.substr(0, out.size() - 1)).line;
    for (const std::string& before : {std::string("Dosyalar taranıyor...  1.234 dosya"),
                                      std::string(120, 'y'), std::string()}) {
      out.clear();
      Progress(before);
      Progress("");
      EXPECT_EQ(play(out).column, 0u) << color << " " << before.size();
      StepResult("İşlemler", "tamam", "", 1s);
      Terminal after = play(out.substr(0, out.size() - 1));
      // Trailing spaces may remain, but nothing of the progress text may be left in the row.
      std::u32string row = after.line;
      while (!row.empty() && row.back() == U' ') row.pop_back();
      EXPECT_EQ(row, plainRow) << color << " " << before.size();
    }
  }
}

TEST_F(Console, StepResultPadsByCodePoints) {
  Color = false;
  for (const std::string& name : std::vector<std::string>{
           "abc", "ğğğ", "İşlem adı", std::string(28, 'n'), std::string(30, 'n')}) {
    out.clear();
    StepResult(name, "tamam", "", 2900ms);
    std::string line = out.substr(0, out.size() - 1);
    // The name column is 28 code points wide and grows for longer names: "abc" gives a line of 35
    // code points, 30 n's give 37.
    std::size_t width = std::max<std::size_t>(28, codePoints(name));
    EXPECT_EQ(codePoints(line), 2 + 1 + 1 + width + 1 + 2) << name;
    EXPECT_EQ(line.substr(line.size() - 3), " 2s") << name;
  }
}

TEST_F(Console, ShorterCodeMovesOnlyItsBorder) {
  Color = false;
  auto borderColumns = [this](const char* code) {
    out.clear();
    Code(code);
    std::vector<std::size_t> cols;
    for (const std::string& l : lines(out)) {
      // Rows with two distinct │ are the box's inner rows; the column of the last │ is their right
      // border.
      std::size_t at = l.rfind("│");
      if (at != std::string::npos && l.find("│") != at) cols.push_back(codePoints(l.substr(0, at)));
    }
    return cols;
  };
  std::vector<std::size_t> full = borderColumns("OTV-ABCD-EFGH1");
  ASSERT_EQ(full.size(), 4u);
  EXPECT_TRUE(std::all_of(full.begin(), full.end(), [](std::size_t c) { return c == 40; }));
  std::vector<std::size_t> shorter = borderColumns("OTV-ABCD-E");
  ASSERT_EQ(shorter.size(), 4u);
  // A code four characters shorter moves only the third row's border, by those four columns.
  EXPECT_EQ(shorter[0], 40u);
  EXPECT_EQ(shorter[1], 40u);
  EXPECT_EQ(shorter[2], 36u);
  EXPECT_EQ(shorter[3], 40u);
}

}  // namespace
}  // namespace ostriva::ui
