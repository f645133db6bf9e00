/*
 * Turns the page's State into its JSON text and applies the step-list, progress and stage/action
 * rules the header declares. encode builds an insertion-ordered JSON object, so keys come out in a
 * fixed order, and it leaves out optional texts and the test summary when they are empty or
 * absent. The step functions find a step by its exact name and use the first match only. stepDone
 * appends any step it cannot find.
 */
#include "internal/gui/state.h"

#include <algorithm>
#include <array>
#include <utility>

#include <nlohmann/json.hpp>

namespace ostriva::gui {

namespace {

using Json = nlohmann::ordered_json;

// duration_cast truncates toward zero, so 2999ms gives 2 and 999ms gives 0.
std::int64_t wholeSeconds(std::chrono::nanoseconds d) {
  return std::chrono::duration_cast<std::chrono::seconds>(d).count();
}

void putIfSet(Json& j, const char* key, const std::string& value) {
  if (!value.empty()) j[key] = value;
}

// Stage words and the actions each accepts; stages missing here accept none.
struct Row {
  std::string_view stage;
  std::array<std::string_view, 2> actions;
};
// The second slot of a one-action row is an empty string_view. accepts refuses an empty action, so
// that padding never matches.
constexpr std::array<Row, 4> kActionTable{{
    {"onay", {"kabul", "vazgec"}},
    {"kod", {"kapat", {}}},
    {"hata", {"tekrar", "kapat"}},
    {"son", {"kapat", {}}},
}};

}  // namespace

std::string encode(const State& st) {
  Json j;
  j["asama"] = st.Asama;
  j["surum"] = st.Surum;
  j["yonetici"] = st.Yonetici;
  if (st.Adimlar) {
    Json steps = Json::array();
    for (const Step& s : *st.Adimlar) {
      Json row;
      row["ad"] = s.Ad;
      row["durum"] = s.Durum;
      putIfSet(row, "not", s.Not);
      row["sn"] = s.Sn;
      steps.push_back(std::move(row));
    }
    j["adimlar"] = std::move(steps);
  } else {
    // Before the first plan the list is written as JSON null. After a plan with no names it is an
    // empty list instead.
    j["adimlar"] = nullptr;
  }
  j["dosya"] = st.Dosya;
  j["gecen_sn"] = st.GecenSn;
  j["butce_sn"] = st.ButceSn;
  if (st.Test) {
    const Summary& t = *st.Test;
    j["test"] = Json{{"dosya", t.Dosya},           {"islem", t.Islem},   {"program", t.Program},
                     {"calistirma", t.Calistirma}, {"surucu", t.Surucu}, {"sure_sn", t.SureSn},
                     {"bulgu_sayi", t.BulguSayi}};
  }
  putIfSet(j, "kod", st.Kod);
  putIfSet(j, "kayit", st.Kayit);
  putIfSet(j, "baslik", st.Baslik);
  putIfSet(j, "mesaj", st.Mesaj);
  putIfSet(j, "yonlendir", st.Yonlendir);
  j["cevrimdisi"] = st.Cevrimdisi;
  j["bitti"] = st.Bitti;
  // Indent -1 gives the compact form. error_handler_t::replace swaps bytes that are not valid
  // UTF-8 for U+FFFD instead of throwing.
  return j.dump(-1, ' ', false, Json::error_handler_t::replace);
}

void plan(State& st, const std::vector<std::string>& names) {
  std::vector<Step> steps;
  steps.reserve(names.size());
  for (const std::string& n : names) steps.push_back(Step{n, "bekliyor", {}, 0});
  st.Adimlar = std::move(steps);
}

namespace {
Step* findStep(State& st, std::string_view name) {
  if (!st.Adimlar) return nullptr;
  auto it = std::find_if(st.Adimlar->begin(), st.Adimlar->end(),
                         [&](const Step& s) { return s.Ad == name; });
  return it == st.Adimlar->end() ? nullptr : &*it;
}
}  // namespace

void stepStart(State& st, std::string_view name) {
  if (Step* s = findStep(st, name)) s->Durum = "calisiyor";
}

void stepDone(State& st, std::string_view name, std::string_view status, std::string_view note,
              std::chrono::nanoseconds elapsed) {
  Step done{std::string(name), std::string(status), std::string(note), wholeSeconds(elapsed)};
  // The found step is replaced whole, so an earlier note is dropped when the new one is empty. A
  // name that is not on the list, or a missing list, appends the step at the end.
  if (Step* s = findStep(st, name)) {
    *s = std::move(done);
    return;
  }
  if (!st.Adimlar) st.Adimlar.emplace();
  st.Adimlar->push_back(std::move(done));
}

void progress(State& st, std::int64_t files, std::chrono::nanoseconds elapsed,
              std::int64_t budgetSec) {
  st.Dosya = files;
  st.GecenSn = wholeSeconds(elapsed);
  st.ButceSn = budgetSec;
}

bool accepts(std::string_view stage, std::string_view action) {
  for (const Row& r : kActionTable) {
    if (r.stage != stage) continue;
    return !action.empty() &&
           std::find(r.actions.begin(), r.actions.end(), action) != r.actions.end();
  }
  return false;
}

}  // namespace ostriva::gui
