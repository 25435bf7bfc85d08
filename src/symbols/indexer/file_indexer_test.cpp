// The memory lock's rule: which parses share the budget and which run alone.
#include "symbols/indexer/file_indexer.h"

#include <gtest/gtest.h>

#include "base/testing/temp_dir.h"
#include "symbols/indexer/test_support.h"

namespace tandrel::symbols::indexer {
namespace {

TEST(FileIndexer, MemoryNeedAndWhoParsesAlone) {
  constexpr int64_t MiB = 1024 * 1024;
  struct row {
    int64_t maxMemory;
    int jobs;
    int64_t size;
    int64_t need;
    bool alone;
  };
  const row rows[] = {
      {0, 4, 100'000, 128 * MiB, false},
      {0, 4, 699'050, 699'050 * 384, false},
      {0, 4, 699'051, 699'051 * 384, true},
      {0, 4, 1'000'000, 384'000'000, true},
      {0, 4, 100 * MiB, 1024 * MiB, true},
      // Past 8 jobs the share is below the 128 MiB floor every parse is
      // given, so every parse runs alone and the budget holds.
      {0, 16, 1'000, 128 * MiB, true},
      {0, 16, 174'763, 128 * MiB, true},
      {0, 16, 500'000, 192'000'000, true},
      {64 * MiB, 4, 10, 64 * MiB, true},
      {-1, 16, 100 * MiB, -1, false},
  };
  base::testing::TempDir dir;
  for (const row& r : rows) {
    auto root = platform::Root::Open(dir.Path());
    ASSERT_TRUE(root) << root.error().Message();
    fileIndexer fi(testing::realLibrary(), std::move(*root), "test",
                   {.maxMemory = r.maxMemory, .jobs = r.jobs});
    const auto [need, alone] = fi.memoryNeed(r.size);
    EXPECT_EQ(need, r.need) << r.maxMemory << " " << r.jobs << " " << r.size;
    EXPECT_EQ(alone, r.alone) << r.maxMemory << " " << r.jobs << " " << r.size;
  }
}

}  // namespace
}  // namespace tandrel::symbols::indexer
