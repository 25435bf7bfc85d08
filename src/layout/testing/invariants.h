// What every Placement must hold, whatever the input: the checks the layout's
// tests and the map test program run over results.
#pragma once

#include <algorithm>
#include <cmath>
#include <string>
#include <unordered_set>
#include <vector>

#include "base/format.h"
#include "layout/layout.h"

namespace tandrel::layout::testing {

// Collects each broken rule as a line of text and goes on, so one run shows all the failures it
// can find. The frame ids are gathered first, and the checks of references, edges, walks and
// merges look them up. Geometry is tested by containment, frames in sections and sections in the
// bounds, and at the end by comparing the frames of a section with each other.
inline bool finiteRect(const Rect& r) {
  return std::isfinite(r.X) && std::isfinite(r.Y) && std::isfinite(r.W) && std::isfinite(r.H);
}

// The tolerance grows with the outer rectangle's far corner, since rounding errors do too: right
// 3000 and bottom 2000 allow 0.005. A NaN edge fails the comparisons, so such a rectangle is also
// reported as lying outside.
inline bool holds(const Rect& outer, const Rect& inner) {
  const double e = 1e-6 * std::max(1.0, std::fabs(outer.Right()) + std::fabs(outer.Bottom()));
  return inner.X >= outer.X - e && inner.Y >= outer.Y - e && inner.Right() <= outer.Right() + e &&
         inner.Bottom() <= outer.Bottom() + e;
}

// Every failure, one line each; empty when the placement is sound.
inline std::vector<std::string> Invariants(const std::vector<Journey>& journeys,
                                           const Placement& p) {
  std::vector<std::string> bad;
  std::unordered_set<std::string> ids;
  // The set must be complete before any lookup, because a reference may name a frame that comes
  // later.
  for (const Frame& f : p.Frames)
    if (!ids.insert(f.ID).second) bad.push_back(base::Sprintf("frame id %q twice", f.ID));
  for (const Frame& f : p.Frames) {
    if (!finiteRect(f.Rect)) bad.push_back(base::Sprintf("frame %q: a number is not finite", f.ID));
    // The range is tested first, so the branch below can index Sections.
    if (f.Section < 0 || size_t(f.Section) >= p.Sections.size()) {
      bad.push_back(base::Sprintf("frame %q: no section %d", f.ID, f.Section));
    } else if (!holds(p.Sections[f.Section].Rect, f.Rect)) {
      bad.push_back(base::Sprintf("frame %q lies outside its section", f.ID));
    }
    // The flag and RefOf must agree both ways, and the frame named must be drawn.
    if (f.Reference != !f.RefOf.empty() || (f.Reference && !ids.contains(f.RefOf)))
      bad.push_back(base::Sprintf("frame %q: reference %q is not drawn", f.ID, f.RefOf));
  }
  for (const Edge& e : p.Edges)
    if (!ids.contains(e.From) || !ids.contains(e.To))
      bad.push_back(base::Sprintf("edge %q -> %q: an end is not drawn", e.From, e.To));
  if (p.Walks.size() != journeys.size()) bad.push_back("one walk per journey is not kept");
  // With unequal counts, already reported above, the pairs that exist are still compared.
  for (size_t i = 0; i < p.Walks.size() && i < journeys.size(); ++i) {
    const Walk& w = p.Walks[i];
    if (w.Frames.size() != journeys[i].Steps.size())
      bad.push_back(base::Sprintf("walk %d has %d frames for %d steps", i, w.Frames.size(),
                                  journeys[i].Steps.size()));
    for (const std::string& id : w.Frames)
      if (!ids.contains(id)) bad.push_back(base::Sprintf("walk %d names %q, not drawn", i, id));
  }
  // Only the mapped id has to be drawn; the key is not looked up.
  for (const auto& [frame, id] : p.Merged)
    if (!ids.contains(id)) bad.push_back(base::Sprintf("merged %q names %q, not drawn", frame, id));
  for (size_t s = 0; s < p.Sections.size(); ++s) {
    const Section& sec = p.Sections[s];
    if (!finiteRect(sec.Rect) || !std::isfinite(sec.Room))
      bad.push_back(base::Sprintf("section %d: a number is not finite", s));
    if (!holds(p.Bounds, sec.Rect)) bad.push_back(base::Sprintf("section %d lies outside the bounds", s));
  }
  if (!finiteRect(p.Bounds)) bad.push_back("the bounds are not finite");
  // Frames of one section never overlap: sorted by left edge, each is checked
  // against those that start before it ends.
  std::vector<const Frame*> order;
  for (const Frame& f : p.Frames) order.push_back(&f);
  std::sort(order.begin(), order.end(), [](const Frame* a, const Frame* b) {
    // Section comes first, so each section's frames lie side by side and the scan below can stop
    // at the next section.
    return a->Section != b->Section ? a->Section < b->Section : a->Rect.X < b->Rect.X;
  });
  // Frames spanning 0 to 100, 50 to 150 and 120 to 220 need two comparisons: the first frame's
  // scan ends at the third, which starts past 100.
  for (size_t i = 0; i < order.size(); ++i)
    for (size_t j = i + 1; j < order.size() && order[j]->Section == order[i]->Section &&
                           order[j]->Rect.X < order[i]->Rect.Right();
         ++j)
      if (order[i]->Rect.Intersects(order[j]->Rect))
        bad.push_back(base::Sprintf("frames %q and %q overlap", order[i]->ID, order[j]->ID));
  return bad;
}

}  // namespace tandrel::layout::testing
