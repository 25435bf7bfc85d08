#include "ui/canvas/canvas.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <random>

#include "ui/canvas/internal/state.h"
#include "ui/canvas/testing/laid.h"
#include "ui/fw/testing/harness.h"
#include "ui/theme/tokens.h"

namespace tandrel::ui::canvas {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

using testing::F;

Edge E(std::string from, std::string to) {
  Edge e;
  e.From = std::move(from);
  e.To = std::move(to);
  return e;
}

using testing::Quiet;

TEST(Tuning, Defaults) {
  struct Case {
    int processors, workers;
  };
  for (const Case& c : std::vector<Case>{{1, 2}, {2, 2}, {3, 2}, {4, 2}, {6, 4}, {8, 6}, {16, 6}}) {
    SCOPED_TRACE(c.processors);
    EXPECT_EQ(DecodeWorkersFor(c.processors), c.workers);
  }
  Tuning zero = TuningWithDefaults({});
  EXPECT_EQ(zero.UploadBytesPerFrame, 16777216);
  EXPECT_EQ(zero.UploadsPerFrame, 64);
  EXPECT_GE(zero.DecodeWorkers, 2);
  EXPECT_LE(zero.DecodeWorkers, 6);
  // A tuning that is not all zero keeps its choices; its upload limits still get defaults.
  Tuning some;
  some.DecodeWorkers = 10;
  some.UploadsPerFrame = -3;
  Tuning kept = TuningWithDefaults(some);
  EXPECT_EQ(kept.DecodeWorkers, 10);
  EXPECT_EQ(kept.UploadsPerFrame, 64);
  EXPECT_EQ(kept.UploadBytesPerFrame, 16777216);

  Options o;
  o.Tuning.DecodeWorkers = 10;
  Canvas c(o);
  EXPECT_EQ(c.state().store->workers(), 10);
}

TEST(Canvas, EmptyTexts) {
  Canvas c(Quiet());
  State& s = c.state();
  EXPECT_EQ(s.opts.EmptyTitle, "No screens yet");
  c.SetEmpty("Nothing", "Capture a flow", "Capture", [] {}, "", nullptr);
  EXPECT_EQ(s.opts.EmptyText, "Capture a flow");
  c.SetEmptyText("No match");
  EXPECT_EQ(s.opts.EmptyText, "No match");
  // A new default while overridden keeps the override.
  c.SetEmpty("Nothing", "Record one", "Capture", [] {}, "", nullptr);
  EXPECT_EQ(s.opts.EmptyText, "No match");
  c.SetEmptyText("");
  EXPECT_EQ(s.opts.EmptyText, "Record one");
}

TEST(Rect, UnionAndTests) {
  const Rect a{0, 0, 10, 10}, b{10, 0, 5, 5};
  EXPECT_FALSE(a.Intersects(b));  // touching edges
  EXPECT_TRUE(a.Contains(0, 0));
  EXPECT_FALSE(a.Contains(10, 5));
  EXPECT_EQ(a.Union(b), (Rect{0, 0, 15, 10}));
  EXPECT_EQ(Rect{}.Union(b), b);
  EXPECT_EQ(a.Union({5, 5, 0, 3}), a);
}

TEST(Geometry, RadiiAndPictures) {
  struct Case {
    Rect r;
    double radius;
  };
  for (const Case& c : std::vector<Case>{{{0, 0, 390, 844}, 16}, {{0, 0, 1280, 720}, 8}, {{0, 0, 100, 60}, 3.6}}) {
    SCOPED_TRACE(c.r.W);
    EXPECT_NEAR(frameRadiusOf(c.r), c.radius, 1e-9);
  }
  const Rect frame{0, 0, 100, 200};
  EXPECT_EQ(fitPicture(frame, 0.5 * 1.01), frame);  // 1 %: fills the frame
  const Rect wide = fitPicture(frame, 0.5 * 1.03);  // 3 %: letterboxed
  EXPECT_NEAR(wide.W, 100, 1e-9);
  EXPECT_LT(wide.H, 200);
  EXPECT_NEAR(wide.Y, (200 - wide.H) / 2, 1e-9);
}

TEST(Camera, Maths) {
  const Viewport vp{800, 600};
  // Zoom about a point keeps that point's world place.
  const Camera c{100, 50, 2};
  const Camera z = ZoomAbout(c, 600, 100, 1.5, vp, {});
  const double wx0 = c.X + (600 - 400) / c.Zoom, wx1 = z.X + (600 - 400) / z.Zoom;
  EXPECT_NEAR(wx0, wx1, 1e-9);
  EXPECT_NEAR(z.Zoom, 3, 1e-12);
  EXPECT_EQ(ZoomAbout(c, 0, 0, 100, vp, {0, 8}).Zoom, 8);

  struct Fit {
    Rect box;
    double pad;
    ZoomLimits l;
    double zoom;
  };
  for (const Fit& f : std::vector<Fit>{{{0, 0, 688, 100}, 56, {}, 1},
                                       // margins wider than the view leave it half for the box
                                       {{0, 0, 100, 100}, 400, {}, 3},
                                       {{0, 0, 100, 48.8}, 56, {}, 6.88},
                                       {{0, 0, 100, 48.8}, 56, {0, 2}, 2},
                                       {{0, 0, 0, 10}, 56, {0.5, 0}, 1}}) {
    SCOPED_TRACE(f.box.W);
    EXPECT_NEAR(FitCamera(f.box, vp, f.pad, f.l).Zoom, f.zoom, 1e-9);
  }

  EXPECT_EQ(flightFor(c, c, vp), 240);
  EXPECT_EQ(flightFor({0, 0, 1}, {1e9, 0, 1}, vp), 600);
  EXPECT_EQ(eyeWay(c, c, {0, 600}), 0);
}

TEST(Camera, FlightsDipAndAnchor) {
  const Viewport vp{800, 600};
  // Ten view widths apart at zoom 1: the deepest dip, a quarter of the zoom half-way.
  flight f = newFlight(1000, 400, {0, 0, 1}, {8000, 0, 1}, vp);
  EXPECT_NEAR(f.dip, kMaxDip, 1e-12);
  EXPECT_FALSE(f.anchored);
  auto [done, mid] = f.at(1200);
  EXPECT_FALSE(done);
  EXPECT_NEAR(mid.Zoom, std::exp(-1.386), 1e-9);
  EXPECT_NEAR(mid.X, 4000, 1e-6);
  EXPECT_TRUE(f.at(1400).first);
  EXPECT_EQ(f.at(1400).second, (Camera{8000, 0, 1}));

  // Near: anchored at the target, which stays put on screen while zooming in.
  flight n = newFlight(0, 100, {0, 0, 1}, {100, 0, 2}, vp);
  EXPECT_TRUE(n.anchored);
  EXPECT_EQ(n.dip, 0);
  EXPECT_EQ(n.ax, 100);
  // Zooming out anchors at the start.
  EXPECT_EQ(newFlight(0, 100, {5, 0, 2}, {100, 0, 1}, vp).ax, 5);

  // Easing: glide eases out only, even is linear.
  flight g = newFlight(1, 100, {0, 0, 1}, {1000, 0, 1}, vp);
  g.anchored = false;
  g.glide = true;
  EXPECT_NEAR(g.at(51).second.X, 1000 * (1 - 0.125), 1e-6);
  g.glide = false;
  g.even = true;
  EXPECT_NEAR(g.at(51).second.X, 500, 1e-6);
}

// A canvas laid out at a size without a window.
struct Laid {
  Canvas c;
  fw::testing::Harness h;
  explicit Laid(Options o = Quiet(), fw::Size size = {800, 600})
      : c(std::move(o)), h([this](fw::Ui& ui) { c.View(ui); }, size) {
    h.Step(3);
  }
  State& s() { return c.state(); }
};

TEST(Camera, CommandsAndLimits) {
  Laid l;
  CanvasScene scene;
  scene.Frames = {F("a", 0, 0, 1000, 1000), F("b", 2000, 0, 1000, 1000)};
  l.c.SetScene(scene);
  l.h.Step(2);
  State& s = l.s();
  ASSERT_TRUE(s.vp.Valid());
  // Auto-fit fitted the content; the floor is half that zoom.
  const double fit = s.cam.Zoom;
  EXPECT_NEAR(s.limits().Min, fit / 2, 1e-9);
  EXPECT_EQ(s.limits().Max, 8);

  const Camera before = s.cam;
  l.c.ZoomBy(0);
  l.c.ZoomBy(kNaN);
  l.c.ZoomTo(-1, true);
  EXPECT_EQ(s.cam, before);
  EXPECT_FALSE(s.fly);

  l.c.SetCamera(kNaN, 7, kNaN);
  EXPECT_EQ(s.cam.X, before.X);
  EXPECT_EQ(s.cam.Y, 7);
  EXPECT_EQ(s.cam.Zoom, before.Zoom);
  EXPECT_FALSE(s.autoFit);

  // Two zoom steps compound on the target, whatever the flight shows between.
  l.c.SetCamera(1500, 500, 0.2);
  l.c.ZoomBy(1.25);
  l.h.Step(1, 50);
  l.c.ZoomBy(1.25);
  l.h.Step(40, 16);
  EXPECT_NEAR(s.cam.Zoom, 0.2 * 1.5625, 1e-9);

  EXPECT_FALSE(l.c.FitRow("nobody", true));
}

TEST(Camera, Fits) {
  Laid l;
  CanvasScene scene;
  // A long row (40 frames) and two small frames far below it.
  for (int i = 0; i < 40; i++) scene.Frames.push_back(F("r" + std::to_string(i), i * 150.0, 0));
  scene.Frames.push_back(F("s1", 0, 3000, 10, 10));
  scene.Frames.push_back(F("s2", 20, 3000, 10, 10));
  Journey row;
  row.ID = "row";
  row.Title = "Long";
  for (int i = 0; i < 40; i++) row.Frames.push_back("r" + std::to_string(i));
  scene.Journeys = {row};
  l.c.SetScene(scene);
  l.h.Step(2);
  State& s = l.s();
  // A fitted selection is never shown beyond zoom 2.
  l.c.Select({"s1", "s2"});
  l.c.FitSelection(false);
  EXPECT_EQ(s.cam.Zoom, 2);
  EXPECT_FALSE(s.autoFit);
  // Nothing selected: fit all, auto-fit on again.
  l.c.Select({});
  s.selected.clear();
  s.selOrder.clear();
  l.c.FitSelection(false);
  EXPECT_TRUE(s.autoFit);
  // A row wider than the view: zoom 0.3 at least, its left end 56 points in.
  ASSERT_TRUE(l.c.FitRow("row", false));
  EXPECT_NEAR(s.cam.Zoom, 0.3, 1e-9);
  EXPECT_NEAR(s.sx(0), 56, 1e-9);
  EXPECT_NEAR(s.sy(100), 300, 1e-9);  // not taller than the view: centred
  // A pinch zooms about its point at once.
  s.fly.reset();
  const double wx = s.wx(100);
  EXPECT_TRUE(s.pinch(100, 200, 2));
  EXPECT_NEAR(s.cam.Zoom, 0.6, 1e-9);
  EXPECT_NEAR(s.wx(100), wx, 1e-9);
}

// An owner's footer over the canvas's bottom (a board's tools): the fitted
// content stays above it at every height, down to a short pane, where it
// takes all the room above the footer, and so does the empty state's text.
TEST(Camera, FitsKeepClearOfTheFooter) {
  const double foot = 86;  // a narrow board's tools, 52 up and 34 high
  for (const float height : {600.0f, 300.0f, 224.0f, 190.0f, 164.0f}) {
    SCOPED_TRACE(height);
    Laid l(Quiet(), {360, height});
    l.c.SetFoot(foot);
    CanvasScene scene;
    scene.Frames = {F("a", 0, 0, 390, 844), F("b", 430, 0, 390, 844)};
    l.c.SetScene(scene);
    l.h.Step(3);
    const State& s = l.s();
    EXPECT_GE(s.sy(0), 0);
    EXPECT_LE(s.sy(844), height - foot - 12 + 1e-9);
    EXPECT_GT((s.sy(844) - s.sy(0)), 0.2 * (height - foot));  // not shrunk to a speck
    // Too short for the top margin, the content takes all the room above the footer.
    const double room = height - foot - 12;
    if (room < 112) {
      EXPECT_NEAR(s.sy(844) - s.sy(0), room, 1e-6);
    }
    Laid empty(Quiet(), {360, height});
    empty.c.SetFoot(foot);
    empty.h.Step(2);
    auto title = empty.h.Find("tandrel-empty-title");
    ASSERT_TRUE(title);
    EXPECT_LE(title->bounds.Bottom(), height - foot);
  }
  // With room to spare the content fills it between the top margin and the footer.
  Laid l(Quiet(), {800, 600});
  l.c.SetFoot(foot);
  CanvasScene scene;
  scene.Frames = {F("a", 0, 0, 100, 1000)};
  l.c.SetScene(scene);
  l.h.Step(3);
  EXPECT_NEAR(l.s().sy(0), 56, 1e-9);
  EXPECT_NEAR(l.s().sy(1000), 600 - foot - 12, 1e-9);
}

TEST(Camera, ZoomFloor) {
  // The floor is half the fit-all zoom, never above 1; the ceiling is 8.
  struct Case {
    double contentW, floor;
  };
  // The view is 800 wide with 56-point margins: 688 points for the content.
  for (const Case& k : std::vector<Case>{{6880, 0.05}, {688.0 / 3, 1}}) {
    SCOPED_TRACE(k.contentW);
    Laid l;
    CanvasScene scene;
    scene.Frames = {F("a", 0, 0, k.contentW, 1)};
    l.c.SetScene(scene);
    l.h.Step(2);
    EXPECT_NEAR(l.s().limits().Min, k.floor, 1e-9);
    EXPECT_EQ(l.s().limits().Max, 8);
  }
}

TEST(Camera, FitBeforeLayoutWaits) {
  Canvas c(Quiet());
  CanvasScene scene;
  scene.Frames = {F("a", 0, 0), F("b", 400, 0)};
  c.SetScene(scene);
  c.FitAll(true);
  EXPECT_TRUE(c.state().autoFit);
  fw::testing::Harness h([&](fw::Ui& ui) { c.View(ui); }, {800, 600});
  // The first build (made with the harness) only lays the root out; the next ones fit.
  EXPECT_EQ(c.state().viewBuilt, 1u);
  EXPECT_EQ(h.tree().Find("tandrel-world"), nullptr);
  EXPECT_TRUE(h.tree().WantsAnimation());
  h.Step(2);
  EXPECT_NE(h.tree().Find("tandrel-world"), nullptr);
  EXPECT_NEAR(c.Camera().X, 250, 1e-9);
}

TEST(Scene, IntakeAbsorbsBadInput) {
  Canvas c(Quiet());
  State& s = c.state();
  CanvasScene scene;
  scene.Frames = {F("a", 0, 0), F("b", 200, 0), F("a", 999, 999), F("n", kNaN, 0),
                  F("i", std::numeric_limits<double>::infinity(), 0)};
  scene.Edges = {E("a", "b"), E("a", "b"), E("b", "a"), E("a", "a"), E("a", "ghost")};
  Journey j;
  j.ID = "j";
  j.Title = "Sign in";
  j.Frames = {"ghost", "a", "nope"};
  j.Proof = "proof";
  j.Device = "phone";
  Journey k;
  k.ID = "k";
  k.Frames = {"a", "b"};
  scene.Journeys = {j, k};
  scene.Selected = std::vector<std::string>{"ghost", "b", "b"};
  c.SetScene(scene);

  ASSERT_EQ(s.frames.size(), 4u);
  EXPECT_EQ(s.frames[0].Rect.X, 0);  // the first of duplicate ids wins
  EXPECT_EQ(s.frames[2].Rect, Rect{});  // non-finite rectangles are zeroed
  EXPECT_EQ(s.frames[3].Rect, Rect{});
  ASSERT_EQ(s.edges.size(), 4u);
  struct Lane {
    int edge;
    double lane;
  };
  for (const Lane& l : std::vector<Lane>{{0, -34}, {1, 0}, {2, 34}, {3, 0}}) {
    SCOPED_TRACE(l.edge);
    EXPECT_EQ(s.edges[l.edge].lane, l.lane);
  }
  EXPECT_EQ(s.edgesOf[0], (std::vector<int32_t>{0, 1, 2, 3}));
  EXPECT_EQ(s.journeys[0].count, 1);
  EXPECT_EQ(s.journeys[0].steps, (std::vector<int32_t>{-1, 0, -1}));
  EXPECT_EQ(s.journeys[0].stepsText, "1 step");
  EXPECT_EQ(s.journeys[0].detail, "1 step · proof · phone");
  EXPECT_EQ(s.journeys[1].detail, "2 steps");
  EXPECT_EQ(c.Selected(), (std::vector<std::string>{"b"}));
  // The step follows the given selection: the first journey listing b.
  ASSERT_TRUE(c.CurrentStep());
  EXPECT_EQ(*c.CurrentStep(), (Step{"k", 1, "b"}));
}

TEST(Scene, EightThousandFrames) {
  Laid l;
  CanvasScene scene;
  for (int i = 0; i < 8000; i++) scene.Frames.push_back(F("f" + std::to_string(i), (i % 100) * 120.0, (i / 100) * 240.0));
  Journey j;
  j.ID = "j";
  j.Title = "Everything";
  for (int i = 0; i < 8000; i += 7) j.Frames.push_back("f" + std::to_string(i));
  scene.Journeys = {j};
  scene.Selected = std::vector<std::string>{"f7999", "nope"};
  l.c.SetScene(scene);
  l.h.Step(3);
  State& s = l.s();
  EXPECT_EQ(s.frames.size(), 8000u);
  EXPECT_EQ(l.c.Selected(), std::vector<std::string>{"f7999"});
  EXPECT_EQ(s.content, (Rect{0, 0, 99 * 120.0 + 100, 79 * 240.0 + 200}));
  EXPECT_EQ(s.visible.size(), 8000u);  // fitted: all in view
}

// Outside text is kept as stored, for the framework to draw its marks once.
TEST(Scene, OutsideTextIsKeptAsStored) {
  Canvas c(Quiet());
  CanvasScene scene;
  scene.Frames = {F("a", 0, 0)};
  scene.Frames[0].Title = "Pay\u202Enow";
  c.SetScene(scene);
  EXPECT_EQ(c.state().frames[0].Title, "Pay\u202Enow");
}

TEST(Scene, SelectionCarriesOver) {
  Canvas c(Quiet());
  std::vector<std::vector<std::string>> told;
  c.state().opts.OnSelect = [&](const std::vector<std::string>& ids) { told.push_back(ids); };
  CanvasScene scene;
  scene.Frames = {F("a", 0, 0), F("b", 200, 0), F("c", 400, 0)};
  scene.Selected = std::vector<std::string>{"a", "b", "c"};
  c.SetScene(scene);
  EXPECT_TRUE(told.empty());

  scene.Selected.reset();
  c.SetScene(scene);  // nothing vanished: no call
  EXPECT_TRUE(told.empty());

  scene.Frames = {F("b", 200, 0)};
  c.SetScene(scene);
  ASSERT_EQ(told.size(), 1u);
  EXPECT_EQ(told[0], (std::vector<std::string>{"b"}));

  scene.Frames = {F("b2", 200, 0)};
  scene.IDChanges = {{"b", "b2"}};
  c.SetScene(scene);
  EXPECT_EQ(c.Selected(), (std::vector<std::string>{"b2"}));
  EXPECT_EQ(told.size(), 1u);
}

TEST(Scene, EmptySceneEndsCommentMode) {
  Canvas c(Quiet());
  CanvasScene scene;
  scene.Frames = {F("a", 0, 0)};
  c.SetScene(scene);
  c.SetCommentMode(true);
  EXPECT_TRUE(c.CommentMode());
  c.SetScene({});
  EXPECT_FALSE(c.CommentMode());
  c.SetNoComments(true);
  c.SetScene(scene);
  c.SetCommentMode(true);
  EXPECT_FALSE(c.CommentMode());
}

TEST(Scene, DragCarriesOver) {
  Laid l;
  std::vector<std::string> moved;
  l.s().opts.OnFrameMoved = [&](const std::string& id, const Rect&) { moved.push_back(id); };
  CanvasScene scene;
  scene.Frames = {F("a", 0, 0), F("b", 300, 0)};
  l.c.SetScene(scene);
  l.h.Step(2);
  l.c.SetCamera(200, 100, 1);
  l.h.Step(1);
  auto [ok, r] = l.c.FrameOnScreen("b");
  const fw::Point at{static_cast<float>(r.X + 10), static_cast<float>(r.Y + 10)};
  l.h.Pointer({fw::PointerEvent::Down, at});
  l.h.Pointer({fw::PointerEvent::Move, {at.x + 40, at.y}});
  // A new scene arrives mid-drag, b now listed first: its dragged place stands.
  scene.Frames = {F("b", 300, 0), F("a", 0, 0)};
  l.c.SetScene(scene);
  EXPECT_EQ(l.s().frames[0].Rect.X, 340);
  l.h.Pointer({fw::PointerEvent::Move, {at.x + 50, at.y}});
  l.h.Pointer({fw::PointerEvent::Up, {at.x + 50, at.y}});
  EXPECT_EQ(moved, std::vector<std::string>{"b"});
  EXPECT_EQ(l.s().frames[0].Rect.X, 350);
}

// The passes over the frames read each one's place, card, dim, badge,
// hotspot and ring flags, picture and what its element says from copies
// beside the frames: over
// seeded scenes (reordered, moved, cards, dimmed, badged and ringed frames
// among them), rings set by each of the three setters, drags of one or
// several frames and scenes arriving mid-drag, the copy is the frames' own,
// and the frames in view are those whose places meet the view.
TEST(Scene, PlacesKeptBesideTheFramesFollowScenesAndDrags) {
  std::mt19937 rng(4093);
  auto uni = [&](double a, double b) { return std::uniform_real_distribution<double>(a, b)(rng); };
  auto pick = [&](int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng); };
  Laid l;
  State& s = l.s();
  auto scene = [&] {
    CanvasScene sc;
    for (int i = 0; i < 24; i++) {
      Frame f = F("f" + std::to_string(i), (i % 6) * 130.0 + uni(-20, 20), (i / 6) * 260.0 + uni(-20, 20));
      if (pick(6) == 0) f.Card = Card{"card"};
      f.Dim = pick(5) == 0;
      if (pick(4) == 0) f.Badge = "1 note";
      if (pick(4) == 0) f.Hot = {Hot{}};
      if (pick(4) == 0) f.Ring.Parts = {RingPart{{1, 0, 0, 1}, 1}};
      f.Image.Hash = "h" + std::to_string(pick(30));
      sc.Frames.push_back(std::move(f));
    }
    std::shuffle(sc.Frames.begin(), sc.Frames.end(), rng);
    return sc;
  };
  auto inStep = [&] {
    ASSERT_EQ(s.places.size(), s.frames.size());
    ASSERT_EQ(s.elementSays.size(), s.frames.size());
    for (size_t i = 0; i < s.frames.size(); i++) {
      SCOPED_TRACE(s.frames[i].ID);
      const frameState& f = s.frames[i];
      const State::framePlace& p = s.places[i];
      EXPECT_EQ(p.rect, f.Rect);
      EXPECT_EQ(p.img, f.img);
      EXPECT_EQ(p.card, f.Card.has_value());
      EXPECT_EQ(p.dim, f.Dim);
      EXPECT_EQ(p.badge, !f.Badge.empty());
      EXPECT_EQ(p.hot, !f.Hot.empty());
      EXPECT_EQ(p.ring, !f.Ring.Parts.empty());
      const State::frameSays& says = s.elementSays[i];
      EXPECT_EQ(says.key.text(), f.key);
      EXPECT_EQ(says.key.hash(), fw::Key(f.key).hash());
      EXPECT_EQ(says.access, f.access);
      EXPECT_EQ(says.badge, f.Badge);
    }
    l.h.Step(1);
    // The view and 60 points about it.
    const Camera c = s.cam;
    const double m = 60 / c.Zoom, left = c.X - s.vp.W / (2 * c.Zoom) - m, right = left + s.vp.W / c.Zoom + 2 * m;
    const double top = c.Y - s.vp.H / (2 * c.Zoom) - m, bottom = top + s.vp.H / c.Zoom + 2 * m;
    std::vector<int32_t> want;
    for (int i = 0; i < static_cast<int>(s.frames.size()); i++) {
      const Rect& r = s.frames[i].Rect;
      if (right > r.X && left < r.Right() && bottom > r.Y && top < r.Bottom()) want.push_back(i);
    }
    EXPECT_EQ(s.visible, want);
  };
  l.c.SetScene(scene());
  l.h.Step(2);
  bool down = false;
  fw::Point at{};
  const Ring some{{RingPart{{0, 1, 0, 1}, 2}}, "tip"}, none{};
  auto ringed = [&] { return pick(2) ? &some : &none; };
  for (int step = 0; step < 120; step++) {
    SCOPED_TRACE(step);
    switch (pick(8)) {
      case 0:
        l.c.SetScene(scene());
        break;
      case 5: {
        std::map<std::string, Ring> rings;
        for (int k = pick(6); k > 0; k--) rings["f" + std::to_string(pick(24))] = *ringed();
        l.c.SetRings(rings);
        break;
      }
      case 6: {
        std::vector<std::string> ids;
        for (int k = pick(6); k > 0; k--) ids.push_back("f" + std::to_string(pick(24)));
        std::vector<std::pair<std::string_view, const Ring*>> rings;
        for (const std::string& id : ids) rings.push_back({id, ringed()});
        l.c.MarkRings(rings);
        break;
      }
      case 7: {
        std::vector<std::pair<int, const Ring*>> rings;
        for (int k = pick(6); k > 0; k--) rings.push_back({pick(26) - 1, ringed()});
        l.c.MarkRingsAt(rings);
        break;
      }
      case 1:
        l.c.SetCamera(uni(100, 700), uni(100, 900), uni(0.3, 1.2));
        break;
      case 2: {  // a press on a frame in view, with or without others selected
        if (down || s.visible.empty()) break;
        const std::string id = s.frames[s.visible[pick(static_cast<int>(s.visible.size()))]].ID;
        const auto [ok, r] = l.c.FrameOnScreen(id);
        if (!ok) break;
        std::vector<std::string> sel{id};
        if (pick(2)) sel.push_back(s.frames[pick(static_cast<int>(s.frames.size()))].ID);
        l.c.Select(sel);
        l.h.Step(1);
        at = {static_cast<float>(r.X + r.W / 2), static_cast<float>(r.Y + r.H / 2)};
        l.h.Pointer({fw::PointerEvent::Down, at});
        down = true;
        break;
      }
      case 3:
        if (!down) break;
        at = {at.x + static_cast<float>(uni(-40, 40)), at.y + static_cast<float>(uni(-40, 40))};
        l.h.Pointer({fw::PointerEvent::Move, at});
        break;
      default:
        if (!down) break;
        l.h.Pointer({fw::PointerEvent::Up, at});
        down = false;
        break;
    }
    inStep();
  }
}

