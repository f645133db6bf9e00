/*
 * Runs the page server for the UI on loopback. New opens a listener on a port the system picks,
 * draws a 16-byte token from the tuning's random source, fills the shared Core, starts the Server
 * and, if asked, the heartbeat watch, then runs one io_context on two threads. The driver's
 * setters change Core's state under its lock, and Wait pops actions from Core's queue. Close, the
 * watch and Core's closeSoon all lead to close, which runs once: it marks the state finished,
 * fulfils Done, closes the queue, stops the watch and starts the server's shutdown after
 * closeDelay.
 */
#include <algorithm>
#include <array>
#include <atomic>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>

#include "internal/gui/gui.h"
#include "internal/gui/handler.h"
#include "internal/gui/server.h"

namespace ostriva::gui {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

namespace {
// Threads that run the server's tasks: requests, the heartbeat watch, the
// closing.
constexpr int kThreads = 2;
}  // namespace

struct UI::Impl {
  // The watch timer sits on a strand, so its handler and the cancel that close posts to it run one
  // at a time across the two threads.
  explicit Impl(Tuning t)
      : tuning(std::move(t)),
        done(donePromise.get_future().share()),
        watchTimer(asio::make_strand(ioc)),
        closeTimer(ioc) {}

  ~Impl() {
    // Stopping ioc makes each run() return without running the handlers still queued. The threads
    // are joined before any member is destroyed, since those handlers use the members.
    ioc.stop();
    for (std::thread& t : threads) t.join();
  }

  void close() {
    // call_once makes a second Close, a late heartbeat timeout or a posted closeSoon do nothing.
    std::call_once(once, [this] {
      {
        std::lock_guard lock(core.mu);
        // Set under the state lock, so the state document reports finished from now on.
        core.st.Bitti = true;
      }
      // Lets a watch handler that is already queued return without rearming.
      closed = true;
      donePromise.set_value();
      // Once the queue is closed, pop gives nothing, so every blocked or later Wait returns
      // "kapat", even while actions are still queued.
      core.actions.close();
      // Posted to the timer's strand rather than called here, because close can run on a thread
      // outside that strand.
      asio::post(watchTimer.get_executor(), [this] { watchTimer.cancel(); });
      closeTimer.expires_after(tuning.closeDelay);
      // The server keeps answering for closeDelay. A cancelled wait (ec set) skips the shutdown,
      // which gives open requests shutdownGrace.
      closeTimer.async_wait([this](boost::system::error_code ec) {
        if (!ec) srv->shutdown(tuning.shutdownGrace);
      });
    });
  }

  // The heartbeat watch: closes the UI once the page has been silent for
  // longer than beatWait (exactly beatWait is still alive).
  void watch() {
    // Each round rearms for beatEvery. With beatEvery at 50 ms and beatWait at 600 ms, a silent
    // page is closed on roughly the thirteenth check.
    watchTimer.expires_after(tuning.beatEvery);
    watchTimer.async_wait([this](boost::system::error_code ec) {
      // ec is set when close cancels the timer; closed covers a timer that fired before the cancel
      // arrived.
      if (ec || closed) return;
      Clock::duration silent;
      {
        std::lock_guard lock(core.mu);
        // New sets beat to the creation time, so silence is counted from creation until the first
        // refresh.
        silent = Clock::now() - core.beat;
      }
      if (silent > tuning.beatWait) return close();
      watch();
    });
  }

  Core core;  // the lock, the state, the token, the port and the action queue
  Tuning tuning;
  std::promise<void> donePromise;
  std::shared_future<void> done;
  std::once_flag once;
  std::atomic<bool> closed{false};

