// SHA-256 through OpenSSL's EVP interface.
#include "base/sha256.h"

#include <openssl/evp.h>

#include <cstdlib>

#include "base/hex.h"

namespace tandrel::base {
namespace {

EVP_MD_CTX* ctx(void* md) { return static_cast<EVP_MD_CTX*>(md); }

}  // namespace

void Sha256::Free::operator()(void* p) const { EVP_MD_CTX_free(static_cast<EVP_MD_CTX*>(p)); }

Sha256::Sha256() : md_(EVP_MD_CTX_new()) {
  // Without a working SHA-256 nothing can be stored; a wrong hash would be
  // worse than stopping.
  if (!md_ || EVP_DigestInit_ex(ctx(md_.get()), EVP_sha256(), nullptr) != 1) std::abort();
}

void Sha256::Update(std::span<const uint8_t> bytes) {
  if (EVP_DigestUpdate(ctx(md_.get()), bytes.data(), bytes.size()) != 1) std::abort();
}

void Sha256::Update(std::string_view bytes) {
  Update(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
}

std::string Sha256::HexSum() const {
  // Finished on a copy, so the running state goes on.
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> copy(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  if (!copy || EVP_MD_CTX_copy_ex(copy.get(), ctx(md_.get())) != 1) std::abort();
  unsigned char sum[EVP_MAX_MD_SIZE];
  unsigned int n = 0;
  if (EVP_DigestFinal_ex(copy.get(), sum, &n) != 1) std::abort();
  return LowerHex(std::span<const uint8_t>(sum, n));
}

}  // namespace tandrel::base
