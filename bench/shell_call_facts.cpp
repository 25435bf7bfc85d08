// The inspector's facts of a server-calls card whose step sent 500 requests
// to 50 endpoints: callFacts made cold, cardFactsOf on a cache hit, and the
// same rows built from a plain copy of their texts in the same run. Goal:
// cold at most 2 times the plain rows ("ratio" of BM_CallFactsCold, made
// against the plain rows timed in the same loop). BM_CallFactsColdInTurns
// gives the same ratio with the two going first in turns: the one timed
// second is served from what the first left, which moves the plain rows'
// figure with the facts builder's allocations. Each call there has ten ids
// of its own, 500 in all, the most a step can gather: a recorded step sends
// its one id with every request, which BM_CallFactsColdRecorded gives.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <chrono>
#include <string>

#include "app/code/call_words.h"
#include "app/map/merged_map.h"
#include "app/testing/fixtures.h"
#include "base/testing/temp_dir.h"
#include "gitx/testing/test_repo.h"
#include "ui/shell/map/map_panes.h"
#include "ui/shell/testing/harness.h"

namespace shell = tandrel::ui::shell;
namespace app = tandrel::app;
namespace inspector = tandrel::ui::inspector;

namespace {

struct Fixture {
  tandrel::base::testing::TempDir tmp;
  std::unique_ptr<shell::testing::ShellHarness> h;
  app::MapFrame frame, recorded;
  Fixture() {
    tandrel::gitx::testing::IsolateGit();
    ::setenv("TANDREL_DATA_DIR", (tmp / "data").c_str(), 1);
    ::setenv("TANDREL_CACHE_DIR", (tmp / "cache").c_str(), 1);
    std::string repo = tmp / "shop";
    tandrel::app::testing::MakeRepo(repo);
    h = std::make_unique<shell::testing::ShellHarness>(tmp);
    if (!h->Open(repo)) std::abort();
    h->Frame();
    frame = cardFrame(false);
    recorded = cardFrame(true);
  }

  // 50 calls of 10 requests each, each with code, statuses and two tables;
  // the requests' ids all differ, or are the one id the step sent.
  static app::MapFrame cardFrame(bool stepID) {
    auto step = std::make_shared<app::StepCalls>();
    step->Sent = 500;
    step->Served = 500;
    step->ByID = 500;
    step->requests = 500;
    step->Files = 40;
    step->Lines = 1200;
    step->Repo = "acme/api";
    step->Commit = "0123456789abcdef0123456789abcdef01234567";
    auto calls = std::make_shared<std::vector<app::MapCall>>();
    for (int i = 0; i < 50; ++i) {
      auto c = std::make_shared<app::ServerCall>();
      c->Method = i % 2 ? "POST" : "GET";
      c->Path = "/api/v1/resource-" + std::to_string(i);
      c->Requests = 10;
      c->Statuses = {200, 304};
      c->Ms = 12 + i;
      c->Written = {"table_" + std::to_string(i % 7), "events"};
      if (stepID) c->RequestIDs = {"wvk_r_1798761600_3fa2c91e_st_7"};
      else
        for (int r = 0; r < 10; ++r) c->RequestIDs.push_back("req-" + std::to_string(i * 10 + r));
      c->Code = {{"app/controllers/resource_" + std::to_string(i) + "_controller.rb", "show", 10 + i, "", "route"}};
      c->Repo = "acme/api";
      calls->push_back({c, {}});
    }
    auto card = std::make_shared<app::MapCard>();
    card->Kind = "calls";
    card->Title = "Checkout";
    card->Step = step;
    card->Calls = calls;
    card->Server = "api";
    app::MapFrame f;
    f.ID = "card-1";
    f.StepID = "run/step";
    f.Card = card;
    return f;
  }
};

Fixture& fixture() {
  static Fixture f;
  return f;
}

// The same facts from texts already made: the floor of any facts builder.
inspector::CallFacts plainRows(const inspector::CallFacts& made) {
  inspector::CallFacts out;
  out.Title = made.Title;
  out.Step = made.Step;
  out.Code.reserve(made.Code.size());
  for (const auto& c : made.Code) out.Code.push_back({c.Where, c.Symbol, c.Why, c.By});
  for (const auto& w : made.Wrote) out.Wrote.push_back(w);
  for (const auto& r : made.Rows) out.Rows.push_back({r.Label, r.Value, r.Help, r.Mono});
  out.OnCode = [](int) {};
  return out;
}

void coldAgainstPlain(benchmark::State& state, const app::MapFrame& frame) {
  auto& f = fixture();
  auto& p = *f.h->app().ctl().Project();
  const inspector::CallFacts made = f.h->ws().mapPanes().merged.callFacts(p, frame);
  double facts = 0, plain = 0;
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    auto got = f.h->ws().mapPanes().merged.callFacts(p, frame);
    benchmark::DoNotOptimize(got);
    auto t1 = std::chrono::steady_clock::now();
    auto copy = plainRows(made);
    benchmark::DoNotOptimize(copy);
    auto t2 = std::chrono::steady_clock::now();
    facts += std::chrono::duration<double>(t1 - t0).count();
    plain += std::chrono::duration<double>(t2 - t1).count();
  }
  state.counters["facts_us"] = benchmark::Counter(facts * 1e6, benchmark::Counter::kAvgIterations);
  state.counters["plain_us"] = benchmark::Counter(plain * 1e6, benchmark::Counter::kAvgIterations);
  state.counters["ratio"] = plain > 0 ? facts / plain : 0;
}

