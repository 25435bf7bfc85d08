// The frame loop against the framework: keeping the chosen frame in view as
// the canvas moves and resizes, the tiers frames wish, their looks by zoom,
// the picture budget over paints, and thumbnail warming.
#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include "ui/canvas/canvas.h"
#include "ui/canvas/internal/state.h"
#include "ui/canvas/testing/laid.h"
#include "ui/fw/painter.h"
#include "ui/fw/testing/harness.h"

namespace tandrel::ui::canvas {
namespace {

using testing::F;

// A canvas beside a spacer `left` points wide, in a window of `size`.
struct Pane {
  Canvas c;
  float left = 0;
  fw::testing::Harness h;
  explicit Pane(Options o = quiet())
      : c(std::move(o)), h([this](fw::Ui& ui) {
          fw::Style row;
          row.axis = fw::Axis::Row;
          row.grow = 1;
          ui.Row("pane", row, [&] {
            fw::Style spacer;
            spacer.width = left;
            spacer.shrink = 0;
            ui.Box("spacer", spacer);
            c.View(ui);
          });
        }) {
    h.Step(3);
  }
  static Options quiet() {
    Options o;
    o.Tuning.DecodeWorkers = 1;
    o.Tuning.NoHeartbeat = true;
    return o;
  }
  State& s() { return c.state(); }
  // Where a world point shows in the window.
  double windowX(double wx) { return s().vpAt.x + s().sx(wx); }
  double windowY(double wy) { return s().vpAt.y + s().sy(wy); }
};

TEST(StayPut, PaneOpeningOnTheLeft) {
  Pane p;
  CanvasScene scene;
  scene.Frames = {F("a", 300, 100), F("b", 600, 100)};
  p.c.SetScene(scene);
  p.h.Step(2);
  p.c.SetCamera(400, 300, 1);
  p.c.Select({"a"});
  p.h.Step(1);
  const double before = p.windowX(700);
  p.left = 300;  // the canvas moves right by 300 and is 300 narrower
  p.h.Step(2);    // the build after the layout that moved it sees it
  EXPECT_NEAR(p.windowX(700), before, 1e-6);  // the world stays where it was
  ASSERT_TRUE(p.s().fly);                     // the chosen frame flies in
  p.h.Step(60);
  EXPECT_NEAR(p.s().sx(300), 24, 1e-6);
  EXPECT_EQ(p.s().cam.Zoom, 1);
}

TEST(StayPut, HandResizeKeepsCentreAndTop) {
  Pane p;
  CanvasScene scene;
  scene.Frames = {F("a", 300, 100), F("off", 5000, 100)};
  p.c.SetScene(scene);
  p.h.Step(2);
  p.c.SetCamera(400, 300, 2);
  p.c.Select({"off"});  // off screen: never pulled in
  p.h.Step(1);
  const double top = p.s().wy(0), cx = p.s().cam.X;
  for (int k = 0; k < 5; k++) {
    p.h.frame().size.w -= 10;
    p.h.frame().size.h -= 20;
    p.h.Step(1);
  }
  EXPECT_FALSE(p.s().fly);
  EXPECT_NEAR(p.s().cam.X, cx, 1e-9);
  EXPECT_NEAR(p.s().wy(0), top, 1e-9);
  EXPECT_GT(p.s().sx(5000), p.s().vp.W);
}

TEST(StayPut, HandResizesAndJumps) {
  Pane p;
  CanvasScene scene;
  scene.Frames = {F("a", 300, 100)};
  p.c.SetScene(scene);
  p.h.Step(2);
  p.c.SetCamera(400, 300, 1);
  p.h.Step(1);
  State& s = p.s();
  // A jump of 200 points with no hand resize before it: not by hand.
  p.left = 200;
  p.h.Step(2);
  EXPECT_LT(s.handAt, s.now - 1);
  // Small steps are by hand, and a jump right after one continues it.
  p.left = 230;
  p.h.Step(2);
  EXPECT_EQ(s.handAt, s.now);
  p.left = 450;
  p.h.Step(1, 16);
  p.h.Step(1, 16);
  EXPECT_EQ(s.handAt, s.now);
}

TEST(StayPut, ExplicitCameraWins) {
  Pane p;
  CanvasScene scene;
  scene.Frames = {F("a", 300, 100)};
  p.c.SetScene(scene);
  p.h.Step(2);
  p.c.SetCamera(400, 300, 1);
  p.h.Step(1);
  p.c.SetCamera(10, 20, 1);
  p.left = 100;
  p.h.Step(1);
  EXPECT_EQ(p.s().cam, (Camera{10, 20, 1}));
}

// The scene on an 800 × 600 view at zoom 1 that does not fit itself.
void Shown(Canvas& c, const CanvasScene& scene) {
  c.SetScene(scene);
  State& s = c.state();
  s.vp = {800, 600};
  s.scale = 1;
  s.cam = {0, 0, 1};
  s.autoFit = false;
}

TEST(World, TiersWishesAndRequests) {
  Options o = Pane::quiet();
  std::vector<std::pair<std::string, int>> asked;
  o.RequestImage = [&](const std::string& hash, lod::Tier t) { asked.push_back({hash, t}); };
  Canvas c(o);
  State& s = c.state();
  CanvasScene scene;
  scene.Frames = {F("a", 0, 0, 140, 300), F("r", 200, 0, 140, 300)};
  scene.Frames[0].Image.Hash = "ha";
  scene.Frames[0].Image.Paths = {"/a0", "/a1", "/a2", "/a3"};
  scene.Frames[1].Image.Hash = "hr";
  scene.Frames[1].Image.Remote = true;
  Shown(c, scene);

  struct Case {
    std::string_view name;
    int tierBefore;
    double width;  // device pixels
    bool fast;
    int tier, draw;
  };
  for (const Case& k : std::vector<Case>{
           {"140 px after tier 0 keeps it", 0, 140, false, 0, 0},
           {"140 px chosen fresh is tier 1", -1, 140, false, 1, 1},
           {"the full picture", -1, 1200, false, 3, 3},
           {"no full picture while moving fast", -1, 1200, true, 3, 2},
       }) {
    SCOPED_TRACE(k.name);
    State::framePlace& f = s.places[0];
    f.tier = k.tierBefore;
    s.cam.Zoom = k.width / f.rect.W;
    s.store->wishes.clear();
    s.wishFrame(0, k.fast);
    EXPECT_EQ(f.tier, k.tier);
    EXPECT_EQ(f.draw, k.draw);
    // The wanted tier, then the missing tier-0 thumbnail first of all.
    ASSERT_GE(s.store->wishes.size(), 1u);
    EXPECT_EQ(s.store->wishes[0].tier, k.draw);
    if (k.draw > 0) {
      ASSERT_EQ(s.store->wishes.size(), 2u);
      EXPECT_EQ(s.store->wishes[1].tier, 0);
      EXPECT_LT(s.store->wishes[1].prio, s.store->wishes[0].prio);
    }
  }
  // A remote frame with no files asks for its tier-0 thumbnail; selected
  // alone it asks for the full picture too.
  s.cam.Zoom = 1;
  s.wishFrame(1, false);
  EXPECT_EQ(asked, (std::vector<std::pair<std::string, int>>{{"hr", 0}}));
  asked.clear();
  s.selected = {1};
  s.selOrder = {1};
  s.autoFit = true;
  s.wishFrame(1, true);
  EXPECT_EQ(asked, (std::vector<std::pair<std::string, int>>{{"hr", 0}, {"hr", 3}}));
}

// Its smaller tiers are made from the full picture: drawn small, the frame
// wishes the tier it is drawn at and a tier-0 copy, as a frame with
// thumbnails does, and is held within those tiers' budgets; drawn large
// (or moving fast at that size) it wishes the full picture alone.
TEST(World, AFrameWithoutThumbnailsDrawsItsFullPictureAtEverySize) {
  Canvas c(Pane::quiet());
  State& s = c.state();
  CanvasScene scene;
  scene.Frames = {F("a", 0, 0, 140, 300)};
  scene.Frames[0].Image.Hash = "ha";
  scene.Frames[0].Image.Paths[3] = "/a3";  // its thumbnails not made (yet)
  Shown(c, scene);
  struct Case {
    double width;  // device pixels
    bool fast;
    int draw;
    std::vector<int> tiers;  // wished, in order
  };
  for (const Case& k : std::vector<Case>{{40, false, 0, {0}},
                                         {90, false, 0, {0}},
                                         {140, false, 1, {1, 0}},
                                         {400, true, 2, {2, 0}},
                                         {1200, false, 3, {3}},
                                         {1200, true, 2, {3}}}) {
    SCOPED_TRACE(k.width);
    State::framePlace& f = s.places[0];
    f.tier = -1;
    s.cam.Zoom = k.width / f.rect.W;
    s.store->wishes.clear();
    s.wishFrame(0, k.fast);
    std::vector<int> got;
    for (const request& r : s.store->wishes) got.push_back(r.tier);
    EXPECT_EQ(got, k.tiers);
    EXPECT_EQ(f.draw, k.draw);
  }
}

struct Ops {
  int shadows = 0, clips = 0, strokes = 0, pictures = 0;
};
Ops Count(const fw::DisplayList& l) {
  Ops o;
  for (const auto& op : l.ops) {
    o.shadows += std::holds_alternative<fw::DisplayList::ShadowBox>(op);
    o.clips += std::holds_alternative<fw::DisplayList::PushClip>(op);
    o.strokes += std::holds_alternative<fw::DisplayList::StrokePath>(op);
    o.pictures += std::holds_alternative<fw::DisplayList::Picture>(op);
  }
  return o;
}

TEST(World, FrameLooksByZoom) {
  Canvas c(Pane::quiet());
  State& s = c.state();
  CanvasScene scene;
  scene.Frames = {F("a", 0, 0, 390, 844)};
  c.SetScene(scene);
  std::vector<uint8_t> px(4 * 8 * 4, 255);
  std::shared_ptr<const fw::Bitmap> bmp = *fw::Bitmap::FromRgba(4, 8, px, false);
  s.shown = {bmp};
  struct Case {
    double zoom;
    bool rounded, shadowed;
  };
  for (const Case& k : std::vector<Case>{{0.059, false, false}, {0.06, true, false}, {0.119, true, false},
                                         {0.12, true, true}, {1, true, true}}) {
    SCOPED_TRACE(k.zoom);
    s.cam.Zoom = k.zoom;
    fw::Painter p;
    s.drawFrame(p, lightPalette(), 0, bmp);
    s.drawFrameEdges(p, lightPalette(), {0});
    const Ops o = Count(p.list());
    EXPECT_EQ(o.pictures, 1);
    EXPECT_EQ(o.clips, k.rounded ? 1 : 0);
    EXPECT_EQ(o.shadows, k.shadowed ? 2 : 0);  // drop shadow and hairline ring
    EXPECT_EQ(o.strokes, k.shadowed ? 0 : 1);   // painted hairline edges instead
  }
}

// The world's tiles are kept while what they show stays the same: a zoom
// swinging across the 16-px size and a half-octave edge, as a pinch or a
// flight's end does, records the world once when every frame has its picture.
TEST(World, RecordedOnceWhileTheZoomSwings) {
  struct Case {
    const char* name;
    bool bare;  // one frame without a picture, drawn as a block when tiny
    std::vector<double> zooms;
    int records;  // after the first
  };
  // 390 pt frames are 16 px at zoom 0.041; a half-octave edge is at 0.0442.
  const std::vector<double> swing{0.040, 0.0449, 0.0367, 0.0445, 0.0412, 0.0400};
  for (const Case& k : std::vector<Case>{
           {"pictured, swinging", false, swing, 0},
           {"a bare frame, swinging", true, swing, 4},
           {"an octave in", false, {0.040, 0.080}, 1},
           {"past the edge's margin", false, {0.040, 0.0449, 0.0500}, 1},
           {"back down past the margin", false, {0.045, 0.0425, 0.040}, 1},
       }) {
    SCOPED_TRACE(k.name);
    Canvas c(Pane::quiet());
    State& s = c.state();
    CanvasScene scene;
    scene.Frames = {F("a", 0, 0, 390, 844), F("b", 430, 0, 390, 844)};
    c.SetScene(scene);
    std::vector<uint8_t> px(4 * 8 * 4, 255);
    std::shared_ptr<const fw::Bitmap> bmp = *fw::Bitmap::FromRgba(4, 8, px, false);
    s.shown = {bmp, k.bare ? nullptr : bmp};
    int records = -1;
    for (double z : k.zooms) {
      s.cam.Zoom = z;
      const uint64_t before = s.worldKey;
      s.refreshWorld();
      records += s.worldKey != before;
    }
    EXPECT_EQ(records, k.records);
  }
}

// The world's key follows every frame's place, picture, aspect and veil,
// whichever frame it is: over seven frames (so some fall past any group of
// four), each change to one frame records the world again, and putting it
// back gives the key it had.
TEST(World, KeyFollowsEachFramesLook) {
  Canvas c(Pane::quiet());
  State& s = c.state();
  CanvasScene scene;
  for (int i = 0; i < 7; i++) {
    Frame f = F("f" + std::to_string(i), i * 430.0, 0, 390, 844);
    f.Image.Hash = "h" + std::to_string(i);
    scene.Frames.push_back(f);
  }
  c.SetScene(scene);
  std::vector<uint8_t> px(4 * 8 * 4, 255);
  std::shared_ptr<const fw::Bitmap> bmp = *fw::Bitmap::FromRgba(4, 8, px, false);
  std::shared_ptr<const fw::Bitmap> other = *fw::Bitmap::FromRgba(4, 8, px, false);
  s.shown.assign(7, bmp);
  s.cam.Zoom = 0.5;
  s.refreshWorld();
  const uint64_t base = s.worldKey;
  struct Case {
    const char* name;
    std::function<void(int)> change, undo;
  };
  const std::vector<Case> cases{
      {"moved across", [&](int i) { s.placeFrame(i, {s.frames[i].Rect.X + 1, 0, 390, 844}); },
       [&](int i) { s.placeFrame(i, {i * 430.0, 0, 390, 844}); }},
      {"moved down", [&](int i) { s.placeFrame(i, {i * 430.0, 3, 390, 844}); },
       [&](int i) { s.placeFrame(i, {i * 430.0, 0, 390, 844}); }},
      {"wider", [&](int i) { s.placeFrame(i, {i * 430.0, 0, 391, 844}); },
       [&](int i) { s.placeFrame(i, {i * 430.0, 0, 390, 844}); }},
      {"taller", [&](int i) { s.placeFrame(i, {i * 430.0, 0, 390, 900}); },
       [&](int i) { s.placeFrame(i, {i * 430.0, 0, 390, 844}); }},
      {"another picture", [&](int i) { s.shown[i] = other; }, [&](int i) { s.shown[i] = bmp; }},
      {"no picture", [&](int i) { s.shown[i] = nullptr; }, [&](int i) { s.shown[i] = bmp; }},
      {"an aspect known", [&](int i) { s.store->aspects[s.frames[i].img] = 0.5; },
       [&](int i) { s.store->aspects[s.frames[i].img] = 0; }},
      {"veiled by a search",
       [&](int i) {
         s.found.emplace();
         for (int k = 0; k < 7; k++)
           if (k != i) s.found->insert(s.frames[k].ID);
       },
       [&](int) { s.found.reset(); }},
  };
  for (int i = 0; i < 7; i++)
    for (const Case& k : cases) {
      SCOPED_TRACE(std::string(k.name) + " f" + std::to_string(i));
      k.change(i);
      s.refreshWorld();
      EXPECT_NE(s.worldKey, base);
      k.undo(i);
      s.refreshWorld();
      EXPECT_EQ(s.worldKey, base);
    }
}

// Off screen a frame keeps only its tier-0 thumbnail (or nothing): over
// seeded builds, with random frames in view picking random tiers, what each
// frame shows is what looking at every frame each build gives.
// The cull finds the frames in view through cells of the frames' box; a
// plain pass over every frame finds the same ones, in the same order, over
// seeded scenes of clustered, scattered, huge, empty and far-off frames,
// cameras from far out to close in (and off the map), and frames moved.
TEST(World, CullFindsWhatAPassOverEveryFrameFinds) {
  std::mt19937 rng(4417);
  auto uni = [&](double a, double b) { return std::uniform_real_distribution<double>(a, b)(rng); };
  auto pick = [&](int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng); };
  bool farOff = false;
  auto someRect = [&](int i) -> Rect {
    switch (pick(12)) {
      case 0: return {uni(-200, 500), uni(-200, 500), uni(1000, 3000), uni(1000, 6000)};  // over many
      case 1: return {uni(-500, 5000), uni(-500, 5000), 0, uni(0, 300)};                 // empty
      case 2:
        if (farOff) return {uni(-1e7, 1e7), uni(-1e7, 1e7), 100, 200};
        return {uni(-1e5, 1e5), uni(-1e5, 1e5), uni(1e4, 3e5), uni(1e4, 3e5)};  // huge
      case 3: return {uni(0, 4000), uni(0, 4000), uni(0.001, 2), uni(0.001, 2)};  // a speck
      default: return {(i % 20) * 130.0 + uni(-20, 20), (i / 20) * 260.0 + uni(-20, 20), 100, 200};
    }
  };
  for (int round = 0; round < 12; round++) {
    SCOPED_TRACE(round);
    farOff = round % 2 == 1;
    Options o = Pane::quiet();
    // No room at tier 0, so the cull looks only near the view.
    o.Tuning.Budget = {0, 4, 4, 4};
    Canvas c(o);
    State& s = c.state();
    CanvasScene scene;
    const int n = 1 + pick(400);
    for (int i = 0; i < n; i++) {
      Frame f = F("f" + std::to_string(i), 0, 0);
      f.Rect = someRect(i);
      scene.Frames.push_back(f);
    }
    c.SetScene(scene);
    s.vp = {uni(200, 1600), uni(200, 1000)};
    s.applyBudget();
    for (int step = 0; step < 40; step++) {
      SCOPED_TRACE(step);
      if (pick(4) == 0) s.placeFrame(pick(n), someRect(pick(n)));
      // Now and then a zoom with no view inside it.
      const double zoom = step % 13 == 12 ? -uni(0, 1) * (step % 2) : std::exp(uni(std::log(1e-4), std::log(4.0)));
      s.cam = {uni(-3000, 6000), uni(-3000, 6000), zoom};
      s.cullAndWish();
      const double m = 60 / zoom, left = s.cam.X - s.vp.W / (2 * zoom) - m, right = left + s.vp.W / zoom + 2 * m;
      const double top = s.cam.Y - s.vp.H / (2 * zoom) - m, bottom = top + s.vp.H / zoom + 2 * m;
      std::vector<int> want;
      for (int i = 0; i < n; i++) {
        const Rect& r = s.places[i].rect;
        if (!r.Empty() && right > r.X && left < r.Right() && bottom > r.Y && top < r.Bottom()) want.push_back(i);
      }
      ASSERT_EQ(s.visible, want);
      if (zoom > 0) {
        ASSERT_FALSE(s.grid.stale);  // the cells were looked through
      }
    }
  }
}

TEST(World, FramesLeavingTheViewGoBackToTheirThumbnails) {
  Canvas c(Pane::quiet());
  State& s = c.state();
  CanvasScene scene;
  constexpr int kN = 40;
  for (int i = 0; i < kN; i++) {
    Frame f = F("f" + std::to_string(i), i * 130.0, 0);
    f.Image.Hash = "h" + std::to_string(i);
    scene.Frames.push_back(f);
  }
  c.SetScene(scene);
  std::vector<uint8_t> px(4 * 8 * 4, 255);
  auto bitmap = [&] { return std::shared_ptr<const fw::Bitmap>(*fw::Bitmap::FromRgba(4, 8, px, false)); };
  // Every other frame has a thumbnail in the pool.
  std::vector<std::shared_ptr<const fw::Bitmap>> thumb(kN);
  for (int i = 0; i < kN; i += 2) {
    auto e = std::make_shared<entry>();
    e->bmp = thumb[i] = bitmap();
    s.store->pool.Put(0, s.frames[i].img, std::move(e), 1);
  }
  const std::array<std::shared_ptr<const fw::Bitmap>, 4> tiers{bitmap(), bitmap(), bitmap(), bitmap()};
  std::vector<std::shared_ptr<const fw::Bitmap>> want(kN);
  std::vector<int> wantTier(kN, -1);
  std::mt19937 rng(77);
  auto pick = [&](int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng); };
  for (int build = 0; build < 200; build++) {
    SCOPED_TRACE(build);
    s.visible.clear();
    s.picked.clear();
    const int from = pick(kN), to = std::min(kN, from + pick(12));
    std::vector<char> in(kN);
    for (int i = from; i < to; i++) {
      const int t = pick(5) - 1;  // -1: nothing picked this build
      s.visible.push_back(i);
      s.places[i].draw = static_cast<lod::Tier>(std::max(t, 0));
      s.picked.push_back(t < 0 ? nullptr : &tiers[t]);
      in[i] = 1;
      if (t >= 0) {
        want[i] = tiers[t];
        wantTier[i] = t;
      }
    }
    for (int i = 0; i < kN; i++)
      if (!in[i] && want[i] && wantTier[i] > 0) {
        want[i] = thumb[i];
        wantTier[i] = thumb[i] ? 0 : -1;
      }
    s.keepShown();
    for (int i = 0; i < kN; i++) {
      EXPECT_EQ(s.shown[i], want[i]) << i;
      EXPECT_EQ(s.shownTier[i], wantTier[i]) << i;
    }
  }
}

