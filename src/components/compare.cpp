#include "components/compare.h"

#include <algorithm>

namespace tandrel::components {
namespace {

// Doubles as the first sort key, so the numbers fix the order of the groups.
int status(const Change& c) {
  if (c.After < 0) return 0;   // gone
  if (c.Before < 0) return 1;  // new
  return 2;                    // changed
}

// The kind's place in KindOrder; one outside it sorts first.
int64_t kindRank(std::string_view kind) {
  auto it = std::find(KindOrder.begin(), KindOrder.end(), kind);
  return it == KindOrder.end() ? -1 : it - KindOrder.begin();
}

}  // namespace

std::vector<State> OtherStates(const std::vector<State>& a, const std::vector<State>& b) {
  std::vector<State> out;
  for (const State& s : a) {
    // Traits are compared, not look numbers, since each build numbers its looks afresh. Same
    // allows small differences, so one state of b may answer for several of a.
    if (std::none_of(b.begin(), b.end(), [&](const State& t) { return Same(s.trait, t.trait); })) out.push_back(s);
  }
  return out;
}

std::vector<Place> OtherPlaces(const std::vector<Place>& a, const std::vector<Place>& b) {
  std::vector<Place> out;
  for (const Place& p : a) {
    if (std::none_of(b.begin(), b.end(), [&](const Place& q) { return p.File == q.File && p.Line == q.Line; })) {
      out.push_back(p);
    }
  }
  return out;
}

Index MovedPlaces(const Index& x, const PlaceMover& move) {
  // The copy keeps its lookup by kind and name, so Number works on it as on the original.
  Index out = x;
  for (Component& c : out.Components) {
    for (Place& p : c.Places) std::tie(p.File, p.Line) = move(p.File, p.Line);
  }
  return out;
}

std::vector<Change> Compare(const Index& before, const Index& after, const PlaceMover& move) {
  const Index moved = move ? MovedPlaces(before, move) : Index();
  // Component numbers are the same in both, so Before is valid for the caller's own index.
  const Index& base = move ? moved : before;
  std::vector<Change> out;
  for (size_t n = 0; n < base.Components.size(); ++n) {
    const Component& c = base.Components[n];
    Change ch{c.Kind, c.Name, static_cast<int64_t>(n), -1, {}, {}, {}, {}};
    const int64_t m = after.Number(c.Kind, c.Name);
    if (m < 0) {
      ch.Gone = c.States;
      ch.GonePlaces = c.Places;
      out.push_back(std::move(ch));
      continue;
    }
    const Component& d = after.Components[m];
    ch.After = m;
    ch.Gone = OtherStates(c.States, d.States);
    ch.New = OtherStates(d.States, c.States);
    ch.GonePlaces = OtherPlaces(c.Places, d.Places);
    ch.NewPlaces = OtherPlaces(d.Places, c.Places);
    // A component with equal states and places is left out; a change in its screen counts alone is
    // not reported.
    if (!ch.Gone.empty() || !ch.New.empty() || !ch.GonePlaces.empty() || !ch.NewPlaces.empty()) {
      out.push_back(std::move(ch));
    }
  }
  for (size_t m = 0; m < after.Components.size(); ++m) {
    const Component& d = after.Components[m];
    if (base.Number(d.Kind, d.Name) >= 0) continue;
    out.push_back(Change{d.Kind, d.Name, -1, static_cast<int64_t>(m), {}, d.States, {}, d.Places});
  }
  std::stable_sort(out.begin(), out.end(), [](const Change& a, const Change& b) {
    if (status(a) != status(b)) return status(a) < status(b);
    if (kindRank(a.Kind) != kindRank(b.Kind)) return kindRank(a.Kind) < kindRank(b.Kind);
    return a.Name < b.Name;
  });
  return out;
}

}  // namespace tandrel::components
