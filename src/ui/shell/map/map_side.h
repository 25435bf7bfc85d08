// The map sidebar: its widget's state, the journeys data kept once per
// project version, the search applied after a pause, and the filter it puts
// on the lead map. UI thread only.
#pragma once

#include <chrono>
#include <cstdint>
#include <set>
#include <string>

#include "app/map/map.h"
#include "app/root/clock.h"
#include "app/root/project.h"
#include "ui/fw/ui.h"
#include "ui/sidebar/data.h"
#include "ui/sidebar/state.h"

namespace tandrel::ui::shell {

class workspace;

// What the sidebar keeps for the open project: the widget's state, the
// cached journeys data, the pending search and the selection it follows.
// A new project starts it afresh, but for the tab.
struct mapSide {
  sidebar::State state;
  sidebar::Data data;  // the journeys part, built once per project version
  int64_t version = 0;
  bool built = false;
  std::string pending;  // the search waiting to be applied
  app::WallTime pendingAt{};
  bool waiting = false;
  std::string chosen, variant;  // the selection followed, and its screen
  int64_t reveals = 0;
  std::string filterKey;
  std::string shownKey;  // the data's fields last handed over, for its version
  // The Screens tab's routes walk every step: made once per version, only
  // while that tab shows.
  bool screensMade = false;
};

// Search text is applied to the map this long after the last key.
inline constexpr std::chrono::milliseconds kSearchPause{250};

class MapSidebar {
 public:
  MapSidebar(workspace& ws, mapSide& side) : ws(ws), side(side) {}
  workspace& ws;
  mapSide& side;

  // The sidebar's data for this frame (its per-frame fields set on the kept
  // record), its actions and its view.
  const sidebar::Data& sideData(app::Project& p);
  sidebar::Actions sideActions(app::Project& p);
  void sidebarView(fw::Ui& ui, app::Project& p);
  // The search typed, applied once its pause ran out; and a search run at
  // once on the Journeys tab (a link's), with none left waiting.
  void tickSearch(fw::Ui& ui, app::Project& p);
  void searchJourneys(app::Project& p, const std::string& text);

  // The filter on the lead map: the frames it spotlights and its words, from
  // the search, the Screens tab's filter or a component shown on the map.
  void syncFilter(app::Project& p, const sidebar::Data& d);
  std::set<std::string> journeysFound(const app::Map& m) const;
  void clearFilter(app::Project& p);
  std::set<std::string> filterFrames;
  std::string filterWords;

  // What belongs to the project left: all of it but the tab.
  void forgetProject();

  uint64_t sideVersion = 0;  // never lowered, also not across projects
};

}  // namespace tandrel::ui::shell
