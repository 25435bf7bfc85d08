// One frame (build and layout) of the settings window's Agents page with 50
// agents and 20 passes in its record, against the sheet kit's empty panel in
// the same window (the floor). Goal: at most 1.5 ms a frame
// ("settings_ms_per_frame").
#include <benchmark/benchmark.h>

#include <chrono>

#include "ui/fw/ui.h"
#include "ui/sheets/kit.h"
#include "ui/sheets/testing/fixtures.h"

namespace fw = tandrel::ui::fw;
namespace sheets = tandrel::ui::sheets;

namespace {

constexpr int kFrames = 200;

double Frames(fw::Tree& tree) {
  fw::FrameInfo info;
  info.size = {840, 680};
  for (int i = 0; i < 3; ++i) tree.Build(info);  // placed, then warm
  double ms = 0;
  for (int f = 0; f < kFrames; ++f) {
    info.time_ms += 16;
    auto t0 = std::chrono::steady_clock::now();
    tree.Build(info);
    ms += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
  }
  return ms / kFrames;
}

void BM_SettingsAgents(benchmark::State& state) {
  sheets::testing::SettingsFixture fixture(50, 20);
  fw::Tree full([&](fw::Ui& ui) { sheets::testing::SettingsWindow(ui, fixture); });
  fw::FrameInfo info;
  info.size = {840, 680};
  full.Build(info);
  // The Agents section, chosen as a click would.
  if (const fw::Node* agents = full.Find("settings-section-agents"); agents && agents->on_click) agents->on_click();
  bool open = true;
  fw::Tree floor([&](fw::Ui& ui) { sheets::panel(ui, "empty-sheet", &open, {}, {}, 620); });
  double page_ms = 0, floor_ms = 0;
  int runs = 0;
  for (auto _ : state) {
    page_ms += Frames(full);
    floor_ms += Frames(floor);
    ++runs;
  }
  state.counters["settings_ms_per_frame"] = page_ms / runs;
  state.counters["floor_ms_per_frame"] = floor_ms / runs;
  int elements = 0;
  full.ForEach([&](const fw::Node&, int) { ++elements; });
  state.counters["elements"] = elements;
  state.counters["agents_page"] = full.Find("settings-agent-agent-49") ? 1 : 0;
}
BENCHMARK(BM_SettingsAgents)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
BENCHMARK_MAIN();
