// PrepareCapture against the scenario core offering 50 walks on 3 targets,
// and the same core calls made directly through the question's session in
// the same loop: detect, capabilities, one capture/plan per walk and target
// and one doctor per distinct check ("ratio" = PrepareCapture / direct; the
// goal is at most 1.2). The tool environment's doctor is left out of both
// (Options.Doctor answers at once): what is measured is the question's own
// work around the core's answers. The two take turns going first.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>

#include "app/open/compose.h"
#include "app/capture/capturing.h"
#include "app/root/app.h"
#include "app/testing/cores.h"
#include "app/testing/loop.h"
#include "base/format.h"
#include "base/testing/temp_dir.h"

using namespace tandrel;

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr int kWalks = 50;
const char* const kTargets[] = {"browser", "emulator", "tablet"};

// Builds the JSON the scenario core answers from: three targets and walks w0 to w49, with only w0
// marked whole. The target ids are spelled out in the text, so they must stay the same as
// kTargets, whose names the direct half puts in its plan calls.
std::string scenario() {
  std::string s = R"({"capabilities":["detect","doctor","capture","capture/plan"],"detect":{"stack":"bench","targets":[)"
                  R"({"id":"browser","platform":"web"},{"id":"emulator","platform":"android"},{"id":"tablet","platform":"android"}],"walks":[)";
  for (int i = 0; i < kWalks; ++i) {
    s += (i ? "," : "") + base::Sprintf(R"({"id":"w%d","name":"Walk %d","targets":["browser","emulator","tablet"],)"
                                        R"("takes":[{"target":"browser","seconds":300,"firstSeconds":900}],"doctor":"server","whole":%s})",
                                        int64_t{i}, int64_t{i}, i == 0 ? "true" : "false");
  }
  s += R"(]},"plans":{"*":{"commands":[{"what":"start","argv":["npm","start"]}],"reads":["src"],"writes":["tmp"]}},)"
       R"("doctor":{"*":{"checks":[{"name":"node","status":"ok"}]}}})";
  return s;
}

// Asks one question and runs the loop on this thread until its callback fills the result. An empty
// optional means no answer came in time, while a filled one can still carry a failed status, so
// callers check both.
std::optional<std::pair<std::shared_ptr<app::CaptureQuestion>, base::Status>> ask(app::Project& p,
                                                                                  app::testing::Loop& loop) {
  std::optional<std::pair<std::shared_ptr<app::CaptureQuestion>, base::Status>> got;
  p.capturing().PrepareCapture("", [&](std::shared_ptr<app::CaptureQuestion> q, base::Status st) { got.emplace(q, st); });
  (void)loop.RunUntil([&] { return got.has_value(); }, "the question", 120s);
  return got;
}

