/*
 * Turns a tree of shown tiles into rectangles: layout starts place at the root, and place divides
 * each split between its sides, records it by path and recurses. leastAlong supplies the minimum
 * lengths that hold a divider back, and slackAcross later reads the finished geometry for the
 * width that could be given up. tilesRules provides the two callbacks the others rely on, least
 * and fixed.
 */
#include "ui/shell/window/tile_layout.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>

#include "ui/shell/window/panels.h"
#include "ui/shell/window/tiling.h"

namespace tandrel::ui::shell {

float whole(float x) { return std::round(x); }

float inspectorWidth(float body) {
  if (body <= 0) return 460;
  return clampTo(0.4f * body, 460, 720);
}

float inspectorMost(float body) {
  if (body <= 0) return std::numeric_limits<float>::infinity();
  return std::max(whole(0.6f * body), 320.0f);
}

bool sideColumn(const std::vector<std::string>& ids, const std::function<bool(std::string_view id)>& sidePane) {
  // all_of is true for an empty list, so that case is answered first.
  if (ids.empty()) return false;
  return std::all_of(ids.begin(), ids.end(),
                     [&](const std::string& id) { return id == "inspector" || sidePane(id); });
}

float tileRules::leastAlong(const shownTile* s, bool across) const {
  if (!s) return 0;
  if (s->leaf()) {
    auto [w, h] = least(s->pane);
    return across ? w : h;
  }
  float a = leastAlong(s->a.get(), across);
  float b = leastAlong(s->b.get(), across);
  // Along the split's own axis the sides add up with the divider; on the other axis the larger one
  // rules.
  return s->across == across ? a + kDivider + b : std::max(a, b);
}

tileGeometry tileRules::layout(const shownTile* s, float w, float h) const {
  tileGeometry g;
  g.w = w;
  g.h = h;
  if (s) place(*s, g, 0, 0, w, h);
  return g;
}

void tileRules::place(const shownTile& s, tileGeometry& g, float x, float y, float w,
                      float h) const {
  if (s.leaf()) {
    g.panes[s.pane] = {x, y, w, h};
    return;
  }
  bool across = s.across;
  float leastA = leastAlong(s.a.get(), across);
  float leastB = leastAlong(s.b.get(), across);
  float along = across ? w : h;
  float room = std::max(along - kDivider, 0.0f);
  float end = fixed ? fixed(s, room) : 0;
  float wanted = end > 0 ? room - end : s.t->Ratio > 0 ? float(s.t->Ratio) * room : room / 2;
  float first;
  // With room for both minimums, even a fixed column yields to side a's least. Otherwise the room
  // is shared in proportion: minimums of 360 and 320 in a room of 500 give 264.7, rounded to 265,
  // and leave 235.
  if (leastA + leastB <= room)
    first = std::min(std::max(wanted, leastA), room - leastB);
  else if (leastA + leastB > 0)
    first = leastA * room / (leastA + leastB);
  else
    first = wanted;
  first = whole(first);
  g.splits[s.path] = {{x, y, w, h}, room, first, leastA, leastB, across, end > 0};
  // Taken from the rounded length, so the two sides add up to the room.
  float rest = room - first;
  if (across) {
    place(*s.a, g, x, y, first, h);
    place(*s.b, g, x + first + kDivider, y, rest, h);
  } else {
    place(*s.a, g, x, y, w, first);
    place(*s.b, g, x, y + first + kDivider, w, rest);
  }
}

float tileRules::slackAcross(const shownTile* s, const tileGeometry& g) const {
  if (!s) return 0;
  if (s->leaf()) {
    auto it = g.panes.find(s->pane);
    float w = it == g.panes.end() ? 0 : it->second.W;
    return std::max(w - least(s->pane).first, 0.0f);
  }
  float a = slackAcross(s->a.get(), g);
  float b = slackAcross(s->b.get(), g);
  if (s->across) {
    auto it = g.splits.find(s->path);
    bool fixedEnd = it != g.splits.end() && it->second.fixedEnd;
    // A fixed column keeps its width, so its slack is not counted.
    return a + (fixedEnd ? 0 : b);
  }
  return std::min(a, b);
}

tileRules tilesRules(std::function<bool(std::string_view id)> canvasPane,
                     std::function<bool(std::string_view id)> sidePane, const panels& p, float body, bool pair) {
  tileRules r;
  r.least = [canvasPane = std::move(canvasPane)](const std::string& id) {
    return std::pair<float, float>{leastWidth(canvasPane(id)), kLeastHeight};
  };
  float inspector = p.inspector, ticket = p.ticket;
  // The widths are captured by value, so a changed panel needs new rules. A result of 0 means the
  // split has no fixed side.
  r.fixed = [inspector, ticket, body, pair, sidePane = std::move(sidePane)](const shownTile& s, float) -> float {
    if (!s.across) return 0;
    auto ids = panes(s.b.get());
    if (!sideColumn(ids, sidePane)) return 0;
    bool holdsInspector = std::find(ids.begin(), ids.end(), "inspector") != ids.end();
    // A column that holds the inspector takes the inspector's width even when a ticket stands
    // there too; a kept width of 0 means the default.
    float w = holdsInspector ? pick(inspector, pair ? 320 : inspectorWidth(body)) : pick(ticket, 400);
    return whole(clampTo(w, 320, inspectorMost(body)));
  };
  return r;
}

}  // namespace tandrel::ui::shell
