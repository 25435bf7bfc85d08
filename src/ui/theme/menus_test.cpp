// Menu items' native words, disabled reasons and row inks.
#include "ui/theme/menus.h"

#include <gtest/gtest.h>

#include "ui/fw/testing/harness.h"
#include "ui/theme/tokens.h"

namespace tandrel::ui::theme {
namespace {

// Builds a menu of one item per case and checks the fields a native menu would read, without
// drawing anything. The cases cover MenuItemHelp on and off, with and without a key, and the
// precedence of the native subtitle.
TEST(MenuItems, NativeWordsAndReasons) {
  struct Case {
    std::string_view name;
    std::function<fw::MenuItem&(fw::Menu&)> add;
    bool disabled;
    std::string subtitle, tooltip, note;
  };
  const Case cases[] = {
      {"help, off, no text", [](fw::Menu& m) -> fw::MenuItem& { return MenuItemHelp(m, "Close Pane", "xmark", "", true); },
       true, "", "", ""},
      {"help, on", [](fw::Menu& m) -> fw::MenuItem& { return MenuItemHelp(m, "Split Down", "rectangle.split.1x2", "Too short to split down", false); },
       false, "", "Too short to split down", ""},
      {"help, off", [](fw::Menu& m) -> fw::MenuItem& { return MenuItemHelp(m, "Close Pane", "xmark", "Only one pane is open", true); },
       true, "Only one pane is open", "", ""},
      {"help, off, with a key", [](fw::Menu& m) -> fw::MenuItem& { return MenuItemHelp(m, "Start Live", "play.fill", "Wait for the capture to finish before starting Live.", true, "Ctrl+L"); },
       true, "Wait for the capture to finish before starting Live.", "", ""},
      {"help, on, with a key", [](fw::Menu& m) -> fw::MenuItem& { return MenuItemHelp(m, "Start Live", "play.fill", "Start Live (Ctrl+L)", false, "Ctrl+L"); },
       false, "Ctrl+L", "Start Live (Ctrl+L)", ""},
      {"check on", [](fw::Menu& m) -> fw::MenuItem& { return MenuItemCheck(m, "Zoom Pane", "", "Only one pane is open", true); },
       false, "checked", "", ""},
      {"key and note", [](fw::Menu& m) -> fw::MenuItem& { return MenuItemOf(m, "Find…", "", "Ctrl+F", "in this project", kNoMark); },
       false, "Ctrl+F", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fw::Menu menu = fw::BuildMenu([&](fw::Menu& m) { c.add(m); });
    // Stops the case here if the builder added nothing, since the next line reads the first item.
    ASSERT_EQ(menu.items().size(), 1u);
    const fw::MenuItem& item = menu.items()[0];
    EXPECT_EQ(item.disabled, c.disabled);
    // Disabled and native.enabled are set separately by MenuItemHelp, so both are checked.
    EXPECT_EQ(item.native.enabled, !c.disabled);
    EXPECT_EQ(item.native.subtitle, c.subtitle);
    EXPECT_EQ(item.native.tooltip, c.tooltip);
    EXPECT_TRUE(static_cast<bool>(item.content));
  }
}

// Calls an item's content callback by hand with a chosen row state and reads the text colours back
// from the built tree. That tests the precedence in menuContent without opening a menu or moving a
// pointer.
TEST(MenuItems, RowInks) {
  struct Case {
    std::string_view name;
    bool highlighted, disabled;
  };
  const Case cases[] = {{"disabled and highlighted", true, true}, {"highlighted", true, false}, {"rest", false, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fw::Menu menu = fw::BuildMenu([](fw::Menu& m) { MenuItemOf(m, "Find…", "magnifyingglass", "Ctrl+F", "note", kNoMark); });
    Color key_ink, note_ink;
    // Stand for the inks the framework would pass in the row state. The disabled case must return
    // this muted value, not the token set's.
    const Color text = Hex(0x111111FF), muted = Hex(0x777777FF);
    fw::testing::Harness h([&](fw::Ui& ui) {
      PushUiTheme(ui, MenuTheme(Set(SetName::Light)));
      ui.Column("row", {}, [&] { menu.items()[0].content({&ui, c.highlighted, c.disabled, text, muted}); });
      PopUiTheme(ui);
    });
    h.Step();
    // Finds the texts by the keys menuContent gives them. Renaming those keys would leave both
    // inks at their defaults.
    h.tree().ForEach([&](const fw::Node& n, int) {
      if (n.key.text() == "key") key_ink = n.text_style.color;
      if (n.key.text() == "note") note_ink = n.text_style.color;
    });
    const Tokens& t = Set(SetName::Light);
    // Mirrors the order in menuContent: disabled first, then highlighted, then rest. The first
    // case sets both flags to prove that disabled wins.
    const Color want = c.disabled ? muted : c.highlighted ? t.TextMutedOnFill : t.TextMuted;
    EXPECT_EQ(key_ink, want);
    EXPECT_EQ(note_ink, want);
  }
  // On glass, menus take the base set.
  fw::Style panel;
  // MenuPanel needs a Ui to find the current theme, so it runs inside a harness and its style is
  // carried out by reference.
  fw::testing::Harness h([&](fw::Ui& ui) {
    PushUiTheme(ui, FrameworkTheme(Set(SetName::DarkGlass)));
    panel = MenuPanel(ui);
    PopUiTheme(ui);
  });
  h.Step();
  EXPECT_EQ(panel.background, Set(SetName::Dark).Menu);
}

// Only a row that opens a submenu ends with the chevron, inside the row.
TEST(MenuItems, SubmenuRowsEndWithAChevron) {
  // Covers a submenu with and without a symbol, since the chevron must not depend on one, and two
  // plain items, one of which has a trailing key where the chevron would otherwise stand.
  struct Case {
    std::string_view name;
    std::function<void(fw::Menu&)> add;
    bool chevron;
  };
  const Case cases[] = {
      {"submenu", [](fw::Menu& m) { MenuSubmenu(m, "Move to Column", "rectangle.split.3x1", [](fw::Menu&) {}); }, true},
      {"submenu without a symbol", [](fw::Menu& m) { MenuSubmenu(m, "Give To", "", [](fw::Menu&) {}); }, true},
      {"plain item", [](fw::Menu& m) { MenuItem(m, "Rename…", "pencil"); }, false},
      {"item with a key", [](fw::Menu& m) { MenuItemKey(m, "Find…", "", "Ctrl+F"); }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fw::Menu menu = fw::BuildMenu([&](fw::Menu& m) { c.add(m); });
    ASSERT_EQ(menu.items().size(), 1u);
    fw::testing::Harness h(
        [&](fw::Ui& ui) {
          PushUiTheme(ui, MenuTheme(Set(SetName::Light)));
          // Uses the real row style at a fixed width of 220 in a window 400 wide, so a chevron
          // pushed past the row's edge shows up in the bounds.
          fw::Style row = MenuRow();
          row.width = 220;
          ui.Row("row", row, [&] {
            menu.items()[0].content({&ui, false, false, Hex(0x111111FF), Hex(0x777777FF)});
          });
          PopUiTheme(ui);
        },
        {400, 100});
    h.Step(2);
    // "more" is the key of the box menuContent puts around the chevron.
    const auto more = h.Find("more");
    EXPECT_EQ(more.has_value(), c.chevron);
    if (more) {
      const auto row = h.Find("row");
      ASSERT_TRUE(row);
      // Presence alone is not enough: the box must have some width, and its right edge must not
      // pass the row's.
      EXPECT_GT(more->bounds.w, 0);
      EXPECT_LE(more->bounds.x + more->bounds.w, row->bounds.x + row->bounds.w);
    }
  }
}

}  // namespace
}  // namespace tandrel::ui::theme

namespace tandrel::ui::theme {
namespace {

// Siblings given their menus from one builder each keep a menu of their own.
TEST(MenuButtons, SiblingsMenusAreKeptApart) {
  // Declared before the harness, which keeps pointers to them through the menus, so they are
  // destroyed after it.
  bool openA = false, openB = false;
  ::testing::internal::CaptureStderr();
  // Standard error is already being captured here, so messages from the first build are included.
  // Both buttons sit under one parent, which is the arrangement where the hidden theme boxes need
  // different keys.
  fw::testing::Harness h(
      [&](fw::Ui& ui) {
        ui.Row("row", fw::Style{}, [&] {
          fw::Node& a = ui.Box("a", fw::Style{.width = 40, .height = 20});
          fw::Node& b = ui.Box("b", fw::Style{.width = 40, .height = 20});
          theme::MenuButton(ui, a, &openA, [](fw::Menu& m) { m.Item("From A"); });
          theme::MenuButton(ui, b, &openB, [](fw::Menu& m) { m.Item("From B"); });
        });
      },
      {300, 200});
  h.Step(2);
  // Opens the second sibling's menu. If the two shared state, this click could show the first
  // one's items.
  ASSERT_TRUE(h.Click("b"));
  h.Step();
  const std::string log = ::testing::internal::GetCapturedStderr();
  // The text looked for marks a complaint about a repeated key; the whole log is printed if it
  // turns up.
  EXPECT_EQ(log.find("is repeated"), std::string::npos) << log;
  EXPECT_TRUE(h.Find("From B"));
  EXPECT_FALSE(h.Find("From A"));
}

}  // namespace
}  // namespace tandrel::ui::theme
