/*
 * Builds the set-up page afresh at each draw and carries the user's choices back. setupPane takes
 * a plain copy of the set-up record and run from setupData and the callbacks from setupActions,
 * and hands both to setup::View; sidebarBody feeds the same data to the stepper. The callbacks
 * change the project itself, so the page shows a change at the next draw. Apart from this,
 * followSetup compares the record with what its last call left in setupMem and notifies the host
 * when a step or a wait has begun.
 */
#include "ui/shell/capture/setup_side.h"

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>

#include "agentcatalog/catalog.h"
#include "app/agents/agent_runs.h"
#include "app/agents/run_book.h"
#include "app/capture/capture_setup.h"
#include "app/capture/setup.h"
#include "app/review/task_ops.h"
#include "app/root/app.h"
#include "app/root/clock.h"
#include "app/root/problem.h"
#include "app/root/project.h"
#include "app/root/project_settings.h"
#include "app/root/reading.h"
#include "app/root/recents.h"
#include "app/root/words.h"
#include "text/unicode.h"
#include "ui/fw/ui.h"
#include "ui/setup/setup.h"
#include "ui/shell/capture/capture_chrome.h"
#include "ui/shell/map/map_panes.h"
#include "ui/shell/map/map_side.h"
#include "ui/shell/plan/plan_panes.h"
#include "ui/shell/window/app.h"
#include "ui/shell/window/options.h"
#include "ui/shell/window/workspace.h"
#include "ui/theme/surfaces.h"
#include "ui/theme/tokens.h"

