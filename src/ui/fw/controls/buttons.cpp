#include "ui/fw/controls/buttons.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <numbers>
#include <utility>

#include "base/format.h"
#include "ui/fw/controls/look.h"
#include "ui/fw/painter.h"

namespace tandrel::ui::fw {
namespace {

Color Mix(Color a, Color b, float t) {
  return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t, a.a + (b.a - a.a) * t};
}

}  // namespace

ButtonState BareButton(Ui& ui, Key key, const Style& style, const ButtonOptions& options,
                       const Ui::Children& children) {
  // A control keeps the height it was given: a column short of room crushes
  // its shrinking children, and a crushed button is a sliver of a face.
  Node& n = ui.Box(std::move(key), style, children);
  if (n.style.height && !n.style.min_height) n.style.min_height = n.style.height;
  n.role = Role::Button;
  n.label = options.label;
  n.tooltip = options.tooltip;
  n.description = options.tooltip;
  n.focusable = !options.disabled;
  n.keep_focus_on_press = options.keep_focus;
  n.cursor = options.disabled ? Cursor::Default : Cursor::Pointer;
  // Space and Return click it while it has focus (the tree's keys, as for
  // every button), reported in the next frame as a pointer click is.
  if (options.disabled) {
    n.Disable(options.disabled_reason);
    if (!options.undimmed) n.style.opacity *= 0.5f;
  } else {
    n.on_click = [f = options.on_click] {
      if (f) f();
    };
  }
  const Interaction ev = ui.Events(n);
  return {n, ev.clicked, ev.hovered, ev.pressed, ui.Focused(n)};
}

Node& Spinner(Ui& ui, Key key, float size, std::optional<Color> color) {
  Style s;
  s.width = size;
  s.height = size;
  s.shrink = 0;
  const Color ink = color.value_or(LookOf(ui).muted);
  // One turn every 900 ms, from the frame's time.
  const float turn = static_cast<float>(std::fmod(ui.FrameTime(), 900.0) / 900.0);
  ui.KeepAnimating();
  Node& n = ui.Custom(std::move(key), s, [ink, turn](Painter& p, const Rect& r) {
    const float stroke = std::max(1.5f, r.w / 9);
    const float radius = std::min(r.w, r.h) / 2 - stroke / 2;
    const Point c = r.Center();
    Path arc;
    const int steps = 24;
    const float from = turn * 2 * std::numbers::pi_v<float>;
    for (int i = 0; i <= steps; ++i) {
      const float a = from + 1.5f * std::numbers::pi_v<float> * static_cast<float>(i) / steps;
      const Point q{c.x + radius * std::cos(a), c.y + radius * std::sin(a)};
      if (i == 0) arc.MoveTo(q);
      else arc.LineTo(q);
    }
    StrokeStyle st;
    st.width = stroke;
    st.cap = Cap::Round;
    st.join = Join::Round;
    p.StrokePath(arc, ink, st);
  });
  n.label = "Loading";
  return n;
}

ButtonState Switch(Ui& ui, Key key, bool& on, const SwitchOptions& options) {
  const ControlLook& look = LookOf(ui);
  const bool value = on;
  Style s;
  s.width = 30;
  s.height = 20;
  s.shrink = 0;
  s.radius = 10;
  ButtonOptions b;
  b.label = options.label;
  b.disabled = options.disabled;
  b.disabled_reason = options.disabled_reason;
  float t = 0;
  ButtonState out = BareButton(ui, std::move(key), s, b, [&] {
    Node& self = ui.Parent();
    t = ui.Spring(self, "fw-switch", value ? 1.0f : 0.0f, 150);
    self.style.background = Mix(look.track, look.accent, t);
    Style knob;
    knob.absolute = true;
    knob.left = 2 + 10 * t;
    knob.top = 2;
    knob.width = 16;
    knob.height = 16;
    knob.radius = 8;
    knob.background = look.knob;
    knob.shadows = {Shadow{0, 1, 2, 0, Color::Rgb(0x000000, 0.25f)}};
    ui.Box("knob", knob).PassThrough();
  });
  out.node.role = Role::Toggle;
  out.node.checked = value;
  // Flipped here, in the build that sees the click, never by a handler
  // holding the caller's flag: the frame that built it may be gone by then.
  if (out.clicked && !options.disabled) {
    on = !on;
    out.node.checked = on;
    if (options.on_change) options.on_change(on);
  }
  return out;
}

