#include "ui/fw/overlay/menu.h"

#include <algorithm>
#include <cctype>
#include <memory>
#include <unordered_map>
#include <utility>

#include "base/format.h"
#include "ui/fw/overlay/theme.h"

namespace tandrel::ui::fw {

MenuItem& MenuItem::Disable(std::string reason) {
  disabled = true;
  native.enabled = false;
  if (!reason.empty()) {
    note = reason;
    native.subtitle = std::move(reason);
  }
  return *this;
}

MenuItem& Menu::Add(MenuItem item) {
  const int index = static_cast<int>(items_.size());
  if (item.native.title.empty()) item.native.title = item.title;
  if (!chosen_.empty() && chosen_.front().first == index && chosen_.front().second == item.title &&
      chosen_.size() == 1 && item.kind == MenuItem::Kind::Item)
    item.chosen = true;
  items_.push_back(std::move(item));
  return items_.back();
}

MenuItem& Menu::Item(std::string title) {
  MenuItem it;
  it.title = std::move(title);
  return Add(std::move(it));
}

MenuItem& Menu::Submenu(std::string title, std::function<void(Menu&)> build) {
  MenuItem it;
  it.kind = MenuItem::Kind::Submenu;
  it.title = std::move(title);
  const int index = static_cast<int>(items_.size());
  // The choice lies inside this submenu: its items report it in this build.
  if (chosen_.size() > 1 && chosen_.front().first == index && chosen_.front().second == it.title && build) {
    Menu sub(Path(chosen_.begin() + 1, chosen_.end()));
    build(sub);
    sub.Finish();
  }
  it.submenu = std::move(build);
  return Add(std::move(it));
}

void Menu::Separator() {
  MenuItem it;
  it.kind = MenuItem::Kind::Separator;
  Add(std::move(it));
}

void Menu::Finish() {
  for (MenuItem& it : items_)
    if (it.chosen && !it.disabled && it.on_choose) it.on_choose();
}

Menu BuildMenu(const std::function<void(Menu&)>& build, Menu::Path chosen) {
  Menu m(std::move(chosen));
  if (build) build(m);
  m.Finish();
  return m;
}

namespace {

// What a window keeps of one menu between frames.
struct MenuMemo {
  Menu::Path pending;         // chosen, reported by the next build
  std::vector<int> sub;       // the open submenu's row at each level
  std::vector<int> highlight; // the keyboard's row at each level
  // The row under the pointer at each level in the last build: the pointer
  // acts on its arrival only, so a pointer left resting on a row neither
  // opens again the submenu Escape closed nor takes the keyboard's row back.
  std::vector<int> hover;
  // This frame's rows per level: enabled, a submenu.
  std::vector<std::vector<std::pair<bool, bool>>> rows;
  std::vector<std::vector<std::string>> titles;
  bool was_open = false;
  bool reveal = false;  // the keyboard moved the highlight: scroll it into view
  // A choice closed it: the next build clears the owner's flag (a handler
  // never writes it, the flag may not outlive the frame that built it).
  bool close = false;
};

std::shared_ptr<MenuMemo> MemoOf(Ui& ui, uint64_t id) {
  auto& all = ui.Value<std::shared_ptr<std::unordered_map<uint64_t, std::shared_ptr<MenuMemo>>>>(
      overlay_detail::RootOf(ui), "fw-menus");
  if (!all) all = std::make_shared<std::unordered_map<uint64_t, std::shared_ptr<MenuMemo>>>();
  auto& m = (*all)[id];
  if (!m) m = std::make_shared<MenuMemo>();
  return m;
}

bool HasMemo(Ui& ui, uint64_t id) {
  auto& all = ui.Value<std::shared_ptr<std::unordered_map<uint64_t, std::shared_ptr<MenuMemo>>>>(
      overlay_detail::RootOf(ui), "fw-menus");
  return all && all->contains(id);
}

void DropMemo(Ui& ui, uint64_t id) {
  auto& all = ui.Value<std::shared_ptr<std::unordered_map<uint64_t, std::shared_ptr<MenuMemo>>>>(
      overlay_detail::RootOf(ui), "fw-menus");
  if (all) all->erase(id);
}

int& At(std::vector<int>& v, size_t i) {
  if (v.size() <= i) v.resize(i + 1, -1);
  return v[i];
}

int NextEnabled(const std::vector<std::pair<bool, bool>>& rows, int from, int step) {
  const int n = static_cast<int>(rows.size());
  for (int i = from + step; i >= 0 && i < n; i += step)
    if (rows[i].first) return i;
  return from;
}

struct Level {
  Ui& ui;
  const OverlayTheme& th;
  const MenuOptions& options;
  std::shared_ptr<MenuMemo> memo;
  std::string key;
  Key popover;  // this level's popover
  // The menu's keys: a submenu holding the focus hands them on, so they act
  // on the deepest open level wherever the focus sits.
  std::function<bool(const KeyEvent&)> keys;
};

void DefaultRow(const MenuItem& it, const MenuRowState& st) {
  Ui& ui = *st.ui;
  TextStyle text;
  text.color = st.text;
  text.wrap = false;
  TextStyle small = text;
  small.size = 11;
  small.color = st.muted;
  Style mark;
  mark.width = 14;
  mark.shrink = 0;
  mark.align_items = Align::Center;
  ui.Box("fw-mark", mark, [&] {
    if (it.checked && *it.checked) ui.Text({}, "✓", text).a11y_hidden = true;
  });
  Style col;
  col.grow = 1;
  col.shrink = 1;
  col.min_width = 0;
  // A row with its reason under the title keeps a row's room around both lines.
  if (!it.note.empty()) col.padding = Edges(5, 0);
  ui.Column("fw-titles", col, [&] {
    TextStyle title = text;
    title.max_lines = 1;  // a row is one line, whatever its name holds
    ui.Text("fw-title", it.title, title);
    if (!it.note.empty()) {
      // A reason that names a long path wraps, whole, rather than widen the menu.
      TextStyle note = small;
      note.wrap = true;
      Style ns;
      ns.max_width = 320;
      ns.min_width = 0;
      ui.Text("fw-note", it.note, note, ns);
    }
  });
  Style end;
  end.shrink = 0;
  end.margin.left = 16;
  TextStyle hint = text;
  hint.size = 12;
  hint.color = st.muted;
  if (!it.key.empty()) ui.Text("fw-key", it.key, hint, end);
  if (it.kind == MenuItem::Kind::Submenu) ui.Text("fw-more", "›", hint, end);
}

Style MenuPanel(const OverlayTheme& th, const MenuOptions& o);

void Rows(Level& lv, std::deque<MenuItem>& items, size_t depth, const Menu::Path& prefix) {
  Ui& ui = lv.ui;
  const OverlayTheme& th = lv.th;
  MenuMemo& memo = *lv.memo;
  if (memo.rows.size() <= depth) memo.rows.resize(depth + 1);
  memo.rows[depth].clear();
  const int last_hover = std::exchange(At(memo.hover, depth), -1);
  for (size_t i = 0; i < items.size(); ++i) {
    MenuItem& it = items[i];
    const int index = static_cast<int>(i);
    memo.rows[depth].push_back({it.kind != MenuItem::Kind::Separator && !it.disabled,
                                it.kind == MenuItem::Kind::Submenu});
    if (it.kind == MenuItem::Kind::Separator) {
      Style sep;
      sep.height = 1;
      sep.margin = Edges(4, 6);
      sep.background = th.separator;
      sep.shrink = 0;
      ui.Box(Key(index), sep).As(Role::Separator).a11y_hidden = true;
      continue;
    }
    Style rs = lv.options.row ? *lv.options.row : Style{};
    if (!lv.options.row) {
      rs.min_height = th.row_height;
      rs.padding = Edges(0, 10);
      rs.radius = th.row_radius;
    }
    rs.axis = Axis::Row;
    rs.align_items = Align::Center;
    rs.shrink = 0;
    if (!lv.options.row) rs.column_gap = 8;
    Menu::Path path = prefix;
    path.push_back({index, it.title});
    Node& row = ui.Box(Key(it.title), rs, [&] {
      Node& self = ui.Parent();
      // A level closed in this build (its popover dismissed) takes no hover.
      if (ui.Events(self).hovered) {
        At(memo.hover, depth) = index;
        if (last_hover != index && !it.disabled && memo.sub.size() >= depth) {
          At(memo.highlight, depth) = index;
          memo.sub.resize(depth);
          if (it.kind == MenuItem::Kind::Submenu) memo.sub.push_back(index);
        }
      }
      const bool highlighted = !it.disabled && At(memo.highlight, depth) == index;
      if (highlighted) self.style.background = th.highlight;
      if (highlighted && memo.reveal && depth == memo.sub.size()) {
        memo.reveal = false;
        if (auto b = ui.Bounds(self)) overlay_detail::ScrollIntoView(ui, lv.popover, *b);
      }
      MenuRowState st;
      st.ui = &ui;
      st.highlighted = highlighted;
      st.disabled = it.disabled;
      st.text = it.disabled ? th.disabled_text : highlighted ? th.highlight_text : it.danger ? th.danger : th.text;
      st.muted = it.disabled ? th.disabled_text : highlighted ? th.highlight_muted : th.muted;
      if (it.content) it.content(st);
      else DefaultRow(it, st);
    });
    row.role = it.checked ? Role::Toggle : Role::Button;
    row.checked = it.checked;
    row.label = it.native.title;
    row.description = it.native.subtitle;
    row.tooltip = it.native.tooltip;
    if (!it.native.enabled || it.disabled) {
      row.disabled = true;
      row.disabled_reason = it.native.subtitle;
    }
    if (it.kind == MenuItem::Kind::Submenu) {
      row.on_click = [memo = lv.memo, depth, index] {
        memo->sub.resize(std::min(memo->sub.size(), depth));
        memo->sub.push_back(index);
        At(memo->highlight, depth) = index;
      };
      if (memo.sub.size() > depth && memo.sub[depth] == index && it.submenu) {
        Menu sub;
        it.submenu(sub);
        PopoverOptions po;
        po.anchor = ui.Handle(row);
        po.anchor_point = Attach::TopRight;
        po.popover_point = Attach::TopLeft;
        po.offset = {2, -5};
        po.take_focus = false;
        po.keep_focus_on_press = true;
        po.on_key = lv.keys;
        po.on_dismiss = [memo = lv.memo, depth](DismissReason) {
          memo->sub.resize(std::min(memo->sub.size(), depth));
        };
        po.panel = MenuPanel(th, lv.options);
        Popover(ui, Key(lv.key + "/" + std::to_string(index)), po, [&] {
          const std::string sub_key = lv.key + "/" + std::to_string(index);
          Level next{ui, th, lv.options, lv.memo, sub_key, Key(sub_key), lv.keys};
          Rows(next, sub.items(), depth + 1, path);
        });
      }
    } else {
      row.on_click = [memo = lv.memo, path] {
        memo->pending = path;
        memo->close = true;
      };
    }
  }
  if (memo.titles.size() <= depth) memo.titles.resize(depth + 1);
  memo.titles[depth].clear();
  for (const MenuItem& it : items) memo.titles[depth].push_back(it.title);
}

// Up, Down, Right, Left, Enter, Space and Escape at the deepest open level.
bool MenuKey(const std::shared_ptr<MenuMemo>& memo, const KeyEvent& e) {
  if (!e.down || e.mods != 0) return false;
  MenuMemo& m = *memo;
  if (e.key == "Escape") {
    // One level at a time; on the top level the popover's own dismissal closes the menu.
    if (m.sub.empty()) return false;
    m.sub.pop_back();
    return true;
  }
  const size_t depth = std::min(m.sub.size(), m.rows.empty() ? 0 : m.rows.size() - 1);
  if (depth >= m.rows.size()) return false;
  const auto& rows = m.rows[depth];
  int& h = At(m.highlight, depth);
  if (e.key == "Down") {
    h = NextEnabled(rows, h, 1);
    m.reveal = true;
    return true;
  }
  if (e.key == "Up") {
    h = NextEnabled(rows, h < 0 ? static_cast<int>(rows.size()) : h, -1);
    m.reveal = true;
    return true;
  }
  if (e.key == "Left") {
    if (depth == 0) return false;  // the menu's owner may move on (a menu bar)
    m.sub.resize(depth - 1);
    return true;
  }
  // A submenu the pointer opened has nothing lit yet: Right goes into it.
  if (e.key == "Right" && depth > 0 && (h < 0 || h >= static_cast<int>(rows.size()))) {
    h = NextEnabled(rows, -1, 1);
    m.reveal = true;
    return true;
  }
  const bool pick = e.key == "Enter" || e.key == "Space";
  if (pick || e.key == "Right") {
    const bool on_row = h >= 0 && h < static_cast<int>(rows.size()) && rows[h].first;
    if (!pick && (!on_row || !rows[h].second)) return false;  // no submenu to the right
    if (!on_row) return true;
    if (rows[h].second) {
      m.sub.resize(depth);
      m.sub.push_back(h);
      At(m.highlight, depth + 1) = -1;
      return true;
    }
    if (!pick) return true;
    // The path down to here, by the titles this frame showed.
    Menu::Path path;
    for (size_t d = 0; d <= depth; ++d) {
      const int i = d < depth ? m.sub[d] : h;
      if (d >= m.titles.size() || i < 0 || i >= static_cast<int>(m.titles[d].size())) return true;
      path.push_back({i, m.titles[d][i]});
    }
    m.pending = std::move(path);
    m.close = true;
    return true;
  }
  return false;
}

Style MenuPanel(const OverlayTheme& th, const MenuOptions& o) {
  if (o.panel) return *o.panel;
  Style panel;
  panel.background = th.panel;
  panel.border_width = 0.5f;
  panel.border_color = th.panel_border;
  panel.radius = th.panel_radius;
  panel.shadows = th.panel_shadows;
  panel.padding = Edges(4);
  panel.min_width = th.menu_min_width;
  return panel;
}

}  // namespace

void PopoverMenu(Ui& ui, Key key, const MenuOptions& options, const std::function<void(Menu&)>& build) {
  const uint64_t id = key.hash();
  bool* open = options.popover.open;
  if (HasMemo(ui, id))
    if (std::shared_ptr<MenuMemo> m = MemoOf(ui, id); m->close) {
      m->close = false;
      if (open) *open = false;
      ui.BuildAgain();
    }
  const bool showing = open ? *open : true;
  // A closed menu with nothing to report or fade costs nothing (one per list row is usual).
  if (!showing && !HasMemo(ui, id) && !overlay_detail::PopoverAlive(ui, key)) return;
  std::shared_ptr<MenuMemo> memo = MemoOf(ui, id);
  if (!memo->pending.empty()) {
    // The choice of the last input, reported by this build with the menu closed.
    Menu::Path chosen = std::move(memo->pending);
    memo->pending.clear();
    BuildMenu(build, std::move(chosen));
  }
  if (showing && !memo->was_open) {
    // Each opening starts with nothing highlighted and no submenu.
    memo->sub.clear();
    memo->highlight.clear();
    memo->hover.clear();
  }
  memo->was_open = showing;
  const OverlayTheme& th = OverlayThemeOf(ui);
  PopoverOptions po = options.popover;
  po.panel = MenuPanel(th, options);
  po.on_key = [memo, own = options.popover.on_key](const KeyEvent& e) {
    if (MenuKey(memo, e)) return true;
    return own && own(e);
  };
  // Built while open, and while leaving so that its rows fade with it.
  Menu m;
  if ((showing || overlay_detail::PopoverAlive(ui, key)) && build) build(m);
  const bool shown = Popover(ui, key, po, [&] {
    Level lv{ui, th, options, memo, key.text(), key, po.on_key};
    Rows(lv, m.items(), 0, {});
  });
  if (!shown && !showing && memo->pending.empty()) DropMemo(ui, id);
}

Node& MenuButton(Ui& ui, Node& n, bool* open, const std::function<void(Menu&)>& build, MenuOptions options) {
  // Turned over in the build that sees the click, not by the handler.
  n.on_click = [] {};
  if (open && ui.Events(n).clicked) *open = !*open;
  if (n.role == Role::None) n.role = Role::Button;
  options.popover.open = open;
  options.popover.anchor = ui.Handle(n);
  PopoverMenu(ui, Key(n.id), options, build);
  return n;
}

namespace {
struct ContextState {
  bool open = false;
  Point at;
};
}  // namespace

Node& ContextMenu(Ui& ui, Node& n, const std::function<void(Menu&)>& build) {
  auto& st = ui.Value<std::shared_ptr<ContextState>>(n, "fw-context-menu");
  if (!st) st = std::make_shared<ContextState>();
  auto prev = std::move(n.watch_pointer);
  n.watch_pointer = [st, prev](const PointerEvent& e) {
    if (prev) prev(e);
    if (e.kind == PointerEvent::Down && e.button == 3) {
      st->open = true;
      st->at = e.at;
    }
  };
  // Read when the menu opens, on the layout the key came on: a kept
  // element may have moved since it was built.
  const Node* self = &n;
  n.on_context_menu = [st, self] {
    st->open = true;
    st->at = {self->bounds.x, self->bounds.Bottom()};
  };
  MenuOptions o;
  o.popover.open = &st->open;
  o.popover.at = st->at;
  o.popover.offset = {0, 0};
  PopoverMenu(ui, Key(n.id ^ 0x6374786dULL), o, build);
  return n;
}

namespace {
// The key of an accelerator, as the menu shows it.
std::string KeyWord(std::string_view k) {
  static const std::pair<std::string_view, std::string_view> kGlyphs[] = {
      {"↩", "Enter"}, {"⏎", "Enter"}, {"Return", "Enter"}, {"⌫", "Backspace"}, {"⌦", "Delete"},
      {"⎋", "Escape"}, {"Esc", "Escape"}, {"⇥", "Tab"}, {"←", "Left"}, {"→", "Right"},
      {"↑", "Up"}, {"↓", "Down"}, {"␣", "Space"}, {"⇞", "PageUp"}, {"⇟", "PageDown"},
      {"↖", "Home"}, {"↘", "End"}};
  for (const auto& [from, to] : kGlyphs)
    if (k == from) return std::string(to);
  std::string out(k);
  if (out.size() == 1) out[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(out[0])));
  return out;
}
}  // namespace

