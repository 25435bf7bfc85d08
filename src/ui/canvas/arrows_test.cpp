// Arrows: lane routes, loops, tap spots and their spread, elbows with
// rounded corners, flattening, and the label pills (which survive, how they
// wrap and where they sit).
#include <gtest/gtest.h>

#include <random>

#include "ui/canvas/canvas.h"
#include "ui/canvas/internal/state.h"
#include "ui/canvas/testing/laid.h"
#include "ui/fw/testing/harness.h"
#include "ui/fw/testing/picture.h"

namespace tandrel::ui::canvas {
namespace {

using testing::F;

Edge LabelledEdge(std::string from, std::string to, std::string label = "", Rect leaves = {}) {
  Edge e;
  e.From = std::move(from);
  e.To = std::move(to);
  e.Label = std::move(label);
  e.Leaves = leaves;
  return e;
}

TEST(Routes, LaneRoutes) {
  struct Case {
    std::string name;
    Rect s, t;
    double lane;
    route want;
  };
  const Rect a{0, 0, 100, 100};
  for (const Case& c : std::vector<Case>{
           {"touching on the right: handles of 28", a, {100, 0, 100, 100}, 0,
            {{100, 50}, {128, 50}, {72, 50}, {100, 50}}},
           {"wholly left", a, {-300, 0, 100, 100}, 0, {{0, 50}, {-100, 50}, {-100, 50}, {-200, 50}}},
           {"overlapping with equal centres goes down", a, {50, 0, 100, 100}, 0,
            {{50, 100}, {50, 150}, {100, -50}, {100, 0}}},
           {"upward", a, {0, -300, 100, 100}, 0, {{50, 0}, {50, -100}, {50, -100}, {50, -200}}},
           {"lane -17", a, {300, 0, 100, 100}, -17, {{100, 33}, {200, 33}, {200, 33}, {300, 33}}},
           {"lane 50 clamped to 0.3 of the side", a, {300, 0, 100, 100}, 50,
            {{100, 80}, {200, 80}, {200, 80}, {300, 80}}},
           {"lane 17 on frames 40 high", {0, 0, 100, 40}, {300, 0, 100, 40}, 17,
            {{100, 32}, {200, 32}, {200, 32}, {300, 32}}},
           {"negative zero lane", a, {300, 0, 100, 100}, -0.0, {{100, 50}, {200, 50}, {200, 50}, {300, 50}}},
           {"equal rectangles loop", {0, 0, 40, 30}, {0, 0, 40, 30}, 0, {{32, 0}, {32, -36}, {76, 8}, {40, 8}}},
       }) {
    SCOPED_TRACE(c.name);
    const route r = routeEdgeLane(c.s, c.t, c.lane);
    for (auto [got, want] : {std::pair{r.p0, c.want.p0}, {r.c1, c.want.c1}, {r.c2, c.want.c2}, {r.p3, c.want.p3}}) {
      EXPECT_NEAR(got.x, want.x, 1e-9);
      EXPECT_NEAR(got.y, want.y, 1e-9);
    }
  }
}

TEST(Routes, ValidLeaves) {
  struct Case {
    Rect r;
    bool ok;
  };
  for (const Case& c : std::vector<Case>{{{0, 0, 0.6, 0.6}, false},
                                         {{0, 0, 0.5, 0.7}, true},
                                         {{0.5, 0.5, 0.6, 0.1}, false},
                                         {{-0.1, 0, 0.1, 0.1}, false},
                                         {{0.1, 0.1, 0, 0.1}, false},
                                         {{0.1, std::nan(""), 0.1, 0.1}, false}}) {
    SCOPED_TRACE(c.r.X + c.r.W);
    EXPECT_EQ(validLeaves(c.r), c.ok);
  }
}

TEST(Routes, TapsSpreadOnASide) {
  // Five tapped arrows leave the right side of a frame 100 high, all tapped
  // low: the gap is min(28, 92/4) = 23 and the run slides up to the margin.
  testing::Laid l;
  CanvasScene scene;
  scene.Frames = {F("a", 0, 0, 100, 100)};
  for (int i = 0; i < 5; i++) {
    scene.Frames.push_back(F("t" + std::to_string(i), 300, i * 120.0, 100, 100));
    scene.Edges.push_back(LabelledEdge("a", "t" + std::to_string(i), "", {0.2, 0.8, 0.2, 0.1}));
  }
  l.show(scene, 200, 200, 1);
  State& s = l.s();
  std::vector<double> starts;
  for (const auto& e : s.edges) {
    EXPECT_TRUE(e.tapped);
    starts.push_back(e.startY);
  }
  // Tap heights are all 85; the first target overlaps vertically, the rest lie below.
  const std::vector<double> want{4, 27, 50, 73, 96};
  for (size_t i = 0; i < want.size(); i++) EXPECT_NEAR(starts[i], want[i], 1e-9) << i;
  // The tap point is the tap area's right edge for a target on the right.
  EXPECT_NEAR(s.edges[0].tap.x, 40, 1e-9);
  EXPECT_NEAR(s.edges[0].tap.y, 85, 1e-9);
}

TEST(Routes, OneTapPerSideIsClampedToItsMargins) {
  struct Case {
    std::string name;
    double tapY, start;
  };
  for (const Case& c : std::vector<Case>{{"inside", 0.5, 50}, {"below the margin", 0.98, 96}, {"above", 0.0, 4}}) {
    SCOPED_TRACE(c.name);
    testing::Laid l;
    CanvasScene scene;
    scene.Frames = {F("a", 0, 0, 100, 100), F("b", -300, 0, 100, 100)};
    scene.Edges = {LabelledEdge("a", "b", "", {0.2, c.tapY, 0.2, 0})};
    scene.Edges[0].Leaves.H = c.tapY > 0.9 ? 0.02 : 0.01;
    scene.Edges[0].Leaves.Y = c.tapY - scene.Edges[0].Leaves.H / 2;
    if (scene.Edges[0].Leaves.Y < 0) scene.Edges[0].Leaves.Y = 0;
    l.show(scene, 0, 50, 1);
    const edgeState& e = l.s().edges[0];
    ASSERT_TRUE(e.tapped);
    // A target on the left: the tap point is the area's left edge.
    EXPECT_NEAR(e.tap.x, 20, 1e-9);
    EXPECT_NEAR(e.startY, std::clamp(e.tap.y, 4.0, 96.0), 1e-9);
    EXPECT_NEAR(e.path.p0.y, e.startY, 1e-9);
    EXPECT_NEAR(e.path.p0.x, 0, 1e-9);
  }
}

TEST(Routes, Elbows) {
  struct Case {
    std::string name;
    Rect t;
    size_t corners;  // inner points before rounding
  };
  const Rect s{0, 0, 100, 100};
  for (const Case& c : std::vector<Case>{{"gutter run", {300, 300, 100, 100}, 4}, {"column gap 40", {140, 300, 100, 100}, 2}}) {
    SCOPED_TRACE(c.name);
    const auto p = elbowPath(s, c.t, 50);
    EXPECT_EQ(p.size(), 2 + 7 * c.corners);
    EXPECT_EQ(p.front(), (pt{100, 50}));
    EXPECT_EQ(p.back(), (pt{c.t.X, 350}));
    if (c.corners == 2) {
      // The single vertical leg lies in the middle of the gap.
      EXPECT_NEAR(p[1].x, 110, 1e-9);
      EXPECT_NEAR(p[8].x, 120, 1e-9);
    }
  }
  // A corner whose shorter leg is 6 is rounded with radius 3.
  const auto r = roundCorners({{0, 0}, {6, 0}, {6, 100}}, 10);
  ASSERT_EQ(r.size(), 9u);
  EXPECT_EQ(r[1], (pt{3, 0}));
  EXPECT_EQ(r[7], (pt{6, 3}));
  EXPECT_EQ(alongPath({{0, 0}, {10, 0}, {10, 10}}, 15), (pt{10, 5}));
  EXPECT_EQ(alongPath({{0, 0}, {10, 0}}, 50), (pt{10, 0}));
}

TEST(Routes, ScenePicksTheShape) {
  testing::Laid l;
  CanvasScene scene;
  scene.Frames = {F("a", 0, 0, 100, 100), F("b", 300, 300, 100, 100), F("c", 300, 0, 100, 100)};
  scene.Edges = {LabelledEdge("a", "b", "", {0.1, 0.1, 0.1, 0.1}), LabelledEdge("a", "b"), LabelledEdge("a", "c"), LabelledEdge("c", "c"),
                 LabelledEdge("b", "c", "", {0.1, 0.1, 0.9, 0.9})};
  l.show(scene, 200, 200, 1);
  const auto& e = l.s().edges;
  EXPECT_FALSE(e[0].poly.empty());  // tapped, apart on both axes
  EXPECT_TRUE(e[1].poly.empty());
  EXPECT_TRUE(e[2].straight);
  EXPECT_FALSE(e[3].straight);
  EXPECT_FALSE(e[4].tapped);  // a tap area too large is no tap spot
  // The loop counts in the content box.
  EXPECT_GT(l.s().content.Right(), 400);
  EXPECT_LT(l.s().content.Y, 0);
  // Moving the source moves its route along.
  const double was = e[2].path.p0.x;
  l.s().nudge(0, 10, 0);
  EXPECT_NEAR(e[2].path.p0.x, was + 10, 1e-9);
}

TEST(Arrows, Pieces) {
  struct Case {
    std::string name;
    double zoom;
    int n;
  };
  const route r{{0, 0}, {100, 0}, {200, 0}, {300, 0}};  // control polygon 300
  for (const Case& c : std::vector<Case>{{"small", 0.1, 4}, {"middle", 1, 32}, {"capped", 100, 128}}) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(segmentsFor(c.zoom, r), c.n);
  }
  testing::Laid l;
  CanvasScene scene;
  scene.Frames = {F("a", 0, 0, 40, 30)};
  scene.Edges = {LabelledEdge("a", "a")};
  l.show(scene, 20, 20, 0.2);
  // A loop is cut into at least 16 pieces.
  EXPECT_EQ(l.s().piecesFor(l.s().edges[0], 0.2), 16);
}

// What drawArrows paints: bars and dots by colour, heads as pictures.
struct Painted {
  int heads = 0;
  std::vector<fw::Color> fills;
  std::vector<fw::Rect> bounds;
};

Painted paintArrows(testing::Laid& l) {
  fw::Painter p;
  l.s().drawArrows(p, {0, 0, 800, 600});
  Painted out;
  for (const auto& op : p.list().ops) {
    if (std::holds_alternative<fw::DisplayList::Picture>(op)) out.heads++;
    if (const auto* f = std::get_if<fw::DisplayList::FillPath>(&op)) {
      out.fills.push_back(f->fill.color);
      out.bounds.push_back(f->bounds);
    }
  }
  return out;
}

// A paint settles the taps of the edges that can have one, in edge order;
// over seeded scenes (loops, edges to missing frames, no, bad and good
// leaves) every edge comes out as when every edge is settled in turn.
TEST(Arrows, APaintSettlesTapsAsSettlingEveryEdgeDoes) {
  std::mt19937 rng(4107);
  auto uni = [&](double a, double b) { return std::uniform_real_distribution<double>(a, b)(rng); };
  auto pick = [&](int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng); };
  for (int round = 0; round < 6; round++) {
    SCOPED_TRACE(round);
    CanvasScene scene;
    const int n = 24;
    for (int i = 0; i < n; i++)
      scene.Frames.push_back(F("f" + std::to_string(i), (i % 6) * 260 + uni(-40, 40), (i / 6) * 420 + uni(-60, 60),
                               uni(90, 160), uni(200, 320)));
    for (int k = 0; k < 90; k++) {
      const int a = pick(n), kind = pick(6);
      std::string to = "f" + std::to_string(kind == 0 ? a : pick(n));
      if (kind == 1) to = "gone";
      Rect leaves{};
      if (kind >= 3) leaves = {uni(0, 0.5), uni(0, 0.8), uni(0.05, 0.4), uni(0.02, 0.15)};
      if (kind == 5 && k % 2) leaves = {0.1, 0.1, 0.8, 0.8};  // too much of the picture
      scene.Edges.push_back(LabelledEdge("f" + std::to_string(a), to, "", leaves));
    }
    testing::Laid painted, plain;
    painted.show(scene, 700, 700, 0.5);
    plain.show(scene, 700, 700, 0.5);
    // Some frames change place and shape after the scene routed them (as
    // when a picture's size comes in), so their taps move at the next paint.
    for (int i = 0; i < n; i++) {
      if (pick(3)) continue;
      const double dy = uni(-50, 50), w = uni(0.7, 1.2);
      for (testing::Laid* l : {&painted, &plain}) {
        const Rect r = l->s().frames[size_t(i)].Rect;
        l->s().placeFrame(i, {r.X, r.Y + dy, r.W * w, r.H});
      }
    }
    paintArrows(painted);
    State& want = plain.s();
    for (int k = 0; k < static_cast<int>(want.edges.size()); k++) want.settleTap(k);
    const State& got = painted.s();
    ASSERT_EQ(got.edges.size(), want.edges.size());
    int tapped = 0;
    for (size_t k = 0; k < got.edges.size(); k++) {
      SCOPED_TRACE(k);
      const edgeState& g = got.edges[k];
      const edgeState& w = want.edges[k];
      tapped += g.tapped;
      EXPECT_EQ(g.tapped, w.tapped);
      EXPECT_EQ(g.tap.x, w.tap.x);
      EXPECT_EQ(g.tap.y, w.tap.y);
      EXPECT_EQ(g.startY, w.startY);
      EXPECT_TRUE(g.box == w.box);
      EXPECT_EQ(g.poly.size(), w.poly.size());
      EXPECT_EQ(g.path.p0.y, w.path.p0.y);
      EXPECT_EQ(g.path.p3.x, w.path.p3.x);
    }
    EXPECT_GT(tapped, 0);
    // Once settled, the two paint the same; and after frames are dragged
    // (their edges rerouted), the boxes a paint culls by are the edges' own.
    for (int moves = 0; moves < 2; moves++) {
      const Painted a = paintArrows(painted), b = paintArrows(plain);
      EXPECT_EQ(a.fills, b.fills);
      EXPECT_EQ(a.heads, b.heads);
      ASSERT_EQ(a.bounds.size(), b.bounds.size());
      for (size_t i = 0; i < a.bounds.size(); i++) EXPECT_TRUE(a.bounds[i] == b.bounds[i]) << i;
      ASSERT_EQ(got.edgeBoxes.size(), got.edges.size());
      for (size_t k = 0; k < got.edges.size(); k++) EXPECT_TRUE(got.edgeBoxes[k] == got.edges[k].box) << k;
      for (int i = 0; i < n; i += 3) {
        const double dx = uni(-300, 300), dy = uni(-300, 300);
        painted.s().nudge(i, dx, dy);
        plain.s().nudge(i, dx, dy);
      }
    }
  }
}

