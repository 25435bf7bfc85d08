// The capture line as each frame makes it: the commit tag (journeys at the
// map's commit, the others counted per commit with their tip) and the line
// with its age, over a map of 2,000 journeys at 50 commits, against walking
// the journeys' commits alone in the same run (a count of the journeys at
// another commit). Goal: the line at most 2 times the walk ("ratio"). The
// window keeps the tag while the map and commit stay (BM_CaptureLineFrame);
// BM_CaptureLineCold makes it afresh, as after a new map.
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <string>

#include "app/map/journey_index.h"
#include "app/map/map.h"
#include "ui/shell/window/capture_words.h"

namespace shell = tandrel::ui::shell;
namespace app = tandrel::app;

namespace {

constexpr int kJourneys = 2000;
constexpr int kCommits = 50;

// 40 hexadecimal digits, one commit per number.
std::string commitOf(int n) {
  static const char* kHex = "0123456789abcdef";
  std::string out(40, '0');
  unsigned v = 2654435761u * unsigned(n + 1);
  for (int i = 0; i < 40; ++i) out[size_t(i)] = kHex[(v >> ((i % 8) * 4)) & 15];
  return out;
}

app::Map mapOf() {
  app::Map m;
  auto index = std::make_shared<app::MapIndex>();
  for (int i = 0; i < kJourneys; ++i) {
    app::MapJourney j;
    j.ID = "journey-" + std::to_string(i);
    // Runs land in batches, so neighbours mostly share a commit.
    j.Commit = commitOf((i / (kJourneys / kCommits)) % kCommits);
    m.Journeys.push_back(std::move(j));
    app::IndexJourney ij;
    ij.ID = "journey-" + std::to_string(i);
    index->Journeys.push_back(std::move(ij));
  }
  for (int s = 0; s < 20; ++s) {
    app::IndexSection sec;
    sec.Title = "Section " + std::to_string(s);
    sec.Captured = std::chrono::system_clock::now() - std::chrono::minutes(s);
    index->Sections.push_back(std::move(sec));
  }
  m.Index = index;
  m.Commit = commitOf(0);
  return m;
}

// The floor: every journey's commit compared once with the map's.
int64_t walkCommits(const app::Map& m, const std::string& commit) {
  int64_t others = 0;
  for (const auto& j : m.Journeys) others += !j.Commit.empty() && j.Commit != commit;
  return others;
}

// The floor's time per walk, measured now, in seconds.
double floorOf(const app::Map& m, int64_t n) {
  auto began = std::chrono::steady_clock::now();
  for (int64_t i = 0; i < n; ++i) benchmark::DoNotOptimize(walkCommits(m, m.Commit));
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count() /
         double(n);
}

// One frame's line as the window makes it: the tag kept while the map stays.
void BM_CaptureLineFrame(benchmark::State& state) {
  auto m = std::make_shared<const app::Map>(mapOf());
  const auto now = std::chrono::system_clock::now();
  auto width = [](std::string_view s) { return float(s.size()) * 6; };
  shell::commitMemo memo;
  int64_t n = 0;
  for (auto _ : state) {
    auto words = shell::projectCapture(m->Commit, now, m, memo);
    std::string line = shell::wholeLine(words.line, words.older, 360, width);
    benchmark::DoNotOptimize(line);
    benchmark::DoNotOptimize(words.tip);
    ++n;
  }
  auto began = std::chrono::steady_clock::now();
  for (int64_t i = 0; i < n; ++i) {
    auto words = shell::projectCapture(m->Commit, now, m, memo);
    benchmark::DoNotOptimize(shell::wholeLine(words.line, words.older, 360, width));
  }
  double line =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count() / double(n);
  double floor = floorOf(*m, n);
  state.counters["floor_us"] = floor * 1e6;
  state.counters["ratio"] = line / floor;
}
BENCHMARK(BM_CaptureLineFrame)->Unit(benchmark::kMicrosecond);

// The line made afresh, walking the journeys (a new map or commit).
void BM_CaptureLineCold(benchmark::State& state) {
  const app::Map m = mapOf();
  const auto now = std::chrono::system_clock::now();
  int64_t n = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(shell::projectCapture(m.Commit, now, m));
    ++n;
  }
  auto began = std::chrono::steady_clock::now();
  for (int64_t i = 0; i < n; ++i) benchmark::DoNotOptimize(shell::projectCapture(m.Commit, now, m));
  double line =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count() / double(n);
  double floor = floorOf(m, n);
  state.counters["floor_us"] = floor * 1e6;
  state.counters["ratio"] = line / floor;
}
BENCHMARK(BM_CaptureLineCold)->Unit(benchmark::kMicrosecond);

void BM_WalkCommits(benchmark::State& state) {
  const app::Map m = mapOf();
  const std::string commit = m.Commit;
  for (auto _ : state) benchmark::DoNotOptimize(walkCommits(m, commit));
}
BENCHMARK(BM_WalkCommits)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
