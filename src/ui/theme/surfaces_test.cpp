// Hover tints, press sinks, arrival highlights, pane titles and pane buttons
// in the harness.
#include "ui/theme/surfaces.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "ui/fw/text.h"

#include "ui/fw/testing/harness.h"

namespace tandrel::ui::theme {
namespace {

using fw::PointerEvent;
using fw::testing::Harness;

TEST(HoverTint, PressHoverAndFade) {
  Color bg;
  bool on = false;
  Harness h([&](fw::Ui& ui) {
    fw::Style s;
    s.width = 100;
    s.height = 30;
    ui.Column("root", {}, [&] {
      fw::Node& n = ui.Box("b", s);
      n.on_click = [] {};
      HoverTint(ui, n, on);
      // Read after HoverTint has run, so it holds the fill of the latest frame built.
      bg = n.style.background;
    });
  });
  h.Step();
  const Tokens& t = Set(SetName::Light);
  EXPECT_FALSE(bg.Visible());  // at rest: no fill of its own
  on = true;
  h.Step();
  EXPECT_EQ(ToHex(bg), ToHex(t.Hover));  // on: the full tint without hover
  on = false;
  h.Pointer({PointerEvent::Move, {50, 15}});
  h.Pointer({PointerEvent::Down, {50, 15}});
  EXPECT_EQ(bg, t.Active);
  h.Pointer({PointerEvent::Up, {50, 15}});
  EXPECT_EQ(ToHex(bg), ToHex(t.Hover));  // released while hovered: full strength
  h.Pointer({PointerEvent::Move, {300, 300}});
  // Starts high so that the first comparison passes and merely records that frame's strength.
  float last = 2;
  // Eight frames of 16 ms make 128 ms, which is still inside the fade. Each frame may equal the
  // one before but must not be brighter.
  for (int i = 0; i < 8; ++i) {
    h.Step(1, 16);
    EXPECT_LE(bg.a, last);
    last = bg.a;
  }
  EXPECT_LT(last, t.Hover.a);
  // This brings the fade to 448 ms, well past the point where the strength drops under 0.001 and
  // snaps to zero. Without the snap a faint fill would remain.
  h.Step(20, 16);
  EXPECT_FALSE(bg.Visible());  // faded out after the spring
}

TEST(PressSink, DepthByWidth) {
  struct Case {
    float width, sunk;
  };
  // One width on each side of the point where the limit takes over: 2.5 / 100 = 0.025 is cut to
  // 0.012, while 2.5 / 500 = 0.005 stands.
  for (Case c : {Case{100, 0.988f}, Case{500, 0.995f}}) {
    SCOPED_TRACE(c.width);
    float scale = 0;
    Harness h([&](fw::Ui& ui) {
      fw::Style s;
      s.width = c.width;
      s.height = 30;
      ui.Column("root", {}, [&] {
        fw::Node& n = ui.Box("b", s);
        n.on_click = [] {};
        scale = PressSinkScale(ui, n);
      });
    });
    h.Step();
    h.Pointer({PointerEvent::Move, {10, 10}});
    h.Pointer({PointerEvent::Down, {10, 10}});
    // Sixty frames of 16 ms give the spring 960 ms to settle, so the check sees the final depth
    // and not a point on the way.
    h.Step(60, 16);
    EXPECT_NEAR(scale, c.sunk, 1e-4);
  }
}

// PressSink scales the element's painting while pressed and leaves it at 1
// at rest and once released.
TEST(PressSink, ScalesThePressedElement) {
  float scale = 0;
  Harness h([&](fw::Ui& ui) {
    fw::Style s;
    s.width = 100;
    s.height = 30;
    ui.Column("root", {}, [&] {
      fw::Node& n = ui.Box("b", s);
      n.on_click = [] {};
      PressSink(ui, n);
      scale = n.style.scale;
    });
  });
  h.Step();
  EXPECT_EQ(scale, 1);
  h.Pointer({PointerEvent::Move, {10, 10}});
  h.Pointer({PointerEvent::Down, {10, 10}});
  h.Step(60, 16);
  EXPECT_NEAR(scale, 0.988f, 1e-4);
  h.Pointer({PointerEvent::Up, {10, 10}});
  h.Step(60, 16);
  // Exact equality is right here because PressSink writes no scale at 0.9999 or above. The spring
  // itself need not have landed on exactly 1.
  EXPECT_EQ(scale, 1);
}

TEST(Arrival, FadesOverTheFirst900Ms) {
  struct Case {
    double age, strength;
  };
  // At 450 ms half the time is left, and the square of 0.5 is 0.25. The age of 900 tests the
  // boundary itself, and -50 is an arrival still ahead of the clock.
  for (Case c : {Case{0, 1}, Case{450, 0.25}, Case{900, 0}, Case{2000, 0}, Case{-50, 1}}) {
    SCOPED_TRACE(c.age);
    float got = -1;
    Harness h([&](fw::Ui& ui) { got = Arrival(ui, ui.FrameTime() - c.age); });
    // Moves the clock far beyond the largest age, so no case yields an arrival time of 0, which
    // Arrival would read as none.
    h.Step(1, 10000);
    EXPECT_NEAR(got, c.strength, 1e-6);
  }
  // Starting at -1 shows that the builder ran, since the expected answer is 0.
  float zero = -1;
  Harness h([&](fw::Ui& ui) { zero = Arrival(ui, 0); });
  h.Step(1, 100);
  EXPECT_EQ(zero, 0);
}

TEST(PaneTitle, KeepsSubtitleUntilMeasured) {
  std::vector<bool> subtitle_shown;
  Harness h(
      [&](fw::Ui& ui) {
        fw::Style s;
        s.axis = fw::Axis::Row;
        // At 90 wide, the symbol, the gap and 48 of subtitle take 75 and leave 15 for the title,
        // which is far too little for "Checkout flow".
        s.width = 90;
        ui.Row("bar", s, [&] {
          PaneTitleParts parts = PaneTitle(ui, "title", "folder", "Checkout flow", "a long subtitle here",
                                           For(ui).Accent, For(ui).TextMuted);
          // The row has two children while the subtitle is shown, the name group and the subtitle,
          // and one once it is dropped.
          subtitle_shown.push_back(parts.row->children.size() == 2);
        });
      },
      {400, 100});
  h.Step();
  // A single step must build the tree at least twice, the later build using the width measured
  // after the first. Without this check the next lines could compare a build with itself.
  ASSERT_GE(subtitle_shown.size(), 2u);
  EXPECT_TRUE(subtitle_shown[0]);   // room 0 on the first frame: kept
  EXPECT_FALSE(subtitle_shown.back());  // then too narrow for it
}

// A pane's title and subtitle are one line each: a line break in a stored
// name ends the line with "…".
TEST(PaneTitle, TitleAndSubtitleAreOneLineEach) {
  Harness h([&](fw::Ui& ui) {
    PaneTitle(ui, "title", "folder", "Epic live\nsecond line", "Board\nline2", For(ui).Accent, For(ui).TextMuted);
  }, {600, 100});
  h.Step();
  std::vector<std::string> seen;
  // Looks at the laid-out text and not just the style, so a line break that still made a second
  // line would be caught.
  h.tree().ForEach([&](const fw::Node& n, int) {
    if (n.kind != fw::ElementKind::Text || !n.layout) return;
    seen.push_back(n.text);
    EXPECT_EQ(n.text_style.max_lines, 1) << n.text;
    EXPECT_EQ(n.layout->Metrics().lines, 1) << n.text;
  });
  // The title and the subtitle; without this count the checks above would pass on a tree with no
  // text at all.
  EXPECT_EQ(seen.size(), 2u);
}

// Kept widths agree with a fresh layout of the same text, asked in any
// order and again after the keep of one style has filled and started over.
TEST(TextWidth, KeptWidthsAgreeWithFreshLayouts) {
  // Lays the text out directly and so bypasses the kept widths, which gives an independent answer
  // to compare with.
  auto fresh = [](const std::string& text, float size, int weight) {
    fw::TextStyle s;
    s.size = size;
    s.weight = weight;
    s.wrap = false;
    return fw::TextSystem::ForThread().Layout(text, s, 0)->Metrics().size.w;
  };
  // The fixed seed makes a failure repeat with the same texts, sizes and weights in the same
  // order.
  std::mt19937 rng(81);
  const std::vector<std::string> words = {"Map", "Journey", "Screen on each platform", "", "Ünïcödé ✓", "1,204 screens",
                                          "Comment", "a long subtitle here"};
  const float sizes[] = {11, 12, 13, 13.5f};
  const int weights[] = {400, 500, 600};
  // The same words come back under different sizes and weights, so a width kept for one style and
  // returned for another would show up. The words include an empty text and accented letters.
  for (int i = 0; i < 3000; ++i) {
    std::string text = words[rng() % words.size()];
    if (rng() % 3 == 0) text += " " + std::to_string(rng() % 1500);  // many texts: the keep fills
    float size = sizes[rng() % 4];
    int weight = weights[rng() % 3];
    ASSERT_FLOAT_EQ(TextWidth(text, size, weight), fresh(text, size, weight)) << text << " " << size << " " << weight;
  }
  // Checks that weight and size each change the width, without which mixing up two styles could go
  // unnoticed above.
  EXPECT_GT(TextWidth("Journey", 13, 600), TextWidth("Journey", 13, 400));
  EXPECT_GT(TextWidth("Journey", 14, 400), TextWidth("Journey", 13, 400));
}

TEST(PaneButton, RestingFillAndDrawnOffWhenDisabled) {
  struct Case {
    SetName set;
    bool disabled, on;
    // A pointer to a member lets each case name the token, which is then read from that case's own
    // colour set.
    Color Tokens::*fill;
    float opacity;
  };
  // The disabled cases that are also on expect the resting fill, since being disabled outranks
  // being on. No pointer is moved, so hover plays no part.
  const Case cases[] = {
      {SetName::Dark, true, true, &Tokens::Hover, 0.5f},
      {SetName::Light, true, true, &Tokens::Control, 0.5f},
      {SetName::Light, true, false, &Tokens::Control, 0.5f},
      {SetName::Light, false, true, &Tokens::Active, 1},
      {SetName::Light, false, false, &Tokens::Control, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << NameOf(c.set) << " disabled " << c.disabled << " on " << c.on);
    Color bg;
    float opacity = 0;
    Harness h([&](fw::Ui& ui) {
      // The theme is pushed before the button is built because PaneButton takes its colours while
      // building. It is popped again to keep push and pop paired within each frame.
      PushUiTheme(ui, FrameworkTheme(Set(c.set)));
      fw::Node& b = PaneButton(ui, "b", "sidebar.left", "Show Sidebar", c.on, c.disabled);
      bg = b.style.background;
      opacity = b.style.opacity;
      PopUiTheme(ui);
    });
    h.Step();
    EXPECT_EQ(bg, Set(c.set).*(c.fill));
    EXPECT_EQ(opacity, c.opacity);
  }
}

}  // namespace
}  // namespace tandrel::ui::theme
