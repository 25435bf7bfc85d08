// Compute: the forest built, its sections placed in columns or on shelves,
// and the result emitted as placed thumbnails, arrows, sections and walks,
// with the thumbnails leading into each piece's first row drawn again.
#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "layout/internal/forest.h"
#include "layout/measure.h"
#include "layout/testing/packing.h"

namespace tandrel::layout {

namespace {

// How far ahead the copying loops fetch what they will copy.
constexpr size_t kAhead = 8;

// The next element of v to write: the one an earlier layout left there when
// there is one, whose strings keep their room. used counts those written.
template <class T>
T& slot(std::vector<T>& v, size_t& used) {
  if (used < v.size()) return v[used++];
  ++used;
  return v.emplace_back();
}

struct Emitter {
  Forest& f;
  Plan& plan;
  bool whole;
  Placement& out;
  // The frames and arrows written so far; the rest of out's are an earlier
  // layout's, written over or cut off at the end.
  size_t frames = 0, edges = 0, sections = 0;
  // The frames of the row in front, by place: indices into out.Frames.
  std::array<size_t, kFirstRowSteps> path;
  // Where each node's own frame is in out.Frames, -1 before it is drawn:
  // walks and merged frames copy the id from there, close at hand.
  std::vector<int32_t>& drawnAt;

  std::string_view idOf(int32_t k) const {
    int32_t at = drawnAt[k];
    return at != -1 ? std::string_view(out.Frames[at].ID) : f.nodeID(k);
  }

  void frame(int32_t k, std::string_view id, double x, double cy, bool reference,
             std::string_view ref_of, int64_t si) {
    const Node& n = f.nodes[k];
    Frame& fr = slot(out.Frames, frames);
    fr.ID = id;
    fr.Source = f.nodeSource(k);
    fr.Screen = n.step->Screen;
    fr.Rect = {x, cy - 0.5 * n.h, n.w, n.h};
    fr.Reference = reference;
    fr.RefOf = ref_of;
    fr.Section = si;
  }

  // from views a frame already in out.Frames: nothing is added to those here.
  void edge(std::string_view from, std::string_view to, const Node& n) {
    Edge& e = slot(out.Edges, edges);
    e.From = from;
    e.To = to;
    // Short one-line actions are their own labels.
    const std::string_view action = n.step->Action;
    if (action.size() <= 18 && isOneLine(action))
      e.Label = action;
    else
      e.Label = fitLabel(action);
    e.Action = action;
  }

  // The nodes in front of F's row, drawn again as references.
  void prefix(int32_t first, int64_t si, double ox, double cy) {
    const Node& fn = f.nodes[first];
    int32_t q = rowPos(fn.depth);
    if (q == 0) return;
    std::array<int32_t, kFirstRowSteps> chain;
    int32_t a = fn.parent;
    for (int32_t j = q - 1; j >= 0; --j) {
      chain[j] = a;
      a = f.nodes[a].parent;
    }
    for (int32_t j = 0; j < q; ++j) {
      const Node& an = f.nodes[chain[j]];
      std::string_view id = f.nodeID(chain[j]);
      std::string_view ref_of = an.original != -1 ? f.nodeID(an.original) : id;
      frame(chain[j], f.redrawnID(id), j == 0 ? ox : an.x + ox, cy, true, ref_of, si);
      if (j > 0) edge(out.Frames[path[j - 1]].ID, out.Frames[frames - 1].ID, an);
      path[j] = frames - 1;
    }
  }