TEST(Scene, KeepsTheViewedFrameStill) {
  Laid l;
  CanvasScene scene;
  scene.Frames = {F("a", 0, 0), F("b", 300, 0)};
  l.c.SetScene(scene);
  l.h.Step(2);
  l.c.SetCamera(50, 100, 1);
  scene.Frames = {F("a", 40, 10), F("b", 340, 0)};
  l.c.SetScene(scene);
  EXPECT_EQ(l.c.Camera(), (Camera{90, 110, 1}));
}

TEST(Layout, RowsAndSections) {
  Canvas c(Quiet());
  State& s = c.state();
  CanvasScene scene;
  scene.Frames = {F("a", 0, 10), F("b", 200, 10), F("c", 0, 400), F("d", 200, 400)};
  scene.Sections = {{"S", {-10, 0, 500, 300}}, {"T", {-10, 380, 500, 300}}};
  auto J = [](std::string id, std::string title, std::vector<std::string> fr) {
    Journey j;
    j.ID = std::move(id);
    j.Title = std::move(title);
    j.Frames = std::move(fr);
    return j;
  };
  // "first" owns a and b; "again" lists only a and b too, so it is shared.
  scene.Journeys = {J("first", "First", {"a", "b"}), J("again", "Again", {"b", "a"}), J("c1", "C one", {"c"}),
                    J("d1", "D one", {"d"})};
  c.SetScene(scene);
  EXPECT_EQ(s.frames[0].row, 0);
  EXPECT_EQ(s.frames[1].row, 0);
  EXPECT_TRUE(s.journeys[1].shared);
  EXPECT_EQ(s.journeys[1].own, s.journeys[1].box);
  // One titled unshared row in S (the shared one does not count); two in T.
  EXPECT_EQ(s.sections[0].row, 0);
  EXPECT_EQ(s.sections[1].row, -1);
  // The first row starts 10 below its section's top with nothing between.
  EXPECT_EQ(s.journeys[0].room, 10);
  // Shared rows count among the tops too (their titles are skipped later).
  EXPECT_EQ(s.sections[0].tops, (std::vector<int32_t>{0, 1}));
  EXPECT_EQ(s.frames[0].rowRoom, 10);
  // Sections on one shelf; nothing above S.
  EXPECT_EQ(s.sections[0].room, kInf);
  EXPECT_EQ(s.sections[1].room, 80);
  EXPECT_EQ(s.content, (Rect{-10, 0, 500, 680}));
}

