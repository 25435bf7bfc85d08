/*
 * Checks MiddleSnake by building a full diff from its splits and counting the edits. snakeEdits
 * trims, splits and recurses, and its total must equal the one tableEdits derives independently
 * from a longest common subsequence. A further test covers the callback that ends the search
 * early.
 */
#include "text/diff.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string_view>

namespace tandrel::text {
namespace {

using Seq = std::span<const char>;

// Deletions plus insertions of a diff that splits at the middle snake.
size_t snakeEdits(Seq a, Seq b) {
  // MiddleSnake expects shared ends to be gone, and the halves of a split can share ends again, so
  // each call trims.
  while (!a.empty() && !b.empty() && a.front() == b.front()) {
    a = a.subspan(1);
    b = b.subspan(1);
  }
  while (!a.empty() && !b.empty() && a.back() == b.back()) {
    a = a.first(a.size() - 1);
    b = b.first(b.size() - 1);
  }
  // With one side used up, what is left of the other is purely deleted or inserted.
  if (a.empty() || b.empty()) return a.size() + b.size();
  auto split = MiddleSnake(a, b);
  // No split means nothing in common: delete all of a, insert all of b.
  if (!split) return a.size() + b.size();
  return snakeEdits(a.first(split->first), b.first(split->second)) +
         snakeEdits(a.subspan(split->first), b.subspan(split->second));
}

// The same count from the longest common subsequence, by the table.
size_t tableEdits(std::string_view a, std::string_view b) {
  std::vector<std::vector<size_t>> lcs(a.size() + 1, std::vector<size_t>(b.size() + 1));
  for (size_t i = 1; i <= a.size(); ++i) {
    for (size_t j = 1; j <= b.size(); ++j) {
      lcs[i][j] = a[i - 1] == b[j - 1] ? lcs[i - 1][j - 1] + 1
                                       : std::max(lcs[i - 1][j], lcs[i][j - 1]);
    }
  }
  // For "kitten" and "sitting" the longest common subsequence is "ittn", so the count is 6 + 7 - 2
  // * 4 = 5.
  return a.size() + b.size() - 2 * lcs[a.size()][b.size()];
}

TEST(MiddleSnake, SplitsGiveAShortestScript) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"abcabba", "cbabac"}, {"kitten", "sitting"}, {"xyz", "abc"},
      {"a", "b"},            {"ab", "ba"},          {"the quick brown fox", "quick brown the fox"},
      {"aaaaaaab", "baaaaaaa"}, {"abcdefghij", "ajihgfedcb"},
  };
  for (const auto& [a, b] : cases) {
    SCOPED_TRACE(std::string(a) + " / " + std::string(b));
    EXPECT_EQ(snakeEdits(Seq(a), Seq(b)), tableEdits(a, b));
  }
  EXPECT_FALSE(MiddleSnake(Seq(std::string_view("abc")), Seq(std::string_view("xyz"))));
}

TEST(MiddleSnake, StopsWhenTheCallerSaysItsTimeIsUp) {
  std::string_view a = "abcdefghij", b = "ajihgfedcb";
  int asked = 0;
  // The first question answers no and the second yes, so one edit step runs before the search
  // gives up.
  EXPECT_FALSE(MiddleSnake(Seq(a), Seq(b), [&] { return ++asked > 1; }));
  EXPECT_EQ(asked, 2);
}

}  // namespace
}  // namespace tandrel::text
