// One frame (build and layout) of the capture sheet with "What runs" open,
// for a question of 50 walks, 40 tool rows and a 20-command plan, against
// the sheet kit's empty panel in the same window (the floor). Goal: at most
// 1.5 ms a frame ("sheet_ms_per_frame").
#include <benchmark/benchmark.h>

#include "sheet_frames.h"
#include "ui/fw/ui.h"
#include "ui/sheets/capture.h"
#include "ui/sheets/testing/questions.h"

namespace fw = tandrel::ui::fw;
namespace sheets = tandrel::ui::sheets;

namespace {

void BM_CaptureSheet(benchmark::State& state) {
  sheets::CaptureSheet sheet = sheets::testing::SheetFor(sheets::testing::LargeQuestion(50, 40, 20));
  sheet.WhatRuns = true;
  const sheets::CaptureFuncs funcs;
  fw::Tree full([&](fw::Ui& ui) { sheet.View(ui, funcs); });
  const auto ms = tandrel::bench::AgainstEmptyPanel(state, full, {1000, 900}, 640);
  state.counters["sheet_ms_per_frame"] = ms.tree;
  state.counters["ratio"] = ms.tree / ms.floor;
  state.counters["plan_steps_built"] = full.Find("capture-plan-19") && full.Find("capture-tool-tool-39") ? 1 : 0;
}
BENCHMARK(BM_CaptureSheet)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
