/*
 * Checks how a map becomes a canvas scene, when that scene is rebuilt or only re-marked, and how
 * the panes, headers, menus and empty prompt around it follow. The shell tests open a fixture
 * repository, wait until nothing moves by itself, then change one thing and compare the build
 * counter and task key before and after. The others hand maps made in memory straight to sceneOf,
 * markTasks and the word functions. The seeded tests compare the fast ring, tap and pin code with
 * a slow reference, and each re-mark with a fresh build. A count taken before settleScene could
 * include rebuilds the test did not cause.
 */
#include "app/capture/capturing.h"
#include "ui/shell/map/scene.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>

#include "app/map/journey_index.h"
#include "app/map/map_ops.h"
#include "app/map/pair.h"
#include "app/testing/fixtures.h"
#include "base/format.h"
#include "base/testing/programs.h"
#include "lod/thumbs.h"
#include "ui/canvas/internal/state.h"
#include "ui/fw/testing/harness.h"
#include "ui/shell/map/map_empty.h"
#include "ui/shell/map/map_panes.h"
#include "ui/shell/map/rings.h"
#include "ui/shell/map/scene_marks.h"
#include "ui/shell/testing/harness.h"
#include "ui/shell/testing/shop.h"
#include "ui/shell/window/map_status.h"
#include "ui/theme/tokens.h"

