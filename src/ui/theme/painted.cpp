/*
 * Draws the shapes and small widgets that plain boxes cannot: dashed outlines, scroll-edge fades,
 * pies, progress rings, rolling numbers and faces. The geometry is worked out by functions that
 * return paths, stops or strengths, the Paint functions send it to a painter, and the node
 * builders wrap those in elements whose callbacks run later, at painting. State that must last
 * between builds, such as a number's roll or a scroll position, is kept on the element through
 * ui.Value. Fractions and lengths are tested so that zero, negative or NaN input draws less
 * instead of failing.
 */
#include "ui/theme/painted.h"

#include <algorithm>
#include <cmath>

#include "text/unicode.h"
#include "ui/fw/controls/text_buffer.h"
#include "ui/theme/kit.h"
#include "ui/theme/tokens.h"

namespace tandrel::ui::theme {
namespace {

constexpr float kArc = 0.5522848f;  // cubic control distance of a quarter circle
// The space between dashes, and also between an edge's end and its first or last dash.
constexpr float kGap = 4;

fw::Point P(float x, float y) { return {x, y}; }

}  // namespace

// Fits whole dashes to one edge, with dash and gap together close to 9. For length 100, 92 remain
// between the end gaps, n is round(96 / 9) = 11 and each dash is (92 - 40) / 11, about 4.73, so
// the last one ends at 96.
std::vector<Dash> EdgeDashes(float length) {
  std::vector<Dash> out;
  float e = length - 2 * kGap;
  // An edge shorter than 10 gets no dashes. Written as a negation so that NaN leaves here too.
  if (!(e >= 2)) return out;
  int n = std::max(1, static_cast<int>(std::round((e + kGap) / 9)));
  float dash = (e - kGap * (n - 1)) / n;
  if (dash < 1.5f) {
    out.push_back({kGap, e});
    return out;
  }
  for (int i = 0; i < n; ++i) out.push_back({kGap + i * (dash + kGap), dash});
  return out;
}

// Builds four solid corner arcs and four dashed edges as separate pieces, so the dashes sit evenly
// on each edge whatever the radius. Returns an empty path when the line is not thinner than both
// sides.
fw::Path DashedOutlinePath(float x, float y, float w, float h, float radius, float lw) {
  fw::Path path;
  if (!(lw > 0) || !(lw < w) || !(lw < h)) return path;
  // Moved in by half the line width, because a stroke spreads to both sides of its path and would
  // otherwise leave the box.
  float x0 = x + lw / 2, y0 = y + lw / 2, x1 = x + w - lw / 2, y1 = y + h - lw / 2;
  float iw = x1 - x0, ih = y1 - y0;
  // Two corners share each side, so the radius may take at most half the shorter one.
  float r = std::max(0.0f, std::min({radius, iw / 2, ih / 2}));
  if (r > 0.5f) {
    float k = kArc * r;
    // Top left, top right, bottom right, bottom left, each on its own.
    path.MoveTo(P(x0, y0 + r)).CubicTo(P(x0, y0 + r - k), P(x0 + r - k, y0), P(x0 + r, y0));
    path.MoveTo(P(x1 - r, y0)).CubicTo(P(x1 - r + k, y0), P(x1, y0 + r - k), P(x1, y0 + r));
    path.MoveTo(P(x1, y1 - r)).CubicTo(P(x1, y1 - r + k), P(x1 - r + k, y1), P(x1 - r, y1));
    path.MoveTo(P(x0 + r, y1)).CubicTo(P(x0 + r - k, y1), P(x0, y1 - r + k), P(x0, y1 - r));
  } else {
    r = 0;
  }
  // Walks one edge from a start point along a unit direction. The four calls run clockwise, each
  // starting where a corner arc ends, and the end gaps from EdgeDashes keep the arcs apart from
  // the dashes.
  auto edge = [&](fw::Point from, float dx, float dy, float length) {
    for (const Dash& d : EdgeDashes(length)) {
      path.MoveTo(P(from.x + dx * d.start, from.y + dy * d.start));
      path.LineTo(P(from.x + dx * (d.start + d.length), from.y + dy * (d.start + d.length)));
    }
  };
  edge(P(x0 + r, y0), 1, 0, iw - 2 * r);
  edge(P(x1, y0 + r), 0, 1, ih - 2 * r);
  edge(P(x1 - r, y1), -1, 0, iw - 2 * r);
  edge(P(x0, y1 - r), 0, -1, ih - 2 * r);
  return path;
}

void DashedOutline(fw::Painter& p, float x, float y, float w, float h, float radius, float lw, Color color) {
  fw::Path path = DashedOutlinePath(x, y, w, h, radius, lw);
  if (path.empty()) return;
  fw::StrokeStyle s;
  s.width = lw;
  // Round caps add half the line width at both ends of a dash, so with a line of 1 the visible gap
  // is 3, not 4.
  s.cap = fw::Cap::Round;
  s.join = fw::Join::Round;
  p.StrokePath(path, color, s);
}

// Samples a soft curve from full strength at 0 to nothing at 1.
std::vector<fw::GradientStop> EdgeFadeStops(float strength, Color color) {
  static constexpr float kAt[] = {0, 0.25f, 0.55f, 0.82f, 1};
  static constexpr float kFactor[] = {1, 0.72f, 0.34f, 0.08f, 0};
  std::vector<fw::GradientStop> stops;
  for (int i = 0; i < 5; ++i) {
    Color c = color;
    // Rounds alpha to a whole step of 255. With strength 1 and a colour alpha of 0.5, the second
    // stop is 0.72 * 0.5 * 255 = 91.8, stored as 92 / 255.
    double byte = std::floor(kFactor[i] * strength * color.a * 255 + 0.5);
    c.a = static_cast<float>(std::clamp(byte, 0.0, 255.0) / 255.0);
    stops.push_back({kAt[i], c});
  }
  return stops;
}

void PaintEdgeFade(fw::Painter& p, float x, float y, float w, float h, float top, float bottom, float top_strength,
                   float bottom_strength, Color color) {
  // Neither band may pass the middle, so they never overlap: in a view 30 high, a band of 20 is
  // cut to 15.
  top = std::min(top, h / 2);
  bottom = std::min(bottom, h / 2);
  if (top > 0 && top_strength > 0.01f) {
    fw::Rect band{x, y, w, top};
    p.FillRect(band, fw::Fill::Of({180, EdgeFadeStops(std::min(top_strength, 1.0f), color)}, band));
  }
  if (bottom > 0 && bottom_strength > 0.01f) {
    // Angle 0 here, against 180 for the top, turns the gradient round so that its strongest stop
    // lies on the outer edge in both bands.
    fw::Rect band{x, y + h - bottom, w, bottom};
    p.FillRect(band, fw::Fill::Of({0, EdgeFadeStops(std::min(bottom_strength, 1.0f), color)}, band));
  }
}

// Turns the distance hidden beyond each edge into a strength that grows as content scrolls away.
// With 10 hidden and a band of 40 it is 0.25, and from 40 on it is 1. Half a point or less counts
// as being at the end.
std::pair<float, float> ScrollFadeStrengths(float offset, float max_offset, float top, float bottom) {
  auto strength = [](float hidden, float band) {
    if (!(band > 0) || !(hidden > 0.5f)) return 0.0f;
    return std::min(1.0f, hidden / band);
  };
  return {strength(offset, top), strength(max_offset - offset, bottom)};
}

fw::Node& ScrollFade(fw::Ui& ui, fw::Key key, fw::ScrollState* state, const fw::Style& style, float top,
                     float bottom, Color color, const fw::Ui::Children& children) {
  // The framework paints an element before its children, so the fade is a
  // sibling over the view inside a box that takes the view's place.
  fw::Style outer;
  // The outer box takes over everything that decides the view's place among its siblings; the rest
  // of the style stays with the scroll view.
  outer.grow = style.grow;
  outer.shrink = style.shrink;
  outer.basis = style.basis;
  outer.width = style.width;
  outer.height = style.height;
  outer.min_width = style.min_width;
  outer.min_height = style.min_height;
  outer.max_width = style.max_width;
  outer.max_height = style.max_height;
  outer.margin = style.margin;
  outer.align_self = style.align_self;
  fw::Style inner = style;
  // The outer box already applies the margin, so keeping it here would count it twice. The fixed
  // size is cleared too, and the view grows to fill the box.
  inner.margin = {};
  inner.grow = 1;
  inner.width = inner.height = std::nullopt;
  return ui.Box(key, outer, [&] {
    fw::ScrollState* st = state;
    if (!st) {
      // With no state from the caller, one is made on first use and kept on this box, so the
      // scroll position survives rebuilding.
      auto& own = ui.Value<std::shared_ptr<fw::ScrollState>>(ui.Parent(), "theme-scroll-fade");
      if (!own) own = std::make_shared<fw::ScrollState>();
      st = own.get();
    }
    fw::ScrollView(ui, "scroll", st, inner, children);
    // Read after the scroll view is built, from the same state the view was given.
    auto [ts, bs] = ScrollFadeStrengths(st->Offset().y, st->MaxOffset().y, top, bottom);
    fw::Style over;
    over.absolute = true;
    over.left = over.top = over.right = over.bottom = 0;
    // Captures by value because the callback runs at painting, after this function has returned.
    fw::Node& fade = ui.Custom("scroll-fade", over, [=](fw::Painter& p, const fw::Rect& r) {
      if (ts > 0 || bs > 0) PaintEdgeFade(p, r.x, r.y, r.w, r.h, top, bottom, ts, bs, color);
    });
    // The fade covers the whole view, so without this it would take the pointer input meant for
    // the content below.
    fade.PassThrough();
    fade.a11y_hidden = true;
  });
}

// Starts at the top and runs clockwise, since y grows downwards. Trimmed keeps the first part of a
// path, so pies and rings fill from twelve o'clock.
fw::Path& CircleFromTop(fw::Path& path, float cx, float cy, float r) {
  float k = kArc * r;
  path.MoveTo(P(cx, cy - r));
  path.CubicTo(P(cx + k, cy - r), P(cx + r, cy - k), P(cx + r, cy));
  path.CubicTo(P(cx + r, cy + k), P(cx + k, cy + r), P(cx, cy + r));
  path.CubicTo(P(cx - k, cy + r), P(cx - r, cy + k), P(cx - r, cy));
  path.CubicTo(P(cx - r, cy - k), P(cx - k, cy - r), P(cx, cy - r));
  return path;
}

// In a box 12 wide, the ring has radius 4.85 and reaches 5.5 from the centre, and the filled part
// has radius 3. That leaves 1.2 clear between them.
void PaintPie(fw::Painter& p, const fw::Rect& box, double fraction, Color color) {
  fw::Point c = box.Center();
  float w = box.w / 2;
  float r = w - 1.15f;
  fw::Path ring;
  CircleFromTop(ring, c.x, c.y, r);
  fw::StrokeStyle s;
  s.width = 1.3f;
  p.StrokePath(ring, color, s);
  float r2 = r - 1.85f;
  if (!(fraction > 0) || r2 <= 0) return;  // NaN and 0 or less: the ring alone
  if (fraction >= 1) {
    fw::Path disc;
    disc.AddEllipse({c.x - r2, c.y - r2, 2 * r2, 2 * r2});
    p.FillPath(disc, color);
    return;
  }
  // A stroke as wide as r2 along a circle of radius r2 / 2 covers everything from the centre out
  // to r2. Trimming that circle to the fraction therefore paints a wedge.
  fw::Path half;
  CircleFromTop(half, c.x, c.y, r2 / 2);
  fw::StrokeStyle wedge;
  wedge.width = r2;
  wedge.cap = fw::Cap::Round;
  p.StrokePath(half.Trimmed(static_cast<float>(fraction)), color, wedge);
}

void PaintProgressRing(fw::Painter& p, const fw::Rect& box, float lw, double fraction, Color track, Color progress) {
  fw::Point c = box.Center();
  // Keeps the stroke's outer edge half a point inside the box: size 16 with a line of 2 gives
  // radius 6.5 and an outer edge at 7.5.
  float r = std::min(box.w, box.h) / 2 - lw / 2 - 0.5f;
  if (!(r > 0)) return;
  fw::Path circle;
  CircleFromTop(circle, c.x, c.y, r);
  fw::StrokeStyle s;
  s.width = lw;
  p.StrokePath(circle, track, s);
  // At 1 or more the ring closes, with a faint disc and a check. At 0, below it or NaN neither
  // branch runs, and the track stands alone.
  if (fraction >= 1) {
    fw::Path disc;
    disc.AddEllipse({c.x - r, c.y - r, 2 * r, 2 * r});
    p.FillPath(disc, ScaleAlpha(progress, 0.14));
    p.StrokePath(circle, progress, s);
    // The check's points are multiples of b, so it scales with the ring and stays inside it.
    float b = 0.55f * r;
    fw::Path check;
    check.MoveTo(P(c.x - 0.75f * b, c.y + 0.05f * b))
        .LineTo(P(c.x - 0.18f * b, c.y + 0.62f * b))
        .LineTo(P(c.x + 0.82f * b, c.y - 0.52f * b));
    fw::StrokeStyle cs;
    cs.width = std::max(1.2f, 0.9f * lw);
    cs.cap = fw::Cap::Round;
    cs.join = fw::Join::Round;
    p.StrokePath(check, progress, cs);
  } else if (fraction > 0) {
    fw::StrokeStyle ps = s;
    ps.cap = fw::Cap::Round;
    p.StrokePath(circle.Trimmed(static_cast<float>(fraction)), progress, ps);
  }
}

fw::Node& Pie(fw::Ui& ui, double fraction, Color color) {
  fw::Style s;
  s.width = s.height = 12;
  s.shrink = 0;
  fw::Node& n = ui.Custom("pie", s, [fraction, color](fw::Painter& p, const fw::Rect& box) {
    PaintPie(p, box, fraction, color);
  });
  n.a11y_hidden = true;
  return n;
}

fw::Node& ProgressRing(fw::Ui& ui, float size, float line_width, double fraction, Color track, Color progress) {
  fw::Style s;
  s.width = s.height = size;
  s.shrink = 0;
  fw::Node& n = ui.Custom("progress-ring", s, [=](fw::Painter& p, const fw::Rect& box) {
    PaintProgressRing(p, box, line_width, fraction, track, progress);
  });
  n.a11y_hidden = true;
  return n;
}

namespace {

// Tabular figures have equal widths, so a number does not jitter as its digits change. A size of 0
// or less means 13, and a weight of 0 keeps the framework's own.
fw::TextStyle NumberStyle(int weight, float size, Color color) {
  fw::TextStyle ts;
  ts.size = size > 0 ? size : 13;
  if (weight > 0) ts.weight = weight;
  ts.tabular = true;
  ts.color = color;
  ts.wrap = false;
  ts.max_lines = 1;
  return ts;
}

fw::Style NumberBox() {
  fw::Style box;
  box.shrink = 0;
  // Rolling digits move beyond the box's top and bottom and must be cut there.
  box.clip = true;
  box.align_items = fw::Align::Center;
  box.justify = fw::Justify::Center;
  return box;
}

}  // namespace

fw::Node& RollingNumber(fw::Ui& ui, std::string_view text, int weight, float size, Color color) {
  int64_t v = 0;
  bool negative = !text.empty() && text[0] == '-';
  std::string_view digits = negative ? text.substr(1) : text;
  // At most 18 digits are read, which cannot overflow an int64_t. Longer text, or text such as
  // "1,204", is drawn as it stands without rolling.
  bool number = !digits.empty() && digits.size() <= 18 &&
                std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; });
  if (number) {
    for (char c : digits) v = v * 10 + (c - '0');
    return RollingNumber(ui, negative ? -v : v, weight, size, color);
  }
  fw::TextStyle ts = NumberStyle(weight, size, color);
  return ui.Box("rolling-number", NumberBox(), [&] { ui.Text("cur", text, ts); });
}

