/*
 * Runs the console mode of the scanner and prints its course. consoleRun prepares the console
 * through a consoleWorld, picks colour from NO_COLOR and TERM, shows the banner and validates the
 * server address. It then asks for consent unless it was already given and offers elevation,
 * before handing the normalised address to world.run together with a consoleRP. consoleRP turns
 * each reporter callback into ui lines and keeps no state; its step callbacks tell steps apart
 * only by comparing names with two fixed step titles. format, group and shortLocalTime build the
 * text of those lines, and consoleMain ends the process with consoleRun's status.
 */
#include "main/console.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string_view>
#include <thread>

#include "internal/api/api.h"
#include "internal/ui/ui.h"
#include "internal/winsys/console.h"
#include "internal/winsys/elevate.h"
#include "internal/winsys/inventory.h"
#include "internal/winsys/timetext.h"
#include "main/drivers.h"

namespace ostriva {
namespace {

// These are compared by value in StepStart and StepDone; a step whose name differs from them by
// any byte gets the generic handling, so its start is silent and no progress line is wiped.
constexpr std::string_view kSignatureStep = "İmza listesi";
constexpr std::string_view kFileStep = "Disklerdeki dosyalar";
// Summary lists at most this many findings and counts the rest in one line: with 30 findings, 25
// are shown and "... ve 5 bulgu daha" follows.
constexpr std::size_t kShownFindings = 25;

// The first snprintf, with a null buffer, only measures; the second writes into a buffer one byte
// longer for the terminating NUL, which the resize then drops. A format error (negative count) and
// an empty result both give "".
std::string format(const char* fmt, auto... args) {
  int n = std::snprintf(nullptr, 0, fmt, args...);
  if (n <= 0) return {};
  std::string out(static_cast<std::size_t>(n) + 1, '\0');
  std::snprintf(out.data(), out.size(), fmt, args...);
  out.resize(static_cast<std::size_t>(n));
  return out;
}

// Called before each return except the hand-off after a started elevation, so when bekle is set
// the pause is the last thing this mode does.
void pauseIf(bool bekle) {
  if (bekle) ui::Pause("");
}

}  // namespace

std::string group(std::int64_t n) {
  // Through the unsigned magnitude so that the lowest value has digits too.
  std::uint64_t mag = n < 0 ? 0 - static_cast<std::uint64_t>(n) : static_cast<std::uint64_t>(n);
  std::string digits = std::to_string(mag);
  std::string out;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    // A dot goes before each digit that starts a group of three counted from the right: for
    // "1234567" (size 7) that happens at i=1 and i=4, giving 1.234.567.
    if (i > 0 && (digits.size() - i) % 3 == 0) out.push_back('.');
    out.push_back(digits[i]);
  }
  // The sign is added only after grouping, so it never counts as a digit.
  return n < 0 ? "-" + out : out;
}

std::vector<std::string> relaunchArgs(const options& opts, std::int64_t minSeconds) {
  // --onayli comes first, so the elevated instance skips both the consent question and the
  // elevation offer in consoleRun; passedOnArgs then adds whatever differs in the options and
  // minSeconds.
  std::vector<std::string> args = {"--onayli", "--konsol"};
  std::vector<std::string> rest = passedOnArgs(opts, minSeconds);
  args.insert(args.end(), rest.begin(), rest.end());
  return args;
}

bool colorWanted(const char* noColor, const char* term) {
  if (noColor != nullptr && noColor[0] != '\0') return false;
  // Only an exact, case-sensitive "dumb" turns colour off; "Dumb" or "dumb2" leave it on.
  if (term != nullptr && std::string_view(term) == "dumb") return false;
  return true;
}

bool consoleRP::AskSend() { return ui::AskSend(); }

void consoleRP::NotSent(const std::string& local) {
  ui::Line("Rapor gönderilmedi. Kendi kopyan: " + local);
  ui::Line("Yetkili taramayı tamamlamanı isteyebilir.");
}

void consoleRP::Notice(const std::string& text) { ui::Line("    " + ui::Yellow(text)); }

void consoleRP::Plan(const std::vector<std::string>&) {}

void consoleRP::Progress(std::int64_t files, Clock::duration elapsed, std::int64_t limitSeconds) {
  // Elapsed time is truncated to whole seconds and split into minutes and seconds with no cap on
  // minutes, so 3725 s prints as 62:05. The casts to long long match the %lld conversions.
  auto secs =
      static_cast<long long>(std::chrono::duration_cast<std::chrono::seconds>(elapsed).count());
  auto limit = static_cast<long long>(limitSeconds);
  ui::Progress(format("Dosyalar taranıyor...  %s dosya  •  %02lld:%02lld / en fazla %02lld:%02lld",
                      group(files).c_str(), secs / 60, secs % 60, limit / 60, limit % 60));
}

