// get_app_map and list_operations (limit 200) through the in-process MCP
// server on a 10,000-step store with a warm index, against a floor measured in
// the same run: one DataVersion query plus encoding the same reply twice
// ("ratio" = call / floor; the goal is at most 1.5). Cold after a write, a
// server with no cached index answers get_app_map against LoadIndex alone
// ("ratio", goal at most 1.2).
#include <benchmark/benchmark.h>

#include <cstdlib>

#include <chrono>

#include "base/json_codec.h"
#include "behavior/index.h"
#include "mcpserver/server.h"
#include "store/capture/derive.h"
#include "store/capture/testing/capture_fixture.h"
#include "store/store.h"
#include "mcp_floor.h"
#include "store_fixture.h"

using namespace tandrel;

namespace {

const base::Context kBg = base::Background();
using Clock = std::chrono::steady_clock;

struct Fixture : bench::StoreFixture {
  Fixture() {
    for (int i = 1; i <= 5 && err.empty(); ++i) {
      std::string id = "run" + std::to_string(i);
      auto st = store::storetest::landRun(kBg, *s, store::storetest::makeRun(id, "android", "native-tap"),
                                          store::storetest::syntheticRun(id, 2000));
      if (!st) err = st.error().Message();
    }
    if (err.empty()) {
      if (auto st = store::Derive(kBg, *s); !st) err = st.error().Message();
    }
    // A real repository, as the server always has one.
    const std::string repo = dir / "repo";
    const std::string git = "mkdir -p '" + repo + "' && cd '" + repo +
                            "' && git init -q . && git -c user.name=bench -c user.email=bench@localhost "
                            "commit -q --allow-empty -m bench";
    if (err.empty() && std::system(git.c_str()) != 0) err = "git init " + repo;
  }
  // Without a repository folder the freshness report asks git nothing.
  std::unique_ptr<mcpserver::Server> server(bool with_repo = true) {
    mcpserver::Options o;
    o.Project = {with_repo ? dir / "repo" : "", std::string(40, 'a'), s->DBPath()};
    o.Open = [this](const base::Context&, std::string_view) -> base::Result<std::shared_ptr<store::Store>> {
      return s;
    };
    auto srv = mcpserver::Server::newServer(std::move(o));
    (void)srv->call(kBg, "warm", [](const base::Context&, store::Store&) { return base::Ok(); });
    return srv;
  }
};

Fixture& fixture() {
  static Fixture f;
  return f;
}

void warmCall(benchmark::State& state, std::string_view tool, std::string_view args_text,
              bool with_repo = true) {
  Fixture& f = fixture();
  if (!f.err.empty()) {
    state.SkipWithError(f.err.c_str());
    return;
  }
  auto srv = f.server(with_repo);
  bench::CallAgainstFloor(state, *srv, *f.s, tool, args_text);
}

// The freshness report reads HEAD's stamp only after its folders changed and
// runs git only when HEAD moved; the second figure leaves the repository out.
void BM_GetAppMapWarm(benchmark::State& state) { warmCall(state, "get_app_map", "{}"); }
void BM_GetAppMapWarmNoGit(benchmark::State& state) {
  warmCall(state, "get_app_map", "{}", false);
}
void BM_ListOperationsWarm(benchmark::State& state) {
  warmCall(state, "list_operations", R"({"limit":200})");
}

void BM_GetAppMapCold(benchmark::State& state) {
  Fixture& f = fixture();
  if (!f.err.empty()) {
    state.SkipWithError(f.err.c_str());
    return;
  }
  Clock::duration called{0}, loaded{0};
  for (auto _ : state) {
    state.PauseTiming();
    auto srv = f.server();
    state.ResumeTiming();
    auto t0 = Clock::now();
    benchmark::DoNotOptimize(bench::Answer(*srv, "get_app_map", base::JsonValue::object()));
    auto t1 = Clock::now();
    benchmark::DoNotOptimize(behavior::LoadIndex(kBg, *f.s));
    auto t2 = Clock::now();
    called += t1 - t0;
    loaded += t2 - t1;
    state.PauseTiming();
    srv.reset();
    state.ResumeTiming();
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["call_ms"] = std::chrono::duration<double, std::milli>(called).count() / n;
  state.counters["load_index_ms"] = std::chrono::duration<double, std::milli>(loaded).count() / n;
  state.counters["ratio"] = static_cast<double>(called.count()) / static_cast<double>(loaded.count());
}

}  // namespace

BENCHMARK(BM_GetAppMapWarm)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GetAppMapWarmNoGit)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ListOperationsWarm)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GetAppMapCold)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK_MAIN();
