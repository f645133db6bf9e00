/*
 * Unit tests for the state document. They check the exact JSON text of encode, including key
 * order, omitted optional keys and the replacement of invalid UTF-8. They also check how plan,
 * stepStart and stepDone edit the step list, the whole-second truncation in progress, and that
 * accepts allows exactly the table's stage/action pairs. Expected texts are compared byte for
 * byte, so any change in key order or number formatting breaks them.
 */
#include "internal/gui/state.h"

#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace ostriva::gui {
namespace {

using namespace std::chrono_literals;

const std::vector<std::string> kEightSteps = {
    "Imza listesi",           "Calisan islemler",     "Kurulu programlar", "Calistirma gecmisi",
    "Suruculer ve hizmetler", "Defender dislamalari", "FiveM ve GTA V",    "Disklerdeki dosyalar"};

// A default State has stage "onay" and no step list, so adimlar is null and every optional key is
// left out.
TEST(StateEncode, FreshStateHasEveryAlwaysKeyInOrderAndAdimlarNull) {
  State st;
  st.Surum = "0.1.0";
  EXPECT_EQ(encode(st),
            R"({"asama":"onay","surum":"0.1.0","yonetici":false,"adimlar":null,"dosya":0,)"
            R"("gecen_sn":0,"butce_sn":0,"cevrimdisi":false,"bitti":false})");
}

TEST(StateEncode, EveryKeyInOrderWhenAllAreSet) {
  State st;
  st.Asama = "kod";
  st.Surum = "0.1.0";
  st.Yonetici = true;
  // Step A has an empty note, so its row has no "not" key, while B's row does.
  st.Adimlar = std::vector<Step>{{"A", "tamam", "", 3}, {"B", "kismi", "yarim kaldi", 170}};
  // This count is above the 32-bit range, so it must pass through as a 64-bit integer.
  st.Dosya = 5'000'000'000;
  st.GecenSn = 12;
  st.ButceSn = 170;
  // The zero last counter is still written, unlike empty texts.
  st.Test = Summary{1, 2, 3, 4, 5, 6, 0};
  st.Kod = "OTV-AB12-CD34";
  st.Kayit = "Masaüstüne kaydedildi";
  st.Baslik = "Başlık";
  st.Mesaj = "Mesaj";
  st.Yonlendir = "http://127.0.0.1:1/t/x/";
  st.Cevrimdisi = true;
  st.Bitti = true;
  EXPECT_EQ(
      encode(st),
      R"({"asama":"kod","surum":"0.1.0","yonetici":true,"adimlar":[{"ad":"A","durum":"tamam","sn":3},)"
      R"({"ad":"B","durum":"kismi","not":"yarim kaldi","sn":170}],"dosya":5000000000,"gecen_sn":12,)"
      R"("butce_sn":170,"test":{"dosya":1,"islem":2,"program":3,"calistirma":4,"surucu":5,)"
      R"("sure_sn":6,"bulgu_sayi":0},"kod":"OTV-AB12-CD34","kayit":"Masaüstüne kaydedildi",)"
      R"("baslik":"Başlık","mesaj":"Mesaj","yonlendir":"http://127.0.0.1:1/t/x/",)"
      R"("cevrimdisi":true,"bitti":true})");
}

TEST(StateEncode, EmptyPlanIsAListAndAZeroSummaryIsWritten) {
  State st;
  // An engaged but empty list encodes as [] rather than null.
  st.Adimlar.emplace();
  st.Test = Summary{};
  nlohmann::json j = nlohmann::json::parse(encode(st));
  EXPECT_EQ(j["adimlar"], nlohmann::json::array());
  EXPECT_EQ(j["test"]["bulgu_sayi"], 0);
  EXPECT_EQ(j["test"].size(), 7u);
}

TEST(StateEncode, AwkwardTextsStayValidJson) {
  State st;
  // The quote, backslash, newline and embedded NUL must come out as JSON escapes and parse back to
  // the same bytes.
  st.Mesaj = std::string("tırnak \" ters \\ satır\n nul ") + '\0' + " son";
  st.Kayit = "bozuk \xff\xfe bayt";
  std::string out = encode(st);
  nlohmann::json j = nlohmann::json::parse(out);  // throws on anything invalid
  EXPECT_EQ(j["mesaj"], st.Mesaj);
  // Each of the two invalid bytes gets its own U+FFFD, written here as its UTF-8 bytes.
  EXPECT_EQ(j["kayit"], "bozuk \xEF\xBF\xBD\xEF\xBF\xBD bayt");
  // A raw newline in the output would mean the newline in Mesaj was not escaped.
  EXPECT_EQ(out.find('\n'), std::string::npos);
}

TEST(StateSteps, PlanGivesWaitingStepsAndReplacesTheList) {
  State st;
  // A step left by stepDone before the plan must be gone afterwards, because plan replaces the
  // list rather than merging.
  stepDone(st, "eski", "tamam", "not", 5s);
  plan(st, kEightSteps);
  ASSERT_TRUE(st.Adimlar);
  ASSERT_EQ(st.Adimlar->size(), 8u);
  for (std::size_t i = 0; i < 8; ++i) {
    EXPECT_EQ((*st.Adimlar)[i], (Step{kEightSteps[i], "bekliyor", "", 0}));
  }
  nlohmann::json j = nlohmann::json::parse(encode(st));
  EXPECT_FALSE(j["adimlar"][0].contains("not"));
}

TEST(StateSteps, StepStartMarksOnlyTheFirstExactMatch) {
  State st;
  stepStart(st, "A");  // no list yet: nothing happens
  EXPECT_FALSE(st.Adimlar);

  plan(st, {"A", "B", "A"});
  stepStart(st, "a");  // byte for byte: no match
  stepStart(st, "A");
  EXPECT_EQ((*st.Adimlar)[0].Durum, "calisiyor");
  EXPECT_EQ((*st.Adimlar)[1].Durum, "bekliyor");
  EXPECT_EQ((*st.Adimlar)[2].Durum, "bekliyor");
}

TEST(StateSteps, StepDone) {
  struct Case {
    const char* what;
    std::optional<std::vector<std::string>> planned;
    std::string name;
    std::chrono::nanoseconds took;
    std::vector<Step> want;
  };
  // Durations are cut, not rounded: 2900ms gives 2 and 999ms gives 0.
  const std::vector<Case> cases = {
      {"listed",
       std::vector<std::string>{"A", "B"},
       "B",
       2900ms,
       {{"A", "bekliyor", "", 0}, {"B", "kismi", "not", 2}}},
      {"listed twice: the first",
       std::vector<std::string>{"A", "A"},
       "A",
       1s,
       {{"A", "kismi", "not", 1}, {"A", "bekliyor", "", 0}}},
      {"not listed: appended",
       std::vector<std::string>{"A"},
       "C",
       999ms,
       {{"A", "bekliyor", "", 0}, {"C", "kismi", "not", 0}}},
      {"before any plan", std::nullopt, "C", 61s, {{"C", "kismi", "not", 61}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    State st;
    if (c.planned) plan(st, *c.planned);
    stepDone(st, c.name, "kismi", "not", c.took);
    ASSERT_TRUE(st.Adimlar);
    EXPECT_EQ(*st.Adimlar, c.want);
  }
}

TEST(StateSteps, StepDoneOverwritesAnEarlierNote) {
  State st;
  plan(st, {"A"});
  stepDone(st, "A", "hata", "ilk", 1s);
  // The empty note replaces "ilk" because stepDone overwrites the whole step.
  stepDone(st, "A", "tamam", "", 2s);
  EXPECT_EQ((*st.Adimlar)[0], (Step{"A", "tamam", "", 2}));
}

TEST(StateProgress, CutsElapsedToWholeSecondsAndKeepsLargeCounts) {
  State st;
  progress(st, 9'000'000'000, 2999ms, 170);
  EXPECT_EQ(st.Dosya, 9'000'000'000);
  EXPECT_EQ(st.GecenSn, 2);
  EXPECT_EQ(st.ButceSn, 170);
}

TEST(StateActions, AcceptsExactlyTheActionTable) {
  // Stages without a row, the empty stage and a wrong-case stage must accept nothing, not even the
  // empty action.
  const std::vector<std::string> stages = {"onay", "yetki", "yonlendir", "tarama", "gonderim",
                                           "kod",  "hata",  "son",       "",       "ONAY"};
  const std::vector<std::string> actions = {"kabul", "vazgec", "tekrar", "kapat", "", "Kabul"};
  const std::set<std::pair<std::string, std::string>> allowed = {
      {"onay", "kabul"},  {"onay", "vazgec"}, {"kod", "kapat"},
      {"hata", "tekrar"}, {"hata", "kapat"},  {"son", "kapat"}};
  for (const std::string& s : stages) {
    for (const std::string& a : actions) {
      // All 60 pairs are checked against the set, so an extra pair accepted by the table fails as
      // surely as a missing one.
      EXPECT_EQ(accepts(s, a), allowed.count({s, a}) == 1) << s << " / " << a;
    }
  }
}

}  // namespace
}  // namespace ostriva::gui
