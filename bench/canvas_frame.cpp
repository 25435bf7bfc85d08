// The map canvas's frame: View, layout and paint of a fixture map of 2,000
// frames (Chromium-made 390 x 844 screenshots at tiers 0 to 2) at 1440x900
// on 8 bands, during a pan and during a zoom, at zooms where about 50, 400
// and 2,000 frames are visible. Reported beside it in the same run: the
// floor, the framework replaying a list of the same pictures at the same
// places (recorded once, nothing changed between frames), on the same tile
// layer with its tiles made. PainterBelow is 0.06. Goals: 2,000
// visible at most 8 ms p95, and "vs_floor" (p95 over the floor's p95) at
// most 1.3. The "overlay" variant (third argument 1) shows the overlay
// fixture: labelled arrows, two sections, rings, a card and spotlights.
// Band by band (the renderer's eight bands of rows, each replayed alone on
// one thread, the least of 40 runs, the canvas's last list and the floor's
// in turns): "bottom_band_ms" (the foot, minimap and zoom pill lie there),
// "band_ms" (the median of the others) and "floor_band_ms" (the floor's
// slowest): the slowest band sets a frame.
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
#include "ui/canvas/testing/fixture.h"
#include "ui/canvas/testing/overlay.h"
#include "ui/canvas/testing/probe.h"
#include "ui/fw/painter.h"
#include "ui/fw/testing/harness.h"

namespace canvas = tandrel::ui::canvas;
namespace fw = tandrel::ui::fw;
namespace fs = std::filesystem;

