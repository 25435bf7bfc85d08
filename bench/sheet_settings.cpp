// One frame (build and layout) of the settings window's Agents page with 50
// agents and 20 passes in its record, against the sheet kit's empty panel in
// the same window (the floor). Goal: at most 1.5 ms a frame
// ("settings_ms_per_frame").
#include <benchmark/benchmark.h>

#include "sheet_frames.h"
#include "ui/fw/ui.h"
#include "ui/sheets/testing/fixtures.h"

namespace fw = tandrel::ui::fw;
namespace sheets = tandrel::ui::sheets;

namespace {

void BM_SettingsAgents(benchmark::State& state) {
  sheets::testing::SettingsFixture fixture(50, 20);
  fw::Tree full([&](fw::Ui& ui) { sheets::testing::SettingsWindow(ui, fixture); });
  fw::FrameInfo info;
  info.size = {840, 680};
  full.Build(info);
  // The Agents section, chosen as a click would.
  if (const fw::Node* agents = full.Find("settings-section-agents"); agents && agents->on_click) agents->on_click();
  const auto ms = tandrel::bench::AgainstEmptyPanel(state, full, info.size, 620);
  state.counters["settings_ms_per_frame"] = ms.tree;
  state.counters["agents_page"] = full.Find("settings-agent-agent-49") ? 1 : 0;
}
BENCHMARK(BM_SettingsAgents)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
BENCHMARK_MAIN();