bool consoleRP::SendFailed(const std::string& reason, const std::string& local) {
  ui::Line(ui::Red("Rapor gönderilemedi:") + " " + reason);
  ui::Line("Rapor bilgisayarına kaydedildi: " + local);
  ui::Line("İnternetini kontrol edip uygulamayı tekrar çalıştır veya yetkiliye haber ver.");
  // Never again from here: a player at a console is told what to do instead.
  return false;
}

void consoleRP::Sending() { ui::Line("Rapor gönderiliyor..."); }

void consoleRP::Sent(const std::string& code, const std::string& path) {
  // The code is always shown; the path line appears only when a path was given.
  ui::Code(code);
  if (!path.empty()) ui::Line(ui::Dim("  Kod ayrıca şu dosyaya yazıldı: " + path));
}

void consoleRP::StepDone(const std::string& name, const std::string& status,
                         const std::string& note, Clock::duration took) {
  // The signature step prints only its start line from StepStart and no result line.
  if (name == kSignatureStep) return;
  // The progress line has no line end of its own; it is wiped before the
  // result takes its place.
  if (name == kFileStep) ui::Progress("");
  ui::StepResult(name, status, note, std::chrono::duration_cast<std::chrono::nanoseconds>(took));
}

void consoleRP::StepStart(const std::string& name) {
  // Only the signature step announces its start; every other step prints nothing until StepDone.
  if (name == kSignatureStep) ui::Step("İmza listesi indiriliyor");
}

std::string shortLocalTime(std::string_view utc) {
  // Exactly the report's form: YYYY-MM-DDTHH:MM:SSZ.
  constexpr std::string_view kShape = "dddd-dd-ddTdd:dd:ddZ";
  // Length and character shape are checked first, so the fixed offsets num reads below always land
  // on digits.
  if (utc.size() != kShape.size()) return "";
  for (std::size_t i = 0; i < kShape.size(); ++i) {
    const bool digit = utc[i] >= '0' && utc[i] <= '9';
    if (kShape[i] == 'd' ? !digit : utc[i] != kShape[i]) return "";
  }
  auto num = [&](std::size_t at, std::size_t len) {
    int n = 0;
    for (std::size_t i = at; i < at + len; ++i) n = n * 10 + (utc[i] - '0');
    return n;
  };
  using namespace std::chrono;
  const year_month_day ymd{year(num(0, 4)), month(static_cast<unsigned>(num(5, 2))),
                           day(static_cast<unsigned>(num(8, 2)))};
  // year_month_day::ok rejects dates such as 30 February. Hours, minutes and seconds are
  // range-checked by hand, so "T24:00:00Z" is refused rather than rolled over to the next day.
  if (!ymd.ok() || num(11, 2) > 23 || num(14, 2) > 59 || num(17, 2) > 59) return "";
  const sys_seconds at =
      sys_days(ymd) + hours(num(11, 2)) + minutes(num(14, 2)) + seconds(num(17, 2));
  std::tm tm{};
  // The UTC instant, as seconds since the epoch, is converted to the local zone; a failed
  // conversion gives "". Under a zone three hours east, 2024-12-31T22:30:00Z becomes 01.01.2025
  // 01:30.
  if (!winsys::localTime(at.time_since_epoch().count(), &tm)) return "";
  char buf[64];
  std::snprintf(buf, sizeof buf, "%02d.%02d.%04d %02d:%02d", tm.tm_mday, tm.tm_mon + 1,
                tm.tm_year + 1900, tm.tm_hour, tm.tm_min);
  return buf;
}

void consoleRP::Summary(const model::Report& report, const sig::Matcher& matcher) {
  const auto& st = report.Istatistik;
  ui::Blank();
  ui::Line(
      format("%s %s dosya, %lld işlem, %lld program, %lld çalıştırma kaydı, %lld "
             "sürücü/hizmet incelendi (%lld sn).",
             ui::Bold("Özet:").c_str(), group(st.DosyaTaranan).c_str(),
             static_cast<long long>(st.Islemler), static_cast<long long>(st.Programlar),
             static_cast<long long>(st.Calistirilan), static_cast<long long>(st.Suruculer),
             static_cast<long long>(report.SureSn)));
  // The warning shows when either the scan did not finish or the process lacked administrator
  // rights.
  if (!report.Tamamlandi || !report.Sistem.Yonetici) {
    ui::Line(ui::Yellow(
        "Dikkat: tarama tam bitmedi veya yönetici izni yok; rapor 'eksik' olarak işaretlenecek."));
  }
  // The printed list and its count come from this ordered copy, not from report.Bulgular directly.
  std::vector<model::Finding> findings = sortedFindings(report, matcher);
  if (findings.empty()) {
    ui::Line(ui::Green("Bilinen hile izi bulunmadı."));
    ui::Blank();
    return;
  }
  ui::Blank();
  ui::Line(ui::Bold("Rapora eklenecek bulgular") + " (" + std::to_string(findings.size()) + ")");
  for (std::size_t i = 0; i < findings.size() && i < kShownFindings; ++i) {
    const auto& f = findings[i];
    // An identifier the matcher does not know (ByID gives null) is shown as the raw identifier.
    const sig::Signature* s = matcher.ByID(f.Imza);
    ui::Line("  " + ui::Red("•") + " " + (s != nullptr ? s->Ad : f.Imza));
    // The source's own time, where it keeps one: when the program last ran
    // or the file was last changed.
    const std::string when = shortLocalTime(f.Zaman);
    // The time is appended only when shortLocalTime accepts Zaman; a time in any other form leaves
    // the value on its own.
    ui::Line("    " + ui::Dim(when.empty() ? f.Deger : f.Deger + "  (" + when + ")"));
  }
  if (findings.size() > kShownFindings) {
    ui::Line(format("  ... ve %zu bulgu daha", findings.size() - kShownFindings));
  }
  ui::Blank();
}