TEST(Arrows, ByZoomAndSelection) {
  struct Case {
    std::string name;
    double width, zoom;
    bool select;
    int heads;
    std::string colour;  // of the first bar: arrow, far, accent, none
  };
  const palette& pal = lightPalette();
  for (const Case& c : std::vector<Case>{{"width 100 at 0.15: none", 100, 0.15, false, 0, "none"},
                                         {"width 100 at 0.17: back", 100, 0.17, false, 1, "arrow"},
                                         {"width 200 at 0.12: far, no heads", 200, 0.12, false, 0, "far"},
                                         {"source selected", 100, 1, true, 1, "accent"}}) {
    SCOPED_TRACE(c.name);
    testing::Laid l;
    CanvasScene scene;
    scene.Frames = {F("a", 0, 0, c.width, 200), F("b", c.width + 150, 0, c.width, 200)};
    scene.Edges = {LabelledEdge("a", "b")};
    l.show(scene, c.width + 75, 100, c.zoom);
    if (c.select) l.c.Select({"a"});
    l.h.Step(1);
    const Painted got = paintArrows(l);
    EXPECT_EQ(got.heads, c.heads);
    if (c.colour == "none") {
      EXPECT_TRUE(got.fills.empty());
      continue;
    }
    ASSERT_FALSE(got.fills.empty());
    const fw::Color want = c.colour == "far" ? pal.arrowFar : c.colour == "accent" ? pal.accent : pal.arrow;
    EXPECT_EQ(got.fills[0], want);
  }
}

