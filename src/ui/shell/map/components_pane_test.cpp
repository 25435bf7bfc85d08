/*
 * Checks the Components pane in two layers: its free word and filter functions on a hand-built
 * page with no window, then the pane itself inside a shell harness. Most window tests open a plain
 * repository, may let the pane's own read end, and then hand a prepared page to componentsRead
 * with the current read generation, so it lands as a worker's answer would. They then set or read
 * the shared componentsSide state, draw frames, and look at the node tree, the notice line or the
 * canvas. Order matters throughout: a page put in before the pane's own read ends can be replaced
 * by it, and a state change shows in the tree only after the next Frame. One fixture test runs the
 * same pane over a page read from a really ingested project.
 */
#include "ui/shell/map/components_pane.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>

#include "app/map/map.h"
#include "app/testing/fixtures.h"
#include "base/format.h"
#include "base/testing/programs.h"
#include "ui/canvas/internal/state.h"
#include "ui/fw/overlay/menu.h"
#include "ui/shell/map/map_panes.h"
#include "ui/shell/testing/components_fixture.h"
#include "ui/shell/testing/harness.h"
#include "ui/theme/tokens.h"
#include "uiscene/encode.h"
#include "uiscene/image.h"
#include "wording/wording.h"

namespace tandrel::ui::shell {
namespace {

using testing::ShellHarness;
using testing::ShellTest;

// The component gets one default state, so tests can fill in States[0] without adding it first.
// Fact rows such as "1 of 1" count that single state.
components::Component named(std::string name, std::string kind = "button") {
  components::Component c;
  c.Name = std::move(name);
  c.Kind = std::move(kind);
  c.States.resize(1);
  return c;
}

// The component is a 0-based position in the index's Components, while find and onMap in the
// pane's state are position + 1. Each entry of off pairs a measure with the departing value, as in
// gap and 5.
app::PageCard cardOf(std::string id, int64_t component, std::vector<components::Value> off = {}) {
  app::PageCard c;
  c.ID = std::move(id);
  c.Component = component;
  c.Off = std::move(off);
  return c;
}

// A page of four components: SaveBtn, Profile (whose tap runs "open-btn-menu"),
// Title and Ghost (no card); one alike find of SaveBtn and Title.
std::shared_ptr<app::Components> smallPage() {
  // Every call builds a fresh page and index, so one test's edits cannot reach another. Tests that
  // need a different index copy this one, change the copy and put it into the page before use.
  auto ix = std::make_shared<components::Index>();
  ix->Components = {named("SaveBtn"), named("Profile", "row"), named("Title", "text"), named("Ghost")};
  // Kinds lists component positions: buttons are 0 and 3, the row is 1 and the text is 2. These
  // three kinds and the four entries of Names are what the subtitle counts as "3 kinds · 4
  // components".
  ix->Kinds = {{"button", {0, 3}}, {"row", {1}}, {"text", {2}}};
  ix->Names = {{"SaveBtn"}, {"Profile"}, {"Title"}, {"Ghost"}};
  components::Find f;
  f.What = "alike";
  f.Words = {"Save"};
  f.Looks = 1;
  f.Components = {0, 2};
  // The second find starts as a copy, so it keeps the word "Save" and the one look; only its
  // reason and components differ. It points at Ghost alone, which has no card, so filtering by it
  // would leave no card unveiled.
  components::Find g = f;
  g.What = "one place";
  g.Components = {3};
  ix->Finds = {f, g};
  ix->Scale = {{"gap", "pt", {{"8", 0.5}, {"16", 0.25}}, {}}};
  auto page = std::make_shared<app::Components>();
  page->Index = ix;
  // SaveBtn has two cards, a and b, while Profile and Title have one each. Only a and c carry a
  // gap value off the scale, which is where the "2 states" and "Show 2 Outliers" of later tests
  // come from.
  page->Page.Cards = {cardOf("cmp:a@0,0,1,1", 0, {{"gap", "5"}}), cardOf("cmp:b@0,0,1,1", 0),
                      cardOf("cmp:c@0,0,1,1", 1, {{"gap", "3"}}), cardOf("cmp:d@0,0,1,1", 2)};
  // The list runs parallel to Components, so the operation belongs to position 1, Profile. Its key
  // mixes upper and lower case on purpose: the query "btn" finds it only if the match ignores
  // case.
  page->operations = {{}, {behavior::ComponentOp{.Key = "Open-BTN-menu"}}, {}, {}};
  return page;
}

// A running read comes first in the subtitle, then an outlier filter or a chosen find, and
// otherwise the counts. With no progress numbers yet the subtitle stays empty instead of saying 0
// of 0.
TEST(ComponentsWords, TheSubtitleByState) {
  auto page = smallPage();
  componentsSide loading;
  loading.loading = true;
  EXPECT_EQ(componentsSubtitle(loading), "") << "no progress yet";
  loading.read = 12;
  loading.total = 3400;
  EXPECT_EQ(componentsSubtitle(loading), "Loading 12 of 3,400 screens\u2026");

  struct Case {
    std::string_view name;
    int64_t find = 0;
    std::string off;
    bool listing = false;
    std::string want;
  } cases[] = {
      {"counts of kinds and distinct names", 0, "", false, "3 kinds \u00b7 4 components"},
      {"a chosen find", 1, "", false, "Same label and look: \u201cSave\u201d: SaveBtn, Title"},
      {"a chosen find while the review lists", 1, "", true, "3 kinds \u00b7 4 components"},
      {"an outlier filter", 0, "gap", false, "Gaps outliers \u00b7 2 states"},
  };
  // Setting finds with no card chosen and an index held makes listing() true. The review panel
  // then names the chosen find itself, so the subtitle falls back to the counts even though find
  // is still 1.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    componentsSide s;
    s.data = page;
    s.find = c.find;
    s.off = c.off;
    s.finds = c.listing;
    EXPECT_EQ(componentsSubtitle(s), c.want);
  }
  // Only Kinds and Names are cut to one entry while Components keeps its four. The expected "1
  // kind · 1 component" therefore shows that the subtitle counts distinct names, not components,
  // and that both words take their singular.
  auto one = smallPage();
  auto ix = std::make_shared<components::Index>(*one->Index);
  ix->Kinds.resize(1);
  ix->Names.resize(1);
  one->Index = ix;
  componentsSide s;
  s.data = one;
  EXPECT_EQ(componentsSubtitle(s), "1 kind \u00b7 1 component");
}

TEST(ComponentsWords, TheFiltersVeilCardsTogether) {
  using ids = std::set<std::string>;
  // An absent result and an empty set mean opposite things: nullopt says nothing filters and no
  // card is veiled, while an empty set says a filter is on and no card passes it, so all are
  // veiled.
  struct Case {
    std::string_view name;
    std::string query, off;
    int64_t find = 0;
    std::optional<ids> want;
  } cases[] = {
      {"nothing filters", "", "", 0, std::nullopt},
      {"blanks only filter nothing", "   ", "", 0, std::nullopt},
      {"a padded query by name or action", " Btn ", "", 0, ids{"cmp:a@0,0,1,1", "cmp:b@0,0,1,1", "cmp:c@0,0,1,1"}},
      {"the find's components", "", "", 1, ids{"cmp:a@0,0,1,1", "cmp:b@0,0,1,1", "cmp:d@0,0,1,1"}},
      {"an outlier filter", "", "gap", 0, ids{"cmp:a@0,0,1,1", "cmp:c@0,0,1,1"}},
      {"all three", "btn", "gap", 1, ids{"cmp:a@0,0,1,1"}},
      {"no card passes: an empty set", "zzz", "", 0, ids{}},
  };
  // The filters intersect. In the "all three" case the query passes a, b and c, the gap outliers
  // are a and c, and find 1 covers SaveBtn and Title, so a, b and d; only a is in all three. The
  // query is trimmed before use, which is why blanks alone filter nothing.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    componentsSide s;
    s.data = smallPage();
    s.query = c.query;
    s.off = c.off;
    s.find = c.find;
    EXPECT_EQ(componentsFound(s), c.want);
  }
}

// The row's title holds a right-to-left override character. The scene must hand it on unchanged,
// because the canvas is the one that marks such characters; stripping it here would hide it from
// the reader.
TEST(ComponentsWords, TheSceneAndTheChoicesKeptAcrossPages) {
  auto page = smallPage();
  page->Page.Sections = {{"button", "Buttons", {0, 0, 100, 50}, 120}};
  page->Page.Rows = {{"cmp:button/Save\u202eBtn", "Save\u202eBtn", "2 states", 0, {"cmp:a@0,0,1,1"}}};
  page->Page.Cards[0].Picture = {"key-a", "/cache/a.png", 10, 10};
  canvas::CanvasScene sc = componentsScene(page.get());
  // Each card becomes one frame, with or without a picture. Only the first card was given one, so
  // the second frame's image hash stays empty, and a null page gives a scene with no frames.
  ASSERT_EQ(sc.Frames.size(), 4u);
  EXPECT_EQ(sc.Frames[0].Image.Hash, "key-a");
  EXPECT_EQ(sc.Frames[0].Image.Paths[3], "/cache/a.png");
  EXPECT_TRUE(sc.Frames[1].Image.Hash.empty());
  ASSERT_EQ(sc.Journeys.size(), 1u);
  EXPECT_EQ(sc.Journeys[0].Title, "Save\u202eBtn") << "as stored, for the canvas to mark";
  EXPECT_TRUE(sc.Journeys[0].SideBySide);
  EXPECT_FALSE(sc.Sections[0].Boxed);
  EXPECT_TRUE(componentsScene(nullptr).Frames.empty());

  // The lookup tries kind and name together, then the name alone. "Title" asked for as a button
  // still finds position 2, so a spotlight survives a kind changed by hand; an unknown name gives
  // -1.
  const auto& list = page->Index->Components;
  EXPECT_EQ(componentAgain(list, "text", "Title"), 2);
  EXPECT_EQ(componentAgain(list, "button", "Title"), 2) << "a kind changed by hand";
  EXPECT_EQ(componentAgain(list, "button", "Gone"), -1);
  EXPECT_EQ(componentAgain(list, "button", ""), -1);
  componentsSide s;
  // Both fields are position + 1, so find 2 is Finds[1] and onMap 3 is Components[2], Title. What
  // is remembered is the find's key and the component's kind and name, because positions may shift
  // in the next page.
  s.find = 2;
  s.onMap = 3;
  componentsChosen got = s.chosenIn(page.get());
  EXPECT_EQ(got.key, page->Index->FindKey(page->Index->Finds[1]));
  EXPECT_EQ(got.kind, "text");
  EXPECT_EQ(got.name, "Title");
  // Find 9 lies past the page's two finds and onMap 0 means no spotlight. Both must give empty
  // strings rather than read outside the lists.
  s.find = 9;
  s.onMap = 0;
  got = s.chosenIn(page.get());
  EXPECT_TRUE(got.key.empty() && got.name.empty());
}

