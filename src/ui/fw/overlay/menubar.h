// The in-window menu bar: a strip across the top of the main window, drawn
// by the framework from the program's application menu (the stand-in on
// Linux for a desktop's own menu bar). The program hands over the whole
// menu whenever it changes (Set replaces it whole); the view draws the strip
// with Strip in every frame, which also installs the accelerators.
//
// Accelerators: an enabled item's accelerator consumes its key press before
// the focused element and the window's own shortcut tests see it, and the
// key's auto-repeat is consumed without firing, so one press fires once.
// Items of hidden menus (the roles below) keep their accelerators. The
// edit roles' accelerators are left to the focused element, which gets the
// same key anyway.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "ui/fw/ui.h"

namespace tandrel::ui::fw {

struct MenuBarItem {
  enum class Type : uint8_t { Normal, Separator, Check, Radio, Submenu };
  std::string label;
  // A standard item: "quit", "close", "undo", "redo", "cut", "copy", "paste",
  // "delete", "selectAll", "togglefullscreen", "windowMenu"; "appMenu",
  // "services", "hide", "hideOthers", "unhide", "pasteAndMatchStyle" and
  // "help" are kept but not shown.
  std::string role;
  Type type = Type::Normal;
  std::string accelerator;  // "Shift+CmdOrCtrl+P"; CmdOrCtrl is Ctrl
  // A key shown beside an item without an accelerator ("→", "C"): the view
  // takes that key itself, so the strip only shows it.
  std::string shown_key;
  bool disabled = false, checked = false;
  std::string tooltip, subtitle;
  std::vector<MenuBarItem> submenu;
  std::function<void()> click;
};

// What the standard items do; the host fills them (HostMenuRoles).
struct MenuRoles {
  std::function<void()> quit, close, toggle_full_screen, minimize, zoom;
  // "undo", "redo", "cut", "copy", "paste", "delete", "selectAll" to the focused element.
  std::function<void(std::string_view command)> edit;
};

// Lives as long as the window whose view draws it (its closures hold it).
class MenuBar {
 public:
  // post runs an action after the frame that chose it (the host's Post);
  // without one it runs once the strip of that frame is built.
  explicit MenuBar(std::function<void(std::function<void()>)> post = {}) : post_(std::move(post)) {}

  // Replaces the whole menu. after_click runs after every item's own action.
  void Set(std::vector<MenuBarItem> items, std::function<void()> after_click = {});
  void SetRoles(MenuRoles roles) { roles_ = std::move(roles); }
  const std::vector<MenuBarItem>& items() const { return items_; }

  // Draws the strip and installs the accelerators for this frame.
  Node& Strip(Ui& ui);
  // The accelerator rule: true when the key press was consumed.
  bool Key(const KeyEvent& e);

  // The label and accelerator an item shows (a role's own when it has none).
  static std::string LabelOf(const MenuBarItem& item);
  static std::string AcceleratorOf(const MenuBarItem& item);
  static bool Hidden(const MenuBarItem& item);

 private:
  void Activate(const MenuBarItem& item);
  void Run(std::function<void()> f);
  std::vector<MenuBarItem> items_;
  std::function<void()> after_click_;
  std::function<void(std::function<void()>)> post_;
  MenuRoles roles_;
  std::vector<std::function<void()>> deferred_;
  int open_ = -1;        // the top-level menu showing
  int hovered_ = -1;     // the title under the pointer at the last build
  bool open_flag_ = false;
  bool closed_ = false;  // the flag of every menu but the open one
  uint64_t generation_ = 0;  // bumped by Set: the old menu's choices are void
};

}  // namespace tandrel::ui::fw
