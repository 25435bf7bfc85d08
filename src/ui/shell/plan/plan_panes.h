// The plan mount: the plan pane, the board panes, the Tasks pane, giving
// work to agents, task files and the session panes, with the states they
// keep in the workspace. The window and the mounts below this one reach it
// through `PlanFace` (window/plan_face.h); a member without `override` is
// the mount's own, called by its pane kinds (plan_kinds.cpp) and its files.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/review/task_write.h"
#include "ui/shell/plan/board.h"
#include "ui/shell/plan/plan_pane.h"
#include "ui/shell/plan/session_pane.h"
#include "ui/shell/plan/tasks_pane.h"
#include "ui/shell/window/plan_face.h"
#include "ui/shell/window/workspace.h"

namespace tandrel::ui::shell {

// What the plan pane's tools are drawn from: the plan's signals, whether an
// epic is open or the inbox shows, and whether the tools have room.
struct planToolsShown {
  std::size_t signals = 0;
  bool noEpic = false, inbox = false, wide = false;
};

class PlanPanes final : public PlanFace {
 public:
  explicit PlanPanes(workspace& w) : ws(w) { addPaneKinds(); }
  // Registers the Tasks, Plan, board and session kinds (plan_kinds.cpp).
  void addPaneKinds();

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

  // ---- The plan pane (plan_pane.cpp): its memo per change of the project,
  // dropped with the project, opening it, its title and tools, its body, the
  // Plan button, the pane menu's epic items and a screen's note.
  planKey planKeyOf(app::Project& p) const;
  planSide& planned();
  bool planKept() const { return bool(plan_); }
  const planMemo& planShown(app::Project& p);
  const planpane::Page* planPage(app::Project& p);
  void dropPlan() override;
  // The Tasks pane's side, the board rename and the session panes belong to
  // the project that went.
  void resetPlan() override;
  bool planOpenable();
  void openPlan() override;
  paneSpec planPane() const override { return {"plan", "plan", "all", false}; }
  void togglePlan();
  paneTitleWords planTitle(app::Project& p);
  planToolsShown planToolsOf(app::Project& p);
  std::optional<planpane::Run> epicRun(app::Project& p, std::string_view epic);
  void planView(fw::Ui& ui, app::Project& p);
  void planTrack(fw::Ui& ui, app::Project& p);
  void showInbox(bool on);
  void planTool(fw::Ui& ui, std::string_view key, std::string_view symbol, std::string_view label,
                std::string_view words, std::string_view tip, bool wide,
                std::function<void()> click);
  void planTools(fw::Ui& ui, app::Project& p);
  // New Epic's click, from the header and from the pane's menu.
  std::function<void()> newEpicOf(app::Project& p);
  // The plan tools its header had no room for, in the pane's menu.
  void planToolItems(fw::Menu& m, app::Project& p, const std::vector<std::string>& cut);
  void planButton(fw::Ui& ui, app::Project& p) override;
  // The plan button's count of epics waiting for input.
  int64_t planWaiting(app::Project& p);
  // The pane menu's items about what the pane shows: the plan's open epic.
  void subjectItems(fw::Menu& m, const std::string& id) override;
  void remarkItem(app::Project& p, fw::Menu& m, const std::string& frameId) override;
  // The agents the plan pane offers: the startable ones, last used first.
  std::vector<planpane::Agent> planAgents();
  std::shared_ptr<planSide> plan_;

  // ---- The plan pane's actions (plan_actions.cpp): giving an epic, the
  // give that waits for the agents, and the answers of board writes.
  planpane::Actions planActions(app::Project& p);
  void giveEpic(app::Project& p, const std::string& epic, const std::string& agent);
  void giveWhenRead(app::Project& p) override;
  void askGiveOf(app::Project& p, std::shared_ptr<app::GiveQuestion> q);
  // A write's answer handler: drops answers meant for another project.
  std::function<void(base::Status)> failedHere(app::Project& p);
  void boardFailed(const base::Status& s);

  // ---- The Tasks pane (tasks_pane.cpp): its scope, narrowed to a comment
  // mark's comments or forgotten (a closed pane), its filter taking the
  // keyboard, its data memoised per change, its title, its actions, its
  // tools and body, and the Tasks button.
  void openTasks() override;
  void narrowTasks(const sidebar::Scope& scope) override;
  void widenTasks();
  void focusTasksFilter();
  const tasksMemo& tasksMemoOf(app::Project& p);
  // The Tasks pane shows its cards in lanes.
  bool tasksInLanes() const;
  // The Tasks tools its header had no room for, in the pane's menu.
  void tasksToolItems(fw::Menu& m, app::Project& p, const std::vector<std::string>& cut);
  paneTitleWords tasksPaneTitle(app::Project& p);
  const taskpane::Data& tasksData(app::Project& p);
  taskpane::Actions tasksActions(app::Project& p);
  std::string moveCards(app::Project& p, const std::vector<std::string>& ids,
                        const std::string& column);
  void placeCards(app::Project& p, const std::vector<std::string>& ids, const std::string& column);
  void setStatuses(app::Project& p, const std::vector<std::string>& ids, const std::string& status);
  void stopRun(app::Project& p, const std::string& id);
  void showCardOnMap(app::Project& p, const std::string& id);
  void newColumn(app::Project& p, const std::string& name);
  void tasksView(fw::Ui& ui, app::Project& p);
  void tasksTools(fw::Ui& ui, app::Project& p);
  void tasksButton(fw::Ui& ui, app::Project& p) override;
  uint64_t buttonsVersion(app::Project& p) override;
  void sayPlain(const base::Status& st);

