// The world: which frames are in view, the tier each draws, the decode
// wishes, the frame hit tests and the hover.
#include <algorithm>
#include <cmath>

#include "ui/canvas/internal/state.h"

namespace tandrel::ui::canvas {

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
  // The distance is worked out only for a wish: most frames in view have
  // their pictures.
  auto distance = [&] {
    auto [cx, cy] = f.rect.Center();
    return static_cast<float>(std::hypot(cx - cam.X, cy - cam.Y) * cam.Zoom);
  };
  if (!store->pool.Find(d, f.img)) store->wishes.push_back({f.img, d, distance()});
  if (d > 0 && store->l1Missing(f.img)) store->wishes.push_back({f.img, 0, distance() - 1'000'000.0f});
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

bool State::hoverAt(double x, double y) {
  const int was = hover, wasCrumb = hoverCrumb, wasTitle = hoverTitle;
  hoverCam = cam;
  hoverWait = false;
  const bool inView = !frames.empty() && vp.Valid() && cam.Zoom > 0 && x >= 0 && y >= 0 && x < vp.W && y < vp.H;
  hoverCrumb = inView ? crumbAt(x, y) : -1;
  const double px = x + paintedAt.x, py = y + paintedAt.y;
  const fw::Rect& b = stuck.box;
  if (inView && stuck.shown && b.x <= px && px < b.x + b.w && b.y <= py && py < b.y + b.h) {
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
