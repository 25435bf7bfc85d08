// The twelve sets' derived values, the identity tables and the choice of set
// for a place in the tree.
#include "ui/theme/tokens.h"

#include <gtest/gtest.h>

#include "ui/fw/controls/text_input.h"
#include "ui/fw/testing/harness.h"

namespace tandrel::ui::theme {
namespace {

using enum SetName;

// Checks the sets and their lookups against literal values, first directly and then through trees
// built in a test harness. The first three tests read the shared registry without building a tree.
// The last two record what callbacks see during one Step and compare after it, so the recording
// variables are declared outside the harness. Sets and tones are mostly compared by address,
// because different sets can hold equal colours.
TEST(Tokens, DerivedRoles) {
  struct Case {
    SetName set;
    uint32_t muted, faint, on_fill, chosen, hairline, edge_line;
  };
  // In plain sets the edge line equals the hairline. In high-contrast sets it follows Border
  // instead, so the last two columns differ: 47 against 6B in the dark ones.
  const Case cases[] = {
      {Dark, 0x9A9EA8FF, 0x868A94FF, 0xA3A7B0FF, 0x2A2A2EFF, 0xFFFFFF14, 0xFFFFFF14},
      {Light, 0x4D5057FF, 0x757A85FF, 0x44474EFF, 0xE6E7EAFF, 0x00000017, 0x00000017},
      {DarkHC, 0xD0D2D8FF, 0xB6B9C2FF, 0xD0D2D8FF, 0x2A2A2EFF, 0xFFFFFF47, 0xFFFFFF6B},
      {LightHC, 0x3D414AFF, 0x555A65FF, 0x3D414AFF, 0xE6E7EAFF, 0x00000052, 0x00000075},
      {DarkGlass, 0xA3A7B0FF, 0x9A9EA8FF, 0xA3A7B0FF, 0x2A2A2EFF, 0xFFFFFF14, 0xFFFFFF14},
      {LightGlass, 0x44474EFF, 0x4D5057FF, 0x44474EFF, 0xE6E7EAFF, 0x00000017, 0x00000017},
      {DarkHCGlass, 0xD0D2D8FF, 0xD0D2D8FF, 0xD0D2D8FF, 0x2A2A2EFF, 0xFFFFFF47, 0xFFFFFF6B},
      {LightHCGlass, 0x3D414AFF, 0x3D414AFF, 0x3D414AFF, 0xE6E7EAFF, 0x00000052, 0x00000075},
      {DarkGround, 0x9A9EA8FF, 0x868A94FF, 0xA3A7B0FF, 0x252528FF, 0xFFFFFF14, 0xFFFFFF14},
      {DarkHCGround, 0xD0D2D8FF, 0xB6B9C2FF, 0xD0D2D8FF, 0x252528FF, 0xFFFFFF47, 0xFFFFFF6B},
      // The light ground's faint text is a mix, neither of its sources.
      {LightGround, 0x44474EFF, 0x494C53FF, 0x44474EFF, 0xDFE0E3FF, 0x00000017, 0x00000017},
      {LightHCGround, 0x3D414AFF, 0x3D414AFF, 0x3D414AFF, 0xDFE0E3FF, 0x00000052, 0x00000075},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(NameOf(c.set));
    const Tokens& t = Set(c.set);
    // Comparing hex text makes a failure print readable colours, and both sides pass through the
    // same 8-bit rounding.
    EXPECT_EQ(HexText(t.TextMuted), HexText(Hex(c.muted)));
    EXPECT_EQ(HexText(t.TextFaint), HexText(Hex(c.faint)));
    EXPECT_EQ(HexText(t.TextMutedOnFill), HexText(Hex(c.on_fill)));
    EXPECT_EQ(HexText(t.Chosen), HexText(Hex(c.chosen)));
    EXPECT_EQ(HexText(t.Hairline), HexText(Hex(c.hairline)));
    EXPECT_EQ(HexText(t.Edge.Line), HexText(Hex(c.edge_line)));
    // Amber is one tone under two numbers in every set.
    EXPECT_EQ(t.Tone(2).Text, t.Tone(4).Text);
    EXPECT_EQ(t.Tone(2).Fill, t.Tone(4).Fill);
    EXPECT_EQ(t.Tone(2).Mark, t.Tone(4).Mark);
    EXPECT_EQ(NameOf(t), c.set);
  }
}

TEST(Tokens, ToneAndPersonIndexes) {
  const Tokens& light = Set(Light);
  const Tokens& dark = Set(Dark);
  struct Case {
    int index;
    int tone;
  };
  // Indexes 6, 7 and -1 lie just outside the range and must land on tone 0, while 5 is the last
  // valid one.
  for (Case c : {Case{0, 0}, Case{5, 5}, Case{6, 0}, Case{7, 0}, Case{-1, 0}, Case{3, 3}}) {
    SCOPED_TRACE(c.index);
    // The addresses are compared, so the entry itself is checked and not merely an equal colour.
    EXPECT_EQ(&light.Tone(c.index), &light.Tones[c.tone]);
  }
  struct Person {
    int index;
    uint32_t light, dark;
  };
  // -3 is raised to 0, 9 wraps to 1, 7 is the last entry and 16 wraps to 0. Each index is tried on
  // both palettes.
  for (Person p : {Person{-3, 0x7A45D6FF, 0x8450E0FF}, Person{9, 0x657A0DFF, 0x6A7E0EFF},
                   Person{7, 0x6F6A7AFF, 0x736E86FF}, Person{16, 0x7A45D6FF, 0x8450E0FF}}) {
    SCOPED_TRACE(p.index);
    EXPECT_EQ(ToHex(light.PersonColor(p.index)), p.light);
    EXPECT_EQ(ToHex(dark.PersonColor(p.index)), p.dark);
  }
}

TEST(Tokens, ThemesMapBackByIdentity) {
  // Every framework and quiet theme maps to its own set even where two
  // themes look alike; every menu theme maps to its base.
  for (int i = 0; i < kSetCount; ++i) {
    const Tokens& t = Set(static_cast<SetName>(i));
    SCOPED_TRACE(NameOf(static_cast<SetName>(i)));
    EXPECT_EQ(SetOfTheme(&FrameworkTheme(t)), &t);
    EXPECT_EQ(SetOfTheme(&QuietTheme(t)), &t);
    const Tokens* base = SetOfTheme(&MenuTheme(t));
    // A fatal check, because base is dereferenced on the following lines.
    ASSERT_NE(base, nullptr);
    EXPECT_EQ(base->Dark, t.Dark);
    // The members of a family share one glass set, so equal entries show that the menu's base is
    // from t's own family, contrast included.
    EXPECT_EQ(GlassOf(*base), GlassOf(t));
    EXPECT_EQ(ToHex(MenuTheme(t).background), ToHex(base->Menu));
    EXPECT_EQ(ToHex(MenuTheme(t).danger), ToHex(base->Tone(5).Text));
    EXPECT_EQ(ToHex(QuietTheme(t).accent), ToHex(t.Chosen));
    EXPECT_EQ(ToHex(FrameworkTheme(t).warning), ToHex(t.Tone(4).Mark));
    // The struct's own default is 500, so 450 shows that makeUI has set it.
    EXPECT_EQ(FrameworkTheme(t).tooltip_delay_ms, 450);
  }
  // The copy has the same colours at another address, which must not be enough to be recognised.
  UiTheme copy = FrameworkTheme(Set(Dark));
  EXPECT_EQ(SetOfTheme(&copy), nullptr);
  EXPECT_EQ(SetOfTheme(&DefaultDarkTheme()), nullptr);
  EXPECT_EQ(GroundOf(Set(DarkGlass)), nullptr);
  EXPECT_EQ(BaseOfGround(Set(LightHCGround)), &Set(LightHC));
}

// What For and Painting answer at nested places of one tree.
TEST(Tokens, ForInScopes) {
  // The pointers start as null, so a scope whose callback never ran fails the comparisons below.
  struct Seen {
    const Tokens *root = nullptr, *glass = nullptr, *glass_ground = nullptr, *ground = nullptr,
                 *ground_glass = nullptr, *menu = nullptr, *painting_in_glass = nullptr;
  };
  struct Case {
    std::string_view name;
    bool dark, high_contrast;
    int choice;
    SetName root, glass, ground, ground_glass;
  };
  // The last case has a dark system with contrast and a forced light choice: only the darkness is
  // overridden, so the LightHC family is expected.
  const Case cases[] = {
      {"system dark with contrast", true, true, 0, DarkHC, DarkHCGlass, DarkHCGround, DarkHCGlass},
      {"system light", false, false, 0, Light, LightGlass, LightGround, LightGlass},
      {"forced dark over light system", false, false, 2, Dark, DarkGlass, DarkGround, DarkGlass},
      {"forced light with contrast", true, true, 1, LightHC, LightHCGlass, LightHCGround, LightHCGlass},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Seen seen;
    fw::testing::Harness h([&](fw::Ui& ui) {
      // The choice stays pushed for the rest of the build, so every scope below starts from its
      // set.
      ApplyChoice(ui, c.choice);
      seen.root = &For(ui);
      OnGlass(ui, "glass", {}, [&] {
        seen.glass = &For(ui);
        seen.painting_in_glass = &Painting(ui);
        OnGround(ui, "inner", {}, [&] { seen.glass_ground = &For(ui); });
      });
      OnGround(ui, "ground", {}, [&] {
        seen.ground = &For(ui);
        OnGlass(ui, "inner", {}, [&] { seen.ground_glass = &For(ui); });
        // The menu theme is pushed on a ground set, yet it maps back to the base. That is why
        // seen.menu is compared with the root set further down.
        PushUiTheme(ui, MenuTheme(For(ui)));
        seen.menu = &For(ui);
        PopUiTheme(ui);
      });
    });
    // The appearance has to be in place before Step, which builds the tree with it.
    h.frame().dark = c.dark;
    h.frame().high_contrast = c.high_contrast;
    h.Step();
    EXPECT_EQ(seen.root, &Set(c.root));
    EXPECT_EQ(seen.glass, &Set(c.glass));
    // A ground inside glass stays on the glass set, whereas glass inside a ground does switch to
    // glass.
    EXPECT_EQ(seen.glass_ground, &Set(c.glass));
    EXPECT_EQ(seen.ground, &Set(c.ground));
    EXPECT_EQ(seen.ground_glass, &Set(c.ground_glass));
    EXPECT_EQ(seen.menu, &Set(c.root));
    // Painting leaves the variant out, so even inside glass it answers with the base set.
    EXPECT_EQ(seen.painting_in_glass, &Set(c.root));
  }
}

// Every text field under the application's look, one line or many, in any
// set, draws what ShowHidden marks as those marks, and its text keeps them.
TEST(Tokens, EveryFieldDrawsHiddenCharactersAsMarks) {
  using namespace std::string_view_literals;
  struct Case {
    std::string_view name;
    bool multi_line, dark;
    std::string_view text, drawn;
  };
  // The sv suffix keeps the NUL inside the second text, since a plain literal would end there. The
  // newline in that note is expected to stay a newline, with only the NUL and U+200B drawn as
  // marks.
  const Case cases[] = {
      {"a one-line name", false, false, "Board \u202eevil\u202c", "Board \u27e6U+202E\u27e7evil\u27e6U+202C\u27e7"},
      {"a note, dark", true, true, "a\0b\nc\u200b"sv, "a\u27e6U+0000\u27e7b\nc\u27e6U+200B\u27e7"},
      {"plain words", false, false, "plain", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string text(c.text), drawn;
    fw::testing::Harness h([&](fw::Ui& ui) {
      ApplyChoice(ui, c.dark ? 2 : 1);
      fw::TextInputOptions o;
      o.multi_line = c.multi_line;
      // The node's text is what gets drawn, while the field edits the caller's string. Keeping the
      // two apart lets the last check prove that marks never enter the stored text.
      drawn = fw::TextInput(ui, "field", &text, o).node().text;
    });
    h.Step();
    EXPECT_EQ(drawn, c.drawn);  // empty: drawn as it is
    EXPECT_EQ(text, c.text);
  }
}

}  // namespace
}  // namespace tandrel::ui::theme
