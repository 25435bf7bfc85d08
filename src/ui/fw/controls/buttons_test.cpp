/*
 * Builds each control in a Harness from a lambda that runs again for every build, sends it clicks
 * and keys, then checks the node tree and the caller's variables. What a control writes, such as a
 * switch's flag or a chosen index, lives in locals declared before the harness, so the lambda's
 * references outlast every build. Nodes are looked up again after input, since a node is valid
 * only until the next build. Input lands between builds, so its effect is read from the build that
 * follows.
 */
#include "ui/fw/controls/buttons.h"

#include <gtest/gtest.h>

#include <optional>

#include "ui/fw/testing/harness.h"

namespace tandrel::ui::fw {
namespace {

using testing::Harness;

// A column short of room shrinks what it holds, but a button keeps the
// height it was given (its least height unless it sets its own); the column
// overflows instead.
TEST(BareButton, KeepsItsHeightInAColumnShortOfRoom) {
  struct Case {
    std::string_view name;
    std::optional<float> min_height;
    float want;
  };
  // Three 36-high buttons and two gaps of 8 need 124 in a column of 60. Without a least height
  // BareButton copies 36 into it, so nothing shrinks. With 20 set, the buttons shrink to that
  // floor, and 3 * 20 + 16 = 76 still overflows.
  for (const Case& c : {Case{"its height", std::nullopt, 36}, Case{"a least height of its own", 20.0f, 20}}) {
    SCOPED_TRACE(c.name);
    Harness h([&](Ui& ui) {
      Style col;
      col.height = 60;
      col.Gap(8);
      ui.Column("ways", col, [&] {
        for (const char* k : {"open", "demo", "join"}) {
          Style s;
          s.height = 36;
          s.min_height = c.min_height;
          BareButton(ui, k, s, {});
        }
      });
    });
    h.Step();
    for (const char* k : {"open", "demo", "join"}) EXPECT_FLOAT_EQ(h.Find(k)->bounds.h, c.want) << k;
  }
}

TEST(BareButton, ReportsClickHoverAndPress) {
  struct Case {
    std::string_view name;
    bool disabled, undimmed;
    int clicks;
    float opacity;
  };
  const Case cases[] = {
      {"enabled", false, false, 1, 1},
      {"disabled", true, false, 0, 0.5f},
      {"disabled, asked not to be dimmed", true, true, 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int clicks = 0;
    bool reported = false;
    Harness h([&](Ui& ui) {
      ButtonOptions o;
      o.label = "Go";
      o.disabled = c.disabled;
      o.disabled_reason = "Not now";
      o.undimmed = c.undimmed;
      o.on_click = [&] { ++clicks; };
      Style s;
      s.width = 80;
      s.height = 24;
      ButtonState b = BareButton(ui, "go", s, o);
      // Accumulated rather than assigned: the build after the one that sees the click reports
      // false and would wipe the result.
      reported = reported || b.clicked;
    });
    auto r = h.Click("go");
    // A click on a disabled button still returns a result, carrying the disabled flag; only
    // on_click and the reported click are withheld.
    ASSERT_TRUE(r);
    EXPECT_EQ(r->key, "go");
    EXPECT_EQ(r->disabled, c.disabled);
    EXPECT_EQ(clicks, c.clicks);
    EXPECT_EQ(reported, c.clicks > 0);
    const Node* n = h.tree().Find("go");
    EXPECT_FLOAT_EQ(n->style.opacity, c.opacity);
    EXPECT_EQ(n->focusable, !c.disabled);
    EXPECT_EQ(n->role, Role::Button);
  }
}

TEST(BareButton, HoverPressAndKeys) {
  int clicks = 0;
  // What the first build after each input reported: a build that reads a
  // click is followed at once by another, which reports it done.
  struct Seen {
    bool clicked = false, hovered = false, pressed = false, focused = false;
  };
  std::vector<Seen> builds;
  std::optional<Seen> first;
  Seen* last = nullptr;
  Harness h([&](Ui& ui) {
    Style s;
    s.width = 80;
    s.height = 24;
    ButtonOptions o;
    o.on_click = [&] { ++clicks; };
    const ButtonState st = BareButton(ui, "go", s, o);
    builds.push_back({st.clicked, st.hovered, st.pressed, st.focused});
    if (!first) {
      first = builds.back();
      // Points into the optional's own storage, so the address stays the same when a later build
      // refills it. After reset() it must not be read until a build has run.
      last = &*first;
    }
  });
  // Each input below builds a frame; the next one reads its first build.
  auto reset = [&] { first.reset(); };
  // Copied by value, because the steps below rebuild the tree while the same point is still
  // needed.
  const Rect b = h.tree().Find("go")->bounds;
  h.tree().Pointer({PointerEvent::Move, b.Center()});
  reset();
  h.Step();
  EXPECT_TRUE(last->hovered);
  h.tree().Pointer({PointerEvent::Down, b.Center()});
  reset();
  h.Step();
  EXPECT_TRUE(last->pressed);
  EXPECT_TRUE(last->focused);
  h.tree().Pointer({PointerEvent::Up, b.Center()});
  reset();
  h.Step();
  EXPECT_TRUE(last->clicked);
  EXPECT_FALSE(last->pressed);
  reset();
  ASSERT_TRUE(h.Key("Space"));
  EXPECT_TRUE(last->clicked);
  ASSERT_TRUE(h.Key("Enter"));
  // One click each from the pointer release, Space and Enter.
  EXPECT_EQ(clicks, 3);
  reset();
  h.Step();
  EXPECT_FALSE(last->clicked);
}

TEST(Switch, IsThirtyByTwentyAndToggles) {
  bool on = false;
  bool disabled = false;
  std::vector<bool> changes;
  Harness h([&](Ui& ui) {
    SwitchOptions o;
    o.label = "Wi-Fi";
    o.disabled = disabled;
    o.on_change = [&](bool v) { changes.push_back(v); };
    Switch(ui, "wifi", on, o);
  });
  const Node* n = h.tree().Find("wifi");
  EXPECT_EQ(n->bounds.w, 30);
  EXPECT_EQ(n->bounds.h, 20);
  EXPECT_EQ(n->role, Role::Toggle);
  ASSERT_TRUE(h.Click("wifi"));
  EXPECT_TRUE(on);
  EXPECT_EQ(h.tree().Find("wifi")->checked, true);
  // The knob slides, and ends at the right.
  h.Step(20);
  // The knob's left edge is 2 + 10 * t, so 12 once the spring reaches 1; the tolerance of 0.1 lets
  // t be off by 0.01.
  EXPECT_NEAR(h.tree().Find("knob")->bounds.x - h.tree().Find("wifi")->bounds.x, 12, 0.1);
  ASSERT_TRUE(h.Key("Space"));
  EXPECT_FALSE(on);
  disabled = true;
  // The flag reaches the switch only through a build, so one must run before the click.
  h.Step();
  ASSERT_TRUE(h.Click("wifi"));
  EXPECT_FALSE(on);
  // The click and Space each add one entry; the click on the disabled switch adds none.
  EXPECT_EQ(changes, (std::vector<bool>{true, false}));
}

TEST(Segmented, DisabledSegmentsTakeNoChoice) {
  int chosen = 0;
  std::vector<int> changes;
  Harness h([&](Ui& ui) {
    SegmentedOptions o;
    o.label = "View";
    o.on_change = [&](int i) { changes.push_back(i); };
    Segmented(ui, "view", chosen, {{"List", false, ""}, {"Grid", true, "Needs pictures"}, {"Map", false, ""}}, o);
  });
  auto r = h.Click("view-1");
  ASSERT_TRUE(r);
  EXPECT_TRUE(r->disabled);
  EXPECT_EQ(r->reason, "Needs pictures");
  EXPECT_EQ(chosen, 0);
  // Besides choosing, this click puts the focus inside the row, which the arrow keys below depend
  // on.
  ASSERT_TRUE(h.Click("view-2"));
  EXPECT_EQ(chosen, 2);
  EXPECT_TRUE(h.tree().Find("view-2")->selected);
  EXPECT_FALSE(h.tree().Find("view-0")->selected);
  // Left skips the disabled segment; at the first one it stays.
  ASSERT_TRUE(h.Key("Left"));
  EXPECT_EQ(chosen, 0);
  // The search starts at -1 and ends at once, so nothing is picked, yet the handler still takes
  // the key. That is why the list of changes below has no entry for this press.
  ASSERT_TRUE(h.Key("Left"));
  EXPECT_EQ(chosen, 0);
  ASSERT_TRUE(h.Key("Right"));
  EXPECT_EQ(chosen, 2);
  EXPECT_EQ(changes, (std::vector<int>{2, 0, 2}));
}

TEST(Segmented, TheKeysServeARowOfItsOwnLook) {
  struct Case {
    int from;
    std::string chord;
    std::vector<bool> enabled;
    int want;
    std::string reached;  // the row when it took the key, else ""
  };
  const std::vector<bool> all = {true, true, true};
  // A plain Left or Right counts as taken even when no enabled segment lies that way; a modifier
  // or another key is refused, so no element is reported as reached.
  const Case cases[] = {
      {0, "Right", all, 1, "tabs"},
      {1, "Left", all, 0, "tabs"},
      {0, "Left", all, 0, "tabs"},   // no wrap at the first
      {2, "Right", all, 2, "tabs"},  // nor at the last
      {0, "Right", {true, false, true}, 2, "tabs"},
      {2, "Left", {false, false, true}, 2, "tabs"},
      {0, "Shift+Right", all, 0, ""},
      {0, "Down", all, 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.from) + " " + c.chord);
    int tab = c.from;
    Harness h([&](Ui& ui) {
      Node& row = ui.Row("tabs", {}, [&] {
        for (int i = 0; i < 3; ++i) {
          ButtonOptions o;
          o.label = "Tab " + std::to_string(i);
          o.on_click = [&tab, i] { tab = i; };
          BareButton(ui, "tabs-" + std::to_string(i), {}, o, [] {});
        }
      });
      // The handler set here keeps this build's tab as its starting point and stores its pick; the
      // next build's call returns that pick once, then -1 again.
      if (const int picked = SegmentKeys(ui, row, tab, c.enabled); picked >= 0) tab = picked;
    });
    // The focus goes to a button, not the row, so the key has to travel up to the row's handler.
    ASSERT_TRUE(h.FocusKey("tabs-" + std::to_string(c.from)));
    auto r = h.Key(c.chord);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->key, c.reached);
    EXPECT_EQ(tab, c.want);
  }
}

TEST(Collapsible, OpensWithAnAnimatedProgress) {
  struct Case {
    std::string_view name;
    bool reduce_motion;
  };
  for (const Case& c : {Case{"animated", false}, Case{"reduced motion", true}}) {
    SCOPED_TRACE(c.name);
    bool open = false;
    float progress = -1;
    Harness h([&](Ui& ui) {
      ui.Column("col", {}, [&] {
        Collapsible head = CollapsibleHead(ui, "more", open, {}, "More");
        progress = head.progress;
        ui.Text("between", "placed between", {});
        Style panel;
        panel.height = 100;
        CollapsiblePanel(ui, "panel", head.progress, panel, [&] { ui.Text("inside", "inside", {}); });
      });
    });
    h.frame().reduce_motion = c.reduce_motion;
    // It started at -1, so 0 shows that the harness has already built once, before any input.
    EXPECT_EQ(progress, 0);
    EXPECT_EQ(h.tree().Find("panel"), nullptr);
    ASSERT_TRUE(h.Click("more"));
    EXPECT_EQ(h.tree().Find("more")->checked, true);
    std::vector<float> heights;
    for (int i = 0; i < 20; ++i) {
      h.Step();
      // The panel exists only while progress is above 0. Its height is the content's last measured
      // height times progress, and at 1 it is left to the content's own 100.
      heights.push_back(h.tree().Find("panel")->bounds.h);
    }
    EXPECT_EQ(progress, 1);
    EXPECT_EQ(heights.back(), 100);
    for (size_t i = 1; i < heights.size(); ++i) EXPECT_GE(heights[i], heights[i - 1]);
    // With reduced motion the progress doesn't pass through values between, so the first step
    // already shows the full height.
    if (c.reduce_motion) EXPECT_EQ(heights.front(), 100);
    else EXPECT_LT(heights.front(), 100);
  }
}

TEST(Spinner, KeepsTheFrameLoopGoing) {
  Harness h([](Ui& ui) { Spinner(ui, "busy", 20); });
  // The arc's angle comes from the frame time, so it turns only while the spinner keeps asking for
  // frames.
  EXPECT_TRUE(h.tree().WantsAnimation());
  EXPECT_EQ(h.tree().Find("busy")->bounds.w, 20);
  EXPECT_EQ(h.tree().Find("busy")->label, "Loading");
}

}  // namespace
}  // namespace tandrel::ui::fw
