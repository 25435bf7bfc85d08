#include "ui/fw/painter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <array>
#include <functional>
#include <random>

#include "ui/fw/backend/cairo.h"
#include "ui/fw/testing/harness.h"
#include "ui/fw/testing/picture.h"

namespace tandrel::ui::fw {
namespace {

std::vector<uint8_t> Checker(int w, int h) {
  std::vector<uint8_t> px(static_cast<size_t>(w) * h * 4);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      uint8_t* p = &px[(static_cast<size_t>(y) * w + x) * 4];
      const bool on = ((x / 8) + (y / 8)) % 2;
      p[0] = on ? 230 : 30;
      p[1] = on ? 120 : 60;
      p[2] = on ? 40 : 200;
      p[3] = 255;
    }
  return px;
}

// Glass panels in the dark and light looks over a picture: the tint with
// its shadow stack (a crisp half-point outline first), as the theme gives them.
void PaintGlass(Painter& p, const Bitmap& behind) {
  Tree t([&](Ui& ui) {
    Style root;
    root.width = 200;
    root.height = 120;
    ui.Stack("root", root, [&] {
      Style pic;
      ui.Image("behind", std::shared_ptr<const Bitmap>(&behind, [](const Bitmap*) {}), pic);
      auto panel = [&](const char* key, float left, Color tint, std::vector<Shadow> shadows) {
        Style g;
        g.absolute = true;
        g.left = left;
        g.top = 30;
        g.width = 80;
        g.height = 50;
        g.right = std::nullopt;
        g.bottom = std::nullopt;
        g.radius = 12;
        g.glass = Glass{tint};
        g.shadows = std::move(shadows);
        ui.Box(key, g);
      };
      const Color black = Color::Rgb(0);
      auto a = [&](int alpha) { return Color{black.r, black.g, black.b, alpha / 255.0f}; };
      panel("dark", 12, Color::Rgb(0x212124, 230 / 255.0f),
            {{0, 0, 0, 0.5f, a(128)}, {0, 1, 3, 0, a(64)}, {0, 6, 20, 0, a(102)}});
      panel("light", 108, Color::Rgb(0xffffff, 230 / 255.0f), {{0, 0, 0, 0.5f, a(31)}, {0, 4, 16, 0, a(36)}});
    });
  });
  t.Build({.size = {200, 120}});
  PaintTree(t, p);
}

struct Scene {
  const char* name;
  std::function<void(Painter&)> paint;
};

std::vector<Scene> Scenes() {
  return {
      {"rounded-clip",
       [](Painter& p) {
         p.PushClip({20, 10, 160, 100}, 24);
         auto px = Checker(64, 64);
         auto b = Bitmap::FromRgba(64, 64, px, false);
         p.Image(**b, {0, 0, 200, 120});
         p.Pop();
       }},
      {"stacked-shadows",
       [](Painter& p) {
         const Rect card{50, 30, 100, 60};
         p.ShadowBox(card, 10, {0, 2, 4, 0, Color::Rgb(0x000000, 0.25f)});
         p.ShadowBox(card, 10, {0, 12, 24, -4, Color::Rgb(0x1a2b80, 0.35f)});
         p.FillRect(card, Color::Rgb(0xffffff), 10);
       }},
      {"trimmed-ring",
       [](Painter& p) {
         Path ring;
         ring.AddEllipse({70, 30, 60, 60});
         StrokeStyle s;
         s.width = 8;
         s.cap = Cap::Round;
         p.StrokePath(ring, Color::Rgb(0xdddddd), s);
         p.StrokePath(ring.Trimmed(0.62f), Color::Rgb(0x2a7ae2), s);
         Path arrow;
         arrow.MoveTo({10, 100}).CubicTo({40, 40}, {150, 140}, {190, 70});
         StrokeStyle d;
         d.width = 2;
         d.dashes = {6, 3};
         p.StrokePath(arrow, Color::Rgb(0x333333), d);
       }},
      {"gradient",
       [](Painter& p) {
         Gradient g;
         g.angle = 137.39f;
         g.stops = {{0, Color::Rgb(0xff6a3d)}, {0.5f, Color::Rgb(0xd63384)}, {1, Color::Rgb(0x4c3bcf)}};
         p.FillRect({10, 10, 180, 100}, Fill::Of(g, {10, 10, 180, 100}), 16);
       }},
      {"tnum-digits",
       [](Painter& p) {
         TextStyle t;
         t.size = 18;
         t.tabular = true;
         p.Label("1111", t, {10, 10});
         p.Label("8888", t, {10, 40});
         t.weight = 600;
         t.color = Color::Rgb(0x2a7ae2);
         p.Label("10:45:09", t, {10, 70});
         TextStyle plain;
         plain.size = 18;
         p.Label("1111", plain, {110, 10});
       }},
      {"ellipsised-label",
       [](Painter& p) {
         TextStyle t;
         t.size = 14;
         t.max_lines = 2;
         p.FillRect({10, 10, 130, 44}, Color::Rgb(0xf0f0f0));
         p.Label("A label far too long to fit into two short lines of this box", t, {10, 10}, 130);
         TextStyle i = t;
         i.italic = true;
         i.max_lines = 0;
         i.wrap = false;
         p.Label("Italic, one line, cut", i, {10, 70}, 120);
       }},
      {"bitmap-tint-rotate-opacity",
       [](Painter& p) {
         // A ring with a see-through middle and corners, so a tint shows its shape.
         std::vector<uint8_t> ring(32 * 32 * 4);
         for (int y = 0; y < 32; ++y)
           for (int x = 0; x < 32; ++x) {
             const float d = std::hypot(x + 0.5f - 16, y + 0.5f - 16);
             uint8_t* q = &ring[(y * 32 + x) * 4];
             q[0] = static_cast<uint8_t>(x * 8);
             q[1] = 200;
             q[2] = static_cast<uint8_t>(y * 8);
             q[3] = d < 15 && d > 8 ? 255 : 0;
           }
         auto checker = Bitmap::FromRgba(64, 64, Checker(64, 64), false);
         auto shape = Bitmap::FromRgba(32, 32, ring, false);
         p.FillRect({0, 60, 200, 60}, Color::Rgb(0xe8e8e8));
         p.Image(**checker, {10, 10, 40, 40});
         p.Image(**checker, {60, 10, 40, 40}, 0.4f);
         p.Image(**checker, {110, 10, 40, 40}, 1, std::nullopt, static_cast<float>(M_PI / 6));
         p.Image(**shape, {160, 10, 32, 32});
         p.Image(**shape, {10, 70, 40, 40}, 1, Color::Rgb(0xd63384));
         p.Image(**shape, {60, 70, 40, 40}, 0.5f, Color::Rgb(0x2a7ae2));
         p.Image(**shape, {110, 70, 40, 40}, 0.8f, Color::Rgb(0x1a1a1a), static_cast<float>(M_PI / 4));
         p.Image(**checker, {160, 70, 30, 30}, 0.6f, std::nullopt, static_cast<float>(-M_PI / 3));
       }},
      {"glass",
       [](Painter& p) {
         auto px = Checker(50, 30);
         auto behind = Bitmap::FromRgba(50, 30, px, false);
         PaintGlass(p, **behind);
       }},
  };
}

TEST(Paint, ScenesMatchTheirPicturesInOneBandAndEight) {
  LabelCache labels;
  Renderer one(1), eight(8);
  for (const Scene& s : Scenes()) {
    SCOPED_TRACE(s.name);
    Painter p(&labels);
    s.paint(p);
    Picture a = one.Render(p.list(), 200, 120);
    Picture b = eight.Render(p.list(), 200, 120);
    EXPECT_EQ(testing::Compare(a, b, 0).differing, 0u);
    EXPECT_TRUE(testing::ExpectPicture(s.name, a));
  }
}

// A renderer takes the bands that were slowest last time first; whatever
// order that gives, and however the band count changed since (a short
// window has fewer bands), every band paints its own rows once.
TEST(Paint, BandsTakenSlowestFirstPaintAsOneBand) {
  struct Case {
    const char* name;
    int height;
  };
  const Case cases[] = {{"first", 120}, {"again, heavy bottom first", 120}, {"fewer bands than threads", 5},
                        {"one row", 1}, {"taller", 200}, {"back", 120}};
  Painter p;
  for (int y = 0; y < 200; y += 4) p.FillRect({0, static_cast<float>(y), 200, 2}, Color::Rgb(0x203040 + y * 0x010101));
  // Many small shapes low down make the bands there the slowest.
  for (int i = 0; i < 3000; ++i) {
    Path dot;
    dot.AddRoundedRect({static_cast<float>(i % 190), 100 + static_cast<float>(i % 17), 9.5f, 3.5f}, 1.5f);
    p.FillPath(dot, Color::Rgb(0xd63384, 0.3f));
  }
  Renderer one(1), eight(8);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Picture a = one.Render(p.list(), 200, c.height);
    const Picture b = eight.Render(p.list(), 200, c.height);
    EXPECT_EQ(testing::Compare(a, b, 0).differing, 0u);
  }
}

// A render returns only when every band is painted, however long the
// others' bands take after the calling thread's: a fresh renderer takes the
// bands in row order, so the calling thread takes the light top band and
// the heavy bottom one falls to a worker, beyond the time the calling
// thread looks for it before it blocks.
TEST(Paint, ARenderEndsWhenItsSlowestBandIsPainted) {
  Painter p;
  p.FillRect({0, 0, 200, 120}, Color::Rgb(0xf4f1ea));
  for (int i = 0; i < 4000; ++i) {
    Path curve;
    const float x = static_cast<float>(i % 197), y = 108 + static_cast<float>(i % 11);
    curve.MoveTo({x, y}).CubicTo({x + 3, y - 5}, {x + 7, y + 6}, {x + 9.5f + static_cast<float>(i % 5), y + 0.5f});
    StrokeStyle st;
    st.width = 0.75f + static_cast<float>(i % 7) * 0.25f;
    st.dashes = {1.5f, 1};
    p.StrokePath(curve, Color::Rgb(0x1f4e79 + i * 0x000103, 0.4f), st);
  }
  const Picture want = Renderer(1).Render(p.list(), 200, 120);
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    EXPECT_EQ(testing::Compare(want, Renderer(8).Render(p.list(), 200, 120), 0).differing, 0u);
  }
}

// Text in many sizes drawn at many scales by eight bands at once, over frames
// that shape new labels and drop the old: each frame comes out as one band
// draws it, and nothing aborts in cairo's font cache on the way.
TEST(Paint, TextOfManySizesAndScalesDrawsAlikeFromEightBandsOverFrames) {
  LabelCache labels;
  Renderer one(1), eight(8);
  for (int f = 0; f < 150; ++f) {
    SCOPED_TRACE(f);
    Painter p(&labels);
    for (int i = 0; i < 48; ++i) {
      TextStyle s;
      s.size = 6 + static_cast<float>((f * 7 + i * 3) % 60) * 0.25f;
      p.Label("glyph " + std::to_string(f + i), s, {static_cast<float>(i % 4 * 50), static_cast<float>(i / 4 * 10)});
    }
    // Sizes times scales make more fonts than the renderer keeps pinned.
    const float scale = 1 + static_cast<float>(f % 37) * 0.05f;
    const int w = static_cast<int>(200 * scale), h = static_cast<int>(120 * scale);
    const Picture b = eight.Render(p.list(), w, h, scale);
    if (f % 15 == 0) {
      EXPECT_EQ(testing::Compare(one.Render(p.list(), w, h, scale), b, 0).differing, 0u);
    }
    labels.NextFrame();
  }
}

// A layer's content spanning several tiles: cards with borders, pictures,
// labels and curves.
DisplayList LayerContent(LabelCache& labels, const Bitmap& pic) {
  Painter p(&labels);
  TextStyle t;
  t.size = 12;
  t.wrap = false;
  StrokeStyle st;
  st.width = 2;
  Path arrows;
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 6; ++c) {
      const Rect box{20 + c * 110.0f, 15 + r * 120.0f, 90, 90};
      p.FillRect(box, Color::Rgb(0xe8eef8), 10);
      p.Image(pic, {box.x + 10, box.y + 10, 70, 50});
      p.Label("Card " + std::to_string(r * 6 + c), t, {box.x + 10, box.y + 66}, 70);
      Path b;
      b.AddRoundedRect(box, 10);
      p.StrokePath(b, Color::Rgb(0x3a4150), st);
      arrows.MoveTo({box.Right(), box.y + 30}).CubicTo({box.Right() + 10, box.y}, {box.Right() + 10, box.y + 60}, {box.Right() + 20, box.y + 40});
    }
  p.StrokePath(arrows, Color::Rgb(0x8a94a6), st);
  // Across many tiles: a translucent fill of several subpaths (two far
  // apart, two overlapping, which nonzero fills once), crossing translucent
  // strokes in one path, a faded group, a clipped group and a shadow.
  Path spots;
  spots.AddEllipse({40, 200, 300, 120});
  spots.AddEllipse({120, 230, 140, 60});
  spots.AddRect({600, 20, 60, 440});
  p.FillPath(spots, Color::Rgb(0xd63384, 0.5f));
  Path cross;
  for (int i = 0; i < 8; ++i) {
    cross.MoveTo({10.0f + i * 80, 10}).LineTo({690.0f - i * 80, 490});
    cross.MoveTo({10, 10.0f + i * 60}).LineTo({690, 490.0f - i * 60});
  }
  StrokeStyle wide;
  wide.width = 6;
  p.StrokePath(cross, Color::Rgb(0x2a7ae2, 0.4f), wide);
  p.PushOpacity(0.6f);
  p.FillRect({200, 100, 300, 200}, Color::Rgb(0x20a040));
  p.FillRect({350, 150, 300, 200}, Color::Rgb(0xe0a020));
  p.Pop();
  p.PushClip({240, 300, 250, 150}, 20);
  p.Image(pic, {200, 280, 400, 200});
  p.Pop();
  p.ShadowBox({420, 60, 200, 120}, 12, {0, 8, 24, 0, Color::Rgb(0x000000, 0.4f)});
  return std::move(p.list());
}

