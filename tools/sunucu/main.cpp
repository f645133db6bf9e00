// ostriva-sunucu: the community's game server. See README ("Sunucu:
// yetkililer için") for its options and commands.
#include <sys/resource.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include "tools/sunucu/sunucu.h"

namespace {

using namespace ostriva::sunucu;

// Writes the message to stderr under the program's name and gives exit status 1, so commands and
// main can return its result directly.
int fail(const std::string& text) {
  std::fprintf(stderr, "ostriva-sunucu: %s\n", text.c_str());
  return 1;
}

// One line of the terminal without echo; from a pipe (scripts, tests) one
// line as it comes.
bool readSecret(const char* prompt, std::string& out) {
  // Echo is switched off only when stdin is a terminal; from a pipe no prompt is printed and the
  // line is read as it is.
  const bool tty = ::isatty(STDIN_FILENO) != 0;
  termios saved{};
  if (tty) {
    std::fputs(prompt, stderr);
    std::fflush(stderr);
    if (::tcgetattr(STDIN_FILENO, &saved) != 0) return false;
    termios quiet = saved;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
  }
  const bool ok = static_cast<bool>(std::getline(std::cin, out));
  // Echo is restored even when the read failed; the newline stands in for the Enter key the
  // terminal did not show.
  if (tty) {
    ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
    std::fputs("\n", stderr);
  }
  // A line ending in CRLF from a script would otherwise keep its carriage return: "parola1234\r"
  // becomes "parola1234".
  if (!out.empty() && out.back() == '\r') out.pop_back();
  return ok;
}

int addStaff(const Config& config, const std::string& name) {
  auto store = Store::open(config.database);
  if (!store.ok()) return fail(store.error().text());
  std::string password, again;
  if (!readSecret("Parola: ", password)) return fail("parola okunamadı");
  // The confirmation is asked for and compared only on a terminal; piped input supplies a single
  // line.
  if (::isatty(STDIN_FILENO) && !readSecret("Parola (yeniden): ", again))
    return fail("parola okunamadı");
  if (::isatty(STDIN_FILENO) && password != again) return fail("iki parola aynı değil");
  // size() counts bytes, so a password of multi-byte UTF-8 characters reaches 10 sooner than its
  // visible length.
  if (password.size() < 10) return fail("parola en az 10 karakter olmalı");
  const std::string hash = hashPassword(password);
  if (hash.empty()) return fail("parola özeti alınamadı (bellek yetmedi)");
  auto added = store.value()->addStaff(name, hash, nowUTC());
  if (!added.ok()) return fail(added.error().text());
  // A call that succeeded but added nothing means the name is already taken.
  if (!added.value()) return fail("bu adla bir yetkili zaten var: " + name);
  store.value()->log(nowUTC(), "komut satırı", "yetkili ekledi: " + name);
  std::printf("yetkili eklendi: %s\n", name.c_str());
  return 0;
}

// Every connection is a descriptor: the default soft limit of 1024 would
// be reached before the connection cap.
void raiseDescriptorLimit() {
  rlimit r{};
  if (::getrlimit(RLIMIT_NOFILE, &r) != 0) return;
  // Hard limit 4096 gives 4096, an unlimited hard limit gives 65536, and a soft limit already that
  // high is left alone.
  const rlim_t want = r.rlim_max == RLIM_INFINITY ? 65536 : std::min<rlim_t>(r.rlim_max, 65536);
  if (r.rlim_cur < want) {
    r.rlim_cur = want;
    ::setrlimit(RLIMIT_NOFILE, &r);
  }
}

}  // namespace

int main(int argc, char** argv) {
  ParseOutcome parsed = parseArgs(std::vector<std::string>(argv + 1, argv + argc));
  if (parsed.exit) {
    std::fputs(parsed.message.c_str(), parsed.exitCode == 0 ? stdout : stderr);
    return parsed.exitCode;
  }
  const Config& config = parsed.config;
  if (parsed.command == Command::AddStaff) return addStaff(config, parsed.operand);
  if (parsed.command == Command::Backup) {
    if (ostriva::Error e = backupDatabase(config.database, parsed.operand)) return fail(e.text());
    std::printf("yedek alındı: %s\n", parsed.operand.c_str());
    return 0;
  }
  raiseDescriptorLimit();
  auto store = Store::open(config.database);
  if (!store.ok()) return fail(store.error().text());
  Service service(config, *store.value());
  // start() settles the active signature list before listen(), so no request arrives before the
  // service has a list to answer with.
  if (ostriva::Error e = service.start()) return fail(e.text());
  Server server(config, service);
  if (ostriva::Error e = server.listen()) return fail(e.text());
  // An IPv6 address is bracketed in the printed URL: "::1" is shown as "[::1]".
  std::string host =
      config.address.find(':') != std::string::npos ? "[" + config.address + "]" : config.address;
  // port() reads the bound port back, so with --port 0 the line shows the port the system chose.
  std::printf("ostriva-sunucu dinliyor: %s://%s:%u (imza: %s, veritabanı: %s)\n",
              config.certificate.empty() ? "http" : "https", host.c_str(),
              static_cast<unsigned>(server.port()),
              config.signaturesFrom.empty() ? "gömülü liste" : config.signaturesFrom.c_str(),
              config.database.c_str());
  std::fflush(stdout);
  // Blocks until SIGINT or SIGTERM makes stop() end the context.
  server.run(/*signals=*/true);
  return 0;
}
