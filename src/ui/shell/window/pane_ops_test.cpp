#include <gtest/gtest.h>

#include <string>

#include "app/testing/fixtures.h"
#include "ui/canvas/canvas.h"
#include "ui/canvas/types.h"
#include "ui/shell/testing/harness.h"
#include "ui/shell/testing/shop.h"
#include "ui/shell/window/app.h"
#include "ui/shell/window/pane_types.h"
#include "ui/shell/window/workspace.h"

namespace tandrel::ui::shell {
namespace {

using testing::ShellHarness;
using testing::ShellTest;

bool noneHidden(const std::string&) { return true; }

class PaneOps : public testing::OpenedShellTest {
 protected:
  void SetUp() override {
    OpenedShellTest::SetUp();
    if (HasFatalFailure()) return;
    ws().lead.clear();
  }
  workspace& ws() { return h_->ws(); }
  // The kinds this window's mounts registered.
  knownKinds known() {
    return [this](std::string_view kind) { return ws().paneKinds.known(kind); };
  }
  // The last frame as if it had drawn the tiling with these rectangles.
  void drawn(std::map<std::string, paneRect> rects) {
    ws().shownTiles = ws().tiles.shown([this](const std::string& id) { return ws().visible(id); });
    ws().geo.panes = std::move(rects);
  }
  // The whole tree, whatever is zoomed.
  std::string shapeNow() {
    std::string z = std::exchange(ws().tiles.Zoomed, "");
    std::string out = shape(ws().tiles.shown(noneHidden).get());
    ws().tiles.Zoomed = z;
    return out;
  }
};

TEST_F(PaneOps, OpenInPaneGoesBelowOrRightByRoom) {
  struct Case {
    float w, h;
    std::string shape;
  };
  const Case cases[] = {
      {700, 500, "((map/p1)|inspector)"},
      {800, 500, "((map|p1)|inspector)"},
      {700, 360, "((map|p1)|inspector)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.shape);
    ws().tiles = defaultTiling();
    drawn({{"map", {0, 0, c.w, c.h}}});
    ws().openInPane({"", "journey", "j1", false});
    EXPECT_EQ(shapeNow(), c.shape);
    EXPECT_EQ(ws().tiles.Focus, "p1");
    EXPECT_EQ(ws().keysTo, "p1");
    EXPECT_NE(stored().find("\"p1\""), std::string::npos);
  }
  ws().tiles = defaultTiling();
  ws().openInPane({"", "journey", "", false});
  EXPECT_EQ(shapeNow(), "(map|inspector)");
}

TEST_F(PaneOps, SplitSpecs) {
  ws().tiles = defaultTiling();
  drawn({{"map", {0, 0, 1000, 800}}});
  ws().splitPane("map", false);
  EXPECT_EQ(ws().tiles.spec("p1").first.Kind, "map");
  EXPECT_EQ(ws().paneLabel("p1", ws().tiles.spec("p1").first), "Map pane 2");
  ws().splitPane("inspector", false);  // nothing selected: nothing to split off
  EXPECT_FALSE(ws().tiles.has("p2"));
  // The tasks board split while no pane holds the map brings the map back.
  ws().tiles.split("p1", true, {"tasks", "tasks", "all", false});
  ASSERT_TRUE(ws().tiles.remove("map"));
  ws().splitPane("tasks", false);
  EXPECT_TRUE(ws().tiles.has("map"));
  EXPECT_EQ(ws().mapPaneNumber("p1"), 1 + 1);  // "map" sits after p1 but is counted first
  ws().splitPane("nope", false);
}

TEST_F(PaneOps, ZoomCloseAndMemory) {
  ws().tiles = defaultTiling();
  ws().selected = "frame";  // the inspector shows
  drawn({{"map", {0, 0, 700, 800}}, {"inspector", {708, 0, 560, 800}}});
  // Zoom twice comes back with the same focus.
  h_->app().ZoomPane();
  EXPECT_EQ(ws().tiles.Zoomed, "map");
  drawn({{"map", {0, 0, 1268, 800}}});
  h_->app().ZoomPane();
  EXPECT_EQ(ws().tiles.Zoomed, "");
  EXPECT_EQ(ws().tiles.Focus, "map");
  // The ticket stays in the tree, hidden.
  ws().tiles.split("map", true, {"ticket", "ticket", "", false});
  ws().ticket = "t1";
  ASSERT_TRUE(ws().visible("ticket"));
  ws().closePane("ticket");
  EXPECT_TRUE(ws().tiles.has("ticket"));
  EXPECT_FALSE(ws().visible("ticket"));
  // Closing the only pane on show does nothing.
  ws().tiles = defaultTiling();
  ws().selected.clear();
  drawn({{"map", {0, 0, 1268, 800}}});
  EXPECT_EQ(ws().panesOnShow(), 1);
  h_->app().ClosePane();
  EXPECT_TRUE(ws().tiles.has("map"));
  // A stored zoom on the inspector never reaches the project.
  ws().tiles.Zoomed = "inspector";
  ws().save();
  EXPECT_EQ(stored().find("zoomed"), std::string::npos);
}

TEST_F(PaneOps, EnsureInspectorKeepsAZoom) {
  ws().tiles = defaultTiling();
  ASSERT_TRUE(ws().tiles.remove("inspector"));
  ws().tiles.addDocked({"plan", "plan", "all", false}, 0, "", "right");
  ws().tiles.Zoomed = "plan";
  ws().ensureInspector();
  EXPECT_TRUE(ws().tiles.has("inspector"));
  EXPECT_EQ(ws().tiles.Zoomed, "plan");
}

TEST_F(PaneOps, ClosingALeadingMapPassesTheLead) {
  ws().tiles = defaultTiling();
  drawn({{"map", {0, 0, 1000, 800}}});
  ws().splitPane("map", false);  // p1, a map
  ws().splitPane("p1", true);    // p2, a map
  ws().choosePane("p1");
  ASSERT_EQ(ws().lead, "p1");
  ws().choosePane("map");
  ASSERT_EQ(ws().lead, "map");
  ws().choosePane("p1");
  ws().tiles.Focus = "inspector";  // the lead stays p1 while another pane has the focus
  ws().closePane("p1");
  EXPECT_EQ(ws().lead, "map");  // the first map pane left
  EXPECT_EQ(ws().canvas, ws().mapCanvas);

  // Without any map pane the main map's canvas leads.
  ws().tiles = defaultTiling();
  ws().panes.clear();
  drawn({{"map", {0, 0, 1000, 800}}});
  ws().splitPane("map", false);  // p1
  ws().tiles.split("p1", true, {"tasks", "tasks", "all", false});
  ws().choosePane("p1");
  ASSERT_TRUE(ws().tiles.remove("map"));
  ws().tiles.Focus = "tasks";
  ws().closePane("p1");
  EXPECT_EQ(ws().lead, "");
  EXPECT_EQ(ws().canvas, ws().mapCanvas);
  EXPECT_FALSE(ws().tiles.has("p1"));
}

TEST_F(PaneOps, CardsLabelsRestAndRoom) {
  ws().tiles = defaultTiling();
  ws().tiles.split("map", false, {"", "map", "", false});
  ws().tiles.split("p1", false, {"", "map", "", false});
  ws().tiles.split("p2", false, {"tasks", "tasks", "all", false});
  ws().tiles.Focus = "map";
  ws().selected = "frame";
  drawn({});
  EXPECT_EQ(ws().paneLabel("map", ws().tiles.spec("map").first), "Map pane");
  EXPECT_EQ(ws().paneLabel("p1", ws().tiles.spec("p1").first), "Map pane 2");
  EXPECT_EQ(ws().paneLabel("p2", ws().tiles.spec("p2").first), "Map pane 3");
  EXPECT_EQ(ws().paneLabel("tasks", ws().tiles.spec("tasks").first), "Tasks pane");
  EXPECT_FALSE(ws().resting("map"));
  EXPECT_TRUE(ws().resting("tasks"));
  EXPECT_FALSE(ws().resting("inspector"));  // a map is focused
  ws().tiles.Focus = "tasks";
  EXPECT_TRUE(ws().resting("inspector"));

  struct Case {
    std::string id;
    bool down;
    paneRect r;
    bool can;
  };
  const Case cases[] = {
      {"map", false, {0, 0, 727, 400}, false}, {"map", false, {0, 0, 728, 400}, true},
      {"tasks", false, {0, 0, 688, 400}, true}, {"map", true, {0, 0, 100, 368}, true},
      {"map", true, {0, 0, 100, 367}, false},   {"nope", false, {0, 0, 648, 400}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id + (c.down ? " down " : " across ") + std::to_string(c.r.W));
    EXPECT_EQ(ws().canSplit(c.id, c.down, c.r), c.can);
  }
}

// A kind the window knows nothing of, as a mount registers one.
class probeKind final : public paneType {
 public:
  int gone_calls = 0;
  std::string label() const override { return "Probe pane"; }
  paneTitleWords title(app::Project&, const std::string&, const paneSpec& s) override {
    return {"Probe of " + s.Subject, "", "star"};
  }
  bool tooled() const override { return true; }
  uint64_t toolsVersion(app::Project&, const theme::Tokens&) override { return 7; }
  void tools(fw::Ui& ui, app::Project&) override { ui.Box("probe-tools", {}); }
  void body(fw::Ui& ui, app::Project&, const std::string& id, const paneSpec&) override {
    ui.Text("probe-body", "Body of " + id, {});
  }
  void gone() override { ++gone_calls; }

  // What the window asks of it beyond drawing, set by each test.
  bool one = false, hiding = false, shown = true;
  std::string goneSubject;
  int closings = 0;
  bool single() const override { return one; }
  std::string copySubject(const std::string& id, const paneSpec& s) const override { return s.Subject + " of " + id; }
  bool subjectGone(app::Project&, const paneSpec& s, const app::Snapshot&) override { return s.Subject == goneSubject; }
  bool closing(const std::string&) override {
    ++closings;
    return hiding;
  }
  bool visible(const std::string&) const override { return shown; }
};

TEST_F(PaneOps, AKindRegisteredByAMountIsDrawnAndForgottenThroughItsType) {
  auto owned = std::make_unique<probeKind>();
  probeKind& probe = *owned;
  ws().paneKinds.add("probe", std::move(owned));
  ws().tiles.split("map", false, {"probe", "probe", "things", false});
  h_->Frame();
  EXPECT_EQ(ws().paneLabel("probe", ws().tiles.spec("probe").first), "Probe pane");
  EXPECT_TRUE(h_->ui().FindText("Probe of things"));
  EXPECT_TRUE(h_->ui().Find("probe-tools"));
  EXPECT_TRUE(h_->ui().FindText("Body of probe"));
  EXPECT_EQ(probe.gone_calls, 0) << "its pane is in the tree";
  ASSERT_TRUE(ws().tiles.remove("probe"));
  h_->Frame();
  EXPECT_GE(probe.gone_calls, 1);
  EXPECT_FALSE(h_->ui().FindText("Body of probe"));
}

TEST_F(PaneOps, TheWindowAsksAKindsTypeHowItsPanesSplitShowCloseAndGo) {
  auto owned = std::make_unique<probeKind>();
  probeKind& probe = *owned;
  ws().paneKinds.add("probe", std::move(owned));
  EXPECT_TRUE(ws().paneKinds.known("probe"));
  EXPECT_FALSE(ws().paneKinds.known("nope"));
  ws().tiles.split("map", false, {"p7", "probe", "things", false});

  // A split copies the pane, with the subject its type gives; one of a kind
  // opens a map beside it instead.
  auto [copy, ok] = ws().splitSpec("p7");
  ASSERT_TRUE(ok);
  EXPECT_EQ(copy.Kind, "probe");
  EXPECT_EQ(copy.Subject, "things of p7");
  probe.one = true;
  EXPECT_EQ(ws().splitSpec("p7").first.Kind, "map");

  EXPECT_TRUE(ws().visible("p7"));
  probe.shown = false;
  EXPECT_FALSE(ws().visible("p7"));
  probe.shown = true;

  // A type that only hides its pane keeps its tile.
  probe.hiding = true;
  ws().closePane("p7");
  EXPECT_EQ(probe.closings, 1);
  EXPECT_TRUE(ws().tiles.has("p7"));
  probe.hiding = false;

  // A subject its type calls gone drops the pane at the next snapshot.
  probe.goneSubject = "other";
  ws().panesAt = {};
  ws().keepPanes(*h_->app().ctl().Project());
  EXPECT_TRUE(ws().tiles.has("p7"));
  probe.goneSubject = "things";
  ws().panesAt = {};
  ws().keepPanes(*h_->app().ctl().Project());
  EXPECT_FALSE(ws().tiles.has("p7"));

  ws().tiles.split("map", false, {"p8", "probe", "more", false});
  ws().closePane("p8");
  EXPECT_EQ(probe.closings, 2);
  EXPECT_FALSE(ws().tiles.has("p8"));
}

TEST_F(PaneOps, MovePaneCommands) {
  ws().tiles = defaultTiling();
  ws().selected = "frame";
  ws().tiles.Focus = "inspector";
  drawn({{"map", {0, 0, 700, 800}}, {"inspector", {708, 0, 560, 800}}});
  h_->app().MovePaneLeft();
  EXPECT_EQ(shapeNow(), "(inspector|map)");
  EXPECT_TRUE(ws().tiles.spec("inspector").first.Placed);
  EXPECT_NE(stored().find("\"placed\":true"), std::string::npos);
  // Zoomed: no moves.
  ws().tiles.Zoomed = "map";
  ws().tiles.Focus = "map";
  drawn({{"map", {0, 0, 1268, 800}}});
  h_->app().MovePaneRight();
  EXPECT_EQ(shapeNow(), "(inspector|map)");
}

TEST_F(PaneOps, BadStoredPanesReadAsADefault) {
  std::string big(10 << 20, ' ');
  big[0] = '[';
  big.back() = ']';
  const std::string texts[] = {"not json", big,
                               R"({"root":{"pane":"map","ratio":1e999},"panes":[{"id":"map","kind":"map"}]})"};
  for (const auto& t : texts) {
    SCOPED_TRACE(t.substr(0, 40));
    auto [tl, ok] = parseTiling(t, known());
    EXPECT_FALSE(ok);
  }
  // The stored text of a project that reads back is the same tiling.
  ws().tiles = defaultTiling();
  ws().tiles.split("map", true, {"", "journey", "j<1>", false});
  ws().save();
  auto [back, ok] = parseTiling(stored(), known());
  ASSERT_TRUE(ok);
  EXPECT_EQ(shape(back.shown(noneHidden).get()), shapeNow());
  EXPECT_EQ(back.spec("p1").first.Subject, "j<1>");
  EXPECT_EQ(parseTiling(back.marshal(), known()).first.marshal(), back.marshal());
}

// A map pane the person opens looks where the main map looks then; one that
// comes back with a reopened project fits its own view.
TEST_F(ShellTest, ANewMapPaneStartsAtTheMainMapsCamera) {
  const std::string shop = testing::LandShop(tmp_, {"and1"}), other = tmp_ / "other";
  app::testing::MakeRepo(other);
  ShellHarness h(tmp_);
  ASSERT_TRUE(h.Open(shop));
  testing::WaitForMap(h);
  h.ws().choosePane("map");
  h.Frame();
  canvas::Canvas& main = *h.ws().mapCanvas->cv;
  ASSERT_TRUE(main.CameraPlaced());
  const canvas::Camera fitted = main.Camera();
  main.SetCamera(fitted.X + 120, fitted.Y - 80, fitted.Zoom * 1.6);
  h.Frame();
  const canvas::Camera moved = main.Camera();
  ASSERT_NE(moved, fitted);

  h.ws().splitPane("map", false);
  h.Frame();
  h.Frame();
  canvas::Canvas* pane = h.ws().canvasNamed("p1");
  ASSERT_TRUE(pane);
  EXPECT_EQ(pane->Camera(), moved);
  EXPECT_FALSE(pane->FitsAll());

  ASSERT_TRUE(h.Open(other));
  ASSERT_TRUE(h.Open(shop));
  testing::WaitForMap(h);
  h.Frame();
  ASSERT_TRUE(h.ws().tiles.has("p1"));
  pane = h.ws().canvasNamed("p1");
  ASSERT_TRUE(pane);
  EXPECT_TRUE(pane->FitsAll());
  EXPECT_TRUE(pane->CameraPlaced());
  EXPECT_NE(pane->Camera(), moved);
}

}  // namespace
}  // namespace tandrel::ui::shell
