// A comment's thread: opening it with its frame, the thread panel's items
// with the closing moves read lazily, and the link check: asking it, and what it ended with.
#include "ui/shell/map/map_panes.h"
#include "ui/shell/review/threads.h"

#include <algorithm>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "app/agents/agent_runs.h"
#include "app/code/frame_elements.h"
#include "app/map/map.h"
#include "app/open/session.h"
#include "app/open/sharing.h"
#include "app/review/comment_ties.h"
#include "app/review/comments_ops.h"
#include "app/review/links.h"
#include "app/review/task_ops.h"
#include "app/review/task_read.h"
#include "app/root/app.h"
#include "app/root/pending.h"
#include "app/root/project.h"
#include "base/result.h"
#include "model/collab.h"
#include "store/capture/project_view.h"
#include "ui/canvas/canvas.h"
#include "ui/comments/panel.h"
#include "ui/shell/map/canvases.h"
#include "ui/shell/map/elements.h"
#include "ui/shell/map/inspector.h"
#include "ui/shell/review/link_notes.h"
#include "ui/shell/review/pin_drop.h"
#include "ui/shell/review/review_panes.h"
#include "ui/shell/window/app.h"
#include "ui/shell/window/capture_face.h"
#include "ui/shell/window/pane_state.h"
#include "ui/shell/window/pane_titles.h"
#include "ui/shell/window/tiling.h"
#include "ui/shell/window/workspace.h"

