// The live frame: one frame shows a running device's screen instead of its
// picture, and the pointer, keys and typing on it go to the owner's input
// function in the picture's own fractions. Whatever is held on the device is
// let go of (one cancelled pointer-up) whenever the frame loses the input.
#include <algorithm>
#include <cmath>

#include "ui/canvas/internal/state.h"

namespace tandrel::ui::canvas {

namespace {

// Keeps one frame bound to a live picture and decides, event by event, whether the device or the
// canvas gets the input. liveInput is the entry: it checks that the frame may take input, then
// hands keys to liveKey and pointer or wheel events to livePointer, which separates a held press
// from a new one. The last event, fractions, press and taken keys are remembered in liveNow, and
// cancelLive works from them.
bool isSpace(const fw::KeyEvent& k) { return k.key == "Space" || k.key == " " || k.physical == 44; }

}  // namespace

void State::setLive(const std::string& id, std::shared_ptr<const fw::Bitmap> bitmap,
                    std::shared_ptr<const fw::Bitmap> source, int width, int height, LiveInput input) {
  const bool sized = width > 0 && height > 0 && width <= kMaxLiveSide && height <= kMaxLiveSide;
  const bool still = bitmap && bitmap->width() >= 1 && bitmap->height() >= 1;
  const auto it = id.empty() ? index.end() : index.find(id);
  // 1. Anything short of a picture frame with something to show clears.
  if (it == index.end() || frames[it->second].Card || !((source && sized) || still)) {
    if (liveNow) {
      cancelLive();
      liveNow.reset();
      live = -1;
      redraw();
    }
    return;
  }
  // An unusable size drops only the source; the still bitmap, which must then exist, is shown
  // instead.
  if (!sized) {
    source = nullptr;
    width = height = 0;
  }
  // 2. The same frame: new pictures and function.
  if (liveNow && liveNow->frame == id) {
    const bool changed = liveNow->bitmap != bitmap || liveNow->source != source || liveNow->width != width ||
                         liveNow->height != height;
    // Cancelling comes before the assignments because the release has to go through the old
    // function. With a new function given, a held press carries on across the picture change.
    if (!input) cancelLive();
    liveNow->bitmap = std::move(bitmap);
    liveNow->source = std::move(source);
    liveNow->width = width;
    liveNow->height = height;
    liveNow->input = std::move(input);
    if (changed) redraw();
    return;
  }
  // 3. Another frame takes over; the old one lets go first.
  if (liveNow) cancelLive();
  liveNow = liveFrame{};
  liveNow->frame = id;
  liveNow->bitmap = std::move(bitmap);
  liveNow->source = std::move(source);
  liveNow->width = width;
  liveNow->height = height;
  liveNow->input = std::move(input);
  live = it->second;
  dropElement(false);
  redraw();
}

void State::followLive() {
  if (!liveNow) return;
  // The release uses the remembered fractions, not frames[live], so it can be sent before the
  // frame's index is looked up again by id.
  cancelLive();
  const auto it = index.find(liveNow->frame);
  if (it == index.end() || frames[it->second].Card) {
    liveNow.reset();
    live = -1;
    return;
  }
  live = it->second;
}

bool State::liveSelected() const { return liveNow && live >= 0 && selOrder.size() == 1 && selOrder[0] == live; }

void State::cancelLive() {
  if (!liveNow) return;
  liveFrame& l = *liveNow;
  l.spaceText.clear();
  l.spacePanned = false;
  if (!l.press && l.keys.empty()) return;
  // The held state is cleared before the callback, so a cancelLive reached from inside it finds
  // nothing held and sends no second release.
  l.press = false;
  l.keys.clear();
  LiveEvent up = l.last;
  // The last event may have been a wheel, so both kinds are set. One release covers the press and
  // every held key.
  up.kind = LiveEvent::Pointer;
  up.pointer.kind = fw::PointerEvent::Up;
  up.cancelled = true;
  if (l.input) l.input(up, l.fx, l.fy);
}

// Fractions are not clamped: on a picture 200 units wide, a point 50 in gives 0.25 and one 300 in
// gives 1.5. A picture without width or height gives 0.
std::pair<double, double> State::liveFractions(double x, double y) const {
  const Rect pic = picRect(frames[live]);
  const double px = wx(x), py = wy(y);
  return {pic.W > 0 ? (px - pic.X) / pic.W : 0, pic.H > 0 ? (py - pic.Y) / pic.H : 0};
}

bool State::liveInput(const LiveEvent& e) {
  if (!liveNow || !liveNow->input || live < 0) return false;
  if (!liveSelected() || comment || composer.open || pinBox.open) {
    cancelLive();
    return false;
  }
  liveFrame& l = *liveNow;
  switch (e.kind) {
    case LiveEvent::Key:
      if (!e.key.down && space && isSpace(e.key)) {
        // Spaces typed while Space was down are sent only now, since only the release shows that
        // no pan took place. Returning false lets the canvas see the key-up too.
        const std::string typed = std::exchange(l.spaceText, {});
        if (!typed.empty() && !l.spacePanned) {
          LiveEvent t;
          t.kind = LiveEvent::Text;
          t.text = typed;
          l.input(t, l.fx, l.fy);
        }
        l.spacePanned = false;
        return false;
      }
      return liveKey(e);
    case LiveEvent::Text:
      if (space) {
        if (e.text == " ") l.spaceText += e.text;
        return true;
      }
      return l.input(e, l.fx, l.fy);
    case LiveEvent::Compose: return l.input(e, l.fx, l.fy);
    case LiveEvent::Pointer: return livePointer(e, e.pointer.at.x, e.pointer.at.y);
    case LiveEvent::Wheel: return livePointer(e, e.wheel.at.x - vpAt.x, e.wheel.at.y - vpAt.y);
  }
  return false;
}

bool State::liveKey(const LiveEvent& e) {
  liveFrame& l = *liveNow;
  const bool took = l.input(e, l.fx, l.fy);
  const std::pair<std::string, int> k{e.key.key, e.key.physical};
  // A release is forgotten even if the device refused it, while a key-down is remembered only if
  // taken, so cancelLive reacts only to keys the device accepted.
  if (!e.key.down) l.keys.erase(k);
  else if (took) l.keys.insert(k);
  return took;
}

bool State::livePointer(const LiveEvent& e, double x, double y) {
  const liveFrame& l = *liveNow;
  const bool wheel = e.kind == LiveEvent::Wheel;
  const auto kind = e.pointer.kind;
  if (!wheel && l.press && (kind == fw::PointerEvent::Up || kind == fw::PointerEvent::Move)) return liveHeld(e, x, y);
  if (!wheel && kind == fw::PointerEvent::Up) return false;
  // During a press, the wheel and further buttons are swallowed, reaching neither the device nor
  // the map.
  if (l.press && (wheel || kind == fw::PointerEvent::Down)) return true;
  if (!wheel && kind == fw::PointerEvent::Cancel) return false;
  return liveReach(e, x, y);
}

bool State::liveHeld(const LiveEvent& e, double x, double y) {
  liveFrame& l = *liveNow;
  // Only button 1 began the press, so the release of another button must not end it.
  if (e.pointer.kind == fw::PointerEvent::Up && e.pointer.button != 1) return true;
  std::tie(l.fx, l.fy) = liveFractions(x, y);
  l.last = e;
  if (e.pointer.kind == fw::PointerEvent::Up) l.press = false;
  l.input(e, l.fx, l.fy);
  return true;
}

bool State::liveReach(const LiveEvent& e, double x, double y) {
  liveFrame& l = *liveNow;
  // 1. Space held: the map pans, and the spaces typed are not sent.
  if (space) {
    l.spacePanned = true;
    return false;
  }
  // 2. What the canvas keeps for itself.
  const bool wheel = e.kind == LiveEvent::Wheel;
  if (drag.kind != kNone) return false;
  if (wheel && (e.wheel.mods & fw::kCtrl)) return false;
  if (!wheel && e.pointer.kind == fw::PointerEvent::Down && e.pointer.button != 1) return false;
  const double px = x + paintedAt.x, py = y + paintedAt.y;
  const fw::Rect& b = stuck.box;
  if (stuck.shown && b.x <= px && px < b.x + b.w && b.y <= py && py < b.y + b.h) return false;
  if (pinAt(x, y) >= 0) return false;
  if (frameAt(wx(x), wy(y)) != live) return false;
  const auto [fx, fy] = liveFractions(x, y);
  // The far edges are excluded: a press starts at fractions from 0 up to but not including 1,
  // although a held one may leave that range.
  if (!(fx >= 0 && fx < 1 && fy >= 0 && fy < 1)) return false;
  // 3. To the device.
  l.last = e;
  l.fx = fx;
  l.fy = fy;
  l.press = !wheel && e.pointer.kind == fw::PointerEvent::Down;
  if (!l.input(e, fx, fy)) {
    l.press = false;
    return false;
  }
  ptrIn = true;
  ptrX = x;
  ptrY = y;
  return true;
}

void State::drawLive(fw::Painter& p, const fw::Rect& box) {
  if (!liveNow || live < 0) return;
  const std::shared_ptr<const fw::Bitmap>& shown = liveNow->onSurface() ? liveNow->source : liveNow->bitmap;
  if (!shown) return;
  const Rect r = screen(picRect(frames[live]));
  if (r.Empty() || r.Right() < 0 || r.Bottom() < 0 || r.X > vp.W || r.Y > vp.H) return;
  p.Image(*shown, {static_cast<float>(r.X + box.x), static_cast<float>(r.Y + box.y), static_cast<float>(r.W),
                   static_cast<float>(r.H)});
}

}  // namespace tandrel::ui::canvas
