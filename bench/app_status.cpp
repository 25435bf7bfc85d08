// The capture status's event log at its 400-event cap: one million say calls
// against a std::deque push and pop of the same events ("ratio", goal at most
// 3), and Report of a full status (its time alone).
#include <benchmark/benchmark.h>

#include <chrono>
#include <deque>
#include <string>

#include "app/capture/capture_state.h"

namespace {

using namespace tandrel;
using Clock = std::chrono::steady_clock;
constexpr int kCalls = 1'000'000;

app::CaptureState full() {
  app::CaptureState s;
  s.say(app::WallTime{}, "start", "", "Starting the core");
  for (int i = 0; i < 399; ++i) s.say(app::WallTime{}, "", "info", "line of the core's log " + std::to_string(i));
  return s;
}

void BM_Say(benchmark::State& state) {
  const std::string text = "a line of the core's log of an ordinary length";
  double ratio = 0;
  for (auto _ : state) {
    app::CaptureState s = full();
    auto t0 = Clock::now();
    for (int i = 0; i < kCalls; ++i) s.say(app::WallTime{}, "", "info", text);
    auto said = Clock::now() - t0;
    std::deque<app::CaptureEvent> d(s.Events.begin(), s.Events.end());
    t0 = Clock::now();
    for (int i = 0; i < kCalls; ++i) {
      d.push_back(app::CaptureEvent{app::WallTime{}, "", "info", text});
      d.pop_front();
    }
    auto bare = Clock::now() - t0;
    benchmark::DoNotOptimize(d);
    ratio = std::chrono::duration<double>(said).count() / std::chrono::duration<double>(bare).count();
  }
  state.counters["ratio"] = ratio;
}
BENCHMARK(BM_Say)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_Report(benchmark::State& state) {
  app::CaptureState s = full();
  s.Outcome = "failed";
  s.Err = "the core ended without writing a trace";
  s.Failed = 60;
  for (int i = 0; i < 50; ++i) s.FailedRuns.push_back({"run-" + std::to_string(i), std::string(400, 'x')});
  s.FailLog = app::CaptureLog{"/tmp/core.log", std::vector<std::string>(120, std::string(200, 'y')), true};
  for (auto _ : state) benchmark::DoNotOptimize(s.Report("/repo"));
}
BENCHMARK(BM_Report)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
