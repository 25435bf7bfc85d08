// Capture set-up's two timed paths: EffectivePasses with a 50 MB blueprint
// attached against blueprint::Load of the same blueprint alone ("ratio" =
// EffectivePasses / Load; the goal is at most 1.05; "passes_ms" is one call),
// and the set-up test against the command-line recorder. Each pair takes
// turns going first.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "app/capture/capture_setup.h"
#include "app/root/app.h"
#include "app/root/project.h"
#include "app/testing/open.h"
#include "base/testing/temp_dir.h"
#include "blueprint/library.h"

using namespace tandrel;

namespace {

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

// A blueprint of 50 files of 1 MB beside its manifest, with two passes.
void writeBlueprint(const fs::path& dir) {
  // Makes dir as well as files/, which the manifest's stream needs: an ofstream doesn't create
  // folders.
  fs::create_directories(dir / "files");
  std::ofstream(dir / "blueprint.json")
      << R"({"schema":"tandrel.blueprint/1","id":"big","name":"Big","version":"1.0.0",
      "stacks":{"web":{"name":"Web","passes":[{"name":"Security","prompt":"check","on":true},
      {"name":"Perf","prompt":"measure","on":true}]}}})";
  // One string of 1,048,576 bytes serves all 50 files, so the blueprint comes to 50 MiB while only
  // one is held in memory.
  const std::string mb(1 << 20, 'x');
  for (int i = 0; i < 50; ++i) std::ofstream(dir / ("files/" + std::to_string(i) + ".txt")) << mb;
}

// The order of the set-up matters: the folders are set before Import, so that the blueprint lands
// under the temporary directory, and it is imported before the project attaches it by its id.
void BM_EffectivePasses(benchmark::State& state) {
  base::testing::TempDir dir;
  ::setenv("TANDREL_DATA_DIR", (dir / "data").c_str(), 1);
  ::setenv("TANDREL_CACHE_DIR", (dir / "cache").c_str(), 1);
  writeBlueprint(dir / "bp");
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
  // The callback below writes both of these by reference, so they must outlive the wait on the
  // loop.
  bool done = false;
  base::Status attached = base::Ok();
  // "big" and "web" are the id and the stack key in writeBlueprint's manifest; a change there has
  // to be made here too.
  p.captureSetup().AttachBlueprint("big", "", {"web"}, {}, [&](base::Status s) {
    attached = s;
    done = true;
  });
  // Waits for the callback and also for Blueprint() to report an attachment, so the timed calls
  // don't start on a project without one.
  auto waited = opened->loop.RunUntil([&] { return done && p.captureSetup().Blueprint().second; }, "the attachment",
                                      std::chrono::minutes(2));
  // The wait's error comes first: if the callback never ran, attached still holds its initial Ok
  // and says nothing.
  if (!waited || !attached) {
    state.SkipWithError(!waited ? waited.error().Message().c_str() : attached.error().Message().c_str());
    return;
  }
  app::AgentSettings settings;
  settings.Passes = {{"Review", "review it", true}};
  Clock::duration model{0}, alone{0};
  bool modelFirst = true;
  for (auto _ : state) {
    for (int turn = 0; turn < 2; ++turn) {
      auto t0 = Clock::now();
      // True on turn 0 when modelFirst is set and on turn 1 when it isn't, so each round times
      // both sides once, in either order. Over 20 iterations each side goes first ten times.
      if (modelFirst == (turn == 0)) {
        benchmark::DoNotOptimize(p.captureSetup().EffectivePasses(settings));
        model += Clock::now() - t0;
      } else {
        // The same id and version as the manifest, so the floor reads the blueprint that was
        // attached.
        benchmark::DoNotOptimize(blueprint::Load("big", "1.0.0"));
        alone += Clock::now() - t0;
      }
    }
    modelFirst = !modelFirst;
  }
  // Both sums cover the same number of calls, so their ratio is also the ratio of the averages.
  // The test for zero avoids a division by it.
  state.counters["ratio"] = alone.count() ? double(model.count()) / double(alone.count()) : 0;
  state.counters["passes_ms"] =
      std::chrono::duration<double, std::milli>(model).count() / static_cast<double>(state.iterations());
  // Shutdown gets at most eight seconds; what it leaves on the loop then runs before opened is
  // destroyed.
  auto [ctx, cancel] = base::WithTimeout(base::Background(), std::chrono::seconds(8));
  opened->app->Shutdown(ctx);
  cancel();
  opened->loop.RunUntilIdle();
}
BENCHMARK(BM_EffectivePasses)->Unit(benchmark::kMillisecond)->Iterations(20);

