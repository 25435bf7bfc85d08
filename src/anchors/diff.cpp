// Myers' O(ND) difference algorithm, divide and conquer on the middle snake
// so that no trace of the whole search is kept.
#include "anchors/diff.h"

#include <algorithm>

namespace tandrel::anchors {
namespace {

using Seq = std::span<const char32_t>;

class Differ {
 public:
  std::vector<Edit> out;

  void add(EditOp op, size_t n) {
    if (n == 0) return;
    if (!out.empty() && out.back().op == op) {
      out.back().count += n;
      return;
    }
    out.push_back({op, n});
  }

  void diff(Seq a, Seq b) {
    size_t pre = 0;
    while (pre < a.size() && pre < b.size() && a[pre] == b[pre]) ++pre;
    add(EditOp::kEqual, pre);
    a = a.subspan(pre);
    b = b.subspan(pre);
    size_t suf = 0;
    while (suf < a.size() && suf < b.size() && a[a.size() - 1 - suf] == b[b.size() - 1 - suf]) {
      ++suf;
    }
    a = a.first(a.size() - suf);
    b = b.first(b.size() - suf);
    if (a.empty() || b.empty()) {
      add(EditOp::kDelete, a.size());
      add(EditOp::kInsert, b.size());
    } else {
      bisect(a, b);
    }
    add(EditOp::kEqual, suf);
  }

 private:
  // Finds the middle snake by running the search from both ends at once and
  // splits there; with no overlap at all, everything is replaced.
  void bisect(Seq a, Seq b) {
    const long n = static_cast<long>(a.size());
    const long m = static_cast<long>(b.size());
    const long max_d = (n + m + 1) / 2;
    const long off = max_d;
    const long len = 2 * max_d + 2;
    long split_x = -1, split_y = -1;
    {
      std::vector<long> v1(static_cast<size_t>(len), -1), v2(static_cast<size_t>(len), -1);
      v1[static_cast<size_t>(off + 1)] = 0;
      v2[static_cast<size_t>(off + 1)] = 0;
      const long delta = n - m;
      const bool front = (delta % 2) != 0;
      long k1start = 0, k1end = 0, k2start = 0, k2end = 0;
      for (long d = 0; d < max_d && split_x < 0; ++d) {
        for (long k1 = -d + k1start; k1 <= d - k1end; k1 += 2) {
          const long k1o = off + k1;
          long x1;
          if (k1 == -d || (k1 != d && v1[static_cast<size_t>(k1o - 1)] < v1[static_cast<size_t>(k1o + 1)])) {
            x1 = v1[static_cast<size_t>(k1o + 1)];
          } else {
            x1 = v1[static_cast<size_t>(k1o - 1)] + 1;
          }
          long y1 = x1 - k1;
          while (x1 < n && y1 < m && a[static_cast<size_t>(x1)] == b[static_cast<size_t>(y1)]) {
            ++x1;
            ++y1;
          }
          v1[static_cast<size_t>(k1o)] = x1;
          if (x1 > n) {
            k1end += 2;
          } else if (y1 > m) {
            k1start += 2;
          } else if (front) {
            const long k2o = off + delta - k1;
            if (k2o >= 0 && k2o < len && v2[static_cast<size_t>(k2o)] != -1) {
              if (x1 >= n - v2[static_cast<size_t>(k2o)]) {
                split_x = x1;
                split_y = y1;
                break;
              }
            }
          }
        }
        if (split_x >= 0) break;
        for (long k2 = -d + k2start; k2 <= d - k2end; k2 += 2) {
          const long k2o = off + k2;
          long x2;
          if (k2 == -d || (k2 != d && v2[static_cast<size_t>(k2o - 1)] < v2[static_cast<size_t>(k2o + 1)])) {
            x2 = v2[static_cast<size_t>(k2o + 1)];
          } else {
            x2 = v2[static_cast<size_t>(k2o - 1)] + 1;
          }
          long y2 = x2 - k2;
          while (x2 < n && y2 < m &&
                 a[static_cast<size_t>(n - x2 - 1)] == b[static_cast<size_t>(m - y2 - 1)]) {
            ++x2;
            ++y2;
          }
          v2[static_cast<size_t>(k2o)] = x2;
          if (x2 > n) {
            k2end += 2;
          } else if (y2 > m) {
            k2start += 2;
          } else if (!front) {
            const long k1o = off + delta - k2;
            if (k1o >= 0 && k1o < len && v1[static_cast<size_t>(k1o)] != -1) {
              const long x1 = v1[static_cast<size_t>(k1o)];
              const long y1 = off + x1 - k1o;
              if (x1 >= n - x2) {
                split_x = x1;
                split_y = y1;
                break;
              }
            }
          }
        }
      }
    }  // the search arrays go before the halves are diffed
    if (split_x < 0) {
      add(EditOp::kDelete, a.size());
      add(EditOp::kInsert, b.size());
      return;
    }
    const auto sx = static_cast<size_t>(split_x);
    const auto sy = static_cast<size_t>(split_y);
    diff(a.first(sx), b.first(sy));
    diff(a.subspan(sx), b.subspan(sy));
  }
};

}  // namespace

std::vector<Edit> DiffRunes(std::span<const char32_t> a, std::span<const char32_t> b) {
  Differ d;
  d.diff(a, b);
  return std::move(d.out);
}

size_t EditDistance(std::span<const Edit> script) {
  size_t total = 0, ins = 0, del = 0;
  for (const Edit& e : script) {
    switch (e.op) {
      case EditOp::kInsert:
        ins += e.count;
        break;
      case EditOp::kDelete:
        del += e.count;
        break;
      case EditOp::kEqual:
        total += std::max(ins, del);
        ins = del = 0;
        break;
    }
  }
  return total + std::max(ins, del);
}

}  // namespace tandrel::anchors
