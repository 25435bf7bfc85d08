// A captured screen's context menu on a canvas: comment, Live, devices,
// looks, boards and the plan note, then the rows that open it elsewhere.
#pragma once

#include <string>

#include "app/map/map.h"
#include "ui/fw/overlay/menu.h"

namespace tandrel::ui::shell {

// Live can run on a fixture capture of a phone, or on a web capture made
// against fixture data or a local server.
bool liveCandidate(const app::MapFrame& f);

// An item that can't be chosen when disabled; its note is then its subtitle,
// else its tooltip.
fw::MenuItem& plainMenuItem(fw::Menu& m, std::string label, const std::string& note, bool disabled);

}  // namespace tandrel::ui::shell
