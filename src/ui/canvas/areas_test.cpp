// Comment areas in the headless harness: drags in comment mode become the
// composer's areas, tiny ones a spot, more areas on the composer's frame,
// remove controls, the composer set aside and put back, and which pins show
// their areas.
#include <gtest/gtest.h>

#include "ui/canvas/canvas.h"
#include "ui/canvas/internal/state.h"
#include "ui/canvas/testing/laid.h"
#include "ui/fw/testing/harness.h"

namespace tandrel::ui::canvas {
namespace {

// Frames a (200 × 400 at screen (100, 100)) and b (at (400, 100)).
struct Sketch {
  std::vector<PinDrop> drops;
  std::unique_ptr<Canvas> c;
  std::unique_ptr<fw::testing::Harness> h;
  Sketch() {
    Options o;
    o.Tuning.DecodeWorkers = 1;
    o.Tuning.NoHeartbeat = true;
    o.OnPinDrop = [this](const PinDrop& d) { drops.push_back(d); };
    c = std::make_unique<Canvas>(std::move(o));
    h = std::make_unique<fw::testing::Harness>([this](fw::Ui& ui) { c->View(ui); }, fw::Size{1000, 700});
    h->Step(2);
    CanvasScene scene;
    Frame a, b;
    a.ID = "a";
    a.Rect = {0, 0, 200, 400};
    b.ID = "b";
    b.Rect = {300, 0, 200, 400};
    scene.Frames = {a, b};
    c->SetScene(scene);
    h->Step(2);
    c->SetCamera(400, 250, 1);
    h->Step(1);
  }
  State& s() { return c->state(); }
  void drag(float x0, float y0, float x1, float y1) {
    fw::PointerEvent e;
    e.kind = fw::PointerEvent::Down;
    e.at = {x0, y0};
    h->Pointer(e);
    for (int k = 1; k <= 4; k++) {
      e.kind = fw::PointerEvent::Move;
      e.at = {x0 + (x1 - x0) * k / 4, y0 + (y1 - y0) * k / 4};
      h->Pointer(e);
    }
    e.kind = fw::PointerEvent::Up;
    h->Pointer(e);
    h->Step(1);
  }
};

TEST(Areas, DragsInCommentMode) {
  struct Case {
    std::string_view name;
    float x0, y0, x1, y1;
    size_t areas;
    double x, y;
  };
  for (const Case& k : std::vector<Case>{
           {"an area", 120, 140, 220, 240, 1, 0.35, 0.225},
           {"under 3 points high: a spot", 120, 140, 220, 142, 0, 0.1, 0.1},
           {"clamped at the picture", 250, 400, 900, 650, 1, 0.875, 0.875},
       }) {
    SCOPED_TRACE(k.name);
    Sketch t;
    t.c->SetCommentMode(true);
    t.drag(k.x0, k.y0, k.x1, k.y1);
    ASSERT_TRUE(t.c->Composing());
    EXPECT_FALSE(t.c->CommentMode());
    EXPECT_EQ(t.s().composer.areas.size(), k.areas);
    EXPECT_NEAR(t.s().composer.x, k.x, 1e-9);
    EXPECT_NEAR(t.s().composer.y, k.y, 1e-9);
  }
}

TEST(Areas, MoreAreasRemoveAndSend) {
  Sketch t;
  t.c->SetCommentMode(true);
  t.drag(120, 140, 220, 240);
  t.h->Step(2);
  // A second area on the composer's own frame; the spot stays on the first.
  t.drag(150, 300, 250, 400);
  ASSERT_EQ(t.s().composer.areas.size(), 2u);
  EXPECT_NEAR(t.s().composer.x, 0.35, 1e-9);
  // The remove control of the second area (its top-right corner).
  const auto [i, onClose] = t.s().draftAreaAt(249, 301);
  EXPECT_EQ(i, 1);
  EXPECT_TRUE(onClose);
  EXPECT_EQ(t.s().draftAreaAt(200, 350), (std::pair{1, false}));
  fw::PointerEvent e;
  e.kind = fw::PointerEvent::Move;
  e.at = {249, 301};
  t.h->Pointer(e);
  e.kind = fw::PointerEvent::Down;
  t.h->Pointer(e);
  e.kind = fw::PointerEvent::Up;
  t.h->Pointer(e);
  t.h->Step(2);
  ASSERT_TRUE(t.c->Composing());
  ASSERT_EQ(t.s().composer.areas.size(), 1u);
  // The sent comment carries the area and its centre as the spot.
  t.h->Type("Crooked");
  ASSERT_TRUE(t.h->Key("Ctrl+Enter").has_value());
  t.h->Step(1);
  ASSERT_EQ(t.drops.size(), 1u);
  ASSERT_EQ(t.drops[0].Areas.size(), 1u);
  EXPECT_NEAR(t.drops[0].Areas[0].W, 0.5, 1e-9);
  EXPECT_NEAR(t.drops[0].X, 0.35, 1e-9);
}

TEST(Areas, OtherFrameSetsAsideAnEmptyComposer) {
  Sketch t;
  ASSERT_TRUE(t.c->CommentAt(150, 200));
  t.h->Step(2);
  // Escape during a drag on b puts the composer on a back.
  fw::PointerEvent e;
  e.kind = fw::PointerEvent::Down;
  e.at = {420, 150};
  t.h->Pointer(e);
  e.kind = fw::PointerEvent::Move;
  e.at = {480, 220};
  t.h->Pointer(e);
  EXPECT_EQ(t.s().drag.kind, kArea);
  EXPECT_FALSE(t.c->Composing());
  ASSERT_TRUE(t.h->FocusKey("tandrel-canvas").has_value());
  ASSERT_TRUE(t.h->Key("Escape").has_value());
  EXPECT_TRUE(t.c->Composing());
  EXPECT_EQ(t.s().composer.frame, 0);
  e.kind = fw::PointerEvent::Up;
  t.h->Pointer(e);
  // Finished, the drag opens a new composer on b with the area.
  t.drag(420, 150, 480, 220);
  ASSERT_TRUE(t.c->Composing());
  EXPECT_EQ(t.s().composer.frame, 1);
  EXPECT_EQ(t.s().composer.areas.size(), 1u);
  // With text typed, a drag on another frame draws nothing: it pans.
  t.s().composer.text = "Keep me";
  t.h->Step(1);
  const Camera before = t.c->Camera();
  t.drag(150, 200, 190, 260);
  EXPECT_EQ(t.s().composer.frame, 1);
  EXPECT_EQ(t.s().composer.text, "Keep me");
  EXPECT_NE(t.c->Camera().X, before.X);
}

TEST(Areas, WhichPinsShowTheirAreas) {
  Sketch t;
  Pin p;
  p.ID = "p";
  p.Frame = "a";
  p.Areas = {{0.1, 0.1, 0.5, 0.5}};
  t.c->SetPins({p});
  const auto strokes = [&] {
    fw::Painter painter;
    t.s().drawAreas(painter, lightPalette(), {0, 0, 1000, 700});
    int n = 0;
    for (const auto& op : painter.list().ops) n += std::holds_alternative<fw::DisplayList::StrokePath>(op);
    return n;
  };
  EXPECT_EQ(strokes(), 0);
  t.s().hoverPin = 0;
  EXPECT_EQ(strokes(), 1);
  t.s().hoverPin = -1;
  t.c->SetOpenPin("p");
  EXPECT_EQ(strokes(), 1);
}

}  // namespace
}  // namespace tandrel::ui::canvas

