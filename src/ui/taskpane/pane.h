// The Tasks pane's view: the lines above the board, the board in columns
// (from 860 wide) or as a list of column sections, and the cards. The shell
// calls View every frame with the same State and fresh Data and Actions.
#pragma once

#include "ui/fw/ui.h"
#include "ui/taskpane/board.h"
#include "ui/taskpane/rules.h"

namespace tandrel::ui::taskpane {

inline constexpr float kWideFrom = 860;

// Widths of the wide layout, from the column counts alone.
struct Widths {
  float colW = 204, board = 0;
};
// unfolded, folded: column counts; ghost: the new-column affordance has a place.
Widths wideWidths(float pane, int unfolded, int folded, bool ghost);
bool Wide(float pane, size_t columns);
// The number slot of list rows: as many "0" as the largest number has digits, at 12 pt, plus 1; at least 12.
float numberRoom(const Data& d);
// "1 task", else the number and " tasks".
std::string tasksWords(int n);
// "" for none, "1 needs you", else the number and " need you".
std::string needsWords(int n);

// The lists the cursor keys move in: one per unfolded column (wide), or
// the reading order alone (narrow).
std::vector<Ids> shown(const State& s, const Data& d, const board& b, bool wide);
// Moves the cursor by dx, dy in the grid; true when it changed. Empties the
// selection in any case and makes the cursor the anchor.
bool move(State& s, const std::vector<Ids>& grid, bool wide, int dx, int dy);
// Backs out one step: the agent choice, the picks, the thread, the scope, the notice.
void escape(State& s, const Data& d, const Actions& act);
bool canEscape(const State& s, const Data& d, const Actions& act, const Ids& reading);

// A lane's counts: cards and cards needing the person over the shown
// columns; closed and total over every column.
struct LaneCounts {
  int shown = 0, needs = 0, closed = 0, total = 0;
};
LaneCounts laneCounts(const State& s, const Data& d, const lane& l);

// The column menu: New Column…; for an own column Rename, Move Left/Right
// (toward another own column), Delete. Runs refer to act: run within View.
std::vector<Entry> columnMenu(State& s, const Data& d, const Actions& act, size_t i);

// The pane for this frame; changes only s, everything else goes out through act.
fw::Node& View(fw::Ui& ui, State& s, const Data& d, const Actions& act);

}  // namespace tandrel::ui::taskpane
