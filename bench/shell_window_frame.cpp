// A whole frame of the real window shell at 1440x900 over a landed shop
// project: the sidebar, the inspector of a selected frame and a Tasks pane
// of 400 cards, built and laid out by the shell and painted on 8 band
// threads. The floor is the widget page of `window_frame` (fixture records,
// no shell) timed the same way in the same run. Goals: at most 8 ms p95 a
// frame, and at most 1.25 times the floor's p95 ("ratio").
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <string>
#include <vector>

#include "shell_frame_fixture.h"
#include "ui/fw/testing/harness.h"
#include "ui/shell/map/map_panes.h"
#include "ui/shell/plan/plan_panes.h"
#include "ui/shell/testing/harness.h"
#include "ui/shell/testing/shop.h"
#include "ui/shell/window/workspace.h"
#include "ui/taskpane/testing/window_page.h"

namespace fw = tandrel::ui::fw;
namespace shell = tandrel::ui::shell;
using tandrel::bench::P95;
using tandrel::ui::taskpane::testing::WindowPage;
using tandrel::ui::taskpane::testing::WindowPageState;

namespace {

constexpr int kW = 1440, kH = 900, kCards = 400;

void BM_ShellWindowFrame(benchmark::State& state) {
  tandrel::bench::ShellHome home;
  shell::testing::ShellHarness h(home.tmp, {}, true, {kW, kH});
  if (!h.Open(shell::testing::LandShop(home.tmp, {"and1"}))) {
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
  h.ws().plan().openTasks();
  h.ws().mapFace().canvasFor(*h.ws().canvas).Select({id});
  h.ws().mapPanes().inspector.onSelect({id});
  h.ws().mapPanes().inspector.selectFrame(id);  // as a double click: the inspector opens
  for (int i = 0; i < 30; ++i) h.Advance(std::chrono::milliseconds(50));
  if (!h.ws().paneOnShow("tasks") || !h.ws().mapPanes().inspector.inspectorShown() || h.app().sidebarHidden) {
    std::string why = std::string("shown: tasks ") + (h.ws().paneOnShow("tasks") ? "yes" : "no") + ", inspector " +
                      (h.ws().mapPanes().inspector.inspectorShown() ? "yes" : "no") + ", sidebar " +
                      (h.app().sidebarHidden ? "no" : "yes");
    state.SkipWithError(why.c_str());
    return;
  }

  tandrel::bench::FramePainter shellPaint(kW, kH);
  std::vector<double> builds, renders;
  auto shellStep = [&] {
    const auto t0 = std::chrono::steady_clock::now();
    h.ui().Step(1, 16);
    builds.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
  };
  for (int i = 0; i < 10; ++i) shellPaint.Frame(shellStep, h.ui().tree());
  builds.clear();
  shellPaint.renders = &renders;
  std::vector<double> shellMs;
  for (auto _ : state) shellMs.push_back(shellPaint.Frame(shellStep, h.ui().tree()));
  const size_t shellOps = shellPaint.ops;

  WindowPageState page;
  fw::testing::Harness floor([&](fw::Ui& ui) { WindowPage(ui, page); }, {kW, kH});
  tandrel::bench::FramePainter floorPaint(kW, kH);
  std::vector<double> floorRenders, floorBuilds;
  auto floorStep = [&] {
    const auto t0 = std::chrono::steady_clock::now();
    floor.Step(1);
    floorBuilds.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
  };
  for (int i = 0; i < 10; ++i) floorPaint.Frame(floorStep, floor.tree());
  floorBuilds.clear();
  floorPaint.renders = &floorRenders;
  std::vector<double> floorMs;
  for (size_t i = 0; i < shellMs.size(); ++i) floorMs.push_back(floorPaint.Frame(floorStep, floor.tree()));

  // The paint work apart from the band threads' waits (which a loaded
  // machine makes most of the render's p95): the last frame's list replayed
  // in one band on this thread, its CPU time, the median of 21.
  auto replayOne = [&](const fw::Tree& tree) {
    fw::LabelCache labels;
    fw::Painter pp(&labels);
    pp.scale = 1;
    fw::PaintTree(tree, pp);
    fw::Renderer one(1);
    std::vector<uint32_t> px(static_cast<size_t>(kW) * kH);
    std::vector<double> ms;
    for (int r = 0; r < 21; ++r) {
      timespec a{}, b{};
      clock_gettime(CLOCK_THREAD_CPUTIME_ID, &a);
      one.Render(pp.list(), reinterpret_cast<uint8_t*>(px.data()), kW, kH, kW * 4, 1, {1, 1, 1, 1});
      clock_gettime(CLOCK_THREAD_CPUTIME_ID, &b);
      ms.push_back(static_cast<double>(b.tv_sec - a.tv_sec) * 1e3 + static_cast<double>(b.tv_nsec - a.tv_nsec) / 1e6);
    }
    std::nth_element(ms.begin(), ms.begin() + 10, ms.end());
    return ms[10];
  };
  state.counters["replay1_cpu_ms"] = replayOne(h.ui().tree());
  state.counters["floor_replay1_cpu_ms"] = replayOne(floor.tree());

  const double s = P95(shellMs), f = P95(floorMs);
  state.counters["p95_ms"] = s;
  state.counters["floor_p95_ms"] = f;
  state.counters["ratio"] = f > 0 ? s / f : 0;
  // Where the time goes: the shell's rebuild and layout, its 8-band render,
  // and the display lists' sizes against the floor's.
  state.counters["build_p95_ms"] = P95(builds);
  state.counters["render_p95_ms"] = P95(renders);
  state.counters["floor_build_p95_ms"] = P95(floorBuilds);
  state.counters["floor_render_p95_ms"] = P95(floorRenders);
  state.counters["ops"] = double(shellOps);
  state.counters["floor_ops"] = double(floorPaint.ops);
  state.counters["cards"] = double(h.ws().planPanes().tasksData(*p).Cards.size());
}
BENCHMARK(BM_ShellWindowFrame)->Unit(benchmark::kMillisecond)->Iterations(200);

}  // namespace

BENCHMARK_MAIN();