namespace {

constexpr int kW = 1440, kH = 900;

double P95(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[std::min(v.size() - 1, static_cast<size_t>(v.size() * 0.95))];
}

using tandrel::bench::Ms;

constexpr int kBands = 8, kBand = (kH + kBands - 1) / kBands;

// A list's band k alone: its rows from k * kBand, at the top of kBand rows.
fw::DisplayList Band(const fw::DisplayList& l, int k) {
  fw::DisplayList d;
  d.ops.reserve(l.ops.size() + 2);
  d.ops.push_back(fw::DisplayList::PushTransform{fw::Transform::Translate(0, -static_cast<float>(k * kBand))});
  d.ops.insert(d.ops.end(), l.ops.begin(), l.ops.end());
  d.ops.push_back(fw::DisplayList::Pop{});
  return d;
}

struct Map {
  tandrel::bench::CanvasFiles files{"canvas-bench"};
  canvas::CanvasScene scene;
  canvas::testing::OverlayFixture overlay;
  Map() {
    const canvas::testing::FixtureShape shape = files.Shape(2000, 2000, 82);
    scene = canvas::testing::FixtureMap(shape).value();
    overlay = canvas::testing::OverlayMap(shape).value();
  }
};

Map& map() {
  static Map m;
  return m;
}

// The zoom at which about n frames of the fixture are in view.
double ZoomFor(int n) { return std::sqrt(3.33 / n); }

void BM_Frame(benchmark::State& state) {
  const int want = static_cast<int>(state.range(0));
  const bool zooming = state.range(1) != 0;
  const bool dressed = state.range(2) != 0;
  canvas::Options o;
  o.Tuning.NoHeartbeat = true;
  o.Tuning.DecodeWorkers = 6;
  // Far out (about 2,000 in view) the frames are one painter pass without
  // an element each, as the tuning allows.
  o.Tuning.PainterBelow = 0.06;
  canvas::Canvas c(o);
  if (dressed) {
    c.SetScene(map().overlay.scene);
    c.SetRings(map().overlay.rings);
    c.SetSpotlights(map().overlay.spots);
  } else {
    c.SetScene(map().scene);
  }
  fw::testing::Harness h([&](fw::Ui& ui) { c.View(ui); }, {kW, kH});
  fw::Renderer eight(8);
  fw::LabelCache labels;
  std::vector<uint32_t> pixels(static_cast<size_t>(kW) * kH);
  auto* px = reinterpret_cast<uint8_t*>(pixels.data());
  const double z0 = ZoomFor(want), x0 = 17600, y0 = 11300;
  // Each frame's parts: View and layout, recording, rendering.
  std::vector<double> builds, records, renders;
  auto frame = [&](double x, double y, double z) {
    c.SetCamera(x, y, z);
    auto b0 = std::chrono::steady_clock::now();
    h.Step(1);
    builds.push_back(Ms(b0));
    b0 = std::chrono::steady_clock::now();
    fw::Painter p(&labels);
    p.scale = 1;
    fw::PaintTree(h.tree(), p);
    records.push_back(Ms(b0));
    b0 = std::chrono::steady_clock::now();
    eight.Render(p.list(), px, kW, kH, kW * 4, 1, {1, 1, 1, 1});
    renders.push_back(Ms(b0));
    labels.NextFrame();
  };
  // Every picture of the route decoded and drawn once before the timing.
  for (int f = 0; f < 300; f += 10)
    for (int k = 0; k < 60; k++) {
      frame(x0 + 100 / z0 * std::sin(f * 0.05), y0 + 60 / z0 * std::cos(f * 0.05), z0);
      if (canvas::testing::Settled(c)) break;
    }
  std::vector<double> moving, floor;
  int visible = 0;
  fw::Renderer one(1);
  std::vector<double> bands(kBands), floorBands(kBands);
  for (auto _ : state) {
    moving.clear();
    floor.clear();
    builds.clear();
    records.clear();
    renders.clear();
    for (int f = 0; f < 300; ++f) {
      const double z = zooming ? z0 * (1 + 0.1 * std::sin(f * 0.05)) : z0;
      // A pan circles 100 x 60 points about the map's middle.
      const double x = zooming ? x0 : x0 + 100 / z0 * std::sin(f * 0.05);
      const double y = zooming ? y0 : y0 + 60 / z0 * std::cos(f * 0.05);
      auto t0 = std::chrono::steady_clock::now();
      frame(x, y, z);
      moving.push_back(Ms(t0));
    }
    const auto drawnNow = canvas::testing::DrawnNow(c);
    visible = static_cast<int>(drawnNow.size());
    const canvas::Camera cam = c.Camera();
    // The floor: the same pictures at the same places in a tile layer, one
    // list replayed with its tiles made.
    fw::TileLayer layer;
    {
      fw::Painter content;
      content.scale = static_cast<float>(cam.Zoom);
      for (const auto& d : drawnNow) {
        const auto& r = d.at;
        const fw::Rect dst{static_cast<float>(r.X), static_cast<float>(r.Y), static_cast<float>(r.W),
                           static_cast<float>(r.H)};
        if (d.picture) content.Image(*d.picture, dst);
        else content.FillRect(dst, fw::Color::Rgb(0xDADBDF));
      }
      const auto b = canvas::testing::ContentOf(c);
      layer.Set(std::move(content.list()), {static_cast<float>(b.X), static_cast<float>(b.Y),
                                            static_cast<float>(b.W), static_cast<float>(b.H)});
    }
    fw::Painter p(&labels);
    p.Layer(layer, static_cast<float>(cam.Zoom),
            {static_cast<float>(kW / 2 - cam.X * cam.Zoom), static_cast<float>(kH / 2 - cam.Y * cam.Zoom)});
    eight.Render(p.list(), px, kW, kH, kW * 4, 1, {1, 1, 1, 1});  // its tiles made
    eight.WaitForTilesAhead();  // and those around it, so no tile is made while the floor runs
    for (int f = 0; f < 300; ++f) {
      auto t0 = std::chrono::steady_clock::now();
      eight.Render(p.list(), px, kW, kH, kW * 4, 1, {1, 1, 1, 1});
      floor.push_back(Ms(t0));
    }
    fw::Painter last(&labels);
    last.scale = 1;
    fw::PaintTree(h.tree(), last);
    for (int k = 0; k < kBands; k++) {
      const fw::DisplayList mine = Band(last.list(), k), theirs = Band(p.list(), k);
      bands[k] = floorBands[k] = 1e9;
      for (int r = 0; r < 40; r++) {
        auto t0 = std::chrono::steady_clock::now();
        one.Render(mine, px, kW, kBand, kW * 4, 1, {1, 1, 1, 1});
        bands[k] = std::min(bands[k], Ms(t0));
        t0 = std::chrono::steady_clock::now();
        one.Render(theirs, px, kW, kBand, kW * 4, 1, {1, 1, 1, 1});
        floorBands[k] = std::min(floorBands[k], Ms(t0));
      }
    }
  }
  int drawn = 0;
  for (const auto& d : canvas::testing::DrawnNow(c)) drawn += d.picture != nullptr;
  c.Close();
  state.counters["visible"] = visible;
  state.counters["pictures"] = drawn;
  state.counters["p95_ms"] = P95(moving);
  state.counters["build_p95_ms"] = P95(builds);
  state.counters["build_p50_ms"] = tandrel::bench::Median(builds);
  state.counters["record_p50_ms"] = tandrel::bench::Median(records);
  state.counters["record_p95_ms"] = P95(records);
  state.counters["render_p50_ms"] = tandrel::bench::Median(renders);
  // Beside floor_p95_ms: how much of the frame's tail is the rendering's own.
  state.counters["render_p95_ms"] = P95(renders);
  state.counters["floor_p95_ms"] = P95(floor);
  state.counters["p50_ms"] = tandrel::bench::Median(moving);
  state.counters["floor_p50_ms"] = tandrel::bench::Median(floor);
  state.counters["vs_floor"] = P95(moving) / P95(floor);
  state.counters["bottom_band_ms"] = bands.back();
  state.counters["band_ms"] = tandrel::bench::Median({bands.begin(), bands.end() - 1});
  state.counters["floor_band_ms"] = *std::max_element(floorBands.begin(), floorBands.end());
}
// Arguments: frames in view, 0 for a pan and 1 for a zoom, then 1 for the
// overlay fixture.
BENCHMARK(BM_Frame)
    ->Args({50, 0, 0})->Args({50, 1, 0})->Args({400, 0, 0})->Args({400, 1, 0})->Args({2000, 0, 0})
    ->Args({2000, 1, 0})->Args({2000, 0, 1})->Args({2000, 1, 1})
    ->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