TEST(Overlay, CurrentStepRingOnly) {
  Canvas c(Pane::quiet());
  State& s = c.state();
  CanvasScene scene;
  scene.Frames = {F("a", 0, 0), F("b", 200, 0)};
  Journey j;
  j.ID = "j";
  j.Frames = {"a", "b"};
  scene.Journeys = {j};
  c.SetScene(scene);
  s.vp = {800, 600};
  s.cam = {100, 100, 1};
  c.Select({"a", "b"});  // b, the last, is the current step
  ASSERT_EQ(s.currentFrame(), 1);
  fw::Painter p;
  s.drawRings(p, lightPalette(), {0, 0, 800, 600});
  std::vector<float> widths;
  for (const auto& op : p.list().ops)
    if (auto* st = std::get_if<fw::DisplayList::StrokePath>(&op)) widths.push_back(st->stroke.width);
  // a's 2-point selection ring, then b's glow and 3-point ring, no 2-point one.
  EXPECT_EQ(widths, (std::vector<float>{2, 3}));
  EXPECT_EQ(Count(p.list()).shadows, 1);
}

TEST(Store, TwoHundredThumbnailsOverPaints) {
  Canvas c(Pane::quiet());
  State& s = c.state();
  CanvasScene scene;
  for (int i = 0; i < 200; i++) {
    Frame f = F("f" + std::to_string(i), (i % 20) * 150.0, (i / 20) * 320.0, 135, 292);
    f.Image.Hash = "h" + std::to_string(i);
    f.Image.Paths[0] = "/nowhere/" + f.Image.Hash;  // fed below, never read
    scene.Frames.push_back(f);
  }
  c.SetScene(scene);
  fw::testing::Harness h([&](fw::Ui& ui) { c.View(ui); }, {800, 600});
  h.Step(2);
  s.store->Close();  // no worker touches what is fed by hand
  ASSERT_EQ(s.visible.size(), 200u);
  // Decoded pictures straight into the pool, as beginFrame puts them.
  for (int i = 0; i < 200; i++) {
    auto e = std::make_shared<entry>();
    e->pixels = std::make_shared<uiscene::Image>(uiscene::Image::New(135, 292));
    e->bytes = 135 * 292 * 4;
    s.store->pool.Put(0, s.frames[i].img, e, e->bytes);
  }
  auto drawn = [&] {
    int n = 0;
    for (const auto& b : s.picked) n += b != nullptr;
    return n;
  };
  auto paint = [&] {
    fw::Painter p;
    fw::PaintTree(h.tree(), p);
  };
  h.Step(1);
  EXPECT_EQ(drawn(), 64);
  int placeholders = 0;
  for (uint8_t m : s.marks) placeholders += (m & State::kMarkEmpty) != 0;
  EXPECT_EQ(placeholders, 136);
  EXPECT_EQ(s.store->uploadBytes - s.store->uploadLeft, 10'091'520);
  EXPECT_TRUE(h.tree().WantsAnimation());  // deferred pictures keep frames coming
  paint();
  h.Step(1);
  EXPECT_EQ(drawn(), 128);
  paint();
  h.Step(1);
  paint();
  h.Step(1);
  EXPECT_EQ(drawn(), 200);
  EXPECT_EQ(s.store->deferredNow, 0);
}