// Down a tall view the lines of one colour are several paths, a strip of
// the view each, and paint as one path of them all would.
TEST(Arrows, LinesAreCutIntoStripsDownTheView) {
  testing::Laid l;
  CanvasScene scene;
  for (int row = 0; row < 5; row++)
    for (int col = 0; col < 3; col++) {
      const std::string id = "f" + std::to_string(row) + std::to_string(col);
      scene.Frames.push_back(F(id, col * 250.0, row * 300.0, 100, 200));
      if (col > 0) scene.Edges.push_back(LabelledEdge("f" + std::to_string(row) + std::to_string(col - 1), id));
    }
  l.show(scene, 300, 700, 0.42);
  fw::Painter p;
  l.s().drawArrows(p, {0, 0, 800, 600});
  {
    // The strips are kept from paint to paint: a second paint of the same
    // view gives the same paths, nothing of the first left in them.
    fw::Painter again;
    l.s().drawArrows(again, {0, 0, 800, 600});
    ASSERT_EQ(again.list().ops.size(), p.list().ops.size());
    for (size_t k = 0; k < p.list().ops.size(); k++) {
      const auto* a = std::get_if<fw::DisplayList::FillPath>(&p.list().ops[k]);
      const auto* b = std::get_if<fw::DisplayList::FillPath>(&again.list().ops[k]);
      ASSERT_EQ(a != nullptr, b != nullptr);
      if (a) {
        EXPECT_EQ(a->path.ops().size(), b->path.ops().size());
      }
    }
  }
  const palette& pal = lightPalette();
  fw::Path whole;
  int paths = 0;
  for (const auto& op : p.list().ops) {
    const auto* f = std::get_if<fw::DisplayList::FillPath>(&op);
    if (!f || f->bounds.h > 10) continue;  // the bars, not the tap dots
    paths++;
    EXPECT_EQ(f->fill.color, pal.arrow);
    for (const fw::PathOp& o : f->path.ops()) {
      switch (o.kind) {
        case fw::PathOp::Move: whole.MoveTo(o.p[0]); break;
        case fw::PathOp::Line: whole.LineTo(o.p[0]); break;
        case fw::PathOp::Quad: whole.QuadTo(o.p[0], o.p[1]); break;
        case fw::PathOp::Cubic: whole.CubicTo(o.p[0], o.p[1], o.p[2]); break;
        case fw::PathOp::Close: whole.Close(); break;
      }
    }
  }
  EXPECT_EQ(paths, 5);  // a row of arrows a strip
  fw::DisplayList one;
  for (const auto& op : p.list().ops)
    if (const auto* f = std::get_if<fw::DisplayList::FillPath>(&op); f && f->bounds.h <= 10) {
      if (one.ops.empty()) one.ops.push_back(fw::DisplayList::FillPath{whole, f->fill, whole.Bounds()});
    } else {
      one.ops.push_back(op);
    }
  for (int bands : {1, 8}) {
    SCOPED_TRACE(bands);
    fw::Renderer r(bands);
    const auto diff = fw::testing::Compare(r.Render(one, 800, 600), r.Render(p.list(), 800, 600), 0);
    EXPECT_EQ(diff.differing, 0u) << "worst " << diff.worst;
  }
}

