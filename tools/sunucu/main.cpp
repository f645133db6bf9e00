// ostriva-sunucu: the reference game server. See README ("Reference
// server") for its options.
#include <cstdio>
#include <string>
#include <vector>

#include "tools/sunucu/sunucu.h"

int main(int argc, char** argv) {
  using namespace ostriva::sunucu;
  ParseOutcome parsed = parseArgs(std::vector<std::string>(argv + 1, argv + argc));
  if (parsed.exit) {
    std::fputs(parsed.message.c_str(), parsed.exitCode == 0 ? stdout : stderr);
    return parsed.exitCode;
  }
  const Config& config = parsed.config;
  auto store = Store::open(config.database);
  if (!store.ok()) {
    std::fprintf(stderr, "ostriva-sunucu: %s\n", store.error().text().c_str());
    return 1;
  }
  Server server(config, *store.value());
  if (ostriva::Error e = server.listen()) {
    std::fprintf(stderr, "ostriva-sunucu: %s\n", e.text().c_str());
    return 1;
  }
  std::string host =
      config.address.find(':') != std::string::npos ? "[" + config.address + "]" : config.address;
  std::printf("ostriva-sunucu dinliyor: http://%s:%u (imza: %s, veritabanı: %s)\n", host.c_str(),
              static_cast<unsigned>(server.port()),
              config.signaturesFrom.empty() ? "gömülü liste" : config.signaturesFrom.c_str(),
              config.database.c_str());
  std::fflush(stdout);
  server.run(/*signals=*/true);
  return 0;
}
