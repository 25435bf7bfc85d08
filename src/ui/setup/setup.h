// The capture set-up page and its step list. Open this header first.
// Immediate-mode views, called by the window shell on the UI thread once per
// frame; callbacks run synchronously within the frame that reads the click
// or change. Words and the pure pieces of the page are beside them, for the
// shell and the tests.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "ui/fw/ui.h"
#include "ui/setup/records.h"

namespace tandrel::ui::setup {

// The whole page: the found, brief, working, failed or ready page by d.Page.
void View(fw::Ui& ui, State& s, const Data& d, const Actions& act);
// The four steps for the sidebar.
void Stepper(fw::Ui& ui, const Data& d);

// The steps and their states.
enum step : int { StepBrief = 1, StepAgent = 2, StepTest = 3, StepCapture = 4 };
enum stepState : int { Ahead = 0, Now = 1, Failed = 2, Done = 3 };
struct stepLine {
  int step = StepBrief;
  int state = Ahead;
  std::string result;
  friend bool operator==(const stepLine&, const stepLine&) = default;
};
std::string_view stepName(int step);
std::string_view stateWord(int state);
// Always four lines, in step order.
std::vector<stepLine> steps(const Data& d);
std::string label(const stepLine& l);
// "under a min", "59 min", "2 h", "1 h 5 min".
std::string took(std::chrono::nanoseconds d);
// The set-up agent's time from Started to Checked (when after it) or Now.
std::string agentTook(const Data& d);

// "None configured", "A, B ready", "A, B and 3 more ready"; with agents left
// out, " · 2 left out" after.
std::string agentWords(const std::vector<std::string>& names, int left_out = 0);
// "1,204 screens captured live across 3 journeys".
std::string liveSummary(int64_t screens, int64_t journeys);

// The list with the trimmed text appended, unless it is empty or already there.
std::vector<std::string> addNever(std::vector<std::string> list, std::string_view text);
// The brief cut before each line that starts with "## ".
std::vector<std::string> sections(std::string_view text);
// The section's "## " heading text, or empty.
std::string heading(std::string_view section);

// The words of a save place, as the menu shows them.
std::string placeWords(std::string_view written_to);

// The note fields: label and the heading of the brief section each feeds.
struct noteField {
  std::string_view label, section;
};
inline constexpr noteField kNoteFields[4] = {{"Services and dependencies", "Services and dependencies"},
                                             {"Sign-in", "Sign-in"},
                                             {"Hard-to-reach screens", "Hard to reach"},
                                             {"Key journeys", "Journeys"}};
inline constexpr std::string_view kFixedNever[2] = {".env*", "production hosts"};
inline constexpr std::string_view kPlaceProject = "Project folder (.tandrel)";
inline constexpr std::string_view kPlaceApp = "Local Tandrel folder (this computer only)";
inline constexpr std::string_view kPlaceOther = "Other folder…";

}  // namespace tandrel::ui::setup
