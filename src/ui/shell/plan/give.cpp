// Giving comment cards to coding agents: the agents and running sessions the
// pickers offer, the hand-off the model prepares, the "Start X in Y?"
// question that comes before an untrusted command, the start and adding
// cards to a running run.
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "agentcatalog/catalog.h"
#include "app/agents/agent_runs.h"
#include "app/agents/run_book.h"
#include "app/root/app.h"
#include "app/root/guest.h"
#include "app/root/pending.h"
#include "app/root/problem.h"
#include "app/root/project.h"
#include "base/result.h"
#include "ui/comments/panel.h"
#include "ui/fw/ui.h"
#include "ui/shell/plan/plan_panes.h"
#include "ui/shell/plan/session_pane.h"
#include "ui/shell/settings/asks.h"
#include "ui/shell/settings/settings_sheets.h"
#include "ui/shell/window/app.h"
#include "ui/shell/window/settings_face.h"
#include "ui/shell/window/workspace.h"
#include "ui/theme/sheet.h"
#include "ui/theme/words.h"

namespace tandrel::ui::shell {

// Names the project by the last part of its path, so "/work/shop" reads as "shop". An agent name
// over the limit ends in an ellipsis that counts towards the 48: sixty letters become 47 and the
// ellipsis.
std::string giveTitle(std::string_view agent, std::string_view root) {
  std::string folder = std::filesystem::path(std::string(root)).filename().string();
  return "Start " + theme::Clipped(agent, 48) + " in " + folder + "?";
}

// Any value other than "folder", the empty string included, reads as a worktree.
std::string giveBody(std::string_view work_in) {
  return std::string("Runs ") + (work_in == "folder" ? "in your project folder" : "in an isolated Git worktree") + ".";
}

// Returns the startable agents in catalog order, except that the last used one moves to the front:
// alpha, beta with beta last used gives beta, alpha. The second value is the stored last agent's
// ID, which is returned even when that agent isn't in the list.
std::pair<std::vector<comments::Agent>, std::string> PlanPanes::taskAgents() {
  const auto& catalog = ws.a.ctl().Agents();
  const std::string last = ws.a.ctl().agentSettings.LastAgent;
  std::vector<comments::Agent> out;
  for (const auto& ag : catalog.Agents) {
    if (!ag.Startable()) continue;
    if (!last.empty() && ag.ID == last) out.insert(out.begin(), {ag.ID, ag.Name});
    else out.push_back({ag.ID, ag.Name});
  }
  return {out, last};
}

// Offers the runs that can be picked for more cards: ended runs and those cardRun turns down are
// left out.
std::vector<comments::Session> PlanPanes::taskSessions(app::Project& p) {
  std::vector<comments::Session> out;
  for (const auto& r : p.agents().Runs()) {
    if (!r || !app::Alive(r->RunView.State) || !cardRun(*r)) continue;
    out.push_back({r->ID, r->AgentName, r->Label});
  }
  return out;
}

// Brings the panel's pickers up to date with the project. With no comment open, or one without a
// run, the agent's name is set to empty, which clears the one from a comment shown before.
void PlanPanes::followAgents(app::Project& p, comments::Panel& panel) {
  auto [agents, last] = taskAgents();
  panel.SetAgents(std::move(agents));
  panel.SetSessions(taskSessions(p));
  auto run = panel.OpenID().empty() ? nullptr : p.agents().RunFor(panel.OpenID());
  panel.SetWith(run ? run->AgentName : "");
  panel.SetPerson(app::PersonIn(ws.a.ctl(), p));
}

// Returns the refusal if one came during the call, else an empty string. Empty doesn't mean a run
// has started: the question may still be on its way, or be waiting for Start.
std::string PlanPanes::giveCards(app::Project& p, const std::vector<std::string>& ids, const std::string& agent) {
  // The model answers refusals before it returns and the rest later, on the
  // UI thread: the first come back as the refusal, the others are said.
  auto asking = std::make_shared<bool>(true);
  // Shared with the callback, which can run after this function has returned and its locals are
  // gone.
  auto refusal = std::make_shared<std::string>();
  const std::string root = p.Root;
  // A weak pointer lets the project close while the answer is pending, without the callback
  // keeping it alive.
  std::weak_ptr<app::Project> weak = ws.project();
  p.agents().PrepareGive(ids, agent, [this, asking, refusal, root, weak](std::shared_ptr<app::GiveQuestion> q,
                                                              base::Status st) {
    if (!st) {
      if (*asking) *refusal = app::PlainError(st);
      else ws.say("%s", app::PlainError(st));
      return;
    }
    auto p = weak.lock();
    // An answer that arrives after the project was closed or switched is dropped silently, so it
    // can't start or ask anything in another project.
    if (!q || !p || p != ws.project()) return;
    if (q->Trusted) {
      startGive(*p, *q);
      return;
    }
    ws.settings().dropAsks();
    // The root is kept with the question so that giveAskView can tell when another project is
    // open.
    ws.settingsSheets().giving = giveAsk{root, std::move(q)};
  });
  *asking = false;
  return *refusal;
}

// Approves the question, which starts the work, then opens the session pane to follow it. It is
// reached straight from giveCards for a trusted command and from the Start button otherwise. A
// refused approval is said in the notice and opens nothing.
void PlanPanes::startGive(app::Project& p, const app::GiveQuestion& q) {
  if (auto st = p.agents().ApproveGive(&q); !st) {
    ws.say("%s", app::PlainError(st));
    return;
  }
  // An epic's start opens no session pane here.
  if (!q.Epic.empty()) return;
  if (!q.Blueprint.empty()) {
    if (auto r = p.agents().BlueprintRun()) openSession(r->ID, false);
    return;
  }
  if (q.Cards.empty()) return;
  // The first card is enough to find the run whose pane opens.
  if (auto r = p.agents().RunOf(q.Cards.front().ID)) openSession(r->ID, false);
}

// Returns an empty string on success and the refusal's words otherwise. The session's pane opens
// only once the cards were taken.
std::string PlanPanes::addToSession(app::Project& p, const std::vector<std::string>& ids, const std::string& run) {
  auto r = runByID(p.agents().Runs(), run);
  // A run that is gone is refused by the model like one that takes no cards.
  app::Run none;
  if (auto st = p.agents().AddToRun(r ? *r : none, ids); !st) return app::PlainError(st);
  openSession(run, false);
  return "";
}

// Draws the pending question, if there is one. A question asked for another project is dropped the
// first time it would be drawn, not hidden until that project comes back.
void PlanPanes::giveAskView(fw::Ui& ui, app::Project& p, float w) {
  if (!ws.settingsSheets().giving) return;
  if (ws.settingsSheets().giving->project != p.Root) {
    ws.settingsSheets().giving.reset();
    return;
  }
  // This copy of the pointer, and the one the Start handler captures, keep the question alive
  // after giving is reset.
  auto q = ws.settingsSheets().giving->q;
  question card;
  card.key = "give-ask";
  card.icon = "sparkles";
  card.tone = 1;
  card.title = card.label = giveTitle(q->Agent.Name, p.Root);
  card.body = giveBody(q->WorkIn);
  card.code = theme::ShellWords(q->Argv);
  fw::FocusHandle startButton;
  fw::Node& n = card.view(ui, [&] {
    ui.Box("give-ask-cancel", fw::Style{}, [&] {
      theme::FooterPill(ui, "Cancel", 0, false).OnClick([this] { ws.settingsSheets().giving.reset(); });
    });
    ui.Box("give-ask-start", fw::Style{}, [&] {
      fw::Node& start = theme::FooterPill(ui, "Start", 1, false);
      startButton = ui.Handle(start);
      start.OnClick([this, q] {
        // The question is taken down before the start, so a refusal from startGive appears as a
        // notice with no card left open.
        ws.settingsSheets().giving.reset();
        // The project is looked up at the click; the handler doesn't hold on to the reference this
        // view was drawn with.
        ws.withProject([&](app::Project& p) { startGive(p, *q); });
      });
    });
  }, w);
  // Comes after the card is built, because startButton gets its handle while the card's buttons
  // are laid out.
  takeKeys(ui, n, startButton, ws.settingsSheets().giving->focused, [this] { ws.settingsSheets().giving.reset(); });
}

}  // namespace tandrel::ui::shell
