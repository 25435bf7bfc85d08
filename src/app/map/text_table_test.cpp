// The map builder's text lookups against a plain hash map over seeded keys.
#include "app/map/text_table.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <memory>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

#include "app/map/once.h"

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

// The each-screen-once cards' table: a later id of a key replaces the
// earlier (as the map's frames in order do), growing keeps every card, and
// two tables are equal as maps whatever order their cards came in.
TEST(TextTableTest, TheCardTableIsAMapOfTexts) {
  for (uint32_t seed = 1; seed <= 60; ++seed) {
    SCOPED_TRACE(seed);
    const size_t n = 1 + seed * 37 % 3000;
    const std::deque<std::string> keys = seededKeys(seed, n);
    const std::deque<std::string> ids = seededKeys(seed + 100, n);
    onceCardTable cards, backwards;
    if (seed % 2 == 1) cards.reserve(seed % 4 == 1 ? n : n / 8);
    std::unordered_map<std::string, std::string> plain;
    for (size_t i = 0; i < n; ++i) {
      cards.set(keys[i], ids[i]);
      plain[keys[i]] = ids[i];
    }
    ASSERT_EQ(cards.size(), plain.size());
    for (const auto& [k, id] : plain) {
      ASSERT_EQ(cards.find(k), std::optional<std::string_view>(id)) << k;
      const int64_t at = cards.at(k);
      ASSERT_GE(at, 0);
      EXPECT_EQ(cards.key(static_cast<size_t>(at)), k);
      EXPECT_EQ(cards.id(static_cast<size_t>(at)), id);
    }
    EXPECT_EQ(cards.find("not among them"), std::nullopt);
    EXPECT_EQ(cards.at("not among them"), -1);
    // The same map made in another order is equal; one id changed is not.
    std::vector<std::pair<std::string, std::string>> entries(plain.begin(), plain.end());
    for (auto e = entries.rbegin(); e != entries.rend(); ++e) backwards.set(e->first, e->second);
    EXPECT_EQ(backwards, cards);
    backwards.set(entries.front().first, entries.front().second + "x");
    EXPECT_FALSE(backwards == cards);
    onceCardTable fewer;
    for (size_t i = 1; i < entries.size(); ++i) fewer.set(entries[i].first, entries[i].second);
    EXPECT_FALSE(fewer == cards);
  }
}

// The index's id and run table: the first value given a key holds unless it
// is assigned, keys are compared by every byte (NUL and the empty key
// included), and a missing key finds nothing.
TEST(TextTableTest, TheFlatMapFindsEveryKeyByAllItsBytes) {
  using namespace std::string_literals;
  struct Op {
    std::string key;
    size_t value;
    bool assign;  // operator[] = value; else try_emplace
  };
  struct Case {
    std::string_view name;
    std::vector<Op> ops;
    std::vector<std::pair<std::string, size_t>> want;
    std::vector<std::string> missing;
  };
  const std::vector<Case> cases = {
      {"nothing held", {}, {}, {"", "a", "\0"s}},
      {"the empty key", {{"", 7, false}}, {{"", 7}}, {"\0"s, " ", "a"}},
      {"keys with NUL",
       {{"a\0b"s, 1, false}, {"a\0c"s, 2, false}, {"a", 3, false}, {"\0"s, 4, false}},
       {{"a\0b"s, 1}, {"a\0c"s, 2}, {"a", 3}, {"\0"s, 4}},
       {"a\0"s, "a\0bc"s, "\0\0"s, "", "ab"}},
      {"a second emplace keeps the first value",
       {{"j", 1, false}, {"j", 2, false}},
       {{"j", 1}},
       {"J"}},
      {"assignment overwrites",
       {{"j", 1, true}, {"j", 2, true}, {"k", 3, false}, {"k", 4, true}},
       {{"j", 2}, {"k", 4}},
       {"jk"}},
      {"a prefix is another key",
       {{"scenario/j1", 1, false}, {"scenario/j10", 2, false}, {"scenario/j", 3, false}},
       {{"scenario/j1", 1}, {"scenario/j10", 2}, {"scenario/j", 3}},
       {"scenario/j100", "scenario/", "j1"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    flatTextMap<size_t> m;
    std::vector<std::string> first;
    for (const Op& op : c.ops) {
      if (op.assign) {
        m[op.key] = op.value;
        continue;
      }
      const bool fresh = std::find(first.begin(), first.end(), op.key) == first.end();
      auto [e, added] = m.try_emplace(op.key, op.value);
      EXPECT_EQ(added, fresh) << op.key;
      EXPECT_EQ(m.keyOf(*e), op.key);
      if (fresh) first.push_back(op.key);
    }
    EXPECT_EQ(m.size(), c.want.size());
    EXPECT_EQ(m.empty(), c.want.empty());
    for (const auto& [k, v] : c.want) {
      const auto* e = m.find(k);
      ASSERT_NE(e, m.end()) << k;
      EXPECT_EQ(e->second, v) << k;
      EXPECT_EQ(m.keyOf(*e), k);
      EXPECT_TRUE(m.contains(k)) << k;
      EXPECT_EQ(m.at(k), v) << k;
    }
    for (const std::string& k : c.missing) {
      EXPECT_EQ(m.find(k), m.end()) << k;
      EXPECT_FALSE(m.contains(k)) << k;
    }
  }
}

// Grown from no room, some or all (so keys meet in their slots and tables
// are remade), the flat map holds what a plain map does; a copy holds its
// own keys; two maps are equal whatever order their keys came in.
TEST(TextTableTest, TheFlatMapMatchesAPlainMap) {
  for (uint32_t seed = 1; seed <= 60; ++seed) {
    SCOPED_TRACE(seed);
    const size_t n = 1 + seed * 37 % 3000;
    const std::deque<std::string> keys = seededKeys(seed, n);
    auto copy = std::make_unique<flatTextMap<size_t>>();
    if (seed % 3 != 0) copy->reserve(seed % 3 == 1 ? n / 8 : n);
    std::unordered_map<std::string, size_t> plain;
    for (size_t i = 0; i < n; ++i) {
      auto [want, fresh] = plain.try_emplace(keys[i], i);
      auto [got, added] = copy->try_emplace(keys[i], i);
      ASSERT_EQ(added, fresh) << i;
      ASSERT_EQ(got->second, want->second) << i;
    }
    const flatTextMap<size_t> m = *copy;
    copy.reset();  // the copy must not view the first map's keys
    ASSERT_EQ(m.size(), plain.size());
    for (const auto& [k, v] : plain) {
      const auto* e = m.find(k);
      ASSERT_NE(e, m.end()) << k;
      EXPECT_EQ(e->second, v);
      EXPECT_EQ(m.keyOf(*e), k);
    }
    EXPECT_EQ(m.find("not among them"), m.end());
    std::vector<std::pair<std::string, size_t>> entries(plain.begin(), plain.end());
    flatTextMap<size_t> backwards, fewer;
    for (auto e = entries.rbegin(); e != entries.rend(); ++e) backwards.try_emplace(e->first, e->second);
    EXPECT_EQ(backwards, m);
    for (size_t i = 1; i < entries.size(); ++i) fewer.try_emplace(entries[i].first, entries[i].second);
    EXPECT_FALSE(fewer == m);
    backwards[entries.front().first] += 1;
    EXPECT_FALSE(backwards == m);
  }
}

}  // namespace
}  // namespace tandrel::app
