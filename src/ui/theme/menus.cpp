// Menu attachment, panel and row looks, and the item builders.
#include "ui/theme/menus.h"

#include "ui/theme/kit.h"
#include "ui/theme/tokens.h"

namespace tandrel::ui::theme {
namespace {

// Asks which token set belongs to the menu theme of the current tokens. If SetOfTheme returns
// null, the current tokens themselves are used, so the result always refers to a real set.
const Tokens& baseOf(const fw::Ui& ui) {
  const Tokens* base = SetOfTheme(&MenuTheme(For(ui)));
  return base ? *base : For(ui);
}

// Registers the menu inside a box that carries the menu theme and takes no
// room, no input and no accessibility.
// Keyed by the node the menu belongs to: a builder that gives several of its
// children a menu makes one of these boxes for each beside them.
void inMenuTheme(fw::Ui& ui, const fw::Node& n, const std::function<void()>& f) {
  // Looked up before the push below, while For(ui) still answers for the place the menu is
  // attached to.
  const UiTheme& theme = MenuTheme(For(ui));
  fw::Style s;
  s.absolute = true;
  s.width = s.height = 0;
  // The node's key becomes part of the box's key, so siblings keyed "a" and "b" get "menu-theme:a"
  // and "menu-theme:b". Two equal keys under one parent would make their boxes indistinguishable.
  fw::Node& box = ui.Box(n.key.empty() ? std::string("menu-theme") : "menu-theme:" + n.key.text(), s, [&] {
    // The pop must follow f directly. Without it, whatever is built after this box would also take
    // the menu theme.
    PushUiTheme(ui, theme);
    f();
    PopUiTheme(ui);
  });
  box.pass_through = true;
  box.a11y_hidden = true;
}

// Builds the inside of one row: symbol, title over an optional note, then a checkmark or a key,
// then the submenu chevron. The item builders call it from their Content callbacks, and the title
// always takes the row state's own text colour.
void menuContent(const fw::MenuRowState& rs, std::string symbol, std::string key, std::string note, int mark,
                 std::string title, bool submenu = false) {
  fw::Ui& ui = *rs.ui;
  const Tokens& t = For(ui);
  Color icon = t.TextMuted, secondary = t.TextMuted;
  // The order sets the precedence. A row both disabled and highlighted stays muted, and a
  // highlighted danger row takes the highlight's inks.
  if (rs.disabled) {
    icon = secondary = rs.muted;
  } else if (rs.highlighted) {
    icon = rs.text;
    secondary = t.TextMutedOnFill;
  } else if (mark == kDangerMark) {
    icon = rs.text;
  }
  fw::Style row;
  row.axis = fw::Axis::Row;
  row.Gap(8);
  row.align_items = fw::Align::Center;
  row.grow = 1;
  // A row with a note holds two lines and needs padding of its own; a single line relies on the
  // minimum height from MenuRow.
  if (!note.empty()) row.padding = fw::Edges(5, 0);
  auto line = [](float size, Color c) {
    fw::TextStyle ts;
    ts.size = size;
    ts.color = c;
    ts.wrap = false;
    ts.max_lines = 1;
    return ts;
  };
  ui.Row("item", row, [&] {
    fw::Style box;
    box.width = box.height = 16;
    box.shrink = 0;
    box.align_items = fw::Align::Center;
    box.justify = fw::Justify::Center;
    // The box is made even when the symbol is empty, so titles line up across rows with and
    // without one.
    ui.Box("symbol", box, [&] {
      if (!symbol.empty()) Icon(ui, symbol, 14, icon);
    });
    fw::Style col;
    col.grow = 1;
    col.shrink = 1;
    // Lets the words shrink below their natural width, so a long title is cut instead of pushing
    // the key or chevron out of the row.
    col.min_width = 0;
    ui.Column("words", col, [&] {
      ui.Text("title", title, line(13, rs.text));
      if (!note.empty()) ui.Text("note", note, line(11, secondary));
    });
    // The checkmark takes the key's place: a checked row given a key does not draw it.
    if (mark == kChecked) {
      fw::Node& check = Icon(ui, "checkmark", 12, icon);
      check.style.shrink = 0;
      check.style.margin.left = 16;
    } else if (!key.empty()) {
      fw::Style ks;
      ks.shrink = 0;
      ks.margin.left = 16;
      ui.Text("key", key, line(12, secondary), ks);
    }
    // A row that opens a submenu says so at its end.
    if (submenu) {
      fw::Style ms;
      ms.shrink = 0;
      ms.margin.left = 16;
      ui.Box("more", ms, [&] { Icon(ui, "chevron.right", 10, secondary).a11y_hidden = true; });
    }
  });
}

}  // namespace

// Colours come from baseOf, not from the place's own tokens. Under DarkGlass, for instance, the
// background is the Menu colour of Dark.
fw::Style MenuPanel(fw::Ui& ui) {
  const Tokens& t = baseOf(ui);
  fw::Style s;
  s.min_width = 180;
  s.padding = 4;
  s.radius = 10;
  s.background = t.Menu;
  s.border_width = 0.5f;
  s.border_color = t.Border;
  s.shadows = {{0, 8, 24, 0, t.Edge.FloatShadow}};
  return s;
}

// The height is a minimum, so a row with a note can grow past 32.
fw::Style MenuRow() {
  fw::Style s;
  s.axis = fw::Axis::Row;
  s.align_items = fw::Align::Center;
  s.min_height = 32;
  s.padding = fw::Edges(0, 10);
  s.radius = 6;
  return s;
}

// Overwrites the panel and row in the options it is given; the other options reach the framework
// as the caller set them. Returns n itself, not the hidden box.
fw::Node& MenuButton(fw::Ui& ui, fw::Node& n, bool* open, const std::function<void(fw::Menu&)>& build,
                     fw::MenuOptions options) {
  options.panel = MenuPanel(ui);
  options.row = MenuRow();
  inMenuTheme(ui, n, [&] { fw::MenuButton(ui, n, open, build, options); });
  return n;
}

fw::Node& ContextMenu(fw::Ui& ui, fw::Node& n, const std::function<void(fw::Menu&)>& build) {
  inMenuTheme(ui, n, [&] { fw::ContextMenu(ui, n, build); });
  return n;
}

// The builder behind the other plain items. The native subtitle holds a single string, chosen in
// the order checked, key, note: with key "Ctrl+F" and note "in this project" it is "Ctrl+F",
// though the drawn row shows both.
fw::MenuItem& MenuItemOf(fw::Menu& m, std::string_view title, std::string_view symbol, std::string_view key,
                         std::string_view note, int mark) {
  fw::MenuItem& item = m.Item(std::string(title));
  item.native.title = std::string(title);
  if (mark == kChecked) item.native.subtitle = "checked";
  else if (!key.empty()) item.native.subtitle = std::string(key);
  else if (!note.empty()) item.native.subtitle = std::string(note);
  // The callback outlives this call, so it owns copies of the strings; the views passed in may
  // point at temporaries.
  item.Content([symbol = std::string(symbol), key = std::string(key), note = std::string(note), mark,
                title = std::string(title)](const fw::MenuRowState& rs) {
    menuContent(rs, symbol, key, note, mark, title);
  });
  return item;
}

fw::MenuItem& MenuItem(fw::Menu& m, std::string_view title, std::string_view symbol) {
  return MenuItemOf(m, title, symbol, "", "", kNoMark);
}

fw::MenuItem& MenuItemKey(fw::Menu& m, std::string_view title, std::string_view symbol, std::string_view key) {
  return MenuItemOf(m, title, symbol, key, "", kNoMark);
}

fw::MenuItem& MenuItemNote(fw::Menu& m, std::string_view title, std::string_view symbol, std::string_view note) {
  return MenuItemOf(m, title, symbol, "", note, kNoMark);
}

// The mark lets menuContent colour the symbol, while Danger() tells the framework's item. Neither
// does the other's part.
fw::MenuItem& MenuItemDanger(fw::Menu& m, std::string_view title, std::string_view symbol) {
  return MenuItemOf(m, title, symbol, "", "", kDangerMark).Danger();
}

// When on, the native subtitle is "checked" and the note appears in the drawn row alone. When off,
// the note becomes the subtitle.
fw::MenuItem& MenuItemCheck(fw::Menu& m, std::string_view title, std::string_view symbol, std::string_view note,
                            bool on) {
  return MenuItemOf(m, title, symbol, "", note, on ? kChecked : kNoMark).Check(on);
}

fw::MenuItem& MenuItemHelp(fw::Menu& m, std::string_view title, std::string_view symbol, std::string_view help,
                           bool off, std::string_view key) {
  // The reason moves into the note, where it can be read without hovering, and the key is dropped
  // because it would not work now.
  if (off && !help.empty()) {
    fw::MenuItem& item = MenuItemNote(m, title, symbol, help);
    item.disabled = true;
    item.native.enabled = false;
    return item;
  }
  // Reached when the action is on, or when it is off without a reason. The disabled flag and
  // native.enabled are separate fields and must stay opposites.
  fw::MenuItem& item = MenuItemKey(m, title, symbol, off ? "" : key);
  item.disabled = off;
  item.native.enabled = !off;
  if (!help.empty()) item.native.tooltip = std::string(help);
  return item;
}

fw::MenuItem& MenuSubmenu(fw::Menu& m, std::string_view title, std::string_view symbol,
                          std::function<void(fw::Menu&)> build) {
  // The native side gets just the title. The last argument to menuContent below is what adds the
  // chevron.
  fw::MenuItem& item = m.Submenu(std::string(title), std::move(build));
  item.native.title = std::string(title);
  item.Content([symbol = std::string(symbol), title = std::string(title)](const fw::MenuRowState& rs) {
    menuContent(rs, symbol, "", "", kNoMark, title, true);
  });
  return item;
}

}  // namespace tandrel::ui::theme
