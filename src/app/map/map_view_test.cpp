// The chosen map view of an open project and the single-flight relayout,
// driven by the test loop: a layout's installation waits for the loop, so
// calls made before it runs all land during one layout.
#include "app/map/map_view.h"

#include <gtest/gtest.h>

#include "app/map/map.h"
#include "app/map/map_ops.h"
#include "app/testing/fixtures.h"
#include "app/testing/project_fixtures.h"
#include "base/testing/programs.h"
#include "gitx/testing/test_repo.h"
#include "store/engine/errors.h"

namespace tandrel::app {
namespace {

using namespace std::chrono_literals;

// Drives the view setters, the relayout and the callbacks of a real opened project through the
// test loop. Because results are installed only when the loop runs, a test can line up calls,
// reloads or a close in a fixed order before a layout comes back. The tests then compare the
// project's Version, which counts installs, with the view's version, which counts changes, to show
// what was laid out, folded together or dropped.
class MapViewProjectTest : public testing::ProjectTest {
 protected:
  void Settle(Project& p) {
    // A finished flight that starts another clears and sets laying within one posted call, so this
    // wait cannot stop in the gap between the two.
    ASSERT_TRUE(loop_.RunUntil([&] { return !p.map().MapLaying(); }, "the layouts"));
    loop_.RunUntilIdle();
  }
  static MapView Query(const std::string& q) {
    MapView v;
    v.Query = q;
    return v;
  }
};

TEST_F(MapViewProjectTest, ViewChangesDuringOneLayoutGiveOneMoreShowingTheLast) {
  Project& p = Opened();
  for (int calls : {3, 100}) {
    SCOPED_TRACE(calls);
    int64_t before = p.Version;
    // The first call starts a layout and the others only set again, since the loop has not run
    // yet. Hence 3 calls and 100 calls both end in two installs.
    for (int i = 1; i <= calls; ++i) p.map().SetMapView(Query("q" + std::to_string(i)));
    EXPECT_TRUE(p.map().MapLaying());
    Settle(p);
    EXPECT_EQ(p.Version, before + 2);  // the running layout and one more
    auto s = p.Snapshot();
    EXPECT_EQ(s.Map->View.Query, "q" + std::to_string(calls));
    EXPECT_EQ(s.Map->viewVersion, p.map().maps.chosen().second);
  }
}

TEST_F(MapViewProjectTest, AReloadDuringALayoutDropsItsResultButNotTheRequestAfter) {
  Project& p = Opened();
  p.map().SetMapView(Query("first"));
  // A reload installs a snapshot of a new view before the layout is back.
  app::Snapshot fresh = p.Snapshot();
  // The copy has equal contents but another address, and relayout compares addresses when it
  // installs, so the running layout no longer fits.
  fresh.View = std::make_shared<store::ProjectView>(*fresh.View);
  p.loaded(base::Ok(), fresh, choices(p));
  int64_t after_reload = p.Version;
  ASSERT_TRUE(loop_.RunUntil([&] { return !p.map().MapLaying(); }, "the layout"));
  // The dropped layout must not raise Version; only the reload did.
  EXPECT_EQ(p.Version, after_reload);
  EXPECT_EQ(p.Snapshot().Map, fresh.Map);

  p.map().SetMapView(Query("second"));
  // The snapshot holds the same view pointer as the layout of "second", so that result may still
  // be installed before "third" is laid out.
  p.loaded(base::Ok(), fresh, choices(p));  // same view: the layout stays good
  p.map().SetMapView(Query("third"));
  Settle(p);
  EXPECT_EQ(p.Snapshot().Map->View.Query, "third");
}

TEST_F(MapViewProjectTest, FittingSearchingAndShowingChangeTheViewOnlyWhenItMoves) {
  Project& p = Opened();
  auto version = [&] { return p.map().maps.chosen().second; };
  p.map().FitMapTo(1000, 600);
  // 1000 / 600 is 1.6667, kept to two decimals.
  EXPECT_EQ(p.map().MapView().Aspect, 1.67);
  EXPECT_EQ(p.map().MapView().Width, 1000);
  int64_t v = version();
  // The same shape and a width only 1.1 times larger stay under the 1.15 step; the two calls after
  // it have an unusable width. None may raise the version.
  p.map().FitMapTo(1100, 660);
  p.map().FitMapTo(0, 600);
  p.map().FitMapTo(NAN, 600);
  EXPECT_EQ(version(), v);

  p.map().SearchMap("log in");
  p.map().SearchMap("log in");
  // The repeated search adds nothing, so two calls make one change.
  EXPECT_EQ(version(), v + 1);
  EXPECT_EQ(p.map().MapView().Query, "log in");

  p.map().ShowSeed("s1");  // no screen chosen
  EXPECT_EQ(version(), v + 1);
  MapView core = p.map().MapView();
  core.Core = true;
  p.map().SetMapView(core);
  p.map().ShowScreen("");  // leaves no screen, keeps Core
  EXPECT_TRUE(p.map().MapView().Core);
  EXPECT_EQ(version(), v + 2);
  p.map().ShowScreen("scr");
  EXPECT_FALSE(p.map().MapView().Core);
  p.map().ShowSeed("s1");
  p.map().ShowRole("admin");
  EXPECT_EQ(p.map().MapView().Seed, "s1");
  EXPECT_EQ(p.map().MapView().Role, "admin");
  p.map().ShowScreen("scr");  // the same screen without the server calls
  // Since v + 2 the screen, the seed and the role each added one; naming the same screen again
  // with Core off added none, and so kept seed and role.
  EXPECT_EQ(version(), v + 5);
  core = p.map().MapView();
  core.Core = true;
  p.map().SetMapView(core);
  p.map().ShowScreen("scr");  // the same screen switches the server calls off
  EXPECT_FALSE(p.map().MapView().Core);
  // Leaving Core through the same screen takes the full path of ShowScreen, which also empties the
  // seed and the role.
  EXPECT_EQ(p.map().MapView().Seed, "");
  const int64_t before = version();
  p.map().ShowCore(true);  // clears the screen pair
  p.map().ShowCore(true);  // already on: not laid out again
  EXPECT_EQ(version(), before + 1);
  EXPECT_TRUE(p.map().MapView().Core);
  EXPECT_EQ(p.map().MapView().Screen, "");
  p.map().ShowCore(false);
  EXPECT_FALSE(p.map().MapView().Core);
  Settle(p);
  // The installed map already carries the chosen version, so no new layout may start.
  p.map().KeepMapCurrent();
  EXPECT_FALSE(p.map().MapLaying());
}

TEST_F(MapViewProjectTest, TheMapsDeviceIsTheLooksElseTheFirstKnownCaptureDevice) {
  Project& p = Opened();
  struct Case {
    std::vector<std::string> devices;
    std::string look, main, map;
  };
  // In the first case "393x852" is skipped and "tablet" becomes the main device; alone it gives
  // none. In the third the look "watch-9" wins for the map although it is not among the capture
  // devices, while the main device stays "phone".
  for (const Case& c : {Case{{"393x852", "tablet"}, "", "tablet", "tablet"}, Case{{"393x852"}, "", "", ""},
                        Case{{"phone", "tablet"}, "watch-9", "phone", "watch-9"}, Case{{}, "", "", ""}}) {
    SCOPED_TRACE(c.look + std::to_string(c.devices.size()));
    p.settings.Capture.Devices = c.devices;
    p.settings.LooksOf.Map.Device = c.look;
    EXPECT_EQ(MainDevice(p), c.main);
    EXPECT_EQ(MapDevice(p), c.map);
    MapChoices got = choices(p);
    EXPECT_EQ(got.Device, c.map);
    EXPECT_FALSE(got.TakesDevices);  // no core detected
  }
}

TEST_F(MapViewProjectTest, MapOfNeverCallsBackOnAClosedProject) {
  Project& p = Opened();
  // Holds the project past CloseProject, so that the reference p can still be used for the last
  // MapOf.
  auto keep = app_->Project();
  int calls = 0;
  p.map().MapOf([&](std::shared_ptr<const Map> m) {
    ++calls;
    EXPECT_EQ(m->viewVersion, -1);
  }, Query("other pane"));
  ASSERT_TRUE(loop_.RunUntil([&] { return calls == 1; }, "the other pane's map"));
  // Asked before the close but answered after it: the posted result finds the project closed or
  // gone and skips the callback.
  p.map().MapOf([&](std::shared_ptr<const Map>) { ++calls; }, Query("late"));
  app_->CloseProject();
  // Asked after the close, this one returns before any worker starts.
  p.map().MapOf([&](std::shared_ptr<const Map>) { ++calls; }, Query("closed"));
  auto [ctx, cancel] = base::WithTimeout(base::Background(), 8s);
  app_->waitClosing(ctx);
  cancel();
  keep.reset();
  // Runs whatever was posted late; the count must still be 1, from the first request.
  loop_.RunUntilIdle();
  EXPECT_EQ(calls, 1);
}

TEST_F(MapViewProjectTest, AFrameSceneOfAClosedProjectHandsItsErrorOn) {
  Project& p = Opened();
  auto keep = app_->Project();
  int calls = 0;
  p.map().LoadFrameScene("no-such-frame", [&](std::optional<store::FrameScene> scene, base::Status err) {
    ++calls;
    EXPECT_FALSE(scene);
    // A Status is false when it holds an error, so this asserts that the load failed.
    ASSERT_FALSE(err);
    EXPECT_TRUE(base::Is(err.error(), store::ErrNotFound)) << err.error().Message();  // handed on untouched
  });
  ASSERT_TRUE(loop_.RunUntil([&] { return calls == 1; }, "the scene"));
  app_->CloseProject();
  auto [ctx, cancel] = base::WithTimeout(base::Background(), 8s);
  app_->waitClosing(ctx);
  cancel();
  bool failed = false;
  p.map().LoadFrameScene("no-such-frame", [&](std::optional<store::FrameScene> scene, base::Status err) {
    ++calls;
    EXPECT_FALSE(scene);
    // Only the failure is recorded, not its kind, and it is checked once the loop has delivered
    // the callback.
    failed = !err;
  });
  // Waiting for the second call is itself the check that a closed project still answers a scene
  // request.
  ASSERT_TRUE(loop_.RunUntil([&] { return calls == 2; }, "the closed project's scene"));
  EXPECT_TRUE(failed);
}

using testing::ProjectTest;

TEST_F(ProjectTest, ARunLandedByTandrelIngestIsSeenAfterOneTick) {
  Project& p = Opened();
  // Lets the project settle on the empty store first, so that the later rise of Version comes from
  // the ingested run.
  Tick();
  loop_.RunUntilIdle();
  std::string head = gitx::testing::ShOut(repo_, "git rev-parse HEAD");
  auto q = base::testing::ShellQuote;
  auto made = base::testing::Run("python3 " + q(TANDREL_APP_TESTING "/make_run.py") + " " + q(tmp_ / "runs") +
                                 " run1 " + head + " 3 && " TANDREL_PROGRAM " ingest --project " + q(repo_) +
                                 " " + q(tmp_ / "runs/run1") + " >/dev/null 2>&1 && echo landed");
  // The word is echoed only if both making and ingesting the run succeeded, as the commands are
  // joined with &&.
  ASSERT_EQ(made.Stdout, "landed\n");
  Tick();
  ASSERT_TRUE(loop_.RunUntil([&] { return p.Version == 2; }, "the reload"));
  // Further ticks without new data must not reload: Version stays at 2.
  for (int i = 0; i < 2; ++i) Tick();
  loop_.RunUntilIdle();
  EXPECT_EQ(p.Version, 2);
  app::Snapshot s = p.Snapshot();
  ASSERT_EQ(s.View->Runs.size(), 1u);
  EXPECT_EQ(sqlite("SELECT count(*) FROM runs"), "1\n");
  EXPECT_EQ(s.View->Runs[0].Commit, head);
  EXPECT_EQ(s.Map->Commit, head);  // no map commit chosen: the newest run's
  // MapCommit takes the commit from the installed map, so it agrees with the line above.
  EXPECT_EQ(p.MapCommit(), head);
  ASSERT_NE(s.Journey("checkout"), nullptr);
  EXPECT_EQ(p.RunsAt("checkout", head).size(), s.Journey("checkout")->Walks.size());
}

}  // namespace
}  // namespace tandrel::app
