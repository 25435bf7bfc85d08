/*
 * Checks the kind rules with small tables of cases: how role, name and width rank in KindOf, which
 * word of a name decides, and where names are split. The elements are built from a role and a call
 * chain, so naming is exercised as well. Each case in a table carries its own label, so a failure
 * shows which rule broke.
 */
#include "components/kinds.h"

#include <gtest/gtest.h>

namespace tandrel::components {
namespace {

// The default width of 0.1 lies below the 0.5 from which an unnamed clickable counts as a row.
Element element(std::string role, std::vector<std::string> chain, double across = 0.1) {
  Element e;
  e.Role = std::move(role);
  for (auto& n : chain) e.Calls.push_back(Call{n, n + ".kt", 1});
  e.Across = across;
  // Must follow the filling of Calls, since the name and wrappers come from them.
  e.NameBy(nullptr);
  return e;
}

TEST(KindOf, Cases) {
  struct Case {
    const char* name;
    Element e;
    std::string kind, told;
  };
  // The expected "told" matters as much as the kind: a clickable HelpText becomes a row by its
  // role and width, not by its name.
  const Case cases[] = {
      {"an iOS switch role wins over names", element("XCUIElementTypeSwitch", {"PromoCard"}), "checkbox", "role"},
      {"a link role wins over a card name", element("link", {"PromoCard"}), "button", "role"},
      {"an image drawn by a button name", element("image", {"AvatarButton"}), "button", "name"},
      {"an image with no name word", element("image", {"Promo"}), "picture", "role"},
      {"clickable named after a row", element("clickable", {"UserRow"}), "row", "name"},
      {"clickable text across 60%", element("clickable", {"HelpText"}, 0.6), "row", "role"},
      {"clickable text across 30%", element("clickable", {"HelpText"}, 0.3), "button", "role"},
      {"a wrapper's word when the name says nothing", element("", {"SettingsCard", "Promo"}), "card", "name"},
      {"nothing to tell", element("", {"Promo"}), "", ""},
      {"a dotted text role after the names", element(" android.widget.Text ", {"Promo"}), "text", "role"},
      {"a heading role", element("heading", {"Promo"}), "text", "role"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto [kind, told] = KindOf(c.e);
    EXPECT_EQ(kind, c.kind);
    EXPECT_EQ(told, c.told);
  }
  // The second value is the name that gave the kind, here the wrapper and not the element's own
  // name.
  EXPECT_EQ(NamedKind(element("", {"SettingsCard", "Promo"})).second, "SettingsCard");
}

TEST(NameKind, Cases) {
  // Row and row_item give nothing for different reasons: the first is the bare word, the second
  // ends in a word no kind lists.
  const std::pair<const char*, const char*> cases[] = {
      {"Row", ""},           {"row_item", ""},         {"settings_row", "row"},
      {"SearchInputContainer", "field"}, {"ContentView", ""}, {"ButtonGroup", ""},
      {"PrimaryButtonView", "button"},   {"Button2", ""},     {"", ""},
      {"UserRow", "row"},    {"AvatarImage", "picture"},
  };
  for (auto [name, want] : cases) EXPECT_EQ(NameKind(name), want) << name;
}

TEST(NameParts, Cases) {
  using W = std::vector<std::string>;
  // Capitals in a run stay together up to the one that begins a lower-case word, and a digit
  // splits off only after a separator.
  const std::pair<const char*, W> cases[] = {
      {"IOSButton", {"ios", "button"}},
      {"HTMLButton", {"html", "button"}},
      {"myURL", {"my", "url"}},
      {"snake_case_button", {"snake", "case", "button"}},
      {"button-2", {"button", "2"}},
      {"Button2", {"button2"}},
      {"ÉcranPrincipal", {"écran", "principal"}},
      {"--", {}},
  };
  for (const auto& [name, want] : cases) EXPECT_EQ(NameParts(name), want) << name;
}

TEST(Kinds, PressedRoleAndTitle) {
  EXPECT_TRUE(PressedRole("Button"));
  EXPECT_TRUE(PressedRole("clickable"));
  EXPECT_TRUE(PressedRole("XCUIElementTypeTextField"));
  // A dialog has a kind, sheet, but not one that is pressed.
  EXPECT_FALSE(PressedRole("dialog"));
  EXPECT_FALSE(PressedRole(""));
  EXPECT_EQ(Title("button"), "Button");
  EXPECT_EQ(Title(""), "");
  EXPECT_EQ(Title("Chip"), "Chip");
}

}  // namespace
}  // namespace tandrel::components
