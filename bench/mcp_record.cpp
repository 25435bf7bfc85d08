// record_step of kind "snapshot" on the fixture app (testdata/recorder/app.html)
// in headless Chromium through the in-process MCP server with --record,
// against the same step called on a recorder session of its own in the same
// run, one of each per iteration so both see the same machine. Goal:
// `vs_session` (tool time / session time) at most 1.15: the tool layer adds
// only its checks and the reply's encoding.
#include <benchmark/benchmark.h>
#include <httplib.h>
#include <stdlib.h>

#include <chrono>
#include <nlohmann/json.hpp>
#include <thread>

#include "base/testing/temp_dir.h"
#include "mcpserver/server.h"
#include "recorder/session.h"
#include "store/store.h"
#include "toolenv/resolution.h"

using namespace tandrel;
using namespace std::chrono_literals;

namespace {

const base::Context kBg = base::Background();
using Clock = std::chrono::steady_clock;

struct Rig {
  httplib::Server site;
  std::thread thread;
  int port = 0;
  base::testing::TempDir dir;
  std::shared_ptr<store::Store> store;
  std::unique_ptr<mcpserver::Server> server;
  std::string session_id;
  std::shared_ptr<recorder::Session> direct;
  std::string error;

  Rig() {
    site.set_mount_point("/", std::string(TESTDATA) + "/recorder");
    port = site.bind_to_any_port("127.0.0.1");
    thread = std::thread([this] { site.listen_after_bind(); });
    while (!site.is_running()) std::this_thread::sleep_for(1ms);
    ::setenv("TANDREL_CACHE_DIR", (dir / "cache").c_str(), 1);
    const std::string exec = toolenv::LookPath("chromium", "/usr/bin:/bin");
    if (exec.empty()) {
      error = "chromium is not installed";
      return;
    }
    auto st = store::Store::OpenAt(kBg, dir / "project.db", dir / "blobs");
    if (!st) {
      error = st.error().Message();
      return;
    }
    store = *st;

    mcpserver::Options o;
    o.Project = {std::string(TESTDATA) + "/recorder", std::string(40, 'a'), dir / "project.db"};
    o.Record = true;
    o.BrowserPath = exec;
    o.Open = [this](const base::Context&, std::string_view) -> base::Result<std::shared_ptr<store::Store>> {
      return store;
    };
    server = mcpserver::Server::newServer(std::move(o));
    nlohmann::json started = call("record_start", {{"base_url", base()}, {"commit", "bench"}});
    if (!error.empty()) return;
    session_id = started["sessionId"];
    call("record_step", {{"session_id", session_id}, {"kind", "open"}, {"url", "/app.html"}});

    recorder::SessionConfig cfg;
    cfg.RepoRoot = std::string(TESTDATA) + "/recorder";
    cfg.Commit = "bench";
    cfg.BaseURL = base();
    cfg.Store = store;
    cfg.BrowserPath = exec;
    auto s = recorder::StartSession(kBg, cfg);
    if (!s) {
      error = s.error().Message();
      return;
    }
    direct = *s;
    recorder::StepInput open;
    open.Kind = "open";
    open.URL = "/app.html";
    (void)direct->Step(kBg, open);
  }
  ~Rig() {
    if (direct) (void)direct->Finish(kBg, "", "");
    server.reset();
    if (store) (void)store->Close();
    site.stop();
    thread.join();
  }
  std::string base() const { return "http://127.0.0.1:" + std::to_string(port); }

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
