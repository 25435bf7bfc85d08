// `Run` over the corpus (scripts/corpus) committed as one git repository.
// BM_IndexCold: a cold run with as many jobs as processors, beside its
// floor, reading and bare-parsing the same files (ts_parser_parse_string of
// the same compiled grammars) on as many threads; "ratio" = the run less its
// resolution (report.ResolveSec: the goal leaves resolving edges out) over
// the floor (goal at most 1.5 on all cores, 1.3 with one job: pass --jobs by
// the argument), with the run's and floor's seconds, the run's phases, the
// writer's busy share, the index process's peak RSS and the largest worker's.
// BM_IndexWarm: a run with nothing changed against `git ls-files` and
// `git hash-object --stdin-paths` of the same files (goal at most 2).
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "base/testing/programs.h"
#include "base/testing/temp_dir.h"
#include "grammars.h"
#include "symbols/indexer/run.h"
#include "tree_sitter/api.h"
#include "treesitter/language.h"
#include "treesitter/library.h"

using namespace tandrel;
using base::testing::Output;
using base::testing::ShellQuote;
using Clock = std::chrono::steady_clock;

namespace {

// The corpus copied into a fresh repository with one commit, and its listed
// source files.
struct Repo {
  base::testing::TempDir tmp;
  std::string dir = tmp / "repo";
  std::vector<std::string> files;
  // The regular ones among them, one a line: what a warm run reads and hashes
  // (links are not followed, and git hash-object stops at a dangling one).
  std::string regularList = tmp / "regular.txt";
  std::string error;

