// The frame loop: View's order of work, the empty state, the heartbeat and
// the pointer shape.
#include <algorithm>
#include <chrono>
#include <cmath>

#include "ui/canvas/internal/state.h"
#include "ui/theme/sheet.h"
#include "ui/theme/tokens.h"

namespace tandrel::ui::canvas {

void State::bind(fw::Ui& ui) {
  fw::Loop* loop = ui.Services<fw::Loop>();
  // Without a Loop among the services bound stays false, so the next build looks again, and view
  // polls for running decodes.
  if (bound && loop == services) return;
  services = loop;
  bound = loop != nullptr;
  if (loop) store->SetWake([loop] { loop->Invalidate(); });
}

// Takes in the canvas's new size and place. The old box is kept until stayPut has run, since that
// needs both to hold the map in place.
void State::trackBox(double w, double h, double x, double y) {
  if (w == vp.W && h == vp.H && x == vpAt.x && y == vpAt.y) return;
  const double w0 = vp.W, h0 = vp.H;
  const fw::Point at0 = vpAt;
  vp = {w, h};
  vpAt = {static_cast<float>(x), static_cast<float>(y)};
  if (w0 > 0 && h0 > 0) {
    // How far each side moved. From x 0, width 800 to x 40, width 760 gives l = 40 and r = 0: only
    // the left side was dragged.
    const double l = x - at0.x, r = (x - at0.x) + w - w0, t = y - at0.y, b = (y - at0.y) + h - h0;
    const bool small = std::max({std::abs(l), std::abs(r), std::abs(t), std::abs(b)}) <= 48;
    // Small steps count as a resize by hand. A larger jump within 100 ms of the last such step
    // still belongs to it.
    if (small || now - handAt < 100) handAt = now;
    if (!autoFit && cam.Zoom > 0) stayPut(now, w0, h0, at0);
  }
  // Moving the box without resizing it leaves the budget alone.
  if (w != w0 || h != h0) applyBudget();
}

// Fits the content while autoFit is on, once for each change of size, content or footer, so that
// repeated builds with the same key do not set the camera again. A flight under way gets a new
// target instead of being cut short.
void State::refit(double w, double h) {
  if (!autoFit || frames.empty() || content.Empty()) return;
  const fitKey key{{w, h}, content, foot};
  if (key == fitFor) return;
  fitFor = key;
  const Camera c = fitOver(content, limits());
  if (fly) fly->to = c;
  else cam = c;
}

void State::stepFlight(fw::Ui& ui) {
  if (!fly) return;
  // A start of 0 means the flight has not begun. The tiny value stands in when the clock is not
  // above 0, so that the next build does not begin the flight again.
  if (fly->start == 0) fly->start = now > 0 ? now : 1e-9;
  if (reduceMotion) {
    cam = fly->to;
    fly.reset();
    return;
  }
  auto [done, c] = fly->at(now);
  cam = c;
  if (done) fly.reset();
  else ui.KeepAnimating();
}

// Marks the camera as moving fast for 160 ms after a quick pan or zoom. The first build and gaps
// of half a second or more are not measured, as their speed would mean nothing.
void State::trackMotion(fw::Ui& ui, double t) {
  const double dt = (t - lastBuild) / 1000;
  if (dt > 0 && dt < 0.5 && lastCam.Zoom > 0) {
    // Points per second on screen: 10 world units at zoom 2 within 16 ms is 1250, above the limit
    // of 900.
    const double pan = std::hypot(cam.X - lastCam.X, cam.Y - lastCam.Y) * cam.Zoom / dt;
    // The logarithm makes zooming in and out by the same factor count alike: 1 to 1.02 within 16
    // ms is about 1.24.
    const double zoomRate = std::abs(std::log(cam.Zoom / lastCam.Zoom)) / dt;
    if (pan > 900 || zoomRate > 0.8) fastUntil = t + 160;
  }
  // One more build when the fast spell runs out, so that the map does not stay in that state once
  // the camera rests.
  if (t < fastUntil) ui.RebuildAfter(fastUntil - t);
  lastCam = cam;
  lastBuild = t;
}

// The first match wins, so the order is the rule: a running drag comes before the space key, and
// that before whatever lies under the pointer.
fw::Cursor State::cursor() const {
  using C = fw::Cursor;
  if (drag.kind == kPan || drag.kind == kMove) return C::Grabbing;
  if (drag.kind == kArea) return C::Crosshair;
  if (space) return C::Grab;
  if (hoverClose) return C::Pointer;
  // A crumb or a section title keeps the hand through a press on itself only.
  const bool crumb = hoverCrumb >= 0 && (drag.kind == kNone || (drag.kind == kPress && drag.crumb == hoverCrumb));
  const bool title = hoverTitle >= 0 && (drag.kind == kNone || (drag.kind == kPress && drag.title == hoverTitle));
  if (ptrIn && (crumb || title)) return C::Pointer;
  if (hotUnder().frame >= 0) return C::Pointer;
  if (ptrIn && onPlate(ptrX, ptrY)) return C::Default;
  if (comment) return C::Crosshair;
  if (composer.open && mayDrawArea(hover)) return C::Crosshair;
  if (hoverPin >= 0 && opts.OnPinClick) return C::Pointer;
  if (!ptrIn || composer.open) return C::Default;
  if (badgeActs(ptrX, ptrY) >= 0 || badgeGoes(ptrX, ptrY) >= 0) return C::Pointer;
  return C::Default;
}

namespace {
double steadyMs() {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
}
}  // namespace

// Paint time on the same scale as ui.FrameTime(), through the offset view stores at each build
// with bounds, so it can be compared with now and touched.
double State::paintNow() const { return paintClock ? paintClock() : steadyMs() + clockOffset; }

void State::heartbeat(fw::Painter& p, const fw::Rect& box) {
  const double t = paintNow();
  // Returning before RepaintAfter ends the chain of beats once a minute has passed since touched;
  // view sets touched again at the next full build.
  if (t - touched > 60'000) return;
  p.RepaintAfter(1200);
  store->noteDrawn(t);
  const bool was = beat;
  beat = !beat;
  // The two faint strengths alternate, so that successive beats do not paint the same fill.
  p.FillRect(box, withAlpha(paletteFor(dark).canvas, was ? 0.004 : 0.008));
}

void State::onPaint(fw::Painter& p) {
  store->markPainted();
  // The scale is learned only while painting. A new one outdates the minimap and the budget, so
  // both are renewed and another frame is asked for.
  if (p.scale != scale) {
    scale = p.scale;
    mini.dirty = true;
    applyBudget();
    redraw();
  }
}

void State::buildEmpty(fw::Ui& ui) {
  const theme::Tokens& t = theme::For(ui);
  // A text other than the default stands alone: the title and the buttons are left out.
  const bool overriding = opts.EmptyText != emptyDefault;
  fw::Style col;
  col.absolute = true;
  col.left = col.top = col.right = col.bottom = 0;
  col.align_items = fw::Align::Center;
  col.justify = fw::Justify::Center;
  col.Gap(8);
  col.padding = fw::Edges(24);
  // Centred in the room above the owner's footer, which would cover it.
  col.padding.bottom = static_cast<float>(std::max(24.0, foot));
  ui.Column("tandrel-empty", col, [&] {
    if (!overriding && !opts.EmptyTitle.empty()) {
      fw::TextStyle ts{.size = 15, .weight = 600, .color = t.Text};
      ui.Text("tandrel-empty-title", opts.EmptyTitle, ts);
    }
    if (!opts.EmptyText.empty()) {
      fw::TextStyle ts{.size = 13, .color = t.TextMuted};
      // As many lines as the canvas has room for beside the padding, the
      // title and the actions (a filter of thousands of characters is cut
      // with "…", not wrapped down the whole pane and past it).
      const fw::FontMetrics fm = fw::TextSystem::ForThread().Metrics(ts);
      const float line = std::max(1.0f, fm.ascent + fm.descent + fm.line_gap);
      // 48 is the padding above and below, 80 the room for title and actions. At a height of 300
      // and lines of 16 that leaves 172 / 16, so 10 lines.
      ts.max_lines = std::max(1, static_cast<int>((static_cast<float>(vp.H) - 48 - 80) / line));
      fw::Style s;
      s.max_width = 440;
      ui.Text("tandrel-empty-text", opts.EmptyText, ts, s);
    }
    if (!overriding && !opts.EmptyAction.empty() && opts.OnEmptyAction) {
      fw::Style row;
      row.axis = fw::Axis::Row;
      row.Gap(8);
      row.align_items = fw::Align::Center;
      row.margin = fw::Edges(8, 0, 0, 0);
      // Too narrow a canvas for both: the second goes under the first.
      row.wrap = true;
      row.justify = fw::Justify::Center;
      ui.Row("tandrel-empty-actions", row, [&] {
        ui.Box("tandrel-empty-action", {}, [&] {
          theme::PillButton(ui, opts.EmptyAction, 1, false).on_click = opts.OnEmptyAction;
        });
        if (!opts.EmptySecondaryAction.empty() && opts.OnEmptySecondaryAction)
          ui.Box("tandrel-empty-secondary", {}, [&] {
            theme::PillButton(ui, opts.EmptySecondaryAction, 0, false).on_click = opts.OnEmptySecondaryAction;
          });
      });
    }
  });
}

// Whether the canvas must fill its own background. It may skip that only over an opaque ground of
// the same colour; an unknown or translucent one needs the fill.
bool State::groundPainted(const palette& pal) const {
  if (!groundBeneath || groundBeneath->a < 1 || pal.canvas.a < 1) return true;
  // Equal as painted: the same bytes once quantized.
  const auto byte = [](float v) { return std::lround(std::clamp(v, 0.0f, 1.0f) * 255); };
  return byte(groundBeneath->r) != byte(pal.canvas.r) || byte(groundBeneath->g) != byte(pal.canvas.g) ||
         byte(groundBeneath->b) != byte(pal.canvas.b);
}

// One build of the canvas. Input handlers are set first, then box, camera and hover are brought up
// to date, and last the children are built from them; moving a builder ahead of the camera steps
// would show the previous camera.
fw::Node& State::view(fw::Ui& ui) {
  bind(ui);
  viewBuilt++;
  // The look the window's theme carries (the person's appearance choice),
  // not the desktop's own flag.
  const bool themeDark = theme::CurrentTheme(ui).dark;
  if (dark != themeDark) mini.dirty = true;
  dark = themeDark;
  const palette& pal = paletteFor(dark);
  fw::Style root;
  root.grow = 1;
  root.clip = true;
  if (groundPainted(pal)) root.background = pal.canvas;
  root.align_self = fw::Align::Stretch;
  fw::Node* rootNode = nullptr;
  rootNode = &ui.Box("tandrel-canvas", root, [&] {
    fw::Node& n = ui.Parent();
    n.focusable = true;
    n.label = "Canvas";
    // Assistive technology hears that the next click drops a comment.
    if (comment) n.value = "Comment mode";
    n.cursor = cursor();
    n.paint = [this](fw::Painter& p, const fw::Rect&) { onPaint(p); };
    n.on_key = [this](const fw::KeyEvent& e) { return onKey(e); };
    n.on_text = [this](std::string_view t) {
      LiveEvent le;
      le.kind = LiveEvent::Text;
      le.text = std::string(t);
      liveInput(le);
    };
    n.on_compose = [this](std::string_view t, int cursor) {
      LiveEvent le;
      le.kind = LiveEvent::Compose;
      le.text = std::string(t);
      le.cursor = cursor;
      liveInput(le);
    };
    n.on_wheel = [this](const fw::WheelEvent& e) { return onWheel(e); };
    if (viewBuilt == 1 && !opts.AskedFocus) n.auto_focus = true;
    if (wantFocus) {
      wantFocus = false;
      ui.Focus(ui.Handle(n));
    }
    const bool focusedNow = ui.FocusWithin(n);
    if (focusedLast && !focusedNow) {
      // The key's release may go elsewhere once focus is lost, so the space state and input held
      // on the live frame are let go here.
      space = false;
      cancelLive();
    }
    focusedLast = focusedNow;
    // A drag may leave the canvas, so its pointer state is kept until it ends.
    if (!ui.Events(n).hovered && drag.kind == kNone) {
      ptrIn = false;
      clearHover();
    }
    auto bounds = ui.Bounds(n);
    if (!bounds || !(bounds->w > 0) || !(bounds->h > 0)) {
      // Without a usable box nothing can be placed, so the children are skipped and another frame
      // is requested.
      ui.KeepAnimating();
      return;
    }
    now = ui.FrameTime();
    keepFollowing(now);
    controls.clear();
    {
      const theme::Tokens& t = theme::Painting(ui);
      tipFill = t.Inverse;
      tipInk = t.OnInverse;
      placeFill = t.Hover;
      placePressed = t.Active;
    }
    // Must come before the paintNow() call further down, which would otherwise run on the previous
    // offset.
    clockOffset = now - steadyMs();
    trackBox(bounds->w, bounds->h, bounds->x, bounds->y);
    const fw::Point origin{bounds->x, bounds->y};
    // The watcher sees pointers outside the canvas too. It holds the node's id and origin by value
    // and finds out whether the hit is inside by walking up its parents.
    ui.WatchAllPointers([this, id = n.id, origin](const fw::PointerEvent& e, const fw::Node* hit) {
      bool inside = false;
      for (const fw::Node* h = hit; h; h = h->parent)
        if (h->id == id) inside = true;
      fw::PointerEvent local = e;
      local.at = {e.at.x - origin.x, e.at.y - origin.y};
      // A press on the minimap is dragged on it wherever the pointer goes.
      bool onMini = mini.dragging;
      for (const fw::Node* h = hit; h && !onMini && mini.shown; h = h->parent)
        if (h->id == mini.node) onMini = true;
      if (onMini && drag.kind == kNone) {
        const fw::Rect b = miniBox();
        if (onMinimapInput(local, local.at.x - b.x, local.at.y - b.y)) return;
      }
      // A press held on the live device follows the pointer anywhere.
      const bool held = drag.kind != kNone || (liveNow && liveNow->press);
      if (!inside && !held && e.kind != fw::PointerEvent::Move) return;
      // The floating controls keep their clicks from the map beneath.
      if (inside && drag.kind == kNone && inControl(hit)) {
        // A move over a control is passed on and stops here whatever the answer. Other events stop
        // only if the control takes them, and otherwise reach the map.
        if (e.kind == fw::PointerEvent::Move || onControlInput(local)) {
          if (e.kind == fw::PointerEvent::Move) onControlInput(local);
          return;
        }
      }
      if (!inside && e.kind == fw::PointerEvent::Move && !held) {
        ptrIn = false;
        if (hover >= 0) {
          clearHover();
          redraw();
        }
        return;
      }
      onPointer(local);
    });
    if (afterLayout) {
      auto f = std::move(afterLayout);
      // Cleared before the call, so that a callback which sets afterLayout again keeps its new one
      // for the next build.
      afterLayout = nullptr;
      f();
    }
    camSet = false;
    // The order matters: refit may change the flight's target, stepFlight then moves the camera,
    // and trackMotion measures where it ended up.
    refit(bounds->w, bounds->h);
    reduceMotion = ui.ReduceMotion();
    stepFlight(ui);
    trackMotion(ui, now);
    if (const double wait = trackHover(now); wait > 0) ui.RebuildAfter(wait);
    scrollQuiet(ui, paintNow());
    touched = now;
    if (store->noteDrawn(now)) mini.dirty = true;
    // Opens the store's frame before the builders run; flushWishes follows once they are done.
    store->beginFrame();
    // Children in paint order.
    if (!frames.empty()) {
      buildWorld(ui);
      buildCrumbs(ui);
      buildRowNames(ui);
      buildHotspots(ui);
    }
    else buildEmpty(ui);
    fw::Style over;
    over.absolute = true;
    over.left = over.top = 0;
    over.width = bounds->w;
    over.height = bounds->h;
    fw::Node& overlay = ui.Custom("tandrel-overlay", over, [this](fw::Painter& p, const fw::Rect& box) {
      drawOverlay(p, box);
    });
    // The overlay covers the whole canvas, so without this it would take the pointer from what
    // lies beneath.
    overlay.pass_through = true;
    overlay.a11y_hidden = true;
    if (!frames.empty()) buildPeople(ui);
    // The selected frame's bar, chip and the foot lie under an open
    // composer, pin box or note editor, which paint over them.
    if (!frames.empty()) {
      buildFrameBar(ui);
      buildFrameState(ui);
      buildFoot(ui, pal);
    }
    buildComposer(ui);
    buildPinBox(ui);
    buildNoteEdit(ui);
    if (!frames.empty()) {
      buildMinimap(ui);
      buildHUD(ui);
    } else {
      mini.shown = miniOn = false;
      // A drag left set here would make the pointer handler go on sending input to a minimap that
      // is no longer built.
      mini.dragging = false;
      mini.leaveFrom = -1;
    }
    buildFollowed(ui);
    if (!opts.Tuning.NoHeartbeat) {
      fw::Style hb;
      hb.absolute = true;
      hb.left = hb.top = 0;
      hb.width = hb.height = 1;
      fw::Node& beatNode = ui.Custom("tandrel-heartbeat", hb, [this](fw::Painter& p, const fw::Rect& box) {
        heartbeat(p, box);
      });
      beatNode.pass_through = true;
      beatNode.a11y_hidden = true;
    }
    store->flushWishes();
    // Work put off in this build needs another frame, even if no input arrives.
    if (store->deferredNow > 0) ui.KeepAnimating();
    // Without the window's loop among the services no worker can wake the
    // window: look again while decodes are under way.
    if (!bound && store->pending()) ui.RebuildAfter(33);
  });
  return *rootNode;
}

}  // namespace tandrel::ui::canvas
