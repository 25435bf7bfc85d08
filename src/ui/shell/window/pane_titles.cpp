#include "ui/shell/window/pane_titles.h"

#include <map>

#include "app/capture/capturing.h"
#include "app/map/journey_index.h"
#include "app/map/map.h"
#include "app/review/task_ops.h"
#include "wording/wording.h"

namespace tandrel::ui::shell {

commentState stateOf(std::string_view status, std::optional<bool> taskDone) {
  std::string shown(status);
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
  if (k == "screen") return screenTitle(s, p.Snapshot());
  if (k == "thread") {
    if (s.Subject.empty()) return {"Comments", "", "text.bubble"};
    commentTitled c = commentTitle(p, s.Subject);
    return {c.title, c.state.label, c.state.symbol};
  }
  if (k == "capture") return {"Capture Log", p.capturing().Capture.What(), "list.bullet.rectangle"};
  if (k == "journey") return journeyTitle(s, nullptr, p.Snapshot());
  if (k == "session") return {"Run", "", "sparkles"};
  if (k == "components") return {"Components", "", "square.grid.2x2"};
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
  std::optional<bool> done;
  if (auto t = p.tasks().TaskFor(c->ID)) done = t->Done();
  return {"Comment " + std::to_string(c->Number), stateOf(c->Status, done)};
}

paneTitleWords journeyTitle(const paneSpec& s, const app::Map* paneMap, const app::Snapshot& snap) {
  const std::string symbol = "point.topleft.down.to.point.bottomright.curvepath";
  if (!snap.Map || !snap.Map->Index) return {"Journey", "", symbol};
  auto [j, found] = snap.Map->Index->Journey(s.Subject);
  if (!found) return {"Journey", "", symbol};
  paneTitleWords t{j.Name, "", symbol};
  if (paneMap)
    if (auto [mj, ok] = paneMap->Journey(s.Subject); ok) {
      t.subtitle = wording::Count(mj.Steps, "step");
      if (!mj.ProofWords.empty()) t.subtitle += " · " + mj.ProofWords;
    }
  return t;
}

paneTitleWords screenTitle(const paneSpec& s, const app::Snapshot& snap) {
  auto [f, found] = snap.StoredFrame(s.Subject);
  paneTitleWords t{found && !f.Title.empty() ? f.Title : "Screen", "", "iphone"};
  if (found && snap.Map)
    if (auto [j, ok] = snap.Map->Journey(f.Journey); ok) t.subtitle = j.Title;
  return t;
}

}  // namespace tandrel::ui::shell
