// Pill colours, alpha raising, tips and tiles.
#include "ui/theme/sheet.h"

#include <gtest/gtest.h>

#include "ui/fw/testing/harness.h"
#include "ui/theme/heads.h"
#include "ui/theme/kit.h"

namespace tandrel::ui::theme {
namespace {

// PillColors has no comparison of its own. A colour added to it must be added here too, or these
// tests will not notice a difference in it.
bool same(const PillColors& a, const PillColors& b) {
  return a.Fill == b.Fill && a.Hover == b.Hover && a.Pressed == b.Pressed && a.Text == b.Text && a.Border == b.Border;
}

TEST(PillColors, ByKindAndWindow) {
  for (SetName n : {SetName::Dark, SetName::Light, SetName::DarkHC, SetName::LightHCGlass}) {
    const Tokens& t = Set(n);
    SCOPED_TRACE(NameOf(n));
    // Two ways of ending as plain: an accent pill in an inactive window, and a kind that has no
    // meaning, 7.
    EXPECT_TRUE(same(PillOf(t, 1, false), PillOf(t, 0, true)));
    EXPECT_TRUE(same(PillOf(t, 7, true), PillOf(t, 0, true)));
    EXPECT_FALSE(PillOf(t, 2, true).Border.Visible());
    EXPECT_EQ(PillOf(t, 0, true).Border.Visible(), !t.Dark);
    const PillColors plain = PillOf(t, 0, true);
    EXPECT_EQ(plain.Face(true, true, true), plain.Fill);
    EXPECT_EQ(plain.Face(false, true, true), plain.Pressed);
    EXPECT_EQ(plain.Face(false, false, true), plain.Hover);
  }
  // Light danger text: tone 5 text mixed a quarter toward Text.
  EXPECT_EQ(HexText(PillOf(Set(SetName::Light), 2, true).Text), "#972C27");
  struct Case {
    uint32_t alpha;
    float f;
    uint32_t raised;
  };
  // Alpha 0x17 is 23, and 23 * 2.2 = 50.6 rounds to 51. Alpha 200 would reach 320 at 1.6 and is
  // capped at 255, while 0 stays 0 whatever the factor.
  for (Case c : {Case{0, 1.6f, 0}, Case{0, 2.2f, 0}, Case{200, 1.6f, 255}, Case{200, 2.2f, 255}, Case{0x17, 1.6f, 37},
                 Case{0x17, 2.2f, 51}}) {
    SCOPED_TRACE(c.alpha);
    // Colours are written here with alpha in the lowest byte, so the mask leaves the raised alpha
    // alone.
    EXPECT_EQ(ToHex(RaiseAlpha(Hex(0xFFFFFF00 | c.alpha), c.f)) & 0xff, c.raised);
  }
}

TEST(TipAt, PlainOrCard) {
  struct Case {
    std::string_view name, text;
    float width;
    std::string tooltip, description;
  };
  const Case cases[] = {
      {"width 0, empty text", "", 0, "", ""},
      {"width 0", "Saved", 0, "Saved", ""},
      {"card, empty text", "", 200, "", ""},
      {"card", "Saved", 200, "", "Saved"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string tooltip = "unset", description = "unset";
    fw::testing::Harness h([&](fw::Ui& ui) {
      fw::Node& n = ui.Box("n", fw::Style{});
      // The marker tells a field that was written with an empty string from one that was not
      // touched, which a default empty field could not show.
      n.tooltip = "unset";
      n.description = "unset";
      TipAt(ui, n, n, c.text, c.width, false);
      tooltip = n.tooltip;
      description = n.description;
    });
    h.Step();
    const bool plain = c.width <= 0;
    // With width 0 and empty text the tooltip is really overwritten with nothing; with a card and
    // empty text both fields must still hold the marker.
    EXPECT_EQ(tooltip, plain ? c.tooltip : "unset");
    EXPECT_EQ(description, !plain && !c.text.empty() ? c.description : "unset");
  }
}

// Where a tip card opens against its anchor once the pointer rests on it:
// above at the start or end edge, below when there is no room above, and a
// card tip beside the anchor, on its other side at the window's edge.
TEST(TipAt, CardsStandWhereTheirPlacementPuts) {
  enum class Kind { Start, End, Card };
  struct Case {
    std::string_view name;
    Kind kind;
    fw::Rect anchor;
    // The card's corner expected against the anchor: x of its left or right
    // edge, y of its top or bottom edge.
    bool by_left, by_top;
    float x, y;
  };
  // With the anchor's top at 16 there is no room above, so the card's top goes to 16 + 20 + 6 =
  // 42. A card tip for the anchor at 600 would begin at 764 and, 136 wide with its padding, reach
  // 900, so its right edge goes to 600 - 14 = 586 instead.
  const Case cases[] = {
      {"start-aligned: bottom-left on the anchor's top-left, 6 above", Kind::Start, {300, 300, 120, 20}, true, false,
       300, 294},
      {"end-aligned: bottom-right on the anchor's top-right, 6 above", Kind::End, {300, 300, 120, 20}, false, false,
       420, 294},
      {"start-aligned, no room above: below, 6 away", Kind::Start, {300, 16, 120, 20}, true, true, 300, 42},
      {"end-aligned, no room above: below, 6 away", Kind::End, {300, 16, 120, 20}, false, true, 420, 42},
      {"end-aligned at the window's start: start-aligned", Kind::End, {20, 300, 30, 20}, true, false, 20, 294},
      {"start-aligned at the window's end: end-aligned", Kind::Start, {750, 300, 30, 20}, false, false, 780, 294},
      {"card tip: top-left on the anchor's top-right, 14 aside", Kind::Card, {300, 300, 120, 20}, true, true, 434,
       300},
      {"card tip at the window's end: on the anchor's other side", Kind::Card, {600, 300, 150, 20}, false, true, 586,
       300},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fw::testing::Harness h([&](fw::Ui& ui) {
      fw::Style s;
      s.absolute = true;
      s.left = c.anchor.x;
      s.top = c.anchor.y;
      s.width = c.anchor.w;
      s.height = c.anchor.h;
      fw::Node& n = ui.Box("n", s);
      const std::string text = "Two comments on this screen, one waiting for you";
      if (c.kind == Kind::Card) {
        CardTip(ui, n, n, text, [&] {
          fw::Style body;
          body.width = 120;
          body.height = 60;
          ui.Box("body", body);
        });
      } else {
        TipAt(ui, n, n, text, 160, c.kind == Kind::End);
      }
    });
    // The pointer rests on the middle of the anchor, since a tip opens by hovering and not by
    // building it.
    h.tree().Pointer({fw::PointerEvent::Move, {c.anchor.x + c.anchor.w / 2, c.anchor.y + c.anchor.h / 2}});
    // Shown after the delay, then placed by its size once laid out.
    for (int i = 0; i < 4; ++i) h.Step(1, 300);
    const auto card = h.Find(c.kind == Kind::Card ? "card-tip" : "tip-card");
    ASSERT_TRUE(card);
    const fw::Rect b = card->bounds;
    // Shows that the card has been laid out, so the corners below are not those of an empty box.
    EXPECT_GT(b.w, 40);
    // Comparing the edge that touches the anchor's line keeps the card's own size, which depends
    // on the font, out of the expected numbers.
    EXPECT_FLOAT_EQ(c.by_left ? b.x : b.x + b.w, c.x);
    EXPECT_FLOAT_EQ(c.by_top ? b.y : b.y + b.h, c.y);
  }
}

TEST(CodeBlock, MarksHiddenCharacters) {
  // U+202E is an invisible character that reverses the order in which the text after it is
  // displayed; the block must show a mark in its place. The escape takes exactly four hex digits,
  // so the b after it is a letter of the text.
  fw::testing::Harness h([&](fw::Ui& ui) { CodeBlock(ui, "code", "a\u202Eb"); });
  h.Step();
  EXPECT_EQ(h.Find("code")->text, "a⟦U+202E⟧b");
}

TEST(CodeBlock, TextCanBeSelectedAndCopied) {
  fw::testing::Harness h([&](fw::Ui& ui) { CodeBlock(ui, "code", "bundle exec rails\n  db:prepare"); });
  h.Step();
  // The line break and the two spaces of indent must survive copying, as they are part of the
  // code.
  EXPECT_EQ(h.CopyAll("code"), "bundle exec rails\n  db:prepare");
}

// The kit's buttons have no key handler of their own; each, focused, is
// clicked by Return and by Space as by the pointer.
TEST(KitButtons, FocusedActOnReturnAndSpace) {
  using Make = fw::Node& (*)(fw::Ui&);
  struct Case {
    std::string_view name;
    Make make;
  };
  // The builders capture nothing, which is what lets them convert to the plain function pointer
  // type Make.
  const Case cases[] = {
      {"pill", [](fw::Ui& ui) -> fw::Node& { return PillButton(ui, "Delete", 2, false); }},
      {"footer pill", [](fw::Ui& ui) -> fw::Node& { return FooterPill(ui, "Done", 1, false); }},
      {"icon button", [](fw::Ui& ui) -> fw::Node& { return IconButton(ui, "xmark", "Close", false); }},
      {"ghost button", [](fw::Ui& ui) -> fw::Node& { return GhostButton(ui, "Reset", false); }},
      {"back button", [](fw::Ui& ui) -> fw::Node& { return BackButton(ui, "Back", false); }},
      {"control button", [](fw::Ui& ui) -> fw::Node& { return ControlButton(ui, "Zoom in", "+", false, 12); }},
      {"disclosure button", [](fw::Ui& ui) -> fw::Node& { return DisclosureButton(ui, "More", false); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int clicks = 0;
    fw::testing::Harness h([&](fw::Ui& ui) {
      fw::Node& b = c.make(ui);
      // The key is given after the button is built, so one name finds any of them.
      b.key = "b";
      // Clicks are counted while the frame is built, where real callers read them. A click
      // reported in two frames would make the count 2 after Return and fail the test.
      if (ui.Events(b).clicked) ++clicks;
    });
    ASSERT_TRUE(h.FocusKey("b").has_value());
    ASSERT_TRUE(h.Key("Enter").has_value());
    EXPECT_EQ(clicks, 1);
    // The second key works without focusing again, so Return must not have taken the focus away;
    // the count goes on from 1.
    ASSERT_TRUE(h.Key("Space").has_value());
    EXPECT_EQ(clicks, 2);
  }
}

}  // namespace
}  // namespace tandrel::ui::theme