fw::Node& RollingNumber(fw::Ui& ui, int64_t value, int weight, float size, Color color) {
  fw::TextStyle ts = NumberStyle(weight, size, color);
  return ui.Box("rolling-number", NumberBox(), [&] {
    fw::Node& self = ui.Parent();
    double now = ui.FrameTime();
    rollingState& st = ui.Value<rollingState>(self, "theme-roll-state");
    // A number seen for the first time is its own previous value, changed a full roll ago, so it
    // appears without rolling.
    if (!st.init) st = {true, value, value, 1, now - kRollMs};
    // A change during a roll starts a new one from the value last aimed at. The direction is 1
    // when the value rises.
    if (value != st.cur) {
      st.dir = value > st.cur ? 1 : -1;
      st.prev = st.cur;
      st.cur = value;
      st.changed_at = now;
    }
    std::string cur = std::to_string(st.cur);
    fw::Size m = fw::TextSystem::ForThread().Layout(cur, ts, -1)->Metrics().size;
    float h = m.h > 0 ? m.h : 1.3f * ts.size;
    float w = ui.Spring(self, "theme-roll-w", std::ceil(m.w), kRollMs);
    double t = 1;
    // Making both values equal fails the test below, so the new number is shown at once.
    if (ui.ReduceMotion()) {
      st.prev = st.cur;
    } else {
      // Eased from the change towards 1 over the roll's time.
      double x = std::clamp((now - st.changed_at) / kRollMs, 0.0, 1.0);
      // A cubic ease-out: halfway through the time, t is already 0.875.
      t = 1 - (1 - x) * (1 - x) * (1 - x);
    }
    // Stops once the rest is too small to see; with this easing, t reaches 0.995 after about 83%
    // of the time.
    if (st.prev != st.cur && t < 0.995) {
      // Asks for further frames; without it the roll would stop between two numbers until
      // something else caused a rebuild.
      ui.KeepAnimating();
      // Both texts below are absolute and give the box no size, so it is set by hand.
      self.style.width = w;
      self.style.height = h;
      float dy = 0.85f * h;
      fw::Style out;
      out.absolute = true;
      out.left = 0;
      // On a rise with h = 20, dy is 17. At t = 0.5 the old number is 8.5 above its place and the
      // new one 8.5 below, both moving up; a fall reverses this.
      out.top = static_cast<float>(-st.dir * dy * t);
      out.opacity = static_cast<float>(std::max(0.0, 1 - t));
      ui.Text("prev", std::to_string(st.prev), ts, out).a11y_hidden = true;
      fw::Style in = out;
      in.top = static_cast<float>(st.dir * dy * (1 - t));
      in.opacity = static_cast<float>(std::min(1.0, t));
      ui.Text("cur", cur, ts, in);
      return;
    }
    st.prev = st.cur;
    ui.Text("cur", cur, ts);
  });
}

