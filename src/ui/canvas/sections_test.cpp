// Section titles: which sections get one and how, giving way to the right,
// rows that already say the name, the plate's share, clicks and panels.
#include <gtest/gtest.h>

#include "ui/canvas/canvas.h"
#include "ui/canvas/internal/state.h"
#include "ui/canvas/testing/laid.h"
#include "ui/fw/testing/harness.h"

namespace tandrel::ui::canvas {
namespace {

using testing::Quiet;
using testing::F;

// Lays the titles out directly after showing the scene, in an 800 by 600 box at the origin. With
// paintedAt zero, plate coordinates and the points passed to sectionTitleAt are the same.
struct LaidSections : testing::Laid {
  void show(const CanvasScene& scene, double x, double y, double zoom) {
    testing::Laid::show(scene, x, y, zoom);
    s().paintedAt = {0, 0};
    s().layoutSectionTitles({0, 0, 800, 600});
  }
};

// Room is infinite, so the rule's width falls back to the section's own.
Section S(std::string title, Rect r, bool boxed = false) {
  Section s;
  s.Title = std::move(title);
  s.Rect = r;
  s.Room = kInf;
  s.Boxed = boxed;
  return s;
}

// At zoom 1 a gap of 12 is just under the 13 points a full title needs, so the plain section gets
// none and the boxed one gets the small size.
TEST(Sections, TitlesByRoomAndBox) {
  struct Case {
    std::string name;
    double above;  // free world height above the section (zoom 1)
    bool boxed;
    int plates;
    float size, raise;  // the baseline above the section's top
  };
  for (const Case& c : std::vector<Case>{{"plenty of room", 100, false, 1, 14, 7},
                                         {"12 points: none", 12, false, 0, 0, 0},
                                         {"12 points, boxed: small", 12, true, 1, 10, 3}}) {
    SCOPED_TRACE(c.name);
    LaidSections l;
    CanvasScene scene;
    // "Above" ends at y 50, so the second section's free height is exactly c.above.
    scene.Sections = {S("Above", {0, 0, 600, 50}), S("Checkout flow", {0, 50 + c.above, 600, 300}, c.boxed)};
    scene.Frames = {F("a", 20, 80 + c.above)};
    l.show(scene, 400, 300, 1);
    State& s = l.s();
    int n = 0;
    for (const auto& p : s.plates) {
      // "Above" may have a title of its own; the case is about section 1.
      if (p.index != 1) continue;
      n++;
      EXPECT_EQ(p.size, c.size);
      // Headroom is taken off first because the baseline is set from the raised top that
      // sectionOnScreen returns.
      EXPECT_NEAR(s.sy(s.sections[1].Rect.Y) - s.headroom(1, 1) - p.base, c.raise, 1e-4);
      EXPECT_EQ(p.text, "Checkout flow");
    }
    EXPECT_EQ(n, c.plates);
  }
}

TEST(Sections, GiveWayRightAndToRows) {
  LaidSections l;
  CanvasScene scene;
  // Side by side on one line: the left title stops 10 points before the right section.
  scene.Sections = {S("A very long section title indeed", {0, 100, 120, 300}),
                    S("Right", {130, 100, 300, 300}), S("checkout ", {0, 450, 400, 300})};
  scene.Frames = {F("a", 10, 550, 300, 100)};
  Journey j;
  j.ID = "j";
  j.Title = "Checkout";
  j.Frames = {"a"};
  scene.Journeys = {j};
  l.show(scene, 400, 350, 1);
  State& s = l.s();
  // namedByRow needs the section tied to a row, so the check on the third title would mean nothing
  // without this.
  ASSERT_EQ(s.sections[2].row, 0);
  std::vector<int> seen;
  for (const auto& p : s.plates) seen.push_back(p.index);
  // The third is named by its row; the first is cut to fit before "Right".
  EXPECT_EQ(seen, (std::vector<int>{0, 1}));
  const sectionPlate& left = s.plates[0];
  EXPECT_TRUE(left.text.ends_with("…"));
  // "Right" starts at world x 130, and titleRoomRight stops 10 points before it.
  EXPECT_LE(left.x + left.w, s.sx(130) - 10);
  // A section too narrow for a cut of 8 characters gets no title.
  s.sections[0].Rect.W = 60;
  s.sections[1].Rect.X = 70;
  // The rectangles were changed by hand, so the plates are stale until the layout runs again.
  s.layoutSectionTitles({0, 0, 800, 600});
  for (const auto& p : s.plates) EXPECT_NE(p.index, 0);
}

TEST(Sections, StuckClickAndEdge) {
  LaidSections l;
  CanvasScene scene;
  scene.Sections = {S("Home", {0, 100, 400, 300})};
  scene.Frames = {F("a", 20, 150)};
  l.show(scene, 200, 250, 1);
  State& s = l.s();
  ASSERT_EQ(s.plates.size(), 1u);
  const sectionPlate p = s.plates[0];
  EXPECT_EQ(s.sectionTitleAt(p.x + 1, p.base - 2), 0);
  // The target reaches 4 points left of the text, so 5 is a miss.
  EXPECT_EQ(s.sectionTitleAt(p.x - 5, p.base - 2), -1);
  // A press and release on the title, built by hand with the fields click is given.
  dragState d;
  d.title = 0;
  d.lastX = p.x + 1;
  d.lastY = p.base - 2;
  s.click(d);
  // Opening the section may fly there or set the camera at once, and either passes.
  EXPECT_TRUE(s.fly || s.cam.Zoom != 1);
  // Scrolled so the title would leave the top: the plate takes it.
  l.c.SetCamera(200, 390, 1);
  l.h.Step(1);
  // With the camera at y 390 in a view 600 high, the section's top at 100 lands 10 points below
  // the view's top. The baseline would be at 3 or higher, too near the edge, while the bottom at
  // 310 is well past the 40 points needed to be stuck.
  s.layoutSectionTitles({0, 0, 800, 600});
  EXPECT_TRUE(s.plates.empty());
  EXPECT_EQ(s.stuckSections, (std::vector<int32_t>{0}));
  struct Case {
    double zoom;
    float edge;
  };
  // Both ends of the fade, its middle, and zooms beyond each end, where the value is clamped.
  for (const Case& c : std::vector<Case>{{2, 0}, {1.25, 0}, {1.125, 0.5}, {1, 1}, {0.1, 1}}) {
    SCOPED_TRACE(c.zoom);
    EXPECT_FLOAT_EQ(sectionEdge(c.zoom), c.edge);
  }
  // The rectangle is far from the section in place and size, yet the title has one match, so it is
  // found.
  EXPECT_EQ(s.sectionAt("Home", {0, 0, 10, 10}), 0);
  EXPECT_EQ(s.sectionAt("Nowhere", {0, 0, 10, 10}), -1);
}

// Looks for a fill in the place colour among the painted operations. The boxed case hovers a real
// title too, and must still paint no place.
TEST(Sections, PlaceUnderAHoveredTitle) {
  struct Case {
    std::string name;
    bool boxed, hover, pressElsewhere;
    bool lit;
  };
  for (const Case& c : std::vector<Case>{{"hovered", false, true, false, true},
                                         {"not hovered", false, false, false, false},
                                         {"boxed", true, true, false, false},
                                         {"a drag under way", false, true, true, false}}) {
    SCOPED_TRACE(c.name);
    testing::Laid l;
    CanvasScene scene;
    scene.Sections = {S("Checkout flow", {0, 100, 600, 300}, c.boxed)};
    scene.Frames = {F("a", 20, 140)};
    l.show(scene, 400, 300, 1);
    State& s = l.s();
    fw::LabelCache labels;
    fw::Painter warm(&labels);
    // Here a real paint lays out the plates and sets where the canvas was painted, unlike in
    // LaidSections.
    fw::PaintTree(l.h.tree(), warm);
    ASSERT_FALSE(s.plates.empty());
    const sectionPlate& pl = s.plates[0];
    s.ptrIn = c.hover;
    // The plates hold painted positions and sectionTitleAt adds paintedAt again, so it is taken
    // off here.
    s.hoverTitle = c.hover ? s.sectionTitleAt(pl.x + 2 - s.paintedAt.x, pl.base - 4 - s.paintedAt.y) : -1;
    // The pointer stays on the title; the pan alone must turn the light off.
    if (c.pressElsewhere) s.drag.kind = kPan;
    fw::Painter p(&labels);
    s.drawSections(p, paletteFor(false), {0, 0, 800, 600});
    bool lit = false;
    for (const auto& op : p.list().ops)
      if (const auto* f = std::get_if<fw::DisplayList::FillPath>(&op)) lit = lit || f->fill.color == s.placeFill;
    EXPECT_EQ(lit, c.lit);
    s.drag.kind = kNone;
  }
}

}  // namespace
}  // namespace tandrel::ui::canvas

