// The shortcut table's labels, the title lookups and accelerators.
#include "ui/theme/shortcuts.h"

#include <gtest/gtest.h>

namespace tandrel::ui::theme {
namespace {

// Copies out just the keys, so a whole group can be compared with a nested list in one check.
std::vector<std::vector<std::string>> keysOf(std::span<const Shortcut> rows) {
  std::vector<std::vector<std::string>> out;
  for (const Shortcut& s : rows) out.push_back(s.Keys);
  return out;
}

// Pins both the labels and the row order, so adding, moving or rewording a row means changing
// these lists too.
TEST(Shortcuts, Labels) {
  using L = std::vector<std::vector<std::string>>;
  EXPECT_EQ(keysOf(MapKeys()), (L{{"←", "→"}, {"C"}, {"Shift+1"}, {"Shift+2"}, {"Ctrl+0"},
                                  {"Ctrl+Plus", "Ctrl+Minus"}, {"Space"}, {"Alt+click"}, {"Ctrl+click"}, {"Esc"}}));
  EXPECT_EQ(keysOf(WindowKeys()),
            (L{{"Ctrl+Shift+P"}, {"Ctrl+K"}, {"Ctrl+F"}, {"Ctrl+Alt+F"}, {"Ctrl+\\"}, {"Ctrl+S"},
               {"Ctrl+Super+F"}, {"Ctrl+O"}, {"Ctrl+R"}, {"Ctrl+Shift+R"}, {"Ctrl+Shift+T"}, {"Ctrl+["}}));
  EXPECT_EQ(keysOf(OtherKeys()), (L{{"Ctrl+,"}, {"Ctrl+Shift+D"}}));
  // Two-key rows live in the map group alone; a second title in the other groups would be a
  // mistake in the table.
  for (std::span<const Shortcut> g : {WindowKeys(), OtherKeys()})
    for (const Shortcut& s : g) EXPECT_EQ(s.SecondMenu, "") << s.Menu;
}

TEST(Shortcuts, KeyFor) {
  struct Case {
    std::string_view title, key;
  };
  // "Hide " is rewritten to "Show ", which is not empty but matches no row, so it tests a
  // different path from "".
  const Case cases[] = {
      {"Zoom Out", "Ctrl+Minus"},  {"Zoom In", "Ctrl+Plus"},       {"Next Step", "→"},
      {"Previous Step", "←"},      {"Hide Sidebar", "Ctrl+S"}, {"Show Sidebar", "Ctrl+S"},
      {"Delete", ""},              {"", ""},                       {"Hide ", ""},
      {"Command Palette…", "Ctrl+Shift+P"}, {"Settings…", "Ctrl+,"}, {"Add Comment", "C"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    EXPECT_EQ(KeyFor(c.title), c.key);
  }
  const Shortcut* devices = ShortcutFor("Show Devices");
  ASSERT_NE(devices, nullptr);
  // Comparing addresses works because each group is built once. It also proves that the lookup
  // returns the table's own row and not a copy.
  EXPECT_EQ(devices, &OtherKeys()[1]);
  EXPECT_EQ(ShortcutFor("Zoom Out"), &MapKeys()[5]);
}

TEST(Shortcuts, Accelerator) {
  struct Case {
    std::string_view label, accelerator;
  };
  // "Control" does not begin with the word "Ctrl", and a bare "Ctrl" lacks the "+" that must
  // follow a modifier, so both give nothing.
  const Case cases[] = {
      {"C", ""},  {"Esc", ""},  {"Ctrl+", ""},  {"Control", ""},  {"Ctrl", ""},
      {"Ctrl+Shift+P", "Ctrl+Shift+P"}, {"Ctrl+Plus", "Ctrl+Plus"}, {"Ctrl+Minus", "Ctrl+-"},
      {"Ctrl+Super+S", "Ctrl+Super+S"}, {"Shift+1", "Shift+1"},   {"Alt+click", "Alt+click"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(Accelerator(c.label), c.accelerator);
  }
  // Every shown label that names a modifier gives an accelerator.
  for (std::span<const Shortcut> g : {MapKeys(), WindowKeys(), OtherKeys()})
    for (const Shortcut& s : g)
      for (const std::string& k : s.Keys) {
        // A "+" is a fair sign of a modifier here because the table spells the plus key as the
        // word "Plus".
        if (k.find('+') != std::string::npos) {
          EXPECT_NE(Accelerator(k), "") << k;
        }
      }
}

}  // namespace
}  // namespace tandrel::ui::theme
