// Menus with the application's panel, rows and row content: a button that
// opens a menu, the secondary-click menu of any element, and the item
// builders panes call inside their menu-building function. Menus always take
// the base set of the current appearance and its menu theme.
#pragma once

#include <functional>
#include <string_view>

#include "ui/fw/overlay/menu.h"
#include "ui/fw/ui.h"

namespace tandrel::ui::theme {

fw::Node& MenuButton(fw::Ui& ui, fw::Node& n, bool* open, const std::function<void(fw::Menu&)>& build,
                     fw::MenuOptions options = {});
fw::Node& ContextMenu(fw::Ui& ui, fw::Node& n, const std::function<void(fw::Menu&)>& build);

// The panel and row looks of every menu, from the base set of the place.
fw::Style MenuPanel(fw::Ui& ui);
fw::Style MenuRow();

// Trailing marks of a row.
enum ItemMark : int { kNoMark = 0, kChecked = 1, kDangerMark = 2 };
fw::MenuItem& MenuItemOf(fw::Menu& m, std::string_view title, std::string_view symbol, std::string_view key,
                         std::string_view note, int mark);
fw::MenuItem& MenuItem(fw::Menu& m, std::string_view title, std::string_view symbol);
fw::MenuItem& MenuItemKey(fw::Menu& m, std::string_view title, std::string_view symbol, std::string_view key);
fw::MenuItem& MenuItemNote(fw::Menu& m, std::string_view title, std::string_view symbol, std::string_view note);
fw::MenuItem& MenuItemDanger(fw::Menu& m, std::string_view title, std::string_view symbol);
fw::MenuItem& MenuItemCheck(fw::Menu& m, std::string_view title, std::string_view symbol, std::string_view note,
                            bool on);
// The row of an action with a reason: disabled with the reason as its
// second line when off, else enabled with the help as a tooltip and its key.
fw::MenuItem& MenuItemHelp(fw::Menu& m, std::string_view title, std::string_view symbol, std::string_view help,
                           bool off, std::string_view key = "");
fw::MenuItem& MenuSubmenu(fw::Menu& m, std::string_view title, std::string_view symbol,
                          std::function<void(fw::Menu&)> build);

}  // namespace tandrel::ui::theme