namespace tandrel::ui::shell {
namespace {

// These two statuses count as closed. lastMove keeps a closing move for them alone, and
// boxTakesReplies passes over a pin box whose comment has one of them.
bool closedStatus(std::string_view s) { return s == "dismissed" || s == "resolved"; }

}  // namespace

// Pins are tried before the comment list, so a pinned comment resolves without a lookup by id.
// With no map in the snapshot, or an id found in neither place, the result is empty, and callers
// take that as no frame to select.
std::string commentFrame(const std::string& id, const app::Snapshot& snap) {
  if (!snap.Map) return {};
  for (const auto& pin : snap.Map->Pins)
    if (pin.ID == id) return pin.Frame;
  const auto* c = commentOf(snap, id);
  return c ? snap.Map->FrameFor(c->FrameID).first.ID : std::string();
}

// One comment can have pins in several panes, each on that pane's own frames. The pane is found by
// the address of its canvas, and its own pins answer first. Map panes are skipped, since their
// pins are the snapshot's, which commentFrame reads.
std::string ReviewPanes::pinFrameOn(app::Project& p, canvas::Canvas& cv, const std::string& id) {
  for (const auto& [pane, st] : ws.panes) {
    if (!st.canvas || st.canvas->cv.get() != &cv || !st.canvas->m) continue;
    auto [entry, ok] = ws.tiles.spec(pane);
    if (!ok || entry.Kind == "map") continue;
    for (const auto& pin : st.canvas->m->Pins)
      if (pin.ID == id) return pin.Frame;
  }
  return commentFrame(id, p.Snapshot());
}

// Nothing is rebuilt here. Each panel holds the count it was last built for, and a difference
// makes its next follow call threadItems again, so several calls between two frames cost one
// rebuild.
void ReviewPanes::refreshThreads() { ++threadsRefreshed; }

void ReviewPanes::ticketOf(const std::string& id) {
  if (auto p = ws.project()) openTicket(*p, id);
}

// The ticket opens first and does not depend on the frame: a comment with no frame on the map
// still gets its thread, and the function ends before the selection changes. The draft pin has no
// thread, so it is turned away at the start.
void ReviewPanes::openThreadOn(canvas::Canvas& cv, const std::string& id) {
  auto p = ws.project();
  if (!p || id.empty() || id == kDraftPin) return;
  ticketOf(id);
  std::string key = pinFrameOn(*p, cv, id);
  // A thread opened on the live screen ends Live.
  if (!key.empty() && ws.capture().hasLive() && ws.capture().liveFrame() == key &&
      ws.canvasNamed(ws.capture().livePane()) == &cv)
    ws.capture().stopLive(false);
  // A chosen element is let go: the inspector shows the thread's frame next.
  ws.mapPanes().inspector.deselectChosen();
  // The chosen element is cleared before the early return below, so it goes even when the comment
  // has no frame to select.
  ws.mapPanes().els.elem = {};
  if (key.empty()) return;
  cv.Select({key});
  ws.mapPanes().inspector.onSelect({key});
  cv.FitSelection(true);
}

// True means the comment is in the snapshot and its thread was asked to open, not that a frame was
// found for it. An unknown id returns false before the ticket or the selection is touched.
bool ReviewPanes::showComment(const std::string& id) {
  auto p = ws.project();
  if (!p || !ws.canvas) return false;
  auto snap = p->Snapshot();
  if (!snap.View) return false;
  bool known = std::any_of(snap.View->Comments.begin(), snap.View->Comments.end(),
                           [&](const auto& c) { return c.ID == id; });
  if (!known) return false;
  openThreadOn(ws.mapPanes().canvases.canvasFor(*ws.canvas), id);
  return true;
}

// Joins each comment with its screen, journey, task, anchors and closing move. The whole list is
// built anew on each call, so followThreadPane and followTicket call it just when one of their
// counters has moved. It also has a side effect: lastMove may start reads for closed comments.
std::vector<comments::Item> ReviewPanes::threadItems(app::Project& p) {
  std::vector<comments::Item> out;
  auto snap = p.Snapshot();
  if (!snap.View) return out;
  const auto& v = *snap.View;
  std::unordered_map<std::string, std::string> screens, journeys;
  for (const auto& s : v.Screens) screens[s.ID] = s.Name;
  for (const auto& j : v.Journeys) journeys[j.ID] = j.Name;
  auto giveable = p.agents().Giveable();
  auto [session, inSession] = p.sharing().Session();
  bool guest = app::isGuest(p);
  out.reserve(v.Comments.size());
  for (const auto& c : v.Comments) {
    comments::Item it;
    it.Comment = c;
    // Anchors already in the snapshot win; the ones loadAnchors fetched for an opened thread fill
    // in only where the snapshot has none.
    if (snap.Anchors && snap.Anchors->contains(c.ID)) it.Anchors = snap.Anchors->at(c.ID);
    else if (auto a = anchors.find(c.ID); a != anchors.end()) it.Anchors = a->second;
    it.StaleAnchors = c.StaleAnchors;
    if (auto a = areaLinks.find(c.ID); a != areaLinks.end()) it.Unlinked = static_cast<int>(a->second.Cut);
    // The frame may be absent or held as a null pointer, and its screen may be unknown; in each
    // case Screen stays empty.
    if (auto f = v.Frames.find(c.FrameID); f != v.Frames.end() && f->second)
      if (auto s = screens.find(f->second->ScreenID); s != screens.end()) it.Screen = s->second;
    if (auto j = journeys.find(c.JourneyID); !c.JourneyID.empty() && j != journeys.end()) it.Journey = j->second;
    if (auto t = p.tasks().TaskFor(c.ID)) it.Task = comments::Task{t->Name, t->Done(), t->Result};
    for (const auto& h : p.tasks().HistoryFor(c.ID)) it.Earlier.push_back({h.Name, h.Result});
    it.NotKept = p.tasks().NotKept(c.ID);
    // The demo hands nothing to an agent and writes no task, as its
    // Comment menu says.
    if (giveable && !p.Demo)
      if (auto g = giveable->find(c.ID); g != giveable->end()) it.Give = g->second;
    it.TaskReadOnly = guest || p.Demo;
    if (guest) it.TaskWhy = "Requires a local project. Leave this shared session and open the project locally.";
    else if (p.Demo) it.TaskWhy = "Unavailable in demo";
    it.ByOther = inSession && c.AuthorID != session.Me;
    // For a closed comment whose move is not read yet this is empty. The refresh after the reads
    // builds the item again with the move in it.
    it.LastMove = lastMove(p, c.ID, c.Status);
    it.Waiting = p.comments().Waiting(c);
    out.push_back(std::move(it));
  }
  return out;
}

// Answers from what is kept and never waits. A status that is not closed drops both the kept move
// and the ask; a closed one returns the kept move, or queues a read and returns an empty move for
// now.
comments::Move ReviewPanes::lastMove(app::Project& p, const std::string& id, const std::string& status) {
  if (!closedStatus(status)) {
    if (auto it = movesAsked.find(id); it != movesAsked.end()) {
      // This removes an ask that has not started. One already being read is not in the queue, but
      // once it leaves movesAsked its answer no longer matches and is dropped.
      std::erase(movesWaiting, it->second);
      movesAsked.erase(it);
    }
    lastMoves.erase(id);
    return {};
  }
  // The kept move must lead to the present status: after a change from dismissed to resolved, the
  // kept dismissal does not answer and a new read is asked.
  if (auto it = lastMoves.find(id); it != lastMoves.end() && it->second.To == status)
    return {it->second.By, it->second.At};
  if (auto it = movesAsked.find(id); it != movesAsked.end() && it->second->status == status) return {};
  // The shared pointer is the ask's identity. The reader compares pointers, so a late answer to a
  // replaced ask for the same comment is not stored.
  auto ask = std::make_shared<moveAsk>(moveAsk{id, status});
  if (auto it = movesAsked.find(id); it != movesAsked.end()) std::erase(movesWaiting, it->second);
  movesAsked[id] = ask;
  movesWaiting.push_back(ask);
  readMoves(p);
  return {};
}

// Starts reads until kMoveReads are running or the queue is empty. With seven closed comments,
// four start and three wait; each answer then calls this again to start the next.
void ReviewPanes::readMoves(app::Project& p) {
  while (movesReading < kMoveReads && !movesWaiting.empty()) {
    auto ask = movesWaiting.front();
    movesWaiting.pop_front();
    ++movesReading;
    std::weak_ptr<app::Project> weak = p.weak_from_this();
    p.comments().LastMove(ask->id, [this, weak, ask](std::string to, std::string by, std::string at, base::Status err) {
      auto p = weak.lock();
      // Comment ids are kept without their project, so an answer is dropped before it changes any
      // state unless its project is still the open one.
      if (!p || p != ws.project()) return;
      --movesReading;
      if (auto it = movesAsked.find(ask->id); it != movesAsked.end() && it->second == ask) {
        movesAsked.erase(it);
        // A true status means success. A failed read keeps nothing and does not set movesRead, so
        // it causes no refresh by itself; the next rebuild for another reason asks again.
        if (err) {
          lastMoves[ask->id] = statusMove{std::move(to), std::move(by), std::move(at)};
          movesRead = true;
        }
      }
      readMoves(*p);
      // Checked after the next reads have started, so it holds only when the whole batch has
      // drained. Seven answers then cause one refresh, not seven.
      if (movesReading == 0 && movesWaiting.empty() && movesRead) {
        movesRead = false;
        refreshThreads();
      }
    });
  }
}

// The id of the comment whose reply field a pin box holds now, or empty. Both thread views hand it
// to ReplyElsewhere, so the thread and the box do not both offer a field.
std::string ReviewPanes::boxTakesReplies() const {
  auto p = ws.project();
  if (!p) return {};
  auto snap = p->Snapshot();
  if (!snap.View) return {};
  std::vector<canvas::Canvas*> list;
  if (ws.mapCanvas && ws.mapCanvas->cv) list.push_back(ws.mapCanvas->cv.get());
  // The map canvas is already first in the list and is left out here, so it is not looked at
  // twice.
  for (const auto& [pane, st] : ws.panes)
    if (st.canvas && st.canvas->cv && st.canvas != ws.mapCanvas) list.push_back(st.canvas->cv.get());
  for (auto* cv : list) {
    std::string open = cv->PinBoxOpen();
    if (open.empty()) continue;
    for (const auto& c : snap.View->Comments) {
      if (c.ID != open) continue;
      if (closedStatus(c.Status)) break;
      bool editable = c.Status == "open" || c.Status == "failed";
      // An open or failed comment can be edited in its box, so the box counts only while it is
      // replying. With other statuses that are not closed, an open box is enough. The break leaves
      // the comment loop only, and the next canvas is still tried.
      if (!editable || cv->PinBoxReplying()) return open;
      break;
    }
  }
  return {};
}

std::string ReviewPanes::shownThread() const { return ws.paneOnShow("ticket") ? ws.ticket : std::string(); }

std::string ReviewPanes::threadOnShow() const {
  // The focused thread pane first, then the ticket, then any thread pane on show.
  auto openIn = [this](const std::string& id) -> std::string {
    auto [entry, ok] = ws.tiles.spec(id);
    if (!ok || entry.Kind != "thread") return "";
    return threadOpen(id).value_or("");
  };
  const auto shown = shell::panes(ws.shownTiles.get());
  // Focus counts only when its pane is among the shown ones, and a focused thread pane with no
  // comment open falls through to the ticket.
  if (std::find(shown.begin(), shown.end(), ws.tiles.Focus) != shown.end())
    if (auto open = openIn(ws.tiles.Focus); !open.empty()) return open;
  if (auto t = shownThread(); !t.empty()) return t;
  for (const auto& id : shown)
    if (auto open = openIn(id); !open.empty()) return open;
  return "";
}

// Unlike threadOnShow, a thread pane counts here even with no comment open in it.
bool ReviewPanes::threadShows() const {
  if (!shownThread().empty()) return true;
  for (const auto& id : shell::panes(ws.shownTiles.get())) {
    auto [entry, ok] = ws.tiles.spec(id);
    if (ok && entry.Kind == "thread") return true;
  }
  return false;
}

void ReviewPanes::CheckAtHead() {
  if (!a.canvasShown() || a.inDemo()) return;
  const auto& p = a.ctl().Project();
  if (!p || app::isGuest(*p)) return;
  p->comments().CheckLinks("HEAD");
  // The outcome is said when it ends, unless a thread shows its note.
  checkAsked = true;
}

// Runs every frame and waits for the check to end. The flag is cleared before the threadShows
// test, so an outcome passed over because a thread was on show is not said later when that thread
// closes.
void ReviewPanes::followCheck(app::Project& p) {
  if (!checkAsked || p.comments().LinkCheck.Running) return;
  checkAsked = false;
  if (threadShows()) return;
  auto n = linkNote(p.comments().LinkCheck);
  // An error goes before the ordinary text. The words are passed as an argument, so a percent sign
  // in them is not read as a format.
  if (!n.Err.empty()) ws.say("%s", n.Err);
  else if (!n.Text.empty()) ws.say("%s", n.Text);
}

}  // namespace tandrel::ui::shell