TEST(Overlay, WarmingCounts) {
  struct Case {
    int frames, perPaint;
  };
  for (const Case& k : std::vector<Case>{{240, 3}, {100, 1}}) {
    SCOPED_TRACE(k.frames);
    Canvas c(Pane::quiet());
    State& s = c.state();
    CanvasScene scene;
    for (int i = 0; i < k.frames; i++) scene.Frames.push_back(F("f" + std::to_string(i), i * 200.0, 0));
    c.SetScene(scene);
    s.visible = {0};
    s.widest = 100;
    s.cam.Zoom = 1;
    s.keepThumbnailsWarm();
    EXPECT_EQ(s.warmNext, static_cast<uint64_t>(k.perPaint));
  }
  // Everything in view at thumbnail size: no warming.
  Canvas c(Pane::quiet());
  State& s = c.state();
  CanvasScene scene;
  scene.Frames = {F("a", 0, 0, 130, 280)};
  c.SetScene(scene);
  s.visible = {0};
  s.scale = 1;
  s.cam.Zoom = 1;
  s.keepThumbnailsWarm();
  EXPECT_EQ(s.warmNext, 0u);
}

// The frames' elements lie on their frames in the window at every camera;
// a pan or a zoom leaves their own styles as they were (only the box holding
// them moves or scales), so their layout is kept, and with nothing else
// changed their kept groups stand: the same elements as before.
TEST(View, FrameElementsFollowTheCameraAndAPanOrZoomKeepsTheirStyles) {
  Pane p;
  p.left = 37;
  CanvasScene scene;
  scene.Frames = {F("a", 100, 100, 100, 200), F("b", 300, 100, 400, 200), F("c", 120.5, 420.25, 90, 60)};
  p.c.SetScene(scene);
  p.h.Step(2);
  auto elements = [&] {
    std::map<std::string, const fw::Node*> out;
    p.h.tree().ForEach([&](const fw::Node& n, int) {
      if (n.role == fw::Role::Image) out[std::string(n.key.text())] = &n;
    });
    return out;
  };
  struct Case {
    const char* name;
    double x, y, zoom;
    bool kept;  // the elements of the case before stand
  } cases[] = {{"first", 400, 300, 1, false},
               {"panned", 431.3, 262.7, 1, true},
               {"zoomed", 431.3, 262.7, 0.55, true},
               {"panned zoomed", 380.9, 301.1, 0.55, true},
               {"zoomed in and panned", 402.2, 288.4, 1.73, true},
               {"zoomed back to 1", 402.2, 288.4, 1, true}};
  std::map<std::string, fw::Style> before;
  std::map<std::string, const fw::Node*> was;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    p.c.SetCamera(c.x, c.y, c.zoom);
    p.h.Step(1);
    const auto got = elements();
    ASSERT_EQ(got.size(), 3u);
    for (const Frame& f : scene.Frames) {
      SCOPED_TRACE(f.ID);
      const fw::Node& n = *got.at(f.ID);
      EXPECT_NEAR(n.bounds.x, p.windowX(f.Rect.X), 0.01);
      EXPECT_NEAR(n.bounds.y, p.windowY(f.Rect.Y), 0.01);
      EXPECT_NEAR(n.bounds.w, f.Rect.W * c.zoom, 0.01);
      EXPECT_NEAR(n.bounds.h, f.Rect.H * c.zoom, 0.01);
      if (c.kept) {
        EXPECT_TRUE(n.style == before.at(f.ID));
        EXPECT_EQ(&n, was.at(f.ID));
      }
      before[f.ID] = n.style;
      was[f.ID] = &n;
    }
  }
}

