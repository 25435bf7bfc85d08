// A big project opened in the real window shell (headless: the model's loop
// as its poster, as the shell tests run it), as a person opens it: one
// journey of 3,000 or 25,000 steps, or 200 journeys of 100 steps, each step
// with a picture of its own, landed by the built tandrel. Figures: from the
// open to the first frame that shows the map ("open_ms", and per 1,000
// steps, "open_ms_per_k"); every step of the UI thread (what was posted, then
// one frame built, laid out and painted on 8 band threads) timed while the
// project opens (the open asked in the first), while the map settles and
// while a 7-step run is ingested into the open project: the longest of each
// ("open_stall_ms", "settle_stall_ms", "ingest_stall_ms") and the settled
// frames' 95th percentile ("settle_p95_ms", "ingest_p95_ms"). Each stall is
// also given over the map's own layout time in the same run ("..._ratio").
// Goals: every stall at most 100 ms and every p95 at most 16 ms; open to map
// growing no faster than the steps (open_ms_per_k of 25,000 no more than
// that of 3,000).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "app/map/map_ops.h"
#include "base/testing/programs.h"
#include "shell_frame_fixture.h"
#include "ui/shell/testing/harness.h"
#include "ui/shell/testing/shop.h"
#include "ui/shell/window/workspace.h"

namespace shell = tandrel::ui::shell;
namespace app = tandrel::app;
using tandrel::bench::P95;

namespace {

constexpr const char* kName = "shell_big_project";
constexpr int kW = 1440, kH = 900;
using Clock = std::chrono::steady_clock;

double msSince(Clock::time_point t) { return std::chrono::duration<double, std::milli>(Clock::now() - t).count(); }

// The repository with the map runs script's runs landed; its path.
std::string land(const tandrel::bench::ShellHome& home, int journeys, int steps) {
  auto q = tandrel::base::testing::ShellQuote;
  const std::string repo = home.tmp / "big";
  tandrel::app::testing::MakeRepo(repo);
  std::string head = tandrel::base::testing::Run("git -C " + q(repo) + " rev-parse HEAD").Stdout;
  while (!head.empty() && head.back() == '\n') head.pop_back();
  const std::string mode = journeys == 1 ? "many " + std::to_string(steps)
                                         : "journeys " + std::to_string(journeys) + " " + std::to_string(steps);
  const std::string run = journeys == 1 ? "many" : "journeys";
  auto landed = tandrel::base::testing::Run(
      "python3 " + q(TANDREL_MAP_RUNS) + " " + q(home.tmp / "runs") + " " + head + " " + mode + " && python3 " +
      q(TANDREL_MAP_RUNS) + " " + q(home.tmp / "shop") + " " + head + " && " TANDREL_PROGRAM " ingest --project " +
      q(repo) + " " + q(home.tmp / ("runs/" + run)) + " >/dev/null 2>&1 && echo landed");
  if (landed.Stdout != "landed\n") tandrel::bench::Fail(kName, "the runs did not land");
  return repo;
}

struct steps {
  std::vector<double> ms;
  double longest() const { return ms.empty() ? 0 : *std::max_element(ms.begin(), ms.end()); }
};

void BM_BigProject(benchmark::State& state) {
  const int journeys = int(state.range(0)), per = int(state.range(1));
  for (auto _ : state) {
    tandrel::bench::ShellHome home;
    const std::string repo = land(home, journeys, per);
    shell::testing::ShellHarness h(home.tmp, {}, true, {kW, kH});
    tandrel::bench::FramePainter painter(kW, kH);
    // One step of the UI thread: what was posted, then a frame, painted. The
    // harness's own frames wait for what the model makes on its workers;
    // these take it when it comes, as the program does.
    auto step = [&](steps& into, const std::function<void()>& first = {}) {
      const auto t0 = Clock::now();
      painter.Frame(
          [&] {
            if (first) first();
            h.clock().Advance(std::chrono::milliseconds(16));
            h.loop().RunUntilIdle();
            h.ui().Step(1, 16);
          },
          h.ui().tree());
      into.ms.push_back(msSince(t0));
    };

    // Open to the first frame that shows the map: the open is asked within
    // the first step, and the step that installs the project and shows its
    // map is one of them.
    const auto opened = Clock::now();
    steps opening;
    step(opening, [&] { h.app().ctl().Open(repo); });
    std::shared_ptr<app::Project> p;
    while (true) {
      step(opening);
      p = h.app().ctl().Project();
      if (p && p->Snapshot().Map && !p->Snapshot().Map->Frames.empty() && h.ws().canvas) break;
      if (msSince(opened) > 120000) tandrel::bench::Fail(kName, "no map within two minutes");
    }
    const double open_ms = msSince(opened);

    // The map settles: its layout, the thumbnails, the plan's input.
    steps settling;
    const auto settled = Clock::now();
    while (msSince(settled) < 3000 || p->map().MapLaying()) step(settling);

    // A 7-step run ingested into the open project, until its reload is shown.
    std::atomic<bool> ingested{false};
    const int64_t before = p->Version;
    std::jthread ingest([&] {
      auto q = tandrel::base::testing::ShellQuote;
      (void)tandrel::base::testing::Run(TANDREL_PROGRAM " ingest --project " + q(repo) + " " +
                                        q(home.tmp / "shop/and1") + " >/dev/null 2>&1");
      ingested = true;
    });
    steps ingesting;
    const auto began = Clock::now();
    while (!ingested || p->Version == before) {
      step(ingesting);
      if (msSince(began) > 120000) tandrel::bench::Fail(kName, "the ingest did not show within two minutes");
    }
    const auto shown = Clock::now();
    while (msSince(shown) < 2000) step(ingesting);

    const double layout_ms =
        std::chrono::duration<double, std::milli>(p->Snapshot().Map->LayoutTook).count();
    state.counters["steps"] = double(journeys) * per;
    state.counters["open_ms"] = open_ms;
    state.counters["open_ms_per_k"] = open_ms * 1000 / (double(journeys) * per);
    state.counters["layout_ms"] = layout_ms;
    state.counters["open_stall_ms"] = opening.longest();
    state.counters["settle_stall_ms"] = settling.longest();
    state.counters["settle_p95_ms"] = P95(settling.ms);
    state.counters["ingest_stall_ms"] = ingesting.longest();
    state.counters["ingest_p95_ms"] = P95(ingesting.ms);
    state.counters["open_stall_ratio"] = opening.longest() / layout_ms;
    state.counters["settle_stall_ratio"] = settling.longest() / layout_ms;
    state.counters["ingest_stall_ratio"] = ingesting.longest() / layout_ms;
    state.counters["frames"] = double(settling.ms.size() + ingesting.ms.size());
  }
}
BENCHMARK(BM_BigProject)
    ->ArgNames({"journeys", "steps"})
    ->Args({1, 3000})
    ->Args({1, 25000})
    ->Args({200, 100})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
