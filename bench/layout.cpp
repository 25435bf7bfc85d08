// Compute on generated maps with shared prefixes, both modes, against a floor
// measured in the same run: one pass over the same input that does the merge
// every layout must do (each step's parent, orientation, screen and action
// keyed into a hash map) and FrameSize. "x_floor" is Compute's time over the
// floor's; "ns_per_step" compares sizes (goal: shelf mode x_floor ≤ 5 at
// 60,000 steps, ns_per_step at 400,000 within 1.5× of 60,000). The column
// mode is also priced against itself with the incremental packing off.
// "BM_ShelvesGrowth" takes that ratio itself ("growth"): it lays both sizes
// out by turns in one run, so a change of the machine's load between two
// separate benchmarks does not enter it.
// "faults_per_call" counts the pages a call first touches: memory the
// allocator took fresh from the kernel rather than reused, which a size's
// time per step carries on top of the layout's own work. The layout's own
// arrays stay with the thread from one call to the next, and the calls here
// write over the Placement of the one before, as a caller laying a map out
// again and again does: past the first call there are next to none. A fresh
// Placement each call ("BM_ShelvesFresh") pays for glibc's thresholds: a
// block over 32 MB (the Frames of 400,000 steps) comes from mmap, new pages,
// unless the heap happens to hold that much free.
#include "layout/layout.h"

#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <vector>

#include "layout/measure.h"
#include "layout/testing/maps.h"
#include "layout/testing/packing.h"

namespace {

using namespace tandrel::layout;
using Clock = std::chrono::steady_clock;
using testing::SharedPrefixMap;

struct Key {
  int64_t parent;
  int orientation;
  std::string_view screen, action;
  bool operator==(const Key&) const = default;
};
struct KeyHash {
  size_t operator()(const Key& k) const {
    size_t h = std::hash<std::string_view>()(k.screen);
    h ^= std::hash<std::string_view>()(k.action) + 0x9e3779b97f4a7c15 + (h << 6) + (h >> 2);
    return h ^ (static_cast<size_t>(k.parent) * 31 + static_cast<size_t>(k.orientation));
  }
};

// The floor: the merge and the frame sizes, nothing placed.
double floorPass(const std::vector<Journey>& js, size_t total) {
  std::unordered_map<Key, int64_t, KeyHash> nodes;
  nodes.reserve(total);
  double sum = 0;
  for (const Journey& j : js) {
    int64_t parent = -1;
    for (const Step& s : j.Steps) {
      int o = s.Width < 1 || s.Height < 1 ? 0 : s.Height < s.Width ? 2 : 1;
      auto [it, added] =
          nodes.try_emplace(Key{parent, o, s.Screen, s.Action}, static_cast<int64_t>(nodes.size()));
      auto [w, h] = FrameSize(s.Width, s.Height);
      sum += w + h;
      parent = it->second;
    }
  }
  return sum + static_cast<double>(nodes.size());
}

long minorFaults() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_minflt;
}

void run(benchmark::State& state, bool whole, bool fresh = false) {
  const auto texts =
      SharedPrefixMap(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  const HeldJourneys held = Viewing(texts);
  const auto& js = held.Journeys;
  const size_t total = static_cast<size_t>(state.range(0) * state.range(1));
  Clock::duration spent{0}, floor{0};
  long faults = 0;
  Placement p;
  for (auto _ : state) {
    if (fresh) p = Placement();
    auto t0 = Clock::now();
    benchmark::DoNotOptimize(floorPass(js, total));
    long before = minorFaults();
    auto t1 = Clock::now();
    Compute(js, whole, 1.6, 720, p);
    auto t2 = Clock::now();
    faults += minorFaults() - before;
    benchmark::DoNotOptimize(p.Frames.data());
    floor += t1 - t0;
    spent += t2 - t1;
  }
  double n = static_cast<double>(state.iterations());
  state.counters["x_floor"] =
      static_cast<double>(spent.count()) / static_cast<double>(floor.count());
  state.counters["ns_per_step"] =
      std::chrono::duration<double, std::nano>(spent).count() / n / static_cast<double>(total);
  state.counters["steps"] = static_cast<double>(total);
  state.counters["faults_per_call"] = static_cast<double>(faults) / n;
}

void BM_Shelves(benchmark::State& state) { run(state, true); }
void BM_Columns(benchmark::State& state) { run(state, false); }
void BM_ShelvesFresh(benchmark::State& state) { run(state, true, true); }
BENCHMARK(BM_Shelves)->Args({2000, 30})->Args({10000, 40})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Columns)->Args({2000, 30})->Args({10000, 40})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ShelvesFresh)->Args({2000, 30})->Args({10000, 40})->Unit(benchmark::kMillisecond);

