// A pin's popover: its content and edit and reply hooks, opening and editing
// a pin from the canvas, and the comment rows of a pin's menu.
#include "ui/shell/review/pin_box.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/review/comments_ops.h"
#include "app/root/clock.h"
#include "app/root/project.h"
#include "base/error.h"
#include "base/result.h"
#include "model/collab.h"
#include "rooms/edit_queue/edit_queue.h"
#include "store/actors.h"
#include "store/capture/project_view.h"
#include "ui/canvas/canvas.h"
#include "ui/comments/panel.h"
#include "ui/fw/overlay/menu.h"
#include "ui/shell/review/pin_drop.h"
#include "ui/shell/review/review_panes.h"
#include "ui/shell/window/app.h"
#include "ui/shell/window/menus.h"
#include "ui/shell/window/pane_titles.h"
#include "ui/shell/window/workspace.h"
#include "ui/theme/words.h"

namespace tandrel::ui::shell {

// The status alone decides whether the text can be edited, whether replies are taken and which
// words explain a lock. Replies are then listed in two runs, the thread first and the waiting ones
// after it.
canvas::PinBox pinBoxOf(std::chrono::system_clock::time_point now, const model::Comment& c,
                        const std::vector<model::ThreadEntry>& waiting) {
  canvas::PinBox b;
  b.Text = c.Text;
  if (!c.EditedAt.empty()) b.Edited = theme::EditedHelp(c.EditedAt);
  const std::string& s = c.Status;
  if (s == "open" || s == "failed") {
    b.Editable = b.CanReply = true;
  } else if (s == "sent" || s == "working" || s == "blocked") {
    b.CanReply = true;
    b.Held = "Locked while an agent is working on it. Add a reply instead.";
  } else if (s == "needs_review") {
    b.CanReply = true;
    b.Held = "Locked after agent review. Add a reply instead.";
  } else if (s == "dismissed" || s == "resolved") {
    // Neither flag is set here, so a closed comment takes no edits and no replies.
    b.Held = "Closed comments can't be edited.";
  } else {
    // Any status not named above lands here, such as "handed": it can be answered but not edited.
    // A newly added status is therefore locked until it gets a branch of its own.
    b.CanReply = true;
    b.Held = "Locked after handoff. Add a reply instead.";
  }
  for (const auto& e : c.Thread) {
    canvas::PinReply r;
    r.Author = e.Author.empty() ? "Unknown" : e.Author;
    r.Text = theme::PlainParagraphs(e.Text);
    // A time that can't be parsed leaves When empty, and the reply is still listed.
    if (auto at = theme::ParseTime(e.At)) r.When = theme::Ago(now, *at);
    b.Replies.push_back(std::move(r));
  }
  for (const auto& e : waiting) {
    // The fields are filled by position as author, time and text, so the waiting words take the
    // place of the time.
    b.Replies.push_back({e.Author.empty() ? "Unknown" : e.Author, std::string(model::kWaitingToSend),
                         theme::PlainParagraphs(e.Text)});
  }
  return b;
}

// The flag is false when no project is open or the comment is not in the snapshot, and the box is
// then empty.
std::pair<canvas::PinBox, bool> ReviewPanes::pinBoxContent(const std::string& id) {
  auto p = ws.project();
  if (!p) return {{}, false};
  // The snapshot is kept in a local because the comment pointer found below refers into it.
  auto snap = p->Snapshot();
  if (const auto* c = commentOf(snap, id)) return {pinBoxOf(a.clock().Now(), *c, p->comments().Waiting(*c)), true};
  return {{}, false};
}

canvas::PinBoxes ReviewPanes::pinBoxes() {
  canvas::PinBoxes h;
  h.Content = [this](const std::string& id) { return pinBoxContent(id); };
  h.OnEdit = [this](const std::string& id, const std::string& from, const std::string& text) {
    editComment(id, from, text);
  };
  h.OnReply = [this](const std::string& id, const std::string& text) {
    if (auto p = ws.project()) p->comments().AddReply(id, text);
  };
  return h;
}

void ReviewPanes::editComment(const std::string& id, const std::string& from, const std::string& text) {
  auto p = ws.project();
  if (!p) return;
  // The number is looked up before the edit starts so that the callback can name the comment
  // without another search. It stays 0 if the snapshot does not hold the comment.
  int64_t number = 0;
  const app::Snapshot snap = p->Snapshot();
  if (const auto* c = commentOf(snap, id)) number = c->Number;
  std::weak_ptr<app::Project> weak = p;
  p->comments().EditComment(id, from, text, [this, weak, number](base::Status err) {
    auto p = weak.lock();
    // The result is dropped if the project was closed or replaced meanwhile, so a notice about one
    // project never appears over another.
    if (!p || p != ws.project()) return;
    if (err) {
      ws.say("Comment %d edited", number);
      return;
    }
    const base::Error& e = err.error();
    // The known refusals come first because each has words that tell the user what to do next.
    // Everything else falls through to the general message with the error's own text.
    if (base::Is(e, store::ErrWordsHeld)) ws.say("Can't edit while an agent is working on this comment. Add a reply instead.");
    else if (base::Is(e, store::ErrWriterRace)) ws.say("Someone else edited this comment. Open it to review their changes.");
    else if (base::Is(e, rooms::edit_queue::ErrSaved)) ws.say("%s", rooms::edit_queue::ErrSaved.Message());
    else ws.say("Couldn't edit comment: %v", e);
  });
}

// The thread opens along with the popover, and also when the popover could not open but no other
// one is in the way. If another pin's popover is still open, nothing changes and its thread stays.
void ReviewPanes::openPinOn(canvas::Canvas& cv, const std::string& id) {
  bool opened = cv.OpenPinBox(id) || cv.PinBoxOpen() == id;
  if (!opened && !cv.PinBoxOpen().empty()) return;
  openThreadOn(cv, id);
}

void ReviewPanes::editPinOn(canvas::Canvas& cv, const std::string& id) {
  // Only a popover that is already open on this pin in reply mode needs the reset. In other cases
  // openPinOn is enough.
  if (cv.PinBoxOpen() == id && cv.PinBoxReplying()) {
    // Marking the pin open and at once clearing it closes the reply mode, so
    // the popover opens again ready to edit.
    cv.SetOpenPin(id);
    cv.SetOpenPin("");
  }
  openPinOn(cv, id);
}

// Adds the comment's rows to a menu the caller is building. The `rows` flag records whether
// anything was added, so that separators appear only between groups that have rows.
void ReviewPanes::pinMenu(app::Project& p, fw::Menu& m, const std::string& pane, canvas::Canvas& cv,
                        const std::string& id) {
  auto snap = p.Snapshot();
  // The provisional pin has no stored comment behind it yet, so it gets no rows.
  if (id == kDraftPin) return;
  const store::CommentView* c = commentOf(snap, id);
  if (!c) return;
  bool closed = c->Status == "dismissed" || c->Status == "resolved";
  bool rows = false;
  // The rows run after this call returns and hold the canvas by pointer, so it must still exist
  // when one is chosen.
  canvas::Canvas* at = &cv;
  if (!closed) {
    m.Item("Reply").OnChoose([this, pane, at, id] {
      ws.choosePane(pane);
      // The thread follows only if the popover did open for a reply.
      if (at->OpenPinBoxReply(id)) openThreadOn(*at, id);
    });
    rows = true;
  }
  if (c->Status == "open" || c->Status == "failed") {
    m.Item("Edit Comment").OnChoose([this, pane, at, id] {
      ws.choosePane(pane);
      editPinOn(*at, id);
    });
    rows = true;
  }
  MenuState facts = a.Menus();
  // The window's facts may describe another comment, so the comment flags are cleared before
  // commentFacts fills them in for this pin.
  facts.CommentOpen = facts.CommentClosed = facts.CommentSendable = facts.CommentTask = facts.CommentTaskDone = false;
  App::commentFacts(p, id, facts);
  std::string reason = a.SheetShowing() ? "Close the open sheet first" : "";
  auto cmds = commentCommands(reason, [id] { return id; }, facts);
  for (size_t i = 0; i < cmds.size(); ++i) {
    const Command& cmd = cmds[i];
    // A command that can't run now is left out of the menu instead of being shown greyed.
    if (!cmd.Why.empty() || cmd.Disabled) continue;
    // Deletion is recognised by its place in the full list, not among the rows shown. It must stay
    // last in commentCommands, or another command would get the danger style.
    bool last = i + 1 == cmds.size();  // the deletion row
    if (last) {
      if (rows) m.Separator();
      m.Item(cmd.Title).Danger().OnChoose(cmd.Run);
    } else {
      auto& item = m.Item(cmd.Title).OnChoose(cmd.Run);
      if (!cmd.Help.empty()) item.Tooltip(cmd.Help);
    }
    rows = true;
  }
  // This sets the comment's rows apart from whatever the caller adds next.
  if (rows) m.Separator();
}

}  // namespace tandrel::ui::shell
