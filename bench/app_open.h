// What the application-model benchmarks share: opening a fixture's repository
// as a project, and reporting a measured time against its floor.
#pragma once

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <string>
#include <string_view>

#include "app/testing/open.h"

namespace tandrel::bench {

// The fixture's repository opened as a project; null, with the benchmark
// skipped and the reason given, when the fixture could not be made or the
// open failed.
inline std::unique_ptr<app::testing::Opened> OpenFixture(benchmark::State& state, const std::string& fixture_err,
                                                         const std::string& repo) {
  if (!fixture_err.empty()) {
    state.SkipWithError(fixture_err.c_str());
    return nullptr;
  }
  auto opened = app::testing::OpenRepo(repo);
  if (!opened->err.empty()) {
    state.SkipWithError(opened->err.c_str());
    return nullptr;
  }
  return opened;
}

// "ratio" of the measured time to the floor's, and each per iteration in
// milliseconds as "<name>_ms" and "floor_ms".
inline void RatioCounters(benchmark::State& state, std::string_view name, std::chrono::nanoseconds measured,
                          std::chrono::nanoseconds floor) {
  const double n = static_cast<double>(state.iterations());
  state.counters["ratio"] = static_cast<double>(measured.count()) / static_cast<double>(floor.count());
  state.counters[std::string(name) + "_ms"] = std::chrono::duration<double, std::milli>(measured).count() / n;
  state.counters["floor_ms"] = std::chrono::duration<double, std::milli>(floor).count() / n;
}

}  // namespace tandrel::bench
