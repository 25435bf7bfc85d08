/*
 * Loads the panel widths, narrows the sidebar to fit the body, and applies divider drags, writing
 * the settings back when a drag ends or a double click resets a width.
 */
#include "ui/shell/window/panels.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "app/root/window.h"
#include "ui/shell/window/tile_layout.h"

namespace tandrel::ui::shell {

namespace {
float usable(float w) { return std::isfinite(w) && w > 0 ? w : 0; }
}  // namespace

panels loadPanels(app::WindowSettings& ws) {
  panels p;
  p.kept = &ws;
  p.sidebar = usable(ws.SidebarWidth);
  p.inspector = usable(ws.InspectorWidth);
  p.ticket = usable(ws.TicketWidth);
  return p;
}

float panels::sidebarBeside(float body, float least) const {
  float w = whole(clampTo(pick(sidebar, kSidebarDefault), kSidebarLeast, kSidebarMost));
  if (body <= 0) return w;
  float over = least + 2 * kTilesMargin + w - body;
  // Gives up just the excess and stops at the least width: with w 300 and least 600, a body of 880
  // is 36 short and yields 264, while one of 800 yields 244.
  if (over > 0 && w > kSidebarLeast) return w - std::min(w - kSidebarLeast, over);
  return w;
}

bool panels::take(float& target, float& from, const dragReport& r, float proposed, float current,
                  float least, float largest) {
  if (r.started) from = target;
  if (r.cancelled) {
    target = from;
    return false;
  }
  // An unchanged proposal is skipped, so a target of 0 stays the default instead of becoming a
  // fixed width.
  if (r.moved && proposed != current) target = clampTo(proposed, least, largest);
  if (r.doubleClicked) target = 0;
  if (!r.ended && !r.doubleClicked) return false;
  save();
  return true;
}

void panels::save() {
  if (!kept) return;
  kept->SidebarWidth = sidebar;
  kept->InspectorWidth = inspector;
  kept->TicketWidth = ticket;
  app::SaveWindowSettings(*kept);
}

}  // namespace tandrel::ui::shell
