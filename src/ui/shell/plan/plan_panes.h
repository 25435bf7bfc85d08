// The plan mount: the plan pane, the board panes, the Tasks pane, giving
// work to agents, task files and the session panes, with the states they
// keep in the workspace. The window and the mounts below this one reach it
// through `PlanFace` (window/plan_face.h).
#pragma once

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ui/shell/plan/board.h"
#include "ui/shell/plan/plan_pane.h"
#include "ui/shell/plan/session_pane.h"
#include "ui/shell/plan/tasks_pane.h"
#include "ui/shell/window/plan_face.h"
#include "ui/shell/window/workspace.h"

namespace tandrel::ui::shell {

class PlanPanes final : public PlanFace {
 public:
  explicit PlanPanes(workspace& w) : ws(w) {}

  // The workspace the panes are drawn in.
  workspace& ws;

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

  // ---- Board panes (board.cpp): the board a page shows, opening one, its
  // title, the sidebar's rows, the board pane the commands act on, a dragged
  // item's place, tidying, and the board prompt and rename carried out.
  const app::BoardPage* boardOf(app::Project& p, std::string_view id) const;
  void openBoard(const std::string& id) override;
  paneTitleWords boardTitle(app::Project& p, const paneSpec& s) override;
  std::vector<sidebar::Board> boardsOf(app::Project& p) override;
  std::vector<std::string> shownPanes() const;
  std::string boardShown() const override;
  boardFound boardPane() const override;
  void boardMoved(const std::string& pane, const std::string& item, double x, double y) override;
  void tidy(app::Project& p, const std::string& board_id, const std::vector<std::string>& ids,
            const std::string& layout);
  // The board prompt is dropped with the other questions; a header shows a
  // rename field while its board is renamed.
  void dropBoardPrompt() override;
  void askBoard(boardPrompt pr);
  void askPrompt(app::Project& p, promptKind kind, std::string id, std::vector<std::string> items,
                 std::vector<app::ScreenShown> screens, std::string text);
  void askRenameEpic(app::Project& p, const std::string& epic);
  void askRenameColumn(app::Project& p, const std::string& column);
  void askRename(app::Project& p, const std::string& board_id) override;
  void askNewBoard(app::Project& p) override;
  void answerBoard(app::Project& p);
  void endRename(app::Project& p, bool commit);
  // A field's handler ends its prompt or rename through these; the frame
  // after applies the ending (settleBoardFields) before anything is built.
  void endPromptLater(fieldEnd how);
  void endRenameLater(fieldEnd how);
  void settleBoardFields(app::Project& p) override;
  // A board prompt is asked; this board is being renamed in its header.
  bool boardPrompted() const override;
  bool boardRenaming(const std::string& board) const override;

  // ---- The Board tools bar and the prompt's card (board_bar.cpp), the
  // header's rename (board_rename.cpp) and the Tidy menu's rows
  // (board_tidy.cpp).
  fw::Node& boardButton(fw::Ui& ui, std::string_view key, std::string_view icon,
                        std::string_view label, std::string_view why, bool chevron);
  fw::Node& boardTool(fw::Ui& ui, std::string_view key, std::string_view icon,
                      std::string_view label, std::string_view why, bool chevron);
  void boardBar(fw::Ui& ui, app::Project& p, const std::string& pane, canvas::Canvas& cv) override;
  void boardPromptView(fw::Ui& ui, app::Project& p, float width) override;
  void boardHeader(fw::Ui& ui, app::Project& p, fw::Node& header, fw::Node* title,
                   const paneSpec& s) override;
  fw::MenuItem& tidyItem(fw::Menu& m, std::string_view title, std::string_view layout,
                         bool current);

  // ---- Notes (board_note.cpp) and the Board menu and the canvas menus'
  // board items (board_menu.cpp).
  std::shared_ptr<const app::Map> mapOfCanvas(app::Project& p, const canvas::Canvas& cv) const;
  void askNote(app::Project& p, canvas::Canvas& cv, const std::string& board_id);
  void writeNote(app::Project& p, canvas::Canvas& cv, const std::string& board_id, double x,
                 double y);
  void editNote(app::Project& p, canvas::Canvas& cv, const std::string& board_id,
                const std::string& item, const std::string& current);
  bool editNoteIn(const std::string& pane, canvas::Canvas& cv, const std::string& item) override;
  std::string noteChosen(app::Project& p) override;
  std::vector<app::ScreenShown> screensShown(app::Project& p,
                                             const std::shared_ptr<const app::Map>& m,
                                             const std::vector<std::string>& ids) const;
  std::vector<app::ScreenShown> screensChosen(app::Project& p) const override;
  std::vector<app::ScreenShown> screensToBoard(app::Project& p, const std::string& pane,
                                               canvas::Canvas& cv,
                                               const std::string& clicked) const;
  void addScreensToBoard(app::Project& p, const std::string& board_id,
                         const std::vector<app::ScreenShown>& screens);
  std::vector<Command> boardCommands(const std::string& base, const MenuState& m) override;
  void addToBoardMenu(app::Project& p, fw::Menu& m, const std::string& pane, canvas::Canvas& cv,
                      const std::string& clicked) override;
  std::pair<double, double> worldAt(const std::string& pane, canvas::Canvas& cv, double x,
                                    double y) const;
  bool boardMenu(app::Project& p, fw::Menu& m, const std::string& pane, canvas::Canvas& cv,
                 const std::string& clicked, double x, double y) override;
  mutable std::shared_ptr<const std::vector<app::BoardPage>>
      boardSnap_;  // keeps boardOf's answer alive
  std::map<std::string, double> boardFoot_;
  std::map<std::string, bool> tidyOpen_;
};

inline PlanPanes& workspace::planPanes() const { return static_cast<PlanPanes&>(*planPanes_); }

}  // namespace tandrel::ui::shell