// The phrase is put together from what a find has. At most two words are quoted and the rest
// counted, so Save, OK and Go read as two words and "+1 more"; one look adds no count, no look
// drops "and look", and no words drop the label part.
TEST(ComponentsWords, FindWords) {
  auto alike = [](std::vector<std::string> words, int64_t looks) {
    components::Find f;
    f.What = "alike";
    f.Words = std::move(words);
    f.Looks = looks;
    return f;
  };
  struct Case {
    std::string_view name;
    components::Find f;
    std::string want;
  } cases[] = {
      {"three words, three looks", alike({"Save", "OK", "Go"}, 3),
       "Same label and look: \u201cSave\u201d, \u201cOK\u201d +1 more in 3 states"},
      {"one look", alike({"Save"}, 1), "Same label and look: \u201cSave\u201d"},
      {"no look", alike({"Save", "OK"}, 0), "Same label: \u201cSave\u201d, \u201cOK\u201d"},
      {"no words", alike({}, 2), "Same look in 2 states"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(findWhy(c.f), c.want);
  }
  // Up to three component names are written out. Four components give "A, B, C and 1 more", while
  // exactly three are listed with no tail.
  components::Index ix;
  ix.Components = {named("A"), named("B"), named("C"), named("D")};
  components::Find f;
  f.What = "wrapper";
  f.Components = {0, 1, 2, 3};
  EXPECT_EQ(findWords(ix, f), "Thin wrapper: A, B, C and 1 more");
  f.Components = {0, 1, 2};
  f.What = "no component";
  EXPECT_EQ(findWords(ix, f), "Inline layout (no component): A, B, C");

  // This page has two finds and no Work entries, and a find without task comments still waits for
  // review, so both are counted.
  auto page = smallPage();
  EXPECT_EQ(findsTip(*page, true), "Hide Review");
  EXPECT_EQ(findsTip(*page, false), "Review\n2 suggestions to review");
  // Work runs parallel to Finds. With nothing open in either entry both finds are settled, and the
  // tooltip changes from a count to "All 2 suggestions settled".
  page->Work = {{{"c1"}, 0, 2}, {{"c2"}, 0, 1}};
  EXPECT_EQ(findWorkState(*page, 0), "Settled");
  EXPECT_EQ(findsTip(*page, false), "Review\nAll 2 suggestions settled");
  // One open task moves find 0 from "Settled" to "In Tasks". It then counts as still to review, so
  // the tooltip says 1 suggestion: find 0 is open and find 1 stays settled.
  page->Work[0].Open = 1;
  EXPECT_EQ(findWorkState(*page, 0), "In Tasks");
  EXPECT_EQ(findsTip(*page, false), "Review\n1 suggestion to review");
  page->Work.clear();
  EXPECT_EQ(findWorkState(*page, 0), "") << "no task comments";
}

TEST(ComponentsWords, ScaleWords) {
  struct Case {
    std::string unit, value, want;
  } values[] = {{"pt", "16", "16 pt"}, {"pt", "pill", "Pill"}, {"colour", "#ff8000", "#FF8000"}};
  // The unit decides the form: a number in points gets " pt", a word such as pill is capitalised
  // without a unit, and a colour is put in upper case. An unknown measure, as with "depth" below,
  // gives empty words.
  for (const Case& c : values) EXPECT_EQ(scaleValueWords(c.unit, c.value), c.want) << c.value;
  EXPECT_EQ(shareWords(0.5), "50%");
  EXPECT_EQ(shareWords(1), "100%");
  EXPECT_EQ(measureWords("ink"), "Text colors");
  EXPECT_EQ(measureWords("depth"), "");
  auto page = smallPage();
  // The note names the departing value first and then the values the scale keeps, in the scale's
  // order and each with its unit: 5 pt against 8 pt and 16 pt.
  EXPECT_EQ(offNote(*page->Index, "gap", "5"), "Gaps: 5 pt (most use 8 pt, 16 pt)");
  EXPECT_EQ(offNote(*page->Index, "corner", "3"), "Corners: 3 pt (most use )");
  EXPECT_TRUE(hasMeasure(page->Index.get(), "gap"));
  EXPECT_FALSE(hasMeasure(page->Index.get(), "fill"));
  EXPECT_FALSE(hasMeasure(nullptr, "gap"));
  // The third argument is the measure whose outliers are showing now. When it equals the button's
  // own measure the button offers the way back, "Show All"; a measure no card departs on gets no
  // label, and so no button.
  EXPECT_EQ(outlierLabel(*page, "gap", ""), "Show 2 Outliers");
  EXPECT_EQ(outlierLabel(*page, "gap", "gap"), "Show All");
  EXPECT_EQ(outlierLabel(*page, "fill", ""), "");
  // Only card a is left, with its single gap value, so the count drops from 2 to 1 and both
  // wordings must switch to the singular.
  page->Page.Cards.resize(1);
  EXPECT_EQ(outlierLabel(*page, "gap", ""), "Show 1 Outlier");
  EXPECT_EQ(offScaleWords(*page, "gap"), "Gaps outliers \u00b7 1 state");
}

TEST(ComponentsWords, FactRows) {
  auto page = smallPage();
  auto ix = std::make_shared<components::Index>(*page->Index);
  // This reference points into the index that the page shares from the assignment further down.
  // The later changes to Radius and Picture therefore reach the page without putting the index in
  // again.
  auto& c = ix->Components[0];
  c.Told = "hand";
  // The Used fact counts the entries, three, and not the sum of their last numbers, which would be
  // four.
  c.Places = {{"src/Save.ts", 3, 1}, {"src/Other.ts", 9, 1}, {"src/Third.ts", 1, 2}};
  c.Screens = 1;
  c.States[0].Screens = 1;
  c.States[0].Look.W = 48;
  c.States[0].Look.H = 32;
  c.States[0].Look.Filled = true;
  // The fourth number is alpha. The Fill fact writes only red, green and blue, so 255, 128, 0 with
  // alpha 17 still reads "#FF8000".
  c.States[0].Look.Fill = {255, 128, 0, 17};
  c.States[0].Words = {"Save"};
  page->Index = ix;
  auto rows = componentFactRows(*page, page->Page.Cards[0]);
  std::map<std::string, std::string> got(rows.begin(), rows.end());
  EXPECT_EQ(got["Kind"], "Button (set manually)");
  EXPECT_EQ(got["Text"], "\u201cSave\u201d");
  EXPECT_EQ(got["Used"], "3 places \u00b7 1 screen");
  EXPECT_EQ(got["State"], "1 of 1 \u00b7 1 screen");
  EXPECT_EQ(got["Size"], "48 \u00d7 32");
  EXPECT_EQ(got["Fill"], "#FF8000");
  EXPECT_EQ(got["Scale"], "Gaps: 5 pt (most use 8 pt, 16 pt)");
  EXPECT_FALSE(got.count("Source"));
  // A corner radius is added to the Size row and does not get a row of its own: "48 × 32" becomes
  // "48 × 32 · corners 8".
  c.States[0].Look.Radius = 8;
  c.States[0].Look.Picture = true;
  rows = componentFactRows(*page, page->Page.Cards[0]);
  got = {rows.begin(), rows.end()};
  EXPECT_EQ(got["Size"], "48 \u00d7 32 \u00b7 corners 8");
  EXPECT_FALSE(got.count("Text colors")) << "a picture has no ink";
}

// Shows the pane and waits for its own read, so a page put in by hand
// afterwards is not replaced by it.
void showAndRead(ShellHarness& h) {
  // The wait ends when loading is down and either a page or an error is there, so a failed read
  // ends it as well. Frames are drawn inside the condition because the pane does its work while it
  // is drawn. The ASSERT leaves only this function, which is why callers wrap it in
  // ASSERT_NO_FATAL_FAILURE.
  workspace& ws = h.ws();
  h.app().ShowComponents();
  ASSERT_TRUE(h.loop().RunUntil(
      [&] {
        h.Frame();
        return !ws.mapPanes().comp.loading && (ws.mapPanes().comp.data || !ws.mapPanes().comp.err.empty());
      },
      "the pane's first read"));
}

// A plain repository opened in the shell, the Components pane's page put in by hand.
class ComponentsPane : public ShellTest {
 protected:
  // The reference comes from the controller's current project. A test that goes on to open a
  // second one keeps the pointer itself first, so it can still hand in an answer for the earlier
  // project.
  app::Project& Opened(ShellHarness& h, const std::string& name = "shop") {
    std::string repo = tmp_ / name;
    app::testing::MakeRepo(repo);
    EXPECT_TRUE(h.Open(repo));
    return *h.app().ctl().Project();
  }
};

// An answer is taken only when its generation equals comp.reads and its project is the one now
// open. The test breaks one condition at a time, so each check is shown to work by itself.
TEST_F(ComponentsPane, AnswersForAnotherProjectOrAnOlderReadAreDropped) {
  ShellHarness h(tmp_);
  Opened(h);
  auto first = h.app().ctl().Project();
  workspace& ws = h.ws();
  // Forgetting the pane raises the read generation, so reads is at least one above any earlier
  // read and reads - 1 stands for an answer still under way when the pane was forgotten.
  ws.mapPanes().components.forgetComponents();
  int64_t reads = ws.mapPanes().comp.reads;
  // A read of the generation before the pane was forgotten.
  ws.mapPanes().components.componentsRead(*first, reads - 1, first->Version, smallPage(), base::Ok());
  EXPECT_EQ(ws.mapPanes().comp.data, nullptr);
  ws.mapPanes().components.componentsRead(*first, reads, first->Version, smallPage(), base::Ok());
  ASSERT_NE(ws.mapPanes().comp.data, nullptr);
  // The same answer once another project is open.
  Opened(h, "other");
  ASSERT_NE(h.app().ctl().Project(), first);
  EXPECT_EQ(ws.mapPanes().comp.data, nullptr) << "a new project forgets the pane";
  // The generation passed is the current one, so the older-read check cannot be what drops this
  // answer. Only the comparison with the open project is left to do it.
  ws.mapPanes().components.componentsRead(*first, ws.mapPanes().comp.reads, first->Version, smallPage(), base::Ok());
  EXPECT_EQ(ws.mapPanes().comp.data, nullptr);
}

TEST_F(ComponentsPane, ANewPageKeepsTheFindAndSpotlightByKeyAndName) {
  ShellHarness h(tmp_);
  app::Project& p = Opened(h);
  workspace& ws = h.ws();
  ws.mapPanes().components.componentsRead(p, ws.mapPanes().comp.reads, p.Version, smallPage(), base::Ok());
  ws.mapPanes().comp.find = 2;   // the one-place find of Ghost
  ws.mapPanes().comp.onMap = 3;  // Title
  ws.mapPanes().comp.off = "gap";
  int64_t at = ws.mapPanes().comp.onMapAt;
  // The next page lists the finds the other way round, Title's kind set by
  // hand, and no gap measure.
  auto next = smallPage();
  // After the swap the one-place find stands at position 0, so find must go from 2 to 1. Title
  // keeps its position but is now a button, so onMap stays 3 only through the lookup by name
  // alone. With the scale cleared, an outlier filter on gap would filter by a measure the page no
  // longer has.
  auto ix = std::make_shared<components::Index>(*next->Index);
  std::swap(ix->Finds[0], ix->Finds[1]);
  ix->Components[2].Kind = "button";
  ix->Scale.clear();
  next->Index = ix;
  ws.mapPanes().components.componentsRead(p, ws.mapPanes().comp.reads, p.Version, next, base::Ok());
  EXPECT_EQ(ws.mapPanes().comp.find, 1);
  EXPECT_EQ(ws.mapPanes().comp.onMap, 3);
  EXPECT_EQ(ws.mapPanes().comp.off, "");
  // The counter rises once for the new page even though onMap kept its number, since the same
  // component may now be used by other screens.
  EXPECT_EQ(ws.mapPanes().comp.onMapAt, at + 1);
  // A failed read keeps the page and says its error on the empty canvas.
  ws.mapPanes().comp.loading = true;
  ws.mapPanes().components.componentsRead(p, ws.mapPanes().comp.reads, p.Version + 1, nullptr,
                                          base::Fail(base::Error("the disk is full")));
  EXPECT_EQ(ws.mapPanes().comp.data, next);
  EXPECT_EQ(ws.mapPanes().comp.err, "the disk is full");
  EXPECT_FALSE(ws.mapPanes().comp.loading);
}

// Ghost has no card, so there is nothing to choose and the notice line says why. Its name holds a
// zero-width space, which must arrive there unchanged. Title at position 2 has a card, so the same
// call chooses it.
TEST_F(ComponentsPane, ShowingAFindsComponentWithoutACardSaysSo) {
  ShellHarness h(tmp_);
  app::Project& p = Opened(h);
  workspace& ws = h.ws();
  auto page = smallPage();
  auto ix = std::make_shared<components::Index>(*page->Index);
  ix->Components[3].Name = "Gh\u200bost";
  page->Index = ix;
  ws.mapPanes().components.componentsRead(p, ws.mapPanes().comp.reads, p.Version, page, base::Ok());
  ws.mapPanes().components.showFindComponent(3, "");
  EXPECT_NE(ws.notice.find(" isn't shown whole on any screen."), std::string::npos) << ws.notice;
  EXPECT_NE(ws.notice.find("Gh\u200bost"), std::string::npos) << "as stored, for the notice line to mark";
  EXPECT_EQ(ws.mapPanes().comp.chosen, "");
  ws.mapPanes().components.showFindComponent(2, "");
  EXPECT_EQ(ws.mapPanes().comp.chosen, "cmp:d@0,0,1,1");
}

TEST_F(ComponentsPane, ARevealByNameWaitsForThePageThenChoosesOrSays) {
  ShellHarness h(tmp_);
  app::Project& p = Opened(h);
  workspace& ws = h.ws();
  struct Case {
    std::string name;
    std::string chosen, notice;
  } cases[] = {
      {"Title", "cmp:d@0,0,1,1", ""},
      {"Ghost", "", "Ghost isn't listed in Components (no recognized role or not visible whole)."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ws.notice.clear();
    ws.mapPanes().comp.chosen.clear();
    // With the pane just opened the request is only noted in reveal. It is carried out while
    // frames are drawn, once a page is held.
    ws.mapPanes().components.showInComponents(c.name, "src/x.ts", 4);
    EXPECT_TRUE(ws.paneOnShow("components"));
    EXPECT_EQ(ws.mapPanes().comp.reveal, c.name) << "waits for the page";
    ws.mapPanes().components.componentsRead(p, ws.mapPanes().comp.reads, p.Version, smallPage(), base::Ok());
    // A raised stale flag would make the next frame ask for a real read, whose page could replace
    // the small one before the reveal is carried out.
    ws.mapPanes().comp.stale = false;
    // The reveal may take more than one frame, so up to six are drawn and the loop ends once the
    // name is cleared. It is cleared for Ghost as well; otherwise the pane would look for it again
    // on each frame.
    for (int i = 0; i < 6 && !ws.mapPanes().comp.reveal.empty(); ++i) h.Frame();
    EXPECT_EQ(ws.mapPanes().comp.reveal, "");
    EXPECT_EQ(ws.mapPanes().comp.chosen, c.chosen);
    EXPECT_EQ(ws.notice, c.notice);
  }
  // While one is being made, another is not asked for.
  ws.mapPanes().comp.making = true;
  ws.notice.clear();
  ws.mapPanes().components.epicFromFind(0);
  h.Frame();
  EXPECT_EQ(ws.notice, "");
}

TEST_F(ComponentsPane, APageReadAgainRefitsAFittedCanvasButKeepsACardItFlewTo) {
  ShellHarness h(tmp_);
  app::Project& p = Opened(h);
  workspace& ws = h.ws();
  ASSERT_NO_FATAL_FAILURE(showAndRead(h));
  // Forty steps of 50 ms move the harness on by two seconds, long enough here for camera flights
  // to end and for refit to count down to 0.
  auto settle = [&] {
    for (int i = 0; i < 40; ++i) h.Advance(std::chrono::milliseconds(50));
  };
  // The small page's cards in a row, as the page's layout places them.
  auto placed = [] {
    // Cards are 160 wide and start every 200, at 0, 200, 400 and 600. The default rectangles would
    // all coincide, and then fitting everything and flying to one card could not be told apart.
    auto page = smallPage();
    for (size_t i = 0; i < page->Page.Cards.size(); ++i)
      page->Page.Cards[i].Rect = {double(i) * 200, 0, 160, 60};
    return page;
  };
  ws.mapPanes().components.componentsRead(p, ws.mapPanes().comp.reads, p.Version, placed(), base::Ok());
  settle();
  ASSERT_TRUE(ws.mapPanes().comp.cv);
  canvas::Canvas& cv = *ws.mapPanes().comp.cv;
  ASSERT_EQ(ws.mapPanes().comp.refit, 0);
  ASSERT_TRUE(cv.FitsAll());
  const std::string fitted = cv.Showing().first.Frame;
  ASSERT_FALSE(fitted.empty());

  // Read again while fitted: fitted again.
  ws.mapPanes().components.componentsRead(p, ws.mapPanes().comp.reads, p.Version, placed(), base::Ok());
  // One frame builds the new scene and sets the refit count. It is checked before settling because
  // the count has run down to 0 by the time the canvas is fitted.
  h.Frame();
  EXPECT_GT(ws.mapPanes().comp.refit, 0);
  settle();
  EXPECT_TRUE(cv.FitsAll());

  // Flown to another card, as when following someone onto it; a page read
  // again (a reload, a new map layout) must not throw the camera back.
  const std::string card = fitted == "cmp:a@0,0,1,1" ? "cmp:d@0,0,1,1" : "cmp:a@0,0,1,1";
  ws.mapPanes().components.followOntoCard(card);
  settle();
  ASSERT_EQ(cv.Showing().first.Frame, card);
  ws.mapPanes().components.componentsRead(p, ws.mapPanes().comp.reads, p.Version, placed(), base::Ok());
  h.Frame();
  // The canvas no longer fitted everything when the page came in, so no refit is asked for. A
  // count above 0 here would throw the camera back over the next frames.
  EXPECT_EQ(ws.mapPanes().comp.refit, 0);
  settle();
  EXPECT_FALSE(cv.FitsAll());
  EXPECT_EQ(cv.Showing().first.Frame, card);
  EXPECT_EQ(ws.notice, "");
}

// The titles of a menu level, with "-" for a separator.
std::vector<std::string> titles(fw::Menu& m) {
  std::vector<std::string> out;
  for (const auto& it : m.items()) out.push_back(it.kind == fw::MenuItem::Kind::Separator ? "-" : it.title);
  return out;
}

TEST_F(ComponentsPane, ACardsMenuSpotlightsChangesKindAndOpensItsPlaces) {
  ShellHarness h(tmp_);
  app::Project& p = Opened(h);
  workspace& ws = h.ws();
  auto page = smallPage();
  auto ix = std::make_shared<components::Index>(*page->Index);
  ix->Components[0].Places = {{"src/ui/Save.ts", 3, 2}};
  // Seven call sites are one more than the menu lists, so the "Open Call Site" submenu shows the
  // first six and ends with Row.ts:6. With a single place, as SaveBtn has, the menu offers it
  // directly and needs no submenu.
  for (int i = 0; i < 7; ++i) ix->Components[1].Places.push_back({"src/Row.ts", i + 1, 1});
  ix->Components[2].Told = "hand";
  page->Index = ix;
  ws.mapPanes().components.componentsRead(p, ws.mapPanes().comp.reads, p.Version, page, base::Ok());

  fw::Menu one = fw::BuildMenu(
      [&](fw::Menu& m) { ws.mapPanes().components.componentMenuItems(p, m, page->Page.Cards[0]); });
  EXPECT_EQ(titles(one), (std::vector<std::string>{"Spotlight on Map", "Change Kind", "-", "Open Save.ts:3"}));
  ASSERT_TRUE(one.items()[1].submenu);
  fw::Menu kinds = fw::BuildMenu(one.items()[1].submenu);
  // The eleven entries are the kinds themselves, from Button to Sheet, with the present one
  // checked. "Auto" follows only for a kind set by hand, as Title's is, because only then is there
  // a choice to take back.
  ASSERT_EQ(kinds.items().size(), 11u) << "no Auto for a kind not set by hand";
  EXPECT_EQ(kinds.items()[0].title, "Button");
  EXPECT_EQ(kinds.items()[0].checked, std::optional<bool>(true));
  EXPECT_EQ(kinds.items()[10].title, "Sheet");

  fw::Menu seven = fw::BuildMenu(
      [&](fw::Menu& m) { ws.mapPanes().components.componentMenuItems(p, m, page->Page.Cards[2]); });
  ASSERT_EQ(titles(seven).back(), "Open Call Site");
  fw::Menu sites = fw::BuildMenu(seven.items().back().submenu);
  ASSERT_EQ(sites.items().size(), 6u);
  EXPECT_EQ(sites.items()[5].title, "Row.ts:6");

  fw::Menu hand = fw::BuildMenu(
      [&](fw::Menu& m) { ws.mapPanes().components.componentMenuItems(p, m, page->Page.Cards[3]); });
  fw::Menu handKinds = fw::BuildMenu(hand.items()[1].submenu);
  EXPECT_EQ(titles(handKinds).back(), "Auto");

  // The spotlight toggles in the menu's words and replaces the one before.
  one.items()[0].on_choose();
  EXPECT_EQ(ws.mapPanes().comp.onMap, 1);
  EXPECT_TRUE(ws.mapPanes().comp.focusOnMap);
  fw::Menu again = fw::BuildMenu(
      [&](fw::Menu& m) { ws.mapPanes().components.componentMenuItems(p, m, page->Page.Cards[0]); });
  EXPECT_EQ(again.items()[0].title, "Clear Spotlight");
  // Choosing component 2 replaces the spotlight on component 0, giving 3, and choosing it once
  // more clears it to 0. At most one component is spotlighted at a time.
  ws.mapPanes().components.toggleComponentOnMap(2);
  EXPECT_EQ(ws.mapPanes().comp.onMap, 3);
  ws.mapPanes().components.toggleComponentOnMap(2);
  EXPECT_EQ(ws.mapPanes().comp.onMap, 0);
  // The empty map has no screen that uses it.
  ws.mapPanes().components.toggleComponentOnMap(0);
  app::Map empty;
  EXPECT_EQ(ws.mapPanes().components.componentOnMap(p, &empty).words, "No screen on this map uses SaveBtn");
}

TEST_F(ComponentsPane, TheSpotlightMarksBoxedFramesFramesAndOtherCapturesOfItsScreens) {
  ShellHarness h(tmp_);
  app::Project& p = Opened(h);
  workspace& ws = h.ws();
  auto page = smallPage();
  // Both lists run parallel to Components. SaveBtn is used on stored frames f1 and f2, but has a
  // box only on f1, given as fractions of the frame.
  page->frames = {{"f1", "f2"}, {}, {}, {}};
  page->boxes = {{{"f1", {{0.1, 0.2, 0.3, 0.4}}}}, {}, {}, {}};
  ws.mapPanes().components.componentsRead(p, ws.mapPanes().comp.reads, p.Version, page, base::Ok());
  ws.mapPanes().components.toggleComponentOnMap(0);
  app::Map m;
  auto frame = [](std::string id, std::string stored, bool card = false) {
    app::MapFrame f;
    f.ID = std::move(id);
    f.FrameID = std::move(stored);
    if (card) f.Card = std::make_shared<app::MapCard>();
    return f;
  };
  // Map frames are matched by their stored frame. m1 is found with a box, m2 is found without one,
  // m3 shows a frame the component is not on, and m4 shows f1 but is left out because it is a
  // card. That makes two screens and one entry in spots.
  m.Frames = {frame("m1", "f1"), frame("m2", "f2"), frame("m3", "f9"), frame("m4", "f1", true)};
  componentSpot got = ws.mapPanes().components.componentOnMap(p, &m);
  EXPECT_EQ(got.found, (std::set<std::string>{"m1", "m2"}));
  ASSERT_EQ(got.spots.size(), 1u);
  EXPECT_DOUBLE_EQ(got.spots["m1"][0].W, 0.3);
  EXPECT_EQ(got.words, "2 screens use SaveBtn");
  m.Frames.resize(1);
  EXPECT_EQ(ws.mapPanes().components.componentOnMap(p, &m).words, "1 screen uses SaveBtn");
}

// A component drawn by a call without a name is called "a component" in its
// facts and in the spotlight's words.
TEST_F(ComponentsPane, AComponentWithoutANameIsCalledAComponent) {
  ShellHarness h(tmp_);
  app::Project& p = Opened(h);
  workspace& ws = h.ws();
  ASSERT_NO_FATAL_FAILURE(showAndRead(h));
  auto page = smallPage();
  auto ix = std::make_shared<components::Index>(*page->Index);
  ix->Components[0].Name.clear();
  page->Index = ix;
  page->frames = {{"f1", "f2"}, {}, {}, {}};
  ws.mapPanes().components.componentsRead(p, ws.mapPanes().comp.reads, p.Version, page, base::Ok());
  ws.mapPanes().comp.chosen = "cmp:a@0,0,1,1";
  h.Frame();
  const fw::Node* name = h.ui().tree().Find("component-name-text");
  ASSERT_TRUE(name);
  EXPECT_EQ(name->text, "A component");
  ws.mapPanes().components.toggleComponentOnMap(0);
  app::Map m;
  for (std::string id : {"f1", "f2"}) {
    app::MapFrame f;
    f.ID = "m-" + id;
    f.FrameID = id;
    m.Frames.push_back(f);
  }
  EXPECT_EQ(ws.mapPanes().components.componentOnMap(p, &m).words, "2 screens use a component");
  // No map at all gives empty words, while a map without matching frames gives a full sentence.
  // Only the second case is something to tell the user.
  EXPECT_EQ(ws.mapPanes().components.componentOnMap(p, nullptr).words, "");
  app::Map none;
  EXPECT_EQ(ws.mapPanes().components.componentOnMap(p, &none).words, "No screen on this map uses a component");
}

TEST_F(ComponentsPane, MarkIntentionalTakesAReasonAndSaysTheStoresRefusal) {
  ShellHarness h(tmp_);
  app::Project& p = Opened(h);
  workspace& ws = h.ws();
  // The pane's own read of the plain repository first, then the page by hand.
  ASSERT_NO_FATAL_FAILURE(showAndRead(h));
  auto page = smallPage();
  ws.mapPanes().components.componentsRead(p, ws.mapPanes().comp.reads, p.Version, page, base::Ok());
  ws.mapPanes().comp.finds = true;
  h.Frame();
  // The button is found by role and label and clicked at its middle, as a pointer would do. A
  // failed ASSERT in here leaves only the lambda, so the state checks after each call catch a
  // click that did not land.
  auto clickRole = [&](std::string_view label) {
    auto f = h.ui().FindRole(fw::Role::Button, label);
    ASSERT_TRUE(f) << label;
    h.ui().ClickAt({f->bounds.x + f->bounds.w / 2, f->bounds.y + f->bounds.h / 2});
    h.Frame();
  };
  ASSERT_TRUE(h.ui().Click("component-find-0"));
  h.Frame();
  EXPECT_EQ(ws.mapPanes().comp.find, 1);
  EXPECT_TRUE(h.ui().FindRole(fw::Role::Button, "New Epic")) << "no work and not marked";
  clickRole("Mark Intentional\u2026");
  // The pane remembers the find by its key and not its position, so the open reason field stays
  // with its find if a new page orders them differently.
  ASSERT_EQ(ws.mapPanes().comp.meaning, page->Index->FindKey(page->Index->Finds[0]));
  // The field exists only once a frame has drawn it, and it takes focus on that first frame.
  // Without this frame the typed text would have nowhere to go.
  h.Frame();
  // The store takes 500 bytes at most, and 501 is the smallest length it refuses. The field itself
  // does not cut the text, so the refusal has to come from the store.
  h.ui().Type(std::string(501, 'x'));
  h.Frame();
  ASSERT_EQ(ws.mapPanes().comp.reason.size(), 501u) << "the field took focus on its first frame";
  ASSERT_TRUE(h.ui().Key("Enter"));
  h.Frame();
  EXPECT_EQ(ws.mapPanes().comp.meaning, "");
  // The editor closes at once on Enter, but the write is answered later through the loop, so the
  // notice has to be waited for. A refusal leaves stale false, because nothing changed that would
  // need a new read.
  ASSERT_TRUE(h.loop().RunUntil([&] { return !ws.notice.empty(); }, "the refusal"));
  EXPECT_EQ(ws.notice, "store: keep a find meant: a reason is 500 bytes at most");
  EXPECT_FALSE(ws.mapPanes().comp.stale);
  // Escape closes the editor and marks nothing.
  clickRole("Mark Intentional\u2026");
  h.Frame();
  h.ui().Type("meant");
  ASSERT_TRUE(h.ui().Key("Escape"));
  h.Frame();
  EXPECT_EQ(ws.mapPanes().comp.meaning, "");
  EXPECT_FALSE(ws.mapPanes().comp.stale);
}

TEST_F(ComponentsPane, AnElementsWordsNeedAPageOfTheProjectsVersion) {
  ShellHarness h(tmp_);
  app::Project& p = Opened(h);
  workspace& ws = h.ws();
  auto page = smallPage();
  auto ix = std::make_shared<components::Index>(*page->Index);
  ix->Components[0].Places = {{"src/a.ts", 1, 1}, {"src/b.ts", 2, 1}, {"src/c.ts", 3, 1}};
  ix->Components[0].Screens = 1;
  page->Index = ix;
  ws.mapPanes().components.componentsRead(p, ws.mapPanes().comp.reads, p.Version, page, base::Ok());
  // The words count the component's places and screens, and the action opens the pane on it. A
  // node without a name gets neither, since there is nothing to look up.
  auto [words, act] = ws.mapPanes().components.elementUse("SaveBtn", "src/b.ts", 2);
  EXPECT_EQ(words, "3 places \u00b7 1 screen");
  EXPECT_TRUE(act);
  EXPECT_EQ(ws.mapPanes().components.elementUse("", "src/b.ts", 2).first, "");
  EXPECT_FALSE(ws.mapPanes().components.elementUse("", "src/b.ts", 2).second) << "a node without a name";
  // Once the project has moved past the page's version the counts could be wrong, so the words are
  // withheld. The action stays, because it waits for a page before it reveals anything.
  ws.mapPanes().comp.version = p.Version - 1;
  auto [older, still] = ws.mapPanes().components.elementUse("SaveBtn", "src/b.ts", 2);
  EXPECT_EQ(older, "") << "the page is older than the project";
  ASSERT_TRUE(still);
  // The action opens the pane to reveal the component.
  ws.mapPanes().comp.query = "zzz";
  still();
  EXPECT_TRUE(ws.paneOnShow("components"));
  EXPECT_EQ(ws.mapPanes().comp.reveal, "SaveBtn");
  EXPECT_EQ(ws.mapPanes().comp.revealAt, (calledPlace{"src/b.ts", 2}));
  EXPECT_EQ(ws.mapPanes().comp.query, "");
}

TEST_F(ComponentsPane, FindsOutliersAndClearFilterNarrowAndWidenTheCards) {
  ShellHarness h(tmp_);
  app::Project& p = Opened(h);
  workspace& ws = h.ws();
  ASSERT_NO_FATAL_FAILURE(showAndRead(h));
  ws.mapPanes().components.componentsRead(p, ws.mapPanes().comp.reads, p.Version, smallPage(), base::Ok());
  h.Frame();
  // The outlier button and then its "Show All".
  ws.mapPanes().comp.chosen = "cmp:d@0,0,1,1";
  ws.mapPanes().comp.scaleOpen = true;
  ws.mapPanes().components.showOutliers("gap");
  EXPECT_EQ(ws.mapPanes().comp.off, "gap");
  EXPECT_EQ(ws.mapPanes().comp.chosen, "");
  EXPECT_FALSE(ws.mapPanes().comp.scaleOpen);
  ws.mapPanes().comp.scaleOpen = true;
  ws.mapPanes().components.showOutliers("gap");
  EXPECT_EQ(ws.mapPanes().comp.off, "");
  EXPECT_FALSE(ws.mapPanes().comp.scaleOpen);
  // Choosing a find clears the outlier filter; choosing it again un-chooses it.
  ws.mapPanes().components.showOutliers("gap");
  ws.mapPanes().components.chooseFind(0);
  EXPECT_EQ(ws.mapPanes().comp.find, 1);
  EXPECT_EQ(ws.mapPanes().comp.off, "");
  ws.mapPanes().components.chooseFind(0);
  EXPECT_EQ(ws.mapPanes().comp.find, 0);
  // "Clear Filter" in the header clears the find and the outliers, not the query.
  ws.mapPanes().components.chooseFind(1);
  // The outliers come after the find because choosing a find clears the outlier filter. In the
  // other order off would already be empty before the button is pressed.
  ws.mapPanes().components.showOutliers("gap");
  ws.mapPanes().comp.query = "btn";
  h.Frame();
  ASSERT_TRUE(h.ui().Click("components-find-clear"));
  h.Frame();
  EXPECT_EQ(ws.mapPanes().comp.find, 0);
  EXPECT_EQ(ws.mapPanes().comp.off, "");
  EXPECT_EQ(ws.mapPanes().comp.query, "btn");
  EXPECT_FALSE(h.ui().Find("components-find-clear")) << "nothing left to clear";
  // Closing the pane forgets it: a new generation, nothing chosen.
  int64_t reads = ws.mapPanes().comp.reads;
  // The pane is on show, so the toggle closes it. The raised generation makes an answer still on
  // its way too old to be taken, and a pane opened later starts with no page and no query.
  ws.mapPanes().components.toggleComponents();
  h.Frame();
  EXPECT_EQ(ws.mapPanes().comp.reads, reads + 1);
  EXPECT_EQ(ws.mapPanes().comp.data, nullptr);
  EXPECT_EQ(ws.mapPanes().comp.query, "");
}

// Find 0 exists, but its cards were given no pictures, and find 7 lies past the page's two finds.
// Each refusal lowers making again; if it stayed up, the second case could not be asked at all.
TEST_F(ComponentsPane, AnEpicFromAFindSaysTheModelsRefusalAndCanBeAskedAgain) {
  ShellHarness h(tmp_);
  app::Project& p = Opened(h);
  workspace& ws = h.ws();
  ws.mapPanes().components.componentsRead(p, ws.mapPanes().comp.reads, p.Version, smallPage(), base::Ok());
  struct Case {
    int64_t find;
    std::string notice;
  } cases[] = {
      {0, "None of these components was captured in full, so there is nothing to comment on."},
      {7, "This finding is no longer available."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.find);
    ws.notice.clear();
    ws.mapPanes().components.epicFromFind(c.find);
    ASSERT_TRUE(h.loop().RunUntil([&] { return !ws.mapPanes().comp.making; }, "the epic's answer"));
    EXPECT_EQ(ws.notice, c.notice);
  }
}

TEST_F(ComponentsPane, AChosenCardShowsItsFactsBesideTheCanvas) {
  ShellHarness h(tmp_);
  app::Project& p = Opened(h);
  workspace& ws = h.ws();
  ASSERT_NO_FATAL_FAILURE(showAndRead(h));
  auto page = smallPage();
  auto ix = std::make_shared<components::Index>(*page->Index);
  // Seven places against six rows: component-place-0 to component-place-5 are drawn and the
  // seventh becomes "+1 more".
  for (int i = 0; i < 7; ++i) ix->Components[0].Places.push_back({"src/Save.ts", i + 1, 1});
  page->Index = ix;
  ws.mapPanes().components.componentsRead(p, ws.mapPanes().comp.reads, p.Version, page, base::Ok());
  ws.mapPanes().comp.finds = true;
  h.Frame();
  EXPECT_TRUE(h.ui().Find("component-finds")) << "the review panel while no card is chosen";
  // A chosen card takes the column from the review panel although finds stays true. That is why
  // unchoosing the card with the back button brings the panel out again.
  ws.mapPanes().comp.chosen = "cmp:a@0,0,1,1";
  h.Frame();
  EXPECT_FALSE(h.ui().Find("component-finds"));
  EXPECT_TRUE(h.ui().Find("component-place-5"));
  EXPECT_FALSE(h.ui().Find("component-place-6"));
  EXPECT_TRUE(h.ui().FindText("+1 more"));
  EXPECT_TRUE(h.ui().Find("component-more"));
  // "Review" goes back to the panel; "Close" leaves no card chosen.
  ASSERT_TRUE(h.ui().Click("component-back-to-finds"));
  h.Frame();
  EXPECT_EQ(ws.mapPanes().comp.chosen, "");
  EXPECT_TRUE(h.ui().Find("component-finds"));
  ws.mapPanes().comp.chosen = "cmp:a@0,0,1,1";
  ws.mapPanes().comp.finds = false;
  h.Frame();
  ASSERT_TRUE(h.ui().Click("component-close"));
  h.Frame();
  EXPECT_EQ(ws.mapPanes().comp.chosen, "");
  EXPECT_FALSE(h.ui().Find("component-facts"));
}

// The fixture app's project, rendered by Chromium and ingested by the command-line tool.
class ComponentsFixture : public testing::ComponentsProjectTest {
 protected:
  // Draws frames until the pane holds a page that was read to its end.
  void Read(ShellHarness& h) {
    // Only a held page with no read running ends this wait. A read that fails without a page runs
    // into the timeout instead, which is set to two minutes because a real project is read here.
    ASSERT_TRUE(h.loop().RunUntil(
        [&] {
          h.Frame();
          return h.ws().mapPanes().comp.data && !h.ws().mapPanes().comp.loading;
        },
        "the components page", std::chrono::seconds(120)));
  }
};

TEST_F(ComponentsFixture, ThePaneShowsThePageItsFilterAndTheStoresRefusal) {
  ShellHarness h(tmp_);
  app::Project& p = Opened(h);
  workspace& ws = h.ws();
  h.app().ShowComponents();
  ASSERT_TRUE(ws.paneOnShow("components"));
  Read(h);
  ASSERT_TRUE(ws.mapPanes().comp.err.empty()) << ws.mapPanes().comp.err;
  auto page = ws.mapPanes().comp.data;
  ASSERT_TRUE(page->Index);
  ASSERT_FALSE(page->Page.Cards.empty());
  EXPECT_EQ(ws.mapPanes().components.componentsTitle().subtitle,
            wording::Count(static_cast<int64_t>(page->Index->Kinds.size()), "kind") + " \u00b7 " +
                wording::Count(static_cast<int64_t>(page->Index->Names.size()), "component"));
  EXPECT_EQ(ws.mapPanes().comp.cv->state().found, std::nullopt);

  // A padded query veils the cards whose component neither is named with it
  // nor triggers an operation whose key holds it.
  for (std::string query : {" Btn ", " save "}) {
    SCOPED_TRACE(query);
    ws.mapPanes().comp.query = query;
    h.Frame();
    std::string q = query == " Btn " ? "btn" : "save";
    std::set<std::string> want;
    for (const auto& c : page->Page.Cards) {
      std::string name = page->Index->Components[c.Component].Name;
      // std::tolower is undefined for negative values other than EOF, and a plain char above 127
      // may be negative, hence the cast to unsigned char.
      for (char& ch : name) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
      bool op = false;
      for (const auto& o : app::OperationsOf(page.get(), c.Component)) {
        std::string k = o.Key;
        for (char& ch : k) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        op = op || k.find(q) != std::string::npos;
      }
      if (name.find(q) != std::string::npos || op) want.insert(c.ID);
    }
    // This query matches all cards, and the canvas must still get the full set. No set at all
    // would mean that no filter is on.
    if (q == "save") {
      EXPECT_EQ(want.size(), page->Page.Cards.size()) << "every card is SaveButton's";
    }
    EXPECT_EQ(ws.mapPanes().comp.cv->state().found, want);
  }

  // A reason one byte over the store's limit: its words, and nothing marked.
  std::string key = page->Index->Finds.empty() ? "one place: button/SaveButton"
                                               : page->Index->FindKey(page->Index->Finds[0]);
  // The editor's state is filled in directly, as though the reason had been typed, and endReason
  // with commit set then closes the editor and starts the write.
  ws.mapPanes().comp.meaning = key;
  ws.mapPanes().comp.reason = std::string(501, 'x');
  ws.mapPanes().components.endReason(key, true);
  EXPECT_EQ(ws.mapPanes().comp.meaning, "");
  ASSERT_TRUE(h.loop().RunUntil([&] { return !ws.notice.empty(); }, "the refusal"));
  EXPECT_EQ(ws.notice, "store: keep a find meant: a reason is 500 bytes at most");
  EXPECT_FALSE(ws.mapPanes().comp.stale) << "a refusal does not read the page again";
  for (const auto& f : page->Index->Finds) EXPECT_EQ(f.Intended, "");
  (void)p;
}

TEST(ComponentsWords, WhichValuesReadAsColours) {
  struct Case {
    std::string_view value;
    std::optional<components::Rgba> want;
  } cases[] = {
      {"#1A2B3C", components::Rgba{0x1A, 0x2B, 0x3C, 255}},
      {"1a2b3c", components::Rgba{0x1A, 0x2B, 0x3C, 255}},
      {"#ff8000", components::Rgba{0xFF, 0x80, 0x00, 255}},
      {"#12345", std::nullopt},
      {"#1234567", std::nullopt},
      {"##1A2B3C", std::nullopt},
      {" #1A2B3C", std::nullopt},
      {"red", std::nullopt},
      {"#GGGGGG", std::nullopt},
      {"16", std::nullopt},
      {"pill", std::nullopt},
      {"", std::nullopt},
  };
  // One optional "#" and then exactly six hex digits in either case are read as a colour, with
  // alpha set to 255. Five or seven digits, a second "#", a leading blank or a letter past F give
  // nothing, so numbers such as 16 and names such as red are not taken for colours.
  for (const Case& c : cases) EXPECT_EQ(valueColour(c.value), c.want) << c.value;
}

// Shows the pane, lets its own first read end, then puts the page in.
void showPage(ShellHarness& h, app::Project& p, std::shared_ptr<app::Components> page) {
  // Hands the page in only after the pane's first read is over, then draws one frame so that the
  // caller finds its nodes in the tree.
  workspace& ws = h.ws();
  ASSERT_NO_FATAL_FAILURE(showAndRead(h));
  ws.mapPanes().components.componentsRead(p, ws.mapPanes().comp.reads, p.Version, page, base::Ok());
  h.Frame();
}

// A missing node gives a default colour instead of a crash, so a comparison with a real swatch
// colour fails and the test can go on.
fw::Color backgroundOf(ShellHarness& h, std::string_view key) {
  const fw::Node* n = h.ui().tree().Find(key);
  return n ? n->style.background : fw::Color{};
}

TEST_F(ComponentsPane, TheLooksColoursShowAsSwatchesBesideTheirHex) {
  ShellHarness h(tmp_);
  app::Project& p = Opened(h);
  workspace& ws = h.ws();
  auto page = smallPage();
  auto ix = std::make_shared<components::Index>(*page->Index);
  // The look lies inside the index the page shares, so the changes at the end of the test reach
  // the page as well. Handing the same page in again there is enough to have it drawn anew.
  auto& look = ix->Components[0].States[0].Look;
  look.Filled = true;
  // Alpha 17 is 0x11, so the swatch is expected as 0xFF800011, while the words beside it stay
  // "#FF8000". The swatch shows the colour as it looks and the text leaves alpha out.
  look.Fill = {255, 128, 0, 17};
  look.Ink = {0x1A, 0x2B, 0x3C, 255};
  page->Index = ix;
  showPage(h, p, page);
  ws.mapPanes().comp.chosen = "cmp:a@0,0,1,1";
  h.Frame();
  struct Want {
    std::string key, hex;
    uint32_t rgba;
  } wants[] = {{"component-fill", "#FF8000", 0xFF800011}, {"component-ink", "#1A2B3C", 0x1A2B3CFF}};
  for (const Want& w : wants) {
    SCOPED_TRACE(w.key);
    const fw::Node* row = h.ui().tree().Find(w.key);
    ASSERT_TRUE(row);
    ASSERT_EQ(row->children.size(), 2u) << "a swatch, then the words";
    EXPECT_EQ(row->children[0]->key.text(), w.key + "-swatch");
    EXPECT_EQ(backgroundOf(h, w.key + "-swatch"), theme::Hex(w.rgba)) << "alpha kept";
    EXPECT_EQ(row->children[1]->text, w.hex);
    EXPECT_EQ(row->children[1]->text_style.family, fw::Family::Mono);
    EXPECT_EQ(row->children[1]->text_style.size, 12);
  }
  // A picture has no ink, an unfilled look no fill.
  look.Picture = true;
  look.Filled = false;
  ws.mapPanes().components.componentsRead(p, ws.mapPanes().comp.reads, p.Version, page, base::Ok());
  h.Frame();
  EXPECT_FALSE(h.ui().Find("component-fill"));
  EXPECT_FALSE(h.ui().Find("component-ink"));
}

TEST_F(ComponentsPane, TheScalesKeptValuesShowASwatchOnlyForColours) {
  ShellHarness h(tmp_);
  app::Project& p = Opened(h);
  workspace& ws = h.ws();
  auto page = smallPage();
  auto ix = std::make_shared<components::Index>(*page->Index);
  // The fill measure has six values, one more than the panel shows. Among the five drawn, two read
  // as colours; the others are a digit short, a word and not hex, and get their words but no
  // swatch.
  ix->Scale = {{"gap", "pt", {{"8", 0.5}, {"16", 0.25}}, {}},
               {"corner", "pt", {{"pill", 1}}, {}},
               {"fill", "colour",
                {{"#ff8000", 0.5}, {"1a2b3c", 0.2}, {"#12345", 0.1}, {"red", 0.1}, {"#GGGGGG", 0.05},
                 {"#000000", 0.05}}, {}}};
  page->Index = ix;
  showPage(h, p, page);
  ws.mapPanes().comp.scaleOpen = true;
  h.Frame();
  ASSERT_TRUE(h.ui().Find("components-scale-panel"));
  struct Case {
    std::string key, words, share;
    std::optional<uint32_t> swatch;
  } cases[] = {
      {"scale-gap-kept-0", "8 pt", "50%", std::nullopt},
      {"scale-gap-kept-1", "16 pt", "25%", std::nullopt},
      {"scale-corner-kept-0", "Pill", "100%", std::nullopt},
      {"scale-fill-kept-0", "#FF8000", "50%", 0xFF8000FF},
      {"scale-fill-kept-1", "1A2B3C", "20%", 0x1A2B3CFF},
      {"scale-fill-kept-2", "#12345", "10%", std::nullopt},
      {"scale-fill-kept-3", "RED", "10%", std::nullopt},
      {"scale-fill-kept-4", "#GGGGGG", "5%", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    const fw::Node* row = h.ui().tree().Find(c.key);
    ASSERT_TRUE(row);
    // A swatch stands before the words and moves them and the share one place on. A row with a
    // swatch has three children and one without has two.
    size_t at = c.swatch ? 1 : 0;
    ASSERT_EQ(row->children.size(), at + 2);
    if (c.swatch) EXPECT_EQ(backgroundOf(h, c.key + "-swatch"), theme::Hex(*c.swatch));
    else EXPECT_FALSE(h.ui().Find(c.key + "-swatch"));
    EXPECT_EQ(row->children[at]->text, c.words);
    EXPECT_EQ(row->children[at + 1]->text, c.share);
  }
  EXPECT_FALSE(h.ui().Find("scale-fill-kept-5")) << "five kept values at most";
}

TEST_F(ComponentsPane, TheScalesDepartingPlacesAreCodeLinksThatOpenThePlace) {
  // The host's run hook takes the editor's call.
  struct Calls {
    std::mutex mu;
    std::vector<std::vector<std::string>> argv;
  };
  // The recorder is shared between the test and the Run hook, so it lives as long as either needs
  // it. The lock lets the hook be called on another thread while the test polls the list.
  auto calls = std::make_shared<Calls>();
  Options opts;
  opts.Editors = std::vector<outsideEditor>{{"Zed", "/usr/bin/zed"}};
  opts.Run = [calls](const std::vector<std::string>& argv) -> base::Status {
    std::lock_guard lock(calls->mu);
    calls->argv.push_back(argv);
    return {};
  };
  ShellHarness h(tmp_, opts);
  app::Project& p = Opened(h);
  workspace& ws = h.ws();
  // The place that will be clicked gets a real file in the project. The other places are only read
  // as labels and need none.
  std::filesystem::create_directories(p.Root + "/src/ui");
  std::ofstream(p.Root + "/src/ui/Odd.ts") << "x\n";
  auto page = smallPage();
  auto ix = std::make_shared<components::Index>(*page->Index);
  ix->Scale[0].Odd = {{"src/ui/Odd.ts", 7, "5", 2},
                      {"src/ui/Flat.ts", 0, "3", 1},
                      {"Top.ts", 12, "6", 1},
                      {"src/ui/Fourth.ts", 2, "9", 1}};
  page->Index = ix;
  showPage(h, p, page);
  ws.mapPanes().comp.scaleOpen = true;
  h.Frame();
  auto count = h.ui().Find("scale-odd-n-gap");
  ASSERT_TRUE(count);
  EXPECT_EQ(count->text, "4 outliers") << "the caption counts every departing place";
  struct Case {
    std::string link, label, tooltip, words;
  } cases[] = {
      {"scale-gap-open-0", "Odd.ts:7", "src/ui/Odd.ts:7", "5 pt \u00b7 2 screens"},
      {"scale-gap-open-1", "Flat.ts", "src/ui/Flat.ts", "3 pt \u00b7 1 screen"},
      {"scale-gap-open-2", "Top.ts:12", "Top.ts:12", "6 pt \u00b7 1 screen"},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.link);
    auto link = h.ui().Find(c.link);
    ASSERT_TRUE(link);
    EXPECT_EQ(link->role, fw::Role::Button);
    EXPECT_EQ(link->label, c.label);
    EXPECT_EQ(link->tooltip, c.tooltip);
    const fw::Node* row = h.ui().tree().Find(base::Sprintf("scale-gap-odd-%d", static_cast<int64_t>(i)));
    ASSERT_TRUE(row);
    ASSERT_FALSE(row->children.empty());
    EXPECT_EQ(row->children.back()->text, c.words);
  }
  EXPECT_FALSE(h.ui().Find("scale-gap-odd-3")) << "three places at most";

  // Click returns the node the pointer reached. Comparing its key shows that nothing lies over the
  // link in the open panel.
  auto reached = h.ui().Click("scale-gap-open-0");
  ASSERT_TRUE(reached);
  EXPECT_EQ(reached->key, "scale-gap-open-0") << ws.notice;
  h.Frame();
  ASSERT_TRUE(h.loop().RunUntil(
      [&] {
        std::lock_guard lock(calls->mu);
        return !calls->argv.empty();
      },
      "the editor's call"))
      << ws.notice;
  std::lock_guard lock(calls->mu);
  ASSERT_EQ(calls->argv.size(), 1u);
  ASSERT_FALSE(calls->argv[0].empty());
  EXPECT_EQ(calls->argv[0].front(), "/usr/bin/zed");
  EXPECT_EQ(calls->argv[0].back(), p.Root + "/src/ui/Odd.ts:7:1");
}

// The first descendant of n with that key.
const fw::Node* under(const fw::Node* n, std::string_view key) {
  // The search goes depth first and leaves n itself out. A null start gives null, so the result of
  // a failed lookup can be passed straight in.
  if (!n) return nullptr;
  for (const fw::Node* c : n->children) {
    if (c->key.text() == key) return c;
    if (const fw::Node* d = under(c, key)) return d;
  }
  return nullptr;
}

TEST_F(ComponentsPane, AFindsPicturesAreScaledDownIntoTheirBoxesAndShowOnceMade) {
  ShellHarness h(tmp_);
  app::Project& p = Opened(h);
  workspace& ws = h.ws();
  // The file is a real 40 by 10 image so that a thumbnail can be made from it. The boxes are sized
  // from the width and height written in the page, for example 486 by 36, and not from the file.
  uiscene::Image img = uiscene::Image::New(40, 10, uiscene::PixelFormat::kNRGBA);
  std::fill(img.Pix.begin(), img.Pix.end(), 0xFF);
  auto bytes = uiscene::EncodePNG(img);
  ASSERT_TRUE(bytes);
  const std::string png = tmp_ / "cut.png";
  std::ofstream(png, std::ios::binary) << *bytes;

  auto page = smallPage();
  auto ix = std::make_shared<components::Index>(*page->Index);
  ix->Finds[0].Components = {0, 2, 1, 3};
  ix->Components[0].Places = {{"src/Save.ts", 3, 1}};
  ix->Components[0].Screens = 1;
  ix->Components[2].Places = {{"src/T.ts", 1, 1}, {"src/T.ts", 9, 2}};
  ix->Components[2].Screens = 1200;
  page->Index = ix;
  // Only SaveBtn's second card carries this picture key. A click on the tile with that picture
  // must therefore choose card b, where a search by component alone would stop at card a.
  page->Page.Cards[1].Picture.Key = "k-wide";
  page->Pictures = {
      {{"k-wide", png, 486, 36}, {"k-tall", png, 100, 100}, {"k-small", png, 20, 10}, {"k-none", "", 20, 10}},
      {{"k-zero", png, 0, 30}}};
  page->Work = {{{"c1"}, 1, 0}};
  showPage(h, p, page);
  ws.mapPanes().comp.finds = true;
  h.Frame();

  struct Box {
    std::string key;
    std::optional<std::pair<float, float>> size;
  };
  auto check = [&](const std::vector<Box>& boxes) {
    for (const Box& b : boxes) {
      SCOPED_TRACE(b.key);
      auto f = h.ui().Find(b.key);
      ASSERT_EQ(f.has_value(), b.size.has_value());
      if (!f) continue;
      EXPECT_FLOAT_EQ(f->bounds.w, b.size->first);
      EXPECT_FLOAT_EQ(f->bounds.h, b.size->second);
    }
  };
  // One factor scales both sides and is never above 1. 486 by 36 is halved to 243 by 18, 100 by
  // 100 is held to 36 high, and 20 by 10 stays as it is. A picture without a path or with a zero
  // side gets no box.
  check({{"component-find-0-picture-0", std::pair{243.f, 18.f}},
         {"component-find-0-picture-1", std::pair{36.f, 36.f}},
         {"component-find-0-picture-2", std::pair{20.f, 10.f}},
         {"component-find-0-picture-3", std::nullopt},
         {"component-find-1-picture-0", std::nullopt}});
  auto chip = h.ui().FindRole(fw::Role::None, "In Tasks");
  ASSERT_TRUE(chip) << "the work chip";
  EXPECT_EQ(chip->tooltip, "Open tasks exist for these components");

  // The thumbnails come from the files, made off the UI thread.
  ASSERT_TRUE(ws.mapPanes().comp.pics);
  // Making the thumbnail and showing it are two steps: WaitIdle lets the work on the files end,
  // and the next frame can then put the image into the box. The box has no children until then.
  ASSERT_TRUE(h.loop().RunUntil(
      [&] {
        ws.mapPanes().comp.pics->WaitIdle();
        h.Frame();
        const fw::Node* box = h.ui().tree().Find("component-find-0-picture-0");
        return box && !box->children.empty();
      },
      "the picture's thumbnail"));

  // The chosen find lists its components with larger pictures and their use.
  ws.mapPanes().components.chooseFind(0);
  h.Frame();
  EXPECT_FALSE(h.ui().Find("component-find-0-picture-0"));
  // The chosen find allows twice the height, so the square picture grows from 36 to 72. The wide
  // one stays at 243 by 18 because its width is the limit, and the small one is still not
  // enlarged.
  check({{"component-find-0-shows-0-picture", std::pair{243.f, 18.f}},
         {"component-find-0-shows-1-picture", std::pair{72.f, 72.f}},
         {"component-find-0-shows-2-picture", std::pair{20.f, 10.f}},
         {"component-find-0-shows-3-picture", std::nullopt}});
  // Places are counted by entry, so Title has two although the last number of its second entry is
  // 2. Ghost has neither places nor screens and still gets a tile with zeros.
  struct Tile {
    std::string key, name, used;
  } tiles[] = {
      {"component-find-0-shows-0", "SaveBtn", "1 place \u00b7 1 screen"},
      {"component-find-0-shows-1", "Title", "2 places \u00b7 1,200 screens"},
      {"component-find-0-shows-3", "Ghost", "0 places \u00b7 0 screens"},
  };
  for (const Tile& t : tiles) {
    SCOPED_TRACE(t.key);
    const fw::Node* tile = h.ui().tree().Find(t.key);
    ASSERT_TRUE(tile);
    EXPECT_EQ(tile->label, t.name);
    ASSERT_TRUE(under(tile, "used"));
    EXPECT_EQ(under(tile, "used")->text, t.used);
  }
  // A tile's picture names the card to show.
  ASSERT_TRUE(h.ui().Click("component-find-0-shows-0"));
  EXPECT_EQ(ws.mapPanes().comp.chosen, "cmp:b@0,0,1,1");
}

// The window buttons in the subtree of the bar that holds the sidebar toggle, in drawing order.
std::vector<std::string> windowButtons(ShellHarness& h) {
  // The walk starts at the toggle's parent, so buttons drawn in other bars are left out. Without
  // the toggle or its parent the list comes back empty, and the comparison in the caller fails.
  std::vector<std::string> keys;
  const fw::Node* toggle = h.ui().tree().Find("toggle-sidebar");
  if (!toggle || !toggle->parent) return keys;
  std::function<void(const fw::Node&)> walk = [&](const fw::Node& n) {
    std::string k(n.key.text());
    if (k == "toggle-sidebar" || k == "toggle-tasks" || k == "toggle-components" || k == "toggle-plan")
      keys.push_back(k);
    for (const fw::Node* c : n.children) walk(*c);
  };
  walk(*toggle->parent);
  return keys;
}

TEST_F(ComponentsPane, TheComponentsAndPlanButtonsFollowTheSidebarToggleInOrder) {
  ShellHarness h(tmp_);
  Opened(h);
  workspace& ws = h.ws();
  for (bool hidden : {false, true}) {
    SCOPED_TRACE(hidden ? "in the top-left pane's header" : "in the sidebar's top bar");
    h.app().sidebarHidden = hidden;
    h.Frame();
    h.Frame();
    std::vector<std::string> keys = windowButtons(h);
    // The Tasks button, when drawn, stands before the Components button.
    auto tasks = std::find(keys.begin(), keys.end(), "toggle-tasks");
    if (tasks != keys.end()) {
      // If the Components button were missing, the search would give the end of the list and this
      // check would still pass. The comparison of the whole list below is what catches that.
      EXPECT_LT(tasks - keys.begin(), std::find(keys.begin(), keys.end(), "toggle-components") - keys.begin());
      keys.erase(tasks);
    }
    EXPECT_EQ(keys, (std::vector<std::string>{"toggle-sidebar", "toggle-components", "toggle-plan"}));
    // Each button's symbol sits in its middle.
    for (const char* key : {"toggle-components", "toggle-plan"}) {
      const fw::Node* b = h.ui().tree().Find(key);
      ASSERT_TRUE(b && !b->children.empty()) << key;
      const fw::Node* icon = b->children.front();
      // A symbol stretched to fill its button would also have its middle in the right place, so
      // its width is checked before the two middles are compared.
      EXPECT_LT(icon->bounds.w, b->bounds.w) << key << ": the symbol keeps its own size";
      EXPECT_NEAR(icon->bounds.x + icon->bounds.w / 2, b->bounds.x + b->bounds.w / 2, 0.5) << key;
      EXPECT_NEAR(icon->bounds.y + icon->bounds.h / 2, b->bounds.y + b->bounds.h / 2, 0.5) << key;
    }
  }
  h.app().sidebarHidden = false;
  h.Frame();
  struct Case {
    std::string button, pane, on, off;
  } cases[] = {{"toggle-components", "components", "Hide Components", "Show Components"},
               {"toggle-plan", "plan", "Hide Plan", "Show Plan"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.button);
    // An empty project's first tiling may already show the plan.
    const bool was = ws.paneOnShow(c.pane);
    // The button is pressed twice, first away from the present state and then back. The test thus
    // holds whichever way the pane starts, and it leaves the layout as it found it for the next
    // button.
    for (bool now : {!was, was}) {
      ASSERT_TRUE(h.ui().Click(c.button));
      h.Frame();
      EXPECT_EQ(ws.paneOnShow(c.pane), now);
      EXPECT_EQ(h.ui().Find(c.button)->tooltip, now ? c.on : c.off);
    }
  }
}

TEST_F(ShellTest, TheDemoHasNoComponentsOrPlanButton) {
  Options opts;
  opts.Resources = testing::DemoResources(tmp_);
  ShellHarness h(tmp_, std::move(opts));
  h.app().OpenDemo();
  // The demo opens in the background, and Opening is empty once that is over. Checking the bar
  // earlier could look at a window that has no project yet.
  ASSERT_TRUE(h.loop().RunUntil([&] { return h.app().ctl().Opening.empty(); }, "the demo"));
  ASSERT_TRUE(h.app().ctl().Project() && h.app().ctl().Project()->Demo);
  for (bool hidden : {false, true}) {
    h.app().sidebarHidden = hidden;
    h.Frame();
    h.Frame();
    EXPECT_EQ(windowButtons(h), std::vector<std::string>{"toggle-sidebar"}) << hidden;
  }
}

}  // namespace
}  // namespace tandrel::ui::shell

