// The report: the one document that leaves the player's machine. Plain
// records filled by the scan run, and their JSON form in the two layouts the
// program writes (compact for the submission, indented for the local copy).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace ostriva::model {

struct System {
  std::string OS;
  bool Yonetici = false;
  std::string Makine;  // empty when no identifier could be formed; still written
  std::string Dil;

  friend bool operator==(const System&, const System&) = default;
};

struct Stats {
  std::int64_t DosyaTaranan = 0;
  std::int64_t HashAlinan = 0;
  std::int64_t Suruculer = 0;
  std::int64_t Calistirilan = 0;
  std::int64_t Programlar = 0;
  std::int64_t Islemler = 0;

  friend bool operator==(const Stats&, const Stats&) = default;
};

struct FiveM {
  bool Bulundu = false;
  std::string Yol;      // left out of the JSON form when empty
  std::string GTAYolu;  // left out of the JSON form when empty

  friend bool operator==(const FiveM&, const FiveM&) = default;
};

struct Module {
  std::string Ad;
  std::string Durum;
  std::string Not;  // left out of the JSON form when empty
  std::int64_t SureSn = 0;

  friend bool operator==(const Module&, const Module&) = default;
};

struct Finding {
  std::string Imza;
  std::string Kaynak;
  std::string Deger;
  std::string Detay;      // left out of the JSON form when empty
  bool Silinmis = false;  // written only when true
  std::string Zaman;      // left out of the JSON form when empty

  friend bool operator==(const Finding&, const Finding&) = default;
};

// A finding list that was never filled is written as null, one that was
// filled (even with nothing) as a list: the two states are kept apart here.
using FindingList = std::optional<std::vector<Finding>>;

struct Report {
  std::string Surum;
  std::int64_t ImzaSurumu = 0;
  std::string Baslangic;
  std::int64_t SureSn = 0;
  bool Tamamlandi = false;
  System Sistem;
  Stats Istatistik;
  model::FiveM FiveM;
  std::vector<Module> Moduller;  // always written as a list, even when empty
  FindingList Bulgular;          // null until filled

  friend bool operator==(const Report&, const Report&) = default;
};

enum class Layout {
  Compact,   // no white space between tokens
  Indented,  // one member or element per line, two spaces per level, ": "
};

// The report as UTF-8 JSON. Texts come from file and registry names, so they
// may hold anything: quote, backslash and control characters are escaped
// (\" \\ \b \f \n \r \t, the rest below U+0020 as \u00xx), every other
// character is written as it is (no HTML or non-ASCII escaping), and each
// maximal invalid UTF-8 sequence becomes one U+FFFD. Encoding never fails.
// No newline follows the closing brace.
std::string Encode(const Report& report, Layout layout);

}  // namespace ostriva::model
