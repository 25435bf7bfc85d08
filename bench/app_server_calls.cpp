// The server calls of a snapshot load: loadServerCalls on 5,000 steps with
// join files of 10 requests each and 50,000 server-tier attributions,
// against the same ListEvidence, ReadBlob, JSON decode and StepAttributions
// reads alone in the same run ("ratio" = calls / floor; the goal is at most
// 1.5).
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <chrono>
#include <string>

#include "app/root/app.h"
#include "app/root/project.h"
#include "app/code/server_calls.h"
#include "app/testing/loop.h"
#include "app/testing/open.h"
#include "app_open.h"
#include "base/json.h"
#include "base/testing/programs.h"
#include "base/testing/temp_dir.h"
#include "coreproto/messages.h"
#include "store/blobs.h"
#include "store/capture/attributions.h"
#include "store/capture/runs.h"
#include "store/capture/testing/capture_fixture.h"
#include "store/store.h"

using namespace tandrel;

namespace {

const base::Context kBg = base::Background();
constexpr int kSteps = 5000;
constexpr int kRequests = 10;
constexpr int kAttributions = 10;  // per step: 50,000 in all

// One join file as text. Request ids carry both step and index ("r7-3" is the fourth request of
// step 7), so none repeats across the files. Operations cycle through Op0 to Op3: with ten
// requests, Op0 and Op1 come up three times, Op2 and Op3 twice.
std::string joinFile(int step) {
  std::string reqs;
  for (int r = 0; r < kRequests; ++r) {
    if (!reqs.empty()) reqs += ",";
    reqs += "{\"requestId\":\"r" + std::to_string(step) + "-" + std::to_string(r) +
            "\",\"method\":\"POST\",\"path\":\"/graphql\",\"controller\":\"GraphqlController\",\"action\":\"execute\","
            "\"status\":200,\"operations\":[\"Op" + std::to_string(r % 4) + "\"],\"written\":[\"posts\"],\"ms\":3.5}";
  }
  // The steps spread over three repositories, /srv/api0 to /srv/api2, by step % 3. The counts of
  // 10 in "join" are literals that don't follow kRequests, so change them together.
  return "{\"schema\":\"tandrel.join/1\",\"core\":{\"commit\":\"c0ffee\",\"repo\":\"/srv/api" +
         std::to_string(step % 3) + "\"},\"join\":{\"sent\":10,\"sentWithId\":10,\"served\":10,\"joinedById\":10,"
         "\"requests\":[" + reqs + "]}}";
}

// Builds the store on disk once. A failure doesn't throw: its message stays in err, which the
// benchmark hands to OpenFixture before it uses anything else. dir must stay declared first,
// because repo's initializer reads it and because it has to outlive the rest.
struct Fixture {
  base::testing::TempDir dir;
  std::string repo = dir / "repo";
  std::string key, err;
  Fixture() {
    ::setenv("TANDREL_DATA_DIR", (dir / "data").c_str(), 1);
    ::setenv("TANDREL_CACHE_DIR", (dir / "cache").c_str(), 1);
    auto q = base::testing::ShellQuote;
    // The store's key is the hash of the repository's root commit, so a commit has to exist;
    // --allow-empty makes one without files, and the -c options spare the machine a configured git
    // identity. rev-list ends its output with a newline, which is stripped before the key is used.
    key = base::testing::Run("mkdir -p " + q(repo) + " && cd " + q(repo) +
                             " && git init -q . && git -c user.name=b -c user.email=b@b commit -q --allow-empty"
                             " -m one && git rev-list --max-parents=0 HEAD")
              .Stdout;
    while (!key.empty() && key.back() == '\n') key.pop_back();
    auto s = store::Store::Open(kBg, key);
    if (!s) {
      err = s.error().Message();
      return;
    }
    store::Batch b = store::storetest::syntheticRun("run1", kSteps);
    for (int i = 0; i < kSteps && err.empty(); ++i) {
      std::string step = "run1/s" + std::to_string(i);
      // The blob goes in first, since the evidence row refers to it by hash.
      auto blob = store::PutBlob(kBg, **s, store::BytesReader(joinFile(i)));
      if (!blob) {
        err = blob.error().Message();
        break;
      }
      model::Evidence e;
      e.ID = step + "/join";
      e.RunID = "run1";
      e.StepID = step;
      e.Kind = "server-join";
      e.Blob = blob->Hash;
      e.Format = "json";
      b.Evidence.push_back(std::move(e));
      for (int a = 0; a < kAttributions; ++a) {
        model::Attribution at;
        at.StepID = step;
        at.RunID = "run1";
        at.File = "app/graphql/types/query" + std::to_string(a) + ".rb";
        at.Symbol = a == 0 ? "GraphqlController#execute" : "Types::Query.op" + std::to_string(a % 4);
        at.Line = 3 + a;
        at.Tier = "server";
        at.Source = a == 0 ? "coverage" : "graphql";
        b.Attributions.push_back(std::move(at));
      }
    }
    // The run lands only when every blob was stored, so a failed build never leaves a shorter run
    // to be measured.
    if (err.empty()) {
      if (auto st = store::storetest::landRun(kBg, **s, store::storetest::makeRun("run1", "web", "native-tap"), b);
          !st) {
        err = st.error().Message();
      }
    }
    (void)(*s)->Close();
  }
};

using Clock = std::chrono::steady_clock;

// The reads loadServerCalls makes, alone.
size_t floorReads(store::Store& st) {
  size_t n = 0;
  store::EvidenceFilter filter;
  filter.Kind = "server-join";
  store::AttributionFilter server;
  server.Tiers = {"server"};
  auto evidence = store::ListEvidence(kBg, st, filter);
  for (const model::Evidence& e : *evidence) {
    auto bytes = store::ReadBlob(kBg, st, e.Blob);
    coreproto::JoinFile f;
    (void)base::FromJson(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()), f);
    // Counts what was read, so the work has a result that the caller can pass to DoNotOptimize.
    n += f.Join.Requests.size() + store::StepAttributions(kBg, st, e.StepID, server)->size();
  }
  return n;
}

void BM_LoadServerCalls(benchmark::State& state) {
  // Static, so a repeated call of the benchmark reuses the store instead of writing 5,000 blobs
  // again.
  static Fixture f;  // destroyed at exit, which removes its folder
  auto opened = bench::OpenFixture(state, f.err, f.repo);
  if (!opened) return;
  app::testing::Loop& loop = opened->loop;
  app::App& a = *opened->app;
  auto p = opened->project;
  auto view = p->Snapshot().View;
  Clock::duration calls{0}, floor{0};
  size_t steps = 0;
  for (auto _ : state) {
    auto t0 = Clock::now();
    auto got = app::loadServerCalls(kBg, *p, *view);
    auto t1 = Clock::now();
    benchmark::DoNotOptimize(floorReads(*p->Store()));
    auto t2 = Clock::now();
    // Checked after both clocks have stopped, so neither time includes it. It breaks rather than
    // returns, so that the project is still closed and the loop drained below.
    if (!got) {
      state.SkipWithError(got.error().Message().c_str());
      break;
    }
    steps = got->steps.size();
    calls += t1 - t0;
    floor += t2 - t1;
  }
  bench::RatioCounters(state, "calls", calls, floor);
  state.counters["steps"] = static_cast<double>(steps);
  // Closing may leave work posted to the loop, so the loop runs until idle while opened still owns
  // it.
  a.CloseProject();
  loop.RunUntilIdle();
}
BENCHMARK(BM_LoadServerCalls)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
