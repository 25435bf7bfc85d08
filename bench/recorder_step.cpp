// Recorded steps on the fixture app (testdata/recorder/app.html) in headless
// Chromium, with a live follower into a store. "snapshot" (elements on,
// coverage taken) is measured against its floor on the same page: the fixed
// settle (150 ms of quiet and two animation frames) plus one bare
// Page.captureScreenshot and one bare DOMSnapshot.captureSnapshot; "tap" adds
// the click's raw mouse events to the floor. Goal: `vs_floor` at most 1.3.
// `land_ms` is the delay from Step returning to its row being visible in
// the store (goal below 300).
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <chrono>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <thread>

#include "recorder/cdp_driver.h"
#include "recorder/session.h"
#include "recorder_site.h"

using namespace tandrel;
using namespace std::chrono_literals;

namespace {

const base::Context kBg = base::Background();

struct Rig {
  bench::RecorderSite site;
  std::shared_ptr<recorder::CDPDriver> driver;
  std::shared_ptr<recorder::Session> session;
  sqlite3* db = nullptr;
  std::string& error = site.error;

  Rig() {
    if (!error.empty()) return;
    recorder::CDPDriverOptions o;
    o.BaseURL = site.base();
    o.BrowserPath = site.chromium;
    o.BrowserDir = site.dir / "browser";
    o.ProfileRoot = site.dir / "profiles";
    auto d = recorder::OpenCDPDriver(kBg, o);
    if (!d) {
      error = d.error().Message();
      return;
    }
    driver = *d;
    recorder::SessionConfig cfg;
    cfg.CacheDir = site.dir / "cache";
    cfg.Driver = driver;
    session = site.openApp(cfg);
    if (!session) return;
    sqlite3_open_v2((site.dir / "project.db").c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
  }
  ~Rig() {
    if (session) (void)session->Finish(kBg, "", "");
    if (db) sqlite3_close(db);
  }

  std::string cdp(std::string_view method, const nlohmann::json& params) {
    const browser::Page& p = driver->Page();
    return p.Conn().CallRaw(kBg, p.session, method, params.dump()).value_or("");
  }
  // The fixed settle, one screenshot and one DOM snapshot, done raw.
  void floor() {
    std::this_thread::sleep_for(150ms);
    cdp("Runtime.evaluate", {{"expression", "new Promise(r => requestAnimationFrame(() => requestAnimationFrame(r)))"},
                             {"awaitPromise", true}});
    cdp("Page.captureScreenshot", {{"format", "png"}});
    cdp("DOMSnapshot.captureSnapshot", {{"computedStyles", nlohmann::json::array()}});
  }
  // Milliseconds until the step's row is visible to another connection.
  double landing(int64_t seq) {
    auto t0 = std::chrono::steady_clock::now();
    std::string q = "SELECT count(*) FROM steps WHERE run_id = '" + session->RunID() + "' AND seq = " +
                    std::to_string(seq);
    while (std::chrono::steady_clock::now() - t0 < 5s) {
      sqlite3_stmt* st = nullptr;
      int found = 0;
      if (sqlite3_prepare_v2(db, q.c_str(), -1, &st, nullptr) == SQLITE_OK && sqlite3_step(st) == SQLITE_ROW) {
        found = sqlite3_column_int(st, 0);
      }
      sqlite3_finalize(st);
      if (found > 0) break;
      std::this_thread::sleep_for(5ms);
    }
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
  }
};

Rig& rig() {
  static Rig* r = new Rig();
  return *r;
}

void runSteps(benchmark::State& state, const recorder::StepInput& in, const std::function<void()>& floor) {
  Rig& r = rig();
  if (!r.error.empty()) {
    state.SkipWithError(r.error.c_str());
    return;
  }
  double step_s = 0, floor_s = 0, land_ms = 0;
  int64_t n = 0;
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    auto res = r.session->Step(kBg, in);
    step_s += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    if (!res) {
      state.SkipWithError(res.error().Message().c_str());
      return;
    }
    state.PauseTiming();
    land_ms += r.landing(res->Seq);
    auto f0 = std::chrono::steady_clock::now();
    floor();
    floor_s += std::chrono::duration<double>(std::chrono::steady_clock::now() - f0).count();
    state.ResumeTiming();
    ++n;
  }
  state.counters["vs_floor"] = step_s / floor_s;
  state.counters["land_ms"] = land_ms / static_cast<double>(n);
}

void BM_SnapshotStep(benchmark::State& state) {
  recorder::StepInput in;
  in.Kind = "snapshot";
  runSteps(state, in, [] { rig().floor(); });
}

void BM_TapStep(benchmark::State& state) {
  recorder::StepInput in;
  in.Kind = "tap";
  in.Selector.emplace();
  in.Selector->CSS = "#add";
  runSteps(state, in, [] {
    Rig& r = rig();
    std::string box = r.cdp("Runtime.evaluate", {{"expression", "JSON.stringify(document.querySelector('#add')"
                                                                 ".getBoundingClientRect())"},
                                                 {"returnByValue", true}});
    nlohmann::json rect = nlohmann::json::parse(nlohmann::json::parse(box)["result"].value("value", "{}"));
    double x = rect.value("x", 0.0) + rect.value("width", 0.0) / 2, y = rect.value("y", 0.0) + rect.value("height", 0.0) / 2;
    r.cdp("Input.dispatchMouseEvent", {{"type", "mouseMoved"}, {"x", x}, {"y", y}});
    r.cdp("Input.dispatchMouseEvent", {{"type", "mousePressed"}, {"x", x}, {"y", y}, {"button", "left"}, {"clickCount", 1}});
    r.cdp("Input.dispatchMouseEvent", {{"type", "mouseReleased"}, {"x", x}, {"y", y}, {"button", "left"}, {"clickCount", 1}});
    r.floor();
  });
}

BENCHMARK(BM_SnapshotStep)->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_TapStep)->Unit(benchmark::kMillisecond)->Iterations(20);

}  // namespace

BENCHMARK_MAIN();
