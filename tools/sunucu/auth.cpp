// Staff passwords and sessions: Argon2id hashes through libsodium, session
// identifiers and form tokens from its random source, and the brake on
// guessing passwords.
#include <sodium.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "tools/sunucu/sunucu.h"

namespace ostriva::sunucu {
namespace {

// The function-local static runs sodium_init once per process. It gives 0 or 1 on success and -1
// on failure, and a failed start aborts on every later call.
void ready() {
  static const bool ok = sodium_init() >= 0;
  if (!ok) {
    std::fputs("ostriva-sunucu: libsodium başlatılamadı\n", stderr);
    std::abort();
  }
}

// Two lower-case digits per byte, high nibble first: 0xa5 becomes "a5".
std::string hex(const unsigned char* p, std::size_t n) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(n * 2);
  for (std::size_t i = 0; i < n; ++i) {
    out += kDigits[p[i] >> 4];
    out += kDigits[p[i] & 15];
  }
  return out;
}

// Tries allowed before the brake, the first wait, the longest wait, and how
// long a quiet key is remembered.
constexpr int kFreeTries = 5;
constexpr std::int64_t kLongestWait = 300;
constexpr std::chrono::minutes kForget{15};
constexpr std::size_t kMaxKeys = 10000;

// No wait for the first four failures, then 1 s at five, doubling with each failure (256 s at
// thirteen) up to the 300 s cap from fourteen on. The shift is capped at 16 so a large count
// cannot overflow it.
std::int64_t waitFor(int failures) {
  if (failures < kFreeTries) return 0;
  const int doublings = std::min(failures - kFreeTries, 16);
  return std::min<std::int64_t>(std::int64_t{1} << doublings, kLongestWait);
}

}  // namespace

// Returns libsodium's encoded hash string, which carries the salt and cost settings that
// verifyPassword reads back; empty when hashing fails.
std::string hashPassword(const std::string& password) {
  ready();
  char out[crypto_pwhash_STRBYTES];
  if (crypto_pwhash_str(out, password.data(), password.size(), crypto_pwhash_OPSLIMIT_INTERACTIVE,
                        crypto_pwhash_MEMLIMIT_INTERACTIVE) != 0)
    return "";
  return out;
}

bool verifyPassword(const std::string& hash, const std::string& password) {
  ready();
  return crypto_pwhash_str_verify(hash.c_str(), password.data(), password.size()) == 0;
}

// 32 random bytes, so 64 hex characters.
std::string randomToken() {
  ready();
  unsigned char b[32];
  randombytes_buf(b, sizeof b);
  return hex(b, sizeof b);
}

std::string sha256Hex(std::string_view data) {
  ready();
  unsigned char d[crypto_hash_sha256_BYTES];
  crypto_hash_sha256(d, reinterpret_cast<const unsigned char*>(data.data()), data.size());
  return hex(d, sizeof d);
}

// 2 to 32 bytes, each a lower-case ASCII letter, digit, '.', '_' or '-'. Any byte of a non-ASCII
// character fails.
bool validStaffName(std::string_view name) {
  if (name.size() < 2 || name.size() > 32) return false;
  return std::all_of(name.begin(), name.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '_' || c == '-';
  });
}

// Seconds left, rounded up: with 6 failures the wait is 2 s, so 0.5 s after the last failure this
// returns 2. Unknown keys get 0.
std::int64_t Throttle::wait(const std::string& key, Clock::time_point now) {
  std::lock_guard lock(mutex_);
  for (auto& [k, e] : entries_) {
    if (k != key) continue;
    const auto until = e.last + std::chrono::seconds(waitFor(e.failures));
    if (now >= until) return 0;
    return std::chrono::ceil<std::chrono::seconds>(until - now).count();
  }
  return 0;
}

void Throttle::failed(const std::string& key, Clock::time_point now) {
  std::lock_guard lock(mutex_);
  // Pruned first, so a key quiet for over 15 minutes starts again at one failure.
  std::erase_if(entries_, [&](const auto& e) { return now - e.second.last > kForget; });
  for (auto& [k, e] : entries_) {
    if (k != key) continue;
    ++e.failures;
    e.last = now;
    return;
  }
  // A flood of made-up names must not grow this without end: the longest
  // quiet key goes first.
  if (entries_.size() >= kMaxKeys) {
    auto oldest = std::min_element(
        entries_.begin(), entries_.end(),
        [](const auto& a, const auto& b) { return a.second.last < b.second.last; });
    entries_.erase(oldest);
  }
  entries_.push_back({key, Entry{1, now}});
}

// Removes the key, so its next failure counts as the first.
void Throttle::succeeded(const std::string& key) {
  std::lock_guard lock(mutex_);
  std::erase_if(entries_, [&](const auto& e) { return e.first == key; });
}

}  // namespace ostriva::sunucu
