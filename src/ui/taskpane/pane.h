// The Tasks pane's view: the lines above the board, the board in columns
// (from 860 wide) or as a list of column sections, and the cards. The shell
// calls View every frame with the same State and fresh Data and Actions.
#pragma once

#include "ui/fw/ui.h"
#include "ui/taskpane/board.h"

namespace tandrel::ui::taskpane {

inline constexpr float kWideFrom = 860;

// Widths of the wide layout, from the column counts alone.
struct Widths {
  float colW = 204, board = 0;
};
// unfolded, folded: column counts; ghost: the new-column affordance has a place.
Widths wideWidths(float pane, int unfolded, int folded, bool ghost);
bool Wide(float pane, size_t columns);
// "1 task", else the number and " tasks".
std::string tasksWords(int n);
// "" for none, "1 needs you", else the number and " need you".
std::string needsWords(int n);

// The pane for this frame; changes only s, everything else goes out through act.
fw::Node& View(fw::Ui& ui, State& s, const Data& d, const Actions& act);

}  // namespace tandrel::ui::taskpane