  Repo() {
    auto corpus = Output(ShellQuote(std::string(TANDREL_SOURCE_DIR) + "/scripts/corpus") + " --dir");
    if (!corpus) {
      error = "scripts/corpus --dir failed";
      return;
    }
    while (!corpus->empty() && corpus->back() == '\n') corpus->pop_back();
    const std::string git = "git -C " + ShellQuote(dir) + " ";
    if (!Output("cp -r " + ShellQuote(*corpus) + " " + ShellQuote(dir) + " && " + git +
                "init -q && " + git + "add -A && " + git +
                "-c user.name=b -c user.email=b@b -c gc.auto=0 commit -qm corpus")) {
      error = "could not commit the corpus";
      return;
    }
    auto listed = Output(git + "ls-files -z --cached --others --exclude-standard");
    if (!listed) return;
    std::string_view rest = *listed;
    while (!rest.empty()) {
      const size_t nul = rest.find('\0');
      std::string name(rest.substr(0, nul));
      rest.remove_prefix(nul == std::string_view::npos ? rest.size() : nul + 1);
      if (treesitter::LanguageForPath(name)) files.push_back(std::move(name));
    }
    std::ofstream list(regularList, std::ios::binary);
    for (const std::string& f : files) {
      struct stat st {};
      if (::lstat((dir + "/" + f).c_str(), &st) == 0 && S_ISREG(st.st_mode)) list << f << '\n';
    }
  }
};

const Repo& repo() {
  static const Repo r;
  return r;
}

using benchgrammars::grammar;

// Read and bare-parse every file on `threads` threads.
void floorRun(const Repo& r, int threads) {
  std::atomic<size_t> next{0};
  std::vector<std::thread> pool;
  for (int t = 0; t < threads; ++t) {
    pool.emplace_back([&] {
      for (size_t i; (i = next++) < r.files.size();) {
        std::ifstream in(r.dir + "/" + r.files[i], std::ios::binary);
        const std::string src((std::istreambuf_iterator<char>(in)), {});
        TSParser* p = ts_parser_new();
        ts_parser_set_language(p, grammar(*treesitter::LanguageForPath(r.files[i])));
        ts_tree_delete(
            ts_parser_parse_string(p, nullptr, src.data(), static_cast<uint32_t>(src.size())));
        ts_parser_delete(p);
      }
    });
  }
  for (auto& t : pool) t.join();
}

symbols::indexer::Options options(const Repo& r, const std::string& db, int jobs) {
  symbols::indexer::Options o;
  o.Dir = r.dir;
  o.DB = db;
  o.Jobs = jobs;
  o.Helper = TANDREL_PROGRAM;
  o.Env = {"TANDREL_TS_LIBRARY=" + std::string(TANDREL_TS_LIBRARY_FILE), "PATH=/usr/bin:/bin"};
  o.Git = "git";
  static const auto lib = treesitter::Open(TANDREL_TS_LIBRARY_FILE);
  if (lib) o.Library = &*lib;
  return o;
}

double seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

void BM_IndexCold(benchmark::State& state) {
  const Repo& r = repo();
  if (!r.error.empty()) {
    state.SkipWithError(r.error.c_str());
    return;
  }
  const int jobs = state.range(0) > 0 ? static_cast<int>(state.range(0))
                                      : static_cast<int>(std::thread::hardware_concurrency());
  Clock::duration ours{0}, floor{0};
  double resolving = 0;
  symbols::indexer::IndexReport last;
  for (auto _ : state) {
    base::testing::TempDir data;
    auto begin = Clock::now();
    auto [report, st] = symbols::indexer::Run(base::Background(), options(r, data / "g.db", jobs));
    ours += Clock::now() - begin;
    if (!st) {
      state.SkipWithError(st.error().Message().c_str());
      return;
    }
    last = report;
    resolving += report.ResolveSec;
    begin = Clock::now();
    floorRun(r, jobs);
    floor += Clock::now() - begin;
  }
  rusage self{}, children{};
  ::getrusage(RUSAGE_SELF, &self);
  ::getrusage(RUSAGE_CHILDREN, &children);
  state.counters["files"] = static_cast<double>(r.files.size());
  state.counters["jobs"] = jobs;
  state.counters["ratio"] = (seconds(ours) - resolving) / seconds(floor);
  state.counters["run_s"] = seconds(ours) / static_cast<double>(state.iterations());
  state.counters["floor_s"] = seconds(floor) / static_cast<double>(state.iterations());
  state.counters["parse_s"] = last.ParseSec;
  state.counters["write_s"] = last.WriteSec;
  state.counters["resolve_s"] = last.ResolveSec;
  state.counters["writer_busy"] = last.WriteSec / last.Seconds;
  state.counters["peak_rss_MB"] = static_cast<double>(self.ru_maxrss) / 1024;
  state.counters["worker_rss_MB"] = static_cast<double>(children.ru_maxrss) / 1024;
}
BENCHMARK(BM_IndexCold)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

void BM_IndexWarm(benchmark::State& state) {
  const Repo& r = repo();
  if (!r.error.empty()) {
    state.SkipWithError(r.error.c_str());
    return;
  }
  base::testing::TempDir data;
  const auto o = options(r, data / "g.db", 0);
  if (auto [report, st] = symbols::indexer::Run(base::Background(), o); !st) {
    state.SkipWithError(st.error().Message().c_str());
    return;
  }
  const std::string git = "git -C " + ShellQuote(r.dir) + " ";
  Clock::duration ours{0}, floor{0};
  for (auto _ : state) {
    auto begin = Clock::now();
    auto [report, st] = symbols::indexer::Run(base::Background(), o);
    ours += Clock::now() - begin;
    if (!st || report.Files.Parsed != 0) {
      state.SkipWithError("the warm run parsed files");
      return;
    }
    begin = Clock::now();
    if (!Output(git + "ls-files -z --cached --others --exclude-standard > /dev/null && " + git +
                "hash-object --no-filters --stdin-paths < " + ShellQuote(r.regularList) +
                " > /dev/null")) {
      state.SkipWithError("git hash-object failed");
      return;
    }
    floor += Clock::now() - begin;
  }
  state.counters["ratio"] = seconds(ours) / seconds(floor);
}
BENCHMARK(BM_IndexWarm)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
