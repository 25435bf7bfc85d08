// A whole frame of the real window shell at 1440x900 over a landed shop
// project: the sidebar, the inspector of a selected frame and a Tasks pane
// of 400 cards, built and laid out by the shell and painted on 8 band
// threads. The floor is the widget page of `window_frame` (fixture records,
// no shell) timed the same way in the same run. Goals: at most 8 ms p95 a
// frame, and at most 1.25 times the floor's p95 ("ratio").
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "base/testing/temp_dir.h"
#include "gitx/testing/test_repo.h"
#include "ui/fw/painter.h"
#include "ui/fw/testing/harness.h"
#include "ui/shell/testing/harness.h"
#include "ui/shell/testing/shop.h"
#include "ui/shell/workspace.h"
#include "ui/taskpane/testing/window_page.h"

namespace fw = tandrel::ui::fw;
namespace shell = tandrel::ui::shell;
using tandrel::ui::taskpane::testing::WindowPage;
using tandrel::ui::taskpane::testing::WindowPageState;

namespace {

constexpr int kW = 1440, kH = 900, kCards = 400;

double P95(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[std::min(v.size() - 1, static_cast<size_t>(v.size() * 0.95))];
}

// Paints the tree on 8 bands; times build (by step) and paint together.
struct painter {
  fw::Renderer eight{8};
  fw::LabelCache labels;
  std::vector<uint32_t> pixels = std::vector<uint32_t>(static_cast<size_t>(kW) * kH);

  double frame(const std::function<void()>& step, fw::Tree& tree) {
    const auto t0 = std::chrono::steady_clock::now();
    step();
    fw::Painter p(&labels);
    p.scale = 1;
    fw::PaintTree(tree, p);
    eight.Render(p.list(), reinterpret_cast<uint8_t*>(pixels.data()), kW, kH, kW * 4, 1, {1, 1, 1, 1});
    labels.NextFrame();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
  }
};

void BM_ShellWindowFrame(benchmark::State& state) {
  tandrel::base::testing::TempDir tmp;
  tandrel::gitx::testing::IsolateGit();
  ::setenv("TANDREL_DATA_DIR", (tmp / "data").c_str(), 1);
  ::setenv("TANDREL_CACHE_DIR", (tmp / "cache").c_str(), 1);
  shell::testing::ShellHarness h(tmp, {}, true, {kW, kH});
  if (!h.Open(shell::testing::LandShop(tmp, {"and1"}))) {
    state.SkipWithError("the project did not open");
    return;
  }
  auto p = shell::testing::WaitForMap(h);
  const auto& frames = p->Snapshot().Map->Frames;
  if (frames.empty()) {
    state.SkipWithError("no frames");
    return;
  }
  const std::string frame = frames.front().FrameID, id = frames.front().ID;
  shell::testing::WriteComments(*p, frame, kCards);
  shell::testing::WaitForComments(h, *p, kCards);
  h.ws().openTasks();
  h.ws().canvasFor(*h.ws().canvas).Select({id});
  h.ws().onSelect({id});
  h.ws().selectFrame(id);  // as a double click: the inspector opens
  for (int i = 0; i < 30; ++i) h.Advance(std::chrono::milliseconds(50));
  if (!h.ws().paneOnShow("tasks") || !h.ws().inspectorShown() || h.app().sidebarHidden) {
    std::string why = std::string("shown: tasks ") + (h.ws().paneOnShow("tasks") ? "yes" : "no") + ", inspector " +
                      (h.ws().inspectorShown() ? "yes" : "no") + ", sidebar " +
                      (h.app().sidebarHidden ? "no" : "yes");
    state.SkipWithError(why.c_str());
    return;
  }

  painter shellPaint;
  auto shellStep = [&] { h.ui().Step(1, 16); };
  for (int i = 0; i < 10; ++i) shellPaint.frame(shellStep, h.ui().tree());
  std::vector<double> shellMs;
  for (auto _ : state) shellMs.push_back(shellPaint.frame(shellStep, h.ui().tree()));

  WindowPageState page;
  fw::testing::Harness floor([&](fw::Ui& ui) { WindowPage(ui, page); }, {kW, kH});
  painter floorPaint;
  auto floorStep = [&] { floor.Step(1); };
  for (int i = 0; i < 10; ++i) floorPaint.frame(floorStep, floor.tree());
  std::vector<double> floorMs;
  for (size_t i = 0; i < shellMs.size(); ++i) floorMs.push_back(floorPaint.frame(floorStep, floor.tree()));

  const double s = P95(shellMs), f = P95(floorMs);
  state.counters["p95_ms"] = s;
  state.counters["floor_p95_ms"] = f;
  state.counters["ratio"] = f > 0 ? s / f : 0;
  state.counters["cards"] = double(h.ws().tasksData(*p).Cards.size());
}
BENCHMARK(BM_ShellWindowFrame)->Unit(benchmark::kMillisecond)->Iterations(200);

}  // namespace

BENCHMARK_MAIN();
