// The review mount's pane kinds as the window's cards ask of them: a
// comment's thread and the ticket.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/root/project.h"
#include "store/capture/project_view.h"
#include "ui/shell/review/review_panes.h"
#include "ui/shell/window/pane_titles.h"
#include "ui/shell/window/pane_types.h"
#include "ui/shell/window/tiling.h"
#include "ui/shell/window/workspace.h"

namespace tandrel::ui::shell {

namespace {

class threadKind final : public mountKind<ReviewPanes> {
 public:
  using mountKind::mountKind;
  std::string label() const override { return "Comment pane"; }
  paneSubject subject() const override { return paneSubject::comment; }
  bool opensSubject() const override { return true; }
  // The comment open in the pane's panel, else the pane's subject.
  paneTitleWords title(app::Project& p, const std::string& id, const paneSpec& s) override {
    std::string shown = s.Subject;
    if (auto now = m_.threadOpen(id)) shown = *now;
    if (shown.empty()) return {"Comments", "", "text.bubble"};
    commentTitled c = commentTitle(p, shown);
    return {c.title, c.state.label, c.state.symbol};
  }
  void body(fw::Ui& ui, app::Project& p, const std::string& id, const paneSpec&) override {
    m_.threadPaneView(ui, p, id);
  }
  // A copy shows the comment the pane keeps open, if it keeps one.
  std::string copySubject(const std::string& id, const paneSpec& s) const override {
    std::string kept = m_.threadKept(id);
    return kept.empty() ? s.Subject : kept;
  }
  bool subjectGone(app::Project&, const paneSpec& s, const app::Snapshot& snap) override {
    if (!snap.View) return false;
    for (const auto& c : snap.View->Comments)
      if (c.ID == s.Subject) return false;
    return true;
  }
};

// The ticket draws its own header and stands in the side column.
class ticketKind final : public mountKind<ReviewPanes> {
 public:
  using mountKind::mountKind;
  std::string label() const override { return "Ticket pane"; }
  bool hostsAsks() const override { return true; }
  paneTitleWords title(app::Project&, const std::string&, const paneSpec&) override {
    return {"Pane", "", "rectangle"};
  }
  void body(fw::Ui& ui, app::Project& p, const std::string&, const paneSpec&) override { m_.ticketView(ui, p); }
  bool single() const override { return true; }
  bool ownHeader() const override { return true; }
  bool sideColumn() const override { return true; }
  // On show while a ticket is chosen; closing it lets the ticket go, and its
  // tile stays for the next.
  bool visible(const std::string&) const override { return !m_.ws.ticket.empty(); }
  bool closing(const std::string&) override {
    m_.ws.ticket.clear();
    return true;
  }
};

}  // namespace

void ReviewPanes::addPaneKinds() {
  ws.paneKinds.add("thread", std::make_unique<threadKind>(*this));
  ws.paneKinds.add("ticket", std::make_unique<ticketKind>(*this));
}

}  // namespace tandrel::ui::shell
