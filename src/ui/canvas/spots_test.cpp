// Spotlights: the scrim's holes, the marks by size and place, what counts as
// a change, the stronger veil, and bringing matches into view.
#include <gtest/gtest.h>

#include "ui/canvas/canvas.h"
#include "ui/canvas/internal/state.h"
#include "ui/canvas/testing/laid.h"
#include "ui/fw/painter.h"
#include "ui/fw/testing/harness.h"

namespace tandrel::ui::canvas {
namespace {

using testing::F;

using Spots = std::map<std::string, std::vector<Rect>>;

TEST(Spotlights, ScrimLeavesTheHolesUnion) {
  struct Case {
    std::string name;
    std::vector<fw::Rect> holes;
  };
  for (const Case& c : std::vector<Case>{{"none", {}},
                                         {"one", {{10, 10, 20, 20}}},
                                         {"two overlapping", {{10, 10, 30, 20}, {20, 20, 30, 30}}},
                                         {"side by side in one band", {{5, 40, 10, 10}, {30, 40, 10, 10}}},
                                         {"touching the edges", {{0, 0, 64, 8}}}}) {
    SCOPED_TRACE(c.name);
    testing::Laid l;
    State& s = l.s();
    s.spotHoles = c.holes;
    fw::Painter p;
    s.paintSpotlightScrim(p, {0, 0, 64, 64}, fw::Color{0, 0, 0, 1});
    fw::Renderer r(1);
    const fw::Picture pic = r.Render(p.list(), 64, 64, 1, {1, 1, 1, 1});
    for (int y = 0; y < 64; y++)
      for (int x = 0; x < 64; x++) {
        bool inHole = false;
        for (const fw::Rect& h : c.holes) inHole = inHole || (h.x <= x && x < h.x + h.w && h.y <= y && y < h.y + h.h);
        const bool dark = (pic.pixels[y * 64 + x] & 0xFF) < 128;
        ASSERT_EQ(dark, !inHole) << x << "," << y;
      }
  }
}

TEST(Spotlights, MarksBySizeAndPlace) {
  struct Case {
    std::string name;
    Rect spot;  // fractions of a 100 × 200 picture shown at zoom 1
    float w, h;
  };
  for (const Case& c : std::vector<Case>{{"3 × 20: widened to 4", {0.5, 0.5, 0.03, 0.1}, 4, 20},
                                         {"30 × 12", {0.1, 0.1, 0.3, 0.06}, 30, 12},
                                         {"outside: a 4 × 4 mark inside", {1.5, 0.5, 0.2, 0.1}, 4, 4},
                                         {"zero size: ignored", {0.5, 0.5, 0, 0.1}, 0, 0}}) {
    SCOPED_TRACE(c.name);
    testing::Laid l;
    CanvasScene scene;
    scene.Frames = {F("a", 0, 0, 100, 200)};
    l.show(scene, 50, 100, 1);
    l.c.SetSpotlights(Spots{{"a", {c.spot}}});
    l.h.Step(1);
    fw::LabelCache labels;
    fw::Painter p(&labels);
    fw::PaintTree(l.h.tree(), p);
    const State& s = l.s();
    if (c.w == 0) {
      EXPECT_TRUE(s.spotMarks.empty());
      continue;
    }
    ASSERT_EQ(s.spotMarks.size(), 1u);
    const fw::Rect m = s.spotMarks[0];
    EXPECT_NEAR(m.w, c.w, 0.01);
    EXPECT_NEAR(m.h, c.h, 0.01);
    // Inside the frame (screen 350..450 × 200..400).
    EXPECT_GE(m.x, 350);
    EXPECT_LE(m.x + m.w, 450);
    if (c.spot.X + c.spot.W <= 1) {
      EXPECT_NEAR(m.x + m.w / 2, 350 + 100 * (c.spot.X + c.spot.W / 2), 0.01);  // centred on the spot
    }
  }
  const fw::Rect f{0, 0, 50, 50};
  EXPECT_EQ(clampMinMark({60, 20, 0, 0}, f, 4), (fw::Rect{46, 18, 4, 4}));
  EXPECT_EQ(clampMinMark({10, 10, 2, 30}, f, 4), (fw::Rect{9, 10, 4, 30}));
}

// The spotlit frames in view are marked in view order whether there are
// fewer spotlit frames than frames in view or more: spots of frames out of
// view, of unknown ids and empty lists mark nothing.
TEST(Spotlights, FramesInViewAreMarkedInOrderFromEitherSide) {
  const Rect spot{0.4, 0.4, 0.2, 0.1};
  struct Case {
    std::string name;
    Spots spots;
    std::vector<float> marked;  // the marks' left edges, in paint order
  };
  for (const Case& c : std::vector<Case>{
           {"fewer than in view", {{"d", {spot}}, {"b", {spot}}, {"far", {spot}}, {"nobody", {spot}}}, {210, 610}},
           {"more than in view",
            {{"a", {spot}}, {"b", {spot}}, {"c", {}}, {"d", {spot}}, {"e", {spot}}, {"far", {spot}}, {"x", {spot}},
             {"y", {spot}}, {"z", {spot}}, {"nobody", {spot}}},
            {10, 210, 610, 810}}}) {
    SCOPED_TRACE(c.name);
    testing::Laid l;
    CanvasScene scene;
    // Ids in the reverse of the frames' order.
    for (int k = 0; k < 5; k++) scene.Frames.push_back(F(std::string(1, static_cast<char>('e' - k)), 200 * k, 0, 100, 200));
    scene.Frames.push_back(F("far", 5000, 0, 100, 200));
    l.show(scene, 430, 100, 1);
    l.c.SetSpotlights(c.spots);
    l.h.Step(1);
    fw::LabelCache labels;
    fw::Painter p(&labels);
    fw::PaintTree(l.h.tree(), p);
    std::vector<float> got;
    for (const fw::Rect& m : l.s().spotMarks) got.push_back(m.x);
    EXPECT_EQ(got, c.marked);
  }
}

TEST(Spotlights, ChangesAndTheVeil) {
  testing::Laid l;
  CanvasScene scene;
  scene.Frames = {F("a", 0, 0, 100, 200), F("b", 200, 0, 100, 200)};
  scene.Frames[1].Dim = true;
  l.show(scene, 150, 100, 1);
  State& s = l.s();
  EXPECT_EQ(s.veilAlpha(), 0.6);
  EXPECT_TRUE(s.setSpotlights(Spots{}));
  // An empty map still counts as spotlights being set.
  EXPECT_EQ(s.veilAlpha(), 0.18);
  EXPECT_TRUE(s.setSpotlights(Spots{{"a", {{0.1, 0.1, 0.2, 0.2}}}}));
  EXPECT_FALSE(s.setSpotlights(Spots{{"a", {{0.1, 0.1, 0.2, 0.2}}}}));
  EXPECT_TRUE(s.setSpotlights(std::nullopt));
  EXPECT_FALSE(s.setSpotlights(std::nullopt));
  EXPECT_EQ(s.cardOpacity(1), 0.6);
}

TEST(Spotlights, FocusAndFit) {
  struct Case {
    std::string name;
    std::set<std::string> ids;
    bool moves;
  };
  for (const Case& c : std::vector<Case>{{"one partly on screen", {"a", "far"}, false},
                                         {"only far ones", {"far", "farther"}, true},
                                         {"empty", {}, false},
                                         {"unknown", {"ghost"}, false}}) {
    SCOPED_TRACE(c.name);
    testing::Laid l;
    CanvasScene scene;
    scene.Frames = {F("a", 0, 0, 100, 200), F("far", 5000, 0, 100, 200), F("farther", 6000, 0, 100, 200)};
    l.show(scene, 400, 100, 1);  // a's right edge is on screen
    const Camera before = l.s().cam;
    l.c.FocusFrames(c.ids);
    l.h.Step(60);
    EXPECT_EQ(!(l.s().cam == before), c.moves);
    if (c.moves) {
      // A fit of the union of the two.
      EXPECT_LT(l.s().cam.X, 6100);
      EXPECT_GT(l.s().cam.X, 5000);
    }
  }
}

}  // namespace
}  // namespace tandrel::ui::canvas
