/*
 * Draws a strip of menu titles from a tree of MenuBarItem values and shows the items of the open
 * title through PopoverMenu. Strip is the per-frame entry: it rebuilds the titles and menus, and
 * routes key presses to Key, which looks for a matching accelerator in the same tree. A chosen
 * row, a matched accelerator and a click on a title without a menu all end in Activate, which
 * picks the action by role first and by the item's own click last. The handlers record which menu
 * is open in open_ and open_flag_, and the next Strip reads them back. Because an action may
 * replace items_, handlers carry copies of items, and row actions pass through Run.
 */
#include "ui/fw/overlay/menubar.h"

#include <algorithm>
#include <cctype>
#include <memory>

#include "ui/fw/overlay/menu.h"
#include "ui/fw/overlay/theme.h"

namespace tandrel::ui::fw {
namespace {

// A hidden role is left out of the strip, the menus and the accelerator search. An edit role is
// shown with its accelerator, but the search passes over it and Activate hands its name to
// roles_.edit.
struct RoleInfo {
  std::string_view role, label, accelerator;
  bool hidden = false, edit = false;
};

constexpr RoleInfo kRoles[] = {
    {"appMenu", "Tandrel", "", true},
    {"services", "Services", "", true},
    {"hide", "Hide", "", true},
    {"hideOthers", "Hide Others", "", true},
    {"unhide", "Show All", "", true},
    {"pasteAndMatchStyle", "Paste and Match Style", "", true},
    {"help", "Help", "", true},
    {"quit", "Quit", "CmdOrCtrl+Q"},
    {"close", "Close Window", "CmdOrCtrl+W"},
    {"undo", "Undo", "CmdOrCtrl+Z", false, true},
    {"redo", "Redo", "Shift+CmdOrCtrl+Z", false, true},
    {"cut", "Cut", "CmdOrCtrl+X", false, true},
    {"copy", "Copy", "CmdOrCtrl+C", false, true},
    {"paste", "Paste", "CmdOrCtrl+V", false, true},
    {"delete", "Delete", "", false, true},
    {"selectAll", "Select All", "CmdOrCtrl+A", false, true},
    {"togglefullscreen", "Toggle Full Screen", "F11"},
    {"windowMenu", "Window", ""},
};

// Null both for an item without a role and for a role outside the table, such as "fw-minimize";
// callers then rely on the item's own fields.
const RoleInfo* RoleOf(const MenuBarItem& it) {
  if (it.role.empty()) return nullptr;
  for (const RoleInfo& r : kRoles)
    if (r.role == it.role) return &r;
  return nullptr;
}

bool SameKey(std::string_view a, std::string_view b) {
  // The size test comes first because std::equal with three iterators would read past a shorter b.
  // The unsigned char casts keep tolower defined for bytes above 127.
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

// Whether a pressed key is the accelerator's. "+" is Shift+= on most
// layouts, so Plus is the "=" key with Shift or without, and the keypad's
// "+", as desktop applications take it; Minus is the keypad's "-" too.
bool Pressed(const KeyEvent& want, const KeyEvent& e) {
  // "CmdOrCtrl+Plus" wants Ctrl alone, while typing it may arrive as Ctrl+Shift and "="; masking
  // Shift on both sides makes them match.
  if (SameKey(want.key, "Plus") || want.key == "+") {
    return (want.mods & ~kShift) == (e.mods & ~kShift) && (e.key == "=" || e.key == "+" || e.key == "Keypad +");
  }
  if (SameKey(want.key, "Minus") || want.key == "-") {
    return want.mods == e.mods && (e.key == "-" || e.key == "Keypad -");
  }
  return want.mods == e.mods && SameKey(want.key, e.key);
}

// The standard window menu behind "windowMenu".
const std::vector<MenuBarItem>& WindowMenuItems() {
  // Built once and kept for the program's life, so Key may hold a pointer to one of these items
  // while it searches.
  static const std::vector<MenuBarItem> kItems = [] {
    MenuBarItem min, zoom;
    min.label = "Minimize";
    min.role = "fw-minimize";
    min.accelerator = "CmdOrCtrl+M";
    zoom.label = "Zoom";
    zoom.role = "fw-zoom";
    return std::vector<MenuBarItem>{min, zoom};
  }();
  return kItems;
}

}  // namespace

std::string MenuBar::LabelOf(const MenuBarItem& it) {
  if (!it.label.empty()) return it.label;
  const RoleInfo* r = RoleOf(it);
  return r ? std::string(r->label) : std::string();
}

// The item's own accelerator wins over its role's: a bare "quit" item gives "CmdOrCtrl+Q". Empty
// means no shortcut.
std::string MenuBar::AcceleratorOf(const MenuBarItem& it) {
  if (!it.accelerator.empty()) return it.accelerator;
  const RoleInfo* r = RoleOf(it);
  return r ? std::string(r->accelerator) : std::string();
}

bool MenuBar::Hidden(const MenuBarItem& it) {
  const RoleInfo* r = RoleOf(it);
  return r && r->hidden;
}

void MenuBar::Set(std::vector<MenuBarItem> items, std::function<void()> after_click) {
  items_ = std::move(items);
  after_click_ = std::move(after_click);
  ++generation_;
}

void MenuBar::Run(std::function<void()> f) {
  if (post_) post_(std::move(f));
  else deferred_.push_back(std::move(f));  // after the strip is built: it may replace the menu
}

// The reference must stay valid through the call even if the action replaces items_, so callers
// pass a copy. A role handled here never falls through to click, even when its callback is unset,
// and after_click_ follows only an item's own click.
void MenuBar::Activate(const MenuBarItem& it) {
  const std::string& role = it.role;
  if (role == "quit") {
    if (roles_.quit) roles_.quit();
  } else if (role == "close") {
    if (roles_.close) roles_.close();
  } else if (role == "togglefullscreen") {
    if (roles_.toggle_full_screen) roles_.toggle_full_screen();
  } else if (role == "fw-minimize") {
    if (roles_.minimize) roles_.minimize();
  } else if (role == "fw-zoom") {
    if (roles_.zoom) roles_.zoom();
  } else if (const RoleInfo* r = RoleOf(it); r && r->edit) {
    if (roles_.edit) roles_.edit(role);
  } else if (it.click) {
    // The item keeps its own action: the menu it came from may be replaced meanwhile.
    it.click();
    if (after_click_) after_click_();
  }
}

bool MenuBar::Key(const KeyEvent& e) {
  if (!e.down) return false;
  // Depth first through every enabled menu, shown or hidden.
  const MenuBarItem* found = nullptr;
  std::function<void(const std::vector<MenuBarItem>&)> walk = [&](const std::vector<MenuBarItem>& items) {
    for (const MenuBarItem& it : items) {
      if (found) return;
      // Skipping a disabled item also skips everything below it, so shortcuts inside a disabled
      // submenu don't act.
      if (it.disabled || it.type == MenuBarItem::Type::Separator) continue;
      // An item that opens a menu is searched for its children only; an accelerator on the item
      // itself is not tried.
      if (!it.submenu.empty() || it.role == "windowMenu") {
        walk(it.role == "windowMenu" && it.submenu.empty() ? WindowMenuItems() : it.submenu);
        continue;
      }
      const RoleInfo* r = RoleOf(it);
      // Edit shortcuts such as Ctrl+C are not claimed on behalf of these items, even if the item
      // sets its own accelerator.
      if (r && (r->edit || r->hidden)) continue;
      const std::string accel = AcceleratorOf(it);
      if (accel.empty()) continue;
      auto want = ParseAccelerator(accel);
      // An accelerator that doesn't parse is passed over like one that doesn't match.
      if (!want || !Pressed(*want, e)) continue;
      found = &it;
    }
  };
  walk(items_);
  if (!found) return false;
  // A held key is still consumed, but the action runs for the first press only.
  if (e.repeat) return true;
  // A copy: the action may replace the menu it came from.
  const MenuBarItem copy = *found;
  Activate(copy);
  return true;
}

Node& MenuBar::Strip(Ui& ui) {
  const OverlayTheme& th = OverlayThemeOf(ui);
  ui.FilterKeys([this](const KeyEvent& e) { return Key(e); });
  Style strip;
  strip.axis = Axis::Row;
  strip.align_items = Align::Center;
  strip.height = 26;
  strip.padding = Edges(0, 4);
  strip.shrink = 0;
  strip.background = th.panel;
  strip.shadows = {{0, 0.5f, 0, 0, th.separator}};  // a hairline under it
  strip.column_gap = 2;
  // Set may have installed a shorter list since the last frame, and a dismissed menu has cleared
  // the flag; either way no title counts as open.
  if (open_ >= static_cast<int>(items_.size())) open_ = -1;
  if (!open_flag_) open_ = -1;
  // The titles Left and Right walk between while a menu is open.
  std::vector<int> walk;
  for (size_t i = 0; i < items_.size(); ++i) {
    const MenuBarItem& t = items_[i];
    if (!Hidden(t) && !t.disabled && t.type != MenuBarItem::Type::Separator &&
        (!t.submenu.empty() || t.role == "windowMenu"))
      walk.push_back(static_cast<int>(i));
  }
  // Gathered during the build and stored in hovered_ afterwards, so that each title compares
  // itself with the previous frame's hover.
  int hovered_now = -1;
  Node& bar = ui.Row("fw-menubar", strip, [&] {
    for (size_t i = 0; i < items_.size(); ++i) {
      const MenuBarItem& top = items_[i];
      if (Hidden(top) || top.type == MenuBarItem::Type::Separator) continue;
      const int index = static_cast<int>(i);
      const std::string label = LabelOf(top);
      Style bs;
      bs.padding = Edges(3, 8);
      bs.radius = 5;
      if (open_ == index) bs.background = th.highlight;
      TextStyle ts;
      ts.color = top.disabled ? th.disabled_text : open_ == index ? th.highlight_text : th.text;
      ts.wrap = false;
      Node& b = ui.Box(fw::Key("fw-menubar-" + label), bs, [&] { ui.Text({}, label, ts); });
      b.role = Role::Button;
      b.label = label;
      b.tooltip = top.tooltip;
      if (top.disabled) {
        b.disabled = true;
        b.disabled_reason = top.subtitle;
        continue;
      }
      // While one menu is open, the pointer moving onto another title opens
      // that one (its arrival only: the keyboard may move on from under it).
      if (ui.Events(b).hovered) {
        // With menu 0 open, the pointer reaching title 2 sets open_ to 2. Next frame hovered_ is
        // already 2, so a Right press that moved on to title 3 is not undone by the resting
        // pointer.
        if (hovered_ != index && open_ >= 0 && open_flag_) open_ = index;
        hovered_now = index;
      }
      const std::vector<MenuBarItem> sub =
          top.role == "windowMenu" && top.submenu.empty() ? WindowMenuItems() : top.submenu;
      if (sub.empty()) {
        // A title with an action and no menu acts at once.
        b.on_click = [this, copy = top] { Activate(copy); };
        continue;
      }
      b.on_click = [this, index] {
        if (open_ == index && open_flag_) {
          open_flag_ = false;
        } else {
          open_ = index;
          open_flag_ = true;
        }
      };
      MenuOptions mo;
      // The flag outlives the frame: the menu's dismissal clears it later.
      closed_ = false;
      // Titles that aren't open still need a flag, since PopoverMenu treats a null one as showing.
      // They share closed_, which is reset for each title.
      mo.popover.open = open_ == index ? &open_flag_ : &closed_;
      mo.popover.anchor = ui.Handle(b);
      mo.popover.offset = {0, 2};
      // Receives the keys the menu leaves unused, such as Left on its top level. The list is
      // captured by value because the handler outlives this local.
      mo.popover.on_key = [this, index, walk](const KeyEvent& e) {
        if (!e.down || e.mods != 0 || (e.key != "Left" && e.key != "Right") || walk.empty()) return false;
        const auto at = std::find(walk.begin(), walk.end(), index);
        if (at == walk.end()) return false;
        const int n = static_cast<int>(walk.size());
        // Left steps by n - 1 to keep the remainder non-negative: with walk {0, 2, 3}, Left from 0
        // gives (0 + 2) % 3 = 2, which is title 3.
        const int step = e.key == "Right" ? 1 : n - 1;
        open_ = walk[(static_cast<int>(at - walk.begin()) + step) % n];
        open_flag_ = true;
        return true;
      };
      std::function<void(Menu&, const std::vector<MenuBarItem>&)> fill = [&](Menu& m,
                                                                            const std::vector<MenuBarItem>& items) {
        bool last_sep = true;  // no separator first, none twice
        for (const MenuBarItem& it : items) {
          // Leaves last_sep untouched, so separators on both sides of a hidden item collapse into
          // one.
          if (Hidden(it)) continue;
          if (it.type == MenuBarItem::Type::Separator) {
            if (!last_sep) m.Separator();
            last_sep = true;
            continue;
          }
          last_sep = false;
          const std::string l = LabelOf(it);
          if (!it.submenu.empty() || it.role == "windowMenu") {
            auto kids = it.role == "windowMenu" && it.submenu.empty() ? WindowMenuItems() : it.submenu;
            // The children are copied because they are local to this pass of the loop. fill is
            // held by reference, so submenus must be built while this title's fill is still in
            // scope.
            MenuItem& s = m.Submenu(l, [&fill, kids](Menu& sm) { fill(sm, kids); });
            if (it.disabled) s.Disable(it.subtitle);
            s.Tooltip(it.tooltip);
            continue;
          }
          MenuItem& mi = m.Item(l);
          const std::string accel = AcceleratorOf(it);
          // A real accelerator takes precedence over shown_key and is rewritten for display:
          // "Shift+CmdOrCtrl+Z" appears as "Ctrl+Shift+Z".
          if (!accel.empty()) mi.Key(KeyLabel(accel));
          else if (!it.shown_key.empty()) mi.Key(it.shown_key);
          if (it.type == MenuBarItem::Type::Check || it.type == MenuBarItem::Type::Radio) mi.Check(it.checked);
          // A disabled item shows its subtitle as a second line; an enabled one passes it only to
          // the native fields, which become the row's description.
          if (it.disabled) mi.Disable(it.subtitle);
          else if (!it.subtitle.empty()) mi.native.subtitle = it.subtitle;
          mi.Tooltip(it.tooltip);
          // on_choose runs inside PopoverMenu, while the loops here still walk items_, so the
          // action is handed to Run instead of being called directly.
          mi.OnChoose([this, copy = it] { Run([this, copy] { Activate(copy); }); });
        }
        // A separator is added before it is known whether anything follows, so a trailing one is
        // removed here.
        if (!m.items().empty() && m.items().back().kind == MenuItem::Kind::Separator) m.items().pop_back();
      };
      PopoverMenu(ui, fw::Key("fw-menubar-menu-" + label), mo, [&](Menu& m) { fill(m, sub); });
    }
  });
  hovered_ = hovered_now;
  std::vector<std::function<void()>> run;
  // Swapped out before running, so an action that queues another one doesn't grow the list being
  // walked; the new one waits for the next Strip. The loop over items_ has ended by now, so Set
  // may be called from here.
  run.swap(deferred_);
  for (auto& f : run) f();
  // Pressing the strip leaves the focus where it is: edit commands go there.
  bar.keep_focus_on_press = true;
  bar.role = Role::Group;
  bar.label = "Menu bar";
  return bar;
}

}  // namespace tandrel::ui::fw
