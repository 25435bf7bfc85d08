// The review mount as the window and the map reach it: the comment rows
// the menus offer, the hooks a new canvas takes for its pins and composer,
// and the deletions the map's sidebar asks for. The
// review folder's `ReviewPanes` implements it and is the Mount the
// workspace holds in its review slot; the workspace gives it out as this
// face (`ws.review()`), so nothing below the review folder names its types.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "app/root/project.h"
#include "ui/canvas/types.h"
#include "ui/fw/overlay/menu.h"
#include "ui/fw/ui.h"
#include "ui/shell/window/menus.h"
#include "ui/shell/window/mount.h"
#include "ui/sidebar/data.h"

namespace tandrel::ui::canvas {
class Canvas;
}

namespace tandrel::ui::shell {

class ReviewFace : public Mount {
 public:
  // Each frame, before the panes: the saved comment's notice once the
  // reload holds it, and the link check's outcome once it ended.
  virtual void showSaved(app::Project& p) = 0;
  virtual void followCheck(app::Project& p) = 0;
  // A reset drops what belonged to the project that went.
  virtual void resetReview() = 0;

  // The comment on show: the ticket's (none when hidden), and the one the
  // Comment menu acts on (the focused thread pane's, the ticket's, then any
  // thread pane's). showComment opens a known comment's thread on the map.
  virtual std::string shownThread() const = 0;
  virtual std::string threadOnShow() const = 0;
  virtual bool showComment(const std::string& id) = 0;
  // Shows a comment of the project as the ticket.
  virtual void openTicket(app::Project& p, const std::string& id) = 0;

  // The comment rows the menus offer; id is asked when a row runs. The
  // Check Links command checks every comment's links at HEAD.
  virtual std::vector<Command> commentCommands(std::string_view reason, std::function<std::string()> id,
                                               const MenuState& m) = 0;
  virtual Command dismissCommand(std::string_view reason, std::function<std::string()> id, const MenuState& m) = 0;
  virtual Command commentTypeCommand(std::string_view reason, std::function<std::string()> id,
                                     const MenuState& m) = 0;
  virtual Command giveToCommand(std::string_view reason, std::function<std::string()> id, const MenuState& m) = 0;
  virtual void CheckAtHead() = 0;

  // A canvas's pins: the hooks a new canvas of this pane is made with, its
  // pin popovers, its composer's photos, and a pin's context menu.
  virtual void wirePins(canvas::Options& o, const std::string& pane) = 0;
  virtual canvas::PinBoxes pinBoxes() = 0;
  virtual canvas::ComposerPhotos composerPhotos(const std::string& pane) = 0;
  virtual void pinMenu(app::Project& p, fw::Menu& m, const std::string& pane, canvas::Canvas& cv,
                       const std::string& id) = 0;

  // Deletions the map's sidebar asks for, each confirmed first.
  virtual void askDeleteBoard(app::Project& p, const std::string& id) = 0;
  virtual void askDeleteJourneys(app::Project& p, const sidebar::JourneyPick& pick) = 0;
};

}  // namespace tandrel::ui::shell
