// Divider grips driven by pointer events through the harness.
#include "ui/theme/grips.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "ui/fw/testing/harness.h"
#include "ui/theme/tokens.h"

namespace tandrel::ui::theme {
namespace {

using fw::PointerEvent;

// Sends pointer events and passing time to a grip and checks the moves it reports and when its
// handle is painted; a last test covers the placeholder of an empty field. Each frame stores its
// GripMove as the last one and also appends it to a list, so a test can look at the end of a
// gesture or at all of it. The position is never updated from the reported one, so the grip stays
// at 100 and each drag starts there. The build closure refers to the Pane, which must outlive the
// harness.
struct Pane {
  Divider divider;
  float x = 100;
  GripMove last;
  std::vector<GripMove> moves;
  bool painted_handle = false;
};

fw::testing::Harness paneHarness(Pane& p) {
  return fw::testing::Harness([&p](fw::Ui& ui) {
    fw::Style s;
    s.width = 400;
    s.height = 200;
    ui.Box("pane", s, [&] {
      auto [node, move] = Grip(p.divider, ui, "Resize sidebar", p.x);
      p.last = move;
      p.moves.push_back(move);
      p.painted_handle = static_cast<bool>(node->paint);
    });
  });
}

TEST(Grip, DragReportsRoundedPositions) {
  struct Case {
    std::string_view name;
    float dx;
    bool moved;
    float to;
  };
  // The start is 100, so 110.4 gives 110, 110.5 gives 111 and 89.5 gives 90. A delta that is not
  // finite is left out of the sum, but the drag still reports a move, to the unchanged 100.
  const Case cases[] = {
      {"10.4 px", 10.4f, true, 110},
      {"10.5 px", 10.5f, true, 111},
      {"-10.5 px (halves away from zero)", -10.5f, true, 90},
      {"not a number", std::numeric_limits<float>::quiet_NaN(), true, 100},
      {"huge", std::numeric_limits<float>::infinity(), true, 100},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Pane p;
    auto h = paneHarness(p);
    h.Step();
    // The strip is 8 wide from x = 100, so 104 is its middle.
    fw::Point at{104, 100};
    h.Pointer({PointerEvent::Move, at});
    h.Pointer({PointerEvent::Down, at});
    h.Pointer({PointerEvent::Move, {at.x + c.dx, at.y}});
    EXPECT_TRUE(p.last.Began);
    EXPECT_EQ(p.last.Moved, c.moved);
    if (c.moved) {
      EXPECT_EQ(p.last.To, c.to);
    }
    EXPECT_TRUE(p.painted_handle);  // shown while dragging
    h.Pointer({PointerEvent::Up, {at.x + c.dx, at.y}});
    EXPECT_TRUE(p.last.Ended);
    EXPECT_FALSE(p.divider.Held());
  }
}

TEST(Grip, DoubleClickResets) {
  Pane p;
  auto h = paneHarness(p);
  h.Step();
  fw::Point at{104, 100};
  h.Pointer({PointerEvent::Move, at});
  h.Pointer({PointerEvent::Down, at, 1, 1});
  h.Pointer({PointerEvent::Up, at, 1, 1});
  // The last number is the click count. At 2 the grip's watcher raises a flag, and the next build
  // turns that into Reset.
  h.Pointer({PointerEvent::Down, at, 1, 2});
  EXPECT_TRUE(p.last.Reset);
  // The double click turns into a drag: nothing moves until release.
  p.moves.clear();
  h.Pointer({PointerEvent::Move, {at.x + 20, at.y}});
  h.Pointer({PointerEvent::Move, {at.x + 30, at.y}});
  h.Pointer({PointerEvent::Up, {at.x + 30, at.y}, 1, 2});
  int resets = 0;
  for (const GripMove& m : p.moves) {
    EXPECT_FALSE(m.Moved);
    resets += m.Reset;
  }
  EXPECT_EQ(resets, 0);  // reported once, at the second press
  // The next press drags again.
  h.Pointer({PointerEvent::Down, at, 1, 1});
  h.Pointer({PointerEvent::Move, {at.x + 5, at.y}});
  EXPECT_TRUE(p.last.Moved);
  // 100 + 5: the 30 px dragged during the reset press are not carried over, as a new drag starts
  // its sum at zero.
  EXPECT_EQ(p.last.To, 105);
}

TEST(Grip, HandleShowsAfterResting) {
  Pane p;
  auto h = paneHarness(p);
  h.Step();
  h.Pointer({PointerEvent::Move, {104, 100}});  // hover begins at this frame
  h.Step(1, 200);
  EXPECT_FALSE(p.painted_handle);
  ASSERT_TRUE(h.tree().RebuildAfterMs().has_value());
  // 250 ms of rest are needed and 200 have passed, so the grip asks for a rebuild in the remaining
  // 50.
  EXPECT_NEAR(*h.tree().RebuildAfterMs(), 50, 1e-6);
  h.Step(1, 50);
  EXPECT_TRUE(p.painted_handle);
  // Leaving clears the time: coming back waits the full rest again.
  h.Pointer({PointerEvent::Move, {300, 100}});
  EXPECT_FALSE(p.divider.hoverAt.has_value());
  h.Pointer({PointerEvent::Move, {104, 100}});
  // Had the first hover time been kept, the handle would show by now, since well over 250 ms have
  // passed since then.
  h.Step(1, 200);
  EXPECT_FALSE(p.painted_handle);
}

TEST(FieldWords, EmptyShowsAdd) {
  std::string text;
  fw::Color ink;
  fw::testing::Harness h([&](fw::Ui& ui) {
    fw::Node& n = FieldWords(ui, "", 13, For(ui).Text);
    text = n.text;
    ink = n.text_style.color;
  });
  h.Step();
  EXPECT_EQ(text, "Add");
  // No theme is pushed here, so the light tokens are expected. The ink passed in is Text, which
  // must give way to TextFaint for an empty value.
  EXPECT_EQ(ink, Set(SetName::Light).TextFaint);
}

}  // namespace
}  // namespace tandrel::ui::theme
