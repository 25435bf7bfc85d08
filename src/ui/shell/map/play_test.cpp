// Playing captured screens on the map, saved scenes of selected cards and the
// frame action bar, over a real project whose runs the built tandrel landed.
#include "app/capture/capturing.h"
#include "ui/shell/map/map_panes.h"
#include "ui/shell/map/play.h"

#include <gtest/gtest.h>

#include <mutex>

#include "app/live/live_origin.h"
#include "app/live/live_screens.h"
#include "app/live/mirror.h"
#include "app/map/map_ops.h"
#include "app/testing/fixtures.h"
#include "base/scope_exit.h"
#include "base/testing/programs.h"
#include "coreproc/discovery.h"
#include "gitx/testing/test_repo.h"
#include "lod/thumbs.h"
#include "ui/canvas/internal/state.h"
#include "ui/shell/map/editor_links.h"
#include "ui/shell/map/frame_actions.h"
#include "ui/shell/map/saved_scenes.h"
#include "ui/shell/map/scene_marks.h"
#include "ui/shell/testing/harness.h"
#include "ui/shell/testing/shop.h"
#include "ui/shell/window/capture_face.h"
#include "ui/theme/tokens.h"

namespace tandrel::ui::shell {
namespace {

using testing::ShellHarness;
using testing::ShellTest;

// A repository with the hotspots runs landed: one home picture whose Go led
// to A, B and C; A's Back led home; a list with a saved
// scene, then a screen whose saved scene is damaged.
std::string landHotspots(const base::testing::TempDir& tmp) {
  return testing::LandShop(tmp, {"tap1"}, "hotspots", "taps");
}

std::shared_ptr<app::Project> openTaps(ShellHarness& h, const std::string& repo) {
  EXPECT_TRUE(h.Open(repo));
  auto p = h.app().ctl().Project();
  EXPECT_TRUE(h.loop().RunUntil(
      [&] {
        auto s = p->Snapshot();
        return s.Map && !s.Map->Frames.empty();
      },
      "the map to be laid out"));
  h.Advance(std::chrono::milliseconds(400));
  EXPECT_TRUE(h.loop().RunUntil([&] { return !p->map().MapLaying(); }, "the map laid out for its pane"));
  h.Advance(std::chrono::milliseconds(600));
  h.Frame();
  return p;
}

// Lays the lead map out for a search, so journeys stand as rows of their own
// frames instead of each screen once.
void searchFor(ShellHarness& h, app::Project& p, const std::string& text) {
  p.map().SearchMap(text);
  EXPECT_TRUE(h.loop().RunUntil(
      [&] { return !p.map().MapLaying() && p.Snapshot().Map && p.Snapshot().Map->View.Query == text; }, "the search's map"));
  h.Frame();
  h.Frame();
}

// The card standing for the stored frame's screen on the each-screen-once map.
std::string onceCardOf(const app::Project& p, const std::string& frame_id) {
  auto [f, ok] = app::OnceCard(*p.Snapshot().Map, frame_id);
  EXPECT_TRUE(ok) << frame_id;
  return f.ID;
}

// The card showing the stored frame on the lead map.
std::string cardOf(const app::Project& p, const std::string& frame_id) {
  for (const auto& f : p.Snapshot().Map->Frames)
    if (f.FrameID == frame_id) return f.ID;
  ADD_FAILURE() << "no card shows " << frame_id;
  return "";
}

const canvas::Frame* drawn(workspace& ws, const std::string& id) {
  const canvas::State& s = ws.mapCanvas->cv->state();
  auto it = s.index.find(id);
  return it == s.index.end() ? nullptr : &s.frames[it->second];
}

std::vector<std::string> actionKeys(const std::vector<canvas::FrameAction>& bar) {
  std::vector<std::string> out;
  for (const auto& b : bar) out.push_back(b.Key);
  return out;
}

const std::string kHome = "tap1/ha1/after", kA = "tap1/a1/after", kB = "tap1/b1/after", kC = "tap1/c1/after";
const std::string kBackHome = "tap1/ka1/after", kList = "tap1/l1/after", kBroken = "tap1/d1/after";

TEST_F(ShellTest, AHotspotWithThreeOutcomesOpensLeadsToWithARowEach) {
  std::string repo = landHotspots(tmp_);
  ShellHarness h(tmp_);
  auto p = openTaps(h, repo);
  workspace& ws = h.ws();
  ASSERT_TRUE(p->Snapshot().Map->View.EachOnce());
  const std::string home = onceCardOf(*p, kHome);
  const std::string shownHome = ws.mapPanes().player.frameOfOn("map", home).first.FrameID;
  auto hots = ws.mapPanes().player.hotsOf(*p, shownHome);
  ASSERT_EQ(hots.size(), 1u);
  ASSERT_EQ(hots[0].Outcomes.size(), 3u);
  // The scene gives the canvas the same hotspots.
  const canvas::Frame* f = drawn(ws, home);
  ASSERT_TRUE(f);
  ASSERT_EQ(f->Hot.size(), 1u);
  EXPECT_EQ(f->Hot[0].Outcomes, 3);
  EXPECT_EQ(f->Hot[0].Says, hots[0].Says);

  // Indexes outside the list, unknown cards and a card with no hotspot are ignored.
  struct Bad {
    std::string name, card;
    int index;
  };
  for (const Bad& b : {Bad{"before the list", home, -1}, Bad{"past the list", home, 1}, Bad{"far past", home, 1 << 30},
                       Bad{"an unknown card", "nowhere", 0}, Bad{"a card without hotspots", onceCardOf(*p, kB), 0}}) {
    SCOPED_TRACE(b.name);
    ws.mapPanes().player.onHot("map", b.card, b.index);
    EXPECT_FALSE(ws.mapPanes().play.outcomes);
    EXPECT_TRUE(ws.mapPanes().play.plays.empty());
  }

  ws.mapPanes().player.onHot("map", home, 0);
  ASSERT_TRUE(ws.mapPanes().play.outcomes);
  auto rs = rows(*ws.mapPanes().play.outcomes);
  ASSERT_EQ(rs.size(), 3u);
  std::set<std::string> names;
  for (const auto& r : rs) {
    names.insert(r.name);
    // A press from another frame of the same picture says so after its journey.
    if (r.o.Match == 2) {
      EXPECT_EQ(r.detail, r.o.Journey.empty() ? "same picture" : r.o.Journey + " · same picture");
    } else if (r.o.Match == 1) {
      EXPECT_EQ(r.detail, r.o.Journey);
    }
  }
  EXPECT_EQ(names, (std::set<std::string>{"A", "B", "C"}));
  h.Frame();
  auto menu = h.ui().Find("outcome-menu");
  ASSERT_TRUE(menu);
  EXPECT_EQ(menu->label, "Leads to");
  auto title = h.ui().Find("outcome-title");
  ASSERT_TRUE(title);
  EXPECT_EQ(title->text, "Leads to");
  for (const auto& r : rs) {
    auto row = h.ui().Find("outcome-" + r.o.StepID);
    ASSERT_TRUE(row) << r.o.StepID;
    EXPECT_EQ(row->label, r.detail.empty() ? r.name : r.name + ", " + r.detail);
  }

  // On the each-screen-once map a row whose screen has its own card selects
  // that card; the tapped card is not played.
  const outcomeRow chosen = rs[1];
  auto reached = h.ui().Click("outcome-" + chosen.o.StepID);
  ASSERT_TRUE(reached);
  EXPECT_EQ(reached->key, "outcome-" + chosen.o.StepID);
  h.Frame();
  EXPECT_FALSE(ws.mapPanes().play.outcomes);
  EXPECT_FALSE(h.ui().Find("outcome-menu"));
  const std::string target = onceCardOf(*p, chosen.o.FrameID);
  EXPECT_EQ(ws.mapCanvas->cv->Selected(), (std::vector<std::string>{target}));
  EXPECT_EQ(ws.selected, target);
  EXPECT_TRUE(ws.mapPanes().play.plays.empty());
  EXPECT_EQ(ws.mapPanes().player.frameOfOn("map", home).first.FrameID, shownHome);

  // The close button closes the menu too.
  ws.mapPanes().player.onHot("map", home, 0);
  h.Frame();
  ASSERT_TRUE(h.ui().Click("outcome-close"));
  h.Frame();
  EXPECT_FALSE(ws.mapPanes().play.outcomes);
}

// Next Screens lists one screen's ways on the map as filtered when it opened:
// Escape, another frame or another filter closes it.
TEST_F(ShellTest, NextScreensClosesOnEscapeAnotherFrameOrAFilter) {
  std::string repo = landHotspots(tmp_);
  ShellHarness h(tmp_);
  auto p = openTaps(h, repo);
  workspace& ws = h.ws();
  const std::string home = onceCardOf(*p, kHome);
  canvas::Canvas& cv = *ws.mapCanvas->cv;
  struct Case {
    std::string name;
    std::function<void()> act;
    bool keepsChoice;  // the chosen screen and its inspector stay
  };
  const std::vector<Case> cases = {
      {"Escape", [&] { ASSERT_TRUE(h.ui().Key("Escape")); }, true},
      {"another frame", [&] { cv.Select({onceCardOf(*p, kB)}); }, false},
      {"a filter", [&] { ws.mapPanes().side.state.Query = "home"; }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ws.mapPanes().side.state.Query.clear();
    cv.Select({home});
    ws.mapPanes().inspector.selectFrame(home);
    ASSERT_TRUE(h.ui().FocusKey("tandrel-canvas"));
    h.Frame();
    auto [ways, has] = ws.mapPanes().player.waysOnAction("map", ws.mapPanes().player.frameOfOn("map", home).first);
    ASSERT_TRUE(has);
    EXPECT_EQ(ways.Name, "Next Screens");
    ways.Do();
    h.Frame();
    ASSERT_TRUE(h.ui().Find("outcome-menu"));
    h.Frame();
    ASSERT_TRUE(h.ui().Find("outcome-menu")) << "it stays while nothing moves";
    c.act();
    h.Frame();
    EXPECT_FALSE(ws.mapPanes().play.outcomes);
    EXPECT_FALSE(h.ui().Find("outcome-menu"));
    if (!c.keepsChoice) continue;
    EXPECT_EQ(cv.Selected(), std::vector<std::string>{home});
    EXPECT_EQ(ws.selected, home);
    EXPECT_TRUE(ws.mapPanes().inspector.inspectorShown());
    // The next Escape is the map's: the choice goes.
    ASSERT_TRUE(h.ui().Key("Escape"));
    h.Frame();
    EXPECT_TRUE(cv.Selected().empty());
  }
}

TEST_F(ShellTest, AClickOnAHotspotOfTheMapOpensItsMenu) {
  std::string repo = landHotspots(tmp_);
  ShellHarness h(tmp_);
  auto p = openTaps(h, repo);
  workspace& ws = h.ws();
  const std::string home = onceCardOf(*p, kHome);
  canvas::Canvas& cv = *ws.mapCanvas->cv;
  // Close enough that the picture's hotspots take clicks.
  auto [found, r] = cv.FrameOnScreen(home);
  ASSERT_TRUE(found);
  auto [cx, cy] = r.Center();
  const canvas::Camera cam = cv.Camera();
  cv.SetCamera(cam.X + (cx - cv.state().vp.W / 2) / cam.Zoom, cam.Y + (cy - cv.state().vp.H / 2) / cam.Zoom,
               cam.Zoom * 400 / std::max(1.0, r.H));
  h.Frame();
  h.Frame();
  auto target = h.ui().Find("canvas-hot-" + home + "-0");
  ASSERT_TRUE(target);
  h.ui().ClickAt(target->bounds.Center());
  h.Frame();
  ASSERT_TRUE(ws.mapPanes().play.outcomes);
  EXPECT_EQ(ws.mapPanes().play.outcomes->card, home);
  EXPECT_EQ(ws.mapPanes().play.outcomes->items.size(), 3u);
  EXPECT_TRUE(h.ui().Find("outcome-menu"));
}

// Taps, Back One Tap and Reset Screen on one card, with the buttons offered.
TEST_F(ShellTest, TapsBackAndResetMoveACardThroughItsHistory) {
  std::string repo = landHotspots(tmp_);
  ShellHarness h(tmp_);
  auto p = openTaps(h, repo);
  workspace& ws = h.ws();
  searchFor(h, *p, "Go");
  ASSERT_FALSE(p->Snapshot().Map->View.EachOnce());
  const std::string home = cardOf(*p, kHome);
  const app::MapFrame card = ws.mapPanes().player.cardOn("map", home).first;

  // A row of the menu plays the card to its screen, drawn as played.
  ws.mapPanes().player.onHot("map", home, 0);
  ASSERT_TRUE(ws.mapPanes().play.outcomes);
  h.Frame();
  const outcomeRow chosen = rows(*ws.mapPanes().play.outcomes)[1];
  ASSERT_TRUE(h.ui().Click("outcome-" + chosen.o.StepID));
  h.Frame();
  EXPECT_FALSE(ws.mapPanes().play.outcomes);
  EXPECT_EQ(ws.mapPanes().player.frameOfOn("map", home).first.FrameID, chosen.o.FrameID);
  EXPECT_EQ(ws.mapPanes().player.frameOfOn("map", home).first.ID, home);
  const canvas::Frame* played = drawn(ws, home);
  ASSERT_TRUE(played);
  EXPECT_EQ(played->Badge, "Played");
  EXPECT_TRUE(played->BadgeActs);
  EXPECT_EQ(played->State, chosen.o.FrameID);
  const std::string key = card.Key.empty() ? card.ID : card.Key;
  auto to = [](const std::string& frame) { return app::Outcome{"", frame, "", "", 1}; };

  struct Op {
    char kind;  // 't' tap to frame, 'b' back, 'r' reset
    std::string frame;
  };
  struct Case {
    std::string name;
    std::vector<Op> ops;
    std::string shown;
    size_t history;
    std::vector<std::string> buttons;
  };
  const std::vector<std::string> both{"frame-play-back", "frame-play-reset"};
  for (const Case& c : {
           Case{"one tap", {{'t', kA}}, kA, 1, both},
           Case{"a tap to the screen shown", {{'t', kA}, {'t', kA}}, kA, 1, both},
           Case{"there and back again", {{'t', kA}, {'t', kHome}}, kHome, 2, {"frame-play-back"}},
           Case{"back to the base", {{'t', kA}, {'b', ""}}, kHome, 0, {}},
           Case{"back with nothing tapped", {{'b', ""}}, kHome, 0, {}},
           Case{"reset", {{'t', kA}, {'t', kB}, {'r', ""}}, kHome, 0, {}},
           Case{"reset on the base screen does nothing", {{'t', kA}, {'t', kHome}, {'r', ""}}, kHome, 2,
                {"frame-play-back"}},
           Case{"an outcome with no frame", {{'t', kA}, {'t', ""}}, kA, 1, both},
       }) {
    SCOPED_TRACE(c.name);
    ws.mapPanes().play.plays.clear();
    for (const Op& op : c.ops) {
      if (op.kind == 't') ws.mapPanes().player.followOutcome("map", home, to(op.frame));
      if (op.kind == 'b') ws.mapPanes().player.playBack("map", home);
      if (op.kind == 'r') ws.mapPanes().player.playReset("map", home);
    }
    auto [f, found] = ws.mapPanes().player.frameOfOn("map", home);
    ASSERT_TRUE(found);
    EXPECT_EQ(f.FrameID, c.shown);
    auto it = ws.mapPanes().play.plays.find({"map", key});
    size_t history = it == ws.mapPanes().play.plays.end() ? 0 : it->second.play.history.size();
    EXPECT_EQ(history, c.history);
    EXPECT_EQ(actionKeys(ws.mapPanes().player.playActions("map", card)), c.buttons);
  }

  // A history whose frames vanished from the snapshot: the card shows its
  // map frame wherever it is looked up, and nothing breaks on the way back.
  ws.mapPanes().play.plays.clear();
  ws.mapPanes().play.plays[{"map", key}] = cardPlay{{kHome, "tap1/gone/after", {"tap1/vanished/after"}}, home};
  EXPECT_EQ(ws.mapPanes().player.frameOfOn("map", home).first.FrameID, kHome);
  ws.mapPanes().player.playBack("map", home);
  EXPECT_EQ(ws.mapPanes().player.frameOfOn("map", home).first.FrameID, kHome);
  EXPECT_EQ(ws.mapPanes().play.plays.at({"map", key}).play.shown, "tap1/vanished/after");
  h.Frame();
  ASSERT_TRUE(drawn(ws, home));
  EXPECT_NE(drawn(ws, home)->Badge, "Played");
  // Transitions placed for a frame that is gone change no other frame.
  ws.mapPanes().player.placeControls(*p, "tap1/gone/after");
  ASSERT_TRUE(h.loop().RunUntil([&] { return ws.mapPanes().play.placing.empty(); }, "the placing to end"));
  EXPECT_TRUE(ws.mapPanes().player.hotsOf(*p, "tap1/gone/after").empty());
  EXPECT_EQ(ws.mapPanes().player.hotsOf(*p, kHome).size(), 1u);

  // 201 taps keep the last 200 screens; Back One Tap then steps back 200 times.
  ws.mapPanes().play.plays.clear();
  for (int i = 0; i < 201; ++i) ws.mapPanes().player.followOutcome("map", home, to(i % 2 == 0 ? kA : kB));
  EXPECT_EQ(ws.mapPanes().player.frameOfOn("map", home).first.FrameID, kA);
  int backs = 0;
  while (ws.mapPanes().player.playMenuFacts("map", home).first && backs < 1000) {
    ws.mapPanes().player.playBack("map", home);
    ++backs;
  }
  EXPECT_EQ(backs, 200);
  // The oldest kept screen is the first tap's: the base went out of the history.
  EXPECT_EQ(ws.mapPanes().player.frameOfOn("map", home).first.FrameID, kA);
  EXPECT_EQ(ws.mapPanes().player.playMenuFacts("map", home), (std::pair<bool, bool>{false, true}));

  // Reset returns to the base with no buttons left and puts the scroll back.
  ws.mapCanvas->cv->Select({home});
  ws.mapPanes().inspector.onSelect({home});
  ws.mapCanvas->cv->SetScroll(home, canvas::ScrollState{{"list", {0, 40}}});
  h.app().PlayReset();
  EXPECT_EQ(ws.mapPanes().player.frameOfOn("map", home).first.FrameID, kHome);
  EXPECT_TRUE(ws.mapPanes().player.playActions("map", card).empty());
  EXPECT_EQ(ws.mapPanes().play.resets.size(), 1u);
  h.Frame();
  EXPECT_TRUE(ws.mapPanes().play.resets.empty());
  EXPECT_TRUE(ws.mapCanvas->cv->Scroll(home).empty());
  const canvas::Frame* f = drawn(ws, home);
  ASSERT_TRUE(f);
  EXPECT_NE(f->Badge, "Played");
  EXPECT_EQ(f->State, kHome);
}

// A played card's ring counts the comments of the stored frame it shows, not
// those of its map frame, in a build of the scene and in a re-mark alike.
TEST_F(ShellTest, APlayedCardsRingCountsTheCommentsOfTheScreenItShows) {
  std::string repo = landHotspots(tmp_);
  ShellHarness h(tmp_);
  auto p = openTaps(h, repo);
  workspace& ws = h.ws();
  testing::WriteComments(*p, kA, 2);
  testing::WaitForComments(h, *p, 2);
  searchFor(h, *p, "Go");
  const std::string home = cardOf(*p, kHome);
  ASSERT_TRUE(drawn(ws, home));
  EXPECT_TRUE(drawn(ws, home)->Ring.Parts.empty());  // no comment on the home screen

  ws.mapPanes().player.followOutcome("map", home, app::Outcome{"", kA, "", "", 1});
  h.Frame();
  const canvas::Frame* played = drawn(ws, home);
  ASSERT_TRUE(played);
  ASSERT_EQ(played->Badge, "Played");
  EXPECT_EQ(played->Ring.Tip, "2 open");

  markTasks(*ws.mapCanvas->cv, theme::BaseFor(false, false), nullptr, ws.mapPanes().canvases.showOn(*p, "map"),
            *p->Snapshot().Map);
  EXPECT_EQ(drawn(ws, home)->Ring.Tip, "2 open");

  // Back on its own screen, the card's ring is its own again: none.
  ws.mapPanes().player.playReset("map", home);
  h.Frame();
  EXPECT_TRUE(drawn(ws, home)->Ring.Parts.empty());
}

// Selects the cards on the lead map as a click would.
void selectOn(workspace& ws, const std::vector<std::string>& ids) {
  ws.mapCanvas->cv->Select(ids);
  ws.mapPanes().inspector.onSelect(ids);
}

TEST_F(ShellTest, ASavedSceneScrollsInsideItsCard) {
  std::string repo = landHotspots(tmp_);
  ShellHarness h(tmp_);
  auto p = openTaps(h, repo);
  workspace& ws = h.ws();
  canvas::Canvas& cv = *ws.mapCanvas->cv;
  const std::string list = cardOf(*p, kList), broken = cardOf(*p, kBroken);

  // Two selected cards load no scene.
  selectOn(ws, {list, broken});
  h.Frame();
  EXPECT_FALSE(ws.mapPanes().play.scenes.contains(kList));
  EXPECT_FALSE(ws.mapPanes().play.scenes.contains(kBroken));

  selectOn(ws, {list});
  h.Frame();
  ASSERT_TRUE(ws.mapPanes().play.scenes.contains(kList));
  ASSERT_TRUE(h.loop().RunUntil([&] { return !ws.mapPanes().play.scenes.at(kList).loading; }, "the scene to load"));
  ASSERT_TRUE(ws.mapPanes().play.scenes.at(kList).fs);
  EXPECT_FALSE(cv.LayersFor(list).second);  // attached on the next frame
  h.Frame();
  EXPECT_EQ(cv.LayersFor(list), (std::pair<std::string, bool>{kList, true}));
  EXPECT_TRUE(ws.notice.empty());
  // Its taps are placed on the scene once, then kept until a reload.
  ASSERT_TRUE(h.loop().RunUntil([&] { return ws.mapPanes().play.placed.contains(kList); }, "the taps to be placed"));
  EXPECT_TRUE(ws.mapPanes().play.placing.empty());
  EXPECT_EQ(ws.mapPanes().player.hotsOf(*p, kList).size(), ws.mapPanes().play.placed.at(kList).size());
  EXPECT_TRUE(ws.mapPanes().play.placing.empty());

  // A rested scroll rebuilds the element tree at the new offsets.
  struct Case {
    std::string name;
    double y;      // the list's offset
    double at;     // a point's height in the card, picture pixels
    std::string under;  // the innermost element there; empty: the loaded elements
  };
  for (const Case& c : {Case{"scrolled to the fifteenth row", 280, 30, "Row15"},
                        Case{"scrolled a little", 5, 10, "Row1"},
                        Case{"back at its captured offset", 0, 20, ""}}) {
    SCOPED_TRACE(c.name);
    cv.SetScroll(list, canvas::ScrollState{{"list", {0, c.y}}});
    ws.mapPanes().player.onScrolled("map", list);
    auto fe = ws.mapPanes().player.elementsOf("map", list, kList);
    if (c.under.empty()) {
      EXPECT_FALSE(fe);  // no element load of this frame was made
      continue;
    }
    ASSERT_TRUE(fe);
    auto at = fe->At(0.5, c.at / 80);
    ASSERT_FALSE(at.empty());
    EXPECT_EQ(fe->Elements.Node(at.back())->Name, c.under);
    EXPECT_TRUE(cv.HasElements(list));
    // Another stored frame's elements are not these.
    EXPECT_FALSE(ws.mapPanes().player.elementsOf("map", list, kBroken));
  }

  // A card played to the list gets the list's layers for that state, from
  // the scene already read.
  searchFor(h, *p, "Go");
  const std::string home = cardOf(*p, kHome);
  selectOn(ws, {home});
  ws.mapPanes().player.followOutcome("map", home, {"", kList, "List", "", 1});
  h.Frame();
  h.Frame();
  EXPECT_EQ(cv.LayersFor(home), (std::pair<std::string, bool>{kList, true}));
}

// Alt-click on a card scrolled on its canvas traces the point in the tree at
// the card's scrolled offsets. The store holds no tree for this frame, so
// only the card at its captured offsets asks it, and hears why not.
TEST_F(ShellTest, AltClickOnAScrolledCardOpensTheCodeAtItsScrolledOffsets) {
  std::string repo = landHotspots(tmp_);
  for (const char* f : {"app/list.kt", "app/row.kt"}) gitx::testing::WriteFile(repo + "/" + f, "x\n");
  std::mutex mu;
  std::vector<std::string> calls;
  Options opts;
  opts.Editors = std::vector<outsideEditor>{{"Zed", "/stub/zed"}};
  opts.Run = [&](const std::vector<std::string>& argv) -> base::Status {
    std::string line;
    for (const auto& a : argv) line += (line.empty() ? "" : " ") + a;
    std::lock_guard lock(mu);
    calls.push_back(line);
    return {};
  };
  ShellHarness h(tmp_, std::move(opts));
  auto p = openTaps(h, repo);
  workspace& ws = h.ws();
  canvas::Canvas& cv = *ws.mapCanvas->cv;
  const std::string list = cardOf(*p, kList);
  selectOn(ws, {list});
  h.Frame();
  ASSERT_TRUE(h.loop().RunUntil([&] { return !ws.mapPanes().play.scenes.at(kList).loading; }, "the scene to load"));
  h.Frame();
  ASSERT_TRUE(cv.LayersFor(list).second);
  auto [f, found] = ws.mapPanes().player.frameOfOn("map", list);
  ASSERT_TRUE(found);
  // A point of the card's picture (40 by 80 pixels), on the screen.
  auto at = [&](double py) {
    auto [there, r] = cv.FrameOnScreen(list);
    EXPECT_TRUE(there);
    double s = std::min(r.W / double(f.W), r.H / double(f.H));
    double left = r.X + (r.W - double(f.W) * s) / 2, top = r.Y + (r.H - double(f.H) * s) / 2;
    return std::pair{left + 0.5 * double(f.W) * s, top + py * s};
  };
  const std::string zed = "/stub/zed " + repo + " " + repo;
  struct Case {
    std::string name;
    std::optional<double> scroll;  // the list's offset; none: as captured
    double y;                      // the point's height in picture pixels
    std::string call;              // the editor's command line; empty: none
    std::string notice;
  } cases[] = {
      {"on the fifteenth row", 280, 30, zed + "/app/row.kt:8:1", ""},
      {"below the last row", 280, 50, zed + "/app/list.kt:3:1", ""},
      {"between rows a little scrolled", 25, 10, zed + "/app/list.kt:3:1", ""},
      {"on the first row a little scrolled", 5, 10, zed + "/app/row.kt:8:1", ""},
      {"as captured", std::nullopt, 20, "", "this frame has no element tree, so its pixels can't be traced to code"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    {
      std::lock_guard lock(mu);
      calls.clear();
    }
    ws.notice.clear();
    if (c.scroll)
      cv.SetScroll(list, canvas::ScrollState{{"list", {0, *c.scroll}}});
    else
      cv.SetScroll(list, std::nullopt);
    ws.mapPanes().player.onScrolled("map", list);
    h.Frame();
    EXPECT_EQ(cv.Scrolled(list), c.scroll.has_value());
    auto [x, y] = at(c.y);
    ws.mapPanes().inspector.optionClick(*p, cv, x, y);
    EXPECT_EQ(ws.selected, list);
    ASSERT_TRUE(h.loop().RunUntil(
        [&] {
          std::lock_guard lock(mu);
          return !calls.empty() || !ws.notice.empty();
        },
        "the code or the sentence"));
    h.Frame();
    std::lock_guard lock(mu);
    EXPECT_EQ(calls, c.call.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.call});
    if (!c.notice.empty()) {
      EXPECT_EQ(ws.notice, c.notice);
    }
  }
}

TEST_F(ShellTest, ADamagedSceneIsSaidOnceAndNeverReadAgain) {
  std::string repo = landHotspots(tmp_);
  ShellHarness h(tmp_);
  auto p = openTaps(h, repo);
  workspace& ws = h.ws();
  const std::string list = cardOf(*p, kList), broken = cardOf(*p, kBroken);

  selectOn(ws, {broken});
  h.Frame();
  ASSERT_TRUE(h.loop().RunUntil([&] { return !ws.mapPanes().play.scenes.at(kBroken).loading; }, "the scene's answer"));
  EXPECT_EQ(ws.notice.rfind("This screen's scene is damaged: ", 0), 0u) << ws.notice;
  EXPECT_TRUE(ws.mapPanes().play.failed.contains(kBroken));
  EXPECT_FALSE(ws.mapPanes().play.scenes.at(kBroken).fs);
  h.Frame();
  EXPECT_FALSE(ws.mapCanvas->cv->LayersFor(broken).second);

  ws.notice.clear();
  selectOn(ws, {list});
  h.Frame();
  selectOn(ws, {broken});
  h.Frame();
  EXPECT_FALSE(ws.mapPanes().play.scenes.at(kBroken).loading);  // not asked again
  h.loop().RunUntil([&] { return !ws.mapPanes().play.scenes.at(kList).loading; }, "the list's scene");
  h.Frame();
  EXPECT_TRUE(ws.notice.empty()) << ws.notice;
}

TEST_F(ShellTest, TheFrameActionBarSaysWhyEachButtonIsOff) {
  std::string repo = landHotspots(tmp_);
  ShellHarness h(tmp_);
  auto p = openTaps(h, repo);
  workspace& ws = h.ws();
  const std::string home = onceCardOf(*p, kHome);
  const app::MapFrame card = ws.mapPanes().player.cardOn("map", home).first;
  const std::string key = card.Key.empty() ? card.ID : card.Key;
  const std::string project = p->live().LiveUnavailable(card);
  const size_t ways = app::WaysOn(*p->Snapshot().Map, home).size();
  ASSERT_GT(ways, 0u);
  ws.mapPanes().live.sessionFrameActions = [](const std::string&, const app::MapFrame&) {
    canvas::FrameAction a;
    a.Key = "session-stop";
    return std::vector<canvas::FrameAction>{a};
  };

  // Nothing selected, or two frames, give no bar.
  selectOn(ws, {});
  EXPECT_EQ(ws.mapPanes().player.frameActions(*p, "map").second.size(), 0u);
  selectOn(ws, {home, onceCardOf(*p, kB)});
  EXPECT_EQ(ws.mapPanes().player.frameActions(*p, "map").first, "");
  selectOn(ws, {home});

  auto& liveOn = ws.mapPanes().live.liveOn;
  struct Case {
    std::string name;
    std::function<void()> set, undo;
    std::vector<std::string> keys;
    std::string liveHelp;  // empty: the project's own reason
  };
  const std::vector<std::string> plain{"frame-start-live", "frame-show-details", "frame-ways-on", "frame-comment"};
  for (const Case& c : {
           Case{"plain", [] {}, [] {}, plain, ""},
           Case{"a capture running", [&] { p->capturing().Capture.Running = true; }, [&] { p->capturing().Capture.Running = false; }, plain,
                std::string(kCaptureRunning)},
           Case{"a capture stopping", [&] { p->capturing().Capture.Running = p->capturing().Capture.Stopping = true; },
                [&] { p->capturing().Capture.Running = p->capturing().Capture.Stopping = false; }, plain, std::string(kCaptureStopping)},
           Case{"the mirror asking", [&] { app::Mirror(*p).Asking = true; }, [&] { app::Mirror(*p).Asking = false; },
                plain, std::string(kSessionRunning)},
           Case{"a live view elsewhere", [&] { liveOn = [] { return std::pair<std::string, std::string>{"pane-2", "x"}; }; },
                [&] { liveOn = nullptr; }, plain, std::string(kSessionRunning)},
           Case{"the live view on this card", [&] { liveOn = [&] { return std::pair<std::string, std::string>{"map", home}; }; },
                [&] { liveOn = nullptr; }, {"session-stop"}, ""},
           Case{"the demo", [&] { p->Demo = true; }, [&] { p->Demo = false; }, {"frame-show-details", "frame-ways-on"},
                ""},
           Case{"a played card",
                [&] { ws.mapPanes().play.plays[{"map", key}] = cardPlay{{card.FrameID, kA, {card.FrameID}}, home}; },
                [&] { ws.mapPanes().play.plays.clear(); },
                {"frame-play-back", "frame-play-reset", "frame-start-live", "frame-show-details", "frame-ways-on",
                 "frame-comment"},
                ""},
       }) {
    SCOPED_TRACE(c.name);
    c.set();
    auto [id, bar] = ws.mapPanes().player.frameActions(*p, "map");
    EXPECT_EQ(id, home);
    EXPECT_EQ(actionKeys(bar), c.keys);
    for (const auto& b : bar) {
      if (b.Key == "frame-start-live") {
        std::string want = c.liveHelp.empty() ? project : c.liveHelp;
        // No key starts Live: the help holds no empty brackets.
        EXPECT_EQ(b.Help, want.empty() ? "Start Live" : want);
        EXPECT_EQ(b.Off, !want.empty());
        EXPECT_EQ(b.Label, "Live");
      }
      if (b.Key == "frame-show-details") {
        EXPECT_EQ(b.Help, "Show Details (↩)");
        EXPECT_EQ(b.Label, "Details");
      }
      if (b.Key == "frame-ways-on") {
        EXPECT_EQ(b.Name, "Next Screens");
        EXPECT_EQ(b.Help, "Next Screens (" + interactionWords(ways) + ")");
      }
      if (b.Key == "frame-comment") {
        EXPECT_EQ(b.Help, "Add Comment (" + b.Shortcut + ")");
        EXPECT_FALSE(b.Off);
      }
    }
    c.undo();
  }

  // With a core that replays the frame, Live can start; a failed start on
  // this frame shows its words and can be pressed again; a web frame needs
  // the embedded web runtime.
  coreproc::Core core;
  auto manifest = std::make_shared<coreproc::Manifest>();
  coreproc::Target target;
  target.ID = app::liveTargetID("android", "");
  manifest->Targets.push_back(target);
  core.Manifest = manifest;
  p->Core = &core;
  auto unset = base::ScopeExit([&] { p->Core = nullptr; });  // the core goes before the project
  ASSERT_EQ(p->live().LiveUnavailable(card), "");
  auto liveOf = [&](const std::string& id) {
    selectOn(ws, {id});
    for (auto& b : ws.mapPanes().player.frameActions(*p, "map").second)
      if (b.Key == "frame-start-live") return b;
    return canvas::FrameAction{};
  };
  canvas::FrameAction live = liveOf(home);
  EXPECT_EQ(live.Help, "Start Live");
  EXPECT_FALSE(live.Off);
  EXPECT_FALSE(live.Failed);
  EXPECT_TRUE(live.Do);
  ws.mapPanes().live.liveFailedFrame = home;
  ws.mapPanes().live.liveFailure = "The emulator did not start.";
  live = liveOf(home);
  EXPECT_EQ(live.Help, "The emulator did not start.");
  EXPECT_TRUE(live.Failed);
  EXPECT_FALSE(live.Off);
  EXPECT_TRUE(live.Do);
  live = liveOf(onceCardOf(*p, kB));
  EXPECT_EQ(live.Help, "Start Live");
  EXPECT_FALSE(live.Failed);
  app::MapFrame web = card;
  web.Platform = "web";
  h.app().webLiveProblem = std::string(kNoWebLive);
  EXPECT_EQ(ws.capture().liveUnavailable(*p, "map", web), kNoWebLive);
  h.app().webLiveProblem.clear();
  EXPECT_EQ(ws.capture().liveUnavailable(*p, "map", web), "");
  ws.mapPanes().live.liveFailedFrame.clear();
  ws.mapPanes().live.liveFailure.clear();
  selectOn(ws, {home});

  // While a comment is being written, Live and Comment both say so, and
  // Comment only reminds.
  h.Frame();
  auto [shown, r] = ws.mapCanvas->cv->FrameOnScreen(home);
  ASSERT_TRUE(shown);
  ASSERT_TRUE(ws.mapCanvas->cv->CommentAt(r.X + r.W / 2, r.Y + r.H / 2));
  auto bar = ws.mapPanes().player.frameActions(*p, "map").second;
  ASSERT_EQ(actionKeys(bar), plain);
  EXPECT_EQ(bar[0].Help, kComposingLive);
  EXPECT_TRUE(bar[0].Off);
  EXPECT_EQ(bar[3].Help, kComposingComment);
  EXPECT_TRUE(bar[3].Off);
  ASSERT_TRUE(bar[3].Do);
  bar[3].Do();
  EXPECT_EQ(ws.notice, "Add or close the comment being written first");
}

}  // namespace
}  // namespace tandrel::ui::shell
