// The digest set.
#include "corejob/seen_set.h"

#include <cstring>
#include <memory>

// SHA256_Init and its kin are deprecated in OpenSSL 3.0 but kept, and cost
// a third less per short key than a reused EVP context.
#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/sha.h>

namespace tandrel::corejob {
namespace {

uint64_t hashOf(const Digest16& d) {
  uint64_t h;
  std::memcpy(&h, d.data(), sizeof h);
  return h;
}

// Two word compares instead of a memcmp call: a probe is a handful of these.
bool same(const Digest16& a, const Digest16& b) {
  uint64_t a0, a1, b0, b1;
  std::memcpy(&a0, a.data(), 8);
  std::memcpy(&a1, a.data() + 8, 8);
  std::memcpy(&b0, b.data(), 8);
  std::memcpy(&b1, b.data() + 8, 8);
  return ((a0 ^ b0) | (a1 ^ b1)) == 0;
}

bool isZero(const Digest16& d) {
  uint64_t d0, d1;
  std::memcpy(&d0, d.data(), 8);
  std::memcpy(&d1, d.data() + 8, 8);
  return (d0 | d1) == 0;
}

}  // namespace

Digest16 digestOf(std::string_view text) {
  // One call per record: the plain SHA-256 functions keep their state on the
  // stack, where the EVP interface of OpenSSL 3.0 frees and allocates its
  // context at each start and its one-shot call also looks the algorithm up.
  unsigned char md[SHA256_DIGEST_LENGTH];
  SHA256_CTX ctx;
  SHA256_Init(&ctx);
  SHA256_Update(&ctx, text.data(), text.size());
  SHA256_Final(md, &ctx);
  Digest16 d{};
  std::memcpy(d.data(), md, d.size());
  return d;
}

bool SeenSet::contains(const Digest16& d) const {
  if (isZero(d)) return zero_;
  if (slots_.empty()) return false;
  const size_t mask = slots_.size() - 1;
  for (size_t i = hashOf(d) & mask;; i = (i + 1) & mask) {
    if (same(slots_[i], d)) return true;
    if (isZero(slots_[i])) return false;
  }
}

void SeenSet::prefetch(const Digest16& d) const {
  if (!slots_.empty()) __builtin_prefetch(&slots_[hashOf(d) & (slots_.size() - 1)]);
}

bool SeenSet::insert(const Digest16& d) {
  if (isZero(d)) {
    if (zero_) return false;
    zero_ = true;
    ++size_;
    return true;
  }
  if ((size_ + 1) * 4 > slots_.size() * 3) grow();
  const size_t mask = slots_.size() - 1;
  for (size_t i = hashOf(d) & mask;; i = (i + 1) & mask) {
    if (same(slots_[i], d)) return false;
    if (isZero(slots_[i])) {
      slots_[i] = d;
      ++size_;
      return true;
    }
  }
}

void SeenSet::grow() {
  std::vector<Digest16> old = std::move(slots_);
  slots_.assign(old.empty() ? 1024 : old.size() * 2, Digest16{});
  const size_t mask = slots_.size() - 1;
  for (const Digest16& d : old) {
    if (isZero(d)) continue;
    size_t i = hashOf(d) & mask;
    while (!isZero(slots_[i])) i = (i + 1) & mask;
    slots_[i] = d;
  }
}

}  // namespace tandrel::corejob
