// The blueprint question: the whole of PrepareBlueprintApply (its worker
// loads and re-hashes the blueprint) against blueprint::TreeSHA256 of the
// library folder alone, taking turns ("ratio" = question / hash; the goal is
// at most 1.2), the time PrepareBlueprintApply holds the UI thread ("ui_us"),
// and the time startBlueprintRun holds it ("start_us": the passes it works
// out load the attached blueprint again), at 1 MB and 50 MB. Each started
// run is stopped and has ended before the next turn.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "app/capture/capture_setup.h"
#include "app/root/app.h"
#include "app/root/project.h"
#include "app/agents/run_book.h"
#include "agent_home.h"
#include "app/testing/open.h"
#include "base/testing/temp_dir.h"
#include "blueprint/library.h"
#include "blueprint/manifest.h"

using namespace tandrel;

namespace {

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

// A blueprint of files of 1 MB beside its manifest.
void writeBlueprint(const fs::path& dir, int megabytes) {
  fs::create_directories(dir / "files");
  std::ofstream(dir / "blueprint.json") << R"({"schema":"tandrel.blueprint/1","id":"big","name":"Big",
      "version":"1.0.0","stacks":{"web":{"name":"Web"}}})";
  const std::string mb(1 << 20, 'x');
  for (int i = 0; i < megabytes; ++i) std::ofstream(dir / ("files/" + std::to_string(i) + ".txt")) << mb;
}

void BM_BlueprintQuestion(benchmark::State& state) {
  base::testing::TempDir dir;
  bench::AgentHome(dir, TANDREL_PROGRAM);
  writeBlueprint(dir / "bp", static_cast<int>(state.range(0)));
  if (auto imported = blueprint::Import(dir / "bp"); !imported) {
    state.SkipWithError(imported.error().Message().c_str());
    return;
  }
  auto opened = app::testing::OpenNewRepo(dir / "repo");
  if (!opened->project) {
    state.SkipWithError(opened->err.c_str());
    return;
  }
  app::Project& p = *opened->project;
  bool done = false;
  p.captureSetup().AttachBlueprint("big", "", {"web"}, {}, [&](base::Status) { done = true; });
  auto waited = opened->loop.RunUntil([&] { return done && p.captureSetup().Blueprint().second; }, "the attachment",
                                      std::chrono::minutes(2));
  if (!waited) {
    state.SkipWithError(waited.error().Message().c_str());
    return;
  }
  const std::string folder = blueprint::Folder("big", "1.0.0");
  app::AgentSettings settings = opened->app->agentSettings;
  settings.WorkIn = "folder";  // no worktree for runs stopped at once
  Clock::duration question{0}, alone{0}, ui{0}, start{0};
  bool questionFirst = true;
  for (auto _ : state) {
    std::shared_ptr<app::GiveQuestion> q;
    for (int turn = 0; turn < 2; ++turn) {
      auto t0 = Clock::now();
      if (questionFirst == (turn == 0)) {
        bool answered = false;
        base::Status st = base::Ok();
        p.PrepareBlueprintApply("bench", [&](std::shared_ptr<app::GiveQuestion> got, base::Status s) {
          q = std::move(got);
          st = s;
          answered = true;
        });
        ui += Clock::now() - t0;
        if (auto w = opened->loop.RunUntil([&] { return answered; }, "the question", std::chrono::minutes(2));
            !w || !st) {
          state.SkipWithError(!w ? w.error().Message().c_str() : st.error().Message().c_str());
          return;
        }
        question += Clock::now() - t0;
      } else {
        benchmark::DoNotOptimize(blueprint::TreeSHA256(folder));
        alone += Clock::now() - t0;
      }
    }
    questionFirst = !questionFirst;
    auto t0 = Clock::now();
    p.startBlueprintRun(*q, settings, q->Agent);
    start += Clock::now() - t0;
    p.StopRun(*p.BlueprintRun());
    auto ended = opened->loop.RunUntil(
        [&] { return p.BlueprintRun() && !app::Alive(p.BlueprintRun()->RunView.State); }, "the run's end",
        std::chrono::minutes(2));
    if (!ended) {
      state.SkipWithError(ended.error().Message().c_str());
      return;
    }
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["ratio"] = alone.count() ? double(question.count()) / double(alone.count()) : 0;
  state.counters["question_ms"] = std::chrono::duration<double, std::milli>(question).count() / n;
  state.counters["ui_us"] = std::chrono::duration<double, std::micro>(ui).count() / n;
  state.counters["start_us"] = std::chrono::duration<double, std::micro>(start).count() / n;
  auto [ctx, cancel] = base::WithTimeout(base::Background(), std::chrono::seconds(8));
  opened->app->Shutdown(ctx);
  cancel();
  opened->loop.RunUntilIdle();
}
BENCHMARK(BM_BlueprintQuestion)->Arg(1)->Arg(50)->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace

BENCHMARK_MAIN();
