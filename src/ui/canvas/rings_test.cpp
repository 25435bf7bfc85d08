// Task rings: shares by weight, the ring's place around its frame, arcs
// with gaps, and the hover band.
#include <gtest/gtest.h>

#include <variant>

#include "ui/canvas/canvas.h"
#include "ui/canvas/internal/state.h"
#include "ui/canvas/testing/laid.h"
#include "ui/fw/testing/harness.h"

namespace tandrel::ui::canvas {
namespace {

using testing::Quiet;

// One colour does for all parts, as the tests look at shares and stroke counts only.
std::vector<RingPart> Parts(std::vector<double> weights) {
  std::vector<RingPart> out;
  for (double w : weights) out.push_back({Color{1, 0, 0, 1}, w});
  return out;
}

TEST(Rings, Shares) {
  struct Case {
    std::vector<double> weights, shares;
  };
  // Covers a lone part, zero weights raised to an eighth, sums of zero from zero or negative
  // weights, and eight parts, where a weight of 9 gains nothing over 1.
  for (const Case& c : std::vector<Case>{{{5}, {1}},
                                         {{1, 0}, {0.875, 0.125}},
                                         {{3, 1, 0, 0}, {13.0 / 24, 5.0 / 24, 0.125, 0.125}},
                                         {{0, 0}, {0.5, 0.5}},
                                         {{-1, -3}, {0.5, 0.5}},
                                         {{9, 1, 1, 1, 1, 1, 1, 1}, std::vector<double>(8, 0.125)}}) {
    SCOPED_TRACE(c.weights.size());
    const auto got = ringShares(Parts(c.weights));
    ASSERT_EQ(got.size(), c.shares.size());
    double sum = 0;
    for (size_t i = 0; i < got.size(); i++) {
      EXPECT_NEAR(got[i], c.shares[i], 1e-12);
      sum += got[i];
    }
    EXPECT_NEAR(sum, 1, 1e-12);
  }
  // A thousand parts share equally.
  const auto many = ringShares(Parts(std::vector<double>(1000, 2)));
  EXPECT_DOUBLE_EQ(many[999], 0.001);
}

TEST(Rings, BoxArcsAndHover) {
  // The harness callback holds a reference to the canvas, so the canvas is declared first and
  // destroyed last.
  Canvas c(Quiet());
  fw::testing::Harness h([&](fw::Ui& ui) { c.View(ui); }, fw::Size{800, 600});
  h.Step(3);
  CanvasScene scene;
  Frame a, b;
  a.ID = "a";
  a.Rect = {0, 0, 200, 300};
  b.ID = "b";
  b.Rect = {300, 0, 20, 300};
  scene.Frames = {a, b};
  c.SetScene(scene);
  h.Step(2);
  c.SetCamera(200, 150, 1);
  h.Step(1);
  State& s = c.state();
  struct Case {
    int frame;
    double extra, d;
  };
  // Frame b is 20 wide: 4 % of that is 0.8, raised to 1.5, and half the line makes 2.75.
  for (const Case& k : std::vector<Case>{{0, 0, 4.25}, {0, 5, 9.25}, {1, 0, 2.75}}) {
    SCOPED_TRACE(k.d);
    float r = 0;
    const Rect sc = s.screen(s.frames[k.frame].Rect);
    const fw::Rect box = s.ringBox(s.frames[k.frame], sc, k.extra, r);
    EXPECT_NEAR(box.x, sc.X - k.d, 1e-4);
    EXPECT_NEAR(box.w, sc.W + 2 * k.d, 1e-4);
    EXPECT_LE(r, 0.5 * std::min(box.w, box.h));
  }
  std::map<std::string, Ring> rings;
  rings["a"].Parts = Parts({3, 1, 0, 0});
  rings["b"].Parts = Parts({1});
  c.SetRings(rings);
  fw::Painter p;
  // With the paint box at the origin, painted places and screen places are the same numbers.
  s.drawTaskRings(p, {0, 0, 800, 600});
  // Four arcs and one closed outline, each over its halo.
  EXPECT_EQ(p.list().ops.size(), 10u);
  // One starting point, then four times a side's end and six corner points: 1 + 4 × 7. They belong
  // to frame a, since b's single part never fills ringPts.
  ASSERT_EQ(s.ringPts.size(), 29u);
  EXPECT_EQ(s.ringPts.front(), s.ringPts.back());
  // Hover: the band and 3 points past it, never the frame itself.
  const Rect sa = s.screen(s.frames[0].Rect);
  struct Hit {
    double x, y;
    int want;
  };
  // The band of a is 8.5 wide, so 8.4 hits and 8.6 misses. Two points off the right side lies in
  // the gap before the line and still counts.
  for (const Hit& k : std::vector<Hit>{{sa.X - 8.4, sa.Y + 50, 0},
                                       {sa.X - 8.6, sa.Y + 50, -1},
                                       {sa.X + 5, sa.Y + 50, -1},
                                       {sa.Right() + 2, sa.Y + 50, 0}}) {
    SCOPED_TRACE(k.x);
    EXPECT_EQ(s.ringAt(k.x, k.y), k.want);
  }
}

}  // namespace
}  // namespace tandrel::ui::canvas