void BM_CallFactsCold(benchmark::State& state) { coldAgainstPlain(state, fixture().frame); }
BENCHMARK(BM_CallFactsCold)->Unit(benchmark::kMicrosecond);

void BM_CallFactsColdRecorded(benchmark::State& state) { coldAgainstPlain(state, fixture().recorded); }
BENCHMARK(BM_CallFactsColdRecorded)->Unit(benchmark::kMicrosecond);

// The same, with the two taking turns at going first: each is then timed as
// often just after the other's texts were freed as after its own, so the
// allocator's state the first one leaves does not count for one side only.
void BM_CallFactsColdInTurns(benchmark::State& state) {
  auto& f = fixture();
  auto& p = *f.h->app().ctl().Project();
  const inspector::CallFacts made = f.h->ws().mapPanes().merged.callFacts(p, f.frame);
  double facts = 0, plain = 0;
  bool factsFirst = true;
  for (auto _ : state) {
    auto timeFacts = [&] {
      auto t0 = std::chrono::steady_clock::now();
      auto got = f.h->ws().mapPanes().merged.callFacts(p, f.frame);
      benchmark::DoNotOptimize(got);
      facts += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
      return got;
    };
    auto timePlain = [&] {
      auto t0 = std::chrono::steady_clock::now();
      auto copy = plainRows(made);
      benchmark::DoNotOptimize(copy);
      plain += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
      return copy;
    };
    if (factsFirst) {
      auto a = timeFacts();
      auto b = timePlain();
    } else {
      auto b = timePlain();
      auto a = timeFacts();
    }
    factsFirst = !factsFirst;
  }
  state.counters["facts_us"] = benchmark::Counter(facts * 1e6, benchmark::Counter::kAvgIterations);
  state.counters["plain_us"] = benchmark::Counter(plain * 1e6, benchmark::Counter::kAvgIterations);
  state.counters["ratio"] = plain > 0 ? facts / plain : 0;
}
BENCHMARK(BM_CallFactsColdInTurns)->Unit(benchmark::kMicrosecond);

// The call words of app alone for the same calls, and the repository
// folder lookup: the share of a cold build that is not the shell's.
void BM_CallWordsAlone(benchmark::State& state) {
  auto& f = fixture();
  auto& p = *f.h->app().ctl().Project();
  for (auto _ : state) {
    for (const auto& mc : *f.frame.Card->Calls) {
      benchmark::DoNotOptimize(app::EndpointName(*mc.Call));
      benchmark::DoNotOptimize(app::RequestsWords(*mc.Call));
      benchmark::DoNotOptimize(mc.Call->Code.front().Where());
    }
    benchmark::DoNotOptimize(app::JoinWords(*f.frame.Card->Step));
  }
  state.counters["folder_us"] = [&] {
    auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < 100; ++i) benchmark::DoNotOptimize(p.RepoFolder("acme/api"));
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count() * 1e4;
  }();
}
BENCHMARK(BM_CallWordsAlone)->Unit(benchmark::kMicrosecond);

void BM_CallFactsCached(benchmark::State& state) {
  auto& f = fixture();
  auto& p = *f.h->app().ctl().Project();
  f.h->ws().mapPanes().merged.cardFactsOf(p, f.frame);
  for (auto _ : state) benchmark::DoNotOptimize(&f.h->ws().mapPanes().merged.cardFactsOf(p, f.frame));
}
BENCHMARK(BM_CallFactsCached)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
