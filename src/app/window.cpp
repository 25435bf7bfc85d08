// window.json's field list and the width rule of its reader.
#include "app/window.h"

#include <cmath>

#include "app/saves.h"
#include "base/json_codec.h"
#include "base/log.h"
#include "paths/paths.h"

namespace tandrel::app {
namespace {

std::string windowFile() { return paths::Join(paths::DataDir(), "window.json"); }

// A width that is NaN, infinite, zero or negative becomes 0: 240 stays 240, -20 gives 0.
float width(float w) { return std::isfinite(w) && w > 0 ? w : 0; }

}  // namespace

// The quoted names are the keys in the file on disk; changing one makes the value saved under the
// old key go unread.
TANDREL_JSON_DEFINE(WindowSettings, (SidebarWidth, "sidebarWidth", kOmitEmpty),
                    (InspectorWidth, "inspectorWidth", kOmitEmpty),
                    (TicketWidth, "ticketWidth", kOmitEmpty), (Appearance, "appearance", kOmitEmpty),
                    (Minimap, "minimap", kOmitEmpty), (NoPreview, "noPreview", kOmitEmpty),
                    (Name, "name", kOmitEmpty))

WindowSettings LoadWindowSettings() {
  WindowSettings ws;
  auto content = readSettingsFile(windowFile());
  if (!content) return ws;
  // A file that does not decode is logged and the load goes on, so the caller gets settings either
  // way and the widths are still checked.
  if (auto st = base::FromJson(*content, ws); !st) base::Log("app", "window settings: %v", st.error());
  ws.SidebarWidth = width(ws.SidebarWidth);
  ws.InspectorWidth = width(ws.InspectorWidth);
  ws.TicketWidth = width(ws.TicketWidth);
  return ws;
}

void SaveWindowSettings(const WindowSettings& ws) { saveJSON(windowFile(), "window settings", ws); }

}  // namespace tandrel::app
