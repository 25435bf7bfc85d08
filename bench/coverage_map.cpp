// MapCoverage of every function range of a generated production-like bundle
// (about 200 KB of minified script on long lines, a 1 MB version-3 map with
// sources and their contents), against parsing the same map's JSON alone.
// The goal is at most 2 times the parse; `vs_parse` reports the ratio.
#include <benchmark/benchmark.h>

#include <chrono>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "recorder/coverage.h"

using namespace tandrel;

namespace {

constexpr int kSources = 60;
constexpr size_t kScriptBytes = 200 * 1024;
constexpr size_t kLineBytes = 4096;

// Puts the sign in the lowest bit, then emits 5-bit groups, lowest first, with 32 added to a digit
// when more follow. So 16 becomes 32 and gives "gB", -1 becomes 3 and gives "D", and 0 still gives
// "A" because the loop body runs once.
std::string vlq(int64_t v) {
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  uint64_t u = v < 0 ? ((static_cast<uint64_t>(-v) << 1) | 1) : (static_cast<uint64_t>(v) << 1);
  std::string out;
  do {
    uint64_t digit = u & 31;
    u >>= 5;
    if (u != 0) digit |= 32;
    out += kAlphabet[digit];
  } while (u != 0);
  return out;
}

struct Bundle {
  recorder::ScriptCoverage script;

  Bundle() {
    std::string& src = script.Source;
    std::string mappings;
    int64_t prev_src = 0, prev_line = 0, prev_col = 0;
    std::vector<int64_t> src_lines(kSources, 0);
    size_t line_start = 0;
    int64_t gen_col_prev = 0;
    for (int fn = 0; src.size() < kScriptBytes; ++fn) {
      // Lines break only between functions, so no function spans two lines and its columns are
      // plain offsets from line_start. Generated columns restart on each line, hence the reset,
      // while the source, line and column deltas carry on across lines.
      if (src.size() - line_start > kLineBytes) {
        src += '\n';
        line_start = src.size();
        mappings += ';';
        gen_col_prev = 0;
      }
      int64_t start = static_cast<int64_t>(src.size());
      std::string body = "function f" + std::to_string(fn) + "(a,b){if(a>b){return a-b}const c=a*" +
                         std::to_string(fn % 97) + ";return c+b}";
      src += body;
      int64_t end = static_cast<int64_t>(src.size());
      script.Ranges.push_back({start, end, fn % 2});
      // A segment every 8 generated columns, each on the next line of its source.
      int64_t source = fn % kSources;
      // The 59 characters of f0 get eight segments, at columns 0 to 56. The first is "AAAE" and
      // the second "QACA": 8 columns on, same source, next line, same column.
      for (int64_t col = start - static_cast<int64_t>(line_start); col < end - static_cast<int64_t>(line_start);
           col += 8) {
        if (mappings.size() > 0 && mappings.back() != ';') mappings += ',';
        int64_t line = src_lines[static_cast<size_t>(source)]++;
        mappings += vlq(col - gen_col_prev) + vlq(source - prev_src) + vlq(line - prev_line) + vlq(2 - prev_col);
        gen_col_prev = col;
        prev_src = source;
        prev_line = line;
        prev_col = 2;
      }
    }
    // The range over the whole script encloses all the others and goes first; it has to wait for
    // the loop, which settles the final size.
    script.Ranges.insert(script.Ranges.begin(), {0, static_cast<int64_t>(src.size()), 1});
    nlohmann::json map = {{"version", 3}, {"mappings", mappings}, {"names", nlohmann::json::array()}};
    // The contents come to 60 * 12288 = 737,280 bytes, the bulk of the map. The first push_back
    // turns each null member into an array.
    for (int i = 0; i < kSources; ++i) {
      map["sources"].push_back("../../src/module" + std::to_string(i) + ".ts");
      map["sourcesContent"].push_back(std::string(12288, 'x'));
    }
    script.SourceMap = map.dump();
    script.URL = "http://127.0.0.1:4173/assets/index-abc123.js";
  }
};

// Built on the first call and kept until exit, so both benchmarks work on the same bundle and
// neither builds it inside its timed loop.
const Bundle& bundle() {
  static const Bundle* b = new Bundle();
  return *b;
}

double parseSeconds() {
  const std::string& map = bundle().script.SourceMap;
  auto t0 = std::chrono::steady_clock::now();
  constexpr int kRounds = 5;
  for (int i = 0; i < kRounds; ++i) benchmark::DoNotOptimize(nlohmann::json::parse(map));
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count() / kRounds;
}

void BM_ParseMapJSON(benchmark::State& state) {
  const std::string& map = bundle().script.SourceMap;
  for (auto _ : state) benchmark::DoNotOptimize(nlohmann::json::parse(map));
  state.counters["map_bytes"] = static_cast<double>(map.size());
}

void BM_MapCoverage(benchmark::State& state) {
  std::vector<recorder::ScriptCoverage> coverage = {bundle().script};
  const double floor = parseSeconds();
  auto t0 = std::chrono::steady_clock::now();
  int64_t n = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(recorder::MapCoverage("st_1", coverage, ""));
    ++n;
  }
  // Seconds per call, the unit parseSeconds returns, so the quotient below is a plain ratio.
  double each = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count() / static_cast<double>(n);
  state.counters["vs_parse"] = each / floor;
  state.counters["script_bytes"] = static_cast<double>(bundle().script.Source.size());
  state.counters["ranges"] = static_cast<double>(bundle().script.Ranges.size());
}

BENCHMARK(BM_ParseMapJSON)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MapCoverage)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
