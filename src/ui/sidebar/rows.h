// The sidebar's own steps shared between its files: matching and cuts, the
// comment marks, the rows of each tab and the Screens tab's tree. Not part
// of the interface the shell uses (that is state.h and data.h).
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ui/fw/ui.h"
#include "ui/sidebar/state.h"
#include "ui/theme/filter.h"
#include "ui/theme/tokens.h"

namespace tandrel::ui::sidebar {

using Emit = std::function<void(row)>;

// What drawing one frame's rows needs. Data and Actions are shared with the
// click handlers, which run between frames.
struct Frame {
  fw::Ui& ui;
  const theme::Tokens& t;
  State& s;
  const Data* data = nullptr;  // this build only
  // What the click and key handlers read of the data (Journey and Query), as
  // they run after the build.
  std::shared_ptr<const Data> lite;
  std::shared_ptr<const Actions> actions;
  Time now{}, newest{};
  float inner = 0;  // tipRoom of the measured width
};

// --- Row looks.
struct headSpec {
  std::string key, title, count, label, help;
  bool folds = false, open = false, held = false;
  std::string ago;
  bool picked = false, pickedAbove = false, pickedBelow = false;
  int live = 0, waiting = 0;
  std::string markName;
  bool first = false, inArea = false, stacked = false;
  std::function<std::string(std::string_view, int weight, float size, float room)> cut;
  int level = 0;
  bool tight = false, quiet = false;
  float room = 0;
};
struct headDrawn {
  fw::Node* head = nullptr;  // the theme head; a click on it folds
  bool mark = false;         // the comment mark was clicked
};
headDrawn groupHead(Frame& f, headSpec h);
fw::Node& item(fw::Ui& ui, fw::Key key, std::string_view label, const fw::Ui::Children& children);
int chosenOf(bool chosen, bool away);
float tipRoom(float width);
void rowFill(Frame& f, fw::Node& row, int tone, float left);
std::pair<fw::Color, fw::Color> rowInk(Frame& f, const fw::Node& row, int tone);
// A row's name (a board's, a screen's, a journey's): 13 points, medium, in
// ink, on one line cut with "…".
fw::TextStyle rowName(fw::Color ink);
void pickedFill(Frame& f, bool above, bool below);
void foldSlot(Frame& f, bool folded);
// "Open in New Pane" on the element; true when an Alt-click took the click.
bool newPane(Frame& f, fw::Node& n, NewPane kind, const std::string& subject, int mods);
void newPaneMenu(Frame& f, fw::Node& n, NewPane kind, const std::string& subject);

// --- Row views by kind.
void rowView(Frame& f, const row& r);
void journeyRowView(Frame& f, const row& r);
void headRowView(Frame& f, const row& r);
void testsRowView(Frame& f, const row& r);
void coreRowView(Frame& f, const row& r);
void screenRowView(Frame& f, const row& r);
void boardRowView(Frame& f, const row& r);
void journeysBar(Frame& f);
// The list's keys on the Journeys tab, while the focus is in the list.
void journeyKeys(Frame& f, fw::Node& list);

// --- Matching, found words and near names.
bool matches(std::string_view text, std::string_view filter);
std::string spaced(std::string_view text);
// The Screens filter's words and whether near names are wanted.
std::pair<std::string, bool> foundWords(std::string_view filter, int found, int listed,
                                        bool only_unreached);
std::vector<std::string> nearRoutes(std::string_view filter, const Data& data);
theme::FilterToken ranToken(std::string_view text);
std::string trimmed(std::string_view s);

// --- Telling cuts. Width measures a text at a weight and size.
using Width = std::function<float(std::string_view text, int weight, float size)>;
// The framework's text measurement (UI thread).
Width RealWidth();
std::string cutWay(const Width& width, std::string_view way, float room);
// Yields the sibling labels one by one to the visitor until it returns false.
using Siblings = std::function<void(const std::function<bool(std::string_view)>& visit)>;
std::string cutApart(const Width& width, std::string_view label, const Siblings* siblings,
                     bool after_steps, int weight, float size, float room);
// A text of row r kept in s.cuts until the rows are built again: make runs
// only for a use, label, room, weight or size the row has not been cut for.
// r must be one of s.rows, else make runs every time.
enum cutUse : int { kCutTitle = 0, kCutWay = 1, kCutLabel = 2, kCutHead = 3, kCutTip = 4 };
template <class Make>
const std::string& keptCut(State& s, const row& r, cutUse use, std::string_view label, float room,
                           const Make& make, int weight = 0, float size = 0) {
  const row* first = s.rows.data();
  if (&r < first || &r >= first + s.rows.size()) {
    thread_local std::string once;
    once = make();
    return once;
  }
  State::cutKept& k = s.cuts[static_cast<uint64_t>(&r - first) * 8 + use];
  if (!k.made || k.room != room || k.weight != weight || k.size != size || k.label != label) {
    k.made = true;
    k.shown = make();
    k.room = room;
    k.weight = weight;
    k.size = size;
    k.label = std::string(label);
  }
  return k.shown;
}

// --- Comment marks.
sidebar::marks marksOf(const std::vector<Comment>& comments);
std::string markWords(int live, int waiting, std::string_view name);
float markRoom(int live, int waiting);
bool commentMark(fw::Ui& ui, const theme::Tokens& t, const std::string& key, int live, int waiting,
                 std::string_view name, bool on_fill, float width);

// --- Journeys tab.
std::vector<area> areasOf(const std::vector<Section>& sections);
std::vector<nesting> nested(const std::vector<Journey>& journeys);
void journeyRows(State& s, const Emit& emit, const Data& data);
// Whether a Journeys row's indexes point into the data.
bool inData(const Data& d, const row& r);
// The entry's full name: Path, " → " and Title, or Title.
std::string wayOf(const Journey& j);

// --- Picks.
void keepJourneys(State& s, const Data& data);
journeysChosen chosenJourneys(State& s, const std::vector<row>& rows, const Data& data);
bool pickJourney(State& s, const std::string& key, int mods, const Data& data);
std::string deleteJourneysWords(int count);
bool picksJourney(const row& r, const Data& data);

// --- Screens tab tree.
screenRoute routeOf(std::string_view route, std::string_view kind,
                    const std::vector<ScreenKey>& screens);
std::vector<std::shared_ptr<variant>> named(std::string_view route,
                                            const std::vector<ScreenKey>& screens, int drop);
std::vector<std::string> apart(const std::vector<ScreenKey>& screens,
                               std::vector<std::string> labels);
std::vector<int> tails(const std::vector<std::vector<std::string>>& ways);
std::string seenWords(const ScreenKey& s);
int size(screenGroup& g);
int keep(screenGroup& g, const std::function<bool(const variant&)>& test);
void each(const screenGroup& g, const std::function<void(const variant&)>& f);
// The chain of groups from g down to the one holding the key; empty when none.
std::vector<const screenGroup*> over(const screenGroup& g, std::string_view key);

using IsOpen = std::function<bool(const std::string& route)>;
std::vector<std::shared_ptr<screenRoute>> screensOf(const std::vector<ScreenRoute>& routes,
                                                    std::string_view filter, const IsOpen* open);
void screenRows(State& s, const Emit& emit, const Data& data);
bool routeFolded(const State& s, const Data& data, const std::string& route);
bool groupFolded(const State& s, const std::string& key);

// --- Boards tab.
void boardRows(State& s, const Emit& emit, const Data& data);

// --- Reveal.
// Works on the rows of s; rebuild makes them again from the current State.
void revealChosen(State& s, const std::function<void()>& rebuild, const Data& data);
std::string screenChosen(const Data& data);
std::string firstSentence(std::string_view text);
// The hover card of a screen: its picture scaled to fit 280 × 380, in a
// column at least 176 wide.
struct cardSize {
  float w = 0, h = 0, column = 0;
};
cardSize cardOf(int W, int H);
std::vector<int> goneOnFrom(const std::vector<Journey>& journeys, int at);

}  // namespace tandrel::ui::sidebar
