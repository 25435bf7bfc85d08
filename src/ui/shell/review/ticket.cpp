// The one ticket pane: a comment's thread beside the map or the Tasks pane,
// placed once, kept in step with the snapshot, and closed when a thread pane
// comes to show the same comment.
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/review/comments_ops.h"
#include "app/review/task_ops.h"
#include "app/review/task_read.h"
#include "app/root/clock.h"
#include "app/root/project.h"
#include "base/result.h"
#include "model/collab.h"
#include "store/capture/project_view.h"
#include "ui/comments/panel.h"
#include "ui/fw/ui.h"
#include "ui/shell/map/inspector.h"
#include "ui/shell/map/map_panes.h"
#include "ui/shell/review/link_notes.h"
#include "ui/shell/review/review_panes.h"
#include "ui/shell/window/app.h"
#include "ui/shell/window/options.h"
#include "ui/shell/window/pane_state.h"
#include "ui/shell/window/pane_titles.h"
#include "ui/shell/window/pane_types.h"
#include "ui/shell/window/plan_face.h"
#include "ui/shell/window/tiling.h"
#include "ui/shell/window/workspace.h"
#include "ui/theme/surfaces.h"
#include "ui/theme/tokens.h"

namespace tandrel::ui::shell {

// Builds the table of callbacks a thread panel is made with. The panels keep it for as long as
// they live, so the callbacks look up the project when they fire and hold none themselves.
comments::Actions ReviewPanes::threadActions(std::function<void()> close) {
  comments::Actions acts;
  // Wraps a function that needs a project into one that takes only the panel's arguments. The
  // project comes from withProject at the time of the click, so a panel that outlives a project
  // does not act on the old one.
  auto with = [this](auto f) {
    return [this, f](const auto&... args) { ws.withProject([&](app::Project& p) { f(p, args...); }); };
  };
  acts.Reply = with([](app::Project& p, const std::string& id, const std::string& text) { p.comments().AddReply(id, text); });
  acts.WriteTask = with([this](app::Project& p, const std::string& id) { ws.plan().writeTasks(p, {id}); });
  acts.Give = [this](const std::string& id, const std::string& agent) { giveOf(id, agent); };
  acts.AddToSession = with([this](app::Project& p, const std::string& id, const std::string& run) {
    // A returned text is the reason to tell the person; an empty one needs no notice.
    if (auto r = ws.plan().addToSession(p, {id}, run); !r.empty()) ws.say("%s", r);
  });
  acts.ShowSession = with([this](app::Project& p, const std::string& id) { ws.plan().showSession(p, id); });
  acts.AddAgent = [this] { a.ShowAddAgent(); };
  acts.RevealTask = with([this](app::Project& p, const std::string& id) {
    if (auto t = p.tasks().TaskFor(id)) ws.plan().reveal(t->Path);
  });
  acts.RevealEarlier = with(
      [this](app::Project& p, const std::string& id, const std::string& name) { ws.plan().revealEarlier(p, id, name); });
  acts.Dismiss = with([](app::Project& p, const std::string& id) { p.comments().SetCommentStatus(id, "dismissed"); });
  acts.CopyLink = [this](const std::string& id) { ws.copyCommentLink(id); };
  acts.Resolve = with([](app::Project& p, const std::string& id) { p.comments().SetCommentStatus(id, "resolved"); });
  acts.Reopen = with([](app::Project& p, const std::string& id) { p.comments().SetCommentStatus(id, "open"); });
  // Deleting moves the comment's task files to the Trash: none without one.
  if (a.opts().Trash) acts.Delete = [this](const std::string& id) { askDelete({id}); };
  acts.SetType = with(
      [](app::Project& p, const std::string& id, const std::string& type) { p.comments().SetCommentType({id}, type); });
  acts.OpenAnchor = [this](const model::Anchor& an) { ws.mapPanes().inspector.showAnchor(an); };
  // Unlike CheckAtHead this does not set checkAsked, so followCheck says nothing for it; the
  // outcome shows in the panel through its link note.
  acts.CheckLinks = with([](app::Project& p) { p.comments().CheckLinks("HEAD"); });
  acts.Close = std::move(close);
  acts.Thumbs = photoThumbs;
  return acts;
}

// An id that has an entry counts as loaded even when its list is empty. A failed read adds no
// entry, so a later call for the same comment asks again.
void ReviewPanes::loadAnchors(app::Project& p, const std::string& id) {
  if (id.empty() || anchors.contains(id)) return;
  std::weak_ptr<app::Project> weak = p.weak_from_this();
  p.comments().Anchors(id, [this, weak, id](std::vector<model::Anchor> got, base::Status err) {
    auto asked = weak.lock();
    // A true status means success. The map is keyed by comment id alone, so an answer for a
    // project that is no longer the open one must not be stored.
    if (!err || !asked || asked != ws.project()) return;
    anchors[id] = std::move(got);
    // The panels' items were built without these anchors; the refresh makes the next follow build
    // them again through threadItems.
    refreshThreads();
  });
  loadAreaLinks(p, id);
}

// Runs each time the pane is drawn. The link note, agents and spelling are set on every pass; the
// items, which cost more, only when a counter has moved. The order matters: the items must be in
// the panel before find and Open can reach the subject.
void ReviewPanes::followThreadPane(app::Project& p, const std::string& id) {
  auto [s, ok] = ws.tiles.spec(id);
  if (!ok || s.Kind != "thread") return;
  auto& held = ws.panes[id].thread;
  if (!held) held = std::make_shared<threadPane>();
  threadPane& st = *held;
  // No Close action is passed: a thread pane is closed by its pane controls, while the ticket
  // gives its panel closeTicket.
  if (!st.panel) st.panel = std::make_shared<comments::Panel>(threadActions(nullptr));
  comments::Panel& panel = *st.panel;
  panel.SetLinkNote(linkNote(p.comments().LinkCheck));
  ws.plan().followAgents(p, panel);
  panel.SetSpelling(ws.a.opts().Spelling);
  // The held counts start at -1 and threadsRefreshed starts at 0, so the first pass always builds
  // the items.
  if (st.version != p.Version || st.tasks != p.tasks().TasksSeen() || st.refreshed != threadsRefreshed ||
      st.waiting != p.comments().WaitingSeen()) {
    st.version = p.Version;
    st.tasks = p.tasks().TasksSeen();
    st.refreshed = threadsRefreshed;
    st.waiting = p.comments().WaitingSeen();
    panel.SetItems(threadItems(p));
    // A comment that has gone from the items cannot stay open in the panel.
    if (!panel.OpenID().empty() && !panel.find(panel.OpenID())) panel.Open("");
  }
  // The subject is opened once for the pane's life. Doing it on every pass would undo the person's
  // move to another comment in the same panel.
  if (!st.opened) {
    st.opened = true;
    if (panel.find(s.Subject)) panel.Open(s.Subject);
    loadAnchors(p, s.Subject);
  }
  // The pane keeps whichever comment was opened in it last.
  const std::string open = panel.OpenID();
  st.openComment = open;
  // With nothing open the subject is left alone, so the pane still stands for its last comment.
  // For example, with subject A and B opened in the panel, the subject becomes B and is saved; on
  // the next pass they are equal and nothing is written.
  if (!open.empty() && open != s.Subject) {
    for (auto& e : ws.tiles.Panes)
      if (e.ID == id) e.Subject = open;
    loadAnchors(p, open);
    ws.saveTiles(p);
  }
}

void ReviewPanes::threadPaneView(fw::Ui& ui, app::Project& p, const std::string& id) {
  followThreadPane(p, id);
  auto it = ws.panes.find(id);
  if (it == ws.panes.end() || !it->second.thread || !it->second.thread->panel) return;
  // A share of the panel is held while it draws, so it stays alive even if an action inside View
  // drops the pane's state.
  std::shared_ptr<comments::Panel> panel = it->second.thread->panel;
  fw::Style body;
  body.grow = 1;
  body.basis = 0;
  body.min_height = 0;
  body.clip = true;
  // A pin box that takes the reply now holds the one reply field.
  panel->ReplyElsewhere(boxTakesReplies());
  ui.Column("thread-pane", body, [&] { panel->View(ui, a.clock().Now()); });
}

// No value means the pane has no panel yet, while an empty string means a panel with nothing open.
// threadOnShow treats both as nothing.
std::optional<std::string> ReviewPanes::threadOpen(const std::string& pane) const {
  auto it = ws.panes.find(pane);
  if (it == ws.panes.end() || !it->second.thread || !it->second.thread->panel) return std::nullopt;
  return it->second.thread->panel->OpenID();
}

// Reads the id followThreadPane copied from the panel on its last pass, not the panel itself, so
// it can be a frame behind threadOpen.
std::string ReviewPanes::threadKept(const std::string& pane) const {
  auto it = ws.panes.find(pane);
  return it == ws.panes.end() || !it->second.thread ? std::string() : it->second.thread->openComment;
}

// Searches the whole tile tree and not just the tiles on show, so a thread pane hidden behind a
// zoomed one still counts. The saved subject is compared, which also works before the pane has a
// panel.
std::string ReviewPanes::threadShownIn(const std::string& id) const {
  for (const auto& pane : shell::panes(ws.tiles.Root.get())) {
    auto [s, ok] = ws.tiles.spec(pane);
    if (ok && s.Kind == "thread" && s.Subject == id) return pane;
  }
  return "";
}

// The panel and the pane's tile stay for the next ticket. Clearing the opened id also makes the
// next followTicket build the items again and open its comment anew.
void ReviewPanes::closeTicket() {
  ws.ticket.clear();
  ticketSide.opened.clear();
}

// A comment shows either in a thread pane or as the ticket, not in both: when a pane already has
// it, the ticket is ended and that pane revealed.
void ReviewPanes::openTicket(app::Project& p, const std::string& id) {
  if (auto pane = threadShownIn(id); !pane.empty()) {
    closeTicket();
    ws.revealPane(pane);
    return;
  }
  if (!ticketSide.thread) ticketSide.thread = std::make_unique<comments::Panel>(threadActions([this] { closeTicket(); }));
  // Set before followTicket, which returns at once when there is no ticket. If the id is not in
  // the snapshot, that same call ends the ticket again.
  ws.ticket = id;
  ensureTicketPane(p);
  followTicket(p);
}

void ReviewPanes::ensureTicketPane(app::Project& p) {
  // Hidden panels would hide the ticket too. They are brought back with the sidebar left hidden,
  // so the ticket does not bring it along.
  if (a.panelsHidden) {
    a.panelsHidden = false;
    a.sidebarHidden = true;
  }
  // Another zoomed pane would cover the ticket.
  if (!ws.tiles.Zoomed.empty() && ws.tiles.Zoomed != "ticket") ws.tiles.Zoomed.clear();
  if (ws.tiles.has("ticket")) return;
  paneSpec s{"ticket", "ticket", "", false};
  // The place the ticket had before is tried first. Failing that it goes under the inspector, if
  // the person has not placed that one, or else beside the lead pane, below or to the right as the
  // split rule says.
  if (!ws.tiles.restore(s)) {
    if (ws.tiles.has("inspector") && !ws.tiles.spec("inspector").first.Placed) {
      ws.tiles.addDocked(s, 0, "inspector", "bottom");
    } else {
      std::string l = ws.leadID();
      ws.tiles.addDocked(s, 0, l, ws.defaultSplitDown(l, "ticket") ? "bottom" : "right");
    }
  }
  // Reached only when the pane was just added, so opening further tickets does not save the tiles
  // again.
  ws.saveTiles(p);
}

// Keeps three ids in step: the ticket asked for, the one last opened here, and the one open in the
// panel. A change from outside is passed into the panel, and a change inside the panel is taken
// back out.
void ReviewPanes::followTicket(app::Project& p) {
  if (ws.ticket.empty()) return;
  const app::Snapshot snap = p.Snapshot();
  // The ticket ends when its comment is gone from the snapshot or a thread pane has taken it over.
  if (!commentOf(snap, ws.ticket) || !threadShownIn(ws.ticket).empty()) {
    closeTicket();
    return;
  }
  if (!ticketSide.thread) return;
  comments::Panel& panel = *ticketSide.thread;
  panel.SetLinkNote(linkNote(p.comments().LinkCheck));
  ws.plan().followAgents(p, panel);
  panel.SetSpelling(ws.a.opts().Spelling);
  if (ticketSide.itemsVersion != p.Version || ticketSide.itemsFiles != p.tasks().TasksSeen() ||
      ticketSide.itemsRefreshed != threadsRefreshed || ticketSide.itemsWaiting != p.comments().WaitingSeen() ||
      ticketSide.opened.empty()) {
    ticketSide.itemsVersion = p.Version;
    ticketSide.itemsFiles = p.tasks().TasksSeen();
    ticketSide.itemsRefreshed = threadsRefreshed;
    ticketSide.itemsWaiting = p.comments().WaitingSeen();
    panel.SetItems(threadItems(p));
    if (!panel.OpenID().empty() && !panel.find(panel.OpenID())) panel.Open("");
  }
  // A new id came from outside, so the panel is moved to it. It is noted first, so this happens
  // once per ticket.
  if (ticketSide.opened != ws.ticket) {
    ticketSide.opened = ws.ticket;
    if (panel.find(ws.ticket)) panel.Open(ws.ticket);
    loadAnchors(p, ws.ticket);
  }
  if (!panel.OpenID().empty()) {
    // The person opened another comment in the panel. With ticket A and B now open, both ids
    // become B; if opened stayed at A, the next pass would take B for a new request.
    if (panel.OpenID() != ws.ticket) ws.ticket = ticketSide.opened = panel.OpenID();
    return;
  }
  // Nothing is open in the panel, either because the person left the thread or because the comment
  // was not among its items, so the ticket ends.
  closeTicket();
}

// Following comes first because it can end the ticket or move it to another comment; the test
// after it and the header then see the settled id.
void ReviewPanes::ticketView(fw::Ui& ui, app::Project& p) {
  followTicket(p);
  if (ws.ticket.empty() || !ticketSide.thread) return;
  fw::Style col;
  col.grow = 1;
  col.basis = 0;
  col.min_width = col.min_height = 0;
  ui.Column("tasks-ticket", col, [&] {
    const app::Snapshot snap = p.Snapshot();
    const auto* c = commentOf(snap, ws.ticket);
    const theme::Tokens& tk = theme::For(ui);
    theme::PaneHeader(ui, "tasks-ticket-head", [&] {
      ws.headerStart(ui, "ticket");
      std::string title = c ? "Comment " + std::to_string(c->Number) : "Comment";
      // Unset means the comment has no task, which stateOf is told apart from a task that is not
      // done.
      std::optional<bool> done;
      if (c)
        if (auto t = p.tasks().TaskFor(c->ID)) done = t->Done();
      commentState st = c ? stateOf(c->Status, done) : commentState{"", "text.bubble", "", 0};
      const fw::Color tone = st.tone == 0 ? tk.TextMuted : tk.Tone(st.tone).Text;
      auto parts = theme::PaneTitle(ui, "tasks-ticket-title", st.symbol, title, st.label, tone, tone);
      if (parts.row) {
        parts.row->Label(title);
        if (!st.help.empty()) parts.row->Tooltip(st.help);
      }
      // Copied because closeTicket clears the ticket's id before openInPane needs it. The ticket
      // is closed first so that the comment does not show in two places.
      const std::string id = ws.ticket;
      theme::PaneButton(ui, "tasks-ticket-pane", "arrow.up.left.and.arrow.down.right", "Open in New Pane", false, false,
                        [this, id] {
                          closeTicket();
                          ws.openInPane({"", "thread", id, false});
                        })
          .Tooltip("Open in New Pane");
      // The ticket's own Close ends it; a second close control beside it
      // would only say the same.
      ws.paneControls(ui, "ticket", false);
      theme::PaneButton(ui, "tasks-ticket-close", "xmark", "Close", false, false, [this] {
        closeTicket();
        // The keys go back to the pane the tickets open from.
        const std::string cards = ws.paneKinds.kindOf(paneSubject::cards);
        if (!cards.empty() && ws.paneOnShow(cards)) ws.keysTo = cards;
      }).Tooltip("Close (Esc)");
    });
    fw::Style body;
    body.grow = 1;
    body.basis = 0;
    body.min_height = 0;
    body.clip = true;
    // While a pin box takes the reply for this comment, the ticket leaves the field to it, as the
    // thread panes do.
    ticketSide.thread->ReplyElsewhere(boxTakesReplies());
    ui.Column("tasks-ticket-thread", body, [&] { ticketSide.thread->View(ui, a.clock().Now()); });
  }).Label("Ticket");
}

}  // namespace tandrel::ui::shell
