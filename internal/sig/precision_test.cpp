/*
 * Checks the precision helpers on a three-signature list whose weights are 100, exactly 50 and 49,
 * so the weight-50 total shows that its bound is inclusive.
 */
#include "internal/sig/precision.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

namespace ostriva::sig::precision {
namespace {

Matcher list() {
  auto m = Parse(R"({"surum": 1, "imzalar": [
      {"id": "agir", "agirlik": 100, "desen": ["redengine"]},
      {"id": "esik", "agirlik": 50, "eslesme": "kelime", "desen": ["kdu"]},
      {"id": "hafif", "agirlik": 49, "desen": ["hack"]}]})");
  EXPECT_TRUE(m.ok());
  return std::move(m).value();
}

TEST(Precision, TracesFileFormat) {
  // Covers a comment line, a blank line, a CRLF ending, a tab separator and a line with no name,
  // which is dropped.
  const auto t =
      parseTraces("# yorum\n\nagir  C:\\Users\\x\\RedEngine Loader.exe\r\nesik\tkdu.exe\nyalniz\n");
  ASSERT_EQ(t.size(), 2u);
  EXPECT_EQ(t[0].want, "agir");
  EXPECT_EQ(t[0].name, "C:\\Users\\x\\RedEngine Loader.exe");
  EXPECT_EQ(t[1].want, "esik");
  EXPECT_EQ(t[1].name, "kdu.exe");
}

TEST(Precision, ContentsLineGivesItsPath) {
  EXPECT_EQ(contentsPath("usr/bin/kdu  admin/pkg"), "usr/bin/kdu");
  EXPECT_EQ(contentsPath("usr/share/doc/a b/c d.txt\tdoc/x,libs/y\n"), "usr/share/doc/a b/c d.txt");
  EXPECT_EQ(contentsPath("tekbasina"), "");
  EXPECT_EQ(contentsPath(""), "");
}

// Every match of a clean name counts against its signature; the weight-50
// figure sums only signatures of weight 50 and more; a trace counts as
// caught only by the signature it names.
TEST(Precision, CountsFalsePositivesByWeightAndMissedTraces) {
  const Matcher m = list();
  Tally t(m, 2);
  // agir's substring hits both RedEngine paths. "usr/bin/kdu" gives the token "kdu" for esik,
  // while "kdump" does not. hack.txt hits hafif and temiz hits nothing. That makes 2 + 1 = 3 at
  // weight 50 or more, and 4 in all.
  for (const char* p : {"usr/lib/QmlRedEngine.so", "usr/share/RedEngine.png", "usr/bin/kdu",
                        "usr/bin/kdump", "usr/share/hack.txt", "usr/bin/temiz"}) {
    t.clean(p);
  }
  EXPECT_EQ(t.cleanNames(), 6);
  EXPECT_EQ(t.falsePositivesOf("agir"), 2);
  EXPECT_EQ(t.falsePositivesOf("esik"), 1);
  EXPECT_EQ(t.falsePositivesOf("hafif"), 1);
  EXPECT_EQ(t.falsePositives(50), 3);
  EXPECT_EQ(t.falsePositives(0), 4);

  EXPECT_TRUE(t.trace({"agir", "D:\\RedEngine.exe"}));
  EXPECT_FALSE(t.trace({"esik", "D:\\RedEngine.exe"}));  // caught, but not by its own
  // The token is "kdumapper", not "kdu", so the word signature does not match.
  EXPECT_FALSE(t.trace({"esik", "kdumapper.exe"}));
  ASSERT_EQ(t.missed().size(), 2u);

  std::ostringstream out;
  t.print(out);
  const std::string s = out.str();
  // The two base names differ, so two distinct names are reported.
  EXPECT_NE(s.find("agir (weight 100): 2 false positives, 2 distinct names"), std::string::npos)
      << s;
  EXPECT_NE(s.find("missed: esik kdumapper.exe"), std::string::npos) << s;
  EXPECT_TRUE(s.ends_with("false_positives_weight50=3 traces_missed=2\n")) << s;
}

}  // namespace
}  // namespace ostriva::sig::precision
