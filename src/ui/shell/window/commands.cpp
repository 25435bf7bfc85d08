// The command rows' constructor, the facts they are decided from (with the
// memo of what is costly to count) and one guarded method per command. Each
// method checks its guard again when it runs, since a row may be chosen from
// a bar built before a sheet opened, and does nothing when it fails.
#include <algorithm>

#include "app/capture/capture_setup.h"
#include "app/capture/capturing.h"
#include "app/live/live_screens.h"
#include "app/map/journey_index.h"
#include "app/map/map.h"
#include "app/map/map_ops.h"
#include "app/map/merged_map.h"
#include "app/open/session.h"
#include "app/review/comments_ops.h"
#include "app/review/task_ops.h"
#include "app/root/pending.h"
#include "paths/paths.h"
#include "ui/shell/window/app.h"
#include "ui/shell/window/capture_face.h"
#include "ui/shell/window/menus.h"
#include "ui/shell/window/pane_titles.h"
#include "ui/shell/window/plan_face.h"
#include "ui/shell/window/review_face.h"
#include "ui/shell/window/welcome.h"
#include "ui/shell/window/workspace.h"
#include "ui/theme/shortcuts.h"

namespace tandrel::ui::shell {

const Command& separatorRow() {
  static const Command sep = [] {
    Command c;
    c.Separator = true;
    return c;
  }();
  return sep;
}

Command subRow(std::string title, std::string why, std::vector<std::string> words, std::vector<Command> sub) {
  Command c;
  c.Title = std::move(title);
  c.Disabled = !why.empty();
  c.Why = std::move(why);
  c.Words = std::move(words);
  c.Sub = std::move(sub);
  return c;
}

std::string firstOf(std::initializer_list<std::string_view> reasons) {
  for (auto r : reasons)
    if (!r.empty()) return std::string(r);
  return "";
}

std::string movableWhy(const MenuState& m) {
  return firstOf({when(!m.Pane, "No pane is focused"), when(m.Panes < 2, "Only one pane is open"),
                  when(m.Zoomed, "Exit zoomed pane first")});
}

void menuCommands(fw::Menu& menu, const std::vector<Command>& rows) {
  for (const auto& row : rows) {
    if (row.Separator) {
      menu.Separator();
      continue;
    }
    if (!row.Sub.empty()) {
      auto sub = row.Sub;
      auto& item = menu.Submenu(row.Title, [sub](fw::Menu& m) { menuCommands(m, sub); });
      if (row.Disabled) item.Disable(row.Why);
      continue;
    }
    auto& item = menu.Item(row.Title);
    if (!row.Key.empty()) item.Key(row.Key);
    if (row.Check || row.Radio) item.Check(row.Checked);
    if (!row.Help.empty()) item.Tooltip(row.Help);
    if (row.Disabled) item.Disable(row.Why);
    else if (row.Run) item.OnChoose(row.Run);
  }
}

std::function<void()> App::fromMenu(std::function<void()> run) {
  return [this, run = std::move(run)] {
    closePalette();
    if (run) run();
  };
}

Command App::commandWhy(std::string_view title, std::string_view reason, std::function<void()> run,
                        std::vector<std::string> words) {
  Command c;
  c.Title = std::string(title);
  c.Key = theme::KeyFor(title);
  c.Disabled = !reason.empty();
  c.Why = std::string(reason);
  c.Run = fromMenu(std::move(run));
  c.Words = std::move(words);
  return c;
}

const menuFacts& App::menuFactsOf(app::Project& p) {
  menuLoad load{&p, p.Version, p.tasks().TasksSeen()};
  if (!facts_.made || facts_.load != load) {
    // Another project's looks are not shown while this one's are made.
    if (!facts_.made || facts_.load.p != load.p) {
      facts_.offered.clear();
      facts_.looksKey = 0;
    }
    facts_.made = true;
    facts_.load = load;
    facts_.sendable = 0;
    facts_.checkable = false;
    if (auto view = p.Snapshot().View) {
      for (const auto& c : view->Comments) {
        // A task is written once: an open comment with its task file is done.
        if (c.Status == "open" && !p.tasks().TaskFor(c.ID)) ++facts_.sendable;
        if (c.Status != "dismissed" && c.Status != "resolved") facts_.checkable = true;
      }
    }
    askOfferedLooks(p);
    ++facts_.refreshed;
  }
  menuChoice choice = choiceNow(p, load);
  if (choice != facts_.choice) {
    facts_.choice = choice;
    facts_.chosen = chosenFacts(p, choice);
    ++facts_.chose;
  }
  return facts_;
}

menuChoice App::choiceNow(app::Project& p, const menuLoad& load) const {
  menuChoice c;
  c.load = load;
  c.pin = ws_->review().threadOnShow();
  c.selected = ws_->selected;
  if (c.selected.empty()) return c;
  c.plays = ws_->mapFace().playsSeen();
  c.looks = p.map().LooksSeen();
  c.canvas = ws_->mapFace().selectionCanvas();
  c.map = ws_->mapFace().mapOn(p, c.canvas).get();
  if (auto t = ws_->target(); t && t->cv) {
    c.cv = t->cv.get();
    c.stepPane = t->pane;
    c.stepMap = ws_->mapFace().mapOn(p, t->pane).get();
    if (auto st = t->cv->CurrentStep()) {
      c.stepJourney = st->Journey;
      c.stepIndex = st->Index;
      c.stepFrame = st->Frame;
    }
  }
  if (auto b = ws_->plan().boardPane(); b.found && b.cv) {
    auto on = b.cv->Selected();
    if (std::find(on.begin(), on.end(), c.selected) != on.end()) c.board = b.board;
  }
  return c;
}

MenuState App::chosenFacts(app::Project& p, const menuChoice& c) {
  MenuState m;
  commentFacts(p, c.pin, m);
  if (c.selected.empty()) return m;
  // The ends of the journey the map commands step along.
  if (c.cv && !c.stepJourney.empty())
    std::tie(m.FirstStep, m.LastStep) = stepEnds(ws_->mapFace().mapOn(p, c.stepPane).get(), c.stepJourney, c.stepIndex);
  auto [card, found] = ws_->mapFace().cardOn(c.canvas, c.selected);
  if (!found) return m;
  if (!card.Card) {
    // The screen a played card shows now is the one it opens and stacks.
    auto [shown, ok] = ws_->mapFace().frameOfOn(c.canvas, c.selected);
    const app::MapFrame& f = ok ? shown : card;
    m.Screen = f.FrameID;
    m.ScreenTitle = f.Title;
    if (!f.FrameID.empty()) m.Devices = ws_->mapFace().hasDevices(p, f);
    // Made once per choice: what the screen or the project lacks for Live
    // (not asked while detecting, whose end makes no new choice).
    if (!p.Detecting) m.LiveWhy = p.live().LiveUnavailable(f);
  } else if (card.Card->Calls && !card.Card->Calls->empty() && card.Card->Calls->front().Call) {
    m.ServerRepo = card.Card->Calls->front().Call->Repo;
  }
  std::tie(m.PlayBack, m.PlayReset) = ws_->mapFace().playMenuFacts(c.canvas, c.selected);
  const MenuState looks = ws_->mapFace().lookFacts(p, c.board, card);
  m.LookNow = looks.LookNow;
  m.LookOwn = looks.LookOwn;
  m.LookScreen = looks.LookScreen;
  m.LookBoard = looks.LookBoard;
  m.LookItem = looks.LookItem;
  return m;
}

void App::commentFacts(app::Project& p, const std::string& id, MenuState& m) {
  if (id.empty()) return;
  const auto snap = p.Snapshot();
  const store::CommentView* c = commentOf(snap, id);
  if (!c) return;
  const bool closed = c->Status == "dismissed" || c->Status == "resolved";
  auto task = p.tasks().TaskFor(id);
  m.CommentOpen = !closed;
  m.CommentClosed = closed;
  m.CommentSendable = c->Status == "open";
  m.CommentTask = task.has_value();
  m.CommentTaskDone = task && task->Done();
  m.CommentType = c->Type;
  m.CommentNumber = int(c->Number);
}

MenuState App::Menus() {
  MenuState m;
  auto p = ctl_->Project();
  if (p && !Content) {
    const auto& f = menuFactsOf(*p);
    m = f.chosen;
    m.Project = true;
    m.Capturing = p->capturing().Capture.Running;
    m.Demo = p->Demo;
    m.Joined = app::Joined(*p);
    m.Invite = m.Joined && !app::ShareInvite(*p).Room.empty();
    m.Found = p->capturing().Found != nullptr && p->capturing().FoundCount > 0;
    m.CaptureLog = p->capturing().Capture.Logged();
    m.CanHeal = !p->capturing().Capture.Running && !p->capturing().Capture.Outcome.empty() && p->capturing().Capture.Outcome != "passed";
    m.CanExplore = !p->capturing().Capture.Running && p->capturing().ProjectCapture() != nullptr;
    m.SetupElsewhere = p->captureSetup().SetupElsewhere();
    m.Selection = !ws_->selected.empty();
    // The inspector row closes a shown inspector, and brings it back out of Map Only.
    m.Inspector = ws_->mapFace().inspectorShown();
    m.Inspectable = m.Selection;
    m.StepCode = ws_->mapFace().ranOwnCode();
    m.Sendable = f.sendable;
    m.Tasks = int(p->tasks().Tasks());
    m.Comment = f.choice.pin;
    m.Journey = ws_->lastJourney;
    if (const auto snap = p->Snapshot(); !m.Journey.empty() && snap.Map && snap.Map->Index)
      if (auto [j, found] = snap.Map->Index->Journey(m.Journey); found) m.JourneyName = j.Name;
    m.Pane = paneCommands();
    m.Setup = setupShown();
    m.SetupAsIs = m.Setup && p->captureSetup().Setup().Step != "ready";
    m.FilterCovered = m.Setup && !paneFilterLeads();
    m.ViewCovered = setupCovers(viewTarget());
    m.MapCovered = setupCovers(mapTarget());
    m.Panes = ws_->panesOnShow();
    m.Zoomed = !ws_->tiles.Zoomed.empty();
    if (m.Pane) {
      const std::string& id = ws_->tiles.Focus;
      paneRect r;
      if (auto it = ws_->geo.panes.find(id); it != ws_->geo.panes.end()) r = it->second;
      m.SplitAcross = ws_->canSplit(id, false, r);
      m.SplitDown = ws_->canSplit(id, true, r);
    }
    m.Checkable = f.checkable;
    m.Checking = p->comments().LinkCheck.Running;
    if (auto boards = p->Snapshot().Boards) m.Boards = int(boards->size());
    // The board facts of this frame's selection.
    m.Screens = int(ws_->plan().screensChosen(*p).size());
    if (auto found = ws_->plan().boardPane(); found.found) {
      m.BoardPane = true;
      m.BoardChosen = int(found.cv->Selected().size());
      m.BoardNote = !ws_->plan().noteChosen(*p).empty();
    }
    m.LooksOffered = f.looksKey;
    m.MapLook = p->map().MapLook();
    m.LooksUndo = p->map().CanUndoLooks();
    // The device stack and the server calls.
    m.Stack = ws_->mapFace().stackShown();
    m.Devices = m.Stack || m.Devices;
    m.ServerCalls = m.ServerCalls || p->Snapshot().CallsServer();
    m.ServerCallsOn = m.ServerCallsOn || p->map().MapView().Core;
    // Live: the window's live view on this project.
    if (ws_->capture().liveHere(*p)) {
      m.Live = true;
      m.LiveStopping = ws_->mapFace().liveStopping();
      m.LiveReady = ws_->capture().liveReady();
    }
  }
  // A project opened later may take a closed one's address: its facts are made anew.
  if (!p) facts_.made = false;
  m.Sheet = SheetShowing();
  m.Opening = !ctl_->Opening.empty();
  m.PanelsHidden = panelsHidden;
  m.SidebarHidden = sidebarHidden;
  m.UpdateTitle = settings().updateTitle();
  return m;
}

bool App::fullScreen() const { return opts_.FullScreen && opts_.FullScreen(); }

void App::closePalette() { palette.Close(); }

// The commands. A map command needs the canvas shown; the operations behind
// the map, comment, board, capture and session rows belong to the panes and
// services that own them, and do nothing until those fill them.

void App::ShowAbout() {
  if (SheetShowing()) return;
  about.Open = true;
  about.Version = opts_.Version;
  about.DataDir = paths::DataDir();
  about.ShowFolder = nullptr;
  if (opts_.RevealFolder) about.ShowFolder = [reveal = opts_.RevealFolder](const std::string& path) { reveal(path); };
  redraw();
}

void App::ShowHelp() {
  if (SheetShowing()) return;
  help.Open = true;
  redraw();
}

void App::OpenRecent(const std::string& path) {
  if (SheetShowing() || start().looks.gone.contains(path)) return;
  ctl_->Open(path);
}

bool App::RecentMissing(const std::string& path) { return start().looks.gone.contains(path); }

void App::ImportBlueprint() {
  if (SheetShowing() || !opts_.ChooseBlueprint) return;
  settings().importBlueprintFromDialog();
}

void App::ShowProjectBlueprint() {
  if (SheetShowing() || !canvasShown() || inDemo()) return;
  settings().openBlueprintSheet();
}

void App::KeepFlows() {
  if (SheetShowing() || !canvasShown() || inDemo()) return;
  ws_->capture().openFlowsSheet(ctl_->Project().get());
}

void App::ShowCaptureLog() {
  if (SheetShowing() || !canvasShown() || Content) return;
  auto& p = ctl_->Project();
  if (!p || !p->capturing().Capture.Logged()) return;
  ws_->capture().openCaptureLog();
}

void App::focusSearch() {
  auto& p = ctl_->Project();
  if (!p) return;
  // The search lists journeys: a screen shown across platforms gives way to the map.
  if (auto snap = p->Snapshot(); snap.Map && snap.Map->Pair) p->map().ShowScreen("");
  panelsHidden = false;
  sidebarHidden = false;
  ws_->mapFace().sidebarState().FocusSearch = true;
  redraw();
}

void App::FindCommand() {
  if (SheetShowing() || !canvasShown() || setupShown()) return;
  focusSearch();
}

void App::FindRan() {
  if (SheetShowing() || !canvasShown() || setupShown()) return;
  focusSearch();
  // "ran:" waits in the open filter, the caret after it, for the file.
  ws_->mapFace().sidebarState().FindRan();
}

void App::ToggleInspector() {
  if (SheetShowing() || !canvasShown()) return;
  if (ws_->mapFace().inspectorShown()) {
    ws_->mapFace().closeInspector();
  } else if (!ws_->selected.empty()) {
    // Out of Map Only the inspector comes back; the sidebar stays hidden. A
    // screen selected by a click is shown in it.
    if (panelsHidden) {
      panelsHidden = false;
      sidebarHidden = true;
    }
    if (!ws_->inspectorOpen) ws_->mapFace().selectFrame(ws_->selected);
  } else {
    // The inspector opens by selecting a screen.
    return;
  }
  redraw();
}

void App::ShowTasks() {
  if (SheetShowing() || !canvasShown() || inDemo()) return;
  ws_->plan().openTasks();
}

void App::openInEditor(const outsideEditor& e) {
  if (SheetShowing() || inDemo()) return;
  ws_->mapFace().openStepCode(e);
}

void App::ShowComponents() {
  if (SheetShowing() || !canvasShown() || inDemo()) return;
  ws_->mapFace().openComponents();
}

void App::ShowPlan() {
  if (SheetShowing() || !canvasShown() || inDemo()) return;
  ws_->plan().openPlan();
}

void App::ToggleServerCalls() {
  if (SheetShowing() || !canvasShown()) return;
  ws_->withProject([this](app::Project& p) { ws_->mapFace().showCore(p, !p.map().MapView().Core); });
}

void App::SetMinimap(int mode) {
  ws_->minimap = mode;
  for (canvas::Canvas* cv : ws_->mapFace().liveCanvases()) cv->SetMinimapMode(mode);
  window.Minimap = mode == 1 ? "on" : mode == 2 ? "off" : "";
  app::SaveWindowSettings(window);
}

canvas::Canvas* App::viewTarget() const {
  // A pane's own canvas, which is no pane canvas of the tiling, leads the
  // view commands only while its pane is focused and on show.
  const std::string& focus = ws_->tiles.Focus;
  if (const paneType* t = ws_->typeOf(focus))
    if (canvas::Canvas* own = t->viewCanvas(); own && ws_->paneOnShow(focus)) return own;
  return mapTarget();
}

canvas::Canvas* App::mapTarget() const {
  auto t = ws_->target();
  return t && t->cv ? t->cv.get() : nullptr;
}

bool App::setupShown() const {
  auto& p = ctl_->Project();
  return p && ws_->capture().setupShows(*p, "map") && ws_->paneOnShow("map");
}

bool App::setupCovers(const canvas::Canvas* cv) const {
  if (!cv || !setupShown()) return false;
  auto shown = ws_->canvasOf("map");
  return shown && shown->cv.get() == cv;
}

void App::viewCommand(const std::function<void(canvas::Canvas&)>& act) {
  if (!canvasShown()) return;
  canvas::Canvas* cv = viewTarget();
  if (!cv || setupCovers(cv)) return;
  act(*cv);
  redraw();
}

void App::ZoomActual() {
  viewCommand([](canvas::Canvas& cv) { cv.ZoomTo(1, true); });
}

void App::ZoomIn() {
  viewCommand([](canvas::Canvas& cv) { cv.ZoomBy(1.25); });
}

void App::ZoomOut() {
  viewCommand([](canvas::Canvas& cv) { cv.ZoomBy(0.8); });
}

void App::FitAll() {
  viewCommand([](canvas::Canvas& cv) { cv.FitAll(true); });
}

void App::FitSelection() {
  // Nothing selected: the canvas fits all its content.
  viewCommand([](canvas::Canvas& cv) { cv.FitSelection(true); });
}

bool App::paneFilterLeads() const {
  const std::string& focus = ws_->tiles.Focus;
  const paneType* t = ws_->typeOf(focus);
  return t && t->filters() && ws_->paneOnShow(focus);
}

void App::FocusFilterCommand() {
  if (!canvasShown()) return;
  if (paneFilterLeads()) {
    ws_->typeOf(ws_->tiles.Focus)->focusFilter();
  } else if (!setupShown()) {
    panelsHidden = false;
    sidebarHidden = false;
    ws_->mapFace().sidebarState().FocusFilter = true;
  }
  redraw();
}

void App::stepBy(int delta) {
  if (!canvasShown()) return;
  canvas::Canvas* cv = mapTarget();
  if (!cv || !cv->StepBy(delta)) return;
  redraw();
}

void App::PreviousStep() { stepBy(-1); }

void App::NextStep() { stepBy(1); }

void App::ChooseServerFolder() {
  if (!canvasShown() || !opts_.ChooseRepoFolder) return;
  if (auto m = Menus(); !m.ServerRepo.empty()) ws_->mapFace().chooseRepo(m.ServerRepo);
}

void App::ToggleDevices() {
  if (!canvasShown()) return;
  auto t = ws_->target();
  ws_->withProject([&](app::Project& p) {
    if (t && t->cv) ws_->mapFace().toggleStack(p, *t->cv);
    else if (ws_->mapFace().stackShown()) ws_->mapFace().closeStack();
  });
}

void App::ToggleLive() {
  if (!canvasShown() || inDemo()) return;
  if (ws_->capture().hasLive()) {
    ws_->capture().stopLive(false);
    return;
  }
  if (ws_->selected.empty()) {
    ws_->say("Select a screen to start Live");
    return;
  }
  const std::string pane = ws_->mapFace().selectionCanvas();
  auto [f, found] = ws_->mapFace().frameOfOn(pane, ws_->selected);
  if (!found || f.Card || f.FrameID.empty()) return;
  ws_->withProject([&](app::Project& p) { ws_->capture().startLiveOn(p, pane, f); });
}

// The live session's actions run only while they are on.
void App::StopAndComment() {
  if (!canvasShown() || inDemo() || !ws_->capture().hasLive()) return;
  ws_->capture().liveSessionAction(1);
}

void App::FocusLive() {
  if (!canvasShown() || inDemo() || !ws_->capture().hasLive()) return;
  ws_->capture().liveSessionAction(2);
}

void App::TogglePreview() {
  // No guard: the switch is a window setting. The next frame's preview
  // follow stops a running preview once previews are off.
  window.NoPreview = !window.NoPreview;
  app::SaveWindowSettings(window);
}

std::pair<bool, bool> stepEnds(const app::Map* map, std::string_view journey, int index) {
  if (journey.empty() || !map) return {false, false};
  auto [j, found] = map->Journey(journey);
  if (!found || j.Frames.empty()) return {false, false};
  return {index <= 0, index >= int(j.Frames.size()) - 1};
}

void App::PlayBack() {
  if (!canvasShown() || ws_->selected.empty()) return;
  ws_->mapFace().playBack(ws_->mapFace().selectionCanvas(), ws_->selected);
}

void App::PlayReset() {
  if (!canvasShown() || ws_->selected.empty()) return;
  ws_->mapFace().playReset(ws_->mapFace().selectionCanvas(), ws_->selected);
}

void App::AddComment() {
  if (!canvasShown() || inDemo() || setupCovers(mapTarget())) return;
  // On the live screen a comment goes on Live's final capture: Live stops first.
  if (ws_->capture().hasLive() && !ws_->mapFace().liveStopping() &&
      ws_->capture().liveFrame() == ws_->selected) {
    ws_->capture().stopLive(true);
    return;
  }
  // The next click on a frame of the map drops the comment there; a canvas
  // that takes no comments stays as it is.
  canvas::Canvas* cv = mapTarget();
  if (!cv) return;
  cv->SetCommentMode(true);
  redraw();
}

void App::WriteOpenCommentsCommand() {
  if (!canvasShown() || inDemo()) return;
  if (opts_.WriteOpenComments) {
    opts_.WriteOpenComments();
    return;
  }
  // Every open comment that has no task file yet.
  auto& p = ctl_->Project();
  if (!p) return;
  auto snap = p->Snapshot();
  if (!snap.View) return;
  std::vector<std::string> ids;
  for (const auto& c : snap.View->Comments)
    if (c.Status == "open" && !p->tasks().TaskFor(c.ID)) ids.push_back(c.ID);
  ws_->plan().writeTasks(*p, ids);
}

void App::ShowTasksInFinder() {
  if (!canvasShown() || inDemo()) return;
  if (auto& p = ctl_->Project()) ws_->plan().reveal(p->tasks().TasksDir());
}

void App::CopyInviteLink() {
  if (SheetShowing() || !canvasShown()) return;
  // Only the session's owner holds an invite that names a room.
  auto invite = app::ShareInvite(*ctl_->Project());
  if (invite.Room.empty()) return;
  writeClipboard(invite.String());
  ws_->say("%s", "Invite link copied");
}

void App::SetUpCapture() {
  if (SheetShowing() || !canvasShown() || inDemo()) return;
  auto& p = ctl_->Project();
  if (!p || (setupShown() && p->captureSetup().Setup().Step != "ready")) return;
  p->captureSetup().ResumeSetup();
  ws_->ensureMap();
  ws_->revealPane("map");
}

void App::HealCapture() {
  if (SheetShowing() || !canvasShown() || inDemo()) return;
  auto& p = ctl_->Project();
  if (!p || app::isGuest(*p) || p->capturing().Capture.Running || p->capturing().Capture.Outcome.empty() || p->capturing().Capture.Outcome == "passed")
    return;
  ws_->capture().openCaptureAgent(*p, "heal");
}

void App::ExploreNewScreens() {
  if (SheetShowing() || !canvasShown() || inDemo()) return;
  auto& p = ctl_->Project();
  if (!p || app::isGuest(*p) || p->capturing().Capture.Running || !p->capturing().ProjectCapture()) return;
  ws_->capture().openCaptureAgent(*p, "explore");
}

void App::goBack() {
  if (SheetShowing()) return;
  ws_->mapFace().goBack();
}

std::string App::backName() const {
  // Back leads only from the server's project to the one it was opened from.
  auto& p = ctl_->Project();
  if (!p || back.path.empty() || back.name.empty()) return "";
  std::string here = realPath(p->Root);
  return here == back.server && here != back.path ? back.name : "";
}

std::string App::ShareWhy() const {
  auto& p = ctl_->Project();
  return firstOf({when(!p, "Open a project first"), when(p && p->Demo, "The demo can't be shared"),
                  when(p && app::Joined(*p), "This project is already shared"),
                  when(p && p->capturing().Capture.Running, "Wait for the capture to finish"),
                  when(!ctl_->Opening.empty(), "A session is opening")});
}

void App::sheetsView(fw::Ui& ui) {
  // Brief, capture agent, blueprint and add agent come with their states;
  // then about, help, update and the shared-session sheets, in that order.
  settings().blueprintSheetOver(ui);
  ws_->capture().briefSheetView(ui);
  ws_->capture().captureAgentSheetView(ui);
  settings().addAgentOver(ui);
  ws_->capture().captureSheetView(ui);
  settings().askSheetView(ui);
  ws_->capture().walkByHandView(ui);
  if (about.Open) about.View(ui);
  if (help.Open) help.View(ui);
  settings().updateSheetView(ui);
  settings().sessionSheetsView(ui);
}

}  // namespace tandrel::ui::shell
