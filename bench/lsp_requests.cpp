// Warm codeLens and hover requests on a 5,000-line file with 200 functions
// that ran, through the in-process server, against floors measured in the
// same run: the round trip of a request answered at once (-32601) for
// codeLens, and that plus one ScreensRunningAmong of one line for hover.
// Goal: p50 and p99 of each at most 1.5 times its floor ("p50", "p99" and
// "ratio50" counters, in microseconds and times).
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "base/testing/temp_dir.h"
#include "lspserver/server.h"
#include "lspserver/testing/git_repo.h"
#include "lspserver/testing/streams.h"
#include "paths/paths.h"
#include "store/capture/attributions.h"
#include "store/capture/derive.h"
#include "store/capture/impact.h"
#include "store/capture/testing/capture_fixture.h"
#include "store/store.h"

namespace {

using namespace tandrel;
namespace st = tandrel::store::storetest;
using Clock = std::chrono::steady_clock;

constexpr int kFunctions = 200;
constexpr int kLinesEach = 25;  // 5,000 lines

// Each write is one frame; the replies' numeric ids are handed to waiters.
class replies final : public lspserver::Output {
 public:
  base::Status Write(std::string_view frame) override {
    // The reply is found by its exact spelling: no spaces, and the id right after the version. A
    // reply written otherwise would go unnoticed and Wait would block, as it has no timeout.
    const size_t at = frame.find("{\"jsonrpc\":\"2.0\",\"id\":");
    if (at != std::string_view::npos) {
      // The pattern is 22 characters long, so p stands on the id's first character. A null or
      // string id fails the digit test and is passed over.
      const char* p = frame.data() + at + 22;
      if (*p >= '0' && *p <= '9') {
        std::lock_guard lock(mu_);
        got_.insert(std::strtoll(p, nullptr, 10));
        cv_.notify_all();
      }
    }
    return base::Ok();
  }
  // Ids are kept in a set, so a reply that comes before its waiter is not lost. Taking the id out
  // again keeps the set from growing over thousands of requests.
  void Wait(int64_t id) {
    std::unique_lock lock(mu_);
    cv_.wait(lock, [&] { return got_.contains(id); });
    got_.erase(id);
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  std::set<int64_t> got_;
};

// A landed store, a repository with one file and a server running on its own thread, talking
// through in and out. The lambdas hold this, so a world must stay where it was built. Callers test
// err before ask: after an early return there is no server, and a request would wait for ever.
struct world {
  base::testing::TempDir data, repo;
  std::string text, root, uri, err;
  std::vector<model::Attribution> rows;
  lspserver::testing::PipeInput in;
  replies out;
  std::unique_ptr<lspserver::Server> server;
  std::thread runner;
  int64_t next = 1;

