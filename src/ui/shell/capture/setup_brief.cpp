// The brief sheet: the set-up brief handed to an agent the person picks,
// working in the project folder or a worktree of its own.
#include <memory>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "agentcatalog/catalog.h"
#include "app/agents/agent_runs.h"
#include "app/agents/run_book.h"
#include "app/capture/capture_setup.h"
#include "app/capture/setup.h"
#include "app/root/app.h"
#include "app/root/pending.h"
#include "app/root/problem.h"
#include "app/root/project.h"
#include "base/result.h"
#include "ui/sheets/agents.h"
#include "ui/shell/capture/capture_chrome.h"
#include "ui/shell/plan/plan_panes.h"
#include "ui/shell/window/app.h"
#include "ui/shell/window/settings_face.h"
#include "ui/shell/window/workspace.h"

namespace tandrel::ui::shell {

// Lists the startable agents and picks the one to preselect. With a and b listed, a last agent of
// b gives b, while a last agent of c, which is not listed, falls back to a. An empty list gives an
// empty choice.
std::pair<std::vector<sheets::BriefAgent>, std::string> CaptureChrome::briefAgents(bool fresh) {
  std::vector<sheets::BriefAgent> list;
  std::string chosen;
  const std::string& last = ws.a.ctl().agentSettings.LastAgent;
  // Opening a sheet reads the list its agent's check reads (again when the
  // agents' files changed), so it offers only what the check accepts; each
  // frame follows that list as the program last read it.
  const agentcatalog::Catalog& cat = fresh ? ws.a.ctl().keptAgents() : ws.a.ctl().Agents();
  for (const auto& agent : cat.Agents) {
    if (!agent.Startable()) continue;
    list.push_back({agent.ID, agent.Name,
                    agent.Source == agentcatalog::kOwnSource ? "Installed by Tandrel" : "From Zed"});
    if (agent.ID == last) chosen = agent.ID;
  }
  if (chosen.empty() && !list.empty()) chosen = list.front().ID;
  return {std::move(list), std::move(chosen)};
}

void CaptureChrome::openBriefSheet(app::Project& p) {
  // A sheet already showing keeps its state, since the reset below would discard it.
  if (ws.a.SheetShowing()) return;
  briefSheet = sheets::BriefSheet{};
  briefQuestion = nullptr;
  briefSheet.Open = true;
  briefSheet.Project = p.Name;
  briefSheet.Folder = ws.a.ctl().agentSettings.WorkIn == "folder";
  std::tie(briefSheet.Agents, briefSheet.Agent) = briefAgents();
  // Comes last because prepareBrief reads the agent and folder choice from the sheet itself.
  if (!briefSheet.Agent.empty()) prepareBrief(p);
}

// Drops the old question and error before asking, so what belonged to an earlier choice cannot be
// shown or approved while the new answer is pending.
void CaptureChrome::prepareBrief(app::Project& p) {
  briefSheet.Question = nullptr;
  briefQuestion = nullptr;
  briefSheet.Err.clear();
  if (briefSheet.Agent.empty()) return;
  std::string agent = briefSheet.Agent;
  bool folder = briefSheet.Folder;
  std::string root = p.Root;
  // The callback carries copies of the agent, folder choice and root it was asked for. If the
  // person switches from agent a to b first, a's answer finds b in the sheet and is dropped.
  p.agents().PrepareSetup(agent, folder ? "folder" : "",
                 [this, agent, folder, root](std::shared_ptr<app::SetupQuestion> q, base::Status err) {
                   // Only the answer for the sheet's current choice counts.
                   auto& open = ws.a.ctl().Project();
                   if (!briefSheet.Open || briefSheet.Agent != agent || briefSheet.Folder != folder || !open ||
                       open->Root != root)
                     return;
                   // A Status tests true on success, so this branch is the failure.
                   if (!err) {
                     briefSheet.Err = app::PlainError(err);
                     return;
                   }
                   if (!q) return;
                   // The original question is kept for ApproveSetup; the sheet gets its own copy
                   // of only the fields it shows.
                   briefQuestion = q;
                   auto shown = std::make_shared<sheets::LaunchQuestion>();
                   shown->Argv = q->Argv;
                   shown->Branch = q->Branch;
                   shown->Where = q->Where;
                   shown->Trusted = q->Trusted;
                   briefSheet.Question = shown;
                 });
}

void CaptureChrome::briefSheetView(fw::Ui& ui) {
  auto p = ws.a.ctl().Project();
  if (!p) {
    briefSheet.Open = false;
    return;
  }
  if (!briefSheet.Open) return;
  // A sheet without agents looks again on each draw, and asks for the brief as soon as one turns
  // up.
  if (briefSheet.Agents.empty()) {
    std::tie(briefSheet.Agents, briefSheet.Agent) = briefAgents();
    if (!briefSheet.Agent.empty()) prepareBrief(*p);
  }
  std::string root = p->Root;
  // Looks the open project up again when a button's callback runs, and gives null if it was closed
  // or another root is open, so a choice or approval never reaches a different project.
  auto same = [this, root]() -> app::Project* {
    auto& q = ws.a.ctl().Project();
    return q && q->Root == root ? q.get() : nullptr;
  };
  auto choose = [this, same](const std::string& id, bool folder) {
    briefSheet.Agent = id;
    briefSheet.Folder = folder;
    if (auto* q = same()) prepareBrief(*q);
  };
  auto approve = [this, same] {
    auto* q = same();
    if (!q) return;
    // This copy shares ownership, so the question outlives the ApproveSetup call even if
    // briefQuestion is reset meanwhile.
    auto asked = briefQuestion;
    if (auto err = q->agents().ApproveSetup(asked.get()); !err) {
      // A refused approval keeps the sheet open with the error in it, so the person can choose
      // again.
      briefSheet.Err = app::PlainError(err);
      briefSheet.Open = true;
      return;
    }
    briefSheet.Open = false;
    // The session opens only if the approval left a set-up run; otherwise the sheet simply closes.
    if (auto run = q->captureSetup().SetupRun()) ws.planPanes().openSession(run->ID, false);
  };
  auto add = [this] {
    briefSheet.Open = false;
    ws.settings().openAddAgent(false);
  };
  briefSheet.View(ui, choose, approve, add);
}

}  // namespace tandrel::ui::shell
