// Popover menus and context menus. The caller's building function adds the
// items on every frame the menu shows (values, not pointers: a submenu is a
// building function of its own, so a cycle cannot be made). An item reports
// that it was chosen in the build after the choice, when the menu has
// already closed; its on_choose runs then too.
#pragma once

#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "ui/fw/overlay/popover.h"
#include "ui/fw/ui.h"

namespace tandrel::ui::fw {

class Menu;

// How the row of an item is drawn this frame.
struct MenuRowState {
  Ui* ui = nullptr;
  bool highlighted = false, disabled = false;
  Color text, muted;  // the row's text and muted colours for that state
};

// What an operating system's menu (and accessibility) would show of an item.
struct NativeItem {
  std::string title, subtitle, tooltip;
  bool enabled = true;
};

struct MenuItem {
  enum class Kind : uint8_t { Item, Separator, Submenu };
  Kind kind = Kind::Item;
  std::string title;
  std::string key;   // the key hint, as the menu shows it ("Ctrl+Shift+K")
  std::string note;  // a second line under the title
  bool disabled = false, danger = false;
  std::optional<bool> checked;  // a check item
  NativeItem native;
  std::function<void(const MenuRowState&)> content;  // the row's own look; the framework's when unset
  std::function<void(Menu&)> submenu;
  std::function<void()> on_choose;
  bool chosen = false;

  MenuItem& Key(std::string k) { key = std::move(k); return *this; }
  MenuItem& Note(std::string n) { note = std::move(n); return *this; }
  MenuItem& Danger(bool on = true) { danger = on; return *this; }
  MenuItem& Check(bool on) { checked = on; return *this; }
  // Disabled, with the reason as its second line and native subtitle.
  MenuItem& Disable(std::string reason = {});
  MenuItem& Tooltip(std::string t) { native.tooltip = std::move(t); return *this; }
  MenuItem& Content(std::function<void(const MenuRowState&)> f) { content = std::move(f); return *this; }
  MenuItem& OnChoose(std::function<void()> f) { on_choose = std::move(f); return *this; }
  bool Chosen() const { return chosen; }
};

// The items of one menu level while its building function runs.
class Menu {
 public:
  // The path of the item chosen since the last build, as (index, title) per level.
  using Path = std::vector<std::pair<int, std::string>>;
  explicit Menu(Path chosen = {}) : chosen_(std::move(chosen)) {}

  MenuItem& Item(std::string title);
  MenuItem& Submenu(std::string title, std::function<void(Menu&)> build);
  void Separator();

  std::deque<MenuItem>& items() { return items_; }
  const std::deque<MenuItem>& items() const { return items_; }
  // Runs on_choose of the item chosen at this level.
  void Finish();

 private:
  MenuItem& Add(MenuItem item);
  std::deque<MenuItem> items_;
  Path chosen_;
};

// Runs build into a menu, reporting the chosen path (for tests and the menu bar).
Menu BuildMenu(const std::function<void(Menu&)>& build, Menu::Path chosen = {});

struct MenuOptions {
  // Open flag, anchor and points (below the anchor, at its start, by
  // default); its on_key sees the keys the menu leaves (Left and Escape on
  // the top level, Right on a row without a submenu). Escape closes the
  // deepest open submenu, one level a press, and the menu itself last.
  PopoverOptions popover;
  std::optional<Style> panel;  // the menu's panel; the theme's when unset
  std::optional<Style> row;    // each row's box
};

// A menu shown while *options.popover.open is set. Call every frame.
void PopoverMenu(Ui& ui, Key key, const MenuOptions& options, const std::function<void(Menu&)>& build);

// Turns n into the opener of a menu: a click toggles *open.
Node& MenuButton(Ui& ui, Node& n, bool* open, const std::function<void(Menu&)>& build, MenuOptions options = {});

// Gives n a secondary-click menu (the right button, Shift+F10 or the menu
// key), opened at the pointer or below n.
Node& ContextMenu(Ui& ui, Node& n, const std::function<void(Menu&)>& build);

// An accelerator ("Shift+CmdOrCtrl+P") written the Linux way: "Ctrl+Shift+P",
// with CmdOrCtrl as Ctrl and the modifiers in the order Ctrl, Alt, Shift, Super.
// An accelerator that is not understood is shown as it is written.
std::string KeyLabel(std::string_view accelerator);
// The key press an accelerator stands for; an unknown modifier word is an error.
base::Result<KeyEvent> ParseAccelerator(std::string_view accelerator);

}  // namespace tandrel::ui::fw