consoleWorld systemConsoleWorld() {
  consoleWorld w;
  w.attach = [] { winsys::AttachOrOpenConsole(); };
  w.enable = [] { winsys::EnableConsole(); };
  w.setTitle = [](const std::string& t) { winsys::SetTitle(t); };
  // This is the C library's pointer, null when the variable is unset, which colorWanted treats as
  // unset.
  w.getenv = [](const char* name) -> const char* { return std::getenv(name); };
  w.isAdmin = [] { return winsys::IsAdmin(); };
  w.elevate = [](const std::vector<std::string>& args) { return winsys::Elevate(args); };
  w.sleep = [](Clock::duration d) { std::this_thread::sleep_for(d); };
  w.run = [](const std::string& base, bool admin, std::int64_t sure, reporter& rp) {
    return ostriva::run(base, admin, sure, rp);
  };
  return w;
}

int consoleRun(const std::string& address, const options& opts, const consoleWorld& world) {
  // attach and enable run before anything is printed, so the banner and every later line go to the
  // console prepared here.
  world.attach();
  world.enable();
  ui::Color = colorWanted(world.getenv("NO_COLOR"), world.getenv("TERM"));
  world.setTitle("Ostriva");
  ui::Banner(kVersion);

  if (address.empty()) {
    ui::Line(ui::Red("Bu uygulamanın hangi sunucuya bağlanacağı belli değil."));
    ui::Line("Lütfen uygulamayı yetkilinin verdiği indirme bağlantısından tekrar indir.");
    pauseIf(opts.bekle);
    return 2;
  }
  Result<std::string> base = api::ValidateBase(address);
  if (!base.ok()) {
    ui::Line(ui::Red("Sunucu adresi kullanılamaz:") + " " + base.error().text());
    pauseIf(opts.bekle);
    return 2;
  }

  // Consent is asked only on a first launch; an instance started with --onayli goes straight to
  // the administrator check.
  if (!opts.onayli) {
    if (!ui::Consent()) {
      ui::Line("Tarama başlatılmadı. Hiçbir şey okunmadı ya da gönderilmedi.");
      pauseIf(opts.bekle);
      return 0;
    }
    ui::Blank();
  }

  bool admin = world.isAdmin();
  // A re-launched instance comes with consent given; it never offers
  // elevation again, so a refused prompt cannot loop.
  if (!admin && !opts.onayli) {
    ui::Line("Tarama için yönetici izni gerekir (kayıt defteri ve çalıştırma geçmişi için).");
    ui::Line("Windows bir izin penceresi açacak; " + ui::Bold("Evet") +
             " de. Bu uygulama yeni bir pencerede devam edecek.");
    // elevate gives an Error that tests false on success. A started elevated instance ends this
    // one with 0 and no pause, while a refused or failed elevation falls through to a scan without
    // administrator rights.
    if (!world.elevate(relaunchArgs(opts, enAz))) {
      // The new window needs a moment before this one disappears.
      world.sleep(std::chrono::seconds(2));
      return 0;
    }
    ui::Line(
        ui::Yellow("Yönetici izni verilmedi. Tarama kısıtlı devam edecek; rapor 'eksik "
                   "tarama' olarak işaretlenir."));
    ui::Blank();
  }

  consoleRP rp;
  // The run's own status becomes the exit status; the pause, when asked for, comes only after the
  // scan and its report.
  int code = world.run(base.value(), admin, opts.sure, rp);
  pauseIf(opts.bekle);
  return code;
}

// The drivers own their copies of the address and the options record.
// NOLINTNEXTLINE(performance-unnecessary-value-param)
void consoleMain(std::string address, options opts) {
  // std::exit ends the process here, so consoleMain never returns to its caller.
  std::exit(consoleRun(address, opts, systemConsoleWorld()));
}

}  // namespace ostriva