// One size laid out on a thread of its own, so each size keeps its own
// working arrays (they stay with the thread) as the separate benchmarks do;
// `lay` runs `calls` layouts there and returns their time.
class SizeThread {
 public:
  explicit SizeThread(std::vector<Journey> js) : js_(std::move(js)), t_([this] { loop(); }) {}
  ~SizeThread() {
    {
      std::lock_guard l(mu_);
      stop_ = true;
    }
    cv_.notify_all();
    t_.join();
  }
  Clock::duration lay(int calls) {
    std::unique_lock l(mu_);
    calls_ = calls;
    cv_.notify_all();
    cv_.wait(l, [&] { return calls_ == 0; });
    return took_;
  }

 private:
  void loop() {
    std::unique_lock l(mu_);
    for (;;) {
      cv_.wait(l, [&] { return stop_ || calls_ > 0; });
      if (stop_) return;
      const auto t0 = Clock::now();
      for (int i = 0; i < calls_; ++i) Compute(js_, true, 1.6, 720, p_);
      took_ = Clock::now() - t0;
      benchmark::DoNotOptimize(p_.Frames.data());
      calls_ = 0;
      cv_.notify_all();
    }
  }
  std::vector<Journey> js_;
  Placement p_;
  std::mutex mu_;
  std::condition_variable cv_;
  int calls_ = 0;
  bool stop_ = false;
  Clock::duration took_{0};
  std::thread t_;  // last: starts once the rest is made
};

// Both sizes by turns: per round three 60,000-step layouts after an untimed
// one (the smaller working set back in the cache), then one of 400,000.
void BM_ShelvesGrowth(benchmark::State& state) {
  constexpr double kSmallSteps = 2000.0 * 30, kBigSteps = 10000.0 * 40;
  const auto small_texts = SharedPrefixMap(2000, 30), big_texts = SharedPrefixMap(10000, 40);
  const HeldJourneys small_held = Viewing(small_texts), big_held = Viewing(big_texts);
  SizeThread small(small_held.Journeys), big(big_held.Journeys);
  big.lay(1);
  Clock::duration smallTime{0}, bigTime{0};
  for (auto _ : state) {
    small.lay(1);
    smallTime += small.lay(3);
    bigTime += big.lay(1);
  }
  const double n = static_cast<double>(state.iterations());
  const double smallNs = std::chrono::duration<double, std::nano>(smallTime).count() / (3 * n) /
                         kSmallSteps;
  const double bigNs = std::chrono::duration<double, std::nano>(bigTime).count() / n / kBigSteps;
  state.counters["ns_per_step_60k"] = smallNs;
  state.counters["ns_per_step_400k"] = bigNs;
  state.counters["growth"] = bigNs / smallNs;
}
BENCHMARK(BM_ShelvesGrowth)->UseRealTime()->Unit(benchmark::kMillisecond);

// The column mode's incremental packing against the same code measuring
// every row and laying the plan out after each journey ("x_incremental" =
// that time over the incremental one). Smaller maps: the full path grows with
// the square of the journeys.
void BM_ColumnsMeasuringAll(benchmark::State& state) {
  const auto texts =
      SharedPrefixMap(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  const HeldJourneys held = Viewing(texts);
  const auto& js = held.Journeys;
  Clock::duration incremental{0}, full{0};
  for (auto _ : state) {
    auto t0 = Clock::now();
    benchmark::DoNotOptimize(Compute(js, false, 1.6, 720).Frames.size());
    auto t1 = Clock::now();
    benchmark::DoNotOptimize(ComputeMeasuringAll(js, 1.6).Frames.size());
    auto t2 = Clock::now();
    incremental += t1 - t0;
    full += t2 - t1;
  }
  state.counters["x_incremental"] =
      static_cast<double>(full.count()) / static_cast<double>(incremental.count());
}
BENCHMARK(BM_ColumnsMeasuringAll)->Args({200, 30})->Args({1000, 30})->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