namespace tandrel::ui::canvas {
namespace {

// The same rule as for section titles, on the sticky plate: hover and a press on the crumb light
// it, another drag does not.
TEST(Plate, LightsTheHoveredCrumb) {
  struct Case {
    std::string name;
    bool hovered;
    int drag;
    bool lit;
  };
  for (const Case& c : std::vector<Case>{{"hovered", true, kNone, true},
                                         {"pressed on it", true, kPress, true},
                                         {"panning", true, kPan, false},
                                         {"not hovered", false, kNone, false}}) {
    SCOPED_TRACE(c.name);
    LaidSections l;
    CanvasScene scene;
    scene.Sections = {S("Payments", {0, 100, 800, 1200})};
    scene.Frames = {F("a", 20, 200, 300, 1000)};
    Journey j;
    j.ID = "j";
    j.Title = "Checkout";
    j.Frames = {"a"};
    scene.Journeys = {j};
    l.show(scene, 400, 600, 1);
    State& s = l.s();
    const fw::Rect box{0, 0, 800, 600};
    // Row titles go first, because that pass finds the rows whose titles have left the view, which
    // the plate then names.
    s.layoutRowTitles(box);
    s.layoutStuck(paletteFor(false), box);
    ASSERT_TRUE(s.stuck.shown);
    // Crumb 1 is the one hovered below, so there must be two.
    ASSERT_GE(s.stuck.crumbs.size(), 2u);
    s.ptrIn = true;
    s.hoverCrumb = c.hovered ? 1 : -1;
    s.drag.kind = c.drag;
    // Set in every case, so the cases differ by the drag's kind and a pan must not count as a
    // press on the crumb.
    s.drag.crumb = 1;
    fw::LabelCache labels;
    fw::Painter p(&labels);
    s.drawStuck(p, paletteFor(false), box);
    int fills = 0;
    // A press uses its own colour, so the colour looked for depends on the case.
    for (const auto& op : p.list().ops)
      if (const auto* f = std::get_if<fw::DisplayList::FillPath>(&op))
        fills += f->fill.color == (c.drag == kPress ? s.placePressed : s.placeFill);
    // Exactly one fill: the other crumb must stay unlit.
    EXPECT_EQ(fills, c.lit ? 1 : 0);
    s.drag.kind = kNone;
  }
}

// Follows one plate through its words, crumbs, clicks, step chip and shortening. The parts build
// on each other, so the camera is put back after the clicks.
TEST(Plate, NamesTheStuckRowAndFitsLongNames) {
  LaidSections l;
  CanvasScene scene;
  scene.Sections = {S("Payments", {0, 100, 800, 1200})};
  scene.Frames = {F("a", 20, 200, 300, 1000), F("b", 400, 200, 300, 1000)};
  Journey j;
  j.ID = "j";
  j.Title = "Checkout";
  j.Frames = {"a", "b"};
  scene.Journeys = {j};
  // Scrolled so the section and row titles are above the view.
  l.show(scene, 400, 600, 1);
  State& s = l.s();
  const fw::Rect box{0, 0, 800, 600};
  s.layoutRowTitles(box);
  ASSERT_EQ(s.stuckRows.size(), 1u);
  s.layoutStuck(paletteFor(false), box);
  ASSERT_TRUE(s.stuck.shown);
  std::vector<std::string> words;
  for (const auto& p : s.stuck.spans) words.push_back(p.text);
  EXPECT_EQ(words, (std::vector<std::string>{"Payments", " › ", "Checkout", " · 2 steps"}));
  EXPECT_TRUE(s.stuck.chip.empty());
  EXPECT_TRUE(s.underPlate(10, 10, 20, 20));
  // Crumbs over the section's and the journey's words, not the separator or detail.
  ASSERT_EQ(s.stuck.crumbs.size(), 2u);
  const fw::Rect sec = s.stuck.crumbs[0].box, jour = s.stuck.crumbs[1].box;
  EXPECT_FLOAT_EQ(sec.x, s.stuck.x);
  // The journey's crumb starts after the section's name and the separator, each measured at its
  // own size and weight.
  EXPECT_FLOAT_EQ(jour.x, s.stuck.x + s.textWidth("Payments", 12, 600) + s.textWidth(" › ", 11, 400));
  // Four points left of the word still hit the crumb, while half a point above it misses.
  EXPECT_EQ(s.crumbAt(sec.x - 4, sec.y + 1), 0);
  EXPECT_EQ(s.crumbAt(sec.x + 1, sec.y - 0.5), -1);
  // The public call answers for the journey's crumb and not for the section's, though crumbAt
  // finds both.
  EXPECT_FALSE(l.c.CrumbAt(sec.x + 1, sec.y + 1).ok);
  const auto hit = l.c.CrumbAt(jour.x + 1, jour.y + 1);
  EXPECT_TRUE(hit.ok);
  EXPECT_EQ(hit.journey, "j");
  int offered = 0;
  // Returning true for the journey means the host has handled the click, so the camera must stay
  // still.
  s.opts.OnCrumb = [&](const Crumb& c) {
    offered++;
    return c.Journey == "j";
  };
  const Camera before = s.cam;
  s.openCrumb(s.stuck.crumbs[1], 0);
  EXPECT_EQ(offered, 1);
  EXPECT_TRUE(s.cam == before && !s.fly);
  // With Alt held the callback is not asked, so the count stays at 1 and the canvas moves by
  // itself.
  s.openCrumb(s.stuck.crumbs[1], fw::kAlt);
  EXPECT_EQ(offered, 1);
  EXPECT_TRUE(s.fly || !(s.cam == before));
  // Ends the flight and restores the scroll position the plate checks below depend on.
  s.fly.reset();
  s.cam = before;
  EXPECT_FALSE(s.underPlate(10, 40, 20, 50));

  // The current step's frame under the band: the plate carries it with its chip.
  s.cur = {0, 1};
  s.layoutStuck(paletteFor(false), box);
  EXPECT_EQ(s.stuck.frame, 1);
  EXPECT_EQ(s.stuck.chip, "2 of 2");

  // A narrow room: the detail goes first, then the journey name, then the section's.
  std::array<plateSpan, 5> n{plateSpan{"Payments and refunds", 12, 600, {}, 1},
                             plateSpan{"A journey with a very long name", 12, 600, {}, 2},
                             plateSpan{" · 12 steps", 11, 400, {}, 0}, plateSpan{}, plateSpan{" › ", 11, 400, {}, 0}};
  // Far more room than needed, so this is the width of the full text.
  const float whole = s.fitPlate(n, 10000);
  // fitPlate shortens the spans it is given, so each try works on a copy.
  std::array<plateSpan, 5> narrow = n;
  // Twenty points short, which dropping the detail alone makes up for.
  const float w = s.fitPlate(narrow, whole - 20);
  EXPECT_LE(w, whole - 20);
  EXPECT_TRUE(narrow[2].text.empty());
  EXPECT_EQ(narrow[0].text, n[0].text);
  std::array<plateSpan, 5> tight = n;
  s.fitPlate(tight, 150);
  EXPECT_TRUE(tight[1].text.empty() || tight[1].text.ends_with("…"));
}

// The plate's whole box, edges included, counts as on it; nothing does
// while it is hidden.
TEST(Plate, OnPlateIsTheShownPlatesBox) {
  LaidSections l;
  CanvasScene scene;
  scene.Frames = {F("a", 20, 200, 300, 1000), F("b", 400, 200, 300, 1000)};
  Journey j;
  j.ID = "j";
  j.Title = "Checkout";
  j.Frames = {"a", "b"};
  scene.Journeys = {j};
  l.show(scene, 400, 600, 1);
  State& s = l.s();
  const fw::Rect box{0, 0, 800, 600};
  s.layoutRowTitles(box);
  s.layoutStuck(paletteFor(false), box);
  ASSERT_TRUE(s.stuck.shown);
  const fw::Rect b = s.stuck.box;
  // The left and top edges are on the plate; a point exactly at x + w or y + h is already off it.
  struct Case {
    double x, y;
    bool on;
  } cases[] = {
      {b.x, b.y, true},
      {b.x + b.w - 0.5, b.y + b.h - 0.5, true},
      {b.x + b.w / 2, b.y + b.h / 2, true},
      {b.x - 0.5, b.y + 1, false},
      {b.x + b.w, b.y + 1, false},
      {b.x + 1, b.y + b.h, false},
      {b.x + 1, b.y + 200, false},
  };
  for (const auto& c : cases) EXPECT_EQ(l.c.OnPlate(c.x, c.y), c.on) << c.x << ", " << c.y;
  // Painted further along the window, the same points move with it.
  s.paintedAt = {100, 50};
  // OnPlate takes points relative to the canvas, so with paintedAt at (100, 50) the plate's corner
  // is reached from 100 and 50 less.
  EXPECT_TRUE(l.c.OnPlate(b.x - 100, b.y - 50));
  EXPECT_FALSE(l.c.OnPlate(b.x, b.y));
  // The box keeps its old values; the flag alone must make the same point miss.
  s.stuck.shown = false;
  EXPECT_FALSE(l.c.OnPlate(b.x - 100, b.y - 50));
}

}  // namespace
}  // namespace tandrel::ui::canvas
