/*
 * Checks the screen menu from its rules up to its effects. The first tests call the free functions
 * directly; the others land fixture runs in a temporary repository, open its map in a shell
 * harness and read menus or the drawn node tree. Choosing a row or clicking changes the workspace,
 * and later steps in the same test rely on that state, so their order matters.
 */
#include "ui/shell/map/screen_menu.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "app/map/map_ops.h"
#include "app/root/words.h"
#include "app/testing/fixtures.h"
#include "base/testing/programs.h"
#include "ui/fw/testing/harness.h"
#include "ui/shell/map/frame_actions.h"
#include "ui/shell/map/map_panes.h"
#include "ui/shell/testing/harness.h"
#include "ui/shell/testing/shop.h"

namespace tandrel::ui::shell {
namespace {

using testing::ShellHarness;
using testing::ShellTest;

// Gives the first item with that title, or null. The pointer leads into the menu's own items, so
// it is good only while that menu lives and gains no rows.
const fw::MenuItem* itemOf(const fw::Menu& m, std::string_view title) {
  for (const auto& it : m.items())
    if (it.title == title) return &it;
  return nullptr;
}

bool has(const std::vector<std::string>& v, std::string_view s) { return std::find(v.begin(), v.end(), s) != v.end(); }

TEST(ScreenMenu, LiveCandidates) {
  // Platforms are compared whole, not by prefix, so "ios-presentation" with fixture data is
  // refused although "ios" passes. The data source counts per platform: "local-core" passes for
  // web and fails for android.
  struct Case {
    std::string platform, data;
    bool candidate;
  } cases[] = {
      {"android", "fixture", true},   {"ios", "fixture", true},         {"web", "fixture", true},
      {"web", "local-core", true},    {"android", "local-core", false}, {"web", "staging", false},
      {"ios-presentation", "fixture", false}, {"", "fixture", false},
  };
  for (const auto& c : cases) {
    app::MapFrame f;
    f.Platform = c.platform;
    f.Data = c.data;
    EXPECT_EQ(liveCandidate(f), c.candidate) << c.platform << " " << c.data;
  }
}

TEST(ScreenMenu, PlainItemsShowTheirNote) {
  fw::Menu m;
  plainMenuItem(m, "Off", "Why it is off", true);
  plainMenuItem(m, "On", "What it does", false);
  plainMenuItem(m, "Bare", "", false);
  ASSERT_EQ(m.items().size(), 3u);
  EXPECT_TRUE(m.items()[0].disabled);
  EXPECT_EQ(m.items()[0].note, "Why it is off");
  EXPECT_FALSE(m.items()[1].disabled);
  EXPECT_EQ(m.items()[1].note, "");
  EXPECT_EQ(m.items()[1].native.tooltip, "What it does");
  // An empty note on an enabled item sets no tooltip at all.
  EXPECT_EQ(m.items()[2].native.tooltip, "");
}

// A captured screen's menu offers comment, Live and board rows by what runs
// on it, and none of them in the demo.
TEST_F(ShellTest, AScreensMenuOffersCommentLiveAndBoardRowsByWhatRuns) {
  std::string repo = testing::LandShop(tmp_, {"and1", "web1"});
  ShellHarness h(tmp_);
  auto p = testing::OpenMap(h, repo);
  auto& ws = h.ws();
  ASSERT_TRUE(ws.mapCanvas && ws.mapCanvas->cv);
  canvas::Canvas& cv = *ws.mapCanvas->cv;
  // The frame has to satisfy every row the cases expect: an android platform for Live, a journey
  // and no Reference flag for Open Journey in New Pane. The first match is copied, so it outlasts
  // the snapshot it came from.
  app::MapFrame screen;
  for (const auto& f : p->Snapshot().Map->Frames)
    if (!f.Card && !f.FrameID.empty() && f.Platform == "android" && !f.Journey.empty() && !f.Reference) {
      screen = f;
      break;
    }
  // An empty ID means the loop matched nothing, and the cases below would then test a blank frame.
  ASSERT_FALSE(screen.ID.empty());
  ASSERT_TRUE(liveCandidate(screen)) << screen.Data;
  // Differs from screen in Data alone, so a missing Start Live row can only come from
  // liveCandidate.
  app::MapFrame staging = screen;
  staging.Data = "staging";
  // A reference to the seam itself, so assigning to it in a case changes what screenMenu reads on
  // its next call.
  auto& liveOn = ws.mapPanes().live.liveOn;
  struct Case {
    const char* name;
    std::function<void()> set, undo;
    const app::MapFrame* frame;
    std::vector<std::string> offered, absent;
  } cases[] = {
      {"a fixture capture", [] {}, [] {}, &screen,
       {"Add Comment Here", "Start Live", "Open Screen in New Pane", "Open Journey in New Pane"},
       {"Stop and Comment", "Stop Live", "Open Recorded Screen in New Pane"}},
      {"live on this frame",
       [&] { liveOn = [&] { return std::pair<std::string, std::string>{"map", screen.ID}; }; },
       [&] { liveOn = nullptr; }, &screen,
       {"Stop and Comment", "Stop Live", "Open Recorded Screen in New Pane"},
       {"Add Comment Here", "Start Live", "Open Screen in New Pane"}},
      {"live on another pane",
       [&] { liveOn = [&] { return std::pair<std::string, std::string>{"pane-2", screen.ID}; }; },
       [&] { liveOn = nullptr; }, &screen, {"Add Comment Here", "Start Live", "Open Screen in New Pane"},
       {"Stop and Comment", "Stop Live"}},
      {"another data source", [] {}, [] {}, &staging, {"Add Comment Here", "Open Screen in New Pane"},
       {"Start Live", "Stop Live"}},
      {"the demo", [&] { p->Demo = true; }, [&] { p->Demo = false; }, &screen,
       {"Open Screen in New Pane", "Open Journey in New Pane"},
       {"Add Comment Here", "Start Live", "Stop and Comment"}},
  };
  // All cases share one workspace and project, so each puts its change in place, builds a fresh
  // menu and then undoes the change before the next case starts.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    c.set();
    fw::Menu m;
    ws.mapPanes().menus.screenMenu(*p, m, "map", cv, *c.frame, 10, 10);
    auto titles = testing::MenuTitles(m);
    for (const auto& t : c.offered) EXPECT_TRUE(has(titles, t)) << t << " in " << ::testing::PrintToString(titles);
    for (const auto& t : c.absent) EXPECT_FALSE(has(titles, t)) << t << " in " << ::testing::PrintToString(titles);
    // The rows that open it elsewhere come last, after a separator.
    auto sep = std::find(titles.rbegin(), titles.rend(), "—");
    ASSERT_NE(sep, titles.rend());
    // base() of a reverse iterator points one past the element found. With titles ending "—",
    // "Open Screen in New Pane", the search stops at the separator and after is the Open row.
    auto after = sep.base();
    EXPECT_TRUE(after != titles.end() && after->starts_with("Open ")) << ::testing::PrintToString(titles);
    // The "map" pane is no board, so Demo alone decides whether these rows appear. "Add Comment
    // Here" does not start with "Add to" and is not counted.
    bool boardRow = std::any_of(titles.begin(), titles.end(), [](const std::string& t) { return t.starts_with("Add to"); });
    EXPECT_EQ(boardRow, !p->Demo) << ::testing::PrintToString(titles);
    c.undo();
  }
}

// Its rows do their jobs: a comment composed at the point (once), Live
// refused with the reason under its label, and the screen in a pane.
TEST_F(ShellTest, AScreensMenuRowsDoTheirJobs) {
  std::string repo = testing::LandShop(tmp_, {"and1"});
  ShellHarness h(tmp_);
  auto p = testing::OpenMap(h, repo);
  auto& ws = h.ws();
  ASSERT_TRUE(ws.mapCanvas && ws.mapCanvas->cv);
  canvas::Canvas& cv = *ws.mapCanvas->cv;
  app::MapFrame screen;
  for (const auto& f : p->Snapshot().Map->Frames)
    if (!f.Card && !f.FrameID.empty()) {
      screen = f;
      break;
    }
  ASSERT_FALSE(screen.ID.empty());
  auto [on, r] = cv.FrameOnScreen(screen.ID);
  ASSERT_TRUE(on);
  // The middle of the frame as drawn: with X 100 and W 300, x is 250.
  double x = r.X + r.W / 2, y = r.Y + r.H / 2;

  fw::Menu first;
  ws.mapPanes().menus.screenMenu(*p, first, "map", cv, screen, x, y);
  const fw::MenuItem* comment = itemOf(first, "Add Comment Here");
  ASSERT_TRUE(comment && comment->on_choose);
  // Runs the handler directly, without drawing the menu. It compares the canvas now named "map"
  // with the one the menu was built for, so both must be the same object for a comment to begin.
  comment->on_choose();
  h.Frame();
  EXPECT_TRUE(cv.Composing());
  EXPECT_TRUE(ws.notice.empty()) << ws.notice;
  h.Frame();
  h.Frame();
  // Leaves a draft open and unsaved, which is the state the second menu is built against.
  h.ui().Type("Broken button");
  h.Frame();

  // While one is being written, Live says why not and a second comment is
  // refused on the notice line.
  fw::Menu second;
  // The reason for refusing Live is worked out while the menu is built, so the first menu would
  // still offer it. A new one is needed to see the draft's effect.
  ws.mapPanes().menus.screenMenu(*p, second, "map", cv, screen, x, y);
  const fw::MenuItem* start = itemOf(second, "Start Live");
  ASSERT_TRUE(start);
  EXPECT_TRUE(start->disabled);
  EXPECT_EQ(start->note, kComposingLive);
  comment = itemOf(second, "Add Comment Here");
  ASSERT_TRUE(comment && comment->on_choose);
  comment->on_choose();
  EXPECT_EQ(ws.notice, "Add or close the comment being written first");

  // The draft is still open here: it holds back Live and a second comment, but not opening panes.
  const fw::MenuItem* open = itemOf(second, "Open Screen in New Pane");
  ASSERT_TRUE(open && open->on_choose);
  open->on_choose();
  h.Frame();
  bool opened = false;
  // The pane's subject is the FrameID, which is what the row passes on, and not the map frame's
  // ID.
  for (const auto& s : ws.tiles.Panes) opened = opened || (s.Kind == "screen" && s.Subject == screen.FrameID);
  EXPECT_TRUE(opened);
}

// The map toolbar's Server Calls switch shows only where steps called a
// server, in one map pane's header, and leads to the server-calls map.
TEST_F(ShellTest, TheMapToolbarIsAbsentWithoutServerCalls) {
  std::string repo = testing::LandShop(tmp_, {"and1"});
  ShellHarness h(tmp_);
  auto p = testing::OpenMap(h, repo);
  ASSERT_FALSE(p->Snapshot().CallsServer());
  // actionsPane() names "map" even with nothing to show, so the missing toolbar comes from the
  // data and not from the lack of a pane to hold it. Finding the title below proves that the
  // header itself was drawn.
  EXPECT_EQ(h.ws().mapPanes().actions.actionsPane(), "map");
  EXPECT_TRUE(h.ui().tree().Find("canvas-title"));
  EXPECT_FALSE(h.ui().tree().Find("map-actions"));
  EXPECT_FALSE(h.ui().tree().Find("server-calls"));
}

TEST_F(ShellTest, TheMapToolbarShowsServerCallsInOneHeaderAndLeadsToThem) {
  auto q = base::testing::ShellQuote;
  std::string server = tmp_ / "api";
  app::testing::MakeRepo(server);
  std::string client = tmp_ / "client";
  app::testing::MakeRepo(client);
  // The hash goes into the middle of a shell command, where its trailing newline would end the
  // command early, so newlines are stripped.
  auto head = base::testing::Run("git -C " + q(client) + " rev-parse HEAD").Stdout;
  while (!head.empty() && head.back() == '\n') head.pop_back();
  // The word is echoed only if both the join script and the ingest succeed. Only the ingest's
  // output is discarded, so the exact match below also requires the script to print nothing.
  auto landed = base::testing::Run("python3 " + q(TANDREL_JOIN_RUNS) + " " + q(tmp_ / "runs") + " run1 " + head + " " +
                                   q(server) + " /srv/web && " TANDREL_PROGRAM " ingest --project " + q(client) + " " +
                                   q(tmp_ / "runs/run1") + " >/dev/null 2>&1 && echo landed");
  ASSERT_EQ(landed.Stdout, "landed\n");
  ShellHarness h(tmp_);
  auto p = testing::OpenMap(h, client);
  auto& ws = h.ws();
  ASSERT_TRUE(p->Snapshot().CallsServer());
  h.Frame();
  const fw::Node* bar = h.ui().tree().Find("map-actions");
  ASSERT_TRUE(bar);
  EXPECT_EQ(bar->label, "Map actions");
  const fw::Node* calls = h.ui().tree().Find("server-calls");
  ASSERT_TRUE(calls);
  EXPECT_EQ(calls->tooltip, "Show server calls (" + app::Capitalized(p->Snapshot().Server()) + ")");

  // A second map pane carries no second set.
  ws.splitPane("map", true);
  h.Frame();
  h.Frame();
  // The split pane's ID is not known beforehand, so it is found as the map pane that isn't "map".
  std::string second;
  for (const auto& s : ws.tiles.Panes)
    if (s.Kind == "map" && s.ID != "map") second = s.ID;
  ASSERT_FALSE(second.empty());
  ASSERT_TRUE(h.ui().tree().Find("canvas-header-" + second));
  EXPECT_EQ(ws.mapPanes().actions.actionsPane(), "map");
  bool inSecond = false;
  // A Find over the whole tree would meet the switch in the first header, so only the second
  // header's subtree is walked. The lambda is held in a std::function so that it can call itself.
  std::function<void(const fw::Node&)> walk = [&](const fw::Node& n) {
    inSecond = inSecond || n.key.text() == "server-calls";
    for (const fw::Node* c : n.children) walk(*c);
  };
  walk(*h.ui().tree().Find("canvas-header-" + second));
  EXPECT_FALSE(inSecond);

  ASSERT_TRUE(h.ui().Click("server-calls"));
  // The click only starts the change. The loop runs until the snapshot holds a merged map and no
  // layout is under way, since the header checks below depend on both.
  ASSERT_TRUE(h.loop().RunUntil(
      [&] {
        auto s = p->Snapshot();
        return s.Map && s.Map->Merged && !p->map().MapLaying();
      },
      "the server-calls map"));
  h.Frame();
  EXPECT_TRUE(h.ui().tree().Find("core-title"));
  EXPECT_FALSE(h.ui().tree().Find("server-calls")) << "not while the server-calls map is on show";
}

}  // namespace
}  // namespace tandrel::ui::shell
