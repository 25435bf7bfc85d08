// Small painted pieces of the kit: the dashed outline of drop targets and
// ghost boxes, fades over the edges of scrolled content, pie and ring marks of
// progress, and the round initials faces of people. Painter routines and tiny
// builders; no state of their own. UI thread (the painters run while painting).
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <string_view>
#include <vector>

#include "ui/fw/controls/scroll.h"
#include "ui/fw/painter.h"
#include "ui/fw/ui.h"

namespace tandrel::ui::theme {

using fw::Color;

// One straight edge's dashes: (start, length) along the edge, from its start.
struct Dash {
  float start = 0, length = 0;
  friend bool operator==(const Dash&, const Dash&) = default;
};
// The dashes of an edge of that length between its corner arcs: a 4-point
// gap at both ends, dashes of about 5 points 4 apart filling the rest evenly.
std::vector<Dash> EdgeDashes(float length);

// The outline of the rectangle inset by half the line width: solid corner
// arcs, each straight edge dashed on its own. Nothing unless 0 < line width
// < both sides.
void DashedOutline(fw::Painter& p, float x, float y, float w, float h, float radius, float line_width, Color color);
// Its path (what DashedOutline strokes); empty when it paints nothing.
fw::Path DashedOutlinePath(float x, float y, float w, float h, float radius, float line_width);

// Gradients of the colour over the top and bottom bands of the rectangle,
// fading inwards; strengths 0..1.
void PaintEdgeFade(fw::Painter& p, float x, float y, float w, float h, float top, float bottom, float top_strength,
                   float bottom_strength, Color color);
// The five stops of one band, running from the edge inwards.
std::vector<fw::GradientStop> EdgeFadeStops(float strength, Color color);

// The strengths (top, bottom) of the fades over a scrolled view: the hidden
// part over each band's height, at most 1; 0 for a band of 0 or less or a
// hidden part of 0.5 points or less.
std::pair<float, float> ScrollFadeStrengths(float offset, float max_offset, float top, float bottom);
// A scroll view whose edges fade into the colour while content hides behind
// them; without a state it keeps its own under "theme-scroll-fade". The fade
// ("scroll-fade") is painted over the view after its content, taking no input.
fw::Node& ScrollFade(fw::Ui& ui, fw::Key key, fw::ScrollState* state, const fw::Style& style, float top,
                     float bottom, Color color, const fw::Ui::Children& children);

// The state of one rolling number, in its element's storage ("theme-roll-state").
struct rollingState {
  bool init = false;
  int64_t prev = 0, cur = 0;
  float dir = 1;
  double changed_at = 0;  // frame time of the last change
};
// A number that rolls to its new value when it changes: up out of view as
// it rises, down as it falls; at once under reduced motion. A text that is not
// a whole number ("12+") is shown as it is, without rolling.
fw::Node& RollingNumber(fw::Ui& ui, int64_t value, int weight, float size, Color color);
fw::Node& RollingNumber(fw::Ui& ui, std::string_view text, int weight, float size, Color color);
inline constexpr double kRollMs = 260;

// A circle from twelve o'clock, clockwise: trimming it to [0, f] gives the
// arc of the fraction f.
fw::Path& CircleFromTop(fw::Path& path, float cx, float cy, float r);

// A 12 x 12 ring with a wedge of the fraction inside; hidden from accessibility.
fw::Node& Pie(fw::Ui& ui, double fraction, Color color);
// A ring of progress, with a check mark when complete.
fw::Node& ProgressRing(fw::Ui& ui, float size, float line_width, double fraction, Color track, Color progress);
// The painting of each, in a box.
void PaintPie(fw::Painter& p, const fw::Rect& box, double fraction, Color color);
void PaintProgressRing(fw::Painter& p, const fw::Rect& box, float line_width, double fraction, Color track,
                       Color progress);

// The first letters of the first two words that hold one, upper-cased; "?"
// for none.
std::string Initials(std::string_view name);

// A person's 20 x 20 disc with their initials; owners carry a key mark and
// followed people a ring.
fw::Node& Face(fw::Ui& ui, std::string_view name, Color person);
fw::Node& OwnerFace(fw::Ui& ui, std::string_view name, Color person);
fw::Node& FollowedFace(fw::Ui& ui, std::string_view name, bool owner, Color person);
fw::Node& face(fw::Ui& ui, std::string_view name, std::string_view label, bool owner, bool followed, Color person);

}  // namespace tandrel::ui::theme
