// What journey, pair and board panes keep between frames: a map laid out for
// their subject on the model's workers, one layout at a time, and the scene
// their canvas draws from it; and dropping panes whose subject is gone.
#include "app/map/journey_index.h"
#include "app/map/map_ops.h"
#include "ui/shell/window/app.h"
#include "ui/shell/map/scene_marks.h"
#include "ui/shell/window/workspace.h"
#include "ui/theme/kit.h"

namespace tandrel::ui::shell {

namespace {

std::string paneEmptyWords(std::string_view kind) {
  if (kind == "pair") return "No capture includes this screen";
  if (kind == "board") return "Empty board";
  return "This journey has no captured screens";
}

}  // namespace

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
  auto gone = tiles.drop([&](const paneSpec& s) { return subjectGone(s, snap); });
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

void workspace::followPaneMap(fw::Ui& ui, app::Project& p, const std::string& id) {
  auto [s, ok] = tiles.spec(id);
  if (!ok || s.Kind == "map") return;
  auto it = panes.find(id);
  if (it == panes.end() || !it->second.canvas) return;
  std::shared_ptr<paneCanvas> pc = it->second.canvas;
  canvas::Canvas& cv = canvasFor(*pc);
  const app::Snapshot snap = p.Snapshot();
  if (snap.View && !pc->laying &&
      (pc->loadedAt != snap.LoadedAt || pc->looksAt != p.map().LooksSeen() || pc->pairDirty)) {
    pc->laying = true;
    pc->loadedAt = snap.LoadedAt;
    pc->looksAt = p.map().LooksSeen();
    pc->pairDirty = false;
    app::MapView v;
    if (s.Kind == "pair") {
      v.Screen = s.Subject;
      v.Seed = pc->pairSeed;
      v.Role = pc->pairRole;
    } else if (s.Kind == "board") {
      v.Board = s.Subject;
    } else {
      v.Journey = s.Subject;
    }
    std::weak_ptr<paneCanvas> weak = pc;
    std::weak_ptr<app::Project> asked = p.weak_from_this();
    std::string kind = s.Kind;
    p.map().MapOf(
        [this, weak, asked, kind](std::shared_ptr<const app::Map> m) {
          auto pane = weak.lock();
          auto proj = asked.lock();
          // A pane that went, or another project's pane, takes nothing.
          if (!pane || !proj || !files || files->project() != proj) return;
          pane->laying = false;
          // An answer for an older snapshot is dropped; the next frame asks
          // again for the current one.
          if (proj->Snapshot().LoadedAt != pane->loadedAt) {
            pane->loadedAt = {};
            return;
          }
          pane->m = std::move(m);
          pane->built.built = false;
          ++paneMaps;
          if (pane->m->Frames.empty() && pane->cv) pane->cv->SetEmptyText(paneEmptyWords(kind));
          a.redraw();
        },
        v);
  }
  if (!pc->m) return;
  const theme::Tokens& tk = theme::For(ui);
  const double now = ui.FrameTime();
  const int64_t key = marksSeen(p);
  const sceneCheck c = checkScene(pc->built, 0, p.map().ThumbsReady, tk.Dark, key, now);
  if (c.need == sceneNeed::Nothing) return;
  if (c.need == sceneNeed::Wait) {
    ui.RebuildAfter(c.waitMs);
    return;
  }
  const cardShow show = showOn(p, id);
  if (c.need == sceneNeed::Marks) {
    pc->built.tasks = key;
    markTasks(cv, tk, taskFor, show, *pc->m);
    return;
  }
  handedMarks marks;
  canvas::CanvasScene scene = sceneOf(tk, taskFor, show, *pc->m, marks);
  pc->built = {true, 0, p.map().ThumbsReady, tk.Dark, key, now};
  auto renames = renamesOf(pc->keys, *pc->m);
  pc->keys = keysOf(*pc->m);
  if (!renames.empty()) scene.IDChanges = std::move(renames);
  handScene(cv, scene, std::move(marks));
}

}  // namespace tandrel::ui::shell
