// Surfaces, pane parts and the pointer motions every clickable element shares.
#include "ui/theme/surfaces.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <mutex>
#include <unordered_map>
#include <utility>

#include "ui/fw/icons.h"
#include "ui/fw/painter.h"
#include "ui/fw/text.h"
#include "ui/theme/helpers.h"

namespace tandrel::ui::theme {
namespace {

// A radius of half the side makes a circle, and a shrink of 0 keeps a crowded row from squeezing
// it into an oval. The border's colour is left for the caller to set.
fw::Style roundStyle() {
  fw::Style s;
  s.width = s.height = 28;
  s.radius = 14;
  s.align_items = fw::Align::Center;
  s.justify = fw::Justify::Center;
  s.shrink = 0;
  s.border_width = 0.5f;
  return s;
}

// A critically damped fall toward zero, kept per element, that can be set to 1.
struct Trail {
  // The value is the strength from 0 to 1, and the velocity is its change per second. The time
  // below is in frame-clock milliseconds, with -1 until the first update.
  float value = 0, velocity = 0;
  double at = -1;
};

}  // namespace

float TextWidth(std::string_view text, float size, int weight) {
  // Kept per thread by size, weight and text: pane titles ask every frame,
  // and even a shaped line costs microseconds. The fonts of a thread's text
  // system do not change, so a width once measured stands.
  struct hash {
    using is_transparent = void;
    // Together with std::equal_to<>, the transparent hash lets find take the string_view directly,
    // so a hit allocates no string.
    size_t operator()(std::string_view v) const { return std::hash<std::string_view>{}(v); }
  };
  using widths = std::unordered_map<std::string, float, hash, std::equal_to<>>;
  thread_local std::map<std::pair<float, int>, widths> kept;
  widths& w = kept[{size, weight}];
  if (auto it = w.find(text); it != w.end()) return it->second;
  // The limit holds for each size and weight separately. A full keep is emptied whole, which costs
  // some repeated measuring but bounds the memory without tracking use.
  if (w.size() >= 1024) w.clear();
  fw::TextStyle s;
  s.size = size;
  s.weight = weight;
  s.wrap = false;
  float out = fw::TextSystem::ForThread().LineWidth(text, s);
  w.emplace(std::string(text), out);
  return out;
}

fw::Node& GlassSurface(fw::Ui& ui, fw::Node& n, float radius) {
  const Tokens& t = For(ui);
  n.style.radius = radius;
  n.style.glass = fw::Glass{ScaleAlpha(t.Menu, 0.9)};
  if (t.Dark)
    n.style.shadows = {{0, 0, 0, 0.5f, Hex(0x00000080)}, {0, 1, 3, 0, Hex(0x00000040)}, {0, 6, 20, 0, Hex(0x00000066)}};
  else
    n.style.shadows = {{0, 0, 0, 0.5f, Hex(0x0000001F)}, {0, 4, 16, 0, Hex(0x00000024)}};
  return n;
}

// Pressed is tested before hovered because an element under the pointer is usually both, and the
// press must show.
fw::Node& ControlFace(fw::Ui& ui, fw::Node& n) {
  const Tokens& t = For(ui);
  fw::Interaction in = ui.Events(n);
  n.style.background = in.pressed ? t.ControlPressed : in.hovered ? t.ControlHover : t.Control;
  return n;
}

// Lights at once and fades slowly. Each lit call rewrites the trail at full strength with no
// velocity, so the fade starts from 1 on the first call that finds the element unlit. The trail is
// kept under the element, which must keep its identity between frames.
float HoverTrail(fw::Ui& ui, const fw::Node& n, bool on) {
  fw::Interaction in = ui.Events(n);
  Trail& tr = ui.Value<Trail>(n, "theme-hover-trail");
  const double now = ui.FrameTime();
  if (on || in.hovered || in.pressed) {
    tr = {1, 0, now};
    return 1;
  }
  // An element that was never lit, or has finished fading, skips the step and asks for no further
  // frames.
  if (tr.at >= 0 && tr.value > 0) {
    // Critically damped toward 0, settling in about 180 ms; runs under
    // reduced motion too (a fade, not a movement).
    const double dt = std::clamp((now - tr.at) / 1000.0, 0.0, 0.1);
    // This comes to about 34.9 per second. From rest at 1, one 16 ms step gives about 0.89, and
    // after 180 ms about 0.014 is left.
    const double omega = 2 * 3.14159265358979 / 0.180;
    const double x = tr.value, v = tr.velocity;
    const double e = std::exp(-omega * dt);
    // This is the exact solution for the step and not an approximation, so up to the clamp the
    // fade looks the same at any frame rate. Both new values need the old x and v, hence the
    // copies above.
    const double nx = (x + (v + omega * x) * dt) * e;
    const double nv = (v - omega * (v + omega * x) * dt) * e;
    // The curve approaches zero without reaching it. Snapping small values ends the motion;
    // otherwise the element would keep asking for frames long after the tint had vanished.
    tr.value = nx < 0.001 ? 0 : static_cast<float>(nx);
    tr.velocity = tr.value == 0 ? 0 : static_cast<float>(nv);
    if (tr.value > 0) ui.KeepAnimating();
  }
  tr.at = now;
  return tr.value;
}

// The background is written only while there is something to show, so a fill the caller set
// earlier survives at rest. Call this after setting such a fill.
fw::Node& HoverTint(fw::Ui& ui, fw::Node& n, bool on) {
  const Tokens& t = For(ui);
  if (ui.Events(n).pressed) {
    // The press returns before HoverTrail runs, so the trail is set to full here. Its name and
    // type must match the ones in HoverTrail, or a release would not fade from full strength.
    ui.Value<Trail>(n, "theme-hover-trail") = {1, 0, ui.FrameTime()};
    n.style.background = t.Active;
    return n;
  }
  float v = HoverTrail(ui, n, on);
  if (v > 0.001f) n.style.background = ScaleAlpha(t.Hover, v);
  return n;
}

fw::Node& ChosenFill(fw::Ui& ui, fw::Node& n) {
  n.style.background = For(ui).ChosenRow;
  n.style.radius = 8;
  return n;
}

// The border is equally wide in both states, so choosing a card changes its colours and not its
// size.
fw::Node& CardFace(fw::Ui& ui, fw::Node& n, bool chosen) {
  const Tokens& t = For(ui);
  n.style.background = chosen ? t.ChosenRow : t.Card;
  n.style.border_width = 0.5f;
  n.style.border_color = chosen ? t.Accent : t.Hairline;
  n.style.radius = 8;
  return n;
}

fw::Node& MenuSurface(fw::Ui& ui, fw::Node& n) {
  const Tokens& t = For(ui);
  n.style.radius = 10;
  n.style.background = t.Menu;
  n.style.border_width = 0.5f;
  n.style.border_color = t.Border;
  n.style.shadows = {{0, 8, 24, 0, t.Edge.FloatShadow}};
  return n;
}

fw::Node& FloatingSurface(fw::Ui& ui, fw::Node& n) {
  const Tokens& t = For(ui);
  n.style.background = t.Floating;
  n.style.radius = 12;
  n.style.border_width = 0.5f;
  n.style.border_color = t.Edge.Line;
  n.style.shadows = {{0, 16, 40, 0, t.Edge.FloatShadow}};
  return n;
}

// The edge is a separate last child because a border on the card itself would be covered by
// content that reaches its sides. It repeats the card's radius of 12, and the two must change
// together.
fw::Node& PaneCard(fw::Ui& ui, fw::Key key, const fw::Ui::Children& content, Color background) {
  const Tokens& t = For(ui);
  fw::Style s;
  s.background = background;
  s.radius = 12;
  s.clip = true;
  return ui.Box(std::move(key), s, [&] {
    if (content) content();
    fw::Style edge;
    edge.absolute = true;
    edge.top = edge.left = edge.right = edge.bottom = 0;
    edge.radius = 12;
    edge.border_width = 0.5f;
    edge.border_color = t.Edge.Line;
    fw::Node& e = ui.Box("card-edge", edge);
    // The edge covers the whole card, so without this it would take the pointer from the content
    // beneath it.
    e.pass_through = true;
    e.a11y_hidden = true;
  });
}

namespace {

// A press on a header's tool leaves the keys where they are: a pane's keys
// hang on its key owner below the header, and what a tool opens gives them
// back there. Fields in the header take them as usual.
void keepKeysOnPress(fw::Node& n) {
  // Walks the whole subtree, so tools nested in groups are found too. Only elements that already
  // have a click handler are marked.
  for (fw::Node* c : n.children) {
    if (c->on_click && !c->text_input) c->keep_focus_on_press = true;
    keepKeysOnPress(*c);
  }
}

}  // namespace

fw::Node& PaneHeader(fw::Ui& ui, fw::Key key, const fw::Ui::Children& children) {
  fw::Style s;
  s.axis = fw::Axis::Row;
  s.height = 44;
  s.padding = fw::Edges(0.5f, 8, 0, 12);
  s.Gap(8);
  s.align_items = fw::Align::Center;
  s.shrink = 0;
  // The bottom hairline: a 0.5 line along the foot of the row.
  fw::Node& n = ui.Box(std::move(key), s, [&] {
    if (children) children();
    fw::Style line;
    line.absolute = true;
    line.left = line.right = line.bottom = 0;
    line.height = 0.5f;
    line.background = For(ui).Hairline;
    ui.Box("header-line", line).a11y_hidden = true;
  });
  // This has to follow the Box call, since the children and their handlers exist only once the
  // builder has run. A handler added to a child later is not covered.
  keepKeysOnPress(n);
  n.drag_region = true;
  return n;
}

fw::Node& PaneFoot(fw::Ui& ui, fw::Node& n) {
  n.style.shrink = 0;
  // The top hairline painted under the foot's content: the element is
  // already built, so no line child can be added to it, and a shadow would
  // fill the whole foot behind it.
  const fw::Color line = For(ui).Hairline;
  // The painter that was there before is moved into the new one and called after the line, so it
  // is kept and not replaced. The colour is captured by value because painting happens after this
  // function has returned.
  n.paint_under = [line, under = std::move(n.paint_under)](fw::Painter& p, const fw::Rect& b) {
    p.FillRect({b.x, b.y, b.w, 0.5f}, line, 0);
    if (under) under(p, b);
  };
  return n;
}

fw::Style PaneHeaderStart() {
  fw::Style s;
  s.axis = fw::Axis::Row;
  s.align_items = fw::Align::Center;
  s.clip = true;
  s.clip_whole = true;
  // The 5 of padding is cancelled by the -5 of margin below, so the content stays where it was
  // while the clip reaches 5 further out. Change both together.
  s.padding = fw::Edges(4, 5);
  s.margin = fw::Edges(0, -5);
  return s;
}

// When room runs short the subtitle goes first: it shrinks, then is left out entirely, and the
// title gives way last. Whether it fits is judged from the row's own followed width.
PaneTitleParts PaneTitle(fw::Ui& ui, fw::Key key, std::string_view symbol, std::string_view title,
                         std::string_view subtitle, Color symbol_color, Color subtitle_color) {
  const Tokens& t = For(ui);
  // The symbol's size of 13 plus the gap of 8 in the name row; keep it in step with both.
  const float icon_room = symbol.empty() ? 0 : 21;
  PaneTitleParts parts;
  fw::Style rs;
  rs.axis = fw::Axis::Row;
  rs.Gap(6);
  rs.align_items = fw::Align::Center;
  rs.grow = 1;
  rs.shrink = 1;
  rs.min_width = 0;
  fw::Node& row = ui.Row(std::move(key), rs, [&] {
    fw::Node& self = ui.Parent();
    Measured& room = ui.Value<Measured>(self, "room");
    const float followed = room.Follow(ui, self);
    bool keep_subtitle = !subtitle.empty();
    // The width is 0 until the row has been measured, and the subtitle is kept then, so a missing
    // measurement is not taken for a narrow pane.
    if (keep_subtitle && followed > 0) {
      const float tw = TextWidth(title, 13, 500), sw = TextWidth(subtitle, 12);
      // The subtitle stays if its full width or 48 of it, whichever is less, fits beside the whole
      // title. With a title of 80, a symbol and a subtitle of 100, the row needs 48 + 80 + 21 + 6
      // = 155. The 6 is the row's gap.
      if (followed < std::min(sw, 48.0f) + tw + icon_room + 6) keep_subtitle = false;
    }
    fw::Style ns;
    ns.axis = fw::Axis::Row;
    ns.Gap(8);
    ns.align_items = fw::Align::Center;
    ns.shrink = 1;
    ns.min_width = icon_room + 24;
    parts.name = &ui.Row("pane-name", ns, [&] {
      if (!symbol.empty()) {
        fw::Node& icon = fw::Icon(ui, "symbol", symbol, 13, fw::IconStyle{symbol_color});
        icon.style.shrink = 0;
      }
      fw::TextStyle ts;
      ts.size = 13;
      ts.weight = 500;
      ts.color = t.Text;
      ts.wrap = false;
      ts.max_lines = 1;
      fw::Style s;
      s.shrink = 1;
      s.min_width = 24;
      ui.Text("title", title, ts, s);
    });
    if (keep_subtitle) {
      fw::TextStyle ts;
      ts.size = 12;
      ts.color = subtitle_color;
      ts.wrap = false;
      ts.max_lines = 1;
      fw::Style s;
      // Against the name's shrink of 1, this makes the subtitle absorb practically all of a
      // shortage before the title loses anything.
      s.shrink = 1000000;
      s.min_width = 0;
      ui.Text("subtitle", subtitle, ts, s);
    }
  });
  parts.row = &row;
  return parts;
}

// The 6 is the gap before a subtitle, whose own width counts for nothing here. A title of 80 with
// a cap of 60 and a subtitle gives 66. The symbol's room is not included.
float PaneTitleLeast(std::string_view title, std::string_view subtitle, float cap) {
  return std::min(TextWidth(title, 13, 500), cap) + (subtitle.empty() ? 0 : 6);
}

fw::Node& PaneButton(fw::Ui& ui, fw::Key key, std::string_view symbol, std::string_view label, bool on,
                     bool disabled, std::function<void()> on_click, const std::function<void()>& over) {
  const Tokens& t = For(ui);
  fw::Node* out = nullptr;
  out = &ui.Box(std::move(key), roundStyle(), [&] {
    // The builder runs before Box returns, so out is still null here and the button must be
    // reached as the current parent. The ink has to be known now, while the icon is being built.
    fw::Node& n = ui.Parent();
    fw::Interaction in = ui.Events(n);
    Color ink = on || in.pressed ? t.Text : in.hovered ? t.TextBody : t.TextMuted;
    fw::Icon(ui, "icon", symbol, 14, fw::IconStyle{ink});
    if (over) over();
  });
  fw::Node& n = *out;
  fw::Interaction in = ui.Events(n);
  n.role = fw::Role::Button;
  n.label = std::string(label);
  n.focusable = !disabled;
  n.cursor = fw::Cursor::Pointer;
  n.style.border_color = t.Hairline;
  // A disabled button drops the handler it was given, and being unlit it keeps its resting fill
  // even when on.
  if (disabled) {
    // Drawn off, as the bare buttons are.
    n.Disable("");
    n.style.opacity = 0.5f;
  } else if (on_click) {
    n.on_click = std::move(on_click);
  }
  const bool lit = !disabled && (on || in.hovered || in.pressed);
  n.style.background = lit ? t.Active : (t.Dark ? t.Hover : t.Control);
  if (!disabled && !lit) HoverTint(ui, n, on);
  return n;
}

fw::Node& TogglePaneButton(fw::Ui& ui, fw::Key key, std::string_view symbol, std::string_view label, bool on,
                           bool disabled, std::function<void()> on_click, const std::function<void()>& over) {
  fw::Node& n = PaneButton(ui, std::move(key), symbol, label, on, disabled, std::move(on_click), over);
  // Set afterwards because PaneButton has already given the element the plain button role.
  n.role = fw::Role::Toggle;
  n.checked = on;
  return n;
}

float PressSinkScale(fw::Ui& ui, const fw::Node& n) {
  std::optional<fw::Rect> b = ui.Bounds(n);
  const float w = b ? b->w : 0;
  // The sink is 1.2% of the width but never more than 2.5 units, so wide elements don't visibly
  // jump. The limit takes over above a width of about 208. An element with no bounds yet uses the
  // 1.2%.
  const float depth = w > 0 ? std::min(2.5f / w, 0.012f) : 0.012f;
  return ui.Spring(n, "theme-press-sink", ui.Events(n).pressed ? 1 - depth : 1, 90);
}

fw::Node& PressSink(fw::Ui& ui, fw::Node& n) {
  const float k = PressSinkScale(ui, n);
  // Near rest the scale is left unwritten, so it returns to exactly the element's own value and
  // not to a spring's near miss.
  if (k < 0.9999f) n.style.scale = k;
  return n;
}

float Arrival(fw::Ui& ui, double arrived_ms) {
  // Zero stands for an item with no arrival to show, so a real arrival time must not be 0.
  if (arrived_ms == 0) return 0;
  // An arrival later than the current frame counts as age 0 and shows at full strength.
  const double age = std::max(0.0, ui.FrameTime() - arrived_ms);
  // Returning before KeepAnimating lets the frames stop once the highlight is over.
  if (age >= 900) return 0;
  ui.KeepAnimating();
  const double f = 1 - age / 900;
  return static_cast<float>(f * f);
}

float OpticalLift(float size) {
  if (size <= 0) return 0;
  static std::mutex mu;
  static std::unordered_map<float, float> cache;
  {
    // The cache is shared between threads, but the lock is not held while measuring. Two threads
    // may measure the same size at once; emplace then keeps the first result.
    std::lock_guard lock(mu);
    if (auto it = cache.find(size); it != cache.end()) return it->second;
  }
  fw::TextStyle s;
  s.size = size;
  fw::FontMetrics m = fw::TextSystem::ForThread().Metrics(s);
  // With an ascent of 12, a descent of 3 and capitals 8 high, the box's middle is at 7.5 and the
  // capitals' middle at 12 - 4 = 8, so the lift is (12 - 3 - 8) / 2 = 0.5. It is never negative,
  // so text is not pushed down.
  const float lift = std::max(0.0f, (m.ascent - m.descent - m.cap_height) * 0.5f);
  std::lock_guard lock(mu);
  cache.emplace(size, lift);
  return lift;
}

fw::Node& CenteredText(fw::Ui& ui, fw::Key key, std::string_view text, int weight, float size, Color color) {
  fw::TextStyle ts;
  ts.size = size;
  // A weight of 0 means the text style's default weight.
  if (weight != 0) ts.weight = weight;
  ts.color = color;
  ts.wrap = false;
  fw::Style s;
  if (float lift = OpticalLift(size); lift != 0) {
    // The two margins cancel, so the text moves up while the room it takes stays the same.
    s.margin.top = -lift;
    s.margin.bottom = lift;
  }
  return ui.Text(std::move(key), text, ts, s);
}

}  // namespace tandrel::ui::theme
