// The command table as the framework's menu strip (the stand-in on Linux for
// a desktop's own menu bar): eleven menus in the native bar's order, the
// standard roles around the table's rows. The host sets the result on its
// strip whenever the shell tells it the menu facts changed.
#pragma once

#include <functional>
#include <vector>

#include "ui/fw/overlay/menubar.h"
#include "ui/shell/window/menus.h"

namespace tandrel::ui::shell {

class App;

// One row as an item: a separator, the full-screen role, or an item whose
// click runs the row and then after_click; a row with rows never runs.
fw::MenuBarItem menuItem(const Command& c, const std::function<void()>& after_click);
std::vector<fw::MenuBarItem> menuItems(const std::vector<Command>& rows, const std::function<void()>& after_click);
// The eleven items of a table.
std::vector<fw::MenuBarItem> appMenuOf(const std::vector<Menu>& table, const std::function<void()>& after_click);
// The window's table as the strip's items.
std::vector<fw::MenuBarItem> AppMenu(App& a, const std::function<void()>& after_click);

}  // namespace tandrel::ui::shell