// A straight arrow's bar is a rectangle added to its strip's path: over
// seeded rectangles, added after other ops and into a path emptied with its
// room kept, the path holds the ops of the rectangle's four sides drawn by
// hand, with the same bounds.
TEST(Arrows, BarsAreTheRectanglesDrawnByHand) {
  std::mt19937 rng(3101);
  auto uni = [&](float a, float b) { return std::uniform_real_distribution<float>(a, b)(rng); };
  fw::Path kept;
  for (int round = 0; round < 40; round++) {
    SCOPED_TRACE(round);
    fw::Path got, want;
    if (round % 3 == 1) {
      got.MoveTo({1, 2}).LineTo({3, 4});
      want.MoveTo({1, 2}).LineTo({3, 4});
    }
    kept.Clear();
    for (int k = 0; k < 1 + round % 7; k++) {
      const fw::Rect r{uni(-500, 500), uni(-500, 500), uni(0, 300), uni(0, 3)};
      got.AddRect(r);
      kept.AddRect(r);
      want.MoveTo({r.x, r.y}).LineTo({r.x + r.w, r.y}).LineTo({r.x + r.w, r.y + r.h}).LineTo({r.x, r.y + r.h}).Close();
    }
    ASSERT_EQ(got.ops().size(), want.ops().size());
    for (size_t i = 0; i < want.ops().size(); i++) {
      SCOPED_TRACE(i);
      EXPECT_EQ(got.ops()[i].kind, want.ops()[i].kind);
      const int points = want.ops()[i].kind == fw::PathOp::Close ? 0 : 1;
      for (int j = 0; j < points; j++) {
        EXPECT_EQ(got.ops()[i].p[j].x, want.ops()[i].p[j].x);
        EXPECT_EQ(got.ops()[i].p[j].y, want.ops()[i].p[j].y);
      }
    }
    const fw::Rect a = got.Bounds(), b = want.Bounds();
    EXPECT_TRUE(a.x == b.x && a.y == b.y && a.w == b.w && a.h == b.h);
    if (round % 3 != 1) {
      EXPECT_EQ(kept.ops().size(), want.ops().size());
    }
  }
}

