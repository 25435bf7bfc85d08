#include <gtest/gtest.h>

#include <functional>
#include <random>

#include "app/testing/fixtures.h"
#include "ui/shell/map/map_panes.h"
#include "ui/shell/plan/plan_panes.h"
#include "ui/shell/testing/harness.h"
#include "ui/shell/window/app.h"
#include "ui/shell/window/workspace.h"

namespace tandrel::ui::shell {
namespace {

using fw::PointerEvent;
using testing::ShellHarness;

class Cards : public testing::OpenedShellTest {
 protected:
  void SetUp() override {
    OpenedShellTest::SetUp();
    if (HasFatalFailure()) return;
    h_->Frame();
    h_->Frame();
  }
};

TEST_F(Cards, SplitFromTheHeaderMenuThenDragTheDivider) {
  auto& ui = h_->ui();
  auto map = ui.Find("pane-map");
  ASSERT_TRUE(map);
  EXPECT_EQ(map->label, "Map pane");
  EXPECT_FALSE(ui.Find("pane-inspector"));  // nothing selected
  EXPECT_FALSE(ui.Find("pane-close"));      // one pane on show
  ASSERT_TRUE(ui.Click("pane-more"));
  ui.Step(20);
  auto item = ui.Find("Split Across");
  ASSERT_TRUE(item);
  EXPECT_TRUE(item->enabled) << item->disabled_reason;
  auto zoom = ui.Find("Zoom Pane");
  ASSERT_TRUE(zoom);
  EXPECT_EQ(zoom->disabled_reason, "Only one pane is open");
  ASSERT_TRUE(ui.Click("Split Across"));
  h_->Frame();
  ASSERT_TRUE(h_->ws().tiles.has("p1"));
  EXPECT_NE(stored().find("\"p1\""), std::string::npos);
  auto second = ui.Find("pane-p1");
  ASSERT_TRUE(second);
  EXPECT_EQ(second->label, "Map pane 2");
  EXPECT_TRUE(ui.Find("pane-close"));

  // The new pane's canvas takes the keys (and with them the focus) first.
  h_->Frame();
  EXPECT_EQ(h_->ws().tiles.Focus, "p1");
  auto divider = ui.Find("split-divider-p1");
  ASSERT_TRUE(divider);
  std::string before = stored();
  fw::Point at = divider->bounds.Center();
  ui.Pointer({PointerEvent::Move, at});
  ui.Pointer({PointerEvent::Down, at});
  ui.Pointer({PointerEvent::Move, {at.x + 30, at.y}});
  ui.Pointer({PointerEvent::Move, {at.x + 80, at.y}});
  EXPECT_EQ(stored(), before);  // a drag frame saves nothing
  ui.Pointer({PointerEvent::Up, {at.x + 80, at.y}});
  h_->Frame();
  EXPECT_NE(stored(), before);
  EXPECT_NE(stored().find("\"ratio\":"), std::string::npos);
  auto moved = ui.Find("split-divider-p1");
  ASSERT_TRUE(moved);
  EXPECT_NEAR(moved->bounds.x, divider->bounds.x + 80, 1);
}

TEST_F(Cards, TheSidebarToggleSitsInTheSidebarOrTheTopLeftHeader) {
  auto inside = [](const fw::testing::Found& outer, const fw::testing::Found& n) {
    return n.bounds.x >= outer.bounds.x && n.bounds.x + n.bounds.w <= outer.bounds.x + outer.bounds.w &&
           n.bounds.y >= outer.bounds.y && n.bounds.y + n.bounds.h <= outer.bounds.y + outer.bounds.h;
  };
  auto& ui = h_->ui();
  auto toggle = ui.Find("toggle-sidebar");
  ASSERT_TRUE(toggle);
  EXPECT_TRUE(inside(*ui.Find("sidebar-box"), *toggle));
  ASSERT_TRUE(ui.Click("toggle-sidebar"));
  h_->Frame();
  EXPECT_TRUE(h_->app().sidebarHidden);
  EXPECT_FALSE(ui.Find("sidebar-box"));
  toggle = ui.Find("toggle-sidebar");
  ASSERT_TRUE(toggle);
  EXPECT_TRUE(inside(*ui.Find("pane-map"), *toggle));
  EXPECT_EQ(toggle->tooltip, "Show the sidebar (Ctrl+S)");
}

TEST_F(Cards, TheNoticeSitsInTheLeadCanvasPane) {
  auto& ws = h_->ws();
  auto& ui = h_->ui();
  auto within = [&](const std::string& card) {
    auto c = ui.Find(card);
    auto n = ui.Find("canvas-notice");
    return c && n && n->bounds.x >= c->bounds.x && n->bounds.x + n->bounds.w <= c->bounds.x + c->bounds.w &&
           n->bounds.y + n->bounds.h <= c->bounds.y + c->bounds.h;
  };
  ws.tiles.split("map", false, {"tasks", "tasks", "all", false});
  ws.say("%s", "Link copied");
  h_->Frame();
  EXPECT_EQ(ws.noticeHost(), "map");
  EXPECT_TRUE(within("pane-map"));
  // The map zoomed away: the first shown canvas pane; none: over the tiles.
  ws.zoomPane("tasks", true);
  h_->Frame();
  EXPECT_EQ(ws.noticeHost(), "");
  EXPECT_TRUE(ui.Find("centre-notice"));
  EXPECT_TRUE(within("cards"));
}

// A refused edit is said in the pane it was made in, while that pane is on
// show; what is said of nothing in particular stays in the lead map.
TEST_F(Cards, ARefusalShowsInThePaneWhereItWasMade) {
  auto& ws = h_->ws();
  auto& ui = h_->ui();
  auto within = [&](const std::string& card) {
    auto c = ui.Find(card);
    auto n = ui.Find("canvas-notice");
    return c && n && n->bounds.x >= c->bounds.x && n->bounds.x + n->bounds.w <= c->bounds.x + c->bounds.w &&
           n->bounds.y >= c->bounds.y && n->bounds.y + n->bounds.h <= c->bounds.y + c->bounds.h;
  };
  ws.tiles.split("map", false, {"tasks", "tasks", "all", false});
  ws.choosePane("tasks");
  ws.sayHere("%s", "A board's name has at most 120 characters.");
  h_->Frame();
  EXPECT_EQ(ws.noticeHost(), "tasks");
  EXPECT_TRUE(within("pane-tasks"));
  ws.say("%s", "Link copied");
  h_->Frame();
  EXPECT_EQ(ws.noticeHost(), "map");
  EXPECT_TRUE(within("pane-map"));
  // The pane gone from show: the lead map says it.
  ws.sayHere("%s", "A board's name has at most 120 characters.");
  ws.zoomPane("map", true);
  h_->Frame();
  EXPECT_EQ(ws.noticeHost(), "map");
  EXPECT_TRUE(within("pane-map"));
}

// The cards read the notice's host and the pane with the map's actions from
// their memo of the shown panes: over seeded tilings, leads and zooms, the
// notice is drawn where noticeHost says and the actions where actionsPane
// says.
TEST_F(Cards, TheNoticeAndTheMapsActionsSitWhereTheirRulesSay) {
  auto& ws = h_->ws();
  auto& ui = h_->ui();
  auto inCard = [&](const fw::Node* n) -> std::string {
    for (; n; n = n->parent)
      if (n->key.text().starts_with("pane-") && n->parent && n->parent->key.text() == "tiles")
        return n->key.text().substr(5);
    return "";
  };
  const char* kinds[] = {"journey", "tasks", "board", "map", "plan", "pair", "thread"};
  std::mt19937 rng(81);
  int hosted = 0, centred = 0, actions = 0;
  h_->app().ctl().Opening = "/elsewhere/shop";
  for (int round = 0; round < 24; ++round) {
    SCOPED_TRACE(round);
    ws.tiles = defaultTiling();
    if (rng() % 3 == 0) ws.tiles.remove("map");
    std::vector<std::string> ids = panes(ws.tiles.Root.get());
    const int splits = int(rng() % 5);
    for (int i = 0; i < splits && !ids.empty(); ++i) {
      const std::string at = ids[rng() % ids.size()];
      std::string id = ws.tiles.split(at, rng() % 2 == 0, {"", kinds[rng() % 7], "subject", false});
      if (!id.empty()) ids.push_back(id);
    }
    ids = panes(ws.tiles.Root.get());
    ws.lead = rng() % 2 == 0 || ids.empty() ? "" : ids[rng() % ids.size()];
    if (!ids.empty() && rng() % 4 == 0) ws.zoomPane(ids[rng() % ids.size()], true);
    ws.say("%s", "Link copied");
    h_->Frame();
    h_->Frame();
    const std::string host = ws.noticeHost();
    if (host.empty()) {
      EXPECT_TRUE(ui.Find("centre-notice"));
      ++centred;
    } else {
      EXPECT_EQ(inCard(ui.tree().Find("canvas-notice")), host);
      ++hosted;
    }
    // A project being opened shows its spinner among the map's actions.
    const fw::Node* bar = ui.tree().Find("opening");
    if (ws.mapPanes().actions.actionsPane().empty()) {
      EXPECT_EQ(inCard(bar), "");
    } else if (bar) {
      EXPECT_EQ(inCard(bar), ws.mapPanes().actions.actionsPane());
      ++actions;
    }
  }
  EXPECT_GT(hosted, 0);
  EXPECT_GT(centred, 0);
  EXPECT_GT(actions, 0);
  h_->app().ctl().Opening.clear();
}

TEST_F(Cards, APaneDraggedByItsHeaderLandsAtTheEdge) {
  auto& ws = h_->ws();
  auto& ui = h_->ui();
  ws.tiles.split("map", false, {"tasks", "tasks", "all", false});
  h_->Frame();
  h_->Frame();
  auto card = ui.Find("pane-tasks");
  auto cards = ui.Find("cards");
  ASSERT_TRUE(card && cards);
  fw::Point from{card->bounds.x + 40, card->bounds.y + 22};
  fw::Point to{cards->bounds.x + 8 + 4, cards->bounds.y + cards->bounds.h / 2};
  ui.Pointer({PointerEvent::Move, from});
  ui.Pointer({PointerEvent::Down, from});
  for (int i = 1; i <= 8; ++i)
    ui.Pointer({PointerEvent::Move, {from.x + (to.x - from.x) * i / 8, from.y + (to.y - from.y) * i / 8}});
  h_->Frame();
  EXPECT_TRUE(ui.Find("pane-landing"));  // the tint shows where it would land
  ui.Pointer({PointerEvent::Up, to});
  h_->Frame();
  EXPECT_FALSE(ui.Find("pane-landing"));
  EXPECT_EQ(shape(ws.tiles.shown([](const std::string&) { return true; }).get()), "(tasks|(map|inspector))");
  EXPECT_TRUE(ws.tiles.spec("tasks").first.Placed);
  EXPECT_EQ(ws.tiles.Focus, "tasks");
  EXPECT_NE(stored().find("\"placed\":true"), std::string::npos);
}

TEST_F(Cards, NoCardForAPaneWithoutEntry) {
  auto& ws = h_->ws();
  ws.tiles.Panes.erase(ws.tiles.Panes.begin());  // "map" has no entry now
  h_->Frame();
  EXPECT_FALSE(h_->ui().Find("pane-map"));
}

// A pane's body goes by its kind, and a stored tiling may hold a plan or
// components pane under a numbered id: the state behind the body lives as
// long as a pane of its kind is in the tree, whatever its id.
TEST_F(Cards, PlanAndComponentsStateLastsWhileAPaneOfTheirKindIsInTheTree) {
  auto& ws = h_->ws();
  for (std::string kind : {"components", "plan"}) {
    for (std::string id : {kind, std::string()}) {
      SCOPED_TRACE(kind + (id.empty() ? " under a numbered id" : " under its own id"));
      ws.tiles = defaultTiling();
      const std::string at = ws.tiles.split("map", true, {id, kind, "", false});
      ASSERT_FALSE(at.empty());
      h_->Frame();
      if (kind == "plan") ws.planPanes().showInbox(true);
      const int64_t reads = ws.mapPanes().comp.reads;
      h_->Frame();
      h_->Frame();
      if (kind == "plan") {
        EXPECT_TRUE(ws.planPanes().planKept());
        EXPECT_TRUE(ws.planPanes().planned().state.Inbox()) << "the plan pane's state was dropped";
      } else {
        EXPECT_TRUE(ws.mapPanes().comp.cv);
        EXPECT_EQ(ws.mapPanes().comp.reads, reads) << "the components pane's state was dropped";
      }
      ASSERT_TRUE(ws.tiles.remove(at));
      h_->Frame();
      EXPECT_FALSE(kind == "plan" ? ws.planPanes().planKept() : bool(ws.mapPanes().comp.cv)) << "the state outlived its pane";
    }
  }
}

// The headers read the snapshot once while it stands: after a reload, or
// with another project open, they read the new one.
TEST_F(Cards, TheHeadersReadTheSnapshotThatIsOpenNow) {
  auto& ws = h_->ws();
  std::string other = tmp_ / "till";
  app::testing::MakeRepo(other);
  struct Case {
    std::string_view name;
    std::function<void()> change;
  };
  const Case cases[] = {
      {"the first snapshot", [] {}},
      {"a reload",
       [&] {
         auto p = h_->app().ctl().Project();
         const int64_t v = p->Version;
         p->reload();
         ASSERT_TRUE(h_->loop().RunUntil([&] { return p->Version > v; }, "the reload"));
       }},
      {"another project", [&] { ASSERT_TRUE(h_->Open(other)); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.change();
    h_->Frame();
    auto p = h_->app().ctl().Project();
    ASSERT_TRUE(p);
    const app::Snapshot now = p->Snapshot();
    const app::Snapshot& read = ws.snapOf(*p);
    EXPECT_EQ(read.View.get(), now.View.get());
    EXPECT_EQ(read.Map.get(), now.Map.get());
    EXPECT_EQ(read.Boards.get(), now.Boards.get());
    EXPECT_EQ(read.Epics.get(), now.Epics.get());
  }
}

}  // namespace
}  // namespace tandrel::ui::shell
