// The spelling service on a 5 KB text: one check, against Hunspell::spell
// over the same words alone ("vs_hunspell"); and a suggestion for one word,
// cold (a text not asked about before) and cached (the same text and range
// again), against Hunspell::suggest alone.
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>
#include <vector>

#include "ui/fw/spelling.h"
#include "ui/fw/testing/baselines.h"

namespace fw = tandrel::ui::fw;

namespace {

// Appends whole paragraphs, so the text ends somewhat past 5000 bytes and repeats the same
// misspelled words in each.
std::string Text() {
  const std::string para =
      "The quick brown fox jumps over the lazy dog while the recieve queue fills with messages. "
      "Every paragraph in this note is writen by hand, and a few words are mispelled on purpose. "
      "Designers review the screens, developers fix the flows, and the map shows where journeys go. ";
  std::string out;
  while (out.size() < 5000) out += para;
  return out;
}

// Cuts the text at the ranges of SpellWords, whose end is exclusive, so Hunspell alone gets
// ready-made words.
std::vector<std::string> WordsOf(const std::string& text) {
  std::vector<std::string> out;
  for (const fw::WordRange& w : fw::SpellWords(text)) out.push_back(text.substr(w.start, w.end - w.start));
  return out;
}

double Ms(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

// Each iteration times both sides back to back, so they meet the same machine load. The Hunspell
// part runs with the timer paused and stays out of the benchmark's own time.
void BM_Check5KB(benchmark::State& state) {
  const std::string text = Text();
  auto service = fw::NewHunspellService({});
  fw::testing::HunspellAlone alone;
  // Split before the loop, so the cost of finding words is not charged to the Hunspell side, while
  // Check gets the whole text.
  const auto words = WordsOf(text);
  double mine = 0, floor = 0;
  int64_t n = 0;
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(service->Check(text).size());
    mine += Ms(t0);
    state.PauseTiming();
    t0 = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(alone.Spell(words));
    floor += Ms(t0);
    state.ResumeTiming();
    ++n;
  }
  state.counters["words"] = static_cast<double>(words.size());
  state.counters["hunspell_ms"] = floor / n;
  // Both sums cover the same n iterations, so they divide directly without taking means first.
  state.counters["vs_hunspell"] = mine / floor;
}
BENCHMARK(BM_Check5KB)->Unit(benchmark::kMillisecond);

void BM_SuggestCold(benchmark::State& state) {
  auto service = fw::NewHunspellService({});
  fw::testing::HunspellAlone alone;
  double mine = 0, floor = 0;
  int64_t n = 0;
  for (auto _ : state) {
    // A new text each time, so the cache never holds the answer.
    const std::string text = "We recieve " + std::to_string(n) + ".";
    auto t0 = std::chrono::steady_clock::now();
    // The range 3 to 10 is "recieve": "We " fills bytes 0 to 2 and the end is exclusive. The
    // number after it changes the text but not these offsets. Building the string falls before t0,
    // so it counts in the benchmark's own time but not in vs_hunspell.
    benchmark::DoNotOptimize(service->Suggestions(text, 3, 10).size());
    mine += Ms(t0);
    state.PauseTiming();
    t0 = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(alone.Suggest("recieve").size());
    floor += Ms(t0);
    state.ResumeTiming();
    ++n;
  }
  state.counters["hunspell_ms"] = floor / n;
  state.counters["vs_hunspell"] = mine / floor;
}
BENCHMARK(BM_SuggestCold)->Unit(benchmark::kMillisecond);

void BM_SuggestCached(benchmark::State& state) {
  auto service = fw::NewHunspellService({});
  const std::string text = Text();
  // The first match is at byte 54, so the range is 54 to 61, seven bytes long. The paragraph in
  // Text() must keep this word, or find returns npos and the range means nothing.
  const size_t at = text.find("recieve");
  const int start = static_cast<int>(at), end = start + 7;
  // Asks once outside the loop, so that the timed calls repeat a text and range the service has
  // already answered.
  service->Suggestions(text, start, end);
  for (auto _ : state) benchmark::DoNotOptimize(service->Suggestions(text, start, end).size());
}
BENCHMARK(BM_SuggestCached)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
