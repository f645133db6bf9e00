/*
 * Makes and reads the codes a report is filed under, in the form "OTV-XXXX-XXXX". newCode draws 40
 * random bits and spells them with a 32-symbol alphabet. normalizeCode brings typed input to that
 * same form, or gives "" when the input is not a code. nowUTC gives the current time as
 * second-precision UTC text.
 */
#include <sys/random.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <ctime>
#include <string>
#include <system_error>

#include "tools/sunucu/sunucu.h"

namespace ostriva::sunucu {

namespace {
// 32 symbols, five bits each: eight symbols take exactly five bytes.
constexpr char kAlphabet[] = "ABCDEFGHJKLMNPQRSTUVWXYZ23456789";
}  // namespace

Result<std::string> newCode() {
  std::array<unsigned char, 5> bytes{};
  // getrandom may fill fewer bytes than asked for or be interrupted, so the loop retries on EINTR
  // and keeps going until all five bytes are filled.
  for (std::size_t done = 0; done < bytes.size();) {
    ssize_t n = getrandom(bytes.data() + done, bytes.size() - done, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return Error("rastgele sayı alınamadı: " + std::generic_category().message(errno));
    done += static_cast<std::size_t>(n);
  }
  std::uint64_t bits = 0;
  // Packs the five bytes into the low 40 bits. The loop below then reads eight 5-bit groups from
  // the top down; a top group of 0 gives 'A'.
  for (unsigned char b : bytes) bits = bits << 8 | b;
  std::string symbols;
  for (int i = 7; i >= 0; --i) symbols += kAlphabet[(bits >> (5 * i)) & 31];
  return "OTV-" + symbols.substr(0, 4) + "-" + symbols.substr(4);
}

// Drops dashes, spaces and tabs and upper-cases letters. For example, "otv-ab2c d3ef" becomes
// "OTVAB2CD3EF", which has 11 characters and the prefix, so it is cut to "AB2CD3EF" and returned
// as "OTV-AB2C-D3EF". Input with more than 16 kept characters stops early.
std::string normalizeCode(std::string_view typed) {
  std::string symbols;
  for (char c : typed) {
    if (c == '-' || c == ' ' || c == '\t') continue;
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    symbols += c;
    if (symbols.size() > 16) return "";
  }
  if (symbols.size() == 11 && symbols.starts_with("OTV")) symbols.erase(0, 3);
  if (symbols.size() != 8) return "";
  for (char c : symbols)
    if (std::string_view(kAlphabet).find(c) == std::string_view::npos) return "";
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
