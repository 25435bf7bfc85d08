// The live frame in the headless harness: what reaches the device, held
// presses followed outside the picture, the cancelled pointer-up whenever the
// frame loses the input, Space as the pan key, and the surface's size limits.
#include <gtest/gtest.h>

#include <vector>

#include "ui/canvas/canvas.h"
#include "ui/canvas/internal/state.h"
#include "ui/canvas/testing/laid.h"
#include "ui/fw/testing/harness.h"

namespace tandrel::ui::canvas {
namespace {

using testing::Quiet;

struct Sent {
  LiveEvent e;
  double fx, fy;
};

// Frames a (live, 200 × 400 at screen (100, 100)) and b beside it; the
// device takes every event except a Space key-down.
struct Device {
  std::vector<Sent> sent;
  Canvas c{Quiet()};
  fw::testing::Harness h{[this](fw::Ui& ui) { c.View(ui); }, fw::Size{1000, 700}};
  std::shared_ptr<fw::Bitmap> screen;
  Device() {
    h.Step(2);
    CanvasScene scene;
    Frame a, b, card;
    a.ID = "a";
    a.Rect = {0, 0, 200, 400};
    b.ID = "b";
    b.Rect = {300, 0, 200, 400};
    card.ID = "card";
    card.Rect = {600, 0, 100, 100};
    card.Card = Card{};
    scene.Frames = {a, b, card};
    c.SetScene(scene);
    h.Step(2);
    c.SetCamera(400, 250, 1);
    std::vector<uint8_t> px(100 * 200 * 4, 255);
    screen = *fw::Bitmap::FromRgba(100, 200, px, false);
    c.SetLiveSurface("a", screen, 100, 200, input());
    c.Select({"a"});
    h.Step(2);
  }
  LiveInput input() {
    return [this](const LiveEvent& e, double fx, double fy) {
      if (e.kind == LiveEvent::Key && e.key.down && (e.key.key == "Space" || e.key.key == " ")) return false;
      sent.push_back({e, fx, fy});
      return true;
    };
  }
  void pointer(fw::PointerEvent::Kind kind, float x, float y, int button = 1) {
    fw::PointerEvent e;
    e.kind = kind;
    e.at = {x, y};
    e.button = button;
    h.Pointer(e);
  }
  int count(LiveEvent::Kind k) const {
    int n = 0;
    for (const Sent& s : sent) n += s.e.kind == k;
    return n;
  }
};

TEST(Live, HeldPressFollowsOutsideThePicture) {
  Device d;
  d.pointer(fw::PointerEvent::Down, 150, 200);
  ASSERT_EQ(d.sent.size(), 1u);
  EXPECT_NEAR(d.sent[0].fx, 0.25, 1e-9);
  EXPECT_NEAR(d.sent[0].fy, 0.25, 1e-9);
  // Out past the picture, and past the canvas's own edge.
  d.pointer(fw::PointerEvent::Move, 400, 50);
  d.pointer(fw::PointerEvent::Move, 1200, 800);
  ASSERT_EQ(d.sent.size(), 3u);
  EXPECT_NEAR(d.sent[1].fx, 1.5, 1e-9);
  EXPECT_NEAR(d.sent[1].fy, -0.125, 1e-9);
  EXPECT_GT(d.sent[2].fx, 1);
  // A second button and the wheel while held are swallowed.
  d.pointer(fw::PointerEvent::Down, 150, 200, 3);
  d.pointer(fw::PointerEvent::Up, 150, 200, 3);
  ASSERT_TRUE(d.h.Wheel("tandrel-canvas", 0, 5).has_value());
  EXPECT_EQ(d.sent.size(), 3u);
  d.pointer(fw::PointerEvent::Up, 1200, 800);
  ASSERT_EQ(d.sent.size(), 4u);
  EXPECT_EQ(d.sent[3].e.pointer.kind, fw::PointerEvent::Up);
  EXPECT_FALSE(d.sent[3].e.cancelled);
  EXPECT_FALSE(d.c.state().liveNow->press);
  // The map never moved under the held press.
  EXPECT_EQ(d.c.Camera().X, 400);
}

TEST(Live, LosingTheInputSendsACancelledUp) {
  struct Case {
    std::string_view name;
    std::function<void(Device&)> change;
  };
  for (const Case& k : std::vector<Case>{
           {"another frame selected", [](Device& d) { d.c.Select({"b"}); }},
           {"comment mode", [](Device& d) { d.c.SetCommentMode(true); }},
           {"the live frame cleared", [](Device& d) { d.c.SetLiveSurface("", nullptr, 0, 0, nullptr); }},
           {"another frame made live", [](Device& d) { d.c.SetLiveSurface("b", d.screen, 100, 200, d.input()); }},
           {"a new scene", [](Device& d) {
              CanvasScene s;
              s.Frames = {Frame{}};
              s.Frames[0].ID = "a";
              s.Frames[0].Rect = {0, 0, 200, 400};
              d.c.SetScene(s);
            }},
           {"the canvas closed", [](Device& d) { d.c.Close(); }},
       }) {
    SCOPED_TRACE(k.name);
    Device d;
    d.pointer(fw::PointerEvent::Down, 150, 200);
    d.pointer(fw::PointerEvent::Move, 160, 220);
    ASSERT_EQ(d.sent.size(), 2u);
    k.change(d);
    ASSERT_EQ(d.sent.size(), 3u);
    EXPECT_EQ(d.sent[2].e.kind, LiveEvent::Pointer);
    EXPECT_EQ(d.sent[2].e.pointer.kind, fw::PointerEvent::Up);
    EXPECT_TRUE(d.sent[2].e.cancelled);
    EXPECT_NEAR(d.sent[2].fx, 0.3, 1e-9);
    EXPECT_NEAR(d.sent[2].fy, 0.3, 1e-9);
    // Nothing is held any more: a second change sends nothing.
    d.c.Select({});
    EXPECT_EQ(d.sent.size(), 3u);
  }
}

TEST(Live, SpacePansAndHoldsItsText) {
  struct Case {
    std::string_view name;
    bool drag;
    int texts;
  };
  for (const Case& k : std::vector<Case>{{"Space, drag, release: no text", true, 0},
                                         {"Space and release: the spaces", false, 1}}) {
    SCOPED_TRACE(k.name);
    Device d;
    ASSERT_TRUE(d.h.FocusKey("tandrel-canvas").has_value());
    fw::KeyEvent down;
    down.key = "Space";
    d.h.tree().Key(down);
    d.h.tree().Text(" ");
    d.h.Step(1);
    ASSERT_TRUE(d.c.state().space);
    if (k.drag) {
      d.pointer(fw::PointerEvent::Down, 150, 200);
      d.pointer(fw::PointerEvent::Move, 250, 260);
      d.pointer(fw::PointerEvent::Up, 250, 260);
      EXPECT_NE(d.c.Camera().X, 400);  // the map panned
    }
    fw::KeyEvent up = down;
    up.down = false;
    d.h.tree().Key(up);
    d.h.Step(1);
    EXPECT_FALSE(d.c.state().space);
    EXPECT_EQ(d.count(LiveEvent::Pointer), 0);
    ASSERT_EQ(d.count(LiveEvent::Text), k.texts);
    if (k.texts) {
      for (const Sent& s : d.sent)
        if (s.e.kind == LiveEvent::Text) {
          EXPECT_EQ(s.e.text, " ");
        }
    }
  }
}

TEST(Live, WhatStaysWithTheCanvas) {
  Device d;
  // A secondary press on the picture, a Ctrl scroll and a press on another frame are the canvas's.
  d.pointer(fw::PointerEvent::Down, 150, 200, 3);
  d.pointer(fw::PointerEvent::Up, 150, 200, 3);
  fw::WheelEvent zoom;
  zoom.at = {150, 200};
  zoom.dy = -1;
  zoom.mods = fw::kCtrl;
  d.h.tree().Wheel(zoom);
  d.h.Step(1);
  EXPECT_TRUE(d.sent.empty());
  EXPECT_NE(d.c.Camera().Zoom, 1);
  // A plain scroll over the picture goes to the device.
  fw::WheelEvent plain;
  plain.at = {150, 200};
  plain.dy = 3;
  d.c.SetCamera(400, 250, 1);
  d.h.Step(1);
  d.h.tree().Wheel(plain);
  ASSERT_EQ(d.sent.size(), 1u);
  EXPECT_EQ(d.sent[0].e.kind, LiveEvent::Wheel);
  // Not the single selection: nothing goes.
  d.c.Select({"a", "b"});
  d.pointer(fw::PointerEvent::Down, 150, 200);
  d.pointer(fw::PointerEvent::Up, 150, 200);
  EXPECT_EQ(d.sent.size(), 1u);
}

TEST(Live, SurfaceSizes) {
  struct Case {
    std::string_view name;
    std::string frame;
    int w, h;
    bool live;
  };
  for (const Case& k : std::vector<Case>{{"largest", "a", 4096, 4096, true},
                                         {"one pixel", "b", 1, 1, true},
                                         {"too wide", "a", 4097, 10, false},
                                         {"no height", "a", 10, 0, false},
                                         {"negative", "a", -5, 10, false},
                                         {"a text card", "card", 10, 10, false},
                                         {"unknown frame", "zz", 10, 10, false}}) {
    SCOPED_TRACE(k.name);
    Device d;
    d.c.SetLiveSurface(k.frame, d.screen, k.w, k.h, d.input());
    EXPECT_EQ(d.c.Live(), k.live ? k.frame : "");
    if (k.live) {
      // The picture is fitted to the surface's shape.
      const State& s = d.c.state();
      const Rect pic = s.picRect(s.frames[s.live]);
      EXPECT_NEAR(pic.W / pic.H, static_cast<double>(k.w) / k.h, 1e-9);
    }
  }
}

}  // namespace
}  // namespace tandrel::ui::canvas