  world() {
    ::setenv("TANDREL_DATA_DIR", data.Path().c_str(), 1);
    for (int f = 0; f < kFunctions; ++f) {
      text += "export function fn" + std::to_string(f) + "(x: number): number {\n";
      for (int l = 1; l < kLinesEach - 1; ++l) text += "  x = x * " + std::to_string(l) + " + 1;\n";
      text += "}\n";
    }
    repo.Write("big.ts", text);
    const std::string commit = lspserver::testing::CommitAll(repo.Path());
    if (commit.empty()) {
      err = "git";
      return;
    }
    // The commit's id doubles as the project's root id, which names the database here and again in
    // Resolve, so the server opens the store filled below.
    root = commit;
    const base::Context ctx = base::Background();
    auto s = store::Store::OpenAt(ctx, paths::ProjectDB(root), paths::BlobDir(root));
    if (!s) {
      err = s.error().Message();
      return;
    }
    store::Batch b;
    b.Journeys = {st::makeJourney("j", "Browse")};
    // Twenty steps end on eight screens: s1, s9 and s17 all reach screen1.
    for (int i = 0; i < 20; ++i) {
      const std::string id = "s" + std::to_string(i);
      b.Steps.push_back(st::makeStep({id, "r", i + 1, "j", id + "b", id + "a", "Go"}));
      b.Frames.push_back(st::makeFrame({id + "a", "r", id, "after", "screen" + std::to_string(i % 8),
                                        "Screen " + std::to_string(i % 8)}));
    }
    for (int f = 0; f < kFunctions; ++f) {
      model::Attribution a;
      a.StepID = "s" + std::to_string(f % 20);
      a.RunID = "r";
      a.Commit = commit;
      a.File = "big.ts";
      a.Symbol = "Module.fn" + std::to_string(f);
      // Marks the 23 body lines as run, without head and brace. For fn48 these are 1202 to 1224,
      // counted from 1.
      for (int l = 2; l < kLinesEach; ++l) a.Lines.push_back({f * kLinesEach + l, "F"});
      a.Tier = "handler";
      b.Attributions.push_back(a);
    }
    // Kept for FloorUnservedAndScreens, which hands these rows to ScreensRunningAmong itself.
    rows = b.Attributions;
    if (auto landed = st::landRun(ctx, **s, st::makeRun("r", "web", "dom"), b); !landed) {
      err = landed.error().Message();
      return;
    }
    if (auto derived = store::Derive(ctx, **s); !derived) err = derived.error().Message();
    (void)(*s)->Close();

    lspserver::Options o;
    o.Log = lspserver::Logger([](std::string_view) {}, lspserver::LogLevel::kError);
    o.Resolve = [this](const base::Context&, std::string_view folder) {
      return base::Result<project::Project>(
          project::Project{std::string(folder), root, paths::ProjectDB(root)});
    };
    server = lspserver::Server::New(o);
    // Run occupies this thread until the input ends, so messages can be fed from the constructor's
    // thread.
    runner = std::thread([this] { (void)server->Run(base::Background(), in, out); });
    uri = "file://" + repo.Path() + "/big.ts";
    in.Feed(lspserver::testing::Frame(
        R"({"jsonrpc":"2.0","id":0,"method":"initialize","params":{"workspaceFolders":[{"uri":"file://)" +
        repo.Path() + R"("}],"capabilities":{}}})"));
    // The initialize reply must arrive before anything else is sent. It uses id 0, and next starts
    // at 1, so later ids never meet it.
    out.Wait(0);
    // This and didOpen are notifications, which get no reply to wait for; they go into the same
    // stream ahead of every request from ask.
    in.Feed(lspserver::testing::Frame(R"({"jsonrpc":"2.0","method":"initialized","params":{}})"));
    in.Feed(lspserver::testing::Frame(R"({"jsonrpc":"2.0","method":"textDocument/didOpen","params":{"textDocument":{"uri":")" +
                                      uri + R"(","version":1,"text":)" + *base::ToJson(text) + "}}}"));
  }
  ~world() {
    // Closing the input lets Run return; joining first would hang. The join comes before the
    // members go, as the thread uses server, in and out, and destroying a joinable thread ends the
    // process. After an early return in the constructor there is no thread to join.
    in.Close();
    if (runner.joinable()) runner.join();
  }

  // One request's round trip, in microseconds.
  double ask(const std::string& method, const std::string& params) {
    // next has no lock, so requests come from one thread, one at a time. The time includes
    // building the frame and waking the waiter.
    const int64_t id = next++;
    const auto start = Clock::now();
    in.Feed(lspserver::testing::Frame(R"({"jsonrpc":"2.0","id":)" + std::to_string(id) +
                                      R"(,"method":")" + method + R"(","params":)" + params + "}"));
    out.Wait(id);
    return std::chrono::duration<double, std::micro>(Clock::now() - start).count();
  }
};

// Built at the first call and shared by the four benchmarks, which call it ahead of their timed
// loops.
world& the() {
  static world w;
  return w;
}

// Medians left by the floor benchmarks for the warm ones. Zero means not measured, as when a
// filter runs WarmHover alone, and report then gives no ratio50.
double floorLens50 = 0, floorHover50 = 0;

