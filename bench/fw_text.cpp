// 10,000 short labels through the label-shape cache, on a miss (shaped into
// glyph runs) and on a hit, against pango_layout_get_pixel_size of the same
// strings on one reused layout ("vs_pango" is the miss's time over pango's).
// The argument is the labels' script: 0 Latin, 1 CJK, 2 emoji (a family
// joined by zero-width joiners, flags), the last two in fallback faces.
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>
#include <vector>

#include "ui/fw/painter.h"
#include "ui/fw/testing/baselines.h"

namespace fw = tandrel::ui::fw;

namespace {

std::vector<std::string> Labels(int script) {
  static const char* const names[] = {"Screen ", "画面 ", "👨\u200D👩\u200D👧 🇯🇵 "};
  static const char* const steps[] = {" · step ", " · 手順 ", " · 🚀 "};
  std::vector<std::string> out;
  for (int i = 0; i < 10000; ++i)
    out.push_back(names[script] + std::to_string(i) + steps[script] + std::to_string(i % 37));
  return out;
}

double PangoMs(const std::vector<std::string>& texts) {
  auto t0 = std::chrono::steady_clock::now();
  benchmark::DoNotOptimize(fw::testing::PangoPixelSizes(texts));
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

void BM_Miss(benchmark::State& state) {
  const auto texts = Labels(static_cast<int>(state.range(0)));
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
BENCHMARK(BM_Miss)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

void BM_Hit(benchmark::State& state) {
  const auto texts = Labels(static_cast<int>(state.range(0)));
  fw::LabelCache cache;
  for (const auto& t : texts) cache.Get(t, {}, -1);
  for (auto _ : state) {
    for (const auto& t : texts) benchmark::DoNotOptimize(cache.Get(t, {}, -1).metrics.size.w);
    cache.NextFrame();
  }
}
BENCHMARK(BM_Hit)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

void BM_PangoPixelSize(benchmark::State& state) {
  const auto texts = Labels(static_cast<int>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(fw::testing::PangoPixelSizes(texts));
}
BENCHMARK(BM_PangoPixelSize)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

}  // namespace

// Linking the testing library keeps texts to DejaVu alone, as the pictures
// want; the program's labels fall back to the machine's faces, so these do.
int main(int argc, char** argv) {
  fw::SetThreadFaces(fw::Faces::DejaVuThenMachine);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
