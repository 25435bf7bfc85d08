// The hover tip: a short dark box naming what the pointer rests on (an
// arrow's action, a badge, a card, a ring, a crumb), shown 600 ms after the
// aim was first painted, and kept on the same thing across a new scene.
#include <algorithm>
#include <cmath>

#include "ui/canvas/internal/state.h"

namespace tandrel::ui::canvas {

namespace {

constexpr double kTipDelay = 600;

bool sameEdge(const Edge& a, const Edge& b) {
  return a.From == b.From && a.To == b.To && a.Label == b.Label && a.Action == b.Action && a.Leaves == b.Leaves;
}

}  // namespace

bool State::aimTip(int edge, int badge, int card, int ring) {
  // One aim at a time: edge, badge, card, then ring.
  if (edge >= 0) badge = card = -1;
  else if (badge >= 0) card = -1;
  if (edge >= 0 || badge >= 0 || card >= 0) ring = -1;
  if (tip.edge == edge && tip.badge == badge && tip.card == card && tip.ring == ring && tip.crumb < 0 &&
      tip.title < 0)
    return false;
  tip = tipState{};
  tip.edge = edge;
  tip.badge = badge;
  tip.card = card;
  tip.ring = ring;
  return true;
}

void State::aimCrumbTip(int crumb) {
  if (tip.crumb == crumb && tip.idle() == (crumb < 0)) return;
  tip = tipState{};
  tip.crumb = crumb;
}

void State::aimTitleTip(int title) {
  if (tip.title == title && tip.edge < 0 && tip.badge < 0 && tip.card < 0 && tip.ring < 0 && tip.crumb < 0) return;
  tip = tipState{};
  tip.title = title;
}

std::string State::tipText() const {
  const int nf = static_cast<int>(frames.size());
  if (tip.edge >= 0 && tip.edge < static_cast<int>(edges.size())) return edges[tip.edge].Action;
  if (tip.badge >= 0 && tip.badge < nf) {
    const frameState& f = frames[tip.badge];
    return f.BadgeHelp.empty() ? f.Badge : f.Badge + "\n" + f.BadgeHelp;
  }
  if (tip.card >= 0 && tip.card < nf && frames[tip.card].Card) return frames[tip.card].Card->Tip;
  if (tip.ring >= 0 && tip.ring < nf) return frames[tip.ring].Ring.Tip;
  if (tip.crumb >= 0 && tip.crumb < static_cast<int>(stuck.crumbs.size()) && opts.OnCrumb) {
    const int kind = stuck.crumbs[tip.crumb].kind;
    if (kind == 2) return "Open the journey in a new pane\nAlt+click shows it here";
    if (kind == 3) return "Open the screen in a new pane\nAlt+click shows it here";
  }
  return "";
}

void State::drawTip(fw::Painter& p, const fw::Rect& box) {
  tipBox.reset();
  const std::string t = tipText();
  if (t.empty() || !ptrIn || drag.kind != kNone) {
    tip.since = 0;
    return;
  }
  const double now = paintNow();
  if (tip.since == 0) tip.since = now;
  if (now < tip.since + kTipDelay) {
    p.RepaintAfter(tip.since + kTipDelay - now);
    return;
  }
  const float wrap = std::max(1.0f, std::min(360.0f, box.w - 24));
  fw::TextStyle st{.size = 12, .color = tipInk};
  const auto& l = labelShapes.Get(t, st, wrap);
  const double w = l.metrics.size.w, h = l.metrics.size.h;
  const double left = std::max(box.x + 6.0, std::min(box.x + ptrX - w / 2 - 8, box.x + box.w - (w + 16) - 6));
  double top = box.y + ptrY - h - 26;
  if (top < box.y + 6) top = box.y + ptrY + 22;
  const fw::Rect r{static_cast<float>(left), static_cast<float>(top), static_cast<float>(w + 16),
                   static_cast<float>(h + 10)};
  tipBox = r;
  p.ShadowBox(r, 5, fw::Shadow{0, 2, 8, 0, fw::Color{0, 0, 0, 51.0f / 255}});
  p.FillRect(r, tipFill, 5);
  const double k = std::max(scale, 1.0);
  const auto& shown = labelShapes.Get(t, st, static_cast<float>(w + 1));
  p.Glyphs(shown.shaped,
           {static_cast<float>(snapToPixels(left + 8, k)), static_cast<float>(snapToPixels(top + 5, k))});
}

tipSnapshot State::tipNow() const {
  tipSnapshot s;
  s.since = tip.since;
  const int nf = static_cast<int>(frames.size());
  if (tip.edge >= 0 && tip.edge < static_cast<int>(edges.size())) {
    s.edge = static_cast<const Edge&>(edges[tip.edge]);
    for (int k = 0; k < tip.edge; k++)
      if (sameEdge(edges[k], *s.edge)) s.sameBefore++;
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

void State::keepTip(const tipSnapshot& saved) {
  const tipSnapshot now = tipNow();
  const bool same = (!saved.card.empty() && saved.card == now.card) || (!saved.ring.empty() && saved.ring == now.ring) ||
                    (saved.crumbKind != 0 && saved.crumbKind == now.crumbKind && saved.crumbID == now.crumbID) ||
                    (!saved.title.empty() && saved.title == now.title);
  if (same) tip.since = saved.since;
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
      if (before++ < saved.sameBefore) continue;
      tip = tipState{};
      tip.edge = k;
      tip.since = saved.since;
      return;
    }
  }
}

}  // namespace tandrel::ui::canvas
