// The application's one table of keyboard shortcuts: the help sheet lists the
// map and window groups, menus ask for a title's key label, tooltips show a
// row's words and key, and the menu bar takes accelerators from the labels.
// Labels are written in Linux words ("Ctrl+Shift+P").
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tandrel::ui::theme {

struct Shortcut {
  std::vector<std::string> Keys;  // shown labels; two are a pair of opposite actions
  std::string Does;
  std::string Menu;        // the menu command's title; empty for gestures
  std::string SecondMenu;  // the second key's menu title, when there are two
};

std::span<const Shortcut> MapKeys();     // 10 rows, the help sheet's "Map"
std::span<const Shortcut> WindowKeys();  // 12 rows, its "Window"
std::span<const Shortcut> OtherKeys();   // 2 rows, not in the help sheet

// The row for a menu title ("Hide X" is looked up as "Show X"); null when none.
const Shortcut* ShortcutFor(std::string_view menu_title);
// The key label for a menu title: the second key for the row's second title,
// else the first; empty when no row or no key.
std::string KeyFor(std::string_view menu_title);
// The menu bar's accelerator for a label ("Ctrl+Shift+P"; "Ctrl+Minus" is
// "Ctrl+-"); empty for a label with no modifier or no key.
std::string Accelerator(std::string_view label);

}  // namespace tandrel::ui::theme
