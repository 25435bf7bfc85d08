// A whole frame of the real window shell at 1440x900 over a landed project
// whose snapshot then shows a map of 2,000 screens in 200 journeys (a landed
// map draws at most 1,000 screens): the sidebar's Journeys tab, the lead map
// pane's header and its canvas fitted so every frame is in view, built, laid
// out and painted on 8 band threads. The frames carry no pictures, so the
// canvas paints their plates; pictures are bench/canvas_frame's part. The floor is the map canvas alone at
// 1440x900 (bench/canvas_frame's frame: View, layout and paint) with the same
// scene, fitted the same way, timed in turns with the shell frame in the same
// run so load shifts both alike. Both canvases keep the canvas's default
// tuning, as the shell's do. Goals: at most 1.25 times the floor's p95
// ("ratio") and at most 10 ms p95.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "app/map/devices.h"
#include "app/map/journey_index.h"
#include "app/root/project.h"
#include "shell_frame_fixture.h"
#include "ui/canvas/canvas.h"
#include "ui/canvas/testing/probe.h"
#include "ui/fw/testing/harness.h"
#include "ui/shell/map/map_panes.h"
#include "ui/shell/map/scene.h"
#include "ui/shell/testing/harness.h"
#include "ui/shell/testing/shop.h"
#include "ui/shell/window/workspace.h"
#include "ui/theme/tokens.h"

namespace canvas = tandrel::ui::canvas;
namespace fw = tandrel::ui::fw;
namespace shell = tandrel::ui::shell;
using namespace tandrel;
using bench::P95;

namespace {

constexpr int kW = 1440, kH = 900, kFrames = 2000, kPerJourney = 10, kPerRow = 50;
constexpr const char* kName = "shell_map_frame";

// The map: rows of 50 screens, 10 to a journey, one section; and its index.
std::shared_ptr<app::Map> bigMap() {
  auto m = std::make_shared<app::Map>();
  auto idx = std::make_shared<app::MapIndex>();
  idx->Sections.push_back({"Shop", kFrames / kPerJourney, 0, {}});
  for (int i = 0; i < kFrames; ++i) {
    app::MapFrame f;
    f.ID = "frame-" + std::to_string(i);
    f.FrameID = "stored-" + std::to_string(i);
    f.Key = "screen-" + std::to_string(i);
    f.Journey = "journey-" + std::to_string(i / kPerJourney);
    f.Rect = {double(i % kPerRow) * 200, double(i / kPerRow) * 400, 180, 360};
    f.Title = "Screen " + std::to_string(i);
    f.Badge = "Real tap";
    f.Proof = "native-tap";
    m->Frames.push_back(std::move(f));
  }
  for (int j = 0; j < kFrames / kPerJourney; ++j) {
    app::MapJourney mj;
    mj.ID = "journey-" + std::to_string(j);
    mj.Title = "Journey " + std::to_string(j);
    mj.Section = "Shop";
    mj.Steps = kPerJourney;
    for (int k = 0; k < kPerJourney; ++k) mj.Frames.push_back("frame-" + std::to_string(j * kPerJourney + k));
    app::IndexJourney ij;
    ij.ID = mj.ID;
    ij.Name = mj.Title;
    ij.Section = "Shop";
    ij.Walked = true;
    ij.Steps = kPerJourney;
    ij.search = idx->keepText(ij.Name);
    idx->byID[ij.ID] = idx->Journeys.size();
    idx->Journeys.push_back(std::move(ij));
    m->Journeys.push_back(std::move(mj));
  }
  m->Index = idx;
  return m;
}

void BM_ShellMapFrame(benchmark::State& state) {
  bench::ShellHome home;
  const std::string repo = bench::LandSynthetic(kName, home, 200, 4);
  shell::testing::ShellHarness h(home.tmp, {}, true, {kW, kH});
  if (!h.Open(repo)) bench::Fail(kName, "the project did not open");
  auto p = shell::testing::WaitForMap(h);
  if (!p) bench::Fail(kName, "no project");
  auto& ws = h.ws();
  // Installed as a reload installs a snapshot; the store keeps its own view.
  app::Snapshot snap = p->Snapshot();
  auto map = bigMap();
  snap.Map = map;
  p->loaded(base::Ok(), snap, app::choices(*p));
  if (!ws.canvas || !ws.canvas->cv) bench::Fail(kName, "no lead canvas");
  canvas::Canvas& lead = *ws.canvas->cv;
  // Frames only from here on: the loop would run the store's own reloads.
  for (int i = 0; i < 30; ++i) h.ui().Step(1, 50);
  lead.FitAll(false);
  for (int i = 0; i < 10; ++i) h.ui().Step(1, 50);
  if (!h.ui().Find("canvas-title") || h.app().sidebarHidden)
    bench::Fail(kName, "the map header or the sidebar is not on show");

  // The floor: the same scene on a bare canvas filling the window.
  canvas::Options o;
  canvas::Canvas bare(o);
  bare.SetScene(shell::sceneOf(tandrel::ui::theme::BaseFor(false, false), {},
                               ws.mapPanes().canvases.showFor(*p), *map));
  fw::testing::Harness floor([&](fw::Ui& ui) { bare.View(ui); }, {kW, kH});
  floor.Step(1);
  bare.FitAll(false);

  bench::FramePainter shellPaint(kW, kH), floorPaint(kW, kH);
  auto shellStep = [&] { h.ui().Step(1, 16); };
  auto floorStep = [&] { floor.Step(1, 16); };
  // Every picture decoded and drawn once before the timing.
  for (int i = 0; i < 120; ++i) {
    shellPaint.Frame(shellStep, h.ui().tree());
    floorPaint.Frame(floorStep, floor.tree());
    if (i >= 10 && canvas::testing::Settled(lead) && canvas::testing::Settled(bare)) break;
  }
  std::vector<double> shellMs, floorMs;
  for (auto _ : state) {
    shellMs.push_back(shellPaint.Frame(shellStep, h.ui().tree()));
    floorMs.push_back(floorPaint.Frame(floorStep, floor.tree()));
  }
  const double s = P95(shellMs), f = P95(floorMs);
  state.counters["p95_ms"] = s;
  state.counters["floor_p95_ms"] = f;
  state.counters["ratio"] = f > 0 ? s / f : 0;
  state.counters["frames"] = double(map->Frames.size());
  state.counters["visible"] = double(canvas::testing::DrawnNow(lead).size());
  state.counters["floor_visible"] = double(canvas::testing::DrawnNow(bare).size());
  size_t listed = 0;
  for (const auto& sec : ws.mapPanes().sidebar.sideData(*p).Sections) listed += sec.Journeys.size();
  state.counters["journeys_listed"] = double(listed);
  bare.Close();
}
BENCHMARK(BM_ShellMapFrame)->Unit(benchmark::kMillisecond)->Iterations(300);

}  // namespace

BENCHMARK_MAIN();
