// The command table: ten menus of rows, each row's title, key, reason,
// words, mark and run decided from the menu facts of this moment. It keeps
// nothing; every call builds the table afresh.
#include <algorithm>
#include <cctype>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/root/app.h"
#include "app/root/recents.h"
#include "app/root/window.h"
#include "app/root/words.h"
#include "ui/shell/window/app.h"
#include "ui/shell/window/capture_face.h"
#include "ui/shell/window/capture_words.h"
#include "ui/shell/window/map_face.h"
#include "ui/shell/window/menus.h"
#include "ui/shell/window/options.h"
#include "ui/shell/window/pane_types.h"
#include "ui/shell/window/plan_face.h"
#include "ui/shell/window/review_face.h"
#include "ui/shell/window/settings_face.h"
#include "ui/shell/window/workspace.h"
#include "ui/theme/shortcuts.h"

namespace tandrel::ui::shell {

namespace {

// Checked is shared with radio below; the Check or Radio flag tells which kind of mark the row
// carries.
Command checked(Command c, bool on) {
  c.Check = true;
  c.Checked = on;
  return c;
}

Command radio(Command c, bool on) {
  c.Radio = true;
  c.Checked = on;
  return c;
}

// The parameter is unsigned char because std::tolower is undefined for negative values, which a
// plain char can hold for bytes above 127.
std::string lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return char(std::tolower(c)); });
  return s;
}

}  // namespace