namespace tandrel::ui::canvas {
namespace {

// The open pin's spot stays in view when the canvas shrinks under it: from
// below, its box ends 90 points above the new bottom; a spot that was out
// of view before, or a view that grew, leaves the camera alone.
TEST(Areas, TheOpenPinsSpotStaysInViewAsTheCanvasShrinks) {
  Sketch t;
  Pin p;
  p.ID = "p";
  p.Frame = "a";
  p.X = 0.5;
  p.Y = 0.9;
  t.c->SetPins({p});
  EXPECT_FALSE(t.s().openSpot()) << "no pin is open";
  t.c->SetOpenPin("p");
  const auto spot = t.s().openSpot();
  ASSERT_TRUE(spot);
  EXPECT_EQ(spot->W, 0);
  const double W = t.s().vp.W, H = t.s().vp.H;
  // The spot's 48-point box bottom lands 50 points below the view.
  Camera c{spot->X, spot->Y - (H + 26 - H / 2), 1};
  struct Case {
    std::string name;
    Camera old;
    double oldW, oldH;
    double dy;
  };
  const double up = std::min(H + 50 - (H - 90), H + 2 - 57);
  for (const Case& k : std::vector<Case>{{"cut off from below", c, W, H + 300, up},
                                         {"out of view before", Camera{c.X, c.Y - 1000, 1}, W, H + 300, 0},
                                         {"a view that grew", c, W, H - 100, 0}}) {
    SCOPED_TRACE(k.name);
    const Camera got = t.s().openSpotInView(c, k.old, k.oldW, k.oldH);
    EXPECT_DOUBLE_EQ(got.Y, c.Y + k.dy);
    EXPECT_DOUBLE_EQ(got.X, c.X);
    EXPECT_DOUBLE_EQ(got.Zoom, c.Zoom);
  }
}

}  // namespace
}  // namespace tandrel::ui::canvas

namespace tandrel::ui::canvas {
namespace {

TEST(EmptyFrames, APictureThatFailedIsNotPromised) {
  testing::Laid l;
  CanvasScene scene;
  scene.Frames = {testing::F("none", 0, 0), testing::F("broken", 200, 0)};
  scene.Frames[1].Image.Paths[0] = "/nowhere/broken.png";
  l.show(scene, 150, 100, 1);
  State& s = l.s();
  const frameState& none = s.frames[s.index.at("none")];
  const frameState& broken = s.frames[s.index.at("broken")];
  EXPECT_EQ(s.emptyWords(none), std::optional<std::string_view>("No image yet"));
  ASSERT_GE(broken.img, 0);
  s.store->images[broken.img].failed[0] = false;
  EXPECT_FALSE(s.emptyWords(broken)) << "a picture on its way";
  s.store->images[broken.img].failed[0] = true;
  EXPECT_EQ(s.emptyWords(broken), std::optional<std::string_view>("Picture can't be shown"));
}

}  // namespace
}  // namespace tandrel::ui::canvas
