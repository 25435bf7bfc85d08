// The map sidebar's data and actions: the journeys part rebuilt once per
// project version, the search applied after a pause, and the map filter the
// lead canvas shows.
#include "ui/shell/map/map_side.h"

#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <ratio>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "app/code/code_query.h"
#include "app/map/journey_index.h"
#include "app/map/map.h"
#include "app/map/map_ops.h"
#include "app/review/task_ops.h"
#include "app/review/task_read.h"
#include "app/root/project.h"
#include "base/format.h"
#include "text/ascii.h"
#include "ui/canvas/canvas.h"
#include "ui/fw/ui.h"
#include "ui/shell/map/canvases.h"
#include "ui/shell/map/components_pane.h"
#include "ui/shell/map/map_choice.h"
#include "ui/shell/map/map_empty.h"
#include "ui/shell/map/map_header.h"
#include "ui/shell/map/map_panes.h"
#include "ui/shell/map/merged.h"
#include "ui/shell/window/app.h"
#include "ui/shell/window/pane_types.h"
#include "ui/shell/window/plan_face.h"
#include "ui/shell/window/review_face.h"
#include "ui/shell/window/screen_routes.h"
#include "ui/shell/window/map_status.h"
#include "ui/shell/window/tiling.h"
#include "ui/shell/window/workspace.h"

