#include "ui/shell/window/app.h"

#include <gtest/gtest.h>

#include <future>
#include <mutex>
#include <thread>

#include "app/capture/capture_setup.h"
#include "app/testing/fixtures.h"
#include "app/testing/held_write.h"
#include "gitx/testing/test_repo.h"
#include "ui/shell/testing/harness.h"
#include "ui/shell/testing/shop.h"
#include "ui/shell/window/capture_face.h"
#include "ui/shell/window/tables.h"
#include "ui/shell/window/workspace.h"

namespace tandrel::ui::shell {
namespace {

using namespace std::chrono_literals;
using testing::ShellHarness;
using testing::ShellTest;

TEST_F(ShellTest, PostsBeforeThePosterArriveInQueueOrder) {
  ShellHarness h(tmp_, {}, /*post=*/false);
  std::mutex mu;
  int ticket = 0;
  std::vector<int> ran;
  {
    std::vector<std::jthread> threads;
    for (int t = 0; t < 8; ++t)
      threads.emplace_back([&] {
        for (int i = 0; i < 50; ++i) {
          std::lock_guard lock(mu);  // queue order is ticket order
          int n = ticket++;
          h.app().post([&ran, n] { ran.push_back(n); });
        }
      });
  }
  std::vector<int> handed;  // -1: a closure not of this test (the look at recents)
  h.app().SetPost([&](app::Closure f) {
    size_t before = ran.size();
    f();
    handed.push_back(ran.size() > before ? ran.back() : -1);
  });
  // New's look at the recent projects and the start page's first look came first.
  ASSERT_EQ(handed.size(), 402u);
  EXPECT_EQ(handed[0], -1);
  EXPECT_EQ(handed[1], -1);
  for (int i = 0; i < 400; ++i) EXPECT_EQ(handed[i + 2], i);
}

TEST_F(ShellTest, PostsDuringSetPostKeepEachThreadsOrder) {
  ShellHarness h(tmp_, {}, /*post=*/false);
  std::mutex mu;
  std::vector<std::pair<int, int>> got;
  auto poster = [&](app::Closure f) {
    std::lock_guard lock(mu);
    f();
  };
  std::atomic<bool> go{false};
  {
    std::vector<std::jthread> threads;
    for (int t = 0; t < 8; ++t)
      threads.emplace_back([&, t] {
        while (!go.load()) std::this_thread::yield();
        for (int i = 0; i < 200; ++i) h.app().post([&got, t, i] { got.emplace_back(t, i); });
      });
    go = true;
    h.app().SetPost(poster);
  }
  ASSERT_EQ(got.size(), 1600u);
  std::vector<int> next(8, 0);
  for (auto [t, i] : got) EXPECT_EQ(i, next[t]++) << "thread " << t;
}

TEST_F(ShellTest, PostsAfterShutdownAreDropped) {
  ShellHarness h(tmp_);
  h.app().Shutdown();
  bool ran = false;
  h.app().post([&] { ran = true; });
  h.loop().RunUntilIdle();
  EXPECT_FALSE(ran);
}

TEST_F(ShellTest, CloseBeforeThePosterClosesAtOnce) {
  ShellHarness early(tmp_, {}, /*post=*/false);
  int blurs = 0;
  early.app().Close();
  EXPECT_TRUE(early.ws().closed());

  Options opts;
  opts.Blur = [&] { ++blurs; };
  ShellHarness h(tmp_, std::move(opts));
  h.app().Close();
  EXPECT_FALSE(h.ws().closed());
  EXPECT_EQ(blurs, 0);
  h.loop().RunUntilIdle();
  EXPECT_TRUE(h.ws().closed());
  EXPECT_EQ(blurs, 1);
}

TEST_F(ShellTest, OneFolderDialogAtATime) {
  std::promise<std::string> answer;
  auto future = answer.get_future().share();
  std::atomic<int> asked{0};
  Options opts;
  opts.ChooseFolder = [&, future] {
    ++asked;
    return future.get();
  };
  ShellHarness h(tmp_, std::move(opts));
  h.app().OpenProject();
  EXPECT_TRUE(h.app().choosing());
  EXPECT_TRUE(h.app().SheetShowing());
  h.app().OpenProject();  // dropped, not queued
  answer.set_value("");
  ASSERT_TRUE(h.loop().RunUntil([&] { return !h.app().choosing(); }, "the answer"));
  EXPECT_EQ(asked.load(), 1);
  EXPECT_TRUE(h.app().ctl().Opening.empty());
  EXPECT_EQ(h.app().ctl().Project(), nullptr);
}

TEST_F(ShellTest, AChosenFolderOpensAfterTheDialogEnds) {
  std::string repo = tmp_ / "shop";
  app::testing::MakeRepo(repo);
  Options opts;
  opts.ChooseFolder = [repo] { return repo; };
  ShellHarness h(tmp_, std::move(opts));
  h.app().OpenProject();
  ASSERT_TRUE(h.loop().RunUntil([&] { return !h.app().choosing(); }, "the answer"));
  // The answer cleared the flag in the same turn that started the open.
  EXPECT_FALSE(h.app().ctl().Opening.empty());
  ASSERT_TRUE(h.loop().RunUntil([&] { return h.app().ctl().Project() != nullptr; }, "the open"));
}

TEST_F(ShellTest, HostIsToldAfterTheFrameOncePerChange) {
  std::vector<std::string> told;
  ShellHarness* hp = nullptr;
  Options opts;
  opts.OnMenu = [&] {
    EXPECT_FALSE(hp->building());
    told.push_back("menu");
  };
  opts.OnTitle = [&](std::string_view t) {
    EXPECT_FALSE(hp->building());
    told.push_back("title " + std::string(t));
  };
  opts.OnProject = [&](bool open) {
    EXPECT_FALSE(hp->building());
    told.push_back(open ? "open" : "closed");
  };
  ShellHarness h(tmp_, std::move(opts));
  hp = &h;
  h.Frame();
  h.Frame();
  h.Frame();
  // The host starts from no project and an empty menu: only the title is new.
  EXPECT_EQ(told, (std::vector<std::string>{"title Tandrel"}));

  std::string repo = tmp_ / "shop";
  app::testing::MakeRepo(repo);
  told.clear();
  ASSERT_TRUE(h.Open(repo));
  h.Frame();
  ASSERT_GE(told.size(), 3u);
  EXPECT_EQ(told[0], "menu");
  EXPECT_EQ(told[1], "title shop");
  EXPECT_EQ(told[2], "open");
  // A project whose name is empty is titled as none (after the frame whose
  // layout settles whether the focused pane can be split).
  h.Frame();
  told.clear();
  h.app().ctl().Project()->Name.clear();
  h.Frame();
  h.Frame();
  EXPECT_EQ(told, (std::vector<std::string>{"title Tandrel"}));
}

TEST_F(ShellTest, WindowCommandsKeepTheirGuards) {
  ShellHarness h(tmp_);
  auto& a = h.app();
  // Map Only needs the canvas, so a project.
  a.TogglePanels();
  EXPECT_FALSE(a.panelsHidden);

  std::string repo = tmp_ / "shop";
  app::testing::MakeRepo(repo);
  ASSERT_TRUE(h.Open(repo));
  a.TogglePanels();
  EXPECT_TRUE(a.panelsHidden);
  a.ToggleSidebar();  // shows everything again
  EXPECT_FALSE(a.panelsHidden);
  EXPECT_FALSE(a.sidebarHidden);
  a.ShowAddAgent();  // a sheet is up: Map Only waits
  a.TogglePanels();
  EXPECT_FALSE(a.panelsHidden);
}

TEST_F(ShellTest, ShortcutsFireOncePerPress) {
  // The command palette toggles: a held key that fired again would close it.
  ShellHarness h(tmp_);
  h.Frame();
  fw::KeyEvent k{true, "P", 0, fw::kCtrl | fw::kShift, false};
  h.ui().tree().Key(k);
  EXPECT_TRUE(h.app().palette.Showing());
  k.repeat = true;
  for (int i = 0; i < 60; ++i) h.ui().tree().Key(k);
  h.Frame();
  EXPECT_TRUE(h.app().palette.Showing());
  EXPECT_EQ(h.app().palette.kind, palette::kCommands);
}

TEST_F(ShellTest, NoticesGoByThemselves) {
  std::string repo = tmp_ / "shop";
  app::testing::MakeRepo(repo);
  ShellHarness h(tmp_);
  ASSERT_TRUE(h.Open(repo));
  struct Case {
    bool action;
    std::chrono::milliseconds gone;
  };
  for (const Case c : {Case{false, 6s}, Case{true, 10s}}) {
    SCOPED_TRACE(c.action ? "with an action" : "plain");
    if (c.action) h.ws().sayWith("Undo", [] {}, "%s", "Link copied");
    else h.ws().say("%s", "Link copied");
    h.Frame();
    ASSERT_TRUE(h.ui().Find("canvas-notice"));
    // A project whose capture needs setting up shows its set-up page in the
    // map pane, which hosts the notice.
    EXPECT_EQ(h.ws().noticeHost(), "map");
    EXPECT_EQ(h.ui().Find("notice-action").has_value(), c.action);
    // The frame asks to be drawn again when the time is up.
    auto again = h.ui().tree().RebuildAfterMs();
    ASSERT_TRUE(again);
    EXPECT_NEAR(*again, double(std::chrono::duration_cast<std::chrono::milliseconds>(c.gone).count()) - 16, 20);
    h.Advance(c.gone - 1s);
    EXPECT_TRUE(h.ui().Find("canvas-notice"));
    h.Advance(1s);
    EXPECT_FALSE(h.ui().Find("canvas-notice"));
  }
  // A plain say after sayWith drops the action and the help.
  h.ws().sayWith("Undo", [] {}, "%s", "one");
  h.ws().noticeHelp = "help";
  h.ws().say("%s", "two");
  EXPECT_FALSE(h.ws().noticeAct);
  EXPECT_EQ(h.ws().noticeHelp, "");
  EXPECT_EQ(h.ws().noticeFor(), 6s);
}

// Every notice draws all its words, at any width; a model error that tells
// the person what was kept becomes a notice that stays, with a Dismiss
// button, until dismissed.
TEST_F(ShellTest, ANoticeShowsAllItsWordsAndAKeptOneStaysUntilDismissed) {
  const std::string words =
      "Couldn't join the session: The connection to the server at 127.0.0.1:44741 was lost while the project was "
      "opening. Your edits waiting to be sent are kept and go out when you join this session again.";
  struct Case {
    fw::Size size;
    int lines;  // what the words take at the bubble's width
  };
  for (const Case c : {Case{{1440, 900}, 2}, Case{{800, 560}, 3}}) {
    const fw::Size size = c.size;
    SCOPED_TRACE(size.w);
    std::string repo = tmp_ / ("shop-" + std::to_string(int(size.w)));
    app::testing::MakeRepo(repo);
    ShellHarness h(tmp_, {}, true, size);
    ASSERT_TRUE(h.Open(repo));
    // The Dismiss button as a short kept notice draws it, with room to spare.
    h.ws().sayKept("Kept.");
    h.Frame();
    auto roomy = h.ui().Find("notice-action");
    ASSERT_TRUE(roomy);
    h.ws().notice.clear();
    h.app().ctl().Err = words;
    h.app().ctl().ErrStays = true;
    h.Frame();
    h.Frame();
    EXPECT_FALSE(h.app().ctl().ErrStays);
    auto shown = h.ui().Find("notice-words");
    auto bubble = h.ui().Find("canvas-notice");
    ASSERT_TRUE(shown && bubble);
    EXPECT_EQ(shown->text, words);
    // Each line the words need is drawn (12 px text, lines of 13 px at least).
    EXPECT_GE(shown->bounds.h, c.lines * 13.0f) << shown->bounds.w;
    EXPECT_LE(shown->bounds.y + shown->bounds.h, bubble->bounds.y + bubble->bounds.h);
    EXPECT_GE(bubble->bounds.y, 0);
    auto dismiss = h.ui().Find("notice-action");
    ASSERT_TRUE(dismiss);
    // Whole beside the long words: the words take the room, not the button.
    EXPECT_NEAR(dismiss->bounds.w, roomy->bounds.w, 0.5);
    EXPECT_NEAR(dismiss->bounds.h, roomy->bounds.h, 0.5);
    EXPECT_LE(dismiss->bounds.x + dismiss->bounds.w, bubble->bounds.x + bubble->bounds.w);
    h.Advance(std::chrono::minutes(10));
    ASSERT_TRUE(h.ui().Find("canvas-notice"));
    h.ui().ClickAt(dismiss->bounds.Center());
    EXPECT_TRUE(h.ws().notice.empty());
    h.Advance(std::chrono::seconds(1));  // the bubble's way out
    EXPECT_FALSE(h.ui().Find("canvas-notice"));
    // The next plain notice goes by itself again.
    h.ws().say("%s", "Link copied");
    h.Advance(std::chrono::seconds(6));
    EXPECT_FALSE(h.ui().Find("canvas-notice"));
  }
}

// A long notice over the map stands clear of the map's zoom pill at its
// bottom left.
TEST_F(ShellTest, ANoticeLeavesTheZoomPillClear) {
  ShellHarness h(tmp_);
  ASSERT_TRUE(h.Open(testing::LandShop(tmp_, {"and1"})));
  ASSERT_TRUE(testing::WaitForMap(h));
  for (const std::string_view words :
       {"Link copied", "Edits you made earlier in this room wait unsent in its saved copy, which is in use or couldn't "
                       "be opened. Tandrel will send them when you join this room again once that copy is free."}) {
    SCOPED_TRACE(words);
    h.ws().say("%s", std::string(words));
    h.Frame();
    h.Frame();
    auto zoom = h.ui().Find("tandrel-hud-glass");
    auto notice = h.ui().Find("canvas-notice");
    ASSERT_TRUE(zoom && notice);
    const fw::Rect a = zoom->bounds, b = notice->bounds;
    const bool overlap = a.x < b.x + b.w && b.x < a.x + a.w && a.y < b.y + b.h && b.y < a.y + a.h;
    EXPECT_FALSE(overlap) << "zoom " << a.x << "," << a.y << " " << a.w << "x" << a.h << "; notice " << b.x << ","
                          << b.y << " " << b.w << "x" << b.h;
  }
}

TEST_F(ShellTest, ModelErrorsBecomeNoticesOnce) {
  std::string repo = tmp_ / "shop";
  app::testing::MakeRepo(repo);
  ShellHarness h(tmp_);
  ASSERT_TRUE(h.Open(repo));
  struct Case {
    std::string err, detail, notice, help;
  };
  const Case cases[] = {
      {"Could not read the map\nThe file is locked.", "", "", "The file is locked."},
      {"Git failed\nexit status 128", "fatal: not a git repository", "Git failed", "fatal: not a git repository"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.err);
    h.app().ctl().Err = c.err;
    h.app().ctl().ErrDetail = c.detail;
    h.Frame();
    if (!c.notice.empty()) {
      EXPECT_EQ(h.ws().notice, c.notice);
    }
    EXPECT_FALSE(h.ws().notice.empty());
    EXPECT_EQ(h.ws().noticeHelp, c.help);
    EXPECT_EQ(h.app().ctl().Err, "");
    EXPECT_EQ(h.app().ctl().ErrDetail, "");
    h.ws().notice = "kept";
    h.Frame();
    EXPECT_EQ(h.ws().notice, "kept");  // once
  }
  h.app().ctl().Project()->Err = "The store is busy";
  h.Frame();
  EXPECT_FALSE(h.ws().notice.empty());
  EXPECT_NE(h.ws().notice, "kept");
  EXPECT_EQ(h.app().ctl().Project()->Err, "");
}

TEST(Tables, SetOnceAtStart) {
  const std::pair<std::string, std::string> versions[] = {
      {"Tandrel 1.2.3 (build 7)", "1.2.3"}, {"v10", ""}, {"0.9 and 2.0", "0.9"}, {"", ""}};
  for (const auto& [text, want] : versions) EXPECT_EQ(versionIn(text), want) << text;
  EXPECT_EQ(scaleName("ink"), "Text colors");
  EXPECT_EQ(scaleName("nope"), "");
  ASSERT_EQ(ringParts().size(), 4u);
  EXPECT_EQ(ringParts()[1].words, "completed");
  EXPECT_EQ(ringParts()[2].words, "with agent");
  EXPECT_EQ(ringParts()[0].tone, 5);
  EXPECT_EQ(defaultTaskColumns()[2].Status, "needs_review");
}

TEST(Sentences, Joins) {
  EXPECT_EQ(sentences({}), "");
  EXPECT_EQ(sentences({"One"}), "One");
  EXPECT_EQ(sentences({"One", "Two"}), "One. Two.");
  EXPECT_EQ(sentences({"One", "Two."}), "One. Two.");
}

TEST_F(ShellTest, ProjectsResetOnceAndKeepTheirTiling) {
  std::string one = tmp_ / "one", two = tmp_ / "two";
  app::testing::MakeRepo(one);
  // Its own history, so its own settings.
  std::filesystem::create_directories(two);
  gitx::testing::Sh(two, "git init -q . && echo other > b.txt && git add -A && git commit -qm other");
  ShellHarness h(tmp_);
  ASSERT_TRUE(h.Open(one));
  // A project without journeys whose capture needs setting up opens on the
  // set-up page, which stands in the map pane: no plan is zoomed over it.
  EXPECT_EQ(h.ws().tiles.Zoomed, "");
  EXPECT_FALSE(h.ws().tiles.has("plan"));
  EXPECT_TRUE(h.ws().capture().setupShows(*h.app().ctl().Project(), "map"));
  h.ws().choosePane("map");
  h.Frame();
  h.ws().splitPane("map", false);
  h.Frame();
  ASSERT_TRUE(h.ws().tiles.has("p1"));
  h.ws().sideTab = "screens";
  h.ws().selected = "frame-1";
  auto files = h.ws().files;
  int resets = h.ws().resets;

  ASSERT_TRUE(h.Open(two));
  EXPECT_EQ(h.ws().resets, resets + 1);
  EXPECT_EQ(h.ws().selected, "");
  EXPECT_EQ(h.ws().sideTab, "screens");
  EXPECT_FALSE(h.ws().tiles.has("p1"));
  EXPECT_TRUE(h.ws().releaser.running());
  // Readers of the old project's pictures find none.
  auto pic = files->screenPicture("abc", 1 << 20);
  ASSERT_FALSE(pic);
  EXPECT_EQ(pic.error().Message(), "no project is open");

  ASSERT_TRUE(h.Open(one));
  EXPECT_TRUE(h.ws().tiles.has("p1"));
  EXPECT_EQ(h.ws().tiles.Focus, "p1");
  // The canvas pane's canvas took the keys.
  EXPECT_EQ(h.ws().keysTo, "");
  h.Frame();
  const fw::Node* focused = h.ui().tree().FocusedNode();
  ASSERT_TRUE(focused);
  EXPECT_EQ(focused->key.text(), "tandrel-canvas");
  const fw::Node* up = focused;
  while (up && up->key.text() != "pane-p1") up = up->parent;
  EXPECT_TRUE(up) << "the focused canvas is p1's";
  EXPECT_EQ(h.ws().resets, resets + 2);

  h.app().CloseProject();
  h.Frame();
  ASSERT_TRUE(h.Open(one));
  EXPECT_TRUE(h.ws().tiles.has("p1"));
  EXPECT_EQ(h.ws().tiles.Focus, "p1");
}

TEST_F(ShellTest, AProjectPastItsSetUpWithoutJourneysOpensOnItsPlan) {
  std::string repo = tmp_ / "shop";
  app::testing::MakeRepo(repo);
  ShellHarness h(tmp_);
  ASSERT_TRUE(h.Open(repo));
  h.app().ctl().Project()->captureSetup().SkipSetup();
  h.app().CloseProject();
  h.Frame();
  ASSERT_TRUE(h.Open(repo));
  EXPECT_EQ(h.ws().tiles.Zoomed, "plan");
  EXPECT_EQ(h.ws().tiles.Focus, "plan");
}

TEST_F(ShellTest, NoReleaseWithoutAProject) {
  ShellHarness h(tmp_);
  h.ws().reset();
  EXPECT_FALSE(h.ws().releaser.running());
}

TEST_F(ShellTest, ShutdownKeepsItsLimit) {
  std::string repo = tmp_ / "shop";
  app::testing::MakeRepo(repo);
  ShellHarness h(tmp_);
  ASSERT_TRUE(h.Open(repo));
  app::testing::HeldWrite held(*h.app().ctl().Project()->Store());
  int waiting = h.clock().Waiting();
  std::atomic<bool> done{false}, earlyEnd{false};
  // The shutdown runs on the UI thread; time passes on another.
  std::jthread time([&] {
    // The limit is the only timer the shutdown adds.
    while (h.clock().Waiting() <= waiting && !done.load()) std::this_thread::yield();
    h.clock().Advance(7s);
    earlyEnd = done.load();
    h.clock().Advance(1s);
  });
  h.app().Shutdown();
  done = true;
  time.join();
  EXPECT_FALSE(earlyEnd.load());
  held.release.Raise();
}

// A run pane kept in the tiling from an earlier opening follows a run that
// this opening's run book does not hold: the pane goes, the rest stays.
TEST_F(ShellTest, ARunPaneOfAnEarlierOpeningIsDroppedOnReopen) {
  std::string repo = testing::LandShop(tmp_, {"and1"});
  ShellHarness h(tmp_);
  ASSERT_TRUE(h.Open(repo));
  auto p = testing::WaitForMap(h);
  h.ws().tiles.split("map", true, {"", "session", "run-earlier", false});
  h.ws().tiles.split("map", false, {"", "tasks", "all", false});
  h.ws().saveTiles(*p);
  h.app().CloseProject();
  p.reset();
  ASSERT_TRUE(testing::DrawUntil(
      h, [&] { return !h.app().ctl().Project(); }, "the close"));

  h.Advance(std::chrono::seconds(1));  // the reopened project's snapshot is a new one
  ASSERT_TRUE(h.Open(repo));
  p = testing::WaitForMap(h);
  h.Frame();
  int sessions = 0, tasks = 0;
  for (const auto& s : h.ws().tiles.Panes) {
    sessions += s.Kind == "session";
    tasks += s.Kind == "tasks";
  }
  EXPECT_EQ(sessions, 0);
  EXPECT_EQ(tasks, 1) << "the other restored pane stays";
  EXPECT_FALSE(h.ui().Find("session-box"));
}

}  // namespace
}  // namespace tandrel::ui::shell
