// The picture pool at full budget: Get + Tick and Put churn against a bare
// std::unordered_map lookup of the same keys measured in the same run
// ("x_map", goal at most 3; Get allocates nothing, "allocs_per_get" counts),
// and Cached hits from 1 and 8 threads (reported).
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <new>
#include <random>
#include <unordered_map>
#include <vector>

#include "count_allocs.h"
#include "base/testing/temp_dir.h"
#include "lod/pool.h"
#include "lod/thumbs.h"
#include "paths/files.h"
#include "paths/paths.h"


namespace {

using namespace tandrel;
using Clock = std::chrono::steady_clock;

// The value stored in both containers. Its bitmap stays null throughout, so the timings cover
// bookkeeping alone and no pixel memory.
struct Picture {
  void* bitmap = nullptr;
  int64_t w = 0, h = 0;
};

constexpr int kTier = 0;
constexpr int64_t kBudget = 500;  // the default budget of tier 0

// The fixed seed gives the same key order in every run. Keys fall in 0..499, exactly those
// BM_GetTick puts in beforehand, which is why its loops dereference find and Get unchecked.
std::vector<int32_t> lookups(size_t n) {
  std::mt19937 rng(1);
  std::vector<int32_t> keys(n);
  for (auto& k : keys) k = static_cast<int32_t>(rng() % kBudget);
  return keys;
}

void BM_GetTick(benchmark::State& state) {
  lod::Pool<int32_t, Picture> pool;
  std::unordered_map<int32_t, Picture> bare;
  for (int32_t k = 0; k < kBudget; k++) {
    pool.Put(kTier, k, Picture{nullptr, k, k}, 4 * k);
    bare[k] = Picture{nullptr, k, k};
  }
  const auto keys = lookups(4096);
  Clock::duration ours{0}, map{0};
  uint64_t allocs = 0, gets = 0;
  // Both loops add into this sum, and it is handed to DoNotOptimize at the end, so neither set of
  // lookups can be discarded as unused.
  int64_t sink = 0;
  for (auto _ : state) {
    auto t0 = Clock::now();
    for (int32_t k : keys) sink += bare.find(k)->second.w;
    auto t1 = Clock::now();
    uint64_t a0 = tandrel::bench::Allocations();
    for (int32_t k : keys) sink += pool.Get(kTier, k)->w;
    // One Tick per 4096 Gets; its time and its allocations count in the pool's figures, ns_per_get
    // and allocs_per_get included.
    pool.Tick();
    allocs += tandrel::bench::Allocations() - a0;
    auto t2 = Clock::now();
    map += t1 - t0;
    ours += t2 - t1;
    gets += keys.size();
  }
  benchmark::DoNotOptimize(sink);
  state.counters["x_map"] = static_cast<double>(ours.count()) / static_cast<double>(map.count());
  state.counters["allocs_per_get"] = static_cast<double>(allocs) / static_cast<double>(gets);
  state.counters["ns_per_get"] = std::chrono::duration<double, std::nano>(ours).count() / gets;
}
BENCHMARK(BM_GetTick);

// A full tier where every Put of a new key evicts the least recently used.
void BM_PutChurn(benchmark::State& state) {
  lod::Pool<int32_t, Picture> pool;
  std::unordered_map<int32_t, Picture> bare;
  // Keys 0..499 fill the tier before timing starts, so the first timed Put, key 500, already meets
  // a full one.
  for (int32_t k = 0; k < kBudget; k++) pool.Put(kTier, k, Picture{nullptr, k, k}, 4);
  int32_t next = kBudget;
  Clock::duration ours{0}, map{0};
  int64_t puts = 0;
  for (auto _ : state) {
    auto t0 = Clock::now();
    for (int i = 0; i < 1024; i++) {
      bare.erase(next - kBudget);
      bare.emplace(next + i, Picture{});
    }
    auto t1 = Clock::now();
    pool.Tick();
    for (int i = 0; i < 1024; i++) {
      // next runs on across iterations, so no key repeats: the first pass puts 500..1523, the
      // second starts at 1524.
      auto r = pool.Put(kTier, next++, Picture{}, 4);
      benchmark::DoNotOptimize(r.stored);
    }
    auto t2 = Clock::now();
    map += t1 - t0;
    ours += t2 - t1;
    puts += 1024;
  }
  state.counters["x_map"] = static_cast<double>(ours.count()) / static_cast<double>(map.count());
  state.counters["ns_per_put"] = std::chrono::duration<double, std::nano>(ours).count() / puts;
}
BENCHMARK(BM_PutChurn);

// Cached answered from the memory of complete folders.
struct CachedFixture {
  base::testing::TempDir dir;
  std::vector<std::string> hashes;
  CachedFixture() {
    ::setenv("TANDREL_CACHE_DIR", dir.Path().c_str(), 1);
    for (int i = 0; i < 256; i++) {
      std::string h(64, '0');
      std::string n = std::to_string(i);
      // Overwrites the tail and keeps the length at 64: for i = 37, the two characters from
      // position 62 become "37".
      h.replace(64 - n.size(), n.size(), n);
      for (lod::Tier t : lod::kThumbTiers)
        if (!paths::WriteFileAtomic(lod::ThumbPath(h, t), "x", 0600)) std::abort();
      // Asked once here, after the file of each tier is written, so the first lookup of a hash
      // falls outside the timed loop.
      if (!lod::Cached(h)) std::abort();
      hashes.push_back(h);
    }
  }
};

void BM_CachedHit(benchmark::State& state) {
  // Built once by whichever thread arrives first while the others wait; afterwards the threads
  // only read the hashes.
  static CachedFixture f;
  // Staggers the threads over the 256 hashes: thread 0 starts at 0, thread 7 at 217, and the
  // modulo wraps them round.
  size_t i = static_cast<size_t>(state.thread_index()) * 31;
  for (auto _ : state) benchmark::DoNotOptimize(lod::Cached(f.hashes[i++ % f.hashes.size()]));
  state.SetItemsProcessed(state.iterations());
}
// Wall time makes the 1 and 8 thread rates comparable, as CPU time adds up over threads.
BENCHMARK(BM_CachedHit)->Threads(1)->Threads(8)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
