// The capture-agent sheet: an agent the person picks heals the failed
// capture or explores screens no walk reached, working in the project folder
// or a worktree of its own. The same agents as the brief sheet.
#include <algorithm>
#include <memory>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "app/agents/agent_runs.h"
#include "app/agents/capture_agents.h"
#include "app/agents/run_book.h"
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

void CaptureChrome::openCaptureAgent(app::Project& p, std::string_view kind) {
  if (ws.a.SheetShowing()) return;
  captureAgentSheet = sheets::CaptureAgentSheet{};
  captureAgentQuestion = nullptr;
  captureAgentSheet.Open = true;
  captureAgentSheet.Kind = std::string(kind);
  captureAgentSheet.Folder = ws.a.ctl().agentSettings.WorkIn == "folder";
  std::tie(captureAgentSheet.Agents, captureAgentSheet.Agent) = briefAgents();
  if (!captureAgentSheet.Agent.empty()) prepareCaptureAgent(p);
}

void CaptureChrome::prepareCaptureAgent(app::Project& p) {
  auto& s = captureAgentSheet;
  s.Question = nullptr;
  captureAgentQuestion = nullptr;
  s.Err.clear();
  if (s.Agent.empty()) return;
  const std::string agent = s.Agent, kind = s.Kind, root = p.Root;
  const bool folder = s.Folder;
  auto done = [this, agent, kind, folder, root](std::shared_ptr<app::CaptureAgentQuestion> q, base::Status err) {
    // Only the answer for the sheet's current choice counts.
    auto& open = ws.a.ctl().Project();
    const auto& now = captureAgentSheet;
    if (!now.Open || now.Agent != agent || now.Kind != kind || now.Folder != folder || !open || open->Root != root)
      return;
    if (!err) {
      captureAgentSheet.Err = app::PlainError(err);
      return;
    }
    if (!q) return;
    captureAgentQuestion = q;
    auto shown = std::make_shared<sheets::LaunchQuestion>();
    shown->Argv = q->Argv;
    shown->Branch = q->Branch;
    shown->Where = q->Where;
    shown->Trusted = q->Trusted;
    shown->Summary = q->Summary;
    captureAgentSheet.Question = shown;
  };
  const std::string work_in = folder ? "folder" : "";
  if (kind == "explore") p.agents().PrepareExploreGaps(agent, work_in, done);
  else p.agents().PrepareHealCapture(agent, work_in, done);
}

void CaptureChrome::captureAgentSheetView(fw::Ui& ui) {
  auto p = ws.a.ctl().Project();
  if (!p) {
    captureAgentSheet.Open = false;
    return;
  }
  if (!captureAgentSheet.Open) return;
  if (captureAgentSheet.Agents.empty()) {
    std::tie(captureAgentSheet.Agents, captureAgentSheet.Agent) = briefAgents();
    if (!captureAgentSheet.Agent.empty()) prepareCaptureAgent(*p);
  } else {
    // The list follows the agents as the program last read them: one gone
    // from the settings goes from the sheet (and from its choice), one
    // added shows. Agents() looks at their files about once a second, so
    // the open sheet asks for a frame that often, input or none.
    ui.RebuildAfter(1000);
    auto [now, first] = briefAgents(false);
    auto same_ids = [](const std::vector<sheets::BriefAgent>& x, const std::vector<sheets::BriefAgent>& y) {
      return std::equal(x.begin(), x.end(), y.begin(), y.end(),
                        [](const auto& l, const auto& r) { return l.ID == r.ID && l.Name == r.Name; });
    };
    if (!same_ids(now, captureAgentSheet.Agents)) {
      const std::string& chosen = captureAgentSheet.Agent;
      const bool kept = std::any_of(now.begin(), now.end(), [&](const auto& b) { return b.ID == chosen; });
      captureAgentSheet.Agents = std::move(now);
      if (!kept) {
        captureAgentSheet.Agent = first;
        prepareCaptureAgent(*p);
      }
    }
  }
  std::string root = p->Root;
  auto same = [this, root]() -> app::Project* {
    auto& q = ws.a.ctl().Project();
    return q && q->Root == root ? q.get() : nullptr;
  };
  auto choose = [this, same](const std::string& id, bool folder) {
    captureAgentSheet.Agent = id;
    captureAgentSheet.Folder = folder;
    if (auto* q = same()) prepareCaptureAgent(*q);
  };
  auto approve = [this, same] {
    auto* q = same();
    if (!q) return;
    auto asked = captureAgentQuestion;
    auto run = q->agents().ApproveCaptureAgent(asked.get());
    if (!run) {
      captureAgentSheet.Err = app::PlainError(run.error());
      captureAgentSheet.Open = true;
      return;
    }
    captureAgentSheet.Open = false;
    if (*run) ws.planPanes().openSession((*run)->ID, false);
  };
  auto add = [this] {
    captureAgentSheet.Open = false;
    ws.settings().openAddAgent(false);
  };
  captureAgentSheet.View(ui, choose, approve, add);
}

bool CaptureChrome::agentSheetOpen() const { return briefSheet.Open || captureAgentSheet.Open; }

}  // namespace tandrel::ui::shell
