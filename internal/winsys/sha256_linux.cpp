/*
 * Implements Sha256 over an OpenSSL EVP digest context. ok turns false at the first failure and
 * stays false, so later updates do nothing and finish gives nothing.
 */
#include <openssl/evp.h>

#include "internal/winsys/sha256.h"

namespace ostriva::winsys {

struct Sha256::State {
  EVP_MD_CTX* ctx = nullptr;
  bool ok = false;
};

Sha256::Sha256() : state_(std::make_unique<State>()) {
  state_->ctx = EVP_MD_CTX_new();
  state_->ok = state_->ctx != nullptr && EVP_DigestInit_ex(state_->ctx, EVP_sha256(), nullptr) == 1;
}

Sha256::~Sha256() { EVP_MD_CTX_free(state_->ctx); }

void Sha256::update(std::span<const char> bytes) {
  if (state_->ok && !bytes.empty()) {
    state_->ok = EVP_DigestUpdate(state_->ctx, bytes.data(), bytes.size()) == 1;
  }
}

std::optional<Digest> Sha256::finish() {
  Digest d;
  unsigned int n = 0;
  // The written length must also equal the 32 bytes of a Digest.
  const bool ok = state_->ok && EVP_DigestFinal_ex(state_->ctx, d.data(), &n) == 1 && n == d.size();
  state_->ok = false;
  if (!ok) return std::nullopt;
  return d;
}

}  // namespace ostriva::winsys
