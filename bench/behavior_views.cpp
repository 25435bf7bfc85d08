// The behavioural views, each against a floor measured in the same run
// ("vs_floor" = view / floor):
//   HotCode over 500 sampled steps of 20,000, against the raw grouped
//   attribution query over the same ids (goal at most 1.25);
//   DarkFiles on a generated repository of 20,000 tracked files, against
//   `git ls-tree -r -l -z` of the same commit (goal at most 1.3);
//   InspectOperation of a 5,000-step operation with its baseline, against the
//   raw attribution reads of its 50 representative and 12 baseline steps
//   (goal at most 2).
#include <benchmark/benchmark.h>
#include <stdio.h>

#include <chrono>
#include <cstdlib>
#include <string>

#include "base/testing/temp_dir.h"
#include "behavior/activity.h"
#include "behavior/detail.h"
#include "behavior/index.h"
#include "behavior/profile.h"
#include "behavior_fixture.h"
#include "store/capture/testing/index_floor.h"

using namespace tandrel;

namespace {

const base::Context kBg = base::Background();
using Clock = std::chrono::steady_clock;
constexpr int64_t kSample = 500;

// 20,000 steps over 40 screens; every fourth step is one tap on screen 0.
struct Views {
  bench::BehaviorStore project{bench::BehaviorShape{10, 2000, 40, 5, 4, true}};
  behavior::Index index;
  std::string err;
  Views() {
    err = project.err;
    if (!err.empty()) return;
    auto built = behavior::LoadIndex(kBg, *project.s);
    if (!built) {
      err = built.error().Message();
      return;
    }
    index = std::move(*built);
  }
};

Views& views() {
  static Views v;
  return v;
}

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

void report(benchmark::State& state, Clock::duration measured, Clock::duration floor) {
  const double n = static_cast<double>(state.iterations());
  state.counters["view_ms"] = ms(measured) / n;
  state.counters["floor_ms"] = ms(floor) / n;
  state.counters["vs_floor"] = ms(measured) / ms(floor);
}

void BM_HotCode(benchmark::State& state) {
  Views& v = views();
  if (!v.err.empty()) {
    state.SkipWithError(v.err.c_str());
    return;
  }
  // The same even sample HotCode takes.
  std::vector<std::string> ids;
  const auto total = static_cast<int64_t>(v.index.AllStepIDs.size());
  for (int64_t j = 0; j < kSample; ++j) ids.push_back(v.index.AllStepIDs[total * j / kSample]);
  store::AttributionFilter filter;
  filter.ExcludeFlags = {"accessor"};
  auto floor = store::testing::stepsHotCodeStatement(ids, 40, filter);
  bench::RawReader raw(v.project.s->DBPath());
  if (!floor) {
    state.SkipWithError(floor.error().Message().c_str());
    return;
  }
  behavior::HotCodeOptions options;
  options.SampleSteps = kSample;
  Clock::duration measured{0}, floored{0};
  for (auto _ : state) {
    auto t0 = Clock::now();
    auto hot = behavior::HotCode(kBg, *v.project.s, &v.index, options);
    auto t1 = Clock::now();
    const int64_t rows = raw.run(*floor);
    auto t2 = Clock::now();
    if (!hot || rows < 0) {
      state.SkipWithError(hot ? raw.error().c_str() : hot.error().Message().c_str());
      return;
    }
    measured += t1 - t0;
    floored += t2 - t1;
  }
  report(state, measured, floored);
}

// A repository of 20,000 tracked files (one blob), a tenth of them outside
// the source rules.
struct Repo {
  base::testing::TempDir dir;
  std::string commit;
  Repo() {
    const std::string script =
        "cd '" + dir.Path() +
        "' && git init -q . && h=$(echo x | git hash-object -w --stdin) && "
        "seq 0 19999 | awk -v h=$h '{ d = ($1 % 10 == 9) ? \"node_modules/m\" : \"src/m\"; "
        "printf \"100644 %s\\t%s%d/f%d.ts\\n\", h, d, int($1 / 200), $1 }' | "
        "git update-index --add --index-info && "
        "git -c user.name=bench -c user.email=bench@example.com commit -qm generated && "
        "git rev-parse HEAD > head.txt";
    if (std::system(script.c_str()) == 0) {
      if (FILE* f = fopen((dir / "head.txt").c_str(), "r")) {
        char buf[80] = {};
        if (fgets(buf, sizeof buf, f)) commit.assign(buf, 40);
        fclose(f);
      }
    }
  }
};

// `git ls-tree -r -l -z` of the commit, read whole; its size in bytes.
int64_t lsTree(const std::string& dir, const std::string& commit) {
  const std::string cmd = "git -C '" + dir + "' ls-tree -r -l -z " + commit;
  FILE* p = popen(cmd.c_str(), "r");
  if (p == nullptr) return -1;
  char buf[65536];
  int64_t bytes = 0;
  for (size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;) bytes += static_cast<int64_t>(n);
  return pclose(p) == 0 ? bytes : -1;
}

void BM_DarkFiles(benchmark::State& state) {
  Views& v = views();
  static Repo repo;
  if (!v.err.empty() || repo.commit.empty()) {
    state.SkipWithError(v.err.empty() ? "the repository could not be made" : v.err.c_str());
    return;
  }
  Clock::duration measured{0}, floored{0};
  int64_t files = 0;
  for (auto _ : state) {
    auto t0 = Clock::now();
    auto dark = behavior::DarkFiles(kBg, *v.project.s, &v.index, repo.dir.Path(), {});
    auto t1 = Clock::now();
    const int64_t bytes = lsTree(repo.dir.Path(), repo.commit);
    auto t2 = Clock::now();
    if (!dark || bytes < 0) {
      state.SkipWithError(dark ? "git ls-tree failed" : dark.error().Message().c_str());
      return;
    }
    files = dark->TotalSourceFiles;
    measured += t1 - t0;
    floored += t2 - t1;
  }
  report(state, measured, floored);
  state.counters["source_files"] = static_cast<double>(files);
}

void BM_InspectOperation(benchmark::State& state) {
  Views& v = views();
  if (!v.err.empty()) {
    state.SkipWithError(v.err.c_str());
    return;
  }
  const behavior::Operation* op = &v.index.Operations.front();  // the busiest
  std::vector<std::string> ids;
  for (const auto& ref : behavior::selectRepresentativeSteps(op->StepRefs, 50)) {
    ids.push_back(ref.StepID);
  }
  const std::vector<std::string> baseline_ids = v.index.BaselineStepIDs(op->ID, 12);
  auto code = store::testing::stepsAttributionsStatement(ids, {});
  auto baseline_code = store::testing::stepsAttributionsStatement(baseline_ids, {});
  if (!code || !baseline_code) {
    state.SkipWithError("no statement");
    return;
  }
  bench::RawReader raw(v.project.s->DBPath());
  // The request as op makes it, with the operation copied once.
  behavior::InspectOptions options;
  options.Operation = *op;
  options.BaselineStepIDs = baseline_ids;
  Clock::duration measured{0}, floored{0};
  for (auto _ : state) {
    auto t0 = Clock::now();
    auto baseline = behavior::LoadBaseline(kBg, *v.project.s, v.index, 12);
    if (!baseline) {
      state.SkipWithError(baseline.error().Message().c_str());
      return;
    }
    options.Baseline = &*baseline;
    auto detail = behavior::InspectOperation(kBg, *v.project.s, options);
    auto t1 = Clock::now();
    const bool read = raw.run(*code) >= 0 && raw.run(*baseline_code) >= 0;
    auto t2 = Clock::now();
    if (!detail || !read) {
      state.SkipWithError(detail ? raw.error().c_str() : detail.error().Message().c_str());
      return;
    }
    measured += t1 - t0;
    floored += t2 - t1;
  }
  report(state, measured, floored);
  state.counters["op_steps"] = static_cast<double>(op->Steps);
}

}  // namespace

BENCHMARK(BM_HotCode)->UseRealTime()->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(BM_DarkFiles)->UseRealTime()->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(BM_InspectOperation)->UseRealTime()->Unit(benchmark::kMillisecond)->MinTime(2);

BENCHMARK_MAIN();
