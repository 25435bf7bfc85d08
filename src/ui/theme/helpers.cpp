// Click, focus and measuring holders, and the paw logo.
#include "ui/theme/helpers.h"

#include <array>
#include <cmath>
#include <numbers>

namespace tandrel::ui::theme {

// Hands a release noted since the last build over to this one. An Up sets released, the next begin
// turns it into fresh for that build alone, and the begin after that clears it.
void ClickGuard::begin(const fw::Ui& ui) {
  fresh = released;
  released = false;
  now_ = ui.FrameTime();
}

void ClickGuard::note(const fw::PointerEvent& e) {
  if (e.button != 1) return;
  if (e.kind == fw::PointerEvent::Down) {
    // The host counts clicks by time and place alone; a key pressed since
    // the last press makes this one a first click.
    presses = keyed_ ? 1 : e.clicks;
    keyed_ = false;
    at = now_;
    first = presses < 2;
  } else if (e.kind == fw::PointerEvent::Up && first) {
    first = false;
    released = true;
  }
}

void ClickGuard::note(const fw::KeyEvent& e) {
  if (e.down && !e.key.empty()) {
    // With presses at 0, a click made from the keyboard passes the test in Clicked.
    presses = 0;
    keyed_ = true;
  }
}

fw::Node& ClickGuard::Watch(fw::Ui& ui, fw::Node& element) {
  // Keeps a watcher the element already had and calls it after the guard. Both handlers hold this,
  // so the guard must outlive them.
  auto chained = element.watch_pointer;
  element.watch_pointer = [this, chained](const fw::PointerEvent& e) {
    note(e);
    if (chained) chained(e);
  };
  ui.FilterKeys([this](const fw::KeyEvent& e) {
    note(e);
    // Lets the key go on to its usual receiver.
    return false;
  });
  return element;
}

// A click counts if a first press was just released, if it was not part of a multiple click, or if
// over 1500 ms have passed since the noted press. With presses 2 and at 1000, a click at 1200 is
// refused and one at 2600 passes.
bool ClickGuard::Clicked(const fw::Ui& ui, const fw::Node& element) const {
  if (!ui.Events(element).clicked) return false;
  return fresh || presses <= 1 || ui.FrameTime() - at > 1500;
}

namespace {
bool focusWithin(const fw::Ui& ui, fw::FocusHandle h) {
  fw::Node probe;  // FocusWithin walks the focused element's ancestors by id
  probe.id = h.id;
  return h && ui.FocusWithin(probe);
}
}  // namespace

// Call before the fields are built. It must look at the fields noted last time before clearing
// them, as those that hold focus now are what Gone compares with.
void FocusHandoff::Begin(const fw::Ui& ui, const fw::Node& group) {
  had.clear();
  for (const auto& [key, _] : noted)
    if (focusWithin(ui, handles[key])) had[key] = true;
  noted.clear();
  inside = ui.FocusWithin(group);
}

fw::Node& FocusHandoff::Note(const std::string& key, fw::Node& element) {
  noted[key] = true;
  handles[key] = fw::FocusHandle{element.id};
  return element;
}

// Call after the fields are noted. If "name" had focus and this build noted only "email", the
// answer is true, and Hand can move focus to "email".
bool FocusHandoff::Gone(const fw::Ui& ui) const {
  if (!inside) return false;
  for (const auto& [key, _] : noted)
    if (focusWithin(ui, handles.at(key))) return false;
  for (const auto& [key, _] : had)
    if (!noted.contains(key)) return true;
  return false;
}

void FocusHandoff::Hand(fw::Ui& ui, const std::string& key) {
  auto it = handles.find(key);
  // A key that was not noted before leaves the focus where it is.
  if (it != handles.end()) ui.Focus(it->second);
}

// The layout is where this framework learns an element's painted size, so
// the last frame's bounds stand for the last paint.
float Measured::Follow(fw::Ui& ui, fw::Node& element) { return FollowSize(ui, element).w; }

// Another build is asked for only while the size is unknown or has changed. If 200 is stored and
// 240 was laid out, it returns 240 and asks once more; an equal size then ends the requests.
fw::Size Measured::FollowSize(fw::Ui& ui, fw::Node& element) {
  std::optional<fw::Rect> b = ui.Bounds(element);
  if (!b) {
    ui.RebuildAfter(0);  // the first layout is yet to come
    return {width, height};
  }
  if (b->w != width || b->h != height || std::isnan(width) || std::isnan(height)) {
    width = b->w;
    height = b->h;
    ui.RebuildAfter(0);
  }
  return {width, height};
}

// Scales by width alone: for w 280 the scale is 0.5, and the first toe's centre (79, 248) lands at
// (39.5, 124) from the corner.
fw::Path PawPath(float x, float y, float w) {
  struct Toe {
    float cx, cy, rx, ry, degrees;
  };
  constexpr std::array<Toe, 4> toes = {{{79, 248, 67, 96, -17}, {194, 116, 70, 105, -6},
                                        {366, 116, 70, 105, 6}, {481, 248, 67, 96, 17}}};
  const float s = w / 560;
  fw::Path p;
  for (const Toe& toe : toes) {
    const double a = toe.degrees * std::numbers::pi / 180;
    // Traces the tilted ellipse as 48 straight pieces; Close draws the last one.
    for (int i = 0; i < 48; ++i) {
      const double t = i * 2 * std::numbers::pi / 48;
      fw::Point pt{static_cast<float>((std::cos(t) * toe.rx * std::cos(a) - std::sin(t) * toe.ry * std::sin(a) + toe.cx) * s + x),
                   static_cast<float>((std::cos(t) * toe.rx * std::sin(a) + std::sin(t) * toe.ry * std::cos(a) + toe.cy) * s + y)};
      if (i == 0) p.MoveTo(pt);
      else p.LineTo(pt);
    }
    p.Close();
  }
  auto at = [&](float px, float py) { return fw::Point{px * s + x, py * s + y}; };
  constexpr std::array<std::array<float, 6>, 8> curves = {{{330, 230, 362, 262, 384, 300},
                                                           {410, 345, 477, 370, 477, 455},
                                                           {477, 512, 440, 546, 395, 546},
                                                           {350, 546, 325, 522, 280, 522},
                                                           {235, 522, 210, 546, 165, 546},
                                                           {120, 546, 83, 512, 83, 455},
                                                           {83, 370, 150, 345, 176, 300},
                                                           {198, 262, 230, 230, 280, 230}}};
  p.MoveTo(at(280, 230));
  // Each curve starts where the one before ended, and the last returns to (280, 230), so the order
  // of the rows matters.
  for (const auto& c : curves) p.CubicTo(at(c[0], c[1]), at(c[2], c[3]), at(c[4], c[5]));
  p.Close();
  return p;
}

const fw::Gradient& MarkGradient() {
  static const fw::Gradient g{137.39f,
                              {{0, fw::Color::Rgb(0xFF6FA8)},
                               {0.36f, fw::Color::Rgb(0xFFA53A)},
                               {0.7f, fw::Color::Rgb(0xA558F6)},
                               {1, fw::Color::Rgb(0x5766FF)}}};
  return g;
}

fw::Node& Mark(fw::Ui& ui, fw::Key key, float size) {
  fw::Style s;
  s.width = s.height = size;
  s.shrink = 0;
  fw::Node& n = ui.Custom(std::move(key), s, [](fw::Painter& p, const fw::Rect& r) {
    // The gradient spans a square of the width, matching a path that ignores the height.
    p.FillPath(PawPath(r.x, r.y, r.w), fw::Fill::Of(MarkGradient(), {r.x, r.y, r.w, r.w}));
  });
  n.a11y_hidden = true;
  return n;
}

}  // namespace tandrel::ui::theme
