// The review mount's pane kinds as the window's cards ask of them: a
// comment's thread and the ticket.
#include "ui/shell/review/review_panes.h"
#include "ui/shell/window/pane_types.h"
#include "ui/shell/window/workspace.h"

namespace tandrel::ui::shell {

namespace {

class threadKind final : public mountKind<ReviewPanes> {
 public:
  using mountKind::mountKind;
  std::string label() const override { return "Comment pane"; }
  // The comment open in the pane's panel, else the pane's subject.
  paneTitleWords title(app::Project& p, const std::string& id, const paneSpec& s) override {
    paneSpec shown = s;
    if (auto now = m_.threadOpen(id)) shown.Subject = *now;
    return paneTitle(p, shown);
  }
  void body(fw::Ui& ui, app::Project& p, const std::string& id, const paneSpec&) override {
    m_.threadPaneView(ui, p, id);
  }
};

// The ticket draws its own header.
class ticketKind final : public mountKind<ReviewPanes> {
 public:
  using mountKind::mountKind;
  std::string label() const override { return "Ticket pane"; }
  paneTitleWords title(app::Project& p, const std::string&, const paneSpec& s) override { return paneTitle(p, s); }
  void body(fw::Ui& ui, app::Project& p, const std::string&, const paneSpec&) override { m_.ticketView(ui, p); }
};

}  // namespace

void ReviewPanes::addPaneKinds() {
  ws.paneKinds.add("thread", std::make_unique<threadKind>(*this));
  ws.paneKinds.add("ticket", std::make_unique<ticketKind>(*this));
}

}  // namespace tandrel::ui::shell