namespace {
// Splits an accelerator into modifier bits and its key; false for a word
// that is no modifier.
bool ParseParts(std::string_view accel, int& mods, std::string& key) {
  bool known = true;
  while (!accel.empty()) {
    const size_t plus = accel.find('+', 1);
    if (plus == std::string_view::npos) {
      key = KeyWord(accel);
      break;
    }
    const std::string_view part = accel.substr(0, plus);
    accel.remove_prefix(plus + 1);
    if (part == "CmdOrCtrl" || part == "CommandOrControl" || part == "Ctrl" || part == "Control" ||
        part == "Cmd" || part == "Command")
      mods |= kCtrl;
    else if (part == "Alt" || part == "Option") mods |= kAlt;
    else if (part == "Shift") mods |= kShift;
    else if (part == "Super" || part == "Meta") mods |= kSuper;
    else known = false;
  }
  return known && !key.empty();
}
}  // namespace

std::string KeyLabel(std::string_view accel) {
  int mods = 0;
  std::string key;
  if (!ParseParts(accel, mods, key)) return std::string(accel);
  std::string out;
  if (mods & kCtrl) out += "Ctrl+";
  if (mods & kAlt) out += "Alt+";
  if (mods & kShift) out += "Shift+";
  if (mods & kSuper) out += "Super+";
  return out + key;
}

base::Result<KeyEvent> ParseAccelerator(std::string_view accel) {
  int mods = 0;
  std::string key;
  if (!ParseParts(accel, mods, key))
    return base::Fail(base::Errorf("accelerator %q: want modifiers and a key, like \"Shift+CmdOrCtrl+P\"",
                                   std::string(accel)));
  KeyEvent e;
  e.mods = mods;
  e.key = std::move(key);
  return e;
}

}  // namespace tandrel::ui::fw
