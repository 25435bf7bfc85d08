// ComputeAffected on a store of 20,000 captured steps over 400 screens, for a
// change of 1,000 files (the 402 files the steps ran and 598 others), against
// its parts each run alone in the same iteration: the name-only diff, the
// index build, the dark-file list and the 1,000 screen lookups as the raw
// SQL ScreensRunning reads each file with, on a plain read-only connection
// with every column stepped ("vs_floor" = report / floor, goal at most 1.3).
#include <benchmark/benchmark.h>
#include <stdio.h>

#include <chrono>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "base/testing/temp_dir.h"
#include "behavior/activity.h"
#include "behavior/index.h"
#include "behavior_fixture.h"
#include "gitx/command.h"
#include "recorder/affected.h"
#include "store/capture/attributions.h"
#include "store/capture/impact.h"
#include "store/capture/testing/impact_floor.h"

using namespace tandrel;

namespace {

const base::Context kBg = base::Background();
using Clock = std::chrono::steady_clock;

// Two commits of the same 1,000 paths, every blob changed in the second.
struct Repo {
  base::testing::TempDir dir;
  std::string from, to;
  Repo() {
    const std::string list =
        "{ echo src/ui/frame.ts; echo src/state/cart.ts; seq 0 399 | sed 's|.*|src/screens/s&.ts|'; "
        "seq 0 597 | sed 's|.*|src/other/o&.ts|'; }";
    const std::string commit = "git -c user.name=bench -c user.email=bench@example.com commit -qm c";
    const std::string script =
        "cd '" + dir.Path() + "' && git init -q . && " + "h=$(echo x | git hash-object -w --stdin) && " + list +
        " | sed \"s|^|100644 $h\\t|\" | git update-index --add --index-info && " + commit +
        " && git rev-parse HEAD > from.txt && h=$(echo y | git hash-object -w --stdin) && " + list +
        " | sed \"s|^|100644 $h\\t|\" | git update-index --index-info && " + commit +
        " && git rev-parse HEAD > to.txt";
    if (std::system(script.c_str()) == 0) {
      from = readCommit("from.txt");
      to = readCommit("to.txt");
    }
  }
  std::string readCommit(const char* name) {
    std::string out;
    if (FILE* f = fopen((dir / name).c_str(), "r")) {
      char buf[80] = {};
      if (fgets(buf, sizeof buf, f)) out.assign(buf, 40);
      fclose(f);
    }
    return out;
  }
};

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// The raw reads of every changed file, with the steps each file's
// attributions name found beforehand, as the lookup finds them.
base::Result<std::vector<store::Statement>> rawLookups(store::Store& st, const std::vector<std::string>& files) {
  std::vector<store::Statement> all;
  for (const std::string& file : files) {
    store::CodeQuery query;
    query.File = file;
    std::vector<model::Attribution> found = TRY(store::ListAttributions(kBg, st, store::testing::codeFilter(query)));
    std::set<std::string> steps;
    for (const model::Attribution& a : found) steps.insert(a.StepID);
    for (store::Statement& read :
         TRY(store::testing::ScreensRunningReads(query, {steps.begin(), steps.end()}))) {
      all.push_back(std::move(read));
    }
  }
  return all;
}

void BM_ComputeAffected(benchmark::State& state) {
  static bench::BehaviorStore project{bench::BehaviorShape{10, 2000, 400, 5, 0, true}};
  static Repo repo;
  if (!project.err.empty() || repo.to.empty()) {
    state.SkipWithError(project.err.empty() ? "the repository could not be made" : project.err.c_str());
    return;
  }
  store::Store& st = *project.s;
  const std::string root = repo.dir.Path();
  auto first = recorder::ComputeAffected(kBg, root, st, repo.from, repo.to);
  auto lookups = first ? rawLookups(st, first->ChangedFiles) : base::Fail(first.error());
  if (!lookups) {
    state.SkipWithError(lookups.error().Message().c_str());
    return;
  }
  bench::RawReader raw(st.DBPath());
  Clock::duration measured{0}, floored{0}, indexed{0}, looked{0};
  size_t changed = 0, journeys = 0;
  for (auto _ : state) {
    auto t0 = Clock::now();
    auto report = recorder::ComputeAffected(kBg, root, st, repo.from, repo.to);
    auto t1 = Clock::now();
    auto diff = gitx::Run(kBg, root, {"diff", "--name-only", "-z", "--end-of-options", repo.from + ".." + repo.to});
    auto ti = Clock::now();
    auto index = behavior::LoadIndex(kBg, st);
    indexed += Clock::now() - ti;
    if (!report || !diff || !index) {
      state.SkipWithError(!report ? report.error().Message().c_str() : "the floor's diff or index failed");
      return;
    }
    behavior::DarkFilesOptions dark_options;
    dark_options.Limit = 500;
    benchmark::DoNotOptimize(behavior::DarkFiles(kBg, st, &*index, root, dark_options));
    auto tl = Clock::now();
    for (const store::Statement& read : *lookups) {
      if (raw.run(read) < 0) {
        state.SkipWithError(raw.error().c_str());
        return;
      }
    }
    auto t2 = Clock::now();
    looked += t2 - tl;
    measured += t1 - t0;
    floored += t2 - t1;
    changed = report->ChangedFiles.size();
    journeys = report->AffectedJourneys.size();
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["report_ms"] = ms(measured) / n;
  state.counters["floor_ms"] = ms(floored) / n;
  state.counters["vs_floor"] = ms(measured) / ms(floored);
  state.counters["index_ms"] = ms(indexed) / n;
  state.counters["raw_lookups_ms"] = ms(looked) / n;
  state.counters["changed_files"] = static_cast<double>(changed);
  state.counters["journeys"] = static_cast<double>(journeys);
}

}  // namespace

BENCHMARK(BM_ComputeAffected)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(5);

BENCHMARK_MAIN();