// The facts are read once into m, so the rows that use them agree with each other even where
// several depend on the same fact. A row's reason decides whether it can be chosen: an empty
// reason leaves it enabled, another text disables it and is what the user is told. Actions capture
// by value what they need from this call, since they run after it has returned.
std::vector<Menu> App::MenuBar() {
  const MenuState m = Menus();
  // The shared reasons.
  const std::string sheet(when(m.Sheet, "Close the open sheet first"));
  // The reasons build on each other: project includes sheet, demo includes project, and local
  // includes demo. The widest obstacle stands first, so with a sheet open and no project the user
  // is told about the sheet. A new row should start from the strictest of these that applies and
  // add its own reason after it.
  const std::string project = firstOf({sheet, when(!m.Project, "Open a project first")});
  const std::string demo = firstOf({project, when(m.Demo, "Unavailable in demo")});
  const std::string local = firstOf({demo, when(m.Joined, "Requires a local project")});
  const std::string selection = firstOf({project, when(!m.Selection, "Nothing is selected")});
  const std::string pane = firstOf({project, when(!m.Pane, "No pane is focused")});
  // A zoomed pane passes even when fewer than two panes are counted, so Zoom Pane can still be
  // chosen to undo the zoom.
  const std::string onePane = firstOf({pane, when(m.Panes < 2 && !m.Zoomed, "Only one pane is open")});
  const std::string capturing(when(m.Capturing, "A capture is running"));
  // What the set-up page covers: the map's filter and canvas.
  const std::string setupPage = "Unavailable while capture is being set up";
  // The filter and the canvas use separate facts, Setup and ViewCovered, so one can be out of
  // reach while the other is not.
  const std::string search = firstOf({project, when(m.Setup, setupPage)});
  const std::string view = firstOf({project, when(m.ViewCovered, setupPage)});

  std::vector<Menu> menus;

  // Settings does not look at the sheet reason and can be chosen while a sheet is open; the other
  // two rows wait for the sheet to close.
  menus.push_back({"Tandrel",
                   {commandWhy("About Tandrel", sheet, [this] { ShowAbout(); }, {"version", "tandrel"}),
                    commandWhy(m.UpdateTitle,
                               firstOf({sheet, when(!opts_.Updater, "Updates aren't available in this window")}),
                               [this] { settings().OpenUpdateSheet(); },
                               {"update", "upgrade", "release", "version", "new"}),
                    separatorRow(),
                    commandWhy("Settings…", when(!opts_.ShowSettings, "This window has no settings"),
                               [this] { ShowSettings(); }, {"preferences", "appearance", "minimap"})}});

  std::vector<Command> recent;
  for (const auto& r : ctl_->Recents()) {
    // The path is copied into the action, because r refers to an entry of the list being walked
    // and the action runs later. A folder that is gone keeps its row, disabled, so the user can
    // see why it does not open.
    Command c = commandWhy(r.Name, firstOf({sheet, when(RecentMissing(r.Path), "Folder not found")}),
                           [this, path = r.Path] { OpenRecent(path); });
    // The title is a project's name, which could equal a command's title, so no shortcut may stay
    // on the row. The path goes into the help, which tells apart two projects of the same name.
    c.Key.clear();
    c.Help = app::TildePath(r.Path);
    recent.push_back(std::move(c));
  }
  // The placeholder keeps the sub-menu from starting with a separator when there are no recent
  // projects. It has no action and no reason.
  if (recent.empty()) {
    Command none;
    none.Title = "No Recent Projects";
    none.Disabled = true;
    recent.push_back(none);
  }
  recent.push_back(separatorRow());
  recent.push_back(commandWhy("Clear Menu", when(ctl_->Recents().empty(), "No recent projects"),
                              [this] { ClearRecents(); }, {"forget", "recents"}));
  // The title stays "Back" whatever the target is; the project's name goes into the help, and only
  // when there is one to return to.
  Command back = commandWhy("Back", firstOf({sheet, when(backName().empty(), "No project to go back to")}),
                            [this] { goBack(); }, {"return", "previous project", "where you were"});
  if (!backName().empty()) back.Help = "Back to " + backName();
  menus.push_back(
      {"File",
       {commandWhy("Open Project…", sheet, [this] { OpenProject(); }, {"folder", "repository"}),
        subRow("Open Recent", sheet, {"recent", "project"}, std::move(recent)), back, separatorRow(),
        commandWhy("Import Blueprint…",
                   firstOf({sheet, when(!opts_.ChooseBlueprint, "This window can't import a blueprint")}),
                   [this] { ImportBlueprint(); }, {"blueprint", "harness", "template", "import", "stack"}),
        commandWhy("Project Blueprint…", local, [this] { ShowProjectBlueprint(); },
                   {"blueprint", "harness", "template", "stack", "agents.md", "commit"}),
        separatorRow(), commandWhy("Close Project", project, [this] { CloseProject(); }, {"start page"})}});

  // The rows differ in what they demand. Starting a capture, healing and exploring are refused
  // while a capture runs, but Record by Hand is not. Capture Log needs just a project with a log,
  // so it also works in a demo or a joined session. For exploring, SetupElsewhere is tried before
  // the general "Set up capture first", so the more exact reason wins when both hold.
  menus.push_back(
      {"Capture",
       {commandWhy("Capture…", firstOf({local, capturing}), [this] { Capture(); },
                   {"record", "walk", "run"}),
        commandWhy("Capture Options…", firstOf({local, capturing}), [this] { CaptureOptions(); },
                   {"commit", "walk", "crawl", "budget", "browser", "viewport"}),
        commandWhy("Record by Hand…", local, [this] { ws_->capture().walkByHand(); },
                   {"device", "mirror", "manual", "walk"}),
        commandWhy("Keep Flows…",
                   firstOf({local, when(!m.Found, "No capture has found flows to keep")}),
                   [this] { KeepFlows(); }, {"discover", "crawl", "found", "recipe", "walks"}),
        commandWhy(
            "Capture Log",
            firstOf({project, when(!m.CaptureLog, kNoCaptureLogged)}),
            [this] { ShowCaptureLog(); }, {"failed", "error", "timeline", "build", "crash"}),
        separatorRow(),
        commandWhy("Set Up Capture…",
                   firstOf({local, when(m.SetupAsIs, "The capture set-up is already shown")}),
                   [this] { SetUpCapture(); }, {"capture", "brief", "agent", "setup", "recorder"}),
        commandWhy("Heal Capture With Agent…",
                   firstOf({local, capturing, when(!m.CanHeal, "No failed capture to heal")}),
                   [this] { HealCapture(); }, {"heal", "fix", "repair", "agent", "capture"}),
        commandWhy("Explore New Screens With Agent…",
                   firstOf({local, capturing,
                            when(!m.CanExplore && !m.SetupElsewhere.empty(), m.SetupElsewhere),
                            when(!m.CanExplore, "Set up capture first")}),
                   [this] { ExploreNewScreens(); },
                   {"explore", "gaps", "discover", "agent", "new"})}});

  // Find has no reason of its own as a group; the row inside it carries the search reason.
  Command find =
      subRow("Find", "", {},
             {commandWhy("Find…", search, [this] { FindCommand(); }, {"search", "journeys"})});
  find.Inline = true;
  menus.push_back({"Edit",
                   {find, commandWhy("Find Screens That Ran…", search, [this] { FindRan(); },
                                     {"code", "file", "symbol", "impact", "which screens"})}});

  Command palette = commandWhy("Command Palette…", sheet, {});
  // The action is set on the finished row and not passed to commandWhy, so nothing that commandWhy
  // does with a passed action applies here. Go to below is built the same way.
  palette.Run = [this] { CommandPalette(); };
  palette.NoPalette = true;
  Command goTo = commandWhy("Go to…", project, {}, {"jump", "switch", "journey", "screen", "comment", "place"});
  goTo.Run = [this] { GoTo(); };
  // The reason is given to the parent row here and to each of its items by movePaneItems, so the
  // two must come from the same movableWhy.
  Command movePane = subRow("Move Pane", movableWhy(m), {"pane", "dock", "drag", "rearrange", "layout"},
                            movePaneItems(m));
  // One selected subject of the three is enough to open this sub-menu; the items without a subject
  // are disabled one by one in newPaneItems.
  Command newPane =
      subRow("Open in New Pane",
             firstOf({project, when(m.Journey.empty() && m.Screen.empty() && m.Comment.empty(), "Nothing selected to open")}),
             {"pane", "split", "beside"}, newPaneItems(m));
  Command mapOnly = checked(commandWhy("Map Only", project, [this] { TogglePanels(); },
                                       {"whole window", "focus", "map", "panels", "hide panels", "sidebar",
                                        "inspector", "show"}),
                            m.PanelsHidden);
  // Inspector is refused only when it is hidden and nothing could be inspected, so an open
  // inspector can be closed even after the selection is gone. The split rows test the room in each
  // direction on their own: a narrow, tall pane may refuse Split Across and still allow Split
  // Down.
  std::vector<Command> panes = {
      commandWhy("Map", project, [this] { ShowMap(); }, {"canvas", "journeys", "screens", "bring back", "reopen"}),
      checked(commandWhy("Inspector",
                         firstOf({project, when(!m.Inspector && !m.Inspectable, "Nothing selected to inspect")}),
                         [this] { ToggleInspector(); }, {"details", "right"}),
              m.Inspector),
      commandWhy("Tasks", demo, [this] { ShowTasks(); },
                 {"board", "cards", "columns", "epics", "kanban", "comments", "status", "trello"}),
      commandWhy("Components", demo, [this] { ShowComponents(); },
                 {"storybook", "buttons", "states", "design system", "kit", "elements", "look alike"}),
      commandWhy("Plan", demo, [this] { ShowPlan(); },
                 {"roadmap", "areas", "objectives", "epics", "horizon", "now next later", "aspiration", "playbook"}),
      separatorRow(),
      commandWhy("Split Across", firstOf({pane, when(!m.SplitAcross, "Too narrow to split across")}),
                 [this] { SplitAcross(); }, {"pane", "side by side", "beside", "right"}),
      commandWhy("Split Down", firstOf({pane, when(!m.SplitDown, "Too short to split down")}), [this] { SplitDown(); },
                 {"pane", "below", "under"}),
      checked(commandWhy("Zoom Pane", onePane, [this] { ZoomPane(); }, {"pane", "fill", "maximize"}), m.Zoomed),
      commandWhy("Close Pane", onePane, [this] { ClosePane(); }, {"pane"}),
      movePane,
      newPane,
      separatorRow(),
      mapOnly,
  };
  // Map Only keeps its key; the other rows of this sub-menu lose theirs. The match is by title, so
  // renaming Map Only above without changing it here would drop its key too.
  for (auto& row : panes)
    if (row.Title != "Map Only") row.Key.clear();
  const int minimap = ws_->minimap;
  // The mode is captured by value for the action, while the lambda itself uses its references only
  // during this call. The modes are 0 for Auto, 1 for On and 2 for Off, and the one equal to the
  // workspace's minimap value gets the mark.
  auto minimapRow = [&](std::string t, int mode) {
    Command c = radio(commandWhy(t, "", [this, mode] { SetMinimap(mode); }), minimap == mode);
    c.Key.clear();
    return c;
  };
  // Works like minimapRow, with the mark on the row whose value equals the current appearance.
  auto appearanceRow = [&](std::string t, Appearance a) {
    Command c = radio(commandWhy(t, "", [this, a] { SetAppearance(a); }), appearance == a);
    c.Key.clear();
    return c;
  };
  // The parent has no reason, so the minimap and appearance can be changed without a project;
  // Server Calls brings its own.
  Command customize = subRow(
      "Customize View", "", {"settings", "preferences"},
      {checked(commandWhy("Server Calls", firstOf({project, when(!m.ServerCalls, "This run made no server calls")}),
                          [this] { ToggleServerCalls(); }, {"server", "backend", "core", "api", "show"}),
               m.ServerCallsOn),
       separatorRow(),
       subRow("Minimap", "", {"overview", "show", "hide"},
              {minimapRow("Auto", 0), minimapRow("On", 1), minimapRow("Off", 2)}),
       subRow("Appearance", "", {"theme", "dark", "light", "mode"},
              {appearanceRow("System", Appearance::System), appearanceRow("Light", Appearance::Light),
               appearanceRow("Dark", Appearance::Dark)})});
  // The sidebar shows only if neither flag hides it. With SidebarHidden false and PanelsHidden
  // true the row below therefore reads "Show Sidebar".
  const bool sidebarShown = !m.SidebarHidden && !m.PanelsHidden;
  Command full = commandWhy(fullScreen() ? "Exit Full Screen" : "Enter Full Screen", "", [this] { ToggleFullScreen(); },
                            {"maximize", "full"});
  // The title changes with the window's state, but the shortcut is looked up under the entering
  // title, so both directions get the same key.
  full.Key = theme::KeyFor("Enter Full Screen");
  full.FullScreen = true;
  // The zoom rows are refused while the canvas is covered, and Zoom to Selection needs a selection
  // besides. Focus Filter uses FilterCovered, a fact apart from the one Find uses.
  menus.push_back(
      {"View",
       {palette, goTo, separatorRow(),
        subRow("Panes", project, {"layout", "columns", "tiles"}, std::move(panes)), customize,
        separatorRow(),
        commandWhy("Actual Size", view, [this] { ZoomActual(); }, {"100%", "reset", "zoom"}),
        commandWhy("Zoom In", view, [this] { ZoomIn(); }, {"bigger", "magnify", "zoom"}),
        commandWhy("Zoom Out", view, [this] { ZoomOut(); }, {"smaller", "zoom"}),
        commandWhy("Zoom to Fit", view, [this] { FitAll(); }, {"whole", "overview", "fit", "zoom"}),
        commandWhy("Zoom to Selection", firstOf({selection, when(m.ViewCovered, setupPage)}),
                   [this] { FitSelection(); }, {"fit", "zoom"}),
        separatorRow(),
        commandWhy(sidebarShown ? "Hide Sidebar" : "Show Sidebar", project,
                   [this] { ToggleSidebar(); }, {"toggle", "left", "list"}),
        commandWhy("Focus Filter", firstOf({project, when(m.FilterCovered, setupPage)}),
                   [this] { FocusFilterCommand(); }, {"filter", "search", "sidebar"}),
        full}});

  // Gives the reason for rows that need a running Live session. The order matters: LiveStopping is
  // tested before LiveReady, so a session that is ready but on its way out reports that it is
  // stopping. With Live on and neither of the two set, the row says it has to wait until Live
  // runs.
  auto liveRow = [&](std::string t, std::function<void()> run, std::vector<std::string> words) {
    std::string why = !demo.empty()             ? demo
                      : !m.Live                 ? "Start Live on a screen first"
                      : m.LiveStopping          ? "Live is stopping"
                      : m.LiveReady             ? ""
                                                : "Available once Live is running";
    return commandWhy(t, why, std::move(run), std::move(words));
  };
  // NoPreview is a negative setting, so the mark shows when it is false.
  Command preview = checked(commandWhy("Preview Selected Screens", project, [this] { TogglePreview(); },
                                       {"live", "try", "run", "host", "preview"}),
                            !window.NoPreview);
  preview.Help = "Run the selected screen live without recording.";
  // These rows come first because the editor rows are later placed after "Next Step", which is
  // found by its title.
  std::vector<Command> map = {
      commandWhy("Previous Step", firstOf({selection, when(m.FirstStep, "Already at the journey's first step")}),
                 [this] { PreviousStep(); }, {"back", "step"}),
      commandWhy("Next Step", firstOf({selection, when(m.LastStep, "Already at the journey's last step")}),
                 [this] { NextStep(); }, {"forward", "step"}),
      commandWhy("Choose Server Folder…",
                 firstOf({selection, when(!opts_.ChooseRepoFolder, "This window can't ask for a folder"),
                          when(m.ServerRepo.empty(), "Select a server call first")}),
                 [this] { ChooseServerFolder(); }, {"core", "backend", "repository", "clone", "where"}),
      separatorRow(),
  };
  // The rows come from the map mount through lookRows and are moved out of the temporary list,
  // which lives until the loop ends.
  for (auto& row : lookRows(project, m)) map.push_back(std::move(row));
  map.push_back(separatorRow());
  // Stack chooses only the title. Whether the row can be chosen depends on Devices, so a screen
  // captured on one device refuses it.
  map.push_back(commandWhy(m.Stack ? "Hide Devices" : "Show Devices",
                           firstOf({project, when(!m.Devices, "This screen was captured on one device only")}),
                           [this] { ToggleDevices(); },
                           {"devices", "phone", "mobile", "tablet", "foldable", "fold", "sizes", "responsive", "stack",
                            "time machine"}));
  map.push_back(separatorRow());
  // One row starts and stops Live. The last two reasons apply only to starting, so with Live on
  // and nothing selected the row still works as "Stop Live". A session already stopping refuses
  // both.
  map.push_back(commandWhy(m.Live ? "Stop Live" : "Start Live",
                           firstOf({demo, when(m.Joined, "Requires a local project"),
                                    when(m.LiveStopping, "Live is stopping"),
                                    when(!m.Live && !m.Selection, "Select a screen first"),
                                    when(!m.Live && !m.LiveWhy.empty(), m.LiveWhy)}),
                           [this] { ToggleLive(); },
                           {"start live", "stop live", "run", "interact", "simulator", "emulator", "browser",
                            "session"}));
  map.push_back(liveRow("Stop and Comment", [this] { StopAndComment(); }, {"end", "save", "feedback", "pin", "session"}));
  map.push_back(liveRow("Focus Live", [this] { FocusLive(); }, {"keyboard", "input", "return", "session"}));
  map.push_back(preview);
  map.push_back(separatorRow());
  // Back and Reset depend on separate facts, PlayBack and PlayReset, so either can be refused
  // while the other works.
  map.push_back(commandWhy("Back One Tap", firstOf({project, when(!m.PlayBack, "Nothing was tapped on this screen")}),
                           [this] { PlayBack(); }, {"undo", "tap", "previous", "state"}));
  map.push_back(commandWhy("Reset Screen", firstOf({project, when(!m.PlayReset, "This screen is as it was captured")}),
                           [this] { PlayReset(); }, {"captured", "original", "restore", "tap"}));
  // The editor rows go right after "Next Step".
  std::vector<Command> editorRows;
  // One row for each editor, in the order of the list. The editor is copied into the action, so
  // the row does not depend on that list later. A missing project and a step without code share
  // one reason here, in place of the usual "Open a project first".
  for (const auto& e : editors) {
    std::string why = firstOf({sheet, when(m.Demo, "Unavailable in demo"),
                               when(!m.Project || !m.StepCode, "Select a screen with project code first")});
    editorRows.push_back(commandWhy("Open in " + e.Name, why, [this, e] { openInEditor(e); },
                                    {"editor", "source", "code", "file", "line", lower(e.Name)}));
  }
  // If no row has this exact title, the editor rows go to the front of the menu. With "Previous
  // Step" at 0 and "Next Step" at 1, two editors land at 2 and 3, and "Choose Server Folder…"
  // moves to 4.
  auto next = std::find_if(map.begin(), map.end(), [](const Command& c) { return c.Title == "Next Step"; });
  map.insert(next == map.end() ? map.begin() : next + 1, editorRows.begin(), editorRows.end());
  menus.push_back({"Map", std::move(map)});

  // Passed as a function, so that the review side can ask which thread shows at the time it needs
  // it, not at the time the table is built.
  auto shown = [this] { return ws_->review().threadOnShow(); };
  // The list must hold at least three rows, since they are taken by index without a check. The
  // first two go into the middle of the Comment menu and the third ends it, so their order on the
  // review side matters here.
  auto rows = ws_->review().commentCommands(demo, shown, m);
  // Adding a comment needs the map uncovered but allows a joined session. Checking links, writing
  // tasks and showing them in their folder use the local reason, and each then needs something to
  // work on: a comment that can be checked, one that can be sent, or a task already written.
  std::vector<Command> comment = {
      commandWhy("Add Comment", firstOf({demo, when(m.MapCovered, setupPage)}),
                 [this] { AddComment(); }, {"pin", "note", "feedback"}),
      separatorRow(),
      ws_->review().commentTypeCommand(demo, shown, m),
      ws_->review().giveToCommand(demo, shown, m),
      rows[0],
      rows[1],
      ws_->review().dismissCommand(demo, shown, m),
      separatorRow(),
      commandWhy("Refresh Code Links at HEAD",
                 firstOf({local, when(!m.Checkable, "No comment is open"),
                          when(m.Checking, "A check is running")}),
                 [this] { ws_->review().CheckAtHead(); },
                 {"links", "linked code", "anchors", "moved", "check", "check at head"}),
      commandWhy("Write Tasks for Open Comments",
                 firstOf({local, when(m.Sendable == 0, "No open comment needs a task")}),
                 [this] { WriteOpenCommentsCommand(); }, {"agent", "send", "hand off", "markdown"}),
      commandWhy("Show Tasks in Folder",
                 firstOf({local, when(m.Tasks == 0, "No task has been written yet")}),
                 [this] { ShowTasksInFinder(); }, {"reveal", "folder", "open in finder"}),
      separatorRow(),
      rows[2],
  };
  menus.push_back({"Comment", std::move(comment)});

  // The plan mount supplies the whole menu; this table gives it the demo reason and the same facts
  // the other menus use.
  menus.push_back({"Board", ws_->plan().boardCommands(demo, m)});

  // The reverse of the Joined test in local: Copy Invite Link, Session and Leave Session need a
  // shared session, while the local rows refuse one.
  const std::string notJoined(when(!m.Joined, "Not in a shared session"));
  // Share and Join do not use the project reason. Share asks ShareWhy for its own obstacles, and
  // Join can be chosen without a project, being refused only under a sheet or while a session
  // opens. The other three put the project first, so an empty window asks for a project before it
  // mentions a session.
  menus.push_back(
      {"Session",
       {commandWhy("Share Project…", firstOf({sheet, ShareWhy()}), [this] { settings().ShareProject(); },
                   {"share", "multiplayer", "server"}),
        commandWhy("Join Session…", firstOf({sheet, when(m.Opening, "A session is opening")}),
                   [this] { settings().JoinSession(); }, {"multiplayer", "together", "invite", "join"}),
        separatorRow(),
        commandWhy("Copy Invite Link",
                   firstOf({project, notJoined, when(!m.Invite, "Only the session's owner has an invite")}),
                   [this] { CopyInviteLink(); }, {"multiplayer", "share", "invite", "copy", "link"}),
        commandWhy("Session…", firstOf({project, notJoined}), [this] { settings().OpenSession(); },
                   {"multiplayer", "people"}),
        commandWhy("Leave Session", firstOf({project, notJoined}), [this] { settings().LeaveSession(); },
                   {"multiplayer", "leave"})}});

  menus.push_back({"Help",
                   {commandWhy("Tandrel Help", sheet, [this] { ShowHelp(); },
                               {"manual", "docs", "tandrel", "keys", "hotkeys", "shortcuts", "bindings"})}});
  return menus;
}

