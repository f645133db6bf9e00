#include "main/entry.h"

#include "internal/sig/sig.h"
#include "internal/winsys/console.h"
#include "internal/winsys/process.h"
#include "internal/winsys/registry.h"
#include "main/drivers.h"
#include "main/options.h"
#include "main/slot.h"

namespace ostriva {

int entry(const std::vector<std::string>& args) {
  ParseOutcome parsed = parseArgs(args);
  if (parsed.exit) {
    // A windowed program has no console of its own: show the message in the
    // one the user typed the command into.
    winsys::AttachConsole();
    winsys::WriteStderr(parsed.message);
    return parsed.exitCode;
  }
  enAz = parsed.args.enAz;
  options opts = parsed.args.opts;
  const std::string env = winsys::Getenv("OSTRIVA_SUNUCU");
  // The program's own file is read only when neither the option nor the
  // environment has decided.
  std::string address = resolveAddress(
      opts.sunucu, env, opts.sunucu.empty() && env.empty() ? embeddedURL() : std::string());
  if (parsed.args.bilgi) {
    winsys::AttachConsole();
    winsys::WriteStdout(versionLine(address, sig::Default().Version()));
    return 0;
  }
  // What an elevated copy must be told: it starts with a fresh environment,
  // and may run as another account than the player's.
  opts.sunucu = addressToPassOn(opts.sunucu, env);
  if (opts.kullanici.empty()) opts.kullanici = winsys::currentUserSid();
  winsys::readHistoryOf(opts.kullanici);
  if (opts.konsol) consoleMain(address, opts);
  guiMain(address, opts);
}

}  // namespace ostriva
