// Choosing journeys and the lead camera around map changes: how it follows a
// newly installed map, choosing a journey, the sidebar following the
// selection, and laying the map out again once the lead pane's shape has
// held. UI thread only.
#pragma once

#include <string>
#include <utility>

#include "app/root/project.h"
#include "ui/fw/ui.h"
#include "ui/shell/map/map_side.h"

namespace tandrel::ui::shell {

class workspace;

class JourneyChoice {
 public:
  JourneyChoice(workspace& ws, mapSide& side) : ws(ws), side(side) {}
  workspace& ws;
  mapSide& side;

  // A map installed: its numbers logged, and the camera where the change
  // asks (the chosen journey, the first match, or all).
  void mapChanged(app::Project& p);
  // The journey chosen from the sidebar or the palette, brought into view.
  void chooseJourney(app::Project& p, const std::string& id);
  // The sidebar follows the frame selected on the map.
  void followChoice(app::Project& p);
  // The map laid out for the lead pane's shape once it held.
  void fitMapShape(fw::Ui& ui, app::Project& p);

  // What belongs to the project left.
  void forgetProject();

  std::string flyTo;                       // a journey to bring into view once the next map is in
  std::pair<float, float> mapShape{0, 0};  // the lead pane's shape, waiting to hold
  double mapShapeAt = 0;                   // frame time the shape was seen, ms
};

}  // namespace tandrel::ui::shell
