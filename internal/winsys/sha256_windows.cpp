/*
 * Implements Sha256 over BCrypt functions bound from the system's bcrypt.dll, with the object
 * relying on BCrypt for the hash memory. ok becomes false at the first failing status and stays
 * false, so later updates are skipped and finish gives nothing.
 */
#include <windows.h>
// After windows.h, which it needs.
#include <bcrypt.h>

#include "internal/winsys/sha256.h"
#include "internal/winsys/sysdll_windows.h"

namespace ostriva::winsys {

namespace {
// BCrypt is bound from the system folder at first use (see
// sysdll_windows.h); these stand in for its functions of the same names.
constexpr const wchar_t* kBCrypt = L"bcrypt.dll";
// Its top bit is set, so succeeded() treats it as a failure.
constexpr NTSTATUS kDllNotFound = static_cast<NTSTATUS>(0xC0000135);
const SystemFunction<decltype(&::BCryptOpenAlgorithmProvider)> BCryptOpenAlgorithmProvider{
    kBCrypt, "BCryptOpenAlgorithmProvider", kDllNotFound};
const SystemFunction<decltype(&::BCryptCloseAlgorithmProvider)> BCryptCloseAlgorithmProvider{
    kBCrypt, "BCryptCloseAlgorithmProvider", kDllNotFound};
const SystemFunction<decltype(&::BCryptCreateHash)> BCryptCreateHash{kBCrypt, "BCryptCreateHash",
                                                                     kDllNotFound};
const SystemFunction<decltype(&::BCryptDestroyHash)> BCryptDestroyHash{kBCrypt, "BCryptDestroyHash",
                                                                       kDllNotFound};
const SystemFunction<decltype(&::BCryptHashData)> BCryptHashData{kBCrypt, "BCryptHashData",
                                                                 kDllNotFound};
const SystemFunction<decltype(&::BCryptFinishHash)> BCryptFinishHash{kBCrypt, "BCryptFinishHash",
                                                                     kDllNotFound};
}  // namespace

struct Sha256::State {
  BCRYPT_ALG_HANDLE alg = nullptr;
  BCRYPT_HASH_HANDLE hash = nullptr;
  bool ok = false;
};

namespace {
// NTSTATUS success and informational values are non-negative; warnings and errors have the top bit
// set, so they are negative.
bool succeeded(NTSTATUS s) { return s >= 0; }
}  // namespace

Sha256::Sha256() : state_(std::make_unique<State>()) {
  State& s = *state_;
  // Since Windows 7 the hash object's memory may be left to BCrypt (null
  // buffer, length 0).
  s.ok = succeeded(BCryptOpenAlgorithmProvider(&s.alg, BCRYPT_SHA256_ALGORITHM, nullptr, 0)) &&
         succeeded(BCryptCreateHash(s.alg, &s.hash, nullptr, 0, nullptr, 0, 0));
}

// Releases the hash before its provider; either may still be null when construction stopped early.
Sha256::~Sha256() {
  if (state_->hash != nullptr) BCryptDestroyHash(state_->hash);
  if (state_->alg != nullptr) BCryptCloseAlgorithmProvider(state_->alg, 0);
}

void Sha256::update(std::span<const char> bytes) {
  // BCryptHashData takes a 32-bit length.
  constexpr std::size_t kMaxPiece = 1u << 30;
  // A failure ends the loop at once and leaves the rest unhashed, and finish then gives nothing.
  while (state_->ok && !bytes.empty()) {
    // Pieces of at most 2^30 bytes: for example, 3 GiB goes in as three 1 GiB pieces.
    const std::size_t n = bytes.size() < kMaxPiece ? bytes.size() : kMaxPiece;
    // BCryptHashData takes its input through a non-const pointer.
    auto* p = reinterpret_cast<PUCHAR>(const_cast<char*>(bytes.data()));
    state_->ok = succeeded(BCryptHashData(state_->hash, p, static_cast<ULONG>(n), 0));
    bytes = bytes.subspan(n);
  }
}

std::optional<Digest> Sha256::finish() {
  Digest d;
  const bool ok = state_->ok && succeeded(BCryptFinishHash(state_->hash, d.data(),
                                                           static_cast<ULONG>(d.size()), 0));
  // Cleared either way, so a second finish gives nothing.
  state_->ok = false;
  if (!ok) return std::nullopt;
  return d;
}

}  // namespace ostriva::winsys