Node& Segmented(Ui& ui, Key key, int& selected, const std::vector<Segment>& segments,
                const SegmentedOptions& options) {
  const ControlLook& look = LookOf(ui);
  const std::string base = key.text();
  const int chosen = selected;
  int picked = -1;
  Style row;
  row.axis = Axis::Row;
  row.padding = Edges(2);
  row.Gap(2);
  row.radius = look.radius + 1;
  row.background = look.segment_fill;
  row.align_items = Align::Center;
  Node& n = ui.Row(std::move(key), row, [&] {
    for (int i = 0; i < static_cast<int>(segments.size()); ++i) {
      const Segment& seg = segments[i];
      Style s;
      s.padding = Edges(3, 10);
      s.radius = look.radius - 1;
      s.align_items = Align::Center;
      if (i == chosen) {
        s.background = look.segment_on;
        s.shadows = {Shadow{0, 1, 2, 0, Color::Rgb(0x000000, 0.15f)}};
      }
      ButtonOptions b;
      b.label = seg.label;
      b.disabled = seg.disabled;
      b.disabled_reason = seg.disabled_reason;
      ButtonState st = BareButton(ui, base::Sprintf("%s-%d", base, i), s, b, [&] {
        TextStyle t;
        t.color = look.text;
        t.weight = i == chosen ? 600 : 400;
        t.size = 12;
        t.wrap = false;
        ui.Text({}, seg.label, t).a11y_hidden = true;
      });
      st.node.selected = i == chosen;
      if (st.clicked && !seg.disabled) picked = i;
    }
  });
  n.role = Role::Group;
  n.label = options.label;
  std::vector<bool> enabled;
  for (const Segment& s : segments) enabled.push_back(!s.disabled);
  if (const int by_key = SegmentKeys(ui, n, chosen, std::move(enabled)); by_key >= 0) picked = by_key;
  if (picked >= 0 && picked != selected) {
    selected = picked;
    if (options.on_change) options.on_change(picked);
  }
  return n;
}

int SegmentKeys(Ui& ui, Node& row, int chosen, std::vector<bool> enabled) {
  // The key lands between frames: its handler holds the row's own storage
  // (shared, so it outlives the element), and the build reads the pick.
  auto& kept = ui.Value<std::shared_ptr<int>>(row, "fw-segment-key");
  if (!kept) kept = std::make_shared<int>(-1);
  const int picked = std::exchange(*kept, -1);
  if (picked >= 0) ui.BuildAgain();
  // Left and Right step to the next enabled segment.
  row.on_key = [pick = kept, enabled = std::move(enabled), chosen](const KeyEvent& e) {
    if (!e.down || e.mods != 0 || (e.key != "Left" && e.key != "Right")) return false;
    const int dir = e.key == "Left" ? -1 : 1;
    const int count = static_cast<int>(enabled.size());
    for (int i = chosen + dir; i >= 0 && i < count; i += dir)
      if (enabled[i]) {
        *pick = i;
        break;
      }
    return true;
  };
  return picked;
}

Collapsible CollapsibleHead(Ui& ui, Key key, bool& open, const Style& style, const std::string& label,
                            const Ui::Children& children) {
  const ControlLook& look = LookOf(ui);
  const bool value = open;
  ButtonOptions b;
  b.label = label;
  Style s = style;
  s.axis = Axis::Row;
  if (s.align_items == Align::Stretch) s.align_items = Align::Center;
  if (s.column_gap == 0) s.column_gap = 6;
  float progress = 0;
  ButtonState head = BareButton(ui, std::move(key), s, b, [&] {
    progress = ui.Spring(ui.Parent(), "fw-open", value ? 1.0f : 0.0f, 200);
    Style chevron;
    chevron.width = 10;
    chevron.height = 10;
    chevron.shrink = 0;
    const Color ink = look.muted;
    const float turn = progress;
    ui.Custom("chevron", chevron, [ink, turn](Painter& p, const Rect& r) {
      // A right-pointing triangle turned a quarter down as it opens.
      const Point c = r.Center();
      const float a = turn * std::numbers::pi_v<float> / 2;
      auto at = [&](float x, float y) {
        return Point{c.x + x * std::cos(a) - y * std::sin(a), c.y + x * std::sin(a) + y * std::cos(a)};
      };
      Path t;
      t.MoveTo(at(-2.5f, -4)).LineTo(at(3.5f, 0)).LineTo(at(-2.5f, 4)).Close();
      p.FillPath(t, ink);
    }).a11y_hidden = true;
    if (children) {
      children();
    } else {
      TextStyle t;
      t.color = look.text;
      t.weight = 500;
      t.wrap = false;
      ui.Text("label", label, t).a11y_hidden = true;
    }
  });
  head.node.role = Role::Collapsible;
  head.node.checked = value;
  // Turned over in the build that sees the click (the tree builds again at
  // once, so the frame shows it opening).
  if (head.clicked) {
    open = !open;
    head.node.checked = open;
  }
  return {head, open, progress};
}

Node* CollapsiblePanel(Ui& ui, Key key, float progress, const Style& style, const Ui::Children& children) {
  if (progress <= 0) return nullptr;
  Style outer;
  outer.clip = true;
  outer.shrink = 0;
  outer.opacity = std::clamp(progress * 1.5f, 0.0f, 1.0f);
  Node& n = ui.Box(std::move(key), outer, [&] {
    Style inner = style;
    inner.shrink = 0;
    Node& in = ui.Box("content", inner, children);
    // Opening: the content's height from the last frame (none yet: closed).
    if (progress < 1) {
      auto b = ui.Bounds(in);
      ui.Parent().style.height = b ? b->h * progress : 0;
    }
  });
  return &n;
}

}  // namespace tandrel::ui::fw