TEST(Paint, TileLayersPaintTheirContentInOneBandAndEight) {
  LabelCache labels;
  std::vector<uint8_t> px(256 * 128 * 4);
  for (int y = 0; y < 128; ++y)
    for (int x = 0; x < 256; ++x) {
      uint8_t* q = &px[(y * 256 + x) * 4];
      q[0] = static_cast<uint8_t>(x);
      q[1] = static_cast<uint8_t>(y * 2);
      q[2] = 160;
      q[3] = 255;
    }
  auto pic = *Bitmap::FromRgba(256, 128, px, false);
  Renderer one(1), eight(8);
  TileLayer layer;
  layer.Set(LayerContent(labels, *pic), {0, 0, 700, 500});
  struct Case {
    const char* name;
    float zoom;
    Point origin;
    bool exact;  // at a zoom step with a whole-pixel origin, tiles are the content's own pixels
  };
  const Case cases[] = {{"zoom 1, whole pixels", 1, {-13, 7}, true},
                        {"zoom step 2^(-1/4)", std::exp2(-0.25f), {31, -40}, true},
                        {"between steps, fractional origin", 1.07f, {-20.5f, 3.25f}, false},
                        {"zoomed out", 0.3f, {100.3f, 50.6f}, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Painter direct(&labels);
    direct.PushTransform({c.zoom, 0, 0, c.zoom, c.origin.x, c.origin.y});
    const DisplayList content = LayerContent(labels, *pic);
    direct.list().ops.insert(direct.list().ops.end(), content.ops.begin(), content.ops.end());
    direct.Pop();
    Painter tiled(&labels);
    tiled.PushClip({5, 5, 590, 390}, 12);
    tiled.Layer(layer, c.zoom, c.origin);
    tiled.Pop();
    Painter clipped(&labels);
    clipped.PushClip({5, 5, 590, 390}, 12);
    clipped.list().ops.insert(clipped.list().ops.end(), direct.list().ops.begin(), direct.list().ops.end());
    clipped.Pop();
    const Picture want = one.Render(clipped.list(), 600, 400);
    const Picture a = one.Render(tiled.list(), 600, 400);
    const Picture b = eight.Render(tiled.list(), 600, 400);
    const Picture again = eight.Render(tiled.list(), 600, 400);  // from cached tiles
    EXPECT_EQ(testing::Compare(a, b, 0).differing, 0u);
    EXPECT_EQ(testing::Compare(b, again, 0).differing, 0u);
    if (c.exact) {
      // Tiles are painted over transparency and then over the frame, and go
      // through the clip at once rather than op by op: antialiased edges round
      // once more, and a few pixels on the clip's own edge differ further.
      EXPECT_LT(testing::Compare(a, want, 2).differing, want.pixels.size() / 2000);
    } else {
      // Scaled tiles: close to the content drawn at that zoom.
      EXPECT_LT(testing::Compare(a, want, 48).differing, want.pixels.size() / 50);
    }
  }
  EXPECT_GT(layer.tiles(), 0u);
  layer.Set({}, {0, 0, 700, 500});
  EXPECT_EQ(layer.tiles(), 0u);
}

// Canvases side by side and one above another, each clipped to its pane
// and each with a layer whose content reaches past its pane (a map's
// frames beside those in view): every pane shows its own layer in every
// band, also in the bands where another pane's clip shows nothing.
TEST(Paint, EachLayerPaintsInItsOwnPaneWhateverTheBandsMiss) {
  LabelCache labels;
  const uint32_t colours[] = {0xc03020, 0x20a040, 0x2050d0};
  TileLayer layers[3];
  for (int i = 0; i < 3; ++i) {
    Painter content(&labels);
    content.FillRect({0, 0, 600, 400}, Color::Rgb(colours[i]));
    layers[i].Set(std::move(content.list()), {0, 0, 600, 400});
  }
  struct Pane {
    Rect box;
    int layer;
  };
  struct Case {
    const char* name;
    std::vector<Pane> panes;
  };
  const Case cases[] = {
      {"one above the other", {{{0, 0, 600, 150}, 0}, {{0, 160, 600, 240}, 1}}},
      {"side by side", {{{0, 0, 290, 400}, 0}, {{300, 0, 300, 400}, 1}}},
      {"one beside two stacked", {{{0, 0, 290, 400}, 0}, {{300, 0, 300, 120}, 1}, {{300, 130, 300, 270}, 2}}},
      {"two stacked beside one", {{{0, 0, 290, 200}, 0}, {{0, 210, 290, 190}, 1}, {{300, 0, 300, 400}, 2}}},
      {"three stacked", {{{0, 0, 600, 100}, 0}, {{0, 110, 600, 100}, 1}, {{0, 220, 600, 180}, 2}}},
  };
  Renderer one(1), eight(8);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Painter p(&labels);
    for (const Pane& pane : c.panes) {
      p.PushClip(pane.box, 0);
      p.Layer(layers[pane.layer], 1, {0, 0});
      p.Pop();
    }
    for (Renderer* r : {&one, &eight}) {
      const Picture got = r->Render(p.list(), 600, 400);
      for (size_t k = 0; k < c.panes.size(); ++k) {
        const Pane& pane = c.panes[k];
        int wrong = 0;
        for (float y = pane.box.y + 2; y < pane.box.Bottom(); y += 10) {
          const auto x = static_cast<size_t>(pane.box.x + pane.box.w / 2);
          wrong += (got.pixels[static_cast<size_t>(y) * 600 + x] & 0xffffff) != colours[pane.layer];
        }
        EXPECT_EQ(wrong, 0) << "pane " << k << " in " << (r == &one ? "one band" : "eight bands");
      }
    }
  }
}

// A layer whose content draws past the bounds it was given (a shadow round
// its outermost box) shows all of it, also in the tiles beyond the bounds.
TEST(Paint, ALayerShowsWhatItsContentDrawsPastItsBounds) {
  LabelCache labels;
  Painter content(&labels);
  // The box's top-left on the tiles' grid: its shadow lies in the tiles
  // left of and above it.
  const Rect box{0, 0, 200, 120};
  content.ShadowBox(box, 8, Shadow{0, 8, 26, 0, Color::Rgb(0x000000, 0.5f)});
  content.FillRect(box, Color::Rgb(0x3060c0), 8);
  Painter direct(&labels);
  direct.PushTransform({1, 0, 0, 1, 60, 60});
  direct.list().ops.insert(direct.list().ops.end(), content.list().ops.begin(), content.list().ops.end());
  direct.Pop();
  TileLayer layer;
  layer.Set(std::move(content.list()), box);
  Painter tiled(&labels);
  tiled.Layer(layer, 1, {60, 60});
  Renderer eight(8);
  const Picture want = eight.Render(direct.list(), 400, 300);
  const Picture got = eight.Render(tiled.list(), 400, 300);
  EXPECT_LT(testing::Compare(got, want, 2).differing, want.pixels.size() / 2000);
}

// A renderer with worker threads makes tiles ahead (around the view, and at
// the zoom step the zoom leans toward); a later frame that shows them paints
// what tiles made on that frame paint.
TEST(Paint, TilesMadeAheadPaintAsTilesMadeOnTheFrame) {
  LabelCache labels;
  auto pic = *Bitmap::FromRgba(256, 128, std::vector<uint8_t>(256 * 128 * 4, 200), false);
  TileLayer ahead, fresh;
  ahead.Set(LayerContent(labels, *pic), {0, 0, 700, 500});
  fresh.Set(LayerContent(labels, *pic), {0, 0, 700, 500});
  Renderer eight(8), one(1);
  auto frame = [&](Renderer& r, const TileLayer& layer, float zoom, Point origin) {
    Painter p(&labels);
    p.Layer(layer, zoom, origin);
    return r.Render(p.list(), 300, 200);
  };
  // Seen at 0.9 (between the steps 2^(-1/4) and 1, nearer 2^(-1/4), leaning
  // toward 1) in the layer's top-left corner, then panned about a tile's
  // width, then zoomed to the next step.
  frame(eight, ahead, 0.9f, {0, 0});
  const size_t shown = ahead.tiles();
  eight.WaitForTilesAhead();
  frame(eight, ahead, 0.9f, {0, 0});
  EXPECT_GT(ahead.tiles(), shown);  // the same view makes none: those are the ones made ahead
  struct Case {
    const char* name;
    float zoom;
    Point origin;
  };
  const Case cases[] = {{"panned", 0.9f, {-230.5f, -40}}, {"next step", 1, {-3, -7}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Picture a = frame(eight, ahead, c.zoom, c.origin);
    const Picture b = frame(one, fresh, c.zoom, c.origin);
    EXPECT_EQ(testing::Compare(a, b, 0).differing, 0u);
    eight.WaitForTilesAhead();
  }
}

// A bitmap updated while a recorded list holds its pixels: the list keeps
// showing what it recorded, a new recording shows the update.
TEST(Paint, BitmapUpdatesLeaveRecordedListsAsTheyWere) {
  std::vector<uint8_t> red(16 * 16 * 4), blue(16 * 16 * 4);
  for (size_t i = 0; i < red.size(); i += 4) {
    red[i] = 255;
    red[i + 3] = 255;
    blue[i + 2] = 255;
    blue[i + 3] = 255;
  }
  auto b = *Bitmap::FromRgba(16, 16, red, false);
  Painter before;
  before.Image(*b, {0, 0, 16, 16});
  ASSERT_TRUE(b->Update(blue, false).has_value());
  Painter after;
  after.Image(*b, {0, 0, 16, 16});
  Renderer r(1);
  EXPECT_EQ(r.Render(before.list(), 16, 16).pixels[8 * 16 + 8], 0xffff0000u);
  EXPECT_EQ(r.Render(after.list(), 16, 16).pixels[8 * 16 + 8], 0xff0000ffu);
}

// Glass is its tint, opaque: nothing behind it shows through. The shadows
// under it stop at its edge, where the first one draws a crisp outline.
TEST(Paint, GlassIsItsTintOpaqueWithItsShadowsOutside) {
  const uint8_t grey[4] = {128, 128, 128, 255};
  std::vector<uint8_t> px;
  for (int i = 0; i < 50 * 30; ++i) px.insert(px.end(), grey, grey + 4);
  auto behind = Bitmap::FromRgba(50, 30, px, false);
  Painter p;
  PaintGlass(p, **behind);
  Renderer r(1);
  Picture pic = r.Render(p.list(), 200, 120);
  auto channel = [&](int x, int y, int shift) { return static_cast<int>((pic.pixels[y * 200 + x] >> shift) & 0xff); };
  struct Case {
    const char* name;
    int x;
    float tint;  // the panel's tint channel (its colour is grey-free per channel)
  } cases[] = {{"dark", 52, 0x21 / 255.0f}, {"light", 148, 1.0f}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int want = static_cast<int>(std::lround(c.tint * 255));
    EXPECT_EQ(channel(c.x, 55, 16), want);  // red, in the middle of the panel
    EXPECT_EQ(channel(c.x, 55, 24), 255);   // and opaque
    EXPECT_LT(channel(c.x, 29, 16), 126);        // the outline just above its top edge
    EXPECT_LT(channel(c.x, 82, 16), 126);        // the drop shadow below it
    EXPECT_EQ(channel(c.x, 5, 16), 128);         // far above: untouched
  }
}

// Shadows drawn from a shared nine-slice look like the whole blurred box
// of their own size, at any size, scale and position, in 1 band or 8.
TEST(Paint, NineSliceShadowsMatchTheWholeBlurredBox) {
  struct Case {
    const char* name;
    Rect box;
    float radius;
    Shadow shadow;
    float scale;
    std::optional<Transform> transform;
    int tolerance;
    bool slices_x = true, slices_y = true;
  } cases[] = {
      {"card", {40, 30, 220, 120}, 12, {0, 8, 24, 0, Color::Rgb(0x000000, 0.4f)}, 1, {}, 2},
      {"fractional place", {40.3f, 29.6f, 180.7f, 133.2f}, 10, {0, 6, 20, 0, Color::Rgb(0x102040, 0.5f)}, 1, {}, 2},
      {"crisp outline", {50, 40, 200, 100}, 12, {0, 0, 0, 0.5f, Color::Rgb(0x000000, 0.5f)}, 1, {}, 2},
      {"spread and offset", {60, 50, 160, 90}, 8, {4, 3, 6, 5, Color::Rgb(0xaa2020, 0.6f)}, 1, {}, 2},
      {"negative spread", {60, 40, 200, 120}, 10, {0, 12, 16, -4, Color::Rgb(0x000000, 0.35f)}, 1, {}, 2},
      {"square", {30, 30, 240, 130}, 0, {0, 2, 8, 0, Color::Rgb(0x000000, 0.5f)}, 1, {}, 2},
      {"scale 2", {30, 20, 220, 120}, 10, {0, 4, 16, 0, Color::Rgb(0x000000, 0.5f)}, 2, {}, 2},
      {"short: sliced across only", {20, 80, 260, 40}, 10, {0, 6, 20, 0, Color::Rgb(0x000000, 0.4f)}, 1, {}, 2, true,
       false},
      {"narrow: sliced down only", {120, 10, 50, 180}, 10, {0, 6, 20, 0, Color::Rgb(0x000000, 0.4f)}, 1, {}, 2, false,
       true},
      {"zoomed map", {100, 100, 300, 200}, 12, {0, 8, 24, 0, Color::Rgb(0x000000, 0.4f)}, 0.5f,
       Transform::Scale(0.5f, 0.5f), 2},
  };
  Renderer one(1), eight(8);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const DisplayList::ShadowBox sliced = ShadowFor(c.box, c.radius, c.shadow, c.scale);
    const DisplayList::ShadowBox whole = WholeShadowFor(c.box, c.radius, c.shadow, c.scale);
    ASSERT_EQ(sliced.corner_x > 0, c.slices_x) << "the case is too small to slice";
    ASSERT_EQ(sliced.corner_y > 0, c.slices_y);
    ASSERT_EQ(whole.corner_x + whole.corner_y, 0);
    auto paint = [&](const DisplayList::ShadowBox& op) {
      DisplayList l;
      if (c.transform) l.ops.push_back(DisplayList::PushTransform{*c.transform});
      l.ops.push_back(op);
      if (c.transform) l.ops.push_back(DisplayList::Pop{});
      return l;
    };
    const int w = static_cast<int>(300 * c.scale), h = static_cast<int>(200 * c.scale);
    const float frame_scale = c.transform ? 1 : c.scale;
    Picture want = one.Render(paint(whole), w, h, frame_scale);
    Picture got = eight.Render(paint(sliced), w, h, frame_scale);
    Picture got_one = one.Render(paint(sliced), w, h, frame_scale);
    const auto diff = testing::Compare(want, got, c.tolerance);
    EXPECT_EQ(diff.differing, 0u) << "worst " << diff.worst;
    EXPECT_EQ(testing::Compare(got, got_one, 0).differing, 0u);
  }
  // Under a rotation the painter takes the whole box (sliced cells would meet
  // on slanted seams), and bands agree within one step: cairo bounds a
  // slanted mask's area in each band's own pixels.
  Painter turned;
  turned.PushTransform(Transform::Rotate(0.3f, {150, 100}));
  turned.ShadowBox({60, 40, 180, 120}, 12, {0, 4, 12, 0, Color::Rgb(0x000000, 0.5f)});
  turned.Pop();
  ASSERT_TRUE(std::holds_alternative<DisplayList::ShadowBox>(turned.list().ops[1]));
  EXPECT_EQ(std::get<DisplayList::ShadowBox>(turned.list().ops[1]).corner_x, 0);
  EXPECT_EQ(std::get<DisplayList::ShadowBox>(turned.list().ops[1]).corner_y, 0);
  const auto turned_diff = testing::Compare(one.Render(turned.list(), 300, 200), eight.Render(turned.list(), 300, 200), 1);
  EXPECT_EQ(turned_diff.differing, 0u) << "worst " << turned_diff.worst;
  // Boxes of other sizes with the same corner, blur and spread share one mask.
  const Shadow s{0, 8, 24, 0, Color::Rgb(0x000000, 0.4f)};
  EXPECT_EQ(ShadowFor({0, 0, 200, 300}, 12, s, 1).mask, ShadowFor({5, 7, 431, 197.5f}, 12, s, 1).mask);
  EXPECT_NE(ShadowFor({0, 0, 200, 300}, 12, s, 1).mask, ShadowFor({0, 0, 200, 300}, 10, s, 1).mask);
}