TEST(Layout, RoomsAndShelves) {
  Canvas c(Quiet());
  State& s = c.state();
  CanvasScene scene;
  // Row r's top is at 100; frame x ends 0.5 below it, above and beside r's frame.
  scene.Frames = {F("r", 0, 100), F("x", 50, 0, 100, 100.5)};
  Journey j;
  j.ID = "r";
  j.Title = "Row";
  j.Frames = {"r"};
  scene.Journeys = {j};
  // Two sections on one shelf at y 500; one has a section 40 above it.
  scene.Sections = {{"A", {0, 500, 100, 100}}, {"B", {300, 500, 100, 100}}, {"Up", {0, 360, 100, 100}}};
  c.SetScene(scene);
  EXPECT_NEAR(s.journeys[0].room, -0.5, 1e-12);
  EXPECT_EQ(s.sections[0].room, 40);
  EXPECT_EQ(s.sections[1].room, 40);
  EXPECT_EQ(s.sections[2].room, kInf);
}

TEST(Layout, HeadsAndHeadroom) {
  Canvas c(Quiet());
  State& s = c.state();
  CanvasScene scene;
  scene.Frames = {F("h", 0, 20, 100, 200), F("low", 200, 300, 100, 200)};
  scene.Frames[0].Title = "Home";
  scene.Frames[1].Title = "Deep";
  scene.Sections = {{"S", {0, 0, 400, 600}}};
  c.SetScene(scene);
  EXPECT_EQ(s.sections[0].heads, (std::vector<int32_t>{0}));
  s.cam.Zoom = 1;
  EXPECT_EQ(s.headroom(0, 1), 11);  // 31 − 20
  // Frames under 16 points wide do not raise the title.
  s.cam.Zoom = 0.1;
  EXPECT_EQ(s.headroom(0, 0.1), 0);
}

