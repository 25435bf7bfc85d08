// Text styles, pills, badges, small blocks and quiet buttons.
#include "ui/theme/kit.h"

#include <algorithm>
#include <cmath>

#include "ui/fw/controls/buttons.h"
#include "ui/fw/icons.h"
#include "ui/fw/painter.h"
#include "ui/theme/one_line_text.h"
#include "ui/theme/surfaces.h"

namespace tandrel::ui::theme {
namespace {

// Builds small interface pieces for the current frame: a style is filled in, the node is made
// through the Ui, and roles, labels or tips are then set on the returned reference. Colours come
// from For(ui), so a piece follows the token set in use. Child callbacks run before the
// node-making call returns, which is why they reach their own element through ui.Parent(). The
// quiet and control buttons share one base that sets role, label, focus and the disabled look
// after the children are built. Anchor badges are pills whose word, dot and tip are looked up by
// state.
fw::Node& bareButton(fw::Ui& ui, fw::Style s, std::string_view label, bool disabled, const Build& children) {
  fw::Node& n = ui.Box({}, s, children);
  n.role = fw::Role::Button;
  n.label = std::string(label);
  n.focusable = !disabled;
  n.cursor = fw::Cursor::Pointer;
  if (disabled) {
    n.Disable("");
    n.style.opacity = 0.5f;
  } else {
    n.on_click = [] {};
  }
  return n;
}

}  // namespace

// Moves each channel, alpha included, in a straight line: from 0.2 to 0.6 with f = 0.25 gives 0.3.
// f is not clamped, so values outside 0 to 1 run past the two colours.
Color Mix(Color a, Color b, float f) {
  return {a.r + (b.r - a.r) * f, a.g + (b.g - a.g) * f, a.b + (b.b - a.b) * f, a.a + (b.a - a.a) * f};
}

fw::Node& Lift(fw::Node& n, float size) {
  if (float lift = OpticalLift(size); lift != 0) {
    // The two margins cancel out. They replace any vertical margins set earlier; with a lift of 0
    // the node keeps those it has.
    n.style.margin.top = -lift;
    n.style.margin.bottom = lift;
  }
  return n;
}

fw::Node& Label(fw::Ui& ui, std::string_view text) {
  return ui.Text({}, text, TextOf(11, 600, For(ui).TextMuted, true));
}
fw::Node& Muted(fw::Ui& ui, std::string_view text) { return ui.Text({}, text, TextOf(12, 0, For(ui).TextMuted, false)); }
fw::Node& Caption(fw::Ui& ui, std::string_view text) {
  return ui.Text({}, text, TextOf(11, 0, For(ui).TextMuted, false));
}
fw::Node& Strong(fw::Ui& ui, std::string_view text) { return ui.Text({}, text, TextOf(13, 500, For(ui).Text, false)); }
fw::Node& ToneText(fw::Ui& ui, int tone, std::string_view text) {
  return ui.Text({}, text, TextOf(12, 0, For(ui).Tone(tone).Text, false));
}

fw::Node& Pill(fw::Ui& ui, std::string_view label, const Build& lead) {
  const Tokens& t = For(ui);
  fw::Style s;
  s.axis = fw::Axis::Row;
  s.Gap(5);
  s.align_items = fw::Align::Center;
  s.padding = fw::Edges(0, 8);
  s.radius = 999;
  s.border_width = 0.5f;
  s.border_color = t.Hairline;
  s.shrink = 0;
  fw::Node& n = ui.Row({}, s, [&] {
    // The lead runs first, so its element comes before the label; an empty function is skipped.
    if (lead) lead();
    fw::Style ls;
    // Lets the label become narrower than its text, while the pill itself refuses to shrink.
    ls.shrink = 1;
    ls.min_width = 0;
    fw::Node& text = ui.Text("label", label, TextOf(11, 500, t.TextBody, true), ls);
    // The pill node carries the same words as its label, so the inner text is hidden to keep it
    // from being read twice.
    text.a11y_hidden = true;
    Lift(text, 11);
  });
  n.label = std::string(label);
  return n;
}

fw::Node& Dot(fw::Ui& ui, int tone) {
  fw::Style s;
  s.width = s.height = 6;
  s.radius = 3;
  s.shrink = 0;
  s.background = For(ui).Tone(tone).Mark;
  fw::Node& n = ui.Box({}, s);
  n.a11y_hidden = true;
  return n;
}

Build Chip(fw::Ui& ui, int tone) {
  // Nothing is built until the returned function is called. It holds the Ui by reference and the
  // tone by copy, so it must not outlive the Ui; Pill calls it while its row is being filled.
  return [&ui, tone] { Dot(ui, tone); };
}

fw::Node& Tag(fw::Ui& ui, std::string_view label, std::string_view tip) {
  fw::Node& n = Pill(ui, label);
  if (!tip.empty()) n.tooltip = std::string(tip);
  return n;
}

namespace {
struct Anchor {
  std::string_view state, label;
  int tone;
  std::string_view help;
};
// The last row is a real entry: an empty state is known and has no word and no help, unlike a
// state that matches no row.
constexpr Anchor kAnchors[] = {
    {"moved", "Moved", 0, "Code moved; the link followed it."},
    {"stale", "Best guess", 4, "Code changed significantly; verify this link."},
    {"changed", "Changed", 1, "Code was edited, still at the same location."},
    {"anchored", "In place", 0, "Code is in its original location."},
    {"orphaned", "Gone", 5, "Code was not found; the original snippet is saved."},
    {"", "", 0, ""},
};
// Matches the whole string, case included: "moved" is found, "Moved" is not. Null means an unknown
// state, and the three lookups below each choose their own fallback.
const Anchor* anchorOf(std::string_view state) {
  for (const Anchor& a : kAnchors)
    if (a.state == state) return &a;
  return nullptr;
}
}  // namespace

std::string_view AnchorLabel(std::string_view state) {
  const Anchor* a = anchorOf(state);
  // An unknown state is shown as its own word. That view points into the caller's string and is
  // valid only as long as it, while table words last for the whole program.
  return a ? a->label : state;
}
int AnchorTone(std::string_view state) {
  const Anchor* a = anchorOf(state);
  return a ? a->tone : 0;
}
std::string_view AnchorHelp(std::string_view state) {
  const Anchor* a = anchorOf(state);
  return a ? a->help : "Checked by a newer version of Tandrel; verify before relying on it.";
}

fw::Node& AnchorBadge(fw::Ui& ui, std::string_view state) {
  fw::Node& n = Pill(ui, AnchorLabel(state), Chip(ui, AnchorTone(state)));
  n.tooltip = std::string(AnchorHelp(state));
  return n;
}

fw::Node& Busy(fw::Ui& ui, std::string_view key, std::string_view label, std::string_view text) {
  const Tokens& t = For(ui);
  fw::Style s;
  s.axis = fw::Axis::Row;
  s.Gap(6);
  s.align_items = fw::Align::Center;
  return ui.Row({}, s, [&] {
    fw::Node& spin = fw::Spinner(ui, "spinner", 10);
    spin.label = std::string(label);
    // The spinner stands for the wait in the accessibility tree, so it is named and explicitly
    // shown there.
    spin.a11y_hidden = false;
    // An empty key becomes a default Key rather than a key made from an empty string. The text is
    // the row's second child, after the spinner.
    fw::Node& m = ui.Text(key.empty() ? fw::Key() : fw::Key(key), text, TextOf(12, 0, t.TextMuted, false));
    (void)m;
  });
}

fw::Node& Rule(fw::Ui& ui) {
  fw::Style s;
  s.height = 0.5f;
  // Without this a crowded column could squeeze the half-point line away.
  s.shrink = 0;
  s.background = For(ui).Hairline;
  s.align_self = fw::Align::Stretch;
  fw::Node& n = ui.Box({}, s);
  n.a11y_hidden = true;
  return n;
}

fw::Node& Keycap(fw::Ui& ui, std::string_view key) {
  const Tokens& t = For(ui);
  fw::Style s;
  s.axis = fw::Axis::Row;
  // Short keys share one width and are centred in it; longer ones widen the cap.
  s.min_width = 20;
  s.height = 18;
  s.padding = fw::Edges(0, 5);
  s.radius = 4;
  s.align_items = fw::Align::Center;
  s.justify = fw::Justify::Center;
  s.border_width = 0.5f;
  s.border_color = t.Border;
  s.shrink = 0;
  return ui.Row({}, s, [&] {
    fw::Node& text = ui.Text("key", key, TextOf(11, 500, t.TextBody, true));
    // This one glyph, matched by its UTF-8 bytes, gets a fixed shift of 1.21 downwards instead of
    // the usual lift. The margins again cancel, so the cap's content keeps its height.
    if (key == "\xE2\x86\xA9") {
      text.style.margin.top = 1.21f;
      text.style.margin.bottom = -1.21f;
    } else {
      Lift(text, 11);
    }
  });
}

fw::Node& Icon(fw::Ui& ui, std::string_view name, float size, Color color) {
  return fw::Icon(ui, {}, name, size, fw::IconStyle{color});
}

fw::Node& Empty(fw::Ui& ui, std::string_view title, std::string_view text) {
  const Tokens& t = For(ui);
  fw::Style s;
  s.grow = 1;
  s.align_items = fw::Align::Center;
  s.justify = fw::Justify::Center;
  s.Gap(6);
  s.padding = 16;
  return ui.Column({}, s, [&] {
    ui.Text("title", title, TextOf(15, 600, t.Text, false));
    // Without text no second element is made, so the gap adds no space below the title.
    if (!text.empty()) {
      fw::Style ts;
      ts.max_width = 340;
      ui.Text("text", text, TextOf(13, 0, t.TextMuted, false), ts);
    }
  });
}

fw::Node& Notice(fw::Ui& ui, int tone, const Build& content) {
  fw::Style s;
  s.Gap(6);
  s.padding = fw::Edges(10, 12);
  s.radius = 8;
  s.background = For(ui).Tone(tone).Fill;
  return ui.Column({}, s, content);
}

LabelledParts LabelledRow(fw::Ui& ui, std::string_view label, fw::Align align, const Build& content, float width,
                          float gap) {
  LabelledParts parts;
  fw::Style s;
  s.axis = fw::Axis::Row;
  s.Gap(gap);
  s.align_items = align;
  // Row runs the callback before it returns, so both pointers are set when parts is handed back.
  // Empty content leaves a row with just the label.
  parts.row = &ui.Row({}, s, [&] {
    fw::Node& l = Muted(ui, label);
    l.style.width = width;
    // A label that cannot shrink keeps the content of stacked rows starting at the same place.
    l.style.shrink = 0;
    parts.label = &l;
    if (content) content();
  });
  return parts;
}

Color QuietInk(fw::Ui& ui, fw::Node& n) {
  const Tokens& t = For(ui);
  HoverTint(ui, n, false);
  fw::Interaction in = ui.Events(n);
  // Groups as (pressed or hovered) ? a : b. The ink is chosen during the build, so this must be
  // called before the text and icon that use it are made.
  return in.pressed || in.hovered ? t.TextMutedOnFill : t.TextMuted;
}

namespace {
fw::Node& quietButton(fw::Ui& ui, std::string_view label, bool disabled, fw::Edges padding, float gap, bool back) {
  fw::Style s;
  s.axis = fw::Axis::Row;
  s.padding = padding;
  s.radius = 5;
  s.Gap(gap);
  s.align_items = fw::Align::Center;
  s.justify = fw::Justify::Center;
  s.shrink = 0;
  fw::Node* out = nullptr;
  out = &bareButton(ui, s, label, disabled, [&] {
    // ui.Parent() is the button being filled; out is not set until bareButton returns.
    Color ink = QuietInk(ui, ui.Parent());
    if (back) Icon(ui, "chevron.left", 12, ink);
    ui.Text("label", label, TextOf(12, 0, ink, true));
  });
  return *out;
}
}  // namespace

fw::Node& GhostButton(fw::Ui& ui, std::string_view label, bool disabled) {
  return quietButton(ui, label, disabled, fw::Edges(4, 8), 5, false);
}

fw::Node& BackButton(fw::Ui& ui, std::string_view label, bool disabled) {
  return quietButton(ui, label, disabled, fw::Edges(4, 8, 4, 4), 3, true);
}

fw::Node& ControlButton(fw::Ui& ui, std::string_view label, std::string_view text, bool disabled, float size) {
  const Tokens& t = For(ui);
  fw::Style s;
  s.axis = fw::Axis::Row;
  s.align_items = fw::Align::Center;
  s.justify = fw::Justify::Center;
  s.shrink = 0;
  s.border_width = 0.5f;
  s.border_color = t.Border;
  fw::Node* out = nullptr;
  out = &bareButton(ui, s, label, disabled, [&] {
    ControlFace(ui, ui.Parent());
    // A disabled button gets muted ink here and half opacity from bareButton, so both effects add
    // up.
    fw::Node& txt = ui.Text("text", text, TextOf(size, 500, disabled ? t.TextMuted : t.Text, true));
    // The button is announced by its label, which may differ from the text drawn.
    txt.a11y_hidden = true;
    Lift(txt, size);
  });
  return *out;
}

fw::Node& TipWrap(fw::Node& wrapper, bool off, std::string_view tip, const std::function<fw::Node&()>& build) {
  fw::Node& child = build();
  (void)wrapper;
  // An empty tip changes neither node, so a tooltip that build set itself stays.
  if (tip.empty()) return child;
  if (off) {
    wrapper.tooltip = std::string(tip);
    child.description = std::string(tip);
  } else {
    child.tooltip = std::string(tip);
  }
  return child;
}

}  // namespace tandrel::ui::theme
