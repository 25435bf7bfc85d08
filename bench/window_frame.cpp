// A whole frame of the gallery page "window" (the sidebar with 5,000
// journeys, the inspector of one step, a Tasks board of 400 cards in lanes)
// at 1440x900: rebuild, layout, and paint on 8 band threads. Against the
// same page with every pane an empty card (the floor), in the same run.
// Goal: at most 8 ms p95 a frame. Also reported: the p95 of the 8-band
// paint alone, the elements of each pane and the display list's ops.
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
// What one frame of the page holds: elements per pane and display-list ops.
struct Sizes {
  double sidebar = 0, inspector = 0, tasks = 0, ops = 0;
};

std::vector<double> frames(benchmark::State* state, bool empty, int n, std::vector<double>* builds = nullptr,
                           std::vector<double>* paints = nullptr, Sizes* sizes = nullptr) {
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
    const auto t1 = std::chrono::steady_clock::now();
    eight.Render(p.list(), px, kW, kH, kW * 4, 1, {1, 1, 1, 1});
    labels.NextFrame();
    const auto t2 = std::chrono::steady_clock::now();
    if (paints) paints->push_back(std::chrono::duration<double, std::milli>(t2 - t1).count());
    if (sizes) sizes->ops = double(p.list().size());
    return std::chrono::duration<double, std::milli>(t2 - t0).count();
  };
  for (int i = 0; i < 10; ++i) frame();  // layouts, shapes and tiles made
  if (builds) builds->clear();
  if (paints) paints->clear();
  if (sizes) {
    // Elements under each pane's card, by the pane's key.
    double* in = nullptr;
    int paneDepth = -1;
    h.tree().ForEach([&](const fw::Node& node, int depth) {
      if (in && depth <= paneDepth) in = nullptr;
      if (in) ++*in;
      const std::string& k = node.key.text();
      double* now = k == "window-sidebar" ? &sizes->sidebar : k == "window-inspector" ? &sizes->inspector
                   : k == "window-tasks"  ? &sizes->tasks : nullptr;
      if (now) {
        in = now;
        paneDepth = depth;
      }
    });
  }
  std::vector<double> out;
  if (state) {
    for (auto _ : *state) out.push_back(frame());
  } else {
    for (int i = 0; i < n; ++i) out.push_back(frame());
  }
  return out;
}

void BM_WindowFrame(benchmark::State& state) {
  std::vector<double> builds, paints;
  Sizes sizes;
  const std::vector<double> page = frames(&state, false, 0, &builds, &paints, &sizes);
  const std::vector<double> floor = frames(nullptr, true, static_cast<int>(page.size()));
  state.counters["p95_ms"] = P95(page);
  state.counters["build_p95_ms"] = P95(builds);
  state.counters["render_p95_ms"] = P95(paints);
  state.counters["sidebar_nodes"] = sizes.sidebar;
  state.counters["inspector_nodes"] = sizes.inspector;
  state.counters["tasks_nodes"] = sizes.tasks;
  state.counters["ops"] = sizes.ops;
  state.counters["floor_p95_ms"] = P95(floor);
}
BENCHMARK(BM_WindowFrame)->Unit(benchmark::kMillisecond)->Iterations(200);

}  // namespace

BENCHMARK_MAIN();