// Row titles at a section's top raise its title above them, never into the
// last 18 points below what sits above the section.
TEST(Layout, HeadroomOverTopRows) {
  struct Case {
    std::string name;
    double rowY, rowW, zoom;
    bool above, shared, current;
    double want;
  };
  for (const Case& k : std::vector<Case>{
           // Room 20: a 12-point name with its baseline 9.36 above reaches 18.
           {"title in 20 points", 20, 200, 1, false, false, false, 6},
           {"held under the section above", 20, 200, 1, true, false, false, 2},
           {"shared row", 20, 200, 1, false, true, false, 0},
           {"shared row of the current journey", 20, 200, 1, false, true, true, 6},
           {"row under 60 points wide", 20, 50, 1, false, false, false, 0},
           {"no title fits in 10 points", 20, 200, 0.5, false, false, false, 0},
       }) {
    SCOPED_TRACE(k.name);
    Canvas c(Quiet());
    State& s = c.state();
    CanvasScene scene;
    scene.Frames = {F("r", 0, k.rowY, k.rowW, 200)};
    scene.Sections = {{"S", {0, 0, 400, 600}}};
    if (k.above) scene.Sections.push_back({"Up", {0, -40, 400, 20}});
    Journey first, row;
    first.ID = "first";
    first.Frames = {"r"};
    row.ID = "row";
    row.Title = "Checkout";
    row.Frames = {"r"};
    scene.Journeys = {row};
    if (k.shared) scene.Journeys = {first, row};
    c.SetScene(scene);
    const int j = k.shared ? 1 : 0;
    ASSERT_EQ(s.sections[0].tops, std::vector<int32_t>{j});
    if (k.current) s.cur = {j, 0};
    s.cam.Zoom = k.zoom;
    EXPECT_NEAR(s.headroom(0, k.zoom), k.want, 1e-5);
  }
}

