// A comment's thread: opening it with its frame, the thread panel's items
// with the closing moves read lazily, and the link check: asking it, and what it ended with.
#include "ui/shell/map/map_panes.h"
#include "ui/shell/review/threads.h"

#include <algorithm>
#include <unordered_map>

#include "app/agents/agent_runs.h"
#include "app/open/sharing.h"
#include "app/review/comments_ops.h"
#include "app/review/task_ops.h"
#include "app/root/pending.h"
#include "ui/shell/review/link_notes.h"
#include "ui/shell/review/pin_drop.h"
#include "ui/shell/review/review_panes.h"
#include "ui/shell/window/app.h"
#include "ui/shell/window/pane_titles.h"
#include "ui/shell/window/workspace.h"

namespace tandrel::ui::shell {
namespace {

bool closedStatus(std::string_view s) { return s == "dismissed" || s == "resolved"; }

}  // namespace

std::string commentFrame(const std::string& id, const app::Snapshot& snap) {
  if (!snap.Map) return {};
  for (const auto& pin : snap.Map->Pins)
    if (pin.ID == id) return pin.Frame;
  const auto* c = commentOf(snap, id);
  return c ? snap.Map->FrameFor(c->FrameID).first.ID : std::string();
}

std::string workspace::pinFrameOn(app::Project& p, canvas::Canvas& cv, const std::string& id) {
  for (const auto& [pane, st] : panes) {
    if (!st.canvas || st.canvas->cv.get() != &cv || !st.canvas->m) continue;
    auto [entry, ok] = tiles.spec(pane);
    if (!ok || entry.Kind == "map") continue;
    for (const auto& pin : st.canvas->m->Pins)
      if (pin.ID == id) return pin.Frame;
  }
  return commentFrame(id, p.Snapshot());
}

void workspace::refreshThreads() { ++reviewPanes().threadsRefreshed; }

void workspace::ticketOf(const std::string& id) {
  if (auto p = project()) openTicket(*p, id);
}

void workspace::openThreadOn(canvas::Canvas& cv, const std::string& id) {
  auto p = project();
  if (!p || id.empty() || id == kDraftPin) return;
  ticketOf(id);
  std::string key = pinFrameOn(*p, cv, id);
  // A thread opened on the live screen ends Live.
  if (!key.empty() && hasLive() && liveFrame() == key && canvasNamed(livePane()) == &cv) stopLive(false);
  // A chosen element is let go: the inspector shows the thread's frame next.
  mapPanes().inspector.deselectChosen();
  mapPanes().els.elem = {};
  if (key.empty()) return;
  cv.Select({key});
  mapPanes().inspector.onSelect({key});
  cv.FitSelection(true);
}

bool workspace::showComment(const std::string& id) {
  auto p = project();
  if (!p || !canvas) return false;
  auto snap = p->Snapshot();
  if (!snap.View) return false;
  bool known = std::any_of(snap.View->Comments.begin(), snap.View->Comments.end(),
                           [&](const auto& c) { return c.ID == id; });
  if (!known) return false;
  openThreadOn(canvasFor(*canvas), id);
  return true;
}

std::vector<comments::Item> workspace::threadItems(app::Project& p) {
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
    if (snap.Anchors && snap.Anchors->contains(c.ID)) it.Anchors = snap.Anchors->at(c.ID);
    else if (auto a = reviewPanes().anchors.find(c.ID); a != reviewPanes().anchors.end()) it.Anchors = a->second;
    it.StaleAnchors = c.StaleAnchors;
    if (auto a = reviewPanes().areaLinks.find(c.ID); a != reviewPanes().areaLinks.end()) it.Unlinked = static_cast<int>(a->second.Cut);
    if (auto f = v.Frames.find(c.FrameID); f != v.Frames.end() && f->second)
      if (auto s = screens.find(f->second->ScreenID); s != screens.end()) it.Screen = s->second;
    if (auto j = journeys.find(c.JourneyID); !c.JourneyID.empty() && j != journeys.end()) it.Journey = j->second;
    if (auto t = p.tasks().TaskFor(c.ID)) it.Task = comments::Task{t->Name, t->Done(), t->Result};
    for (const auto& h : p.tasks().HistoryFor(c.ID)) it.Earlier.push_back({h.Name, h.Result});
    it.NotKept = p.tasks().NotKept(c.ID);
    if (giveable)
      if (auto g = giveable->find(c.ID); g != giveable->end()) it.Give = g->second;
    it.TaskReadOnly = guest;
    if (guest) it.TaskWhy = "Requires a local project. Leave this shared session and open the project locally.";
    it.ByOther = inSession && c.AuthorID != session.Me;
    it.LastMove = lastMove(p, c.ID, c.Status);
    out.push_back(std::move(it));
  }
  return out;
}

