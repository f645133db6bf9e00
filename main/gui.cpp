#include "main/gui.h"

#include <cstdlib>
#include <optional>
#include <thread>
#include <utility>

#include "internal/api/api.h"
#include "internal/winsys/console.h"
#include "internal/winsys/elevate.h"
#include "internal/winsys/files.h"
#include "internal/winsys/inventory.h"
#include "internal/winsys/process.h"
#include "main/drivers.h"
#include "main/localfiles.h"

namespace ostriva {
namespace {

using namespace std::chrono_literals;

constexpr Clock::duration kHandoverLimit = 90s;
constexpr Clock::duration kHandoverPoll = 300ms;
// Time for the page to see the redirect before the parent stops answering.
constexpr Clock::duration kAfterRedirect = 2s;
// Without a window to watch, the parent cannot tell when the page has moved
// on; it stays a while so the page's next fetch still finds it.
constexpr Clock::duration kWithoutWatch = 10s;
// A page address is some 60 bytes; anything much longer is not one.
constexpr std::size_t kHandoverReadLimit = 4096;

}  // namespace

bool guiRP::AskSend() { return !offline; }

void guiRP::NotSent(const std::string& local) {
  u.Info("Test modu tamamlandı",
         "Bu uygulama bir sunucu adresiyle indirilmediği için hiçbir şey gönderilmedi ve sonuç "
         "gösterilmez. Gerçek taramalar için yetkilinin verdiği bağlantıdan indirilen uygulamayı "
         "kullan.",
         "Test raporu şuraya kaydedildi: " + local);
}

void guiRP::Notice(const std::string&) {}

void guiRP::Plan(const std::vector<std::string>& steps) { u.Plan(steps); }

void guiRP::Progress(std::int64_t files, Clock::duration elapsed, std::int64_t limitSeconds) {
  u.Progress(files, std::chrono::duration_cast<std::chrono::nanoseconds>(elapsed), limitSeconds);
}

bool guiRP::SendFailed(const std::string& reason, const std::string&) {
  u.Fail("Gönderilemedi", reason + " İnternetini kontrol edip tekrar dene.", "");
  return u.Wait({"tekrar", "kapat"}) == "tekrar";
}

void guiRP::Sending() { u.Stage("gonderim"); }

void guiRP::Sent(const std::string& code, const std::string& path) { u.Code(code, path); }

void guiRP::StepDone(const std::string& name, const std::string& status, const std::string& note,
                     Clock::duration took) {
  u.StepDone(name, status, note, std::chrono::duration_cast<std::chrono::nanoseconds>(took));
}

void guiRP::StepStart(const std::string& name) { u.StepStart(name); }

void guiRP::Summary(const model::Report& report, const sig::Matcher&) {
  // The findings are never shown, not even their number: the player sees
  // that a scan happened, the staff see what it found.
  if (!offline) return;
  const auto& st = report.Istatistik;
  gui::Summary s;
  s.Dosya = st.DosyaTaranan;
  s.Islem = st.Islemler;
  s.Program = st.Programlar;
  s.Calistirma = st.Calistirilan;
  s.Surucu = st.Suruculer;
  s.SureSn = report.SureSn;
  s.BulguSayi = 0;
  u.SetTest(s);
}

std::vector<std::string> elevatedArgs(const options& opts, std::int64_t minSeconds,
                                      const std::string& handover) {
  std::vector<std::string> args = {"--onayli", "--konsol=false", "--yonlendirme", handover};
  std::vector<std::string> rest = passedOnArgs(opts, minSeconds);
  args.insert(args.end(), rest.begin(), rest.end());
  return args;
}

std::string handoverPath(const std::string& tempDir, std::chrono::system_clock::time_point now) {
  auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(now.time_since_epoch()).count();
  return detail::join(tempDir, "otv-adres-" + std::to_string(ns) + ".txt");
}

bool isPageAddress(std::string_view text) {
  constexpr std::string_view kHead = "http://127.0.0.1:";
  if (!text.starts_with(kHead)) return false;
  text.remove_prefix(kHead.size());
  std::size_t digits = 0;
  unsigned port = 0;
  while (digits < text.size() && text[digits] >= '0' && text[digits] <= '9' && digits < 5) {
    port = port * 10 + static_cast<unsigned>(text[digits] - '0');
    ++digits;
  }
  if (digits == 0 || text[0] == '0' || port > 65535) return false;
  text.remove_prefix(digits);
  if (!text.starts_with("/t/")) return false;
  text.remove_prefix(3);
  if (text.size() != 33 || text.back() != '/') return false;
  for (char c : text.substr(0, 32)) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

guiWorld systemGuiWorld() {
  guiWorld w;
  w.newUI = [](bool heartbeat) -> Result<std::shared_ptr<gui::UI>> {
    auto made = gui::UI::New(kVersion, heartbeat);
    if (!made.ok()) return made.error();
    return std::shared_ptr<gui::UI>(std::move(made).value());
  };
  w.writeStdout = [](const std::string& s) {
    // From cmd a windowed program has no standard output of its own.
    winsys::AttachConsole();
    winsys::WriteStdout(s);
  };
  w.openWindow = [](const std::string& address) { return winsys::OpenAppWindow(address); };
  w.isAdmin = [] { return winsys::IsAdmin(); };
  w.elevate = [](const std::vector<std::string>& args) { return winsys::Elevate(args); };
  w.tempDir = [] { return winsys::tempDir(); };
  w.writeFile = [](const std::string& path, const std::string& content) {
    return detail::writeHandover(path, content);
  };
  w.readFile = [](const std::string& path) { return winsys::readFile(path, kHandoverReadLimit); };
  w.removeFile = [](const std::string& path) { winsys::removeFile(path); };
  w.wallNow = [] { return std::chrono::system_clock::now(); };
  w.now = [] { return Clock::now(); };
  w.sleep = [](Clock::duration d) { std::this_thread::sleep_for(d); };
  w.run = [](const std::string& base, bool admin, std::int64_t sure, reporter& rp) {
    return ostriva::run(base, admin, sure, rp);
  };
  return w;
}

namespace {

// Polls the hand-over file until the elevated copy's page address is there
// (which it then deletes) or the limit has passed (nullopt). Anything but
// our own kind of page address is left alone: the copy's rename replaces
// it, and the window is never sent to an address some other program put
// there.
std::optional<std::string> awaitCopy(const guiWorld& world, const std::string& handover) {
  Clock::time_point deadline = world.now() + kHandoverLimit;
  while (world.now() < deadline) {
    Result<std::string> got = world.readFile(handover);
    if (got.ok() && isPageAddress(got.value())) {
      world.removeFile(handover);
      return got.value();
    }
    world.sleep(kHandoverPoll);
  }
  return std::nullopt;
}

}  // namespace

int guiRun(const std::string& address, const options& opts, const guiWorld& world) {
  Result<std::shared_ptr<gui::UI>> made = world.newUI(!opts.pencereYok);
  if (!made.ok()) return 1;
  std::shared_ptr<gui::UI> ui = std::move(made).value();
  const std::string page = ui->URL();

  std::function<void()> wait;
  std::function<void()> cleanup = [] {};
  if (!opts.yonlendirme.empty()) {
    // This is the elevated copy: the parent's window comes to our page. The
    // address goes in whole or not at all, so the parent never reads half
    // of it; if it cannot be written the parent gives up after its limit.
    world.writeFile(opts.yonlendirme, page);
  } else if (opts.pencereYok) {
    world.writeStdout("OTV-ARAYUZ " + page + "\n");
  } else {
    Result<winsys::AppWindow> window = world.openWindow(page);
    if (!window.ok()) return 1;
    wait = window->wait;
    if (window->cleanup) cleanup = window->cleanup;
    if (wait) {
      // Closing the window closes the UI at once.
      std::thread([wait, ui] {
        wait();
        ui->Close();
      }).detach();
    }
  }
  auto end = [&](int code) {
    cleanup();
    return code;
  };
  // An information screen that stays until the page (or its closing) says
  // "kapat", then the end.
  auto closing = [&](std::string title, std::string message, int code) {
    ui->Info(std::move(title), std::move(message), "");
    ui->Wait({"kapat"});
    return end(code);
  };

  std::string base;
  if (!address.empty()) {
    Result<std::string> valid = api::ValidateBase(address);
    if (!valid.ok()) return closing("Sunucu adresi kullanılamaz", valid.error().text(), 2);
    base = valid.value();
  }
  const bool offline = base.empty();
  ui->SetOffline(offline);
  bool admin = world.isAdmin();
  ui->SetAdmin(admin);

  if (!opts.onayli) {
    ui->Stage("onay");
    if (ui->Wait({"kabul", "vazgec"}) != "kabul") {
      return closing("Tarama başlatılmadı",
                     "Hiçbir şey okunmadı ya da gönderilmedi. Pencereyi kapatabilirsin.", 0);
    }
    if (!admin) {
      ui->Stage("yetki");
      std::string handover = handoverPath(world.tempDir(), world.wallNow());
      // A refused prompt is no dead end: the scan runs here without rights,
      // as the page has told the player.
      if (!world.elevate(elevatedArgs(opts, enAz, handover))) {
        std::optional<std::string> copy = awaitCopy(world, handover);
        if (!copy) {
          return closing("Yönetici penceresi açılamadı",
                         "İzin verdiysen uygulamayı yeniden başlatıp tekrar dene.", 2);
        }
        ui->Redirect(*copy);
        world.sleep(kAfterRedirect);
        if (wait) {
          wait();
        } else {
          world.sleep(kWithoutWatch);
        }
        return end(0);
      }
    }
  }

  ui->Stage("tarama");
  // The run owns what it uses, so it may outlive this function: a scan still
  // going when the UI closes ends with the process, unfinished and unsent.
  // Its result code is not used: whether the run or the UI ends first, the
  // process ends only once the UI has closed, so the page can show the
  // outcome for as long as the player wants.
  std::thread([ui, base, admin, offline, sure = opts.sure, run = world.run] {
    guiRP rp(*ui, offline);
    run(base, admin, sure, rp);
  }).detach();
  ui->Done().wait();
  return end(0);
}

// NOLINTNEXTLINE(performance-unnecessary-value-param): the drivers own their copies
void guiMain(std::string address, options opts) {
  int code = guiRun(address, opts, systemGuiWorld());
  // A scan may still be running in its task; end without running the
  // static destructors under it.
  std::_Exit(code);
}

}  // namespace ostriva