// A frame's shadow met again at the same size and place is copied from the
// mask the renderer composed at its second sight: every render after looks
// exactly as the first, drawn cell by cell, did, in 1 band or 8. Turned,
// moving or very large shadows are drawn cell by cell every time.
TEST(Paint, ShadowsMetAgainLookAsTheyDidWhenDrawnCellByCell) {
  struct Case {
    const char* name;
    Rect box;
    float radius;
    Shadow shadow;
    float scale = 1;
    std::optional<Transform> transform = {};
    bool glass = false;
    bool kept = true;
  } cases[] = {
      {"card", {40, 30, 220, 120}, 12, {0, 8, 24, 0, Color::Rgb(0x000000, 0.4f)}},
      {"fractional place", {40.3f, 29.6f, 180.7f, 133.2f}, 10, {0, 6, 20, 0, Color::Rgb(0x102040, 0.5f)}},
      {"crisp outline", {50.5f, 40.25f, 200, 100}, 12, {0, 0, 0, 0.5f, Color::Rgb(0x000000, 0.5f)}},
      {"spread and offset", {60, 50, 160, 90}, 8, {4, 3, 6, 5, Color::Rgb(0xaa2020, 0.6f)}},
      {"negative spread", {60, 40, 200, 120}, 10, {0, 12, 16, -4, Color::Rgb(0x000000, 0.35f)}},
      {"square", {30, 30, 240, 130}, 0, {0, 2, 8, 0, Color::Rgb(0x000000, 0.5f)}},
      {"small: one whole mask", {120.5f, 90.3f, 30, 12}, 6, {0, 4, 20, 0, Color::Rgb(0x000000, 0.5f)}},
      {"short: sliced across only", {20, 80.5f, 260, 40}, 10, {0, 6, 20, 0, Color::Rgb(0x000000, 0.4f)}},
      {"scale 2", {30, 20.3f, 220, 120}, 10, {0, 4, 16, 0, Color::Rgb(0x000000, 0.5f)}, 2},
      {"zoomed", {100, 100.7f, 300, 200}, 12, {0, 8, 24, 0, Color::Rgb(0x000000, 0.4f)}, 0.5f,
       Transform::Scale(0.5f, 0.5f)},
      {"under glass", {1258, 778.5f, 168, 107.5f}, 10, {0, 4, 16, 0, Color::Rgb(0x000000, 0.14f)}, 1,
       Transform::Translate(-1200, -730), true},
      {"turned", {60, 40, 180, 120}, 12, {0, 4, 12, 0, Color::Rgb(0x000000, 0.5f)}, 1,
       Transform::Rotate(0.3f, {150, 100}), false, false},
      {"larger than a kept mask", {-50, -50, 700, 500}, 12, {0, 4, 12, 0, Color::Rgb(0x000000, 0.5f)}, 1, {}, false,
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Painter p;
    p.scale = c.transform ? 1 : c.scale;
    p.FillRect({0, 0, 300, 200}, Color::Rgb(0x3a8f5c));
    p.FillRect({0, 100, 150, 100}, Color::Rgb(0xf0e0a0, 0.7f));
    if (c.transform) p.PushTransform(*c.transform);
    if (c.glass) p.PushClipOutside(c.box, c.radius);
    p.ShadowBox(c.box, c.radius, c.shadow);
    if (c.glass) p.Pop();
    if (c.transform) p.Pop();
    ASSERT_EQ(std::count_if(p.list().ops.begin(), p.list().ops.end(),
                            [](const auto& op) { return std::holds_alternative<DisplayList::ShadowBox>(op); }),
              1);
    const int w = static_cast<int>(300 * c.scale), h = static_cast<int>(200 * c.scale);
    const float frame_scale = c.transform ? 1 : c.scale;
    for (int bands : {1, 8}) {
      SCOPED_TRACE(bands);
      Renderer r(bands);
      const Picture first = r.Render(p.list(), w, h, frame_scale);
      for (int again = 0; again < 3; ++again) {
        const Picture next = r.Render(p.list(), w, h, frame_scale);
        const auto diff = testing::Compare(first, next, 0);
        EXPECT_EQ(diff.differing, 0u) << "render " << again + 2 << ", worst " << diff.worst;
      }
      EXPECT_EQ(r.KeptShadowMasks(), c.kept ? 1u : 0u);
    }
  }
  // Moved by whole pixels the kept mask still serves, and looks as the
  // shadow drawn afresh there; moved by a fraction it is drawn anew.
  const auto moved = [](float dx, float dy) {
    Painter p;
    p.FillRect({0, 0, 300, 200}, Color::Rgb(0x3a8f5c));
    p.ShadowBox({40.3f + dx, 30.6f + dy, 180, 120}, 12, {0, 8, 24, 0, Color::Rgb(0x000000, 0.4f)});
    return p.list();
  };
  Renderer whole(8), fraction(8);
  for (int f = 0; f < 6; ++f) {
    SCOPED_TRACE(f);
    const DisplayList l = moved(3.0f * f, -2.0f * f);
    const Picture got = whole.Render(l, 300, 200);
    const auto diff = testing::Compare(Renderer(8).Render(l, 300, 200), got, 0);
    EXPECT_EQ(diff.differing, 0u) << "worst " << diff.worst;
    fraction.Render(moved(0.37f * f, 0), 300, 200);
  }
  EXPECT_EQ(whole.KeptShadowMasks(), 1u);
  EXPECT_EQ(fraction.KeptShadowMasks(), 0u);
}

TEST(Paint, BitmapsOfBadSizesAreRefused) {
  std::vector<uint8_t> px(16 * 16 * 4, 255);
  struct Case {
    const char* name;
    int w, h;
    size_t bytes;
  };
  const Case cases[] = {{"zero wide", 0, 16, px.size()},
                        {"too tall", 1, 16385, px.size()},
                        {"short buffer", 16, 16, px.size() - 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(Bitmap::FromRgba(c.w, c.h, std::span(px.data(), c.bytes), false).has_value());
  }
  auto ok = Bitmap::FromRgba(16, 16, px, true);
  ASSERT_TRUE(ok.has_value());
  EXPECT_FALSE((*ok)->Update(std::span(px.data(), 10), true).has_value());
}

TEST(Paint, BitmapTiersAndInPlaceUpdates) {
  auto px = Checker(256, 128);
  auto b = *Bitmap::FromRgba(256, 128, px, false);
  auto full = b->ForWidth(256);
  auto half = b->ForWidth(100);
  EXPECT_NE(full, half);
  EXPECT_EQ(half, b->ForWidth(90));  // one tier for the bucket
  std::fill(px.begin(), px.end(), 0);
  ASSERT_TRUE(b->Update(px, false).has_value());
  Painter p;
  p.Image(*b, {0, 0, 32, 16});
  Renderer r(1);
  Picture pic = r.Render(p.list(), 32, 16, 1, {1, 1, 1, 1});
  EXPECT_EQ(pic.pixels[5 * 32 + 5], 0xffffffffu);  // transparent pixels show the white ground

  // Tiers and shadow masks follow the frame's device pixels, its transforms included.
  struct Case {
    float scale, zoom;
    int tier_width;
    float mask_scale;
  } cases[] = {{1, 1, 64, 1}, {2, 1, 128, 2}, {2, 0.5f, 64, 1}, {1, 2, 128, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(std::pair{c.scale, c.zoom}));
    Painter q;
    q.scale = c.scale;
    q.PushTransform(Transform::Scale(c.zoom, c.zoom));
    q.Image(*b, {0, 0, 64, 32});
    q.ShadowBox({0, 0, 200, 100}, 8, {0, 4, 12, 0, Color::Rgb(0, 0.3f)});
    q.Pop();
    EXPECT_EQ(std::get<DisplayList::Picture>(q.list().ops[1]).surface->width, c.tier_width);
    EXPECT_EQ(std::get<DisplayList::ShadowBox>(q.list().ops[2]).mask_scale, c.mask_scale);
  }
}

// Bytes of random pixels, alpha included, from a fixed seed.
std::vector<uint8_t> Noise(int w, int h, uint32_t seed) {
  std::vector<uint8_t> px(static_cast<size_t>(w) * h * 4);
  for (uint8_t& b : px) {
    seed = seed * 1664525u + 1013904223u;
    b = static_cast<uint8_t>(seed >> 24);
  }
  return px;
}

// The rows of a surface's pixels, without the stride's padding.
std::vector<uint32_t> PixelsOf(cairo_surface_t* s) {
  cairo_surface_flush(s);
  const int w = cairo_image_surface_get_width(s), h = cairo_image_surface_get_height(s);
  std::vector<uint32_t> out;
  for (int y = 0; y < h; ++y) {
    const auto* row = reinterpret_cast<const uint32_t*>(cairo_image_surface_get_data(s) +
                                                        static_cast<size_t>(y) * cairo_image_surface_get_stride(s));
    out.insert(out.end(), row, row + w);
  }
  return out;
}

// What cairo's GOOD filter makes of the whole of src at tw x th.
std::vector<uint32_t> CairoScaled(cairo_surface_t* src, int tw, int th) {
  cairo_surface_t* dst = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, tw, th);
  cairo_t* cr = cairo_create(dst);
  cairo_scale(cr, static_cast<double>(tw) / cairo_image_surface_get_width(src),
              static_cast<double>(th) / cairo_image_surface_get_height(src));
  cairo_set_source_surface(cr, src, 0, 0);
  cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_GOOD);
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  cairo_paint(cr);
  cairo_destroy(cr);
  std::vector<uint32_t> out = PixelsOf(dst);
  cairo_surface_destroy(dst);
  return out;
}

// Straight RGBA goes in premultiplied, each channel x of alpha a as
// (x * a + 127) / 255, for every x and a, on rows whose length is no
// multiple of the vector width.
TEST(Paint, BitmapsPremultiplyEveryValueAtEveryAlpha) {
  constexpr int w = 259, h = 256;
  std::vector<uint8_t> px(static_cast<size_t>(w) * h * 4);
  for (int a = 0; a < h; ++a)
    for (int c = 0; c < w; ++c) {
      uint8_t* p = &px[(static_cast<size_t>(a) * w + c) * 4];
      const int x = c % 256;
      p[0] = static_cast<uint8_t>(x);
      p[1] = static_cast<uint8_t>(255 - x);
      p[2] = static_cast<uint8_t>(x ^ 0x5a);
      p[3] = static_cast<uint8_t>(a);
    }
  auto b = *Bitmap::FromRgba(w, h, px, false);
  const std::vector<uint32_t> got = PixelsOf(b->ForWidth(w)->surface);
  ASSERT_EQ(got.size(), px.size() / 4);
  size_t wrong = 0;
  for (size_t i = 0; i < got.size(); ++i) {
    const uint8_t* p = &px[i * 4];
    auto times = [&](uint32_t x) { return (x * p[3] + 127) / 255; };
    const uint32_t want = (uint32_t(p[3]) << 24) | (times(p[0]) << 16) | (times(p[1]) << 8) | times(p[2]);
    if (got[i] != want && ++wrong <= 5) ADD_FAILURE() << "pixel " << i << ": " << std::hex << got[i] << " not " << want;
  }
  EXPECT_EQ(wrong, 0u);
}

