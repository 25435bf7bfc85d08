// Comment pins: where marks go by the picture's size, corner marks of areas,
// bad fractions, painting order and the hit test.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <variant>

#include "ui/canvas/canvas.h"
#include "ui/canvas/internal/state.h"
#include "ui/canvas/testing/laid.h"

namespace tandrel::ui::canvas {
namespace {

constexpr double kNotANumber = std::numeric_limits<double>::quiet_NaN();

using testing::Quiet;

TEST(Pins, MarkPlacesBySize) {
  struct Case {
    std::string_view name;
    double w, h, fx, fy;
    bool draft;
    bool full, moved;
    double cx, cy;
  };
  const double r160 = 12 + 0.06 * 160;  // 21.6
  for (const Case& c : std::vector<Case>{
           {"dot under 120", 119, 240, 0.5, 0.5, false, false, false, 59.5, 120},
           {"draft is a disc even small", 60, 120, 0.5, 0.5, true, true, false, 30, 60},
           {"disc on the spot at 120", 120, 240, 0.5, 0.5, false, true, false, 60, 120},
           {"reach at 160", 160, 320, 0.5, 0.5, false, true, true, 80 + r160, 160 - r160},
           {"reach stops at 40", 600, 800, 0.5, 0.5, false, true, true, 340, 360},
           {"right edge turns it left", 160, 320, 1, 0.5, false, true, true, 160 - r160, 160 - r160},
           {"top edge turns it down", 160, 320, 0.5, 0, false, true, true, 80 + r160, r160},
           {"top right corner: both", 160, 320, 1, 0, false, true, true, 160 - r160, r160},
           {"NaN is 0, past 1 is 1", 160, 320, kNotANumber, 7, false, true, true, r160, 320 - r160},
       }) {
    SCOPED_TRACE(c.name);
    const pinMark m = markOf({}, c.draft, c.fx, c.fy, Rect{0, 0, c.w, c.h});
    EXPECT_EQ(m.full, c.full);
    EXPECT_EQ(m.moved, c.moved);
    EXPECT_NEAR(m.cx, c.cx, 1e-9);
    EXPECT_NEAR(m.cy, c.cy, 1e-9);
    EXPECT_GE(m.sx, 0);
    EXPECT_LE(m.sx, c.w);
    EXPECT_GE(m.sy, 0);
    EXPECT_LE(m.sy, c.h);
  }
  EXPECT_DOUBLE_EQ(pinReachOn(160), 21.6);
  EXPECT_DOUBLE_EQ(pinReachOn(466), 39.96);
  EXPECT_DOUBLE_EQ(pinReachOn(5000), 40);
}

TEST(Pins, AreaCorners) {
  const double e = 13 / std::sqrt(2.0);  // a full disc's offset along each axis
  struct Case {
    std::string_view name;
    Rect area;
    double cx, cy;
  };
  // A 200 × 400 picture at the origin.
  for (const Case& c : std::vector<Case>{
           {"top right", {0.25, 0.25, 0.25, 0.25}, 100 + e, 100 - e},
           {"right edge: left corner", {0.5, 0.25, 0.5, 0.25}, 100 - e, 100 - e},
           {"top edge: bottom corner", {0.25, 0, 0.25, 0.25}, 100 + e, 100 + e},
           {"both", {0.5, 0, 0.5, 0.25}, 100 - e, 100 + e},
           {"whole picture: no room, stays top right", {0, 0, 1, 1}, 200 + e, -e},
       }) {
    SCOPED_TRACE(c.name);
    const pinMark m = markOf({c.area}, false, 0.9, 0.9, Rect{0, 0, 200, 400});
    EXPECT_TRUE(m.full);
    EXPECT_FALSE(m.moved);
    EXPECT_NEAR(m.cx, c.cx, 1e-9);
    EXPECT_NEAR(m.cy, c.cy, 1e-9);
  }
  // Areas with no finite size are passed over; none left places by the spot.
  const pinMark bad = markOf({{kNotANumber, 0, 1, 1}, {0.5, 0.5, 0, 0}}, false, 0, 1, Rect{0, 0, 100, 100});
  EXPECT_FALSE(bad.full);
  EXPECT_EQ(bad.cx, 0);
  EXPECT_EQ(bad.cy, 100);
}

// A canvas with frames a (200 × 400 at the origin) and b, the camera showing
// the world one to one with a at screen (100, 100).
struct Board {
  Canvas c{Quiet()};
  State& s = c.state();
  Board() {
    CanvasScene scene;
    Frame a, b;
    a.ID = "a";
    a.Rect = {0, 0, 200, 400};
    b.ID = "b";
    b.Rect = {400, 0, 200, 400};
    scene.Frames = {a, b};
    c.SetScene(scene);
    s.vp = {800, 600};
    s.cam = {300, 200, 1};
  }
  static Pin P(std::string id, std::string frame, double x, double y, int number = 1, std::string type = "") {
    Pin p;
    p.ID = std::move(id);
    p.Frame = std::move(frame);
    p.X = x;
    p.Y = y;
    p.Number = number;
    p.Type = std::move(type);
    return p;
  }
  int paint() {
    fw::Painter p;
    s.drawPins(p, lightPalette(), {0, 0, 800, 600});
    int glyphs = 0;
    for (const auto& op : p.list().ops)
      if (std::holds_alternative<fw::DisplayList::Glyphs>(op)) glyphs++;
    return glyphs;
  }
};

TEST(Pins, HitsDiscsLabelsAndTheTopmost) {
  Board b;
  // Frame a on screen: (100, 100) to (300, 500); its disc moves off the spot.
  b.c.SetPins({Board::P("one", "a", 0.5, 0.5), Board::P("two", "a", 0.5, 0.5, 2, "bug"),
               Board::P("gone", "nowhere", 0.5, 0.5), Board::P("dot", "b", 0.1, 0.9)});
  b.paint();
  const pinMark m = b.s.placePin(b.s.pins[1]);
  ASSERT_TRUE(m.moved);
  EXPECT_GT(b.s.pinTags[1], 0);
  EXPECT_EQ(b.s.pinTags[0], 0);
  struct Case {
    std::string_view name;
    double x, y;
    std::string pin;
  };
  for (const Case& k : std::vector<Case>{
           {"the later of two on one spot", m.cx, m.cy, "two"},
           {"within 12 of the centre", m.cx - 11.9, m.cy, "two"},
           {"past 12", m.cx - 12.1, m.cy, ""},
           {"on the type label", m.cx + b.s.pinTags[1] + 1.4, m.cy + 11, "two"},
           {"past the label", m.cx + b.s.pinTags[1] + 1.6, m.cy, ""},
           {"the spot itself is no pin", m.sx, m.sy, ""},
       }) {
    SCOPED_TRACE(k.name);
    EXPECT_EQ(b.c.PinAt(k.x, k.y), k.pin);
  }
  // b is 200 wide too; shrink the zoom so it shows under 120 points: dots,
  // hit within 6.5 points.
  b.s.cam = {300, 200, 0.5};
  const pinMark d = b.s.placePin(b.s.pins[3]);
  EXPECT_FALSE(d.full);
  EXPECT_EQ(b.c.PinAt(d.cx + 6.4, d.cy), "dot");
  EXPECT_EQ(b.c.PinAt(d.cx + 6.6, d.cy), "");
}

TEST(Pins, PaintsNumbersAndSkipsWhatIsNotShown) {
  Board b;
  struct Case {
    std::string_view name;
    std::vector<Pin> pins;
    int glyphs;
  };
  for (const Case& k : std::vector<Case>{
           {"number", {Board::P("p", "a", 0.5, 0.5, 7)}, 1},
           {"number and type", {Board::P("p", "a", 0.5, 0.5, 100000, "feature")}, 2},
           {"no number: an empty disc", {Board::P("p", "a", 0.5, 0.5, 0)}, 0},
           {"unknown frame", {Board::P("p", "zz", 0.5, 0.5, 3)}, 0},
       }) {
    SCOPED_TRACE(k.name);
    b.c.SetPins(k.pins);
    EXPECT_EQ(b.paint(), k.glyphs);
  }
  // Ten thousand pins with bad fractions on one frame paint and hit inside the picture.
  std::vector<Pin> many;
  for (int i = 0; i < 10000; i++) many.push_back(Board::P(std::to_string(i), "a", i % 3 ? kNotANumber : -5, 40, i));
  b.c.SetPins(many);
  b.paint();
  const pinMark m = b.s.placePin(b.s.pins.back());
  EXPECT_EQ(b.c.PinAt(m.cx, m.cy), "9999");
  EXPECT_GE(m.sx, 100);
  EXPECT_LE(m.sy, 500);
  // Pins on the live frame are neither painted nor hit.
  b.c.SetPins({Board::P("p", "a", 0.5, 0.5, 7)});
  b.s.live = 0;
  EXPECT_EQ(b.paint(), 0);
  EXPECT_EQ(b.c.PinAt(b.s.placePin(b.s.pins[0]).cx, b.s.placePin(b.s.pins[0]).cy), "");
}

}  // namespace
}  // namespace tandrel::ui::canvas
