// Input: the pointer gesture machine (press, pan, move frames, marquee),
// click routing, wheel and pinch zoom, and the keys.
#include <algorithm>
#include <cmath>

#include "ui/canvas/internal/state.h"

namespace tandrel::ui::canvas {

namespace {

// The framework numbers buttons from 1 (primary, middle, secondary); the
// canvas from 0 (primary, secondary, middle).
int buttonOf(int fw) { return fw == 1 ? 0 : fw == 3 ? 1 : fw == 2 ? 2 : fw; }

}  // namespace

// Offers the event to liveInput() first, then runs the gesture held in drag: pointerDown() records
// a press, pointerMove() turns it into a drag once it has gone far enough, and pointerUp() empties
// drag and carries out what it had become. The result tells whether the event was used.
bool State::onPointer(const fw::PointerEvent& e) {
  LiveEvent le;
  le.pointer = e;
  if (liveInput(le)) return true;
  const double x = e.at.x, y = e.at.y;
  switch (e.kind) {
    case fw::PointerEvent::Down: return pointerDown(e, x, y);
    case fw::PointerEvent::Up:
      // Only the button that began the gesture can end it. If a middle press replaces a primary
      // drag, the primary release that follows is ignored and the pan goes on. A cancel names no
      // button and ends whatever is running.
      if (buttonOf(e.button) != drag.button || drag.kind == kNone) return false;
      return pointerUp(x, y, false);
    case fw::PointerEvent::Cancel: return drag.kind != kNone && pointerUp(x, y, true);
    case fw::PointerEvent::Move: return pointerMove(e, x, y, drag.kind != kNone);
  }
  return false;
}

bool State::pinch(double x, double y, double factor) {
  if (frames.empty()) return false;
  // Following, a running flight and autoFit all steer the camera, so they are ended before it is
  // set by hand.
  stopFollowing();
  fly.reset();
  autoFit = false;
  cam = ZoomAbout(cam, x, y, factor, vp, limits());
  redraw();
  return true;
}

bool State::onWheel(const fw::WheelEvent& e) {
  LiveEvent le;
  le.kind = LiveEvent::Wheel;
  le.wheel = e;
  if (liveInput(le)) return true;
  if (frames.empty()) return false;
  // Momentum left over from an earlier swipe is swallowed while a flight runs; otherwise the next
  // line would cut the flight short.
  if (e.momentum && fly) return true;
  if (e.dx != 0 || e.dy != 0) fly.reset();
  stopFollowing();
  const double x = e.at.x - vpAt.x, y = e.at.y - vpAt.y;
  if (e.mods & fw::kCtrl) {
    double factor = 1;
    // The exponential makes equal travel cancel out: dy = 100 gives about 0.47 and dy = -100 about
    // 2.12, whose product is 1. The notch factors 1.25 and 0.8 undo each other in the same way.
    if (e.precise) factor = std::exp(-0.0075 * e.dy);
    else if (e.dy < 0) factor = 1.25;
    else if (e.dy > 0) factor = 0.8;
    // With no vertical travel the event is used up but the view stays as it is, autoFit included.
    if (factor == 1) return true;
    autoFit = false;
    cam = ZoomAbout(cam, x, y, factor, vp, limits());
    redraw();
    return true;
  }
  if (layerScroll(e)) return true;
  double dx = e.dx, dy = e.dy;
  // Shift turns a notched wheel sideways. Precise devices report dx themselves, and an event that
  // already has a dx is left as it came.
  if (!e.precise && (e.mods & fw::kShift) && dx == 0) {
    dx = dy;
    dy = 0;
  }
  autoFit = false;
  // Scroll distances are in screen points and the camera in world units: at zoom 0.5, a scroll of
  // 10 moves it by 20.
  cam.X += dx / cam.Zoom;
  cam.Y += dy / cam.Zoom;
  redraw();
  return true;
}

bool State::pointerDown(const fw::PointerEvent& e, double x, double y) {
  if (frames.empty()) return false;
  const int button = buttonOf(e.button);
  // The secondary button returns false and leaves drag alone, so it neither starts a gesture nor
  // ends a running one.
  if (button == 1) {
    // The context menu this press opens stands over what was aimed at: its
    // tip goes until the pointer aims elsewhere.
    if (!tip.idle()) tip.quiet = true;
    redraw();
    return false;
  }
  stopFollowing();
  hot.hint.clear();
  // Kept on the second press of a double click, so what the first click set still holds for it.
  if (e.clicks < 2) hot.swallow = false;
  ptrIn = true;
  ptrX = x;
  ptrY = y;
  fly.reset();
  if (drag.kind != kNone) {
    // A gesture whose release never came: its moves stand.
    const dragState d = drag;
    // Cleared before framesMoved(), so the owner's callback runs with no gesture under way.
    drag = dragState{};
    if (d.kind == kMove) framesMoved(d);
  }
  dragState d;
  d.kind = kPress;
  d.startX = d.lastX = x;
  d.startY = d.lastY = y;
  d.button = button;
  d.mods = e.mods;
  d.clicks = e.clicks;
  // These presses pan from the first move, without the threshold, and their release never counts
  // as a click.
  if (button != 0 || space) {
    autoFit = false;
    d.kind = kPan;
    drag = d;
    return true;
  }
  // What lies under the press is recorded now, because beginDrag() and click() decide by where the
  // gesture began. A crumb hides a section title beneath it, and in comment mode pins are not
  // looked up.
  d.wx = wx(x);
  d.wy = wy(y);
  d.frame = frameAt(d.wx, d.wy);
  d.crumb = crumbAt(x, y);
  d.title = d.crumb >= 0 ? -1 : sectionTitleAt(x, y);
  if (!comment) d.pin = pinAt(x, y);
  d.quiet = composer.open;
  d.boxed = pinBox.open;
  if (d.frame >= 0) {
    const Rect pic = picRect(frames[d.frame]);
    // The press as a share of the picture: 50 units into a 200-wide picture gives 0.25. A press on
    // the frame but beside the picture is clamped to its edge, and an empty picture gives 0
    // instead of a division by zero.
    d.fx = pic.W > 0 ? std::clamp((d.wx - pic.X) / pic.W, 0.0, 1.0) : 0;
    d.fy = pic.H > 0 ? std::clamp((d.wy - pic.Y) / pic.H, 0.0, 1.0) : 0;
  }
  if (composer.open) {
    // A press on a remove control or where an area may go belongs to the draft.
    const auto [area, onClose] = draftAreaAt(x, y);
    d.close = onClose ? area : -1;
    d.forDraft = d.close >= 0 || mayDrawArea(d.frame);
    composer.draftPress = d.forDraft;
  }
  drag = d;
  redraw();
  return true;
}

bool State::pointerMove(const fw::PointerEvent&, double x, double y, bool held) {
  ptrX = x;
  ptrY = y;
  ptrIn = x >= 0 && y >= 0 && x < vp.W && y < vp.H;
  // The presence the owner sends from each rebuild follows the pointer.
  if (sharing) redraw();
  if (!held || drag.kind == kNone) {
    const bool changed = hoverAt(x, y);
    if (changed) redraw();
    return changed;
  }
  if (drag.kind == kPress) {
    // A press wobbling by (2, 2), about 2.8 points, is still a click; 3 points start a drag. lastX
    // and lastY stay at the press until then, so the first dragTo() covers the whole way and the
    // frame does not lag behind the pointer.
    if (std::hypot(x - drag.startX, y - drag.startY) < 3) return true;
    beginDrag();
  }
  dragTo(x, y);
  return true;
}

// Settles once what the drag is: an area first, then a marquee or pan, else a move of frames.
// autoFit goes off at the start, and the area and marquee branches put it back because they move
// neither the camera nor a frame.
void State::beginDrag() {
  drag.autoFitWas = autoFit;
  autoFit = false;
  // A drag where an area may go draws one; an open composer on another
  // frame is set aside until the area ends.
  if (drag.button == 0 && drag.frame >= 0 && drag.close < 0 && !space && mayDrawArea(drag.frame)) {
    drag.kind = kArea;
    autoFit = drag.autoFitWas;
    if (composer.open && composer.frame != drag.frame) {
      // Kept whole so that a cancel or Escape can bring it back through restoreAside().
      asideComposer = composer;
      composer = composerState{};
    }
    hover = hoverPin = -1;
    return;
  }
  // In comment mode, or with the composer open at the press, even a drag that starts on a frame
  // pans. A marquee needs Shift and bare ground.
  if (drag.frame < 0 || comment || drag.quiet) {
    if ((drag.mods & fw::kShift) && drag.frame < 0 && drag.pin < 0 && !drag.plate && !drag.quiet && !comment) {
      drag.kind = kMarquee;
      autoFit = drag.autoFitWas;
    } else {
      drag.kind = kPan;
    }
    hover = hoverPin = -1;
    return;
  }
  drag.kind = kMove;
  hover = hoverPin = -1;
  drag.also.clear();
  // The rest of the selection comes along only when the grabbed frame belongs to it. That frame is
  // left out of also, or dragTo() would move it twice.
  if (selected.count(drag.frame) && selOrder.size() >= 2)
    for (int i : selOrder)
      if (i != drag.frame) drag.also.push_back(i);
}

void State::dragTo(double x, double y) {
  const double dx = x - drag.lastX, dy = y - drag.lastY;
  drag.lastX = x;
  drag.lastY = y;
  if (drag.kind == kPan) {
    // Subtracted, so the content follows the pointer: at zoom 2, a drag of 10 points to the right
    // moves the camera 5 units to the left.
    cam.X -= dx / cam.Zoom;
    cam.Y -= dy / cam.Zoom;
  } else if (drag.kind == kMove) {
    const double wdx = dx / cam.Zoom, wdy = dy / cam.Zoom;
    nudge(drag.frame, wdx, wdy);
    for (int a : drag.also) nudge(a, wdx, wdy);
    // The running sum is what pressTaken() subtracts to undo the move.
    drag.wdx += wdx;
    drag.wdy += wdy;
    drag.moved = true;
    recomputeContent();
  }
  redraw();
}

void State::nudge(int i, double dx, double dy) {
  const Rect& r = frames[i].Rect;
  placeFrame(i, {r.X + dx, r.Y + dy, r.W, r.H});
  // The spread moves along with its source instead of being made again.
  for (int k : edgesOf[i]) {
    edgeState& e = edges[k];
    // Only edges that leave this frame carry their start along; those that arrive are just routed
    // again. An edge whose two ends both move is handled once for each end.
    if (e.from == i) {
      e.tap.x += dx;
      e.tap.y += dy;
      e.startY += dy;
    }
    reroute(k);
  }
}

// Runs once at the end of a move, so the rooms are not measured on every pointer event. moved
// records that a drag took place, not its distance, so a frame brought back to its start is still
// reported.
void State::framesMoved(const dragState& d) {
  if (!d.moved) return;
  mini.dirty = true;
  measureRooms();
  if (!opts.OnFrameMoved) return;
  opts.OnFrameMoved(frames[d.frame].ID, frames[d.frame].Rect);
  for (int a : d.also) opts.OnFrameMoved(frames[a].ID, frames[a].Rect);
}

// Undoes a cancelled move by its summed distance and reports nothing to the owner. For other
// gestures moved is false, so a cancelled pan leaves the camera where it got to.
void State::pressTaken(const dragState& d) {
  if (!d.moved) return;
  mini.dirty = true;
  nudge(d.frame, -d.wdx, -d.wdy);
  for (int a : d.also) nudge(a, -d.wdx, -d.wdy);
  recomputeContent();
}

bool State::pointerUp(double x, double y, bool cancelled) {
  dragState d = drag;
  drag = dragState{};
  if (cancelled) {
    if (d.kind == kArea) restoreAside();
    pressTaken(d);
    hoverAt(x, y);
    redraw();
    return true;
  }
  switch (d.kind) {
    case kPress: click(d); break;
    case kMove: framesMoved(d); break;
    case kArea:
      // The release can lie beyond the last move, so it sets the final corner.
      d.lastX = x;
      d.lastY = y;
      endArea(d);
      break;
    case kMarquee:
      d.lastX = x;
      d.lastY = y;
      endSelect(d);
      break;
    default: break;
  }
  // beginDrag() cleared the hover, and the click or drag may have changed what lies under the
  // pointer.
  hoverAt(x, y);
  redraw();
  return true;
}

void State::click(const dragState& d) {
  // A click on a crumb opens it when the release is on the same crumb.
  if (d.crumb >= 0) {
    if (crumbAt(d.lastX, d.lastY) == d.crumb && d.crumb < static_cast<int>(stuck.crumbs.size()))
      openCrumb(stuck.crumbs[d.crumb], d.mods);
    return;
  }
  // A click on a section title fits that section.
  if (d.title >= 0) {
    // The second click of a double click is used up without starting the fit again.
    if (d.clicks < 2 && sectionTitleAt(d.lastX, d.lastY) == d.title) fitSection(d.title, true);
    return;
  }
  // With the composer open, a click on its frame keeps a typed draft and
  // drops an empty one.
  if (d.quiet) {
    if (d.close >= 0) {
      takeDraftArea(d.close);
      return;
    }
    // quiet dates from the press, so the composer is checked again here. A click elsewhere falls
    // through and acts as usual.
    if (composer.open && d.frame >= 0 && d.frame == composer.frame) {
      if (composer.text.find_first_not_of(" \t\r\n\f\v") == std::string::npos) discardComposer();
      else composer.focusText = true;
      return;
    }
  }
  if (comment && clickToComment(d)) return;
  if (clickPin(d)) return;
  // A badge acts for its owner or leads to another frame.
  if (const int b = badgeActs(d.startX, d.startY); b >= 0) {
    opts.OnBadge(frames[b].ID);
    return;
  }
  if (const int g = badgeGoes(d.startX, d.startY); g >= 0) {
    // The selection has to come first, since fitSelection() works from it.
    setSelection({g});
    fitSelection(true);
    return;
  }
  if (d.frame < 0) {
    if (!selOrder.empty()) setSelection({});
    cur = stepPos{};
    return;
  }
  if (followHotspot(d)) return;
  clickFrame(d);
}

void State::clickFrame(const dragState& d) {
  const int f = d.frame;
  if (!(d.mods & fw::kShift)) {
    // A frame that is already the sole selection is not selected again, which is what the second
    // click of a double click meets.
    if (!(selOrder.size() == 1 && selOrder[0] == f)) setSelection({f});
    if (elementClick(d)) return;
    if (d.clicks >= 2) {
      if (opts.OnOpen) opts.OnOpen(frames[f].ID);
      return;
    }
    hintHotspots(d);
    return;
  }
  // Shift toggles and keeps the order: with 2 and 5 selected, a click on 5 leaves 2, and a click
  // on 7 gives 2, 5, 7.
  std::vector<int32_t> next;
  if (selected.count(f)) {
    for (int i : selOrder)
      if (i != f) next.push_back(i);
  } else {
    next = selOrder;
    next.push_back(f);
  }
  setSelection(next);
}

bool State::keyDown(const fw::KeyEvent& e) {
  const std::string& k = e.key;
  const int mods = e.mods & (fw::kShift | fw::kCtrl | fw::kAlt | fw::kSuper);
  // Comes before elementKey() and ignores modifiers, so Escape reaches the drag first. An area
  // also has to bring back the composer it set aside.
  if (k == "Escape" && drag.kind == kArea) {
    drag = dragState{};
    restoreAside();
    redraw();
    return true;
  }
  if (k == "Escape" && drag.kind == kMarquee) {
    drag = dragState{};
    redraw();
    return true;
  }
  if (drag.kind != kArea && elementKey(e)) return true;
  if (k == "Space" || k == " ") {
    if (mods != 0) return false;
    space = true;
    return true;
  }
  // With Shift held the key may arrive as the digit or as its symbol, so both are taken. Repeats
  // are used up without starting the fit again.
  if ((k == "1" || k == "!") && mods == fw::kShift) {
    if (!e.repeat) fitAll(true);
    return true;
  }
  if ((k == "2" || k == "@") && mods == fw::kShift) {
    if (!e.repeat) fitSelection(true);
    return true;
  }
  if ((k == "0" || k == ")") && (mods == fw::kShift || mods == fw::kCtrl)) {
    if (!e.repeat) zoomTo(1, true);
    return true;
  }
  if ((k == "c" || k == "C") && mods == 0) {
    if (frames.empty() || noComments || composer.open) return false;
    if (!e.repeat) {
      comment = !comment;
      redraw();
    }
    return true;
  }
  // Each press undoes one thing, in this order: comment mode, following, the selection, the
  // journey step. With nothing left it returns false.
  if (k == "Escape" && mods == 0) {
    if (comment) {
      comment = false;
      redraw();
      return true;
    }
    if (!followed.id.empty()) {
      stopFollowing();
      return true;
    }
    if (!selOrder.empty()) {
      setSelection({});
      cur = stepPos{};
      return true;
    }
    if (cur.journey >= 0) {
      cur = stepPos{};
      redraw();
      return true;
    }
    return false;
  }
  if (k == "Enter" && mods == 0) {
    if (selOrder.size() != 1 || !opts.OnOpen) return false;
    opts.OnOpen(frames[selOrder[0]].ID);
    return true;
  }
  if ((k == "Right" || k == "Left") && (mods == 0 || mods == fw::kShift))
    return stepKey(k == "Right" ? 1 : -1, mods == fw::kShift);
  // Shift is allowed because "+" may need it. Repeats are not filtered, so holding the key keeps
  // zooming.
  if ((k == "-" || k == "=" || k == "+" || k == "_") && (mods & fw::kCtrl) && !(mods & (fw::kAlt | fw::kSuper))) {
    if (frames.empty()) return false;
    zoomBy(k == "-" || k == "_" ? 0.8 : 1.25);
    return true;
  }
  return false;
}

bool State::onKey(const fw::KeyEvent& e) {
  LiveEvent le;
  le.kind = LiveEvent::Key;
  le.key = e;
  if (liveInput(le)) return true;
  if (!e.down) {
    // keyDown() takes Space only without modifiers, but the release clears it with any held, so a
    // modifier pressed in between does not leave panning on.
    if (e.key == "Space" || e.key == " ") {
      space = false;
      return true;
    }
    return false;
  }
  return keyDown(e);
}

// Tells whether a frame being moved passes the test against frame i. Frames that are themselves
// moving give false, so those dragged together do not cover one another.
bool State::dragCovers(int i, const std::function<bool(const Rect&)>& test) const {
  if (drag.kind != kMove || i == drag.frame) return false;
  if (std::find(drag.also.begin(), drag.also.end(), i) != drag.also.end()) return false;
  if (test(frames[drag.frame].Rect)) return true;
  for (int a : drag.also)
    if (test(frames[a].Rect)) return true;
  return false;
}

}  // namespace tandrel::ui::canvas