TEST(Palette, RolesAndText) {
  EXPECT_EQ(lightPalette().canvas, hexColor("#F7F7F8"));
  EXPECT_EQ(darkPalette().spotlightScrim, hexColor("#080A0EB8"));
  EXPECT_NE(lightPalette(), darkPalette());
  struct Case {
    const char* fill;
    const char* text;
  };
  for (const Case& c : std::vector<Case>{{"#FFFF00", "#14161A"}, {"#4C8DFF", "#FFFFFF"}, {"#E8BE6E", "#14161A"}}) {
    SCOPED_TRACE(c.fill);
    EXPECT_EQ(contrastOn(hexColor(c.fill)), hexColor(c.text));
  }
  const auto px = arrowheadPixels();
  auto at = [&](int x, int y) { return px[(y * 56 + x) * 4 + 3]; };
  EXPECT_GE(at(0, 24), 250);
  EXPECT_EQ(at(55, 0), 0);
  int reach24 = 0, reach10 = 0;
  for (int x = 0; x < 56; x++) {
    if (at(x, 24) > 0) reach24 = x;
    if (at(x, 10) > 0) reach10 = x;
  }
  EXPECT_GT(reach24, reach10);
}

TEST(Palette, Ellipsize) {
  // Ten points a code point.
  const Measure m = [](std::string_view t) {
    int n = 0;
    for (unsigned char ch : t) n += (ch & 0xC0) != 0x80;
    return n * 10.0;
  };
  struct Case {
    const char* name;
    std::string_view text;
    double width;
    int min;
    std::string ellipsized, cut;
  };
  for (const Case& c : std::vector<Case>{
           {"fits", "Sign in", 70, 1, "Sign in", "Sign in"},
           {"nothing fits", "Sign in", 15, 3, "", ""},
           {"trailing spaces go", "ab   cdefgh", 60, 1, "ab…", "ab…"},
           {"a cut after a space ends a word", "Open the settings", 100, 1, "Open the…", "Open the…"},
           {"inside a word backs up", "Open the settings", 110, 1, "Open the s…", "Open the…"},
           {"further inside", "Open the settings", 130, 1, "Open the set…", "Open the…"},
           {"one long word", "Preferences", 60, 1, "Prefe…", "Prefe…"},
       }) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ellipsize(m, c.min, c.width, c.text).first, c.ellipsized);
    EXPECT_EQ(cutAtWord(m, c.min, c.width, c.text).first, c.cut);
  }
}