namespace tandrel::ui::shell {
namespace {

// In a short window the facts column scrolls: its rows stand one under the
// other, never over one another, and the name row shows the name on one line.
TEST_F(ComponentsPane, AShortPanesFactsScrollWithTheirRowsApart) {
  // The window is only 320 high, too short for the rows of a component with seven places. A layout
  // that squeezed rows to fit would make them overlap here, or give them no height.
  ShellHarness h(tmp_, {}, true, {1400, 320});
  app::Project& p = Opened(h);
  workspace& ws = h.ws();
  ASSERT_NO_FATAL_FAILURE(showAndRead(h));
  auto page = smallPage();
  auto ix = std::make_shared<components::Index>(*page->Index);
  ix->Components[0].Name = "ACheckoutButtonWithAVeryLongNameThatCannotFitBesideItsButtons";
  for (int i = 0; i < 7; ++i) ix->Components[0].Places.push_back({"src/Save.ts", i + 1, 1});
  page->Index = ix;
  ws.mapPanes().components.componentsRead(p, ws.mapPanes().comp.reads, p.Version, page, base::Ok());
  ws.mapPanes().comp.chosen = "cmp:a@0,0,1,1";
  h.Frame();
  h.Frame();
  const fw::Node* rows = h.ui().tree().Find("component-facts-rows");
  ASSERT_TRUE(rows);
  // The start value lies far above any real position, so the first row passes. After that, each
  // row's bottom edge becomes the least top allowed for the next, with 0.01 left for rounding.
  float below = -1e9f;
  for (const auto& child : rows->children) {
    SCOPED_TRACE(child->key.text());
    EXPECT_GE(child->bounds.y + 0.01f, below) << "a row starts under the one above it";
    EXPECT_GT(child->bounds.h, 0.0f);
    below = child->bounds.y + child->bounds.h;
  }
  const fw::Node* facts = h.ui().tree().Find("component-facts");
  ASSERT_TRUE(facts);
  // The last row must end below the column's own bottom edge. If everything fitted, the rows could
  // stand apart without any scrolling and the test would show nothing.
  EXPECT_GT(below, facts->bounds.y + facts->bounds.h) << "the rows run on past the short column";
  const fw::Node* name = h.ui().tree().Find("component-name-text");
  ASSERT_TRUE(name);
  // The very long name has to give way without vanishing: it keeps some width and the height of a
  // single line, and the close button still ends inside the column instead of being pushed out.
  EXPECT_GT(name->bounds.w, 20.0f) << "the name shows beside the buttons";
  EXPECT_LT(name->bounds.h, 20.0f) << "on one line";
  const fw::Node* close = h.ui().tree().Find("component-close");
  ASSERT_TRUE(close);
  EXPECT_LE(close->bounds.x + close->bounds.w, facts->bounds.x + facts->bounds.w + 0.01f) << "the buttons stay in";
}

}  // namespace
}  // namespace tandrel::ui::shell
