// The Journeys tab's data (journeysData) for 10,000 journeys in 200 sections,
// all drawn, nested three deep, built cold, against a plain copy of the same
// number of sidebar rows in the same run. Goal: cold at most 3 times the copy
// ("ratio" = build / copy). And the sidebar's data as a frame asks for it
// (MapSidebar::sideData) over an open project showing that snapshot, on a hit
// of its per-version memo. Goal: a hit below 50 µs.
#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "app/map/devices.h"
#include "app/map/journey_index.h"
#include "app/root/project.h"
#include "app/testing/fixtures.h"
#include "base/testing/temp_dir.h"
#include "gitx/testing/test_repo.h"
#include "store/capture/project_view.h"
#include "ui/shell/map/map_panes.h"
#include "ui/shell/testing/harness.h"
#include "ui/shell/window/map_status.h"
#include "ui/shell/window/workspace.h"

namespace shell = tandrel::ui::shell;
namespace app = tandrel::app;

namespace {

app::Snapshot snapshotOf(int journeys, int sections) {
  auto idx = std::make_shared<app::MapIndex>();
  auto m = std::make_shared<app::Map>();
  for (int s = 0; s < sections; ++s) idx->Sections.push_back({"Section " + std::to_string(s), 0, 0, {}});
  for (int i = 0; i < journeys; ++i) {
    app::IndexJourney j;
    j.ID = "j" + std::to_string(i);
    std::string base = "Area " + std::to_string(i / 3);
    j.Name = i % 3 == 0 ? base : i % 3 == 1 ? base + " → Step" : base + " → Step → Done";
    if (i % 3 == 1) j.Parent = "j" + std::to_string(i - 1);
    if (i % 3 == 2) j.Parent = "j" + std::to_string(i - 1);
    auto& section = idx->Sections[size_t(i / 3 % sections)];
    j.Section = section.Title;
    ++section.Journeys;  // as the index counts them
    j.Walked = true;
    j.Steps = 4;
    j.search = idx->keepText(j.Name);
    idx->byID[j.ID] = idx->Journeys.size();
    idx->Journeys.push_back(j);
    app::MapJourney mj;
    mj.ID = j.ID;
    mj.Title = j.Name;
    mj.Steps = 4;
    m->Journeys.push_back(mj);
  }
  m->Index = idx;
  app::Snapshot snap;
  snap.View = std::make_shared<tandrel::store::ProjectView>();
  snap.Map = m;
  return snap;
}

void BM_JourneysData(benchmark::State& state) {
  const app::Snapshot snap = snapshotOf(10000, 200);
  double rows = 0;
  for (auto _ : state) {
    auto d = shell::journeysData(snap);
    rows = 0;
    for (const auto& s : d.Sections) rows += double(s.Journeys.size());
    benchmark::DoNotOptimize(d);
  }
  state.counters["rows"] = rows;
}
BENCHMARK(BM_JourneysData)->Unit(benchmark::kMillisecond);

// 10,000 sidebar rows with an id, a title and proof words.
std::vector<tandrel::ui::sidebar::Journey> plainRows() {
  std::vector<tandrel::ui::sidebar::Journey> rows(10000);
  for (size_t i = 0; i < rows.size(); ++i) {
    rows[i].ID = "j" + std::to_string(i);
    rows[i].Title = "Area " + std::to_string(i / 3) + " → Step";
    rows[i].ProofWords = "Real tap";
  }
  return rows;
}

void BM_PlainRows(benchmark::State& state) {
  const std::vector<tandrel::ui::sidebar::Journey> rows = plainRows();
  for (auto _ : state) benchmark::DoNotOptimize(std::vector<tandrel::ui::sidebar::Journey>(rows));
}
BENCHMARK(BM_PlainRows)->Unit(benchmark::kMillisecond);

// The build and the copy in turns in one loop, so load shifts both alike:
// "ratio" is the build's time over the copy's (goal at most 3).
void BM_JourneysAgainstCopy(benchmark::State& state) {
  const app::Snapshot snap = snapshotOf(10000, 200);
  const std::vector<tandrel::ui::sidebar::Journey> rows = plainRows();
  using Clock = std::chrono::steady_clock;
  Clock::duration built{}, copied{};
  for (auto _ : state) {
    auto t0 = Clock::now();
    auto d = shell::journeysData(snap);
    benchmark::DoNotOptimize(d);
    built += Clock::now() - t0;
    t0 = Clock::now();
    auto copy = rows;
    benchmark::DoNotOptimize(copy);
    copied += Clock::now() - t0;
  }
  auto ms = [&](Clock::duration t) {
    return std::chrono::duration<double, std::milli>(t).count() / double(state.iterations());
  };
  state.counters["build_ms"] = ms(built);
  state.counters["copy_ms"] = ms(copied);
  state.counters["ratio"] = ms(built) / ms(copied);
}
BENCHMARK(BM_JourneysAgainstCopy)->Unit(benchmark::kMillisecond);

// The memo hit: the project's snapshot holds the 10,000 journeys; the first
// call builds, every timed one finds the memo filled for that version.
void BM_SideDataHit(benchmark::State& state) {
  tandrel::base::testing::TempDir tmp;
  tandrel::gitx::testing::IsolateGit();
  ::setenv("TANDREL_DATA_DIR", (tmp / "data").c_str(), 1);
  ::setenv("TANDREL_CACHE_DIR", (tmp / "cache").c_str(), 1);
  std::string repo = tmp / "shop";
  app::testing::MakeRepo(repo);
  auto h = std::make_unique<shell::testing::ShellHarness>(tmp);
  if (!h->Open(repo)) {
    state.SkipWithError("the project did not open");
    return;
  }
  auto p = h->app().ctl().Project();
  // Installed as a reload installs it; the layout it asks for is never run.
  p->loaded(tandrel::base::Ok(), snapshotOf(10000, 200), app::choices(*p));
  size_t rows = 0;
  for (const auto& s : h->ws().mapPanes().sidebar.sideData(*p).Sections) rows += s.Journeys.size();
  for (auto _ : state) benchmark::DoNotOptimize(h->ws().mapPanes().sidebar.sideData(*p).Version);
  state.counters["rows"] = double(rows);
  h.reset();
}
BENCHMARK(BM_SideDataHit)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
