/*
 * Turns a Report into UTF-8 JSON text. One toJson overload per record type builds an
 * insertion-ordered nlohmann tree, with Report nesting the others. Keys are inserted in the order
 * of the record's fields, so that order is the order of the output. Text fields that may be left
 * out go through putIfSet. Encode picks the layout and serializes the tree.
 */
#include "internal/model/model.h"

#include <nlohmann/json.hpp>

namespace ostriva::model {
namespace {

// Insertion-ordered, so the keys come out in the order of the records.
using Json = nlohmann::ordered_json;

// An empty text counts as unset, and no key is written for it. For example, a FiveM with an empty
// Yol encodes as {"bulundu":false} when GTAYolu is empty too.
void putIfSet(Json& obj, const char* key, const std::string& value) {
  if (!value.empty()) obj[key] = value;
}

Json toJson(const System& s) {
  Json j = Json::object();
  j["os"] = s.OS;
  j["yonetici"] = s.Yonetici;
  j["makine"] = s.Makine;
  j["dil"] = s.Dil;
  return j;
}

Json toJson(const Stats& s) {
  Json j = Json::object();
  j["dosya_taranan"] = s.DosyaTaranan;
  j["hash_alinan"] = s.HashAlinan;
  j["suruculer"] = s.Suruculer;
  j["calistirilan"] = s.Calistirilan;
  j["programlar"] = s.Programlar;
  j["islemler"] = s.Islemler;
  return j;
}

Json toJson(const FiveM& f) {
  Json j = Json::object();
  j["bulundu"] = f.Bulundu;
  putIfSet(j, "yol", f.Yol);
  putIfSet(j, "gta_yolu", f.GTAYolu);
  return j;
}

Json toJson(const Module& m) {
  Json j = Json::object();
  j["ad"] = m.Ad;
  j["durum"] = m.Durum;
  putIfSet(j, "not", m.Not);
  j["sure_sn"] = m.SureSn;
  return j;
}

Json toJson(const Finding& f) {
  Json j = Json::object();
  j["imza"] = f.Imza;
  j["kaynak"] = f.Kaynak;
  j["deger"] = f.Deger;
  putIfSet(j, "detay", f.Detay);
  // A false Silinmis leaves the key out entirely rather than writing false, so readers must treat
  // a missing key as false.
  if (f.Silinmis) j["silinmis"] = true;
  putIfSet(j, "zaman", f.Zaman);
  return j;
}

Json toJson(const Report& r) {
  Json j = Json::object();
  j["surum"] = r.Surum;
  j["imza_surumu"] = r.ImzaSurumu;
  j["baslangic"] = r.Baslangic;
  j["sure_sn"] = r.SureSn;
  j["tamamlandi"] = r.Tamamlandi;
  j["sistem"] = toJson(r.Sistem);
  j["istatistik"] = toJson(r.Istatistik);
  j["fivem"] = toJson(r.FiveM);
  Json modules = Json::array();
  for (const Module& m : r.Moduller) modules.push_back(toJson(m));
  j["moduller"] = std::move(modules);
  // An empty optional is written as null. A filled one is written as a list, even a list with no
  // entries, so "never filled" stays distinguishable from "filled with nothing".
  if (r.Bulgular) {
    Json findings = Json::array();
    for (const Finding& f : *r.Bulgular) findings.push_back(toJson(f));
    j["bulgular"] = std::move(findings);
  } else {
    j["bulgular"] = nullptr;
  }
  return j;
}

}  // namespace

std::string Encode(const Report& report, Layout layout) {
  // A negative indent asks nlohmann for the single-line form with no whitespace between tokens; 2
  // gives one member per line with two spaces per level.
  const int indent = layout == Layout::Indented ? 2 : -1;
  // ensure_ascii off: non-ASCII stays UTF-8. The replace handler turns
  // invalid UTF-8 into U+FFFD where the default would throw.
  return toJson(report).dump(indent, ' ', /*ensure_ascii=*/false, Json::error_handler_t::replace);
}

}  // namespace ostriva::model
