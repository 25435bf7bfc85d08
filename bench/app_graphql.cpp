// The client's GraphQL documents of one commit: graphqlOperations on a commit
// of 2,000 .graphql files (about 40 MB), uncached, against `git cat-file
// --batch` of the same blobs plus one memchr pass over their bytes in the
// same run ("ratio" = operations / floor; the goal is at most 1.3), the
// cached call ("cached_us") and the parse of the same texts alone ("parse_ms").
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "app/code/code_views.h"
#include "app/root/app.h"
#include "app/code/graphql.h"
#include "app/root/project.h"
#include "app/testing/loop.h"
#include "app/testing/open.h"
#include "app_open.h"
#include "base/testing/programs.h"
#include "base/testing/temp_dir.h"

using namespace tandrel;

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kFiles = 2000;

// About 20 KB of operations, fragments, comments and strings per file.
std::string document(int n) {
  std::string out;
  // The size is checked before a block is added, so a file ends on a whole block, a little over
  // 20,000 bytes.
  for (int i = 0; out.size() < 20000; ++i) {
    // Braces in this comment and in the string default below are not structure, so counting them
    // would misplace the end of an operation. Op names carry file and block, so Op3_0 occurs once
    // in the commit, while the Who fragments repeat from file to file.
    out += "# operation " + std::to_string(i) + " of file " + std::to_string(n) + " { }\n";
    out += "query Op" + std::to_string(n) + "_" + std::to_string(i) +
           "($first: Int = 10, $s: String = \"}{\") {\n  posts(first: $first) { id title author { name } }\n"
           "  me: viewer @include(if: true) { id ...Who }\n  ... on Query { feed { id } }\n}\n"
           "fragment Who" + std::to_string(i) + " on User { name email }\n";
  }
  return out;
}

struct Fixture {
  base::testing::TempDir dir;
  std::string repo, head, err;
  std::vector<std::string> docs;
  // The data and cache variables are set before the benchmark opens the project, so they already
  // name the temporary folder by then. A failed commit is left in err, which the benchmark hands
  // to OpenFixture.
  Fixture() {
    ::setenv("TANDREL_DATA_DIR", (dir / "data").c_str(), 1);
    ::setenv("TANDREL_CACHE_DIR", (dir / "cache").c_str(), 1);
    repo = dir / "client";
    auto q = base::testing::ShellQuote;
    base::testing::Run("git init -q " + q(repo));
    for (int i = 0; i < kFiles; ++i) {
      std::string folder = repo + "/app/graphql/" + std::to_string(i % 40);
      base::testing::Run("mkdir -p " + q(folder));
      docs.push_back(document(i));
      std::ofstream(folder + "/doc" + std::to_string(i) + ".graphql") << docs.back();
    }
    // The identity is given on the command line, so the commit needs none from the machine's git
    // settings, and -q leaves the id from rev-parse as the output.
    auto made = base::testing::Run("cd " + q(repo) +
                                   " && git add -A && git -c user.name=b -c user.email=b@x commit -qm docs && "
                                   "git rev-parse HEAD");
    head = made.Stdout.substr(0, made.Stdout.find('\n'));
    // A SHA-1 id has 40 hex digits; empty output from a failed step is caught here too.
    if (head.size() != 40) err = "the fixture repository wasn't made";
  }
};

Fixture& theFixture() {
  static Fixture f;
  return f;
}

// The floor: every blob through one cat-file --batch, then one memchr pass.
size_t floorPass(const Fixture& f) {
  auto q = base::testing::ShellQuote;
  auto ran = base::testing::Run("cd " + q(f.repo) + " && git ls-tree -r --format='%(objectname)' " + f.head +
                                " | git cat-file --batch");
  size_t braces = 0;
  // p moves one past each brace found. After a brace in the last byte the length left is 0, so
  // memchr returns null and the loop ends. The header lines cat-file adds are scanned too, but
  // hold no brace.
  for (const char* p = ran.Stdout.data(), *end = p + ran.Stdout.size();
       (p = static_cast<const char*>(std::memchr(p, '{', end - p))) != nullptr; ++p) {
    ++braces;
  }
  return braces;
}

void BM_GraphqlOperations(benchmark::State& state) {
  Fixture& f = theFixture();
  auto opened = bench::OpenFixture(state, f.err, f.repo);
  if (!opened) return;
  app::testing::Loop& loop = opened->loop;
  app::App& a = *opened->app;
  auto p = opened->project;
  Clock::duration ops{0}, floor{0}, cached{0}, parse{0};
  size_t found = 0;
  for (auto _ : state) {
    {
      // Empties the kept documents so that the next call does the full work; the block frees the
      // lock before the timing starts.
      std::lock_guard lock(p->code().gql.mu);
      p->code().gql.docs.clear();
    }
    auto t0 = Clock::now();
    found = app::graphqlOperations(base::Background(), *p, f.head)->ops.size();
    auto t1 = Clock::now();
    benchmark::DoNotOptimize(floorPass(f));
    auto t2 = Clock::now();
    // Same commit with nothing cleared since, so this times the cached call.
    benchmark::DoNotOptimize(app::graphqlOperations(base::Background(), *p, f.head)->ops.size());
    auto t3 = Clock::now();
    // Parses the texts held in memory, so no git process or file read is in this time.
    for (const std::string& d : f.docs) benchmark::DoNotOptimize(app::ParseGQLOperations(d).size());
    parse += Clock::now() - t3;
    ops += t1 - t0;
    floor += t2 - t1;
    cached += t3 - t2;
  }
  double n = static_cast<double>(state.iterations());
  bench::RatioCounters(state, "operations", ops, floor);
  state.counters["parse_ms"] = std::chrono::duration<double, std::milli>(parse).count() / n;
  state.counters["cached_us"] = std::chrono::duration<double, std::micro>(cached).count() / n;
  // The count from the last iteration, not a sum.
  state.counters["operations"] = static_cast<double>(found);
  a.CloseProject();
  loop.RunUntilIdle();
}
BENCHMARK(BM_GraphqlOperations)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
