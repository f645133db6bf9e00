// SHA-256 from the platform's own implementation: BCrypt on Windows,
// OpenSSL's libcrypto elsewhere.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace ostriva::winsys {

using Digest = std::array<std::uint8_t, 32>;

// A digest computed piece by piece, for content too large to hold at once.
class Sha256 {
 public:
  Sha256();
  ~Sha256();
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;

  void update(std::span<const char> bytes);
  // The digest of everything given to update(); nothing when the platform's
  // implementation failed. The object is spent afterwards.
  std::optional<Digest> finish();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// The digest of `bytes`; nothing when the platform's implementation failed.
std::optional<Digest> sha256(std::string_view bytes);

// 64 lower-case hexadecimal digits.
std::string hex(const Digest& d);

}  // namespace ostriva::winsys
