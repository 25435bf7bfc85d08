/*
 * Runs the host's menu roles against a real Host with one window. The window's focusable box
 * records the keys that reach it, while a counter stands in for the program's quit handler.
 * Closing comes last, because the edit commands need the window.
 */
#include "ui/fw/sdl/menu_roles.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace tandrel::ui::fw {
namespace {

TEST(HostMenuRoles, EditCommandsReachTheFocusedElementAndQuitAsksTheProgram) {
  setenv("SDL_VIDEODRIVER", "offscreen", 1);
  auto started = Host::Start({.bands = 1});
  ASSERT_TRUE(started) << started.error().Message();
  Host& host = **started;
  std::vector<std::string> keys;
  WindowOptions o;
  o.size = {200, 100};
  auto win = host.Open(o, [&](Ui& ui) {
    Style s;
    s.grow = 1;
    Node& n = ui.Box("field", s);
    n.Focusable();
    n.auto_focus = true;
    n.OnKey([&](const KeyEvent& e) {
      // Only presses are recorded, so a command leaves one entry although it also sends a release.
      // The number is the modifier value: Ctrl+C gives "2+C", Ctrl+Shift+Z gives "3+Z".
      if (e.down) keys.push_back(std::to_string(e.mods) + "+" + e.key);
      return true;
    });
  });
  ASSERT_TRUE(win) << win.error().Message();
  host.Frame();
  int quits = 0;
  host.on_quit_request = [&] { quits++; };
  MenuRoles roles = HostMenuRoles(host);
  struct Case {
    std::string_view command, want;
  };
  const Case cases[] = {{"copy", "2+C"}, {"paste", "2+V"}, {"undo", "2+Z"},
                        {"redo", "3+Z"}, {"selectAll", "2+A"}, {"delete", "0+Delete"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    keys.clear();
    roles.edit(c.command);
    EXPECT_EQ(keys, std::vector<std::string>{std::string(c.want)});
  }
  keys.clear();
  roles.edit("transmogrify");
  EXPECT_TRUE(keys.empty());
  roles.quit();
  EXPECT_EQ(quits, 1);
  roles.close();
  EXPECT_TRUE(host.Windows().empty());
}

}  // namespace
}  // namespace tandrel::ui::fw