// Frame elements are built in kept groups that stand while nothing they
// show changed. Over seeded pans, zooms, selections and scenes with frames
// moved, retitled and badged, the elements (order, places, labels, state)
// are those of a canvas built afresh with the same scene, camera and
// selection; each lies where the canvas shows its frame, and the canvas's
// hit test at its middle finds that frame (or the one painted over it).
TEST(View, KeptFrameElementsAreThoseBuiltAfresh) {
  std::mt19937 rng(7211);
  auto uni = [&](double a, double b) { return std::uniform_real_distribution<double>(a, b)(rng); };
  auto pick = [&](int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng); };
  CanvasScene scene;
  for (int i = 0; i < 90; i++)
    scene.Frames.push_back(F("f" + std::to_string(i), (i % 15) * 130.0, (i / 15) * 260.0, 100, 200));
  for (int i = 0; i < 90; i += 7) scene.Frames[i].Badge = "1 note";
  struct Seen {
    std::string key, label, description, value;
    bool selected;
    fw::Rect bounds;
    bool operator==(const Seen&) const = default;
  };
  auto seen = [](Pane& p) {
    std::vector<Seen> out;
    p.h.tree().ForEach([&](const fw::Node& n, int) {
      if (n.role == fw::Role::Image)
        out.push_back({std::string(n.key.text()), n.label, n.description, n.value, n.selected, n.bounds});
    });
    return out;
  };
  Pane kept;
  kept.c.SetScene(scene);
  kept.h.Step(2);
  double x = 900, y = 700, zoom = 0.5;
  std::vector<std::string> sel;
  for (int step = 0; step < 120; step++) {
    SCOPED_TRACE(step);
    switch (pick(6)) {
      case 0: case 1:  // a pan
        x = std::clamp(x + uni(-60, 60), 300.0, 1700.0);
        y = std::clamp(y + uni(-40, 40), 200.0, 1300.0);
        break;
      case 2:
        zoom = std::clamp(zoom * uni(0.85, 1.2), 0.2, 2.0);
        break;
      case 3:
        sel.clear();
        for (int k = pick(3); k > 0; k--) sel.push_back("f" + std::to_string(pick(90)));
        kept.c.Select(sel);
        break;
      case 4: {  // a frame in view moved, retitled or badged
        const auto inView = seen(kept);
        Frame& f = scene.Frames[std::stoi(inView[pick(static_cast<int>(inView.size()))].key.substr(1))];
        switch (pick(3)) {
          case 0: f.Rect.X += uni(-80, 80); break;
          case 1: f.Title = "t" + std::to_string(step); break;
          default: f.Badge = f.Badge.empty() ? "2 notes" : ""; break;
        }
        kept.c.SetScene(scene);
        break;
      }
      default: break;  // nothing changed
    }
    kept.c.SetCamera(x, y, zoom);
    kept.h.Step(1);
    Pane fresh;
    fresh.c.SetScene(scene);
    fresh.h.Step(2);
    fresh.c.Select(sel);
    fresh.c.SetCamera(x, y, zoom);
    fresh.h.Step(1);
    const auto want = seen(fresh), got = seen(kept);
    ASSERT_FALSE(want.empty());
    ASSERT_EQ(got.size(), want.size());
    for (size_t k = 0; k < want.size(); k++) {
      SCOPED_TRACE(want[k].key);
      EXPECT_EQ(got[k].key, want[k].key);
      EXPECT_EQ(got[k].label, want[k].label);
      EXPECT_EQ(got[k].description, want[k].description);
      EXPECT_EQ(got[k].value, want[k].value);
      EXPECT_EQ(got[k].selected, want[k].selected);
      EXPECT_NEAR(got[k].bounds.x, want[k].bounds.x, 1e-3);
      EXPECT_NEAR(got[k].bounds.y, want[k].bounds.y, 1e-3);
      EXPECT_NEAR(got[k].bounds.w, want[k].bounds.w, 1e-3);
      EXPECT_NEAR(got[k].bounds.h, want[k].bounds.h, 1e-3);
      const auto [ok, r] = kept.c.FrameOnScreen(got[k].key);
      ASSERT_TRUE(ok);
      const fw::Point at = kept.s().vpAt;
      EXPECT_NEAR(got[k].bounds.x, at.x + r.X, 1e-2);
      EXPECT_NEAR(got[k].bounds.y, at.y + r.Y, 1e-2);
      EXPECT_NEAR(got[k].bounds.w, r.W, 1e-2);
      EXPECT_NEAR(got[k].bounds.h, r.H, 1e-2);
      const fw::Rect& b = got[k].bounds;
      const float mx = b.x + b.w / 2, my = b.y + b.h / 2;
      std::string top;
      for (const Seen& o : got)
        if (o.bounds.Contains({mx, my})) top = o.key;
      EXPECT_EQ(kept.c.FrameAt(mx - at.x, my - at.y), top);
    }
  }
}