// Snapping gives what std::round gives, bit for bit (the sign of zero too):
// halves either way, the largest double under a half, whole numbers past
// 2^52, infinities and NaN, then seeded values of every size at the scales
// a window has.
TEST(Palette, SnapToPixelsRoundsAsStdRound) {
  auto same = [](double v, double scale) {
    const double got = snapToPixels(v, scale), want = std::round(v * scale) / scale;
    SCOPED_TRACE(::testing::Message() << v << " at " << scale);
    if (std::isnan(want)) {
      EXPECT_TRUE(std::isnan(got));
      return;
    }
    EXPECT_EQ(got, want);
    EXPECT_EQ(std::signbit(got), std::signbit(want));
  };
  const double inf = std::numeric_limits<double>::infinity();
  for (double v : {0.0, -0.0, 0.5, -0.5, 1.5, -1.5, 2.5, -2.5, 0.49999999999999994, -0.49999999999999994, 0.3, -0.3,
                   -1e-300, 0x1p52, -0x1p52, 0x1p52 + 1, 0x1p52 - 0.5, -(0x1p52 - 0.5), 0x1p53 + 2, 1e300, inf, -inf,
                   std::nan("")})
    for (double scale : {1.0, 2.0, 1.5})
      same(v, scale);
  std::mt19937_64 rng(907);
  std::uniform_real_distribution<double> mantissa(-1, 1);
  std::uniform_int_distribution<int> exponent(-20, 60);
  for (int k = 0; k < 20000; k++)
    for (double scale : {1.0, 1.25, 2.0, 3.0})
      same(std::ldexp(mantissa(rng), exponent(rng)), scale);
}

// A row of journeys for the stepping tests: j1 = a, b, c; d stands alone
// with an arrow from c to d and from d to a.
CanvasScene Steps() {
  CanvasScene scene;
  scene.Frames = {F("a", 0, 0), F("b", 200, 0), F("c", 400, 0), F("d", 600, 0)};
  Journey j;
  j.ID = "j1";
  j.Title = "Checkout";
  j.Frames = {"a", "ghost", "b", "c"};
  scene.Journeys = {j};
  scene.Edges = {E("c", "d"), E("d", "a")};
  return scene;
}

TEST(Select, Stepping) {
  Laid l;
  std::vector<Step> steps;
  std::vector<std::string> notices;
  l.s().opts.OnStep = [&](const Step& s) { steps.push_back(s); };
  l.s().opts.OnNotice = [&](const std::string& t) { notices.push_back(t); };
  l.c.SetScene(Steps());
  l.h.Step(2);
  State& s = l.s();

  struct Case {
    std::string_view name;
    std::vector<std::string> select;
    int delta;
    std::string frame;  // "" : no move
  };
  for (const Case& c : std::vector<Case>{
           {"from nothing: the first resolved step", {}, 1, "a"},
           {"unknown steps are skipped", {"a"}, 1, "b"},
           {"two steps back", {"c"}, -2, "a"},
           {"off the end", {"c"}, 1, ""},
           {"a frame on no journey follows its outgoing arrow", {"d"}, 1, "a"},
           {"and its incoming one backwards", {"d"}, -1, "c"},
       }) {
    SCOPED_TRACE(c.name);
    s.setSelection({});
    std::vector<int32_t> idx;
    for (const auto& id : c.select) idx.push_back(s.index[id]);
    if (!idx.empty()) s.setSelection(idx);
    const bool moved = s.step(c.delta, false);
    EXPECT_EQ(moved, !c.frame.empty());
    if (moved) {
      EXPECT_EQ(l.c.Selected(), std::vector<std::string>{c.frame});
    }
  }
  EXPECT_EQ(steps.front(), (Step{"j1", 0, "a"}));

  s.setSelection({s.index["c"]});
  EXPECT_TRUE(s.stepKey(1, false));
  EXPECT_EQ(notices, std::vector<std::string>{"End of journey"});
  EXPECT_TRUE(s.pulse);
  s.journeys[0].SideBySide = true;
  EXPECT_TRUE(s.stepKey(1, false));
  EXPECT_EQ(notices.size(), 1u);
}

TEST(Select, PlacesOnJourneys) {
  Canvas c(Quiet());
  State& s = c.state();
  CanvasScene scene;
  scene.Frames = {F("a", 0, 0), F("b", 200, 0)};
  Journey one, two;
  one.ID = "one";
  one.Frames = {"b"};
  two.ID = "two";
  two.Frames = {"a", "b", "a", "a", "b"};
  scene.Journeys = {one, two};
  c.SetScene(scene);
  // A click resolves to the first journey listing the frame.
  s.setSelection({1});
  EXPECT_EQ(s.cur, (stepPos{0, 0}));
  // The owner's selection prefers the occurrence nearest the current index.
  s.cur = {1, 3};
  c.Select({"b"});
  EXPECT_EQ(s.cur, (stepPos{1, 4}));
  s.cur = {1, 2};
  c.Select({"b"});
  EXPECT_EQ(s.cur, (stepPos{1, 1}));
}

TEST(Select, Marquee) {
  Canvas c(Quiet());
  State& s = c.state();
  CanvasScene scene;
  scene.Frames = {F("a", 0, 0), F("b", 200, 0), F("c", 400, 0)};
  c.SetScene(scene);
  int told = 0;
  s.opts.OnSelect = [&](const std::vector<std::string>&) { told++; };
  s.setSelection({2});
  told = 0;
  EXPECT_EQ(s.touchedBy({50, 50, 400, 10}), (std::vector<int32_t>{0, 1}));
  EXPECT_TRUE(s.touchedBy({1000, 0, 10, 10}).empty());
  EXPECT_TRUE(s.touchedBy({100, 0, 100, 10}).empty());  // touching only
}

