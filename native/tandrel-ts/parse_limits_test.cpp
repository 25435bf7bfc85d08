// The runtime's allocator under a parse's limits: counts of requested bytes
// whatever the block's size or origin, contents kept across every kind of
// move, and parses on several threads each with its own pool.
#include "parse_limits.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "tree_sitter/api.h"
#include "vocabulary.h"

extern "C" {
extern void* (*ts_current_malloc)(size_t);
extern void* (*ts_current_calloc)(size_t, size_t);
extern void* (*ts_current_realloc)(void*, size_t);
extern void (*ts_current_free)(void*);
}

namespace tandrel::ts {
namespace {

void fill(void* p, size_t n, unsigned char seed) {
  auto* b = static_cast<unsigned char*>(p);
  for (size_t i = 0; i < n; ++i) b[i] = static_cast<unsigned char>(seed + i);
}

bool holds(const void* p, size_t n, unsigned char seed) {
  const auto* b = static_cast<const unsigned char*>(p);
  for (size_t i = 0; i < n; ++i) {
    if (b[i] != static_cast<unsigned char>(seed + i)) return false;
  }
  return true;
}

TEST(ParseLimits, CountsRequestedBytesAndKeepsContentsAcrossMoves) {
  InstallCountingAllocator();
  ParseLimits limits(0, 0);
  void* small = ts_current_malloc(100);
  void* large = ts_current_malloc(5000);
  EXPECT_EQ(limits.PeakBytes(), 5100u);
  ts_current_free(small);
  // Within a size, between sizes, from small to large and back, large to large.
  struct Move {
    size_t from, to;
  };
  for (const Move m : {Move{40, 44}, Move{40, 900}, Move{900, 3000}, Move{3000, 70000},
                       Move{70000, 2000}, Move{2000, 24}, Move{1, 1 << 20}}) {
    SCOPED_TRACE(std::to_string(m.from) + " to " + std::to_string(m.to));
    void* p = ts_current_malloc(m.from);
    fill(p, m.from, 7);
    p = ts_current_realloc(p, m.to);
    EXPECT_TRUE(holds(p, std::min(m.from, m.to), 7));
    ts_current_free(p);
  }
  EXPECT_EQ(limits.PeakBytes(), 5000u + (1 << 20));
  ts_current_free(large);

  // A block used and freed comes back zeroed from calloc.
  void* used = ts_current_malloc(64);
  std::memset(used, 0xff, 64);
  ts_current_free(used);
  auto* zeroed = static_cast<unsigned char*>(ts_current_calloc(8, 8));
  EXPECT_EQ(std::count(zeroed, zeroed + 64, 0), 64);
  ts_current_free(zeroed);
}

TEST(ParseLimits, AHeapBlockOutlivesTheParseThatMovedIt) {
  InstallCountingAllocator();
  void* kept = ts_current_malloc(48);
  fill(kept, 48, 3);
  {
    ParseLimits limits(0, 0);
    kept = ts_current_realloc(kept, 4000);
    fill(static_cast<char*>(kept) + 48, 4000 - 48, 51);
    void* scratch = ts_current_malloc(32);
    ts_current_free(scratch);
  }
  // Other parses reuse the pool's memory; the moved block is not in it.
  for (int i = 0; i < 3; ++i) {
    ParseLimits limits(0, 0);
    std::vector<void*> blocks;
    for (int j = 0; j < 1000; ++j) {
      blocks.push_back(ts_current_malloc(64));
      fill(blocks.back(), 64, 0);
    }
    for (void* b : blocks) ts_current_free(b);
  }
  EXPECT_TRUE(holds(kept, 48, 3));
  EXPECT_TRUE(holds(static_cast<char*>(kept) + 48, 4000 - 48, 51));
  ts_current_free(kept);
}

// Parses a source under fresh limits, leaving the tree to the pool when
// there is one, and returns the peak and the root's text.
std::pair<uint64_t, std::string> parseOnce(const std::string& src) {
  ParseLimits limits(0, 0);
  TSParser* p = ts_parser_new();
  ts_parser_set_language(p, GrammarOf(kTypeScript).language);
  TSTree* t = ts_parser_parse_string(p, nullptr, src.data(), static_cast<uint32_t>(src.size()));
  char* text = ts_node_string(ts_tree_root_node(t));
  std::string s(text);
  ts_current_free(text);
  if (!ParseLimits::Pooled()) ts_tree_delete(t);
  ts_parser_delete(p);
  return {limits.PeakBytes(), s};
}

TEST(ParseLimits, ParsesOnSeveralThreadsCountAndBuildAsOneAlone) {
  std::string src;
  for (int i = 0; i < 300; ++i) {
    src += "export function f" + std::to_string(i) + "(a: number) { return g(a, [1, 2], {k: a}); }\n";
  }
  src += "const broken = (;\n";
  const auto alone = parseOnce(src);
  ASSERT_GT(alone.first, 0u);
  std::vector<std::thread> threads;
  std::vector<int> same(4, 0);
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 25; ++i) same[t] += parseOnce(src) == alone ? 1 : 0;
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(same, std::vector<int>(4, 25));
}

}  // namespace
}  // namespace tandrel::ts
