// The memory lock's rule: which parses share the budget, how many at once,
// and which run alone.
#include "symbols/indexer/file_indexer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "base/testing/temp_dir.h"
#include "symbols/indexer/test_support.h"

namespace tandrel::symbols::indexer {
namespace {

using namespace std::chrono_literals;

// Checks the arithmetic behind the lock without parsing anything: how much memory a size is
// expected to need, and on which side of the sharing limit it falls.
TEST(FileIndexer, MemoryNeedAndWhoParsesAlone) {
  constexpr int64_t MiB = 1024 * 1024;
  struct row {
    int64_t maxMemory;
    int jobs;
    int64_t size;
    int64_t need;
    bool alone;
    int slots;
  };
  // With maxMemory 0 the rows expect 384 times the size, raised to 128 MiB and cut at 1024 MiB. A
  // parse runs alone once that passes one job's share: for 4 jobs 268,435,456 bytes, so size
  // 699'050 (268,435,200) shares and 699'051 (268,435,584) does not. With -1 there is no limit,
  // and the slots equal the jobs.
  const row rows[] = {
      {0, 4, 100'000, 128 * MiB, false, 4},
      {0, 4, 699'050, 699'050 * 384, false, 4},
      {0, 4, 699'051, 699'051 * 384, true, 4},
      {0, 4, 1'000'000, 384'000'000, true, 4},
      {0, 4, 100 * MiB, 1024 * MiB, true, 4},
      {0, 8, 349'525, 128 * MiB, false, 8},
      {0, 8, 349'526, 134'217'984, true, 8},
      // Past 8 jobs only 8 of the 128 MiB every parse is given fit the
      // budget: 8 parses share it and the share stays 128 MiB.
      {0, 15, 1'000, 128 * MiB, false, 8},
      {0, 16, 174'763, 128 * MiB, false, 8},
      {0, 16, 500'000, 192'000'000, true, 8},
      // A budget under the least need: one parse at a time.
      {64 * MiB, 4, 10, 64 * MiB, false, 1},
      {-1, 16, 100 * MiB, -1, false, 16},
  };
  base::testing::TempDir dir;
  for (const row& r : rows) {
    // The indexer takes the root by move, so each row opens its own.
    auto root = platform::Root::Open(dir.Path());
    ASSERT_TRUE(root) << root.error().Message();
    fileIndexer fi(testing::realLibrary(), std::move(*root), "test",
                   {.maxMemory = r.maxMemory, .jobs = r.jobs});
    const auto [need, alone] = fi.memoryNeed(r.size);
    EXPECT_EQ(need, r.need) << r.maxMemory << " " << r.jobs << " " << r.size;
    EXPECT_EQ(alone, r.alone) << r.maxMemory << " " << r.jobs << " " << r.size;
    EXPECT_EQ(fi.memorySlots(), r.slots) << r.maxMemory << " " << r.jobs;
  }
}

// Waits up to 10 s for `pred`.
template <typename F>
bool eventually(F pred) {
  for (int i = 0; i < 1000 && !pred(); ++i) std::this_thread::sleep_for(10ms);
  // Asked once more so that a change during the last sleep still counts; `pred` must therefore
  // bear being called again after it was true.
  return pred();
}

TEST(FileIndexer, SmallParsesShareTheLockUpToItsSlotsAndALargeOneWaitsAlone) {
  base::testing::TempDir dir;
  auto root = platform::Root::Open(dir.Path());
  ASSERT_TRUE(root) << root.error().Message();
  constexpr int kJobs = 15;
  fileIndexer fi(testing::realLibrary(), std::move(*root), "test", {.jobs = kJobs});
  ASSERT_FALSE(fi.memoryNeed(1'000).second);
  ASSERT_TRUE(fi.memoryNeed(1'000'000).second);
  memoryGate gate(fi.memorySlots());

  std::atomic<int> inside{0}, most{0}, entered{0};
  std::atomic<bool> leave{false};
  std::vector<std::jthread> small;
  for (int i = 0; i < kJobs; ++i) {
    small.emplace_back([&] {
      gate.lock_shared();
      // `entered` only grows, while `inside` falls again as parses leave.
      ++entered;
      const int now = ++inside;
      // Raises the recorded peak; a failed exchange reloads `m`, and the loop ends once another
      // thread has stored a value at least as high.
      for (int m = most.load(); now > m && !most.compare_exchange_weak(m, now);) {
      }
      while (!leave.load()) std::this_thread::sleep_for(1ms);
      // Counted down before unlocking, otherwise the large parse could get the lock and still read
      // a parse that had already left.
      --inside;
      gate.unlock_shared();
    });
  }
  ASSERT_TRUE(eventually([&] { return entered.load() == 8; }));
  // Gives the other 7 threads time to enter if the gate would let them.
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(entered.load(), 8) << "more parses than the budget holds ran at once";

  std::atomic<bool> large_in{false};
  std::jthread large([&] {
    gate.lock();
    large_in = true;
    EXPECT_EQ(inside.load(), 0) << "the large parse ran beside others";
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(inside.load(), 0) << "a parse entered beside the large one";
    gate.unlock();
  });
  // Time for the large thread to reach the lock, which the 8 holders still keep from it.
  std::this_thread::sleep_for(50ms);
  EXPECT_FALSE(large_in.load());
  leave = true;
  for (auto& t : small) t.join();
  large.join();
  EXPECT_TRUE(large_in.load());
  EXPECT_EQ(entered.load(), kJobs);
  EXPECT_EQ(most.load(), 8);
}

}  // namespace
}  // namespace tandrel::symbols::indexer
