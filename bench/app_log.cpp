// The desktop program's logger: 100,000 lines from 8 threads through
// base::Log into app.log (standard error sent to /dev/null), against write(2)
// of the same bytes to the same file from the same threads ("ratio", goal at
// most 1.5).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "base/log.h"
#include "base/testing/temp_dir.h"
#include "cmd/app/logs.h"

namespace {

using namespace tandrel;
using Clock = std::chrono::steady_clock;
constexpr int kThreads = 8, kLines = 100'000;

template <typename F>
Clock::duration onThreads(F line) {
  auto t0 = Clock::now();
  std::vector<std::jthread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      for (int i = t; i < kLines; i += kThreads) line(i);
    });
  threads.clear();
  return Clock::now() - t0;
}

void BM_AppLog(benchmark::State& state) {
  base::testing::TempDir tmp;
  const std::string dir = tmp / "logs";
  // Standard error is the second copy of every line; keep it off the terminal.
  const int saved = ::dup(2);
  const int null = ::open("/dev/null", O_WRONLY);
  ::dup2(null, 2);
  auto close = cmd_app::openLog(dir);
  const int raw = ::open((dir + "/raw.log").c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  Clock::duration logged{0}, floor{0};
  for (auto _ : state) {
    logged += onThreads([](int i) { base::Log("capture", "step %d of the journey landed in %d ms", i, i % 977); });
    floor += onThreads([&](int i) {
      // The same bytes the logger writes: header, line, then standard error.
      std::string line = cmd_app::lineHeader(0) + "capture: step " + std::to_string(i) +
                         " of the journey landed in " + std::to_string(i % 977) + " ms\n";
      (void)!::write(raw, line.data(), line.size());
      (void)!::write(2, line.data(), line.size());
    });
  }
  close();
  base::SetLogOutput(nullptr);
  ::dup2(saved, 2);
  ::close(saved);
  ::close(null);
  ::close(raw);
  const double n = static_cast<double>(state.iterations());
  state.counters["ratio"] = static_cast<double>(logged.count()) / static_cast<double>(floor.count());
  state.counters["log_ms"] = std::chrono::duration<double, std::milli>(logged).count() / n;
  state.counters["floor_ms"] = std::chrono::duration<double, std::milli>(floor).count() / n;
}
BENCHMARK(BM_AppLog)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
