// The gallery page "plan": a plan table of seven areas in two bands and
// none, with chips in every column, for the gallery program and the
// reference picture.
#pragma once

#include <string>
#include <vector>

#include "ui/fw/ui.h"
#include "ui/planpane/pane.h"

namespace tandrel::ui::planpane::testing {

// Store records for plans built in tests and pages.
store::Area AreaOf(std::string name, std::string objective = "", std::string band = "");
store::Epic EpicOf(std::string id, std::string name, std::string area, std::string horizon);

// Seven areas (two bands, then areas in no band), eleven epics, a measured
// objective and the row without an area.
plan::Table PlanTable();

struct PlanPageState {
  State state;
  Data data;
  Actions actions;
  std::vector<std::string> calls;  // "place <epic> <area> <column>" per drop
};
void PlanPage(fw::Ui& ui, PlanPageState& state);

void RegisterPlanPages();

}  // namespace tandrel::ui::planpane::testing