TEST(Arrows, PullBackAndTapDots) {
  // A right-to-left straight arrow ends 4.9 points short of its left end.
  testing::Laid l;
  CanvasScene scene;
  scene.Frames = {F("a", 400, 0, 100, 200), F("b", 0, 0, 100, 200)};
  scene.Edges = {LabelledEdge("a", "b")};
  l.show(scene, 250, 100, 1);
  Painted got = paintArrows(l);
  ASSERT_EQ(got.bounds.size(), 1u);
  const State& s = l.s();
  EXPECT_NEAR(got.bounds[0].x, s.sx(100) + 4.9, 0.51);
  EXPECT_NEAR(got.bounds[0].x + got.bounds[0].w, s.sx(400), 0.51);

  // A tapped arrow whose route lies outside the view keeps its tap dot
  // while its source is in view.
  testing::Laid m;
  CanvasScene far;
  far.Frames = {F("a", 0, 0, 100, 200), F("b", 0, 3000, 100, 200), F("c", 3000, 3000, 100, 200)};
  far.Edges = {LabelledEdge("a", "c", "", {0.05, 0.1, 0.2, 0.1})};
  m.show(far, -300, 100, 1);
  ASSERT_TRUE(m.s().edges[0].tapped);
  got = paintArrows(m);
  // The two discs of the dot and nothing else.
  ASSERT_EQ(got.fills.size(), 2u);
  EXPECT_EQ(got.fills[0], lightPalette().pinRing);
  EXPECT_EQ(got.heads, 0);
}

