// Every command of the main window, once: the row record `Command`, the
// menu record `Menu`, the flat facts `MenuState` that decide how each row
// looks now, the reasons rows are off (`firstOf`, `when`), and the
// renderer of in-window menus. The table itself is App::MenuBar. UI thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/map/looks.h"
#include "app/root/project_settings.h"
#include "ui/fw/overlay/menu.h"

namespace tandrel::app {
class Project;
struct Map;
}

namespace tandrel::ui::shell {

// One row of the command table; a plain value.
struct Command {
  std::string Title;
  std::string Key;  // the shortcut table's label, empty without one
  bool Disabled = false;
  std::string Why;  // disabled exactly when not empty, for rows of commandWhy
  bool Check = false, Radio = false, Checked = false;
  std::function<void()> Run;
  std::vector<Command> Sub;  // a row with rows opens them instead of running
  std::vector<std::string> Words;
  std::string Help;
  bool Separator = false;
  bool FullScreen = false;  // the host's own full-screen item replaces it
  bool Inline = false;      // the palette lists Sub in its place
  bool NoPalette = false;
};

const Command& separatorRow();
// A row that opens sub, disabled with why when why is not empty.
Command subRow(std::string title, std::string why, std::vector<std::string> words, std::vector<Command> sub);

struct Menu {
  std::string Title;
  std::vector<Command> Items;
};

// The facts the rows are decided from. "Chosen" fields come from the
// memoised facts of the chosen comment and the selected frame.
struct MenuState {
  bool Sheet = false;
  bool Opening = false;  // a project, the demo or a shared session is opening
  bool Joined = false;
  bool Project = false;
  bool Capturing = false;
  bool Demo = false;
  bool PanelsHidden = false;
  bool SidebarHidden = false;
  bool Inspector = false;
  bool Inspectable = false;
  bool ServerCalls = false;
  bool ServerCallsOn = false;
  bool Pane = false;
  bool SplitAcross = false;
  bool SplitDown = false;
  bool Zoomed = false;
  int Panes = 0;
  std::string Journey;
  std::string JourneyName;  // of Journey, once the map's index has it
  std::string ScreenTitle;  // chosen
  int CommentNumber = 0;    // chosen
  std::string Screen;  // chosen
  std::string Comment;
  bool Selection = false;
  bool FirstStep = false;  // chosen
  bool LastStep = false;   // chosen
  bool StepCode = false;
  std::string ServerRepo;  // chosen
  int Sendable = 0;
  int Tasks = 0;
  bool CommentSendable = false;  // chosen
  bool CommentTask = false;      // chosen
  bool CommentTaskDone = false;  // chosen
  bool CommentOpen = false;      // chosen
  bool CommentClosed = false;    // chosen
  std::string CommentType;       // chosen
  bool Invite = false;
  bool Checkable = false;
  bool Checking = false;
  bool Found = false;
  bool CanHeal = false;
  bool CanExplore = false;
  std::string SetupElsewhere;  // why Explore waits: the set-up is on a branch
  bool Live = false;
  bool LiveStopping = false;
  std::string LiveWhy;  // chosen: why the selected screen cannot start Live
  bool LiveReady = false;
  bool CaptureLog = false;
  bool Devices = false;
  bool Stack = false;
  int Boards = 0;
  int Screens = 0;
  int BoardChosen = 0;
  bool BoardPane = false;
  bool BoardNote = false;
  bool PlayBack = false;   // chosen
  bool PlayReset = false;  // chosen
  int LooksOffered = 0;
  app::Look MapLook;
  app::Look LookNow;  // chosen
  bool LooksUndo = false;
  bool LookOwn = false;     // chosen
  std::string LookScreen;   // chosen
  std::string LookBoard;    // chosen
  std::string LookItem;     // chosen
  std::string UpdateTitle;
  // The capture set-up page stands in place of the map and its sidebar; the
  // canvas the view commands act on, and the one the map commands act on,
  // lie under it.
  bool Setup = false;
  bool SetupAsIs = false;      // shown at a step Set Up Capture… leaves as it is
  bool FilterCovered = false;  // and Focus Filter has no other filter to go to
  bool ViewCovered = false;
  bool MapCovered = false;
  bool operator==(const MenuState&) const = default;
};

// What the facts of one moment were read from; equal loads read the same.
struct menuLoad {
  const app::Project* p = nullptr;
  int64_t version = 0;
  int64_t tasks = 0;
  bool operator==(const menuLoad&) const = default;
};

// What the chosen facts were read from: the comment shown in a thread, and
// the selected frame with the canvas and the map it is read on, the canvas
// the map commands step along and its step, the plays, the looks and the
// board pane's board when it holds the frame. Maps and canvases by identity.
struct menuChoice {
  menuLoad load;
  int64_t plays = 0, looks = 0;
  std::string pin, selected;
  std::string canvas;  // the pane whose canvas holds the selection
  const void* map = nullptr;
  const void* cv = nullptr;
  std::string stepPane;
  const void* stepMap = nullptr;
  std::string stepJourney;
  int stepIndex = 0;
  std::string stepFrame;
  std::string board;
  bool operator==(const menuChoice&) const = default;
};

// The memo of what is costly to count, refreshed only when its keys change.
struct menuFacts {
  bool made = false;
  menuLoad load;
  int sendable = 0;
  bool checkable = false;
  int looksKey = 0;
  // The looks offered: reading them walks every frame, too slow for each
  // table the look rows are built into, so they are made off the UI thread
  // once per version (version_records.h) and empty until the first arrives.
  std::vector<app::OfferedLook> offered;
  menuChoice choice;
  MenuState chosen;
  int64_t refreshed = 0;  // how many times the counts were made (a test's view)
  int64_t chose = 0;      // how many times the chosen facts were made (a test's view)
};

// The kept command table and what it was built from (menu_table.cpp).
struct menuTableMemo;

// A reason: the first non-empty text of the list.
std::string firstOf(std::initializer_list<std::string_view> reasons);
// The sentence when the condition holds, else empty.
inline std::string_view when(bool cond, std::string_view sentence) { return cond ? sentence : std::string_view(); }

// Why a pane cannot be moved now, or empty.
std::string movableWhy(const MenuState& m);

// Whether the step at index is the first and the last of the map's journey;
// neither for an empty id, an unknown journey or one without frames.
std::pair<bool, bool> stepEnds(const app::Map* map, std::string_view journey, int index);

// Adds the rows to an in-window menu and runs the one chosen in this frame.
void menuCommands(fw::Menu& menu, const std::vector<Command>& rows);

}  // namespace tandrel::ui::shell