TEST(Select, FrameCamera) {
  Laid l;
  l.c.SetScene(Steps());
  l.h.Step(2);
  State& s = l.s();
  // A frame at the preferred zoom 2; a wide one at its 78 % fit.
  const Camera small = s.frameCameraAt({0, 0, 200, 200}, 2);
  EXPECT_EQ(small.Zoom, 2);
  const Camera wide = s.frameCameraAt({0, 0, 1000, 100}, 2);
  EXPECT_NEAR(wide.Zoom, 0.78 * 800 / 1000, 1e-9);
  // Under 60 % of the fit at the preferred zoom: shown at the fit.
  EXPECT_NEAR(s.frameCameraAt({0, 0, 200, 200}, 1).Zoom, 0.78 * 600 / 200, 1e-9);
  EXPECT_NEAR(s.frameCameraAt({0, 0, 100, 100}, 2).Zoom, 0.78 * 600 / 100, 1e-9);
  // Taller than the view at zoom 2: zoom 2 kept, top 57 points down.
  const Rect tall{0, 0, 100, 400};
  const Camera t = s.frameCameraAt(tall, 2);
  EXPECT_EQ(t.Zoom, 2);
  EXPECT_NEAR(600 / 2 + (tall.Y - t.Y) * t.Zoom, 57, 1e-9);
}

TEST(Input, ClicksDragsAndKeys) {
  Laid l;
  State& s = l.s();
  std::vector<std::pair<std::string, Rect>> moved;
  std::vector<std::vector<std::string>> selections;
  s.opts.OnFrameMoved = [&](const std::string& id, const Rect& r) { moved.push_back({id, r}); };
  s.opts.OnSelect = [&](const std::vector<std::string>& ids) { selections.push_back(ids); };
  CanvasScene scene;
  scene.Frames = {F("a", 0, 0), F("b", 200, 0), F("c", 400, 0), F("d", 600, 0)};
  l.c.SetScene(scene);
  l.h.Step(2);
  l.c.SetCamera(350, 100, 1);  // a's left edge at 50, top at 200
  l.h.Step(1);
  auto at = [&](const std::string& id) {
    auto [ok, r] = l.c.FrameOnScreen(id);
    return fw::Point{static_cast<float>(r.X + r.W / 2), static_cast<float>(r.Y + r.H / 2)};
  };
  auto press = [&](fw::Point p, int mods = 0) {
    l.h.Pointer({fw::PointerEvent::Down, p, 1, 1, mods});
  };
  auto move = [&](fw::Point p) { l.h.Pointer({fw::PointerEvent::Move, p}); };
  auto release = [&](fw::Point p) { l.h.Pointer({fw::PointerEvent::Up, p}); };

  // 2.9 points is a click, 3 a drag.
  fw::Point a = at("a");
  press(a);
  move({a.x + 2.9f, a.y});
  release({a.x + 2.9f, a.y});
  EXPECT_EQ(l.c.Selected(), std::vector<std::string>{"a"});
  EXPECT_TRUE(moved.empty());
  press(a);
  move({a.x + 3, a.y});
  release({a.x + 3, a.y});
  ASSERT_EQ(moved.size(), 1u);
  EXPECT_EQ(moved[0].second.X, 3);

  // Moving one of three selected frames reports all three after release, pressed first.
  l.c.Select({"a", "c", "b"});
  moved.clear();
  fw::Point b = at("b");
  press(b);
  move({b.x + 10, b.y + 5});
  move({b.x + 20, b.y + 10});
  EXPECT_TRUE(moved.empty());
  release({b.x + 20, b.y + 10});
  ASSERT_EQ(moved.size(), 3u);
  EXPECT_EQ(moved[0].first, "b");
  EXPECT_EQ(moved[1].first, "a");
  EXPECT_EQ(moved[2].first, "c");
  EXPECT_EQ(moved[0].second.X, 220);

  // A cancelled pointer puts them back.
  const Rect before = s.frames[s.index["c"]].Rect;
  fw::Point c = at("c");
  press(c);
  move({c.x + 30, c.y});
  EXPECT_NE(s.frames[s.index["c"]].Rect, before);
  l.h.Pointer({fw::PointerEvent::Cancel, {c.x + 30, c.y}});
  EXPECT_EQ(s.frames[s.index["c"]].Rect, before);
  EXPECT_EQ(moved.size(), 3u);

  // Shift-click toggles.
  selections.clear();
  l.c.Select({"a"});
  fw::Point d = at("d");
  press(d, fw::kShift);
  release(d);
  EXPECT_EQ(l.c.Selected(), (std::vector<std::string>{"a", "d"}));
  press(at("a"), fw::kShift);
  release(at("a"));
  EXPECT_EQ(l.c.Selected(), (std::vector<std::string>{"d"}));
  EXPECT_EQ(selections.size(), 2u);

  // Shift-drag on empty map: a marquee that only adds.
  const fw::Point empty{5, 5};
  press(empty, fw::kShift);
  move({790, 590});
  EXPECT_EQ(s.drag.kind, kMarquee);
  release({790, 590});
  EXPECT_EQ(l.c.Selected(), (std::vector<std::string>{"d", "a", "b", "c"}));

  // A click on empty map clears the selection; Escape then has nothing to do.
  press(empty);
  release(empty);
  EXPECT_TRUE(l.c.Selected().empty());
  ASSERT_TRUE(l.h.FocusKey("tandrel-canvas").has_value());
  auto esc = l.h.Key("Escape");
  ASSERT_TRUE(esc.has_value());
  EXPECT_EQ(esc->key, "");
  l.c.Select({"a"});
  esc = l.h.Key("Escape");
  EXPECT_EQ(esc->key, "tandrel-canvas");
  EXPECT_TRUE(l.c.Selected().empty());
}

TEST(Input, Wheel) {
  Laid l;
  CanvasScene scene;
  scene.Frames = {F("a", 0, 0), F("b", 200, 0)};
  l.c.SetScene(scene);
  l.h.Step(2);
  State& s = l.s();
  struct Case {
    std::string_view name;
    fw::WheelEvent e;
    double zoom;    // factor
    double dx, dy;  // pan in points
  };
  for (const Case& c : std::vector<Case>{
           {"Ctrl notch in", {{400, 300}, 0, -40, false, false, fw::kCtrl}, 1.25, 0, 0},
           {"Ctrl notch out", {{400, 300}, 0, 40, false, false, fw::kCtrl}, 0.8, 0, 0},
           {"Ctrl precise", {{400, 300}, 0, -40, true, false, fw::kCtrl}, std::exp(0.3), 0, 0},
           {"plain pans", {{400, 300}, 3, 40, false, false, 0}, 1, 3, 40},
           {"Shift notch pans sideways", {{400, 300}, 0, 40, false, false, fw::kShift}, 1, 40, 0},
           {"Shift precise keeps its axes", {{400, 300}, 0, 40, true, false, fw::kShift}, 1, 0, 40},
       }) {
    SCOPED_TRACE(c.name);
    s.cam = {100, 100, 2};
    s.fly.reset();
    EXPECT_TRUE(s.onWheel(c.e));
    EXPECT_NEAR(s.cam.Zoom, 2 * c.zoom, 1e-9);
    EXPECT_NEAR(s.cam.X, 100 + c.dx / 2, 1e-9);
    EXPECT_NEAR(s.cam.Y, 100 + c.dy / 2, 1e-9);
  }
  // A momentum scroll during a flight is ignored.
  s.cam = {100, 100, 1};
  s.startFlight(0, {500, 500, 1});
  EXPECT_TRUE(s.onWheel({{400, 300}, 0, 40, true, true, 0}));
  EXPECT_TRUE(s.fly);
  EXPECT_EQ(s.cam, (Camera{100, 100, 1}));
}

