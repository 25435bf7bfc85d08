// The command table per frame on a project of 500 journeys and 2,000
// comments: a shell frame that builds no table (the floor), the same frame
// with the table a frame reads (MenuTable: Menus, and MenuBar when what it
// is built from changed) on a memo hit, and the table on a memo miss (a new
// project version each time). Goals: a hit adds at most 10 % to the
// frame ("hit_ratio"), a miss takes at most 2 ms.
#include <benchmark/benchmark.h>

#include <chrono>

#include "shell_project.h"

using namespace tandrel;

namespace {

using Clock = std::chrono::steady_clock;

// Every journey walked once: the synthetic run turns journeys every 50 steps.
bench::ShellProject& fixture() {
  static bench::ShellProject f({.journeys = 500, .stepsPerJourney = 50, .screens = 40, .comments = 2000});
  return f;
}

void BM_Frame(benchmark::State& state) {
  auto& f = fixture();
  for (auto _ : state) f.h->ui().Step();
}

void BM_FrameWithTableHit(benchmark::State& state) {
  auto& f = fixture();
  for (auto _ : state) {
    f.h->ui().Step();
    benchmark::DoNotOptimize(f.h->app().MenuTable());
  }
}

void BM_TableMiss(benchmark::State& state) {
  auto& f = fixture();
  auto& p = *f.h->app().ctl().Project();
  for (auto _ : state) {
    ++p.Version;
    benchmark::DoNotOptimize(f.h->app().MenuTable());
  }
}

// The floor and the hit in turns within one loop, so load shifts both alike.
void BM_HitAgainstFrame(benchmark::State& state) {
  auto& f = fixture();
  Clock::duration plain{}, hit{};
  int64_t rounds = 0;
  for (auto _ : state) {
    auto t0 = Clock::now();
    f.h->ui().Step();
    plain += Clock::now() - t0;
    t0 = Clock::now();
    f.h->ui().Step();
    benchmark::DoNotOptimize(f.h->app().MenuTable());
    hit += Clock::now() - t0;
    ++rounds;
  }
  auto us = [&](Clock::duration d) { return std::chrono::duration<double, std::micro>(d).count() / double(rounds); };
  state.counters["frame_us"] = us(plain);
  state.counters["hit_us"] = us(hit);
  state.counters["hit_ratio"] = us(hit) / us(plain);
}

BENCHMARK(BM_Frame)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_HitAgainstFrame)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FrameWithTableHit)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TableMiss)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
