// The Plan pane: the aspiration above the plan table of areas grouped in
// bands, each with its objective and four cells of epics. Immediate mode:
// the shell calls View every frame with its State and fresh Data and Actions;
// every change the person makes leaves as one callback, and the next Data
// shows it.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "plan/inbox.h"
#include "plan/page.h"
#include "plan/table.h"
#include "store/collab/epics.h"
#include "store/collab/plan.h"
#include "ui/fw/overlay/menu.h"
#include "ui/fw/ui.h"
#include "ui/theme/helpers.h"
#include "ui/theme/thumbs.h"
#include "ui/theme/tokens.h"

namespace tandrel::ui::prose {
struct SpellingEnv;
}

namespace tandrel::ui::planpane {

// The six table columns: grow factor and least width; index 0 to 5.
struct columnSize {
  float grow = 0, least = 0;
};
inline constexpr columnSize kColumnSizes[] = {{1.05f, 150}, {1.5f, 200}, {1.2f, 150},
                                              {1.15f, 140}, {0.9f, 116}, {0.9f, 116}};
columnSize columnOf(int index);

// The table's least width: its columns at their least, the gaps between
// them and a line's side padding. Below this painted width the table
// scrolls sideways, laid out this wide, so no column runs out of the pane.
inline constexpr float kAcrossBelow = [] {
  float w = 2 * 20 + 12 * static_cast<float>(std::size(kColumnSizes) - 1);
  for (const columnSize& c : kColumnSizes) w += c.least;
  return w;
}();

// The kinds of typed field.
enum what : int {
  whatAspiration = 0,
  whatNewArea = 1,
  whatAreaName = 2,
  whatObjective = 3,
  whatNewEpic = 4,
  whatWhy = 5,
  whatAppetite = 6,
  whatNotDoing = 7,
  whatNewScreen = 8,
  whatScreenName = 9,
  whatScreenChange = 10,
  whatScreenOn = 11,
  whatScreenFrom = 12,
  whatScreenStates = 13,
  whatSignalEpic = 14,
  whatBandName = 15,
  whatAreaBand = 16,
};

enum pickerKind : uint8_t { noPicker = 0, pickEpic = 1, pickChanged = 2, pickKept = 3, pickJourney = 4 };

// A place in the table: the area's name (empty for the row without an area)
// and the plan column.
struct cell {
  std::string area;
  plan::Column col = plan::Column::Now;
  bool operator==(const cell&) const = default;
};

struct typing {
  planpane::what what = whatAspiration;
  cell at;
  std::string id;
  std::string text;
  bool focused = false;
  // What the input saw since the last frame; read once by settle.
  bool escaped = false, submitted = false, left = false;
};

struct note {
  std::string epic, text, from, screen, about;
};

struct State {
  bool inbox = false;
  std::string signal;
  int64_t signalAt = 0;
  std::optional<planpane::note> note;
  std::string epic;
  std::string screen;
  pickerKind picker = noPicker;
  std::string filter;
  bool focusFilter = false;
  std::optional<planpane::typing> typing;
  std::string reply;
  cell at;
  theme::Measured width;
  fw::FocusHandle root;
  // Chips dropped on cells since the last frame: epic id and cell.
  std::vector<std::pair<std::string, cell>> drops;

  bool Inbox() const { return inbox; }
  const std::string& Open() const { return epic; }
  void Show(std::string_view id);
  void ShowInbox(bool shown);
  void NoteAbout(std::string_view screen, std::string_view about);
  // Gives keyboard focus to the pane's root element.
  void Focus(fw::Ui& ui);
  void NewEpic(const plan::Table& t);
  // NewEpic over the table's area names in row order.
  void newEpicIn(const std::vector<std::string>& areas);