// The pane sub-menus Move Pane and Open in New Pane.
std::vector<Command> App::movePaneItems(const MenuState& m) {
  // One reason serves all four sides, so each row takes a copy of it. The row builder refers to
  // this local and is used only before the function returns; the action instead copies the side it
  // moves to.
  std::string why = movableWhy(m);
  auto row = [&](std::string title, std::string at, std::vector<std::string> words) {
    Command c;
    c.Title = std::move(title);
    c.Disabled = !why.empty();
    c.Why = why;
    c.Words = std::move(words);
    c.Run = fromMenu([this, at] { movePane(at); });
    return c;
  };
  return {row("Left", "left", {"pane", "move", "dock"}), row("Right", "right", {"pane", "move", "dock"}),
          row("Top", "top", {"pane", "move", "dock", "up", "above"}),
          row("Bottom", "bottom", {"pane", "move", "dock", "down", "below", "under"})};
}

std::vector<Command> App::newPaneItems(const MenuState& m) {
  // The kind and id of the subject are copied into the action, so the row opens what was selected
  // when the table was built, even if the selection changes before it is chosen.
  auto row = [&](std::string title, std::string why, paneSubject sort, std::string subject,
                 std::vector<std::string> words) {
    Command c;
    c.Title = std::move(title);
    // Must come before the next line, which moves the reason away and leaves the string
    // unspecified.
    c.Disabled = !why.empty();
    c.Why = std::move(why);
    c.Words = std::move(words);
    c.Run = fromMenu([this, sort, subject] { ws_->openSubject(sort, subject); });
    return c;
  };
  // Each row names its subject once the project knows it.
  const std::string journey = m.JourneyName.empty() ? "Journey" : "Journey: " + m.JourneyName;
  // The name only decorates the title. A screen whose title is not known yet still gets a row that
  // works, called just "Screen".
  const std::string screen = m.ScreenTitle.empty() ? "Screen" : "Screen: " + m.ScreenTitle;
  // Numbers count from 1 here: number 7 gives "Comment 7", while 0 or less means no number is
  // known and gives the plain word.
  const std::string comment = m.CommentNumber > 0 ? "Comment " + std::to_string(m.CommentNumber) : "Comment";
  // Whether a row can be chosen depends on the subject's id, not on its name or number, so the
  // action of an enabled row has an id to open.
  return {row(journey, m.Journey.empty() ? "No journey selected" : "", paneSubject::journey, m.Journey, {"journey"}),
          row(screen, m.Screen.empty() ? "No screen selected" : "", paneSubject::screen, m.Screen, {"screen", "code"}),
          row(comment, m.Comment.empty() ? "No comment selected" : "", paneSubject::comment, m.Comment,
              {"comment", "thread"})};
}

// The map mount builds these rows. It gets the project reason from the caller, so they are refused
// in the same words as the rest of the Map menu.
std::vector<Command> App::lookRows(std::string_view project, const MenuState& m) {
  return ws_->mapFace().lookCommands(project, m);
}

}  // namespace tandrel::ui::shell
