// First snapshots of a large project: the map drawn from the runs it needs
// is the map of the whole view, in projects of one platform or two, with a
// failed newer run, with walks in no journey and with runs an agent made;
// a step's own proof level or a small project reads the whole view at once,
// and the whole view follows the first one once the project is open.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>

#include <nlohmann/json.hpp>

#include "app/map/map.h"
#include "app/open/compose.h"
#include "app/open/project_open.h"
#include "app/root/app.h"
#include "app/root/project.h"
#include "app/testing/fixtures.h"
#include "app/testing/open.h"
#include "base/json.h"
#include "base/testing/temp_dir.h"
#include "store/capture/testing/capture_fixture.h"
#include "store/store.h"

namespace tandrel::app {
namespace {

namespace st = store::storetest;

// A repository and its store in data folders of their own.
struct Stored {
  base::Context ctx = base::Background();
  base::testing::TempDir tmp;
  std::string repo = tmp / "repo";
  std::string root;
  std::shared_ptr<store::Store> store;

  Stored() {
    ::setenv("TANDREL_DATA_DIR", (tmp / "data").c_str(), 1);
    ::setenv("TANDREL_CACHE_DIR", (tmp / "cache").c_str(), 1);
    root = testing::MakeRepo(repo);
    if (auto s = store::Store::Open(ctx, root)) store = *s;
  }
  ~Stored() {
    if (store) (void)store->Close();
    ::unsetenv("TANDREL_DATA_DIR");
    ::unsetenv("TANDREL_CACHE_DIR");
  }
  // A run of n synthetic steps over four journeys.
  void land(const std::string& id, const std::string& platform, int n, const std::string& status = "passed") {
    auto landed = st::landRun(ctx, *store, st::makeRun(id, platform, "native-tap"), st::syntheticRun(id, n), status);
    ASSERT_TRUE(landed) << landed.error().Message();
  }
  void landRuns(int runs) {
    for (int r = 1; r <= runs; ++r) land("run" + std::to_string(r), "android", 2000);
  }
  // The store closed, for the app to open.
  void done() {
    (void)store->Close();
    store.reset();
  }
};

std::string mapText(const Snapshot& s) {
  if (!s.Map) return "no map";
  base::JsonValue j = MapJson(*s.Map);
  j.erase("layoutTook");
  return j.dump();
}

TEST(FirstSnapshot, DrawsTheWholeViewsMap) {
  struct Case {
    std::string name;
    std::function<void(Stored&)> land;
    bool first;
  };
  const Case cases[] = {
      {"one platform", [](Stored& t) { t.landRuns(12); },
       true},
      {"two platforms, the newest failed",
       [](Stored& t) {
         for (int r = 1; r <= 11; ++r) t.land("run" + std::to_string(r), r % 3 == 0 ? "ios" : "android", 2000);
         t.land("run12", "android", 2000, "failed");
       },
       true},
      {"only ios but one",
       [](Stored& t) {
         t.land("run1", "android", 2000);
         for (int r = 2; r <= 12; ++r) t.land("run" + std::to_string(r), "ios", 2000);
       },
       true},
      {"walks in no journey",
       [](Stored& t) {
         t.landRuns(12);
         store::Batch loose;
         loose.Steps = {st::makeStep({"l1", "loose", 1, "", "", "lf1", "Open"})};
         loose.Frames = {st::makeFrame({"lf1", "loose", "l1", "after", "app.home", "Home", "/home"})};
         ASSERT_TRUE(st::landRun(t.ctx, *t.store, st::makeRun("loose", "android", "native-tap"), loose));
       },
       true},
      {"a step's own proof",
       [](Stored& t) {
         t.landRuns(12);
         store::Batch b;
         b.Journeys = {st::makeJourney("j0", "Journey 0")};
         auto step = st::makeStep({"p1", "proof", 1, "j0", "", "pf1", "Open"});
         step.Step.ProofLevel = "typed-only";
         b.Steps = {step};
         b.Frames = {st::makeFrame({"pf1", "proof", "p1", "after", "app.home", "Home", "/home"})};
         ASSERT_TRUE(st::landRun(t.ctx, *t.store, st::makeRun("proof", "android", "native-tap"), b));
       },
       false},
      {"a small project", [](Stored& t) { t.landRuns(4); },
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Stored t;
    ASSERT_TRUE(t.store);
    c.land(t);
    t.done();

    testing::Loop loop;
    Options opts;
    opts.Post = loop.Poster();
    auto made = NewApp(std::move(opts));
    ASSERT_TRUE(made);
    {
      auto p = loadProject(t.ctx, made->get(), t.repo, t.root, false);
      ASSERT_TRUE(p) << p.error().Message();
      auto first = (*p)->loadFirst(t.ctx, "", MapChoices{});
      ASSERT_TRUE(first) << first.error().Message();
      EXPECT_EQ(first->First, c.first);
      auto whole = (*p)->load(t.ctx, "", MapChoices{});
      ASSERT_TRUE(whole) << whole.error().Message();
      EXPECT_FALSE(whole->First);
      ASSERT_TRUE(first->Map && !first->Map->Frames.empty());
      EXPECT_EQ(mapText(*first), mapText(*whole));
      if (c.first) {
        EXPECT_LT(first->View->Frames.size(), whole->View->Frames.size());
      }
      (void)(*p)->Store()->Close();
    }
    auto [sctx, cancel] = base::WithTimeout(t.ctx, std::chrono::seconds(8));
    (*made)->Shutdown(sctx);
    cancel();
    loop.RunUntilIdle();
  }
}

// Opened through the app, the project shows the first snapshot's map and then
// the whole view, with the same map.
TEST(FirstSnapshot, TheWholeViewFollowsOnceOpen) {
  Stored t;
  ASSERT_TRUE(t.store);
  t.landRuns(12);
  t.done();
  auto o = testing::OpenRepo(t.repo);
  ASSERT_TRUE(o->err.empty()) << o->err;
  const Snapshot first = o->project->Snapshot();
  ASSERT_TRUE(first.First);
  ASSERT_TRUE(o->loop.RunUntil([&] { return !o->project->Snapshot().First; }, "the whole view", std::chrono::minutes(2)));
  const Snapshot whole = o->project->Snapshot();
  EXPECT_EQ(mapText(whole), mapText(first));
  EXPECT_EQ(whole.View->Frames.size(), 12u * 2000u);
  EXPECT_GT(o->project->Version, 1);
  auto [sctx, cancel] = base::WithTimeout(t.ctx, std::chrono::seconds(8));
  o->app->Shutdown(sctx);
  cancel();
  o->loop.RunUntilIdle();
}

}  // namespace
}  // namespace tandrel::app
