// The plan mount as the window and the mounts below it see it.
//
// The plan pane, the board panes, the Tasks pane, giving work to agents,
// task files and the session panes are drawn and run by the plan folder
// (plan/plan_panes.h, `PlanPanes`); the window's frame, its commands and
// menus, and the map, review and settings panes reach them only through this
// face, so the plan folder stays above them. The workspace gives it out
// (`workspace::plan`); the plan mount implements it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "ui/fw/ui.h"
#include "ui/shell/window/menus.h"
#include "ui/shell/window/mount.h"
#include "ui/shell/window/pane_titles.h"
#include "ui/shell/window/tiling.h"
#include "ui/shell/window/workspace.h"

namespace tandrel::ui::shell {

// The board pane the Board commands act on: the focused one, else the
// only one on show; found is false without one.
struct boardFound {
  std::string pane;
  canvas::Canvas* cv = nullptr;
  std::string board;
  bool found = false;
};

class PlanFace : public Mount {
 public:
  // ---- Board panes: opening one, the sidebar's board rows, the board on
  // show and the pane the Board commands act on, its title and header, its
  // tools bar, the board prompt (asked, drawn, settled before a frame is
  // built, dropped with the other questions) and a board's rename.
  virtual void openBoard(const std::string& id) = 0;
  virtual std::vector<sidebar::Board> boardsOf(app::Project& p) = 0;
  virtual std::string boardShown() const = 0;
  virtual boardFound boardPane() const = 0;
  virtual paneTitleWords boardTitle(app::Project& p, const paneSpec& s) = 0;
  virtual void boardHeader(fw::Ui& ui, app::Project& p, fw::Node& header, fw::Node* title,
                           const paneSpec& s) = 0;
  virtual void boardBar(fw::Ui& ui, app::Project& p, const std::string& pane,
                        canvas::Canvas& cv) = 0;
  virtual bool boardPrompted() const = 0;
  virtual void boardPromptView(fw::Ui& ui, app::Project& p, float width) = 0;
  virtual void settleBoardFields(app::Project& p) = 0;
  virtual void dropBoardPrompt() = 0;
  virtual void askNewBoard(app::Project& p) = 0;
  virtual void askRename(app::Project& p, const std::string& board_id) = 0;
  virtual bool boardRenaming(const std::string& board) const = 0;

  // ---- On a board's canvas: the Board menu's rows, the canvas menus' board
  // items, a dragged item's new place and editing a note in place.
  virtual std::vector<Command> boardCommands(const std::string& base, const MenuState& m) = 0;
  virtual std::vector<app::ScreenShown> screensChosen(app::Project& p) const = 0;
  virtual std::string noteChosen(app::Project& p) = 0;
  virtual bool boardMenu(app::Project& p, fw::Menu& m, const std::string& pane, canvas::Canvas& cv,
                         const std::string& clicked, double x, double y) = 0;
  virtual void addToBoardMenu(app::Project& p, fw::Menu& m, const std::string& pane,
                              canvas::Canvas& cv, const std::string& clicked) = 0;
  virtual void boardMoved(const std::string& pane, const std::string& item, double x, double y) = 0;
  virtual bool editNoteIn(const std::string& pane, canvas::Canvas& cv, const std::string& item) = 0;
};

inline PlanFace& workspace::plan() const { return static_cast<PlanFace&>(*planPanes_); }

}  // namespace tandrel::ui::shell