namespace tandrel::ui::shell {
namespace {

constexpr std::string_view kGuide = "guides/capturing-a-project.md";
constexpr std::string_view kTaskPath = "agents/tasks/set-up-capture.md";

// An empty or unknown step gives the found page. "check" is the step of a failed test, hence its
// page.
int pageOf(std::string_view step) {
  if (step == "brief") return setup::PageBrief;
  if (step == "agent") return setup::PageWorking;
  if (step == "check") return setup::PageFailed;
  if (step == "ready") return setup::PageReady;
  return setup::PageFound;
}

setup::Time timeOf(std::string_view text) {
  auto t = app::parseRFC3339(text);
  if (!t) return {};
  return setup::Time(std::chrono::duration_cast<std::chrono::nanoseconds>(t->time_since_epoch()));
}

bool runLive(const app::Run* run) { return run && app::Alive(run->RunView.State); }


// Turns the page's list back into the single text the record keeps, one item a line. Empty items
// at the front leave no line: {"", "a"} gives just "a".
std::string joined(const std::vector<std::string>& list) {
  std::string out;
  for (const auto& s : list) {
    if (!out.empty()) out += '\n';
    out += s;
  }
  return out;
}

}  // namespace

// Filled by position, so the order must match setup::SetupForm. ItemsOf splits the exclusions
// here, and joined puts them together again in OnForm.
setup::SetupForm pageForm(const app::Setup& record) {
  const app::SetupForm& f = record.Form;
  return setup::SetupForm{f.Services, f.SignIn, f.Hard, f.Journeys, app::ItemsOf(f.Never), f.WrittenTo};
}

std::vector<setup::Fact> setupFacts(const app::Project& p) {
  // Until the folder has been read its path is all there is to show; "Not detected" is kept for a
  // finished reading.
  if (!p.reading) return {setup::Fact{.Name = "Project", .Value = app::TildePath(p.Root), .Path = true}};
  const app::Reading& r = *p.reading;
  auto or_none = [](const std::string& v, std::string_view none) { return v.empty() ? std::string(none) : v; };
  return {
      setup::Fact{.Name = "Project", .Value = r.Where(), .Path = true},
      setup::Fact{.Name = "Stack", .Value = or_none(r.Stack, "Not detected"), .From = r.StackFrom},
      setup::Fact{.Name = "Flows", .Value = or_none(r.Flows, "None found"), .From = r.FlowsFrom},
      setup::Fact{.Name = "Data", .Value = or_none(r.Data, "None found"), .From = r.DataFrom},
  };
}

// Reports moves, not states: a step or wait that was already there gives an empty note. The first
// match wins, so one call yields one note at most. With step "ready" after "agent" and no agent
// name, the body begins "Your agent finished setup".
setupNote setupNoteFor(const setupSide& was, const std::string& step, bool waits, const std::string& agent,
                       const std::string& name, const std::string& stopped) {
  std::string who = agent.empty() ? "Your agent" : agent;
  if (step == "ready" && was.step != "ready")
    return {name + " is ready to capture",
            who + " finished setup and the capture test passed. Click to open the map."};
  if (step == "check" && was.step != "check") return {"Capture test failed for " + name, ""};
  if (waits && !was.waits && step == "agent")
    return {who + " needs input on " + name, "Waiting for your reply. Click to answer."};
  // Needs both the move from "agent" and a reason, as the record may still hold an old reason when
  // the brief is reached from the found page.
  if (step == "brief" && was.step == "agent" && !stopped.empty()) return {who + " stopped on " + name, stopped};
  return {};
}

bool CaptureChrome::setupShows(app::Project& p, const std::string& id) const {
  return id == "map" && p.captureSetup().NeedsSetup();
}

// One snapshot for the whole draw. The shared fields come first, then the switch adds those of the
// page in d.Page; whatever it skips keeps its default.
setup::Data CaptureChrome::setupData(app::Project& p) {
  app::Setup record = p.captureSetup().Setup();
  setup::Data d;
  d.Page = pageOf(record.Step);
  d.Spelling = ws.a.opts().Spelling;
  d.Root = p.Root;
  d.Name = p.Name;
  d.Form = pageForm(record);
  d.Now = setup::Time(
      std::chrono::duration_cast<std::chrono::nanoseconds>(ws.a.clock().Now().time_since_epoch()));
  auto [screens, journeys] = p.captureSetup().SetupScreens();
  d.Screens = screens;
  d.JourneysCount = journeys;
  // The journey words come with any recorded check, but its time only in "check" and "ready"; in
  // "brief" after a failure Checked stays unset.
  if (record.Check) {
    d.Journeys = record.Check->JourneyWords();
    if (record.Step == "check" || record.Step == "ready") d.Checked = timeOf(record.Check->At);
  }
  for (const auto& agent : ws.a.ctl().Agents().Agents)
    if (agent.Startable()) d.Agents.push_back(agent.Name);
  d.AgentsKnown = ws.a.ctl().AgentsKnown();
  d.LeftOut = static_cast<int>(ws.a.ctl().Agents().Refused.size());
  if (d.LeftOut > 0) d.LeftOutHelp = ws.a.ctl().Agents().RefusedHelp();
  switch (d.Page) {
    case setup::PageFound:
      d.Facts = setupFacts(p);
      d.Guide = !ws.a.ctl().Guide(kGuide).empty();
      break;
    case setup::PageBrief:
      d.Brief = p.captureSetup().SetupBrief();
      d.Own = !text::TrimSpace(record.Brief).empty();
      d.Stopped = record.Stopped;
      if (record.Check && !record.Check->Passed) d.Failures = record.Check->Failures;
      break;
    case setup::PageFailed:
      if (record.Check) d.Failures = record.Check->Failures;
      setupWork(p, d);
      break;
    case setup::PageWorking:
      setupWork(p, d);
      break;
    case setup::PageReady:
      d.Agent = record.Agent;
      // A run is enough here, live or not; setupWork sets Session for a live run only.
      d.Session = p.captureSetup().SetupRun() != nullptr;
      if (record.Check) d.Check = record.Check->Words();
      break;
  }
  // A passed set-up not in the project yet is told on whatever page shows.
  d.Elsewhere = p.captureSetup().SetupElsewhere();
  d.ElsewhereFolder = p.captureSetup().SetupElsewhereFolder();
  return d;
}

// Fills in progress from one of two sources. A live set-up run gives its plan, checks and
// question, and the function returns there. Without one, as after copying the brief, the check
// rows come from captureSetup(), along with where the capture files are expected.
void CaptureChrome::setupWork(app::Project& p, setup::Data& d) {
  app::Setup record = p.captureSetup().Setup();
  d.Started = timeOf(record.Started);
  d.Demo = ws.a.ctl().Demo();
  auto run = p.captureSetup().SetupRun();
  if (runLive(run.get())) {
    const app::RunView& v = run->RunView;
    d.Agent = run->AgentName;
    d.Session = true;
    for (const auto& s : v.Plan) d.Plan.push_back({s.Text, s.Status});
    d.Checking = v.Checking;
    for (const auto& c : v.Checks) d.Checks.push_back({c.Status, c.Name, c.Detail});
    // A waiting run with an empty line still gets words, so Asks is not empty while a reply is
    // due.
    if (d.Page == setup::PageWorking && v.Waiting) d.Asks = v.Line.empty() ? "Needs your reply" : v.Line;
    return;
  }
  auto [checking, rows] = p.captureSetup().SetupChecking();
  d.Checking = checking;
  for (const auto& c : rows) d.Checks.push_back({c.Status, c.Name, c.Detail});
  d.CaptureDir = app::captureDirIn(p.RootCommit, record.Form.WrittenTo, record.Folder.empty() ? p.Root : record.Folder);
  d.CaptureThere = p.captureSetup().SetupCaptureThere();
}

setup::Actions CaptureChrome::setupActions(app::Project& p) {
  // Each action finds the open project again: it runs later in the frame,
  // and a project closed by then is left alone.
  std::string root = p.Root;
  // Holds root by value and not p, whose reference may dangle by the time the callback runs.
  // Comparing roots keeps a click meant for one project from changing another opened in its place.
  auto on = [this, root](std::function<void(app::Project&)> f) {
    return [this, root, f = std::move(f)] {
      auto q = ws.project();
      if (q && q->Root == root) f(*q);
    };
  };
  setup::Actions act;
  act.OnBrief = on([](app::Project& q) { q.captureSetup().SetSetupStep("brief"); });
  act.OnFound = on([](app::Project& q) { q.captureSetup().SetSetupStep(""); });
  act.OnGuide = [this] { openPath(ws.a.ctl().Guide(kGuide)); };
  act.OnAddAgent = [this] { ws.a.ShowAddAgent(); };
  act.OnSkip = on([](app::Project& q) { q.captureSetup().SkipSetup(); });
  // Copies OnSkip, so it must come after that assignment.
  act.OnViewMap = act.OnSkip;
  // on makes callbacks without arguments, so the form is copied into one that is called at once;
  // this way the project is looked up again here too.
  act.OnForm = [on](const setup::SetupForm& f) {
    on([f](app::Project& q) {
      q.captureSetup().SetSetupForm(f.Services, f.SignIn, f.Hard, f.Journeys, joined(f.Never), f.WrittenTo);
    })();
  };
  act.OnOwn = [on](const std::string& text) { on([text](app::Project& q) { q.captureSetup().SetSetupBrief(text); })(); };
  act.OnFolder = on([this](app::Project& q) { chooseCapturePlace(q); });
  act.OnCopy = on([this](app::Project& q) {
    ws.a.writeClipboard(q.captureSetup().SetupBrief());
    q.captureSetup().CarrySetup();
    ws.say("%s", "Brief copied");
  });
  // A failed write ends with its error as the notice. path is copied because the notice's button
  // may be pressed after this callback has returned.
  act.OnTask = on([this](app::Project& q) {
    auto wrote = q.tasks().WriteSetupTask();
    if (!wrote) {
      ws.say("%s", app::PlainError(wrote.error()));
      return;
    }
    std::string path = *wrote;
    ws.sayWith(
        "Show in Folder", [this, path] { ws.planPanes().reveal(path); }, "Wrote %s", std::string(kTaskPath));
  });
  act.OnGive = on([this](app::Project& q) { openBriefSheet(q); });
  act.OnShowElsewhere = on([this](app::Project& q) {
    if (std::string folder = q.captureSetup().SetupElsewhereFolder(); !folder.empty()) {
      ws.planPanes().reveal((std::filesystem::path(folder) / "capture.json").string());
    }
  });
  // Without a run both actions stay empty, and calling an empty std::function throws, so the page
  // must test them. OnStop asks for the run again when pressed; OnSession keeps this id.
  if (auto run = p.captureSetup().SetupRun()) {
    std::string id = run->ID;
    act.OnStop = on([](app::Project& q) {
      if (auto r = q.captureSetup().SetupRun()) q.agents().StopRun(*r);
    });
    act.OnSession = [this, id] { ws.planPanes().openSession(id, true); };
  }
  if (ws.a.ctl().Demo()) act.OnDemo = [this] { ws.a.OpenDemo(); };
  act.OnCheck = on([](app::Project& q) { q.captureSetup().CheckSetupAgain(); });
  act.OnStopCheck = on([](app::Project& q) { q.captureSetup().StopSetupCheck(); });
  return act;
}

void CaptureChrome::setupPane(fw::Ui& ui, app::Project& p, const std::string& id) {
  setup::Data d = setupData(p);
  const theme::Tokens& tk = theme::For(ui);
  theme::PaneHeader(ui, "canvas-header", [&] {
    ws.headerStart(ui, id);
    auto parts = theme::PaneTitle(ui, "pane-title", "", "Set Up Capture", "", tk.TextMuted, tk.TextMuted);
    if (parts.row) {
      parts.row->Label("Set Up Capture");
      // The title gives way, down to nothing, before the pane's controls
      // leave the card.
      parts.row->style.shrink = 1000000;
      parts.row->style.min_width = 0;
    }
    if (parts.name) ws.grip(ui, *parts.name, id);
    fw::Style spacer;
    spacer.grow = 1;
    ui.Box("header-spacer", spacer);
    ws.paneControls(ui, id, false);
  });
  setup::Actions act = setupActions(p);
  // Zero basis and grow give the body the height the header leaves; the zero minimum lets it be
  // smaller than its content.
  fw::Style rest;
  rest.grow = 1;
  rest.basis = 0;
  rest.min_height = 0;
  ui.Column("pane-body", rest, [&] { setup::View(ui, setupMem.page, d, act); });
}

// The steps stand in for the map's sidebar only while the map pane, where setupShows puts the
// page, is on show.
void CaptureChrome::sidebarBody(fw::Ui& ui, app::Project& p) {
  if (!p.captureSetup().NeedsSetup() || !ws.paneOnShow("map")) {
    ws.mapPanes().sidebar.sidebarView(ui, p);
    return;
  }
  fw::Style pad;
  pad.padding = {8, 12, 0, 22};
  ui.Column("setup-sidebar", pad, [&] { setup::Stepper(ui, setupData(p)); });
}

// A parked project goes before the open one. The memory holds one project at a time, so switching
// to another refills it silently, and moves are announced from the next call on.
void CaptureChrome::followSetup() {
  std::shared_ptr<app::Project> p = ws.a.ctl().Parked();
  if (!p) p = ws.project();
  if (!p) return;
  app::Setup record = p->captureSetup().Setup();
  auto run = p->captureSetup().SetupRun();
  bool waits = runLive(run.get()) && run->RunView.Waiting;
  bool same = setupMem.filled && setupMem.root == p->Root;
  // Copied before the fields below are overwritten; otherwise the new step would be compared with
  // itself and nothing announced.
  setupSide was = setupMem;
  setupMem.root = p->Root;
  setupMem.step = record.Step;
  setupMem.waits = waits;
  setupMem.filled = true;
  // Nothing is announced on the first frame a project is followed.
  if (!same) return;
  setupNote n = setupNoteFor(was, record.Step, waits, record.Agent, p->Name, record.Stopped);
  if (!n.title.empty() && ws.a.opts().Notify) ws.a.opts().Notify(n.title, n.body);
}

// The host's hooks behind the page's actions.
void CaptureChrome::openPath(std::string_view path) {
  if (!path.empty() && ws.a.opts().OpenPath) ws.a.opts().OpenPath(path);
}

void CaptureChrome::chooseCapturePlace(app::Project& p) {
  if (!ws.a.opts().ChooseCaptureFolder || ws.a.SheetShowing()) return;
  std::string root = p.Root;
  ws.a.askDialog(ws.a.opts().ChooseCaptureFolder, [this, root](std::string folder) {
    auto& q = ws.a.ctl().Project();
    if (!q || q->Root != root) return;
    // Read when the answer comes and not before the dialog, so notes edited meanwhile are kept and
    // only the folder changes. Never is already the record's text and needs no joining.
    app::SetupForm f = q->captureSetup().Setup().Form;
    q->captureSetup().SetSetupForm(f.Services, f.SignIn, f.Hard, f.Journeys, f.Never, folder);
  });
}

}  // namespace tandrel::ui::shell
