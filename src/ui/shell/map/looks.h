// Device looks on the shell's side: the look facts of a selection, the
// five look rows and their submenus of offered looks, the notice with Undo,
// and the capture actions of a card drawn where a screen has no capture in
// the asked look. The looks themselves belong to the project. UI thread.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "app/capture/capture_look.h"
#include "app/map/looks.h"
#include "app/root/project.h"
#include "ui/canvas/canvas.h"
#include "ui/fw/overlay/menu.h"
#include "ui/shell/window/menus.h"

namespace tandrel::ui::shell {

class workspace;

// Why a capture cannot start now, or empty.
std::string captureBlocked(const app::Project& p);

// The looks' menus and changes as the window offers them: the look facts of
// a frame, look changes with their notice and Undo, the context rows, the
// capture actions of a card drawn where a screen was not captured in the
// asked look, and the View menu's five look rows.
class LookMenus {
 public:
  explicit LookMenus(workspace& ws) : ws(ws) {}
  workspace& ws;

  MenuState lookFacts(app::Project& p, const std::string& board, const app::MapFrame& f) const;
  void showMapAs(app::Project& p, const app::Look& look);
  void changeLooks(app::Project& p, const std::string& words, const std::function<void(app::Project&)>& apply);
  void undoLooks(app::Project& p);
  std::vector<Command> lookMenuRows(app::Project& p, const std::string& board, const app::MapFrame& f);
  void lookMenu(app::Project& p, fw::Menu& menu, const std::string& board, const app::MapFrame& f);
  void lookCardMenu(app::Project& p, fw::Menu& menu, const std::string& board, const app::MapFrame& f);
  std::vector<canvas::FrameAction> lookCardActions(app::Project& p, const app::MapFrame& f);
  // Prepares a quick capture of one look: set by the capture mount, a floor above.
  std::function<void(const app::LookCapture&)> quickCapture;
  // The five look rows and a submenu of offered looks.
  std::vector<Command> lookCommands(std::string_view reason, const MenuState& m);
  std::vector<Command> lookChoices(const app::Look& current, std::string_view default_title, std::string_view why,
                                   std::function<void(app::Project&, const app::Look&)> choose);
  std::vector<Command> lookChoicesFrom(const std::vector<app::OfferedLook>& offered, const app::Look& current,
                                       std::string_view default_title, std::string_view why,
                                       std::function<void(app::Project&, const app::Look&)> choose);
};

}  // namespace tandrel::ui::shell
