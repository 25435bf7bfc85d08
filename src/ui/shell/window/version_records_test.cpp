#include "ui/shell/window/version_records.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "app/map/looks.h"
#include "app/map/map_ops.h"
#include "app/testing/loop.h"
#include "base/testing/programs.h"
#include "gitx/testing/test_repo.h"
#include "ui/shell/testing/harness.h"
#include "ui/shell/testing/shop.h"
#include "ui/shell/window/screen_routes.h"
#include "ui/shell/window/workspace.h"

namespace tandrel::ui::shell {
namespace {

using testing::ShellHarness;
using testing::ShellTest;

TEST(RecordWorker, AJobAskedWhileAnotherRunsReplacesTheOneWaiting) {
  app::testing::Loop loop;
  std::vector<int> ran;
  std::mutex mu;
  std::condition_variable cv;
  bool started = false, go = false;
  auto job = [&](int n, bool hold) -> recordWorker::Job {
    return [&, n, hold]() -> app::Closure {
      if (hold) {
        std::unique_lock lock(mu);
        started = true;
        cv.notify_all();
        cv.wait(lock, [&] { return go; });
      }
      return [&ran, n] { ran.push_back(n); };
    };
  };
  recordWorker w(loop.Poster());
  w.Ask(job(1, true));
  {
    std::unique_lock lock(mu);
    cv.wait(lock, [&] { return started; });
  }
  w.Ask(job(2, false));
  w.Ask(job(3, false));
  {
    std::lock_guard lock(mu);
    go = true;
  }
  cv.notify_all();
  ASSERT_TRUE(loop.RunUntil([&] { return ran.size() == 2; }, "two answers"));
  EXPECT_EQ(ran, (std::vector<int>{1, 3}));
  // Nothing more comes of the replaced job.
  w.Ask(job(4, false));
  ASSERT_TRUE(loop.RunUntil([&] { return ran.size() == 3; }, "the last answer"));
  EXPECT_EQ(ran, (std::vector<int>{1, 3, 4}));
}

// The shop with its phone run landed; its tablet run is left in tmp/runs.
std::string phoneShop(const base::testing::TempDir& tmp) { return testing::LandShop(tmp, {"wph"}, "looks"); }

// Lands the tablet run into the open project and waits for the view to show it.
void landTablet(ShellHarness& h, const base::testing::TempDir& tmp, const std::string& repo, app::Project& p) {
  auto q = base::testing::ShellQuote;
  auto landed = base::testing::Run(TANDREL_PROGRAM " ingest --project " + q(repo) + " " + q(tmp / "runs/wtb") +
                                   " >/dev/null 2>&1 && echo landed");
  ASSERT_EQ(landed.Stdout, "landed\n");
  const size_t before = p.map().LooksOffered().size();
  p.reload();
  ASSERT_TRUE(h.loop().RunUntil([&] { return p.map().LooksOffered().size() > before && !p.map().MapLaying(); },
                                "the tablet's frames in the view"));
}

std::vector<std::string> lookNames(const std::vector<app::OfferedLook>& offered) {
  std::vector<std::string> out;
  for (const auto& o : offered) out.push_back(o.Look.Name() + (o.Captured ? "" : " (not captured)"));
  return out;
}

TEST_F(ShellTest, TheMenusOfferedLooksFollowTheDataAndOnlyTheCurrentSnapshotsAreInstalled) {
  std::string repo = phoneShop(tmp_);
  ShellHarness h(tmp_);
  auto p = testing::OpenMap(h, repo);
  const auto phoneOnly = lookNames(p->map().LooksOffered());
  ASSERT_EQ(phoneOnly.size(), 1u);
  EXPECT_EQ(lookNames(h.app().facts().offered), phoneOnly);
  const int shownKey = h.app().Menus().LooksOffered;

  landTablet(h, tmp_, repo, *p);
  const auto both = lookNames(p->map().LooksOffered());
  ASSERT_EQ(both.size(), 2u);
  // Asked for at one version, answered after a newer one: dropped, and the
  // last installed looks stay until the newer version's come.
  h.app().Menus();
  ++p->Version;
  ASSERT_TRUE(h.loop().RunUntil([&] { return !h.app().looksPending(); }, "the answer"));
  EXPECT_EQ(lookNames(h.app().facts().offered), phoneOnly);
  h.Frame();
  EXPECT_EQ(lookNames(h.app().facts().offered), both);
  EXPECT_NE(h.app().Menus().LooksOffered, shownKey);
  // The menu's rows read them.
  auto rows = h.ws().mapFace().lookCommands("", h.app().Menus());
  std::vector<std::string> mapAs;
  for (const auto& r : rows[0].Sub)
    if (!r.Separator) mapAs.push_back(r.Title);
  EXPECT_EQ(mapAs, (std::vector<std::string>{"Default Device", both[0], both[1]}));

  // Another project shows none of these while its own are made.
  h.app().CloseProject();
  ASSERT_TRUE(testing::DrawUntil(h, [&] { return !h.app().ctl().Project(); }, "the close"));
  std::string empty = tmp_ / "empty";
  std::filesystem::create_directories(empty);
  gitx::testing::Sh(empty, "git init -q . && printf 'other\\n' > b.txt && git add -A && git commit -qm other");
  ASSERT_TRUE(h.Open(empty));
  ASSERT_NE(h.app().ctl().Project().get(), p.get());
  EXPECT_TRUE(h.app().facts().offered.empty());
}

struct routeSummary {
  std::string route, key;
  int frames = 0, journeys = 0;
  bool operator==(const routeSummary&) const = default;
};

std::vector<routeSummary> summary(const std::vector<sidebar::ScreenRoute>& routes) {
  std::vector<routeSummary> out;
  for (const auto& r : routes)
    for (const auto& k : r.Keys) out.push_back({r.Route, k.Key, k.Frames, k.Journeys});
  return out;
}

TEST_F(ShellTest, TheScreensTabsRoutesAreMadeWhileItShowsAndFollowTheData) {
  std::string repo = phoneShop(tmp_);
  ShellHarness h(tmp_);
  auto p = testing::OpenMap(h, repo);
  auto& ws = h.ws();
  // On the Journeys tab no route is made.
  EXPECT_TRUE(h.mapPanes().side.data.Screens.empty());

  ws.mapFace().sidebarState().Tab = sidebar::kScreens;
  h.Frame();
  const auto phone = summary(h.mapPanes().side.data.Screens);
  ASSERT_FALSE(phone.empty());
  EXPECT_EQ(phone, summary(screenRoutes(*p->Snapshot().View)));

  // A new version while the tab shows: made again from the new view.
  landTablet(h, tmp_, repo, *p);
  h.Frame();
  const auto both = summary(h.mapPanes().side.data.Screens);
  EXPECT_EQ(both, summary(screenRoutes(*p->Snapshot().View)));
  EXPECT_NE(both, phone);

  // Back on the Journeys tab, a new version makes none.
  ws.mapFace().sidebarState().Tab = sidebar::kJourneys;
  ++p->Version;
  h.Frame();
  EXPECT_TRUE(h.mapPanes().side.data.Screens.empty());
  ws.mapFace().sidebarState().Tab = sidebar::kScreens;
  h.Frame();
  EXPECT_EQ(summary(h.mapPanes().side.data.Screens), both);
}

}  // namespace
}  // namespace tandrel::ui::shell
