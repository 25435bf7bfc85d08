/*
 * Turns stored words into what the user reads: a comment's status into a label, symbol, help text
 * and tone number, and a pane's kind into a title and symbol. Both are plain lookups that keep no
 * state between calls and have a fallback for words they don't know. Only the capture pane's
 * subtitle draws on the project.
 */
#include "ui/shell/pane_titles.h"

#include <map>

namespace tandrel::ui::shell {

commentState stateOf(std::string_view status, std::optional<bool> taskDone) {
  std::string shown(status);
  // The task file matters only while the status is still "open": not done gives "Task written",
  // done is shown as "needs_review" and so reads "Completed". Any other status wins over the task
  // file.
  if (status == "open" && taskDone) {
    if (!*taskDone)
      return {"Task written", "circle.dashed", "Task file written. Point your coding agent at it.", 1};
    shown = "needs_review";
  }
  static const std::map<std::string, commentState, std::less<>> words = {
      {"open", {"Open", "circle", "Not assigned to an agent yet.", 0}},
      {"sent", {"Queued", "arrow.up.circle", "Assigned to an agent; waiting to start.", 1}},
      {"working", {"With Agent", "circle.lefthalf.filled", "An agent is working on this.", 1}},
      {"blocked", {"Needs Input", "questionmark.circle.fill", "Waiting for your reply.", 5}},
      {"failed", {"Stopped", "stop.circle.fill", "The agent stopped before finishing.", 5}},
      {"needs_review",
       {"Completed", "circle.inset.filled", "The agent finished. Review its result, then resolve.", 2}},
      {"resolved", {"Resolved", "checkmark.circle.fill", "Closed as resolved.", 3}},
      {"dismissed", {"Dismissed", "circle.slash", "Closed without changes.", 0}},
  };
  if (auto it = words.find(shown); it != words.end()) return it->second;
  // An unknown status is shown as its own raw word with a neutral circle, so a new one stays
  // visible until it gets a row above.
  return {shown, "circle", "", 0};
}

paneTitleWords paneTitle(const app::Project& p, const paneSpec& s) {
  const std::string& k = s.Kind;
  // The titles of the kinds whose panes are filled by their own parts stay
  // at their plain names until those parts give them words.
  if (k == "map") return {"Map", "", "point.topleft.down.to.point.bottomright.curvepath"};
  if (k == "pair") return {"Screen on each platform", "", "rectangle.on.rectangle"};
  if (k == "plan") return {"Plan", "", "list.bullet"};
  if (k == "board") return {"Board", "", "rectangle.3.group"};
  if (k == "tasks") return {"Tasks", "", "checklist"};
  if (k == "screen") return {"Screen", "", "iphone"};
  if (k == "thread") {
    if (s.Subject.empty()) return {"Comments", "", "text.bubble"};
    return {"Comment", "", "text.bubble"};
  }
  if (k == "capture") return {"Capture Log", p.Capture.What(), "list.bullet.rectangle"};
  if (k == "journey") return {"Journey", "", "point.topleft.down.to.point.bottomright.curvepath"};
  if (k == "session") return {"Run", "", "sparkles"};
  if (k == "components") return {"Components", "", "square.grid.2x2"};
  return {"Pane", "", "rectangle"};
}

}  // namespace tandrel::ui::shell