// Labels: pills over a row of frames at zoom 1 in an 800 × 600 view.
struct Pills : testing::Laid {
  void paint() {
    fw::LabelCache labels;
    fw::Painter p(&labels);
    fw::PaintTree(h.tree(), p);
  }
};

TEST(Pills, ByZoom) {
  struct Case {
    double zoom;
    size_t boxes;
  };
  for (const Case& c : std::vector<Case>{{0.41, 0}, {0.42, 1}}) {
    SCOPED_TRACE(c.zoom);
    Pills l;
    CanvasScene scene;
    scene.Frames = {F("a", 0, 0, 100, 200), F("b", 400, 0, 100, 200)};
    scene.Edges = {LabelledEdge("a", "b", "Go")};
    l.show(scene, 250, 100, c.zoom);
    l.paint();
    EXPECT_EQ(l.s().pillBoxes.size(), c.boxes);
  }
}

TEST(Pills, LinesInAGap) {
  Pills l;
  State& s = l.s();
  const float one = s.textWidth("one", 10, 500), three = s.textWidth("three", 10, 500);
  const float oneTwo = s.textWidth("one two", 10, 500), twoThree = s.textWidth("two three", 10, 500);
  struct Case {
    std::string name, label;
    double room;
    std::vector<std::string> lines;
  };
  const std::string wide = "Supercalifragilistic";
  std::string huge;
  while (huge.size() < 10000) huge += "word ";
  for (const Case& c : std::vector<Case>{
           {"fits", "one two three", 1000, {"one two three"}},
           {"balanced split", "one two three", std::max(oneTwo, twoThree) + 0.5,
            oneTwo >= twoThree ? std::vector<std::string>{"one", "two three"}
                              : std::vector<std::string>{"one two", "three"}},
           {"a first word too wide", wide + " go", 20, {}},
           {"10,000 characters: two lines, the second cut", huge, 100, {"", ""}},
           {"cut second line", "one three three three three three", std::max(one, three * 2) + 1,
            {"", ""}},
       }) {
    SCOPED_TRACE(c.name);
    const auto [lines, w] = s.pillLines(c.room, c.label);
    ASSERT_EQ(lines.size(), c.lines.size());
    for (size_t i = 0; i < lines.size(); i++)
      if (!c.lines[i].empty()) {
        EXPECT_EQ(lines[i], c.lines[i]);
      }
    EXPECT_LE(w, c.room);
  }
}