// Sorts the caller's vector in place, and the floors rely on that when they read their median
// afterwards. Of 2,000 samples p50 is index 1000 and p99 index 1980; of 500, 250 and 495.
void report(benchmark::State& state, std::vector<double>& us, double floor50) {
  if (us.empty()) return;
  std::sort(us.begin(), us.end());
  state.counters["p50"] = us[us.size() / 2];
  state.counters["p99"] = us[std::min(us.size() - 1, us.size() * 99 / 100)];
  if (floor50 > 0) state.counters["ratio50"] = us[us.size() / 2] / floor50;
}

const std::string kHoverLine = "1212";  // inside fn48, which ran

std::string docParams() { return R"({"textDocument":{"uri":")" + the().uri + R"("}})"; }
std::string hoverParams() {
  return R"({"textDocument":{"uri":")" + the().uri + R"("},"position":{"line":)" + kHoverLine +
         R"(,"character":2}})";
}

void FloorUnserved(benchmark::State& state) {
  world& w = the();
  if (!w.err.empty()) return state.SkipWithError(w.err.c_str());
  std::vector<double> us;
  // The parameters are built before ask starts its clock, here and in the other loops.
  for (auto _ : state) us.push_back(w.ask("tandrel/none", docParams()));
  report(state, us, 0);
  floorLens50 = us[us.size() / 2];
}

void FloorUnservedAndScreens(benchmark::State& state) {
  world& w = the();
  if (!w.err.empty()) return state.SkipWithError(w.err.c_str());
  auto s = store::Store::OpenAt(base::Background(), paths::ProjectDB(w.root), paths::BlobDir(w.root));
  if (!s) return state.SkipWithError(s.error().Message().c_str());
  store::CodeQuery q;
  q.File = "big.ts";
  // The store counts lines from 1 and the request from 0, hence the added one: 1213.
  q.From = q.To = std::stoll(kHoverLine) + 1;
  std::vector<double> us;
  for (auto _ : state) {
    double t = w.ask("tandrel/none", docParams());
    const auto start = Clock::now();
    auto impact = store::ScreensRunningAmong(base::Background(), **s, w.rows, q);
    benchmark::DoNotOptimize(impact);
    // A sample is the sum of both parts: a trip of 40 microseconds and a query of 60 count as 100.
    us.push_back(t + std::chrono::duration<double, std::micro>(Clock::now() - start).count());
  }
  (void)(*s)->Close();
  report(state, us, 0);
  floorHover50 = us[us.size() / 2];
}

void WarmCodeLens(benchmark::State& state) {
  world& w = the();
  if (!w.err.empty()) return state.SkipWithError(w.err.c_str());
  w.ask("textDocument/codeLens", docParams());  // warms the file code and screen answers
  std::vector<double> us;
  for (auto _ : state) us.push_back(w.ask("textDocument/codeLens", docParams()));
  report(state, us, floorLens50);
}

void WarmHover(benchmark::State& state) {
  world& w = the();
  if (!w.err.empty()) return state.SkipWithError(w.err.c_str());
  // Sent once unrecorded, so the cost of a first hover stays out of the samples.
  w.ask("textDocument/hover", hoverParams());
  std::vector<double> us;
  for (auto _ : state) us.push_back(w.ask("textDocument/hover", hoverParams()));
  report(state, us, floorHover50);
}

}  // namespace

// Benchmarks run in the order registered, so each floor must stand before the warm case that
// divides by it.
BENCHMARK(FloorUnserved)->Iterations(2000)->Unit(benchmark::kMicrosecond);
BENCHMARK(WarmCodeLens)->Iterations(2000)->Unit(benchmark::kMicrosecond);
BENCHMARK(FloorUnservedAndScreens)->Iterations(500)->Unit(benchmark::kMicrosecond);
BENCHMARK(WarmHover)->Iterations(500)->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
