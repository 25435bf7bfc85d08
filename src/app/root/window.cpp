// window.json's field list and the width rule of its reader.
#include "app/root/window.h"

#include <cmath>
#include <string_view>
#include <vector>

#include "app/root/saves.h"
#include "base/json_codec.h"
#include "base/log.h"
#include "paths/paths.h"

namespace tandrel::app {
namespace {

std::string windowFile() { return paths::Join(paths::DataDir(), "window.json"); }

float width(float w) { return std::isfinite(w) && w > 0 ? w : 0; }

// The end of the JSON value that starts at i (a string, or anything up to
// the next comma or closing bracket at its own depth); npos when unended.
size_t valueEnd(std::string_view s, size_t i) {
  int depth = 0;
  bool quoted = false;
  for (; i < s.size(); ++i) {
    char c = s[i];
    if (quoted) {
      if (c == '\\') {
        ++i;
      } else if (c == '"') {
        quoted = false;
      }
      continue;
    }
    if (c == '"') {
      quoted = true;
    } else if (c == '{' || c == '[') {
      ++depth;
    } else if (c == '}' || c == ']') {
      if (depth == 0) return i;
      --depth;
    } else if (c == ',' && depth == 0) {
      return i;
    }
  }
  return std::string_view::npos;
}

// Each member of the object text as an object of its own, as far as the text
// is an object: a value that does not parse (a number out of range) then
// costs only its own field.
std::vector<std::string> members(std::string_view s) {
  std::vector<std::string> out;
  size_t i = s.find_first_not_of(" \t\r\n");
  if (i == std::string_view::npos || s[i] != '{') return out;
  ++i;
  while (i < s.size()) {
    size_t start = s.find_first_not_of(" \t\r\n,", i);
    if (start == std::string_view::npos || s[start] == '}') break;
    size_t end = valueEnd(s, start);  // past the key and its value
    if (end == std::string_view::npos) break;
    out.push_back("{" + std::string(s.substr(start, end - start)) + "}");
    if (s[end] == '}') break;
    i = end + 1;
  }
  return out;
}

}  // namespace

TANDREL_JSON_DEFINE(WindowSettings, (SidebarWidth, "sidebarWidth", kOmitEmpty),
                    (InspectorWidth, "inspectorWidth", kOmitEmpty),
                    (TicketWidth, "ticketWidth", kOmitEmpty), (Appearance, "appearance", kOmitEmpty),
                    (Minimap, "minimap", kOmitEmpty), (NoPreview, "noPreview", kOmitEmpty),
                    (Name, "name", kOmitEmpty))

WindowSettings LoadWindowSettings() {
  WindowSettings ws;
  auto content = readSettingsFile(windowFile());
  if (!content) return ws;
  if (auto st = base::FromJson(*content, ws); !st) {
    base::Log("app", "window settings: %v", st.error());
    // A text that does not parse leaves ws as it was: its fields are read
    // one by one, and each that does not decode keeps its default alone.
    for (const std::string& m : members(*content)) (void)base::FromJson(m, ws);
  }
  ws.SidebarWidth = width(ws.SidebarWidth);
  ws.InspectorWidth = width(ws.InspectorWidth);
  ws.TicketWidth = width(ws.TicketWidth);
  return ws;
}

void SaveWindowSettings(const WindowSettings& ws) { saveJSON(windowFile(), "window settings", ws); }

}  // namespace tandrel::app
