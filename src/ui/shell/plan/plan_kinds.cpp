// The plan mount's pane kinds as the window's cards ask of them: the Tasks,
// Plan, board and session panes.
#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app/agents/agent_runs.h"
#include "app/root/project.h"
#include "store/collab/blueprint.h"
#include "store/collab/boards.h"
#include "ui/shell/plan/plan_panes.h"
#include "ui/shell/window/pane_state.h"
#include "ui/shell/window/pane_titles.h"
#include "ui/shell/window/pane_types.h"
#include "ui/shell/window/tiling.h"
#include "ui/shell/window/workspace.h"

namespace tandrel::ui::shell {

namespace {

class tasksKind final : public mountKind<PlanPanes> {
 public:
  using mountKind::mountKind;
  std::string label() const override { return "Tasks pane"; }
  paneSubject subject() const override { return paneSubject::cards; }
  bool hostsAsks() const override { return true; }
  paneTitleWords title(app::Project& p, const std::string&, const paneSpec&) override {
    return m_.tasksPaneTitle(p);
  }
  bool tooled() const override { return true; }
  uint64_t toolsVersion(app::Project& p, const theme::Tokens& tk) override {
    const app::Snapshot& snap = m_.ws.snapOf(p);
    const bool epics = snap.Epics && !snap.Epics->empty();
    // The seed spells "tasks" in ASCII: each kept part starts from its own name.
    return mixVersion(mixVersion(uint64_t(0x7461736b73), &tk), uint64_t(epics) | uint64_t(m_.tasksInLanes()) << 1);
  }
  void tools(fw::Ui& ui, app::Project& p) override { m_.tasksTools(ui, p); }
  void toolItems(fw::Menu& m, app::Project& p, const std::string&, const std::vector<std::string>& cut) override {
    m_.tasksToolItems(m, p, cut);
  }
  void body(fw::Ui& ui, app::Project& p, const std::string&, const paneSpec&) override { m_.tasksView(ui, p); }
  fw::FocusHandle keyOwner() const override { return m_.tasks.root; }
  bool single() const override { return true; }
  // A closed Tasks pane forgets the scope it was narrowed to.
  bool closing(const std::string&) override {
    m_.widenTasks();
    return false;
  }
  bool filters() const override { return true; }
  void focusFilter() override { m_.focusTasksFilter(); }
};

class planKind final : public mountKind<PlanPanes> {
 public:
  using mountKind::mountKind;
  std::string label() const override { return "Plan pane"; }
  paneTitleWords title(app::Project& p, const std::string&, const paneSpec&) override { return m_.planTitle(p); }
  bool tooled() const override { return true; }
  uint64_t toolsVersion(app::Project& p, const theme::Tokens& tk) override {
    const planToolsShown shown = m_.planToolsOf(p);
    // The seed spells "plan" in ASCII: each kept part starts from its own name.
    uint64_t v = mixVersion(mixVersion(mixVersion(uint64_t(0x706c616e), &tk), &p), uint64_t(shown.signals));
    v = mixVersion(v, uint64_t(shown.noEpic) | uint64_t(shown.inbox) << 1 | uint64_t(shown.wide) << 2 |
                          uint64_t(p.Demo) << 3 | uint64_t(p.guest != nullptr) << 4);
    if (!p.Demo && !p.guest) {
      const app::Snapshot& snap = m_.ws.snapOf(p);
      v = mixVersion(v, std::string_view(snap.Blueprint ? snap.Blueprint->BlueprintID : "Blueprint"));
    }
    return v;
  }
  void tools(fw::Ui& ui, app::Project& p) override { m_.planTools(ui, p); }
  void toolItems(fw::Menu& m, app::Project& p, const std::string&, const std::vector<std::string>& cut) override {
    m_.planToolItems(m, p, cut);
  }
  void body(fw::Ui& ui, app::Project& p, const std::string&, const paneSpec&) override { m_.planView(ui, p); }
  fw::FocusHandle keyOwner() const override { return m_.planKept() ? m_.plan_->state.root : fw::FocusHandle{}; }
  bool single() const override { return true; }
  // The plan side lives while its pane does.
  void gone() override {
    if (m_.planKept()) m_.dropPlan();
  }
};

class boardKind final : public mountKind<PlanPanes> {
 public:
  using mountKind::mountKind;
  std::string label() const override { return "Board pane"; }
  paneSubject subject() const override { return paneSubject::board; }
  paneTitleWords title(app::Project& p, const std::string&, const paneSpec& s) override {
    return m_.boardTitle(p, s);
  }
  void headerParts(fw::Ui& ui, app::Project& p, const std::string&, fw::Node& header, fw::Node* name,
                   const paneSpec& s) override {
    m_.boardHeader(ui, p, header, name, s);
  }
  bool renaming(const paneSpec& s) const override { return m_.boardRenaming(s.Subject); }
  void toolItems(fw::Menu& m, app::Project& p, const std::string& id, const std::vector<std::string>& cut) override {
    m_.boardToolItems(m, p, id, cut);
  }
  // The board's tools bar over its canvas.
  void body(fw::Ui& ui, app::Project& p, const std::string& id, const paneSpec&) override {
    if (auto pc = m_.ws.canvasOf(id); pc && pc->cv) m_.boardBar(ui, p, id, *pc->cv);
  }
  bool canvas() const override { return true; }
  bool subjectGone(app::Project&, const paneSpec& s, const app::Snapshot& snap) override {
    if (!snap.View) return false;
    if (!snap.Boards) return true;
    for (const auto& b : *snap.Boards)
      if (b.Info.ID == s.Subject) return false;
    return true;
  }
};

// An agent run's pane. The person meets it as the run pane (ui/runpane draws
// its body), so that is its label; its kind keeps the name "session", under
// which the tilings stored in projects' app.json already hold it.
class sessionKind final : public mountKind<PlanPanes> {
 public:
  using mountKind::mountKind;
  std::string label() const override { return "Run pane"; }
  paneTitleWords title(app::Project& p, const std::string&, const paneSpec& s) override {
    return m_.sessionPaneTitle(p, s.Subject);
  }
  void body(fw::Ui& ui, app::Project& p, const std::string& id, const paneSpec& s) override {
    m_.sessionView(ui, p, id, s.Subject);
  }
  // A split opens a map beside it: a second pane of one run shows nothing more.
  bool splitsCopy() const override { return false; }
  // A run pane follows a run of this opening's run book: one kept in the
  // tiling from an earlier start has no run to show.
  bool subjectGone(app::Project& p, const paneSpec& s, const app::Snapshot&) override {
    const auto runs = p.agents().Runs();
    return std::ranges::none_of(runs, [&](const auto& r) { return r && r->ID == s.Subject; });
  }
};

}  // namespace

void PlanPanes::addPaneKinds() {
  ws.paneKinds.add("tasks", std::make_unique<tasksKind>(*this));
  ws.paneKinds.add("plan", std::make_unique<planKind>(*this));
  ws.paneKinds.add("board", std::make_unique<boardKind>(*this));
  ws.paneKinds.add("session", std::make_unique<sessionKind>(*this));
}

}  // namespace tandrel::ui::shell
