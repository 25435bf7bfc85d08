// The zoom pill's words and its click, the floating controls' input guard,
// and the hover tip: its priority, its delay, its place and its life across
// a new scene.
#include <gtest/gtest.h>

#include "ui/canvas/canvas.h"
#include "ui/canvas/internal/state.h"
#include "ui/canvas/testing/laid.h"
#include "ui/fw/painter.h"
#include "ui/fw/testing/harness.h"

namespace tandrel::ui::canvas {
namespace {

using testing::F;

// Two 100 by 200 frames with a 300-wide gap between them. The tests that show this scene pass
// (250, 100), the middle of the box around both frames.
CanvasScene Two() {
  CanvasScene scene;
  scene.Frames = {F("a", 0, 0, 100, 200), F("b", 400, 0, 100, 200)};
  return scene;
}

TEST(ZoomPill, Words) {
  struct Case {
    double zoom;
    std::string text;
  };
  testing::Laid l;
  l.show(Two(), 250, 100, 1);
  State& s = l.s();
  // Below 1% the label keeps one decimal, from there on none. 0.0094 is 0.94% and reads "0.9%",
  // while 0.0095 would round to 1.0 and has to read "1%", not "1.0%". 0.6449 is 64.49% and rounds
  // down to "64%".
  for (const Case& c : std::vector<Case>{{1, "100%"}, {0.5, "50%"}, {0.004, "0.4%"}, {0.0094, "0.9%"}, {0.0095, "1%"}, {0.01, "1%"},
                                         {1.004, "100%"}, {0.6449, "64%"}}) {
    SCOPED_TRACE(c.zoom);
    s.cam.Zoom = c.zoom;
    EXPECT_EQ(s.zoomLabel(), c.text);
  }
}

TEST(ZoomPill, LabelAndClick) {
  testing::Laid l;
  l.h.frame().reduce_motion = true;
  CanvasScene wide = Two();
  wide.Frames[1].Rect.X = 3000;  // fitting takes it below 0.64
  l.show(wide, 250, 100, 1);
  auto zoom = l.h.Find("tandrel-zoom");
  ASSERT_TRUE(zoom);
  EXPECT_EQ(zoom->label, "Zoom to fit");
  EXPECT_EQ(zoom->tooltip, "Zoom to fit (Shift+1)");
  EXPECT_TRUE(l.h.FindText("100%"));
  // Two steps of 0.8 from 1 give 0.64. Each zoom gets its 30 steps before the next, so the second
  // starts from a settled 0.8.
  l.c.ZoomBy(0.8);
  l.h.Step(30);
  l.c.ZoomBy(0.8);
  l.h.Step(30);
  EXPECT_NEAR(l.s().cam.Zoom, 0.64, 1e-9);
  // Looked up again after the steps, so the checks read the pill as it stands at 64%, not the one
  // found at 100%.
  zoom = l.h.Find("tandrel-zoom");
  EXPECT_EQ(zoom->label, "Actual size");
  EXPECT_EQ(zoom->tooltip, "Actual size (Ctrl+0)");
  EXPECT_TRUE(l.h.FindText("64%"));
  // A click zooms to 1; near 1 a click fits everything.
  ASSERT_TRUE(l.h.Click("tandrel-zoom").has_value());
  l.h.Step(2);
  EXPECT_NEAR(l.s().cam.Zoom, 1, 1e-9);
  // autoFit tells the two clicks apart: zooming to actual size leaves it off, and the fit that the
  // next click makes turns it on.
  EXPECT_FALSE(l.s().autoFit);
  ASSERT_TRUE(l.h.Click("tandrel-zoom").has_value());
  l.h.Step(2);
  EXPECT_TRUE(l.s().autoFit);
}

TEST(ZoomPill, NearActualSize) {
  struct Case {
    double zoom;
    std::string label;
  };
  // The band that counts as actual size is narrow: 1.004 is inside it, so the pill offers the fit,
  // while 1.006 and 0.995 are already outside and the pill offers the way back to 1.
  for (const Case& c : std::vector<Case>{{1.004, "Zoom to fit"}, {1.006, "Actual size"}, {0.995, "Actual size"}}) {
    SCOPED_TRACE(c.zoom);
    testing::Laid l;
    l.show(Two(), 250, 100, c.zoom);
    EXPECT_EQ(l.h.Find("tandrel-zoom")->label, c.label);
  }
}

TEST(Controls, KeepClicksFromTheMap) {
  // A frame lies under the zoom pill; a primary click on the pill outside its
  // button neither selects it nor pans; a move onto it clears the hover.
  testing::Laid l;
  CanvasScene scene;
  scene.Frames = {F("a", 0, 0, 800, 600)};
  l.show(scene, 400, 300, 1);
  State& s = l.s();
  auto glass = l.h.Find("tandrel-hud-glass");
  ASSERT_TRUE(glass);
  // One point in from the glass's left edge and halfway down: on the pill, yet clear of its
  // button.
  const fw::Point at{glass->bounds.x + 1, glass->bounds.y + glass->bounds.h / 2};
  // Forty points higher the pointer is over the frame, so hover becomes 0. The second check shows
  // that a step does not drop it, which makes the later -1 the work of the move onto the pill.
  l.h.Pointer({fw::PointerEvent::Move, {at.x, at.y - 40}});
  EXPECT_EQ(s.hover, 0);
  l.h.Step(1);
  EXPECT_EQ(s.hover, 0);
  l.h.Pointer({fw::PointerEvent::Move, at});
  EXPECT_EQ(s.hover, -1);
  // The point still lies within the view's bounds, but over a control the canvas has to act as if
  // the pointer had left.
  EXPECT_FALSE(s.ptrIn);
  l.h.ClickAt(at);
  l.h.Step(1);
  EXPECT_TRUE(l.c.Selected().empty());
  // A press that reached the canvas without its release would leave a gesture open here.
  EXPECT_EQ(s.drag.kind, kNone);
}

// A laid-out canvas whose paint clock moves only when a test changes it, so delays can be checked
// to the millisecond. The clock function holds this, so the object must stay where it was built.
struct Tipped : testing::Laid {
  double clock = 1000;
  Tipped() { s().paintClock = [this] { return clock; }; }
  // Paints the tree as it stands, without stepping the harness. Callers want the effect on State
  // as much as the list: the tip's box is read from s.tipBox after a paint.
  fw::DisplayList paint() {
    fw::LabelCache labels;
    fw::Painter p(&labels);
    fw::PaintTree(h.tree(), p);
    return std::move(p.list());
  }
};

TEST(Tip, Priority) {
  struct Case {
    std::string name;
    int edge, badge, card, ring;
    tipState want;
  };
  tipState e, b, c, r;
  e.edge = 1;
  b.badge = 2;
  c.card = 3;
  r.ring = 4;
  // Each row drops the winner of the row before and so exposes the next in rank. e, b, c and r
  // have one field set each, so the four comparisons also check that the losing aims are not
  // stored.
  for (const Case& k : std::vector<Case>{{"edge over all", 1, 2, 3, 4, e},
                                         {"badge over card and ring", -1, 2, 3, 4, b},
                                         {"card over ring", -1, -1, 3, 4, c},
                                         {"ring alone", -1, -1, -1, 4, r}}) {
    SCOPED_TRACE(k.name);
    testing::Laid l;
    State& s = l.s();
    // aimTip() returns whether the aim changed, so the first call is true.
    EXPECT_TRUE(s.aimTip(k.edge, k.badge, k.card, k.ring));
    EXPECT_EQ(s.tip.edge, k.want.edge);
    EXPECT_EQ(s.tip.badge, k.want.badge);
    EXPECT_EQ(s.tip.card, k.want.card);
    EXPECT_EQ(s.tip.ring, k.want.ring);
    // A mark set by hand: aiming at the same thing again has to leave since alone, or each small
    // move over one thing would start the delay anew.
    s.tip.since = 5;
    EXPECT_FALSE(s.aimTip(k.edge, k.badge, k.card, k.ring));
    EXPECT_EQ(s.tip.since, 5);
  }
}

TEST(Tip, TextByAim) {
  testing::Laid l;
  CanvasScene scene = Two();
  scene.Frames[0].Badge = "Proof";
  scene.Frames[0].BadgeHelp = "Seen in the run";
  scene.Frames[1].Card = Card{};
  scene.Frames[1].Card->Tip = "From the review";
  Edge e;
  e.From = "a";
  e.To = "b";
  // U+202E is the right-to-left override, an invisible character that changes the drawn order of
  // the letters after it. tipText() has to pass it on unchanged.
  e.Action = "Tap \u202EPay";
  scene.Edges = {e};
  l.show(scene, 250, 100, 1);
  Ring ring;
  ring.Parts = {{Color::Rgb(0x2F9E5B), 1}};
  ring.Tip = "2 tasks";
  l.c.SetRings({{"a", ring}});
  State& s = l.s();
  struct Case {
    std::string name;
    int edge, badge, card, ring;
    std::string text;
  };
  for (const Case& c : std::vector<Case>{{"edge: its action, as stored (the tip draws its marks)", 0, -1, -1, -1, "Tap \u202EPay"},
                                         {"badge with help", -1, 0, -1, -1, "Proof\nSeen in the run"},
                                         {"card", -1, -1, 1, -1, "From the review"},
                                         {"ring", -1, -1, -1, 0, "2 tasks"},
                                         {"nothing", -1, -1, -1, -1, ""}}) {
    SCOPED_TRACE(c.name);
    s.aimTip(c.edge, c.badge, c.card, c.ring);
    EXPECT_EQ(s.tipText(), c.text);
  }
}

TEST(Tip, ShowsAfterItsDelayInsideTheCanvas) {
  struct Case {
    std::string name;
    double x, y;
    bool below;
  };
  // The tip normally sits above the pointer. At y = 10 there is no room for that and it goes
  // below; at x = 2 it has to be pushed in from the left edge.
  for (const Case& c : std::vector<Case>{{"middle", 400, 300, false}, {"near the top", 400, 10, true},
                                         {"near the left", 2, 300, false}}) {
    SCOPED_TRACE(c.name);
    Tipped l;
    CanvasScene scene = Two();
    scene.Frames[0].Badge = "Proof";
    l.show(scene, 250, 100, 1);
    State& s = l.s();
    s.ptrIn = true;
    s.ptrX = c.x;
    s.ptrY = c.y;
    s.tip.badge = 0;
    // The list is ignored; taking it as an argument makes paint() run before tipBox is read.
    auto boxOf = [&](const fw::DisplayList&) { return s.tipBox; };
    // The first paint starts the wait at clock 1000. At 1599 the tip is still hidden, and at 1600,
    // a full 600 ms later, it shows.
    EXPECT_FALSE(boxOf(l.paint()));
    l.clock += 599;
    EXPECT_FALSE(boxOf(l.paint()));
    l.clock += 1;
    auto b = boxOf(l.paint());
    ASSERT_TRUE(b);
    // The box keeps 6 points from both sides of the 800-wide view; the 0.01 allows for rounding.
    EXPECT_GE(b->x, 6);
    EXPECT_LE(b->x + b->w, 800 - 6 + 0.01);
    if (c.below) {
      // Below the pointer the gap is 22 points, so for y = 10 the box starts at 32.
      EXPECT_NEAR(b->y, c.y + 22, 0.01);
    } else {
      EXPECT_LT(b->y + b->h, c.y);
    }
  }
}

TEST(Tip, StaysOnTheSameThingAcrossAScene) {
  Tipped l;
  CanvasScene scene = Two();
  scene.Frames[1].Badge = "Proof";
  Edge e1, e2;
  // The two edges have the same ends and the same action, so only their order among equals can
  // tell which one the tip is on.
  e1.From = e2.From = "a";
  e1.To = e2.To = "b";
  e1.Action = e2.Action = "Tap";
  scene.Edges = {e1, e2};
  l.show(scene, 250, 100, 1);
  State& s = l.s();
  struct Case {
    std::string name;
    int edge, badge;
  };
  for (const Case& c : std::vector<Case>{{"second of two equal edges", 1, -1}, {"badge", -1, 1}}) {
    SCOPED_TRACE(c.name);
    s.tip = tipState{};
    s.tip.edge = c.edge;
    s.tip.badge = c.badge;
    s.tip.since = 77;
    // The new scene puts a frame first, so every index moves.
    CanvasScene next = scene;
    next.Frames.insert(next.Frames.begin(), F("z", -400, 0, 100, 200));
    // The added edge starts as a copy of e1 but then leaves from "z", so it does not count among
    // the equal ones. The second edge from "a" to "b" moves from index 1 to 2, as frame "b" does.
    next.Edges.insert(next.Edges.begin(), e1);
    next.Edges[0].From = "z";
    l.c.SetScene(next);
    EXPECT_EQ(s.tip.since, 77);
    if (c.edge >= 0) {
      EXPECT_EQ(s.tip.edge, 2);
    }
    if (c.badge >= 0) {
      EXPECT_EQ(s.tip.badge, 2);
    }
    // Puts the old indices back, since the next case aims by them on the same State.
    l.c.SetScene(scene);
  }
}

// Pins, hotspots and draft areas' remove controls: the words, the order in
// which they win, and a hotspot's tip over its box.
TEST(Tip, PinsHotspotsAndRemoveControls) {
  Tipped l;
  CanvasScene scene = Two();
  scene.Frames[0].Badge = "Proof";
  scene.Frames[0].Hot = {Hot{{0.2, 0.5, 0.6, 0.1}, "", {}, "Continue", 3}};
  Edge e;
  e.From = "a";
  e.To = "b";
  e.Action = "Tap Pay";
  scene.Edges = {e};
  Pin pin;
  pin.ID = "p1";
  pin.Frame = "a";
  pin.X = pin.Y = 0.2;
  pin.Number = 1;
  pin.Tip = "Fix the header";
  scene.Pins = {pin};
  l.show(scene, 250, 100, 1);
  State& s = l.s();
  struct Case {
    std::string name;
    bool close;
    int pin, edge;
    hotRef hot;
    int badge;
    std::function<void(State&)> also;
    std::string text;
  };
  const hotRef spot{0, 0};
  // The rows aim at several things at once, so the text shows which one wins: remove control, pin,
  // edge, hotspot, then badge. An empty hotRef stands for no hotspot, and {0, 4} names one that
  // frame 0 does not have, which must give no text.
  for (const Case& c : std::vector<Case>{
           {"remove control over all", true, 0, 0, spot, 0, nullptr, "Remove area"},
           {"pin over edge, hotspot and badge", false, 0, 0, spot, 0, nullptr, "Fix the header"},
           {"pin whose popover is open", false, 0, -1, {}, -1,
            [](State& s) {
              s.pinBox.open = true;
              s.pinBox.pin = "p1";
            },
            ""},
           {"edge over hotspot", false, -1, 0, spot, 0, nullptr, "Tap Pay"},
           {"hotspot over badge", false, -1, -1, spot, 0, nullptr, "Continue → 3 outcomes"},
           {"hotspot with one outcome", false, -1, -1, spot, -1,
            [](State& s) { s.frames[0].Hot[0].Outcomes = 1; }, "Continue"},
           {"hotspot gone from its frame", false, -1, -1, {0, 4}, -1, nullptr, ""},
           {"badge", false, -1, -1, {}, 0, nullptr, "Proof"},
       }) {
    SCOPED_TRACE(c.name);
    s.hoverClose = c.close;
    // The rows share one State, so what an earlier row's also changed, the open popover or the
    // outcome count, is put back before each.
    s.pinBox.open = false;
    s.frames[0].Hot[0].Outcomes = 3;
    if (c.also) c.also(s);
    s.aimTip(c.close, c.pin, c.edge, c.badge, -1, -1, c.hot);
    EXPECT_EQ(s.tipText(), c.text);
  }
  s.pinBox.open = false;

  // By hover: on the pin, its tip; on the hotspot, the hotspot's.
  const pinMark m = s.placePin(s.pins[0]);
  s.hoverAt(m.cx, m.cy);
  EXPECT_EQ(s.tip.pin, 0);
  const auto [shown, hb] = s.hotBox(0, 0);
  ASSERT_TRUE(shown);
  s.hoverAt(hb.X + hb.W / 2, hb.Y + hb.H / 2);
  EXPECT_EQ(s.tip.pin, -1);
  EXPECT_EQ(s.tip.hot, spot);
  EXPECT_EQ(s.tipText(), "Continue → 3 outcomes");
  // hoverAt() is called directly here, past pointerMove(), which otherwise records where the
  // pointer is; the paint needs these to show the tip.
  s.ptrIn = true;
  s.ptrX = hb.X + hb.W / 2;
  s.ptrY = hb.Y + hb.H / 2;
  l.paint();
  l.clock += 600;
  l.paint();
  ASSERT_TRUE(s.tipBox);
  EXPECT_NEAR(s.tipBox->y + s.tipBox->h, hb.Y - 6, 0.01) << "6 points above the hotspot's box";

  // Across a new scene the hotspot keeps its tip and its count.
  s.tip.since = 77;
  l.c.SetScene(scene);
  EXPECT_EQ(s.tip.hot, spot);
  EXPECT_EQ(s.tip.since, 77);

  // Clicked, the hotspot opens what it leads to: its tip goes, and stays
  // gone while the pointer moves on the hotspot, until it aims elsewhere.
  ASSERT_TRUE(s.fireHot(0, 0));
  // The moves stay inside the hotspot's box, and each gets a further 600 ms, so a missing tip
  // cannot be put down to the delay.
  for (double dx : {0.0, 1.0, 2.0}) {
    s.hoverAt(hb.X + hb.W / 2 + dx, hb.Y + hb.H / 2);
    EXPECT_EQ(s.tipText(), "") << dx;
    l.clock += 600;
    l.paint();
    EXPECT_FALSE(s.tipBox) << dx;
  }
  s.hoverAt(m.cx, m.cy);
  s.hoverAt(hb.X + hb.W / 2, hb.Y + hb.H / 2);
  EXPECT_EQ(s.tipText(), "Continue → 3 outcomes");

  // A right press opens a menu over what is aimed at: the pin's tip goes
  // as the hotspot's does, while the pointer stays on the pin.
  s.hoverAt(m.cx, m.cy);
  const std::string pinTip = s.tipText();
  // With an empty text here, the checks in the loop below would pass even if the press did
  // nothing.
  ASSERT_FALSE(pinTip.empty());
  fw::PointerEvent right;
  right.kind = fw::PointerEvent::Down;
  // buttonOf() turns 3 into the canvas's 1, the branch of pointerDown() that quiets the tip and
  // starts no gesture.
  right.button = 3;
  s.pointerDown(right, m.cx, m.cy);
  for (double dx : {0.0, 1.0}) {
    s.hoverAt(m.cx + dx, m.cy);
    EXPECT_EQ(s.tipText(), "") << dx;
  }
  // Aiming away and back is what ends the quiet, just as for the hotspot above.
  s.hoverAt(hb.X + hb.W / 2, hb.Y + hb.H / 2);
  s.hoverAt(m.cx, m.cy);
  EXPECT_EQ(s.tipText(), pinTip) << "aimed at again, the pin has its tip";
}

}  // namespace
}  // namespace tandrel::ui::canvas
