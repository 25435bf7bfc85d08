// The hover tip: a short dark box naming what the pointer rests on (a draft
// area's remove control, a pin, an arrow's action, a hotspot, a badge, a
// card, a ring, a crumb), shown 600 ms after the aim was first painted, and
// kept on the same thing across a new scene.
#include <algorithm>
#include <cmath>

#include "ui/canvas/internal/state.h"

namespace tandrel::ui::canvas {

namespace {

constexpr double kTipDelay = 600;

// Edges carry no id of their own, so two count as the same when these five fields match. Parallel
// arrows can therefore be equal, which tipNow settles by counting.
bool sameEdge(const Edge& a, const Edge& b) {
  return a.From == b.From && a.To == b.To && a.Label == b.Label && a.Action == b.Action && a.Leaves == b.Leaves;
}

}  // namespace

// Takes what lies under the pointer as indices, -1 for nothing, and returns whether the tip was
// given a new aim. An unchanged aim returns false and leaves tip alone, so its delay keeps
// running.
bool State::aimTip(bool close, int pin, int edge, int badge, int card, int ring, hotRef hot) {
  // One aim at a time: remove control, pin, edge, hotspot, badge, card, then ring.
  if (close) {
    pin = edge = badge = card = ring = -1;
    hot = {};
  } else if (pin >= 0) {
    edge = badge = card = -1;
    hot = {};
  } else if (edge >= 0) {
    badge = card = -1;
    hot = {};
  } else if (hot.frame >= 0) {
    badge = card = -1;
  } else if (badge >= 0) {
    card = -1;
  }
  // The ring yields to whatever else is left. The chain above clears it for the remove control
  // alone.
  if (pin >= 0 || edge >= 0 || hot.frame >= 0 || badge >= 0 || card >= 0) ring = -1;
  tipState want;
  want.close = close;
  want.pin = pin;
  want.edge = edge;
  want.hot = hot;
  want.badge = badge;
  want.card = card;
  want.ring = ring;
  if (want.aims(tip)) return false;
  tip = want;
  return true;
}

// The hotspot's box, or false when the tip aims at none or its frame index has run past the
// current frames.
std::pair<bool, Rect> State::hotTipBox() const {
  if (tip.hot.frame < 0 || tip.hot.frame >= static_cast<int>(frames.size())) return {false, {}};
  return hotBox(tip.hot.frame, tip.hot.n);
}

void State::aimCrumbTip(int crumb) {
  // For a crumb below 0 the early return needs an idle tip; otherwise the reset below also drops
  // an aim at something else.
  if (tip.crumb == crumb && tip.idle() == (crumb < 0)) return;
  tip = tipState{};
  tip.crumb = crumb;
}

void State::aimTitleTip(int title) {
  tipState want;
  want.title = title;
  if (want.aims(tip)) return;
  tip = tipState{};
  tip.title = title;
}

// The words for the current aim; "" means no tip is drawn. Indices are checked against the present
// lists, because the scene may have shrunk since the tip was aimed.
std::string State::tipText() const {
  const int nf = static_cast<int>(frames.size());
  if (tip.quiet) return "";
  if (tip.close) return hoverClose ? "Remove area" : "";
  if (tip.pin >= 0 && tip.pin < static_cast<int>(pins.size())) {
    const Pin& p = pins[tip.pin];
    // The open popover already shows the pin's thread.
    if (pinBox.open && pinBox.pin == p.ID) return "";
    return p.Tip;
  }
  if (tip.edge >= 0 && tip.edge < static_cast<int>(edges.size())) return edges[tip.edge].Action;
  if (tip.hot.frame >= 0) {
    if (tip.hot.frame >= nf || tip.hot.n < 0 || tip.hot.n >= static_cast<int>(frames[tip.hot.frame].Hot.size()))
      return "";
    return hotSays(tip.hot.frame, tip.hot.n, " → ");
  }
  if (tip.badge >= 0 && tip.badge < nf) {
    const frameState& f = frames[tip.badge];
    // The help goes on a second line under the badge's own text.
    return f.BadgeHelp.empty() ? f.Badge : f.Badge + "\n" + f.BadgeHelp;
  }
  if (tip.card >= 0 && tip.card < nf && frames[tip.card].Card) return frames[tip.card].Card->Tip;
  if (tip.ring >= 0 && tip.ring < nf) return frames[tip.ring].Ring.Tip;
  // Crumbs get words only when OnCrumb is set, and only for kinds 2 and 3; other kinds fall
  // through to "".
  if (tip.crumb >= 0 && tip.crumb < static_cast<int>(stuck.crumbs.size()) && opts.OnCrumb) {
    const int kind = stuck.crumbs[tip.crumb].kind;
    if (kind == 2) return "Open the journey in a new pane\nAlt+click shows it here";
    if (kind == 3) return "Open the screen in a new pane\nAlt+click shows it here";
  }
  return "";
}

void State::drawTip(fw::Painter& p, const fw::Rect& box) {
  // Cleared before the early returns, so that tipBox is set only when this paint draws the tip.
  tipBox.reset();
  const std::string t = tipText();
  if (t.empty() || !ptrIn || drag.kind != kNone) {
    // Zero means the delay has not begun. Resetting it here makes the tip wait in full again after
    // a drag or after the pointer returns.
    tip.since = 0;
    return;
  }
  const double now = paintNow();
  if (tip.since == 0) tip.since = now;
  if (now < tip.since + kTipDelay) {
    // Asks for one paint at the moment the tip is due: with since at 1000 and now at 1250, that is
    // 350 ms ahead.
    p.RepaintAfter(tip.since + kTipDelay - now);
    return;
  }
  const float wrap = std::max(1.0f, std::min(360.0f, box.w - 24));
  fw::TextStyle st{.size = 12, .color = tipInk};
  const auto& l = labelShapes.Get(t, st, wrap);
  const double w = l.metrics.size.w, h = l.metrics.size.h;
  // Centres the box on the pointer, then keeps it 6 from the canvas edges. The left limit is
  // applied last, so it wins when the box is too wide for both.
  const double left = std::max(box.x + 6.0, std::min(box.x + ptrX - w / 2 - 8, box.x + box.w - (w + 16) - 6));
  // A hotspot's tip sits over its box, not over the pointer.
  const auto [onHot, hb] = hotTipBox();
  double top = box.y + (onHot ? hb.Y - h - 16 : ptrY - h - 26);
  // No room above, so the tip goes below. With ptrY 30 and h 14 the top would be at -10, so it
  // moves to 52 within the box.
  if (top < box.y + 6) top = box.y + (onHot ? hb.Bottom() + 6 : ptrY + 22);
  const fw::Rect r{static_cast<float>(left), static_cast<float>(top), static_cast<float>(w + 16),
                   static_cast<float>(h + 10)};
  tipBox = r;
  p.ShadowBox(r, 5, fw::Shadow{0, 2, 8, 0, fw::Color{0, 0, 0, 51.0f / 255}});
  p.FillRect(r, tipFill, 5);
  const double k = std::max(scale, 1.0);
  // Laid out again close to the measured width, with 1 to spare so that rounding does not wrap a
  // line anew. w and h were copied out earlier, so nothing here relies on l after this second Get.
  const auto& shown = labelShapes.Get(t, st, static_cast<float>(w + 1));
  p.Glyphs(shown.shaped,
           {static_cast<float>(snapToPixels(left + 8, k)), static_cast<float>(snapToPixels(top + 5, k))});
}

// Describes the aim by ids and contents instead of indices, so that keepTip can recognise it after
// the lists have been rebuilt.
tipSnapshot State::tipNow() const {
  tipSnapshot s;
  s.since = tip.since;
  const int nf = static_cast<int>(frames.size());
  if (tip.close) {
    s.close = true;
  } else if (tip.pin >= 0 && tip.pin < static_cast<int>(pins.size())) {
    s.pin = pins[tip.pin].ID;
  } else if (tip.edge >= 0 && tip.edge < static_cast<int>(edges.size())) {
    s.edge = static_cast<const Edge&>(edges[tip.edge]);
    // Counts equal arrows before this one: for the third of three twins sameBefore is 2.
    for (int k = 0; k < tip.edge; k++)
      if (sameEdge(edges[k], *s.edge)) s.sameBefore++;
  } else if (tip.hot.frame >= 0 && tip.hot.frame < nf) {
    s.hotFrame = frames[tip.hot.frame].ID;
    s.hotN = tip.hot.n;
  } else if (tip.badge >= 0 && tip.badge < nf) {
    s.badge = frames[tip.badge].ID;
  } else if (tip.card >= 0 && tip.card < nf) {
    s.card = frames[tip.card].ID;
  } else if (tip.ring >= 0 && tip.ring < nf) {
    s.ring = frames[tip.ring].ID;
  } else if (tip.crumb >= 0 && tip.crumb < static_cast<int>(stuck.crumbs.size())) {
    s.crumbKind = stuck.crumbs[tip.crumb].kind;
    s.crumbID = stuck.crumbs[tip.crumb].id;
  } else if (tip.title >= 0 && tip.title < static_cast<int>(sections.size())) {
    s.title = sections[tip.title].Title;
  }
  return s;
}

// Carries a tip saved by tipNow over to the current scene. If the present aim is still the same
// thing, it only takes back its start time; a badge or an arrow is looked up again and aimed at
// anew.
void State::keepTip(const tipSnapshot& saved) {
  const tipSnapshot now = tipNow();
  const bool same = (!saved.card.empty() && saved.card == now.card) || (!saved.ring.empty() && saved.ring == now.ring) ||
                    (saved.crumbKind != 0 && saved.crumbKind == now.crumbKind && saved.crumbID == now.crumbID) ||
                    (!saved.title.empty() && saved.title == now.title) ||
                    (!saved.pin.empty() && saved.pin == now.pin) || (saved.close && now.close) ||
                    (!saved.hotFrame.empty() && saved.hotFrame == now.hotFrame && saved.hotN == now.hotN);
  if (same) tip.since = saved.since;
  // A hotspot's tip or a pin's tip now stands as aimed.
  if (!saved.hotFrame.empty() && !(saved.hotFrame == now.hotFrame && saved.hotN == now.hotN)) return;
  // A pin aimed at now outranks a saved badge or arrow, so the searches below must not replace it.
  if (!now.pin.empty()) return;
  if (!saved.badge.empty()) {
    auto it = index.find(saved.badge);
    if (it == index.end()) return;
    tip = tipState{};
    tip.badge = it->second;
    tip.since = saved.since;
    return;
  }
  if (saved.edge) {
    int before = 0;
    for (int k = 0; k < static_cast<int>(edges.size()); k++) {
      if (!sameEdge(edges[k], *saved.edge)) continue;
      // Skips as many twins as stood before the saved arrow. If too few equal arrows remain, the
      // loop ends and the tip stays as it is.
      if (before++ < saved.sameBefore) continue;
      tip = tipState{};
      tip.edge = k;
      tip.since = saved.since;
      return;
    }
  }
}

}  // namespace tandrel::ui::canvas
