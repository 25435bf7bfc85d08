// The map canvas's picture store: tier-0 thumbnails (135 x 292 JPEGs of the
// fixture's Chromium screenshots) decoded through the store's workers,
// against uiscene::Decode of the same files on one thread scaled by the
// worker count ("of_ideal" = ideal time over the workers' time, 1 at best;
// the best of five runs each);
// and flushWishes with 256 and 2,000 wishes (sorted only up to 256).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "canvas_fixture.h"
#include "ui/canvas/store.h"
#include "ui/canvas/testing/fixture.h"
#include "uiscene/decode.h"

namespace canvas = tandrel::ui::canvas;
namespace fs = std::filesystem;

namespace {

struct Files {
  tandrel::bench::CanvasFiles files{"canvas-store-bench"};
  std::vector<canvas::ImageRef> refs;
  Files() {
    const canvas::CanvasScene scene = canvas::testing::FixtureMap(files.Shape(2000, 2000)).value();
    for (const auto& f : scene.Frames) refs.push_back(f.Image);
  }
};

Files& files() {
  static Files f;
  return f;
}

using tandrel::bench::Ms;

void BM_Decode(benchmark::State& state) {
  const int workers = static_cast<int>(state.range(0));
  const auto& refs = files().refs;
  const int n = 500;
  double through = 1e9, alone = 1e9, plain = 1e9;
  for (auto _ : state) {
    canvas::Tuning t = canvas::TuningWithDefaults({});
    canvas::Store st(t, workers);
    for (int i = 0; i < n; i++) st.intern("f", refs[i]);
    auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < n; i++) st.wishes.push_back({i, 0, static_cast<float>(i)});
    st.flushWishes();
    st.WaitIdle();
    st.beginFrame();
    through = std::min(through, Ms(t0));
    benchmark::DoNotOptimize(st.pool.Len(0));
    t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < n; i++) {
      std::ifstream in(refs[i].Paths[0], std::ios::binary);
      std::ostringstream b;
      b << in.rdbuf();
      auto img = tandrel::uiscene::Decode(b.str());
      benchmark::DoNotOptimize(img);
    }
    alone = std::min(alone, Ms(t0));
    // The same files split over plain threads, for comparison.
    t0 = std::chrono::steady_clock::now();
    {
      std::vector<std::jthread> ts;
      for (int w = 0; w < workers; w++)
        ts.emplace_back([&, w] {
          for (int i = w; i < n; i += workers) benchmark::DoNotOptimize(canvas::DecodeFile(refs[i].Paths[0]));
        });
    }
    plain = std::min(plain, Ms(t0));
  }
  state.counters["plain_threads_ms"] = plain;
  state.counters["pictures"] = n;
  state.counters["workers_ms"] = through;
  state.counters["one_thread_ms"] = alone;
  state.counters["of_ideal"] = alone / workers / through;
}
BENCHMARK(BM_Decode)->Arg(2)->Arg(6)->Iterations(5)->Unit(benchmark::kMillisecond);

void BM_FlushWishes(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const auto& refs = files().refs;
  canvas::Store st(canvas::TuningWithDefaults({}), 0);
  for (int i = 0; i < 2000; i++) st.intern("f", refs[i]);
  for (auto _ : state) {
    for (int i = 0; i < n; i++) st.wishes.push_back({i, 0, static_cast<float>((i * 7919) % n)});
    st.flushWishes();
  }
  state.counters["wishes"] = n;
}
BENCHMARK(BM_FlushWishes)->Arg(256)->Arg(2000)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
