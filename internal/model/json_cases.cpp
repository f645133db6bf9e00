// Writes encoded reports for the round-trip check (json_roundtrip.py):
//   model_json_cases DIR
// For each case NAME: NAME.compact.json, NAME.indented.json and NAME.fields,
// the record itself in a plain line form that needs no JSON to read:
//   s PATH HEX   a text, its raw bytes in hexadecimal
//   i PATH N     an integer
//   b PATH 0|1   a flag
//   n PATH       a finding list that was never filled
// PATH is the JSON key path, list elements by index ("bulgular.3.deger").
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "internal/model/model.h"
#include "internal/model/testreports.h"

namespace {

using namespace ostriva::model;

class Fields {
 public:
  void text(const std::string& path, const std::string& v) {
    static const char* const kHex = "0123456789abcdef";
    out_ += "s " + path + " ";
    for (unsigned char c : v) {
      out_ += kHex[c >> 4];
      out_ += kHex[c & 15];
    }
    out_ += "\n";
  }
  void integer(const std::string& path, std::int64_t v) {
    out_ += "i " + path + " " + std::to_string(v) + "\n";
  }
  void flag(const std::string& path, bool v) { out_ += "b " + path + (v ? " 1\n" : " 0\n"); }
  void null(const std::string& path) { out_ += "n " + path + "\n"; }
  const std::string& str() const { return out_; }

