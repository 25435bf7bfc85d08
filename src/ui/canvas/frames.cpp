// Frame painting: the world under the camera, the frames' pictures with their
// corners, shadows and hairlines, the veil, and the rings of state painted
// over the map.
//
// The world is the framework's tile-cached picture layer: its content, every
// frame in world units, is recorded again only when what it shows changes
// (a picture, a veil, a place, a zoom band), so panning and zooming replay
// cached tiles. The framework has no element transforms, so each visible
// frame also gets an unpainted element in screen points that carries its
// key, access label and state (input still goes to the canvas).
#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

#include "ui/canvas/internal/state.h"

namespace tandrel::ui::canvas {

namespace {


fw::Rect toFw(const Rect& r) {
  return {static_cast<float>(r.X), static_cast<float>(r.Y), static_cast<float>(r.W), static_cast<float>(r.H)};
}

fw::Rect grow(fw::Rect r, float by) { return {r.x - by, r.y - by, r.w + 2 * by, r.h + 2 * by}; }

uint64_t bitsOf(double d) {
  uint64_t u;
  std::memcpy(&u, &d, sizeof u);
  return u;
}

}  // namespace

Rect fitPicture(const Rect& r, double a) {
  if (a <= 0 || r.W <= 0 || r.H <= 0 || std::abs((r.W / r.H) / a - 1) < 0.02) return r;
  if (a > r.W / r.H) return {r.X, r.Y + (r.H - r.W / a) / 2, r.W, r.W / a};
  return {r.X + (r.W - a * r.H) / 2, r.Y, a * r.H, r.H};
}

Rect State::picRect(const frameState& f) const {
  // A live frame fits its surface's size, else its still picture.
  if (liveNow && live >= 0 && live < static_cast<int>(frames.size()) && &f == &frames[live]) {
    if (liveNow->onSurface()) return fitPicture(f.Rect, static_cast<double>(liveNow->width) / liveNow->height);
    if (liveNow->bitmap && liveNow->bitmap->height() > 0)
      return fitPicture(f.Rect, static_cast<double>(liveNow->bitmap->width()) / liveNow->bitmap->height());
  }
  const double a = f.img >= 0 && f.img < static_cast<int>(store->images.size()) ? store->aspects[f.img] : 0;
  return fitPicture(f.Rect, a);
}

bool State::tiny() const {
  const double shape = shapeW > 0 ? shapeW : widest;
  return shape > 0 && shape * cam.Zoom < 16;
}

bool State::rounded(double zoom) const { return zoom >= 0.06 && !opts.Tuning.SquareCorners; }

void State::buildWorld(fw::Ui& ui) {
  cullAndWish();
  pickLayers();
  picked.clear();
  marks.clear();
  for (size_t k = 0; k < visible.size(); k++) {
    // A picture's entry lies behind its pool item: the item is asked for
    // some frames ahead and the entry, through it, half as many, so a pick
    // does not wait on the two reads in turn.
    if (k + kReadAhead < visible.size()) {
      const framePlace& a = places[visible[k + kReadAhead]];
      if (!a.card) store->readAhead(a.img, a.draw);
    }
    if (k + kReadAhead / 2 < visible.size()) {
      const framePlace& a = places[visible[k + kReadAhead / 2]];
      if (!a.card) store->readAheadEntry(a.img, a.draw);
    }
    const framePlace& f = places[visible[k]];
    entry* e = f.card || f.img < 0 ? nullptr : store->pick(f.img, f.draw);
    picked.push_back(e && e->bmp ? &e->bmp : nullptr);
    marks.push_back((!picked.back() && !f.card ? kMarkEmpty : 0) | (f.card ? kMarkCard : 0) |
                    (f.badge ? kMarkBadge : 0));
  }
  keepShown();
  refreshWorld();
  fw::Style world;
  world.absolute = true;
  world.left = world.top = 0;
  world.width = static_cast<float>(vp.W);
  world.height = static_cast<float>(vp.H);
  fw::Node& w = ui.Custom("tandrel-world", world, [this](fw::Painter& p, const fw::Rect& box) { drawWorld(p, box); });
  w.pass_through = true;
  // Far out the frames are one painter pass without elements of their own.
  if (opts.Tuning.PainterBelow > 0 && cam.Zoom < opts.Tuning.PainterBelow) return;
  // Frame elements, in paint order (the moving frame last), in one box
  // placed at the camera's offset that places them scaled by the zoom, each
  // at its world place: a pan or a zoom changes that box's placing alone, so
  // the frames' styles stand and nothing is laid out again. They are built in kept groups of
  // kFrameGroup frames by index, each built again only when its frames in
  // view, their places or what they say changed: a pan or a zoom rebuilds
  // only the groups whose frames came into or left the view.
  const int cf = currentFrame();
  const double z = cam.Zoom;
  const bool moving = drag.kind == kMove && drag.frame >= 0;
  auto one = [&](int i) {
    const Rect& r = places[i].rect;
    const frameSays& says = elementSays[i];
    fw::Style st;
    st.absolute = true;
    st.left = static_cast<float>(r.X);
    st.top = static_cast<float>(r.Y);
    st.width = static_cast<float>(r.W);
    st.height = static_cast<float>(r.H);
    fw::Node& n = ui.Box(says.key, st);
    // Its box is its style's, as are its group's and the box of groups:
    // frames coming into view lay nothing out.
    n.placed = true;
    n.pass_through = true;
    n.role = fw::Role::Image;
    n.label = says.access;
    n.description = says.badge;
    n.selected = i == cf;
    if (selected.count(i)) n.value = "Selected";
  };
  fw::Style at;
  at.absolute = true;
  at.left = at.top = 0;
  at.width = at.height = 0;
  fw::Style group;
  group.absolute = true;
  group.left = group.top = 0;
  group.width = group.height = 0;
  fw::Node& layer = ui.Box("tandrel-world-frames", at, [&] {
    for (size_t k = 0; k < visible.size();) {
      const int g = visible[k] / kFrameGroup;
      size_t end = k;
      while (end < visible.size() && visible[end] / kFrameGroup == g) end++;
      uint64_t h = 1469598103934665603ULL;
      auto mix = [&h](uint64_t v) { h = (h ^ v) * 1099511628211ULL; };
      for (size_t m = k; m < end; m++) {
        const int i = visible[m];
        if (moving && i == drag.frame) continue;
        const framePlace& f = places[i];
        mix(static_cast<uint64_t>(i));
        mix(bitsOf(f.rect.X));
        mix(bitsOf(f.rect.Y));
        mix(bitsOf(f.rect.W));
        mix(bitsOf(f.rect.H));
        mix(f.says);
        mix((i == cf ? 1 : 0) | (selected.count(i) ? 2 : 0));
      }
      auto members = [&] {
        for (size_t m = k; m < end; m++)
          if (!(moving && visible[m] == drag.frame)) one(visible[m]);
      };
      fw::Node& kept = ui.Kept(fw::Key(g), h, group, members);
      kept.pass_through = true;
      kept.placed = true;
      k = end;
    }
    if (moving && std::find(visible.begin(), visible.end(), drag.frame) != visible.end()) one(drag.frame);
  });
  layer.pass_through = true;
  layer.placed = true;
  // The camera's offset is placed, not laid out: a pan lays nothing out again.
  layer.place_offset = {static_cast<float>(vp.W / 2 - cam.X * z), static_cast<float>(vp.H / 2 - cam.Y * z)};
  layer.place_scale = static_cast<float>(z);
  // They paint nothing, so a paint need not walk them.
  layer.unpainted = true;
}

void State::keepShown() {
  if (shown.size() != frames.size()) {
    shown.assign(frames.size(), nullptr);
    shownTier.assign(frames.size(), -1);
  }
  seenNow.assign(frames.size(), 0);
  for (size_t k = 0; k < visible.size(); k++) {
    const int i = visible[k];
    seenNow[i] = 1;
    // A picture held back by the upload limits keeps the one shown before.
    if (picked[k]) {
      if (shown[i] != *picked[k]) shown[i] = *picked[k];
      shownTier[i] = places[i].draw;
    }
  }
  // Off screen only thumbnails stay in the world; finer pictures go back to
  // their tier-0 thumbnail (or nothing), so the pool's budget holds. Only a
  // frame in view takes a finer one, so only those the last build left with
  // one are looked at, not every frame.
  for (int i : finerShown) {
    if (static_cast<size_t>(i) >= shown.size() || seenNow[i] || !shown[i] || shownTier[i] <= 0) continue;
    const auto* e = frames[i].img >= 0 ? store->pool.Find(0, frames[i].img) : nullptr;
    shown[i] = e && (*e)->bmp ? (*e)->bmp : nullptr;
    shownTier[i] = shown[i] ? 0 : -1;
  }
  finerShown.clear();
  for (int i : visible)
    if (shownTier[i] > 0) finerShown.push_back(i);
}

int State::worldBandFor(double deviceZoom) {
  // Half octaves of device zoom, kept an eighth of an octave past their
  // edges, so a zoom that swings about an edge records the world once.
  const double at = std::log2(std::max(deviceZoom, 1e-9)) * 2;
  if (!worldBandSet || at < worldBand - 0.25 || at > worldBand + 1.25) {
    worldBand = static_cast<int>(std::floor(at));
    worldBandSet = true;
  }
  return worldBand;
}

void State::refreshWorld() {
  const double z = cam.Zoom;
  // What the world's look depends on; tiles are kept until it changes.
  uint64_t h = 1469598103934665603ULL;
  auto mix = [&h](uint64_t v) { h = (h ^ v) * 1099511628211ULL; };
  auto bits = [](double d) {
    uint64_t u;
    std::memcpy(&u, &d, sizeof u);
    return u;
  };
  // Being tiny changes only frames without a picture, drawn as blocks; a
  // zoom that swings about 16 px a frame then keeps its tiles.
  bool bare = false;
  // The frames in one pass over their places, beside what each shows. Each
  // frame's mixes depend on the one before, so four frames in turn go into
  // four keys of their own, which the processor works out side by side.
  const std::shared_ptr<const fw::Bitmap>* on = shown.data();
  const double* aspect = store->aspects.data();
  auto frameKey = [&](size_t i, uint64_t k) {
    const framePlace& f = places[i];
    auto in = [&k](uint64_t v) { k = (k ^ v) * 1099511628211ULL; };
    bare = bare || (!f.card && !on[i] && !f.rect.Empty());
    in(reinterpret_cast<uintptr_t>(on[i].get()));
    // Only a dimmed frame, or any while a search finds some, can be veiled.
    in((f.dim || found) && veiled(static_cast<int>(i)));
    in(bits(f.rect.X));
    in(bits(f.rect.Y));
    in(bits(f.rect.W));
    in(bits(f.rect.H));
    in(f.img >= 0 ? bits(aspect[f.img]) : 0);
    return k;
  };
  std::array<uint64_t, 4> keys{h, h + 1, h + 2, h + 3};
  const size_t n = places.size();
  size_t i = 0;
  for (; i + 4 <= n; i += 4) {
    keys[0] = frameKey(i, keys[0]);
    keys[1] = frameKey(i + 1, keys[1]);
    keys[2] = frameKey(i + 2, keys[2]);
    keys[3] = frameKey(i + 3, keys[3]);
  }
  for (; i < n; i++) keys[0] = frameKey(i, keys[0]);
  for (uint64_t k : keys) mix(k);
  mix(n);
  mix(dark);
  mix(bare && tiny());
  mix(rounded(z));
  mix(z >= 0.12);
  mix(static_cast<uint64_t>(worldBandFor(z * scale) + 1000));
  mix(drag.kind == kMove ? static_cast<uint64_t>(drag.frame) + 1 : 0);
  mix(spotlights.has_value());
  if (h == worldKey && worldMade) return;
  worldKey = h;
  worldMade = true;
  const palette& pal = paletteFor(dark);
  fw::Painter content;
  content.scale = static_cast<float>(z * scale);
  std::vector<int> order;
  for (int i = 0; i < static_cast<int>(frames.size()); i++)
    if (!frames[i].Rect.Empty() && !(drag.kind == kMove && i == drag.frame)) order.push_back(i);
  if (drag.kind == kMove && drag.frame >= 0) order.push_back(drag.frame);
  for (int i : order) drawFrame(content, pal, i, shown[i]);
  drawFrameEdges(content, pal, order);
  world.Set(std::move(content.list()), toFw(content.list().ops.empty() ? Rect{} : State::content));
}

void State::drawWorld(fw::Painter& p, const fw::Rect& box) {
  const double z = cam.Zoom;
  // Boxed sections lie behind the frames.
  drawSections(p, paletteFor(dark), box);
  p.Layer(world, static_cast<float>(z),
          {static_cast<float>(box.x + vp.W / 2 - cam.X * z), static_cast<float>(box.y + vp.H / 2 - cam.Y * z)});
  drawArrows(p, box);
}

void State::drawFrame(fw::Painter& p, const palette& pal, int i, const std::shared_ptr<const fw::Bitmap>& bmp) {
  const frameState& f = frames[i];
  const double z = cam.Zoom;
  const float veil = veiled(i) ? static_cast<float>(veilAlpha()) : 1.0f;
  if (f.Card) {
    // The plate; the card's outline, stripe and text are painted over the map.
    const float r = rounded(z) ? static_cast<float>(cardRadiusOf(f.Rect)) : 0;
    p.FillRect(toFw(f.Rect), withAlpha(f.Card->Quiet ? pal.cardQuiet : pal.cardFill, veil), r);
    return;
  }
  if (!bmp && tiny()) {
    p.FillRect(toFw(f.Rect), withAlpha(pal.block, veil), static_cast<float>(1.5 / z));
    return;
  }
  const Rect pic = picRect(f);
  const bool letterboxed = !(pic == f.Rect);
  const float r = rounded(z) ? static_cast<float>(frameRadiusOf(f.Rect)) : 0;
  const bool shadows = z >= 0.12 && !opts.Tuning.NoShadows;
  const fw::Rect outline = toFw(letterboxed ? f.Rect : pic);
  if (veil < 1) p.PushOpacity(veil);
  if (shadows) {
    const double m = std::min(26 * z, 26.0), k = 1 / z;
    p.ShadowBox(outline, r, fw::Shadow{0, static_cast<float>(0.3 * m * k), static_cast<float>(m * k), 0, pal.shadow});
    p.ShadowBox(outline, r, fw::Shadow{0, 0, 0, static_cast<float>(0.5 * k), pal.hairline});
  }
  if (letterboxed) p.FillRect(toFw(f.Rect), pal.placeholder, r);
  if (bmp) {
    if (r > 0) p.PushClip(toFw(pic), r);
    p.Image(*bmp, toFw(pic));
    if (r > 0) p.Pop();
  } else {
    p.FillRect(toFw(pic), pal.placeholder, letterboxed ? 0 : r);
  }
  if (veil < 1) p.Pop();
}

void State::drawFrameEdges(fw::Painter& p, const palette& pal, const std::vector<int>& order) {
  const double z = cam.Zoom;
  if (!(z < 0.12) || opts.Tuning.NoShadows) return;
  fw::StrokeStyle st;
  st.width = static_cast<float>(0.5 / z);
  for (int i : order) {
    const frameState& f = frames[i];
    if (f.Card || !shown[i]) continue;
    fw::Path path;
    if (rounded(z)) path.AddRoundedRect(toFw(f.Rect), static_cast<float>(frameRadiusOf(f.Rect)));
    else path.AddRect(toFw(f.Rect));
    p.StrokePath(path, veiled(i) ? withAlpha(pal.hairline, veilAlpha()) : pal.hairline, st);
  }
}

void State::drawRings(fw::Painter& p, const palette& pal, const fw::Rect& box) {
  const double z = cam.Zoom;
  const int c = currentFrame();
  auto s = [&](int i) {
    fw::Rect r = toFw(screen(frames[i].Rect));
    r.x += box.x;
    r.y += box.y;
    return r;
  };
  auto rr = [&](int i) { return z >= 0.06 ? static_cast<float>(frameRadiusOf(frames[i].Rect) * z) : 0.0f; };
  auto meets = [&](const fw::Rect& r) {
    return r.x < box.x + box.w && r.x + r.w > box.x && r.y < box.y + box.h && r.y + r.h > box.y;
  };
  auto ring = [&](int i, float by, float width, fw::Color col) {
    fw::Path path;
    path.AddRoundedRect(grow(s(i), by), rr(i) + by);
    fw::StrokeStyle st;
    st.width = width;
    p.StrokePath(path, col, st);
  };
  if (hover >= 0 && hover < static_cast<int>(frames.size()) && !selected.count(hover) && hover != c)
    ring(hover, 1, 1.5f, withAlpha(pal.accent, 0.75));
  std::vector<int32_t> rings = selOrder;
  if (drag.kind == kMarquee) {
    auto more = touchedBy(selectRect(drag));
    rings.insert(rings.end(), more.begin(), more.end());
  }
  for (int i : rings)
    if (i != c && meets(s(i))) ring(i, 2, 2, pal.accent);
  if (c >= 0 && meets(s(c))) {
    const fw::Rect r = s(c);
    // The glow lies around the frame, never over its picture.
    p.PushClipOutside(r, rr(c));
    p.ShadowBox(r, rr(c), fw::Shadow{0, 0, std::clamp(0.09f * r.w, 5.0f, 18.0f), 2, withAlpha(pal.accent, 0.55)});
    p.Pop();
    ring(c, 3, 3, pal.accent);
  }
}

void State::keepThumbnailsWarm() {
  const int n = static_cast<int>(frames.size());
  if (n == 0) return;
  if (static_cast<int>(visible.size()) == n && 135 >= cam.Zoom * widest * scale) return;
  for (int k = 0; k < n / 120 + 1; k++) {
    const int i = static_cast<int>(warmNext++ % static_cast<uint64_t>(n));
    if (frames[i].img < 0) continue;
    const auto* e = store->pool.Find(0, frames[i].img);
    if (!e || !(*e)->bmp || !store->recent(**e)) continue;
    // Counted as painted without a draw: an invisible one made each
    // thumbnail a copy a pixel wide and gave the bottom band an op for each.
    (*e)->lastPaint = store->paint;
    (*e)->epoch = store->epoch;
  }
}

void State::drawOverlay(fw::Painter& p, const fw::Rect& box) {
  if (frames.empty()) {
    stuck = stuckPlate{};
    pills.clear();
    lastPills.clear();
    return;
  }
  const palette& pal = paletteFor(dark);
  if (!opts.Tuning.NoKeepWarm) keepThumbnailsWarm();
  paintedAt = {box.x, box.y};
  labelShapes.NextFrame();
  trackPulse(p);
  drawLive(p, box);
  layoutSectionTitles(box);
  layoutRowTitles(box);
  layoutStuck(pal, box);
  placeRowTitles();
  drawSectionRules(p, pal, box);
  drawCards(p, pal, box);
  drawLayers(p, pal, box);
  drawSpotlights(p, pal, box);
  drawTaskRings(p, box);
  drawRings(p, pal, box);
  drawFrameMarks(p, pal, box);
  drawEdgeLabels(p, pal, box);
  drawRowTitles(p, pal);
  drawFrameLabels(p, pal, box);
  drawElements(p, pal, box);
  drawHotspots(p, pal, box);
  drawAreas(p, pal, box);
  drawPins(p, pal, box);
  drawCaptureEnd(p, pal, box);
  drawSectionTitles(p, pal);
  if (drag.kind == kMarquee) {
    const Rect m = selectRect(drag);
    fw::Rect r = toFw(screen(m));
    r.x += box.x;
    r.y += box.y;
    p.FillRect(r, withAlpha(pal.accent, 0.12));
    fw::Path path;
    path.AddRect(r);
    p.StrokePath(path, pal.accent, fw::StrokeStyle{});
  }
  drawStuck(p, pal, box);
  drawTip(p, box);
}

}  // namespace tandrel::ui::canvas