comments::Move workspace::lastMove(app::Project& p, const std::string& id, const std::string& status) {
  if (!closedStatus(status)) {
    if (auto it = reviewPanes().movesAsked.find(id); it != reviewPanes().movesAsked.end()) {
      std::erase(reviewPanes().movesWaiting, it->second);
      reviewPanes().movesAsked.erase(it);
    }
    reviewPanes().lastMoves.erase(id);
    return {};
  }
  if (auto it = reviewPanes().lastMoves.find(id); it != reviewPanes().lastMoves.end() && it->second.To == status)
    return {it->second.By, it->second.At};
  if (auto it = reviewPanes().movesAsked.find(id); it != reviewPanes().movesAsked.end() && it->second->status == status) return {};
  auto ask = std::make_shared<moveAsk>(moveAsk{id, status});
  if (auto it = reviewPanes().movesAsked.find(id); it != reviewPanes().movesAsked.end()) std::erase(reviewPanes().movesWaiting, it->second);
  reviewPanes().movesAsked[id] = ask;
  reviewPanes().movesWaiting.push_back(ask);
  readMoves(p);
  return {};
}

void workspace::readMoves(app::Project& p) {
  while (reviewPanes().movesReading < kMoveReads && !reviewPanes().movesWaiting.empty()) {
    auto ask = reviewPanes().movesWaiting.front();
    reviewPanes().movesWaiting.pop_front();
    ++reviewPanes().movesReading;
    std::weak_ptr<app::Project> weak = p.weak_from_this();
    p.comments().LastMove(ask->id, [this, weak, ask](std::string to, std::string by, std::string at, base::Status err) {
      auto p = weak.lock();
      if (!p || p != project()) return;
      --reviewPanes().movesReading;
      if (auto it = reviewPanes().movesAsked.find(ask->id); it != reviewPanes().movesAsked.end() && it->second == ask) {
        reviewPanes().movesAsked.erase(it);
        if (err) {
          reviewPanes().lastMoves[ask->id] = statusMove{std::move(to), std::move(by), std::move(at)};
          reviewPanes().movesRead = true;
        }
      }
      readMoves(*p);
      if (reviewPanes().movesReading == 0 && reviewPanes().movesWaiting.empty() && reviewPanes().movesRead) {
        reviewPanes().movesRead = false;
        refreshThreads();
      }
    });
  }
}

std::string workspace::boxTakesReplies() const {
  auto p = project();
  if (!p) return {};
  auto snap = p->Snapshot();
  if (!snap.View) return {};
  std::vector<canvas::Canvas*> list;
  if (mapCanvas && mapCanvas->cv) list.push_back(mapCanvas->cv.get());
  for (const auto& [pane, st] : panes)
    if (st.canvas && st.canvas->cv && st.canvas != mapCanvas) list.push_back(st.canvas->cv.get());
  for (auto* cv : list) {
    std::string open = cv->PinBoxOpen();
    if (open.empty()) continue;
    for (const auto& c : snap.View->Comments) {
      if (c.ID != open) continue;
      if (closedStatus(c.Status)) break;
      bool editable = c.Status == "open" || c.Status == "failed";
      if (!editable || cv->PinBoxReplying()) return open;
      break;
    }
  }
  return {};
}

std::string workspace::shownThread() const { return paneOnShow("ticket") ? ticket : std::string(); }

std::string workspace::threadOnShow() const {
  // The focused thread pane first, then the ticket, then any thread pane on show.
  auto openIn = [this](const std::string& id) -> std::string {
    auto [entry, ok] = tiles.spec(id);
    if (!ok || entry.Kind != "thread") return "";
    auto it = panes.find(id);
    if (it == panes.end() || !it->second.thread) return "";
    return it->second.thread->OpenID();
  };
  const auto shown = shell::panes(shownTiles.get());
  if (std::find(shown.begin(), shown.end(), tiles.Focus) != shown.end())
    if (auto open = openIn(tiles.Focus); !open.empty()) return open;
  if (auto t = shownThread(); !t.empty()) return t;
  for (const auto& id : shown)
    if (auto open = openIn(id); !open.empty()) return open;
  return "";
}

bool workspace::threadShows() const {
  if (!shownThread().empty()) return true;
  for (const auto& id : shell::panes(shownTiles.get())) {
    auto [entry, ok] = tiles.spec(id);
    if (ok && entry.Kind == "thread") return true;
  }
  return false;
}

void App::CheckAtHead() {
  if (!canvasShown() || inDemo()) return;
  const auto& p = ctl_->Project();
  if (!p || app::isGuest(*p)) return;
  p->comments().CheckLinks("HEAD");
  // The outcome is said when it ends, unless a thread shows its note.
  ws_->reviewPanes().checkAsked = true;
}

void workspace::followCheck(app::Project& p) {
  if (!reviewPanes().checkAsked || p.comments().LinkCheck.Running) return;
  reviewPanes().checkAsked = false;
  if (threadShows()) return;
  auto n = linkNote(p.comments().LinkCheck);
  if (!n.Err.empty()) say("%s", n.Err);
  else if (!n.Text.empty()) say("%s", n.Text);
}

}  // namespace tandrel::ui::shell
