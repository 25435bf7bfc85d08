// The map builder's text lookups against a plain hash map over seeded keys.
#include "app/text_table.h"

#include <gtest/gtest.h>

#include <deque>
#include <random>
#include <string>
#include <unordered_map>

namespace tandrel::app {
namespace {

// Keys drawn from a small alphabet so that many repeat; some are empty,
// hold NUL or share a long prefix.
std::deque<std::string> seededKeys(uint32_t seed, size_t n) {
  std::mt19937 rng(seed);
  std::deque<std::string> out;
  const std::string letters("ab\0-#~", 6);
  for (size_t i = 0; i < n; ++i) {
    std::string k = rng() % 4 == 0 ? std::string(40, 'p') : "";
    for (size_t len = rng() % 5; len > 0; --len) k.push_back(letters[rng() % letters.size()]);
    out.push_back(std::move(k));
  }
  return out;
}

TEST(TextTableTest, NumbersAndValuesMatchAPlainMap) {
  for (uint32_t seed = 1; seed <= 60; ++seed) {
    SCOPED_TRACE(seed);
    // Room for none, some or all, so growing is crossed.
    const size_t n = 1 + seed * 37 % 3000;
    const std::deque<std::string> keys = seededKeys(seed, n);
    keyNumbers numbers(seed % 3 == 0 ? 0 : seed % 3 == 1 ? n / 8 : n);
    textTable values(seed % 2 == 0 ? 0 : n);
    std::unordered_map<std::string, uint32_t> plain;
    for (size_t i = 0; i < keys.size(); ++i) {
      const std::string& k = keys[i];
      auto [want, fresh] = plain.try_emplace(k, static_cast<uint32_t>(plain.size()));
      auto [got, added] = numbers.add(k, std::hash<std::string_view>{}(k));
      ASSERT_EQ(got, want->second) << i;
      ASSERT_EQ(added, fresh) << i;
      auto [value, stored] = values.emplace(k, static_cast<int64_t>(i));
      ASSERT_EQ(stored, fresh) << i;
      if (!fresh) {
        ASSERT_NE(*value, static_cast<int64_t>(i));
      }
    }
    EXPECT_EQ(numbers.size(), plain.size());
    EXPECT_EQ(values.size(), plain.size());
    for (const auto& [k, number] : plain) {
      ASSERT_NE(values.find(k), nullptr);
      EXPECT_EQ(keys[static_cast<size_t>(*values.find(k))], k);
      EXPECT_EQ(numbers.add(k, std::hash<std::string_view>{}(k)), std::make_pair(number, false));
    }
    EXPECT_EQ(values.find("not among them"), nullptr);
  }
}

}  // namespace
}  // namespace tandrel::app
