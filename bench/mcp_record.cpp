// record_step of kind "snapshot" on the fixture app (testdata/recorder/app.html)
// in headless Chromium through the in-process MCP server with --record,
// against the same step called on a recorder session of its own in the same
// run, one of each per iteration so both see the same machine. Goal:
// `vs_session` (tool time / session time) at most 1.15: the tool layer adds
// only its checks and the reply's encoding.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <chrono>
#include <nlohmann/json.hpp>
#include <thread>

#include "mcpserver/server.h"
#include "recorder/session.h"
#include "recorder_site.h"
#include "store/store.h"

using namespace tandrel;
using namespace std::chrono_literals;

namespace {

const base::Context kBg = base::Background();
using Clock = std::chrono::steady_clock;

struct Rig {
  bench::RecorderSite site;
  std::unique_ptr<mcpserver::Server> server;
  std::string session_id;
  std::shared_ptr<recorder::Session> direct;
  std::string& error = site.error;

  Rig() {
    if (!error.empty()) return;
    ::setenv("TANDREL_CACHE_DIR", (site.dir / "cache").c_str(), 1);
    mcpserver::Options o;
    o.Project = {std::string(TESTDATA) + "/recorder", std::string(40, 'a'), site.dir / "project.db"};
    o.Record = true;
    o.BrowserPath = site.chromium;
    o.Open = [this](const base::Context&, std::string_view) -> base::Result<std::shared_ptr<store::Store>> {
      return site.store;
    };
    server = mcpserver::Server::newServer(std::move(o));
    nlohmann::json started = call("record_start", {{"base_url", site.base()}, {"commit", "bench"}});
    if (!error.empty()) return;
    session_id = started["sessionId"];
    call("record_step", {{"session_id", session_id}, {"kind", "open"}, {"url", "/app.html"}});

    recorder::SessionConfig cfg;
    cfg.BrowserPath = site.chromium;
    direct = site.openApp(cfg);
  }
  ~Rig() {
    if (direct) (void)direct->Finish(kBg, "", "");
    server.reset();
  }

  nlohmann::json call(std::string_view tool, const nlohmann::json& args) {
    auto r = server->callTool(kBg, tool, base::JsonValue::parse(args.dump()));
    if (!r || r->isError) {
      error = std::string(tool) + ": " + (r ? r->text : "no such tool");
      return nlohmann::json::object();
    }
    return nlohmann::json::parse(r->structured);
  }
};

Rig& rig() {
  static Rig* r = new Rig();
  return *r;
}

void BM_SnapshotStep(benchmark::State& state) {
  Rig& r = rig();
  if (!r.error.empty()) {
    state.SkipWithError(r.error.c_str());
    return;
  }
  const nlohmann::json args = {{"session_id", r.session_id}, {"kind", "snapshot"}};
  recorder::StepInput in;
  in.Kind = "snapshot";
  double tool_s = 0, session_s = 0;
  for (auto _ : state) {
    auto t0 = Clock::now();
    r.call("record_step", args);
    tool_s += std::chrono::duration<double>(Clock::now() - t0).count();
    state.PauseTiming();
    auto d0 = Clock::now();
    auto res = r.direct->Step(kBg, in);
    session_s += std::chrono::duration<double>(Clock::now() - d0).count();
    state.ResumeTiming();
    if (!r.error.empty() || !res) {
      state.SkipWithError(!r.error.empty() ? r.error.c_str() : res.error().Message().c_str());
      return;
    }
  }
  state.counters["vs_session"] = tool_s / session_s;
}

BENCHMARK(BM_SnapshotStep)->Unit(benchmark::kMillisecond)->Iterations(200);

}  // namespace

BENCHMARK_MAIN();
