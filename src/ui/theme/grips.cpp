// Divider grips and inline field looks.
#include "ui/theme/grips.h"

#include <cmath>
#include <memory>
#include <utility>

#include "ui/fw/painter.h"
#include "ui/theme/surfaces.h"
#include "ui/theme/tokens.h"

namespace tandrel::ui::theme {
namespace {

GripMove track(Divider& d, fw::Ui& ui, fw::Node& n, bool across, float x) {
  GripMove m;
  const fw::Interaction in = ui.Events(n);
  // The framework marks a drag only in frames with movement; a drag that
  // began goes on while the press is held, and ends with it.
  const bool dragged = in.dragging || (d.held && in.pressed);
  if (dragged && !d.held) {
    d.from = x;
    d.moved = 0;
    m.Began = true;
  }
  m.Canceled = in.press_cancelled;
  const bool dbl = d.double_pending;
  d.double_pending = false;
  // A press stays one gesture from its down to its up; a double click
  // anywhere in it stops the movement until release.
  d.reset = (in.pressed || dragged) && (d.reset || dbl);
  if (dragged && !d.reset) {
    float delta = across ? in.drag_delta.x : in.drag_delta.y;
    if (std::isfinite(delta)) d.moved += delta;
    float to = std::round(d.from + d.moved);
    if (std::isfinite(to)) {
      m.To = to;
      m.Moved = true;
    }
  }
  m.Ended = in.drag_ended || (d.held && !dragged);
  d.held = dragged;
  m.Reset = dbl;

  // The handle shows while dragging, or after resting kGripHoverMs.
  const double now = ui.FrameTime();
  if (in.hovered || dragged) {
    if (!d.hoverAt) d.hoverAt = now;
  } else {
    d.hoverAt.reset();
  }
  bool shown = dragged;
  if (!shown && d.hoverAt) {
    const double rested = now - *d.hoverAt;
    if (rested >= kGripHoverMs) shown = true;
    else ui.RebuildAfter(kGripHoverMs - rested);
  }
  if (shown) {
    const fw::Color accent = For(ui).Accent;
    n.paint = [accent, across](fw::Painter& p, const fw::Rect& r) {
      const float w = across ? 3 : 36, h = across ? 36 : 3;
      p.FillRect({r.x + (r.w - w) / 2, r.y + (r.h - h) / 2, w, h}, fw::Fill(accent), 1.5f);
    };
  }
  return m;
}

fw::Node& gripNode(Divider& d, fw::Ui& ui, fw::Style s, std::string_view label, fw::Cursor cursor) {
  fw::Node& n = ui.Box("grip", s);
  n.role = fw::Role::Separator;
  n.label = std::string(label);
  n.cursor = cursor;
  n.keep_focus_on_press = true;
  n.on_click = [] {};
  // The watcher runs between frames, when the caller's Divider may be gone
  // (a new layout drops them): it marks the grip's own storage, which this
  // build hands to the Divider.
  auto& second = ui.Value<std::shared_ptr<bool>>(n, "grip-double-press");
  if (!second) second = std::make_shared<bool>(false);
  if (std::exchange(*second, false)) d.double_pending = true;
  n.watch_pointer = [second](const fw::PointerEvent& e) {
    if (e.kind == fw::PointerEvent::Down && e.button == 1 && e.clicks >= 2) *second = true;
  };
  return n;
}

}  // namespace

std::pair<fw::Node*, GripMove> Grip(Divider& d, fw::Ui& ui, std::string_view label, float x) {
  fw::Style s;
  s.absolute = true;
  s.top = s.bottom = 0;
  s.left = x;
  s.width = 8;
  fw::Node& n = gripNode(d, ui, s, label, fw::Cursor::ResizeHorizontal);
  return {&n, track(d, ui, n, true, x)};
}

std::pair<fw::Node*, GripMove> SplitGrip(Divider& d, fw::Ui& ui, bool across, std::string_view label, float x) {
  fw::Style s;
  s.shrink = 0;
  if (across) s.width = 8;
  else s.height = 8;
  fw::Node& n = gripNode(d, ui, s, label, across ? fw::Cursor::ResizeHorizontal : fw::Cursor::ResizeVertical);
  return {&n, track(d, ui, n, across, x)};
}

fw::Node& FieldFace(fw::Ui& ui, fw::Node& n, bool editing, bool ring) {
  const Tokens& t = For(ui);
  n.style.padding = fw::Edges(3, 7);
  n.style.margin = fw::Edges(0, -7);
  n.style.radius = 6;
  if (editing) {
    n.style.background = t.Well;
    if (ring) n.style.shadows.push_back({0, 0, 0, 1, t.Accent});
  } else {
    n.style.align_items = fw::Align::Start;
    n.style.justify = fw::Justify::Start;
    HoverTint(ui, n, false);
  }
  return n;
}

fw::Node& FieldWords(fw::Ui& ui, std::string_view text, float size, fw::Color ink) {
  fw::TextStyle ts;
  ts.size = size;
  ts.line_height = 1.5f;
  ts.color = text.empty() ? For(ui).TextFaint : ink;
  return ui.Text("words", text.empty() ? std::string_view("Add") : text, ts);
}

}  // namespace tandrel::ui::theme
