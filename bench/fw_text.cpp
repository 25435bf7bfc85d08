// 10,000 short labels through the label-shape cache, on a miss (shaped into
// glyph runs) and on a hit, against pango_layout_get_pixel_size of the same
// strings on one reused layout ("vs_pango" is the miss's time over pango's).
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>
#include <vector>

#include "ui/fw/painter.h"
#include "ui/fw/testing/baselines.h"

namespace fw = tandrel::ui::fw;

namespace {

std::vector<std::string> Labels() {
  std::vector<std::string> out;
  for (int i = 0; i < 10000; ++i) out.push_back("Screen " + std::to_string(i) + " · step " + std::to_string(i % 37));
  return out;
}

double PangoMs(const std::vector<std::string>& texts) {
  auto t0 = std::chrono::steady_clock::now();
  benchmark::DoNotOptimize(fw::testing::PangoPixelSizes(texts));
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

void BM_Miss(benchmark::State& state) {
  const auto texts = Labels();
  double total = 0;
  int64_t n = 0;
  for (auto _ : state) {
    fw::LabelCache cache;
    auto t0 = std::chrono::steady_clock::now();
    for (const auto& t : texts) benchmark::DoNotOptimize(cache.Get(t, {}, -1).metrics.size.w);
    total += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    ++n;
  }
  const double pango = PangoMs(texts);
  state.counters["pango_ms"] = pango;
  state.counters["vs_pango"] = (total / n) / pango;
}
BENCHMARK(BM_Miss)->Unit(benchmark::kMillisecond);

void BM_Hit(benchmark::State& state) {
  const auto texts = Labels();
  fw::LabelCache cache;
  for (const auto& t : texts) cache.Get(t, {}, -1);
  for (auto _ : state) {
    for (const auto& t : texts) benchmark::DoNotOptimize(cache.Get(t, {}, -1).metrics.size.w);
    cache.NextFrame();
  }
}
BENCHMARK(BM_Hit)->Unit(benchmark::kMillisecond);

void BM_PangoPixelSize(benchmark::State& state) {
  const auto texts = Labels();
  for (auto _ : state) benchmark::DoNotOptimize(fw::testing::PangoPixelSizes(texts));
}
BENCHMARK(BM_PangoPixelSize)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
