// The gallery pages "plan" (the table beside an empty inbox and one of five
// signals) and "epic" (an epic's page), for the gallery program and the
// reference pictures.
#pragma once

#include <string>
#include <vector>

#include "ui/fw/ui.h"
#include "ui/planpane/pane.h"

namespace tandrel::ui::planpane::testing {

// Store records for plans built in tests and pages.
store::Area AreaOf(std::string name, std::string objective = "", std::string band = "");
store::Epic EpicOf(std::string id, std::string name, std::string area, std::string horizon);

// Six areas (two bands, then areas in no band), nine epics, captured
// screens, the planned screens of "Quick report" (ep_4), its two signals of
// evidence and five in the inbox.
plan::Input PlanInput();
// The inbox's signals of the input, newest first.
std::vector<Signal> InboxOf(const plan::Input& in);
// The table of PlanInput with a measured objective and the row without an area.
plan::Table PlanTable();

struct PaneState {
  State state;
  Data data;
  Actions actions;
};
// The table, an empty inbox and an inbox of five signals side by side.
struct PlanPageState : PaneState {
  std::vector<std::string> calls;  // "place <epic> <area> <column>" per drop
  PaneState empty, five;
};
void PlanPage(fw::Ui& ui, PlanPageState& state);

// The page of "Quick report": planned screens, evidence, tasks and a live run
// waiting for a reply.
struct EpicPageState : PaneState {
  Page page;
};
void EpicPage(fw::Ui& ui, EpicPageState& state);

void RegisterPlanPages();

}  // namespace tandrel::ui::planpane::testing
