// Deleting 1,000 journeys: Project::DeleteJourneys from the call to its done
// on the test loop (DropJourneys, the crawl results, the sweep, on a worker)
// against store::DropJourneys and store::Sweep called directly on the same
// store file, restored before each half ("ratio" = direct / DeleteJourneys;
// the goal is at least 0.95). One run of 20,000 steps walks 400 of the
// journeys; the other 600 have no walk left.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <chrono>

#include "app/review/comments_ops.h"
#include "app/root/project.h"
#include "app_open.h"
#include "base/testing/programs.h"
#include "base/testing/temp_dir.h"
#include "paths/paths.h"
#include "store/capture/derive.h"
#include "store/capture/drop.h"
#include "store/capture/testing/capture_fixture.h"
#include "store/store.h"

using namespace tandrel;

namespace {

using Clock = std::chrono::steady_clock;
// Sizes both the landed run and the list of IDs to delete, so the two stay in step.
constexpr int kJourneys = 1000;

// Lands the run once and keeps a copy of the project's folder, so that each half can start from
// the same store without landing again. The folder must stay in place as long as Restore is used.
struct JourneysFixture {
  base::testing::TempDir dir;
  std::string repo = dir / "repo";
  std::string key, err;
  JourneysFixture() {
    const base::Context bg = base::Background();
    ::setenv("TANDREL_DATA_DIR", (dir / "data").c_str(), 1);
    ::setenv("TANDREL_CACHE_DIR", (dir / "cache").c_str(), 1);
    auto q = base::testing::ShellQuote;
    // The key is the hash of the repository's root commit, which names the project's store. It is
    // printed only if every command before it worked, so the length check below also catches a
    // failed git call.
    key = base::testing::Run("mkdir -p " + q(repo) + " && cd " + q(repo) +
                             " && git init -q . && git -c user.name=b -c user.email=b@b commit -q --allow-empty"
                             " -m one && git rev-list --max-parents=0 HEAD")
              .Stdout;
    while (!key.empty() && key.back() == '\n') key.pop_back();
    if (key.size() != 40) {
      err = "no repository for the fixture";
      return;
    }
    auto s = store::Store::Open(bg, key);
    if (!s) {
      err = s.error().Message();
      return;
    }
    auto st = store::storetest::landRun(bg, **s, store::storetest::makeRun("run1", "android", "native-tap"),
                                        store::storetest::syntheticRun("run1", 20000, kJourneys));
    // Derive runs only after a successful landing, and st then holds the first error of the two.
    if (st) st = store::Derive(bg, **s);
    if (!st) err = st.error().Message();
    (void)(*s)->Close();
    // Copied after the store is closed. The trailing echo runs only if cp succeeded, so its output
    // stands for the exit status.
    if (err.empty() && base::testing::Run("cp -a " + q(paths::ProjectDir(key)) + " " + q(dir / "kept") + " && echo ok")
                               .Stdout != "ok\n") {
      err = "the store wasn't kept";
    }
  }
  // The project's folder as it was after landing.
  bool Restore() const {
    // The old folder has to go first: cp -a into a folder that exists would put the copy inside
    // it, as a subfolder named kept, and files written since would stay.
    auto q = base::testing::ShellQuote;
    return base::testing::Run("rm -rf " + q(paths::ProjectDir(key)) + " && cp -a " + q(dir / "kept") + " " +
                              q(paths::ProjectDir(key)) + " && echo ok")
               .Stdout == "ok\n";
  }
};

void BM_DeleteJourneys(benchmark::State& state) {
  static JourneysFixture fx;
  if (!fx.err.empty()) {
    state.SkipWithError(fx.err.c_str());
    return;
  }
  std::vector<std::string> ids;
  // IDs j0 to j999.
  for (int j = 0; j < kJourneys; ++j) ids.push_back("j" + std::to_string(j));
  const base::Context bg = base::Background();
  Clock::duration deleted{}, floor{};
  int64_t journeys = 0, freed = 0;
  for (auto _ : state) {
    // Deleting empties the store of these journeys, so every half needs it put back first, with no
    // store open on the folder.
    if (!fx.Restore()) {
      state.SkipWithError("the store wasn't restored");
      return;
    }
    {
      // The block ends the opened project's life before the folder is replaced for the direct
      // half.
      auto opened = bench::OpenFixture(state, "", fx.repo);
      if (!opened) return;
      // The open's own start (store watch, task watch, thumbnails) settles first.
      (void)opened->loop.RunUntil([] { return false; }, "the start", std::chrono::seconds(2));
      bool done = false;
      // Started after the project is open and settled, so the time runs from the call to done.
      auto t0 = Clock::now();
      // The callback runs while the loop is turned below, so the locals it refers to are still
      // alive. It sets done on an error too, which ends the wait at once instead of after ten
      // minutes.
      opened->project->comments().DeleteJourneys(ids, [&](app::JourneysDeleted d, base::Status st) {
        if (!st) state.SkipWithError(st.error().Message().c_str());
        journeys = d.Journeys;
        freed = d.Freed;
        done = true;
      });
      (void)opened->loop.RunUntil([&] { return done; }, "the deletion", std::chrono::minutes(10));
      deleted += Clock::now() - t0;
      // Shutdown gets up to 30 seconds, then the loop runs what was still posted. This comes after
      // the time is taken and before the files are replaced.
      auto [ctx, cancel] = base::WithTimeout(bg, std::chrono::seconds(30));
      opened->app->Shutdown(ctx);
      cancel();
      opened->loop.RunUntilIdle();
    }
    if (!fx.Restore()) {
      state.SkipWithError("the store wasn't restored");
      return;
    }
    // Opened before the clock starts, as the project was in the other half.
    auto s = store::Store::Open(bg, fx.key);
    if (!s) {
      state.SkipWithError(s.error().Message().c_str());
      return;
    }
    auto t0 = Clock::now();
    auto dropped = store::DropJourneys(bg, **s, ids);
    auto swept = store::Sweep(bg, **s);
    floor += Clock::now() - t0;
    if (!dropped || !swept) state.SkipWithError("the direct drop failed");
    (void)(*s)->Close();
  }
  const double n = static_cast<double>(state.iterations());
  // Direct time over DeleteJourneys time, so higher is better: 95 ms direct against 100 ms gives
  // 0.95.
  state.counters["ratio"] = std::chrono::duration<double>(floor) / std::chrono::duration<double>(deleted);
  state.counters["delete_journeys_ms"] = std::chrono::duration<double, std::milli>(deleted).count() / n;
  state.counters["direct_ms"] = std::chrono::duration<double, std::milli>(floor).count() / n;
  // Journeys and freed are those of the last iteration, not sums.
  state.counters["journeys"] = static_cast<double>(journeys);
  state.counters["freed"] = static_cast<double>(freed);
}
// The count is fixed because each iteration also spends time on two restores, an open and a
// two-second settling wait. The library's own time includes all of these; the counters don't.
BENCHMARK(BM_DeleteJourneys)->Unit(benchmark::kMillisecond)->Iterations(6);

}  // namespace

BENCHMARK_MAIN();