 private:
  std::string out_;
};

std::string describe(const Report& r) {
  Fields f;
  f.text("surum", r.Surum);
  f.integer("imza_surumu", r.ImzaSurumu);
  f.text("baslangic", r.Baslangic);
  f.integer("sure_sn", r.SureSn);
  f.flag("tamamlandi", r.Tamamlandi);
  f.text("sistem.os", r.Sistem.OS);
  f.flag("sistem.yonetici", r.Sistem.Yonetici);
  f.text("sistem.makine", r.Sistem.Makine);
  f.text("sistem.dil", r.Sistem.Dil);
  f.integer("istatistik.dosya_taranan", r.Istatistik.DosyaTaranan);
  f.integer("istatistik.hash_alinan", r.Istatistik.HashAlinan);
  f.integer("istatistik.suruculer", r.Istatistik.Suruculer);
  f.integer("istatistik.calistirilan", r.Istatistik.Calistirilan);
  f.integer("istatistik.programlar", r.Istatistik.Programlar);
  f.integer("istatistik.islemler", r.Istatistik.Islemler);
  f.flag("fivem.bulundu", r.FiveM.Bulundu);
  f.text("fivem.yol", r.FiveM.Yol);
  f.text("fivem.gta_yolu", r.FiveM.GTAYolu);
  f.integer("moduller.length", static_cast<std::int64_t>(r.Moduller.size()));
  for (std::size_t i = 0; i < r.Moduller.size(); ++i) {
    const Module& m = r.Moduller[i];
    const std::string p = "moduller." + std::to_string(i) + ".";
    f.text(p + "ad", m.Ad);
    f.text(p + "durum", m.Durum);
    f.text(p + "not", m.Not);
    f.integer(p + "sure_sn", m.SureSn);
  }
  if (!r.Bulgular) {
    f.null("bulgular");
    return f.str();
  }
  f.integer("bulgular.length", static_cast<std::int64_t>(r.Bulgular->size()));
  for (std::size_t i = 0; i < r.Bulgular->size(); ++i) {
    const Finding& g = (*r.Bulgular)[i];
    const std::string p = "bulgular." + std::to_string(i) + ".";
    f.text(p + "imza", g.Imza);
    f.text(p + "kaynak", g.Kaynak);
    f.text(p + "deger", g.Deger);
    f.text(p + "detay", g.Detay);
    f.flag(p + "silinmis", g.Silinmis);
    f.text(p + "zaman", g.Zaman);
  }
  return f.str();
}

// Texts that file and registry names can carry: every control character,
// JSON's own delimiters, and invalid UTF-8 of each kind.
const std::vector<std::string> kHostile = {
    std::string("\x00\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0a\x0b\x0c\x0d\x0e\x0f", 16),
    "\x10\x11\x12\x13\x14\x15\x16\x17\x18\x19\x1a\x1b\x1c\x1d\x1e\x1f\x7f",
    "\"\\/\"\\\\\"",
    "C:\\Users\\\xff\xfe\\a.exe",            // lone invalid bytes
    "ad\xe2\x82",                            // truncated at the very end
    "\xf0\x9f\x98x\xe2x\xc3",                // truncated in the middle
    "\xc0\xaf\xc1\xbf\xe0\x80\xaf",          // overlong forms
    "\xed\xa0\x80\xed\xbf\xbf",              // encoded surrogates
    "\xf4\x90\x80\x80\xf8\x88\x80\x80\x80",  // beyond U+10FFFF, five-byte form
    "\x80\xbf\x80",                          // continuation bytes alone
    "\xef\xbb\xbf"
    "BOM \u2028\u2029 <script>&amp;",
    "İstanbul ığüşöç ΣΑΣ 😀 \xf0\x9f\x98\x80",
};

Report hostile() {
  Report r = ostriva::model::testing::fullReport();
  std::size_t k = 0;
  auto next = [&] { return kHostile[k++ % kHostile.size()]; };
  r.Surum = next();
  r.Baslangic = next();
  r.Sistem = {next(), false, next(), next()};
  r.FiveM = {false, next(), next()};
  for (Module& m : r.Moduller) {
    m.Ad = next();
    m.Not = next();
  }
  for (std::size_t i = 0; i < kHostile.size(); ++i) {
    r.Bulgular->push_back({next(), next(), next(), next(), i % 2 == 0, next()});
  }
  return r;
}

// Megabyte values and many rows: nothing is cut and nothing fails.
Report large() {
  Report r = ostriva::model::testing::fullReport();
  std::string big;
  while (big.size() < (3u << 20)) {
    for (const std::string& h : kHostile) big += h;
  }
  std::string invalid(1u << 20, '\xff');
  r.Sistem.OS = big;
  r.FiveM.Yol = invalid;
  r.ImzaSurumu = INT64_MIN;
  r.SureSn = INT64_MAX;
  for (int i = 0; i < 3000; ++i) {
    r.Bulgular->push_back({"imza-" + std::to_string(i), "dosya", "C:\\x\\" + std::to_string(i),
                           i % 7 == 0 ? "" : "d", i % 3 == 0, ""});
  }
  r.Bulgular->push_back({"buyuk", "dosya", big, invalid + big, true, ""});
  return r;
}

// Random bytes in every text, from a fixed seed so that a failure repeats.
Report randomBytes() {
  std::mt19937_64 rng(20240517);
  auto text = [&] {
    std::string s(rng() % 48, '\0');
    for (char& c : s) {
      const auto roll = rng() % 8;
      // Mostly bytes from the upper half, where invalid UTF-8 lives.
      c = static_cast<char>(roll < 5 ? 0x80 + rng() % 0x80 : rng() % 0x80);
    }
    return s;
  };
  Report r;
  r.Surum = text();
  r.Sistem.Dil = text();
  r.Moduller.push_back({text(), text(), text(), static_cast<std::int64_t>(rng())});
  r.Bulgular.emplace();
  for (int i = 0; i < 500; ++i) {
    r.Bulgular->push_back({text(), text(), text(), text(), rng() % 2 == 0, text()});
  }
  return r;
}

bool writeFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: model_json_cases DIR\n");
    return 2;
  }
  const std::string dir = argv[1];
  Report filledEmpty;
  filledEmpty.Bulgular.emplace();
  const std::pair<const char*, Report> cases[] = {
      {"full", ostriva::model::testing::fullReport()},
      {"empty", Report{}},
      {"filled-empty", filledEmpty},
      {"hostile", hostile()},
      {"large", large()},
      {"random", randomBytes()},
  };
  for (const auto& [name, report] : cases) {
    const std::string base = dir + "/" + name;
    if (!writeFile(base + ".compact.json", Encode(report, Layout::Compact)) ||
        !writeFile(base + ".indented.json", Encode(report, Layout::Indented)) ||
        !writeFile(base + ".fields", describe(report))) {
      std::fprintf(stderr, "cannot write %s\n", base.c_str());
      return 1;
    }
  }
  return 0;
}
