#include "ui/shell/window/panels.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "app/root/window.h"
#include "ui/shell/window/tile_layout.h"
#include "ui/theme/words.h"
#include "wording/wording.h"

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
  if (r.moved && proposed != current) target = clampTo(proposed, least, largest);
  if (r.doubleClicked) target = 0;
  if (!r.ended && !r.doubleClicked) return false;
  save();
  return true;
}

std::string journeyName(std::string_view name) {
  auto trim = [](std::string_view t) {
    while (!t.empty() && (t.front() == ' ' || t.front() == '\t')) t.remove_prefix(1);
    while (!t.empty() && (t.back() == ' ' || t.back() == '\t')) t.remove_suffix(1);
    return t;
  };
  std::string_view t = trim(name);
  constexpr std::string_view arrow = "\u2192";
  if (t.starts_with(arrow)) t = trim(t.substr(arrow.size()));
  return theme::Quoted(t, 48);
}

std::string deletionWords(const std::vector<std::string>& sections, size_t journeysPicked,
                          size_t ids, const std::optional<std::string>& journey) {
  if (sections.size() == 1 && journeysPicked == 0 && ids > 1)
    return "Every journey in " + sections[0] + ".";
  if (sections.empty() && journeysPicked == 1 && ids > 1 && journey) {
    size_t others = ids - 1;
    std::string count = others == 1 ? "1 journey" : wording::Number(int64_t(others)) + " journeys";
    return "\u201c" + journeyName(*journey) + "\u201d and the " + count + " going on from it.";
  }
  return "";
}

void panels::save() {
  if (!kept) return;
  kept->SidebarWidth = sidebar;
  kept->InspectorWidth = inspector;
  kept->TicketWidth = ticket;
  app::SaveWindowSettings(*kept);
}

}  // namespace tandrel::ui::shell
