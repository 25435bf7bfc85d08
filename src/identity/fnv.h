// FNV-1a 64, the one hash under the package's tokens, set hashes and element
// shapes: its constants and the two ways bytes are folded in.
#pragma once

#include <cstdint>
#include <string_view>

namespace tandrel::identity {

inline constexpr uint64_t kFnvOffset = 0xcbf29ce484222325ull;
inline constexpr uint64_t kFnvPrime = 0x100000001b3ull;

// h with each byte of bytes folded in.
constexpr uint64_t fnvBytes(uint64_t h, std::string_view bytes) {
  for (unsigned char c : bytes) h = (h ^ c) * kFnvPrime;
  return h;
}

// h with the 8 bytes of v folded in, least significant first.
constexpr uint64_t fnvWord(uint64_t h, uint64_t v) {
  for (int i = 0; i < 8; ++i) h = (h ^ ((v >> (8 * i)) & 0xff)) * kFnvPrime;
  return h;
}

}  // namespace tandrel::identity