// A camera counts as placed once a fit or a move put it, not while a new
// canvas waits for content to fit.
TEST(View, CameraPlacedOnceFittedOrMoved) {
  struct Case {
    const char* name;
    std::function<void(Pane&)> act;
    bool placed;
  };
  auto laid = [](Pane& p) {
    CanvasScene scene;
    scene.Frames = {F("a", 300, 100), F("b", 600, 100)};
    p.c.SetScene(scene);
    p.h.Step(2);
  };
  const Case cases[] = {
      {"a new canvas", [](Pane&) {}, false},
      {"a fit asked for before any content", [](Pane& p) { p.c.FitAll(false); }, false},
      {"a jump before any content", [](Pane& p) { p.c.SetCamera(10, 20, 2); }, true},
      {"its first fit", laid, true},
      {"a fit asked for again", [&](Pane& p) { laid(p); p.c.FitAll(false); }, true},
      {"a move after the fit", [&](Pane& p) { laid(p); p.c.ZoomBy(1.25); }, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Pane p;
    c.act(p);
    p.h.Step(1);
    EXPECT_EQ(p.c.CameraPlaced(), c.placed);
  }
}

TEST(View, StateChip) {
  Pane p;
  CanvasScene scene;
  scene.Frames = {F("narrow", 100, 100, 100, 200), F("wide", 300, 100, 400, 200)};
  p.c.SetScene(scene);
  p.h.Step(2);
  p.c.SetCamera(400, 300, 1);
  struct Case {
    std::string_view name;
    std::string frame;
    FrameState state;
    bool shown;
    float width;  // 0: the text's own
    std::string tooltip;
  };
  FrameState busy{"Capturing", "Two steps left", 0, true, nullptr};
  FrameState plain{"Captured", "", 0, false, nullptr};
  for (const Case& k : std::vector<Case>{
           {"busy on a narrow frame: a spinner dot", "narrow", busy, true, 22, "Capturing\nTwo steps left"},
           {"plain on a narrow frame: not shown", "narrow", plain, false, 0, ""},
           {"plain on a wide frame", "wide", plain, true, 0, ""},
           {"unknown frame", "ghost", busy, false, 0, ""},
       }) {
    SCOPED_TRACE(k.name);
    p.c.SetFrameState(k.frame, k.state);
    p.h.Step(1);
    auto chip = p.h.Find("tandrel-frame-state");
    ASSERT_EQ(chip.has_value(), k.shown);
    if (!chip) continue;
    EXPECT_EQ(chip->label, k.state.Text);
    EXPECT_EQ(chip->tooltip, k.tooltip);
    EXPECT_EQ(chip->bounds.h, 17);
    EXPECT_EQ(chip->bounds.y, 100 - 8 - 17);
    if (k.width > 0) {
      EXPECT_EQ(chip->bounds.w, k.width);
    }
    // Its right edge is the frame's.
    const auto [ok, r] = p.c.FrameOnScreen(k.frame);
    EXPECT_NEAR(chip->bounds.x + chip->bounds.w, r.X + r.W, 0.01);
  }
}

TEST(View, ShiftRightPansKeepingTheZoom) {
  Pane p;
  CanvasScene scene;
  scene.Frames = {F("a", 0, 0), F("b", 2000, 0, 1000, 300)};
  Journey j;
  j.ID = "j";
  j.Frames = {"a", "b"};
  scene.Journeys = {j};
  p.c.SetScene(scene);
  p.h.Step(2);
  p.c.SetCamera(50, 100, 1.5);
  p.c.Select({"a"});
  ASSERT_TRUE(p.h.FocusKey("tandrel-canvas").has_value());
  ASSERT_TRUE(p.h.Key("Shift+Right").has_value());
  p.h.Step(60);
  State& s = p.s();
  EXPECT_EQ(p.c.Selected(), std::vector<std::string>{"b"});
  EXPECT_EQ(s.cam.Zoom, 1.5);
  // Too wide for the view: its left edge 24 points in, its top 57 down at most.
  EXPECT_NEAR(s.sx(2000), 24, 1e-6);
}

TEST(View, ReducedMotionLands) {
  Pane p;
  CanvasScene scene;
  scene.Frames = {F("a", 0, 0), F("b", 3000, 0)};
  p.c.SetScene(scene);
  p.h.Step(2);
  p.h.frame().reduce_motion = true;
  p.c.FlyTo(3000, 0, 2);
  p.h.Step(1);
  EXPECT_FALSE(p.s().fly);
  EXPECT_EQ(p.s().cam, (Camera{3000, 0, 2}));
}

// Over a host's ground of its own colour (a pane card), the canvas leaves
// its ground unpainted and the frame's pixels stay the same; over any other
// ground, a translucent one or none it paints its own.
TEST(View, GroundBeneathOfTheCanvasColourIsNotPaintedAgain) {
  const fw::Color own = paletteFor(false).canvas;
  struct Case {
    const char* name;
    std::optional<fw::Color> host;  // the host's fill under the canvas
    bool told;                      // SetGroundBeneath(host)
    int fills;                      // of the canvas's whole box
  };
  const Case cases[] = {
      {"no host ground", std::nullopt, false, 1},
      {"host of the canvas colour, told", own, true, 1},
      {"host of the canvas colour, not told", own, false, 2},
      {"host translucent", fw::Color{own.r, own.g, own.b, 0.5f}, true, 2},
      {"host of another colour", fw::Color::Rgb(0x203040), true, 2},
  };
  std::optional<fw::Picture> reference;
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    Canvas c(Pane::quiet());
    CanvasScene scene;
    scene.Frames = {F("a", 0, 0), F("b", 300, 0)};
    c.SetScene(scene);
    if (k.told) c.SetGroundBeneath(k.host);
    fw::testing::Harness h(
        [&](fw::Ui& ui) {
          fw::Style card;
          card.grow = 1;
          if (k.host) card.background = *k.host;
          ui.Box("card", card, [&] { c.View(ui); });
        },
        {400, 300});
    h.Step(3);
    fw::Painter p;
    fw::PaintTree(h.tree(), p);
    int fills = 0;
    for (const auto& op : p.list().ops)
      if (const auto* f = std::get_if<fw::DisplayList::FillPath>(&op); f && f->bounds == fw::Rect{0, 0, 400, 300})
        ++fills;
    EXPECT_EQ(fills, k.fills);
    fw::Renderer one(1);
    const fw::Picture pic = one.Render(p.list(), 400, 300);
    if (k.host && *k.host == own && !reference) reference = pic;
    if (k.host && *k.host == own) {
      EXPECT_EQ(pic.pixels, reference->pixels);
    }
    c.Close();
  }
}