// Takes the initials of the first two words that have a letter: "north-west team" gives "NT",
// since a hyphen does not end a word, and "4ever" gives "E". With no letters at all the result is
// "?".
std::string Initials(std::string_view name) {
  std::u32string chars = fw::DecodeUtf8(name), out;
  // A word's initial is its first letter; a word without one (an emoji, a
  // dash) gives none.
  bool taken = false;
  for (char32_t r : chars) {
    if (text::IsSpace(r)) {
      taken = false;
    } else if (!taken && text::IsLetter(r)) {
      taken = true;
      out += text::ToUpper(r);
      if (out.size() == 2) break;
    }
  }
  return out.empty() ? "?" : fw::EncodeUtf8(out);
}

fw::Node& face(fw::Ui& ui, std::string_view name, std::string_view label, bool owner, bool followed, Color person) {
  const Tokens& t = For(ui);
  fw::Style disc;
  disc.width = disc.height = 20;
  disc.radius = 10;
  disc.background = person;
  disc.shrink = 0;
  disc.align_items = fw::Align::Center;
  disc.justify = fw::Justify::Center;
  std::string initials = Initials(name);
  fw::Node& n = ui.Box("face", disc, [&] {
    fw::TextStyle ts;
    // Counts characters, not bytes, because a single accented letter takes two bytes in UTF-8 and
    // would otherwise get the smaller size.
    ts.size = fw::DecodeUtf8(initials).size() == 1 ? 11 : 9;
    ts.weight = 600;
    ts.color = t.PinText;
    ts.wrap = false;
    ts.max_lines = 1;
    ui.Text("initials", initials, ts).a11y_hidden = true;
    // Neither ring box has a background, so the disc and initials stay visible through them. The
    // inner one, in the ground colour, separates the ring from the disc.
    if (followed) {
      fw::Style ring;
      ring.absolute = true;
      ring.left = ring.top = -1;
      ring.width = ring.height = 22;
      ring.radius = 11;
      ring.border_width = 2;
      ring.border_color = person;
      ui.Box("followed-ring", ring, [&] {
        fw::Style gap;
        gap.absolute = true;
        gap.left = gap.top = 1;
        gap.width = gap.height = 18;
        gap.radius = 9;
        gap.border_width = 1;
        gap.border_color = t.Ground;
        ui.Box("followed-gap", gap).a11y_hidden = true;
      }).a11y_hidden = true;
    }
    if (owner) {
      fw::Style mark;
      mark.absolute = true;
      // From 12 with a width of 11, the mark reaches 3 past the disc's lower right.
      mark.left = mark.top = 12;
      mark.width = mark.height = 11;
      mark.radius = 5;
      mark.background = t.Panel;
      mark.border_width = 0.5f;
      mark.border_color = person;
      mark.align_items = fw::Align::Center;
      mark.justify = fw::Justify::Center;
      ui.Box("key-mark", mark, [&] { Icon(ui, "key.fill", 6, t.Text); }).a11y_hidden = true;
    }
  });
  // The disc speaks for the whole face, since the initials, rings and key mark are hidden from
  // accessibility.
  n.Label(std::string(label));
  return n;
}

fw::Node& Face(fw::Ui& ui, std::string_view name, Color person) { return face(ui, name, name, false, false, person); }

fw::Node& OwnerFace(fw::Ui& ui, std::string_view name, Color person) {
  return face(ui, name, std::string(name) + ", owner", true, false, person);
}

fw::Node& FollowedFace(fw::Ui& ui, std::string_view name, bool owner, Color person) {
  return face(ui, name, owner ? std::string(name) + ", owner" : std::string(name), owner, true, person);
}

}  // namespace tandrel::ui::theme
