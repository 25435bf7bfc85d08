// 1,000 saveJSON calls on one settings path, timed on the calling thread
// (the UI thread's cost), against base's JSON encoding of the same record
// alone in the same loop ("ratio" = save / encode; the goal is at most 1.3),
// and how many writes reached the disk per burst.
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <string>

#include "app/root/project_settings.h"
#include "app/root/saves.h"
#include "base/testing/temp_dir.h"
#include "paths/files.h"

using namespace tandrel;

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kSaves = 1000;

// A settings record of the size a used project has: looks, hosts, a set-up.
app::Settings sample() {
  app::Settings s;
  s.MapCommit = "0123456789abcdef0123456789abcdef01234567";
  s.CaptureWalk = "whole-app";
  s.Panes = base::RawJson{R"({"split":"h","sizes":[0.25,0.5,0.25],"panes":["map","inspector","tasks"]})"};
  for (int i = 0; i < 40; ++i) s.LooksOf.Screens["screen-" + std::to_string(i)] = app::Look{"android", "pixel-8"};
  for (int i = 0; i < 10; ++i) s.AllowedHosts.push_back("api" + std::to_string(i) + ".example.test");
  s.SetupOf.Step = "ready";
  s.SetupOf.Form.Journeys = "Sign in\nCheckout\nSearch";
  s.Capture.Devices = {"pixel-8", "iphone-15"};
  return s;
}

void BM_SaveJSONBurst(benchmark::State& state) {
  base::testing::TempDir dir;
  std::atomic<int> writes{0};
  app::Saves saves([&](const std::string& path, std::string_view data) {
    ++writes;
    return paths::WriteFileAtomic(path, data, 0600);
  });
  const std::string path = dir / "app.json";
  app::Settings s = sample();
  Clock::duration saving{0}, encoding{0};
  size_t bytes = 0;
  for (auto _ : state) {
    auto t0 = Clock::now();
    for (int i = 0; i < kSaves; ++i) {
      s.CaptureWalk = "walk-" + std::to_string(i);
      saves.SaveJSON(path, "settings", s);
    }
    auto t1 = Clock::now();
    for (int i = 0; i < kSaves; ++i) {
      s.CaptureWalk = "walk-" + std::to_string(i);
      auto text = base::ToJsonIndent(s, "", "  ");
      bytes = text->size();
      benchmark::DoNotOptimize(text);
    }
    auto t2 = Clock::now();
    saving += t1 - t0;
    encoding += t2 - t1;
    state.PauseTiming();
    saves.WaitSaves(base::Background());
    state.ResumeTiming();
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["save_ms"] = std::chrono::duration<double, std::milli>(saving).count() / n;
  state.counters["encode_ms"] = std::chrono::duration<double, std::milli>(encoding).count() / n;
  state.counters["ratio"] = std::chrono::duration<double>(saving) / std::chrono::duration<double>(encoding);
  state.counters["writes_per_burst"] = writes.load() / n;
  state.counters["bytes"] = static_cast<double>(bytes);
}

}  // namespace

BENCHMARK(BM_SaveJSONBurst)->UseRealTime()->Unit(benchmark::kMillisecond)->MinTime(2);

BENCHMARK_MAIN();
