// The rectangles of the shown panes and the places of their dividers, laid
// out every frame from the shown tree of tiles.
#pragma once

#include <algorithm>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ui/shell/window/tiling.h"

namespace tandrel::ui::shell {

struct panels;

struct paneRect {
  float X = 0, Y = 0, W = 0, H = 0;
  bool operator==(const paneRect&) const = default;
};

struct splitPlace {
  paneRect at;
  float room = 0;   // along the axis, less the divider
  float first = 0;  // side a's length; the divider starts there
  float leastA = 0, leastB = 0;
  bool across = false;
  bool fixedEnd = false;  // side b is a side column of fixed width
};

struct tileGeometry {
  float w = 0, h = 0;
  std::map<std::string, paneRect> panes;
  std::map<std::string, splitPlace> splits;  // by shown path
};

struct tileRules {
  std::function<std::pair<float, float>(const std::string& id)> least;
  std::function<float(const shownTile& split, float room)> fixed;

  float leastAlong(const shownTile* s, bool across) const;
  tileGeometry layout(const shownTile* s, float w, float h) const;
  void place(const shownTile& s, tileGeometry& g, float x, float y, float w, float h) const;
  float slackAcross(const shownTile* s, const tileGeometry& g) const;
};

// Halves away from zero.
float whole(float x);
// a when a > 0, else b.
inline float pick(float a, float b) { return a > 0 ? a : b; }
// hi wins when lo > hi.
inline float clampTo(float v, float lo, float hi) { return std::min(hi, std::max(v, lo)); }
// The inspector column's default and largest widths for a body width.
float inspectorWidth(float body);
float inspectorMost(float body);
// Every id is the inspector's or one whose kind stands in the side column
// (sidePane), and there is one at least.
bool sideColumn(const std::vector<std::string>& ids, const std::function<bool(std::string_view id)>& sidePane);

// The main window's rules: least sizes by whether a pane draws a map
// canvas, and the fixed width of a side column of the inspector or of panes
// whose kind stands there (its width kept as the ticket's).
tileRules tilesRules(std::function<bool(std::string_view id)> canvasPane,
                     std::function<bool(std::string_view id)> sidePane, const panels& p, float body, bool pair);

}  // namespace tandrel::ui::shell
