#include <sys/random.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <ctime>
#include <string>
#include <system_error>

#include "tools/sunucu/sunucu.h"

namespace ostriva::sunucu {

Result<std::string> newCode() {
  // 32 symbols, five bits each: eight symbols take exactly five bytes.
  static constexpr char kAlphabet[] = "ABCDEFGHJKLMNPQRSTUVWXYZ23456789";
  std::array<unsigned char, 5> bytes{};
  for (std::size_t done = 0; done < bytes.size();) {
    ssize_t n = getrandom(bytes.data() + done, bytes.size() - done, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return Error("rastgele sayı alınamadı: " + std::generic_category().message(errno));
    done += static_cast<std::size_t>(n);
  }
  std::uint64_t bits = 0;
  for (unsigned char b : bytes) bits = bits << 8 | b;
  std::string symbols;
  for (int i = 7; i >= 0; --i) symbols += kAlphabet[(bits >> (5 * i)) & 31];
  return "OTV-" + symbols.substr(0, 4) + "-" + symbols.substr(4);
}

std::string nowUTC() {
  std::time_t t = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
  std::tm tm{};
  gmtime_r(&t, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", &tm);
  return buf;
}

}  // namespace ostriva::sunucu
