// The identity index against a plain hash map over seeded fills: the same
// entries after every insert, lookup and clear, across growth and across
// the fill number coming round.
#include "ui/fw/id_index.h"

#include <gtest/gtest.h>

#include <random>
#include <unordered_map>
#include <vector>

#include "ui/fw/ui.h"

namespace tandrel::ui::fw {
namespace {

template <class Index>
void AgreeOverFills(uint32_t seed, int fills) {
  std::mt19937_64 rng(seed);
  std::vector<Node> nodes(64);
  Index index;
  std::unordered_map<uint64_t, Node*> plain;
  std::vector<uint64_t> seen;  // ids of earlier fills, to ask for again
  for (int f = 0; f < fills; ++f) {
    index.clear();
    plain.clear();
    // Mostly small frames, now and then a large one that grows the table.
    size_t n = rng() % 8 == 0 ? size_t(rng() % 3000) : size_t(rng() % 40);
    for (size_t i = 0; i < n; ++i) {
      uint64_t id;
      switch (rng() % 4) {
        case 0: id = rng() % 50; break;  // small ids, many repeats
        case 1: id = seen.empty() ? rng() : seen[rng() % seen.size()]; break;
        default: id = rng(); break;
      }
      Node* to = &nodes[rng() % nodes.size()];
      index[id] = to;
      plain[id] = to;
      if (seen.size() < 5000) seen.push_back(id);
    }
    ASSERT_EQ(index.size(), plain.size()) << "fill " << f;
    for (const auto& [id, node] : plain) {
      ASSERT_TRUE(index.contains(id)) << "fill " << f << " id " << id;
      ASSERT_NE(index.find(id), nullptr);
      ASSERT_EQ(*index.find(id), node) << "fill " << f << " id " << id;
    }
    // Ids of other fills, and fresh ones, that this fill did not add.
    for (int k = 0; k < 200; ++k) {
      uint64_t id = k % 2 == 0 && !seen.empty() ? seen[rng() % seen.size()] : rng();
      EXPECT_EQ(index.contains(id), plain.contains(id)) << "fill " << f << " id " << id;
      auto* found = index.find(id);
      EXPECT_EQ(found ? *found : nullptr, plain.contains(id) ? plain[id] : nullptr);
    }
  }
}

TEST(IdIndex, AgreesWithAPlainMap) {
  for (uint32_t seed : {1u, 2u, 3u, 77u, 1234u}) AgreeOverFills<IdIndex<Node*>>(seed, 300);
}

TEST(IdIndex, AgreesWhenTheFillNumberComesRound) {
  // An 8-bit fill number comes round every 255 clears.
  for (uint32_t seed : {5u, 6u}) AgreeOverFills<IdIndex<Node*, uint8_t>>(seed, 1100);
}

TEST(IdIndex, EmptyAndClearedIndexHoldNothing) {
  IdIndex<Node*> index;
  EXPECT_EQ(index.find(0), nullptr);
  EXPECT_FALSE(index.contains(42));
  Node n;
  index[0] = &n;
  index[42] = &n;
  ASSERT_NE(index.find(0), nullptr);
  EXPECT_EQ(*index.find(0), &n);
  EXPECT_EQ(index.size(), 2u);
  index.clear();
  EXPECT_EQ(index.size(), 0u);
  EXPECT_EQ(index.find(0), nullptr);
  EXPECT_FALSE(index.contains(42));
}

}  // namespace
}  // namespace tandrel::ui::fw