  // Everything below runs on ioc; it is declared after the parts that its
  // pending tasks refer to, so it goes first.
  asio::io_context ioc;
  // Optional because the Server is built in New, only after the listener is open and Core is
  // filled.
  std::optional<Server> srv;
  asio::steady_timer watchTimer;
  asio::steady_timer closeTimer;
  std::vector<std::thread> threads;
};

namespace {
// Two lowercase hex digits per byte, high nibble first: 0xF0 gives "f0", so 16 bytes give 32
// characters.
std::string hex(std::span<const std::byte> bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (std::byte b : bytes) {
    auto v = static_cast<unsigned>(b);
    out.push_back(kDigits[v >> 4]);
    out.push_back(kDigits[v & 0xF]);
  }
  return out;
}
}  // namespace

Result<std::unique_ptr<UI>> UI::New(std::string_view version, bool heartbeat, Tuning tuning) {
  auto impl = std::make_unique<Impl>(std::move(tuning));

  tcp::acceptor ln(asio::make_strand(impl->ioc));
  // Port 0 lets the system pick a free port; the real one is read back from local_endpoint.
  const tcp::endpoint where(asio::ip::address_v4::loopback(), 0);
  boost::system::error_code ec;
  ln.open(where.protocol(), ec);
#if defined(_WIN32)
  // Otherwise another program could bind the same address with
  // SO_REUSEADDR and take over the page's connections.
  using exclusive = asio::detail::socket_option::boolean<SOL_SOCKET, SO_EXCLUSIVEADDRUSE>;
  if (!ec) ln.set_option(exclusive(true), ec);
#endif
  // Each step runs only if every earlier one succeeded, so ec holds the first failure.
  if (!ec) ln.bind(where, ec);
  if (!ec) ln.listen(asio::socket_base::max_listen_connections, ec);
  tcp::endpoint bound;
  if (!ec) bound = ln.local_endpoint(ec);
  if (ec) return Error("yerel arayüz sunucusu açılamadı: " + ec.message());

  std::array<std::byte, 16> raw{};
  // On failure New returns with the source's error as the cause; no server or thread has been
  // started yet.
  if (Error e = impl->tuning.random(raw)) {
    return Error("rastgele sayı alınamadı: " + e.text(), e);  // ln closes on the way out
  }

  Core& core = impl->core;
  core.token = hex(raw);
  core.port = bound.port();
  core.beat = Clock::now();
  core.st.Surum = std::string(version);
  Impl* p = impl.get();
  // Posts close onto ioc, so the caller returns at once and close runs later on one of the ioc
  // threads.
  core.closeSoon = [p] { asio::post(p->ioc, [p] { p->close(); }); };

  impl->srv.emplace(impl->ioc, std::move(ln), core, impl->tuning.headerTimeout,
                    impl->tuning.requestTimeout);
  impl->srv->start();
  if (heartbeat) impl->watch();
  // Both threads run the same ioc until ~Impl stops it.
  for (int i = 0; i < kThreads; ++i) impl->threads.emplace_back([p] { p->ioc.run(); });
  return std::unique_ptr<UI>(new UI(std::move(impl)));
}

UI::UI(std::unique_ptr<Impl> i) : impl(std::move(i)) {}
UI::~UI() = default;

std::string UI::URL() const {
  return "http://127.0.0.1:" + std::to_string(impl->core.port) + "/t/" + impl->core.token + "/";
}

std::shared_future<void> UI::Done() const { return impl->done; }

void UI::Close() { impl->close(); }

// Actions not in choices are dropped and the next one is popped. "kapat", or a closed queue, ends
// the loop whatever the choices.
std::string UI::Wait(const std::vector<std::string>& choices) {
  while (true) {
    std::optional<std::string> a = impl->core.actions.pop();
    if (!a || *a == "kapat") return "kapat";
    if (std::find(choices.begin(), choices.end(), *a) != choices.end()) return *a;
  }
}

void UI::update(const std::function<void(State&)>& change) {
  // Every setter goes through here, so each change runs whole under core.mu.
  std::lock_guard lock(impl->core.mu);
  change(impl->core.st);
}

void UI::Stage(std::string stage) {
  update([&](State& st) { st.Asama = std::move(stage); });
}

void UI::Info(std::string title, std::string message, std::string line) {
  ending("son", std::move(title), std::move(message), std::move(line));
}

void UI::Fail(std::string title, std::string message, std::string line) {
  ending("hata", std::move(title), std::move(message), std::move(line));
}

// Stage, title, message and log line are set together; an empty text replaces an earlier one.
void UI::ending(std::string_view stage, std::string title, std::string message, std::string line) {
  update([&](State& st) {
    st.Asama = stage;
    st.Baslik = std::move(title);
    st.Mesaj = std::move(message);
    st.Kayit = std::move(line);
  });
}

void UI::Code(std::string code, std::string line) {
  update([&](State& st) {
    st.Asama = "kod";
    st.Kod = std::move(code);
    st.Kayit = std::move(line);
  });
}

void UI::Redirect(std::string address) {
  update([&](State& st) {
    st.Asama = "yonlendir";
    st.Yonlendir = std::move(address);
  });
}

void UI::SetAdmin(bool admin) {
  update([&](State& st) { st.Yonetici = admin; });
}

void UI::SetOffline(bool offline) {
  update([&](State& st) { st.Cevrimdisi = offline; });
}

void UI::SetTest(Summary summary) {
  update([&](State& st) { st.Test = summary; });
}

void UI::Plan(const std::vector<std::string>& names) {
  update([&](State& st) { plan(st, names); });
}

void UI::StepStart(std::string_view name) {
  update([&](State& st) { stepStart(st, name); });
}

void UI::StepDone(std::string_view name, std::string_view status, std::string_view note,
                  std::chrono::nanoseconds elapsed) {
  update([&](State& st) { stepDone(st, name, status, note, elapsed); });
}

void UI::Progress(std::int64_t files, std::chrono::nanoseconds elapsed, std::int64_t budgetSec) {
  update([&](State& st) { progress(st, files, elapsed, budgetSec); });
}

}  // namespace ostriva::gui
