// The plan mount as the window and the mounts below it see it.
//
// The plan pane, the board panes, the Tasks pane, giving work to agents,
// task files and the session panes are drawn and run by the plan folder
// (plan/plan_panes.h, `PlanPanes`); the window's frame, its commands and
// menus, and the map, review and settings panes reach them only through this
// face, so the plan folder stays above them. The workspace gives it out
// (`workspace::plan`); the plan mount implements it.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "app/review/board_edits.h"
#include "ui/comments/panel.h"
#include "ui/fw/ui.h"
#include "ui/shell/window/menus.h"
#include "ui/shell/window/mount.h"
#include "ui/shell/window/tiling.h"
#include "ui/sidebar/data.h"

namespace tandrel::app {
struct GiveQuestion;
}
namespace tandrel::ui::canvas {
class Canvas;
}

namespace tandrel::ui::shell {

// The board pane the Board commands act on: the focused one, else the
// first on show that has its canvas; found is false without one.
struct boardFound {
  std::string pane;
  canvas::Canvas* cv = nullptr;
  std::string board;
  bool found = false;
};

class PlanFace : public Mount {
 public:
  // ---- A project change: the plan's memo goes, and the Tasks pane's side,
  // the board rename and the session panes belong to the project that went.
  virtual void dropPlan() = 0;
  virtual void resetPlan() = 0;

  // ---- The plan pane: opening it, the window's Plan button, the pane
  // menu's items about its open epic, and a canvas menu's note on a screen.
  virtual void openPlan() = 0;
  // The Plan pane as it opens, over the whole tree.
  virtual paneSpec planPane() const = 0;
  virtual void planButton(fw::Ui& ui, app::Project& p) = 0;
  virtual void subjectItems(fw::Menu& m, const std::string& id) = 0;
  virtual void remarkItem(app::Project& p, fw::Menu& m, const std::string& frameId) = 0;
  // Gives a new epic's cards once the project shows them written.
  virtual void giveWhenRead(app::Project& p) = 0;

  // ---- Board panes: opening one, the sidebar's board rows, the board on
  // show and the pane the Board commands act on, the board prompt (asked,
  // drawn, settled before a frame is built, dropped with the other
  // questions) and a board's rename.
  virtual void openBoard(const std::string& id) = 0;
  virtual std::vector<sidebar::Board> boardsOf(app::Project& p) = 0;
  virtual std::string boardShown() const = 0;
  virtual boardFound boardPane() const = 0;
  virtual bool boardPrompted() const = 0;
  virtual void boardPromptView(fw::Ui& ui, app::Project& p, float width) = 0;
  virtual void settleBoardFields(app::Project& p) = 0;
  virtual void dropBoardPrompt() = 0;
  virtual void askNewBoard(app::Project& p) = 0;
  virtual void askRename(app::Project& p, const std::string& board_id) = 0;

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

  // ---- The Tasks pane: opening it, narrowing it to a comment mark's
  // comments, and the window's Tasks button.
  virtual void openTasks() = 0;
  virtual void narrowTasks(const sidebar::Scope& scope) = 0;
  virtual void tasksButton(fw::Ui& ui, app::Project& p) = 0;
  // The version of what the Tasks and Plan buttons show, for the window's
  // kept strip of buttons.
  virtual uint64_t buttonsVersion(app::Project& p) = 0;

  // ---- Giving cards to agents: the agents offered (with the last used),
  // a thread panel kept in step with the agents and sessions, giving or
  // adding to a session (the words to say, empty when there are none),
  // starting an asked give and the give question's view.
  virtual std::pair<std::vector<comments::Agent>, std::string> taskAgents() = 0;
  virtual void followAgents(app::Project& p, comments::Panel& panel) = 0;
  virtual std::string giveCards(app::Project& p, const std::vector<std::string>& ids,
                                const std::string& agent) = 0;
  virtual std::string addToSession(app::Project& p, const std::vector<std::string>& ids,
                                   const std::string& run) = 0;
  virtual void startGive(app::Project& p, const app::GiveQuestion& q) = 0;
  virtual void giveAskView(fw::Ui& ui, app::Project& p, float w) = 0;

  // ---- Task files: writing tasks (asking first until they are agreed), showing
  // a file in its folder, showing an earlier version by name, and the
  // question's view.
  virtual void writeTasks(app::Project& p, const std::vector<std::string>& ids) = 0;
  virtual void reveal(const std::string& path) = 0;
  virtual void revealEarlier(app::Project& p, const std::string& id, const std::string& name) = 0;
  virtual void askView(fw::Ui& ui, app::Project& p, float w) = 0;

  // ---- Session panes: showing a run's session, and a closed pane's state
  // going with it.
  virtual void showSession(app::Project& p, const std::string& id) = 0;
  virtual void forgetSession(const std::string& pane) = 0;
};

}  // namespace tandrel::ui::shell
