// The state document that the page fetches again and again, the changes the
// driver and the window reporter make to it, and the table of which actions
// the page may post in which stage. Plain data: the UI server guards one
// State with its lock and applies these changes under it.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ostriva::gui {

// One row of the step list.
struct Step {
  std::string Ad;
  std::string Durum;
  std::string Not;  // left out of the JSON form when empty
  std::int64_t Sn = 0;

  friend bool operator==(const Step&, const Step&) = default;
};

// The counters shown at the end of a test-mode run; all always written.
struct Summary {
  std::int64_t Dosya = 0;
  std::int64_t Islem = 0;
  std::int64_t Program = 0;
  std::int64_t Calistirma = 0;
  std::int64_t Surucu = 0;
  std::int64_t SureSn = 0;
  std::int64_t BulguSayi = 0;

  friend bool operator==(const Summary&, const Summary&) = default;
};

struct State {
  std::string Asama = "onay";
  std::string Surum;
  bool Yonetici = false;
  std::optional<std::vector<Step>> Adimlar;  // null until the first Plan
  std::int64_t Dosya = 0;
  std::int64_t GecenSn = 0;
  std::int64_t ButceSn = 0;
  std::optional<Summary> Test;  // left out when absent
  std::string Kod;              // this and the next four: left out when empty
  std::string Kayit;
  std::string Baslik;
  std::string Mesaj;
  std::string Yonlendir;
  bool Cevrimdisi = false;
  bool Bitti = false;

  friend bool operator==(const State&, const State&) = default;
};

// The compact JSON form, members in declaration order, no trailing line
// break. Texts that are not valid UTF-8 come out with U+FFFD in place of the
// bad bytes, so encoding never fails.
std::string encode(const State& st);

// The step-list changes. Durations are cut to whole seconds.
void plan(State& st, const std::vector<std::string>& names);
void stepStart(State& st, std::string_view name);
void stepDone(State& st, std::string_view name, std::string_view status, std::string_view note,
              std::chrono::nanoseconds elapsed);
void progress(State& st, std::int64_t files, std::chrono::nanoseconds elapsed,
              std::int64_t budgetSec);

// Whether the page may post `action` while the stage is `stage` (both
// compared byte for byte; a stage without a row accepts nothing).
bool accepts(std::string_view stage, std::string_view action);

}  // namespace ostriva::gui
