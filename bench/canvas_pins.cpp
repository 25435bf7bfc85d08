// The map canvas's annotation cost: one frame (the canvas's build and layout,
// then its overlay pass) over the 2,000-frame fixture at 1440x900 with 500
// comment pins (20 of them off marked areas, a tenth with a type word) and 8
// people's rings, faces and pointers, against the same frame without them.
// Goal: at most 1 ms more per frame ("extra_ms").
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "canvas_fixture.h"
#include "ui/canvas/canvas.h"
#include "ui/canvas/testing/fixture.h"
#include "ui/canvas/testing/probe.h"
#include "ui/fw/painter.h"
#include "ui/fw/testing/harness.h"

namespace canvas = tandrel::ui::canvas;
namespace fw = tandrel::ui::fw;

namespace {

constexpr int kW = 1440, kH = 900;

using tandrel::bench::Ms;
using tandrel::bench::Median;

struct Map {
  tandrel::bench::CanvasFiles files{"canvas-pins-bench"};
  canvas::CanvasScene scene;
  std::vector<canvas::Pin> pins;
  std::vector<canvas::Person> people;
  Map() {
    scene = canvas::testing::FixtureMap(files.Shape(2000, 4, 40)).value();
    // Two pins a frame over the first 250 frames, where the camera looks.
    for (int i = 0; i < 500; i++) {
      canvas::Pin p;
      p.ID = "c" + std::to_string(i);
      p.Frame = scene.Frames[i / 2].ID;
      p.X = 0.2 + 0.6 * (i % 2);
      p.Y = 0.3 + 0.05 * (i % 7);
      p.Number = i + 1;
      if (i % 10 == 0) p.Type = "bug";
      if (i % 25 == 0) p.Areas = {{0.1, 0.5, 0.4, 0.2}};
      pins.push_back(p);
    }
    for (int i = 0; i < 8; i++) {
      canvas::Person p;
      p.ID = std::to_string(i);
      p.Name = "Person " + std::to_string(i);
      p.Color = canvas::Color::Rgb(0x7A45D6);
      p.Frame = p.Over = scene.Frames[i * 3].ID;
      p.X = 0.5;
      p.Y = 0.1 * (i + 1);
      people.push_back(p);
    }
  }
};

Map& map() {
  static Map m;
  return m;
}

// One frame's build, layout and overlay pass, median over 200.
double FrameMs(bool annotated, double zoom) {
  canvas::Options o;
  o.Tuning.NoHeartbeat = true;
  o.Tuning.DecodeWorkers = 2;
  o.Tuning.PainterBelow = 0.06;
  canvas::Canvas c(o);
  canvas::CanvasScene scene = map().scene;
  if (annotated) scene.Pins = map().pins;
  c.SetScene(scene);
  fw::testing::Harness h([&](fw::Ui& ui) { c.View(ui); }, {kW, kH});
  h.Step(3);
  const canvas::Rect first = map().scene.Frames[0].Rect;
  c.SetCamera(first.X + 0.5 * kW / zoom - 40, first.Y + 0.5 * kH / zoom - 40, zoom);
  h.Step(2);
  const fw::Rect box{0, 0, kW, kH};
  std::vector<double> t;
  for (int k = 0; k < 220; k++) {
    // The people move a little every frame, as a session's presence does.
    if (annotated) {
      std::vector<canvas::Person> people = map().people;
      for (auto& p : people) p.X = 0.3 + 0.001 * (k % 100);
      c.SetPeople(std::move(people));
    }
    fw::Painter p;
    auto t0 = std::chrono::steady_clock::now();
    h.Step(1);
    canvas::testing::PaintOverlay(c, p, box, false);
    if (k >= 20) t.push_back(Ms(t0));
  }
  c.Close();
  return Median(t);
}

void BM_Pins(benchmark::State& state) {
  const double zoom = static_cast<double>(state.range(0)) / 100;
  double with = 0, without = 0;
  for (auto _ : state) {
    without = FrameMs(false, zoom);
    with = FrameMs(true, zoom);
  }
  state.counters["with_ms"] = with;
  state.counters["without_ms"] = without;
  state.counters["extra_ms"] = with - without;
}
// Argument: the zoom in hundredths.
BENCHMARK(BM_Pins)->Arg(20)->Arg(50)->Arg(100)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