void BM_PrepareCapture(benchmark::State& state) {
  // Declared ahead of the loop and the app, so it is destroyed after them and its paths stay good
  // for as long as they live.
  base::testing::TempDir dir;
  ::setenv("TANDREL_DATA_DIR", (dir / "data").c_str(), 1);
  ::setenv("TANDREL_CACHE_DIR", (dir / "cache").c_str(), 1);
  const std::string repo = dir / "app";
  std::filesystem::create_directories(repo);
  // The identity is given on the command line, so the commit works on a machine where git has no
  // user configured.
  const std::string init = "cd '" + repo +
                           "' && git init -q . && touch build.gradle && git add -A && "
                           "git -c user.name=bench -c user.email=bench@example.com commit -qm one";
  if (std::system(init.c_str()) != 0) {
    state.SkipWithError("git could not make the repository");
    return;
  }
  // The scenario goes into the directory the install returns, and it has to be there before the
  // app opens the project and detects its stack.
  const std::string core = app::testing::InstallCore("scenario", dir / "resources/cores", dir / "calls.log");
  std::ofstream(core + "/scenario.json") << scenario();

  app::testing::Loop loop;
  app::Options opts;
  // What the app posts lands on this loop, which is why every wait below goes through RunUntil
  // instead of blocking the thread.
  opts.Post = loop.Poster();
  opts.Resources = dir / "resources";
  opts.Doctor = [](std::string_view scope, std::string_view root) {
    toolenv::Report r;
    r.Scope = std::string(scope);
    r.ProjectRoot = std::string(root);
    r.OK = true;
    return r;
  };
  auto made = app::NewApp(std::move(opts));
  if (!made) {
    state.SkipWithError(made.error().Message().c_str());
    return;
  }
  app::App& a = **made;
  a.Open(repo);
  (void)loop.RunUntil([&] { return a.Opening.empty(); }, "the open", 120s);
  std::shared_ptr<app::Project> p = a.Project();
  // Detection has to finish before Core is read, and Core is dereferenced for the direct session
  // below, so a project without one ends the benchmark here.
  if (!p || !loop.RunUntil([&] { return !p->Detecting; }, "the detection", 60s) || !p->Core) {
    state.SkipWithError("the project did not open with the scenario core");
    return;
  }
  // Trusted once, so every later question asks the core for everything.
  auto first = ask(*p, loop);
  if (!first || !first->second) {
    state.SkipWithError("the first question failed");
    return;
  }
  // Allow's own result is dropped; the question asked next shows by its number of walks whether
  // the grants took.
  for (const coreproc::Request& r : first->first->Grants()) (void)a.trust()->Allow(r, "person:bench");
  auto warm = ask(*p, loop);
  // The question lists a walk once per target, so 50 walks on 3 targets must give 150. With fewer,
  // the model's half would do less than the direct half and the ratio would flatter it.
  if (!warm || !warm->second || warm->first->Walks.size() != kWalks * 3) {
    state.SkipWithError("the trusted question lacks its walks");
    return;
  }
  auto options = std::make_shared<const coreproto::StringMap>(
      coreproto::StringMap{{"keptFlows", app::RecipeFile(p->RootCommit, "scenario")}});
  auto session = a.supervisor()->Session(*p->Core, corehost::Project{p->Root, "", options, std::nullopt});
  if (!session) {
    state.SkipWithError(session.error().Message().c_str());
    return;
  }
  // One round of bare core calls, made one after another: 1 detect, 1 capabilities, 50 x 3 = 150
  // plans and 50 doctors, 202 in all. A change to the scenario's walks, targets or doctor scopes
  // must be matched here, or the two halves no longer compare.
  auto direct = [&] {
    const base::Context& ctx = base::Background();
    benchmark::DoNotOptimize((*session)->DetectStack(ctx));
    benchmark::DoNotOptimize((*session)->Capabilities(ctx));
    for (int i = 0; i < kWalks; ++i) {
      for (const char* t : kTargets) {
        benchmark::DoNotOptimize((*session)->Call(
            ctx, "capture/plan", base::RawJson{base::Sprintf(R"({"target":"%s","journey":"w%d"})", t, int64_t{i})}));
      }
      // Outside the target loop because the check depends on the scope and the journey, not the
      // target: 50 doctor calls, not 150.
      benchmark::DoNotOptimize((*session)->Call(
          ctx, "doctor", base::RawJson{base::Sprintf(R"({"scope":"server","options":{"journey":"w%d"}})", int64_t{i})}));
    }
  };

  Clock::duration model{0}, alone{0};
  bool modelFirst = true;
  for (auto _ : state) {
    for (int turn = 0; turn < 2; ++turn) {
      auto t0 = Clock::now();
      // With modelFirst true, turn 0 asks the question and turn 1 goes direct; with it false, turn
      // 0 goes direct and turn 1 asks. Either way each half runs exactly once per iteration.
      if (modelFirst == (turn == 0)) {
        benchmark::DoNotOptimize(ask(*p, loop));
        model += Clock::now() - t0;
      } else {
        direct();
        alone += Clock::now() - t0;
      }
    }
    modelFirst = !modelFirst;
  }
  // Both totals cover the same iterations, so their quotient needs no division by n.
  state.counters["ratio"] = alone.count() ? double(model.count()) / double(alone.count()) : 0;
  const double n = static_cast<double>(state.iterations());
  state.counters["question_ms"] = std::chrono::duration<double, std::milli>(model).count() / n;
  state.counters["direct_ms"] = std::chrono::duration<double, std::milli>(alone).count() / n;
  // The session and the project handle are let go before the app shuts down, and the loop then
  // runs what the shutdown posted. The app is destroyed while the loop still exists, and the
  // reference a is dead from there on.
  session->reset();
  p.reset();
  auto [ctx, cancel] = base::WithTimeout(base::Background(), 8s);
  a.Shutdown(ctx);
  cancel();
  loop.RunUntilIdle();
  made->reset();
  loop.Stop();
}
// An even count, so each half goes first five times.
BENCHMARK(BM_PrepareCapture)->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace

BENCHMARK_MAIN();
