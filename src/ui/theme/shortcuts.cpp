// The shortcut table as data, and the label and accelerator rules over it.
#include "ui/theme/shortcuts.h"

#include <array>

namespace tandrel::ui::theme {
namespace {

// A row as bound: glyph labels, words, menu titles.
struct Binding {
  std::vector<std::string_view> keys;
  std::string_view does, menu, second_menu;
};

std::vector<Shortcut> rows(std::initializer_list<Binding> bindings) {
  std::vector<Shortcut> out;
  for (const Binding& b : bindings) {
    Shortcut s{{}, std::string(b.does), std::string(b.menu), std::string(b.second_menu)};
    for (std::string_view k : b.keys) s.Keys.push_back(LinuxLabel(k));
    out.push_back(std::move(s));
  }
  return out;
}

const std::vector<Shortcut>& mapKeys() {
  static const std::vector<Shortcut> r = rows({
      {{"←", "→"}, "Step along the journey", "Previous Step", "Next Step"},
      {{"C"}, "Add comment", "Add Comment", ""},
      {{"⇧1"}, "Zoom to fit", "Zoom to Fit", ""},
      {{"⇧2"}, "Zoom to selection", "Zoom to Selection", ""},
      {{"⌘0"}, "Actual size", "Actual Size", ""},
      {{"⌘+", "⌘\u2212"}, "Zoom in and out", "Zoom In", "Zoom Out"},
      {{"Space"}, "Hold and drag to pan", "", ""},
      {{"⌥-click"}, "Jump to code at pointer", "", ""},
      {{"⌘-click"}, "Select element at pointer", "", ""},
      {{"Esc"}, "Deselect", "", ""},
  });
  return r;
}

const std::vector<Shortcut>& windowKeys() {
  static const std::vector<Shortcut> r = rows({
      {{"⇧⌘P"}, "Command palette", "Command Palette…", ""},
      {{"⌘K"}, "Go to journey, screen, or comment", "Go to…", ""},
      {{"⌘F"}, "Find a journey", "Find…", ""},
      {{"⌥⌘F"}, "Focus filter", "Focus Filter", ""},
      {{"⌘\\"}, "Toggle Map Only", "Map Only", ""},
      {{"⌃⌘S"}, "Show or hide sidebar", "Show Sidebar", ""},
      {{"⌃⌘F"}, "Toggle full screen", "Enter Full Screen", ""},
      {{"⌘O"}, "Open a project", "Open Project…", ""},
      {{"⌘R"}, "Capture", "Capture…", ""},
      {{"⇧⌘R"}, "Record by hand", "Record by Hand…", ""},
      {{"⇧⌘T"}, "Write tasks for open comments", "Write Tasks for Open Comments", ""},
      {{"⌘["}, "Back to previous project", "Back", ""},
  });
  return r;
}

const std::vector<Shortcut>& otherKeys() {
  static const std::vector<Shortcut> r = rows({
      {{"⌘,"}, "Open Settings", "Settings…", ""},
      {{"⇧⌘D"}, "Show the screen on each device", "Show Devices", ""},
  });
  return r;
}

struct Modifier {
  std::string_view glyph, word;
  int bit;
};
// Glyph, the Linux word and the order bit the word is written in.
constexpr std::array<Modifier, 4> kModifiers = {{
    {"⌘", "Ctrl", 1}, {"⌥", "Alt", 2}, {"⇧", "Shift", 4}, {"⌃", "Super", 8},
}};

std::string joined(int mods, std::string_view key) {
  std::string out;
  for (const Modifier& m : kModifiers)
    if (mods & m.bit) out.append(m.word).append("+");
  return out.append(key);
}

std::string_view menuTitle(std::string_view title, std::string& storage) {
  if (title.starts_with("Hide ")) {
    storage = "Show " + std::string(title.substr(5));
    return storage;
  }
  return title;
}

}  // namespace

std::span<const Shortcut> MapKeys() { return mapKeys(); }
std::span<const Shortcut> WindowKeys() { return windowKeys(); }
std::span<const Shortcut> OtherKeys() { return otherKeys(); }

std::string LinuxLabel(std::string_view label) {
  int mods = 0;
  for (bool more = true; more;) {
    more = false;
    for (const Modifier& m : kModifiers)
      if (label.starts_with(m.glyph)) {
        mods |= m.bit;
        label.remove_prefix(m.glyph.size());
        more = true;
      }
  }
  if (mods == 0) return std::string(label);
  std::string key(label);
  if (key == "+") key = "Plus";
  else if (key == "\u2212") key = "Minus";
  else if (key.starts_with("-")) key = key.substr(1);  // "⌥-click": a gesture
  return joined(mods, key);
}

const Shortcut* ShortcutFor(std::string_view menu_title) {
  std::string storage;
  std::string_view title = menuTitle(menu_title, storage);
  if (title.empty()) return nullptr;
  for (std::span<const Shortcut> group : {MapKeys(), WindowKeys(), OtherKeys()})
    for (const Shortcut& s : group)
      if (title == s.Menu || (!s.SecondMenu.empty() && title == s.SecondMenu)) return &s;
  return nullptr;
}

std::string KeyFor(std::string_view menu_title) {
  const Shortcut* s = ShortcutFor(menu_title);
  if (!s || s->Keys.empty()) return "";
  std::string storage;
  std::string_view title = menuTitle(menu_title, storage);
  if (!s->SecondMenu.empty() && title == s->SecondMenu && s->Keys.size() >= 2) return s->Keys[1];
  return s->Keys[0];
}

std::string Accelerator(std::string_view label) {
  // Glyphs first, then the words of a Linux label, in the order met.
  std::vector<std::string_view> parts;
  for (bool more = true; more;) {
    more = false;
    for (const Modifier& m : kModifiers) {
      if (label.starts_with(m.glyph)) {
        parts.push_back(m.word);
        label.remove_prefix(m.glyph.size());
        more = true;
      } else if (label.size() > m.word.size() && label.starts_with(m.word) && label[m.word.size()] == '+') {
        parts.push_back(m.word);
        label.remove_prefix(m.word.size() + 1);
        more = true;
      }
    }
  }
  if (parts.empty() || label.empty()) return "";
  std::string key(label);
  if (key == "+") key = "Plus";
  else if (key == "↩") key = "Enter";
  else if (key == "\u2212" || key == "Minus") key = "-";
  std::string out;
  for (std::string_view p : parts) out.append(p).append("+");
  return out.append(key);
}

}  // namespace tandrel::ui::theme
