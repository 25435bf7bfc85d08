// A project's snapshot load on the 100,000-step store of load_project against
// store::LoadProject of the same store in the same loop ("ratio" = floor /
// load; the goal is at least 0.9): what the model adds to the view's read.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <chrono>
#include <string>

#include "app/app.h"
#include "app/testing/loop.h"
#include "base/testing/temp_dir.h"
#include "store/capture/derive.h"
#include "store/capture/project_view.h"
#include "store/capture/testing/capture_fixture.h"
#include "store/store.h"

using namespace tandrel;

namespace {

const base::Context kBg = base::Background();
constexpr int kRuns = 50;
constexpr int kStepsPerRun = 2000;  // 100,000 steps and frames in all
constexpr std::string_view kKey = "bench0000000000000000000000000000000000000";

// The store of kKey in a private data folder, filled as load_project fills its own.
struct Fixture {
  base::testing::TempDir dir;
  std::string err;
  Fixture() {
    ::setenv("TANDREL_DATA_DIR", (dir / "data").c_str(), 1);
    ::setenv("TANDREL_CACHE_DIR", (dir / "cache").c_str(), 1);
    auto s = store::Store::Open(kBg, kKey);
    if (!s) {
      err = s.error().Message();
      return;
    }
    for (int i = 1; i <= kRuns && err.empty(); ++i) {
      std::string id = "run" + std::to_string(i);
      auto st = store::storetest::landRun(kBg, **s, store::storetest::makeRun(id, "android", "native-tap"),
                                          store::storetest::syntheticRun(id, kStepsPerRun));
      if (!st) err = st.error().Message();
    }
    if (err.empty()) {
      if (auto st = store::Derive(kBg, **s); !st) err = st.error().Message();
    }
    (void)(*s)->Close();
  }
};

using Clock = std::chrono::steady_clock;

void BM_SnapshotLoad(benchmark::State& state) {
  static Fixture f;
  if (!f.err.empty()) {
    state.SkipWithError(f.err.c_str());
    return;
  }
  app::testing::Loop loop;
  app::Options opts;
  opts.Post = loop.Poster();
  auto made = app::App::New(std::move(opts));
  if (!made) {
    state.SkipWithError(made.error().Message().c_str());
    return;
  }
  auto p = app::loadProject(kBg, made->get(), f.dir / "repo", std::string(kKey), true);
  if (!p) {
    state.SkipWithError(p.error().Message().c_str());
    return;
  }
  Clock::duration loaded{0}, floor{0};
  size_t runs = 0;
  // The two take turns going first, so neither gains from what the other warmed.
  bool load_first = true;
  for (auto _ : state) {
    base::Result<app::Snapshot> snap = base::Fail(base::Error("not loaded"));
    base::Result<store::ProjectView> view = base::Fail(base::Error("not loaded"));
    auto timeLoad = [&] {
      auto t0 = Clock::now();
      snap = (*p)->load(kBg, "", app::MapChoices{});
      loaded += Clock::now() - t0;
    };
    auto timeFloor = [&] {
      auto t0 = Clock::now();
      view = store::LoadProject(kBg, *(*p)->Store());
      floor += Clock::now() - t0;
    };
    if (load_first) {
      timeLoad();
      timeFloor();
    } else {
      timeFloor();
      timeLoad();
    }
    load_first = !load_first;
    if (!snap || !view) {
      state.SkipWithError(snap ? view.error().Message().c_str() : snap.error().Message().c_str());
      break;
    }
    runs = snap->View->Runs.size();
    benchmark::DoNotOptimize(view->Runs.size());
  }
  const double n = static_cast<double>(state.iterations());
  const double l = std::chrono::duration<double, std::milli>(loaded).count() / n;
  const double r = std::chrono::duration<double, std::milli>(floor).count() / n;
  state.counters["load_ms"] = l;
  state.counters["floor_ms"] = r;
  state.counters["ratio"] = r / l;
  state.counters["runs"] = static_cast<double>(runs);
  (void)(*p)->Store()->Close();
  p->reset();
  auto [ctx, cancel] = base::WithTimeout(kBg, std::chrono::seconds(8));
  (*made)->Shutdown(ctx);
  cancel();
  loop.RunUntilIdle();
}

}  // namespace

BENCHMARK(BM_SnapshotLoad)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(6);

BENCHMARK_MAIN();
