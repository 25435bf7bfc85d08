#include "ui/fw/overlay/menubar.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ui/fw/controls/text_input.h"
#include "ui/fw/overlay/menu.h"
#include "ui/fw/testing/harness.h"

namespace tandrel::ui::fw {
namespace {

using testing::Harness;
using Item = MenuBarItem;

Item Command(std::string label, std::string accel, std::function<void()> click) {
  Item it;
  it.label = std::move(label);
  it.accelerator = std::move(accel);
  it.click = std::move(click);
  return it;
}
Item Role(std::string role) {
  Item it;
  it.role = std::move(role);
  return it;
}
Item Menu(std::string label, std::vector<Item> items, std::string role = {}) {
  Item it;
  it.label = std::move(label);
  it.role = std::move(role);
  it.type = Item::Type::Submenu;
  it.submenu = std::move(items);
  return it;
}
Item Separator() {
  Item it;
  it.type = Item::Type::Separator;
  return it;
}

// A main window: the strip on top, and below it a focused pane whose own
// shortcut test counts Ctrl+K, as a window's per-frame shortcuts do.
struct App {
  MenuBar bar;
  std::vector<std::string> log;
  int window_ctrl_k = 0;
  void View(Ui& ui) {
    Style col;
    col.grow = 1;
    ui.Column("main", col, [&] {
      bar.Strip(ui);
      Style pane;
      pane.grow = 1;
      Node& p = ui.Box("pane", pane);
      p.Focusable();
      p.auto_focus = true;
      p.OnKey([this](const KeyEvent& e) {
        if (e.down && e.mods == kCtrl && (e.key == "K" || e.key == "k")) window_ctrl_k++;
        return false;
      });
    });
  }
  void SetMenus(bool go_to_disabled = false) {
    Item go = Command("Go to…", "CmdOrCtrl+K", [this] { log.push_back("go to"); });
    go.disabled = go_to_disabled;
    go.subtitle = go_to_disabled ? "No project is open" : "";
    Item check = Command("Show Minimap", "Shift+CmdOrCtrl+M", [this] { log.push_back("minimap"); });
    check.type = Item::Type::Check;
    check.checked = true;
    bar.Set({Menu("", {Command("Settings…", "CmdOrCtrl+,", [this] { log.push_back("settings"); }), Separator(),
                       Role("services"), Separator(), Role("hide"), Role("hideOthers"), Role("unhide"), Separator(),
                       Role("quit")},
                  "appMenu"),
             Menu("File", {Command("New Window", "Shift+CmdOrCtrl+N", [this] { log.push_back("new"); }), Role("close")}),
             Menu("Edit", {Role("undo"), Role("redo"), Separator(), Role("copy"), Role("pasteAndMatchStyle"),
                           Role("selectAll")}),
             Menu("View", {go, check, Role("togglefullscreen")}),
             Role("windowMenu"),
             Menu("Help", {Command("Tandrel Help", "", [this] { log.push_back("help"); })}, "help")},
            [this] { log.push_back("redraw"); });
    MenuRoles roles;
    roles.quit = [this] { log.push_back("quit request"); };
    roles.close = [this] { log.push_back("close window"); };
    roles.toggle_full_screen = [this] { log.push_back("full screen"); };
    roles.minimize = [this] { log.push_back("minimize"); };
    roles.zoom = [this] { log.push_back("zoom"); };
    roles.edit = [this](std::string_view c) { log.push_back("edit " + std::string(c)); };
    bar.SetRoles(roles);
  }
};

KeyEvent Press(std::string_view chord, bool repeat = false) {
  KeyEvent e = *ParseChord(chord);
  e.repeat = repeat;
  return e;
}

TEST(MenuBar, AcceleratorsConsumeTheirPressOnceAndRepeatsNever) {
  App app;
  app.SetMenus();
  Harness h([&](Ui& ui) { app.View(ui); });
  h.Step();
  ASSERT_EQ(h.tree().FocusedNode()->key.text(), "pane");
  struct Case {
    std::string_view name;
    std::vector<KeyEvent> keys;
    std::vector<std::string> log;
    int window_ctrl_k;
  };
  const Case cases[] = {
      {"one press fires once, before the window's own test", {Press("Ctrl+K")}, {"go to", "redraw"}, 0},
      {"held: its repeats are consumed and fire nothing",
       {Press("Ctrl+K"), Press("Ctrl+K", true), Press("Ctrl+K", true), Press("Ctrl+K", true)},
       {"go to", "redraw"}, 0},
      {"another modifier set is another key", {Press("Ctrl+Shift+K")}, {}, 0},
      {"a hidden menu's accelerator stays active", {Press("Ctrl+,")}, {"settings", "redraw"}, 0},
      {"a role's own accelerator", {Press("Ctrl+Q")}, {"quit request"}, 0},
      {"the window menu's Minimize", {Press("Ctrl+M")}, {"minimize"}, 0},
      {"an edit role leaves its key to the focused element", {Press("Ctrl+C")}, {}, 0},
      {"a key up is never an accelerator", {[] {
         KeyEvent e = Press("Ctrl+K");
         e.down = false;
         return e;
       }()},
       {}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    app.log.clear();
    app.window_ctrl_k = 0;
    for (const KeyEvent& e : c.keys) h.tree().Key(e);
    h.Step();
    EXPECT_EQ(app.log, c.log);
    EXPECT_EQ(app.window_ctrl_k, c.window_ctrl_k);
  }
  // Disabled, the accelerator is not the menu's: the window's test sees the key.
  app.SetMenus(true);
  app.log.clear();
  h.tree().Key(Press("Ctrl+K"));
  EXPECT_TRUE(app.log.empty());
  EXPECT_EQ(app.window_ctrl_k, 1);
}

// Zoom's Plus and Minus are the keys a person presses for them: "=" with
// Shift or without and the keypad's "+", "-" and the keypad's "-"; each
// press fires its row once and never reaches the window's own keys.
TEST(MenuBar, PlusAndMinusAreTheKeysPressedForThem) {
  MenuBar bar;
  std::vector<std::string> log;
  int reached = 0;
  bar.Set({Menu("View", {Command("Zoom In", "Ctrl+Plus", [&] { log.push_back("in"); }),
                         Command("Zoom Out", "Ctrl+-", [&] { log.push_back("out"); })})},
          {});
  Harness h([&](Ui& ui) {
    ui.Column("main", Style{}, [&] {
      bar.Strip(ui);
      Node& p = ui.Box("pane", Style{});
      p.Focusable();
      p.auto_focus = true;
      p.OnKey([&](const KeyEvent& e) {
        if (e.down) reached++;
        return true;
      });
    });
  });
  h.Step();
  struct Case {
    std::string_view name;
    std::string_view chord;
    std::vector<std::string> log;
  };
  const Case cases[] = {
      {"Ctrl+= zooms in", "Ctrl+=", {"in"}},
      {"Ctrl+Shift+= is Ctrl++", "Ctrl+Shift+=", {"in"}},
      {"a layout's own + key", "Ctrl++", {"in"}},
      {"the keypad's +", "Ctrl+Keypad +", {"in"}},
      {"Ctrl+- zooms out", "Ctrl+-", {"out"}},
      {"the keypad's -", "Ctrl+Keypad -", {"out"}},
      {"without Ctrl = is no accelerator", "=", {}},
      {"Ctrl+Alt+= is another key", "Ctrl+Alt+=", {}},
      {"Ctrl+Shift+- is another key", "Ctrl+Shift+-", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    log.clear();
    reached = 0;
    KeyEvent e;
    // "Keypad +" holds the separator: its modifiers are given whole.
    if (c.chord.starts_with("Ctrl+Keypad")) {
      e.mods = kCtrl;
      e.key = std::string(c.chord.substr(5));
    } else {
      e = Press(c.chord);
    }
    h.tree().Key(e);
    h.Step();
    EXPECT_EQ(log, c.log);
    EXPECT_EQ(reached, c.log.empty() ? 1 : 0) << "the window's keys see only what no row took";
  }
}

// A shortcut of a character key with at most Shift (the canvas's Shift+1)
// would take what is typed into a field: the focused field keeps it, while
// the same key elsewhere and Ctrl shortcuts in the field still fire.
TEST(MenuBar, AFocusedFieldKeepsTheCharactersItIsTyped) {
  MenuBar bar;
  std::vector<std::string> log;
  std::string text;
  bool field = true;
  bar.Set({Menu("View", {Command("Fit All", "Shift+1", [&] { log.push_back("fit"); }),
                         Command("Go to…", "CmdOrCtrl+K", [&] { log.push_back("go to"); })})},
          {});
  Harness h([&](Ui& ui) {
    ui.Column("main", Style{}, [&] {
      bar.Strip(ui);
      if (field) {
        TextInputOptions o;
        o.auto_focus = true;
        TextInput(ui, "filter", &text, o);
      } else {
        Node& p = ui.Box("pane", Style{});
        p.Focusable();
        p.auto_focus = true;
      }
    });
  });
  h.Step();
  h.tree().Key(Press("Shift+1"));
  h.tree().Text("!");
  h.tree().Key(Press("Ctrl+K"));
  h.Step();
  EXPECT_EQ(text, "!");
  EXPECT_EQ(log, std::vector<std::string>{"go to"});

  field = false;
  log.clear();
  h.Step();
  h.tree().Key(Press("Shift+1"));
  h.Step();
  EXPECT_EQ(log, std::vector<std::string>{"fit"});
}

TEST(MenuBar, StripShowsTheMenusButNotTheHiddenRoles) {
  App app;
  app.SetMenus();
  Harness h([&](Ui& ui) { app.View(ui); });
  for (const char* shown : {"fw-menubar-File", "fw-menubar-Edit", "fw-menubar-View", "fw-menubar-Window"})
    EXPECT_TRUE(h.Find(shown)) << shown;
  for (const char* hidden : {"fw-menubar-Tandrel", "fw-menubar-Help", "fw-menubar-"}) EXPECT_FALSE(h.Find(hidden)) << hidden;
  EXPECT_LT(h.Find("fw-menubar-File")->bounds.x, h.Find("fw-menubar-Edit")->bounds.x);

  ASSERT_TRUE(h.Click("fw-menubar-Edit"));
  h.Step(2, 200);
  // Roles take their standard words; hidden ones are left out, and so is the separator they leave twice.
  for (const char* label : {"Undo", "Redo", "Copy", "Select All"}) EXPECT_TRUE(h.Find(label)) << label;
  EXPECT_FALSE(h.Find("Paste and Match Style"));
  auto undo = h.Find("Undo");
  EXPECT_NE(undo->text.find("Ctrl+Z"), std::string::npos);
  ASSERT_TRUE(h.Click("Copy"));
  h.Step();
  EXPECT_EQ(app.log, std::vector<std::string>{"edit copy"});

  ASSERT_TRUE(h.Click("fw-menubar-View"));
  h.Step(2, 200);
  auto go = h.Find("Go to…");
  ASSERT_TRUE(go);
  EXPECT_NE(go->text.find("Ctrl+K"), std::string::npos);
  EXPECT_EQ(h.Find("Show Minimap")->role, fw::Role::Toggle);
  ASSERT_TRUE(h.Click("fw-menubar-Window"));  // a press on another menu's title moves there
  h.Step(2, 200);
  EXPECT_FALSE(h.Find("Go to…"));
  ASSERT_TRUE(h.Find("Minimize"));
  // The pointer moving onto another title while a menu is open opens that one.
  h.tree().Pointer({PointerEvent::Move, h.Find("fw-menubar-Edit")->bounds.Center()});
  h.Step(3, 200);
  EXPECT_FALSE(h.Find("Minimize"));
  ASSERT_TRUE(h.Find("Undo"));
  h.tree().Pointer({PointerEvent::Move, h.Find("fw-menubar-Window")->bounds.Center()});
  h.Step(3, 200);
  ASSERT_TRUE(h.Click("Zoom"));
  h.Step(2, 200);
  EXPECT_EQ(app.log.back(), "zoom");
  // Left and Right walk the titles, round from the last to the first.
  ASSERT_TRUE(h.Click("fw-menubar-File"));
  h.Step(2, 200);
  ASSERT_TRUE(h.Find("New Window"));
  struct Walk {
    const char* key;
    const char* shows;
  };
  for (const Walk& w : {Walk{"Right", "Undo"}, Walk{"Right", "Go to…"}, Walk{"Right", "Minimize"},
                        Walk{"Right", "New Window"}, Walk{"Left", "Minimize"}}) {
    SCOPED_TRACE(w.key);
    ASSERT_TRUE(h.Key(w.key));
    h.Step(2, 200);
    EXPECT_TRUE(h.Find(w.shows));
  }
  ASSERT_TRUE(h.Key("Escape"));
  h.Step(2, 200);
  // However it went from menu to menu, the focus is back on the pane.
  ASSERT_TRUE(h.tree().FocusedNode());
  EXPECT_EQ(h.tree().FocusedNode()->key.text(), "pane");
}

// A key the view takes itself (no modifier, so no accelerator) is shown
// beside its item; pressed, it reaches the view, never the menu.
TEST(MenuBar, AKeyWithoutAModifierIsShownAndLeftToTheView) {
  App app;
  Item next = Command("Next Step", "", [&app] { app.log.push_back("next"); });
  next.shown_key = "→";
  app.bar.Set({Menu("View", {next, Command("Go to…", "CmdOrCtrl+K", [&app] { app.log.push_back("go to"); })})});
  int rights = 0;
  Harness h([&](Ui& ui) {
    app.View(ui);
    ui.FilterKeys([&](const KeyEvent& e) { return e.down && e.key == "Right" && ++rights > 0; });
  });
  ASSERT_TRUE(h.Click("fw-menubar-View"));
  h.Step(2, 200);
  const auto row = h.Find("Next Step");
  ASSERT_TRUE(row);
  EXPECT_NE(row->text.find("→"), std::string::npos) << row->text;
  ASSERT_TRUE(h.Key("Escape"));
  h.Step(2, 200);
  ASSERT_TRUE(h.Key("Right"));
  EXPECT_EQ(rights, 1);
  EXPECT_TRUE(app.log.empty());
}

TEST(MenuBar, ClickRunsTheActionThenTheAfterClickAndTheMenuIsReplacedWhole) {
  App app;
  app.SetMenus();
  Harness h([&](Ui& ui) { app.View(ui); });
  ASSERT_TRUE(h.Click("fw-menubar-View"));
  h.Step(2, 200);
  ASSERT_TRUE(h.Click("Go to…"));
  EXPECT_EQ(app.log, (std::vector<std::string>{"go to", "redraw"}));

  // A disabled command shows its reason under it and does nothing.
  app.SetMenus(true);
  app.log.clear();
  ASSERT_TRUE(h.Click("fw-menubar-View"));
  h.Step(2, 200);
  auto go = h.Find("Go to…");
  ASSERT_TRUE(go);
  EXPECT_FALSE(go->enabled);
  EXPECT_EQ(go->description, "No project is open");
  ASSERT_TRUE(h.Click("Go to…"));
  h.Step();
  EXPECT_TRUE(app.log.empty());
  // Closed, the menu gives the focus back to the pane it was opened over.
  ASSERT_TRUE(h.Key("Escape"));
  h.Step(2, 200);
  EXPECT_FALSE(h.Find("Go to…"));
  ASSERT_TRUE(h.tree().FocusedNode());
  EXPECT_EQ(h.tree().FocusedNode()->key.text(), "pane");

  // Replaced by a menu without View: its menu and title go, the rest is the new one's.
  app.bar.Set({Menu("File", {Command("Open…", "CmdOrCtrl+O", [&] { app.log.push_back("open"); })})});
  h.Step(2, 200);
  EXPECT_FALSE(h.Find("fw-menubar-View"));
  EXPECT_FALSE(h.Find("Go to…"));
  h.tree().Key(Press("Ctrl+K"));
  h.tree().Key(Press("Ctrl+O"));
  EXPECT_EQ(app.log, std::vector<std::string>{"open"});
  EXPECT_EQ(app.window_ctrl_k, 1);
}

// A reason that holds a whole folder path wraps under its row: the menu
// keeps its width on a wide window.
TEST(MenuBar, ALongReasonWrapsAndTheMenuStaysNarrow) {
  App app;
  const std::string why =
      "Capture is set up in /home/ana/.local/share/tandrel/projects/4dd8c9b87d442fb3d511196ded0271b4d3ef0c93/"
      "worktrees/tandrel-set-up-capture/.tandrel, not committed to the branch tandrel/set-up-capture yet.";
  Item explore = Command("Explore New Screens With Agent…", "", [] {});
  explore.disabled = true;
  explore.subtitle = why;
  app.bar.Set({Menu("Capture", {Command("Capture", "CmdOrCtrl+R", [] {}), explore})});
  Harness h([&](Ui& ui) { app.View(ui); }, {1800, 700});
  ASSERT_TRUE(h.Click("fw-menubar-Capture"));
  h.Step(2, 200);
  auto row = h.Find("Explore New Screens With Agent…");
  ASSERT_TRUE(row);
  EXPECT_EQ(row->description, why);
  EXPECT_LT(row->bounds.w, 480) << row->bounds.w;
  // Its lines are drawn, not cut to one or a few (a thousand points of words at 11 pt).
  const auto note = h.FindText(why);
  ASSERT_TRUE(note);
  EXPECT_LE(note->bounds.w, 320);
  EXPECT_GE(note->bounds.h, 4 * 11.f) << note->bounds.h;
}

// A row two submenus down runs when clicked, as a row of the menu itself does.
TEST(MenuBar, ARowInASubmenusSubmenuRunsOnAClick) {
  App app;
  app.bar.Set({Menu("View", {Command("Zoom In", "", [&] { app.log.push_back("zoom"); }),
                             Menu("Panes", {Command("Map", "", [&] { app.log.push_back("map"); }),
                                            Menu("Open in New Pane",
                                                 {Command("Journey", "", [&] { app.log.push_back("journey"); }),
                                                  Command("Screen", "", [&] { app.log.push_back("screen"); })})})})},
              [&] { app.log.push_back("redraw"); });
  Harness h([&](Ui& ui) { app.View(ui); });
  ASSERT_TRUE(h.Click("fw-menubar-View"));
  h.Step(2, 200);
  ASSERT_TRUE(h.Click("Panes"));
  h.Step(2, 200);
  ASSERT_TRUE(h.Click("Open in New Pane"));
  h.Step(2, 200);
  ASSERT_TRUE(h.Click("Screen"));
  h.Step(2, 200);
  EXPECT_EQ(app.log, (std::vector<std::string>{"screen", "redraw"}));
  EXPECT_FALSE(h.Find("Screen"));
}

// Right on a submenu goes into it, however it opened: by the pointer resting
// on its row, or by the keys; Return then runs its first row, and the menu
// to the right never opens.
TEST(MenuBar, RightGoesIntoAnOpenSubmenu) {
  for (const bool hovered : {true, false}) {
    SCOPED_TRACE(hovered ? "opened by the pointer" : "opened by the keys");
    App app;
    app.bar.Set({Menu("View", {Command("Zoom In", "", [&] { app.log.push_back("zoom"); }),
                               Menu("Customize View", {Command("Toolbar", "", [&] { app.log.push_back("toolbar"); }),
                                                       Command("Status Bar", "", [] {})})}),
                 Menu("Window", {Command("Minimize", "", [&] { app.log.push_back("minimize"); })})});
    Harness h([&](Ui& ui) { app.View(ui); });
    ASSERT_TRUE(h.Click("fw-menubar-View"));
    h.Step(2, 200);
    if (hovered) {
      h.tree().Pointer({PointerEvent::Move, h.Find("Customize View")->bounds.Center()});
      h.Step(3, 200);
    } else {
      for (std::string_view k : {"Down", "Down", "Right"}) {
        ASSERT_TRUE(h.Key(k));
        h.Step(2, 200);
      }
    }
    ASSERT_TRUE(h.Find("Toolbar")) << "the submenu is open";
    ASSERT_TRUE(h.Key("Right"));
    h.Step(2, 200);
    EXPECT_FALSE(h.Find("Minimize")) << "Right stays in the View menu";
    ASSERT_TRUE(h.Key("Enter"));
    h.Step(2, 200);
    EXPECT_EQ(app.log, std::vector<std::string>{"toolbar"});
  }
}

TEST(MenuBar, AnActionMayReplaceTheMenuItCameFrom) {
  MenuBar bar;
  int opened = 0;
  std::function<void()> set = [&] {
    bar.Set({Menu("File", {Command("Open…", "CmdOrCtrl+O", [&] {
                 opened++;
                 set();  // the action installs a new menu, as a rebuild after it does
               })}),
             Command("Sync", "", [&] { opened += 10; })});
  };
  set();
  Harness h([&](Ui& ui) { bar.Strip(ui); });
  ASSERT_TRUE(h.Click("fw-menubar-File"));
  h.Step(2, 200);
  ASSERT_TRUE(h.Click("Open…"));
  EXPECT_EQ(opened, 1);
  h.tree().Key(Press("Ctrl+O"));
  EXPECT_EQ(opened, 2);
  ASSERT_TRUE(h.Click("fw-menubar-Sync"));  // a title without a menu acts at once
  EXPECT_EQ(opened, 12);
}

// Escape closes the open menus one level at a time, the deepest first,
// however they were opened: with clicks (the pointer left resting on the
// row it clicked) or with the keys. The last press gives the focus back.
TEST(MenuBar, EscapeClosesOneLevelAtATime) {
  struct Case {
    std::string_view name;
    int depth;  // menus open: View, Customize View, Appearance
    bool keys;
  };
  const Case cases[] = {
      {"View, clicked", 1, false},
      {"View > Customize View, clicked", 2, false},
      {"View > Customize View > Appearance, clicked", 3, false},
      {"View > Customize View, by the keys", 2, true},
      {"View > Customize View > Appearance, by the keys", 3, true},
  };
  // The menu shown deepest: each is told by one of its rows.
  const std::pair<const char*, const char*> kMenus[] = {
      {"Light", "Appearance"}, {"Toolbar", "Customize View"}, {"Zoom In", "View"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    App app;
    app.bar.Set({Menu("View", {Command("Zoom In", "", [] {}),
                               Menu("Customize View", {Command("Toolbar", "", [] {}),
                                                       Command("Status Bar", "", [] {}),
                                                       Menu("Appearance", {Command("Light", "", [] {}),
                                                                           Command("Dark", "", [] {})})})})});
    Harness h([&](Ui& ui) { app.View(ui); });
    auto open = [&]() -> std::string {
      for (const auto& [row, menu] : kMenus)
        if (h.Find(row)) return menu;
      return "";
    };
    ASSERT_TRUE(h.Click("fw-menubar-View"));
    h.Step(2, 200);
    const std::vector<std::vector<std::string_view>> steps =
        c.keys ? std::vector<std::vector<std::string_view>>{{"Down", "Down", "Right"}, {"Down", "Down", "Down", "Right"}}
               : std::vector<std::vector<std::string_view>>{{"Customize View"}, {"Appearance"}};
    for (int level = 1; level < c.depth; ++level)
      for (std::string_view step : steps[level - 1]) {
        ASSERT_TRUE(c.keys ? h.Key(step) : h.Click(step)) << step;
        h.Step(2, 200);
      }
    std::vector<std::string> seen{open()};
    for (int press = 0; press < c.depth; ++press) {
      ASSERT_TRUE(h.Key("Escape"));
      h.Step(2, 200);
      seen.push_back(open());
    }
    const std::vector<std::string> all{"Appearance", "Customize View", "View", ""};
    EXPECT_EQ(seen, std::vector<std::string>(all.end() - c.depth - 1, all.end()));
    ASSERT_TRUE(h.tree().FocusedNode());
    EXPECT_EQ(h.tree().FocusedNode()->key.text(), "pane");
  }
}

TEST(MenuBar, ItemWordsAndAccelerators) {
  struct Case {
    Item item;
    std::string label, accelerator;
    bool hidden;
  };
  const Case cases[] = {
      {Role("quit"), "Quit", "CmdOrCtrl+Q", false},
      {Role("close"), "Close Window", "CmdOrCtrl+W", false},
      {Role("help"), "Help", "", true},
      {Role("pasteAndMatchStyle"), "Paste and Match Style", "", true},
      {[] {
         Item it = Role("togglefullscreen");
         it.label = "Enter Full Screen";
         it.accelerator = "Ctrl+Super+F";
         return it;
       }(),
       "Enter Full Screen", "Ctrl+Super+F", false},
      {Command("Go to…", "", {}), "Go to…", "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(MenuBar::LabelOf(c.item), c.label);
    EXPECT_EQ(MenuBar::AcceleratorOf(c.item), c.accelerator);
    EXPECT_EQ(MenuBar::Hidden(c.item), c.hidden);
  }
}

}  // namespace
}  // namespace tandrel::ui::fw
