// The project blueprint sheet's host side: opening it on the attached
// blueprint or the library's first, choosing, attaching, detaching and
// applying, the import through the folder dialog, and the detection of a
// blueprint's stacks in the project folder on a thread of its own, whose
// result is dropped when the sheet no longer shows the same choice.
#include "ui/shell/settings/blueprint.h"

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>

#include "app/agents/agent_runs.h"
#include "app/agents/run_book.h"
#include "app/capture/capture_setup.h"
#include "app/root/app.h"
#include "app/root/guest.h"
#include "app/root/problem.h"
#include "app/root/project.h"
#include "base/result.h"
#include "blueprint/library.h"
#include "blueprint/manifest.h"
#include "store/collab/blueprint.h"
#include "ui/comments/panel.h"
#include "ui/sheets/blueprints.h"
#include "ui/shell/settings/asks.h"
#include "ui/shell/settings/settings_sheets.h"
#include "ui/shell/window/app.h"
#include "ui/shell/window/options.h"
#include "ui/shell/window/plan_face.h"
#include "ui/shell/window/workspace.h"

namespace tandrel::ui::shell {
namespace {

// Keeps blueprintSheet, the state the project blueprint sheet is drawn from, in step with the
// library and the open project. Opening or choosing fills the switches from the attachment if that
// is what is chosen, and otherwise from the library's row, followed by a detection on its own
// thread that may post a shorter list of stacks. blueprintSheetView refreshes the rows, the
// attachment and the callbacks on each draw. Outcomes come back through callbacks into the sheet's
// Error or the notice line, while detections_ holds the threads until they are joined.
std::map<std::string, bool> allOn(const std::vector<std::string>& ids) {
  std::map<std::string, bool> on;
  for (const auto& id : ids) on[id] = true;
  return on;
}

// Where the sheet may show: a local project that is not the demo.
bool usable(const std::shared_ptr<app::Project>& p) { return p && !p->Demo && !app::Joined(*p); }

}  // namespace

std::vector<sheets::BlueprintRow> blueprintRows(const std::vector<blueprint::Entry>& list) {
  std::vector<sheets::BlueprintRow> rows;
  rows.reserve(list.size());
  // The braces fill the row by position, so this order has to follow the field order of
  // BlueprintRow.
  for (const auto& e : list) rows.push_back({e.ID, e.Name, e.Version, e.Description, e.Stacks, e.Modules, e.SHA256});
  return rows;
}

void SettingsSheets::openBlueprintSheet() {
  auto p = a.ctl().Project();
  if (a.SheetShowing() || !usable(p)) return;
  // The callback only redraws. The rows taken below are the list as it stands now;
  // blueprintSheetView reads the list again on each draw, which is how refreshed entries get in.
  a.ctl().RefreshBlueprints([this] { a.redraw(); });
  sheets::BlueprintSheet s;
  s.Open = true;
  s.ProjectName = p->Name;
  s.Library = blueprintRows(a.ctl().Blueprints());
  auto [attached, has] = p->captureSetup().Blueprint();
  if (has) {
    s.AttachedID = s.SelectedID = attached.BlueprintID;
    s.AttachedVersion = s.SelectedVersion = attached.Version;
    s.Stacks = allOn(attached.Stacks);
    s.Modules = allOn(attached.Modules);
  } else if (!s.Library.empty()) {
    s.SelectedID = s.Library.front().ID;
    s.SelectedVersion = s.Library.front().Version;
    // Every stack of the row starts switched on and no module does; the detection may then shorten
    // the stacks.
    s.Stacks = allOn(s.Library.front().Stacks);
  }
  // Assigned whole, so nothing typed, chosen or reported in an earlier opening survives. It comes
  // before the detection starts, because the answer is compared with this state.
  blueprintSheet = std::move(s);
  if (!has && !blueprintSheet.SelectedID.empty())
    detectBlueprintStacks(*p, blueprintSheet.SelectedID, blueprintSheet.SelectedVersion);
  a.redraw();
}

void SettingsSheets::selectBlueprintInSheet(app::Project& p, const std::string& id, const std::string& version) {
  auto& s = blueprintSheet;
  s.SelectedID = id;
  s.SelectedVersion = version;
  s.Error.clear();
  s.Stacks.clear();
  s.Modules.clear();
  auto [attached, has] = p.captureSetup().Blueprint();
  // Going back to the attached blueprint and version restores its saved switches and returns
  // before any detection, which could overwrite what the person had chosen.
  if (has && attached.BlueprintID == id && attached.Version == version) {
    s.Stacks = allOn(attached.Stacks);
    s.Modules = allOn(attached.Modules);
    return;
  }
  for (const auto& r : s.Library) {
    // An empty version takes the first row with that id. SelectedVersion then stays empty too, and
    // the detection gets the same empty version, so its answer still matches the choice.
    if (r.ID != id || (!version.empty() && r.Version != version)) continue;
    s.Stacks = allOn(r.Stacks);
    break;
  }
  detectBlueprintStacks(p, id, version);
}

void SettingsSheets::detectBlueprintStacks(app::Project& p, const std::string& id, const std::string& version) {
  std::lock_guard lock(detectionsMu_);
  // The ended ones are joined at once.
  std::erase_if(detections_, [](auto& d) { return d.first->load(); });
  // Shared by the list entry and the thread, which sets it as its last step, so joining an entry
  // marked as ended waits for no more work.
  auto ended = std::make_shared<std::atomic<bool>>(false);
  // The thread gets copies of the id, version and root, so it reads neither the sheet nor the
  // project while those change.
  detections_.emplace_back(ended, std::jthread([this, id, version, root = p.Root, alive = a.alive(), ended] {
    detectIn(id, version, root, alive);
    ended->store(true);
  }));
}

// Runs on the detection's thread and does the disk work there; the sheet is touched only in the
// posted part.
void SettingsSheets::detectIn(const std::string& id, const std::string& version, const std::string& root,
                   const std::shared_ptr<std::atomic<bool>>& alive) {
  // Loading verifies the folder's hash; any failure, like finding nothing,
  // leaves the switches as they are.
  auto loaded = blueprint::Load(id, version);
  if (!loaded) return;
  std::vector<std::string> found = loaded->Manifest.DetectStacks(root);
  if (found.empty() || !alive->load()) return;
  a.post([this, id, version, root, found = std::move(found), alive] {
    if (!alive->load()) return;
    auto p = a.ctl().Project();
    auto& s = blueprintSheet;
    // The request is compared with the present state, since the sheet may have closed, the project
    // changed or another blueprint been chosen while the thread ran.
    if (!s.Open || !p || p->Root != root || s.SelectedID != id || s.SelectedVersion != version) return;
    // Replaces the whole map: with four stacks on and two found, the other two keys are gone
    // rather than set to false.
    s.Stacks = allOn(found);
    a.redraw();
  });
}

void SettingsSheets::waitDetections() {
  std::vector<std::pair<std::shared_ptr<std::atomic<bool>>, std::jthread>> running;
  {
    std::lock_guard lock(detectionsMu_);
    // The threads are moved out under the lock and joined after it is released, so the mutex is
    // not held while they finish. Their posted answers may still be waiting to run when this
    // returns.
    running.swap(detections_);
  }
  running.clear();  // joins: a detection posts and ends
}

void SettingsSheets::blueprintSheetOver(fw::Ui& ui) {
  if (blueprintSheet.Open) blueprintSheetView(ui);
}

void SettingsSheets::blueprintSheetView(fw::Ui& ui) {
  auto& s = blueprintSheet;
  auto p = a.ctl().Project();
  // The project can close or be replaced while the sheet is open, so this is tested on each draw
  // and not just on opening.
  if (!usable(p)) {
    s.Open = false;
    return;
  }
  s.ProjectName = p->Name;
  s.Library = blueprintRows(a.ctl().Blueprints());
  auto [attached, has] = p->captureSetup().Blueprint();
  s.AttachedID = has ? attached.BlueprintID : "";
  s.AttachedVersion = has ? attached.Version : "";
  // A sheet opened on an empty library has no choice yet; the first row to arrive is chosen here.
  if (s.SelectedID.empty() && !s.Library.empty())
    selectBlueprintInSheet(*p, s.Library.front().ID, s.Library.front().Version);
  s.Agents.clear();
  for (auto& ag : ws.plan().taskAgents().first) s.Agents.push_back({ag.ID, ag.Name});
  auto run = p->agents().BlueprintRun();
  s.Applying = run && app::Alive(run->RunView.State);
  if (a.opts().ChooseBlueprint) s.OnImport = [this] { importBlueprintFromDialog(); };
  else s.OnImport = nullptr;
  // The callbacks are stored in the sheet and outlast this draw, so they hold the project weakly
  // and don't keep a closed one alive.
  std::weak_ptr<app::Project> weak = p;
  // Each callback acts only on the project the sheet was drawn for.
  auto here = [this, weak]() -> std::shared_ptr<app::Project> {
    auto now = weak.lock();
    return now && now == a.ctl().Project() ? now : nullptr;
  };
  s.OnSelect = [this, here](const std::string& id, const std::string& version) {
    if (auto p = here()) selectBlueprintInSheet(*p, id, version);
  };
  s.OnAttach = [this, here](const std::string& id, const std::string& version, const std::vector<std::string>& stacks,
                            const std::vector<std::string>& modules) {
    auto p = here();
    if (!p) return;
    blueprintSheet.Error.clear();
    p->captureSetup().AttachBlueprint(id, version, stacks, modules, [this](base::Status err) {
      // A Status is true on success, so this is the failure branch despite the name err.
      if (!err) blueprintSheet.Error = app::PlainError(err);
      else ws.say("%s", "Blueprint attached");
      a.redraw();
    });
  };
  s.OnDetach = [this, here] {
    auto p = here();
    if (!p) return;
    blueprintSheet.Error.clear();
    p->captureSetup().DetachBlueprint([this](base::Status err) {
      if (!err) blueprintSheet.Error = app::PlainError(err);
      else ws.say("%s", "Blueprint detached");
      a.redraw();
    });
  };
  s.OnApply = [this, here](const std::string& agent) {
    if (auto p = here()) applyBlueprint(*p, agent);
  };
  s.View(ui);
}

void SettingsSheets::applyBlueprint(app::Project& p, const std::string& agent) {
  blueprintSheet.Error.clear();
  std::weak_ptr<app::Project> weak = p.weak_from_this();
  p.agents().PrepareBlueprintApply(agent, [this, weak](std::shared_ptr<app::GiveQuestion> q, base::Status err) {
    if (!err) {
      blueprintSheet.Error = app::PlainError(err);
      a.redraw();
      return;
    }
    auto p = weak.lock();
    // The preparation may answer after the project was closed or replaced; nothing is started for
    // it then, and the sheet is left as it was.
    if (!q || !p || p != a.ctl().Project()) return;
    blueprintSheet.Open = false;
    // A trusted hand-off starts without asking. Otherwise it is parked in giving, where questionUp
    // sees it.
    if (q->Trusted) {
      ws.plan().startGive(*p, *q);
    } else {
      // The give question waits in place of any other question.
      dropAsks();
      giving = giveAsk{p->Root, std::move(q)};
    }
    a.redraw();
  });
}

void SettingsSheets::importBlueprintFromDialog() {
  if (!a.opts().ChooseBlueprint) return;
  // The dialog and the import both answer through callbacks, and the sheet may open or close in
  // between, so where the words go is decided when the result arrives. With neither a sheet nor a
  // project, nothing is said.
  a.askDialog(a.opts().ChooseBlueprint, [this](std::string path) {
    a.ctl().ImportBlueprint(path, [this](base::Status err, blueprint::Entry entry) {
      auto p = a.ctl().Project();
      if (!err) {
        const std::string words = app::PlainError(err);
        if (blueprintSheet.Open) blueprintSheet.Error = words;
        else if (p) ws.say("%s", words);
      } else if (blueprintSheet.Open) {
        blueprintSheet.Error.clear();
        // The list holds the new entry already; the choice switches on its stacks.
        blueprintSheet.Library = blueprintRows(a.ctl().Blueprints());
        if (p) selectBlueprintInSheet(*p, entry.ID, entry.Version);
      } else if (p) {
        ws.say("Imported blueprint %s", entry.Name);
      }
      a.redraw();
    });
  });
}

sheets::BlueprintsPage SettingsSheets::blueprintsPage() {
  sheets::BlueprintsPage page;
  page.List = blueprintRows(a.ctl().Blueprints());
  page.Error = a.ctl().BlueprintError();
  // Without a folder chooser Import stays empty, which tells the page that it can't import.
  if (a.opts().ChooseBlueprint) page.Import = [this] { importBlueprintFromDialog(); };
  page.Remove = [this](const std::string& id, const std::string& version) {
    // A failure shows through the page's error words.
    a.ctl().RemoveBlueprint(id, version, [this](base::Status) { a.redraw(); });
  };
  return page;
}

}  // namespace tandrel::ui::shell
