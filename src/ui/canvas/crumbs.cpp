// Crumbs: the named words of the sticky plate as hit boxes; a plain click on
// a journey or screen crumb is offered to the owner first (OnCrumb), Alt or
// an untaken click goes there inside the canvas.
#include <algorithm>

#include "ui/canvas/internal/state.h"

namespace tandrel::ui::canvas {

// Turns the plate's text spans into hit boxes, finds the one under a point and carries out a click
// on it. placeCrumbs rebuilds stuck.crumbs from stuck.spans, and crumbAt and buildCrumbs read that
// list. The boxes are kept in painted coordinates, so both of them convert by paintedAt. A crumb
// holds an ID or title instead of an index, and openCrumb and goToCrumb look it up again when the
// click comes.
void State::placeCrumbs(int section, int journey) {
  stuck.crumbs.clear();
  float prefix = 0;
  for (const plateSpan& s : stuck.spans) {
    const float w = textWidth(s.text, s.size, s.weight);
    // Spans of kind 0 get no box but still take up width, so this comes before the skip. With
    // widths 40, 10 and 60 the third box starts at 110 - 60 = 50 past stuck.x.
    prefix += w;
    if (s.kind == 0) continue;
    crumbSpot c;
    c.kind = s.kind;
    if (s.kind == 1 && section >= 0) {
      c.id = sections[section].Title;
      c.section = sections[section].Rect;
    } else if (s.kind == 2 && journey >= 0) {
      c.id = journeys[journey].ID;
    } else if (s.kind == 3 && stuck.frame >= 0) {
      c.id = frames[stuck.frame].ID;
    }
    c.box = {stuck.x + prefix - w, stuck.box.y, w, stuck.box.h};
    c.text = s.text;
    stuck.crumbs.push_back(std::move(c));
  }
}

int State::crumbAt(double x, double y) const {
  if (!stuck.shown) return -1;
  const double px = x + paintedAt.x, py = y + paintedAt.y;
  for (size_t k = 0; k < stuck.crumbs.size(); k++) {
    const fw::Rect& b = stuck.crumbs[k].box;
    // The 5 points of slack are at the sides only. Where two neighbours overlap, the earlier crumb
    // wins.
    if (b.x - 5 <= px && px < b.x + b.w + 5 && b.y <= py && py < b.y + b.h) return static_cast<int>(k);
  }
  return -1;
}

std::pair<std::string, std::string> State::crumbIDs(const crumbSpot& c) const {
  auto it = index.find(c.id);
  // An ID that has left the scene gives two empty strings, as a section does, and openCrumb then
  // skips the owner.
  if (c.kind == 3 && it != index.end()) return {"", c.id};
  if (c.kind == 2)
    for (const auto& j : journeys)
      if (j.ID == c.id) return {c.id, ""};
  return {"", ""};
}

void State::openCrumb(const crumbSpot& c, int mods) {
  auto [journey, frame] = crumbIDs(c);
  if ((!journey.empty() || !frame.empty()) && !(mods & fw::kAlt) && opts.OnCrumb &&
      opts.OnCrumb(Crumb{journey, frame}))
    return;
  goToCrumb(c);
}

void State::goToCrumb(const crumbSpot& c) {
  switch (c.kind) {
    case 1:
      if (const int s = sectionAt(c.id, c.section); s >= 0) fitSection(s, true);
      break;
    case 2:
      fitRow(c.id, true);
      break;
    case 3:
      if (auto it = index.find(c.id); it != index.end()) flyToFrame(it->second);
      break;
    default:
      break;
  }
}

void State::buildCrumbs(fw::Ui& ui) {
  if (!stuck.shown) return;
  for (size_t k = 0; k < stuck.crumbs.size(); k++) {
    const crumbSpot& c = stuck.crumbs[k];
    fw::Style st;
    st.absolute = true;
    st.left = c.box.x - paintedAt.x;
    st.top = c.box.y - paintedAt.y;
    st.width = c.box.w;
    st.height = c.box.h;
    const char* key = c.kind == 3 ? "canvas-crumb-screen" : c.kind == 2 ? "canvas-crumb-journey" : "canvas-crumb-section";
    fw::Node& n = ui.Box(fw::Key(key), st);
    n.pass_through = true;
    n.role = fw::Role::Link;
    n.label = c.text;
    // The crumb is captured by value, because placeCrumbs clears the list it comes from.
    n.on_click = [this, c] { openCrumb(c, 0); };
  }
}

}  // namespace tandrel::ui::canvas