TEST(Pills, VerticalRunsAndSelection) {
  struct Case {
    std::string name;
    double gap;  // between the frames, screen points at zoom 1
    bool select;
    bool pill;
    float textRoom;
  };
  for (const Case& c : std::vector<Case>{{"20 points", 20, false, false, 0},
                                         {"30 points", 30, false, true, 18},
                                         {"selected", 30, true, true, 308}}) {
    SCOPED_TRACE(c.name);
    Pills l;
    CanvasScene scene;
    // b lies under a: a downward route of length gap (handles of 28 each).
    scene.Frames = {F("a", 0, 0, 100, 100), F("b", 0, 100 + std::max(c.gap, 0.0), 100, 100)};
    std::string words;
    for (int i = 0; i < 60; i++) words += "ab ";
    // A short label fits 18 points of text; a long one is cut to the room.
    scene.Edges = {LabelledEdge("a", "b", c.select ? words + "end" : "Go")};
    l.show(scene, 50, 100, 1);
    if (c.select) l.c.Select({"a"});
    l.h.Step(1);
    const auto [lines, w] = l.s().runLabel(0);
    EXPECT_EQ(!lines.empty(), c.pill);
    if (c.pill) {
      EXPECT_LE(w, c.textRoom);
      if (c.select) {
        EXPECT_GT(w, 250);
      }
    }
  }
}

