// The sticky plate's crumbs from the window: what a crumb opens from which
// pane, its one menu row, and the rest of the plate counting as no point.
#include <gtest/gtest.h>

#include <algorithm>

#include "ui/fw/overlay/menu.h"
#include "ui/fw/painter.h"
#include "ui/shell/map/map_panes.h"
#include "ui/shell/testing/harness.h"
#include "ui/shell/testing/shop.h"

namespace tandrel::ui::shell {
namespace {

using testing::ShellHarness;
using testing::ShellTest;

// The id of a pane of that kind and subject, "" when none.
std::string paneShowing(workspace& ws, const std::string& kind, const std::string& subject) {
  for (const auto& id : shell::panes(ws.tiles.Root.get()))
    if (auto [s, ok] = ws.tiles.spec(id); ok && s.Kind == kind && s.Subject == subject) return id;
  return "";
}

// A journey of the map with at least two screens, and its first frame.
std::pair<app::MapJourney, app::MapFrame> longJourney(const app::Map& m) {
  for (const auto& j : m.Journeys) {
    if (j.Frames.size() < 2) continue;
    if (auto [f, ok] = m.Frame(j.Frames.front()); ok && !f.FrameID.empty() && !f.Card) return {j, f};
  }
  return {};
}

TEST_F(ShellTest, ACrumbOpensItsJourneyOrScreenUnlessThePaneShowsItAlready) {
  std::string repo = testing::LandShop(tmp_, {"and1"});
  ShellHarness h(tmp_);
  auto p = testing::OpenMap(h, repo);
  auto& ws = h.ws();
  auto map = p->Snapshot().Map;
  ASSERT_GE(map->Journeys.size(), 2u);
  auto [j, f] = longJourney(*map);
  ASSERT_FALSE(j.ID.empty());
  std::string other;
  for (const auto& k : map->Journeys)
    if (k.ID != j.ID) other = k.ID;
  ws.openInPane({"", "journey", j.ID, false});
  h.Frame();
  const std::string journeyPane = paneShowing(ws, "journey", j.ID);
  ASSERT_FALSE(journeyPane.empty());
  struct Case {
    const char* name;
    std::string pane, journey, frame;
    bool ok;
    paneSpec target;
  } cases[] = {
      {"a journey crumb on the map", "map", j.ID, "", true, {"", "journey", j.ID, false}},
      {"the journey its journey pane shows", journeyPane, j.ID, "", false, {}},
      {"another journey in that pane", journeyPane, other, "", true, {"", "journey", other, false}},
      {"a screen crumb", "map", "", f.ID, true, {"", "screen", f.FrameID, false}},
      {"a screen crumb in the journey pane", journeyPane, "", f.ID, true, {"", "screen", f.FrameID, false}},
      {"a frame that is gone", "map", "", "no-such-frame", false, {}},
      {"neither", "map", "", "", false, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto [target, ok] = ws.mapPanes().menus.crumbTarget(c.pane, c.journey, c.frame);
    EXPECT_EQ(ok, c.ok);
    if (c.ok) {
      EXPECT_EQ(target, c.target);
    }
  }
  // Opening one opens it beside the pane whose crumb was used.
  ASSERT_TRUE(ws.mapPanes().menus.openCrumb("map", "", f.ID));
  h.Frame();
  EXPECT_FALSE(paneShowing(ws, "screen", f.FrameID).empty());
  EXPECT_FALSE(ws.mapPanes().menus.openCrumb(journeyPane, j.ID, ""));
  h.app().ctl().CloseProject();
  EXPECT_FALSE(ws.mapPanes().menus.crumbTarget("map", j.ID, "").second);
}

TEST_F(ShellTest, TheStickyPlatesCrumbHasOneRowAndTheRestOfThePlateIsNoPoint) {
  std::string repo = testing::LandShop(tmp_, {"and1"});
  ShellHarness h(tmp_);
  auto p = testing::OpenMap(h, repo);
  auto& ws = h.ws();
  ASSERT_TRUE(ws.mapCanvas && ws.mapCanvas->cv);
  canvas::Canvas& cv = *ws.mapCanvas->cv;
  auto map = p->Snapshot().Map;
  auto [j, f] = longJourney(*map);
  ASSERT_FALSE(j.ID.empty());
  // Close on a journey's first screen, the rows' titles above the view.
  auto [cx, cy] = f.Rect.Center();
  cv.SetCamera(cx, cy, 4);
  for (int i = 0; i < 3; ++i) h.Frame();
  // The plate is laid out as the canvas paints.
  fw::LabelCache labels;
  fw::Painter painter(&labels);
  fw::PaintTree(h.ui().tree(), painter);
  // The plate names a journey of the rows above the view.
  double crumbX = -1, plateX = -1, y = -1;
  std::string jid;
  for (double py = 4; py < 40 && crumbX < 0; py += 2)
    for (double px = 0; px < 900; px += 2)
      if (auto hit = cv.CrumbAt(px, py); hit.ok && !hit.journey.empty()) {
        crumbX = px, y = py, jid = hit.journey;
        break;
      }
  ASSERT_GE(crumbX, 0) << "no journey crumb on the plate";
  // Off every crumb, still on the plate, with the screen under it.
  for (double px = 0; px < 900; px += 2)
    if (cv.OnPlate(px, y) && !cv.CrumbAt(px, y).ok && !cv.FrameAt(px, y).empty()) {
      plateX = px;
      break;
    }
  ASSERT_GE(plateX, 0) << "no bare part of the plate over a screen";
  EXPECT_FALSE(cv.OnPlate(crumbX, y + 200));
  // Alt-click on the plate reaches nothing below it; beneath the plate it
  // picks the screen there.
  auto box = h.ui().Find("canvas-box");
  ASSERT_TRUE(box);
  const std::string under = cv.FrameAt(plateX, y);
  auto altClick = [&](double x, double at) {
    fw::PointerEvent e;
    e.kind = fw::PointerEvent::Down;
    e.mods = fw::kAlt;
    e.at = {float(box->bounds.x + x), float(box->bounds.y + at)};
    h.ui().Pointer(e);
    e.kind = fw::PointerEvent::Up;
    h.ui().Pointer(e);
  };
  ws.selected.clear();
  altClick(plateX, y);
  EXPECT_EQ(ws.selected, "");
  double below = y + 60;
  ASSERT_EQ(cv.FrameAt(plateX, below), under);
  ASSERT_FALSE(cv.OnPlate(plateX, below));
  altClick(plateX, below);
  EXPECT_EQ(ws.selected, under);
  ws.selected.clear();
  ws.openInPane({"", "journey", jid, false});
  h.Frame();
  const std::string journeyPane = paneShowing(ws, "journey", jid);
  ASSERT_FALSE(journeyPane.empty());
  const std::vector<std::string> paneMenu = {"Split Across", "Split Down"};
  struct Case {
    const char* name;
    std::string pane;
    double x;
    std::vector<std::string> titles;
  } cases[] = {
      {"the journey's crumb", "map", crumbX, {"Open Journey in New Pane"}},
      {"the plate beside the crumbs", "map", plateX, paneMenu},
      {"a crumb of the journey the pane shows", journeyPane, crumbX, paneMenu},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ws.mapPanes().canvases.menuAt = MapCanvases::canvasPoint{c.pane, c.x, y};
    fw::Menu m;
    ws.mapPanes().canvases.canvasMenu(*p, m, c.pane, cv);
    EXPECT_EQ(testing::MenuTitles(m), c.titles);
  }
  // The row opens the journey beside the map.
  ws.closePane(journeyPane);
  h.Frame();
  ASSERT_TRUE(paneShowing(ws, "journey", jid).empty());
  ws.mapPanes().canvases.menuAt = MapCanvases::canvasPoint{"map", crumbX, y};
  fw::Menu m;
  ws.mapPanes().canvases.canvasMenu(*p, m, "map", cv);
  ASSERT_EQ(m.items().size(), 1u);
  ASSERT_TRUE(m.items()[0].on_choose);
  m.items()[0].on_choose();
  h.Frame();
  const std::string opened = paneShowing(ws, "journey", jid);
  EXPECT_FALSE(opened.empty());
  // A plain click on the crumb opens it the same way.
  ws.closePane(opened);
  h.Frame();
  ASSERT_TRUE(paneShowing(ws, "journey", jid).empty());
  fw::PaintTree(h.ui().tree(), painter);
  ASSERT_TRUE(cv.CrumbAt(crumbX, y).ok);
  box = h.ui().Find("canvas-box");
  ASSERT_TRUE(box);
  h.ui().ClickAt({float(box->bounds.x + crumbX), float(box->bounds.y + y)});
  h.Frame();
  EXPECT_FALSE(paneShowing(ws, "journey", jid).empty());
}

// The inspector splits into a pane of the captured screen it shows; that
// screen opened in a pane leaves the inspector, another screen does not.
TEST_F(ShellTest, TheInspectorSplitsIntoItsScreenWhichLeavesItForAPane) {
  std::string repo = testing::LandShop(tmp_, {"and1"});
  ShellHarness h(tmp_);
  auto p = testing::OpenMap(h, repo);
  auto& ws = h.ws();
  auto map = p->Snapshot().Map;
  auto [j, f] = longJourney(*map);
  ASSERT_FALSE(j.ID.empty());
  const std::string other = map->Frame(j.Frames[1]).first.FrameID;
  ASSERT_FALSE(other.empty());
  ASSERT_NE(other, f.FrameID);
  auto inspect = [&] {
    ws.mapCanvas->cv->Select({f.ID});
    ws.mapPanes().inspector.onSelect({f.ID});
    ws.mapPanes().inspector.selectFrame(f.ID);
    h.Frame();
    h.Frame();
    return ws.mapPanes().inspector.inspectorShown();
  };
  ASSERT_TRUE(inspect());
  auto [spec, ok] = ws.splitSpec("inspector");
  ASSERT_TRUE(ok);
  EXPECT_EQ(spec, (paneSpec{"", "screen", f.FrameID, false}));
  ws.splitPane("inspector", true);
  h.Frame();
  EXPECT_FALSE(paneShowing(ws, "screen", f.FrameID).empty());
  EXPECT_TRUE(ws.mapPanes().inspector.inspectorShown()) << "a split leaves the inspector as it was";
  for (const auto& [name, frame, stays] : {std::tuple{"another screen", other, true},
                                           std::tuple{"the inspector's screen", f.FrameID, false}}) {
    SCOPED_TRACE(name);
    ASSERT_TRUE(inspect());
    ws.openInPane({"", "screen", frame, false});
    h.Frame();
    EXPECT_FALSE(paneShowing(ws, "screen", frame).empty());
    EXPECT_EQ(ws.mapPanes().inspector.inspectorShown(), stays);
  }
}

}  // namespace
}  // namespace tandrel::ui::shell
