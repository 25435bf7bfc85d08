// Myers' O(ND) difference algorithm in its linear-space form: the middle
// snake, which splits two sequences where a shortest edit script crosses
// its middle. The one implementation the system's diffs divide and conquer
// with: the anchoring's code-point diff and the language server's line map.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <utility>
#include <vector>

namespace tandrel::text {

// The split (x, y) of a shortest edit script turning a into b: a[:x] into
// b[:y], then a[x:] into b[y:], each diffed on its own. None when a and b
// share no element, or when `expired` (asked once per edit step) says the
// caller's time is up. Callers take off a shared prefix and suffix first.
// Memory stays linear in the lengths whatever the difference.
template <class T>
std::optional<std::pair<size_t, size_t>> MiddleSnake(std::span<const T> a, std::span<const T> b,
                                                     const std::function<bool()>& expired = {}) {
  const auto n = static_cast<int64_t>(a.size());
  const auto m = static_cast<int64_t>(b.size());
  const int64_t max_d = (n + m + 1) / 2;
  const int64_t off = max_d;
  const int64_t len = 2 * max_d + 2;
  // v1[off + k]: the furthest x reached on diagonal k from the front; v2 the same from the back.
  std::vector<int64_t> v1(static_cast<size_t>(len), -1), v2(static_cast<size_t>(len), -1);
  auto at = [](std::vector<int64_t>& v, int64_t i) -> int64_t& { return v[static_cast<size_t>(i)]; };
  auto ai = [&](int64_t i) -> const T& { return a[static_cast<size_t>(i)]; };
  auto bi = [&](int64_t i) -> const T& { return b[static_cast<size_t>(i)]; };
  at(v1, off + 1) = 0;
  at(v2, off + 1) = 0;
  const int64_t delta = n - m;
  // With an odd delta the front search meets the back one; with an even one, the reverse.
  const bool front = delta % 2 != 0;
  int64_t k1start = 0, k1end = 0, k2start = 0, k2end = 0;
  for (int64_t d = 0; d < max_d; ++d) {
    if (expired && expired()) return std::nullopt;
    for (int64_t k1 = -d + k1start; k1 <= d - k1end; k1 += 2) {
      const int64_t k1o = off + k1;
      int64_t x1 = (k1 == -d || (k1 != d && at(v1, k1o - 1) < at(v1, k1o + 1))) ? at(v1, k1o + 1)
                                                                                 : at(v1, k1o - 1) + 1;
      int64_t y1 = x1 - k1;
      while (x1 < n && y1 < m && ai(x1) == bi(y1)) {
        ++x1;
        ++y1;
      }
      at(v1, k1o) = x1;
      if (x1 > n) {
        k1end += 2;  // ran off the right edge
      } else if (y1 > m) {
        k1start += 2;  // ran off the bottom edge
      } else if (front) {
        const int64_t k2o = off + delta - k1;
        if (k2o >= 0 && k2o < len && at(v2, k2o) != -1 && x1 >= n - at(v2, k2o)) {
          return std::pair{static_cast<size_t>(x1), static_cast<size_t>(y1)};
        }
      }
    }
    for (int64_t k2 = -d + k2start; k2 <= d - k2end; k2 += 2) {
      const int64_t k2o = off + k2;
      int64_t x2 = (k2 == -d || (k2 != d && at(v2, k2o - 1) < at(v2, k2o + 1))) ? at(v2, k2o + 1)
                                                                                 : at(v2, k2o - 1) + 1;
      int64_t y2 = x2 - k2;
      while (x2 < n && y2 < m && ai(n - x2 - 1) == bi(m - y2 - 1)) {
        ++x2;
        ++y2;
      }
      at(v2, k2o) = x2;
      if (x2 > n) {
        k2end += 2;
      } else if (y2 > m) {
        k2start += 2;
      } else if (!front) {
        const int64_t k1o = off + delta - k2;
        if (k1o >= 0 && k1o < len && at(v1, k1o) != -1) {
          const int64_t x1 = at(v1, k1o);
          const int64_t y1 = off + x1 - k1o;
          if (x1 >= n - x2) return std::pair{static_cast<size_t>(x1), static_cast<size_t>(y1)};
        }
      }
    }
  }
  return std::nullopt;  // nothing in common
}

}  // namespace tandrel::text
