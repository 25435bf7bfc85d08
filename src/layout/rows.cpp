// Rows of the forest: opening them, placing each thumbnail on its row, and
// passing every change of a row's size on to its piece, column and the whole
// arrangement, so the packing can judge the shape without a full layout.
#include <algorithm>

#include "layout/internal/forest.h"

namespace tandrel::layout {

int32_t Forest::startLane(int32_t k, int32_t g, int32_t prev) {
  Lane lane;
  lane.first = k;
  Group& group = groups[g];
  if (group.lastPiece == -1) {
    if (packing && std::find(packer.waiting.begin(), packer.waiting.end(), g) == packer.waiting.end())
      packer.waiting.push_back(g);
  } else if (prev != -1) {
    // A fork follows the rows of its earlier sibling's subtree, in their piece.
    int32_t n = prev;
    while (nodes[n].lastChild != -1 && !startsRow(nodes[nodes[n].lastChild].depth))
      n = nodes[n].lastChild;
    lane.piece = lanes[nodes[n].lane].piece;
  } else {
    lane.piece = group.lastPiece;
  }
  lanes.push_back(lane);
  return int32_t(lanes.size() - 1);
}

void Forest::measure(int32_t k) {
  Node& n = nodes[k];
  Lane& lane = lanes[n.lane];
  Reach& m = reach[k];
  m.tallest = n.h;
  m.widest = n.w;
  m.belowMost = n.below;
  if (n.parent != -1) {
    const Node& p = nodes[n.parent];
    if (startsRow(n.depth)) {
      // The parent is redrawn at the left of a continuation row.
      n.x = p.w + kThumbGap;
      m.tallest = std::max(n.h, p.h);
      m.widest = std::max(n.w, p.w);
      if (p.firstChild == k) {
        lane.own = std::max(lane.own, p.h);
        lane.above = std::max(lane.above, titleRoom(p.w));
      }
    } else {
      n.x = p.x + p.w + kThumbGap;
      const Reach& pm = reach[n.parent];
      m.tallest = std::max(n.h, pm.tallest);
      m.widest = std::max(n.w, pm.widest);
      m.belowMost = std::max(n.below, pm.belowMost);
    }
  }
  lane.own = std::max(lane.own, n.h);
  lane.full = std::max(lane.full, m.tallest);
  lane.below = std::max(lane.below, n.below);
  lane.belowFull = std::max(lane.belowFull, m.belowMost);
  lane.above = std::max(lane.above, titleRoom(n.w));
  lane.aboveFull = std::max(lane.aboveFull, titleRoom(m.widest));
  setRight(n.lane, n.x + n.w);
}

void Forest::setRight(int32_t l, double r) {
  Lane& lane = lanes[l];
  if (r <= lane.right) return;
  lane.right = r;
  if (lane.piece == -1) return;
  Piece& piece = packer.plan.pieces[lane.piece];
  piece.right = std::max(piece.right, r);
  Column& col = packer.plan.columns[piece.column];
  if (col.w < r + kColumnPad) {
    packer.plan.w += r + kColumnPad - col.w;
    col.w = r + kColumnPad;
  }
}

void Forest::grow(int32_t k) {
  int32_t l = nodes[k].lane;
  auto form = [&] {
    const Lane& lane = lanes[l];
    return lane.piece != -1 && packer.plan.pieces[lane.piece].first == l;
  };
  double before = lanes[l].own == 0 ? 0 : lanes[l].height(form());
  if (reach.size() <= size_t(k)) reach.resize(size_t(k) + 1);
  measure(k);
  const Lane& lane = lanes[l];
  if (lane.piece == -1) return;
  double after = lane.height(form());
  Piece& piece = packer.plan.pieces[lane.piece];
  Column& col = packer.plan.columns[piece.column];
  piece.h += after - before;
  col.h += after - before;
  packer.plan.h = std::max(packer.plan.h, col.h);
}

void Forest::remeasure() {
  for (Lane& lane : lanes) lane = Lane{.first = lane.first};
  reach.resize(nodes.size());
  for (size_t k = 0; k < nodes.size(); ++k) measure(int32_t(k));
}

Span Forest::span(int32_t g, int32_t start, int32_t end) const {
  Span s{kHead, 0};
  for (int32_t r = start; r < end; ++r) {
    const Lane& lane = lanes[groups[g].rows[r]];
    s.h += lane.height(r == start);
    s.right = std::max(s.right, lane.right);
  }
  return s;
}

}  // namespace tandrel::layout
