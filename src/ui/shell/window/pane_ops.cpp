// The workspace's operations on its tiling (focus, lead, opening, splitting,
// closing, storing) and the App's pane commands over them.
#include <algorithm>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/capture/capture_setup.h"
#include "app/capture/capture_state.h"
#include "app/capture/capturing.h"
#include "app/map/journey_index.h"
#include "app/map/map.h"
#include "app/root/app.h"
#include "app/root/project.h"
#include "app/root/project_settings.h"
#include "ui/canvas/canvas.h"
#include "ui/canvas/types.h"
#include "ui/shell/window/app.h"
#include "ui/shell/window/capture_face.h"
#include "ui/shell/window/map_face.h"
#include "ui/shell/window/pane_cards.h"
#include "ui/shell/window/pane_state.h"
#include "ui/shell/window/pane_types.h"
#include "ui/shell/window/plan_face.h"
#include "ui/shell/window/tile_layout.h"
#include "ui/shell/window/tiling.h"
#include "ui/shell/window/workspace.h"
#include "ui/theme/grips.h"

namespace tandrel::ui::shell {

namespace {
// Inside workspace's methods the name `panes` finds the member map of pane states, which hides the
// free function, so they reach it through this one.
std::vector<std::string> panes_of(const shownTile* s) { return shell::panes(s); }
}  // namespace

// The main map's canvas is held apart from `panes` and is returned whether or not its pane is in
// the tree. Other ids give null unless their kind draws on a canvas and a state exists.
std::shared_ptr<paneCanvas> workspace::canvasOf(const std::string& id) const {
  if (id == "map") return mapCanvas;
  auto [s, ok] = tiles.spec(id);
  if (!ok || !paneKinds.canvas(s.Kind)) return nullptr;
  auto it = panes.find(id);
  return it == panes.end() ? nullptr : it->second.canvas;
}

canvas::Canvas* workspace::canvasNamed(const std::string& pane) const {
  auto pc = canvasOf(pane);
  return pc && pc->cv ? pc->cv.get() : nullptr;
}

// Focus moves to any pane in the tree, but only a map pane with a canvas takes the lead. Choosing
// a tasks pane leaves `lead` and `canvas` on the map that had them.
void workspace::choosePane(const std::string& id) {
  if (!tiles.has(id)) return;
  if (tiles.Focus != id) {
    tiles.Focus = id;
    save();
  }
  if (tiles.spec(id).first.Kind == "map")
    if (auto c = canvasOf(id)) {
      lead = id;
      canvas = c;
    }
}

void workspace::revealPane(const std::string& id) {
  if (!tiles.Zoomed.empty() && tiles.Zoomed != id) {
    // While another pane is zoomed the zoom passes to this one instead of ending; zoomPane also
    // moves the focus and the keyboard.
    zoomPane(id, true);
    return;
  }
  choosePane(id);
  keysTo = id;
}

void workspace::zoomPane(const std::string& id, bool on) {
  if (!tiles.has(id)) return;
  // Turning the zoom off for a pane that is not the zoomed one leaves the other's zoom alone,
  // though the focus still moves to `id`.
  if (on) tiles.Zoomed = id;
  else if (tiles.Zoomed == id) tiles.Zoomed.clear();
  choosePane(id);
  keysTo = id;
  save();
}

// Works out afresh what shows, as the tree may have changed since `shownTiles` was made. It sets
// the focus without saving, which is left to the caller.
void workspace::focusOnShow() {
  auto s = tiles.shown([this](const std::string& p) { return visible(p); });
  auto ids = panes_of(s.get());
  auto shown = [&](const std::string& id) { return std::find(ids.begin(), ids.end(), id) != ids.end(); };
  if (shown(tiles.Focus)) return;
  // The lead when it shows, else the first pane that does: never one hidden.
  std::string l = leadShown();
  // When nothing shows at all, the lead still takes the focus if it is in the tree.
  if (shown(l) || (ids.empty() && tiles.has(l))) tiles.Focus = l;
  else if (!ids.empty()) tiles.Focus = ids.front();
}

std::shared_ptr<paneCanvas> workspace::target() const {
  auto ids = panes_of(shownTiles.get());
  if (std::find(ids.begin(), ids.end(), tiles.Focus) != ids.end())
    if (auto c = canvasOf(tiles.Focus)) return c;
  return canvas;
}

// The pane that new ones open beside: the zoomed one, else the focused one, if the last layout
// showed it; then the first on show, then the lead.
std::string workspace::activeTarget() const {
  std::string l = tiles.Zoomed.empty() ? tiles.Focus : tiles.Zoomed;
  auto ids = panes_of(shownTiles.get());
  if (std::find(ids.begin(), ids.end(), l) != ids.end() && tiles.has(l)) return l;
  if (!ids.empty()) return ids.front();
  return leadID();
}

std::string workspace::leadOrFocus() const {
  std::string l = leadID();
  return paneOnShow(l) ? l : activeTarget();
}

// What a split of `id` would open; false when there is nothing to open. An empty ID leaves the
// naming to the tiling, which gives a name such as "p1".
std::pair<paneSpec, bool> workspace::splitSpec(const std::string& id) const {
  auto [s, ok] = tiles.spec(id);
  if (!ok) return {{}, false};
  if (id == "map") return {{"", "map", "", false}, true};
  // The inspector splits into a pane of the captured screen it shows.
  if (id == "inspector") {
    std::string frame = selectedScreen();
    if (frame.empty()) return {{}, false};
    return {{"", "screen", std::move(frame), false}, true};
  }
  const paneType* t = paneKinds.find(s.Kind);
  // A kind that is not copied opens a map instead: the main one if its pane is closed, otherwise a
  // further map pane.
  if (t && !t->splitsCopy()) return {{tiles.has("map") ? "" : "map", "map", "", false}, true};
  return {{"", s.Kind, t ? t->copySubject(id, s) : s.Subject, false}, true};
}

std::string workspace::selectedScreen() const {
  if (selected.empty()) return "";
  auto [f, found] = mapFace().frameOfOn(mapFace().selectionCanvas(selected), selected);
  return found && !f.Card ? f.FrameID : "";
}

void workspace::splitPane(const std::string& id, bool down) {
  if (!project()) return;
  auto [s, ok] = splitSpec(id);
  if (!ok) return;
  std::string n = tiles.split(id, down, s);
  if (n.empty()) return;
  // The main map needs no new state when a split brings it back, since canvasOf answers for it
  // with mapCanvas.
  if (canvasPane(n) && n != "map") {
    auto pc = std::make_shared<paneCanvas>(paneCanvas{n});
    panes[n].canvas = pc;
    // A map opened beside the main one looks where that one looks; until the
    // main map has placed its camera, the new one fits itself.
    canvas::Canvas* main = canvasNamed("map");
    if (s.Kind == "map" && main && main->CameraPlaced()) {
      canvas::Camera c = main->Camera();
      mapFace().canvasFor(*pc).SetCamera(c.X, c.Y, c.Zoom);
    }
  }
  choosePane(n);
  keysTo = n;
  save();
}

// True when the pane is too narrow for two side by side but high enough for two stacked. A map
// pane of 700 by 500 splits down for a journey, and at 700 by 360 or 800 by 500 it does not.
bool workspace::defaultSplitDown(const std::string& id, const paneKind& kind) const {
  auto it = geo.panes.find(id);
  paneRect r = it == geo.panes.end() ? paneRect{} : it->second;
  // A pane with no place in the last layout has no room to judge by, so the new one goes to the
  // right.
  if (r.W <= 0 && r.H <= 0) return false;
  float need = leastWidth(canvasPane(id)) + leastWidth(paneKinds.canvas(kind)) + kDivider;
  return r.W < need && r.H >= 2 * kLeastHeight + kDivider;
}

void workspace::placeDefault(paneSpec s, const std::string& near) {
  if (s.ID == "map") {
    tiles.addDocked(std::move(s), 0, "", "left");
    return;
  }
  // `near` counts only while it is on show; beside a hidden pane the new one could go unseen.
  std::string anchor = !near.empty() && paneOnShow(near) ? near : activeTarget();
  side at = !anchor.empty() && defaultSplitDown(anchor, s.Kind) ? "bottom" : "right";
  tiles.addDocked(std::move(s), 0, anchor, at);
}

void workspace::openSingleton(paneSpec s, bool focus, const std::string& near) {
  if (!project()) return;
  if (a.panelsHidden) {
    a.panelsHidden = false;
    a.sidebarHidden = true;
  }
  std::string id = s.ID;
  if (!tiles.has(id)) {
    // The remembered spot comes first. When restore refuses, it has changed nothing, so the
    // default placement starts from the same tree.
    if (!tiles.restore(s)) placeDefault(s, near);
    if (focus) {
      choosePane(id);
      keysTo = id;
    }
  } else if (focus) {
    revealPane(id);
  } else if (!tiles.Zoomed.empty() && tiles.Zoomed != id) {
    // Asked for without focus, the pane must still be seen, so another pane's zoom ends while the
    // focus stays where it is.
    tiles.Zoomed.clear();
  }
  save();
}

void workspace::openInPane(paneSpec s) {
  if (!project() || s.Subject.empty()) return;
  if (a.panelsHidden) {
    a.panelsHidden = false;
    a.sidebarHidden = true;
  }
  // A screen the inspector shows moves from it into a pane of its own.
  bool inspectorShows = s.Kind == "screen" && mapFace().inspectorShown() && selectedScreen() == s.Subject;
  std::string t = activeTarget();
  // Copied before the split takes `s` over: the kind is an argument of that same call, where the
  // order of evaluation is not fixed, and is read again after it.
  paneKind kind = s.Kind;
  std::string n = tiles.split(t, defaultSplitDown(t, kind), std::move(s));
  if (n.empty()) return;
  if (paneKinds.canvas(kind)) panes[n].canvas = std::make_shared<paneCanvas>(paneCanvas{n});
  else panes[n];
  choosePane(n);
  keysTo = n;
  if (inspectorShows) mapFace().closeInspector();
  save();
}

void workspace::openSubject(paneSubject sort, const std::string& subject) {
  if (std::string kind = paneKinds.kindOf(sort, true); !kind.empty()) openInPane({"", std::move(kind), subject, false});
}

// The inspector is closed through the map face, and a type whose closing() returns true has dealt
// with the request itself, so in both cases the tile stays in the tree.
void workspace::closePane(const std::string& id) {
  if (id == "inspector") {
    mapFace().closeInspector();
    return;
  }
  if (paneType* t = typeOf(id); t && t->closing(id)) return;
  if (!project()) return;
  if (!tiles.remove(id)) return;
  // Live ends with the pane that shows it.
  if (capture().hasLive() && capture().livePane() == id) capture().leaveLive();
  bool wasLead = id == lead;
  panes.erase(id);
  plan().forgetSession(id);
  // Without its pane the lead falls back to the main map's canvas with no id, and then the first
  // map pane left takes over. Closing leading "p1" beside "map" makes "map" the lead; with no map
  // pane left, `lead` stays empty.
  if (wasLead || !tiles.has(leadID())) {
    lead.clear();
    canvas = mapCanvas;
    if (auto m = tiles.firstMap(); !m.empty())
      if (auto c = canvasOf(m)) {
        lead = m;
        canvas = c;
      }
  }
  // The focus must settle on a pane that shows before it is chosen, since choosing may also pass
  // the lead to it.
  focusOnShow();
  choosePane(tiles.Focus);
  keysTo = tiles.Focus;
  save();
}

void workspace::ensureInspector() {
  if (tiles.has("inspector")) return;
  // Putting a pane back can clear the zoom, so it is kept here and set again: the inspector joins
  // the tree without disturbing the zoomed pane.
  std::string z = tiles.Zoomed;
  paneSpec s = inspectorSpec();
  if (!tiles.restore(s)) placeDefault(s, leadID());
  if (!z.empty()) tiles.Zoomed = z;
  save();
}

// Gives the lead to a map pane already in the tree when there is one; only without any is the main
// map put back, at its old spot if that is remembered.
void workspace::ensureMap() {
  if (tiles.has(leadID())) return;
  if (auto m = tiles.firstMap(); !m.empty()) {
    if (auto c = canvasOf(m)) {
      lead = m;
      canvas = c;
    }
    return;
  }
  paneSpec s{"map", "map", "", false};
  if (!tiles.restore(s)) placeDefault(s, "");
  lead = "map";
  canvas = mapCanvas;
  save();
}

void workspace::saveTiles(app::Project& p) {
  std::optional<std::string_view> zoom;
  // The inspector's zoom is stored as none, while the live tiling keeps it.
  if (tiles.Zoomed == "inspector") zoom = "";
  std::string text = tiles.marshal(zoom);
  if (!text.empty()) p.SetPanes(text);
}

void workspace::save() { withProject([this](app::Project& p) { saveTiles(p); }); }

void workspace::loadTiles(app::Project& p) {
  auto [t, ok] = parseTiling(p.Panes(), [this](std::string_view kind) { return paneKinds.known(kind); });
  if (!ok) {
    t = defaultTiling();
    auto snap = p.Snapshot();
    bool journeys = snap.Map && snap.Map->Index && !snap.Map->Index->Journeys.empty();
    // A project that needs its capture set up opens on the set-up page,
    // which stands in the map pane: the plan-first layout would hide it.
    // While the stack is being detected, set-up is what it will need
    // unless it has a capture file of its own.
    const bool setup = p.captureSetup().NeedsSetup() || (p.Detecting && !p.captureSetup().Setup().Skipped && !p.capturing().ProjectCapture());
    // The default tiling stays as it is for a demo, a running capture, a map that already has
    // journeys, or a project still to be set up.
    if (!p.Demo && !p.capturing().Capture.Running && !journeys && !setup) {
      // The plan-first layout: the plan beside the whole tree, zoomed.
      paneSpec first = plan().planPane();
      const std::string id = first.ID;
      t.addDocked(std::move(first), 0, "", "right");
      t.Zoomed = t.Focus = id;
    }
  }
  if (t.Zoomed == "inspector") t.Zoomed.clear();
  for (auto& s : t.Panes) {
    // The one-of-a-kind panes get their kind and subject from here whatever the stored text says;
    // only `Placed` is kept from it.
    if (s.ID == "map") s = {"map", "map", "", s.Placed};
    if (s.ID == "inspector") s = {"inspector", inspectorSpec().Kind, "", s.Placed};
  }
  tiles = std::move(t);
  panes.clear();
  // Each pane but the main map starts with a new state, so no canvas or camera carries over from
  // the project open before.
  for (const auto& s : tiles.Panes) {
    if (s.ID == "map") continue;
    paneState st;
    if (paneKinds.canvas(s.Kind)) st.canvas = std::make_shared<paneCanvas>(paneCanvas{s.ID});
    panes[s.ID] = std::move(st);
  }
  if (tiles.spec(tiles.Focus).first.Kind == "map") {
    if (auto c = canvasOf(tiles.Focus)) {
      lead = tiles.Focus;
      canvas = c;
    }
  } else if (!tiles.leafOf("map")) {
    // Reached when the focus is on no map and the main map's pane is closed: another map pane must
    // lead if there is one.
    if (auto m = tiles.firstMap(); !m.empty())
      if (auto c = canvasOf(m)) {
        lead = m;
        canvas = c;
      }
  }
  focusOnShow();
}

// Splitting down asks only for height. Across, the width must hold the pane and what splitSpec
// would open: 728 for two maps, 688 for a tasks pane with a map beside it.
bool workspace::canSplit(const std::string& id, bool down, const paneRect& r) const {
  if (down) return r.H >= 2 * kLeastHeight + kDivider;
  auto [s, ok] = tiles.spec(id);
  paneKind kind = ok ? s.Kind : "";
  // A split opens a copy of the pane, or a map beside it.
  const paneType* t = paneKinds.find(kind);
  const bool canvas = paneKinds.canvas(kind);
  return r.W >= leastWidth(canvas) + leastWidth(t && !t->splitsCopy() ? true : canvas) + kDivider;
}

// Tries the move on a copy, so the workspace's tiling is untouched. A move that would leave the
// shown shape as it was reports false, and callers have nothing to keep.
std::pair<tiling, bool> workspace::landed(const std::string& id, const std::string& target,
                                          const side& at, bool centre) const {
  tiling c = tiles.clone();
  if (!c.land(id, target, at, centre)) return {};
  auto s = c.shown([this](const std::string& p) { return visible(p); });
  if (shape(s.get()) == shape(shownTiles.get())) return {};
  return {std::move(c), true};
}

void workspace::keepLanded(tiling t) {
  tiles = std::move(t);
  // Edge states and drag ratios belong to the old tree's dividers, so they go before the new tree
  // is drawn.
  tileEdges.clear();
  cards_->ratioFrom.clear();
  choosePane(tiles.Focus);
  keysTo = tiles.Focus;
  save();
  settled = true;
}

// The commands act on the focused pane, so they need it to be among those last laid out.
bool App::paneCommands() const {
  if (!canvasShown()) return false;
  auto ids = panes(ws_->shownTiles.get());
  return std::find(ids.begin(), ids.end(), ws_->tiles.Focus) != ids.end();
}

void App::ShowMap() {
  if (!canvasShown()) return;
  ws_->ensureMap();
  ws_->revealPane(ws_->leadShown());
  ws_->save();
}

void App::splitFocused(bool down) {
  if (!paneCommands()) return;
  const std::string id = ws_->tiles.Focus;
  paneRect r;
  if (auto it = ws_->geo.panes.find(id); it != ws_->geo.panes.end()) r = it->second;
  if (ws_->canSplit(id, down, r)) ws_->splitPane(id, down);
}

void App::ZoomPane() {
  if (!paneCommands()) return;
  const std::string id = ws_->tiles.Focus;
  // A toggle: the same command zooms the focused pane, and ends the zoom when that pane already
  // has it.
  ws_->zoomPane(id, ws_->tiles.Zoomed != id);
}

void App::ClosePane() {
  // The last pane on show is kept, even when others are hidden in the tree.
  if (!paneCommands() || ws_->panesOnShow() < 2) return;
  ws_->closePane(ws_->tiles.Focus);
}

void App::movePane(const side& at) {
  if (!ctl_->Project() || !paneCommands()) return;
  // Under a zoom, or with a single pane showing, there is no arrangement in view to change.
  if (!ws_->tiles.Zoomed.empty()) return;
  if (!ws_->shownTiles || ws_->shownTiles->leaf()) return;
  // An empty target means an edge of the whole area, so the pane moves to that side of all the
  // others.
  auto [t, ok] = ws_->landed(ws_->tiles.Focus, "", at, false);
  if (ok) ws_->keepLanded(std::move(t));
}

}  // namespace tandrel::ui::shell
