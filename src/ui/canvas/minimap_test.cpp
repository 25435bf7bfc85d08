// The minimap: when it shows, its fades, its size, pressing and dragging on
// it, its view outline, and the fits kept clear of it.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "ui/canvas/canvas.h"
#include "ui/canvas/internal/state.h"
#include "ui/canvas/testing/laid.h"
#include "ui/fw/painter.h"
#include "ui/fw/testing/harness.h"

namespace tandrel::ui::canvas {
namespace {

using testing::F;
using testing::Quiet;

struct Sized {
  Canvas c;
  fw::testing::Harness h;
  Sized(float w, float hh) : c(Quiet()), h([this](fw::Ui& ui) { c.View(ui); }, fw::Size{w, hh}) { h.Step(3); }
  State& s() { return c.state(); }
  // Frames along a line, `span` world units wide in all.
  void show(double span, int mode = 0) {
    CanvasScene scene;
    scene.Frames = {F("a", 0, 0, 100, 200), F("b", span - 100, 0, 100, 200)};
    c.SetMinimapMode(mode);
    c.SetScene(scene);
    h.Step(3);
  }
  void paint() {
    fw::LabelCache labels;
    fw::Painter p(&labels);
    fw::PaintTree(h.tree(), p);
  }
};

TEST(Minimap, WhenItShows) {
  struct Case {
    std::string name;
    float w, h;
    int mode;
    double span, zoom;  // zoom 0: fitted
    bool shown;
  };
  // At 1000 × 700 a span of 4,000 fits at about 0.22; 12,000 needs 0.074.
  for (const Case& c : std::vector<Case>{{"fits at 0.2", 1000, 700, 0, 4000, 1, false},
                                         {"needs 0.08, zoomed in", 1000, 700, 0, 12000, 1, true},
                                         {"needs 0.08, all in view", 1000, 700, 0, 12000, 0, false},
                                         {"700 wide", 700, 700, 0, 12000, 1, false},
                                         {"always, 336 × 246.4", 336, 246.4f, 1, 4000, 1, true},
                                         {"always, 335 wide", 335, 246.4f, 1, 4000, 1, false},
                                         {"never", 1000, 700, 2, 12000, 1, false}}) {
    SCOPED_TRACE(c.name);
    Sized l(c.w, c.h);
    l.show(c.span, c.mode);
    if (c.zoom > 0) {
      l.c.SetCamera(50, 100, c.zoom);
      l.h.Step(2);
    }
    EXPECT_EQ(l.s().mini.shown, c.shown);
    EXPECT_EQ(l.h.Find("tandrel-minimap").has_value(), c.shown);
  }
}

TEST(Minimap, Height) {
  struct Case {
    Rect content;
    double h;
  };
  for (const Case& c : std::vector<Case>{{{0, 0, 10000, 100}, 64}, {{0, 0, 100, 10000}, 112}, {{}, 64},
                                         {{0, 0, 1680, 900}, 90}}) {
    SCOPED_TRACE(c.h);
    EXPECT_NEAR(miniHeight(c.content), c.h, 1e-9);
  }
}

TEST(Minimap, PressCentresAndDragFollows) {
  Sized l(1000, 700);
  l.show(12000);
  l.c.SetCamera(50, 100, 1);
  l.h.Step(2);
  State& s = l.s();
  ASSERT_TRUE(s.mini.shown);
  const fw::Rect b = s.miniBox();
  auto world = [&](double x, double y) {
    return std::pair{(x - s.mini.ox) / s.mini.scale, (y - s.mini.oy) / s.mini.scale};
  };
  // A flight under way stops.
  l.c.ZoomTo(2, true);
  const fw::Point at{b.x + 40, b.y + b.h / 2};
  l.h.Pointer({fw::PointerEvent::Down, at});
  auto [wx, wy] = world(40, b.h / 2);
  EXPECT_FALSE(s.fly);
  EXPECT_FALSE(s.autoFit);
  EXPECT_NEAR(s.cam.X, wx, 1e-6);
  EXPECT_NEAR(s.cam.Y, wy, 1e-6);
  l.h.Pointer({fw::PointerEvent::Move, {at.x + 60, at.y}});
  std::tie(wx, wy) = world(100, b.h / 2);
  EXPECT_NEAR(s.cam.X, wx, 1e-6);
  l.h.Pointer({fw::PointerEvent::Up, {at.x + 60, at.y}});
  EXPECT_FALSE(s.mini.dragging);
  EXPECT_TRUE(l.c.Selected().empty());
  EXPECT_EQ(s.drag.kind, kNone);
}

TEST(Minimap, ViewOutline) {
  struct Case {
    std::string name;
    double zoom;
    bool shaded;
  };
  for (const Case& c : std::vector<Case>{{"zoomed in", 1, true}, {"covering it", 0.05, false}}) {
    SCOPED_TRACE(c.name);
    Sized l(1000, 700);
    l.show(12000);
    l.c.SetCamera(6000, 100, 1);
    l.h.Step(2);
    ASSERT_TRUE(l.s().mini.shown);
    // The paint after a zoom, before the next build.
    l.s().cam.Zoom = c.zoom;
    l.paint();
    EXPECT_EQ(l.s().mini.viewShaded, c.shaded);
  }
}

// Removed, it stays a moment, fading and taking no input; added again, it
// fades in from where it was.
TEST(Minimap, FadesOutWhenRemovedAndInWhenAdded) {
  struct Case {
    std::string name;
    std::function<void(Sized&)> off, on;
  };
  for (const Case& c : std::vector<Case>{
           {"turned off", [](Sized& l) { l.c.SetMinimapMode(2); }, [](Sized& l) { l.c.SetMinimapMode(0); }},
           {"all in view", [](Sized& l) { l.c.SetCamera(6000, 100, 0.05); },
            [](Sized& l) { l.c.SetCamera(50, 100, 1); }}}) {
    SCOPED_TRACE(c.name);
    Sized l(1000, 700);
    l.show(12000);
    l.c.SetCamera(50, 100, 1);
    l.h.Step(12, 16);
    auto opacity = [&]() -> float {
      const fw::Node* n = l.h.tree().Find("tandrel-minimap");
      return n ? n->style.opacity : -1;
    };
    ASSERT_FLOAT_EQ(opacity(), 1);
    const fw::Rect box = l.s().miniBox();
    // Frames at most 10 ms apart up to `ms` after the first frame without it.
    double from = 0;
    auto until = [&](double ms) {
      while (l.h.frame().time_ms < from + ms) l.h.Step(1, std::min(10.0, from + ms - l.h.frame().time_ms));
    };
    c.off(l);
    l.h.Step(1, 10);
    from = l.h.frame().time_ms;
    const Camera before = l.s().cam;
    EXPECT_FALSE(l.s().miniOn);
    // A press where it fades belongs to the map, not to the minimap.
    l.h.Pointer({fw::PointerEvent::Down, {box.x + 20, box.y + 10}});
    l.h.Pointer({fw::PointerEvent::Up, {box.x + 20, box.y + 10}});
    EXPECT_EQ(l.s().cam, before);
    EXPECT_FALSE(l.s().mini.dragging);
    until(70);
    const float mid = opacity();
    EXPECT_GT(mid, 0.02f);
    EXPECT_LT(mid, 0.6f);
    until(130);
    EXPECT_GT(opacity(), 0);
    until(140);
    EXPECT_FALSE(l.h.Find("tandrel-minimap").has_value());

    c.on(l);
    l.h.Step(1, 10);
    from = l.h.frame().time_ms;
    const float first = opacity();
    EXPECT_GE(first, 0);
    EXPECT_LT(first, 0.5f);
    until(70);
    EXPECT_GT(opacity(), first);
    EXPECT_LT(opacity(), 1);
    until(140);
    EXPECT_FLOAT_EQ(opacity(), 1);
  }
}

TEST(Minimap, GoesAtOnceWithReducedMotion) {
  Sized l(1000, 700);
  l.h.frame().reduce_motion = true;
  l.show(12000);
  l.c.SetCamera(50, 100, 1);
  l.h.Step(2);
  ASSERT_TRUE(l.h.Find("tandrel-minimap").has_value());
  l.c.SetMinimapMode(2);
  l.h.Step(1);
  EXPECT_FALSE(l.h.Find("tandrel-minimap").has_value());
}

TEST(Minimap, RepaintsAtMostOncePer15Paints) {
  Sized l(1000, 700);
  l.show(12000);
  l.c.SetCamera(50, 100, 1);
  l.h.Step(2);
  State& s = l.s();
  l.paint();
  const uint64_t first = s.mini.draws;
  EXPECT_GE(first, 1u);
  s.mini.dirty = true;
  for (int i = 0; i < 5; i++) l.paint();
  EXPECT_EQ(s.mini.draws, first);
  for (int i = 0; i < 15; i++) l.paint();
  EXPECT_EQ(s.mini.draws, first + 1);
}

TEST(Minimap, FitsKeepClearOfIt) {
  struct Case {
    std::string name;
    Rect box;
    int way;  // 0 unchanged, 1 left, 2 up, 3 refit
  };
  Sized l(1000, 700);
  l.show(12000);
  l.c.SetCamera(50, 100, 1);
  l.h.Step(2);
  State& s = l.s();
  ASSERT_TRUE(s.miniFits());
  const double h = miniHeight(s.miniContent());
  const double L = 1000 - 14 - 168 - 12, T = 700 - 14 - h - 12;
  for (const Case& c : std::vector<Case>{{"clear", {0, 0, 100, 100}, 0},
                                         {"room on the left", {780, 500, 100, 200}, 1},
                                         {"narrow on the left, low", {30, 200, 940, 450}, 2},
                                         {"everywhere", {10, 20, 980, 670}, 3}}) {
    SCOPED_TRACE(c.name);
    // The camera shows world points as screen points.
    const Camera cam{500, 350, 1};
    const Camera got = s.clearOfMinimap(cam, c.box, 56, {0, 8});
    const double right = 500 + (c.box.Right() - got.X) * got.Zoom;
    const double bottom = 350 + (c.box.Bottom() - got.Y) * got.Zoom;
    switch (c.way) {
      case 0:
        EXPECT_EQ(got, cam);
        break;
      case 1:
        EXPECT_NEAR(right, L, 1e-6);
        EXPECT_EQ(got.Y, cam.Y);
        break;
      case 2:
        EXPECT_NEAR(bottom, T, 1e-6);
        EXPECT_EQ(got.X, cam.X);
        break;
      default:
        EXPECT_LT(got.Zoom, 1);
        EXPECT_TRUE(right <= L + 1e-6 || bottom <= T + 1e-6);
    }
  }
}

// The minimap's content is made at the place its box has within a device
// pixel and copied pixel for pixel: at whole, half and other fractions of a
// pixel, at scales 1 and 2, it paints what its rectangles painted straight
// onto the frame at the box paint (within a step of rounding), with no
// resampling. A canvas moved by a fraction of a pixel has it made again.
TEST(Minimap, ContentCopiedAtItsPlaceWithinAPixel) {
  struct Case {
    const char* name;
    float height, scale;
  };
  const Case cases[] = {{"whole", 700, 1}, {"half a point", 700.5f, 1}, {"a third", 700.33f, 1},
                        {"scale 2", 700, 2}, {"scale 2, a quarter", 700.25f, 2}, {"scale 2, 0.3", 700.3f, 2}};
  fw::Renderer one(1), eight(8);
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    Sized l(1000, k.height);
    l.h.frame().scale = k.scale;
    CanvasScene scene;
    // 12,000 by 6,700: a minimap 93.8 points tall.
    for (int i = 0; i < 12; i++)
      for (int j = 0; j < 8; j++)
        scene.Frames.push_back(F("f" + std::to_string(i * 8 + j), i * 1000.0 + 37.5 * j, j * 800.0 + 13.25 * i,
                                 100 + 7.5 * j, 200));
    l.c.SetScene(scene);
    l.h.Step(3);
    l.c.SetCamera(3000, 2000, 0.5);
    State& s = l.s();
    for (int round = 0; round < 2; round++) {
      SCOPED_TRACE(round);
      // Made within 15 paints of the move (the minimap is made at most that often).
      for (int k2 = 0; k2 < 16; k2++) {
        l.h.Step(1);
        fw::Painter warm;
        warm.scale = k.scale;
        fw::PaintTree(l.h.tree(), warm);
      }
      ASSERT_TRUE(s.mini.shown);
      fw::Painter got;
      got.scale = k.scale;
      fw::PaintTree(l.h.tree(), got);
      const fw::Rect box = l.h.tree().Find("tandrel-minimap")->bounds;
      // The plain way: the content's rectangles painted onto the frame.
      fw::DisplayList want;
      int copies = 0;
      for (const auto& op : got.list().ops) {
        const auto* pic = std::get_if<fw::DisplayList::Picture>(&op);
        if (!pic || pic->surface != s.mini.surface) {
          want.ops.push_back(op);
          continue;
        }
        copies++;
        const double x = pic->dst.x * k.scale, y = pic->dst.y * k.scale;
        EXPECT_NEAR(x, std::round(x), 1e-3);
        EXPECT_NEAR(y, std::round(y), 1e-3);
        EXPECT_NEAR(pic->dst.w * k.scale, s.mini.surfaceW, 1e-3);
        EXPECT_NEAR(pic->dst.h * k.scale, s.mini.surfaceH, 1e-3);
        fw::Painter q;
        const float m = static_cast<float>(s.mini.scale);
        q.PushTransform({m, 0, 0, m, static_cast<float>(box.x + s.mini.ox), static_cast<float>(box.y + s.mini.oy)});
        for (const Frame& f : scene.Frames)
          q.FillRect({static_cast<float>(f.Rect.X), static_cast<float>(f.Rect.Y), static_cast<float>(f.Rect.W),
                      static_cast<float>(f.Rect.H)},
                     paletteFor(false).block);
        q.Pop();
        for (auto& o : q.list().ops) want.ops.push_back(std::move(o));
      }
      ASSERT_EQ(copies, 1);
      const int w = static_cast<int>(std::ceil(1000 * k.scale)), h = static_cast<int>(std::ceil(k.height * k.scale));
      for (fw::Renderer* r : {&one, &eight}) {
        SCOPED_TRACE(r->bands());
        const fw::Picture a = r->Render(got.list(), w, h, k.scale), b = r->Render(want, w, h, k.scale);
        ASSERT_EQ(a.pixels.size(), b.pixels.size());
        size_t differ = 0;
        for (size_t i = 0; i < a.pixels.size(); i++)
          for (int sh = 0; sh < 32; sh += 8)
            if (std::abs(static_cast<int>((a.pixels[i] >> sh) & 0xff) - static_cast<int>((b.pixels[i] >> sh) & 0xff)) > 1) {
              differ++;
              break;
            }
        EXPECT_EQ(differ, 0u);
      }
      // The window grows by a fraction: the box moves within its pixel.
      l.h.frame().size.h += 0.375f;
    }
    l.c.Close();
  }
}

// The minimap's and the zoom pill's glass (shadows outside, tint inside) is
// painted once into pixels and copied: light and dark, at scales 1 and 2,
// at whole and fractional places, on one band and eight, the frame is what
// it is with the framework painting an element of that glass at the box
// (within two steps of rounding where shadows overlap, as reference
// pictures allow).
TEST(Minimap, GlassCopiedIsTheGlassPainted) {
  struct Case {
    const char* name;
    bool dark;
    float scale, left, height;
  };
  const Case cases[] = {{"light", false, 1, 0, 700},          {"dark", true, 1, 0, 700},
                        {"light, a fraction", false, 1, 0.4f, 700.3f}, {"dark, scale 2", true, 2, 0, 700.25f},
                        {"light, scale 2, a fraction", false, 2, 0.3f, 700.5f}};
  fw::Renderer one(1), eight(8);
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    Canvas c(Quiet());
    fw::testing::Harness h(
        [&](fw::Ui& ui) {
          fw::Style row;
          row.axis = fw::Axis::Row;
          row.grow = 1;
          ui.Row("pane", row, [&] {
            fw::Style spacer;
            spacer.width = k.left;
            spacer.shrink = 0;
            ui.Box("spacer", spacer);
            c.View(ui);
          });
        },
        fw::Size{1000, k.height});
    h.frame().dark = k.dark;
    h.frame().scale = k.scale;
    CanvasScene scene;
    scene.Frames = {F("a", 0, 0, 100, 200), F("b", 11900, 0, 100, 200)};
    c.SetScene(scene);
    h.Step(3);
    c.SetCamera(50, 100, 1);
    h.Step(3);
    State& s = c.state();
    ASSERT_TRUE(s.mini.shown);
    fw::Painter got;
    got.scale = k.scale;
    fw::PaintTree(h.tree(), got);
    // The plain way: each copy replaced by what the framework paints for an
    // element of that glass at that box.
    struct Glass {
      const char* key;
      const State::glassPixels* g;
    } glasses[] = {{"tandrel-hud-glass", &s.hudGlass}, {"tandrel-minimap", &s.miniGlass}};
    fw::DisplayList want;
    int copies = 0;
    for (const auto& op : got.list().ops) {
      const auto* pic = std::get_if<fw::DisplayList::Picture>(&op);
      const Glass* which = nullptr;
      for (const Glass& g : glasses)
        if (pic && pic->surface == g.g->surface) which = &g;
      if (!which) {
        want.ops.push_back(op);
        continue;
      }
      copies++;
      EXPECT_NEAR(pic->dst.x * k.scale, std::round(pic->dst.x * k.scale), 1e-3);
      EXPECT_NEAR(pic->dst.y * k.scale, std::round(pic->dst.y * k.scale), 1e-3);
      const fw::Rect box = h.tree().Find(which->key)->bounds;
      fw::testing::Harness plain(
          [&](fw::Ui& ui) {
            fw::Style st;
            st.absolute = true;
            st.left = box.x;
            st.top = box.y;
            st.width = box.w;
            st.height = box.h;
            st.shadows = which->g->shadows;
            st.glass = which->g->glass;
            st.radius = which->g->radius;
            ui.Box("glass", st);
          },
          fw::Size{1000, k.height});
      plain.Step(1);
      EXPECT_FALSE(which->g->shadows.empty());
      fw::Painter q;
      q.scale = k.scale;
      fw::PaintTree(plain.tree(), q);
      for (const auto& o : q.list().ops) want.ops.push_back(o);
    }
    EXPECT_EQ(copies, 2);
    const int w = static_cast<int>(std::ceil(1000 * k.scale)), hh = static_cast<int>(std::ceil(k.height * k.scale));
    for (fw::Renderer* r : {&one, &eight}) {
      SCOPED_TRACE(r->bands());
      const fw::Picture a = r->Render(got.list(), w, hh, k.scale), b = r->Render(want, w, hh, k.scale);
      ASSERT_EQ(a.pixels.size(), b.pixels.size());
      int worst = 0;
      for (size_t i = 0; i < a.pixels.size(); i++)
        for (int sh = 0; sh < 32; sh += 8)
          worst = std::max(worst, std::abs(static_cast<int>((a.pixels[i] >> sh) & 0xff) -
                                           static_cast<int>((b.pixels[i] >> sh) & 0xff)));
      EXPECT_LE(worst, 2);
    }
    c.Close();
  }
}

}  // namespace
}  // namespace tandrel::ui::canvas
