/*
 * Tests Encode in three ways. Golden files fix the exact bytes of the full report in both layouts.
 * Piece cases change one field of an empty report and look for a delimited compact fragment, which
 * shows both which keys are written and which are left out. Text cases put one string into
 * Sistem.OS and check its escaped form, bounded by the "os" key and the following "yonetici" key,
 * so the whole string is matched.
 */
#include "internal/model/model.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include "internal/model/testreports.h"

namespace ostriva::model {
namespace {

// The file is read in binary mode so line endings are compared byte for byte. A file that cannot
// be opened yields an empty string.
std::string readFile(const std::string& name) {
  std::ifstream in(std::string(OSTRIVA_MODEL_TESTDATA) + "/" + name, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

struct GoldenCase {
  Layout layout;
  const char* file;
};

class Golden : public ::testing::TestWithParam<GoldenCase> {};

// The exact bytes of a full report, keys in record order, in both layouts.
TEST_P(Golden, FullReportMatchesFile) {
  const std::string want = readFile(GetParam().file);
  // Stops the test here, so a golden file that cannot be read fails as such instead of showing up
  // as a mismatch against nothing.
  ASSERT_FALSE(want.empty()) << GetParam().file;
  EXPECT_EQ(Encode(testing::fullReport(), GetParam().layout), want);
}

// Each case pairs a layout with the golden file holding its expected bytes; editing fullReport
// means updating both files.
INSTANTIATE_TEST_SUITE_P(Layouts, Golden,
                         ::testing::Values(GoldenCase{Layout::Compact, "report.compact.json"},
                                           GoldenCase{Layout::Indented, "report.indented.json"}));

// What a report without anything in it looks like: the finding list was
// never filled (null), the module list is an empty list, every key that is
// not optional is present with its zero value.
TEST(Encode, EmptyReportIndented) {
  EXPECT_EQ(Encode(Report{}, Layout::Indented),
            R"({
  "surum": "",
  "imza_surumu": 0,
  "baslangic": "",
  "sure_sn": 0,
  "tamamlandi": false,
  "sistem": {
    "os": "",
    "yonetici": false,
    "makine": "",
    "dil": ""
  },
  "istatistik": {
    "dosya_taranan": 0,
    "hash_alinan": 0,
    "suruculer": 0,
    "calistirilan": 0,
    "programlar": 0,
    "islemler": 0
  },
  "fivem": {
    "bulundu": false
  },
  "moduller": [],
  "bulgular": null
})");
}

// Each case changes one part of an empty report; the compact form must
// contain the given piece exactly (objects are delimited, so a piece that
// matches shows both the keys present and the ones left out).
struct PieceCase {
  // Becomes the generated test's name through the naming lambda, so it must be a valid test-name
  // identifier.
  const char* name;
  std::function<void(Report&)> fill;
  const char* piece;
};

class Pieces : public ::testing::TestWithParam<PieceCase> {};

TEST_P(Pieces, CompactHolds) {
  Report r;
  GetParam().fill(r);
  // The full compact encoding is printed on failure so the actual output can be compared with the
  // piece.
  EXPECT_NE(Encode(r, Layout::Compact).find(GetParam().piece), std::string::npos)
      << Encode(r, Layout::Compact);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Pieces,
    ::testing::Values(
        PieceCase{"FilledButEmptyFindings", [](Report& r) { r.Bulgular.emplace(); },
                  R"("moduller":[],"bulgular":[]})"},
        PieceCase{"NeverFilledFindings", [](Report&) {}, R"("moduller":[],"bulgular":null})"},
        PieceCase{"MachineIdMissing", [](Report& r) { r.Sistem.Yonetici = true; },
                  R"("sistem":{"os":"","yonetici":true,"makine":"","dil":""})"},
        PieceCase{"OnlyGtaFolder", [](Report& r) { r.FiveM.GTAYolu = "D:\\GTA"; },
                  R"("fivem":{"bulundu":false,"gta_yolu":"D:\\GTA"})"},
        PieceCase{"FiveMFolderOnly",
                  [](Report& r) {
                    // Aggregate order is Bulundu, Yol, GTAYolu. With GTAYolu empty, the object
                    // must close right after "yol".
                    r.FiveM = {true, "C:\\F", ""};
                  },
                  R"("fivem":{"bulundu":true,"yol":"C:\\F"})"},
        PieceCase{"ModuleWithoutNote",
                  [](Report& r) {
                    // Fields are Ad, Durum, Not, SureSn. The empty Not means "sure_sn" follows
                    // "durum" directly.
                    r.Moduller = {{"A", "tamam", "", 3}};
                  },
                  R"("moduller":[{"ad":"A","durum":"tamam","sure_sn":3}])"},
        PieceCase{"ModuleWithNote",
                  [](Report& r) {
                    // A negative duration is written as it is; nothing clamps it.
                    r.Moduller = {{"A", "hata", "yok", -1}};
                  },
                  R"("moduller":[{"ad":"A","durum":"hata","not":"yok","sure_sn":-1}])"},
        PieceCase{"FindingBare",
                  [](Report& r) {
                    // An empty Deger is still written, because only Detay and Zaman are optional
                    // texts, while a false Silinmis is left out.
                    r.Bulgular = std::vector<Finding>{{"x", "dosya", "", "", false, ""}};
                  },
                  R"("bulgular":[{"imza":"x","kaynak":"dosya","deger":""}])"},
        PieceCase{
            "FindingDeletedWithTime",
            [](Report& r) {
              r.Bulgular = std::vector<Finding>{{"x", "dosya", "v", "d", true, "t"}};
            },
            R"({"imza":"x","kaynak":"dosya","deger":"v","detay":"d","silinmis":true,"zaman":"t"})"},
        PieceCase{"Int64Extremes",
                  [](Report& r) {
                    // The piece runs from imza_surumu to dosya_taranan. It therefore also checks
                    // that the keys between them keep their zero values and their order, with
                    // INT64_MIN written as -9223372036854775808.
                    r.ImzaSurumu = INT64_MIN;
                    r.Istatistik.DosyaTaranan = INT64_MAX;
                  },
                  R"("imza_surumu":-9223372036854775808,)"
                  R"("baslangic":"","sure_sn":0,"tamamlandi":false,)"
                  R"("sistem":{"os":"","yonetici":false,"makine":"","dil":""},)"
                  R"("istatistik":{"dosya_taranan":9223372036854775807,)"}),
    [](const auto& c) { return std::string(c.param.name); });

// Texts as JSON strings: the encoded form of one text, between its quotes.
struct TextCase {
  const char* name;
  std::string value;
  std::string json;
};

class Texts : public ::testing::TestWithParam<TextCase> {};

TEST_P(Texts, EncodeAsJsonString) {
  Report r;
  r.Sistem.OS = GetParam().value;
  // The expected piece includes the closing quote and the next key, so a match proves the encoded
  // text ends exactly there.
  const std::string want = "\"sistem\":{\"os\":\"" + GetParam().json + "\",\"yonetici\":";
  const std::string got = Encode(r, Layout::Compact);
  EXPECT_NE(got.find(want), std::string::npos) << got.substr(0, 400);
}

// Reserves the full size once so a large repeat does not reallocate as it grows.
std::string repeat(std::string_view chunk, std::size_t n) {
  std::string s;
  s.reserve(chunk.size() * n);
  for (std::size_t i = 0; i < n; ++i) s += chunk;
  return s;
}

// The three UTF-8 bytes of U+FFFD, the character that invalid input becomes.
const std::string kFFFD = "\xEF\xBF\xBD";

// Per the case names, a truncated sequence becomes one U+FFFD, while overlong and
// encoded-surrogate bytes become one each. Megabytes repeats a seven-byte chunk 262144 times
// (about 1.8 MB) to check escaping and replacement over a long text.
INSTANTIATE_TEST_SUITE_P(
    Cases, Texts,
    ::testing::Values(TextCase{"QuoteBackslashSlash", "\"\\/", R"(\"\\/)"},
                      TextCase{"ShortEscapes", "\b\f\n\r\t", R"(\b\f\n\r\t)"},
                      TextCase{"OtherControls", std::string("\x00\x01\x1b\x1f", 4),
                               R"(\u0000\u0001\u001b\u001f)"},
                      // DEL, markup characters and line separators are valid JSON as they are.
                      TextCase{"NoHtmlEscaping", "\x7f<a href='x'>&amp;</a>\u2028\u2029",
                               "\x7f<a href='x'>&amp;</a>\u2028\u2029"},
                      TextCase{"TurkishAndAstral", "İğüşöçı 😀", "İğüşöçı 😀"},
                      TextCase{"LoneBytes",
                               "a\xff"
                               "b\x80",
                               "a" + kFFFD + "b" + kFFFD},
                      TextCase{"TruncatedSequenceIsOne", "\xe2\x82z\xf0\x9f\x98",
                               kFFFD + "z" + kFFFD},
                      TextCase{"OverlongIsPerByte", "\xc0\xaf", kFFFD + kFFFD},
                      TextCase{"EncodedSurrogateIsPerByte", "\xed\xa0\x80", kFFFD + kFFFD + kFFFD},
                      TextCase{"Megabytes", repeat("ağ\\\"\x01\xff", 1 << 18),
                               repeat("ağ\\\\\\\"\\u0001" + kFFFD, 1 << 18)}),
    [](const auto& c) { return std::string(c.param.name); });

}  // namespace
}  // namespace ostriva::model
