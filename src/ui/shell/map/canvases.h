// The canvases of the canvas panes: each made on first use with the
// callbacks that tie it to its pane, what its scene is drawn with, and the
// pane's body with the canvas's context menu. UI thread.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "app/root/project.h"
#include "ui/canvas/canvas.h"
#include "ui/fw/overlay/menu.h"
#include "ui/fw/ui.h"
#include "ui/shell/map/scene.h"

namespace tandrel::ui::shell {

class workspace;
struct paneCanvas;

class MapCanvases {
 public:
  explicit MapCanvases(workspace& ws) : ws(ws) {}
  workspace& ws;

  // The pane's canvas, made with its callbacks on first use (canvas_calls.cpp).
  canvas::Canvas& canvasFor(paneCanvas& pc);
  std::unique_ptr<canvas::Canvas> newCanvas(const std::string& pane);
  void requestImage(const std::string& hash, lod::Tier tier);
  // What a canvas shows of the map: the project's part, then a canvas's own
  // plays and hotspots.
  cardShow showFor(app::Project& p) const;
  cardShow showOn(app::Project& p, const std::string& cv);

  // A canvas pane's body and its context menu by what lies under the
  // pointer (canvas_box.cpp).
  void canvasBox(fw::Ui& ui, app::Project& p, const std::string& id);
  void canvasMenu(app::Project& p, fw::Menu& m, const std::string& id, canvas::Canvas& cv);
  void frameMenu(app::Project& p, fw::Menu& m, const std::string& id, canvas::Canvas& cv, double x, double y);
  // The pane and canvas point of the last secondary press; none after a menu key.
  struct canvasPoint {
    std::string pane;
    double x = 0, y = 0;
  };
  std::optional<canvasPoint> menuAt;
};

}  // namespace tandrel::ui::shell
