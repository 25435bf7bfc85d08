// The lead camera around map changes: how it follows a newly installed map,
// choosing a journey, and laying the map out again once the lead pane's
// shape has held.
#include "ui/shell/map/map_choice.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <ratio>
#include <set>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "app/code/code_query.h"
#include "app/map/journey_index.h"
#include "app/map/map.h"
#include "app/map/map_ops.h"
#include "app/root/project.h"
#include "base/duration.h"
#include "base/format.h"
#include "model/capture.h"
#include "store/capture/project_view.h"
#include "ui/canvas/canvas.h"
#include "ui/canvas/types.h"
#include "ui/fw/ui.h"
#include "ui/shell/map/canvases.h"
#include "ui/shell/map/devices.h"
#include "ui/shell/map/map_panes.h"
#include "ui/shell/map/map_side.h"
#include "ui/shell/map/merged.h"
#include "ui/shell/map/play.h"
#include "ui/shell/map/scene.h"
#include "ui/shell/window/app.h"
#include "ui/shell/window/map_status.h"
#include "ui/shell/window/workspace.h"
#include "ui/theme/grips.h"
#include "wording/wording.h"

namespace tandrel::ui::shell {

namespace {

// The view with its shape left out: what decides whether the map changed.
std::string viewText(const app::MapView& v) {
  // Each field ends in a zero byte so that neighbours cannot run together: query "ab" with no
  // screen differs from query "a" with screen "b". The run is compared by address, so a new run
  // object counts as a change even with equal contents.
  std::string out;
  for (const std::string* f : {&v.Query, &v.Screen, &v.Seed, &v.Role, &v.Journey, &v.Board}) {
    out += *f;
    out += '\0';
  }
  out += v.Core ? "1" : "0";
  out += base::Sprintf("%p", static_cast<const void*>(v.Ran.get()));
  return out;
}

}  // namespace

// The index says which journeys match, but the answer follows the map's own order, because the
// camera should go to the first match as drawn. A match that is not on the map is passed over, and
// if none is drawn the result is empty.
std::string firstMatch(const app::Map& m) {
  if (blank(m.View.Query) || !m.Index) return "";
  const auto* ran = m.View.Ran ? &m.View.Ran->journeys : nullptr;
  std::set<std::string> found;
  for (size_t i : m.Index->Found(m.View.Query, ran)) found.insert(m.Index->Journeys[i].ID);
  for (const auto& j : m.Journeys)
    if (found.contains(j.ID)) return j.ID;
  return "";
}

// Moves the camera only when the view's text differs from the last one seen. A relayout for a new
// pane shape or new looks keeps that text, so it leaves the camera where the user put it.
void JourneyChoice::mapChanged(app::Project& p) {
  auto snap = p.Snapshot();
  if (!snap.Map) return;
  const app::Map& m = *snap.Map;
  std::string text = viewText(m.View);
  if (ws.mapStarted && text == ws.mapViewSeen) return;
  bool first = !ws.mapStarted;
  ws.mapStarted = true;
  ws.mapViewSeen = text;
  auto took = std::chrono::round<std::chrono::microseconds>(m.LayoutTook);
  // Drops the last digit of the microseconds for a shorter log line: 1234 becomes 1230.
  took -= took % 10;
  ws.a.logf("map: %d of %d journeys asked, %d frames, %d sections, laid out in %v (query %q, screen %q, aspect %.2f)",
            m.Shown, m.Asked, m.Frames.size(), m.Sections.size(), base::FormatDuration(took), m.View.Query, m.View.Screen, m.View.Aspect);
  std::string pendingJourney;
  // The awaited journey is taken only once no layout is running; until then flyTo stays set for a
  // later map.
  if (!p.map().MapLaying()) pendingJourney = std::exchange(flyTo, "");
  if (!ws.canvas) return;
  canvas::Canvas& cv = ws.mapPanes().canvases.canvasFor(*ws.canvas);
  // Device stacks and the server calls: another map closes the stack, and
  // leaving the server-calls map flies back to where the journeys were.
  if (!first) ws.mapPanes().devices.closeStack();
  // A zoom above zero marks a stored camera. Zeroing it after the flight makes it serve once, so
  // later changes fit the map again.
  if (!first && !m.View.Core && ws.mapPanes().merged.mapCam.Zoom > 0) {
    cv.FlyTo(ws.mapPanes().merged.mapCam.X, ws.mapPanes().merged.mapCam.Y,
             ws.mapPanes().merged.mapCam.Zoom);
    ws.mapPanes().merged.mapCam = {0, 0, 0};
    return;
  }
  if (!first && pendingJourney.empty()) {
    // A search moves the camera to its first match; other changes fit all.
    if (std::string f = firstMatch(m); !f.empty() && cv.FitRow(f, true)) return;
    cv.FitAll(true);
  }
  // FitRow fails when the journey has no row on this map, and the notice then names the screen
  // budget as the cause.
  if (!pendingJourney.empty() && m.View.Screen.empty() && !cv.FitRow(pendingJourney, true)) {
    int64_t budget = m.Budget > 0 ? m.Budget : app::kDefaultBudget;
    ws.say("%s", "Left off the map to stay within " + wording::Number(budget) + " screens");
  }
}

// Remembers the choice first, then takes the cheapest way to show it: a journey already drawn
// needs only a camera move, one that cannot be drawn gets a notice, and only a pair map asks for a
// new view.
void JourneyChoice::chooseJourney(app::Project& p, const std::string& id) {
  ws.journey = id;
  auto snap = p.Snapshot();
  if (!snap.Map) return;
  const app::Map& m = *snap.Map;
  if (!m.Pair && m.Journey(id).second) {
    if (auto pc = ws.canvas) ws.mapPanes().canvases.canvasFor(*pc).FitRow(id, true);
    return;
  }
  if (!m.Index) return;
  auto [j, found] = m.Index->Journey(id);
  if (!found) return;
  if (!j.Walked) {
    ws.say("A flow test. Not walked, so it has no screens.");
    return;
  }
  if (!m.Pair) {
    int64_t budget = m.Budget > 0 ? m.Budget : app::kDefaultBudget;
    ws.say("%s", "Left off the map to stay within " + wording::Number(budget) + " screens" +
                     (blank(m.View.Query) ? "" : ". Narrow the filter to draw it."));
    return;
  }
  // Set before the view changes, so that mapChanged finds the journey when the new map arrives and
  // flies to it instead of fitting everything.
  flyTo = id;
  app::MapView v = p.map().MapView();
  v.Screen.clear();
  p.map().SetMapView(v);
}

void JourneyChoice::followChoice(app::Project& p) {
  if (ws.selected == side.chosen) return;
  side.chosen = ws.selected;
  // Cleared before the early returns below, so a card, an empty selection or an unknown frame does
  // not keep the last screen's variant.
  side.variant.clear();
  if (ws.selected.empty()) return;
  ++side.reveals;
  // The frame shown at the selection: a card's played screen when it plays.
  auto [f, ok] = ws.mapPanes().player.frameOf(ws.selected);
  if (!ok || f.Card) return;
  if (!f.Journey.empty()) ws.journey = f.Journey;
  // The Screens tab knows a screen by its identity key, not its id.
  auto snap = p.Snapshot();
  if (!snap.View) return;
  auto stored = snap.View->Frames.find(f.FrameID);
  if (stored == snap.View->Frames.end() || !stored->second) return;
  for (const auto& s : snap.View->Screens)
    if (s.ID == stored->second->ScreenID) {
      side.variant = s.Identity.Key;
      return;
    }
}

// Lays the map out for the lead pane's size once that size has stayed the same for kRefitHoldMs.
// Each early return before the shape check leaves mapShape alone, so the new size is still noticed
// when the drag ends or the pane returns.
void JourneyChoice::fitMapShape(fw::Ui& ui, app::Project& p) {
  // Read and cleared in one go: a settled layout skips the wait for this call only, even if a
  // check below returns early.
  bool held = ws.settled;
  ws.settled = false;
  std::string l = ws.leadShown();
  if (!ws.paneOnShow(l) || !ws.canvasOf(l)) return;
  auto box = ws.canvasSizes.find(l);
  if (box == ws.canvasSizes.end() || box->second.first < 200 || box->second.second < 200) return;
  auto snap = p.Snapshot();
  if (snap.Map && !snap.Map->View.Screen.empty()) return;
  if (ws.a.sidebarEdge.Held() || ws.a.inspEdge.Held()) return;
  for (const auto& [k, d] : ws.tileEdges)
    if (d.Held()) return;
  const double now = ui.FrameTime();
  if (box->second != mapShape) {
    mapShape = box->second;
    mapShapeAt = now;
    if (!held) {
      ui.RebuildAfter(kRefitHoldMs);
      return;
    }
  } else if (!held && now - mapShapeAt < kRefitHoldMs) {
    // Asks for a rebuild after just the time left; 40 ms into the hold, that is kRefitHoldMs less
    // 40. Without it an idle window might not draw again to finish the wait.
    ui.RebuildAfter(kRefitHoldMs - (now - mapShapeAt));
    return;
  }
  p.map().FitMapTo(mapShape.first, mapShape.second);
}

// A zero shape matches no pane that passes the size check, so the next project's first fit starts
// a new hold. Clearing flyTo keeps an old journey from steering its camera.
void JourneyChoice::forgetProject() {
  mapShape = {0, 0};
  mapShapeAt = 0;
  flyTo.clear();
}

}  // namespace tandrel::ui::shell
