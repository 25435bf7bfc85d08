// Spotlights: where inside screens the current search matched. Each frame
// with spots is darkened by a scrim with holes over them, every spot is
// outlined in the accent colour (a 4 × 4 mark when it is tiny or outside the
// visible frame), and veiled frames dim further while spotlights are set.
//
// The scrim is non-overlapping rectangles, band by band between the holes'
// edges, gathered into one path: overlapping holes leave their union clear.
#include <algorithm>
#include <cmath>

#include "ui/canvas/internal/state.h"

namespace tandrel::ui::canvas {

namespace {

// The common part of two rectangles; those that merely touch give an empty one. The negated tests
// also turn NaN sides into an empty result.
fw::Rect meet(const fw::Rect& a, const fw::Rect& b) {
  const float x0 = std::max(a.x, b.x), y0 = std::max(a.y, b.y);
  const float x1 = std::min(a.x + a.w, b.x + b.w), y1 = std::min(a.y + a.h, b.y + b.h);
  if (!(x1 > x0) || !(y1 > y0)) return {};
  return {x0, y0, x1 - x0, y1 - y0};
}

bool emptyRect(const fw::Rect& r) { return !(r.w > 0) || !(r.h > 0); }

}  // namespace

// Grows a rectangle to at least m on each side around its centre, then moves it inside f. A point
// at (100, 50) on the right edge of a 100 by 100 frame with m 4 becomes x 96, y 48, 4 by 4. It
// never gets larger than f.
fw::Rect clampMinMark(const fw::Rect& r, const fw::Rect& f, float m) {
  const float nw = std::min(std::max(r.w, m), f.w), nh = std::min(std::max(r.h, m), f.h);
  const float nx = std::min(std::max(r.x + r.w / 2 - nw / 2, f.x), f.x + f.w - nw);
  const float ny = std::min(std::max(r.y + r.h / 2 - nh / 2, f.y), f.y + f.h - nh);
  return {nx, ny, nw, nh};
}

// Returns whether anything changed, so setting the same spots again costs no repaint.
bool State::setSpotlights(const std::optional<std::map<std::string, std::vector<Rect>>>& spots) {
  if (spots == spotlights) return false;
  spotlights = spots;
  if (bound) redraw();
  return true;
}

fw::Rect State::onDevicePixels(const Rect& r, const fw::Rect& box) const {
  const double k = std::max(scale, 1.0);
  // Both edges are snapped and the size taken from them, so rectangles that share a world edge
  // also share a pixel edge.
  const double x0 = snapToPixels(box.x + sx(r.X), k), y0 = snapToPixels(box.y + sy(r.Y), k);
  const double x1 = snapToPixels(box.x + sx(r.Right()), k), y1 = snapToPixels(box.y + sy(r.Bottom()), k);
  return {static_cast<float>(x0), static_cast<float>(y0), static_cast<float>(x1 - x0), static_cast<float>(y1 - y0)};
}

// Expects spotHoles already cut to F, as drawSpotlights leaves them; a hole reaching outside would
// make strips outside the frame.
void State::paintSpotlightScrim(fw::Painter& p, const fw::Rect& F, fw::Color colour) {
  if (spotHoles.empty()) {
    p.FillRect(F, colour);
    return;
  }
  spotYs.clear();
  spotYs.push_back(F.y);
  spotYs.push_back(F.y + F.h);
  for (const fw::Rect& h : spotHoles) {
    spotYs.push_back(h.y);
    spotYs.push_back(h.y + h.h);
  }
  std::sort(spotYs.begin(), spotYs.end());
  // Merges edges closer than 0.001 so rounding makes no sliver bands. The first entry always
  // stays.
  size_t kept = 1;
  for (size_t i = 1; i < spotYs.size(); i++)
    if (!(spotYs[i] - spotYs[kept - 1] < 0.001f)) spotYs[kept++] = spotYs[i];
  spotYs.resize(kept);
  spotPath = fw::Path{};
  auto add = [&](float x0, float y0, float x1, float y1) { spotPath.AddRect({x0, y0, x1 - x0, y1 - y0}); };
  for (size_t i = 0; i + 1 < spotYs.size(); i++) {
    const float top = spotYs[i], bottom = spotYs[i + 1];
    if (!(bottom - top > 0.001f)) continue;
    spotXs.clear();
    // Bands are cut at every hole's top and bottom, so a hole either spans a band fully or misses
    // it.
    for (const fw::Rect& h : spotHoles)
      if (h.y <= top + 0.001f && h.y + h.h >= bottom - 0.001f) spotXs.push_back({h.x, h.x + h.w});
    if (spotXs.empty()) {
      add(F.x, top, F.x + F.w, bottom);
      continue;
    }
    std::sort(spotXs.begin(), spotXs.end());
    float at = F.x;
    // Sweeps from left to right and fills the gaps. With F from 0 to 100 and holes 10 to 40 and 30
    // to 60, the strips are 0 to 10 and 60 to 100; the max keeps a short hole inside a longer one
    // from moving back.
    for (const auto& [l, r] : spotXs) {
      if (l - at > 0.001f) add(at, top, l, bottom);
      at = std::max(at, r);
    }
    if (F.x + F.w - at > 0.001f) add(at, top, F.x + F.w, bottom);
  }
  if (!spotPath.empty()) p.FillPath(spotPath, colour);
}

void State::drawSpotlights(fw::Painter& p, const palette& pal, const fw::Rect& box) {
  // Cleared before the early return, so no marks remain once the spotlights are gone.
  spotMarks.clear();
  if (!spotlights || spotlights->empty()) return;
  const double z = cam.Zoom;
  const bool round = z >= 0.06 && !opts.Tuning.SquareCorners;
  // The frames in view with spots, in view order, found from the smaller
  // side: a lookup by id for each of thousands of frames in view compared
  // their ids every paint.
  spotFrames.clear();
  if (spotlights->size() < visible.size()) {
    for (const auto& [id, spots] : *spotlights) {
      const auto at = index.find(id);
      // The binary search needs visible sorted in ascending order.
      if (at != index.end() && std::binary_search(visible.begin(), visible.end(), at->second))
        spotFrames.push_back({at->second, &spots});
    }
    // The map yields its entries by ID, so sorting brings back the view order the other branch has
    // already.
    std::sort(spotFrames.begin(), spotFrames.end());
  } else {
    for (int i : visible)
      if (auto it = spotlights->find(frames[i].ID); it != spotlights->end()) spotFrames.push_back({i, &it->second});
  }
  for (const auto& [i, spots] : spotFrames) {
    const frameState& f = frames[i];
    // A frame with an empty list is not darkened, though one whose spots all fall outside it is.
    if (f.Card || spots->empty()) continue;
    const fw::Rect F = onDevicePixels(f.Rect, box);
    if (F.x > box.x + box.w || box.x > F.x + F.w || F.y > box.y + box.h || box.y > F.y + F.h) continue;
    if (F.w < 1 || F.h < 1) continue;
    const Rect P = picRect(f);
    auto spotOn = [&](const Rect& s) {
      // Spots are fractions of the picture: with a picture at (100, 0) of 400 by 800, the spot
      // 0.25, 0.5, 0.5, 0.1 becomes (200, 400), 200 by 80.
      return onDevicePixels({P.X + s.X * P.W, P.Y + s.Y * P.H, s.W * P.W, s.H * P.H}, box);
    };
    spotHoles.clear();
    for (const Rect& s : *spots) {
      if (!(s.W > 0) || !(s.H > 0)) continue;
      const fw::Rect h = meet(spotOn(s), F);
      if (!emptyRect(h)) spotHoles.push_back(h);
    }
    // The scrim is made of square rectangles, so rounded frames need the clip. The Pop below must
    // use the same condition.
    if (round) p.PushClip(F, static_cast<float>(frameRadiusOf(f.Rect) * z));
    paintSpotlightScrim(p, F, pal.spotlightScrim);
    if (round) p.Pop();
    for (const Rect& s : *spots) {
      if (!(s.W > 0) || !(s.H > 0)) continue;
      const fw::Rect on = spotOn(s);
      fw::Rect S = meet(on, F);
      // A spot outside the frame shrinks to its centre point, and the mark lands at the frame's
      // nearest edge.
      if (emptyRect(S)) S = clampMinMark({on.x + on.w / 2, on.y + on.h / 2, 0, 0}, F, 4);
      fw::Path path;
      fw::StrokeStyle st;
      st.width = 1.5f;
      if (S.w < 4 || S.h < 4) {
        S = clampMinMark(S, F, 4);
        p.FillRect(S, withAlpha(pal.accent, 0.28), 1);
        path.AddRoundedRect(S, 1);
      } else {
        // Square corners under 10 points, then a quarter of the shorter side up to 3: 10 gives
        // 2.5, and 12 or more gives 3.
        const float r = S.w >= 10 && S.h >= 10 ? std::min(3.0f, 0.25f * std::min(S.w, S.h)) : 0;
        path.AddRoundedRect(S, r);
      }
      p.StrokePath(path, pal.accent, st);
      spotMarks.push_back(S);
    }
  }
}

// Moves the camera when none of the frames is in view; a single one already showing is enough to
// leave it alone.
void State::focusFrames(const std::set<std::string>& ids) {
  if (ids.empty() || !vp.Valid()) return;
  const Rect view = worldView();
  for (const std::string& id : ids) {
    auto it = index.find(id);
    if (it != index.end() && frames[it->second].Rect.Intersects(view)) return;
  }
  fitFrames(ids);
}

void State::fitFrames(const std::set<std::string>& ids) {
  if (ids.empty() || !vp.Valid()) return;
  std::vector<int> found;
  for (int i = 0; i < static_cast<int>(frames.size()); i++)
    if (ids.count(frames[i].ID)) found.push_back(i);
  if (found.empty()) return;
  // One frame is followed by ID with its last rectangle as a fallback, while several are fitted
  // together by their union.
  if (found.size() == 1) {
    const std::string id = frames[found[0]].ID;
    Rect last = frames[found[0]].Rect;
    flyToward(
        [this, id, last]() mutable {
          if (auto f = index.find(id); f != index.end()) last = frames[f->second].Rect;
          return fitBox(last, limits());
        },
        true);
    return;
  }
  // The flight calls back after this method has returned, so it needs its own copy of the IDs.
  std::vector<std::string> keep(ids.begin(), ids.end());
  flyToward(
      [this, keep] {
        Rect u;
        // The union is taken anew on each call, so frames that moved are followed and removed ones
        // drop out.
        for (const frameState& f : frames)
          if (std::find(keep.begin(), keep.end(), f.ID) != keep.end()) u = u.Union(f.Rect);
        return fitOver(u, limits());
      },
      true);
}

}  // namespace tandrel::ui::canvas
