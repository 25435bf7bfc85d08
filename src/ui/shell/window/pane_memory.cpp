// Where the one-of-a-kind panes sat when they closed, and putting them back.
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ui/shell/window/tiling.h"

namespace tandrel::ui::shell {

namespace {

// Both ends are shut out, so a 0 or a 1 counts as no share given.
bool openShare(double x) { return x > 0 && x < 1; }

// Post-order walk counting the leaves of `want`; the first node that holds
// all of them is the smallest subtree holding them.
int countDown(tile* t, const std::set<std::string>& want, tile*& found) {
  if (!t || found) return 0;
  if (t->leaf()) {
    // `want` is a set, so an id listed twice counts once and the count can reach its size.
    int n = want.contains(t->Pane) ? 1 : 0;
    if (n == int(want.size())) found = t;
    return n;
  }
  int n = countDown(t->A.get(), want, found);
  if (found) return n;
  n += countDown(t->B.get(), want, found);
  if (!found && n == int(want.size())) found = t;
  return n;
}

}  // namespace

std::pair<paneSpot, bool> tiling::spotOf(std::string_view id) const {
  tile* l = leafOf(id);
  if (!l) return {{}, false};
  // A pane alone in the tree has no neighbour to be placed by, so the spot remembered earlier
  // stands and only its zoom is read anew.
  if (l == Root.get()) {
    auto it = Memory.find(std::string(id));
    if (it == Memory.end()) return {{}, false};
    paneSpot s = it->second;
    s.Zoomed = Zoomed == id;
    return {s, true};
  }
  tile* p = parentOf(l);
  bool first = p->A.get() == l;
  const tile* sib = first ? p->B.get() : p->A.get();
  paneSpot s;
  s.Side = first ? (p->Across ? "left" : "top") : (p->Across ? "right" : "bottom");
  // The share is the pane's own, while Ratio is the first child's: the second child of a 0.7 split
  // keeps 0.3.
  s.Share = openShare(p->Ratio) ? (first ? p->Ratio : 1 - p->Ratio) : 0;
  s.Edge = p == Root.get();
  s.Zoomed = Zoomed == id;
  auto peers = panes(sib);
  if (!peers.empty()) s.Anchor = peers.front();
  if (peers.size() >= 2) s.Peers = std::move(peers);
  return {s, true};
}

void tiling::remember(std::string_view id) {
  auto [s, ok] = spotOf(id);
  if (ok) Memory[std::string(id)] = std::move(s);
}

bool tiling::restore(const paneSpec& wanted) {
  if (wanted.ID.empty() || has(wanted.ID)) return false;
  auto it = Memory.find(wanted.ID);
  if (it == Memory.end()) return false;
  const paneSpot spot = it->second;
  if (spot.Side != "left" && spot.Side != "right" && spot.Side != "top" && spot.Side != "bottom")
    return false;
  double share = openShare(spot.Share) ? spot.Share : 0;
  if (!Root) {
    enroll(wanted);
    Root = std::make_unique<tile>();
    Root->Pane = wanted.ID;
  } else if (spot.Edge) {
    enroll(wanted);
    dockAtEdge(wanted.ID, spot.Side, share);
  } else {
    std::vector<std::string> candidates = spot.Peers;
    if (candidates.empty() && !spot.Anchor.empty()) candidates.push_back(spot.Anchor);
    // Neighbours closed since then are dropped, so the pane comes back beside the smallest subtree
    // holding those still here. With none left nothing is restored, and the tiling is unchanged.
    std::erase_if(candidates, [&](const std::string& c) { return !has(c); });
    tile* t = lca(candidates);
    if (!t) return false;
    enroll(wanted);
    // Side rule: the pane is first on the left and on top.
    bool first = spot.Side == "left" || spot.Side == "top";
    // The subtree moves down into a new node and the split is written over `*t`, so whatever owns
    // `t`, the root or a parent, still points at the right place.
    auto inner = std::make_unique<tile>(std::move(*t));
    auto leaf = std::make_unique<tile>();
    leaf->Pane = wanted.ID;
    tile s;
    s.Across = spot.Side == "left" || spot.Side == "right";
    // Back from the pane's share to the first child's: a pane on the right with share 0.3 gives
    // 0.7, and 0 stays 0.
    s.Ratio = share > 0 ? (first ? share : 1 - share) : 0;
    s.A = first ? std::move(leaf) : std::move(inner);
    s.B = first ? std::move(inner) : std::move(leaf);
    *t = std::move(s);
  }
  // Another pane's zoom ends here, unless the restored pane was itself zoomed and takes it over.
  if (spot.Zoomed)
    Zoomed = wanted.ID;
  else
    Zoomed.clear();
  return true;
}

// Null for an empty list, an empty tree, or when one of the ids has no leaf, since the count then
// never reaches the set's size.
tile* tiling::lca(const std::vector<std::string>& ids) const {
  if (ids.empty() || !Root) return nullptr;
  std::set<std::string> want(ids.begin(), ids.end());
  tile* found = nullptr;
  countDown(Root.get(), want, found);
  return found;
}

}  // namespace tandrel::ui::shell
