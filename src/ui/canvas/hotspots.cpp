// Hotspots: the recorded taps on a frame's picture. A plain click on one
// follows it (OnHot), hovering shows its box and words, a click that misses
// flashes them all for a moment, and each visible one is an accessible target.
#include <algorithm>
#include <cmath>

#include "ui/canvas/internal/state.h"
#include "ui/theme/words.h"

namespace tandrel::ui::canvas {

namespace {

// The hint is at full strength from 120 ms until 1100 ms, where the last 300 ms of fading begin.
constexpr double kHintMs = 1400, kHintIn = 120, kHintOut = 300;

bool noMods(int mods) { return (mods & (fw::kShift | fw::kCtrl | fw::kAlt | fw::kSuper)) == 0; }

}  // namespace

bool State::elementsLive() const { return !comment && !composer.open && !pinBox.open && !liveSelected(); }

// The index is checked before anything is read, so callers may pass -1 or an index left over from
// an earlier scene.
bool State::hotspotsLive(int frame) const {
  if (frame < 0 || frame >= static_cast<int>(frames.size())) return false;
  const frameState& f = frames[frame];
  return !f.Card && !f.Rect.Empty() && elementsLive() && frame != live;
}

// Gives whether the hotspot can be placed now, and its box in world units. The box is taken from
// `In` for a hotspot tied to a layer, and from `Box` otherwise; the two use different units.
std::pair<bool, Rect> State::hotWorld(int frame, const Hot& h, const Rect& pic) const {
  const layerSet* set = setOf(frame);
  if (set && !h.Layer.empty()) {
    // A tap inside a scroll layer goes with its content, and only shows
    // where that layer is on top.
    const uiscene::Scene& sc = *set->scene;
    const int64_t l = sc.Index(h.Layer);
    // Written as a negated comparison so that a NaN size is refused too.
    if (l < 0 || !(h.In.W > 0) || !(h.In.H > 0)) return {false, {}};
    const ScrollState& st = scrollOf(frame);
    const auto [r, shows] = sc.Show(st, l, model::Rect{h.In.X, h.In.Y, h.In.W, h.In.H});
    // Only the centre is tested, so a box partly under another layer is still placed whole.
    // hotPointOK makes the test again for the exact point of a click.
    if (!shows || !hitsLayer(sc, st, l, r.X + r.W / 2, r.Y + r.H / 2)) return {false, {}};
    // World units per scene unit: a viewport 400 wide on a picture 200 wide gives 0.5.
    const double kx = pic.W / static_cast<double>(sc.Viewport.W), ky = pic.H / static_cast<double>(sc.Viewport.H);
    return {true, {pic.X + r.X * kx, pic.Y + r.Y * ky, r.W * kx, r.H * ky}};
  }
  // Outside any layer a tap holds only while nothing is scrolled.
  if (!(h.Box.W > 0) || !(h.Box.H > 0) || (set && layerMoved(frame))) return {false, {}};
  // `Box` holds fractions of the picture: {0.1, 0.1, 0.8, 0.2} on a 200 × 400 picture at the
  // origin gives {20, 40, 160, 80}.
  return {true, {pic.X + h.Box.X * pic.W, pic.Y + h.Box.Y * pic.H, h.Box.W * pic.W, h.Box.H * pic.H}};
}

bool State::hotPointOK(int frame, const Hot& h, double x, double y) const {
  const layerSet* set = setOf(frame);
  if (!set || h.Layer.empty()) return true;
  const int64_t l = set->scene->Index(h.Layer);
  if (l < 0) return false;
  const auto [inside, px, py] = scenePoint(frame, *set, x, y);
  return inside && hitsLayer(*set->scene, scrollOf(frame), l, px, py);
}

// The box comes back in screen points relative to the canvas, so painters must add their own box's
// origin. Nothing is given while the picture shows under 100 points either way: 200 world units at
// zoom 0.4 are 80 points, too few.
std::pair<bool, Rect> State::hotBox(int frame, int n) const {
  if (frame < 0 || frame >= static_cast<int>(frames.size())) return {false, {}};
  const frameState& f = frames[frame];
  if (f.Rect.Empty() || n < 0 || n >= static_cast<int>(f.Hot.size())) return {false, {}};
  const Rect pic = picRect(f);
  const Rect ps = screen(pic);
  if (ps.W < 100 || ps.H < 100) return {false, {}};
  const auto [placed, world] = hotWorld(frame, f.Hot[n], pic);
  if (!placed) return {false, {}};
  Rect r = screen(world);
  // At least 20 points each way, about its centre, never past the picture.
  if (r.W < 20) {
    // A box from 298 to 300 becomes 289 to 309 here; a picture ending at 300 then cuts it to 11
    // points, so the result can still be narrower than 20.
    r.X -= (20 - r.W) / 2;
    r.W = 20;
  }
  if (r.H < 20) {
    r.Y -= (20 - r.H) / 2;
    r.H = 20;
  }
  const double x0 = std::max(r.X, ps.X), y0 = std::max(r.Y, ps.Y);
  const double x1 = std::min(r.Right(), ps.Right()), y1 = std::min(r.Bottom(), ps.Bottom());
  const Rect c{x0, y0, x1 - x0, y1 - y0};
  return {!c.Empty(), c};
}

std::pair<int, int> State::hotAt(int frame, double x, double y) const {
  if (!hotspotsLive(frame)) return {-1, -1};
  int best = -1;
  double area = kInf;
  for (int n = 0; n < static_cast<int>(frames[frame].Hot.size()); n++) {
    const auto [shown, r] = hotBox(frame, n);
    if (!shown || !r.Contains(x, y) || !hotPointOK(frame, frames[frame].Hot[n], x, y)) continue;
    // Areas are compared after widening and cutting, as shown on screen. A 20 × 20 button (400)
    // beats the 160 × 80 area (12800) around it; of two equal areas the earlier one stays.
    if (r.W * r.H < area) {
      area = r.W * r.H;
      best = n;
    }
  }
  return best < 0 ? std::pair{-1, -1} : std::pair{frame, best};
}

// The stored hover may outlive the scene or mode it was set in, so it is checked again at each
// use. A mere press keeps the highlight; any other kind of drag hides it.
hotRef State::hotUnder() const {
  const hotRef h = hot.hover;
  if (h.frame < 0 || h.frame >= static_cast<int>(frames.size())) return {};
  if (h.n < 0 || h.n >= static_cast<int>(frames[h.frame].Hot.size())) return {};
  if (!ptrIn || (drag.kind != kNone && drag.kind != kPress) || !hotspotsLive(h.frame)) return {};
  return h;
}

// Returns true when the click is used up. The hotspot is sought where the press began, not where
// it ended.
bool State::followHotspot(const dragState& d) {
  if (!noMods(d.mods) || d.button != 0 || d.pin >= 0 || d.frame < 0 || d.boxed) return false;
  // After a hotspot has fired, the further clicks of a double click are used up without firing it
  // again.
  if (hot.swallow && d.clicks >= 2) return true;
  const auto [f, n] = hotAt(d.frame, d.startX, d.startY);
  if (f < 0) return false;
  return fireHot(f, n);
}

// Clicks on the canvas and the accessible targets both end here. A target's handler keeps the
// indices of the build that made it, hence the range check.
bool State::fireHot(int frame, int n) {
  if (frame < 0 || frame >= static_cast<int>(frames.size()) || n < 0 ||
      n >= static_cast<int>(frames[frame].Hot.size()))
    return false;
  // The hover and any running hint are dropped before the callback runs, and `swallow` is set by
  // then too.
  hot = hotState{};
  hot.swallow = true;
  // The menu it opens says where it leads: its tip goes until the pointer aims elsewhere.
  tip.quiet = true;
  if (opts.OnHot) opts.OnHot(frames[frame].ID, n);
  redraw();
  return true;
}

void State::hintHotspots(const dragState& d) {
  if (!noMods(d.mods) || d.button != 0 || d.clicks != 1 || d.pin >= 0 || d.frame < 0 || d.boxed) return;
  if (!hotspotsLive(d.frame)) return;
  bool any = false;
  for (int n = 0; n < static_cast<int>(frames[d.frame].Hot.size()) && !any; n++) any = hotBox(d.frame, n).first;
  if (!any) return;
  // The ID is kept rather than the index, and looked up at each paint, so a reordered scene does
  // not move the hint to another frame.
  hot.hint = frames[d.frame].ID;
  // Zero means not yet begun: hintFade stamps the time at the first paint, so a late paint does
  // not shorten the hint.
  hot.since = 0;
  redraw();
}

// The indices are not checked here; callers must pass valid ones. `sep` appears only with two or
// more outcomes: "Continue" with 3 and ", " gives "Continue, 3 outcomes".
std::string State::hotSays(int frame, int n, std::string_view sep) const {
  const Hot& h = frames[frame].Hot[n];
  std::string out = theme::Clipped(h.Says, 28);
  if (h.Outcomes >= 2) out += std::string(sep) + std::to_string(h.Outcomes) + " outcomes";
  return out;
}

// Gives the hint's strength from 0 to 1, and also keeps it running by asking for the next repaint.
// At 60 ms it is 60 / 120 = 0.5, and at 1250 ms 150 / 300 = 0.5.
double State::hintFade(fw::Painter& p) {
  if (hot.hint.empty()) return 0;
  const double t = paintNow();
  if (hot.since == 0) hot.since = t;
  const double age = t - hot.since;
  if (age >= kHintMs) {
    hot.hint.clear();
    hot.since = 0;
    return 0;
  }
  // With reduced motion there is no fade, so a single repaint at the end is enough to take the
  // hint away.
  if (reduceMotion) {
    p.RepaintAfter(kHintMs - age);
    return 1;
  }
  p.RepaintAfter(16);
  if (age < kHintIn) return age / kHintIn;
  if (age > kHintMs - kHintOut) return (kHintMs - age) / kHintOut;
  return 1;
}

void State::drawHotspots(fw::Painter& p, const palette& pal, const fw::Rect& box) {
  const float ox = box.x, oy = box.y;
  const auto fill = [&](const Rect& r, double a) {
    p.FillRect({static_cast<float>(r.X) + ox, static_cast<float>(r.Y) + oy, static_cast<float>(r.W),
                static_cast<float>(r.H)},
               withAlpha(pal.accent, a), 4);
  };
  if (const double k = hintFade(p); k > 0) {
    // If the frame has left the scene nothing is drawn, yet hintFade above still runs the hint
    // out.
    const auto it = index.find(hot.hint);
    if (it != index.end() && hotspotsLive(it->second))
      for (int n = 0; n < static_cast<int>(frames[it->second].Hot.size()); n++)
        if (const auto [shown, r] = hotBox(it->second, n); shown) fill(r, k * 0.12);
  }
  const hotRef h = hotUnder();
  if (h.frame < 0) return;
  const auto [shown, r] = hotBox(h.frame, h.n);
  if (!shown) return;
  fill(r, 0.16);
  fw::Path outline;
  outline.AddRoundedRect({static_cast<float>(r.X) + ox, static_cast<float>(r.Y) + oy, static_cast<float>(r.W),
                          static_cast<float>(r.H)},
                         4);
  fw::StrokeStyle st;
  st.width = 2;
  p.StrokePath(outline, pal.accent, st);
}

void State::buildHotspots(fw::Ui& ui) {
  if (!elementsLive()) return;
  // Most frames have no hotspots: their flag beside their places says so.
  for (int f : visible) {
    if (!places[f].hot || !hotspotsLive(f)) continue;
    for (int n = 0; n < static_cast<int>(frames[f].Hot.size()); n++) {
      const auto [shown, r] = hotBox(f, n);
      // Boxes wholly outside the viewport get no element.
      if (!shown || r.Right() <= 0 || r.X >= vp.W || r.Bottom() <= 0 || r.Y >= vp.H) continue;
      fw::Style s;
      s.absolute = true;
      s.left = static_cast<float>(r.X);
      s.top = static_cast<float>(r.Y);
      s.width = static_cast<float>(r.W);
      s.height = static_cast<float>(r.H);
      fw::Node& t = ui.Box("canvas-hot-" + frames[f].ID + "-" + std::to_string(n), s);
      // Pointer input passes through to the canvas, where followHotspot applies its checks on
      // modifiers and button; `on_click` serves activation of the element itself.
      t.pass_through = true;
      t.role = fw::Role::Button;
      t.label = hotSays(f, n, ", ");
      t.on_click = [this, f, n] { fireHot(f, n); };
    }
  }
}

}  // namespace tandrel::ui::canvas