// A bitmap's scaled copies, made fresh or drawn again in place by an update,
// hold exactly what cairo's GOOD filter makes of its full pixels: halves of
// even sides, a quarter, and sides that do not halve exactly.
TEST(Paint, ScaledCopiesAreCairosGoodFilterFreshAndAfterUpdates) {
  struct Case {
    int w, h;
  } cases[] = {{2, 2}, {64, 36}, {256, 130}, {1080, 48}, {9, 8}, {64, 37}, {33, 33}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(std::pair{c.w, c.h}));
    const std::vector<uint8_t> first = Noise(c.w, c.h, 1), second = Noise(c.w, c.h, 2);
    auto b = *Bitmap::FromRgba(c.w, c.h, first, false);
    std::vector<float> widths = {static_cast<float>(c.w >> 1)};
    if (c.w >= 8 && c.h >= 8) widths.push_back(static_cast<float>(c.w >> 2));
    std::vector<const Surface*> tiers;
    for (float dw : widths) {
      auto tier = b->ForWidth(dw);
      ASSERT_NE(tier, b->ForWidth(static_cast<float>(c.w)));
      tiers.push_back(tier.get());
    }
    cairo_surface_t* full = b->ForWidth(static_cast<float>(c.w))->surface;
    for (const Surface* t : tiers) EXPECT_EQ(PixelsOf(t->surface), CairoScaled(full, t->width, t->height));

    ASSERT_TRUE(b->Update(second, false).has_value());
    auto fresh = *Bitmap::FromRgba(c.w, c.h, second, false);
    full = b->ForWidth(static_cast<float>(c.w))->surface;
    EXPECT_EQ(PixelsOf(full), PixelsOf(fresh->ForWidth(static_cast<float>(c.w))->surface));
    for (size_t i = 0; i < widths.size(); ++i) {
      auto tier = b->ForWidth(widths[i]);
      EXPECT_EQ(tier.get(), tiers[i]) << "drawn again in place";
      EXPECT_EQ(PixelsOf(tier->surface), CairoScaled(full, tier->width, tier->height));
      EXPECT_EQ(PixelsOf(tier->surface), PixelsOf(fresh->ForWidth(widths[i])->surface));
    }
  }
}

TEST(Paint, TrimmingKeepsAFractionOfTheLength) {
  Path p;
  p.MoveTo({0, 0}).LineTo({100, 0}).LineTo({100, 50});
  EXPECT_NEAR(p.Length(), 150, 1e-3);
  EXPECT_NEAR(p.Trimmed(0.5f).Length(), 75, 1e-3);
  EXPECT_TRUE(p.Trimmed(0).empty());
  Path circle;
  circle.AddEllipse({0, 0, 100, 100});
  EXPECT_NEAR(circle.Length(), M_PI * 100, 0.5);
}

TEST(Paint, LabelCacheHitsAndForgetsUnusedLabels) {
  LabelCache cache(2);
  TextStyle s;
  cache.Get("Alpha", s, -1);
  cache.Get("Alpha", s, -1);
  cache.Get("Alpha", s, 80);
  EXPECT_EQ(cache.hits(), 1u);
  EXPECT_EQ(cache.misses(), 2u);
  for (int i = 0; i < 3; ++i) cache.NextFrame();
  EXPECT_EQ(cache.size(), 0u);
}

TEST(Paint, TreePaintsLooksTextAndCallbacks) {
  bool painted = false;
  testing::Harness h([&](Ui& ui) {
    Style card;
    card.width = 120;
    card.height = 40;
    card.background = Color::Rgb(0xffffff);
    card.radius = 6;
    card.shadows = {{0, 2, 6, 0, Color::Rgb(0, 0.3f)}};
    card.clip = true;
    card.padding = Edges(8);
    ui.Box("card", card, [&] {
      ui.Text("title", "Title", {});
      ui.Custom("mark", {}, [&](Painter&, const Rect&) { painted = true; });
    });
  });
  Painter p;
  PaintTree(h.tree(), p);
  EXPECT_TRUE(painted);
  int shadows = 0, fills = 0, glyphs = 0, clips = 0;
  for (const auto& op : p.list().ops) {
    shadows += std::holds_alternative<DisplayList::ShadowBox>(op);
    fills += std::holds_alternative<DisplayList::FillPath>(op);
    glyphs += std::holds_alternative<DisplayList::Glyphs>(op);
    clips += std::holds_alternative<DisplayList::PushClip>(op);
  }
  EXPECT_EQ(shadows, 1);
  EXPECT_EQ(fills, 1);
  EXPECT_EQ(glyphs, 1);
  EXPECT_EQ(clips, 1);
}

// An element's corners each take their own radius: its background, its
// border and its focus ring are round where a corner's radius is, square
// where it is 0, and a radius set alone rounds all four as before.
TEST(Paint, EachCornerRoundsByItsOwnRadius) {
  struct Case {
    const char* name;
    std::optional<Corners> corners;
    float radius;
    std::array<bool, 4> round;  // top left, top right, bottom right, bottom left
  };
  const Case cases[] = {
      {"one radius", std::nullopt, 10, {true, true, true, true}},
      {"all four", Corners::All(10), 0, {true, true, true, true}},
      {"top only", Corners::Ends(10, 0), 0, {true, true, false, false}},
      {"bottom only", Corners::Ends(0, 10), 0, {false, false, true, true}},
      {"joined both ways", Corners::Ends(0, 0), 10, {false, false, false, false}},
      {"each its own", Corners{10, 0, 10, 0}, 0, {true, false, true, false}},
  };
  constexpr Rect kBox{10, 10, 80, 40};
  for (const bool border : {false, true})
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (border ? ", bordered" : ""));
      testing::Harness h(
          [&](Ui& ui) {
            Style root;
            root.width = 100;
            root.height = 60;
            root.background = Color::Rgb(0xffffff);
            ui.Stack("root", root, [&] {
              Style s;
              s.absolute = true;
              s.left = kBox.x;
              s.top = kBox.y;
              s.width = kBox.w;
              s.height = kBox.h;
              s.radius = c.radius;
              s.corners = c.corners;
              if (border) {
                s.border_width = 2;
                s.border_color = Color::Rgb(0x000000);
              } else {
                s.background = Color::Rgb(0x000000);
              }
              ui.Box("box", s);
            });
          },
          {100, 60});
      const Picture pic = testing::PaintedTree(h.tree(), {100, 60});
      auto dark = [&](float x, float y) {
        const uint32_t px = pic.pixels[static_cast<size_t>(y) * pic.width + static_cast<size_t>(x)];
        return (px & 0xff) < 128;
      };
      // A corner's outermost pixel is left white by a round corner; the
      // middle of each edge is drawn either way.
      const Point at[4] = {{kBox.x + 0.5f, kBox.y + 0.5f},
                           {kBox.Right() - 0.5f, kBox.y + 0.5f},
                           {kBox.Right() - 0.5f, kBox.Bottom() - 0.5f},
                           {kBox.x + 0.5f, kBox.Bottom() - 0.5f}};
      for (int i = 0; i < 4; ++i) EXPECT_EQ(dark(at[i].x, at[i].y), !c.round[i]) << "corner " << i;
      EXPECT_TRUE(dark(kBox.Center().x, kBox.y + 0.5f));
      EXPECT_TRUE(dark(kBox.Center().x, kBox.Bottom() - 0.5f));
      EXPECT_TRUE(dark(kBox.x + 0.5f, kBox.Center().y));
      EXPECT_TRUE(dark(kBox.Right() - 0.5f, kBox.Center().y));
    }
}

// An element's scale shrinks its painting and its children's about its
// centre; its layout and hit testing keep the laid-out box.
TEST(Paint, ElementScaleShrinksItsPaintingAboutItsCentre) {
  struct Case {
    const char* name;
    float scale;
    int left, right;  // first and last filled column on the middle row; -1: none
  };
  const Case cases[] = {{"whole", 1, 50, 149},
                        {"half", 0.5f, 75, 124},
                        {"sunk a little", 0.98f, 51, 148},
                        {"not a number", std::nanf(""), 50, 149},
                        {"nothing", 0, -1, -1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int clicks = 0;
    testing::Harness h(
        [&](Ui& ui) {
          Style page;
          page.padding = Edges(50);
          ui.Column("page", page, [&] {
            Style card;
            card.width = 100;
            card.height = 100;
            card.background = Color::Rgb(0xff0000);
            card.scale = c.scale;
            Node& n = ui.Box("card", card, [&] {
              Style inner;
              inner.grow = 1;
              inner.background = Color::Rgb(0x0000ff);
              inner.margin = Edges(0, 0, 0, 50);  // the right half
              ui.Box("inner", inner);
            });
            n.on_click = [&] { ++clicks; };
          });
        },
        {200, 200});
    Painter p;
    PaintTree(h.tree(), p);
    const Picture pic = Renderer(1).Render(p.list(), 200, 200);
    int left = -1, right = -1;
    for (int x = 0; x < 200; ++x) {
      if (pic.pixels[100 * 200 + x] == 0xffffffffu) continue;
      if (left < 0) left = x;
      right = x;
    }
    EXPECT_EQ(left, c.left);
    EXPECT_EQ(right, c.right);
    if (c.left >= 0) {
      EXPECT_EQ(pic.pixels[100 * 200 + c.right], 0xff0000ffu);  // the child is scaled along
    }
    ASSERT_TRUE(h.Click("card").has_value());
    EXPECT_EQ(h.Find("card")->bounds.w, 100);
  }
}

// An unpainted element records nothing of itself or what it holds, while
// its siblings paint, its layout stands and it and its children are hit as
// before.
TEST(Paint, UnpaintedElementsRecordNothingButLayOutAndHit) {
  struct Case {
    const char* name;
    bool card_unpainted, inner_unpainted;
    uint32_t left, right;  // the card's middle row in its halves
  };
  constexpr uint32_t kWhite = 0xffffffffu, kRed = 0xffff0000u, kBlue = 0xff0000ffu;
  const Case cases[] = {{"painted", false, false, kRed, kBlue},
                        {"card unpainted", true, false, kWhite, kWhite},
                        {"child unpainted", false, true, kRed, kRed}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int card_clicks = 0, inner_clicks = 0;
    testing::Harness h(
        [&](Ui& ui) {
          Style page;
          page.padding = Edges(50);
          ui.Column("page", page, [&] {
            Style card;
            card.width = 100;
            card.height = 80;
            card.background = Color::Rgb(0xff0000);
            Node& n = ui.Box("card", card, [&] {
              Style inner;
              inner.grow = 1;
              inner.background = Color::Rgb(0x0000ff);
              inner.margin = Edges(0, 0, 0, 50);  // the right half
              Node& i = ui.Box("inner", inner);
              i.unpainted = c.inner_unpainted;
              i.on_click = [&] { ++inner_clicks; };
            });
            n.unpainted = c.card_unpainted;
            n.on_click = [&] { ++card_clicks; };
            Style below;
            below.width = 100;
            below.height = 20;
            below.background = Color::Rgb(0x00ff00);
            ui.Box("below", below);
          });
        },
        {200, 200});
    Painter p;
    PaintTree(h.tree(), p);
    const Picture pic = Renderer(1).Render(p.list(), 200, 200);
    EXPECT_EQ(pic.pixels[90 * 200 + 70], c.left);
    EXPECT_EQ(pic.pixels[90 * 200 + 130], c.right);
    EXPECT_EQ(pic.pixels[140 * 200 + 100], 0xff00ff00u);  // the sibling below still paints
    EXPECT_EQ(h.Find("card")->bounds, (Rect{50, 50, 100, 80}));
    EXPECT_EQ(h.Find("inner")->bounds, (Rect{100, 50, 50, 80}));
    h.ClickAt({70, 90});
    h.ClickAt({130, 90});
    EXPECT_EQ(card_clicks, 1);
    EXPECT_EQ(inner_clicks, 1);
  }
}

// A row that clips whole shows a child only while all of it fits: the tool
// cut by the edge is neither painted nor hit, and the rows it holds are
// laid out as before, and the tree read from outside leaves it out. Plain
// clipping still shows, hits and lists the cut part.
TEST(Paint, ChildrenCutByAClipWholeAreLeftOut) {
  constexpr uint32_t kWhite = 0xffffffffu, kRed = 0xffff0000u;
  for (bool whole : {false, true}) {
    SCOPED_TRACE(whole ? "clip whole" : "clip");
    std::vector<int> clicks(3);
    testing::Harness h(
        [&](Ui& ui) {
          Style row;
          row.axis = Axis::Row;
          row.width = 100;
          row.height = 20;
          row.clip = true;
          row.clip_whole = whole;
          ui.Row("tools", row, [&] {
            for (int i = 0; i < 3; ++i) {
              Style tool;
              tool.width = 40;
              tool.shrink = 0;
              tool.background = Color::Rgb(0xff0000);
              ui.Box(Key(i), tool).on_click = [&clicks, i] { ++clicks[i]; };
            }
          });
        },
        {200, 40});
    Painter p;
    PaintTree(h.tree(), p);
    const Picture pic = Renderer(1).Render(p.list(), 200, 40);
    EXPECT_EQ(pic.pixels[10 * 200 + 20], kRed);
    EXPECT_EQ(pic.pixels[10 * 200 + 60], kRed);
    EXPECT_EQ(pic.pixels[10 * 200 + 90], whole ? kWhite : kRed);  // the cut third tool
    EXPECT_EQ(pic.pixels[10 * 200 + 110], kWhite);                 // past the clip either way
    EXPECT_EQ(h.Find("2")->bounds, (Rect{80, 0, 40, 20}));
    for (float x : {20.0f, 60.0f, 90.0f}) h.ClickAt({x, 10});
    EXPECT_EQ(clicks, (std::vector<int>{1, 1, whole ? 0 : 1}));
    // Nor is it in the tree the window is read through.
    EXPECT_EQ(h.Json().find("\"key\":\"2\"") != std::string::npos, !whole) << h.Json();
  }
}

}  // namespace
}  // namespace tandrel::ui::fw

