// A live device screen on the map: 1080 x 2400 RGBA display frames put into
// the live view's bitmap in place (putFrame, as the shell presents each new
// frame) and drawn scaled into a 400 x 880 pane, 600 frames as at 60 a
// second, against the floor measured in the same run: a memcpy of the same
// bytes plus the framework painting an unchanged bitmap at that scale.
// "ratio" is the presented frames' time over the floor's (goal at most 1.5);
// "ms_per_frame" against the 16.7 ms of a 60 Hz frame; "allocs_per_frame"
// counts allocations after the first frame, "floor_allocs_per_frame" the
// floor's (the framework's drawing of a frame), "allocs_per_put" those of
// putting frames into the bitmap alone (0); "put_ms_per_frame" is that
// conversion's time with the bitmap's scaled copy drawn again.
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "count_allocs.h"
#include "ui/fw/painter.h"
#include "ui/shell/capture/live.h"

using namespace tandrel;
namespace fw = tandrel::ui::fw;


namespace {

using Clock = std::chrono::steady_clock;
constexpr int kW = 1080, kH = 2400;
constexpr int kPaneW = 400, kPaneH = 880;
constexpr int kFrames = 600;

// The display's pool of three pictures, each a little different.
std::vector<coreproto::DisplayFrame> pool() {
  std::vector<coreproto::DisplayFrame> out(3);
  for (size_t i = 0; i < out.size(); ++i) {
    coreproto::DisplayFrame& f = out[i];
    f.Image.Width = kW;
    f.Image.Height = kH;
    f.Image.Stride = kW * 4;
    f.Image.Pix.resize(size_t{kW} * kH * 4);
    for (size_t p = 0; p < f.Image.Pix.size(); ++p) f.Image.Pix[p] = uint8_t((p * 7 + i * 31) & 0xff);
    f.W = kW;
    f.H = kH;
    f.Seq = i + 1;
  }
  return out;
}

// The picture fitted into the pane, aspect kept, as the canvas draws it.
fw::Rect fitted() {
  const float scale = std::min(float(kPaneW) / kW, float(kPaneH) / kH);
  const float w = kW * scale, h = kH * scale;
  return {(kPaneW - w) / 2, (kPaneH - h) / 2, w, h};
}

void paint(fw::Renderer& r, const fw::Bitmap& b, std::vector<uint8_t>& px) {
  fw::Painter p;
  p.Image(b, fitted());
  r.Render(p.list(), px.data(), kPaneW, kPaneH, kPaneW * 4, 1, {1, 1, 1, 1});
}

void BM_LivePresent(benchmark::State& state) {
  std::vector<coreproto::DisplayFrame> frames = pool();
  std::vector<uint8_t> px(size_t{kPaneW} * kPaneH * 4);
  std::vector<uint8_t> copy(frames[0].Image.Pix.size());
  fw::Renderer renderer(1);
  Clock::duration presented{}, floor{}, put{};
  uint64_t allocs = 0, counted = 0, putAllocs = 0, drawAllocs = 0;
  for (auto _ : state) {
    // Presented: each new frame into the one bitmap, then drawn.
    std::shared_ptr<fw::Bitmap> bitmap;
    auto t0 = Clock::now();
    uint64_t first = 0;
    for (int i = 0; i < kFrames; ++i) {
      if (!ui::shell::putFrame(bitmap, frames[size_t(i) % frames.size()]).empty()) state.SkipWithError("refused");
      paint(renderer, *bitmap, px);
      if (i == 0) first = tandrel::bench::Allocations();
    }
    auto t1 = Clock::now();
    allocs += tandrel::bench::Allocations() - first;
    counted += kFrames - 1;
    // The floor: the same bytes copied, and an unchanged bitmap drawn.
    std::shared_ptr<fw::Bitmap> still;
    (void)ui::shell::putFrame(still, frames[0]);
    paint(renderer, *still, px);
    auto t2 = Clock::now();
    const uint64_t floorAt = tandrel::bench::Allocations();
    for (int i = 0; i < kFrames; ++i) {
      const auto& src = frames[size_t(i) % frames.size()].Image.Pix;
      std::memcpy(copy.data(), src.data(), src.size());
      benchmark::DoNotOptimize(copy.data());
      paint(renderer, *still, px);
    }
    auto t3 = Clock::now();
    const uint64_t floorAllocs = tandrel::bench::Allocations();
    // The conversion alone, to tell it from the drawing.
    for (int i = 0; i < kFrames; ++i) (void)ui::shell::putFrame(still, frames[size_t(i) % frames.size()]);
    auto t4 = Clock::now();
    putAllocs += tandrel::bench::Allocations() - floorAllocs;
    drawAllocs += floorAllocs - floorAt;
    presented += t1 - t0;
    floor += t3 - t2;
    put += t4 - t3;
    benchmark::DoNotOptimize(px.data());
  }
  const double ms = std::chrono::duration<double, std::milli>(presented).count() / (double(state.iterations()) * kFrames);
  const double fms = std::chrono::duration<double, std::milli>(floor).count() / (double(state.iterations()) * kFrames);
  state.counters["ms_per_frame"] = ms;
  state.counters["floor_ms_per_frame"] = fms;
  state.counters["ratio"] = fms > 0 ? ms / fms : 0;
  state.counters["put_ms_per_frame"] =
      std::chrono::duration<double, std::milli>(put).count() / (double(state.iterations()) * kFrames);
  state.counters["allocs_per_frame"] = counted ? double(allocs) / double(counted) : 0;
  state.counters["floor_allocs_per_frame"] = double(drawAllocs) / (double(state.iterations()) * kFrames);
  state.counters["allocs_per_put"] = double(putAllocs) / (double(state.iterations()) * kFrames);
}
BENCHMARK(BM_LivePresent)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
