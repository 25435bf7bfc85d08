// What a crumb of a canvas's sticky plate opens: its journey in a journey
// pane, unless this pane shows that journey already, or its captured screen
// in a screen pane; and the context menu's one row for it.
#include <memory>
#include <string>
#include <utility>

#include "app/map/map.h"
#include "ui/canvas/canvas.h"
#include "ui/fw/overlay/menu.h"
#include "ui/shell/map/map_panes.h"
#include "ui/shell/map/play.h"
#include "ui/shell/map/screen_menu.h"
#include "ui/shell/window/tiling.h"
#include "ui/shell/window/workspace.h"

namespace tandrel::ui::shell {

std::pair<paneSpec, bool> ScreenMenus::crumbTarget(const std::string& pane, const std::string& journey,
                                                 const std::string& frame) {
  if (!ws.project()) return {{}, false};
  if (!journey.empty()) {
    if (auto [s, ok] = ws.tiles.spec(pane); ok && s.Kind == "journey" && s.Subject == journey) return {{}, false};
    return {{"", "journey", journey, false}, true};
  }
  if (!frame.empty()) {
    auto [f, found] = ws.mapPanes().player.frameOfOn(pane, frame);
    if (found && !f.FrameID.empty() && !f.Card) return {{"", "screen", f.FrameID, false}, true};
  }
  return {{}, false};
}

bool ScreenMenus::openCrumb(const std::string& pane, const std::string& journey, const std::string& frame) {
  auto [target, ok] = crumbTarget(pane, journey, frame);
  if (!ok) return false;
  // The new pane opens beside the pane whose crumb was used.
  if (!pane.empty()) ws.choosePane(pane);
  ws.openInPane(std::move(target));
  return true;
}

bool ScreenMenus::crumbMenu(fw::Menu& m, canvas::Canvas& cv, const std::string& pane, double x, double y) {
  auto crumb = cv.CrumbAt(x, y);
  if (!crumb.ok || !crumbTarget(pane, crumb.journey, crumb.frame).second) return false;
  m.Item(crumb.frame.empty() ? "Open Journey in New Pane" : "Open Screen in New Pane")
      .OnChoose([this, pane, crumb] { openCrumb(pane, crumb.journey, crumb.frame); });
  return true;
}

}  // namespace tandrel::ui::shell