namespace tandrel::ui::fw {
namespace {

// A clipping element wholly outside the clips around it paints nothing, so
// it is not recorded at all (the rows of a long list scrolled away); one
// whose shadow reaches in, or one under a scale, still is. Bands that a
// clip misses skip what it holds: one band and eight paint the same.
TEST(Paint, ClippedElementsOutsideTheirClipsAreLeftOut) {
  struct Case {
    const char* name;
    float scale;      // of the list
    float shadowY;    // of the row just below the view
    std::vector<int> painted;
  } cases[] = {
      {"rows in view", 1, 0, {0, 1, 2}},
      {"a shadow reaching in", 1, -30, {0, 1, 2, 3}},
      {"under a scale", 0.5f, 0, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    std::vector<int> painted;
    testing::Harness h(
        [&](Ui& ui) {
          Style list;
          list.width = 200;
          list.height = 100;
          list.clip = true;
          list.scale = k.scale;
          list.background = Color::Rgb(0xffffff);
          ui.Column("list", list, [&] {
            for (int i = 0; i < 10; ++i) {
              Style row;
              row.height = 40;
              row.shrink = 0;
              row.clip = true;
              row.radius = 6;
              row.background = Color::Rgb(i % 2 ? 0xe8eef8 : 0xf8e8e8);
              if (i == 3 && k.shadowY != 0) row.shadows = {{0, k.shadowY, 4, 0, Color::Rgb(0, 0.4f)}};
              ui.Box(Key(i), row, [&ui, &painted, i] {
                ui.Custom("mark", {}, [&painted, i](Painter&, const Rect&) { painted.push_back(i); });
              });
            }
          });
        },
        {200, 160});
    h.Step(2);
    painted.clear();
    LabelCache labels;
    Painter p(&labels);
    PaintTree(h.tree(), p);
    EXPECT_EQ(painted, k.painted);
    Renderer one(1), eight(8);
    EXPECT_EQ(testing::Compare(one.Render(p.list(), 200, 160), eight.Render(p.list(), 200, 160), 0).differing, 0u);
  }
}

}  // namespace
}  // namespace tandrel::ui::fw

namespace tandrel::ui::fw {
namespace {

// Every field the label cache keys on tells labels apart: a style that
// differs in any of them is shaped anew, the same style is found again.
TEST(Paint, LabelCacheTellsStylesApartByEachField) {
  const std::function<void(TextStyle&)> changes[] = {
      [](TextStyle& s) { s.size = 14; },          [](TextStyle& s) { s.weight = 600; },
      [](TextStyle& s) { s.italic = true; },      [](TextStyle& s) { s.tabular = true; },
      [](TextStyle& s) { s.family = Family::Mono; }, [](TextStyle& s) { s.color.r = 0.5f; },
      [](TextStyle& s) { s.color.a = 0.5f; },     [](TextStyle& s) { s.line_height = 1.4f; },
      [](TextStyle& s) { s.max_lines = 2; },      [](TextStyle& s) { s.wrap = false; },
  };
  LabelCache cache;
  const TextStyle plain;
  cache.Get("Alpha", plain, 80);
  size_t misses = 1;
  for (size_t i = 0; i < std::size(changes); ++i) {
    SCOPED_TRACE(i);
    TextStyle s = plain;
    changes[i](s);
    cache.Get("Alpha", s, 80);
    EXPECT_EQ(cache.misses(), ++misses);
    cache.Get("Alpha", s, 80);
    EXPECT_EQ(cache.misses(), misses);
  }
  cache.Get("Alpha", plain, 80);
  cache.Get("Alpha", plain, 81);
  cache.Get("Alphb", plain, 80);
  EXPECT_EQ(cache.misses(), misses + 2);
}

}  // namespace
}  // namespace tandrel::ui::fw

namespace tandrel::ui::fw {
namespace {

// The plain way of a list of fills, strokes, clips, transforms and groups:
// each op straight into cairo, as one band replays it without shortcuts.
void PlainPath(cairo_t* cr, const Path& path) {
  cairo_new_path(cr);
  for (const PathOp& op : path.ops()) {
    if (op.kind == PathOp::Move) cairo_move_to(cr, op.p[0].x, op.p[0].y);
    else if (op.kind == PathOp::Line) cairo_line_to(cr, op.p[0].x, op.p[0].y);
    else if (op.kind == PathOp::Cubic)
      cairo_curve_to(cr, op.p[0].x, op.p[0].y, op.p[1].x, op.p[1].y, op.p[2].x, op.p[2].y);
    else if (op.kind == PathOp::Close) cairo_close_path(cr);
  }
}

// Each band of rows is a surface of its own, as the renderer's bands are.
void PlainBand(const DisplayList& list, Picture& pic, int y0, int y1, float scale, Color clear) {
  const int w = pic.width;
  cairo_surface_t* s = cairo_image_surface_create_for_data(
      reinterpret_cast<unsigned char*>(pic.pixels.data() + static_cast<size_t>(y0) * w), CAIRO_FORMAT_ARGB32, w,
      y1 - y0, w * 4);
  cairo_t* cr = cairo_create(s);
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  cairo_set_source_rgba(cr, clear.r, clear.g, clear.b, clear.a);
  cairo_paint(cr);
  cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
  cairo_translate(cr, 0, -y0);
  cairo_scale(cr, scale, scale);
  std::vector<float> groups;  // the alpha of each open group; -1 for a save
  for (const DisplayList::Op& op : list.ops) {
    if (const auto* f = std::get_if<DisplayList::FillPath>(&op)) {
      PlainPath(cr, f->path);
      cairo_set_source_rgba(cr, f->fill.color.r, f->fill.color.g, f->fill.color.b, f->fill.color.a);
      cairo_fill(cr);
    } else if (const auto* st = std::get_if<DisplayList::StrokePath>(&op)) {
      PlainPath(cr, st->path);
      cairo_set_source_rgba(cr, st->fill.color.r, st->fill.color.g, st->fill.color.b, st->fill.color.a);
      cairo_set_line_width(cr, st->stroke.width);
      cairo_set_line_cap(cr, st->stroke.cap == Cap::Round    ? CAIRO_LINE_CAP_ROUND
                             : st->stroke.cap == Cap::Square ? CAIRO_LINE_CAP_SQUARE
                                                             : CAIRO_LINE_CAP_BUTT);
      cairo_set_line_join(cr, st->stroke.join == Join::Round   ? CAIRO_LINE_JOIN_ROUND
                              : st->stroke.join == Join::Bevel ? CAIRO_LINE_JOIN_BEVEL
                                                               : CAIRO_LINE_JOIN_MITER);
      const std::vector<double> dashes(st->stroke.dashes.begin(), st->stroke.dashes.end());
      cairo_set_dash(cr, dashes.data(), static_cast<int>(dashes.size()), st->stroke.dash_offset);
      cairo_stroke(cr);
      cairo_set_dash(cr, nullptr, 0, 0);
    } else if (const auto* g = std::get_if<DisplayList::Glyphs>(&op)) {
      cairo_save(cr);
      cairo_translate(cr, g->at.x, g->at.y);
      for (const ShapedText::Run& r : g->text->runs) {
        const Color c = g->color ? *g->color : r.color;
        cairo_set_source_rgba(cr, c.r, c.g, c.b, c.a);
        cairo_set_scaled_font(cr, r.font);
        cairo_show_glyphs(cr, r.glyphs.data(), static_cast<int>(r.glyphs.size()));
      }
      cairo_restore(cr);
    } else if (const auto* pic = std::get_if<DisplayList::Picture>(&op)) {
      cairo_save(cr);
      cairo_translate(cr, pic->dst.x, pic->dst.y);
      cairo_scale(cr, pic->dst.w / pic->surface->width, pic->dst.h / pic->surface->height);
      cairo_set_source_surface(cr, pic->surface->surface, 0, 0);
      cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_BILINEAR);
      cairo_paint_with_alpha(cr, pic->opacity);
      cairo_restore(cr);
    } else if (const auto* c = std::get_if<DisplayList::PushClip>(&op)) {
      cairo_save(cr);
      Path p;
      p.AddRoundedRect(c->box, c->radius);
      PlainPath(cr, p);
      cairo_clip(cr);
      groups.push_back(-1);
    } else if (const auto* t = std::get_if<DisplayList::PushTransform>(&op)) {
      cairo_save(cr);
      cairo_matrix_t m;
      cairo_matrix_init(&m, t->t.a, t->t.b, t->t.c, t->t.d, t->t.e, t->t.f);
      cairo_transform(cr, &m);
      groups.push_back(-1);
    } else if (const auto* o = std::get_if<DisplayList::PushOpacity>(&op)) {
      cairo_push_group(cr);
      groups.push_back(o->alpha);
    } else if (std::holds_alternative<DisplayList::Pop>(op) && !groups.empty()) {
      if (groups.back() < 0) {
        cairo_restore(cr);
      } else {
        cairo_pop_group_to_source(cr);
        cairo_paint_with_alpha(cr, groups.back());
      }
      groups.pop_back();
    }
  }
  cairo_destroy(cr);
  cairo_surface_flush(s);
  cairo_surface_destroy(s);
}

Picture PlainRender(const DisplayList& list, int w, int h, float scale, Color clear, int bands) {
  Picture pic;
  pic.width = w;
  pic.height = h;
  pic.pixels.assign(static_cast<size_t>(w) * h, 0);
  const int rows = (h + bands - 1) / bands;
  for (int b = 0; b < bands; ++b) PlainBand(list, pic, b * rows, std::min(h, (b + 1) * rows), scale, clear);
  return pic;
}

// The renderer, in one band and in eight, paints every pixel as the plain
// way does, exactly.
void ExpectExactlyAsThePlainWay(const DisplayList& list, int w, int h, float scale, Color clear) {
  Renderer one(1), eight(8);
  EXPECT_EQ(testing::Compare(PlainRender(list, w, h, scale, clear, 1), one.Render(list, w, h, scale, clear), 0).differing,
            0u);
  EXPECT_EQ(testing::Compare(PlainRender(list, w, h, scale, clear, 8), eight.Render(list, w, h, scale, clear), 0)
                .differing,
            0u);
}

// Seeded scenes of small shapes stacked on one spot, repeated a whole pixel
// apart and alone, and of a pane's background and outline, under rounded clips on whole pixels and off them, inside
// shifted and scaled transforms and faded groups: the renderer, in one band
// and eight, paints every pixel as the plain way does, within rounding.
TEST(Paint, RepeatedFillsAndRoundedClipsPaintAsThePlainWay) {
  constexpr int kW = 160, kH = 120;
  const Color clear{1, 1, 1, 1};
  Renderer one(1), eight(8);
  for (const float scale : {1.0f, 2.0f, 1.5f})
    for (unsigned seed = 1; seed <= 12; ++seed) {
      SCOPED_TRACE("scale " + std::to_string(scale) + ", seed " + std::to_string(seed));
      std::mt19937 rng(seed);
      auto uni = [&](float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(rng); };
      auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
      auto colour = [&] {
        return Color{uni(0, 1), uni(0, 1), uni(0, 1), pick(0, 1) ? 1.0f : uni(0.2f, 0.9f)};
      };
      Painter p(nullptr);
      auto shapes = [&](Rect area, int n) {
        for (int i = 0; i < n; ++i) {
          const float sz = pick(0, 5) ? uni(2, 16) : uni(20, 70);
          const Rect r{uni(area.x - 8, area.Right()), uni(area.y - 8, area.Bottom()), sz, sz * uni(0.5f, 1.5f)};
          const Color c = colour();
          Path shape;
          if (pick(0, 1)) shape.AddEllipse(r);
          else shape.AddRoundedRect(r, uni(0, sz / 2));
          const int copies = pick(1, 3);
          for (int k = 0; k < copies; ++k) p.FillPath(shape, c);
          if (pick(0, 2) == 0) {
            // The same shape a whole pixel step away.
            Path moved;
            const float dx = static_cast<float>(pick(1, 30)) / scale;
            if (pick(0, 1)) moved.AddEllipse({r.x + dx, r.y, r.w, r.h});
            else moved.AddRoundedRect({r.x + dx, r.y, r.w, r.h}, r.w / 3);
            p.FillPath(moved, c);
            p.FillPath(moved, c);
          }
          if (pick(0, 4) == 0) {
            StrokeStyle st;
            st.width = uni(0.5f, 4);
            Path line;
            line.MoveTo({r.x, r.y}).LineTo({r.Right(), r.Bottom()}).LineTo({r.x, r.Bottom()});
            p.StrokePath(line, colour(), st);
          }
        }
      };
      const Rect pane{static_cast<float>(pick(0, 20)), static_cast<float>(pick(0, 20)), static_cast<float>(pick(40, 100)),
                      static_cast<float>(pick(40, 80))};
      shapes({0, 0, 100, 80}, 6);
      const float paneRadius = uni(2, 20);
      p.PushClip(pane, paneRadius);
      // A pane's own background and outline: large, over every corner.
      p.FillRect({pane.x - 2, pane.y - 2, pane.w + 4, pane.h + 4}, colour());
      {
        StrokeStyle st;
        st.width = uni(1, 3);
        Path outline;
        outline.AddRoundedRect({pane.x + 0.5f, pane.y + 0.5f, pane.w - 1, pane.h - 1}, paneRadius);
        p.StrokePath(outline, colour(), st);
      }
      shapes(pane, 14);
      p.PushClip({pane.x + 4, pane.y + 4, pane.w / 2, pane.h / 2}, 0);
      shapes(pane, 6);
      p.Pop();
      p.PushOpacity(uni(0.3f, 0.9f));
      shapes(pane, 6);
      p.Pop();
      p.PushTransform(pick(0, 1) ? Transform::Translate(static_cast<float>(pick(-5, 5)), 3)
                                 : Transform::Translate(uni(-5, 5), uni(-5, 5)));
      p.PushClip({pane.x + 6, pane.y + 6, pane.w - 12, pane.h - 12}, uni(1, 8));
      shapes(pane, 8);
      p.Pop();
      p.Pop();
      p.PushTransform(Transform::Scale(1.5f, 1.5f));
      p.PushClip({10, 10, 40, 30}, 6);
      shapes({10, 10, 40, 30}, 6);
      p.Pop();
      p.Pop();
      p.Pop();
      const Picture a = one.Render(p.list(), kW, kH, scale, clear);
      const Picture b = eight.Render(p.list(), kW, kH, scale, clear);
      // A kept mask or a box clip composites a shape's edge pixels through
      // another of cairo's paths, which rounds a few of them a step or a
      // few apart; a shape misplaced or a corner left unclipped is tens.
      EXPECT_EQ(testing::Compare(PlainRender(p.list(), kW, kH, scale, clear, 1), a, 6).differing, 0u);
      EXPECT_EQ(testing::Compare(PlainRender(p.list(), kW, kH, scale, clear, 8), b, 6).differing, 0u);
    }
}


// Stacks of the same few small fills repeated in a row, as pins on one spot
// are: seeded sizes, colours (opaque and see-through), round counts and
// places (across band edges, by a rounded clip's corner, half outside a
// box clip, in a faded group, a fraction of a pixel off). The renderer
// paints each stack exactly as it paints the same copies when something
// between them keeps it from seeing a stack.
TEST(Paint, StackedRepeatsPaintAsTheCopiesOneByOne) {
  constexpr int kW = 120, kH = 120;
  const Color clear{1, 1, 1, 1};
  Renderer one(1), eight(8);
  for (const float scale : {1.0f, 2.0f, 1.5f})
    for (unsigned seed = 1; seed <= 16; ++seed) {
      SCOPED_TRACE("scale " + std::to_string(scale) + ", seed " + std::to_string(seed));
      std::mt19937 rng(seed);
      auto uni = [&](float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(rng); };
      auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
      auto colour = [&] {
        return Color{uni(0, 1), uni(0, 1), uni(0, 1), pick(0, 1) ? 1.0f : uni(0.02f, 0.98f)};
      };
      struct Copy {
        Path path;
        Color c;
      };
      auto stack = [&](Rect area) {
        std::vector<Copy> round;
        const int period = pick(1, 5);  // 5: more kinds than a stack holds
        const float x = uni(area.x - 6, area.Right()), y = uni(area.y - 6, area.Bottom());
        for (int k = 0; k < period; ++k) {
          const float sz = uni(2, 22), in = uni(0, sz / 3);
          Path shape;
          if (pick(0, 1)) shape.AddEllipse({x + in, y + in, sz, sz});
          else shape.AddRoundedRect({x + in, y + in, sz, sz * uni(0.5f, 1.5f)}, uni(0, sz / 2));
          round.push_back({shape, colour()});
        }
        const int rounds = std::array{2, 3, 4, 5, 9, 40, 400}[pick(0, 6)];
        return std::pair{round, rounds};
      };
      // The same scene twice: stacks as they are, and with an empty
      // transform between rounds.
      auto scene = [&](bool apart) {
        std::mt19937 keep = rng;
        Painter p(nullptr);
        auto draw = [&](Rect area, int n) {
          for (int i = 0; i < n; ++i) {
            const auto [round, rounds] = stack(area);
            for (int r = 0; r < rounds; ++r) {
              if (apart && r > 0) {
                p.PushTransform(Transform::Translate(0, 0));
                p.Pop();
              }
              for (const Copy& c : round) p.FillPath(c.path, c.c);
            }
          }
        };
        p.FillRect({0, 0, 60, 60}, colour());
        draw({0, 0, kW, kH}, 4);
        const Rect pane{static_cast<float>(pick(0, 20)), static_cast<float>(pick(0, 20)),
                        static_cast<float>(pick(50, 90)), static_cast<float>(pick(50, 90))};
        p.PushClip(pane, uni(4, 16));
        draw(pane, 5);
        draw({pane.x - 4, pane.y - 4, 12, 12}, 2);  // by the corner
        p.PushClip({pane.x + 5, pane.y + 5, pane.w / 2, pane.h / 2}, 0);
        draw(pane, 3);
        p.Pop();
        p.PushOpacity(uni(0.3f, 0.9f));
        draw(pane, 3);
        p.Pop();
        p.PushTransform(Transform::Translate(uni(-3, 3), uni(-3, 3)));
        draw(pane, 3);
        p.Pop();
        p.Pop();
        rng = keep;
        return std::move(p.list());
      };
      const DisplayList stacked = scene(false);
      const DisplayList apart = scene(true);
      ASSERT_GT(apart.size(), stacked.size());
      EXPECT_EQ(testing::Compare(one.Render(apart, kW, kH, scale, clear), one.Render(stacked, kW, kH, scale, clear), 0)
                    .differing,
                0u);
      EXPECT_EQ(
          testing::Compare(eight.Render(apart, kW, kH, scale, clear), eight.Render(stacked, kW, kH, scale, clear), 0)
              .differing,
          0u);
    }
}


// Shapes, strokes and labels in the corners of rounded clips on whole
// pixels: some well inside the arc, some just inside, some across it, on
// their own and in faded groups (whose paint the plain way clips by the
// outline a second time). The renderer paints them as the plain way does,
// within rounding; a corner left unclipped, or a group's paint clipped once
// too few or too many times, is off by tens.
TEST(Paint, ContentInRoundedCornersPaintsAsThePlainWay) {
  constexpr int kW = 140, kH = 110;
  const Color clear{1, 1, 1, 1};
  Renderer one(1), eight(8);
  for (const float scale : {1.0f, 2.0f})
    for (unsigned seed = 1; seed <= 24; ++seed) {
      SCOPED_TRACE("scale " + std::to_string(scale) + ", seed " + std::to_string(seed));
      std::mt19937 rng(seed);
      auto uni = [&](float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(rng); };
      auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
      auto colour = [&] { return Color{uni(0, 1), uni(0, 1), uni(0, 1), pick(0, 1) ? 1.0f : uni(0.3f, 0.9f)}; };
      LabelCache labels;
      Painter p(&labels);
      p.scale = scale;
      const Rect pane{static_cast<float>(pick(2, 10)), static_cast<float>(pick(2, 10)),
                      static_cast<float>(pick(60, 120)), static_cast<float>(pick(50, 90))};
      const float radius = uni(6, 24);
      // A spot in one of the corners' squares, from its arc's centre out
      // (0: the centre, 1: on the arc, over 1: past it).
      auto inCorner = [&](float reach) {
        const float r = std::min({radius, pane.w / 2, pane.h / 2});
        const float a = uni(0, static_cast<float>(M_PI) / 2), d = reach * r;
        const bool right = pick(0, 1), bottom = pick(0, 1);
        const float cx = right ? pane.Right() - r : pane.x + r, cy = bottom ? pane.Bottom() - r : pane.y + r;
        return Point{cx + (right ? 1 : -1) * d * std::cos(a), cy + (bottom ? 1 : -1) * d * std::sin(a)};
      };
      auto content = [&](int n) {
        for (int i = 0; i < n; ++i) {
          const Point at = inCorner(uni(0, 1.3f));
          const float sz = uni(1, 8);
          switch (pick(0, 4)) {
            case 0: p.FillRect({at.x - sz / 2, at.y - sz / 2, sz, sz}, colour(), uni(0, sz / 2)); break;
            case 1: {
              StrokeStyle st;
              st.width = uni(0.5f, 2);
              Path line;
              line.MoveTo({at.x - sz, at.y}).LineTo({at.x, at.y + sz / 2});
              p.StrokePath(line, colour(), st);
              break;
            }
            case 2:
            case 3: {
              TextStyle t;
              t.size = uni(8, 14);
              t.color = colour();
              p.Label("ok", t, {at.x - 6, at.y - t.size / 2});
              break;
            }
            default: p.FillRect({at.x - 1, at.y - 1, 2, 2}, colour()); break;
          }
        }
      };
      p.PushClip(pane, radius);
      p.FillRect({pane.x + radius, pane.y + radius, pane.w - 2 * radius, pane.h - 2 * radius}, colour());
      content(6);
      p.PushOpacity(uni(0.3f, 0.9f));
      content(pick(0, 1) ? 1 : 4);
      p.Pop();
      p.PushOpacity(uni(0.3f, 0.9f));
      // Well inside the arcs only.
      for (int i = 0; i < 3; ++i) {
        const Point at = inCorner(uni(0, 0.4f));
        p.FillRect({at.x - 1, at.y - 1, 2, 2}, colour());
      }
      p.Pop();
      p.Pop();
      const Picture a = one.Render(p.list(), kW, kH, scale, clear);
      const Picture b = eight.Render(p.list(), kW, kH, scale, clear);
      EXPECT_EQ(testing::Compare(PlainRender(p.list(), kW, kH, scale, clear, 1), a, 6).differing, 0u);
      EXPECT_EQ(testing::Compare(PlainRender(p.list(), kW, kH, scale, clear, 8), b, 6).differing, 0u);
    }
}


// Seeded strokes as a window draws them (panes' thin outlines, buttons'
// rings, a selection's ring, icons' lines with every join, cap and dashes),
// the same ones again a whole pixel step away and at fractions off, opaque
// and see-through, across band edges, in rounded clips' corners, in faded
// groups, under scales and under a clip that is not a region. From its
// second render a renderer strokes them through the coverage it kept from
// the first: that paints as its first render within a level (cairo's own
// stroke moves a level between places a whole pixel apart, as one band
// against eight shows), and the kept renders agree exactly with each
// other. A run of coverage a pixel off, a corner's outline left out of it,
// or a colour composited another way is tens of levels.
TEST(Paint, StrokesThroughKeptCoveragePaintAsThePlainWay) {
  constexpr int kW = 150, kH = 130;
  for (const Color clear : {Color{1, 1, 1, 1}, Color{0, 0, 0, 0}})
    for (const float scale : {1.0f, 2.0f, 1.5f})
      for (unsigned seed = 1; seed <= 10; ++seed) {
        SCOPED_TRACE("scale " + std::to_string(scale) + ", seed " + std::to_string(seed) + ", clear alpha " +
                     std::to_string(clear.a));
        std::mt19937 rng(seed);
        auto uni = [&](float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(rng); };
        auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
        auto colour = [&] { return Color{uni(0, 1), uni(0, 1), uni(0, 1), pick(0, 1) ? 1.0f : uni(0.05f, 0.95f)}; };
        auto at = [&](float v) { return pick(0, 1) ? std::round(v * scale) / scale : v; };  // on device pixels or not
        Painter p(nullptr);
        auto strokes = [&](Rect area, int n) {
          for (int i = 0; i < n; ++i) {
            StrokeStyle st;
            st.width = std::array{0.5f, 1.0f, 1.5f, uni(0.3f, 4)}[pick(0, 3)];
            st.cap = std::array{Cap::Butt, Cap::Round, Cap::Square}[pick(0, 2)];
            st.join = std::array{Join::Miter, Join::Round, Join::Bevel}[pick(0, 2)];
            if (pick(0, 5) == 0) st.dashes = {uni(1, 4), uni(1, 3)};
            const float w = uni(4, 60), h = pick(0, 3) ? uni(4, 40) : uni(60, 120);
            const Rect r{at(uni(area.x - 6, area.Right() - 4)), at(uni(area.y - 6, area.Bottom() - 4)), w, h};
            Path path;
            switch (pick(0, 3)) {
              case 0: path.AddRoundedRect(r, pick(0, 3) ? uni(0, std::min(w, h) / 2) : 0); break;
              case 1: path.AddEllipse({r.x, r.y, w, w}); break;
              case 2:
                path.MoveTo({r.x, r.y}).LineTo({r.Right(), r.y + h / 3}).LineTo({r.x + w / 2, r.Bottom()});
                if (pick(0, 1)) path.Close();
                break;
              default:
                path.MoveTo({r.x, r.Bottom()}).CubicTo({r.x, r.y}, {r.Right(), r.y}, {r.Right(), r.Bottom()});
                break;
            }
            const Color c = colour();
            p.StrokePath(path, c, st);
            if (pick(0, 2) == 0) {
              // The same stroke a whole device pixel step away, or a fraction.
              const float dx = pick(0, 1) ? static_cast<float>(pick(1, 40)) / scale : uni(-3, 3);
              p.PushTransform(Transform::Translate(dx, static_cast<float>(pick(-20, 20)) / scale));
              p.StrokePath(path, pick(0, 1) ? c : colour(), st);
              p.Pop();
            }
          }
        };
        p.FillRect({0, 0, 70, 50}, colour());
        strokes({0, 0, kW, kH}, 6);
        const Rect pane{static_cast<float>(pick(0, 12)), static_cast<float>(pick(0, 12)),
                        static_cast<float>(pick(60, 130)), static_cast<float>(pick(60, 115))};
        const float radius = uni(2, 18);
        p.PushClip(pane, radius);
        p.FillRect(pane, colour());
        {
          // The pane's own outline, over every corner.
          StrokeStyle st;
          st.width = std::array{0.5f, 1.0f, uni(0.5f, 3)}[pick(0, 2)];
          Path outline;
          outline.AddRoundedRect({pane.x + st.width / 2, pane.y + st.width / 2, pane.w - st.width, pane.h - st.width},
                                 std::max(0.0f, radius - st.width / 2));
          p.StrokePath(outline, colour(), st);
        }
        strokes(pane, 10);
        strokes({pane.x - 4, pane.y - 4, 14, 14}, 3);  // by the corner
        p.PushOpacity(uni(0.3f, 0.9f));
        strokes(pane, 4);
        p.Pop();
        p.PushClip({pane.x + 3.3f, pane.y + 2.6f, pane.w / 2, pane.h / 2}, uni(0, 6));  // not a region
        strokes(pane, 4);
        p.Pop();
        p.PushTransform(Transform::Scale(1.5f, 1.5f));
        strokes({10, 10, 40, 30}, 4);
        p.Pop();
        p.Pop();
        Renderer one(1), eight(8);
        const Picture fresh1 = one.Render(p.list(), kW, kH, scale, clear);
        const Picture fresh8 = eight.Render(p.list(), kW, kH, scale, clear);
        // A box clip or a corner's clip rounds a few edge pixels some levels
        // from the plain way's whole rounded clip.
        EXPECT_EQ(testing::Compare(PlainRender(p.list(), kW, kH, scale, clear, 1), fresh1, 8).differing, 0u);
        EXPECT_EQ(testing::Compare(PlainRender(p.list(), kW, kH, scale, clear, 8), fresh8, 8).differing, 0u);
        const Picture kept1 = one.Render(p.list(), kW, kH, scale, clear);
        const Picture kept8 = eight.Render(p.list(), kW, kH, scale, clear);
        EXPECT_EQ(testing::Compare(fresh1, kept1, 1).differing, 0u) << "one band";
        EXPECT_EQ(testing::Compare(fresh8, kept8, 1).differing, 0u) << "eight bands";
        EXPECT_EQ(testing::Compare(kept1, one.Render(p.list(), kW, kH, scale, clear), 0).differing, 0u)
            << "one band, kept again";
        EXPECT_EQ(testing::Compare(kept8, eight.Render(p.list(), kW, kH, scale, clear), 0).differing, 0u)
            << "eight bands, kept again";
      }
}


// A list that opens with an opaque rectangle over the whole picture leaves
// the clear out; the pixels are the plain way's exactly, whatever the clear,
// and so are those of openings that fall short of a band by a fraction of a
// pixel, are see-through, turned or not a rectangle (which clear as before).
TEST(Paint, AnOpaqueOpeningOverTheBandsPaintsAsThePlainWay) {
  constexpr int kW = 90, kH = 70;
  struct Case {
    const char* name;
    Rect box;
    float alpha, radius;
  };
  const Case cases[] = {
      {"the picture", {0, 0, kW, kH}, 1, 0},
      {"past the picture", {-3.5f, -2, kW + 9, kH + 4}, 1, 0},
      {"a fraction short at the top", {0, 0.4f, kW, kH}, 1, 0},
      {"a fraction short at the right", {0, 0, kW - 0.3f, kH}, 1, 0},
      {"a pixel short at the bottom", {0, 0, kW, kH - 1}, 1, 0},
      {"see-through", {0, 0, kW, kH}, 0.6f, 0},
      {"rounded", {0, 0, kW, kH}, 1, 6},
  };
  for (const Case& c : cases)
    for (const float scale : {1.0f, 1.5f, 2.0f})
      for (const Color clear : {Color{1, 1, 1, 1}, Color{0, 0, 0, 0}, Color{0.2f, 0.7f, 0.1f, 0.5f}}) {
        SCOPED_TRACE(std::string(c.name) + ", scale " + std::to_string(scale) + ", clear alpha " +
                     std::to_string(clear.a));
        Painter p(nullptr);
        p.FillRect({c.box.x / scale, c.box.y / scale, c.box.w / scale, c.box.h / scale},
                   Color{0.3f, 0.45f, 0.8f, c.alpha}, c.radius);
        p.FillRect({10, 10, 20, 15}, Color{0.9f, 0.1f, 0.1f, 0.5f});
        ExpectExactlyAsThePlainWay(p.list(), kW, kH, scale, clear);
      }
}

// Fills over the whole picture after an opaque ground (a translucent
// section under a map), and clips over the whole picture, among others
// that are not: the renderer paints as the plain way, exactly, in one band
// and eight. A fill taken as covering a band that leaves a row or a corner
// of it bare, a clip left out that clips, or another op taken with them,
// fails it.
TEST(Paint, FillsAndClipsOverTheWholePicturePaintAsThePlainWay) {
  constexpr float kW = 90, kH = 70;
  const Color ground{0.93f, 0.94f, 0.95f, 1}, veil{0.2f, 0.4f, 0.9f, 0.07f}, red{0.9f, 0.1f, 0.1f, 0.5f};
  // Boxes in device pixels; d turns them into points.
  using Box = std::function<Rect(float, float, float, float)>;
  struct Case {
    const char* name;
    std::function<void(Painter&, const Box&)> paint;  // after the ground
  };
  const Case cases[] = {
      {"a see-through fill past the picture", [&](Painter& p, const Box& d) { p.FillRect(d(-30, -20, kW + 60, kH + 40), veil); }},
      {"rounded, its corners outside", [&](Painter& p, const Box& d) { p.FillRect(d(-30, -20, kW + 60, kH + 40), veil, 12); }},
      {"rounded, its corners inside", [&](Painter& p, const Box& d) { p.FillRect(d(-2, -2, kW + 4, kH + 4), veil, 12); }},
      {"a pixel short at the bottom", [&](Painter& p, const Box& d) { p.FillRect(d(-5, -5, kW + 10, kH + 4), veil); }},
      {"a fraction short at the left", [&](Painter& p, const Box& d) { p.FillRect(d(0.3f, -5, kW, kH + 10), veil); }},
      {"two fills and an opaque one", [&](Painter& p, const Box& d) {
         p.FillRect(d(-30, -20, kW + 60, kH + 40), veil);
         p.FillRect(d(-30, -20, kW + 60, kH + 40), Color{0.9f, 0.2f, 0.1f, 0.35f}, 8);
         p.FillRect(d(-1, -1, kW + 2, kH + 2), Color{0.1f, 0.6f, 0.3f, 1});
         p.FillRect(d(-30, -20, kW + 60, kH + 40), veil);
       }},
      {"an ellipse over the picture", [&](Painter& p, const Box& d) {
         Path e;
         e.AddEllipse(d(-200, -200, kW + 400, kH + 400));
         p.FillPath(e, veil);
       }},
      {"under a clip over the picture", [&](Painter& p, const Box& d) {
         p.PushClip(d(0, 0, kW, kH));
         p.FillRect(d(-30, -20, kW + 60, kH + 40), veil);
         p.FillRect(d(10, 12, 30, 20), red, 4);
         p.Pop();
       }},
      {"under a clip a pixel short", [&](Painter& p, const Box& d) {
         p.PushClip(d(0, 0, kW, kH - 1));
         p.FillRect(d(-30, -20, kW + 60, kH + 40), veil);
         p.FillRect(d(10, 12, 30, 80), red);
         p.Pop();
       }},
      {"after a shape", [&](Painter& p, const Box& d) {
         p.FillRect(d(10, 12, 30, 20), red);
         p.FillRect(d(-30, -20, kW + 60, kH + 40), veil);
       }},
      {"clips over the picture around a group and a transform", [&](Painter& p, const Box& d) {
         p.PushClip(d(-4, -4, kW + 8, kH + 8));
         p.FillRect(d(-30, -20, kW + 60, kH + 40), veil);
         p.PushOpacity(0.6f);
         p.PushClip(d(-1, 0, kW + 1, kH));
         p.FillRect(d(20, 5, 50, 60), Color{0.1f, 0.2f, 0.7f, 1}, 6);
         p.Pop();
         p.Pop();
         const Rect by = d(7, 3, 0, 0);
         p.PushTransform(Transform::Translate(by.x, by.y));
         p.PushClip(d(-7, -3, kW, kH));
         p.FillRect(d(0, 0, 30, 30), Color{0.8f, 0.6f, 0.1f, 0.7f});
         p.Pop();
         p.Pop();
         p.Pop();
       }},
  };
  for (const Case& c : cases)
    for (const float scale : {1.0f, 1.5f, 2.0f}) {
      SCOPED_TRACE(std::string(c.name) + ", scale " + std::to_string(scale));
      const Box d = [scale](float x, float y, float w, float h) { return Rect{x / scale, y / scale, w / scale, h / scale}; };
      Painter p(nullptr);
      p.FillRect(d(0, 0, kW, kH), ground);
      c.paint(p, d);
      ExpectExactlyAsThePlainWay(p.list(), kW, kH, scale, Color{1, 1, 1, 1});
    }
}

// A solid fill over part of the picture after an opaque ground (a section
// over part of a map), maybe over a veil over the whole, under clips over
// the whole, with more drawn on it: seeded boxes and rounded boxes, past
// the picture's sides and inside it, on fractions of pixels, see-through
// (written straight inside) and opaque (left to cairo), paint as the plain
// way, exactly, in one band and eight. An inside that takes a pixel the
// fill covers only in part, one reaching into a corner's rows, or a piece
// around it left unpainted, fails it.
TEST(Paint, AFillOverPartOfTheGroundPaintsAsThePlainWay) {
  constexpr int kW = 320, kH = 240;
  const Color clear{1, 1, 1, 1};
  for (const float scale : {1.0f, 1.5f, 2.0f})
    for (unsigned seed = 1; seed <= 64; ++seed) {
      SCOPED_TRACE("scale " + std::to_string(scale) + ", seed " + std::to_string(seed));
      std::mt19937 rng(seed);
      auto uni = [&](float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(rng); };
      auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
      // A box in device pixels, in points.
      auto d = [scale](float x, float y, float w, float h) { return Rect{x / scale, y / scale, w / scale, h / scale}; };
      Painter p(nullptr);
      p.FillRect(d(0, 0, kW, kH), Color{uni(0, 1), uni(0, 1), uni(0, 1), 1});
      if (pick(0, 1)) p.PushClip(d(0, 0, kW, kH));
      if (pick(0, 2) == 0) p.FillRect(d(-10, -10, kW + 20, kH + 20), Color{uni(0, 1), uni(0, 1), uni(0, 1), 0.05f});
      const float x = pick(0, 2) ? uni(-80, 60) : -1000, y = pick(0, 2) ? uni(-60, 50) : -1000;
      const float w = uni(160, 400) + (x < -500 ? 1000 : 0), h = uni(100, 300) + (y < -500 ? 1000 : 0);
      const float radius = pick(0, 1) ? uni(1, 60) : 0;
      p.FillRect(d(x, y, w, h), Color{uni(0, 1), uni(0, 1), uni(0, 1), pick(0, 3) ? uni(0.03f, 0.6f) : 1.0f},
                 radius);
      for (int i = pick(0, 3); i > 0; --i)
        p.FillRect(d(uni(-20, kW), uni(-20, kH), uni(5, 90), uni(5, 90)), Color{uni(0, 1), uni(0, 1), uni(0, 1), uni(0.2f, 1)},
                   uni(0, 8));
      ExpectExactlyAsThePlainWay(p.list(), kW, kH, scale, clear);
    }
}

// Paths of many axis-aligned rectangles in one solid colour (a map's
// arrows: rows of short bars, some meeting or overlapping), over a varied
// picture, whole or cut by a clip, in a faded group, shifted by fractions
// and scaled: seeded, they paint as the plain way, exactly, in one band and
// eight. Bars turned the other way, a see-through or all but opaque
// colour, a clip that is not a region and a bar that is not a rectangle
// are among them. Coverage summed where bars overlap instead of their
// union's, a rounding of corners other than cairo's, a pixel left out at a
// band's edge or overlaps that cancel taken as filled, fails it.
TEST(Paint, FillsOfManyRectanglesPaintAsThePlainWay) {
  constexpr int kW = 160, kH = 120;
  for (const float scale : {1.0f, 1.5f, 2.0f})
    for (unsigned seed = 1; seed <= 48; ++seed) {
      SCOPED_TRACE("scale " + std::to_string(scale) + ", seed " + std::to_string(seed));
      std::mt19937 rng(seed);
      auto uni = [&](float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(rng); };
      auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
      const float w = kW / scale, h = kH / scale;
      Painter p(nullptr);
      p.FillRect({0, 0, w, h}, Color{uni(0, 1), uni(0, 1), uni(0, 1), 1});
      for (int i = pick(0, 3); i > 0; --i)
        p.FillRect({uni(-10, w), uni(-10, h), uni(5, 60), uni(5, 60)}, Color{uni(0, 1), uni(0, 1), uni(0, 1), uni(0.2f, 1)},
                   uni(0, 6));
      int pushed = 0;
      if (pick(0, 2) == 0) {
        p.PushClip({static_cast<float>(pick(0, 30)) / scale, static_cast<float>(pick(0, 30)) / scale, uni(40, w),
                    uni(30, h)});
        ++pushed;
      }
      if (pick(0, 4) == 0) {
        p.PushClip({uni(0, 20), uni(0, 20), uni(40, w), uni(30, h)});
        ++pushed;
      }
      if (pick(0, 3) == 0) {
        p.PushOpacity(uni(0.3f, 0.9f));
        ++pushed;
      }
      if (pick(0, 2) == 0) {
        p.PushTransform(pick(0, 1) ? Transform::Translate(uni(-3, 3), uni(-3, 3))
                                   : Transform::Translate(static_cast<float>(pick(-3, 3)), static_cast<float>(pick(-3, 3))));
        ++pushed;
      }
      Path bars;
      const int rows = pick(1, 12);
      // Some on whole device pixels, which cairo fills as boxes of its own.
      const bool whole = pick(0, 3) == 0;
      const auto on = [&](float v) { return whole ? std::round(v * scale) / scale : v; };
      for (int r = 0; r < rows; ++r) {
        // A row of bars at one height, as a strip of arrows between frames.
        const float y = on(uni(-8, h + 4)), tall = on(pick(0, 2) ? 1.3f : uni(0.05f, 9));
        for (float x = uni(-20, 10); x < w + 10; x += uni(0.5f, 14)) {
          const float long_ = on(pick(0, 5) ? uni(0.1f, 6) : uni(6, 90));
          const bool back = pick(0, 9) == 0;
          bars.AddRect(back ? Rect{on(x) + long_, y + tall, -long_, -tall}
                            : Rect{on(x), whole ? y : y + uni(-0.4f, 0.4f), long_, tall});
        }
      }
      if (pick(0, 3) == 0) bars.AddRect({uni(0, w), uni(0, h), -uni(1, 20), uni(1, 20)});  // turned the other way
      if (pick(0, 5) == 0) {
        const float x = uni(0, w), y = uni(0, h);
        bars.MoveTo({x, y}).LineTo({x + 9, y + 2}).LineTo({x + 8.5f, y + 3.3f}).LineTo({x - 0.5f, y + 1.3f}).Close();
      }
      const float alphas[] = {1, 1, 0.998f, uni(0.05f, 0.95f)};
      p.FillPath(std::move(bars), Color{uni(0, 1), uni(0, 1), uni(0, 1), alphas[pick(0, 3)]});
      for (; pushed > 0; --pushed) p.Pop();
      p.FillRect({uni(0, w), uni(0, h), uni(2, 20), uni(2, 20)}, Color{0.1f, 0.2f, 0.3f, 0.5f});
      ExpectExactlyAsThePlainWay(p.list(), kW, kH, scale, Color{1, 1, 1, 1});
    }
}

// Seeded strokes around the picture's sides, band edges and a clip's box:
// outlines of boxes larger than the picture, sharp corners and short pieces
// just outside, by less than half the pen's width and by more, curves and
// dashes, under shifts, scales, a rotation and groups. A stroke that reaches
// nothing shown is left out; the renderer, in one band and eight, paints
// every pixel as the plain way does, miters' tips and square caps' corners
// that only just reach a band included.
TEST(Paint, StrokesReachingNothingShownAreLeftOutAsThePlainWayShowsThem) {
  constexpr int kW = 160, kH = 120;
  for (const float scale : {1.0f, 1.5f, 2.0f})
    for (unsigned seed = 1; seed <= 40; ++seed) {
      SCOPED_TRACE("scale " + std::to_string(scale) + ", seed " + std::to_string(seed));
      std::mt19937 rng(seed);
      auto uni = [&](float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(rng); };
      auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
      auto colour = [&] { return Color{uni(0, 1), uni(0, 1), uni(0, 1), pick(0, 1) ? 1.0f : uni(0.05f, 0.95f)}; };
      const float w = kW / scale, h = kH / scale;
      Painter p(nullptr);
      p.FillRect({0, 0, w, h}, colour());
      int pushed = 0;
      switch (pick(0, 5)) {
        case 0: p.PushClip({std::round(uni(0, 30)), std::round(uni(0, 30)), std::round(uni(40, w)), std::round(uni(30, h))}); break;
        case 1: p.PushClip({uni(0, 30), uni(0, 30), uni(40, w), uni(30, h)}); break;
        case 2: p.PushTransform(Transform::Rotate(uni(-0.5f, 0.5f), {w / 2, h / 2})); break;
        case 3: p.PushTransform(Transform::Scale(uni(0.5f, 2), uni(0.5f, 2), {w / 2, h / 2})); break;
        case 4: p.PushOpacity(uni(0.3f, 0.9f)); break;
        default: --pushed; break;
      }
      ++pushed;
      // A point near the picture's sides: inside, just outside or well out.
      auto near = [&](float side) {
        switch (pick(0, 3)) {
          case 0: return uni(-30, -0.5f);
          case 1: return side + uni(0.5f, 30);
          default: return uni(-4, side + 4);
        }
      };
      for (int i = pick(6, 16); i > 0; --i) {
        StrokeStyle st;
        st.width = std::array{0.5f, 1.0f, 1.5f, uni(2, 12)}[pick(0, 3)];
        st.cap = std::array{Cap::Butt, Cap::Round, Cap::Square}[pick(0, 2)];
        st.join = std::array{Join::Round, Join::Bevel, Join::Miter}[pick(0, 2)];
        if (pick(0, 5) == 0) st.dashes = {uni(1, 6), uni(1, 4)};
        Path path;
        switch (pick(0, 4)) {
          case 4: {
            // A sharp corner short of a side or of a band's edge, pointing
            // at it, the pieces going away from it: only the pen about the
            // corner may reach over.
            st.width = uni(2, 12);
            const float half_angle = uni(6, 15) * 3.14159265f / 180;
            const int way = pick(0, 3);
            const Point u = std::array{Point{1, 0}, Point{-1, 0}, Point{0, 1}, Point{0, -1}}[way];
            const float edge = way == 0 ? 0 : way == 1 ? w : way == 2 ? std::round(uni(0, 8)) * h / 8 : std::round(uni(1, 8)) * h / 8;
            const float gap = uni(0, st.width / 2 + 1.5f);
            const Point v = u.x != 0 ? Point{edge - u.x * gap, uni(0, h)} : Point{uni(0, w), edge - u.y * gap};
            const float len = uni(10, 60), c = std::cos(half_angle), s = std::sin(half_angle);
            const Point back{-u.x, -u.y}, side{-u.y, u.x};
            path.MoveTo({v.x + len * (back.x * c + side.x * s), v.y + len * (back.y * c + side.y * s)})
                .LineTo(v)
                .LineTo({v.x + len * (back.x * c - side.x * s), v.y + len * (back.y * c - side.y * s)});
            break;
          }
          case 0: {
            // An outline around more than the picture, or around part of it.
            const float x0 = uni(-40, w / 2), y0 = uni(-40, h / 2);
            const Rect r{x0, y0, uni(10, w + 80 - x0), uni(10, h + 80 - y0)};
            path.AddRoundedRect(r, pick(0, 1) ? uni(0, 20) : 0);
            break;
          }
          case 1: {
            // Turns, some sharp.
            path.MoveTo({near(w), near(h)});
            for (int k = pick(1, 4); k > 0; --k) path.LineTo({near(w), near(h)});
            if (pick(0, 2) == 0) path.Close();
            break;
          }
          case 2: path.MoveTo({near(w), near(h)}).CubicTo({near(w), near(h)}, {near(w), near(h)}, {near(w), near(h)}); break;
          default: {
            // A short piece, or a dot of a cap, by a side.
            const Point a{near(w), near(h)};
            path.MoveTo(a).LineTo({a.x + uni(-3, 3) * (pick(0, 3) != 0), a.y + uni(-3, 3)});
            break;
          }
        }
        p.StrokePath(path, colour(), st);
      }
      for (; pushed > 0; --pushed) p.Pop();
      ExpectExactlyAsThePlainWay(p.list(), kW, kH, scale, Color{1, 1, 1, 1});
    }
}

// Seeded pictures made by RenderToSurface, of one colour a row (top-down
// gradients, see-through and opaque) and not (a gradient across, a row with
// a dot), drawn over a varied picture on whole device pixels and on half
// ones, at their size and scaled, faded, across band edges and past the
// picture's sides, under region and rounded clips, shifts and groups: the
// renderer, in one band and eight, paints every pixel as the plain way does.
TEST(Paint, PicturesOfOneColourARowPaintAsThePlainWay) {
  constexpr int kW = 160, kH = 120;
  for (const float scale : {1.0f, 2.0f})
    for (unsigned seed = 1; seed <= 48; ++seed) {
      SCOPED_TRACE("scale " + std::to_string(scale) + ", seed " + std::to_string(seed));
      std::mt19937 rng(seed);
      auto uni = [&](float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(rng); };
      auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
      auto colour = [&](float alpha) { return Color{uni(0, 1), uni(0, 1), uni(0, 1), alpha}; };
      const float w = kW / scale, h = kH / scale;
      Painter p(nullptr);
      p.FillRect({0, 0, w, h}, colour(1));
      for (int i = pick(2, 6); i > 0; --i)
        p.FillRect({uni(-10, w), uni(-10, h), uni(5, 60), uni(5, 60)}, colour(uni(0.2f, 1)), uni(0, 6));
      int pushed = 0;
      if (pick(0, 2) == 0) {
        p.PushClip({static_cast<float>(pick(0, 30)) / scale, static_cast<float>(pick(0, 30)) / scale,
                    static_cast<float>(pick(40, kW)) / scale, static_cast<float>(pick(30, kH)) / scale},
                   pick(0, 1) ? 0 : uni(2, 12));
        ++pushed;
      }
      if (pick(0, 3) == 0) {
        p.PushOpacity(uni(0.3f, 0.9f));
        ++pushed;
      }
      if (pick(0, 2) == 0) {
        p.PushTransform(Transform::Translate(static_cast<float>(pick(-6, 6)) / scale,
                                             static_cast<float>(pick(-6, 6)) / scale));
        ++pushed;
      }
      for (int i = pick(1, 4); i > 0; --i) {
        // Narrow ones too: rows of a few pixels take other steps than wide ones.
        const int pw = pick(0, 1) ? pick(1, 11) : pick(12, 120), ph = pick(1, 60);
        const int kind = pick(0, 5);
        Painter q;
        q.scale = scale;
        const Rect at{0, 0, pw / scale, ph / scale};
        const float top = kind == 4 ? 1 : uni(0, 1), bottom = kind == 4 ? 1 : uni(0, 1);
        q.FillRect(at, Fill::Of(Gradient{kind == 3 ? 90.0f : 180.0f, {{0, colour(top)}, {1, colour(bottom)}}}, at));
        if (kind == 2) q.FillRect({uni(0, at.w), uni(0, at.h), 0.5f, 0.5f}, colour(1));
        const auto surface = RenderToSurface(q.list(), pw, ph, scale);
        // Whole device pixels mostly; half ones, scaled, faded sometimes.
        const float step = pick(0, 4) == 0 ? 0.5f : 1;
        const float x = std::round(uni(-40, kW) / step) * step / scale, y = std::round(uni(-30, kH) / step) * step / scale;
        const float grow = pick(0, 5) == 0 ? 2.0f : 1;
        p.Surface(surface, {x, y, pw * grow / scale, ph * grow / scale}, pick(0, 5) == 0 ? 0.6f : 1);
      }
      for (; pushed > 0; --pushed) p.Pop();
      p.FillRect({uni(0, w), uni(0, h), uni(2, 20), uni(2, 20)}, Color{0.1f, 0.2f, 0.3f, 0.5f});
      ExpectExactlyAsThePlainWay(p.list(), kW, kH, scale, Color{1, 1, 1, 1});
    }
}

// A path's box is its control points' (a plain pass over its ops), over
// seeded paths made by every adder, some with points that are not numbers,
// copied, moved from and made again, cleared and trimmed.
TEST(Paint, APathsBoundsAreItsControlPoints) {
  const auto plain = [](const Path& path) {
    bool any = false;
    float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    for (const PathOp& op : path.ops()) {
      const int n = op.kind == PathOp::Close ? 0 : op.kind == PathOp::Quad ? 2 : op.kind == PathOp::Cubic ? 3 : 1;
      for (int i = 0; i < n; ++i) {
        const Point q = op.p[static_cast<size_t>(i)];
        if (!any) x0 = x1 = q.x, y0 = y1 = q.y, any = true;
        x0 = std::min(x0, q.x), y0 = std::min(y0, q.y), x1 = std::max(x1, q.x), y1 = std::max(y1, q.y);
      }
    }
    return Rect{x0, y0, x1 - x0, y1 - y0};
  };
  const auto same = [](Rect a, Rect b) {
    const auto eq = [](float u, float v) { return u == v || (std::isnan(u) && std::isnan(v)); };
    return eq(a.x, b.x) && eq(a.y, b.y) && eq(a.w, b.w) && eq(a.h, b.h);
  };
  for (unsigned seed = 1; seed <= 200; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 rng(seed);
    auto uni = [&](float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(rng); };
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    auto pt = [&] { return pick(0, 40) == 0 ? Point{NAN, uni(-50, 50)} : Point{uni(-50, 50), uni(-50, 50)}; };
    Path path, other;
    for (int step = pick(1, 30); step > 0; --step) {
      switch (pick(0, 10)) {
        case 0: path.MoveTo(pt()); break;
        case 1: path.LineTo(pt()); break;
        case 2: path.QuadTo(pt(), pt()); break;
        case 3: path.CubicTo(pt(), pt(), pt()); break;
        case 4: path.Close(); break;
        case 5: path.AddRect({uni(-50, 50), uni(-50, 50), uni(-20, 20), uni(-20, 20)}); break;
        case 6: path.AddRoundedRect({uni(-50, 50), uni(-50, 50), uni(0, 40), uni(0, 40)}, uni(0, 10)); break;
        case 7: path.AddEllipse({uni(-50, 50), uni(-50, 50), uni(0, 40), uni(0, 40)}); break;
        case 8:
          other = std::move(path);
          EXPECT_TRUE(same(other.Bounds(), plain(other)));
          break;
        case 9: path.Clear(); break;
        case 10: other = path; break;
      }
      ASSERT_TRUE(same(path.Bounds(), plain(path)));
      ASSERT_TRUE(same(other.Bounds(), plain(other)));
    }
    const Path trimmed = path.Trimmed(uni(0, 1));
    EXPECT_TRUE(same(trimmed.Bounds(), plain(trimmed)));
  }
}

}  // namespace
// A text that its box is too small for (a long paragraph in a short box)
// paints nothing outside the box; one that fits is not clipped at all.
TEST(Paint, TextsAreClippedToTheirBoxes) {
  struct Case {
    const char* name;
    std::string text;
    bool clipped;
  };
  std::string many;
  for (int i = 0; i < 300; ++i) many += "filter words ";
  for (const Case& c : {Case{"a long paragraph", many, true}, Case{"a few words", "filter words", false}}) {
    SCOPED_TRACE(c.name);
    testing::Harness h(
        [&](Ui& ui) {
          Style page;
          page.width = 200;
          page.height = 200;
          page.background = Color::Rgb(0xffffff);
          ui.Box("page", page, [&] {
            Style box;
            box.width = 180;
            box.height = 40;
            box.margin = Edges(80, 0, 0, 10);
            TextStyle ts;
            ts.color = Color::Rgb(0x000000);
            ui.Text("words", c.text, ts, box);
          });
        },
        {200, 200});
    Painter p;
    PaintTree(h.tree(), p);
    int clips = 0;
    for (const auto& op : p.list().ops) clips += std::holds_alternative<DisplayList::PushClip>(op);
    EXPECT_EQ(clips, c.clipped ? 1 : 0);
    const Picture pic = Renderer(1).Render(p.list(), 200, 200);
    int inside = 0, outside = 0;
    for (int y = 0; y < 200; ++y)
      for (int x = 0; x < 200; ++x) {
        if (pic.pixels[y * 200 + x] == 0xffffffffu) continue;
        const bool in = x >= 10 && x < 190 && y >= 80 && y < 120;
        (in ? inside : outside)++;
      }
    EXPECT_GT(inside, 0);
    EXPECT_EQ(outside, 0);
  }
}

}  // namespace tandrel::ui::fw
