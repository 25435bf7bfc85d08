// The header of a map pane: its title with the status words ("1,204
// screens", "3 found") from a memo, or the filter's words with Clear Filter;
// a screen pair's heading and its State and Role switches. UI thread only.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/map/pair.h"
#include "app/root/project.h"
#include "ui/fw/ui.h"
#include "ui/shell/window/map_face.h"
#include "ui/shell/window/map_status.h"

namespace tandrel::ui::shell {

class workspace;

class MapHeaders {
 public:
  explicit MapHeaders(workspace& ws) : ws(ws) {}
  workspace& ws;

  using mapTitled = MapFace::mapTitled;
  using mapFacts = MapFace::mapFacts;

  // A map pane's header: what it is drawn from, read once a frame, and the
  // header drawn from that; canvasHeader does both.
  mapFacts mapHeaderOf(fw::Ui& ui, app::Project& p, const std::string& id);
  void mapHeader(fw::Ui& ui, app::Project& p, const std::string& id, const mapFacts& f);
  void canvasHeader(fw::Ui& ui, app::Project& p, const std::string& id);

  // The title and the status words, the words from a memo; the words are
  // left out while the sidebar's Journeys or Screens line shows them.
  mapTitled mapTitle(app::Project& p);
  std::pair<std::string, std::string> mapStatusOf(app::Project& p);
  bool journeysLineShows() const;
  bool screensLineShows() const;
  statusMemo status;

  // A screen pair's heading, its State and Role switches, and one such
  // switch (a pop-up select past four values).
  void pairHeading(fw::Ui& ui, app::Project& p, const app::ScreenPair& pair, const std::string& pane = "map");
  void pairSwitches(fw::Ui& ui, const app::ScreenPair& pair, const std::function<void(std::string)>& seed,
                    const std::function<void(std::string)>& role);
  void pairFacetSwitch(fw::Ui& ui, const std::string& key, const std::string& label,
                       const std::vector<std::string>& values,
                       std::pair<std::string, std::string> (*words)(std::string_view), const std::string& current,
                       const std::function<void(std::string)>& changed);
  std::map<std::string, bool> facetOpen;  // the pop-up selects that are open
};

}  // namespace tandrel::ui::shell
