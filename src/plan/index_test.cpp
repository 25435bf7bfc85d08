#include "plan/index.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace tandrel::plan {
namespace {

TEST(TextIndex, KeepsTheFirstNumberOfEachText) {
  TextIndex index;
  EXPECT_EQ(index.find("Cart"), TextIndex::kNone);
  EXPECT_EQ(index.add("Cart", 0), 0u);
  EXPECT_EQ(index.add("Pay", 1), 1u);
  EXPECT_EQ(index.add("Cart", 2), 0u);  // met again: the first number stays
  EXPECT_EQ(index.add("", 3), 3u);      // the empty text is a text like any other
  EXPECT_EQ(index.size(), 3u);
  EXPECT_EQ(index.find("Cart"), 0u);
  EXPECT_EQ(index.find("Pay"), 1u);
  EXPECT_EQ(index.find(""), 3u);
  EXPECT_EQ(index.find("Car"), TextIndex::kNone);
  EXPECT_EQ(index.find("Cart "), TextIndex::kNone);
}

// Texts of every length up to 40 that differ in one byte anywhere, or only in
// length, so that each way the hash reads a text's tail is taken; so many of
// them that the slots grow several times, from an index made for few.
TEST(TextIndex, TellsApartTextsOfEveryLengthThroughGrowth) {
  std::vector<std::string> texts;
  for (std::size_t n = 0; n <= 40; ++n) {
    const std::string base(n, 'a');
    texts.push_back(base);
    for (std::size_t at = 0; at < n; ++at) {
      std::string t = base;
      t[at] = 'b';
      texts.push_back(t);
      t[at] = '\0';  // a zero byte counts like any other
      texts.push_back(t);
    }
  }
  for (int k = 0; k < 3000; ++k) texts.push_back("k:" + std::to_string(k));

  TextIndex index(4);
  for (std::size_t i = 0; i < texts.size(); ++i) {
    ASSERT_EQ(index.add(texts[i], static_cast<std::uint32_t>(i)), i) << "text " << i;
  }
  EXPECT_EQ(index.size(), texts.size());
  for (std::size_t i = 0; i < texts.size(); ++i) {
    ASSERT_EQ(index.find(texts[i]), i) << "text " << i;
  }
  for (const std::string& absent :
       {std::string("k:3000"), std::string("k:-1"), std::string(41, 'a'), std::string("bb"),
        std::string("k:12 ")}) {
    EXPECT_EQ(index.find(absent), TextIndex::kNone) << absent;
  }
}

}  // namespace
}  // namespace tandrel::plan
