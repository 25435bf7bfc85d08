// The server-calls map. BM_BuildMerged: buildMerged (rows, cards, layout,
// frames) on N journeys of 30 steps whose every step called the server,
// against its one layout::Compute call on the same rows in the same run
// ("ratio" = build / layout; the goal is at most 1.3). range(1) 0 keeps the
// default budget of 1,000 screens (33 rows are laid out, all N are read);
// 1 raises it so that every row is drawn.
#include <benchmark/benchmark.h>

#include <string>

#include "app/map/journey_index.h"
#include "app/map/merged_map.h"
#include "app/testing/views.h"
#include "layout/layout.h"
#include "turns.h"

using namespace tandrel;

namespace {


app::MapInput sampleInput(int journeys, int steps) {
  app::testing::ViewMaker vm;
  vm.Run("r", "c");
  auto calls = std::make_shared<app::ServerCalls>();
  calls->server = "/srv/api";
  calls->servers = {"/srv/api"};
  for (int j = 0; j < journeys; ++j) {
    const auto& made = vm.Straight("j" + std::to_string(j), steps, "r");
    for (const store::StepView& s : made.Walks[0].Steps) {
      app::StepCalls e;
      e.Sent = 2;
      e.requests = 2;
      for (int c = 0; c < 2; ++c) {
        app::ServerCall call;
        call.Controller = "Things";
        call.Action = c == 0 ? "index" : "update";
        call.Key = call.Controller + "#" + call.Action;
        call.Method = c == 0 ? "GET" : "PATCH";
        call.Path = "/things/" + std::to_string(j);
        call.Requests = 1;
        call.Statuses = {200};
        call.Ms = 4;
        e.Calls.push_back(std::move(call));
      }
      calls->steps[s.ID] = std::move(e);
    }
  }
  app::MapInput in;
  in.View = vm.view;
  in.Calls = calls;
  in.Show.Core = true;
  return in;
}

void BM_BuildMerged(benchmark::State& state) {
  app::MapInput in = sampleInput(static_cast<int>(state.range(0)), 30);
  if (state.range(1) == 1) in.Budget = state.range(0) * 30;
  std::unordered_map<std::string, std::string> runs;
  for (const auto& r : in.View->Runs) runs.emplace(r.ID, r.Commit);
  // What buildMap makes before it hands over: the journey index.
  const app::Map before = app::buildMap(in);
  const app::mergedPlan plan = app::planMerged(before, runs, in);
  int64_t cards = 0;
  layout::Placement laid;
  bench::TakeTurns(
      state, "build", "layout",
      [&] {
        app::Map m;
        m.Index = before.Index;
        m.View = in.Show;
        app::buildMerged(m, runs, in);
        cards = static_cast<int64_t>(m.Frames.size());
        benchmark::DoNotOptimize(m);
      },
      [&] {
        layout::Compute(plan.rows.journeys, true, in.Aspect, in.Show.Width, laid);
        benchmark::DoNotOptimize(laid);
      });
  state.counters["frames"] = static_cast<double>(cards);
}
BENCHMARK(BM_BuildMerged)->Args({200, 0})->Args({200, 1})->Args({2000, 0})->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

BENCHMARK_MAIN();
