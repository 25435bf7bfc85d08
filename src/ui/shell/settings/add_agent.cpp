// The add-agent sheet's host side. Every answer of the model carries the
// generation of the sheet that asked and is dropped once the sheet was
// closed or opened again; an install that ends after its sheet went is told
// on the start page and in the notice line instead.
#include "ui/shell/settings/add_agent.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "agentcatalog/catalog.h"
#include "agentcatalog/offers.h"
#include "app/root/agent_install.h"
#include "app/root/app.h"
#include "app/root/problem.h"
#include "app/root/words.h"
#include "base/context.h"
#include "base/error.h"
#include "base/join.h"
#include "base/result.h"
#include "ui/shell/settings/settings_sheets.h"
#include "ui/shell/window/app.h"
#include "ui/shell/window/welcome.h"
#include "ui/shell/window/workspace.h"
#include "ui/theme/words.h"

namespace tandrel::ui::shell {

// Only one branch fills its fields; those of the other kind stay at their defaults, which tells
// the two kinds of plan apart on the page.
sheets::AddConsent consentOf(const agentcatalog::Plan& plan) {
  sheets::AddConsent c;
  c.Name = plan.Name;
  c.Version = plan.Version;
  c.Authors = base::Join(plan.Authors, ", ");
  c.Repository = plan.Repository;
  c.License = plan.License;
  if (plan.Download()) {
    c.Downloads = plan.URL;
    c.Checksum = plan.Checksum;
    c.KeptIn = app::TildePath(plan.Folder);
  } else {
    c.Runs = theme::ShellWords(plan.Argv);
  }
  return c;
}

std::string downloadWords(const app::AgentInstall& progress) {
  if (progress.Done <= 0) return "";
  return sheets::downloadWords(progress.Done, progress.Total);
}

void SettingsSheets::openAddAgent(bool in_settings) {
  // Asked again in the same place, the open sheet keeps its state. Asked for the other place, it
  // goes on and is replaced by a fresh one.
  if (addAgent.Open && addAgentInSettings == in_settings) return;
  if (!in_settings && a.SheetShowing()) return;
  // The running install is stopped before the generation moves on. From then on, answers that
  // captured the earlier number fail their check and leave the new sheet alone.
  stopAddAgent();
  const uint64_t gen = ++addAgentGen;
  addAgent = sheets::AddAgentSheet{};
  addAgent.Open = true;
  addAgent.Loading = true;
  addAgentOpen = true;
  addAgentInSettings = in_settings;
  addAgentPlan = {};
  a.ctl().ListRegistryAgents([this, gen](std::vector<agentcatalog::Offer> offers, base::Status err) {
    if (gen != addAgentGen || !addAgent.Open) return;
    addAgent.Offers.clear();
    addAgent.Offers.reserve(offers.size());
    for (auto& o : offers)
      addAgent.Offers.push_back({std::move(o.ID), std::move(o.Name), std::move(o.Version),
                                 std::move(o.Description), std::move(o.How), std::move(o.Reason)});
    addAgent.Loading = false;
    // Whatever offers were read show beside the failure.
    if (!err) addAgent.ListError = app::PlainError(err);
    a.redraw();
  });
  a.redraw();
}

void SettingsSheets::addAgentOver(fw::Ui& ui) {
  if (!addAgentInSettings) addAgentView(ui);
}

void SettingsSheets::addAgentView(fw::Ui& ui) {
  if (addAgent.Open) {
    const app::AgentInstall progress = a.ctl().AgentInstall();
    // The model's install may be one this sheet didn't start, such as an update, so its id must
    // match the plan consented to here.
    addAgent.Installing = addAgent.Consent && progress.Running && progress.ID == addAgentPlan.ID;
    addAgent.Done = progress.Done;
    addAgent.Total = progress.Total;
    // The catalog follows the settings files as they change.
    const agentcatalog::Catalog& cat = a.ctl().Agents();
    addAgent.LeftOut = static_cast<int>(cat.Refused.size());
    if (addAgent.LeftOut > 0) addAgent.LeftOutHelp = cat.RefusedHelp();
    else addAgent.LeftOutHelp.clear();
    sheets::AddAgentFuncs f;
    f.choose = [this](const std::string& id) { chooseAgent(id); };
    f.install = [this] { installAgent(); };
    f.cancel = [this] { stopAddAgent(); };
    addAgent.View(ui, f);
  }
  // Read after View, since a click handled there may have closed the sheet.
  addAgentOpen = addAgent.Open;
  // A closed sheet takes its install with it, unsaid.
  if (!addAgent.Open) stopAddAgent();
}

void SettingsSheets::chooseAgent(const std::string& id) {
  addAgent.Choosing = id;
  addAgent.Error.clear();
  const uint64_t gen = addAgentGen;
  a.ctl().PlanAgentInstall(id, [this, gen](base::Status err, agentcatalog::Plan plan) {
    if (gen != addAgentGen || !addAgent.Open) return;
    addAgent.Choosing.clear();
    // A Status tests false when it holds an error.
    if (!err) {
      addAgent.Error = app::PlainError(err);
    } else {
      // The consent is made first, because the next line moves the plan's strings away.
      addAgent.Consent = consentOf(plan);
      addAgentPlan = std::move(plan);
    }
    a.redraw();
  });
}

void SettingsSheets::installAgent() {
  const agentcatalog::Plan plan = addAgentPlan;
  addAgent.Error.clear();
  const uint64_t gen = addAgentGen;
  // A refusal answers before InstallAgent returns; it must not take the stop
  // step of the install that runs.
  struct call {
    bool returned = false, ended = false;
  };
  // Shared with the callback, which may run long after this function has returned and its locals
  // are gone.
  auto c = std::make_shared<call>();
  // The name is captured by itself, as addAgentPlan may belong to a later sheet by the time the
  // install ends.
  auto stop = a.ctl().InstallAgent(plan, [this, gen, c, name = plan.Name](base::Status err) {
    c->ended = true;
    const bool showing = gen == addAgentGen && addAgent.Open;
    // Before returned is set, addAgentStop can only be that of an earlier install, so it is left
    // in place.
    if (showing && c->returned) addAgentStop = nullptr;
    // A canceled install ends without words, in the sheet or outside it.
    if (!err && base::Is(err.error(), base::ErrCanceled)) return;
    if (!err) {
      if (showing) addAgent.Error = "Installation failed: " + app::PlainError(err);
      else sayNotice("Couldn't install " + name + ": " + app::PlainError(err), true);
      a.redraw();
      return;
    }
    // Success closes the sheet it was asked from; a sheet opened since then stays open. sayNotice
    // below asks for the redraw.
    if (showing) {
      addAgent.Open = false;
      addAgentOpen = false;
    }
    sayNotice("Installed " + name, false);
  });
  c->returned = true;
  // If the callback has already run there is nothing left to stop, so the returned function is
  // dropped and addAgentStop keeps what it held.
  if (!c->ended) addAgentStop = std::move(stop);
  a.redraw();
}

// The member is emptied before the call, so a stop that leads back here finds nothing and runs
// once. It is set to null explicitly because a moved-from function may still test true.
void SettingsSheets::stopAddAgent() {
  if (!addAgentStop) return;
  auto stop = std::move(addAgentStop);
  addAgentStop = nullptr;
  stop();
}

// The start page's words are replaced whether or not a project is open; the workspace's notice
// line gets them only with one.
void SettingsSheets::sayNotice(const std::string& words, bool failed) {
  a.start().installNotice = words;
  a.start().installFailed = failed;
  if (a.ctl().Project()) ws.say("%s", words);
  a.redraw();
}

}  // namespace tandrel::ui::shell
