/*
 * Checks the edit scripts by replaying them and by measuring them. Each script from the small and
 * random cases goes through apply, which walks both texts in step and must rebuild the second from
 * the first. Fixed cases pin the edit distance, and random ones compare the number of kept
 * elements with a longest common subsequence table. A last case covers long inputs with nothing in
 * common.
 */
#include "anchors/diff.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace tandrel::anchors {
namespace {

// Applies a script to a, checking it keeps only equal elements, and returns the result.
std::u32string apply(const std::u32string& a, const std::u32string& b, const std::vector<Edit>& s) {
  std::u32string out;
  size_t i = 0, j = 0;
  for (const Edit& e : s) {
    switch (e.op) {
      case EditOp::kEqual:
        for (size_t k = 0; k < e.count; ++k) {
          // The checked at() throws when a script keeps more than either text holds, instead of
          // reading past the end.
          EXPECT_EQ(a.at(i + k), b.at(j + k));
          out.push_back(a[i + k]);
        }
        i += e.count;
        j += e.count;
        break;
      case EditOp::kDelete:
        i += e.count;
        break;
      case EditOp::kInsert:
        out.append(b.substr(j, e.count));
        j += e.count;
        break;
    }
  }
  // Both cursors must reach the end, or the script left part of a text unaccounted for.
  EXPECT_EQ(i, a.size());
  EXPECT_EQ(j, b.size());
  return out;
}

TEST(DiffRunes, DistancesOfSmallCases) {
  struct Case {
    std::u32string a, b;
    // A change run counts its larger side: aaaa to bb deletes 4 and inserts 2, giving 4, not 6.
    size_t distance;
  } cases[] = {
      {U"", U"", 0},
      {U"abc", U"abc", 0},
      {U"", U"abc", 3},
      {U"abc", U"", 3},
      {U"kitten", U"sitting", 3},
      {U"abc", U"xyz", 3},
      {U"abcdef", U"abXdef", 1},
      {U"abcdef", U"abdef", 1},
      {U"the quick brown fox", U"the quack brown box", 2},
      {U"aaaa", U"bb", 4},
  };
  for (const Case& c : cases) {
    auto s = DiffRunes(c.a, c.b);
    EXPECT_EQ(apply(c.a, c.b, s), c.b);
    EXPECT_EQ(EditDistance(s), c.distance) << std::string(c.a.begin(), c.a.end()) << " / "
                                           << std::string(c.b.begin(), c.b.end());
    for (size_t k = 1; k < s.size(); ++k) EXPECT_NE(s[k].op, s[k - 1].op);
  }
}

TEST(DiffRunes, RandomScriptsTurnOneIntoTheOther) {
  // The fixed seed repeats the same inputs on each run.
  std::mt19937 rng(7);
  for (int round = 0; round < 300; ++round) {
    auto make = [&](size_t n) {
      std::u32string s;
      // Four letters make repeats common, so many alignments compete.
      for (size_t k = 0; k < n; ++k) s.push_back(U'a' + static_cast<char32_t>(rng() % 4));
      return s;
    };
    std::u32string a = make(rng() % 60), b = make(rng() % 60);
    auto s = DiffRunes(a, b);
    EXPECT_EQ(apply(a, b, s), b);
    size_t kept = 0;
    for (const Edit& e : s) kept += e.op == EditOp::kEqual ? e.count : 0;
    // A shortest script keeps a longest common subsequence: check it against the table.
    std::vector<std::vector<size_t>> lcs(a.size() + 1, std::vector<size_t>(b.size() + 1));
    for (size_t i = 1; i <= a.size(); ++i) {
      for (size_t j = 1; j <= b.size(); ++j) {
        lcs[i][j] = a[i - 1] == b[j - 1] ? lcs[i - 1][j - 1] + 1 : std::max(lcs[i - 1][j], lcs[i][j - 1]);
      }
    }
    // Compares counts only, since several longest subsequences may exist.
    EXPECT_EQ(kept, lcs[a.size()][b.size()]);
  }
}

TEST(DiffRunes, UnrelatedLongBlocksAreReplacedWhole) {
  std::u32string a(16000, U'a'), b(16000, U'b');
  auto s = DiffRunes(a, b);
  EXPECT_EQ(EditDistance(s), 16000u);
}

}  // namespace
}  // namespace tandrel::anchors
