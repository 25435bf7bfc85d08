// The command table as the window's menu strip: each row turned into a
// framework menu item once, here, with the standard items around it. The
// strip hides the product menu, as Linux applications have none, so File
// ends with Quit, the Help menu is a plain menu that shows (help, then the
// product menu's update and About rows) and Settings… ends Edit. The product
// menu keeps its rows, whose accelerators still fire.
#include "ui/shell/window/app_menu.h"

#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "ui/shell/window/app.h"
#include "ui/shell/window/menus.h"
#include "ui/theme/shortcuts.h"

namespace tandrel::ui::shell {

using Item = fw::MenuBarItem;

namespace {

Item role(std::string_view name) {
  Item i;
  i.role = std::string(name);
  return i;
}

Item separator() {
  Item i;
  i.type = Item::Type::Separator;
  return i;
}

}  // namespace

Item menuItem(const Command& c, const std::function<void()>& after_click) {
  if (c.Separator) return separator();
  Item i;
  if (c.FullScreen) {
    i = role("togglefullscreen");
    i.label = "Enter Full Screen";
    i.accelerator = theme::Accelerator(c.Key);
    return i;
  }
  i.label = c.Title;
  i.accelerator = theme::Accelerator(c.Key);
  // A key without a modifier is no accelerator (the map takes it): shown only.
  if (i.accelerator.empty()) i.shown_key = c.Key;
  i.disabled = c.Disabled;
  i.tooltip = c.Help;
  i.checked = c.Checked;
  if (c.Disabled) i.subtitle = c.Why;
  if (c.Check) i.type = Item::Type::Check;
  if (c.Radio) i.type = Item::Type::Radio;
  if (!c.Sub.empty()) {
    i.type = Item::Type::Submenu;
    i.submenu = menuItems(c.Sub, after_click);
  } else if (c.Run) {
    i.click = [run = c.Run, after_click] {
      run();
      if (after_click) after_click();
    };
  }
  return i;
}

std::vector<Item> menuItems(const std::vector<Command>& rows, const std::function<void()>& after_click) {
  std::vector<Item> out;
  out.reserve(rows.size());
  for (const auto& r : rows) out.push_back(menuItem(r, after_click));
  return out;
}

std::vector<Item> appMenuOf(const std::vector<Menu>& table, const std::function<void()>& after_click) {
  auto menuOf = [&](std::string_view title) -> const Menu* {
    for (const auto& m : table)
      if (m.Title == title) return &m;
    return nullptr;
  };
  auto sub = [&](std::string_view title, std::vector<Item> head, std::vector<Item> tail) {
    Item i;
    i.label = std::string(title);
    i.type = Item::Type::Submenu;
    i.submenu = std::move(head);
    if (const Menu* m = menuOf(title))
      for (auto& it : menuItems(m->Items, after_click)) i.submenu.push_back(std::move(it));
    for (auto& it : tail) i.submenu.push_back(std::move(it));
    return i;
  };
  std::vector<Item> bar;
  Item app = sub("Tandrel", {}, {separator(), role("services"), separator(), role("hide"), role("hideOthers"),
                                 role("unhide"), separator(), role("quit")});
  app.role = "appMenu";
  bar.push_back(std::move(app));
  bar.push_back(sub("File", {}, {role("close"), separator(), role("quit")}));
  bar.push_back(sub("Capture", {}, {}));
  // The product menu's rows as the strip shows them elsewhere.
  std::vector<Item> settings, updates, about;
  if (const Menu* m = menuOf("Tandrel"))
    for (const Command& c : m->Items) {
      if (c.Separator) continue;
      if (c.Title == "Settings…") settings.push_back(menuItem(c, after_click));
      else if (c.Title == "About Tandrel") about.push_back(menuItem(c, after_click));
      else updates.push_back(menuItem(c, after_click));
    }
  std::vector<Item> editTail;
  if (!settings.empty()) editTail.push_back(separator());
  for (auto& it : settings) editTail.push_back(std::move(it));
  bar.push_back(sub("Edit",
                    {role("undo"), role("redo"), separator(), role("cut"), role("copy"), role("paste"),
                     role("pasteAndMatchStyle"), role("delete"), role("selectAll"), separator()},
                    std::move(editTail)));
  for (std::string_view t : {"View", "Map", "Comment", "Board", "Session"}) bar.push_back(sub(t, {}, {}));
  bar.push_back(role("windowMenu"));
  std::vector<Item> helpTail;
  if (!updates.empty() || !about.empty()) helpTail.push_back(separator());
  for (auto& it : updates) helpTail.push_back(std::move(it));
  for (auto& it : about) helpTail.push_back(std::move(it));
  bar.push_back(sub("Help", {}, std::move(helpTail)));
  return bar;
}

std::vector<Item> AppMenu(App& a, const std::function<void()>& after_click) {
  return appMenuOf(*a.MenuTable(), after_click);
}

}  // namespace tandrel::ui::shell
