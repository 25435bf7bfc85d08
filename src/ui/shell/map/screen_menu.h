// A captured screen's context menu on a canvas: comment, Live, devices,
// looks, boards and the plan note, then the rows that open it elsewhere.
#pragma once

#include <string>
#include <utility>

#include "app/map/map.h"
#include "app/root/project.h"
#include "ui/canvas/canvas.h"
#include "ui/fw/overlay/menu.h"
#include "ui/shell/window/tiling.h"

namespace tandrel::ui::shell {

class workspace;

// The canvases' menus for a captured screen and for a crumb of the sticky
// plate, and what a crumb opens (screen_menu.cpp, crumb_menu.cpp).
class ScreenMenus {
 public:
  explicit ScreenMenus(workspace& ws) : ws(ws) {}
  workspace& ws;

  // What a crumb opens from this pane (not ok for the journey this journey
  // pane shows, or a frame that is no captured screen), opening it beside
  // the pane, and its menu row.
  std::pair<paneSpec, bool> crumbTarget(const std::string& pane, const std::string& journey, const std::string& frame);
  bool openCrumb(const std::string& pane, const std::string& journey, const std::string& frame);
  bool crumbMenu(fw::Menu& m, canvas::Canvas& cv, const std::string& pane, double x, double y);
  // A captured screen's menu.
  void screenMenu(app::Project& p, fw::Menu& m, const std::string& pane, canvas::Canvas& cv, const app::MapFrame& f,
                  double x, double y);
};

// Live can run on a fixture capture of a phone, or on a web capture made
// against fixture data or a local server.
bool liveCandidate(const app::MapFrame& f);

// An item that can't be chosen when disabled; its note is then its subtitle,
// else its tooltip.
fw::MenuItem& plainMenuItem(fw::Menu& m, std::string label, const std::string& note, bool disabled);

}  // namespace tandrel::ui::shell
