// window.json: the application-wide window settings in the data folder.
#pragma once

#include <string>

#include "base/json.h"

namespace tandrel::app {

struct WindowSettings {
  float SidebarWidth = 0;    // 0: the shell's default
  float InspectorWidth = 0;
  float TicketWidth = 0;
  std::string Appearance;    // "light", "dark" or empty
  std::string Minimap;       // "on", "off" or empty
  bool NoPreview = false;
  std::string Name;          // the name shown in shared sessions when not the person's
  bool operator==(const WindowSettings&) const = default;
};
TANDREL_JSON_DECLARE(WindowSettings);

// Straight from disk: missing or unreadable is the empty record; a file that
// does not decode logs "app: window settings: ERR" and keeps what did; a width
// that is not a positive finite number becomes 0.
WindowSettings LoadWindowSettings();
// Through the saver, "window settings".
void SaveWindowSettings(const WindowSettings& ws);

}  // namespace tandrel::app
