// Times two pieces of work in one benchmark that take turns going first each
// iteration, so neither warms the other's caches, and reports each one's
// milliseconds per iteration as "<name>_ms" plus "ratio" = first / second.
#pragma once

#include <benchmark/benchmark.h>

#include <chrono>
#include <string>

namespace tandrel::bench {

template <class Measured, class Floor>
void TakeTurns(benchmark::State& state, const std::string& measuredName, const std::string& floorName,
               Measured&& measured, Floor&& floor) {
  using Clock = std::chrono::steady_clock;
  Clock::duration spent{0}, floorSpent{0};
  bool measuredFirst = true;
  for (auto _ : state) {
    for (int half = 0; half < 2; ++half) {
      const auto t0 = Clock::now();
      if ((half == 0) == measuredFirst) {
        measured();
        spent += Clock::now() - t0;
      } else {
        floor();
        floorSpent += Clock::now() - t0;
      }
    }
    measuredFirst = !measuredFirst;
  }
  const auto ms = [&](Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count() / static_cast<double>(state.iterations());
  };
  state.counters[measuredName + "_ms"] = ms(spent);
  state.counters[floorName + "_ms"] = ms(floorSpent);
  state.counters["ratio"] = ms(spent) / ms(floorSpent);
}

}  // namespace tandrel::bench