namespace tandrel::ui::shell {

const sidebar::Data& MapSidebar::sideData(app::Project& p) {
  const app::Snapshot snap = p.Snapshot();
  if (!side.built || side.version != p.Version) {
    side.built = true;
    side.version = p.Version;
    side.data = journeysData(snap);
    // The board rows change only with a reload.
    side.data.Boards = ws.plan().boardsOf(p);
    side.screensMade = false;
    // Screens tab and comment marks: the unreached block and the comment
    // rows, from the same stored view; the routes follow, when shown.
    if (snap.View) {
      side.data.Unreached = unreachedRoutes(*snap.View);
      side.data.Routes = declaredRoutes(*snap.View);
      side.data.Comments = commentRows(*snap.View, snap.Map ? snap.Map->Index.get() : nullptr,
                                       [&p](const std::string& id) {
                                         auto t = p.tasks().TaskFor(id);
                                         return t && t->Done();
                                       });
    }
  }
  if (!side.screensMade && snap.View && side.state.Tab == sidebar::kScreens) {
    side.screensMade = true;
    side.data.Screens = screenRoutes(*snap.View);
  }
  // The per-frame fields are set on the kept record: a copy of 10,000
  // journeys a frame would cost more than the whole frame.
  sidebar::Data& d = side.data;
  d.Journey = ws.journey;
  d.Screen = snap.Map && snap.Map->Pair ? snap.Map->View.Screen : std::string();
  d.Frame = side.variant;
  d.Reveal = side.reveals;
  d.Status.clear();
  d.StatusHelp.clear();
  if (snap.Map && !blank(snap.Map->View.Query))
    std::tie(d.Status, d.StatusHelp) = ws.mapPanes().headers.mapStatusOf(p);
  d.Near.clear();
  if (snap.Map && snap.Map->View.Ran && snap.Map->View.Ran->Err.empty() && snap.Map->View.Ran->Screens() == 0)
    d.Near = snap.Map->View.Ran->Near;
  syncFilter(p, d);
  auto [focus, ok] = ws.tiles.spec(ws.tiles.Focus);
  d.BoardFocused = ok && ws.paneKinds.subject(focus.Kind) == paneSubject::board;
  d.TasksFocused = ok && ws.paneKinds.subject(focus.Kind) == paneSubject::cards;
  d.Board = ws.plan().boardShown();
  d.Pictures = ws.screenPictures.get();
  // The widget memoises its rows by this version: raise it when anything
  // handed over changed.
  std::string key = base::Sprintf("%d\x1f%s\x1f%s\x1f%s\x1f%d\x1f%s\x1f%s\x1f%t\x1f%t\x1f%s",
                                  side.version, d.Journey, d.Screen, d.Frame, d.Reveal,
                                  d.Status, d.StatusHelp, d.BoardFocused, d.TasksFocused, d.Board);
  // The server card, and what of it the rows show.
  d.Core = ws.mapPanes().merged.coreList(p);
  if (d.Core) key += base::Sprintf("\x1f%t\x1f%d\x1f%s", d.Core->On, d.Core->Journeys.size(), d.Core->Status);
  if (side.screensMade) key += "\x1fscreens";
  if (key != side.shownKey || sideVersion == 0) {
    side.shownKey = std::move(key);
    ++sideVersion;
  }
  d.Version = sideVersion;
  return d;
}

sidebar::Actions MapSidebar::sideActions(app::Project& p) {
  sidebar::Actions act;
  auto weak = p.weak_from_this();
  // The round help button beside the filter: help, settings, updates, about.
  act.Help = [this](fw::Ui& ui) { ws.a.helpButton(ui); };
  auto lead = [this] {
    ws.ensureMap();
    ws.choosePane(ws.leadID());
  };
  act.OnJourney = [this, weak, lead](const std::string& id) {
    auto pp = weak.lock();
    if (!pp) return;
    lead();
    ws.mapPanes().choice.chooseJourney(*pp, id);
  };
  act.OnCoreMap = [this, weak] {
    if (auto pp = weak.lock()) ws.mapPanes().merged.showCore(*pp, true);
  };
  act.OnLeaveCore = [this, weak] {
    if (auto pp = weak.lock()) ws.mapPanes().merged.showCore(*pp, false);
  };
  act.OnSearch = [this](const std::string& text) {
    side.pending = text;
    side.pendingAt = ws.a.clock().Now() + kSearchPause;
    side.waiting = true;
    ws.a.redraw();
  };
  act.OnScreen = [this, weak, lead](const std::string& key) {
    auto pp = weak.lock();
    if (!pp) return;
    lead();
    pp->map().ShowScreen(key);
  };
  // The board rows.
  act.OnBoard = [this](const std::string& id) { ws.plan().openBoard(id); };
  // The demo is shown as it is: nothing of it is renamed, made or deleted.
  if (!p.Demo) {
    act.OnRenameBoard = [this, weak](const std::string& id) {
      if (auto pp = weak.lock()) ws.plan().askRename(*pp, id);
    };
    act.OnDeleteBoard = [this, weak](const std::string& id) {
      if (auto pp = weak.lock()) ws.review().askDeleteBoard(*pp, id);
    };
    act.OnNewBoard = [this, weak] {
      if (auto pp = weak.lock()) ws.plan().askNewBoard(*pp);
    };
    act.OnDeleteJourneys = [this, weak](const sidebar::JourneyPick& pick) {
      if (auto pp = weak.lock()) ws.review().askDeleteJourneys(*pp, pick);
    };
  }
  act.OnNewPane = [this](sidebar::NewPane kind, const std::string& subject) {
    ws.openInPane({"", kind == sidebar::kNewPaneJourney ? "journey" : "pair", subject, false});
  };
  // A comment mark narrows the Tasks pane to its comments and shows it.
  act.OnMarked = [this](const sidebar::Scope& scope) {
    ws.plan().narrowTasks(scope);
    ws.plan().openTasks();
  };
  return act;
}

void MapSidebar::sidebarView(fw::Ui& ui, app::Project& p) {
  ws.mapPanes().choice.followChoice(p);
  const sidebar::Data& d = sideData(p);
  sidebar::Actions act = sideActions(p);
  sidebar::View(ui, side.state, d, act);
}

void MapSidebar::tickSearch(fw::Ui& ui, app::Project& p) {
  if (!side.waiting) return;
  auto now = ws.a.clock().Now();
  if (now >= side.pendingAt) {
    side.waiting = false;
    p.map().SearchMap(side.pending);
    return;
  }
  auto left = std::chrono::duration<double, std::milli>(side.pendingAt - now).count();
  ui.RebuildAfter(left);
}

void MapSidebar::searchJourneys(app::Project& p, const std::string& text) {
  side.state.Tab = sidebar::kJourneys;
  side.state.Query = text;
  side.pending.clear();
  side.waiting = false;
  p.map().SearchMap(text);
}

std::set<std::string> MapSidebar::journeysFound(const app::Map& m) const {
  std::set<std::string> out;
  if (!m.Index) return out;
  if (m.View.Ran) {
    for (const auto& f : m.Frames)
      if (!f.Card && !f.FrameID.empty() && m.View.Ran->StepRan(f.StepID, f.Screen)) out.insert(f.ID);
    return out;
  }
  std::set<std::string> ids;
  for (size_t i : m.Index->Found(m.View.Query)) ids.insert(m.Index->Journeys[i].ID);
  for (const auto& f : m.Frames)
    if (!f.Card && ids.contains(f.Journey)) out.insert(f.ID);
  return out;
}

void MapSidebar::syncFilter(app::Project& p, const sidebar::Data& d) {
  auto snap = p.Snapshot();
  size_t frames = snap.Map ? snap.Map->Frames.size() : 0;
  const char nul = '\0';
  std::string key = base::Sprintf("%p", static_cast<const void*>(&p)) + nul + std::to_string(p.Version) + nul +
                    std::to_string(side.state.Tab) + nul + side.state.Query + nul + std::string(text::TrimASCIISpace(side.state.screens)) + nul +
                    std::to_string(frames) + nul + d.Status + nul + std::to_string(ws.mapPanes().comp.onMapAt);
  if (key == side.filterKey) return;
  side.filterKey = std::move(key);
  filterFrames.clear();
  filterWords.clear();
  if (snap.Map && side.state.Tab == sidebar::kJourneys && !blank(snap.Map->View.Query)) {
    filterFrames = journeysFound(*snap.Map);
    filterWords = d.Status.empty() ? emptyText(*snap.Map) : d.Status;
  }
  // The Screens filter spotlights the frames of the screens it finds.
  if (snap.Map && snap.View && side.state.Tab == sidebar::kScreens) {
    auto [keys, words] = side.state.ScreensFilter(d);
    if (keys) {
      filterFrames = screensFound(*snap.View, *keys, *snap.Map);
      filterWords = std::move(words);
    }
  }
  // A component spotlighted from the Components pane stands in for the filter.
  componentSpot spot = ws.mapPanes().components.componentOnMap(p, snap.Map.get());
  bool focus = std::exchange(ws.mapPanes().comp.focusOnMap, false);
  if (!spot.words.empty()) {
    filterFrames = spot.found;
    filterWords = spot.words;
  }
  if (auto pc = ws.canvas) {
    canvas::Canvas& cv = ws.mapPanes().canvases.canvasFor(*pc);
    if (filterWords.empty() && filterFrames.empty()) cv.SetFound(std::nullopt);
    else cv.SetFound(filterFrames);
    if (!spot.words.empty()) cv.SetSpotlights(spot.spots);
    else if (ws.mapPanes().components.spotlit_) cv.SetSpotlights(std::nullopt);
    ws.mapPanes().components.spotlit_ = !spot.words.empty();
    if (focus && !spot.found.empty()) cv.FocusFrames(spot.found);
  }
}

void MapSidebar::clearFilter(app::Project& p) {
  // A component shown on the map is the filter: only that goes.
  if (ws.mapPanes().comp.onMap > 0) {
    ws.mapPanes().comp.onMap = 0;
    ++ws.mapPanes().comp.onMapAt;
    return;
  }
  if (side.state.Tab == sidebar::kScreens) {
    side.state.ClearScreensFilter();
  } else {
    side.state.Query.clear();
    side.waiting = false;
    p.map().SearchMap("");
  }
  side.filterKey.clear();
  filterFrames.clear();
  filterWords.clear();
}

void MapSidebar::forgetProject() {
  int tab = side.state.Tab;
  side = {};
  side.state.Tab = tab;
  filterFrames.clear();
  filterWords.clear();
}

}  // namespace tandrel::ui::shell
