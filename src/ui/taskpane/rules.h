// What drops and menu choices do on the Tasks board: which target takes a
// drag, moving, giving to an agent (at once or through the chooser), and the
// card menu's entries as plain records the pane turns into menu rows.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "ui/taskpane/board.h"

namespace tandrel::ui::taskpane {

inline constexpr const char* kCardsPayload = "tandrel/task-cards";

// One change that a hand-over or a drop asks for, run inside the next View.
struct Drop {
  Ids ids;
  int column = -1;                    // -1: none
  std::optional<std::string> lane;    // the lane's epic id ("" for No Epic); none: not a lane drop
};

bool takesColumn(const board& b, const Ids& ids, const std::string& column);
bool takesLane(const board& b, const Actions& act, const Ids& ids, const std::string& lane);
// "this task" for 1, else the number and " tasks".
std::string cardsOf(size_t n);

// OnGive / OnAddToSession, their refusal becoming the notice.
void give(State& s, const Actions& act, Time now, const Ids& ids, const std::string& agent);
void join(State& s, const Actions& act, Time now, const Ids& ids, const std::string& session);
// A drop on the working column: give at once when the agent is settled, else ask.
void giveDropped(State& s, const Data& d, const Actions& act, Time now, const Ids& ids);
// Runs a drop on a column, a lane head or a cell (lane first, then the column).
void runDrop(State& s, const Data& d, const Actions& act, const board& b, Time now, const Drop& drop);

// A row of a menu as the pane builds it.
struct Entry {
  enum Kind { Item, Check, Separator, Submenu } kind = Item;
  std::string title, symbol, key, note, tip;
  bool on = false, danger = false;
  std::vector<Entry> items;  // a submenu's
  std::function<void()> run;
};

// The agent items: sessions to join, agents for a new run, Add Agent….
std::vector<Entry> agentItems(State& s, const Data& d, const Actions& act, Time now, const Ids& ids);
// The card menu for the targets (only ids that are cards of the board count).
std::vector<Entry> menuItems(State& s, const Data& d, const Actions& act, const board& b, Time now,
                             const Ids& targets);

}  // namespace tandrel::ui::taskpane
