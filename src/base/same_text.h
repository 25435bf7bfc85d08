// Short texts compared and copied in place: ids, titles and words are mostly
// short, and a call of memcmp or memcpy costs more than moving them by words.
#pragma once

#include <cstdint>
#include <cstring>
#include <string_view>

namespace tandrel::base {

[[gnu::always_inline]] inline bool SameText(std::string_view a, std::string_view b) {
  const size_t n = a.size();
  if (n != b.size()) return false;
  const char *p = a.data(), *q = b.data();
  if (n >= 8) {
    if (n > 32) return std::memcmp(p, q, n) == 0;
    if (n > 16) {
      // Two 16-byte loads a side, overlapping when n is under 32: recorded
      // steps' ids and paths.
      uint64_t x[4], y[4];
      std::memcpy(x, p, 16);
      std::memcpy(y, q, 16);
      std::memcpy(x + 2, p + n - 16, 16);
      std::memcpy(y + 2, q + n - 16, 16);
      return ((x[0] ^ y[0]) | (x[1] ^ y[1]) | (x[2] ^ y[2]) | (x[3] ^ y[3])) == 0;
    }
    // Two loads a side, overlapping when n is under 16.
    uint64_t x0, x1, y0, y1;
    std::memcpy(&x0, p, 8);
    std::memcpy(&y0, q, 8);
    std::memcpy(&x1, p + n - 8, 8);
    std::memcpy(&y1, q + n - 8, 8);
    return ((x0 ^ y0) | (x1 ^ y1)) == 0;
  }
  if (n >= 4) {
    uint32_t x0, x1, y0, y1;
    std::memcpy(&x0, p, 4);
    std::memcpy(&y0, q, 4);
    std::memcpy(&x1, p + n - 4, 4);
    std::memcpy(&y1, q + n - 4, 4);
    return ((x0 ^ y0) | (x1 ^ y1)) == 0;
  }
  if (n == 0) return true;
  return p[0] == q[0] && p[n / 2] == q[n / 2] && p[n - 1] == q[n - 1];
}

// Copies s to at (which has room for it) and returns the end of the copy.
[[gnu::always_inline]] inline char* PutText(char* at, std::string_view s) {
  const size_t n = s.size();
  const char* p = s.data();
  if (n > 32) {
    std::memcpy(at, p, n);
  } else if (n > 16) {
    // Two 16-byte moves, overlapping when n is under 32: paths and names.
    char a[16], b[16];
    std::memcpy(a, p, 16);
    std::memcpy(b, p + n - 16, 16);
    std::memcpy(at, a, 16);
    std::memcpy(at + n - 16, b, 16);
  } else if (n >= 8) {
    // Two loads and two stores, overlapping when n is under 16.
    uint64_t a, b;
    std::memcpy(&a, p, 8);
    std::memcpy(&b, p + n - 8, 8);
    std::memcpy(at, &a, 8);
    std::memcpy(at + n - 8, &b, 8);
  } else if (n >= 4) {
    uint32_t a, b;
    std::memcpy(&a, p, 4);
    std::memcpy(&b, p + n - 4, 4);
    std::memcpy(at, &a, 4);
    std::memcpy(at + n - 4, &b, 4);
  } else {
    for (size_t i = 0; i < n; ++i) at[i] = p[i];
  }
  return at + n;
}

}  // namespace tandrel::base
