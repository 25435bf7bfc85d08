// The click guard, focus hand-off, measuring and the logo, driven through the
// test harness.
#include "ui/theme/helpers.h"

#include <gtest/gtest.h>

#include "ui/fw/testing/harness.h"

namespace tandrel::ui::theme {
namespace {

using fw::testing::Harness;

// State kept outside the view function outlives the frames, so most tests step a harness and then
// read what the view wrote into it. The guard test sends pointer and key events between steps,
// while the measuring and focus tests change a captured variable and rebuild, so the frame in
// which an answer turns up is part of what they check. The outline test needs no frames and
// compares two paths point by point.
struct GuardState {
  ClickGuard guard;
  int fired = 0;
};

void guardedView(fw::Ui& ui, GuardState& s) {
  // Begin comes before the button is built and asked about; Watch comes last because it takes the
  // finished root node.
  s.guard.begin(ui);
  fw::Style root;
  root.padding = 20;
  fw::Node& r = ui.Column("root", root, [&] {
    fw::Style b;
    b.width = 80;
    b.height = 24;
    fw::Node& button = ui.Box("go", b);
    button.role = fw::Role::Button;
    // The handler does nothing: clicks are counted by asking the guard during the build.
    button.on_click = [] {};
    if (s.guard.Clicked(ui, button)) ++s.fired;
  });
  s.guard.Watch(ui, r);
}

TEST(ClickGuard, DoubleClickFiresOnce) {
  struct Case {
    std::string_view name;
    bool key_between;
    double hold_ms;  // how long the second press is held
    int fired;
  };
  // The first click brings the count to 1 in each case, so a swallowed second click leaves 1 and
  // an accepted one makes 2.
  const Case cases[] = {
      {"double click", false, 0, 1},
      {"key press between", true, 0, 2},
      {"second press held past 1.5 s", false, 1600, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GuardState s;
    Harness h(s, std::function<void(fw::Ui&, GuardState&)>(guardedView));
    h.Step();
    ASSERT_TRUE(h.Click("go", 1).has_value());
    EXPECT_EQ(s.fired, 1);
    if (c.key_between) {
      ASSERT_TRUE(h.Key("a").has_value());
    }
    fw::Point at = h.Find("go")->bounds.Center();
    h.Pointer({fw::PointerEvent::Down, at, 1, 2});
    // Time passes between Down and Up, so the button stays held for 1600 ms before the release.
    if (c.hold_ms > 0) h.Step(1, c.hold_ms);
    h.Pointer({fw::PointerEvent::Up, at, 1, 2});
    EXPECT_EQ(s.fired, c.fired);
  }
}

TEST(Measured, AnswersFromTheSecondFrame) {
  Measured m;
  std::vector<float> seen;
  float width = 120;
  Harness h([&](fw::Ui& ui) {
    fw::Style s;
    s.width = width;
    s.height = 10;
    ui.Column("root", {}, [&] {
      fw::Node& n = ui.Box("measured", s);
      seen.push_back(m.Follow(ui, n));
    });
  });
  h.Step();
  EXPECT_TRUE(h.tree().RebuildAfterMs().has_value());  // one more frame is asked for
  h.Step();
  h.Step();
  EXPECT_FALSE(h.tree().RebuildAfterMs().has_value());  // the width stays: no more
  // A frame reads the size laid out in the frame before; the frame that
  // first sees a change asks for one more.
  width = 90;
  h.Step();
  h.Step();
  EXPECT_TRUE(h.tree().RebuildAfterMs().has_value());
  h.Step();
  EXPECT_FALSE(h.tree().RebuildAfterMs().has_value());
  // One entry is added per build, not per Step call: six calls leave seven entries here. The
  // leading 0 is the answer before any layout exists.
  EXPECT_EQ(seen, (std::vector<float>{0, 120, 120, 120, 120, 90, 90}));
  EXPECT_EQ(m.Height(), 10);
}

struct Fields {
  FocusHandoff handoff;
  bool show_b = true;
  bool gone = false;
};

TEST(FocusHandoff, NoticesAVanishedField) {
  Fields f;
  Harness h([&](fw::Ui& ui) {
    ui.Column("root", {}, [&] {
      fw::Node& other = ui.Box("other", fw::Style{});
      other.focusable = true;
      fw::Style gs;
      gs.width = 100;
      ui.Column("group", gs, [&] {
        f.handoff.Begin(ui, ui.Parent());
        for (std::string key : {"a", "b"}) {
          if (key == "b" && !f.show_b) continue;
          fw::Style fs;
          fs.height = 20;
          fw::Node& n = ui.Box(key, fs);
          n.focusable = true;
          f.handoff.Note(key, n);
        }
      });
      // Asked after the group is filled, once Note has seen the fields that still exist.
      f.gone = f.handoff.Gone(ui);
    });
  });
  h.Step();
  EXPECT_FALSE(f.gone);  // focus never was in the group
  ASSERT_TRUE(h.FocusKey("b").has_value());
  h.Step();
  EXPECT_FALSE(f.gone);  // the focused field still exists
  f.show_b = false;
  h.Step();
  EXPECT_TRUE(f.gone);
  // Handing focus on ends it.
  bool handed = false;
  // A new tree meets the hand-off state left by the first one. Hand runs once, after Note has
  // named the field, and focus is read two frames later.
  Harness h2([&](fw::Ui& ui) {
    ui.Column("root", {}, [&] {
      fw::Node& n = ui.Box("a", fw::Style{});
      n.focusable = true;
      f.handoff.Note("a", n);
      if (!handed) {
        f.handoff.Hand(ui, "a");
        handed = true;
      }
    });
  });
  h2.Step(2);
  ASSERT_NE(h2.tree().FocusedNode(), nullptr);
  EXPECT_EQ(h2.tree().FocusedNode()->key.text(), "a");
}

TEST(Mark, ScalesWithItsBox) {
  fw::Path big = PawPath(0, 0, 560), small = PawPath(0, 0, 28);
  ASSERT_EQ(big.ops().size(), small.ops().size());
  EXPECT_EQ(big.ops().size(), 4u * 49 + 1 + 8 + 1);
  // 560 / 28 = 20, so dividing the big path's points by 20 must give the small one's. All three
  // point slots of an operation are compared.
  for (size_t i = 0; i < big.ops().size(); ++i)
    for (int k = 0; k < 3; ++k) {
      EXPECT_NEAR(big.ops()[i].p[k].x / 20, small.ops()[i].p[k].x, 1e-3);
      EXPECT_NEAR(big.ops()[i].p[k].y / 20, small.ops()[i].p[k].y, 1e-3);
    }
  fw::Rect b = big.Bounds();
  EXPECT_GT(b.x, 0);
  EXPECT_LT(b.Right(), 560);
  EXPECT_LT(b.Bottom(), 560);
}

}  // namespace
}  // namespace tandrel::ui::theme