// The foot's gradient is copied from pixels worked out once where the foot
// meets whole device pixels, and painted as a gradient elsewhere: either
// way the canvas paints exactly what the gradient itself paints, on one
// band and on eight, light and dark, at scales 1 and 2.
TEST(View, FootCopiedIsTheGradientPainted) {
  struct Case {
    const char* name;
    bool dark;
    float scale, left, height;
    bool copied;  // whole device pixels: the copy is drawn
  };
  const Case cases[] = {
      {"light", false, 1, 0, 300, true},        {"dark", true, 1, 0, 300, true},
      {"scale 2", false, 2, 0, 300, true},      {"half point at scale 2", true, 2, 30.5f, 300.5f, true},
      {"half point at scale 1", false, 1, 30.5f, 300, false}, {"fraction of a pixel", true, 2, 0, 300.25f, false},
  };
  fw::Renderer one(1), eight(8);
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    Pane p;
    p.left = k.left;
    CanvasScene scene;
    scene.Frames = {F("a", 0, 0), F("b", 300, 0), F("c", 0, 260)};
    p.c.SetScene(scene);
    p.h.frame().dark = k.dark;
    p.h.frame().scale = k.scale;
    p.h.frame().size = {400, k.height};
    p.h.Step(3);
    p.c.SetCamera(200, 200, 0.8);
    // Painted twice: the second paint copies the pixels the first made.
    for (int paint = 0; paint < 2; paint++) {
      SCOPED_TRACE(paint);
      p.h.Step(1);
      fw::Painter got;
      got.scale = k.scale;
      fw::PaintTree(p.h.tree(), got);
      const fw::Node* foot = p.h.tree().Find("tandrel-foot");
      ASSERT_NE(foot, nullptr);
      const fw::Rect box = foot->bounds;
      ASSERT_NEAR(box.h, 52, 1e-4);
      // The plain way: the same list with the foot painted as its gradient.
      fw::DisplayList want;
      int copies = 0, gradients = 0;
      for (const auto& op : got.list().ops) {
        const auto* pic = std::get_if<fw::DisplayList::Picture>(&op);
        const auto* fill = std::get_if<fw::DisplayList::FillPath>(&op);
        if (pic && pic->dst == box) {
          copies++;
          fw::Painter g;
          g.FillRect(box, fw::Fill::Of(State::footGradient(paletteFor(k.dark)), box));
          want.ops.push_back(g.list().ops.front());
          continue;
        }
        if (fill && fill->fill.gradient && fill->bounds == box) gradients++;
        want.ops.push_back(op);
      }
      EXPECT_EQ(copies, k.copied ? 1 : 0);
      EXPECT_EQ(gradients, k.copied ? 0 : 1);
      const int w = static_cast<int>(std::ceil(400 * k.scale)), h = static_cast<int>(std::ceil(k.height * k.scale));
      for (fw::Renderer* r : {&one, &eight}) {
        SCOPED_TRACE(r->bands());
        const fw::Picture a = r->Render(got.list(), w, h, k.scale), b = r->Render(want, w, h, k.scale);
        ASSERT_EQ(a.pixels.size(), b.pixels.size());
        size_t differ = 0;
        for (size_t i = 0; i < a.pixels.size(); i++) differ += a.pixels[i] != b.pixels[i];
        EXPECT_EQ(differ, 0u);
      }
    }
    p.c.Close();
  }
}

