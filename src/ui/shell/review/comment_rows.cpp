// The rows that act on one comment (its task, status, type, who it is given
// to, its deletion) and the pane sub-menus Move Pane and Open in New Pane.
// The comment-id function is asked when a row runs, never when it is built.
#include "app/review/comments_ops.h"
#include "ui/shell/window/app.h"
#include "ui/shell/window/menus.h"
#include "ui/shell/window/plan_face.h"
#include "ui/shell/window/workspace.h"

namespace tandrel::ui::shell {

std::vector<Command> App::commentCommands(std::string_view r, std::function<std::string()> id, const MenuState& m) {
  std::string any = firstOf({r, when(!m.CommentOpen && !m.CommentClosed, "No comment selected")});
  std::string task = firstOf({any, when(!m.CommentSendable, "Only an open comment can have a task")});
  std::vector<Command> rows;
  if (!m.CommentTask)
    rows.push_back(commandWhy("Write Task", task, [this, id] { writeTaskOf(id()); },
                              {"comment", "agent", "send", "hand off", "markdown"}));
  else
    rows.push_back(commandWhy("Update Task", firstOf({task, when(m.CommentTaskDone, "The agent marked this task done")}),
                              [this, id] { writeTaskOf(id()); },
                              {"comment", "agent", "write task", "rewrite", "markdown"}));
  if (!m.CommentClosed)
    rows.push_back(commandWhy("Resolve Comment", firstOf({any, when(!m.CommentOpen, "The comment is closed")}),
                              [this, id] { setStatusOf(id(), "resolved"); }, {"done", "close", "finish"}));
  else
    rows.push_back(commandWhy("Reopen Comment", r, [this, id] { setStatusOf(id(), "open"); },
                              {"undo", "open", "resolved", "dismissed"}));
  rows.push_back(commandWhy("Delete Comment…", firstOf({any, when(!opts_.Trash, "This window has no Trash")}),
                            [this, id] { deleteOf(id()); }, {"remove", "trash", "destroy", "discard", "erase"}));
  return rows;
}

Command App::dismissCommand(std::string_view r, std::function<std::string()> id, const MenuState& m) {
  Command c = commandWhy("Dismiss Comment", firstOf({r, when(!m.CommentOpen, "No open comment selected")}),
                         [this, id] { setStatusOf(id(), "dismissed"); }, {"close", "ignore", "dismiss"});
  c.Help = "Close without making a change";
  return c;
}

Command App::commentTypeCommand(std::string_view r, std::function<std::string()> id, const MenuState& m) {
  std::string why = firstOf({r, when(!m.CommentOpen && !m.CommentClosed, "No comment selected")});
  Command parent;
  parent.Title = "Type";
  parent.Disabled = !why.empty();
  parent.Why = why;
  parent.Words = {"comment", "kind", "bug", "task", "feature"};
  auto typeRow = [&](std::string_view title, std::string type) {
    Command c = commandWhy(title, why, [this, id, type] {
      auto& p = ctl_->Project();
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

Command App::giveToCommand(std::string_view r, std::function<std::string()>, const MenuState& m) {
  std::string why = firstOf({r, when(!m.CommentSendable, "Only an open comment can be given")});
  Command parent;
  parent.Title = "Give To";
  parent.Disabled = !why.empty();
  parent.Why = why;
  parent.Words = {"agent", "send", "hand off", "claude", "comment"};
  // The agents a task can be given to come with the task board; until then
  // only Add Agent… is offered.
  parent.Sub = {commandWhy("Add Agent…", r, [this] { ShowAddAgent(); })};
  return parent;
}

std::vector<Command> App::movePaneItems(const MenuState& m) {
  std::string why = movableWhy(m);
  auto row = [&](std::string title, std::string at, std::vector<std::string> words) {
    Command c;
    c.Title = std::move(title);
    c.Disabled = !why.empty();
    c.Why = why;
    c.Words = std::move(words);
    c.Run = fromMenu([this, at] { movePane(at); });
    return c;
  };
  return {row("Left", "left", {"pane", "move", "dock"}), row("Right", "right", {"pane", "move", "dock"}),
          row("Top", "top", {"pane", "move", "dock", "up", "above"}),
          row("Bottom", "bottom", {"pane", "move", "dock", "down", "below", "under"})};
}

std::vector<Command> App::newPaneItems(const MenuState& m) {
  auto row = [&](std::string title, std::string why, std::string kind, std::string subject,
                 std::vector<std::string> words) {
    Command c;
    c.Title = std::move(title);
    c.Disabled = !why.empty();
    c.Why = std::move(why);
    c.Words = std::move(words);
    c.Run = fromMenu([this, kind, subject] { ws_->openInPane({"", kind, subject, false}); });
    return c;
  };
  // Each row names its subject once the project knows it.
  const std::string journey = m.JourneyName.empty() ? "Journey" : "Journey: " + m.JourneyName;
  const std::string screen = m.ScreenTitle.empty() ? "Screen" : "Screen: " + m.ScreenTitle;
  const std::string comment = m.CommentNumber > 0 ? "Comment " + std::to_string(m.CommentNumber) : "Comment";
  return {row(journey, m.Journey.empty() ? "No journey selected" : "", "journey", m.Journey, {"journey"}),
          row(screen, m.Screen.empty() ? "No screen selected" : "", "screen", m.Screen, {"screen", "code"}),
          row(comment, m.Comment.empty() ? "No comment selected" : "", "thread", m.Comment, {"comment", "thread"})};
}

void App::writeTaskOf(const std::string& id) {
  if (id.empty() || !canvasShown() || inDemo()) return;
  if (auto& p = ctl_->Project()) ws_->plan().writeTasks(*p, {id});
}

void App::setStatusOf(const std::string& id, std::string_view status) {
  auto& p = ctl_->Project();
  if (id.empty() || !p || SheetShowing()) return;
  p->comments().SetCommentStatus(id, status);
}

void App::deleteOf(const std::string& id) {
  if (id.empty() || !canvasShown() || !opts_.Trash) return;
  ws_->askDelete({id});
}

}  // namespace tandrel::ui::shell
