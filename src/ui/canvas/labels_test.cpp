// Frame labels, step chips and badges: which lines show, how badges give way
// as room shrinks, the title's cut and its cache, ticks and empty looks.
#include <gtest/gtest.h>

#include <variant>

#include "ui/canvas/canvas.h"
#include "ui/canvas/internal/state.h"
#include "ui/canvas/testing/laid.h"
#include "ui/fw/testing/harness.h"

namespace tandrel::ui::canvas {
namespace {

using testing::Quiet;
using testing::F;

// Adds a single call to the shared fixture, so that a test can edit the state between show and
// paint and then inspect the drawing operations directly.
struct LaidLabels : testing::Laid {
  // The overlay's label painters alone, as the element at (0, 0) paints them.
  fw::DisplayList paint() {
    // Each call starts with an empty cache, so no text laid out by one paint reaches the next. The
    // painter is given its address, so it is declared first and outlives the painter.
    fw::LabelCache labels;
    fw::Painter p(&labels);
    const fw::Rect box{0, 0, 800, 600};
    s().drawFrameLabels(p, paletteFor(false), box);
    return std::move(p.list());
  }
};

// Counts the operations in the list that hold the variant alternative T; each comparison adds 0 or
// 1.
template <typename T>
int count(const fw::DisplayList& l) {
  int n = 0;
  for (const auto& op : l.ops) n += std::holds_alternative<T>(op);
  return n;
}

// The short form is the text before the first " · ", and the separator needs its space on both
// sides: "Paid ·Stripe" has none. An empty result means there is no short form, whether the
// separator is missing or nothing stands before it.
TEST(Labels, ShortBadge) {
  struct Case {
    std::string badge, want;
  };
  for (const Case& c : std::vector<Case>{{"Paid · Stripe", "Paid"},
                                         {"Paid", ""},
                                         {"a · b · c", "a"},
                                         {" · tail", ""},
                                         {"Paid ·Stripe", ""},
                                         {"", ""}}) {
    SCOPED_TRACE(c.badge);
    EXPECT_EQ(shortBadge(c.badge), c.want);
  }
}

TEST(Labels, BadgesGiveWay) {
  LaidLabels l;
  CanvasScene scene;
  // At zoom 1 these widths fall on both sides of the 135-point limit: two frames of 140 and one of
  // 130.
  scene.Frames = {F("two", 0, 0, 140), F("one", 300, 0, 140), F("narrow", 600, 0, 130)};
  scene.Frames[0].Title = scene.Frames[1].Title = "Checkout";
  scene.Frames[0].Badge = "Paid · Stripe";
  scene.Frames[1].Badge = "Paid with a card";
  scene.Frames[2].Badge = "Paid · Stripe";
  l.show(scene, 400, 300, 1);
  State& s = l.s();
  frameState& two = s.frames[0];
  frameState& one = s.frames[1];
  // Chip widths depend on the font, so the limits below are built from measured widths instead of
  // fixed numbers.
  const double full = s.badgeChipW(two), part = s.shortChipW(two);
  // The forms must differ in width, or a room just under 46 + full would be too small for the
  // short form as well.
  ASSERT_GT(full, part);
  ASSERT_GT(part, 12);
  EXPECT_EQ(s.shortChipW(one), 0);  // no " · ": no short form
  EXPECT_EQ(s.badgeWidth(two, kBadgeDot), 7);
  struct Case {
    int frame;
    double room;
    int form;
  };
  const double oneFull = s.badgeChipW(one);
  // A chip is chosen once the room reaches 46 plus its width, with the limit itself included, and
  // each limit is tried again half a point lower. If the full chip were 80 wide, 126 would give
  // the full form and 125.5 the short one. The dot still fits at 13 and nothing does at 12.5.
  // Frame 1 has no short form, so it drops from full straight to the dot.
  for (const Case& c : std::vector<Case>{{0, 46 + full, kBadgeFull},
                                         {0, 46 + full - 0.5, kBadgeShort},
                                         {0, 46 + part, kBadgeShort},
                                         {0, 46 + part - 0.5, kBadgeDot},
                                         {0, 13, kBadgeDot},
                                         {0, 12.5, kNoBadge},
                                         {1, 46 + oneFull, kBadgeFull},
                                         {1, 46 + oneFull - 0.5, kBadgeDot},
                                         // Under 135 points wide a frame only gets a dot.
                                         {2, 1000, kBadgeDot}}) {
    SCOPED_TRACE(::testing::Message() << c.frame << " room " << c.room);
    EXPECT_EQ(s.badgeFits(s.frames[c.frame], 500, c.room), c.form);
  }
}

// Frame c is 100 points wide, which allows it only a dot, and that pulls the two 300-point frames
// down to a dot as well.
TEST(Labels, SideBySideRowsShareTheSmallestForm) {
  LaidLabels l;
  CanvasScene scene;
  scene.Frames = {F("a", 0, 0, 300), F("b", 400, 0, 300), F("c", 800, 0, 100)};
  for (auto& f : scene.Frames) f.Badge = "Paid · Stripe";
  Journey j;
  j.ID = "j";
  j.Frames = {"a", "b", "c"};
  j.SideBySide = true;
  scene.Journeys = {j};
  l.show(scene, 500, 300, 1);
  State& s = l.s();
  EXPECT_EQ(s.sideBadgeForm(0, -1, 1), kBadgeDot);
  // A frame without a badge has no say in the shared form, so the wide frames get their full
  // badges back.
  s.frames[2].Badge.clear();
  EXPECT_EQ(s.sideBadgeForm(0, -1, 1), kBadgeFull);
}

TEST(Labels, StepChipText) {
  LaidLabels l;
  CanvasScene scene;
  scene.Frames = {F("a", 0, 0), F("b", 200, 0), F("c", 400, 0)};
  Journey j;
  j.ID = "j";
  // "gone" names no frame in the scene. It keeps its position in the list but is not counted, so
  // "b" at position 2 reads as step 2, not 3.
  j.Frames = {"a", "gone", "b", "c"};
  // Copied before SideBySide is set, so the two journeys differ only in id and layout, and the
  // empty text for {1, 0} comes from the layout.
  Journey side = j;
  side.ID = "side";
  side.SideBySide = true;
  scene.Journeys = {j, side};
  l.show(scene, 300, 300, 1);
  State& s = l.s();
  struct Case {
    stepPos at;
    std::string want;
  };
  const std::string m = std::to_string(s.journeys[0].count);
  // A position is a journey followed by a step. No journey (-1) and a step past the end (9) both
  // give an empty text.
  for (const Case& c : std::vector<Case>{{{-1, 0}, ""},
                                         {{0, 0}, "1 of " + m},
                                         {{0, 2}, "2 of " + m},
                                         {{0, 3}, "3 of " + m},
                                         {{0, 9}, ""},
                                         {{1, 0}, ""}}) {
    SCOPED_TRACE(c.want);
    s.cur = c.at;
    EXPECT_EQ(s.stepChipText(), c.want);
  }
}

TEST(Labels, TitleCutPerRoomStep) {
  LaidLabels l;
  CanvasScene scene;
  scene.Frames = {F("a", 0, 0)};
  // Far wider than the rooms tried below, so each of them forces a cut.
  scene.Frames[0].Title = std::string(10000, 'w');
  l.show(scene, 50, 100, 1);
  State& s = l.s();
  frameState& f = s.frames[0];
  const std::string cut = s.fitTitle(f, 500, 100);
  EXPECT_TRUE(cut.ends_with("…"));
  // The room is rounded down to whole 8-point steps: 100 / 8 gives step 12, or 96 points. Cutting
  // to 96 rather than 100 lets the same text serve every room in that step.
  EXPECT_LE(s.textWidth(cut, 11, 500), 96);
  EXPECT_EQ(f.titleRoom, 12);
  // Within the same 8-point step the cut is reused; the next step makes another.
  f.titleCut = "kept";
  // The planted text shows whether the stored cut was returned, which a fresh but equal cut would
  // hide. 103.9 / 8 is just under 13 and stays in step 12, while 104 / 8 is exactly 13.
  EXPECT_EQ(s.fitTitle(f, 500, 103.9), "kept");
  EXPECT_NE(s.fitTitle(f, 500, 104), "kept");
  // A heavier weight measures again.
  EXPECT_NE(s.fitTitle(f, 600, 104), "kept");
  EXPECT_EQ(f.titleWeight, 600);
  // With no room the result is empty, not a lone ellipsis.
  EXPECT_EQ(s.fitTitle(f, 600, 0), "");
  // The title is changed in place, so titleW is reset with it. A title that fits comes back whole,
  // without an ellipsis.
  f.Title = "Home";
  f.titleW = 0;
  EXPECT_EQ(s.fitTitle(f, 600, 200), "Home");
}

TEST(Labels, WhichLinesShow) {
  // Frames with titles and badges; "a" is selected in some cases.
  struct Case {
    std::string name;
    double zoom, rowRoom;
    bool select;
    int titles, spots;
  };
  for (const Case& c : std::vector<Case>{
           {"all narrower than 46, nothing chosen", 0.4, kInf, false, 0, 0},
           {"full lines with dots", 1, kInf, false, 2, 2},
           {"the row title speaks for them", 1, 20, false, 0, 0},
           {"the row title speaks even for the selected", 1, 20, true, 0, 0},
           {"no room: only the selected, without a badge", 1, 5, true, 1, 0},
       }) {
    SCOPED_TRACE(c.name);
    LaidLabels l;
    CanvasScene scene;
    scene.Frames = {F("a", 0, 0), F("b", 200, 0)};
    for (auto& f : scene.Frames) {
      f.Title = "Screen";
      f.Badge = "Paid · Stripe";
      f.BadgeHelp = "From the log";
    }
    l.show(scene, 150, 100, c.zoom);
    State& s = l.s();
    // Set by hand after show, so each case controls the row's room whatever the layout worked out.
    for (auto& f : s.frames) f.rowRoom = c.rowRoom;
    if (c.select) s.selected = {0};
    const fw::DisplayList list = l.paint();
    // These frames get at most a dot for a badge, and a dot draws no glyphs, so the count is of
    // titles alone.
    EXPECT_EQ(count<fw::DisplayList::Glyphs>(list), c.titles);
    EXPECT_EQ(s.badgeSpots.size(), static_cast<size_t>(c.spots));
  }
}

TEST(Labels, StepChipTakesRoomAndDropsTheBadge) {
  LaidLabels l;
  CanvasScene scene;
  scene.Frames = {F("a", 0, 0, 300), F("b", 400, 0, 60)};
  for (auto& f : scene.Frames) {
    f.Title = "Screen";
    f.Badge = "Paid · Stripe";
    f.BadgeHelp = "From the log";
  }
  Journey j;
  j.ID = "j";
  j.Frames = {"a", "b"};
  scene.Journeys = {j};
  l.show(scene, 350, 100, 1);
  State& s = l.s();
  s.cur = {0, 0};
  l.paint();
  // Room for the chip and the whole badge.
  ASSERT_EQ(s.badgeSpots.size(), 2u);
  EXPECT_EQ(s.badgeSpots[0].frame, 0);
  // A dot is 7 wide, so a width over 20 shows that the badge was painted as a chip.
  EXPECT_GT(s.badgeSpots[0].at.W, 20);
  s.cur = {0, 1};  // 60 points: no room for "2 of 2" and a badge
  const fw::DisplayList list = l.paint();
  // Painting rebuilds badgeSpots: the two spots of the first paint are gone, and only the wide
  // frame's remains.
  ASSERT_EQ(s.badgeSpots.size(), 1u);
  EXPECT_EQ(s.badgeSpots[0].frame, 0);
  EXPECT_EQ(count<fw::DisplayList::Glyphs>(list), 3);  // two titles and a's badge
}

TEST(Labels, BadgeClicks) {
  LaidLabels l;
  std::string acted;
  // The callback receives the id of the badge's frame, not the badge's text.
  l.s().opts.OnBadge = [&](const std::string& id) { acted = id; };
  CanvasScene scene;
  scene.Frames = {F("a", 0, 0, 300), F("b", 400, 0, 300)};
  scene.Frames[0].Badge = "Retry · Log";
  scene.Frames[0].BadgeActs = true;
  scene.Frames[0].BadgeHelp = scene.Frames[1].BadgeHelp = "From the log";
  scene.Frames[1].Badge = "Next · Log";
  scene.Frames[1].BadgeTo = "a";
  l.show(scene, 350, 100, 1);
  State& s = l.s();
  // Painting fills badgeSpots, from which the click points below are taken, so it has to come
  // first.
  l.paint();
  ASSERT_EQ(s.badgeSpots.size(), 2u);
  const Rect a = s.badgeSpots[0].at, b = s.badgeSpots[1].at;
  // The two lookups answer with different frames: badgeActs gives the frame that carries the
  // badge, badgeGoes the frame its badge leads to. Frame b's badge therefore yields 0, the index
  // of "a". Both give -1 when there is no match.
  EXPECT_EQ(s.badgeActs(a.X + 1, a.Y + 1), 0);
  EXPECT_EQ(s.badgeGoes(a.X + 1, a.Y + 1), -1);
  EXPECT_EQ(s.badgeGoes(b.X + 1, b.Y + 1), 0);
  EXPECT_EQ(s.badgeActs(b.X + 1, b.Y + 1), -1);
  // Right and bottom edges are outside.
  EXPECT_EQ(s.badgeGoes(b.Right(), b.Y + 1), -1);
  // Only the start point is filled in, as for a press that never moved.
  dragState d;
  d.startX = a.X + 1;
  d.startY = a.Y + 1;
  s.click(d);
  EXPECT_EQ(acted, "a");
  d.startX = b.X + 1;
  d.startY = b.Y + 1;
  s.click(d);
  // The click selects the badge's target, not frame b, which carries the badge.
  EXPECT_EQ(s.selection(), std::vector<std::string>{"a"});
}

TEST(Labels, TicksAndEmptyLooks) {
  struct Case {
    std::string name;
    double width, zoom;
    int dashed, words, ticks;
  };
  for (const Case& c : std::vector<Case>{{"60 points: the outline only", 60, 1, 1, 0, 0},
                                         {"100 points: with its words", 100, 1, 1, 1, 0},
                                         {"30 points: a tick, no outline", 100, 0.3, 0, 0, 1}}) {
    SCOPED_TRACE(c.name);
    LaidLabels l;
    CanvasScene scene;
    scene.Frames = {F("a", 0, 0, c.width, 200)};
    // The badge is set in all three cases, yet a tick is expected only at 100 × 0.3 = 30 points.
    scene.Frames[0].Badge = "Paid";
    l.show(scene, c.width / 2, 100, c.zoom);
    State& s = l.s();
    fw::LabelCache labels;
    fw::Painter p(&labels);
    s.drawFrameMarks(p, paletteFor(false), {0, 0, 800, 600});
    int dashed = 0, squares = 0;
    for (const auto& op : p.list().ops) {
      // A stroke with a dash pattern stands for the empty frame's outline; plain strokes are not
      // counted.
      if (auto* st = std::get_if<fw::DisplayList::StrokePath>(&op)) dashed += !st->stroke.dashes.empty();
      // Ticks are told from other fills by size alone: anything filled that is at most 6 wide
      // counts.
      if (auto* f = std::get_if<fw::DisplayList::FillPath>(&op)) squares += f->bounds.w <= 6;
    }
    EXPECT_EQ(dashed, c.dashed);
    EXPECT_EQ(count<fw::DisplayList::Glyphs>(p.list()), c.words);
    EXPECT_EQ(squares, c.ticks);
  }
}

}  // namespace
}  // namespace tandrel::ui::canvas
