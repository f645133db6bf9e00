// Whether a submitted body is a report: the keys the program always writes,
// with the types it writes them in. Keys the server does not know are let
// through, so that a newer program can still report to an older server.
#include <algorithm>
#include <array>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "internal/sig/sig.h"
#include "tools/sunucu/sunucu.h"

namespace ostriva::sunucu {
namespace {

using json = nlohmann::json;

// The JSON types a field can be required to have; is() tests a value against one, and kindName()
// gives the word used in the error text.
enum class Kind { Text, Integer, Flag, Object, List };

// Gives the type word for an "... olmalı" error, for example "tam sayı" for Integer; the empty
// string after the switch is reached only for a value outside the five enumerators.
const char* kindName(Kind k) {
  switch (k) {
    case Kind::Text:
      return "metin";
    case Kind::Integer:
      return "tam sayı";
    case Kind::Flag:
      return "true ya da false";
    case Kind::Object:
      return "nesne";
    case Kind::List:
      return "liste";
  }
  return "";
}

// Integer uses nlohmann's integer test, which accepts signed and unsigned integers but rejects a
// floating value such as 3.0, so a count written as 3.0 fails the check.
bool is(const json& v, Kind k) {
  switch (k) {
    case Kind::Text:
      return v.is_string();
    case Kind::Integer:
      return v.is_number_integer();
    case Kind::Flag:
      return v.is_boolean();
    case Kind::Object:
      return v.is_object();
    case Kind::List:
      return v.is_array();
  }
  return false;
}

// One expected key: its name, the type it must have, and whether its absence is an error. An
// optional field that is present must still have the right type.
struct Field {
  const char* key;
  Kind kind;
  bool required;
};

// Checks the fields of `obj`, an object at `where` ("" for the root).
Error fields(const json& obj, const std::string& where, std::initializer_list<Field> list) {
  // Stops at the first failing field in list order, so an error names only that one. The dotted
  // path is built from `where`; for example, where "sistem" and key "os" give "sistem.os".
  for (const Field& f : list) {
    std::string name = where.empty() ? f.key : where + "." + f.key;
    auto it = obj.find(f.key);
    if (it == obj.end()) {
      if (f.required) return Error("\"" + name + "\" eksik");
      continue;
    }
    if (!is(*it, f.kind)) return Error("\"" + name + "\" " + kindName(f.kind) + " olmalı");
  }
  return Error();
}

// The only values accepted for a module row's "durum"; the console's statusWord maps each of them
// to its display form.
constexpr std::array<std::string_view, 4> kStatusWords = {"tamam", "kismi", "hata", "atlandi"};

// Checks the root keys first, then the three nested objects, then every module row, and then the
// findings, returning the first error found. The nested lookups through const operator[] rely on
// the root check having already proved that each key exists and is an object.
Error checkDoc(const json& doc) {
  if (!doc.is_object()) return Error("gövde bir JSON nesnesi değil");
  if (Error e = fields(doc, "",
                       {{"surum", Kind::Text, true},
                        {"imza_surumu", Kind::Integer, true},
                        {"baslangic", Kind::Text, true},
                        {"sure_sn", Kind::Integer, true},
                        {"tamamlandi", Kind::Flag, true},
                        {"sistem", Kind::Object, true},
                        {"istatistik", Kind::Object, true},
                        {"fivem", Kind::Object, true},
                        {"moduller", Kind::List, true}}))
    return e;
  if (Error e = fields(doc["sistem"], "sistem",
                       {{"os", Kind::Text, true},
                        {"yonetici", Kind::Flag, true},
                        {"makine", Kind::Text, true},
                        {"dil", Kind::Text, true}}))
    return e;
  if (Error e = fields(doc["istatistik"], "istatistik",
                       {{"dosya_taranan", Kind::Integer, true},
                        {"hash_alinan", Kind::Integer, true},
                        {"suruculer", Kind::Integer, true},
                        {"calistirilan", Kind::Integer, true},
                        {"programlar", Kind::Integer, true},
                        {"islemler", Kind::Integer, true}}))
    return e;
  if (Error e = fields(doc["fivem"], "fivem",
                       {{"bulundu", Kind::Flag, true},
                        {"yol", Kind::Text, false},
                        {"gta_yolu", Kind::Text, false}}))
    return e;
  // The root check proved "moduller" is a list, so every index below rows.size() is in range; an
  // empty list passes.
  const json& rows = doc["moduller"];
  for (std::size_t i = 0; i < rows.size(); ++i) {
    std::string where = "moduller[" + std::to_string(i) + "]";
    if (!rows[i].is_object()) return Error("\"" + where + "\" nesne olmalı");
    if (Error e = fields(rows[i], where,
                         {{"ad", Kind::Text, true},
                          {"durum", Kind::Text, true},
                          {"not", Kind::Text, false},
                          {"sure_sn", Kind::Integer, true}}))
      return e;
    // get_ref is only reached after fields() has proved "durum" is text, so the reference cast
    // cannot throw here.
    const std::string& status = rows[i]["durum"].get_ref<const std::string&>();
    bool known = false;
    for (std::string_view w : kStatusWords) known = known || status == w;
    if (!known) return Error("\"" + where + ".durum\" tamam, kismi, hata ya da atlandi olmalı");
  }
  // "bulgular" is checked by hand because it may be null as well as a list. Null means no findings
  // and ends the check with success, which skips nothing because this is the last step.
  auto findings = doc.find("bulgular");
  if (findings == doc.end()) return Error("\"bulgular\" eksik");
  if (findings->is_null()) return Error();
  if (!findings->is_array()) return Error("\"bulgular\" liste ya da null olmalı");
  for (std::size_t i = 0; i < findings->size(); ++i) {
    std::string where = "bulgular[" + std::to_string(i) + "]";
    const json& f = (*findings)[i];
    if (!f.is_object()) return Error("\"" + where + "\" nesne olmalı");
    if (Error e = fields(f, where,
                         {{"imza", Kind::Text, true},
                          {"kaynak", Kind::Text, true},
                          {"deger", Kind::Text, true},
                          {"detay", Kind::Text, false},
                          {"silinmis", Kind::Flag, false},
                          {"zaman", Kind::Text, false}}))
      return e;
  }
  return Error();
}

// A report nests three levels deep; a body nested far deeper is no report,
// and is refused before the parser builds it.
constexpr int kMaxDepth = 16;

// Counts open brackets outside strings. Escapes are tracked, so "[[[" inside a string, or a \"
// within one, does not change the count. With kMaxDepth 16, the 17th unclosed '[' or '{' returns
// true. Surplus closing brackets only lower the count and are left for the parser to reject.
bool tooDeep(std::string_view body) {
  int depth = 0;
  bool inString = false, escaped = false;
  for (char c : body) {
    if (inString) {
      if (escaped)
        escaped = false;
      else if (c == '\\')
        escaped = true;
      else if (c == '"')
        inString = false;
    } else if (c == '"') {
      inString = true;
    } else if (c == '[' || c == '{') {
      if (++depth > kMaxDepth) return true;
    } else if (c == ']' || c == '}') {
      --depth;
    }
  }
  return false;
}

// Accepts exactly 16 lowercase hexadecimal characters; an uppercase letter or any other length is
// rejected.
bool isMachineID(const std::string& s) {
  if (s.size() != 16) return false;
  for (char c : s)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

}  // namespace

// Unlike checkReport it never fails: a body that does not parse gives an empty Summary. The
// machine is set only when it has the 16-hex form. The findings count includes entries that are
// not objects. Highest becomes the largest Agirlik among findings whose "imza" is found in `list`,
// and unknown ids add nothing.
Summary summarize(std::string_view body, const sig::Matcher& list) {
  Summary out;
  json doc = json::parse(body, nullptr, /*allow_exceptions=*/false);
  if (!doc.is_object()) return out;
  if (auto s = doc.find("sistem"); s != doc.end() && s->is_object()) {
    auto m = s->find("makine");
    if (m != s->end() && m->is_string() && isMachineID(m->get_ref<const std::string&>()))
      out.machine = m->get<std::string>();
  }
  if (auto f = doc.find("bulgular"); f != doc.end() && f->is_array()) {
    out.findings = static_cast<std::int64_t>(f->size());
    for (const json& one : *f) {
      if (!one.is_object()) continue;
      auto id = one.find("imza");
      if (id == one.end() || !id->is_string()) continue;
      if (const sig::Signature* sg = list.ByID(id->get_ref<const std::string&>()))
        out.highest = std::max(out.highest, sg->Agirlik);
    }
  }
  return out;
}

// The depth scan runs before the parse, so a deeply nested body never reaches the parser. A parse
// run without exceptions returns a discarded value on bad JSON, and every error carries the "rapor
// geçersiz: " prefix.
Error checkReport(std::string_view body) {
  if (tooDeep(body)) return Error("rapor geçersiz: iç içe geçme çok derin");
  json doc = json::parse(body, nullptr, /*allow_exceptions=*/false);
  if (doc.is_discarded()) return Error("rapor geçersiz: gövde JSON değil");
  if (Error e = checkDoc(doc)) return Error("rapor geçersiz: " + e.text());
  return Error();
}

}  // namespace ostriva::sunucu
