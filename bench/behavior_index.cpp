// LoadIndex on a store of 100,000 steps (50 runs, about 2,000 operations, 400
// screens, typed actions and targets, admin-action evidence on 5% of steps)
// against the floor of its six reads' SQL run raw on a plain read-only
// connection with every column stepped ("vs_floor" = LoadIndex / floor; goal
// at most 2), and BuildIndex alone over the same rows read once.
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>

#include "behavior/index.h"
#include "behavior_fixture.h"
#include "store/capture/behaviour.h"
#include "store/capture/routes.h"
#include "store/capture/runs.h"
#include "store/capture/testing/index_floor.h"

using namespace tandrel;

namespace {

const base::Context kBg = base::Background();
using Clock = std::chrono::steady_clock;

// Built on the first call and then shared by both benchmarks, so the 100,000 steps are written
// once. A failed build stays in err, which each benchmark checks first.
bench::BehaviorStore& project() {
  static bench::BehaviorStore f(bench::BehaviorShape{});
  return f;
}

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

void BM_LoadIndex(benchmark::State& state) {
  bench::BehaviorStore& f = project();
  if (!f.err.empty()) {
    state.SkipWithError(f.err.c_str());
    return;
  }
  // Opened outside the loop, so its statements are compiled in the first pass and reused after
  // that.
  bench::RawReader raw(f.s->DBPath());
  std::vector<store::Statement> floor;
  for (const auto& [name, sql] : store::testing::IndexReads()) floor.push_back({*sql, {}});
  // The evidence read is the one statement with arguments: the ids of the admin steps and the kind
  // of evidence, both as JSON arrays.
  floor.push_back({store::testing::StepsEvidenceSQL(),
                   {store::Arg(bench::jsonArray(f.adminSteps)), store::Arg("[\"rails-window\"]")}});
  Clock::duration loaded{0}, floored{0};
  size_t ops = 0, steps = 0;
  for (auto _ : state) {
    auto t0 = Clock::now();
    auto index = behavior::LoadIndex(kBg, *f.s);
    auto t1 = Clock::now();
    for (const store::Statement& st : floor) {
      // Only a negative count is an error; a read that finds no rows gives 0 and still counts
      // towards the floor.
      if (raw.run(st) < 0) {
        state.SkipWithError(raw.error().c_str());
        return;
      }
    }
    auto t2 = Clock::now();
    // Checked after the last clock reading, so the check falls in neither time. The index must not
    // be dereferenced before it.
    if (!index) {
      state.SkipWithError(index.error().Message().c_str());
      return;
    }
    ops = index->Operations.size();
    steps = index->AllStepIDs.size();
    loaded += t1 - t0;
    floored += t2 - t1;
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["load_ms"] = ms(loaded) / n;
  state.counters["floor_ms"] = ms(floored) / n;
  // The ratio of the two totals, which equals the ratio of the averages above.
  state.counters["vs_floor"] = ms(loaded) / ms(floored);
  state.counters["operations"] = static_cast<double>(ops);
  state.counters["steps"] = static_cast<double>(steps);
}

void BM_BuildIndex(benchmark::State& state) {
  bench::BehaviorStore& f = project();
  if (!f.err.empty()) {
    state.SkipWithError(f.err.c_str());
    return;
  }
  // The store is read once, before the loop, so the timed part has no reads of its own here.
  auto runs = store::ListRuns(kBg, *f.s, {});
  auto journeys = store::ListJourneys(kBg, *f.s);
  auto screens = store::ScreenSummaries(kBg, *f.s);
  auto steps = store::StepActions(kBg, *f.s);
  auto unreached = store::UnreachedRoutes(kBg, *f.s);
  if (!runs || !journeys || !screens || !steps || !unreached) {
    state.SkipWithError("reading the store failed");
    return;
  }
  // The hints are looked up for the steps just read, so this has to follow the check above.
  auto hints = behavior::loadServerHints(kBg, *f.s, *steps);
  if (!hints) {
    state.SkipWithError(hints.error().Message().c_str());
    return;
  }
  for (auto _ : state) {
    // BuildIndex takes these four by move, so every pass needs fresh copies, made while the timer
    // is paused. The journeys and the hints are handed over without a copy.
    state.PauseTiming();
    auto run_copy = *runs;
    auto screen_copy = *screens;
    auto unreached_copy = *unreached;
    auto step_copy = *steps;
    state.ResumeTiming();
    behavior::Index index =
        behavior::BuildIndex(std::move(run_copy), *journeys, std::move(screen_copy),
                             std::move(step_copy), std::move(unreached_copy), &*hints);
    // Keeps the unused result from being optimized away. The index is destroyed at the end of the
    // pass with the timer running, so freeing it is part of the time.
    benchmark::DoNotOptimize(index.Operations.data());
  }
}

}  // namespace

// Wall time decides how many passes fill the three seconds, so time spent waiting on the disk
// counts too.
BENCHMARK(BM_LoadIndex)->UseRealTime()->Unit(benchmark::kMillisecond)->MinTime(3);
BENCHMARK(BM_BuildIndex)->UseRealTime()->Unit(benchmark::kMillisecond)->MinTime(3);

BENCHMARK_MAIN();
