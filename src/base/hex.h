// Bytes as lower-case hexadecimal digits, two a byte: the form hashes, ids
// and tokens take everywhere in the store.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace tandrel::base {

inline std::string LowerHex(std::span<const uint8_t> bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (uint8_t b : bytes) {
    out += kDigits[b >> 4];
    out += kDigits[b & 15];
  }
  return out;
}

}  // namespace tandrel::base