  // ---- Giving cards to agents (give.cpp).
  std::pair<std::vector<comments::Agent>, std::string> taskAgents() override;
  std::vector<comments::Session> taskSessions(app::Project& p);
  void followAgents(app::Project& p, comments::Panel& panel) override;
  std::string giveCards(app::Project& p, const std::vector<std::string>& ids,
                        const std::string& agent) override;
  void startGive(app::Project& p, const app::GiveQuestion& q) override;
  std::string addToSession(app::Project& p, const std::vector<std::string>& ids,
                           const std::string& run) override;
  void giveAskView(fw::Ui& ui, app::Project& p, float w) override;

  // ---- Task files (task_files.cpp).
  void writeTasks(app::Project& p, const std::vector<std::string>& ids) override;
  void wrote(const app::TasksWritten& w, const base::Status& st);
  void reveal(const std::string& path) override;
  void revealEarlier(app::Project& p, const std::string& id, const std::string& name) override;
  void askView(fw::Ui& ui, app::Project& p, float w) override;

  // ---- Session panes (session_pane.cpp); a closed pane's state goes with it.
  void openSession(const std::string& run, bool force);
  void showSession(app::Project& p, const std::string& id) override;
  paneTitleWords sessionPaneTitle(app::Project& p, const std::string& run);
  void sessionView(fw::Ui& ui, app::Project& p, const std::string& pane,
                   const std::string& run);
  const runpane::Data& sessionData(app::Project& p, const std::shared_ptr<app::Run>& run,
                                   sessionPane& pane);
  runpane::Actions sessionActions(app::Project& p, const std::string& run);
  void endAction(app::Project& p, const std::string& run, const std::string& id);
  std::vector<editors::Editor> runEditors() const;
  void forgetSession(const std::string& pane) override;

  // ---- Board panes (board.cpp): the board a page shows, opening one, its
  // title, the sidebar's rows, the board pane the commands act on, a dragged
  // item's place, tidying, and the board prompt and rename carried out.
  const app::BoardPage* boardOf(app::Project& p, std::string_view id) const;
  void openBoard(const std::string& id) override;
  paneTitleWords boardTitle(app::Project& p, const paneSpec& s);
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
  bool boardRenaming(const std::string& board) const;

  // ---- The Board tools bar and the prompt's card (board_bar.cpp), the
  // header's rename (board_rename.cpp) and the Tidy menu's rows
  // (board_tidy.cpp).
  fw::Node& boardButton(fw::Ui& ui, std::string_view key, std::string_view icon,
                        std::string_view label, std::string_view why, bool chevron, bool compact = false);
  fw::Node& boardTool(fw::Ui& ui, std::string_view key, std::string_view icon,
                      std::string_view label, std::string_view why, bool chevron, bool compact = false);
  void boardBar(fw::Ui& ui, app::Project& p, const std::string& pane, canvas::Canvas& cv);
  // The pane menu's items for the bar's tools it had no room for.
  void boardToolItems(fw::Menu& m, app::Project& p, const std::string& pane, const std::vector<std::string>& cut);
  void boardPromptView(fw::Ui& ui, app::Project& p, float width) override;
  void boardHeader(fw::Ui& ui, app::Project& p, fw::Node& header, fw::Node* title,
                   const paneSpec& s);
  fw::MenuItem& tidyItem(fw::Menu& m, std::string_view title, std::string_view layout,
                         bool current);

  // ---- Notes (board_note.cpp) and the Board menu and the canvas menus'
  // board items (board_menu.cpp).
  std::shared_ptr<const app::Map> mapOfCanvas(app::Project& p, const canvas::Canvas& cv) const;
  void askNote(app::Project& p, canvas::Canvas& cv, const std::string& board_id);
  // text: what the editor opens with (a note that could not be kept, again).
  void writeNote(app::Project& p, canvas::Canvas& cv, const std::string& board_id, double x,
                 double y, const std::string& text = "");
  void editNote(app::Project& p, canvas::Canvas& cv, const std::string& board_id,
                const std::string& item, const std::string& current, const std::string& text = "");
  std::weak_ptr<paneCanvas> paneOf(const canvas::Canvas& cv) const;
  // Whether a note's words that a write failed to keep go back into an
  // editor on pane; otherwise they were said with a way to copy them.
  bool notKept(const std::weak_ptr<app::Project>& asked, const std::weak_ptr<paneCanvas>& pane,
               const base::Status& s, const std::string& typed);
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
  // Each board pane's tools bar as wide as it stood with its labels, and
  // each of its tools as wide as it stood with its symbol alone.
  std::map<std::string, float> boardBarWide_;
  std::map<std::string, std::map<std::string, float, std::less<>>> boardToolWide_;
  std::map<std::string, bool> tidyOpen_;
};

inline PlanPanes& workspace::planPanes() const { return static_cast<PlanPanes&>(*planPanes_); }

}  // namespace tandrel::ui::shell