// The pointer shape from the hover state the canvas keeps: the first rule
// that applies wins, so each case also sets what a later rule would answer.
TEST(View, CursorTakesTheFirstRuleThatApplies) {
  using C = fw::Cursor;
  CanvasScene scene;
  scene.Frames = {F("a", 0, 0), F("b", 300, 0), F("c", 600, 0)};
  scene.Frames[0].Hot = {Hot{{0.2, 0.5, 0.6, 0.1}, "", {}, "Continue", 3}};
  scene.Frames[0].BadgeActs = true;
  scene.Frames[1].BadgeTo = "a";
  const auto pan = [](State& s) { s.drag.kind = kPan; };
  const auto press = [](int crumb, int title) {
    return [=](State& s) {
      s.drag.kind = kPress;
      s.drag.crumb = crumb;
      s.drag.title = title;
    };
  };
  const auto plate = [](State& s) {
    s.stuck.shown = true;
    s.stuck.box = {static_cast<float>(s.ptrX + s.paintedAt.x - 20), static_cast<float>(s.ptrY + s.paintedAt.y - 10), 200, 34};
  };
  const auto hotspot = [](State& s) { s.hot.hover = {0, 0}; };
  const auto badge = [](int frame) {
    return [=](State& s) { s.badgeSpots = {{frame, {s.ptrX - 5, s.ptrY - 5, 20, 12}}}; };
  };
  const auto pin = [](State& s) {
    s.hoverPin = 0;
    s.opts.OnPinClick = [](const std::string&) {};
  };
  const auto composer = [](int frame, std::string text) {
    return [=](State& s) {
      s.composer.open = true;
      s.composer.frame = frame;
      s.composer.text = text;
    };
  };
  const auto outside = [](State& s) { s.ptrIn = false; };
  using Set = std::function<void(State&)>;
  struct Case {
    const char* name;
    std::vector<Set> set;
    C want;
  };
  const Case cases[] = {
      {"over nothing", {}, C::Default},
      {"pan over a hotspot in comment mode", {pan, hotspot, [](State& s) { s.comment = true; }}, C::Grabbing},
      {"frame move with Space held", {[](State& s) { s.drag.kind = kMove; s.space = true; }}, C::Grabbing},
      {"drawing an area with Space held", {[](State& s) { s.drag.kind = kArea; s.space = true; }}, C::Crosshair},
      {"Space over a hotspot", {[](State& s) { s.space = true; }, hotspot}, C::Grab},
      {"remove control in comment mode", {[](State& s) { s.hoverClose = true; s.comment = true; }}, C::Pointer},
      {"crumb on the plate", {plate, [](State& s) { s.hoverCrumb = 1; }}, C::Pointer},
      {"crumb pressed on itself", {plate, [](State& s) { s.hoverCrumb = 1; }, press(1, -1)}, C::Pointer},
      {"crumb while another is pressed", {plate, [](State& s) { s.hoverCrumb = 1; }, press(0, -1)}, C::Default},
      {"crumb with the pointer gone", {[](State& s) { s.hoverCrumb = 1; }, outside}, C::Default},
      {"section title", {[](State& s) { s.hoverTitle = 2; s.comment = true; }}, C::Pointer},
      {"section title pressed on itself", {[](State& s) { s.hoverTitle = 2; }, press(-1, 2)}, C::Pointer},
      {"section title while another is pressed", {[](State& s) { s.hoverTitle = 2; }, press(-1, 0), pin}, C::Pointer},
      {"section title during a marquee", {[](State& s) { s.hoverTitle = 2; s.drag.kind = kMarquee; }}, C::Default},
      {"hotspot under the plate", {hotspot, plate}, C::Pointer},
      {"hotspot with comment mode on", {hotspot, [](State& s) { s.comment = true; }}, C::Crosshair},
      {"hotspot during a marquee", {hotspot, [](State& s) { s.drag.kind = kMarquee; }}, C::Default},
      {"plate in comment mode", {plate, [](State& s) { s.comment = true; }}, C::Default},
      {"plate over an acting badge", {plate, badge(0)}, C::Default},
      {"comment mode over a pin", {[](State& s) { s.comment = true; }, pin}, C::Crosshair},
      {"comment mode with the pointer gone", {[](State& s) { s.comment = true; }, outside}, C::Crosshair},
      {"composer on the hovered frame", {composer(0, "Hi"), [](State& s) { s.hover = 0; }, pin}, C::Crosshair},
      {"blank composer on another frame", {composer(0, " "), [](State& s) { s.hover = 1; }}, C::Crosshair},
      {"composer with text on another frame", {composer(0, "Hi"), [](State& s) { s.hover = 1; }, badge(0)}, C::Default},
      {"pin beside a composer that may not draw here", {composer(0, "Hi"), [](State& s) { s.hover = 1; }, pin}, C::Pointer},
      {"pin without a click handler", {[](State& s) { s.hoverPin = 0; }}, C::Default},
      {"pin with a click handler", {pin, badge(2)}, C::Pointer},
      {"pin with the pointer gone", {pin, outside}, C::Pointer},
      {"acting badge with the pointer gone", {badge(0), outside}, C::Default},
      {"badge that acts", {badge(0)}, C::Pointer},
      {"badge that leads to a frame", {badge(1)}, C::Pointer},
      {"badge that neither acts nor leads", {badge(2)}, C::Default},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    Pane p;
    p.c.SetScene(scene);
    p.h.Step(2);
    p.c.SetCamera(450, 100, 1);
    p.h.Step(1);
    State& s = p.s();
    s.opts.OnBadge = [](const std::string&) {};
    s.ptrIn = true;
    s.ptrX = 700;
    s.ptrY = 500;
    for (const Set& f : k.set) f(s);
    EXPECT_EQ(s.cursor(), k.want);
  }
}

