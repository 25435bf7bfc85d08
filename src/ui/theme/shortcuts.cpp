// The shortcut table as data, and the label and accelerator rules over it.
#include "ui/theme/shortcuts.h"

#include <array>

namespace tandrel::ui::theme {
namespace {

// A row as bound: key labels, words, menu titles.
struct Binding {
  // These views point at the string literals in the tables below. The rows function copies them
  // into owning strings, so a Binding need not outlive that call.
  std::vector<std::string_view> keys;
  std::string_view does, menu, second_menu;
};

// Turns the literal tables into owning rows, keeping their order. That order is the one the groups
// are shown in and the one callers index by.
std::vector<Shortcut> rows(std::initializer_list<Binding> bindings) {
  std::vector<Shortcut> out;
  for (const Binding& b : bindings) {
    Shortcut s{{}, std::string(b.does), std::string(b.menu), std::string(b.second_menu)};
    // Built in place because std::string has no implicit conversion from a string_view, so
    // push_back(k) would not compile.
    for (std::string_view k : b.keys) s.Keys.emplace_back(k);
    out.push_back(std::move(s));
  }
  return out;
}

// The vector is built on the first call and then kept unchanged for the life of the program. The
// spans and row pointers given out over it therefore stay valid.
const std::vector<Shortcut>& mapKeys() {
  static const std::vector<Shortcut> r = rows({
      {{"←", "→"}, "Step along the journey", "Previous Step", "Next Step"},
      {{"C"}, "Add comment", "Add Comment", ""},
      {{"Shift+1"}, "Zoom to fit", "Zoom to Fit", ""},
      {{"Shift+2"}, "Zoom to selection", "Zoom to Selection", ""},
      {{"Ctrl+0"}, "Actual size", "Actual Size", ""},
      {{"Ctrl+Plus", "Ctrl+Minus"}, "Zoom in and out", "Zoom In", "Zoom Out"},
      {{"Space"}, "Hold and drag to pan", "", ""},
      {{"Alt+click"}, "Jump to code at pointer", "", ""},
      {{"Ctrl+click"}, "Select element at pointer", "", ""},
      {{"Esc"}, "Deselect", "", ""},
  });
  return r;
}

const std::vector<Shortcut>& windowKeys() {
  static const std::vector<Shortcut> r = rows({
      {{"Ctrl+Shift+P"}, "Command palette", "Command Palette…", ""},
      {{"Ctrl+K"}, "Go to journey, screen, or comment", "Go to…", ""},
      {{"Ctrl+F"}, "Find a journey", "Find…", ""},
      {{"Ctrl+Alt+F"}, "Focus filter", "Focus Filter", ""},
      {{"Ctrl+\\"}, "Toggle Map Only", "Map Only", ""},
      {{"Ctrl+S"}, "Show or hide sidebar", "Show Sidebar", ""},
      {{"Ctrl+Super+F"}, "Toggle full screen", "Enter Full Screen", ""},
      {{"Ctrl+O"}, "Open a project", "Open Project…", ""},
      {{"Ctrl+R"}, "Capture", "Capture…", ""},
      {{"Ctrl+Shift+R"}, "Record by hand", "Record by Hand…", ""},
      {{"Ctrl+Shift+T"}, "Write tasks for open comments", "Write Tasks for Open Comments", ""},
      {{"Ctrl+["}, "Back to previous project", "Back", ""},
  });
  return r;
}

const std::vector<Shortcut>& otherKeys() {
  static const std::vector<Shortcut> r = rows({
      {{"Ctrl+,"}, "Open Settings", "Settings…", ""},
      {{"Ctrl+Shift+D"}, "Show the screen on each device", "Show Devices", ""},
  });
  return r;
}

// The modifier words a label may start with, each followed by "+".
constexpr std::array<std::string_view, 4> kModifiers = {"Ctrl", "Alt", "Shift", "Super"};

// The result views either the caller's title or storage, so both must outlive it. "Hide Sidebar"
// becomes "Show Sidebar", so one row serves a command whose title flips with its state.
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

const Shortcut* ShortcutFor(std::string_view menu_title) {
  std::string storage;
  std::string_view title = menuTitle(menu_title, storage);
  // Gesture rows such as "Space" have an empty Menu, so without this an empty title would match
  // the first of them.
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
  // The title is rewritten again because ShortcutFor returns the row but not which of its two
  // titles matched. "Zoom Out" is the second title of its row and takes Keys[1], "Ctrl+Minus";
  // "Zoom In" takes Keys[0].
  std::string_view title = menuTitle(menu_title, storage);
  if (!s->SecondMenu.empty() && title == s->SecondMenu && s->Keys.size() >= 2) return s->Keys[1];
  return s->Keys[0];
}

std::string Accelerator(std::string_view label) {
  std::vector<std::string_view> parts;
  // Passes repeat until one strips nothing, so modifiers may come in any order: "Shift+Ctrl+P"
  // loses Shift in the first pass and Ctrl in the second. They are written back in the order they
  // were found.
  for (bool more = true; more;) {
    more = false;
    for (std::string_view m : kModifiers)
      if (label.size() > m.size() && label.starts_with(m) && label[m.size()] == '+') {
        parts.push_back(m);
        label.remove_prefix(m.size() + 1);
        more = true;
      }
  }
  // "C" has no modifier, and "Ctrl+" has nothing left after it; neither makes an accelerator.
  if (parts.empty() || label.empty()) return "";
  std::string key(label);
  if (key == "Minus") key = "-";
  std::string out;
  for (std::string_view p : parts) out.append(p).append("+");
  return out.append(key);
}

}  // namespace tandrel::ui::theme
