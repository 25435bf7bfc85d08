// One frame (build and layout) of the capture sheet with "What runs" open,
// for a question of 50 walks, 40 tool rows and a 20-command plan, against
// the sheet kit's empty panel in the same window (the floor). Goal: at most
// 1.5 ms a frame ("sheet_ms_per_frame").
#include <benchmark/benchmark.h>

#include <chrono>

#include "ui/fw/ui.h"
#include "ui/sheets/capture.h"
#include "ui/sheets/kit.h"
#include "ui/sheets/testing/questions.h"

namespace fw = tandrel::ui::fw;
namespace sheets = tandrel::ui::sheets;

namespace {

constexpr int kFrames = 200;

double Frames(fw::Tree& tree) {
  fw::FrameInfo info;
  info.size = {1000, 900};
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

void BM_CaptureSheet(benchmark::State& state) {
  sheets::CaptureSheet sheet = sheets::testing::SheetFor(sheets::testing::LargeQuestion(50, 40, 20));
  sheet.WhatRuns = true;
  const sheets::CaptureFuncs funcs;
  fw::Tree full([&](fw::Ui& ui) { sheet.View(ui, funcs); });
  bool open = true;
  fw::Tree floor([&](fw::Ui& ui) { sheets::panel(ui, "empty-sheet", &open, {}, {}, 640); });
  double sheet_ms = 0, floor_ms = 0;
  int runs = 0;
  for (auto _ : state) {
    sheet_ms += Frames(full);
    floor_ms += Frames(floor);
    ++runs;
  }
  state.counters["sheet_ms_per_frame"] = sheet_ms / runs;
  state.counters["floor_ms_per_frame"] = floor_ms / runs;
  state.counters["ratio"] = sheet_ms / floor_ms;
  int elements = 0;
  full.ForEach([&](const fw::Node&, int) { ++elements; });
  state.counters["elements"] = elements;
  state.counters["plan_steps_built"] = full.Find("capture-plan-19") && full.Find("capture-tool-tool-39") ? 1 : 0;
}
BENCHMARK(BM_CaptureSheet)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
