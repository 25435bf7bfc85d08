/*
 * Checks the layout rules and the window's panel widths with exact numbers. The layout tests build
 * a small tiling, take its shown tree with every pane visible, make rules from that tiling's kinds
 * and compare the resulting rectangles. The figures follow from a divider of 8 and least widths of
 * 360 for canvas panes and 320 for others. The panel tests need no tree and check loading,
 * dragging and fitting by calls alone.
 */
#include "ui/shell/window/tile_layout.h"

#include <gtest/gtest.h>

#include "ui/shell/window/panels.h"

namespace tandrel::ui::shell {
namespace {

bool everyShown(const std::string&) { return true; }

// Whether a pane of t draws a map canvas, as the kinds that do register it.
std::function<bool(std::string_view)> canvasIn(const tiling& t) {
  // kindsOf copies the kinds out, so the returned test does not depend on t staying alive.
  return [kinds = kindsOf(t)](std::string_view id) {
    const paneKind k = kinds(id);
    return k == "map" || k == "journey" || k == "pair" || k == "board";
  };
}

// Whether a pane of t stands in the side column, as the ticket's kind says.
std::function<bool(std::string_view)> sideIn(const tiling& t) {
  return [kinds = kindsOf(t)](std::string_view id) { return kinds(id) == "ticket"; };
}

// Builds a root split of two leaves with the focus on a; a ratio of 0 stands for equal halves.
tiling two(const std::string& a, const std::string& ka, const std::string& b,
           const std::string& kb, bool across, double ratio = 0) {
  tiling t;
  t.Root = std::make_unique<tile>();
  t.Root->Across = across;
  t.Root->Ratio = ratio;
  t.Root->A = std::make_unique<tile>();
  t.Root->A->Pane = a;
  t.Root->B = std::make_unique<tile>();
  t.Root->B->Pane = b;
  t.Panes = {{a, ka, "", false}, {b, kb, "", false}};
  t.Focus = a;
  return t;
}

TEST(TileLayout, Splits) {
  struct Case {
    std::string name;
    tiling t;
    float w, h, body;
    bool pair;
    panels p;
    float first;
    paneRect second;
  };
  panels none;
  panels ticket200;
  ticket200.ticket = 200;
  std::vector<Case> cases;
  // The room is 1000 - 8 = 992, halved to 496, so the second pane starts at 504.
  cases.push_back({"even", two("p1", "journey", "p2", "journey", true), 1000, 600, 1400, false, none,
                   496, {504, 0, 496, 600}});
  // 0.3 of 992 is 297.6, under the 360 a journey pane needs.
  cases.push_back({"ratio raised to least", two("p1", "journey", "p2", "journey", true, 0.3), 1000,
                   600, 1400, false, none, 360, {368, 0, 632, 600}});
  // The body of 1400 gives the inspector 0.4 of it, 560, which leaves 1192 - 560 = 632.
  cases.push_back({"inspector column", two("map", "map", "inspector", "screen", true), 1200, 600,
                   1400, false, none, 632, {640, 0, 560, 600}});
  cases.push_back({"inspector beside a pair", two("map", "map", "inspector", "screen", true), 1200,
                   600, 1400, true, none, 872, {880, 0, 320, 600}});
  cases.push_back({"ticket default", two("map", "map", "ticket", "ticket", true), 1200, 600, 1400,
                   false, none, 792, {800, 0, 400, 600}});
  cases.push_back({"ticket raised to 320", two("map", "map", "ticket", "ticket", true), 1200, 600,
                   1400, false, ticket200, 872, {880, 0, 320, 600}});
  cases.push_back({"too small: by least sizes", two("map", "map", "tasks", "tasks", true), 508, 600,
                   1400, false, none, 265, {273, 0, 235, 600}});
  cases.push_back({"half rounds up", two("p1", "journey", "p2", "journey", true, 0.5), 1001, 600,
                   1400, false, none, 497, {505, 0, 496, 600}});
  // The room stops at 0 rather than going negative, yet the second pane still starts past the
  // divider's 8.
  cases.push_back({"narrower than the divider", two("p1", "journey", "p2", "journey", true), 6, 600,
                   1400, false, none, 0, {8, 0, 0, 600}});
  cases.push_back({"stacked", two("p1", "journey", "p2", "journey", false), 1000, 600, 1400, false,
                   none, 296, {0, 304, 1000, 296}});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // s points into the tiles of c.t, so the tiling must live as long as s does.
    auto s = c.t.shown(everyShown);
    tileRules r = tilesRules(canvasIn(c.t), sideIn(c.t), c.p, c.body, c.pair);
    tileGeometry g = r.layout(s.get(), c.w, c.h);
    ASSERT_EQ(g.splits.count("r"), 1u);
    EXPECT_EQ(g.splits["r"].first, c.first);
    EXPECT_EQ(g.panes[c.t.Root->B->Pane], c.second);
    EXPECT_EQ(g.panes[c.t.Root->A->Pane].W, c.t.Root->Across ? c.first : c.w);
  }
}

TEST(TileLayout, WantedHalvesRound) {
  // 993 - 8 = 985 room; 0.504060913... gives 496.5 wanted, 0.50395939... 496.4.
  tiling t = two("p1", "journey", "p2", "journey", true, 496.5 / 985);
  auto s = t.shown(everyShown);
  tileRules r = tilesRules(canvasIn(t), sideIn(t), panels{}, 1400, false);
  EXPECT_EQ(r.layout(s.get(), 993, 600).splits["r"].first, 497);
  // The shown tree refers to the stored tile, so the new ratio takes effect without calling shown
  // again.
  t.Root->Ratio = 496.4 / 985;
  EXPECT_EQ(r.layout(s.get(), 993, 600).splits["r"].first, 496);
}

TEST(TileLayout, SinglePaneAndLeastSizes) {
  tiling t;
  t.Root = std::make_unique<tile>();
  t.Root->Pane = "map";
  t.Panes = {{"map", "map", "", false}};
  tileRules r = tilesRules(canvasIn(t), sideIn(t), panels{}, 1400, false);
  auto s = t.shown(everyShown);
  tileGeometry g = r.layout(s.get(), 800, 500);
  EXPECT_TRUE(g.splits.empty());
  EXPECT_EQ(g.panes["map"], (paneRect{0, 0, 800, 500}));
  EXPECT_TRUE(r.layout(nullptr, 800, 500).panes.empty());

  tiling d = two("map", "map", "inspector", "screen", true);
  tileRules rd = tilesRules(canvasIn(d), sideIn(d), panels{}, 1400, false);
  // 360 for the map, 8 for the divider and 320 for the inspector.
  EXPECT_EQ(rd.leastAlong(d.shown(everyShown).get(), true), 688);
  tiling st = two("map", "map", "p1", "journey", false);
  tileRules rs = tilesRules(canvasIn(st), sideIn(st), panels{}, 1400, false);
  EXPECT_EQ(rs.leastAlong(st.shown(everyShown).get(), true), 360);
  // Heights add up on the stacked axis: 180 + 8 + 180.
  EXPECT_EQ(rs.leastAlong(st.shown(everyShown).get(), false), 368);
}

TEST(TileLayout, SlackAcross) {
  tiling d = two("map", "map", "inspector", "screen", true);
  tileRules r = tilesRules(canvasIn(d), sideIn(d), panels{}, 1400, false);
  auto s = d.shown(everyShown);
  tileGeometry g = r.layout(s.get(), 1200, 600);
  // The inspector's 560 is fixed, so just the map's 632 - 360 counts.
  EXPECT_EQ(r.slackAcross(s.get(), g), 272);
  tiling st = two("map", "map", "inspector", "screen", false);
  auto ss = st.shown(everyShown);
  tileGeometry gs = r.layout(ss.get(), 1200, 600);
  // Stacked panes narrow together, so the map with 840 to spare sets the limit, not the inspector
  // with 880.
  EXPECT_EQ(r.slackAcross(ss.get(), gs), 1200 - 360);
  EXPECT_EQ(r.slackAcross(nullptr, gs), 0);
}

TEST(Panels, WidthsAndDrags) {
  app::WindowSettings ws;
  ws.SidebarWidth = -5;
  ws.InspectorWidth = 1e30f * 1e30f;  // infinite
  // A negative or infinite stored width loads as 0, which stands for the default.
  panels p = loadPanels(ws);
  EXPECT_EQ(p.sidebar, 0);
  EXPECT_EQ(p.inspector, 0);
  EXPECT_EQ(p.sidebarBeside(0, 0), 252);
  EXPECT_EQ(p.sidebarBeside(1000, 688), 252);
  EXPECT_EQ(p.sidebarBeside(950, 688), 246);    // over 6
  EXPECT_EQ(inspectorWidth(1400), 560);
  EXPECT_EQ(inspectorWidth(0), 460);
  EXPECT_EQ(inspectorMost(1400), 840);
  EXPECT_EQ(inspectorMost(100), 320);

  panels q;  // no settings to save into
  float current = 300;
  q.sidebar = 300;
  // The start keeps 300 in sideFrom while the drag to 900 is held to the limit of 480; the cancel
  // below depends on that kept width.
  EXPECT_FALSE(q.take(q.sidebar, q.sideFrom, {.moved = true, .started = true}, 900, current, 244, 480));
  EXPECT_EQ(q.sidebar, 480);
  EXPECT_FALSE(q.take(q.sidebar, q.sideFrom, {.cancelled = true}, 0, 480, 244, 480));
  EXPECT_EQ(q.sidebar, 300);
  // A double click sets the width back to 0, the default, and is the one call here that returns
  // true.
  EXPECT_TRUE(q.take(q.sidebar, q.sideFrom, {.doubleClicked = true}, 0, 300, 244, 480));
  EXPECT_EQ(q.sidebar, 0);
}

TEST(Panels, PlanFits) {
  EXPECT_TRUE(planFits(148, false));
  EXPECT_FALSE(planFits(147.5f, false));
  EXPECT_TRUE(planFits(178, true));
  EXPECT_FALSE(planFits(177, true));
  // The limit moves from 148 to 158, not by the whole 18.
  EXPECT_FALSE(planFits(157, false, 18));  // a title bar inset of 18 moves the start
  EXPECT_TRUE(planFits(158, false, 18));
}

}  // namespace
}  // namespace tandrel::ui::shell
