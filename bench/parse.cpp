// The parsing library per language over the corpus (scripts/corpus): Parse
// (the call, the copy of the buffer and its decoding) on one thread against
// the bare ts_parser_parse_string of the same compiled grammars over the same
// files in the same run. Counters: MB/s and records/s of Parse, bare_MB/s,
// and ratio (Parse time over bare time; the goal is at most 1.3). ERB's bare
// figure includes the Ruby parse over the template's code ranges, as Parse
// does. Both sides run group by group, interleaved, so they share the
// machine's load. BM_KotlinReader puts lexKotlin + scanKotlin beside the bare parse of
// the same Kotlin files (goal: ratio at most 0.2) and reports repairKotlin on
// the files whose parse has errors.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "base/testing/programs.h"
#include "symbols/indexer/kotlin_repair.h"
#include "symbols/indexer/kotlin_scanner.h"
#include "grammars.h"
#include "tree_sitter/api.h"
#include "treesitter/library.h"


using namespace tandrel;
using Clock = std::chrono::steady_clock;

namespace {

struct Corpus {
  std::map<treesitter::Language, std::vector<std::string>> files;
  std::map<treesitter::Language, int64_t> bytes;
  std::string error;

  Corpus() {
    auto dir = base::testing::Output(base::testing::ShellQuote(std::string(TANDREL_SOURCE_DIR) + "/scripts/corpus") +
                                     " --dir");
    if (!dir) {
      error = "scripts/corpus --dir failed";
      return;
    }
    while (!dir->empty() && dir->back() == '\n') dir->pop_back();
    if (!std::filesystem::exists(*dir)) {
      error = "no corpus in " + *dir + ": run scripts/corpus";
      return;
    }
    std::vector<std::filesystem::path> paths;
    for (const auto& e : std::filesystem::recursive_directory_iterator(*dir)) {
      if (e.is_regular_file()) paths.push_back(e.path());
    }
    std::sort(paths.begin(), paths.end());
    for (const auto& p : paths) {
      const auto lang = treesitter::LanguageForPath(p.string());
      if (!lang) continue;
      std::ifstream in(p, std::ios::binary);
      std::string src((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      bytes[*lang] += static_cast<int64_t>(src.size());
      files[*lang].push_back(std::move(src));
    }
  }
};

const Corpus& corpus() {
  static const Corpus c;
  return c;
}

const treesitter::Library* library(std::string& error) {
  static const auto lib = treesitter::Open(TANDREL_TS_LIBRARY_FILE);
  if (!lib) {
    error = lib.error().Message();
    return nullptr;
  }
  return &*lib;
}

using benchgrammars::grammar;

// The bare parse of one file with a parser of its own, as the library must
// make one per call (it keeps nothing between calls); a parser kept across
// files also grows pools that slow later parses, its own and the library's.
// For ERB also the Ruby over the template's code ranges.
void bareParse(treesitter::Language lang, const std::string& src) {
  TSParser* p = ts_parser_new();
  ts_parser_set_language(p, grammar(lang));
  TSTree* t = ts_parser_parse_string(p, nullptr, src.data(), static_cast<uint32_t>(src.size()));
  if (lang == treesitter::Language::kErb && t != nullptr) {
    std::vector<TSRange> ranges;
    const TSNode root = ts_tree_root_node(t);
    for (uint32_t i = 0; i < ts_node_child_count(root); ++i) {
      const TSNode d = ts_node_child(root, i);
      for (uint32_t k = 0; k < ts_node_child_count(d); ++k) {
        const TSNode c = ts_node_child(d, k);
        if (std::strcmp(ts_node_type(c), "code") == 0) {
          ranges.push_back({ts_node_start_point(c), ts_node_end_point(c), ts_node_start_byte(c), ts_node_end_byte(c)});
        }
      }
    }
    TSParser* ruby = ts_parser_new();
    ts_parser_set_language(ruby, tree_sitter_ruby());
    if (!ranges.empty() && ts_parser_set_included_ranges(ruby, ranges.data(), static_cast<uint32_t>(ranges.size()))) {
      ts_tree_delete(ts_parser_parse_string(ruby, nullptr, src.data(), static_cast<uint32_t>(src.size())));
    }
    ts_parser_delete(ruby);
  }
  ts_tree_delete(t);
  ts_parser_delete(p);
}

void BM_Parse(benchmark::State& state, treesitter::Language lang) {
  std::string error;
  const treesitter::Library* lib = library(error);
  const Corpus& c = corpus();
  if (lib == nullptr || !c.error.empty()) {
    state.SkipWithError((lib == nullptr ? error : c.error).c_str());
    return;
  }
  const auto it = c.files.find(lang);
  if (it == c.files.end()) {
    state.SkipWithError("no files of this language in the corpus");
    return;
  }
  // The files in groups of about kGroupBytes, each group parsed both ways
  // back to back, the order alternating by round, so both sides see the same
  // load on the machine; a group is big enough that the library's copy of the
  // grammars and the bench's do not evict each other file by file. Each side
  // of a group counts with its fastest round, so a burst of load does not
  // (the small sets get more rounds).
  constexpr std::size_t kGroupBytes = 256 * 1024;
  std::vector<std::pair<std::size_t, std::size_t>> groups;  // [begin, end) of files
  for (std::size_t b = 0, bytes = 0, i = 0; i < it->second.size(); ++i) {
    bytes += it->second[i].size();
    if (bytes >= kGroupBytes || i + 1 == it->second.size()) {
      groups.emplace_back(b, i + 1);
      b = i + 1;
      bytes = 0;
    }
  }
  std::vector<double> best_parse(groups.size(), 1e30), best_bare(groups.size(), 1e30);
  int64_t records = 0;
  bool parse_first = true;
  for (auto _ : state) {
    for (std::size_t g = 0; g < groups.size(); ++g) {
      const auto [b, e] = groups[g];
      const auto parseGroup = [&] {
        const auto t0 = Clock::now();
        for (std::size_t i = b; i < e; ++i) {
          auto got = lib->Parse(lang, it->second[i], std::chrono::nanoseconds(0), 0, 0);
          if (!got) {
            state.SkipWithError(got.error().Message().c_str());
            break;
          }
          records += static_cast<int64_t>(got->File.Decls.size() + got->File.Refs.size());
          benchmark::DoNotOptimize(got->File.Stats.Nodes);
        }
        best_parse[g] = std::min(best_parse[g], std::chrono::duration<double>(Clock::now() - t0).count());
      };
      const auto bareGroup = [&] {
        const auto t0 = Clock::now();
        for (std::size_t i = b; i < e; ++i) bareParse(lang, it->second[i]);
        best_bare[g] = std::min(best_bare[g], std::chrono::duration<double>(Clock::now() - t0).count());
      };
      if (parse_first) {
        parseGroup();
        bareGroup();
      } else {
        bareGroup();
        parseGroup();
      }
    }
    parse_first = !parse_first;
  }
  double parse_s = 0, bare_s = 0;
  for (std::size_t g = 0; g < groups.size(); ++g) {
    parse_s += best_parse[g];
    bare_s += best_bare[g];
  }
  records /= std::max<int64_t>(1, static_cast<int64_t>(state.iterations()));
  const double mb = static_cast<double>(c.bytes.at(lang)) / 1e6;  // one round
  state.counters["files"] = static_cast<double>(it->second.size());
  state.counters["MB/s"] = mb / parse_s;
  state.counters["records/s"] = static_cast<double>(records) / parse_s;
  state.counters["bare_MB/s"] = mb / bare_s;
  state.counters["ratio"] = parse_s / bare_s;
}

void BM_KotlinReader(benchmark::State& state) {
  std::string error;
  const treesitter::Library* lib = library(error);
  const Corpus& c = corpus();
  if (lib == nullptr || !c.error.empty()) {
    state.SkipWithError((lib == nullptr ? error : c.error).c_str());
    return;
  }
  const auto it = c.files.find(treesitter::Language::kKotlin);
  if (it == c.files.end()) {
    state.SkipWithError("no Kotlin files in the corpus");
    return;
  }
  // The files with errors, decoded once, for the repair.
  std::vector<std::pair<const std::string*, treesitter::File>> broken;
  for (const std::string& src : it->second) {
    auto got = lib->Parse(treesitter::Language::kKotlin, src, std::chrono::nanoseconds(0), 0, 0);
    if (got && !got->Limit && got->File.Stats.HasError) broken.emplace_back(&src, got->File);
  }
  double read_s = 0, bare_s = 0, repair_s = 0;
  int64_t recovered = 0, failed = 0;
  for (auto _ : state) {
    const auto t0 = Clock::now();
    for (const std::string& src : it->second) {
      auto [scanner, ok] = symbols::indexer::scanKotlin(src, 0);
      failed += ok ? 0 : 1;
      benchmark::DoNotOptimize(scanner.decls.size());
    }
    const auto t1 = Clock::now();
    for (const std::string& src : it->second) bareParse(treesitter::Language::kKotlin, src);
    const auto t2 = Clock::now();
    for (auto& [src, file] : broken) {
      treesitter::File copy = file;
      recovered += symbols::indexer::repairKotlin(*src, copy, 0).first;
    }
    const auto t3 = Clock::now();
    read_s += std::chrono::duration<double>(t1 - t0).count();
    bare_s += std::chrono::duration<double>(t2 - t1).count();
    repair_s += std::chrono::duration<double>(t3 - t2).count();
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["files"] = static_cast<double>(it->second.size());
  state.counters["scan_failed"] = static_cast<double>(failed) / n;
  state.counters["ratio"] = read_s / bare_s;
  state.counters["files_with_errors"] = static_cast<double>(broken.size());
  state.counters["recovered"] = static_cast<double>(recovered) / n;
  state.counters["repair_ms"] = repair_s * 1e3 / n;
}

BENCHMARK_CAPTURE(BM_Parse, kotlin, treesitter::Language::kKotlin)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK_CAPTURE(BM_Parse, swift, treesitter::Language::kSwift)->Unit(benchmark::kMillisecond)->Iterations(15);
BENCHMARK_CAPTURE(BM_Parse, ruby, treesitter::Language::kRuby)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK_CAPTURE(BM_Parse, typescript, treesitter::Language::kTypeScript)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK_CAPTURE(BM_Parse, tsx, treesitter::Language::kTsx)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK_CAPTURE(BM_Parse, erb, treesitter::Language::kErb)->Unit(benchmark::kMillisecond)->Iterations(15);
BENCHMARK(BM_KotlinReader)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