// checkAgenticSetup of a script recording one run of 50 steps against
// `tandrel record run` of the same configuration, taking turns ("ratio" =
// checkAgenticSetup / record run; the goal is at most 1.1).
void BM_SetupCheck(benchmark::State& state) {
  base::testing::TempDir dir;
  ::setenv("TANDREL_DATA_DIR", (dir / "data").c_str(), 1);
  ::setenv("TANDREL_CACHE_DIR", (dir / "cache").c_str(), 1);
  const std::string repo = dir / "repo";
  // Creates the repository's folder too, which the cd in init needs.
  fs::create_directories(repo + "/.tandrel");
  // The commit gives the recording script's git rev-parse HEAD something to print. capture.json is
  // written after it and so stays uncommitted.
  const std::string init = "cd '" + repo +
                           "' && git init -q . && touch a.txt && git add -A && "
                           "git -c user.name=bench -c user.email=bench@example.com commit -qm one";
  if (std::system(init.c_str()) != 0) {
    state.SkipWithError("git could not make the repository");
    return;
  }
  // Every run of the script writes a run folder of its own.
  std::ofstream(repo + "/.tandrel/capture.json")
      << R"({"schema":"tandrel.project-capture/1","command":["sh","-c",)"
      << R"("python3 ')" TANDREL_APP_TESTING R"(/make_run.py' \"$TANDREL_TRACES_DIR\" r$(date +%s%N) $(git rev-parse HEAD) 50"]})";
  // Opened only once capture.json is in place, so the project finds the configuration from the
  // start.
  auto opened = app::testing::OpenRepo(repo);
  if (!opened->project) {
    state.SkipWithError(opened->err.c_str());
    return;
  }
  app::Project& p = *opened->project;
  // Runs from inside the repository, because --project is given as a dot. Its output is dropped to
  // keep the benchmark's own readable.
  const std::string cli = "cd '" + repo + "' && '" TANDREL_PROGRAM "' record run --project . >/dev/null 2>&1";
  Clock::duration model{0}, alone{0};
  bool modelFirst = true;
  for (auto _ : state) {
    for (int turn = 0; turn < 2; ++turn) {
      auto t0 = Clock::now();
      if (modelFirst == (turn == 0)) {
        auto got = p.captureSetup().checkAgenticSetup(base::Background(), repo + "/.tandrel", repo, nullptr, {});
        // The clock stops before the result is looked at, as it does for the command below.
        model += Clock::now() - t0;
        if (!got || !got->Passed) {
          state.SkipWithError(got ? got->Failures.front().c_str() : got.error().Message().c_str());
          return;
        }
      } else {
        // This time includes starting a shell and the program, as well as the recording itself.
        int rc = std::system(cli.c_str());
        alone += Clock::now() - t0;
        if (rc != 0) {
          state.SkipWithError("tandrel record run failed");
          return;
        }
      }
    }
    modelFirst = !modelFirst;
  }
  state.counters["ratio"] = alone.count() ? double(model.count()) / double(alone.count()) : 0;
  state.counters["check_ms"] =
      std::chrono::duration<double, std::milli>(model).count() / static_cast<double>(state.iterations());
  auto [ctx, cancel] = base::WithTimeout(base::Background(), std::chrono::seconds(8));
  opened->app->Shutdown(ctx);
  cancel();
  opened->loop.RunUntilIdle();
}
// An even count keeps the turns balanced: each side goes first five times.
BENCHMARK(BM_SetupCheck)->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace

BENCHMARK_MAIN();