  void open(planpane::what kind, cell c, std::string text);
  // Drops typing whose area or band the table no longer has.
  void keep(const plan::Table& t);
  // Ends typing by Escape, Enter or focus loss; the trimmed text when committed.
  std::optional<std::string> settle(bool hasFocus);
  void closePicker();
};

struct Agent {
  std::string ID, Name;
};

// A captured picture: the blob's hash (empty when there is none) and its size.
struct Picture {
  std::string Hash;
  int W = 0, H = 0;
};

// An inbox signal with a picture of the screen it names.
struct Signal : plan::Signal {
  planpane::Picture Picture;
};

// One task card of an epic: a comment tied to it.
struct Card {
  std::string ID;
  int64_t Number = 0;
  std::string Text;
  std::string Screen;  // the name of the screen it was made on, or empty
  std::string Status;  // the comment's status word
};

// A captured screen (in a page's Map) or frame (in TodaySteps) on offer.
struct Captured {
  std::string Key, Name;
  int64_t Journeys = 0;
  planpane::Picture Picture;
};

// The agent run working on an epic, built afresh by the host each frame.
struct Run {
  std::string Agent;
  bool Alive = false, Waiting = false;
  int64_t Done = 0, Total = 0;
  std::string Line, Asks, Branch;
  std::string Ended;  // why an ended run stopped; empty while alive or when it completed
};

struct Page : plan::Page {
  std::vector<Card> CardRows;
  std::vector<Captured> Map;
  std::vector<Captured> TodaySteps;
  std::vector<plan::Journey> Journeys;
  int64_t Gives = 0;
  std::optional<planpane::Run> Run;
};

struct Data {
  plan::Table Table;
  const planpane::Page* Page = nullptr;
  std::vector<planpane::Signal> Inbox;
  theme::Thumbs* Pictures = nullptr;
  std::chrono::system_clock::time_point Now;
  std::vector<Agent> Agents;
  // The program's spelling for the pane's prose fields; none: no marks.
  const prose::SpellingEnv* Spelling = nullptr;
};

struct Actions {
  std::function<void(const std::string& text)> OnAspiration;
  std::function<void(const std::string& name)> OnAddArea;
  std::function<void(const std::string& area, const std::string& text)> OnObjective;
  std::function<void(const std::string& area, const std::string& name)> OnRenameArea;
  std::function<void(const std::string& area)> OnDeleteArea;
  std::function<void(const std::string& area, int step)> OnMoveArea;
  std::function<void(const std::string& area, const std::string& band)> OnSetBand;
  std::function<void(const std::string& band, const std::string& name)> OnRenameBand;
  std::function<void(const std::string& name, const std::string& area, plan::Column col)> OnNewEpic;
  std::function<void(const std::string& epic, const std::string& area, plan::Column col)> OnPlaceEpic;
  std::function<void(const std::string& epic)> OnRenameEpic;
  std::function<void(const std::string& epic)> OnDeleteEpic;
  std::function<void(const std::string& epic, const store::EpicEdit& edit)> OnEditEpic;
  std::function<void(const std::string& epic, const store::EpicScreen& screen)> OnAddScreen;
  std::function<void(const std::string& screen, const store::ScreenEdit& edit)> OnEditScreen;
  std::function<void(const std::string& screen, int step)> OnMoveScreen;
  std::function<void(const std::string& screen)> OnRemoveScreen;
  std::function<void(const std::string& card)> OnOpenCard;
  std::function<void(const std::string& text)> OnCopyBrief;
  std::function<void(const std::string& epic, const std::string& agent)> OnGive;
  std::function<void(const std::string& epic)> OnOpenBoard;
  std::function<void(const std::string& epic, const std::string& text)> OnReply;
  std::function<void(const std::string& epic)> OnStopRun;
  std::function<void(const std::string& epic)> OnOpenSession;
  std::function<void()> OnAddAgent;
  std::function<void(const store::Signal& signal)> OnAddSignal;
  std::function<void(const std::string& signal, const std::string& epic)> OnFileSignal;
  std::function<void(const std::string& signal, const std::string& name, const std::string& area)> OnNewEpicFor;
  std::function<void(const std::string& signal, bool include)> OnIncludeSignal;
  std::function<void(const std::string& signal)> OnDeleteSignal;
  std::function<void(const std::string& screen)> OnShowScreen;
};

// Row i of the table gets a band head before it.
bool headsBand(const plan::Table& t, std::size_t i);
// "Other areas" for the areas in no band, else the band.
std::string bandShown(std::string_view band);
// The band head's accessible label: the shown name and "1 area" / "N areas".
std::string bandLabel(const plan::Table& t, std::string_view band);

// The payload of a dragged epic chip, under the drag type kDragged.
struct dragged {
  std::string id;
};
inline constexpr std::string_view kDragged = "plan-epic";

// The cell that holds the epic, or none.
std::optional<cell> epicAt(const plan::Table& t, std::string_view id);
// The epic may be dropped there: it is in the table, the cell is not
// Launched and is not its own.
bool landsIn(const plan::Table& t, std::string_view id, const cell& to);
// The pie's fraction: planned screens captured, else tasks resolved, else 0.
double pieShare(const plan::Epic& e);

// The menus' items, filled afresh each time a menu shows; choosing one
// changes s or fires one callback of act.
void epicItems(fw::Menu& m, State& s, const plan::Table& t, const Actions& act, const std::string& area,
               plan::Column col, const std::string& id);
void areaItems(fw::Menu& m, State& s, const plan::Table& t, const Actions& act, const plan::Row& row);
void bandItems(fw::Menu& m, State& s, const plan::Table& t, const Actions& act, const plan::Row& row);
void bandMenuItems(fw::Menu& m, State& s, const Actions& act, const std::string& band);

// The objective as shown: the figure (the measured steps in place of a
// leading number), the rest, and the measure text for the tool tip.
struct objectiveWords {
  std::string figure, rest, label, tip;
};
objectiveWords objectiveOf(const plan::Row& row);

// A signal's age against now: empty when the stored time does not parse.
std::string ago(std::chrono::system_clock::time_point now, std::string_view stored);
// The text trimmed, up to its first line break.
std::string firstLine(std::string_view text);
// Whether the text holds every word of the filter (case folded, split at
// white space), anywhere and in any order; an empty filter matches all.
bool matchesWords(std::string_view text, std::string_view filter);

// The inbox's chosen signal after correcting s against the list (the one
// that took the place of a signal gone, else the last); none when empty.
const Signal* chosenSignal(State& s, const std::vector<Signal>& inbox);
// The inbox and the epic page stand side by side from these painted widths.
inline constexpr float kInboxWideFrom = 780;
inline constexpr float kPageWideFrom = 860;
bool inboxWide(float width);
bool pageWide(float width);
// A thumbnail's height at that width: the picture's proportions, each side at least 1.
float thumbHeight(const Picture& p, float width);

// An epic of the table with its place.
struct placed {
  plan::Epic epic;
  std::string area;
  plan::Column col = plan::Column::Now;
};
// Row by row, column by column, Launched included.
std::vector<placed> placedEpics(const plan::Table& t);
// "Area · Now", or the column title alone for the row without an area.
std::string placeWords(const placed& p);
// The share's colour: amber while a task waits, green when captured, else accent.
fw::Color shareColor(const theme::Tokens& k, const plan::Epic& e);
// The area a new epic for the signal goes to: its screen's area when a row has it.
std::string areaFor(const plan::Table& t, const plan::Signal& g);

// The words of a task card's status, its symbol and its tone.
struct statusLook {
  std::string words, symbol;
  int tone = 0;
};
statusLook statusOf(std::string_view status);
// A planned screen that is not kept and whose description says nothing yet.
bool lacksSpec(const plan::Screen& sc);
// The give button's menu: "Give to " each agent after the first, then "Copy Brief".
void giveItems(fw::Menu& m, const Actions& act, const std::string& epic, const std::vector<Agent>& others,
               const std::string& brief);
// The words of an ended run's line.
std::string lastRunWords(const Run& r);
// The give button's tool tip: empty without tasks to give.
std::string givesTip(int64_t gives, std::string_view agent);

// The head words of the planned screens: "3 new screens", "Today: 1 step · Planned: none yet".
std::string stepsCount(const Page& p);
// "1 more screen", "1,000 more screens".
std::string moreWords(int64_t n, std::string_view thing);
// The screen picker's rows: one per name (most journeys, first of equals),
// matching the filter, at most 80; more counts the matches left out.
struct pickList {
  std::vector<const Captured*> rows;
  int64_t more = 0;
};
inline constexpr int kPickRows = 80;
pickList screensMatching(const std::vector<Captured>& map, std::string_view filter);
// The journeys whose code, name and id match the filter, in order.
std::vector<const plan::Journey*> journeysMatching(const std::vector<plan::Journey>& journeys,
                                                   std::string_view filter);

void View(fw::Ui& ui, State& s, const Data& d, const Actions& act);

}  // namespace tandrel::ui::planpane
