// The world: which frames are in view, the tier each draws, the decode
// wishes, the frame hit tests and the hover.
#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <utility>

#include "ui/canvas/internal/state.h"

namespace tandrel::ui::canvas {

void State::makeGrid() {
  placeGrid& g = grid;
  g.stale = false;
  g.start.clear();
  g.at.clear();
  g.loose.clear();
  const int n = static_cast<int>(places.size());
  g.seen.assign((places.size() + 63) / 64, 0);
  // The box of the frames that can be in view; empty frames never are.
  double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  int counted = 0;
  auto finite = [](const Rect& r) {
    return std::isfinite(r.X) && std::isfinite(r.Y) && std::isfinite(r.Right()) && std::isfinite(r.Bottom());
  };
  for (const framePlace& f : places) {
    if (f.rect.Empty() || !finite(f.rect)) continue;
    x0 = counted ? std::min(x0, f.rect.X) : f.rect.X;
    y0 = counted ? std::min(y0, f.rect.Y) : f.rect.Y;
    x1 = counted ? std::max(x1, f.rect.Right()) : f.rect.Right();
    y1 = counted ? std::max(y1, f.rect.Bottom()) : f.rect.Bottom();
    counted++;
  }
  // About two frames a cell, the cells shaped like the box.
  const double w = x1 - x0, h = y1 - y0, cells = std::max(1.0, counted / 2.0);
  const double across = w > 0 && h > 0 ? std::sqrt(cells * w / h) : (w > 0 ? cells : 1);
  g.nx = static_cast<int>(std::clamp(std::round(across), 1.0, 256.0));
  g.ny = static_cast<int>(std::clamp(std::round(cells / g.nx), 1.0, 256.0));
  g.x0 = x0;
  g.y0 = y0;
  g.cw = w > 0 ? w / g.nx : 1;
  g.ch = h > 0 ? h / g.ny : 1;
  if (!(g.cw > 0) || !std::isfinite(g.cw)) g.cw = 1;
  if (!(g.ch > 0) || !std::isfinite(g.ch)) g.ch = 1;
  // Each frame goes in every cell its box meets: a cell's index is monotone
  // in the coordinate, so a frame meeting the view meets it in some cell the
  // view's own cells include.
  constexpr int kMostCells = 64;
  std::vector<std::array<int, 4>> span(places.size(), {0, -1, 0, -1});
  g.start.assign(static_cast<size_t>(g.nx) * g.ny + 1, 0);
  for (int i = 0; i < n; i++) {
    const Rect& r = places[i].rect;
    if (r.Empty()) continue;
    if (!finite(r)) {
      g.loose.push_back(i);
      continue;
    }
    const int cx0 = g.cellX(r.X), cx1 = g.cellX(r.Right()), cy0 = g.cellY(r.Y), cy1 = g.cellY(r.Bottom());
    if ((cx1 - cx0 + 1) * (cy1 - cy0 + 1) > kMostCells) {
      g.loose.push_back(i);
      continue;
    }
    span[i] = {cx0, cx1, cy0, cy1};
    for (int cy = cy0; cy <= cy1; cy++)
      for (int cx = cx0; cx <= cx1; cx++) g.start[static_cast<size_t>(cy) * g.nx + cx + 1]++;
  }
  for (size_t c = 1; c < g.start.size(); c++) g.start[c] += g.start[c - 1];
  g.at.resize(static_cast<size_t>(g.start.back()));
  std::vector<int32_t> fill(g.start.begin(), g.start.end() - 1);
  for (int i = 0; i < n; i++) {
    const auto [cx0, cx1, cy0, cy1] = span[i];
    for (int cy = cy0; cy <= cy1; cy++)
      for (int cx = cx0; cx <= cx1; cx++) g.at[static_cast<size_t>(fill[static_cast<size_t>(cy) * g.nx + cx]++)] = i;
  }
}

void State::cullAndWish() {
  const bool fast = now < fastUntil;
  const int64_t t0count = store->pool.Len(0), t0budget = store->pool.Budget()[0];
  visible.clear();
  const double z = cam.Zoom, m = 60 / z;
  const double left = cam.X - vp.W / (2 * z) - m, right = left + vp.W / z + 2 * m;
  const double top = cam.Y - vp.H / (2 * z) - m, bottom = top + vp.H / z + 2 * m;
  auto in = [&](const Rect& r) { return right > r.X && left < r.Right() && bottom > r.Y && top < r.Bottom(); };
  const int n = static_cast<int>(places.size());
  // Off the view a frame's picture is read only while tier 0 has room.
  const bool roomAt0 = t0count < t0budget;
  // A view with no inside (a zoom that is not positive) is looked at the
  // plain way too: the cells are for left <= right and top <= bottom.
  if (roomAt0 || !(left <= right) || !(top <= bottom)) {
    // Every frame is looked at: for the thumbnails to read.
    for (int i = 0; i < n; i++) {
      // A frame's picture and pool item are read by its wish: asked for ahead
      // where it is in view, as most frames are not.
      if (i + static_cast<int>(kReadAhead / 2) < n) {
        const framePlace& a = places[i + kReadAhead / 2];
        if (in(a.rect)) store->readAhead(a.img, a.draw);
        else if (roomAt0) store->readAhead(a.img, lod::Tier());
      }
      const framePlace& f = places[i];
      if (f.rect.Empty()) continue;
      if (in(f.rect)) {
        visible.push_back(i);
        wishFrame(i, fast);
      } else if (roomAt0 && f.img >= 0 && store->l1Missing(f.img)) {
        store->prefetch.push_back({f.img, 0, 0});
      }
    }
    return;
  }
  // Else only the frames in the view's cells, marked and then taken in
  // index order.
  if (grid.stale) makeGrid();
  placeGrid& g = grid;
  if (g.nx > 0 && g.ny > 0) {
    const int cx0 = g.cellX(left), cx1 = g.cellX(right), cy0 = g.cellY(top), cy1 = g.cellY(bottom);
    for (int cy = cy0; cy <= cy1; cy++) {
      const size_t row = static_cast<size_t>(cy) * g.nx;
      for (int32_t k = g.start[row + cx0], end = g.start[row + cx1 + 1]; k < end; k++) {
        const int i = g.at[static_cast<size_t>(k)];
        if (in(places[i].rect)) g.seen[static_cast<size_t>(i) >> 6] |= uint64_t{1} << (i & 63);
      }
    }
  }
  for (int i : g.loose)
    if (in(places[i].rect)) g.seen[static_cast<size_t>(i) >> 6] |= uint64_t{1} << (i & 63);
  for (size_t w = 0; w < g.seen.size(); w++)
    for (uint64_t bits = std::exchange(g.seen[w], 0); bits; bits &= bits - 1)
      visible.push_back(static_cast<int>(w * 64 + static_cast<size_t>(std::countr_zero(bits))));
  for (size_t k = 0; k < visible.size(); k++) {
    if (k + kReadAhead / 2 < visible.size()) {
      const framePlace& a = places[visible[k + kReadAhead / 2]];
      store->readAhead(a.img, a.draw);
    }
    wishFrame(visible[k], fast);
  }
}

void State::wishFrame(int i, bool fast) {
  framePlace& f = places[i];
  const double width = cam.Zoom * f.rect.W * scale;
  f.tier = lod::ChooseSticky(f.tier, width);
  int c = f.tier;
  if (fast && c == 3) c = 2;
  if (opts.RequestImage && frames[i].Image.Remote) {
    if (autoFit && c > 2) c = 2;
    const bool only = selOrder.size() == 1 && selOrder[0] == i;
    requestPicture(c, !fast && !fly, only, frames[i].Image);
  }
  f.draw = c;
  if (f.img < 0) return;
  int d = -1;
  for (int k = c; k <= 3 && d < 0; k++)
    if (store->exists(f.img, k)) d = k;
  for (int k = c - 1; k >= 0 && d < 0; k--)
    if (store->exists(f.img, k)) d = k;
  if (d < 0) return;
  // A picture without thumbnail files has its smaller tiers made from the
  // full one: drawn small, it is held at the tier it is drawn at, within that
  // tier's budget, and with a tier-0 copy like the others, rather than whole
  // in the few places the full tier's budget keeps.
  const bool reduced = f.tier < lod::kFullTier && store->fullOnly(f.img);
  if (reduced) d = c;
  // The distance is worked out only for a wish: most frames in view have
  // their pictures.
  auto distance = [&] {
    auto [cx, cy] = f.rect.Center();
    return static_cast<float>(std::hypot(cx - cam.X, cy - cam.Y) * cam.Zoom);
  };
  if (!store->pool.Find(d, f.img)) store->wishes.push_back({f.img, d, distance()});
  if (d > 0 && (reduced ? !store->pool.Find(0, f.img) : store->l1Missing(f.img)))
    store->wishes.push_back({f.img, 0, distance() - 1'000'000.0f});
}

void State::requestPicture(int c, bool allowFull, bool only, const ImageRef& ref) {
  if (ref.Paths[0].empty()) opts.RequestImage(ref.Hash, 0);
  if (only) c = 3;
  if (c < 1) return;
  if (!ref.Paths[c].empty() || !ref.Paths[3].empty()) return;
  if (only) {
    opts.RequestImage(ref.Hash, c);
    return;
  }
  if (!allowFull) return;
  if (c == 3 || !ref.Paths[0].empty()) opts.RequestImage(ref.Hash, c);
}

int State::frameAt(double x, double y) const {
  if (drag.kind == kMove && drag.frame >= 0 && drag.frame < static_cast<int>(frames.size()) &&
      frames[drag.frame].Rect.Contains(x, y))
    return drag.frame;
  for (int i = static_cast<int>(frames.size()) - 1; i >= 0; i--)
    if (frames[i].Rect.Contains(x, y)) return i;
  return -1;
}

bool State::veiled(int i) const {
  // Lit when selected; else a dimmed frame is veiled, and any other one while
  // a search finds others. The selection is looked up only when that decides.
  if (!places[i].dim && (!found || found->count(frames[i].ID))) return false;
  if (selected.count(i)) return false;
  if (i == currentFrame()) return false;
  for (int c : commented)
    if (c == i) return false;
  return true;
}

void State::clearHover() {
  hover = hoverPin = hoverCrumb = hoverTitle = hoverArea = -1;
  hoverClose = false;
  hot.hover = {};
  tip = tipState{};
}

bool State::onPlate(double x, double y) const {
  const double px = x + paintedAt.x, py = y + paintedAt.y;
  const fw::Rect& b = stuck.box;
  return stuck.shown && b.x <= px && px < b.x + b.w && b.y <= py && py < b.y + b.h;
}

bool State::hoverAt(double x, double y) {
  const int was = hover, wasCrumb = hoverCrumb, wasTitle = hoverTitle;
  hoverCam = cam;
  hoverWait = false;
  const bool inView = !frames.empty() && vp.Valid() && cam.Zoom > 0 && x >= 0 && y >= 0 && x < vp.W && y < vp.H;
  hoverCrumb = inView ? crumbAt(x, y) : -1;
  if (inView && onPlate(x, y)) {
    // The plate hides everything below it.
    const tipState before = tip;
    if (hoverCrumb >= 0 && tip.crumb != hoverCrumb) aimCrumbTip(hoverCrumb);
    if (hoverCrumb < 0) tip = tipState{};
    const bool any = hover >= 0 || hoverPin >= 0 || hoverTitle >= 0;
    hover = hoverPin = hoverTitle = hoverArea = -1;
    hoverClose = false;
    return any || wasCrumb != hoverCrumb || !before.aims(tip);
  }
  hover = inView ? frameAt(wx(x), wy(y)) : -1;
  const int wasPin = hoverPin;
  hoverPin = inView && !comment ? pinAt(x, y) : -1;
  const int wasArea = hoverArea;
  const bool wasClose = hoverClose;
  std::tie(hoverArea, hoverClose) = inView ? draftAreaAt(x, y) : std::pair{-1, false};
  const hotRef wasHot = hot.hover;
  if (const auto [hf, hn] = hover >= 0 && hoverPin < 0 ? hotAt(hover, x, y) : std::pair{-1, -1}; hf >= 0)
    hot.hover = {hf, hn};
  else
    hot.hover = {};
  // Hotspots come first; else the inspector element under the pointer.
  const auto wasEl = std::pair{el.hoverOn, el.hover};
  el.hoverOn.clear();
  el.hover = -1;
  if (hot.hover.frame < 0 && inView) std::tie(el.hoverOn, el.hover) = elementHoverAt(hover, hoverPin, x, y);
  const bool elChanged = wasEl != std::pair{el.hoverOn, el.hover};
  const int card = hover >= 0 && frames[hover].Card && !frames[hover].Card->Tip.empty() ? hover : -1;
  const int pill = inView ? pillAt(x, y) : -1;
  const int edge = pill >= 0 ? pills[pill].edge : -1;
  const int badge = inView ? badgeSpotAt(x, y) : -1;
  const int ring = inView ? ringAt(x, y) : -1;
  hoverTitle = inView && hover < 0 ? sectionTitleAt(x, y) : -1;
  const tipState before = tip;
  if (hoverTitle >= 0) aimTitleTip(hoverTitle);
  else if (hoverCrumb >= 0) aimCrumbTip(hoverCrumb);
  else aimTip(hoverClose, hoverPin, edge, badge, card, ring, hot.hover);
  const bool tipChanged = !before.aims(tip);
  return hover != was || hoverPin != wasPin || hoverArea != wasArea || hoverClose != wasClose || !(hot.hover == wasHot) || tipChanged || wasCrumb != hoverCrumb || wasTitle != hoverTitle || elChanged;
}

double State::trackHover(double t) {
  if (!(cam == hoverCam)) {
    clearHover();
    hoverCam = cam;
    hoverDue = t + 120;
    hoverWait = true;
  }
  if (!hoverWait) return -1;
  if (t < hoverDue) return hoverDue - t;
  hoverWait = false;
  if (ptrIn && drag.kind == kNone) hoverAt(ptrX, ptrY);
  return -1;
}

}  // namespace tandrel::ui::canvas
