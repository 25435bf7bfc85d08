// parseTask of a 512 KiB task file (front matter, a long body and a result
// section) against a memchr split of the same bytes into lines, the least any
// reader of the file must do ("speed" = floor / parse; the goal is at least 0.3).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <string>

#include "app/review/task_read.h"
#include "app_open.h"

using namespace tandrel;

namespace {

using Clock = std::chrono::steady_clock;

std::string bigTask() {
  std::string s = "---\ncomment: 12\nid: c_12\nscreen: \"Checkout\"\ntype: bug\nstatus: done\ncommit: 0123\n---\n\n";
  s += "# Comment 12 (bug): The Save button is cut off\n\n> The Save button is cut off\n\n## Where\n\n";
  const std::string line = "- `app/views/cart.rb:32`: draws the pinned element, and the words go on for a while\n";
  while (s.size() < 512 * 1024 - 4096) s += line;
  s += "\n## Result\n\n";
  while (s.size() < 512 * 1024) s += "Moved the button into the visible area and checked the layout again.\n";
  s.resize(512 * 1024);
  return s;
}

void BM_ParseTask(benchmark::State& state) {
  const std::string text = bigTask();
  Clock::duration parsed{}, floor{};
  size_t result = 0, lines = 0;
  for (auto _ : state) {
    auto t0 = Clock::now();
    app::taskFile f = app::parseTask(text);
    auto t1 = Clock::now();
    size_t n = 0;
    for (const char* p = text.data(), *end = p + text.size(); p < end;) {
      const void* nl = std::memchr(p, '\n', static_cast<size_t>(end - p));
      p = nl ? static_cast<const char*>(nl) + 1 : end;
      ++n;
    }
    benchmark::DoNotOptimize(n);
    auto t2 = Clock::now();
    parsed += t1 - t0;
    floor += t2 - t1;
    result = f.result.size();
    lines = n;
  }
  bench::RatioCounters(state, "parse", parsed, floor);
  state.counters["speed"] = static_cast<double>(floor.count()) / static_cast<double>(parsed.count());
  state.counters["result_bytes"] = static_cast<double>(result);
  state.counters["lines"] = static_cast<double>(lines);
}
BENCHMARK(BM_ParseTask)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