// The root element carries the shape the pointer's last move set.
TEST(View, CursorOnTheRootFollowsThePointer) {
  Pane p;
  CanvasScene scene;
  scene.Frames = {F("a", 0, 0), F("b", 300, 0)};
  scene.Frames[0].Hot = {Hot{{0.2, 0.5, 0.6, 0.1}, "", {}, "Continue", 3}};
  p.c.SetScene(scene);
  p.h.Step(2);
  p.c.SetCamera(200, 100, 1);
  p.h.Step(1);
  const auto [shown, hb] = p.s().hotBox(0, 0);
  ASSERT_TRUE(shown);
  const auto cursorAfterMove = [&](double x, double y) {
    p.h.Pointer({fw::PointerEvent::Move, {static_cast<float>(x), static_cast<float>(y)}});
    p.h.Step(1);
    return p.h.tree().Find("tandrel-canvas")->cursor;
  };
  EXPECT_EQ(cursorAfterMove(hb.X + hb.W / 2, hb.Y + hb.H / 2), fw::Cursor::Pointer);
  EXPECT_EQ(cursorAfterMove(780, 20), fw::Cursor::Default);
  p.c.SetCommentMode(true);
  p.h.Step(1);
  EXPECT_EQ(p.h.tree().Find("tandrel-canvas")->cursor, fw::Cursor::Crosshair);
}

}  // namespace
}  // namespace tandrel::ui::canvas
