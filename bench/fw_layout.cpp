// Building and laying out 10,000 keyed elements with text leaves, cold (a new
// tree: every Yoga node and text layout made) and warm (the same tree rebuilt
// with nothing changed), against Yoga alone building and laying out the same
// node tree. Goal: warm within 2 times Yoga alone ("ratio").
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>

#include "ui/fw/testing/baselines.h"
#include "ui/fw/ui.h"

namespace fw = tandrel::ui::fw;

namespace {

const fw::testing::LayoutShape kShape{100, 100, 1440};

void View(fw::Ui& ui) {
  fw::Style col;
  ui.Column("rows", col, [&] {
    for (int r = 0; r < kShape.rows; ++r) {
      fw::Style row;
      row.axis = fw::Axis::Row;
      row.wrap = true;
      row.column_gap = 4;
      ui.Box(r, row, [&] {
        for (int c = 0; c < kShape.cells; ++c) {
          fw::Style cell;
          cell.padding = fw::Edges(2);
          ui.Box(c, cell, [&] { ui.Text("label", "Item " + std::to_string(r * kShape.cells + c), {}); });
        }
      });
    }
  });
}

double YogaAloneMs(int times) {
  auto t0 = std::chrono::steady_clock::now();
  for (int i = 0; i < times; ++i) benchmark::DoNotOptimize(fw::testing::YogaAlone(kShape, 60, 16));
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count() / times;
}

void BM_Cold(benchmark::State& state) {
  fw::FrameInfo info{0, {1440, 900}, 1, true, false};
  for (auto _ : state) {
    fw::Tree tree(View);
    tree.Build(info);
    benchmark::DoNotOptimize(tree.Root());
  }
  state.counters["elements"] = kShape.rows * kShape.cells * 2;
}
BENCHMARK(BM_Cold)->Unit(benchmark::kMillisecond);

void BM_Warm(benchmark::State& state) {
  fw::FrameInfo info{0, {1440, 900}, 1, true, false};
  fw::Tree tree(View);
  tree.Build(info);
  double total = 0;
  int64_t n = 0;
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    info.time_ms += 16;
    tree.Build(info);
    total += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    ++n;
  }
  const double yoga = YogaAloneMs(5);
  state.counters["yoga_alone_ms"] = yoga;
  state.counters["ratio"] = (total / n) / yoga;
}
BENCHMARK(BM_Warm)->Unit(benchmark::kMillisecond);

void BM_YogaAlone(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(fw::testing::YogaAlone(kShape, 60, 16));
}
BENCHMARK(BM_YogaAlone)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
