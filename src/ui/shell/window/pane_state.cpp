// Dropping panes whose subject is gone. The map each journey, pair and board
// pane lays out, and the scene its canvas draws from it, are the map's
// (map/scene.cpp, followPaneMap).
#include <algorithm>

#include "app/agents/agent_runs.h"
#include "app/agents/run_book.h"
#include "app/map/journey_index.h"
#include "app/map/map_ops.h"
#include "ui/shell/window/app.h"
#include "ui/shell/window/workspace.h"
#include "ui/theme/kit.h"

namespace tandrel::ui::shell {

bool workspace::subjectGone(const paneSpec& s, const app::Snapshot& snap) {
  if (!snap.View) return false;
  if (s.Kind == "pair") {
    for (const auto& sc : snap.View->Screens)
      if (sc.Identity.Key == s.Subject) return false;
    return true;
  }
  if (s.Kind == "board") {
    if (!snap.Boards) return true;
    for (const auto& b : *snap.Boards)
      if (b.Info.ID == s.Subject) return false;
    return true;
  }
  if (s.Kind == "screen") return !snap.View->Frames.contains(s.Subject);
  if (s.Kind == "thread") {
    for (const auto& c : snap.View->Comments)
      if (c.ID == s.Subject) return false;
    return true;
  }
  if (s.Kind == "journey") {
    if (!snap.Map || !snap.Map->Index) return false;
    auto [j, found] = snap.Map->Index->Journey(s.Subject);
    return !found || !j.Walked;
  }
  return false;
}

void workspace::forget(const std::string& id) {
  auto it = panes.find(id);
  if (it == panes.end()) return;
  if (it->second.canvas && it->second.canvas->cv) it->second.canvas->cv->Close();
  panes.erase(it);
  ++paneMaps;
  if (id == lead) lead.clear();
}

void workspace::keepPanes(app::Project& p) {
  auto snap = p.Snapshot();
  if (snap.LoadedAt == panesAt) return;
  panesAt = snap.LoadedAt;
  // A run pane follows a run of this opening's run book: one kept in the
  // tiling from an earlier start has no run to show.
  const auto runs = p.agents().Runs();
  auto noRun = [&](const std::string& id) {
    return std::ranges::none_of(runs, [&](const auto& r) { return r && r->ID == id; });
  };
  auto gone = tiles.drop([&](const paneSpec& s) {
    return subjectGone(s, snap) || (s.Kind == "session" && noRun(s.Subject));
  });
  for (const auto& id : gone) forget(id);
  if (!gone.empty()) {
    if (!tiles.has(leadID())) {
      canvas = mapCanvas;
      if (auto m = tiles.firstMap(); !m.empty())
        if (auto c = canvasOf(m)) {
          lead = m;
          canvas = c;
        }
    }
    focusOnShow();
    saveTiles(p);
  }
}

}  // namespace tandrel::ui::shell
