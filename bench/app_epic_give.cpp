// Giving a whole epic: the time PrepareEpicGive holds the UI thread on a plan
// of 200 areas and 1,000 epics of 40 planned screens, against plan::BuildPage
// and the brief of the same epic alone, from an input made beforehand, in the
// same run ("ratio" = give / alone; the goal is at most 1.3). "first_us" is
// the first give, which also reads the agents' files. A give builds its page
// and brief over the ones the project kept from the give before, as every
// give after a person's first does; the floor builds a page afresh each time.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include <sqlite3.h>

#include "app/root/app.h"
#include "app/review/plan_ops.h"
#include "app/root/project.h"
#include "app/agents/agent_runs.h"
#include "agent_home.h"
#include "app/testing/open.h"
#include "base/testing/temp_dir.h"
#include "plan/page.h"

using namespace tandrel;

namespace {

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

constexpr int kAreas = 200, kEpics = 1000, kScreens = 40;

// The plan written straight into the store in one transaction: a change
// through the model would take one transaction a planned screen.
bool writePlan(const std::string& db) {
  sqlite3* h = nullptr;
  if (sqlite3_open(db.c_str(), &h) != SQLITE_OK) return false;
  sqlite3_busy_timeout(h, 10000);
  const char* when = "2026-01-01T00:00:00Z";
  // The store's rules want the acting person named for the transaction.
  std::string sql = "BEGIN IMMEDIATE; INSERT INTO epic_actor(actor_kind, actor) VALUES ('person', 'Ann');";
  for (int a = 0; a < kAreas; ++a) {
    sql += "INSERT INTO plan_areas(name, objective, position, created_at, updated_at) VALUES ('Area " +
           std::to_string(a) + "', '6 → 4 steps', " + std::to_string(a) + ", '" + when + "', '" + when + "');";
  }
  for (int e = 0; e < kEpics; ++e) {
    const std::string id = "ep_" + std::to_string(e);
    sql += "INSERT INTO epics(id, name, author_kind, author, created_at, updated_at, area, horizon) VALUES ('" + id +
           "', 'Epic number " + std::to_string(e) + "', 'person', 'Ann', '" + when + "', '" + when + "', 'Area " +
           std::to_string(e % kAreas) + "', 'now');";
    for (int s = 0; s < kScreens; ++s) {
      sql += "INSERT INTO epic_screens(id, epic_id, position, kind, name, created_at, updated_at) VALUES ('es_" +
             std::to_string(e) + "_" + std::to_string(s) + "', '" + id + "', " + std::to_string(s) + ", '" +
             (s % 2 ? "new" : "changed") + "', 'Planned " + std::to_string(s) + "', '" + when + "', '" + when +
             "');";
    }
  }
  sql += "DELETE FROM epic_actor; COMMIT;";
  char* err = nullptr;
  const bool ok = sqlite3_exec(h, sql.c_str(), nullptr, nullptr, &err) == SQLITE_OK;
  if (!ok) std::fprintf(stderr, "writing the plan: %s\n", err ? err : "?");
  sqlite3_free(err);
  sqlite3_close(h);
  return ok;
}

void BM_EpicGive(benchmark::State& state) {
  base::testing::TempDir dir;
  bench::AgentHome(dir, TANDREL_PROGRAM);
  auto opened = app::testing::OpenNewRepo(dir / "repo");
  if (!opened->project) {
    state.SkipWithError(opened->err.c_str());
    return;
  }
  app::Project& p = *opened->project;
  if (!writePlan(p.Store()->DBPath())) {
    state.SkipWithError("the plan could not be written");
    return;
  }
  auto loaded = opened->loop.RunUntil([&] { return p.planEdits().Epics().size() == kEpics; }, "the plan's reload",
                                      std::chrono::minutes(2));
  if (!loaded) {
    state.SkipWithError(loaded.error().Message().c_str());
    return;
  }
  const std::string epic = "ep_" + std::to_string(kEpics / 2);
  const plan::Input input = p.planEdits().PlanInput();
  // One give, answered; returns the time it held the UI thread.
  auto ask = [&]() -> std::optional<Clock::duration> {
    auto t0 = Clock::now();
    bool answered = false;
    base::Status st = base::Ok();
    p.agents().PrepareEpicGive(epic, "bench", [&](std::shared_ptr<app::GiveQuestion>, base::Status s) {
      st = s;
      answered = true;
    });
    Clock::duration held = Clock::now() - t0;
    if (auto w = opened->loop.RunUntil([&] { return answered; }, "the question", std::chrono::minutes(2));
        !w || !st) {
      state.SkipWithError(!w ? w.error().Message().c_str() : st.error().Message().c_str());
      return std::nullopt;
    }
    return held;
  };
  // The first give reads the agents' files; the window has read them by the
  // time a person gives (its agent pickers list them), and later gives keep
  // that read while the files are unchanged. It is reported on its own.
  auto first = ask();
  if (!first) return;
  Clock::duration give{0}, alone{0};
  for (auto _ : state) {
    auto held = ask();
    if (!held) return;
    give += *held;
    auto t0 = Clock::now();
    auto page = plan::BuildPage(epic, input);
    if (page) benchmark::DoNotOptimize(page->Brief());
    alone += Clock::now() - t0;
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["ratio"] = alone.count() ? double(give.count()) / double(alone.count()) : 0;
  state.counters["give_us"] = std::chrono::duration<double, std::micro>(give).count() / n;
  state.counters["alone_us"] = std::chrono::duration<double, std::micro>(alone).count() / n;
  state.counters["first_us"] = std::chrono::duration<double, std::micro>(*first).count();
  auto [ctx, cancel] = base::WithTimeout(base::Background(), std::chrono::seconds(8));
  opened->app->Shutdown(ctx);
  cancel();
  opened->loop.RunUntilIdle();
}
BENCHMARK(BM_EpicGive)->Unit(benchmark::kMicrosecond)->Iterations(50);

}  // namespace

BENCHMARK_MAIN();
