// What the sheet benchmarks share: timing a tree's frames in a window against
// the sheet kit's empty panel in the same window (the floor).
#pragma once

#include <benchmark/benchmark.h>

#include <chrono>

#include "ui/fw/ui.h"
#include "ui/sheets/kit.h"

namespace tandrel::bench {

struct SheetFrameMs {
  double tree = 0, floor = 0;  // average milliseconds a frame
};

// The average time of one frame (build and layout) of tree at size, over 200
// frames 16 ms apart after three that place and warm it.
inline double FrameMs(ui::fw::Tree& tree, ui::fw::Size size) {
  constexpr int kFrames = 200;
  ui::fw::FrameInfo info;
  info.size = size;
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

// Times tree, then the floor (an empty panel floor_width wide), on every
// iteration of state; reports "floor_ms_per_frame" and the tree's "elements".
inline SheetFrameMs AgainstEmptyPanel(benchmark::State& state, ui::fw::Tree& tree, ui::fw::Size size,
                                      float floor_width) {
  bool open = true;
  ui::fw::Tree floor([&](ui::fw::Ui& ui) { ui::sheets::panel(ui, "empty-sheet", &open, {}, {}, floor_width); });
  SheetFrameMs sum;
  int runs = 0;
  for (auto _ : state) {
    sum.tree += FrameMs(tree, size);
    sum.floor += FrameMs(floor, size);
    ++runs;
  }
  const SheetFrameMs avg{sum.tree / runs, sum.floor / runs};
  state.counters["floor_ms_per_frame"] = avg.floor;
  int elements = 0;
  tree.ForEach([&](const ui::fw::Node&, int) { ++elements; });
  state.counters["elements"] = elements;
  return avg;
}

}  // namespace tandrel::bench
