// The tile layout and the pane cards of 12 shown panes (their headers,
// titles and controls, the dividers between them) built in one frame,
// against a frame of 12 plain framework cards at the same places, each a
// placed column with a header row of text. Both carry the same empty body:
// the panes' bodies are measured by their own benchmarks. The shell's side
// is the centre view alone, without the window around it, timed once the
// project's reads for the panes are in (so every run times the same
// frame). Goal: at most 1.5 times ("ratio" = shell / plain).
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <chrono>
#include <string>

#include "app/testing/fixtures.h"
#include "base/testing/temp_dir.h"
#include "gitx/testing/test_repo.h"
#include "ui/fw/testing/harness.h"
#include "ui/shell/map/map_panes.h"
#include "ui/shell/testing/harness.h"
#include "ui/shell/window/pane_cards.h"
#include "ui/shell/window/workspace.h"

namespace fw = tandrel::ui::fw;
namespace shell = tandrel::ui::shell;

namespace {

constexpr fw::Size kWindow{2560, 1600};

shell::tiling twelve() {
  shell::tiling t = shell::defaultTiling();
  t.remove("inspector");
  const char* kinds[] = {"journey", "tasks", "board", "components", "pair", "capture",
                         "plan",    "screen", "journey", "session", "thread"};
  std::vector<std::string> ids = {"map"};
  for (int i = 0; i < 11; ++i) {
    std::string at = ids[size_t(i / 2)];
    ids.push_back(t.split(at, i % 2 == 1, {"", kinds[i], "subject", false}));
  }
  t.Focus = "map";
  return t;
}

void plainView(fw::Ui& ui, const shell::tileGeometry& g) {
  fw::Style tiles;
  tiles.grow = 1;
  ui.Box("tiles", tiles, [&] {
    for (const auto& [id, r] : g.panes) {
      fw::Style card;
      card.absolute = true;
      card.left = r.X;
      card.top = r.Y;
      card.width = r.W;
      card.height = r.H;
      card.radius = 12;
      card.clip = true;
      ui.Column("pane-" + id, card, [&] {
        fw::Style head;
        head.axis = fw::Axis::Row;
        head.height = 44;
        head.padding = fw::Edges(0, 12);
        head.align_items = fw::Align::Center;
        ui.Row("header", head, [&] {
          ui.Text("title", "Pane " + id, {});
          fw::Style grow;
          grow.grow = 1;
          ui.Box("spacer", grow);
          ui.Text("more", "…", {});
        });
        fw::Style body;
        body.grow = 1;
        ui.Column("body", body);
      });
    }
  });
}

void BM_ShellAgainstPlainCards(benchmark::State& state) {
  using Clock = std::chrono::steady_clock;
  tandrel::base::testing::TempDir tmp;
  tandrel::gitx::testing::IsolateGit();
  ::setenv("TANDREL_DATA_DIR", (tmp / "data").c_str(), 1);
  ::setenv("TANDREL_CACHE_DIR", (tmp / "cache").c_str(), 1);
  std::string repo = tmp / "shop";
  tandrel::app::testing::MakeRepo(repo);
  shell::testing::ShellHarness h(tmp, {}, true, kWindow);
  if (!h.Open(repo)) {
    state.SkipWithError("the project did not open");
    return;
  }
  h.ws().tiles = twelve();
  h.app().sidebarHidden = true;
  h.Frame();
  h.Frame();
  auto project = h.ws().project();
  if (!project) {
    state.SkipWithError("no project");
    return;
  }
  // The frame timed is the same in every run: what the project reads for
  // the panes (the Components pane's page, which its header's tools show)
  // is in before timing begins, with what its answers posted.
  shell::workspace& w = h.ws();
  if (!h.loop().RunUntil([&] { return !w.mapPanes().comp.loading && (w.mapPanes().comp.data || !w.mapPanes().comp.err.empty()); },
                         "the components read")) {
    state.SkipWithError("the components were not read");
    return;
  }
  h.Frame();
  h.Frame();
  h.ws().cards().bareBodies = true;
  shell::App& app = h.app();
  shell::workspace& ws = h.ws();
  fw::testing::Harness tiles(
      [&](fw::Ui& ui) {
        app.themed(ui);
        fw::Style col;
        col.grow = 1;
        ui.Column("centre", col, [&] { ws.cards().centreView(ui, *project, false, kWindow.w, kWindow.h); });
      },
      kWindow);
  tiles.Step(3, 16);
  const shell::tileGeometry g = ws.geo;
  if (g.panes.size() != 12) {
    state.SkipWithError("not 12 panes shown");
    return;
  }
  fw::testing::Harness plain([&g](fw::Ui& ui) { plainView(ui, g); }, kWindow);
  plain.Step();

  Clock::duration shellTime{0}, plainTime{0};
  for (auto _ : state) {
    auto t0 = Clock::now();
    tiles.Step(1, 16);
    auto t1 = Clock::now();
    plain.Step(1, 16);
    auto t2 = Clock::now();
    shellTime += t1 - t0;
    plainTime += t2 - t1;
  }
  const double n = double(state.iterations());
  state.counters["shell_ms"] = std::chrono::duration<double, std::milli>(shellTime).count() / n;
  state.counters["plain_ms"] = std::chrono::duration<double, std::milli>(plainTime).count() / n;
  state.counters["ratio"] = double(shellTime.count()) / double(plainTime.count());
  state.counters["panes"] = double(g.panes.size());
  auto count = [](fw::Tree& t) {
    int n = 0;
    t.ForEach([&](const fw::Node&, int) { ++n; });
    return double(n);
  };
  state.counters["shell_elements"] = count(tiles.tree());
  state.counters["plain_elements"] = count(plain.tree());
}
BENCHMARK(BM_ShellAgainstPlainCards)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
