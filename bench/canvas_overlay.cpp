// The map canvas's overlay pass alone: arrows, labels, row and section
// titles, the sticky plate, pills, cards, rings and one spotlight over the
// 2,000-frame overlay fixture at 1440x900, warm, at zooms 0.05, 0.2 and 1.
// Reported beside it in the same run: the same pass with every painter step
// left out (the floor) and the first, cold pass after a camera move with an
// empty label cache. Goal: the warm pass at most 3 ms.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "canvas_fixture.h"
#include "ui/canvas/canvas.h"
#include "ui/canvas/testing/overlay.h"
#include "ui/canvas/testing/probe.h"
#include "ui/fw/painter.h"
#include "ui/fw/testing/harness.h"

namespace canvas = tandrel::ui::canvas;
namespace fw = tandrel::ui::fw;
namespace fs = std::filesystem;

namespace {

constexpr int kW = 1440, kH = 900;

using tandrel::bench::Ms;
using tandrel::bench::Median;

struct Map {
  tandrel::bench::CanvasFiles files{"canvas-overlay-bench"};
  canvas::testing::OverlayFixture fix;
  Map() {
    const canvas::testing::FixtureShape shape = files.Shape(2000, 4, 82);
    fix = canvas::testing::OverlayMap(shape).value();
    // Rings on every seventh frame; the one spotlight stays.
    canvas::Ring ring;
    ring.Parts = {{canvas::Color::Rgb(0x2F9E5B), 2}, {canvas::Color::Rgb(0xE0A020), 1}};
    for (size_t i = 0; i < fix.scene.Frames.size(); i += 7) fix.rings[fix.scene.Frames[i].ID] = ring;
    fix.spots.erase(fix.spots.begin(), std::next(fix.spots.begin(), static_cast<long>(fix.spots.size()) - 1));
    // Cards every 50 frames.
    for (size_t i = 25; i < fix.scene.Frames.size(); i += 50) {
      auto& f = fix.scene.Frames[i];
      f.Card = canvas::Card{};
      f.Card->Title = "Note " + std::to_string(i);
      f.Card->Lines = {{"Totals show tax before the last step", "", false, false, false, false},
                       {"Pay with saved card", "default", false, false, false, false}};
    }
  }
};

Map& map() {
  static Map m;
  return m;
}

void BM_Overlay(benchmark::State& state) {
  const double zoom = static_cast<double>(state.range(0)) / 100;
  canvas::Options o;
  o.Tuning.NoHeartbeat = true;
  o.Tuning.DecodeWorkers = 2;
  o.Tuning.PainterBelow = 0.06;
  canvas::Canvas c(o);
  c.SetScene(map().fix.scene);
  c.SetRings(map().fix.rings);
  c.SetSpotlights(map().fix.spots);
  c.Select({"f83"});
  fw::testing::Harness h([&](fw::Ui& ui) { c.View(ui); }, {kW, kH});
  h.Step(3);
  // Over the second row's start, where titles, pills and the elbow are.
  const double x = 1200 + 700 / zoom * 0.2, y = 1000;
  c.SetCamera(x, y, zoom);
  h.Step(2);
  const fw::Rect box{0, 0, kW, kH};
  double cold = 0;
  {
    fw::Painter p;
    auto t0 = std::chrono::steady_clock::now();
    canvas::testing::PaintOverlay(c, p, box, false);
    cold = Ms(t0);
  }
  for (int k = 0; k < 20; k++) {
    fw::Painter p;
    canvas::testing::PaintOverlay(c, p, box, false);
  }
  std::vector<double> warm, floor;
  size_t ops = 0;
  for (auto _ : state) {
    warm.clear();
    floor.clear();
    for (int k = 0; k < 200; k++) {
      fw::Painter p;
      auto t0 = std::chrono::steady_clock::now();
      canvas::testing::PaintOverlay(c, p, box, false);
      warm.push_back(Ms(t0));
      ops = p.list().ops.size();
    }
    for (int k = 0; k < 200; k++) {
      fw::Painter p;
      auto t0 = std::chrono::steady_clock::now();
      canvas::testing::PaintOverlay(c, p, box, true);
      floor.push_back(Ms(t0));
    }
  }
  state.counters["warm_ms"] = Median(warm);
  state.counters["floor_ms"] = Median(floor);
  state.counters["cold_ms"] = cold;
  state.counters["ops"] = static_cast<double>(ops);
  state.counters["pills"] = canvas::testing::PillsDrawn(c);
  state.counters["visible"] = static_cast<double>(canvas::testing::DrawnNow(c).size());
  c.Close();
}
// Argument: the zoom in hundredths.
BENCHMARK(BM_Overlay)->Arg(5)->Arg(20)->Arg(100)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
