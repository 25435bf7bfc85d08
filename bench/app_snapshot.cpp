// A project's snapshot load on the 100,000-step store of load_project against
// store::LoadProject of the same store in the same loop ("ratio" = floor /
// load; the goal is at least 0.9): what the model adds to the view's read.
// Then, on the real clock, an outside commit to the open project's store
// until the reloaded snapshot is installed ("extra_loads" = (latency - one
// tick) / load; the goal is at most 1.2).
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <chrono>
#include <string>

#include "app/open/compose.h"
#include "app/open/project_open.h"
#include "app/root/app.h"
#include "app/testing/loop.h"
#include "app/testing/open.h"
#include "app_open.h"
#include "big_project.h"
#include "store/capture/project_view.h"
#include "store/store.h"

using namespace tandrel;

namespace {

const base::Context kBg = base::Background();
using Fixture = bench::BigProject;

using Clock = std::chrono::steady_clock;

// One fixture for both benchmarks; each shuts its model down before the next.
Fixture& theFixture() {
  static Fixture f;  // destroyed at exit, which removes its folder
  return f;
}

void BM_SnapshotLoad(benchmark::State& state) {
  Fixture& f = theFixture();
  if (!f.err.empty()) {
    state.SkipWithError(f.err.c_str());
    return;
  }
  app::testing::Loop loop;
  app::Options opts;
  opts.Post = loop.Poster();
  auto made = app::NewApp(std::move(opts));
  if (!made) {
    state.SkipWithError(made.error().Message().c_str());
    return;
  }
  auto p = app::loadProject(kBg, made->get(), f.repo, f.kKey, true);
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

void BM_OutsideWriteToSnapshot(benchmark::State& state) {
  Fixture& f = theFixture();
  auto opened = bench::OpenFixture(state, f.err, f.repo);
  if (!opened) return;
  app::testing::Loop& loop = opened->loop;
  app::App& a = *opened->app;
  auto p = opened->project;
  sqlite3* db = nullptr;
  std::string path = p->Store()->DBPath();
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
    state.SkipWithError(sqlite3_errmsg(db));
    return;
  }
  sqlite3_busy_timeout(db, 5000);
  Clock::duration latency{0}, loads{0};
  int n = 0;
  for (auto _ : state) {
    // One load on its own first, for the yardstick.
    auto t0 = Clock::now();
    auto snap = p->load(kBg, "", app::MapChoices{});
    loads += Clock::now() - t0;
    if (!snap) {
      state.SkipWithError(snap.error().Message().c_str());
      break;
    }
    loop.RunUntilIdle();
    int64_t before = p->Version;
    std::string sql = "UPDATE projects SET doc = json_set(doc, '$.name', 'n" + std::to_string(++n) + "')";
    auto t1 = Clock::now();
    if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) {
      state.SkipWithError(sqlite3_errmsg(db));
      break;
    }
    if (!loop.RunUntil([&] { return p->Version > before; }, "the reload", std::chrono::minutes(2))) {
      state.SkipWithError("no reload");
      break;
    }
    latency += Clock::now() - t1;
  }
  sqlite3_close(db);
  const double k = static_cast<double>(state.iterations());
  const double l = std::chrono::duration<double, std::milli>(latency).count() / k;
  const double one = std::chrono::duration<double, std::milli>(loads).count() / k;
  state.counters["latency_ms"] = l;
  state.counters["load_ms"] = one;
  state.counters["extra_loads"] = (l - 1000.0) / one;
  auto [ctx, cancel] = base::WithTimeout(kBg, std::chrono::seconds(8));
  a.Shutdown(ctx);
  cancel();
  loop.RunUntilIdle();
}

}  // namespace

BENCHMARK(BM_OutsideWriteToSnapshot)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_SnapshotLoad)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(6);

BENCHMARK_MAIN();
