// A whole frame of the gallery page "window" (the sidebar with 5,000
// journeys, the inspector of one step, a Tasks board of 400 cards in lanes)
// at 1440x900: rebuild, layout, and paint on 8 band threads. Against the
// same page with every pane an empty card (the floor), in the same run.
// Goal: at most 8 ms p95 a frame.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <vector>

#include "ui/fw/painter.h"
#include "ui/fw/testing/harness.h"
#include "ui/taskpane/testing/window_page.h"

namespace fw = tandrel::ui::fw;
using tandrel::ui::taskpane::testing::WindowPage;
using tandrel::ui::taskpane::testing::WindowPageState;

namespace {

constexpr int kW = 1440, kH = 900;

double P95(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[std::min(v.size() - 1, static_cast<size_t>(v.size() * 0.95))];
}

// Per-frame times in ms of the page, full or as empty cards; with builds,
// the rebuild and layout alone of each frame too.
std::vector<double> frames(benchmark::State* state, bool empty, int n, std::vector<double>* builds = nullptr) {
  WindowPageState page;
  page.empty = empty;
  fw::testing::Harness h([&](fw::Ui& ui) { WindowPage(ui, page); }, {kW, kH});
  fw::Renderer eight(8);
  fw::LabelCache labels;
  std::vector<uint32_t> pixels(static_cast<size_t>(kW) * kH);
  auto* px = reinterpret_cast<uint8_t*>(pixels.data());
  auto frame = [&] {
    const auto t0 = std::chrono::steady_clock::now();
    h.Step(1);
    if (builds) builds->push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
    fw::Painter p(&labels);
    p.scale = 1;
    fw::PaintTree(h.tree(), p);
    eight.Render(p.list(), px, kW, kH, kW * 4, 1, {1, 1, 1, 1});
    labels.NextFrame();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
  };
  for (int i = 0; i < 10; ++i) frame();  // layouts, shapes and tiles made
  if (builds) builds->clear();
  std::vector<double> out;
  if (state) {
    for (auto _ : *state) out.push_back(frame());
  } else {
    for (int i = 0; i < n; ++i) out.push_back(frame());
  }
  return out;
}

void BM_WindowFrame(benchmark::State& state) {
  std::vector<double> builds;
  const std::vector<double> page = frames(&state, false, 0, &builds);
  const std::vector<double> floor = frames(nullptr, true, static_cast<int>(page.size()));
  state.counters["p95_ms"] = P95(page);
  state.counters["build_p95_ms"] = P95(builds);
  state.counters["floor_p95_ms"] = P95(floor);
}
BENCHMARK(BM_WindowFrame)->Unit(benchmark::kMillisecond)->Iterations(200);

}  // namespace

BENCHMARK_MAIN();
