// Dropping panes whose subject is gone, as each kind tells. The map each
// journey, pair and board pane lays out, and the scene its canvas draws from
// it, are the map's (map/scene.cpp, followPaneMap).
#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/root/clock.h"
#include "app/root/project.h"
#include "ui/canvas/canvas.h"
#include "ui/shell/window/pane_state.h"
#include "ui/shell/window/pane_types.h"
#include "ui/shell/window/tiling.h"
#include "ui/shell/window/workspace.h"

namespace tandrel::ui::shell {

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
  // Each kind tells whether its pane's subject went with this snapshot.
  auto gone = tiles.drop([&](const paneSpec& s) {
    paneType* t = paneKinds.find(s.Kind);
    return t && t->subjectGone(p, s, snap);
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