TEST(View, EmptyState) {
  Options o = Quiet();
  o.EmptyTitle = "No screens yet";
  o.EmptyText = "Record a flow to see it here.";
  o.EmptyAction = "Record";
  int clicked = 0;
  o.OnEmptyAction = [&] { clicked++; };
  Laid l(o);
  EXPECT_TRUE(l.h.Find("tandrel-empty-title"));
  EXPECT_TRUE(l.h.Find("tandrel-empty-text"));
  EXPECT_TRUE(l.h.Find("tandrel-empty-action"));
  l.c.SetEmptyText("No screen matches");
  l.h.Step(1);
  EXPECT_FALSE(l.h.Find("tandrel-empty-title"));
  EXPECT_FALSE(l.h.Find("tandrel-empty-action"));
  EXPECT_EQ(l.h.Find("tandrel-empty-text")->text, "No screen matches");
  l.c.SetEmptyText("");
  l.h.Step(1);
  EXPECT_TRUE(l.h.Find("tandrel-empty-title"));
}

// A filter of thousands of characters that matches nothing: its empty text
// keeps inside the canvas, cut with "…", at any height of the pane.
TEST(View, ALongEmptyTextStaysInsideTheCanvas) {
  std::string filter;
  while (filter.size() < 3000) filter += "checkout gift card ";
  for (const float height : {600.0f, 300.0f, 120.0f}) {
    SCOPED_TRACE(height);
    Canvas c(Quiet());
    fw::testing::Harness h([&](fw::Ui& ui) { c.View(ui); }, fw::Size{800, height});
    h.Step(3);
    c.SetEmptyText("No journey matches “" + filter + "”");
    h.Step(2);
    auto text = h.Find("tandrel-empty-text"), canvas = h.Find("tandrel-canvas");
    ASSERT_TRUE(text && canvas);
    EXPECT_GE(text->bounds.y, canvas->bounds.y);
    EXPECT_LE(text->bounds.Bottom(), canvas->bounds.Bottom());
    EXPECT_LE(text->bounds.w, 440);
    c.Close();
  }
}

// An empty canvas too narrow for its two actions side by side puts the
// second under the first: both whole inside the canvas, at any width.
TEST(View, TheEmptyActionsStayWholeInANarrowCanvas) {
  for (const float width : {800.0f, 200.0f, 160.0f, 140.0f}) {
    SCOPED_TRACE(width);
    Canvas c(Quiet());
    fw::testing::Harness h([&](fw::Ui& ui) { c.View(ui); }, fw::Size{width, 500});
    h.Step(3);
    c.SetEmpty("No journeys yet", "Capture records the app", "Capture…", [] {}, "Open Plan", [] {});
    h.Step(2);
    auto canvas = h.Find("tandrel-canvas");
    ASSERT_TRUE(canvas);
    for (const char* key : {"tandrel-empty-action", "tandrel-empty-secondary"}) {
      SCOPED_TRACE(key);
      auto way = h.Find(key);
      ASSERT_TRUE(way);
      EXPECT_GE(way->bounds.x, canvas->bounds.x);
      EXPECT_LE(way->bounds.Right(), canvas->bounds.Right());
    }
    c.Close();
  }
}

// The canvas takes the look the window's theme carries (the person's
// appearance), whatever the desktop's own flag says.
TEST(View, TheChosenAppearanceIsTheCanvasLook) {
  struct Case {
    const char* name;
    bool system_dark;
    int choice;  // 0 follow the system, 1 light, 2 dark
    uint32_t canvas;
  };
  const Case cases[] = {{"dark chosen on a light desktop", false, 2, 0x121214},
                        {"light chosen on a dark desktop", true, 1, 0xF7F7F8},
                        {"following a dark desktop", true, 0, 0x121214}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    Canvas c(Quiet());
    fw::testing::Harness h(
        [&](fw::Ui& ui) {
          theme::ApplyChoice(ui, k.choice);
          c.View(ui);
        },
        fw::Size{800, 600});
    h.frame().dark = k.system_dark;
    h.Step(3);
    const fw::Node* n = h.tree().Find("tandrel-canvas");
    ASSERT_TRUE(n);
    EXPECT_EQ(n->style.background, fw::Color::Rgb(k.canvas));
    EXPECT_EQ(c.state().dark, k.canvas == 0x121214);
    c.Close();
  }
}

TEST(View, FrameElementsAndCulling) {
  Laid l;
  CanvasScene scene;
  // At zoom 1 centred on (400, 300) the view is 0..800 × 0..600.
  scene.Frames = {F("in", 100, 100), F("near", 850, 100, 100, 100), F("far", 870, 100, 100, 100)};
  scene.Frames[0].Title = "Home";
  l.c.SetScene(scene);
  l.h.Step(2);
  l.c.SetCamera(400, 300, 1);
  l.h.Step(1);
  State& s = l.s();
  // 50 points beyond the edge is in view, 70 is not.
  EXPECT_EQ(s.visible, (std::vector<int32_t>{0, 1}));
  auto in = l.h.Find("in");
  ASSERT_TRUE(in);
  EXPECT_EQ(in->label, "Home");
  EXPECT_EQ(in->bounds, (fw::Rect{100, 100, 100, 200}));
  EXPECT_FALSE(l.h.Find("far"));
  l.c.Select({"in"});
  l.h.Step(1);
  EXPECT_EQ(l.h.Find("in")->value, "Selected");
  EXPECT_EQ(l.c.FrameAt(150, 150), "in");
  // Overlapping frames: the later one, unless the earlier one is being moved.
  State& st = l.s();
  st.placeFrame(1, {150, 150, 100, 100});
  EXPECT_EQ(l.c.FrameAt(160, 160), "near");
  st.drag.kind = kMove;
  st.drag.frame = 0;
  EXPECT_EQ(l.c.FrameAt(160, 160), "in");
  st.drag = dragState{};
  EXPECT_EQ(l.c.FrameAt(5, 5), "");
  EXPECT_FALSE(l.c.FrameOnScreen("nobody").first);
}

TEST(View, Veil) {
  Canvas c(Quiet());
  State& s = c.state();
  CanvasScene scene;
  scene.Frames = {F("a", 0, 0), F("b", 200, 0), F("c", 400, 0)};
  scene.Frames[0].Dim = true;
  Journey j;
  j.ID = "j";
  j.Frames = {"c"};
  scene.Journeys = {j};
  c.SetScene(scene);
  EXPECT_TRUE(s.veiled(0));
  EXPECT_FALSE(s.veiled(1));
  c.Select({"a"});
  EXPECT_FALSE(s.veiled(0));
  c.SetFound(std::set<std::string>{"a"});
  EXPECT_TRUE(s.veiled(1));
  s.cur = {0, 0};  // c is the current step
  EXPECT_FALSE(s.veiled(2));
}

}  // namespace
}  // namespace tandrel::ui::canvas
