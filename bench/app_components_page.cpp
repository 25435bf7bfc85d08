// The components page's first cut of its pictures: cutPictures of 300 cuts
// from 60 screenshots of 1170 × 2532 pixels into an empty cache folder,
// against components::kept::Picture of the 60 plus PNG encoding of the same
// 300 rectangles in the same run ("ratio" = cut / floor; the goal is at
// most 1.3).
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <zlib.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "app/code/component_pictures.h"
#include "base/testing/temp_dir.h"
#include "components/kept/read.h"
#include "components_fixture.h"
#include "ingest/testing/png.h"
#include "uiscene/encode.h"

using namespace tandrel;

namespace {

const base::Context kBg = base::Background();
constexpr int kShots = 60, kCutsEach = 5;
constexpr uint32_t kW = 1170, kH = 2532;  // pixels, three to a point

// Picture n: bands of colour, so every cut holds something to compress.
std::string picture(int n) {
  std::string rows;
  rows.reserve(size_t{kW} * kH * 3 + kH);
  for (uint32_t y = 0; y < kH; ++y) {
    rows += '\0';
    for (uint32_t x = 0; x < kW; ++x) {
      rows += static_cast<char>(n * 4);
      rows += static_cast<char>((y / 40) * 9);
      rows += static_cast<char>((x / 30) * 7);
    }
  }
  return ingest::ingesttest::EncodePNG(kW, kH, rows, Z_BEST_SPEED);
}

struct Fixture : bench::ComponentsStore {
  Fixture() : bench::ComponentsStore(pairs(), kShots, 1, kW, kH) {}
  static std::vector<std::pair<std::string, std::string>> pairs() {
    std::vector<std::pair<std::string, std::string>> out;
    for (int n = 0; n < kShots; ++n) out.emplace_back("tree " + std::to_string(n), picture(n));
    return out;
  }
};

Fixture& fixture() {
  static Fixture f;
  return f;
}

// Cut j of a screenshot, in picture pixels: rows of 1,000 × 150.
model::Rect boxOf(int j) { return {60, 100 + 400.0 * j, 1000, 150}; }

using Clock = std::chrono::steady_clock;

void BM_FirstCuts(benchmark::State& state) {
  Fixture& f = fixture();
  if (!f.err.empty()) {
    state.SkipWithError(f.err.c_str());
    return;
  }
  std::map<std::string, store::PartFrame> frames;
  for (const store::PartFrame& pf : f.frames) frames[pf.FrameID] = pf;
  base::testing::TempDir tmp;
  Clock::duration cut{0}, floor{0};
  int round = 0;
  for (auto _ : state) {
    // An empty cache folder each round: every cut is made.
    const std::string cache = tmp / ("cache" + std::to_string(round++));
    ::setenv("TANDREL_CACHE_DIR", cache.c_str(), 1);
    std::vector<app::Picture> pics(size_t{kShots} * kCutsEach);
    std::vector<app::cutWant> wants;
    size_t k = 0;
    for (const auto& [id, pf] : frames) {
      for (int j = 0; j < kCutsEach; ++j) wants.push_back(app::cutWant{components::Shot{id, boxOf(j)}, &pics[k++]});
    }
    auto t0 = Clock::now();
    app::cutPictures(kBg, *f.s, wants, frames);
    auto t1 = Clock::now();
    for (const auto& [id, pf] : frames) {
      auto img = components::kept::Picture(kBg, *f.s, pf.Image);
      if (!img) {
        state.SkipWithError(img.error().Message().c_str());
        return;
      }
      for (int j = 0; j < kCutsEach; ++j) {
        const app::CutRect r = app::cutBox(boxOf(j).X, boxOf(j).Y, boxOf(j).W, boxOf(j).H, pf);
        uiscene::Image part = uiscene::Image::New(r.Right - r.Left, r.Bottom - r.Top, img->Format);
        const size_t row = static_cast<size_t>(part.Width) * 4;
        for (int64_t y = r.Top; y < r.Bottom; ++y) {
          std::copy_n(img->Pix.begin() + static_cast<ptrdiff_t>((static_cast<size_t>(y) * img->Width + r.Left) * 4),
                      row, part.Pix.begin() + static_cast<ptrdiff_t>(static_cast<size_t>(y - r.Top) * row));
        }
        benchmark::DoNotOptimize(uiscene::EncodePNG(part));
      }
    }
    auto t2 = Clock::now();
    for (const app::Picture& p : pics) {
      if (p.Path.empty()) {
        state.SkipWithError("a cut was not made");
        return;
      }
    }
    std::filesystem::remove_all(cache);
    cut += t1 - t0;
    floor += t2 - t1;
  }
  const double n = static_cast<double>(state.iterations());
  const double c = std::chrono::duration<double, std::milli>(cut).count() / n;
  const double fl = std::chrono::duration<double, std::milli>(floor).count() / n;
  state.counters["cut_ms"] = c;
  state.counters["floor_ms"] = fl;
  state.counters["ratio"] = c / fl;
}
BENCHMARK(BM_FirstCuts)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
