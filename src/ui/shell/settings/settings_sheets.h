// The settings folder's pane states in the workspace: the questions asked
// inside the window and the shared session's people.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "app/open/session.h"
#include "ui/canvas/canvas.h"
#include "ui/shell/settings/asks.h"
#include "ui/shell/settings/multiplayer.h"
#include "ui/shell/window/mount.h"
#include "ui/shell/window/workspace.h"

namespace tandrel::ui::shell {

class SettingsSheets final : public Mount {
 public:
  // The pending questions (asks.cpp).
  std::optional<giveAsk> giving;
  std::optional<tasksAsk> ask;
  std::string askPane;
  bool askUp = false;

  // Shared sessions (multiplayer.cpp): the presence sent last, the pane whose
  // canvas had the pointer, the roster last announced, the persons drawn on
  // every canvas (same storage each frame).
  rooms::people::Presence here;
  std::string pointedOn;
  roster seen;
  std::vector<canvas::Person> people;
};

inline SettingsSheets& workspace::settingsSheets() const { return static_cast<SettingsSheets&>(*settingsSheets_); }

}  // namespace tandrel::ui::shell
