// The rows that act on one comment: its task, status, type, who it is given
// to, its deletion. The comment-id function is asked when a row runs, never
// when it is built.
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app/review/comments_ops.h"
#include "app/root/app.h"
#include "app/root/project.h"
#include "ui/shell/review/review_panes.h"
#include "ui/shell/window/app.h"
#include "ui/shell/window/menus.h"
#include "ui/shell/window/options.h"
#include "ui/shell/window/plan_face.h"
#include "ui/shell/window/workspace.h"

namespace tandrel::ui::shell {

// Builds the rows with a reason each; an empty reason leaves a row enabled. The reasons are tried
// in order, the caller's r first, so the most general one is shown. With no comment selected,
// Resolve says "No comment selected" and not "The comment is closed", because any comes before its
// own reason.
std::vector<Command> ReviewPanes::commentCommands(std::string_view r, std::function<std::string()> id, const MenuState& m) {
  std::string any = firstOf({r, when(!m.CommentOpen && !m.CommentClosed, "No comment selected")});
  std::string task = firstOf({any, when(!m.CommentSendable, "Only an open comment can have a task")});
  std::vector<Command> rows;
  if (!m.CommentTask)
    rows.push_back(a.commandWhy("Write Task", task, [this, id] { writeTaskOf(id()); },
                              {"comment", "agent", "send", "hand off", "markdown"}));
  else
    rows.push_back(a.commandWhy("Update Task", firstOf({task, when(m.CommentTaskDone, "The agent marked this task done")}),
                              [this, id] { writeTaskOf(id()); },
                              {"comment", "agent", "write task", "rewrite", "markdown"}));
  if (!m.CommentClosed)
    rows.push_back(a.commandWhy("Resolve Comment", firstOf({any, when(!m.CommentOpen, "The comment is closed")}),
                              [this, id] { setStatusOf(id(), "resolved"); }, {"done", "close", "finish"}));
  else
    rows.push_back(a.commandWhy("Reopen Comment", r, [this, id] { setStatusOf(id(), "open"); },
                              {"undo", "open", "resolved", "dismissed"}));
  // Comments are deleted only where their task files can go to a Trash, so a window without one
  // shows the row disabled.
  rows.push_back(a.commandWhy("Delete Comment…", firstOf({any, when(!a.opts().Trash, "This window has no Trash")}),
                            [this, id] { deleteOf(id()); }, {"remove", "trash", "destroy", "discard", "erase"}));
  return rows;
}

Command ReviewPanes::dismissCommand(std::string_view r, std::function<std::string()> id, const MenuState& m) {
  Command c = a.commandWhy("Dismiss Comment", firstOf({r, when(!m.CommentOpen, "No open comment selected")}),
                         [this, id] { setStatusOf(id(), "dismissed"); }, {"close", "ignore", "dismiss"});
  c.Help = "Close without making a change";
  return c;
}

// The parent and its rows share one reason, so the submenu is enabled or disabled as a whole.
Command ReviewPanes::commentTypeCommand(std::string_view r, std::function<std::string()> id, const MenuState& m) {
  std::string why = firstOf({r, when(!m.CommentOpen && !m.CommentClosed, "No comment selected")});
  Command parent;
  parent.Title = "Type";
  parent.Disabled = !why.empty();
  parent.Why = why;
  parent.Words = {"comment", "kind", "bug", "task", "feature"};
  // This helper may capture by reference because it is used only here, but the row's action runs
  // after the function has returned and therefore copies id and type.
  auto typeRow = [&](std::string_view title, std::string type) {
    Command c = a.commandWhy(title, why, [this, id, type] {
      // The project and the id are read when the row runs; either may be gone by then, and nothing
      // is changed in that case.
      auto& p = a.ctl().Project();
      std::string cid = id();
      if (p && !cid.empty()) p->comments().SetCommentType({cid}, type);
    });
    c.Radio = true;
    c.Checked = m.CommentType == type;
    return c;
  };
  parent.Sub = {typeRow("Task", "task"), typeRow("Bug", "bug"), typeRow("Feature", "feature"), separatorRow(),
                typeRow("No Type", "")};
  return parent;
}

// Lists the agents known when the menu is built. The rows for agents need an open comment, while
// "Add Agent…" depends only on r and so works with nothing selected.
Command ReviewPanes::giveToCommand(std::string_view r, std::function<std::string()> id, const MenuState& m) {
  std::string why = firstOf({r, when(!m.CommentSendable, "Only an open comment can be given")});
  Command parent;
  parent.Title = "Give To";
  parent.Disabled = !why.empty();
  parent.Why = why;
  parent.Words = {"agent", "send", "hand off", "claude", "comment"};
  for (auto& ag : ws.plan().taskAgents().first) {
    Command c = a.commandWhy(ag.Name, why, [this, id, agent = ag.ID] { giveOf(id(), agent); });
    // An agent's name is no command's: it takes no command's shortcut.
    c.Key.clear();
    parent.Sub.push_back(std::move(c));
  }
  // The line is needed only when there are agents above it to set apart.
  if (!parent.Sub.empty()) parent.Sub.push_back(separatorRow());
  parent.Sub.push_back(a.commandWhy("Add Agent…", r, [this] { a.ShowAddAgent(); }));
  return parent;
}

// The conditions are checked again as the action runs, since the selection or the canvas may have
// changed after the menu was built.
void ReviewPanes::writeTaskOf(const std::string& id) {
  if (id.empty() || !a.canvasShown() || a.inDemo()) return;
  if (auto& p = a.ctl().Project()) ws.plan().writeTasks(*p, {id});
}

void ReviewPanes::giveOf(const std::string& id, const std::string& agent) {
  auto& p = a.ctl().Project();
  if (id.empty() || !p) return;
  // The answer is empty when the comment was given, else the words to show. They are passed as an
  // argument and not as the format, so a percent sign in them does no harm.
  if (auto refused = ws.plan().giveCards(*p, {id}, agent); !refused.empty()) ws.say("%s", refused);
}

// Does nothing while a sheet is showing, so a status can't change behind it.
void ReviewPanes::setStatusOf(const std::string& id, std::string_view status) {
  auto& p = a.ctl().Project();
  if (id.empty() || !p || a.SheetShowing()) return;
  p->comments().SetCommentStatus(id, status);
}

// Deletes nothing itself: it raises the question, and the deletion waits for the answer.
void ReviewPanes::deleteOf(const std::string& id) {
  if (id.empty() || !a.canvasShown() || !a.opts().Trash) return;
  askDelete({id});
}

}  // namespace tandrel::ui::shell
