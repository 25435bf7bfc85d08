/*
 * Fills the record the settings sheet draws from the App's and model's current state, then has the
 * sheet draw it. settingsView does this afresh on every frame, and the callbacks in the record
 * write back through the App or its model, so a choice becomes visible when the next frame reads
 * the state again. Nothing here updates the record directly after a change. An index links both
 * directions: the position of a term in its list is what At shows and what Choose receives.
 */
#include "ui/shell/settings/settings.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>

#include "ui/shell/settings/add_agent.h"

#include "agentcatalog/catalog.h"
#include "app/root/agent_install.h"
#include "app/root/app.h"
#include "ui/canvas/types.h"
#include "ui/sheets/blueprints.h"
#include "ui/sheets/sessions.h"
#include "ui/sheets/settings.h"
#include "ui/sheets/update.h"
#include "ui/shell/settings/asks.h"
#include "ui/shell/settings/settings_sheets.h"
#include "ui/shell/window/app.h"
#include "ui/shell/window/workspace.h"
#include "ui/theme/heads.h"

namespace tandrel::ui::shell {

app::AgentPass defaultAgentPass() {
  sheets::PassRow p = sheets::DefaultPass();
  return {p.Name, p.Prompt, p.On};
}

// -1 is no index into the two Workspace terms, so a stored value such as "elsewhere" is not
// reported as either of them.
int workInIndex(std::string_view work_in) {
  if (work_in.empty()) return 0;
  if (work_in == "folder") return 1;
  return -1;
}

std::vector<sheets::PassRow> passRows(const std::vector<app::AgentPass>& passes) {
  std::vector<sheets::PassRow> rows;
  rows.reserve(passes.size());
  for (const auto& p : passes) rows.push_back({p.Name, p.Prompt, p.On});
  return rows;
}

namespace {

std::vector<theme::Term> terms(std::initializer_list<const char*> labels) {
  std::vector<theme::Term> out;
  for (const char* l : labels) out.push_back({l, ""});
  return out;
}

}  // namespace

SettingsSheets::SettingsSheets(workspace& w) : ws(w), a(w.a) {}

// Waiting in the body joins the threads while every member is still alive. Left to the jthreads'
// own destructors, the join would come after the members declared below detections_ are gone.
SettingsSheets::~SettingsSheets() { waitDetections(); }

// An add-agent sheet opened from the settings window is left out, because it covers that window
// and must not count as a sheet over the main one.
bool SettingsSheets::sheetShowing() const {
  return (addAgentOpen && !addAgentInSettings) || updateSheet.Open || blueprintSheet.Open || shareSheet.Open ||
         joinSheet.Open || sessionSheet.Open || askShowing();
}

// The returned function holds a bare this, so it must not be called once this object is gone.
std::function<void(fw::Ui&)> SettingsSheets::SettingsView() {
  return [this](fw::Ui& ui) { settingsView(ui); };
}

void SettingsSheets::settingsView(fw::Ui& ui) {
  a.themed(ui);
  settings.General = generalChoices();
  settingsUpdates = updatesSettings();
  // The pointer aims into the settingsUpdates member, so it is taken after that member is
  // refilled. It stays null when there is no updater.
  settings.Updates = settingsUpdates ? &*settingsUpdates : nullptr;
  settings.Agents = agentsPage();
  settings.Blueprints = blueprintsPage();
  settings.View(ui);
  // The Agents page looks at the agents' files about once a second
  // (Agents()), also with no input: an agent added while it shows is listed.
  if (std::string_view(sheets::SettingsSections()[settings.Section()].key) == "settings-section-agents")
    ui.RebuildAfter(1000);
  // The add-agent sheet opened from the Agents page is drawn over this window.
  if (addAgentOpen && addAgentInSettings) addAgentView(ui);
}

std::vector<sheets::Choice> SettingsSheets::generalChoices() {
  std::vector<sheets::Choice> out(2);
  out[0].Title = "Appearance";
  out[0].Terms = terms({"System", "Light", "Dark"});
  // The terms stand in the order of the Appearance values: System 0, Light 1, Dark 2. Reordering
  // either one alone would show and store the wrong choice.
  out[0].At = static_cast<int>(a.appearance);
  out[0].Choose = [this](int i) {
    // The range check comes before the cast, so no index outside the three terms becomes an
    // Appearance.
    if (i < 0 || i > 2) return;
    a.SetAppearance(static_cast<Appearance>(i));
    a.redraw();
  };
  out[1].Title = "Minimap";
  out[1].Terms = terms({"Auto", "On", "Off"});
  // The minimap setting is the term's index itself: 0 Auto, 1 On, 2 Off.
  out[1].At = ws.minimap;
  out[1].Choose = [this](int i) {
    if (i < 0 || i > 2) return;
    a.SetMinimap(i);
    a.redraw();
  };
  return out;
}

sheets::AgentsPage SettingsSheets::agentsPage() {
  app::App& m = a.ctl();
  const agentcatalog::Catalog& cat = m.Agents();
  // The settings as they are this frame; each action hands on its own copy.
  const app::AgentSettings now = m.agentSettings;
  const app::AgentInstall inst = m.AgentInstall();

  sheets::AgentsPage pg;
  pg.Error = m.AgentError();
  pg.Installing = inst.Running ? inst.ID : "";
  pg.Progress = downloadWords(inst);
  pg.LeftOut = static_cast<int>(cat.Refused.size());
  pg.LeftOutHelp = cat.RefusedHelp();

  pg.WorkIn.Title = "Workspace";
  pg.WorkIn.Terms = terms({"Git worktree", "Project folder"});
  pg.WorkIn.At = workInIndex(now.WorkIn);
  pg.WorkIn.Choose = [this, now](int i) {
    if (i < 0 || i > 1) return;
    // SetAgentSettings takes the whole settings, so every field but WorkIn is handed back as it
    // was when this page was built.
    app::AgentSettings next = now;
    // The inverse of workInIndex: index 1 stores "folder" and index 0 stores the empty string.
    next.WorkIn = i == 1 ? "folder" : "";
    a.ctl().SetAgentSettings(next);
  };

  pg.Changed = !app::PassesAreDefault(now);
  pg.Reset = [this, now] {
    app::AgentSettings next = now;
    // Replaces the whole list with the single default pass; the work place is kept.
    next.Passes = {defaultAgentPass()};
    a.ctl().SetAgentSettings(next);
  };
  pg.SetPass = [this, now](int i, const sheets::PassRow& row) {
    // Only existing passes can be edited. With three passes, 0 to 2 are taken and 3 is ignored, so
    // this never appends.
    if (i < 0 || i >= static_cast<int>(now.Passes.size())) return;
    app::AgentSettings next = now;
    next.Passes[i] = {row.Name, row.Prompt, row.On};
    a.ctl().SetAgentSettings(next);
  };

  pg.AddAgent = [this] { openAddAgent(true); };
  pg.Remove = [this](const std::string& id) { a.ctl().RemoveAgent(id, nullptr); };
  pg.Update = [this](const std::string& id) { a.ctl().UpdateAgent(id, nullptr); };

  pg.List.reserve(cat.Agents.size());
  for (const auto& ag : cat.Agents)
    pg.List.push_back({ag.ID, ag.Name, ag.Version, ag.Reason, ag.Source == agentcatalog::kOwnSource, ag.Update});
  pg.Passes = passRows(now.Passes);
  return pg;
}

}  // namespace tandrel::ui::shell
