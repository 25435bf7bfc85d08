// One frame (build and layout) of the shell's settings window on its Agents
// page, its record rebuilt from the model as every frame does, with 40
// agents in the catalog (from the editor settings) and 10 passes asked for
// (the model keeps at most 8), against the sheets' gallery settings page of
// the same counts as shown, in the same window. Goal: at most 1.2 times
// ("ratio" = shell / gallery).
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

#include "base/testing/temp_dir.h"
#include "gitx/testing/test_repo.h"
#include "sheet_frames.h"
#include "ui/fw/ui.h"
#include "ui/sheets/testing/fixtures.h"
#include "ui/shell/settings/settings_sheets.h"
#include "ui/shell/testing/harness.h"

namespace fw = tandrel::ui::fw;
namespace shell = tandrel::ui::shell;
namespace sheets = tandrel::ui::sheets;

namespace {

constexpr int kAgents = 40, kPasses = 10;
constexpr fw::Size kWindow{840, 680};

// The Agents section, chosen as a click would.
void agentsSection(fw::Tree& t) {
  fw::FrameInfo info;
  info.size = kWindow;
  t.Build(info);
  if (const fw::Node* agents = t.Find("settings-section-agents"); agents && agents->on_click) agents->on_click();
}

void BM_SettingsFrameAgainstGallery(benchmark::State& state) {
  tandrel::base::testing::TempDir tmp;
  tandrel::gitx::testing::IsolateGit();
  ::setenv("HOME", tmp.Path().c_str(), 1);
  ::setenv("TANDREL_DATA_DIR", (tmp / "data").c_str(), 1);
  ::setenv("TANDREL_CACHE_DIR", (tmp / "cache").c_str(), 1);
  std::filesystem::create_directories(tmp / ".config/zed");
  {
    std::ofstream zed(tmp / ".config/zed/settings.json");
    zed << "{\"agent_servers\": {";
    for (int i = 0; i < kAgents; ++i)
      zed << (i ? "," : "") << "\"agent-" << i << "\": {\"command\": \"/bin/true\", \"args\": [\"--acp\"]}";
    zed << "}}";
  }
  shell::testing::ShellHarness h(tmp);
  shell::App& a = h.app();
  a.ctl().Agents();
  if (!h.loop().RunUntil([&] { return a.ctl().AgentsKnown(); }, "the agent catalog", std::chrono::seconds(60))) {
    state.SkipWithError("the agent catalog was not read");
    return;
  }
  tandrel::app::AgentSettings s = a.ctl().agentSettings;
  s.Passes.clear();
  for (int i = 0; i < kPasses; ++i)
    s.Passes.push_back({"Pass " + std::to_string(i), "Review the change once more, step " + std::to_string(i), i % 2 == 0});
  a.ctl().SetAgentSettings(s);

  fw::Tree shellTree([&](fw::Ui& ui) { a.settings().settingsView(ui); });
  agentsSection(shellTree);
  sheets::testing::SettingsFixture fixture(kAgents, static_cast<int>(a.ctl().agentSettings.Passes.size()));
  fw::Tree gallery([&](fw::Ui& ui) { sheets::testing::SettingsWindow(ui, fixture); });
  agentsSection(gallery);

  double shellMs = 0, galleryMs = 0;
  int runs = 0;
  for (auto _ : state) {
    shellMs += tandrel::bench::FrameMs(shellTree, kWindow);
    galleryMs += tandrel::bench::FrameMs(gallery, kWindow);
    ++runs;
    h.loop().RunUntilIdle();
  }
  state.counters["shell_ms_per_frame"] = shellMs / runs;
  state.counters["gallery_ms_per_frame"] = galleryMs / runs;
  state.counters["ratio"] = shellMs / galleryMs;
  state.counters["agent_rows"] = static_cast<double>(a.ws().settingsSheets().settings.Agents.List.size());
  state.counters["passes"] = static_cast<double>(a.ws().settingsSheets().settings.Agents.Passes.size());
  state.counters["agents_page"] = shellTree.Find("settings-agent-agent-39") ? 1 : 0;
}
BENCHMARK(BM_SettingsFrameAgainstGallery)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
BENCHMARK_MAIN();
