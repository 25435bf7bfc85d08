// The symbol icons: a table of drawings in a 24-unit box written in a small
// path language, and the rules that put a glyph in an outline, fill it or
// badge it. Drawings are parsed once; a name is resolved on every draw.
#include "ui/fw/icons.h"

#include <cctype>
#include <cmath>
#include <map>
#include <mutex>
#include <set>
#include <sstream>

#include "base/log.h"
#include "ui/fw/painter.h"

namespace tandrel::ui::fw {
namespace {

// Each drawing is a list of items: a mode letter, then path commands.
//   S stroke, D dashed stroke, F fill (the icon's colour);
//   K stroke, E fill in the inner colour (over a filled outline).
//   M x y, L x y, C x1 y1 x2 y2 x y, Z; O cx cy r (circle);
//   R x y w h r (rounded box); A cx cy r from to (an arc in degrees, 0 at
//   three o'clock, clockwise, as its own subpath); a: the same, joined on.
constexpr std::string_view kBubble =
    "M6 4 L18 4 C19.7 4 21 5.3 21 7 L21 14 C21 15.7 19.7 17 18 17 L11 17 L6 21 L6 17 C4.3 17 3 15.7 3 14 L3 7 "
    "C3 5.3 4.3 4 6 4 Z";
// The top right corner is cut from (14, 2.5) to (19, 7.5). The entries built on this path draw the
// fold themselves with M14 2.5 L14 7.5 L19 7.5, so a change to the cut has to be made there too.
constexpr std::string_view kDoc =
    "M6.5 2.5 L14 2.5 L19 7.5 L19 20 C19 20.8 18.3 21.5 17.5 21.5 L6.5 21.5 C5.7 21.5 5 20.8 5 20 L5 4 "
    "C5 3.2 5.7 2.5 6.5 2.5 Z";
constexpr std::string_view kFolder =
    "M3 7 C3 5.9 3.9 5 5 5 L9.5 5 L11.5 7 L19 7 C20.1 7 21 7.9 21 9 L21 17 C21 18.1 20.1 19 19 19 L5 19 "
    "C3.9 19 3 18.1 3 17 Z";
// Left open, with no Z, so that the stroked bin has no line across its top and the lid is drawn
// apart from it. The filled entry appends its own Z.
constexpr std::string_view kTrashBody = "M6 6.5 L7 20 C7 20.6 7.4 21 8 21 L16 21 C16.6 21 17 20.6 17 20 L18 6.5";

// Keys are full names, dots included, and an entry here wins over the suffix rules in Resolve. The
// transparent std::less<> lets a string_view be looked up without building a std::string first.
std::map<std::string, std::string, std::less<>> Drawings() {
  // Copied to std::string because the entries below join them to other pieces with +, which
  // string_view does not offer.
  const std::string bubble(kBubble), doc(kDoc), folder(kFolder), trash(kTrashBody);
  return {
      {"checkmark", "S M5 12.5 L10 17.5 L19 7"},
      {"xmark", "S M6 6 L18 18 M18 6 L6 18"},
      {"plus", "S M12 5 L12 19 M5 12 L19 12"},
      {"minus", "S M5 12 L19 12"},
      {"info", "S M12 10.5 L12 18 F O 12 6.5 1.6"},
      {"questionmark", "S M8.5 8.5 C8.5 4.5 15.5 4.5 15.5 8.8 C15.5 11.5 12 11.8 12 14.5 F O 12 18.8 1.5"},
      {"exclamationmark", "S M12 4.5 L12 14 F O 12 18.8 1.5"},
      {"stop", "F R 6.5 6.5 11 11 2"},
      {"record", "F O 12 12 5.5"},
      {"arrow.up", "S M12 19 L12 5 M6 11 L12 5 L18 11"},
      {"arrow.down", "S M12 5 L12 19 M6 13 L12 19 L18 13"},
      {"arrow.left", "S M19 12 L5 12 M11 6 L5 12 L11 18"},
      {"arrow.right", "S M5 12 L19 12 M13 6 L19 12 L13 18"},
      {"arrow.up.right", "S M7 17 L17 7 M8 7 L17 7 L17 16"},
      {"line.3.horizontal.decrease", "S M4 7 L20 7 M7 12 L17 12 M10 17 L14 17"},
      {"chevron.right", "S M9 5 L16 12 L9 19"},
      {"chevron.left", "S M15 5 L8 12 L15 19"},
      {"chevron.down", "S M5 9 L12 16 L19 9"},
      {"chevron.up", "S M5 15 L12 8 L19 15"},
      {"arrowtriangle.right.fill", "F M8 5 L19 12 L8 19 Z"},
      {"arrowtriangle.down.fill", "F M5 8 L19 8 L12 19 Z"},
      {"play.fill", "F M7 4.5 L19.5 12 L7 19.5 Z"},
      {"stop.fill", "F R 5 5 14 14 2.5"},
      {"arrow.uturn.backward",
       "S M9 14 L4 9 L9 4 M4 9 L14 9 C17.9 9 20 11.5 20 14.5 C20 17.5 17.9 20 14 20 L11 20"},
      {"arrow.counterclockwise", "S A 12 12 8 -160 165 M3.6 4.6 L4.5 9.3 L9 7.8"},
      {"arrow.triangle.2.circlepath",
       "S A 12 12 7.5 205 335 M19.8 4.8 L19.1 8.9 L15 8.4 A 12 12 7.5 25 155 M4.2 19.2 L4.9 15.1 L9 15.6"},
      {"clock.arrow.circlepath", "S A 12 12 8.5 -155 165 M2.7 4.9 L4.3 9.4 L8.6 7.6 M12 8 L12 12 L15 14"},
      {"arrow.triangle.branch", "S M7 4 L7 20 M7 15 C7 10.5 17 11.5 17 6 M14 8.5 L17 5.5 L20 8.5"},
      {"arrow.up.left.and.arrow.down.right",
       "S M4 4 L10 10 M4 9.5 L4 4 L9.5 4 M20 20 L14 14 M20 14.5 L20 20 L14.5 20"},
      {"circle", "S O 12 12 9"},
      {"circle.fill", "F O 12 12 9.5"},
      {"circle.dashed", "D O 12 12 9"},
      {"circle.slash", "S O 12 12 9 M5.6 5.6 L18.4 18.4"},
      {"circle.lefthalf.filled", "S O 12 12 9 F M12 3 a 12 12 9 270 90 Z"},
      {"circle.inset.filled", "S O 12 12 9 F O 12 12 5"},
      {"square", "S R 4 4 16 16 3"},
      {"rectangle", "S R 3 6 18 12 2.5"},
      {"rectangle.dashed", "D R 3 6 18 12 2.5"},
      {"rectangle.split.2x1", "S R 3 5 18 14 2.5 M12 5 L12 19"},
      {"map", "S M3 6.5 L9 4 L15 6.5 L21 4 L21 17.5 L15 20 L9 17.5 L3 20 Z M9 4 L9 17.5 M15 6.5 L15 20"},
      {"rectangle.split.1x2", "S R 3 5 18 14 2.5 M3 12 L21 12"},
      {"rectangle.on.rectangle",
       "S M8 9 L8 6 C8 4.9 8.9 4 10 4 L19 4 C20.1 4 21 4.9 21 6 L21 12 C21 13.1 20.1 14 19 14 L16 14 "
       "R 3 9 13 11 2"},
      {"rectangle.stack", "S R 3 9 18 11 2 M5 6 L19 6 M7 3 L17 3"},
      {"rectangle.3.group", "S R 3 4 8 7 1.5 R 13 4 8 7 1.5 R 8 13 8 7 1.5"},
      {"square.grid.2x2", "S R 4 4 7 7 1.5 R 13 4 7 7 1.5 R 4 13 7 7 1.5 R 13 13 7 7 1.5"},
      {"square.stack.3d.up", "S M12 3 L21 8 L12 13 L3 8 Z M3 12 L12 17 L21 12 M3 16 L12 21 L21 16"},
      {"square.arrowtriangle.4.outward",
       "S R 8 8 8 8 1.5 F M12 2 L14.5 5 L9.5 5 Z M12 22 L9.5 19 L14.5 19 Z M2 12 L5 9.5 L5 14.5 Z "
       "M22 12 L19 14.5 L19 9.5 Z"},
      {"sidebar.left", "S R 3 4 18 16 2.5 M9 4 L9 20 M5.5 8 L6.5 8 M5.5 11 L6.5 11"},
      {"sidebar.right", "S R 3 4 18 16 2.5 M15 4 L15 20 M17.5 8 L18.5 8 M17.5 11 L18.5 11"},
      {"list.bullet", "F O 5 7 1.4 O 5 12 1.4 O 5 17 1.4 S M9 7 L20 7 M9 12 L20 12 M9 17 L20 17"},
      {"list.bullet.rectangle",
       "S R 3 4 18 16 2.5 M10 9 L17 9 M10 12 L17 12 M10 15 L17 15 F O 7 9 1 O 7 12 1 O 7 15 1"},
      {"text.alignleft", "S M4 6 L20 6 M4 10 L14 10 M4 14 L20 14 M4 18 L12 18"},
      {"text.bubble", "S " + bubble + " M7.5 8.5 L16.5 8.5 M7.5 12 L13.5 12"},
      {"text.bubble.fill", "F " + bubble + " K M7.5 8.5 L16.5 8.5 M7.5 12 L13.5 12"},
      {"plus.bubble", "S " + bubble + " M12 7.5 L12 13.5 M9 10.5 L15 10.5"},
      {"doc", "S " + doc + " M14 2.5 L14 7.5 L19 7.5"},
      {"doc.text", "S " + doc + " M14 2.5 L14 7.5 L19 7.5 M8.5 12 L15.5 12 M8.5 15 L15.5 15 M8.5 18 L13 18"},
      {"doc.text.fill", "F " + doc + " K M14 2.5 L14 7.5 L19 7.5 M8.5 12 L15.5 12 M8.5 15 L15.5 15 M8.5 18 L13 18"},
      {"doc.on.doc", "S R 8 7 12 15 2 M5 16 L5 4 C5 2.9 5.9 2 7 2 L15 2"},
      {"folder", "S " + folder},
      {"folder.fill", "F " + folder},
      {"trash", "S M4 6.5 L20 6.5 M9 6.5 L9 4 L15 4 L15 6.5 " + trash + " M10 10.5 L10 17 M14 10.5 L14 17"},
      {"trash.fill", "F " + trash + " Z S M4 6.5 L20 6.5 M9 6.5 L9 4 L15 4 L15 6.5 K M10 10.5 L10 17 M14 10.5 L14 17"},
      {"key.fill", "F O 8 12 5 E O 6.8 12 1.6 S M12.5 12 L21 12 M18 12 L18 15.5 M21 12 L21 14.5"},
      {"lock", "S R 5 11 14 10 2 M8 11 L8 7.5 C8 5 9.8 3.5 12 3.5 C14.2 3.5 16 5 16 7.5 L16 11"},
      {"link",
       "S M10 14 C11.5 15.5 13.8 15.5 15.2 14 L18.5 10.7 C20 9.2 20 6.9 18.5 5.5 C17.1 4 14.8 4 13.3 5.5 L12 6.8 "
       "M14 10 C12.5 8.5 10.2 8.5 8.8 10 L5.5 13.3 C4 14.8 4 17.1 5.5 18.5 C6.9 20 9.2 20 10.7 18.5 L12 17.2"},
      {"eye", "S M2.5 12 C5 7 8.5 5 12 5 C15.5 5 19 7 21.5 12 C19 17 15.5 19 12 19 C8.5 19 5 17 2.5 12 Z O 12 12 3"},
      {"pencil", "S M15 4.5 L19.5 9 L9 19.5 L4 20 L4.5 15 Z M13 6.5 L17.5 11"},
      {"magnifyingglass", "S O 10.5 10.5 6.5 M15.3 15.3 L20.5 20.5"},
      {"mappin", "S M12 21 C12 21 5 14.5 5 9.5 C5 5.6 8.1 3 12 3 C15.9 3 19 5.6 19 9.5 C19 14.5 12 21 12 21 Z O 12 9.5 2.5"},
      {"ruler", "S M3 16 L16 3 L21 8 L8 21 Z M7 12 L9 14 M10 9 L12 11 M13 6 L15 8"},
      {"sparkles",
       "F M10 3 C10.6 7.4 12.6 9.4 17 10 C12.6 10.6 10.6 12.6 10 17 C9.4 12.6 7.4 10.6 3 10 C7.4 9.4 9.4 7.4 10 3 Z "
       "M18 14 C18.3 16.1 18.9 16.7 21 17 C18.9 17.3 18.3 17.9 18 20 C17.7 17.9 17.1 17.3 15 17 C17.1 16.7 17.7 16.1 18 14 Z"},
      {"wand.and.stars",
       "S M4 20 L15 9 M13.5 7.5 L16.5 10.5 F M18 2.5 C18.2 3.9 18.6 4.3 20 4.5 C18.6 4.7 18.2 5.1 18 6.5 "
       "C17.8 5.1 17.4 4.7 16 4.5 C17.4 4.3 17.8 3.9 18 2.5 Z M8 3 C8.15 4.1 8.4 4.35 9.5 4.5 C8.4 4.65 8.15 4.9 8 6 "
       "C7.85 4.9 7.6 4.65 6.5 4.5 C7.6 4.35 7.85 4.1 8 3 Z M19.5 12 C19.65 13.1 19.9 13.35 21 13.5 "
       "C19.9 13.65 19.65 13.9 19.5 15 C19.35 13.9 19.1 13.65 18 13.5 C19.1 13.35 19.35 13.1 19.5 12 Z"},
      {"gearshape",
       "S O 12 12 3.2 O 12 12 7 M12 2.5 L12 5 M12 19 L12 21.5 M2.5 12 L5 12 M19 12 L21.5 12 "
       "M5.3 5.3 L7 7 M17 17 L18.7 18.7 M5.3 18.7 L7 17 M17 7 L18.7 5.3"},
      {"checklist",
       "S M3.5 6 L5 7.5 L8 4.5 M3.5 12 L5 13.5 L8 10.5 M3.5 18 L5 19.5 L8 16.5 M11 6 L21 6 M11 12 L21 12 M11 18 L21 18"},
      {"cursorarrow", "S M6 3 L6 19 L10 15 L13 21 L15.5 20 L12.5 14 L18 14 Z"},
      {"ellipsis", "F O 5 12 1.7 O 12 12 1.7 O 19 12 1.7"},
      {"tablecells", "S R 3 4 18 16 2 M3 9.5 L21 9.5 M3 15 L21 15 M9 4 L9 20 M15 4 L15 20"},
      {"iphone", "S R 7 2.5 10 19 2.2 M10.5 5 L13.5 5"},
      {"ipad.and.iphone", "S R 2.5 4 12.5 16 2 R 17 8.5 5 11.5 1.3"},
      {"camera.viewfinder",
       "S M3 8 L3 5 C3 3.9 3.9 3 5 3 L8 3 M16 3 L19 3 C20.1 3 21 3.9 21 5 L21 8 M21 16 L21 19 C21 20.1 20.1 21 19 21 "
       "L16 21 M8 21 L5 21 C3.9 21 3 20.1 3 19 L3 16 M7 10 L9 10 L10 8.5 L14 8.5 L15 10 L17 10 L17 16 L7 16 Z "
       "O 12 13 1.8"},
      {"viewfinder",
       "S M3 8 L3 5 C3 3.9 3.9 3 5 3 L8 3 M16 3 L19 3 C20.1 3 21 3.9 21 5 L21 8 M21 16 L21 19 C21 20.1 20.1 21 19 21 "
       "L16 21 M8 21 L5 21 C3.9 21 3 20.1 3 19 L3 16 O 12 12 3.5"},
      {"photo", "S R 3 4 18 16 2.5 M3 17 L8.5 11.5 L13 16 L15.5 13.5 L21 19 O 15.5 8.5 1.5"},
      {"note.text", "S R 4 3 16 18 2.5 M8 8 L16 8 M8 12 L16 12 M8 16 L13 16"},
      {"person.2",
       "S O 9 8 3.2 M3 19 C3 15.5 5.7 13.5 9 13.5 C12.3 13.5 15 15.5 15 19 M16 4.8 C17.8 5 19 6.4 19 8 "
       "C19 9.6 17.8 11 16 11.2 M17 13.6 C19.5 14.1 21 16.2 21 19"},
      {"server.rack",
       "S R 3 4 18 7 1.5 R 3 13 18 7 1.5 M12 7.5 L17 7.5 M12 16.5 L17 16.5 F O 7 7.5 1 O 7 16.5 1"},
      {"testtube.2",
       "S M4 3 L4 17.5 C4 19.4 5.3 21 7 21 C8.7 21 10 19.4 10 17.5 L10 3 M3 3 L11 3 M4 12 L10 12 "
       "M14 3 L14 17.5 C14 19.4 15.3 21 17 21 C18.7 21 20 19.4 20 17.5 L20 3 M13 3 L21 3 M14 9 L20 9"},
      {"hand.raised.fill",
       "F M8 21 C6 19 4.5 16.5 4.5 13.5 L4.5 11 C4.5 10.2 5.2 9.5 6 9.5 C6.8 9.5 7.5 10.2 7.5 11 L7.5 5 "
       "C7.5 4.2 8.2 3.5 9 3.5 C9.8 3.5 10.5 4.2 10.5 5 L10.5 4 C10.5 3.2 11.2 2.5 12 2.5 C12.8 2.5 13.5 3.2 13.5 4 "
       "L13.5 5 C13.5 4.2 14.2 3.5 15 3.5 C15.8 3.5 16.5 4.2 16.5 5 L16.5 7 C16.5 6.2 17.2 5.5 18 5.5 "
       "C18.8 5.5 19.5 6.2 19.5 7 L19.5 15 C19.5 18.5 17 21 14 21 Z"},
      {"chevron.left.forwardslash.chevron.right", "S M8 7 L3 12 L8 17 M16 7 L21 12 L16 17 M13.5 5 L10.5 19"},
      {"point.topleft.down.to.point.bottomright.curvepath", "S O 5 5 2 O 19 19 2 M7 5 C15 5 9 19 17 19"},
  };
}

// The outlines a glyph can sit in, and where the glyph goes inside each.
struct Outline {
  // The path carries no mode letter, since Resolve puts F or S in front of it to choose between a
  // filled and a stroked outline. The name is matched without its leading dot.
  std::string_view name, path;
  // A glyph is shrunk by scale with (cx, cy) as the point that stays put. In the triangle, with
  // 0.5 about (12, 13.8), the top of the exclamation mark goes from y 4.5 to 13.8 - 9.3 * 0.5 =
  // 9.15, which keeps it in the wide lower part.
  float scale, cx, cy;
};
constexpr Outline kOutlines[] = {
    {"circle", "O 12 12 9.5", 0.58f, 12, 12},
    {"square", "R 3 3 18 18 4", 0.58f, 12, 12},
    {"octagon", "M8.3 2.8 L15.7 2.8 L21.2 8.3 L21.2 15.7 L15.7 21.2 L8.3 21.2 L2.8 15.7 L2.8 8.3 Z", 0.58f, 12, 12},
    {"triangle", "M12 3 C12.6 3 13 3.3 13.3 3.8 L21.6 18.5 C22.2 19.5 21.5 20.5 20.4 20.5 L3.6 20.5 "
                 "C2.5 20.5 1.8 19.5 2.4 18.5 L10.7 3.8 C11 3.3 11.4 3 12 3 Z", 0.5f, 12, 13.8f},
};

// The two Inner modes paint with IconStyle::inner and the other three with IconStyle::color; the
// switch at the end of DrawIcon is where that is decided.
enum class Mode : uint8_t { Stroke, Dashed, Fill, InnerStroke, InnerFill };

// One item becomes one paint call, however many subpaths its path has. Items are painted in list
// order, so a later one covers an earlier one.
struct Item {
  Mode mode;
  Path path;
};

// The y axis points down, which makes growing angles run clockwise on screen: about (12, 12) with
// radius 9, 0 degrees is (21, 12) on the right and 90 degrees is (12, 21) at the bottom.
Point Polar(float cx, float cy, float r, float deg) {
  const float a = deg * static_cast<float>(M_PI) / 180;
  return {cx + r * std::cos(a), cy + r * std::sin(a)};
}

// Approximates the arc with cubic curves. When to is less than from, the step and k both turn
// negative and the arc runs counterclockwise. With join the arc continues the current subpath by a
// straight line to its start; without it a new subpath begins.
void Arc(Path& p, float cx, float cy, float r, float from, float to, bool join) {
  const Point start = Polar(cx, cy, r, from);
  if (join) p.LineTo(start);
  else p.MoveTo(start);
  // A single cubic follows a circle closely up to about a quarter turn, so the sweep is cut into
  // pieces of at most 90 degrees: -160 to 165 is 325 degrees, giving 4 pieces of 81.25. The lower
  // limit of 1 keeps an empty sweep from dividing by zero below.
  const int parts = std::max(1, static_cast<int>(std::ceil(std::abs(to - from) / 90)));
  const float step = (to - from) / parts;
  for (int i = 0; i < parts; ++i) {
    const float a0 = (from + step * i) * static_cast<float>(M_PI) / 180, a1 = (from + step * (i + 1)) * static_cast<float>(M_PI) / 180;
    // The usual handle length for a circular arc, 4/3 * tan(sweep / 4) * r. For a quarter turn
    // that is about 0.5523 * r.
    const float k = 4.0f / 3 * std::tan((a1 - a0) / 4) * r;
    const Point p0 = Polar(cx, cy, r, from + step * i), p3 = Polar(cx, cy, r, from + step * (i + 1));
    // The direction of travel at angle a is (-sin a, cos a). The first handle lies k ahead of p0
    // along it and the second k behind p3, so neighbouring pieces meet without a kink.
    p.CubicTo({p0.x - k * std::sin(a0), p0.y + k * std::cos(a0)}, {p3.x + k * std::sin(a1), p3.y - k * std::cos(a1)}, p3);
  }
}

// Parses one drawing; an item's points are transformed by scale about (cx, cy) then moved by (dx, dy).
std::vector<Item> ParseDrawing(std::string_view text, float scale = 1, float cx = 12, float cy = 12, bool inner = false) {
  std::vector<Item> items;
  // "M5 12" and "M 5 12" read alike: a command letter is its own token.
  std::string spaced;
  // A space goes in only where a digit or a minus follows the letter, so a coordinate written
  // against its command must start with one of those: M0.5 is split, M.5 would stay one token and
  // match no command.
  for (size_t i = 0; i < text.size(); ++i) {
    spaced += text[i];
    const bool letter = std::isalpha(static_cast<unsigned char>(text[i]));
    if (letter && i + 1 < text.size() && (std::isdigit(static_cast<unsigned char>(text[i + 1])) || text[i + 1] == '-'))
      spaced += ' ';
  }
  std::istringstream in{spaced};
  // (cx, cy) is the fixed point of the scaling. At 0.58 about (12, 12) the checkmark's first point
  // (5, 12.5) lands on (7.94, 12.29); with the default scale of 1 points stay where they are.
  auto tp = [&](float x, float y) -> Point { return {cx + (x - cx) * scale, cy + (y - cy) * scale}; };
  // A number that is missing or malformed reads as 0 and leaves the stream failed, so the token
  // loop then ends and the rest of the drawing is dropped without a message.
  auto num = [&] {
    float v = 0;
    in >> v;
    return v;
  };
  // Points into the last element of items. A push_back may move the elements, so cur has to be set
  // again after every one.
  Path* cur = nullptr;
  // A token that matches no mode and no command is passed over, as the chain below has no final
  // else.
  for (std::string tok; in >> tok;) {
    const char c = tok[0];
    // A mode letter opens a new item, and the commands after it go there until the next mode
    // letter. Mode letters and commands share one alphabet, so a new command must not be called S,
    // D, F, K or E.
    if (tok.size() == 1 && (c == 'S' || c == 'D' || c == 'F' || c == 'K' || c == 'E')) {
      Mode m = c == 'S' ? Mode::Stroke : c == 'D' ? Mode::Dashed : c == 'F' ? Mode::Fill : c == 'K' ? Mode::InnerStroke : Mode::InnerFill;
      // Inside a filled outline the glyph must show against the icon's colour, so its strokes and
      // fills turn to the inner colour. A dashed stroke becomes a solid one here, and K and E stay
      // as they are.
      if (inner) m = m == Mode::Fill ? Mode::InnerFill : (m == Mode::Stroke || m == Mode::Dashed) ? Mode::InnerStroke : m;
      items.push_back({m, Path{}});
      cur = &items.back().path;
      continue;
    }
    // Text that begins with a command and no mode letter is taken as a stroke.
    if (!cur) {
      items.push_back({inner ? Mode::InnerStroke : Mode::Stroke, Path{}});
      cur = &items.back().path;
    }
    if (tok == "M") { float x = num(), y = num(); cur->MoveTo(tp(x, y)); }
    else if (tok == "L") { float x = num(), y = num(); cur->LineTo(tp(x, y)); }
    else if (tok == "C") {
      // Separate declarators are evaluated left to right, which the reading order depends on.
      // Calls to num() written straight into the argument list of CubicTo could run in any order
      // and swap coordinates.
      float x1 = num(), y1 = num(), x2 = num(), y2 = num(), x = num(), y = num();
      cur->CubicTo(tp(x1, y1), tp(x2, y2), tp(x, y));
    } else if (tok == "Z") cur->Close();
    else if (tok == "O") {
      // The centre goes through the same scaling as tp and the radius is multiplied by scale.
      // Close joins the end of the full turn to its start, so a stroke has no caps there.
      float x = num(), y = num(), r = num();
      Arc(*cur, cx + (x - cx) * scale, cy + (y - cy) * scale, r * scale, 0, 360, false);
      cur->Close();
    } else if (tok == "R") {
      float x = num(), y = num(), w = num(), h = num(), r = num();
      const Point o = tp(x, y);
      cur->AddRoundedRect({o.x, o.y, w * scale, h * scale}, r * scale);
    } else if (tok == "A" || tok == "a") {
      // The lower-case form needs a subpath already begun. In "M12 3 a 12 12 9 270 90 Z" the sweep
      // is -180 degrees: from the top (12, 3) through the left (3, 12) to the bottom (12, 21),
      // after which Z closes along the diameter and gives the left half disc.
      float x = num(), y = num(), r = num(), from = num(), to = num();
      Arc(*cur, cx + (x - cx) * scale, cy + (y - cy) * scale, r * scale, from, to, tok == "a");
    }
  }
  return items;
}

const std::map<std::string, std::string, std::less<>>& Table() {
  // Built on the first call; the language makes that initialisation happen once even if several
  // threads arrive together. The map is not changed afterwards, so lookups need no lock.
  static const auto table = Drawings();
  return table;
}

// A name resolved to its items: a drawing of its own, or a glyph in an
// outline (filled or not), or either with a plus badge.
bool Resolve(std::string_view name, std::vector<Item>& out) {
  // Tries three rules in order: a drawing under the full name, a plus badge on whatever the rest
  // resolves to, then a glyph in an outline. An own drawing must come first, or "trash.fill" would
  // be cut to "trash", match no outline and fail.
  const auto& table = Table();
  if (auto it = table.find(name); it != table.end()) {
    out = ParseDrawing(it->second);
    return true;
  }
  constexpr std::string_view kBadge = ".badge.plus";
  // The strict comparison refuses a bare ".badge.plus". The badge is peeled off before .fill and
  // the outlines are looked at, and each recursion works on a shorter name, so repeated badges
  // resolve too and the recursion ends.
  if (name.size() > kBadge.size() && name.ends_with(kBadge)) {
    if (!Resolve(name.substr(0, name.size() - kBadge.size()), out)) return false;
    // Appended after the base items so that it covers them: a disc in the icon's colour at the
    // bottom right, reaching 18 + 5.2 = 23.2 and so staying in the box, with the plus in the inner
    // colour.
    auto badge = ParseDrawing("F O 18 18 5.2 K M18 15.2 L18 20.8 M15.2 18 L20.8 18");
    out.insert(out.end(), badge.begin(), badge.end());
    return true;
  }
  std::string_view rest = name;
  const bool fill = rest.ends_with(".fill");
  // 5 is the length of ".fill".
  if (fill) rest.remove_suffix(5);
  for (const Outline& o : kOutlines) {
    // Asks for at least one character, a dot and the outline's name. The length test must come
    // first, because the index after it would wrap below zero on a short name. "circle.circle"
    // passes with the glyph "circle"; ".circle" has 7 characters, not more than 6 + 1, and does
    // not.
    if (rest.size() <= o.name.size() + 1 || !rest.ends_with(o.name) || rest[rest.size() - o.name.size() - 1] != '.') continue;
    auto glyph = table.find(rest.substr(0, rest.size() - o.name.size() - 1));
    // The glyph has to be a drawing of its own, so outlines do not nest: "info.circle.square"
    // looks for "info.circle" in the table and fails. No outline name is the ending of another, so
    // there is no point in trying the rest.
    if (glyph == table.end()) return false;
    out = ParseDrawing(std::string(fill ? "F " : "S ") + std::string(o.path));
    // The outline is already in out and the glyph follows it, or a filled outline would hide it.
    // The scale changes the glyph's points but not its line width, which DrawIcon sets alike for
    // both.
    auto inside = ParseDrawing(glyph->second, o.scale, o.cx, o.cy, fill);
    out.insert(out.end(), inside.begin(), inside.end());
    return true;
  }
  return false;
}

// A name resolves the same every time, and parsing its drawing cost more
// than painting it (a map paints hundreds of pins a frame): names drawn
// are kept resolved, process-wide, never dropped, up to a bound well above
// the names the program draws. Null for a name that is not an icon.
const std::vector<Item>* ResolveKept(std::string_view name, std::vector<Item>& scratch) {
  static std::mutex mu;
  static std::map<std::string, std::vector<Item>, std::less<>> kept;
  {
    // Held for the lookup alone, so parsing below does not keep other threads waiting. The pointer
    // stays good after the lock is released, because map elements do not move on insertion and
    // none is erased or altered.
    std::lock_guard lock(mu);
    if (auto it = kept.find(name); it != kept.end()) return &it->second;
  }
  if (!Resolve(name, scratch)) return nullptr;
  std::lock_guard lock(mu);
  // At the bound the result stays in the caller's scratch, so the returned pointer is valid only
  // as long as that vector. Callers must keep scratch alive and unchanged while they use the
  // items.
  if (kept.size() >= 1024) return &scratch;
  // Two threads may have parsed the same name at once; try_emplace keeps the entry that is already
  // there, and both get a pointer to it.
  return &kept.try_emplace(std::string(name), scratch).first->second;
}

void LogUnknownOnce(std::string_view name) {
  // Process-wide only so that a name drawn every frame is logged once.
  static std::mutex mu;
  static std::set<std::string, std::less<>> logged;
  std::lock_guard lock(mu);
  // The second member of the insert result is true only when the name was not in the set yet.
  if (logged.insert(std::string(name)).second) base::Log("ui", "no icon named %q", name);
}

}  // namespace

// Steps outside 1 to 9 are brought to the nearest end. Step 4 gives 2 units, step 9 gives 3.25,
// and step 0 gives 1.25 like step 1. The division is by a float, as whole-number division would
// make steps 1 to 3 alike.
float IconStrokeWidth(int weight) { return 1.0f + std::clamp(weight, 1, 9) / 4.0f; }

// Resolves the name in full and throws the items away. It neither logs an unknown name nor adds to
// the names kept for drawing.
bool HasIcon(std::string_view name) {
  std::vector<Item> items;
  return Resolve(name, items);
}

const std::vector<std::string>& IconNames() {
  // Kept by hand, apart from the table: it lists composed names such as "checkmark.circle.fill"
  // that have no entry of their own, and leaves out drawings such as "map". The picture test lays
  // icons out by position here, so an inserted name shifts the ones after it.
  static const std::vector<std::string> names = {
      "arrow.counterclockwise", "arrow.down.circle", "arrow.left", "arrow.right", "arrow.triangle.2.circlepath",
      "arrow.triangle.branch", "arrow.up", "arrow.up.circle", "arrow.up.left.and.arrow.down.right", "arrow.up.right",
      "arrow.uturn.backward", "arrowtriangle.down.fill", "arrowtriangle.right.fill", "camera.viewfinder",
      "checklist", "checkmark", "checkmark.circle", "checkmark.circle.fill", "checkmark.square.fill",
      "chevron.down", "chevron.left", "chevron.left.forwardslash.chevron.right", "chevron.right", "chevron.up",
      "circle", "circle.dashed", "circle.fill", "circle.inset.filled", "circle.lefthalf.filled", "circle.slash",
      "clock.arrow.circlepath", "cursorarrow", "doc", "doc.badge.plus", "doc.on.doc", "doc.text", "doc.text.fill",
      "ellipsis", "ellipsis.circle", "exclamationmark", "exclamationmark.circle", "exclamationmark.circle.fill",
      "exclamationmark.triangle", "exclamationmark.triangle.fill", "eye", "folder", "folder.fill",
      "gearshape", "hand.raised.fill", "info.circle", "info.circle.fill", "ipad.and.iphone", "iphone", "key.fill",
      "line.3.horizontal.decrease.circle", "link", "list.bullet", "list.bullet.rectangle", "lock",
      "magnifyingglass", "mappin", "minus.circle", "note.text", "note.text.badge.plus", "pencil", "person.2",
      "photo", "photo.badge.plus", "play.fill", "plus", "plus.bubble", "plus.circle", "plus.circle.fill",
      "point.topleft.down.to.point.bottomright.curvepath", "questionmark.circle", "questionmark.circle.fill",
      "record.circle", "rectangle", "rectangle.3.group", "rectangle.dashed", "rectangle.on.rectangle",
      "rectangle.split.1x2", "rectangle.split.2x1", "rectangle.stack", "ruler", "server.rack", "sidebar.left",
      "sidebar.right", "sparkles", "square", "square.arrowtriangle.4.outward", "square.grid.2x2",
      "square.stack.3d.up", "stop.circle", "stop.circle.fill", "stop.fill", "tablecells", "testtube.2",
      "text.alignleft", "text.bubble", "text.bubble.fill", "trash", "trash.fill", "viewfinder", "wand.and.stars", "xmark",
      "xmark.circle", "xmark.circle.fill", "xmark.octagon.fill",
  };
  return names;
}

void DrawIcon(Painter& p, std::string_view name, Rect box, const IconStyle& style) {
  // Must live as long as items is used, since ResolveKept may return a pointer to it.
  std::vector<Item> scratch;
  const std::vector<Item>* resolved = ResolveKept(name, scratch);
  if (!resolved) {
    LogUnknownOnce(name);
    return;
  }
  const std::vector<Item>& items = *resolved;
  // The shorter side decides the scale and the spare length is split evenly. A 48 x 24 box gives
  // side 24 and k 1, with the icon starting 12 in from the left.
  const float side = std::min(box.w, box.h), k = side / 24;
  const float ox = box.x + (box.w - side) / 2, oy = box.y + (box.h - side) / 2;
  StrokeStyle stroke;
  // The width scales with the icon: step 3 is 1.75 units, so 3.5 in a 48-point box.
  stroke.width = IconStrokeWidth(style.weight) * k;
  stroke.cap = Cap::Round;
  stroke.join = Join::Round;
  StrokeStyle dashed = stroke;
  // Round caps would lengthen every dash by half the line width at both ends. At step 4, 2 units
  // wide, that would leave 0.1 of the 2.1-unit gap.
  dashed.cap = Cap::Butt;
  dashed.dashes = {2.6f * k, 2.1f * k};
  for (const Item& it : items) {
    // A fresh path per draw, because the resolved items may be shared by other draws and have to
    // stay in 24-unit coordinates.
    Path placed;
    for (const PathOp& op : it.path.ops()) {
      auto at = [&](int i) { return Point{ox + op.p[i].x * k, oy + op.p[i].y * k}; };
      switch (op.kind) {
        case PathOp::Move: placed.MoveTo(at(0)); break;
        case PathOp::Line: placed.LineTo(at(0)); break;
        case PathOp::Quad: placed.QuadTo(at(0), at(1)); break;
        case PathOp::Cubic: placed.CubicTo(at(0), at(1), at(2)); break;
        case PathOp::Close: placed.Close(); break;
      }
    }
    switch (it.mode) {
      case Mode::Stroke: p.StrokePath(placed, style.color, stroke); break;
      case Mode::Dashed: p.StrokePath(placed, style.color, dashed); break;
      case Mode::Fill: p.FillPath(placed, style.color); break;
      case Mode::InnerStroke: p.StrokePath(placed, style.inner, stroke); break;
      case Mode::InnerFill: p.FillPath(placed, style.inner); break;
    }
  }
}

Node& Icon(Ui& ui, Key key, std::string_view name, float size, const IconStyle& style) {
  Style s;
  s.width = size;
  s.height = size;
  s.shrink = 0;
  // The painter callback may run after this call has returned, so it owns a std::string copy of
  // the name and a copy of the style; a captured string_view could outlive its text.
  Node& n = ui.Custom(std::move(key), s, [name = std::string(name), style](Painter& p, const Rect& r) {
    DrawIcon(p, name, r, style);
  });
  n.a11y_hidden = true;
  return n;
}

}  // namespace tandrel::ui::fw
