// A set of a file's lines kept as prefix counts, so that asking about any run
// of lines costs two look-ups.
#pragma once

#include <cstdint>
#include <vector>

namespace tandrel::anchors::internal {

class LineFilter {
 public:
  LineFilter() = default;
  // marked[j] tells whether line index j is in the set.
  explicit LineFilter(const std::vector<bool>& marked) {
    counts_.reserve(marked.size() + 1);
    counts_.push_back(0);
    for (bool m : marked) counts_.push_back(counts_.back() + (m ? 1 : 0));
  }
  // Marked lines among the n from s (clipped to the file).
  int count(int s, int n) const {
    const int size = static_cast<int>(counts_.size()) - 1;
    int a = s < 0 ? 0 : (s > size ? size : s);
    int b = s + n < 0 ? 0 : (s + n > size ? size : s + n);
    return static_cast<int>(counts_[static_cast<size_t>(b)] - counts_[static_cast<size_t>(a)]);
  }
  bool any(int s, int n) const { return count(s, n) > 0; }
  bool mostly(int s, int n) const { return count(s, n) * 2 >= n; }

 private:
  std::vector<uint32_t> counts_{0};
};

}  // namespace tandrel::anchors::internal
