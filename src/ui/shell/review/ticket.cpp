// The one ticket pane: a comment's thread beside the map or the Tasks pane,
// placed once, kept in step with the snapshot, and closed when a thread pane
// comes to show the same comment.
#include "app/review/comments_ops.h"
#include "app/review/task_ops.h"
#include "ui/shell/map/map_panes.h"
#include "ui/shell/review/link_notes.h"
#include "ui/shell/review/review_panes.h"
#include "ui/shell/review/threads.h"
#include "ui/shell/window/app.h"
#include "ui/shell/window/pane_titles.h"
#include "ui/shell/window/workspace.h"
#include "ui/theme/surfaces.h"

namespace tandrel::ui::shell {


comments::Actions workspace::threadActions(std::function<void()> close) {
  comments::Actions acts;
  auto with = [this](auto f) {
    return [this, f](const auto&... args) { withProject([&](app::Project& p) { f(p, args...); }); };
  };
  acts.Reply = with([](app::Project& p, const std::string& id, const std::string& text) { p.comments().AddReply(id, text); });
  acts.WriteTask = with([this](app::Project& p, const std::string& id) { writeTasks(p, {id}); });
  acts.Give = with([this](app::Project& p, const std::string& id, const std::string& agent) {
    if (auto r = giveCards(p, {id}, agent); !r.empty()) say("%s", r);
  });
  acts.AddToSession = with([this](app::Project& p, const std::string& id, const std::string& run) {
    if (auto r = addToSession(p, {id}, run); !r.empty()) say("%s", r);
  });
  acts.ShowSession = with([this](app::Project& p, const std::string& id) { showSession(p, id); });
  acts.AddAgent = [this] { a.ShowAddAgent(); };
  acts.RevealTask = with([this](app::Project& p, const std::string& id) {
    if (auto t = p.tasks().TaskFor(id)) reveal(t->Path);
  });
  acts.RevealEarlier = with(
      [this](app::Project& p, const std::string& id, const std::string& name) { revealEarlier(p, id, name); });
  acts.Dismiss = with([](app::Project& p, const std::string& id) { p.comments().SetCommentStatus(id, "dismissed"); });
  acts.CopyLink = [this](const std::string& id) { copyCommentLink(id); };
  acts.Resolve = with([](app::Project& p, const std::string& id) { p.comments().SetCommentStatus(id, "resolved"); });
  acts.Reopen = with([](app::Project& p, const std::string& id) { p.comments().SetCommentStatus(id, "open"); });
  // Deleting moves the comment's task files to the Trash: none without one.
  if (a.opts().Trash) acts.Delete = [this](const std::string& id) { askDelete({id}); };
  acts.SetType = with(
      [](app::Project& p, const std::string& id, const std::string& type) { p.comments().SetCommentType({id}, type); });
  acts.OpenAnchor = [this](const model::Anchor& an) { mapPanes().inspector.showAnchor(an); };
  acts.CheckLinks = with([](app::Project& p) { p.comments().CheckLinks("HEAD"); });
  acts.Close = std::move(close);
  acts.Thumbs = reviewPanes().photoThumbs;
  return acts;
}

void workspace::loadAnchors(app::Project& p, const std::string& id) {
  if (id.empty() || reviewPanes().anchors.contains(id)) return;
  std::weak_ptr<app::Project> weak = p.weak_from_this();
  p.comments().Anchors(id, [this, weak, id](std::vector<model::Anchor> got, base::Status err) {
    auto asked = weak.lock();
    if (!err || !asked || asked != project()) return;
    reviewPanes().anchors[id] = std::move(got);
    refreshThreads();
  });
  loadAreaLinks(p, id);
}

void workspace::followThreadPane(app::Project& p, const std::string& id) {
  auto [s, ok] = tiles.spec(id);
  if (!ok || s.Kind != "thread") return;
  paneState& st = panes[id];
  if (!st.thread) st.thread = std::make_shared<comments::Panel>(threadActions(nullptr));
  comments::Panel& panel = *st.thread;
  panel.SetLinkNote(linkNote(p.comments().LinkCheck));
  followAgents(p, panel);
  if (st.threadVersion != p.Version || st.threadTasks != p.tasks().TasksSeen() || st.threadRefreshed != reviewPanes().threadsRefreshed) {
    st.threadVersion = p.Version;
    st.threadTasks = p.tasks().TasksSeen();
    st.threadRefreshed = reviewPanes().threadsRefreshed;
    panel.SetItems(threadItems(p));
    if (!panel.OpenID().empty() && !panel.find(panel.OpenID())) panel.Open("");
  }
  if (!st.opened) {
    st.opened = true;
    if (panel.find(s.Subject)) panel.Open(s.Subject);
    loadAnchors(p, s.Subject);
  }
  // The pane keeps whichever comment was opened in it last.
  const std::string open = panel.OpenID();
  st.openComment = open;
  if (!open.empty() && open != s.Subject) {
    for (auto& e : tiles.Panes)
      if (e.ID == id) e.Subject = open;
    loadAnchors(p, open);
    saveTiles(p);
  }
}

void workspace::threadPaneView(fw::Ui& ui, app::Project& p, const std::string& id) {
  followThreadPane(p, id);
  auto it = panes.find(id);
  if (it == panes.end() || !it->second.thread) return;
  std::shared_ptr<comments::Panel> panel = it->second.thread;
  fw::Style body;
  body.grow = 1;
  body.basis = 0;
  body.min_height = 0;
  body.clip = true;
  ui.Column("thread-pane", body, [&] { panel->View(ui, a.clock().Now()); });
}

std::string workspace::threadShownIn(const std::string& id) const {
  for (const auto& pane : shell::panes(tiles.Root.get())) {
    auto [s, ok] = tiles.spec(pane);
    if (ok && s.Kind == "thread" && s.Subject == id) return pane;
  }
  return "";
}

void workspace::closeTicket() {
  ticket.clear();
  reviewPanes().ticketSide.opened.clear();
}

void workspace::openTicket(app::Project& p, const std::string& id) {
  if (auto pane = threadShownIn(id); !pane.empty()) {
    closeTicket();
    revealPane(pane);
    return;
  }
  if (!reviewPanes().ticketSide.thread) reviewPanes().ticketSide.thread = std::make_unique<comments::Panel>(threadActions([this] { closeTicket(); }));
  ticket = id;
  ensureTicketPane(p);
  followTicket(p);
}

void workspace::ensureTicketPane(app::Project& p) {
  if (a.panelsHidden) {
    a.panelsHidden = false;
    a.sidebarHidden = true;
  }
  if (!tiles.Zoomed.empty() && tiles.Zoomed != "ticket") tiles.Zoomed.clear();
  if (tiles.has("ticket")) return;
  paneSpec s{"ticket", "ticket", "", false};
  if (!tiles.restore(s)) {
    if (tiles.has("inspector") && !tiles.spec("inspector").first.Placed) {
      tiles.addDocked(s, 0, "inspector", "bottom");
    } else {
      std::string l = leadID();
      tiles.addDocked(s, 0, l, defaultSplitDown(l, "ticket") ? "bottom" : "right");
    }
  }
  saveTiles(p);
}

void workspace::followTicket(app::Project& p) {
  if (ticket.empty()) return;
  const app::Snapshot snap = p.Snapshot();
  if (!commentOf(snap, ticket) || !threadShownIn(ticket).empty()) {
    closeTicket();
    return;
  }
  if (!reviewPanes().ticketSide.thread) return;
  comments::Panel& panel = *reviewPanes().ticketSide.thread;
  panel.SetLinkNote(linkNote(p.comments().LinkCheck));
  followAgents(p, panel);
  if (reviewPanes().ticketSide.itemsVersion != p.Version || reviewPanes().ticketSide.itemsFiles != p.tasks().TasksSeen() ||
      reviewPanes().ticketSide.itemsRefreshed != reviewPanes().threadsRefreshed || reviewPanes().ticketSide.opened.empty()) {
    reviewPanes().ticketSide.itemsVersion = p.Version;
    reviewPanes().ticketSide.itemsFiles = p.tasks().TasksSeen();
    reviewPanes().ticketSide.itemsRefreshed = reviewPanes().threadsRefreshed;
    panel.SetItems(threadItems(p));
    if (!panel.OpenID().empty() && !panel.find(panel.OpenID())) panel.Open("");
  }
  if (reviewPanes().ticketSide.opened != ticket) {
    reviewPanes().ticketSide.opened = ticket;
    if (panel.find(ticket)) panel.Open(ticket);
    loadAnchors(p, ticket);
  }
  if (!panel.OpenID().empty()) {
    if (panel.OpenID() != ticket) ticket = reviewPanes().ticketSide.opened = panel.OpenID();
    return;
  }
  closeTicket();
}

void workspace::ticketView(fw::Ui& ui, app::Project& p) {
  followTicket(p);
  if (ticket.empty() || !reviewPanes().ticketSide.thread) return;
  fw::Style col;
  col.grow = 1;
  col.basis = 0;
  col.min_width = col.min_height = 0;
  ui.Column("tasks-ticket", col, [&] {
    const app::Snapshot snap = p.Snapshot();
    const auto* c = commentOf(snap, ticket);
    const theme::Tokens& tk = theme::For(ui);
    theme::PaneHeader(ui, "tasks-ticket-head", [&] {
      headerStart(ui, "ticket");
      std::string title = c ? "Comment " + std::to_string(c->Number) : "Comment";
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
      const std::string id = ticket;
      theme::PaneButton(ui, "tasks-ticket-pane", "arrow.up.left.and.arrow.down.right", "Open in New Pane", false, false,
                        [this, id] {
                          closeTicket();
                          openInPane({"", "thread", id, false});
                        })
          .Tooltip("Open in New Pane");
      // The ticket's own Close ends it; a second close control beside it
      // would only say the same.
      paneControls(ui, "ticket", false);
      theme::PaneButton(ui, "tasks-ticket-close", "xmark", "Close", false, false, [this] {
        closeTicket();
        if (paneOnShow("tasks")) keysTo = "tasks";
      }).Tooltip("Close (Esc)");
    });
    fw::Style body;
    body.grow = 1;
    body.basis = 0;
    body.min_height = 0;
    body.clip = true;
    ui.Column("tasks-ticket-thread", body, [&] { reviewPanes().ticketSide.thread->View(ui, a.clock().Now()); });
  }).Label("Ticket");
}

}  // namespace tandrel::ui::shell
