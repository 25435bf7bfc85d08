// Row titles: their geometry by room, which rows get one, who wins a
// collision, rows handed to the sticky plate, the detail and the hit test.
#include <gtest/gtest.h>

#include "ui/canvas/canvas.h"
#include "ui/canvas/internal/state.h"
#include "ui/canvas/testing/laid.h"
#include "ui/fw/testing/harness.h"

namespace tandrel::ui::canvas {
namespace {

using testing::Quiet;
using testing::F;

Journey J(std::string id, std::string title, std::vector<std::string> frames) {
  Journey j;
  j.ID = std::move(id);
  j.Title = std::move(title);
  j.Frames = std::move(frames);
  return j;
}

// Runs the two title passes by hand, layout before placement, against a fixed 800 by 600 view. A
// test can change the current step or the camera and lay again to see who gets a title now.
struct LaidRowTitles : testing::Laid {
  void lay() {
    s().paintedAt = {0, 0};
    s().layoutRowTitles({0, 0, 800, 600});
    s().placeRowTitles();
  }
};

TEST(RowTitles, GeometryByRoom) {
  struct Case {
    double room;
    bool fits;
    float size, above;
  };
  // The size steps down from 12 to 11 between 16 and 12 points of room, and a title stops fitting
  // between 10.92 and 10. The measures are still filled in when it does not fit.
  for (const Case& c : std::vector<Case>{{kInf, true, 12, 29},
                                         {45, true, 12, 29},
                                         {40, true, 12, 29},
                                         {20, true, 12, 9.36f},
                                         {30, true, 12, 11.9f},
                                         {16, true, 12, 5.36f},
                                         {12, true, 11, 5.04f},
                                         {10.92, true, 11, 4.23f},
                                         {10, false, 11, 3.54f}}) {
    SCOPED_TRACE(c.room);
    const titleReach t = rowTitleReach(c.room);
    EXPECT_EQ(t.fits, c.fits);
    EXPECT_EQ(t.size, c.size);
    EXPECT_NEAR(t.above, c.above, 1e-4);
    // The reach is the cap of the letters, 0.72 of the size, on top of the baseline's distance
    // from the row. Room 20 gives 8.64 + 9.36 = 18, which the headroom test below relies on.
    EXPECT_NEAR(t.reach, 0.72 * c.size + c.above, 1e-4);
  }
}

TEST(RowTitles, WhichRowsGetOne) {
  struct Case {
    std::string name;
    double width;
    int titles;
  };
  // At zoom 1 a scene unit is one point, so the frame's width is its width on screen. The limit of
  // 60 is inclusive.
  for (const Case& c : std::vector<Case>{{"59 points wide", 59, 0}, {"60 points wide", 60, 1}}) {
    SCOPED_TRACE(c.name);
    LaidRowTitles l;
    CanvasScene scene;
    scene.Frames = {F("a", 0, 100, c.width)};
    scene.Journeys = {J("j", "A", {"a"})};
    l.show(scene, 300, 300, 1);
    l.lay();
    EXPECT_EQ(l.s().rowTitles.size(), static_cast<size_t>(c.titles));
  }
}

TEST(RowTitles, CurrentJourneyWinsAndRowsGoToThePlate) {
  LaidRowTitles l;
  CanvasScene scene;
  // The rows start 10 points apart at the same x, so their titles collide and just one can stay.
  scene.Frames = {F("a", 0, 100, 300), F("b", 0, 110, 300)};
  scene.Journeys = {J("first", "First", {"a"}), J("second", "Second", {"b"})};
  l.show(scene, 400, 300, 1);
  State& s = l.s();
  l.lay();
  ASSERT_EQ(s.rowTitles.size(), 1u);
  EXPECT_EQ(s.rowTitles[0].journey, 0);
  // The row's top is at 100 on screen and its room is unbounded, so the baseline is 100 - 29 = 71.
  EXPECT_FLOAT_EQ(s.rowTitles[0].base, 71);
  EXPECT_TRUE(s.rowTitles[0].both);
  s.cur = {1, 0};
  l.lay();
  ASSERT_EQ(s.rowTitles.size(), 1u);
  EXPECT_EQ(s.rowTitles[0].journey, 1);
  // The second row's baseline is at 110 - 29 = 81, so y 80 is inside its letters. At x 500 the
  // same height is past the end of the title.
  EXPECT_EQ(l.c.JourneyAt(s.rowTitles[0].x + 2, 80), (std::pair<std::string, bool>{"second", true}));
  EXPECT_EQ(l.c.JourneyAt(500, 80), (std::pair<std::string, bool>{"", false}));
  // Scrolled up so the titles would leave the view: both rows go to the plate.
  l.c.SetCamera(400, 380, 1);
  l.h.Step(1);
  l.lay();
  EXPECT_TRUE(s.rowTitles.empty());
  ASSERT_EQ(s.stuckRows.size(), 2u);
  // With the camera 80 lower the first row's top is at 100 - 80 = 20, which would put its baseline
  // at -9, above the view.
  EXPECT_FLOAT_EQ(s.stuckRows[0].top, 20);
}

TEST(RowTitles, DetailShowsTheStepWhileLabelsAreHidden) {
  LaidRowTitles l;
  CanvasScene scene;
  scene.Frames = {F("a", 0, 100, 300), F("b", 400, 100, 300)};
  Journey j = J("j", "Checkout", {"a", "b"});
  j.Proof = "Stripe · Log";
  j.Device = "Pixel";
  scene.Journeys = {j};
  l.show(scene, 400, 300, 1);
  State& s = l.s();
  EXPECT_EQ(s.rowDetail(0), "2 steps · Stripe · Log · Pixel");
  s.cur = {0, 1};
  struct Case {
    double room;
    std::string want;
  };
  // The step replaces the count from 10.92 up to, but not including, 40 points of room. Below that
  // no title fits, and from 40 on the count is back.
  for (const Case& c : std::vector<Case>{{kInf, "2 steps · Stripe · Log · Pixel"},
                                         {40, "2 steps · Stripe · Log · Pixel"},
                                         {39, "2 of 2 · Stripe · Log · Pixel"},
                                         {10.92, "2 of 2 · Stripe · Log · Pixel"},
                                         {10.9, "2 steps · Stripe · Log · Pixel"}}) {
    SCOPED_TRACE(c.room);
    // The room that decides is that of the current step's frame, here the second, not that of the
    // row's first frame.
    s.frames[1].rowRoom = c.room;
    EXPECT_EQ(s.rowDetail(0), c.want);
  }
}

TEST(RowTitles, ProofSaidSilencesBadges) {
  LaidRowTitles l;
  CanvasScene scene;
  scene.Frames = {F("a", 0, 100, 300), F("b", 400, 100, 300), F("c", 800, 100, 300)};
  // The three badges match the row's proof in full, only after the dot, and not at all. Only a
  // full match silences the badge; a match after the dot counts as the source being said.
  scene.Frames[0].Badge = "Stripe · Log";
  scene.Frames[1].Badge = "Paid · Log";
  scene.Frames[2].Badge = "Paid · Other";
  Journey j = J("j", "Pay", {"a", "b", "c"});
  j.Proof = "Stripe · Log";
  scene.Journeys = {j};
  l.show(scene, 400, 300, 0.5);
  State& s = l.s();
  l.lay();
  ASSERT_TRUE(s.journeys[0].proofSaid);
  EXPECT_TRUE(s.proofSilenced(s.frames[0]));
  EXPECT_FALSE(s.proofSilenced(s.frames[1]));
  EXPECT_TRUE(s.sourceSaidByRow(s.frames[1]));
  EXPECT_FALSE(s.sourceSaidByRow(s.frames[2]));
}

TEST(RowTitles, HeadroomCountsTopRows) {
  Canvas c(Quiet());
  State& s = c.state();
  CanvasScene scene;
  scene.Frames = {F("a", 10, 10, 200)};
  scene.Journeys = {J("j", "Row", {"a"})};
  scene.Sections = {{"S", {0, 0, 400, 600}}};
  c.SetScene(scene);
  // The frame's top is 10 units below the section's, so its room on screen is 10 times the zoom.
  // At zoom 0.2 the frame is also just 40 points wide, too narrow for a title.
  ASSERT_EQ(s.sections[0].tops, (std::vector<int32_t>{0}));
  struct Case {
    double zoom, want;
  };
  // Room 10 points: no title; 20 points: its box reaches 18 above the row, plus 8.
  for (const Case& k : std::vector<Case>{{1, 0}, {2, 18 + 8 - 20}, {0.2, 0}}) {
    SCOPED_TRACE(k.zoom);
    s.cam.Zoom = k.zoom;
    EXPECT_NEAR(s.headroom(0, k.zoom), k.want, 1e-9);
  }
}

}  // namespace
}  // namespace tandrel::ui::canvas
