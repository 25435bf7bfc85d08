/*
 * Works out the words, symbol and tone shown for a comment from its stored status and its task
 * file. commentTitle drives it: it finds the comment in the project's snapshot, asks whether its
 * task is done, and hands both answers to stateOf. Nothing is kept between calls except stateOf's
 * constant word table.
 */
#include "ui/shell/window/pane_titles.h"

#include <functional>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "app/review/task_ops.h"
#include "app/review/task_read.h"
#include "app/root/project.h"
#include "model/collab.h"
#include "store/capture/project_view.h"
#include "ui/shell/window/tiling.h"

namespace tandrel::ui::shell {

commentState stateOf(std::string_view status, std::optional<bool> taskDone) {
  std::string shown(status);
  // The task counts only while the status is "open"; for any other status taskDone is ignored. So
  // "open" with an unfinished task reads "Task written", with a finished one "Completed", and with
  // no task "Open".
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
  // A status missing from the table is shown as its own label, with tone 0 and no help text.
  if (auto it = words.find(shown); it != words.end()) return it->second;
  return {shown, "circle", "", 0};
}

paneTitleWords paneTitle(const paneSpec& s) {
  if (s.Kind == "map") return {"Map", "", "point.topleft.down.to.point.bottomright.curvepath"};
  return {"Pane", "", "rectangle"};
}

const store::CommentView* commentOf(const app::Snapshot& snap, std::string_view id) {
  if (!snap.View) return nullptr;
  for (const auto& c : snap.View->Comments)
    if (c.ID == id) return &c;
  return nullptr;
}

commentTitled commentTitle(const app::Project& p, std::string_view id) {
  const store::CommentView* c = commentOf(p.Snapshot(), id);
  if (!c) return {"Comment", {"", "text.bubble", "", 0}};
  // Stays empty when there is no task file, which stateOf tells apart from false.
  std::optional<bool> done;
  if (auto t = p.tasks().TaskFor(c->ID)) done = t->Done();
  return {"Comment " + std::to_string(c->Number), stateOf(c->Status, done)};
}

}  // namespace tandrel::ui::shell
