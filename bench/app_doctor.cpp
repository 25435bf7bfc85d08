// projectDoctor of a core-less project (scope "all") against the tool
// environment's Doctor of the same scope and root in the same loop ("ratio" =
// projectDoctor / Doctor; the goal is at most 1.05). The two take turns going
// first; the memo of the tool environment is warm for both.
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>

#include "app/open/compose.h"
#include "app/root/app.h"
#include "app/testing/loop.h"
#include "base/testing/temp_dir.h"
#include "toolenv/toolenv.h"

using namespace tandrel;

namespace {

using Clock = std::chrono::steady_clock;

void BM_ProjectDoctor(benchmark::State& state) {
  base::testing::TempDir dir;
  ::setenv("TANDREL_DATA_DIR", (dir / "data").c_str(), 1);
  ::setenv("TANDREL_CACHE_DIR", (dir / "cache").c_str(), 1);
  app::testing::Loop loop;
  app::Options opts;
  opts.Post = loop.Poster();
  auto a = app::NewApp(std::move(opts));
  if (!a) {
    state.SkipWithError(a.error().Message().c_str());
    return;
  }
  const std::string root = dir.Path();
  (void)toolenv::Doctor("all", root);  // the memo warm
  Clock::duration model{0}, alone{0};
  bool modelFirst = true;
  for (auto _ : state) {
    for (int turn = 0; turn < 2; ++turn) {
      auto t0 = Clock::now();
      if (modelFirst == (turn == 0)) {
        benchmark::DoNotOptimize((*a)->projectDoctor(nullptr, root));
        model += Clock::now() - t0;
      } else {
        benchmark::DoNotOptimize(toolenv::Doctor("all", root));
        alone += Clock::now() - t0;
      }
    }
    modelFirst = !modelFirst;
  }
  state.counters["ratio"] = alone.count() ? double(model.count()) / double(alone.count()) : 0;
  state.counters["doctor_ms"] =
      std::chrono::duration<double, std::milli>(alone).count() / static_cast<double>(state.iterations());
  auto [ctx, cancel] = base::WithTimeout(base::Background(), std::chrono::seconds(8));
  (*a)->Shutdown(ctx);
  cancel();
  loop.RunUntilIdle();
  a->reset();
  loop.Stop();
}
BENCHMARK(BM_ProjectDoctor)->Unit(benchmark::kMillisecond)->Iterations(20);

}  // namespace

BENCHMARK_MAIN();
