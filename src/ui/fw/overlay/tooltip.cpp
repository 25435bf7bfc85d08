#include "ui/fw/overlay/tooltip.h"

#include <algorithm>
#include <unordered_map>

#include "ui/fw/overlay/popover.h"
#include "ui/fw/overlay/theme.h"

namespace tandrel::ui::fw {
namespace {

// The window's tooltip state, on the root element.
struct TipState {
  uint64_t hovered = 0;  // the element with a tip the pointer rests on
  double since = 0;
  uint64_t cards_frame = 0;
  uint64_t wheels = 0;  // the wheel events taken when last built
  // The element whose tip the card built last frame held: its measured size
  // is that tip's alone.
  uint64_t measured = 0;
  struct Card {
    Ui::Children build;
    FocusHandle attach;
    TipPlacement at;
  };
  std::unordered_map<uint64_t, Card> cards;  // this frame's custom cards
};

TipState& StateOf(Ui& ui) { return ui.Value<TipState>(overlay_detail::RootOf(ui), "fw-tooltips"); }

}  // namespace

void TooltipCard(Ui& ui, Node& n, Ui::Children build, FocusHandle attach_to, TipPlacement at) {
  TipState& s = StateOf(ui);
  if (s.cards_frame != ui.FrameNumber()) {
    s.cards.clear();
    s.cards_frame = ui.FrameNumber();
  }
  s.cards[n.id] = {std::move(build), attach_to, at};
}

void BuildTooltips(Ui& ui) {
  const Node* hovered = ui.Hovered();
  TipState* s = &StateOf(ui);
  const bool scrolled = s->wheels != ui.WheelsTaken();
  s->wheels = ui.WheelsTaken();
  // A menu or popover is what the person looks at: no tip covers it, and
  // none waits to show the moment it closes.
  if (!hovered || overlay_detail::AnyPopoverBuilt(ui)) {
    s->hovered = 0;
    return;
  }
  if (s->cards_frame != ui.FrameNumber()) s->cards.clear();
  const Node* tipped = nullptr;
  bool card = false;
  for (const Node* n = hovered; n && !tipped; n = n->parent) {
    card = s->cards.contains(n->id);
    if (card || !n->tooltip.empty()) tipped = n;
  }
  // Nor does one stay over a modal opened under a resting pointer: the
  // element it belongs to lies below the scrim now.
  if (!tipped || overlay_detail::UnderModal(ui, *tipped)) {
    s->hovered = 0;
    return;
  }
  const OverlayTheme& th = OverlayThemeOf(ui);
  if (s->hovered != tipped->id) {
    s->hovered = tipped->id;
    s->since = ui.FrameTime();
  }
  // A press hides it until the pointer moves to another element; so does a
  // scroll, which moved the element away from under the resting pointer.
  if (ui.Events(*tipped).pressed) s->since = ui.FrameTime() + 1e12;
  if (scrolled) s->since = ui.FrameTime() + 1e12;
  const double wait = th.tooltip_delay_ms - (ui.FrameTime() - s->since);
  if (wait > 0) {
    if (wait < 1e11) ui.RebuildAfter(wait);
    return;
  }
  const Node* place_by = tipped;
  Ui::Children build;
  TipPlacement at;
  if (card) {
    const TipState::Card& c = s->cards[tipped->id];
    build = c.build;
    at = c.at;
    if (c.attach)
      if (const Node* other = ui.Built(c.attach.id)) place_by = other;
  }
  auto b = ui.Bounds(*place_by);
  if (!b) return;
  const Rect anchor = *b;
  const std::string text = tipped->tooltip;
  ui.Overlay([&] {
    Style st;
    st.absolute = true;
    st.padding = card ? Edges(0) : Edges(4, 8);
    st.radius = card ? 0 : 5;
    st.background = card ? Color{} : th.tooltip_fill;
    st.max_width = card ? std::optional<float>() : std::optional<float>(320);
    Node& tip = ui.Box("fw-tooltip", st, [&] {
      if (card) {
        build();
      } else {
        TextStyle ts;
        ts.size = 12;
        ts.color = th.tooltip_text;
        ui.Text("fw-tooltip-text", text, ts);
      }
    });
    tip.pass_through = true;
    tip.a11y_hidden = true;
    // One tip's card shares the key of every other, so a card reached
    // straight from another is placed only once measured itself.
    const auto last = s->measured == tipped->id ? ui.Bounds(tip) : std::nullopt;
    s->measured = tipped->id;
    const Placement pl = PlacePopover(anchor, last ? Size{last->w, last->h} : Size{}, ui.WindowSize(),
                                      th.edge_margin, at.anchor_point, at.card_point, at.offset, true);
    tip.style.left = pl.rect.x;
    tip.style.top = pl.rect.y;
    if (!last) {
      tip.style.opacity = 0;
      ui.KeepAnimating();
    }
  });
}

void Toasts::Show(std::string text, double duration_ms) {
  items_.push_back({next_++, std::move(text), duration_ms, -1});
}

void Toasts::View(Ui& ui) {
  const OverlayTheme& th = OverlayThemeOf(ui);
  const double now = ui.FrameTime();
  std::erase_if(items_, [&](const Item& t) { return t.since >= 0 && now - t.since >= t.duration; });
  if (items_.empty()) return;
  double next = 1e18;
  for (Item& t : items_) {
    if (t.since < 0) t.since = now;
    if (t.duration <= 0) t.duration = th.toast_ms;
    next = std::min(next, t.since + t.duration - now);
  }
  ui.RebuildAfter(std::max(0.0, next));
  ui.Overlay([&] {
    const Size win = ui.WindowSize();
    Style col;
    col.absolute = true;
    col.left = 0;
    col.width = win.w;
    col.bottom = th.edge_margin;
    col.align_items = Align::Center;
    col.Gap(6);
    Node& stack = ui.Column("fw-toasts", col, [&] {
      for (const Item& t : items_) {
        Style st;
        st.padding = Edges(8, 14);
        st.radius = 8;
        st.background = th.toast_fill;
        st.shadows = th.panel_shadows;
        st.max_width = std::max(0.0f, win.w - 2 * th.edge_margin);
        TextStyle ts;
        ts.color = th.toast_text;
        Node& n = ui.Box(Key(t.id), st, [&] { ui.Text({}, t.text, ts); });
        n.label = t.text;
      }
    });
    stack.pass_through = true;
  });
}

}  // namespace tandrel::ui::fw
