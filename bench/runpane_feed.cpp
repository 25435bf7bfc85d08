// One frame (build and layout) of the agent run pane over a live run of
// 10,000 feed entries following its end: with the rows kept from the last
// frame (memo hit) and rebuilt every frame (cold, the feed's version
// changing), against the framework's list of the same rows with fixed
// text (the floor). Goal: the memo hit within 1.3 times the floor.
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>

#include "ui/fw/controls/list.h"
#include "ui/fw/ui.h"
#include "ui/runpane/runpane.h"

namespace fw = tandrel::ui::fw;
namespace runpane = tandrel::ui::runpane;

namespace {

constexpr int kFrames = 200;
constexpr int kEntries = 10000;

runpane::Data LiveRun() {
  runpane::Data d;
  d.Agent = "Claude";
  d.Phase = runpane::Running;
  for (int i = 0; i < kEntries; ++i) {
    runpane::Entry e;
    e.ID = std::to_string(i);
    e.At = runpane::Time(std::chrono::seconds(1'700'000'000 + i));
    // Runs of three tool calls between notes.
    e.Kind = i % 4 == 0 ? runpane::Note : runpane::ToolCall;
    e.Status = runpane::Done;
    e.Text = (e.Kind == runpane::Note ? "Note " : "Read src/file_") + std::to_string(i) + ".ts";
    d.Entries.push_back(std::move(e));
  }
  return d;
}

double Frames(fw::Tree& tree, const std::function<void(int)>& before = {}) {
  fw::FrameInfo info;
  info.size = {600, 800};
  for (int i = 0; i < 3; ++i) tree.Build(info);
  double ms = 0;
  for (int f = 0; f < kFrames; ++f) {
    info.time_ms += 16;
    if (before) before(f);
    auto t0 = std::chrono::steady_clock::now();
    tree.Build(info);
    ms += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
  }
  return ms / kFrames;
}

void BM_RunPaneFeed(benchmark::State& state) {
  runpane::Data data = LiveRun();
  const runpane::Actions actions;
  runpane::State hit_state, cold_state;
  fw::Tree hit([&](fw::Ui& ui) { runpane::View(ui, hit_state, data, actions); });
  fw::Tree cold([&](fw::Ui& ui) { runpane::View(ui, cold_state, data, actions); });
  // The floor: the same number of rows, each a fixed text.
  hit_state.build(data);
  const int rows = static_cast<int>(hit_state.rows.size());
  fw::ListState floor_list;
  fw::Tree floor([&](fw::Ui& ui) {
    fw::Style root;
    root.grow = 1;
    ui.Column("run", root, [&] {
      fw::ListSpec listing;
      listing.count = rows;
      listing.follow_end = true;
      listing.row = [](fw::Ui& ui, int) {
        fw::Style s;
        s.padding = fw::Edges(2, 14, 2, 32);
        ui.Column({}, s, [&] { ui.Text({}, "Read src/file.ts", fw::TextStyle{}); });
      };
      fw::Style ls;
      ls.grow = 1;
      fw::VirtualList(ui, "run-list", floor_list, listing, ls);
    });
  });
  runpane::Data empty_data;
  runpane::State empty_state;
  fw::Tree empty([&](fw::Ui& ui) { runpane::View(ui, empty_state, empty_data, actions); });
  double hit_ms = 0, cold_ms = 0, floor_ms = 0, empty_ms = 0;
  int runs = 0;
  for (auto _ : state) {
    hit_ms += Frames(hit, [&](int f) { data.Now = runpane::Time(std::chrono::seconds(1'700'010'000 + f)); });
    cold_ms += Frames(cold, [&](int) { ++data.Version; });
    floor_ms += Frames(floor);
    empty_ms += Frames(empty);
    ++runs;
  }
  state.counters["memo_ms_per_frame"] = hit_ms / runs;
  state.counters["cold_ms_per_frame"] = cold_ms / runs;
  state.counters["floor_ms_per_frame"] = floor_ms / runs;
  state.counters["ratio"] = hit_ms / floor_ms;
  // The pane's header and reply box alone, with no feed.
  state.counters["empty_pane_ms_per_frame"] = empty_ms / runs;
  state.counters["rows"] = rows;
}
BENCHMARK(BM_RunPaneFeed)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