  void piece(size_t i) {
    Piece& p = plan.pieces[i];
    const Group& g = f.groups[p.group];
    double x0;
    int64_t si;
    if (whole) {
      x0 = p.x;
      si = p.band;
    } else {
      x0 = plan.columns[p.column].x;
      si = int64_t(i);
      std::string title = g.title;
      if (p.start > 0 && !title.empty()) title += " (continued)";
      slot(out.Sections, sections) = {std::move(title), {x0, p.top, p.right + kColumnPad, p.h}, 0};
    }
    double ox = x0 + 40;
    double y = p.top;
    for (int32_t r = p.start; r < p.end; ++r) {
      // Rows go in drawing order, their lanes and first nodes in the order
      // made: a later row's lane is fetched, and the first node of one whose
      // lane came in already.
      if (size_t(r) + 2 * kAhead < size_t(p.end)) fetch(&f.lanes[g.rows[r + 2 * kAhead]]);
      if (size_t(r) + kAhead < size_t(p.end)) fetch(&f.nodes[f.lanes[g.rows[r + kAhead]].first]);
      const Lane& lane = f.lanes[g.rows[r]];
      int32_t first = lane.first;
      Lane::Parts parts = lane.parts(r == p.start);
      double cy = y + parts.above + 0.5 * parts.middle;
      const Node& fn = f.nodes[first];
      if (r == p.start) {
        prefix(first, si, ox, cy);
        p.redrawn.assign(path.begin(), path.begin() + rowPos(fn.depth));
      } else if (startsRow(fn.depth) && f.nodes[fn.parent].firstChild == first) {
        prefix(first, si, ox, cy);
      }
      for (int32_t k = first; k != -1;) {
        // A row's nodes were mostly made one after another: the step a few
        // nodes on, whose texts a frame copies, is fetched while this one is.
        if (size_t(k) + kAhead < f.nodes.size()) {
          const char* later = reinterpret_cast<const char*>(f.nodes[k + kAhead].step);
          fetch(later);
          fetch(later + sizeof(Step) - 1);
        }
        const Node& n = f.nodes[k];
        std::string_view id = f.nodeID(k);
        std::string_view ref_of = n.original != -1 ? f.nodeID(n.original) : std::string_view();
        frame(k, id, n.x + ox, cy, n.original != -1, ref_of, si);
        drawnAt[k] = int32_t(frames - 1);
        int32_t pos = rowPos(n.depth);
        if (n.parent != -1) edge(out.Frames[path[pos - 1]].ID, id, n);
        path[pos] = frames - 1;
        int32_t next = n.firstChild;
        k = next != -1 && !startsRow(f.nodes[next].depth) ? next : -1;
      }
      y += parts.above + parts.middle + parts.below;
    }
  }

