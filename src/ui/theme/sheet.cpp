// Pill buttons, switches, pop-up looks, cards, icon buttons and tips.
#include "ui/theme/sheet.h"

#include <algorithm>
#include <cmath>

#include "ui/fw/controls/buttons.h"
#include "ui/fw/controls/selectable.h"
#include "ui/fw/icons.h"
#include "ui/fw/overlay/tooltip.h"
#include "ui/theme/one_line_text.h"
#include "ui/theme/surfaces.h"
#include "ui/theme/words.h"

namespace tandrel::ui::theme {
namespace {

// 0.75 / 0.25 in 8-bit channels, rounded.
Color mixQuarter(Color a, Color b) {
  // Both inputs are rounded to whole channel values before the mix and the result again after it,
  // so it is a colour that hex notation can state exactly. Channels 200 and 100 give 150 + 25 =
  // 175.
  auto one = [](float x, float y) {
    return std::round(std::round(x * 255) * 0.75f + std::round(y * 255) * 0.25f) / 255.0f;
  };
  return {one(a.r, b.r), one(a.g, b.g), one(a.b, b.b), one(a.a, b.a)};
}

// The common base of the buttons below. The children run inside ui.Box, before the role, label and
// disabled state are put on the node, so a builder that looks different when disabled must capture
// that flag and cannot read it from the node.
fw::Node& bare(fw::Ui& ui, fw::Style s, std::string_view label, bool disabled, const Build& children,
               bool dim_when_disabled = true) {
  // Keeps a button at its full size when its row runs out of room.
  s.shrink = 0;
  fw::Node& n = ui.Box({}, s, children);
  n.role = fw::Role::Button;
  n.label = std::string(label);
  n.focusable = !disabled;
  n.cursor = fw::Cursor::Pointer;
  if (disabled) {
    n.Disable("");
    if (dim_when_disabled) n.style.opacity = 0.5f;
  } else {
    // The handler itself does nothing; callers learn of a click from ui.Events on the returned
    // node.
    n.on_click = [] {};
  }
  return n;
}

fw::Style centred(float w, float h, float radius) {
  fw::Style s;
  s.axis = fw::Axis::Row;
  // A width or height of 0 or less is left unset, so the content decides it. PillButton relies on
  // this for its width.
  if (w > 0) s.width = w;
  if (h > 0) s.height = h;
  s.radius = radius;
  s.align_items = fw::Align::Center;
  s.justify = fw::Justify::Center;
  return s;
}

}  // namespace

Color RaiseAlpha(Color c, float f) {
  const float a = std::round(c.a * 255);
  // The factor is held to 255 / a, the most that alpha can grow, and the first test keeps a zero
  // alpha from dividing. Alpha 23 with f 1.6 gives 1.6 * 23 / 255 = 0.144; alpha 200 is held to
  // 1.275 and comes out opaque.
  const float q = a <= 0 ? 0 : std::min(255 / a, f) * (a / 255);
  // Rounds to the nearest whole 255th: 0.144 * 255 + 0.5 is 37.3, cut to 37.
  c.a = q <= 0 ? 0 : q >= 1 ? 1 : static_cast<float>(static_cast<int>(q * 255 + 0.5f)) / 255.0f;
  return c;
}

Color PillColors::Face(bool disabled, bool pressed, bool hovered) const {
  if (disabled) return Fill;
  if (pressed) return Pressed;
  if (hovered) return Hover;
  return Fill;
}

// An accent pill in an inactive window falls through to the plain colours, while a danger pill
// keeps its own in either case. The order of the tests matters, because whatever is not returned
// early ends as plain.
PillColors PillOf(const Tokens& t, int kind, bool window_active) {
  if (kind == 1 && window_active) return {t.AccentFill, t.AccentFillHover, t.AccentFillPressed, t.OnAccent, {}};
  if (kind == 2) {
    const Color fill = t.Tone(5).Fill;
    // Hover and pressed are the same colour with more alpha, so a tone fill that is already opaque
    // would show no change.
    return {fill, RaiseAlpha(fill, 1.4f), RaiseAlpha(fill, 1.8f),
            t.Dark ? t.Tone(5).Text : mixQuarter(t.Tone(5).Text, t.Text), {}};
  }
  // Dark sets derive both states from Active and draw no border; light ones have a token for each
  // state and a border.
  if (t.Dark) return {t.Active, RaiseAlpha(t.Active, 1.6f), RaiseAlpha(t.Active, 2.2f), t.Text, {}};
  return {t.Control, t.ControlHover, t.ControlPressed, t.Text, t.Border};
}

fw::Node& PillButton(fw::Ui& ui, std::string_view label, int kind, bool disabled) {
  const PillColors c = PillOf(For(ui), kind, ui.Active());
  fw::Style s = centred(0, 24, 999);
  s.padding = fw::Edges(0, 10);
  s.Gap(4);
  fw::Node* out = nullptr;
  out = &bare(ui, s, label, disabled, [&] {
    fw::Node& n = ui.Parent();
    const fw::Interaction in = ui.Events(n);
    // The colours are set from inside the builder because ui.Events needs the button's node, which
    // is ui.Parent() there.
    n.style.background = c.Face(disabled, in.pressed, in.hovered);
    n.style.border_width = c.Border.Visible() ? 0.5f : 0;
    n.style.border_color = c.Border;
    // The button node already carries this text as its label; left visible to accessibility, it
    // would be read twice.
    ui.Text("label", label, OneLineText(12, 500, c.Text)).a11y_hidden = true;
  });
  return *out;
}

fw::Node& Button(fw::Ui& ui, std::string_view label) { return PillButton(ui, label, 0, false); }
fw::Node& PrimaryButton(fw::Ui& ui, std::string_view label) { return PillButton(ui, label, 1, false); }

fw::Node& FooterPill(fw::Ui& ui, std::string_view label, int kind, bool disabled) {
  // The pill is built whole first, then its height of 24 and side padding of 10 are overwritten.
  // Colours, states and label stay those of PillButton.
  fw::Node& n = PillButton(ui, label, kind, disabled);
  n.style.height = 28;
  n.style.padding = fw::Edges(0, 14);
  return n;
}

fw::Node& Switch(fw::Ui& ui, bool& on) {
  // The framework's switch (30 x 20, radius 10), coloured by the set's
  // control look that the framework theme carries.
  return fw::Switch(ui, "switch", on).node;
}

// Styles a trigger node that the caller has made and adds the value and chevron to the current
// parent, so it is meant to be called while the trigger's content is being built.
void PopUpButton(fw::Ui& ui, fw::Node& trigger, std::string_view key, std::string_view value) {
  const Tokens& t = For(ui);
  // The window flag is irrelevant here: PillOf looks at it for kind 1 alone.
  const PillColors c = PillOf(t, 0, false);
  trigger.style.axis = fw::Axis::Row;
  trigger.style.Gap(6);
  trigger.style.align_items = fw::Align::Center;
  trigger.style.padding = fw::Edges(0, 8, 0, 10);
  trigger.style.height = 24;
  trigger.style.radius = 6;
  trigger.style.background = ui.Events(trigger).hovered ? c.Hover : c.Fill;
  trigger.style.border_width = 0.5f;
  trigger.style.border_color = c.Border;
  fw::Style vs;
  vs.shrink = 1;
  // With shrink 1 and no minimum width a long value gives way, so the chevron keeps its place in
  // the row.
  vs.min_width = 0;
  ui.Text(key.empty() ? fw::Key() : fw::Key(key), value, OneLineText(12, 500, t.Text), vs);
  Icon(ui, "chevron.down", 9, t.TextMuted);
}

fw::Node& PopUpSurface(fw::Ui& ui, fw::Node& list) {
  // Runs before the margin, padding and gap are set, so the values below are the ones that stand.
  MenuSurface(ui, list);
  list.style.margin.top = 4;
  list.style.padding = 4;
  list.style.Gap(0);
  return list;
}

std::pair<Color, Color> PopUpItem(fw::Ui& ui, fw::Node& row, bool highlighted) {
  const Tokens& t = For(ui);
  row.style.min_height = 32;
  row.style.padding = fw::Edges(0, 10);
  row.style.radius = 6;
  row.style.align_items = fw::Align::Center;
  // The background is written for a highlighted row alone; otherwise the node keeps what it had.
  // The secondary text changes too, to the shade meant for a filled row.
  if (highlighted) {
    row.style.background = t.MenuRow;
    return {t.Text, t.TextMutedOnFill};
  }
  return {t.Text, t.TextMuted};
}

// Changes the look of a node that is already built and leaves its layout and padding alone, so it
// can be applied last, as CodeBlock does.
fw::Node& GroupCard(fw::Ui& ui, fw::Node& n) {
  const Tokens& t = For(ui);
  n.style.radius = 8;
  n.style.background = GroupFill(t);
  n.style.border_width = 0.5f;
  n.style.border_color = t.Hairline;
  return n;
}

fw::Node& PageCard(fw::Ui& ui, fw::Node& n) {
  const Tokens& t = For(ui);
  n.style.radius = 10;
  n.style.background = t.Card;
  n.style.border_width = 0.5f;
  n.style.border_color = t.Hairline;
  return n;
}

fw::Node& CodeBlock(fw::Ui& ui, fw::Key key, std::string_view text) {
  fw::Style s;
  s.padding = fw::Edges(8, 12);
  fw::Node& box = ui.Box({}, s, [&] {
    fw::TextStyle ts;
    ts.size = 12;
    ts.family = fw::Family::Mono;
    ts.color = For(ui).Text;
    // The key goes to the text and not to the box around it, so finding or copying by key reaches
    // the code itself.
    fw::Selectable(ui, ui.Text(std::move(key), text, ts));
  });
  return GroupCard(ui, box);
}

fw::Node& IconTile(fw::Ui& ui, std::string_view symbol, int tone) {
  const Tokens& t = For(ui);
  // Tones outside 2 to 5 take the muted ink and are not passed to Tone.
  const Color ink = tone >= 2 && tone <= 5 ? t.Tone(tone).Mark : t.TextMuted;
  fw::Style s = centred(20, 20, 0);
  s.shrink = 0;
  fw::Node& n = ui.Box({}, s, [&] { Icon(ui, symbol, 15, ink); });
  // The tile is decoration for accessibility, so its meaning must also be in text beside it.
  n.a11y_hidden = true;
  return n;
}

fw::Node& SheetTitle(fw::Ui& ui, std::string_view text) {
  fw::TextStyle ts;
  ts.size = 15;
  ts.weight = 600;
  ts.color = For(ui).Text;
  return ui.Text({}, text, ts);
}

fw::Node& IconButton(fw::Ui& ui, std::string_view symbol, std::string_view label, bool disabled) {
  fw::Node* out = nullptr;
  out = &bare(ui, centred(28, 24, 999), label, disabled, [&] {
    Color ink = QuietInk(ui, ui.Parent());
    Icon(ui, symbol, 14, ink);
  });
  return *out;
}

fw::Node& AccentIconButton(fw::Ui& ui, std::string_view symbol, std::string_view label) {
  const Tokens& t = For(ui);
  fw::Node* out = nullptr;
  out = &bare(ui, centred(28, 24, 999), label, false, [&] {
    fw::Node& n = ui.Parent();
    const fw::Interaction in = ui.Events(n);
    Color ink = t.OnAccent;
    // In an inactive window the button takes a plain look with one fixed fill, so hover and press
    // do not show there.
    if (!ui.Active()) {
      n.style.background = t.Control;
      n.style.border_width = 0.5f;
      n.style.border_color = t.Border;
      ink = t.Text;
    } else {
      n.style.background = in.pressed ? t.AccentFillPressed : in.hovered ? t.AccentFillHover : t.AccentFill;
    }
    Icon(ui, symbol, 14, ink);
  });
  return *out;
}

fw::Node& AccentDisc(fw::Ui& ui, std::string_view symbol, std::string_view label, bool enabled, float d) {
  const Tokens& t = For(ui);
  fw::Node* out = nullptr;
  out = &bare(
      ui, centred(d, d, d / 2), label, !enabled,
      [&] {
        fw::Node& n = ui.Parent();
        const fw::Interaction in = ui.Events(n);
        Color ink = t.OnAccent;
        // Disabled is tested before the window's state. The disc picks its own disabled colours,
        // and the false passed last to bare keeps them from being halved in opacity as well.
        if (!enabled) {
          n.style.background = t.Active;
          ink = t.TextFaint;
        } else if (!ui.Active()) {
          n.style.background = t.Control;
          n.style.border_width = 0.5f;
          n.style.border_color = t.Border;
          ink = t.Text;
        } else {
          n.style.background = in.pressed ? t.AccentFillPressed : in.hovered ? t.AccentFillHover : t.AccentFill;
        }
        fw::Icon(ui, "symbol", symbol, d / 2, fw::IconStyle{ink, {}, 3});
      },
      false);
  return *out;
}

fw::Node& ClearButton(fw::Ui& ui, std::string_view label) {
  fw::Node* out = nullptr;
  out = &bare(ui, centred(18, 18, 9), label, false, [&] {
    HoverTint(ui, ui.Parent(), false);
    Icon(ui, "xmark.circle.fill", 13, For(ui).TextMuted);
  });
  return *out;
}

fw::Node& InfoGlyph(fw::Ui& ui) { return Icon(ui, "info.circle", 11, For(ui).TextMuted); }

namespace {

// The card's bottom corner on the anchor's top one, at the start edge or the
// end edge, 6 above; below when there is no room above.
fw::TipPlacement tipAbove(bool end_aligned) {
  fw::TipPlacement at;
  at.anchor_point = end_aligned ? fw::Attach::TopRight : fw::Attach::TopLeft;
  at.card_point = end_aligned ? fw::Attach::BottomRight : fw::Attach::BottomLeft;
  at.offset = {0, -6};
  return at;
}

// The card's top-start corner on the anchor's top-end corner, 14 to the
// side: beside the anchor, level with its top.
fw::TipPlacement tipBeside() {
  fw::TipPlacement at;
  at.anchor_point = fw::Attach::TopRight;
  at.card_point = fw::Attach::TopLeft;
  at.offset = {14, 0};
  return at;
}

}  // namespace

// The width selects the field as well as the look: the plain path writes tooltip, the card path
// description. Empty text overwrites the tooltip on the plain path but leaves the node untouched
// on the card path.
fw::Node& TipAt(fw::Ui& ui, fw::Node& n, const fw::Node& anchor, std::string_view text, float width,
                bool end_aligned) {
  if (width <= 0) {
    n.tooltip = std::string(text);
    return n;
  }
  if (text.empty()) return n;
  n.description = std::string(text);
  const Tokens& t = For(ui);
  fw::TooltipCard(
      ui, n,
      [&ui, text = std::string(text), width, fill = t.Inverse, ink = t.OnInverse] {
        fw::Style s;
        s.max_width = width;
        s.padding = fw::Edges(5, 8);
        s.radius = 5;
        s.background = fill;
        s.shadows = {{0, 2, 8, 0, Hex(0x00000033)}};
        ui.Box("tip-card", s, [&] {
          fw::TextStyle ts;
          ts.size = 12;
          ts.color = ink;
          ui.Text("tip", text, ts);
        });
      },
      ui.Handle(anchor), tipAbove(end_aligned));
  return n;
}

fw::Node& CardTip(fw::Ui& ui, fw::Node& n, const fw::Node& anchor, std::string_view text, const Build& content) {
  n.description = std::string(text);
  fw::TooltipCard(
      ui, n,
      [&ui, content] {
        // The content is copied here but runs when the card is shown, so whatever it captures by
        // reference must still be alive then. An empty one gives a card with nothing but its
        // padding.
        fw::Style s;
        s.padding = 8;
        fw::Node& card = ui.Box("card-tip", s, [&] {
          if (content) content();
        });
        MenuSurface(ui, card);
      },
      ui.Handle(anchor), tipBeside());
  return n;
}

fw::Node& StatusLine(fw::Ui& ui, std::string_view text, std::string_view help, float tip_width) {
  const Tokens& t = For(ui);
  fw::Style s;
  s.axis = fw::Axis::Row;
  s.Gap(4);
  s.align_items = fw::Align::Center;
  s.min_width = 0;
  fw::Node* out = nullptr;
  out = &ui.Row({}, s, [&] {
    fw::Style ts;
    ts.shrink = 1;
    ts.min_width = 0;
    // The row carries the text as its label, so the text node is hidden to avoid a second reading.
    ui.Text("status", text, OneLineText(11, 0, t.TextMuted), ts).a11y_hidden = true;
    if (!help.empty()) InfoGlyph(ui);
  });
  fw::Node& row = *out;
  row.label = std::string(text);
  // The row is both the owner of the tip and its anchor. A tip_width of 0 gives the plain tooltip,
  // and without help there is neither glyph nor tip.
  if (!help.empty()) TipAt(ui, row, row, help, tip_width, false);
  return row;
}

}  // namespace tandrel::ui::theme