TEST(Pills, CoincidingMiddlesMoveAlong) {
  Pills l;
  CanvasScene scene;
  // Two curved arrows over the same route: a to b twice with no lanes (two
  // different pairs sharing a path: a→b and c→d placed the same way).
  scene.Frames = {F("a", 0, 0, 100, 100), F("b", 400, 200, 100, 100), F("c", 0, 0.0001, 100, 100),
                  F("d", 400, 200.0001, 100, 100)};
  scene.Edges = {LabelledEdge("a", "b", "Next"), LabelledEdge("c", "d", "Next")};
  l.show(scene, 250, 150, 1);
  l.paint();
  State& s = l.s();
  ASSERT_EQ(s.pillBoxes.size(), 2u);
  const fw::Rect a = s.pillBoxes[0], b = s.pillBoxes[1];
  // The first keeps the middle; the second takes the first clear place of
  // 0.48, 0.52, 0.46, … and keeps 2 points from the first.
  const pt mid = s.edges[0].path.point(0.5);
  EXPECT_NEAR(a.x + a.w / 2, s.paintedAt.x + s.sx(mid.x), 0.01);
  EXPECT_FALSE(b.x - 2 < a.x + a.w && b.x + b.w + 2 > a.x && b.y - 2 < a.y + a.h && b.y + b.h + 2 > a.y);
  double found = -1;
  for (int i = 1; i <= 16 && found < 0; i++)
    for (double f : {-1.0, 1.0}) {
      const double t = 0.5 + f * 0.02 * i;
      const pt q = s.edges[1].path.point(t);
      if (std::abs(b.x + b.w / 2 - (s.paintedAt.x + s.sx(q.x))) < 0.01 &&
          std::abs(b.y + b.h / 2 - (s.paintedAt.y + s.sy(q.y))) < 0.01) {
        found = t;
        break;
      }
    }
  EXPECT_GT(found, 0);
  EXPECT_LT(found, 0.49);  // the search tries the start side first
}

TEST(Pills, HoverSpots) {
  struct Case {
    std::string name, action;
    size_t spots;
  };
  for (const Case& c : std::vector<Case>{{"no action", "", 0}, {"same as shown", "Go", 0}, {"more", "Tap Go", 1}}) {
    SCOPED_TRACE(c.name);
    Pills l;
    CanvasScene scene;
    scene.Frames = {F("a", 0, 0, 100, 200), F("b", 400, 0, 100, 200)};
    scene.Edges = {LabelledEdge("a", "b", "Go")};
    scene.Edges[0].Action = c.action;
    l.show(scene, 250, 100, 1);
    l.paint();
    EXPECT_EQ(l.s().pills.size(), c.spots);
  }
}

TEST(Pills, TipGoesWhenThePillMoves) {
  Pills l;
  CanvasScene scene;
  scene.Frames = {F("a", 0, 0, 100, 200), F("b", 400, 0, 100, 200)};
  scene.Edges = {LabelledEdge("a", "b", "Go")};
  scene.Edges[0].Action = "Tap Go";
  l.show(scene, 250, 100, 1);
  l.paint();
  State& s = l.s();
  ASSERT_EQ(s.pills.size(), 1u);
  s.ptrIn = true;
  s.ptrX = s.pills[0].at.X + 2;
  s.ptrY = s.pills[0].at.Y + 2;
  s.tip.edge = 0;
  l.paint();
  EXPECT_EQ(s.tip.edge, 0);
  l.c.SetCamera(250, 300, 1);
  l.h.Step(1);
  l.paint();
  EXPECT_EQ(s.tip.edge, -1);
}

}  // namespace
}  // namespace tandrel::ui::canvas