  // The frames of one journey into ids, given the node of each of its steps
  // (step j's node is at depth j).
  void walk(const Forest::StepNode* steps, size_t count, std::vector<std::string>& ids) {
    ids.resize(count);
    for (size_t start = 0; start < count;) {
      // One row's stretch of the path: from a row start to the next one.
      size_t end = start + 1;
      while (end < count && !startsRow(int32_t(end))) ++end;
      // The stretch's deepest node says which piece draws it.
      const Piece& p = plan.pieces[f.lanes[steps[end - 1].lane].piece];
      for (size_t d = start; d < end; ++d) {
        // The frame a few steps on is fetched while this one is copied.
        if (d + kAhead < count)
          if (int32_t at = drawnAt[steps[d + kAhead].node]; at != -1)
            fetch(&out.Frames[at].ID);
        int32_t pos = rowPos(int32_t(d));
        // A step on a row of an earlier piece is named by its copy at the
        // head of this one.
        if (f.lanes[steps[d].lane].row < p.start && size_t(pos) < p.redrawn.size())
          ids[d] = out.Frames[p.redrawn[pos]].ID;
        else
          ids[d] = idOf(steps[d].node);
      }
      start = end;
    }
  }
};

Rect unionRect(const Rect& a, const Rect& b) {
  double x = std::min(a.X, b.X), y = std::min(a.Y, b.Y);
  return {x, y, std::max(a.Right(), b.Right()) - x, std::max(a.Bottom(), b.Bottom()) - y};
}

}  // namespace

void Forest::emit(const std::vector<Journey>& journeys, Plan& plan, bool whole, Placement& out) {
  // One frame and at most one arrow per node, and the redrawn ones (counted
  // as piece() draws them): grown once, the frames would all move.
  size_t redrawn = 0;
  for (const Piece& p : plan.pieces) {
    const Group& g = groups[p.group];
    for (int32_t r = p.start; r < p.end; ++r) {
      const Node& fn = nodes[lanes[g.rows[r]].first];
      if (r == p.start ||
          (startsRow(fn.depth) && nodes[fn.parent].firstChild == lanes[g.rows[r]].first))
        redrawn += size_t(rowPos(fn.depth));
    }
  }
  reserveBig(out.Frames, nodes.size() + redrawn);
  reserveBig(out.Edges, nodes.size() + redrawn);
  out.Walks.reserve(journeys.size());
  Emitter e{*this, plan, whole, out, 0, 0, 0, {}, drawnAt};
  for (const Band& b : plan.bands)
    slot(out.Sections, e.sections) = {groups[b.group].title, {b.x, b.y, b.w, b.h}, b.room};
  reserveBig(drawnAt, nodes.size());
  drawnAt.assign(nodes.size(), -1);
  for (size_t i = 0; i < plan.pieces.size(); ++i) e.piece(i);
  out.Frames.resize(e.frames);
  out.Edges.resize(e.edges);
  out.Sections.resize(e.sections);
  // Sorted already, the names are merged with the map's, an earlier
  // layout's: an entry whose name stays keeps its place and only gets its
  // frame, one that goes is taken out and lent to a new name, and a new name
  // goes in right where it belongs. No search, and a map laid out again
  // stays as it was. The name and the frame some entries on are fetched
  // while one goes in.
  const std::vector<MergedFrames::Entry>& sorted = merged.sorted();
  std::map<std::string, std::string>& m = out.Merged;
  std::vector<std::map<std::string, std::string>::node_type> spare;
  auto it = m.begin();
  for (size_t i = 0; i < sorted.size(); ++i) {
    if (i + kAhead < sorted.size()) {
      const MergedFrames::Entry& next = sorted[i + kAhead];
      fetch(next.name.data());
      if (int32_t at = e.drawnAt[next.node]; at != -1) fetch(&out.Frames[at].ID);
    }
    std::string_view name = sorted[i].name;
    int order = 0;
    while (it != m.end() && (order = it->first.compare(name)) < 0) spare.push_back(m.extract(it++));
    if (it != m.end() && order == 0) {
      it->second = e.idOf(sorted[i].node);
      ++it;
    } else if (!spare.empty()) {
      auto entry = std::move(spare.back());
      spare.pop_back();
      entry.key() = name;
      entry.mapped() = e.idOf(sorted[i].node);
      m.insert(it, std::move(entry));
    } else {
      m.emplace_hint(it, name, e.idOf(sorted[i].node));
    }
  }
  m.erase(it, m.end());
  out.Bounds = {};
  if (!out.Sections.empty()) {
    out.Bounds = out.Sections.front().Rect;
    for (size_t i = 1; i < out.Sections.size(); ++i)
      out.Bounds = unionRect(out.Bounds, out.Sections[i].Rect);
  }
  const StepNode* steps = stepNodes.data();
  size_t walks = 0;
  for (const Journey& j : journeys) {
    Walk& w = slot(out.Walks, walks);
    w.ID = j.ID;
    w.Title = j.Title;
    e.walk(steps, j.Steps.size(), w.Frames);
    steps += j.Steps.size();
  }
  out.Walks.resize(walks);
}

namespace {

void compute(const std::vector<Journey>& journeys, bool whole, double aspect,
             double canvas_width, bool incremental, Placement& out) {
  if (!(aspect > 0) || std::isinf(aspect)) aspect = 1.6;
  aspect = std::clamp(aspect, 0.000001, 1000000.0);
  // Compute keeps no object between calls but this thread's arrays, emptied.
  thread_local Workspace kept;
  Forest f(kept);
  f.packing = !whole;
  f.incremental = incremental;
  f.build(journeys, aspect);
  f.packer.canvasW = canvas_width > 113 && std::isfinite(canvas_width) ? canvas_width : 720;
  Plan shelves;
  Plan& plan = whole ? (shelves = f.wholeSections()) : f.finish();
  f.emit(journeys, plan, whole, out);
}

}  // namespace

void Compute(const std::vector<Journey>& journeys, bool whole, double aspect,
             double canvas_width, Placement& out) {
  compute(journeys, whole, aspect, canvas_width, true, out);
}

Placement Compute(const std::vector<Journey>& journeys, bool whole, double aspect,
                  double canvas_width) {
  Placement out;
  compute(journeys, whole, aspect, canvas_width, true, out);
  return out;
}

Placement ComputeMeasuringAll(const std::vector<Journey>& journeys, double aspect) {
  Placement out;
  compute(journeys, false, aspect, 720, false, out);
  return out;
}

}  // namespace tandrel::layout
