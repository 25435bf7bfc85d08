// Times two pieces of work in one benchmark that take turns going first each
// iteration, so neither warms the other's caches.
#pragma once

#include <benchmark/benchmark.h>

#include <chrono>
#include <string>

namespace tandrel::bench {

// The time each side has spent so far, and which side goes first next.
struct Turns {
  using Clock = std::chrono::steady_clock;
  Clock::duration spent{0}, floorSpent{0};
  bool measuredFirst = true;

  // Runs measured and floor once each, in this turn's order.
  template <class Measured, class Floor>
  void Take(Measured&& measured, Floor&& floor) {
    const auto timed = [](auto& work, Clock::duration& into) {
      const auto t0 = Clock::now();
      work();
      into += Clock::now() - t0;
    };
    if (measuredFirst) {
      timed(measured, spent);
      timed(floor, floorSpent);
    } else {
      timed(floor, floorSpent);
      timed(measured, spent);
    }
    measuredFirst = !measuredFirst;
  }

  // Milliseconds per iteration of state.
  double MeasuredMs(const benchmark::State& state) const { return ms(spent, state); }
  double FloorMs(const benchmark::State& state) const { return ms(floorSpent, state); }

 private:
  static double ms(Clock::duration d, const benchmark::State& state) {
    return std::chrono::duration<double, std::milli>(d).count() /
           static_cast<double>(state.iterations());
  }
};

// The whole benchmark loop over measured and floor; reports each one's
// milliseconds per iteration as "<name>_ms" plus "ratio" = measured / floor.
template <class Measured, class Floor>
void TakeTurns(benchmark::State& state, const std::string& measuredName,
               const std::string& floorName, Measured&& measured, Floor&& floor) {
  Turns turns;
  for (auto _ : state) turns.Take(measured, floor);
  state.counters[measuredName + "_ms"] = turns.MeasuredMs(state);
  state.counters[floorName + "_ms"] = turns.FloorMs(state);
  state.counters["ratio"] = turns.MeasuredMs(state) / turns.FloorMs(state);
}

}  // namespace tandrel::bench
