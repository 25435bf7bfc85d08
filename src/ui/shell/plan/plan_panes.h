// The plan folder's pane states in the workspace: the boards, the plan pane, the tasks pane, the
// session pane and giving work to agents.
#pragma once

#include <map>
#include <memory>
#include <string>

#include "ui/shell/plan/board.h"
#include "ui/shell/plan/plan_pane.h"
#include "ui/shell/plan/session_pane.h"
#include "ui/shell/plan/tasks_pane.h"
#include "ui/shell/window/mount.h"
#include "ui/shell/window/workspace.h"

namespace tandrel::ui::shell {

class PlanPanes final : public Mount {
 public:
  // The Tasks pane (tasks_pane.cpp, give.cpp, task_files.cpp).
  tasksSide tasks;
  // The session panes (session_pane.cpp).
  std::map<std::string, sessionPane> sessions;  // by pane id
  // The board panes' prompt, rename and layouts (board.cpp, board_bar.cpp,
  // board_rename.cpp, board_menu.cpp, board_note.cpp, board_tidy.cpp).
  boardState board;
  // The plan button's count of epics waiting for input. The plan pane's side
  // goes with the pane, so while it is closed the count keeps a memo of its own.
  std::unique_ptr<planSide> planCount;
};

inline PlanPanes& workspace::planPanes() const { return static_cast<PlanPanes&>(*planPanes_); }

}  // namespace tandrel::ui::shell
