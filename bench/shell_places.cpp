// The go-to list of a project with 10,000 journeys, 5,000 screens and 2,000
// comments: built cold (a new project version each time), read from its memo
// (the same version), and, as the floor, a plain copy of the same number of
// palette items. Goal: cold at most 3 times the copy ("ratio").
#include <benchmark/benchmark.h>

#include <chrono>
#include <vector>

#include "shell_project.h"
#include "ui/palette/rank.h"
#include "ui/theme/tokens.h"

namespace theme = tandrel::ui::theme;
namespace palette = tandrel::ui::palette;
using tandrel::bench::ShellProject;

namespace {

using Clock = std::chrono::steady_clock;

// Two steps per journey; each of the run's 2,500 screen keys is derived into
// two stored screens (the counters say how many the view holds).
ShellProject& fixture() {
  static ShellProject f({.journeys = 10000, .stepsPerJourney = 2, .screens = 2500, .comments = 2000});
  return f;
}

const theme::Tokens* tokens() { return &theme::Set(theme::SetName::Light); }

void counts(benchmark::State& state, ShellProject& f) {
  auto snap = f.project().Snapshot();
  state.counters["items"] = double(f.h->app().placesNow(tokens())->size());
  state.counters["journeys"] = double(snap.Map->Index->Journeys.size());
  state.counters["screens"] = double(snap.View->Screens.size());
  state.counters["comments"] = double(snap.View->Comments.size());
}

void BM_Cold(benchmark::State& state) {
  auto& f = fixture();
  auto& p = f.project();
  for (auto _ : state) {
    ++p.Version;
    benchmark::DoNotOptimize(f.h->app().placesNow(tokens()));
  }
  counts(state, f);
}

void BM_MemoHit(benchmark::State& state) {
  auto& f = fixture();
  (void)f.h->app().placesNow(tokens());
  for (auto _ : state) benchmark::DoNotOptimize(f.h->app().placesNow(tokens()));
}

void BM_CopyItems(benchmark::State& state) {
  auto& f = fixture();
  auto items = f.h->app().placesNow(tokens());
  for (auto _ : state) {
    std::vector<palette::Item> copy = *items;
    benchmark::DoNotOptimize(copy.data());
  }
  state.counters["items"] = double(items->size());
}

// The cold build and the copy in turns within one loop, so load shifts both
// alike.
void BM_ColdAgainstCopy(benchmark::State& state) {
  auto& f = fixture();
  auto& p = f.project();
  Clock::duration cold{}, copied{};
  int64_t rounds = 0;
  for (auto _ : state) {
    auto t0 = Clock::now();
    ++p.Version;
    auto items = f.h->app().placesNow(tokens());
    benchmark::DoNotOptimize(items);
    cold += Clock::now() - t0;
    t0 = Clock::now();
    {
      std::vector<palette::Item> copy = *items;
      benchmark::DoNotOptimize(copy.data());
    }
    copied += Clock::now() - t0;
    ++rounds;
  }
  auto ms = [&](Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count() / double(rounds); };
  state.counters["cold_ms"] = ms(cold);
  state.counters["copy_ms"] = ms(copied);
  state.counters["ratio"] = ms(cold) / ms(copied);
}

BENCHMARK(BM_Cold)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MemoHit)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CopyItems)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ColdAgainstCopy)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