namespace tandrel::ui::shell {
namespace {

using testing::ShellHarness;
using testing::ShellTest;

// Draws until every thumbnail asked for has come in and the lead scene was
// built with all of them at the project's version: from then on nothing
// rebuilds the scene by itself, so a count taken after it counts only what
// the test did. The clock passes the wait a rebuild for thumbnails keeps.
void settleScene(ShellHarness& h, app::Project& p) {
  // Arrived thumbnails are not enough: the last build may be older than the last arrival. So the
  // build must also carry the present thumbnail count and version, which leaves the next frame
  // nothing to catch up on.
  auto settled = [&] {
    const sceneBuilt& b = h.ws().mapPanes().scenes.mapBuilt;
    return p.map().ThumbsReady >= static_cast<int64_t>(p.map().thumbsAsked.size()) && b.built &&
           b.thumbs == p.map().ThumbsReady && b.version == p.Version;
  };
  // Up to 500 rounds. Each moves the clock 600 ms, past the half second that holds back a
  // thumbnail rebuild, then gives the loop a short turn for pictures still on their way.
  for (int i = 0; i < 500 && !settled(); ++i) {
    h.Advance(std::chrono::milliseconds(600));
    // The result is dropped because a round that runs out of time is simply followed by the next;
    // the expectation after the loop reports a scene that never settled.
    if (!settled()) (void)h.loop().RunUntil(settled, "the scene to settle", std::chrono::milliseconds(20));
  }
  // Checked after one more frame, so a frame that itself asks for another picture or moves the
  // version shows up here and not as a wrong count in the calling test.
  h.Frame();
  EXPECT_TRUE(settled()) << p.map().ThumbsReady << " of " << p.map().thumbsAsked.size() << " thumbnails";
}

// Opens the shop and draws until the lead canvas shows the laid-out map.
std::shared_ptr<app::Project> openShop(ShellHarness& h, const std::string& repo) {
  // Expectations rather than assertions throughout: a gtest ASSERT returns without a value, which
  // a function returning a pointer cannot do.
  EXPECT_TRUE(h.Open(repo));
  auto p = h.app().ctl().Project();
  EXPECT_TRUE(h.loop().RunUntil(
      [&] {
        // A fresh snapshot at each poll, since a snapshot held from before the layout would not
        // gain a map. The map pointer is tested first because it may still be null.
        auto s = p->Snapshot();
        return s.Map && !s.Map->Frames.empty();
      },
      "the map to be laid out"));
  // Thumbnails are made once: after that nothing moves the scene by itself.
  EXPECT_TRUE(h.loop().RunUntil(
      [&] {
        // A frame with no image is passed over: it never gets a cached thumbnail, so counting it
        // would keep the wait from ending.
        for (const auto& f : p->Snapshot().Map->Frames)
          if (!f.Image.empty() && !lod::Cached(f.Image)) return false;
        return true;
      },
      "the thumbnails"));
  // The map is laid out again for the pane's shape once it held.
  h.Advance(std::chrono::milliseconds(400));
  // The 400 ms just passed cover the hold on a new pane size, which
  // TheMapRefitsWhenThePaneSizeHeld places between 200 and 320 ms. An aspect above 0 tells the map
  // made for the pane from one laid out without a shape.
  EXPECT_TRUE(h.loop().RunUntil(
      [&] { return !p->map().MapLaying() && p->Snapshot().Map->View.Aspect > 0; }, "the map laid out for its pane"));
  // Settled last, because the layout for the pane may replace the map that an earlier scene was
  // built from.
  settleScene(h, *p);
  return p;
}

// The frame elements the canvas of a pane put in the element tree.
std::vector<std::string> framesIn(ShellHarness& h, const std::string& pane) {
  // Stays empty when the pane has no card in the tree, so callers see a wrong count instead of a
  // null node.
  std::vector<std::string> out;
  const fw::Node* card = h.ui().tree().Find("pane-" + pane);
  if (!card) return out;
  // Walks depth first and hands the flag down: it turns true for everything below the canvas node,
  // so an image elsewhere in the pane, such as in its header, is not taken for a frame. A
  // std::function, since the lambda has to call itself by name.
  std::function<void(const fw::Node&, bool)> walk = [&](const fw::Node& n, bool inCanvas) {
    if (inCanvas && n.role == fw::Role::Image) out.push_back(std::string(n.key.text()));
    for (const fw::Node* c : n.children) walk(*c, inCanvas || n.key.text() == "tandrel-canvas");
  };
  walk(*card, false);
  return out;
}

TEST_F(ShellTest, TheLeadMapPaneDrawsEveryFrameOfTheMap) {
  std::string repo = testing::LandShop(tmp_, {"and1", "and2", "web1"});
  ShellHarness h(tmp_);
  auto p = openShop(h, repo);
  auto m = p->Snapshot().Map;
  ASSERT_TRUE(m);
  auto frames = framesIn(h, "map");
  // The equal count catches an element too many, the search by id below a frame that is missing.
  EXPECT_EQ(frames.size(), m->Frames.size());
  for (const auto& f : m->Frames)
    EXPECT_NE(std::find(frames.begin(), frames.end(), f.ID), frames.end()) << f.ID;
  // Frames that follow change nothing: the scene is built once.
  int64_t builds = h.ws().mapPanes().scenes.sceneBuilds;
  for (int i = 0; i < 5; ++i) h.Frame();
  EXPECT_EQ(h.ws().mapPanes().scenes.sceneBuilds, builds);
}

TEST_F(ShellTest, TaskMarksMoveWithoutANewScene) {
  std::string repo = testing::LandShop(tmp_, {"and1"});
  ShellHarness h(tmp_);
  auto p = openShop(h, repo);
  int64_t seen = 0;
  // The hook reads the variable each time it is called, so assigning to seen is enough to move the
  // task key. It is installed before the scene settles, so that its first effect is over before
  // builds is read.
  h.ws().mapPanes().marks.tasksSeen = [&] { return seen; };
  settleScene(h, *p);
  int64_t builds = h.ws().mapPanes().scenes.sceneBuilds;
  seen = 3;
  h.Frame();
  EXPECT_EQ(h.ws().mapPanes().scenes.sceneBuilds, builds);
  EXPECT_EQ(h.ws().mapPanes().scenes.mapBuilt.tasks, 3);
  // The asked-about list moves the key too, sorted: another order is the same.
  std::set<std::string> asking{"c2", "c1"};
  h.ws().mapPanes().marks.askingNow = [&] { return asking; };
  h.Frame();
  // The key goes from 3 to 4 because the asked list went from empty to two ids: one step for the
  // change, not one per id. The next frame finds the same list and leaves it at 4, so frames do
  // not move it either.
  EXPECT_EQ(h.ws().mapPanes().scenes.mapBuilt.tasks, 4);
  h.Frame();
  EXPECT_EQ(h.ws().mapPanes().scenes.mapBuilt.tasks, 4);
  EXPECT_EQ(h.ws().mapPanes().scenes.sceneBuilds, builds);
  // A new version rebuilds.
  ++p->Version;
  h.Frame();
  EXPECT_EQ(h.ws().mapPanes().scenes.sceneBuilds, builds + 1);
}

TEST_F(ShellTest, ARemarkKeepsThePinsOfTheScene) {
  std::string repo = testing::LandShop(tmp_, {"and1"});
  ShellHarness h(tmp_);
  auto p = openShop(h, repo);
  std::string stored;
  // The comments are written against a stored frame id, so a frame without one, or a card, cannot
  // be used.
  for (const auto& f : p->Snapshot().Map->Frames)
    if (!f.FrameID.empty() && !f.Card) {
      stored = f.FrameID;
      break;
    }
  ASSERT_FALSE(stored.empty());
  // Written, waited for, then settled, in this order: the pins read below must come from a scene
  // built after both comments arrived.
  ASSERT_EQ(testing::WriteComments(*p, stored, 2).size(), 2u);
  testing::WaitForComments(h, *p, 2);
  settleScene(h, *p);
  workspace& ws = h.ws();
  // Reads the canvas, not the map, and prints each pin with its tip and colour, so that one
  // comparison of lists covers whatever a re-mark could have changed.
  auto pinsNow = [&] {
    std::vector<std::string> out;
    for (const auto& pin : ws.mapPanes().canvases.canvasFor(*ws.mapCanvas).Pins())
      out.push_back(base::Sprintf("%s on %s #%d %s %s [%g,%g,%g]", pin.ID, pin.Frame, pin.Number, pin.Type, pin.Tip,
                                  pin.Color.r, pin.Color.g, pin.Color.b));
    return out;
  };
  const auto built = pinsNow();
  ASSERT_EQ(built.size(), 2u);
  // The space after the number belongs to the search: without it, #10 would match as well.
  EXPECT_NE(built[0].find("#1 "), std::string::npos) << built[0];
  const int64_t builds = ws.mapPanes().scenes.sceneBuilds, key = ws.mapPanes().scenes.mapBuilt.tasks;
  // An agent's question moves only the marks: the pins stay as the scene gave them.
  std::set<std::string> asking{p->Snapshot().Map->Pins.front().ID};
  ws.mapPanes().marks.askingNow = [&] { return asking; };
  h.Frame();
  // The moved key proves that the frame did re-mark. Without this check, unchanged pins could just
  // mean that nothing ran.
  EXPECT_NE(ws.mapPanes().scenes.mapBuilt.tasks, key);
  EXPECT_EQ(ws.mapPanes().scenes.sceneBuilds, builds);
  EXPECT_EQ(pinsNow(), built);
}

TEST_F(ShellTest, NewThumbnailsRebuildAtMostEveryHalfSecond) {
  std::string repo = testing::LandShop(tmp_, {"and1"});
  ShellHarness h(tmp_);
  auto p = openShop(h, repo);
  // Takes the clock past the half second since the settled build, so that build cannot hold back
  // anything below.
  h.Advance(std::chrono::milliseconds(600));
  int64_t builds = h.ws().mapPanes().scenes.sceneBuilds;
  // Arrivals 100 ms after a build: one rebuild, at 500 ms.
  ++p->Version;
  h.Frame();
  ASSERT_EQ(h.ws().mapPanes().scenes.sceneBuilds, builds + 1);
  h.Advance(std::chrono::milliseconds(100));
  // The counter is moved by hand; a number different from the one the scene was built with is
  // enough to make it out of date, and no picture has to arrive.
  p->map().ThumbsReady += 100000;
  h.Frame();
  EXPECT_EQ(h.ws().mapPanes().scenes.sceneBuilds, builds + 1);
  // A frame is asked for by then (the canvas may ask sooner for its pictures).
  ASSERT_TRUE(h.ui().tree().RebuildAfterMs());
  EXPECT_LT(*h.ui().tree().RebuildAfterMs(), 400);
  // The clock is now about 300 ms past the build, still inside the half second. The next 200 ms
  // bring it to 500, where the single waiting rebuild runs.
  h.Advance(std::chrono::milliseconds(200));
  EXPECT_EQ(h.ws().mapPanes().scenes.sceneBuilds, builds + 1);
  h.Advance(std::chrono::milliseconds(200));
  EXPECT_EQ(h.ws().mapPanes().scenes.sceneBuilds, builds + 2);
}

// The project's drawing context asks for the thumbnails of a picture that
// reaches the scene without a path of its own: a frame whose file only the
// map's input knows, and the stored frame a played card shows.
TEST_F(ShellTest, TheSceneAsksForThumbnailsOfPicturesTheFrameDoesNotCarry) {
  std::string repo = testing::LandShop(tmp_, {"and1", "and2"});
  ShellHarness h(tmp_);
  auto p = openShop(h, repo);
  // A copy of the map, since the pointers collected from it are used to the end of the test and
  // must not hang on a snapshot that a later one replaces.
  const app::Map m = *p->Snapshot().Map;
  std::vector<const app::MapFrame*> pictures;
  // The input must know a path for the image too, because the first case clears the frame's own
  // path and leaves only that one.
  for (const auto& f : m.Frames)
    if (!f.Card && !f.FrameID.empty() && !f.Image.empty() && !m.input.path(f.Image).empty()) pictures.push_back(&f);
  ASSERT_GE(pictures.size(), 2u);
  const app::MapFrame& card = *pictures.front();
  const app::MapFrame* shown = nullptr;
  // The shown frame needs a different image from the card's. With the same image, the card's own
  // request would satisfy the check and prove nothing about the frame it shows.
  for (const app::MapFrame* f : pictures)
    if (f->Image != card.Image) shown = f;
  ASSERT_TRUE(shown);
  const theme::Tokens& tk = theme::BaseFor(false, false);
  // A reference to the project's live set. Opening the shop has already filled it, so each case
  // clears it before drawing.
  auto& asked = p->map().thumbsAsked;

  {
    SCOPED_TRACE("a frame whose path only the map's input keeps");
    app::Map bare = m;
    for (auto& f : bare.Frames) f.Path.clear();
    asked.clear();
    auto scene = sceneOf(tk, {}, h.ws().mapPanes().canvases.showFor(*p), bare);
    for (const app::MapFrame* f : pictures) EXPECT_TRUE(asked.contains(f->Image)) << f->ID;
    EXPECT_FALSE(scene.Frames.empty());
  }
  {
    SCOPED_TRACE("the stored frame a played card shows");
    cardShow show = h.ws().mapPanes().canvases.showFor(*p);
    // The second value of the pair is true for the chosen card alone; base keeps the card's own
    // stored frame while shown names the other one.
    show.play = [&](const app::MapFrame& f) {
      app::Play pl;
      pl.base = f.FrameID;
      pl.shown = shown->FrameID;
      return std::pair{pl, f.ID == card.ID};
    };
    asked.clear();
    // The frame returned is dropped, as the case is only about what drawing it adds to the asked
    // set.
    sceneFrame(tk, show, false, m, card);
    EXPECT_TRUE(asked.contains(shown->Image));
  }
}

TEST_F(ShellTest, TheSidebarAndHeaderFollowTheMap) {
  std::string repo = testing::LandShop(tmp_, {"and1", "and2", "web1"});
  ShellHarness h(tmp_);
  auto p = openShop(h, repo);
  auto m = p->Snapshot().Map;
  // Every journey of the map has its row; the header says what mapStatus says.
  // Nested rows show the last part of their names.
  for (const auto& j : m->Journeys) {
    // Cuts after the last arrow: in “Shop → Checkout” the arrow starts at byte 5, and the arrow
    // with its space is four bytes in UTF-8, so the rest from byte 9 is “Checkout”. The length is
    // measured from the string because the arrow is more than one byte. A title without an arrow
    // is shown whole.
    auto cut = j.Title.rfind("→ ");
    std::string shown = cut == std::string::npos ? j.Title : j.Title.substr(cut + std::string("→ ").size());
    EXPECT_TRUE(h.ui().FindText(shown)) << shown;
  }
  // The count passed in is that of the index, not of the journeys laid out on the map.
  auto [words, help] = mapStatus(m->Index->Journeys.size(), *m);
  EXPECT_FALSE(words.empty());
  EXPECT_TRUE(h.ui().FindText(words)) << words;
  // A second map pane is numbered.
  h.ws().splitPane("map", false);
  h.Frame();
  h.Frame();
  EXPECT_TRUE(h.ui().FindText("Map 2"));
}

TEST_F(ShellTest, ASearchAppliesAQuarterSecondAfterTheLastKey) {
  std::string repo = testing::LandShop(tmp_, {"and1", "and2", "web1"});
  ShellHarness h(tmp_);
  auto p = openShop(h, repo);
  auto act = h.ws().mapPanes().sidebar.sideActions(*p);
  std::vector<std::string> asked;
  std::string typed;
  // The keys come at 0, 40, 80, 120 and 160 ms, and the query is noted 40 ms after each, so the
  // loop ends at 200 ms.
  for (char c : std::string("check")) {
    typed += c;
    act.OnSearch(typed);
    h.Advance(std::chrono::milliseconds(40));
    asked.push_back(p->map().MapView().Query);
  }
  // Five keys within 200 ms: nothing yet.
  EXPECT_EQ(asked, std::vector<std::string>(5, ""));
  h.Advance(std::chrono::milliseconds(200));
  // It is now 400 ms since the first key but only 240 since the last. A wait counted from the
  // first key would have applied by now, so an empty query here shows that each key starts the
  // wait again. The next 20 ms make it 260, past the quarter second.
  EXPECT_EQ(p->map().MapView().Query, "");
  h.Advance(std::chrono::milliseconds(20));
  EXPECT_EQ(p->map().MapView().Query, "check");
  // Spaces alone set no filter.
  act.OnSearch("   ");
  h.Advance(std::chrono::milliseconds(300));
  // The layout has to end before the filter is read, since the filter follows the map that the
  // search produced.
  ASSERT_TRUE(h.loop().RunUntil([&] { return !p->map().MapLaying(); }, "the map laid out for the spaces"));
  h.Frame();
  h.Frame();
  // The query before this one was “check”, so both the matched frames and their words have to be
  // empty again, not merely the text.
  EXPECT_TRUE(h.ws().mapPanes().sidebar.filterFrames.empty());
  EXPECT_TRUE(h.ws().mapPanes().sidebar.filterWords.empty());
}

TEST_F(ShellTest, TheHeaderStatesTheFilterAndClearsIt) {
  std::string repo = testing::LandShop(tmp_, {"and1", "and2", "web1"});
  ShellHarness h(tmp_);
  auto p = openShop(h, repo);
  auto act = h.ws().mapPanes().sidebar.sideActions(*p);
  // OnSearch is called directly, past the search field, so the field's text is set by hand; Clear
  // Filter is later checked to empty it as well as the map's query.
  h.ws().mapPanes().side.state.Query = "pay";
  act.OnSearch("pay");
  h.Advance(std::chrono::milliseconds(300));
  ASSERT_TRUE(h.loop().RunUntil([&] { return !p->map().MapLaying(); }, "the search's map"));
  h.Frame();
  h.Frame();
  // With the Journeys tab on show, the sidebar says it: the header is "Map" alone.
  auto t = h.ws().mapPanes().headers.mapTitle(*p);
  EXPECT_EQ(t.title, "Map");
  EXPECT_EQ(t.words, "");
  EXPECT_FALSE(h.ui().Find("map-filter-words"));
  EXPECT_EQ(h.ws().mapPanes().sidebar.filterWords, "1 found");
  // The sidebar hidden: the filter's words and Clear Filter follow the title.
  h.app().ToggleSidebar();
  h.Frame();
  h.Frame();
  auto words = h.ui().Find("map-filter-words");
  ASSERT_TRUE(words);
  EXPECT_EQ(words->text, "1 found");
  ASSERT_TRUE(h.ui().Click("map-filter-clear"));
  // The clock is not moved between the click and these checks: clearing takes effect at once,
  // without the quarter second that typing waits.
  EXPECT_EQ(h.ws().mapPanes().side.state.Query, "");
  EXPECT_EQ(p->map().MapView().Query, "");
  h.Frame();
  EXPECT_FALSE(h.ui().Find("map-filter-words"));
}

TEST_F(ShellTest, TheMapRefitsWhenThePaneSizeHeld) {
  std::string repo = testing::LandShop(tmp_, {"and1", "and2", "web1"});
  ShellHarness h(tmp_);
  auto p = openShop(h, repo);
  double before = p->map().MapView().Aspect;
  ASSERT_GT(before, 0);
  // The first of two sizes. It is held for 200 ms only, too short for a refit, so the aspect must
  // not have moved.
  h.ui().frame().size = {800, 900};
  h.Advance(std::chrono::milliseconds(100));
  h.Advance(std::chrono::milliseconds(100));
  EXPECT_EQ(p->map().MapView().Aspect, before);
  // Another size starts the wait again (the box's size is seen a frame
  // after the layout that made it).
  h.ui().frame().size = {760, 900};
  h.Frame();
  h.Frame();
  h.Advance(std::chrono::milliseconds(200));
  // About 400 ms after the first size but 200 after the second: still the old aspect, which shows
  // that the second size began the wait anew. Another 120 ms complete it.
  EXPECT_EQ(p->map().MapView().Aspect, before);
  h.Advance(std::chrono::milliseconds(120));
  // A margin of 1.15 and not just a smaller number, so that a slight drift does not pass for a
  // refit: from an aspect of 1.6 it would have to fall below about 1.39.
  EXPECT_LT(p->map().MapView().Aspect, before / 1.15);
  // The end of a divider drag refits at once.
  double now = p->map().MapView().Aspect;
  h.ui().frame().size = {1400, 900};
  h.Frame();
  // The frame before this lays the pane out at 1400 wide, so the new size can be seen by the next
  // one. The clock stands still in between, so it is the flag and not the hold that brings the
  // refit.
  h.ws().settled = true;
  h.Frame();
  EXPECT_GT(p->map().MapView().Aspect, now * 1.15);
}

TEST_F(ShellTest, AJourneyPaneLaysOutAMapOfItsOwn) {
  std::string repo = testing::LandShop(tmp_, {"and1", "and2", "web1"});
  ShellHarness h(tmp_);
  auto p = openShop(h, repo);
  const std::string journey = p->Snapshot().Map->Journeys.front().ID;
  // The pane is opened with an empty id and gets its own, which is why it is then looked up by
  // kind.
  h.ws().openInPane({"", "journey", journey, false});
  h.Frame();
  std::string id;
  for (const auto& s : h.ws().tiles.Panes)
    if (s.Kind == "journey") id = s.ID;
  ASSERT_FALSE(id.empty());
  auto pc = h.ws().canvasOf(id);
  ASSERT_TRUE(pc);
  // The map pointer stays null until the pane's own layout has come back through the loop.
  ASSERT_TRUE(h.loop().RunUntil([&] { return pc->m != nullptr; }, "the pane's map"));
  h.Frame();
  h.Frame();
  EXPECT_FALSE(pc->m->Frames.empty());
  EXPECT_EQ(framesIn(h, id).size(), pc->m->Frames.size());
  // Its subject is checked once per snapshot: a journey that is gone drops it.
  for (auto& s : h.ws().tiles.Panes)
    if (s.ID == id) s.Subject = "no-such-journey";
  // Forgets which snapshot the panes were last checked against. No new snapshot has come, so
  // without this the next frame would not look at the changed subject.
  h.ws().panesAt = {};
  h.Frame();
  EXPECT_FALSE(h.ws().tiles.has(id));
}

TEST_F(ShellTest, TheCanvasMenuFollowsWhatIsUnderThePointer) {
  std::string repo = testing::LandShop(tmp_, {"and1", "and2", "web1"});
  ShellHarness h(tmp_);
  auto p = openShop(h, repo);
  auto frames = framesIn(h, "map");
  ASSERT_FALSE(frames.empty());
  auto f = h.ui().Find(frames.front());
  ASSERT_TRUE(f);
  fw::Point at = f->bounds.Center();
  // The pointer is moved onto the frame before it is pressed, so that the press finds it already
  // there.
  h.ui().Pointer({fw::PointerEvent::Move, at});
  h.ui().Pointer({fw::PointerEvent::Down, at, 3});
  h.ui().Pointer({fw::PointerEvent::Up, at, 3});
  h.Frame();
  h.Frame();
  EXPECT_TRUE(h.ui().Find("Open Screen in New Pane"));
  EXPECT_TRUE(h.ui().Find("Open Journey in New Pane"));
  // An entry of the pane's menu. Its absence shows that the frame's menu took its place and was
  // not added to it.
  EXPECT_FALSE(h.ui().Find("Split Across"));
  // The first menu has to be gone before the second opens, or its entries would still be found by
  // the last check.
  ASSERT_TRUE(h.ui().Key("Escape"));
  h.Frame();
  // The menu key gives the pane's menu with no point.
  ASSERT_TRUE(h.ui().FocusKey("tandrel-canvas"));
  ASSERT_TRUE(h.ui().Key("ContextMenu"));
  h.Frame();
  h.Frame();
  EXPECT_TRUE(h.ui().Find("Split Across"));
  EXPECT_TRUE(h.ui().Find("Split Down"));
  EXPECT_FALSE(h.ui().Find("Open Screen in New Pane"));
}

TEST_F(ShellTest, PairFacetsShowBySize) {
  ShellHarness h(tmp_);
  // By number of values: one shows no switch, two or three a track, five a popup. A current value
  // that is not in the list does not change the choice: two values still give a track.
  struct Case {
    const char* name;
    std::vector<std::string> values;
    std::string current;
    bool track, popup;
  } cases[] = {
      {"one value", {"a"}, "a", false, false},
      {"three values", {"a", "b", "c"}, "b", true, false},
      {"five values", {"a", "b", "c", "d", "e"}, "c", false, true},
      {"current not among them", {"a", "b"}, "zzz", true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Declared before the harness and anew for each case, so it outlives the callback that writes
    // to it and a report from one case cannot show up in the next.
    std::vector<std::string> told;
    fw::testing::Harness ui(
        [&](fw::Ui& u) {
          h.ws().mapPanes().headers.pairFacetSwitch(u, "pair-seeds", "State", c.values, &app::SeedWords, c.current,
                                 [&](std::string v) { told.push_back(v); });
        },
        {600, 200});
    ui.Step(2);
    EXPECT_EQ(bool(ui.Find("pair-seeds")), c.track);
    EXPECT_EQ(bool(ui.Find("pair-seeds-name")), c.popup);
    // Drawing alone reports nothing, also when the switch starts on the first value.
    EXPECT_TRUE(told.empty());
  }
  EXPECT_EQ(pairUnreached({}), "");
  app::ScreenPair pair;
  pair.Lacks = {{"ios", "Not on iOS", true}, {"web", "Not walked on the web", false}, {"android", "Not on Android", true}};
  // Only the entries whose last field is true are joined. The web one carries false and is left
  // out, so the dot stands between the first and the third.
  EXPECT_EQ(pairUnreached(pair), "Not on iOS · Not on Android");
}

TEST(SceneCheck, FollowsVersionThumbsDarkAndTasks) {
  // Built at version 4 with 10 thumbnails, in light mode, with task key 2, at 1000 ms. Each case
  // below moves one of these, or only the clock.
  sceneBuilt b{true, 4, 10, false, 2, 1000};
  struct Case {
    const char* name;
    int64_t version, thumbs;
    bool dark;
    int64_t tasks;
    double now;
    sceneNeed need;
    double wait;
  } cases[] = {
      {"nothing moved", 4, 10, false, 2, 5000, sceneNeed::Nothing, 0},
      {"tasks moved", 4, 10, false, 3, 1001, sceneNeed::Marks, 0},
      {"thumbs 100 ms after", 4, 11, false, 2, 1100, sceneNeed::Wait, 400},
      {"thumbs 500 ms after", 4, 11, false, 2, 1500, sceneNeed::Build, 0},
      {"a new version", 5, 10, false, 2, 1001, sceneNeed::Build, 0},
      {"dark mode", 4, 10, true, 2, 1001, sceneNeed::Build, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The wait is what is left of 500 ms since the build: at 1100 it is 1000 + 500 - 1100 = 400,
    // at 1500 nothing is left and the scene is built. A new version or dark mode builds at 1001
    // already, since only thumbnails are held back.
    auto got = checkScene(b, c.version, c.thumbs, c.dark, c.tasks, c.now);
    EXPECT_EQ(got.need, c.need);
    EXPECT_DOUBLE_EQ(got.waitMs, c.wait);
  }
  // A scene that was never built needs building even though all the values equal its zeros.
  EXPECT_EQ(checkScene({}, 0, 0, false, 0, 0).need, sceneNeed::Build);
}

// Frames f0, f1 and on in one row, 180 wide and 200 apart, so they do not touch: f2 starts at 400.
// They share one path, and an empty path leaves them without a picture.
app::Map mapOf(int frames, const std::string& path) {
  app::Map m;
  for (int i = 0; i < frames; ++i) {
    app::MapFrame f;
    f.ID = "f" + std::to_string(i);
    f.Image = "nohash" + std::to_string(i);  // no picture hash: never cached
    f.Path = path;
    f.Rect = {double(i) * 200, 0, 180, 320};
    m.Frames.push_back(f);
  }
  return m;
}

TEST(SceneOf, FullPicturesOnlyUpTo200Frames) {
  const theme::Tokens& tk = theme::BaseFor(false, false);
  // Both sides of the limit: at 200 frames the full picture is still used, with one more it is
  // dropped for the whole map.
  for (int n : {200, 201}) {
    SCOPED_TRACE(n);
    auto s = sceneOf(tk, {}, {}, mapOf(n, "/pictures/a.png"));
    ASSERT_EQ(s.Frames.size(), size_t(n));
    EXPECT_EQ(s.Frames[0].Image.Paths[3], n == 200 ? "/pictures/a.png" : "");
  }
  // A frame without a file has no picture.
  auto s = sceneOf(tk, {}, {}, mapOf(1, ""));
  EXPECT_EQ(s.Frames[0].Image, canvas::ImageRef{});
  // An empty map has an empty scene.
  auto e = sceneOf(tk, {}, {}, app::Map{});
  EXPECT_TRUE(e.Frames.empty() && e.Sections.empty() && e.Edges.empty() && e.Pins.empty() && e.Journeys.empty());
}

TEST(SceneOf, FramesTakeTheirBadgesAndDevices) {
  const theme::Tokens& tk = theme::BaseFor(false, false);
  app::Map m = mapOf(3, "");
  // The three frames cover the cases of a badge: no help of its own, help with a proof, and a
  // reference to another frame. The first gets the device sentence alone, the second has it added
  // after its own help.
  m.Frames[0].Device = "Pixel 8";
  m.Frames[0].BadgeHelp = "";
  m.Frames[1].Device = "Pixel 8";
  m.Frames[1].BadgeHelp = "Tapped.";
  m.Frames[1].Proof = "native-tap";
  m.Frames[2].Badge = std::string(app::kSeenBefore);
  m.Frames[2].Reference = true;
  m.Frames[2].RefOf = "f0";
  app::MapJourney j;
  j.ID = "j";
  // An escape takes exactly four hex digits, so this is “Sign”, a right-to-left override, “in” and
  // a zero-width joiner. Both marks are invisible, and a scene that cleaned titles would lose
  // them.
  j.Title = "Sign\u202Ein\u200D";
  j.Frames = {"f0", "f1"};
  m.Journeys.push_back(j);
  auto s = sceneOf(tk, {}, {}, m);
  EXPECT_EQ(s.Frames[0].BadgeHelp, "Captured on Pixel 8.");
  EXPECT_EQ(s.Frames[1].BadgeHelp, "Tapped. Captured on Pixel 8.");
  EXPECT_EQ(s.Frames[0].BadgeColor, tk.Tone(4).Mark);
  EXPECT_EQ(s.Frames[1].BadgeColor, tk.Tone(1).Mark);
  EXPECT_EQ(s.Frames[2].BadgeTo, "f0");
  // A reference to a frame seen before gets a link to it and no badge colour, unlike the two
  // frames above.
  EXPECT_EQ(s.Frames[2].BadgeColor, canvas::Color{});
  ASSERT_EQ(s.Journeys.size(), 1u);
  // Outside words go to the canvas as they are; the canvas shows what hides.
  EXPECT_EQ(s.Journeys[0].Title, "Sign\u202Ein\u200D");
  EXPECT_FALSE(s.Journeys[0].SideBySide);
}

TEST(SceneOf, BadMapsAreDrawnNotCrashed) {
  const theme::Tokens& tk = theme::BaseFor(false, false);
  struct Case {
    const char* name;
    app::Map m;
  };
  std::vector<Case> cases;
  cases.push_back({"100,000 frames", mapOf(100000, "/pictures/a.png")});
  {
    app::Map m = mapOf(3, "");
    // One edge has a single missing end, the next has two, since an end may be looked up on either
    // side.
    m.Edges.push_back({"f0", "gone", "Tap", "tap"});
    m.Edges.push_back({"gone", "also-gone", "", ""});
    app::MapPin p;
    p.ID = "c1";
    p.Frame = "no-such-frame";
    p.Status = "open";
    m.Pins.push_back(p);
    app::MapJourney j;
    j.ID = "long";
    j.Title = std::string(10 * 1024, 'x');
    j.Frames = {"f0", "missing"};
    m.Journeys.push_back(j);
    for (int i = 0; i < 10000; ++i) m.Sections.push_back({"Section " + std::to_string(i), {0, double(i) * 10, 10, 10}});
    cases.push_back({"missing ends, a pin on no frame, long names, many sections", std::move(m)});
  }
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto scene = sceneOf(tk, {}, {}, c.m);
    EXPECT_EQ(scene.Frames.size(), c.m.Frames.size());
    // Past 200 frames no frame falls back to its full picture.
    if (c.m.Frames.size() > kManyFrames) {
      // These images have no cached thumbnail, and past the limit the file's path is not used
      // either, so nothing remains to draw from, although each frame has a path.
      EXPECT_EQ(scene.Frames.back().Image, canvas::ImageRef{});
    }
    // Goes the whole way: the scene is set, marked again and drawn twice, so a bad id that sceneOf
    // tolerates would still come to light in the canvas.
    auto cv = canvas::New({});
    cv->SetScene(scene);
    markTasks(*cv, tk, {}, {"c1"}, c.m);
    fw::testing::Harness ui([&](fw::Ui& u) { cv->View(u); }, {1000, 700});
    ui.Step(2);
    cv->Close();
  }
}

TEST(SceneOf, RenamesFollowTheScreensKeys) {
  app::Map one = mapOf(3, ""), two = mapOf(3, "");
  for (int i = 0; i < 3; ++i) {
    one.Frames[i].Key = two.Frames[i].Key = "screen" + std::to_string(i);
    two.Frames[i].ID = "g" + std::to_string(i);
  }
  // The keys are taken from the first map, then compared with a later one. The same map gives no
  // renames because no id moved; in the second, screen0 is found under g0 instead of f0, which
  // gives the pair f0 to g0.
  auto keys = keysOf(one);
  EXPECT_TRUE(renamesOf(keys, one).empty());
  auto r = renamesOf(keys, two);
  EXPECT_EQ(r, (std::map<std::string, std::string>{{"f0", "g0"}, {"f1", "g1"}, {"f2", "g2"}}));
}

// The rings, arrow taps and pins of a scene, made the plain way: each
// frame's pins found by a scan, every frame's stored frame and hotspots in
// the tap table, each tip through pinTip.
struct plainMarks {
  std::vector<canvas::Ring> rings;  // per frame
  std::vector<canvas::Rect> leaves;  // per edge
  std::vector<canvas::Pin> pins;
};

// The reference for the seeded test. It scans all pins for each frame, which is slow but shares no
// hash table or tally with sceneOf, so a mistake in those cannot hide in both results.
plainMarks plainWay(const theme::Tokens& tk, const taskLookup& tasks, const cardShow& show, const app::Map& m) {
  plainMarks out;
  for (const auto& f : m.Frames) {
    std::vector<const app::MapPin*> on;
    for (const auto& p : m.Pins)
      if (p.Frame == f.ID) on.push_back(&p);
    // A frame without pins gets a plain empty ring, as the scene's frames have.
    out.rings.push_back(on.empty() ? canvas::Ring{} : ringOf(tk, on, tasks, show.asking));
  }
  edgeTaps taps;
  // Ids may repeat, and the later frame then overwrites the earlier one's stored frame. Its taps
  // are overwritten only if it has a stored frame itself: after f3 with s1 and then f3 with none,
  // the stored id is empty while the taps of s1 remain. The scene has to agree with this.
  for (const auto& f : m.Frames) {
    taps.stored[f.ID] = f.FrameID;
    if (!f.FrameID.empty() && show.hots) taps.taps[f.ID] = show.hots(f.FrameID);
  }
  for (const auto& e : m.Edges) out.leaves.push_back(taps.leaves(e.From, e.To, e.Action));
  for (const auto& p : m.Pins) {
    // The lookup is tested before it is called, since a caller may pass an empty one; that counts
    // as no task for any pin.
    std::optional<taskState> task = tasks ? tasks(p.ID) : std::nullopt;
    // The colour is left unset here, so pins are compared with this result by their text only.
    canvas::Pin c;
    c.ID = p.ID;
    c.Frame = p.Frame;
    c.Number = int(p.Number);
    // Only these three types are carried over; the empty type and “chore” from the seeded maps
    // both end up empty.
    if (p.Type == "bug" || p.Type == "task" || p.Type == "feature") c.Type = p.Type;
    c.Tip = pinTip(task, show.shared, p);
    out.pins.push_back(c);
  }
  return out;
}

// One line with the tip and each part's colour and weight, so that a difference between two rings
// can be read in the failure. An empty ring gives an empty string.
std::string ringText(const canvas::Ring& r) {
  std::string out = r.Tip;
  for (const auto& p : r.Parts)
    out += base::Sprintf(" [%g,%g,%g,%g x%g]", p.Color.r, p.Color.g, p.Color.b, p.Color.a, p.Weight);
  return out;
}

// Leaves the colour out, as plainWay sets none; the tests compare colours separately where both
// sides have one.
std::string pinText(const canvas::Pin& p) {
  return p.ID + " on " + p.Frame + " #" + std::to_string(p.Number) + " " + p.Type + " " + p.Tip;
}

// Seeded maps with repeated frame ids, pins on missing frames, edges to
// missing frames, hotspots that lead to other frames, task states and asked
// comments.
app::Map seededMap(std::mt19937& rng, cardShow& show) {
  // Takes the remainder itself instead of using a standard distribution, whose results differ
  // between libraries. Each call moves the generator, so a draw added or moved changes everything
  // after it for the same seed. The bound must be above 0, which the additions to frames below
  // ensure when there are none.
  auto pick = [&](int n) { return int(rng() % uint32_t(n)); };
  static const char* kStatus[] = {"open", "sent", "working", "blocked", "failed", "resolved", "needs_review", "odd"};
  static const char* kType[] = {"bug", "task", "feature", "", "chore"};
  static const char* kText[] = {"", "Broken **button**", "First line\n\nSecond paragraph", "   "};
  app::Map m;
  // From 0 to 39, so some seeds give a map without frames.
  const int frames = pick(40);
  for (int i = 0; i < frames; ++i) {
    app::MapFrame f;
    // Draws from five more numbers than there are frames: with 10 frames the ids run from f0 to
    // f14, so some repeat and others are missing, which gives edges and pins something to miss.
    f.ID = "f" + std::to_string(pick(frames + 5));  // some ids repeat
    f.FrameID = pick(4) ? "s" + std::to_string(pick(20)) : "";
    f.Title = "Screen " + std::to_string(i);
    m.Frames.push_back(f);
  }
  const int pins = pick(60);
  for (int i = 0; i < pins; ++i) {
    app::MapPin p;
    p.ID = "c" + std::to_string(i);
    // Reaches up to three ids further than the frames can, so some pins are sure to be able to
    // miss every frame.
    p.Frame = "f" + std::to_string(pick(frames + 8));
    p.Number = pick(3) ? i + 1 : 0;
    p.Status = kStatus[pick(8)];
    p.Type = kType[pick(5)];
    p.Text = kText[pick(4)];
    p.Author = pick(2) ? "Ana" : "";
    m.Pins.push_back(p);
  }
  const int edges = pick(30);
  // The values in braces are evaluated from left to right, unlike function arguments, so the draws
  // inside keep one order and a seed keeps its edges.
  for (int i = 0; i < edges; ++i)
    m.Edges.push_back({"f" + std::to_string(pick(frames + 3)), "f" + std::to_string(pick(frames + 3)),
                       "", pick(2) ? "Tap Buy" : "Tap"});
  show.shared = pick(2);
  show.asking.clear();
  for (int i = 0; i < pins; ++i)
    if (pick(6) == 0) show.asking.insert("c" + std::to_string(i));
  // Hotspots on a stored frame lead to stored frames by the seed of its id.
  const uint32_t seed = rng();
  // The seed is copied and every call makes its own generator, so a stored frame has the same
  // hotspots however often and in whatever order they are asked for. The plain way and sceneOf
  // both ask, and could not be compared otherwise.
  show.hots = [seed](const std::string& frame) {
    std::mt19937 r(seed ^ uint32_t(std::hash<std::string>{}(frame)));
    std::vector<app::Transition> out(r() % 3);
    for (auto& t : out) {
      const double x = double(r() % 5) / 10;
      const model::Rect hot{x, 0.1, double(r() % 3) / 10, 0.2};
      std::string says = r() % 2 ? "Tap Buy" : "Tap Back";
      const bool scrolled = r() % 5 == 0;
      app::Outcome o;
      // Drawn from the same 20 stored ids that the frames use, so that a good share of the
      // hotspots lead to a frame of the map.
      o.FrameID = "s" + std::to_string(r() % 20);
      t = app::OwnTransition(hot, std::move(says), {o}, "", "", scrolled);
    }
    return out;
  };
  return m;
}

TEST(SceneOf, SeededMapsCarryTheRingsTapsAndPinsOfThePlainWay) {
  const theme::Tokens& tk = theme::BaseFor(false, false);
  // The state comes from the id alone, so each caller gets the same answer: no task, done or open,
  // about a third each.
  taskLookup tasks = [](const std::string& id) -> std::optional<taskState> {
    size_t n = std::hash<std::string>{}(id) % 3;
    if (n == 0) return std::nullopt;
    return taskState{n == 1 ? "done" : "open"};
  };
  for (uint32_t seed = 1; seed <= 60; ++seed) {
    SCOPED_TRACE(seed);
    std::mt19937 rng(seed);
    cardShow show;
    app::Map m = seededMap(rng, show);
    const plainMarks want = plainWay(tk, tasks, show, m);
    const canvas::CanvasScene s = sceneOf(tk, tasks, show, m);
    ASSERT_EQ(s.Frames.size(), m.Frames.size());
    for (size_t i = 0; i < m.Frames.size(); ++i) EXPECT_EQ(ringText(s.Frames[i].Ring), ringText(want.rings[i])) << i;
    ASSERT_EQ(s.Edges.size(), m.Edges.size());
    for (size_t i = 0; i < m.Edges.size(); ++i) EXPECT_EQ(s.Edges[i].Leaves, want.leaves[i]) << i;
    ASSERT_EQ(s.Pins.size(), want.pins.size());
    for (size_t i = 0; i < want.pins.size(); ++i) EXPECT_EQ(pinText(s.Pins[i]), pinText(want.pins[i]));
    // The ring table holds exactly the frames with pins.
    std::map<std::string, std::string> table, plainTable;
    for (const auto& [id, r] : cardRings(tk, tasks, show.asking, m)) table[id] = ringText(r);
    // Goes over the pins, not the frames, so a pin on a missing frame has its entry too, as in the
    // table from cardRings. A frame with several pins is just written again with the same ring.
    for (const auto& p : m.Pins) {
      std::vector<const app::MapPin*> on;
      for (const auto& q : m.Pins)
        if (q.Frame == p.Frame) on.push_back(&q);
      plainTable[p.Frame] = ringText(ringOf(tk, on, tasks, show.asking));
    }
    EXPECT_EQ(table, plainTable);
    // A re-mark puts the scene's own pins on the canvas.
    auto cv = canvas::New({});
    cv->SetScene(s);
    // Takes away the pins that the scene has just put there. Had they stayed, a re-mark that did
    // nothing would pass.
    cv->SetPins({});
    markTasks(*cv, tk, tasks, show, m);
    auto marked = cv->Pins();
    ASSERT_EQ(marked.size(), s.Pins.size());
    for (size_t i = 0; i < marked.size(); ++i) {
      EXPECT_EQ(pinText(marked[i]), pinText(s.Pins[i]));
      EXPECT_EQ(marked[i].Color, s.Pins[i].Color);
    }
    // Re-marks with task states, questions and sharing going back and forth
    // (rings coming and going, tips and colours changing) leave the canvas
    // with the rings and pins a fresh build gives.
    std::mt19937 turns(seed * 7919);
    for (int turn = 0; turn < 8; ++turn) {
      SCOPED_TRACE(turn);
      // Shifts the state of every id together: one with remainder 0 has no task at flip 0, a done
      // one at 1 and an open one at 2. Flip 3 equals 0, so some turns leave every task where it
      // was.
      const uint32_t flip = turns() % 4;
      taskLookup now = [flip](const std::string& id) -> std::optional<taskState> {
        size_t n = (std::hash<std::string>{}(id) + flip) % 3;
        if (n == 0) return std::nullopt;
        return taskState{n == 1 ? "done" : "open"};
      };
      cardShow step = show;
      step.shared = turns() % 2;
      step.asking.clear();
      if (turn % 3 != 2)  // every third turn nobody asks, so asked-only rings go
        for (const auto& p : m.Pins)
          if (turns() % 4 == 0) step.asking.insert(p.ID);
      markTasks(*cv, tk, now, step, m);
      const canvas::CanvasScene fresh = sceneOf(tk, now, step, m);
      std::map<std::string, std::string> want;
      // By id, as frames may share one. They then share the ring too, so it does not matter that
      // only the first is kept.
      for (const auto& f : fresh.Frames) want.emplace(f.ID, ringText(f.Ring));
      // Read from the canvas's inner state, to compare what it really holds and not what markTasks
      // meant to send.
      for (const auto& f : cv->state().frames) EXPECT_EQ(ringText(f.Ring), want[f.ID]) << f.ID;
      const auto held = cv->Pins();
      ASSERT_EQ(held.size(), fresh.Pins.size());
      for (size_t i = 0; i < held.size(); ++i) {
        EXPECT_EQ(pinText(held[i]), pinText(fresh.Pins[i]));
        EXPECT_EQ(held[i].Color, fresh.Pins[i].Color);
      }
    }
    // Pins and rings put another way between re-marks: the next re-mark
    // must not take the canvas for what it last handed over, and the one
    // after it (from what that one handed) must still match a build.
    canvas::Pin stray;
    stray.ID = "stray";
    // The map may have no frames, and front() of an empty vector is undefined, hence the fixed id.
    stray.Frame = m.Frames.empty() ? "f0" : m.Frames.front().ID;
    const canvas::Ring red{{{tk.Tone(5).Mark, 1}}, "stray"};
    const struct {
      const char* name;
      std::function<void()> put;
    } between[] = {
        {"a new scene", [&] { cv->SetScene(s); }},
        {"a new scene with its marks", [&] {
           // These marks describe the scene with its own task states, not the shifted ones used
           // next. The re-mark after it works out what to send by comparing with them, so scene
           // and marks have to be handed over as a pair.
           handedMarks marks;
           const canvas::CanvasScene built = sceneOf(tk, tasks, show, m, marks);
           handScene(*cv, built, std::move(marks));
         }},
        {"no pins", [&] { cv->SetPins({}); }},
        {"the scene's pins", [&] { cv->SetPins(s.Pins); }},
        {"a pin more", [&] { cv->AddPin(stray); }},
        {"no rings", [&] { cv->SetRings({}); }},
        {"a ring on every frame", [&] {
           std::map<std::string, canvas::Ring> all;
           for (const auto& f : m.Frames) all[f.ID] = red;
           cv->SetRings(all);
         }},
        {"a ring by place", [&] { cv->MarkRingsAt({{0, &red}}); }},
        {"a pin's tip", [&] {
           // Changes the held pins in place. The result is true only if there was a pin to change.
           cv->MarkPins([](std::vector<canvas::Pin>& held) {
             for (auto& p : held) p.Tip = "stray";
             return !held.empty();
           });
         }},
    };
    for (const auto& b : between) {
      SCOPED_TRACE(b.name);
      for (int again = 0; again < 2; ++again) {
        SCOPED_TRACE(again);
        // Only the first round disturbs the canvas. The second starts from what the first re-mark
        // left and recorded, so a wrong record would show there.
        if (again == 0) b.put();
        const uint32_t flip = turns() % 4;
        taskLookup now = [flip](const std::string& id) -> std::optional<taskState> {
          size_t n = (std::hash<std::string>{}(id) + flip) % 3;
          if (n == 0) return std::nullopt;
          return taskState{n == 1 ? "done" : "open"};
        };
        cardShow step = show;
        step.asking.clear();
        for (const auto& p : m.Pins)
          if (turns() % 4 == 0) step.asking.insert(p.ID);
        markTasks(*cv, tk, now, step, m);
        const canvas::CanvasScene fresh = sceneOf(tk, now, step, m);
        std::map<std::string, std::string> want;
        for (const auto& f : fresh.Frames) want.emplace(f.ID, ringText(f.Ring));
        for (const auto& f : cv->state().frames) EXPECT_EQ(ringText(f.Ring), want[f.ID]) << f.ID;
        const auto held = cv->Pins();
        ASSERT_EQ(held.size(), fresh.Pins.size());
        for (size_t i = 0; i < held.size(); ++i) {
          EXPECT_EQ(pinText(held[i]), pinText(fresh.Pins[i]));
          EXPECT_EQ(held[i].Color, fresh.Pins[i].Color);
        }
      }
    }
    cv->Close();
  }
}

// Every canvas call that puts pins or rings another way drops what a
// re-mark last handed over; a re-mark puts it back.
TEST(SceneOf, PinsOrRingsPutAnotherWayDropWhatARemarkHandedOver) {
  const theme::Tokens& tk = theme::BaseFor(false, false);
  std::mt19937 rng(5);
  cardShow show;
  app::Map m = seededMap(rng, show);
  const canvas::CanvasScene s = sceneOf(tk, {}, show, m);
  const canvas::Ring ring;
  // One entry per call, several with nothing to put: an empty ring list, or a MarkPins callback
  // that reports no change. These have to drop the record as well, as it is the call and not its
  // effect that counts.
  const struct {
    const char* name;
    std::function<void(canvas::Canvas&)> put;
  } calls[] = {
      {"SetScene", [&](canvas::Canvas& cv) { cv.SetScene(s); }},
      {"SetRings", [](canvas::Canvas& cv) { cv.SetRings({}); }},
      {"MarkRings", [](canvas::Canvas& cv) { cv.MarkRings({}); }},
      {"MarkRingsAt", [&](canvas::Canvas& cv) { cv.MarkRingsAt({{0, &ring}}); }},
      {"SetPins", [](canvas::Canvas& cv) { cv.SetPins({}); }},
      {"MarkPins", [](canvas::Canvas& cv) { cv.MarkPins([](std::vector<canvas::Pin>&) { return false; }); }},
      {"AddPin", [](canvas::Canvas& cv) { cv.AddPin({}); }},
  };
  for (const auto& c : calls) {
    SCOPED_TRACE(c.name);
    auto cv = canvas::New({});
    cv->SetScene(s);
    // SetScene alone leaves no record, since the canvas is not told what the scene's marks were
    // made from.
    EXPECT_FALSE(cv->MarksHanded().has_value());
    markTasks(*cv, tk, {}, show, m);
    EXPECT_TRUE(cv->MarksHanded().has_value());
    // The second re-mark finds a record and nothing that moved; it must keep the record even when
    // there is nothing to send.
    markTasks(*cv, tk, {}, show, m);
    EXPECT_TRUE(cv->MarksHanded().has_value());
    c.put(*cv);
    EXPECT_FALSE(cv->MarksHanded().has_value());
    // A scene handed with its marks keeps them.
    handedMarks marks;
    // This comes after the call that dropped the record, so the value found afterwards can only be
    // from handScene.
    const canvas::CanvasScene built = sceneOf(tk, {}, show, m, marks);
    handScene(*cv, built, std::move(marks));
    EXPECT_TRUE(cv->MarksHanded().has_value());
    cv->Close();
  }
}

// All pins sit on one frame, so the rings below differ only by id and status.
app::MapPin pin(std::string id, std::string status) {
  app::MapPin p;
  p.ID = std::move(id);
  p.Frame = "f0";
  p.Status = std::move(status);
  return p;
}

TEST(Rings, PartsAndTips) {
  const theme::Tokens& tk = theme::BaseFor(false, false);
  const auto red = tk.Tone(5).Mark, amber = tk.Tone(2).Mark, blue = tk.Tone(1).Mark, grey = tk.Tone(0).Mark;
  // The id decides: a pin called “done” has a finished task, the others have none. That lets the
  // table choose the task through the pin's id.
  taskLookup tasks = [](const std::string& id) -> std::optional<taskState> {
    if (id == "done") return taskState{"done"};
    return std::nullopt;
  };
  // A part's weight is the number of pins in its group. Two blocked and one failed pin make one
  // red part of 3, and only the tip tells them apart. Being asked about outweighs the status: the
  // working pin turns from blue to red. Parts come in the order red, amber, blue, grey whatever
  // the order of the pins, with sent and working both blue.
  struct Case {
    const char* name;
    std::vector<app::MapPin> pins;
    std::set<std::string> asking;
    std::vector<std::pair<canvas::Color, double>> parts;
    std::string tip;
  } cases[] = {
      {"resolved and dismissed", {pin("a", "resolved"), pin("b", "dismissed")}, {}, {}, ""},
      {"one open", {pin("a", "open")}, {}, {{grey, 1}}, "1 open"},
      {"open with a done task", {pin("done", "open")}, {}, {{amber, 1}}, "1 completed"},
      {"asked about while working", {pin("a", "working")}, {"a"}, {{red, 1}}, "1 asks you"},
      {"two blocked, one failed",
       {pin("a", "blocked"), pin("b", "blocked"), pin("c", "failed")},
       {},
       {{red, 3}},
       "2 ask you, 1 stopped"},
      {"one stopped", {pin("a", "failed")}, {}, {{red, 1}}, "1 stopped"},
      {"every group, out of order",
       {pin("a", "open"), pin("b", "sent"), pin("c", "working"), pin("done", "open"), pin("d", "blocked")},
       {},
       {{red, 1}, {amber, 1}, {blue, 2}, {grey, 1}},
       "1 asks you, 1 completed, 2 with agent, 1 open"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<const app::MapPin*> pins;
    for (const auto& p : c.pins) pins.push_back(&p);
    auto r = ringOf(tk, pins, tasks, c.asking);
    // Asserted, not just expected, because the loop below indexes both lists by the same number.
    ASSERT_EQ(r.Parts.size(), c.parts.size());
    for (size_t i = 0; i < c.parts.size(); ++i) {
      EXPECT_EQ(r.Parts[i].Color, c.parts[i].first);
      EXPECT_EQ(r.Parts[i].Weight, c.parts[i].second);
    }
    EXPECT_EQ(r.Tip, c.tip);
  }
}

TEST(Rings, NeedYouWords) {
  // A count of zero leaves its part out, and the verb follows the number: 1 and 0 give “1 asks
  // you”, while 2 and 1 give “2 ask you, 1 stopped”.
  struct Case {
    int asks, stopped;
    const char* want;
  } cases[] = {{0, 0, ""}, {1, 0, "1 asks you"}, {2, 1, "2 ask you, 1 stopped"}, {0, 1, "1 stopped"}, {3, 0, "3 ask you"}};
  for (const auto& c : cases) EXPECT_EQ(needYouWords(c.asks, c.stopped), c.want) << c.asks << " " << c.stopped;
}

TEST(MapEmpty, CaptureWillWords) {
  app::CaptureQuestion q;
  // Neither a missing question nor one without a commit has anything to say, so both give empty
  // text.
  EXPECT_EQ(captureWillWords(nullptr), "");
  EXPECT_EQ(captureWillWords(&q), "");
  q.Commit = "0123456789abcdef0123456789abcdef01234567";
  EXPECT_EQ(captureWillWords(&q), "Captures the app at 0123456.");
  app::CaptureWalk w;
  w.ID = "w1";
  w.Name = "Checkout";
  w.Covers = "Sign-in and checkout";
  q.Walks.push_back(w);
  // The walk is chosen by its id from the list. What it covers goes into the sentence with a small
  // first letter.
  q.Walk = "w1";
  EXPECT_EQ(captureWillWords(&q), "Captures sign-in and checkout at 0123456.");
  // Without a description the walk's name is used, again with a small first letter.
  q.Walks[0].Covers.clear();
  EXPECT_EQ(captureWillWords(&q), "Captures checkout at 0123456.");
  // Only a commit hash is cut to seven characters; a branch name stays whole, or it would read
  // “feature”.
  q.Commit = "feature/long-branch";
  EXPECT_EQ(captureWillWords(&q), "Captures checkout at feature/long-branch.");
}

TEST(MapEmpty, SearchWords) {
  app::Map m;
  EXPECT_EQ(emptyText(m), "");
  m.View.Query = "   ";
  EXPECT_EQ(emptyText(m), "");
  EXPECT_TRUE(canvasAsksToCapture(m));
  m.View.Query = "zzz";
  EXPECT_EQ(emptyText(m), "No journey matches “zzz”");
  EXPECT_FALSE(canvasAsksToCapture(m));
  // The query is repeated in full however long it is; the text itself is not cut.
  m.View.Query = std::string(10 * 1024, 'q');
  EXPECT_EQ(emptyText(m), "No journey matches “" + m.View.Query + "”");
  // The new map has no query either, so it is the one frame that stops the canvas from asking for
  // a capture.
  m = mapOf(1, "");
  EXPECT_FALSE(canvasAsksToCapture(m));
}

TEST_F(ShellTest, TheEmptyPromptFollowsTheProject) {
  std::string repo = tmp_ / "shop";
  app::testing::MakeRepo(repo);
  ShellHarness h(tmp_);
  ASSERT_TRUE(h.Open(repo));
  auto p = h.app().ctl().Project();
  int ran = 0;
  // Each command leaves its own number in ran, so a button wired to the wrong one is told from the
  // right one. Below, set-up gives 3, the plan 4, a capture with a question 1, and a capture
  // without one 2.
  emptyCommands run{[&] { ran = 1; }, [&] { ran = 2; }, [&] { ran = 3; }, [&] { ran = 4; }};
  auto e = mapEmpty(*p, nullptr, run);
  EXPECT_EQ(e.title, "No journeys yet");
  EXPECT_EQ(e.text, "");
  EXPECT_EQ(e.action, "Set Up Capture…");
  EXPECT_EQ(e.secondary, "Open Plan");
  e.onAction();
  EXPECT_EQ(ran, 3);
  e.onSecondary();
  EXPECT_EQ(ran, 4);
  // With this flag set the prompt offers a capture in place of the set-up, though the repository
  // has no configuration yet.
  p->Detecting = true;
  app::CaptureQuestion q;
  q.Commit = "0123456789abcdef0123456789abcdef01234567";
  e = mapEmpty(*p, &q, run);
  EXPECT_EQ(e.action, "Capture…");
  EXPECT_EQ(e.text, "Captures the app at 0123456.");
  e.onAction();
  EXPECT_EQ(ran, 1);
  p->Demo = true;
  e = mapEmpty(*p, &q, run);
  EXPECT_EQ(e.secondary, "");
  p->capturing().Capture.Running = true;
  e = mapEmpty(*p, &q, run);
  EXPECT_EQ(e.title, "No journeys yet");
  // Joined, the three are empty only if each one is: while a capture runs only the title stays.
  EXPECT_EQ(e.text + e.action + e.secondary, "");
  // All three flags go back first, so that the capture offered next can come only from the
  // configuration file.
  p->capturing().Capture.Running = false;
  p->Demo = false;
  p->Detecting = false;

  // The repository's own capture configuration (a set-up branch merged
  // outside the program) makes it capture, as the Capture menu says.
  std::filesystem::create_directories(repo + "/.tandrel");
  // The stream is a temporary, so the file is written out and closed at the end of this statement,
  // before the refresh reads it.
  std::ofstream(repo + "/.tandrel/capture.json")
      << R"({"schema":"tandrel.project-capture/1","command":["node","capture.mjs"]})";
  p->capturing().RefreshCaptureConfig();
  // The refresh finishes through the loop, so the prompt is asked for only once the configuration
  // is there.
  ASSERT_TRUE(h.loop().RunUntil([&] { return p->capturing().ProjectCapture() != nullptr; }, "the configuration"));
  e = mapEmpty(*p, nullptr, run);
  EXPECT_EQ(e.action, "Capture…");
  e.onAction();
  EXPECT_EQ(ran, 2) << "the capture's options, not the set-up";
  // Removed and refreshed again, so the question below starts from a repository without its own
  // configuration.
  std::filesystem::remove(repo + "/.tandrel/capture.json");
  p->capturing().RefreshCaptureConfig();
  ASSERT_TRUE(h.loop().RunUntil([&] { return p->capturing().ProjectCapture() == nullptr; }, "no configuration"));

  // The quiet question: not without a configuration, not in a demo, then once.
  h.Frame();
  EXPECT_FALSE(h.ws().mapPanes().empty.willAsked);
  // From here this setting alone counts as the configuration, the file being gone; the demo flag
  // is what still holds the question back.
  p->settings.Capture.Latest = true;
  p->Demo = true;
  h.Frame();
  EXPECT_FALSE(h.ws().mapPanes().empty.willAsked);
  p->Demo = false;
  h.Frame();
  EXPECT_TRUE(h.ws().mapPanes().empty.willAsked);
  // Lets what the question started run out before the harness is taken down.
  h.loop().RunUntilIdle();
}

}  // namespace
}  // namespace tandrel::ui::shell
