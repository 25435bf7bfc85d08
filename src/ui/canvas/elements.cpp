// Inspector elements: the element tree of the single selected frame, picked
// on its picture by clicks (Ctrl for the innermost, double clicks one level
// deeper each time), walked with the keyboard, outlined when hovered and
// selected. A click that comes before its frame's tree is kept and carried
// out when the tree arrives, if the selection stayed as it was.
#include <algorithm>
#include <cmath>

#include "ui/canvas/internal/state.h"
#include "ui/fw/text.h"
#include "ui/theme/words.h"

namespace tandrel::ui::canvas {

namespace {

// Keeps element trees by frame ID in els and one selected element in el, which counts only while
// its frame is the one singleSelected names. A click enters at elementClick, which hands it to
// pickElement or, with no tree yet, parks it in el.pending for setElements to replay through the
// same pickElement. Clicks, keys and owner calls change the selection through setElement, which
// redraws and reports. Stored indexes are checked against the current tree before use, as a tree
// can be replaced under them.
constexpr size_t kTreesKept = 8;

bool unmodified(int mods) { return (mods & (fw::kShift | fw::kCtrl | fw::kAlt | fw::kSuper)) == 0; }

}  // namespace

// An empty string stands for no selection, several frames or an index out of range.
std::string State::singleSelected() const {
  return selOrder.size() == 1 && selOrder[0] >= 0 && selOrder[0] < static_cast<int>(frames.size())
             ? frames[selOrder[0]].ID
             : std::string();
}

// Null means either no entry or an entry holding a null tree; elementClick looks in els itself
// because it must tell the two apart.
const Elements* State::treeOf(const std::string& frame) const {
  auto it = els.find(frame);
  return it == els.end() ? nullptr : it->second.get();
}

void State::setElements(const std::string& frame, std::shared_ptr<const Elements> tree) {
  // 1. Trees are big: past eight, only the selected frame's stays.
  if (!els.contains(frame) && els.size() >= kTreesKept) {
    const std::string keep = singleSelected();
    for (auto it = els.begin(); it != els.end();) it = it->first == keep ? std::next(it) : els.erase(it);
  }
  const Elements* t = tree.get();
  els[frame] = std::move(tree);
  // 2. A click that waited for this tree.
  if (el.pending && el.pending->frame == frame) {
    // The click is copied and cleared before any callback runs, so a handler that calls back in
    // can't run it twice.
    const elemPick pick = *el.pending;
    el.pending.reset();
    if (pick.selected != selection() || !elementsLive()) return;
    // As a click on a tree already in: a double click on no element opens the frame.
    const bool picked = t && pickElement(frame, *t, pick.deep, pick.twice, pick.fx, pick.fy);
    if (!picked && pick.twice && !pick.deep && opts.OnOpen) opts.OnOpen(frame);
  }
  // 3. A tree that arrives under a resting pointer outlines what it is on.
  redraw();
  if (ptrIn && drag.kind == kNone && !hoverWait) hoverAt(ptrX, ptrY);
}

// A negative index passes the check and clears the selection. The owner made this call, so it
// isn't reported back through OnElement.
bool State::selectElement(const std::string& frame, int index) {
  const Elements* t = treeOf(frame);
  if (frame.empty() || frame != singleSelected() || !t || index >= t->Len()) return false;
  setElement(frame, index, false);
  return true;
}

void State::setElement(const std::string& frame, int index, bool notify) {
  const std::string was = el.frame;
  std::string to = index < 0 ? std::string() : frame;
  if (index < 0) index = -1;
  if (to == el.frame && index == el.sel) return;
  el.frame = to;
  el.sel = index;
  redraw();
  if (notify && opts.OnElement) opts.OnElement(index < 0 ? was : to, index);
}

void State::dropElement(bool report) {
  if (el.pending && el.pending->selected != selection()) el.pending.reset();
  if (!el.frame.empty() && el.frame != singleSelected()) setElement(el.frame, -1, report);
}

// Gives the point as fractions of the frame's picture, with the right and bottom edges outside:
// world x 350 on a picture at 300, 200 wide, is 0.25. The empty check keeps the divisions from
// zero.
std::tuple<bool, double, double> State::pictureAt(int frame, double x, double y) const {
  if (frame < 0 || frame >= static_cast<int>(frames.size())) return {false, 0, 0};
  const Rect pic = picRect(frames[frame]);
  if (pic.Empty()) return {false, 0, 0};
  const double fx = (wx(x) - pic.X) / pic.W, fy = (wy(y) - pic.Y) / pic.H;
  return {fx >= 0 && fx < 1 && fy >= 0 && fy < 1, fx, fy};
}

bool State::elementClick(const dragState& d) {
  // 1.
  if (d.frame < 0 || d.frame >= static_cast<int>(frames.size()) || frames[d.frame].Card || !elementsLive()) {
    return false;
  }
  // 2.
  const bool deep = (d.mods & fw::kCtrl) != 0;
  // Uses the point where the button went down, not where it was released. A Ctrl click counts as
  // handled even when it hits nothing.
  const auto [inside, fx, fy] = pictureAt(d.frame, d.startX, d.startY);
  if (!inside) return deep;
  const std::string& id = frames[d.frame].ID;
  const bool twice = d.clicks >= 2;
  // 3.
  auto reg = els.find(id);
  if (reg == els.end()) {
    // A plain single click isn't kept, since it can only move an element selection that already
    // exists.
    if (!deep && !twice) return false;
    el.pending = elemPick{id, fx, fy, deep, twice, selection()};
    return true;
  }
  // 4.
  if (!reg->second) return deep;
  return pickElement(id, *reg->second, deep, twice, fx, fy);
}

bool State::pickElement(const std::string& frame, const Elements& tree, bool deep, bool twice, double fx,
                        double fy) {
  std::vector<int> hits = tree.At(fx, fy);
  std::erase_if(hits, [&](int i) { return i < 0 || i >= tree.Len(); });
  if (hits.empty()) return deep;
  const int innermost = hits.back();
  const int cur = el.frame == frame ? el.sel : -1;
  const auto at = std::find(hits.begin(), hits.end(), cur);
  // -1 covers both no selection in this frame and a selected element that isn't under the point.
  const int pos = cur < 0 || at == hits.end() ? -1 : static_cast<int>(at - hits.begin());
  const int last = static_cast<int>(hits.size()) - 1;
  if (deep) {
    setElement(frame, innermost, true);
    if (opts.OnDeep) opts.OnDeep(frame, innermost);
    return true;
  }
  if (twice) {
    // With hits 0, 1, 2, 3 and 1 selected, this picks 2. At the innermost it stays put and still
    // returns true, so the frame doesn't open.
    if (pos < 0) setElement(frame, innermost, true);
    else if (pos < last) setElement(frame, hits[pos + 1], true);
    return true;
  }
  if (cur < 0 || pos >= 0) return true;
  // The element just inside the nearest ancestor both share, else the outermost.
  int up = tree.Element(cur).Parent;
  // The guard ends the climb even if the parent links form a loop.
  for (int guard = 0; up >= 0 && up < tree.Len() && guard <= tree.Len(); ++guard) {
    if (auto j = std::find(hits.begin(), hits.end(), up); j != hits.end()) {
      // With 5 selected, whose parents are 4 then 0, and hits 0, 1, 2, 3, the climb meets 0 at
      // position 0 and picks hits[1], element 1. The min covers an ancestor that is itself the
      // innermost hit.
      setElement(frame, hits[std::min(static_cast<int>(j - hits.begin()) + 1, last)], true);
      return true;
    }
    up = tree.Element(up).Parent;
  }
  setElement(frame, hits[0], true);
  return true;
}

std::pair<std::string, int> State::elementHoverAt(int frame, int pin, double x, double y) const {
  if (frame < 0 || pin >= 0 || !elementsLive() || drag.kind != kNone) return {"", -1};
  const std::string& id = frames[frame].ID;
  const Elements* t = treeOf(id);
  if (id != singleSelected() || !t) return {"", -1};
  const auto [inside, fx, fy] = pictureAt(frame, x, y);
  if (!inside) return {"", -1};
  std::vector<int> hits = t->At(fx, fy);
  std::erase_if(hits, [&](int i) { return i < 0 || i >= t->Len(); });
  if (hits.empty()) return {"", -1};
  return {id, hits.back()};
}

bool State::elementKey(const fw::KeyEvent& e) {
  if (el.frame.empty() || el.sel < 0 || !elementsLive() || el.frame != singleSelected()) return false;
  const Elements* t = treeOf(el.frame);
  if (!t || el.sel >= t->Len()) return false;
  const std::string& k = e.key;
  const int mods = e.mods & (fw::kShift | fw::kCtrl | fw::kAlt | fw::kSuper);
  // Copied because setElement overwrites el while these are still in use.
  const std::string frame = el.frame;
  const int sel = el.sel;
  if ((k == "Escape" && unmodified(mods)) || (k == "Enter" && mods == fw::kShift)) {
    // A top-level element has parent -1, so going up from it clears the selection.
    setElement(frame, t->Element(sel).Parent, true);
    return true;
  }
  if (k == "Enter" && unmodified(mods)) {
    const std::vector<int> kids = t->Children(sel);
    if (!kids.empty() && kids[0] >= 0 && kids[0] < t->Len()) setElement(frame, kids[0], true);
    else if (kids.empty() && opts.OnOpen) opts.OnOpen(frame);
    return true;
  }
  if (k == "Tab" && (unmodified(mods) || mods == fw::kShift)) {
    elementSibling(frame, *t, sel, mods == fw::kShift ? -1 : 1, true);
    return true;
  }
  if ((k == "Right" || k == "Down" || k == "ArrowRight" || k == "ArrowDown") && unmodified(mods)) {
    elementSibling(frame, *t, sel, 1, false);
    return true;
  }
  if ((k == "Left" || k == "Up" || k == "ArrowLeft" || k == "ArrowUp") && unmodified(mods)) {
    elementSibling(frame, *t, sel, -1, false);
    return true;
  }
  return false;
}

void State::elementSibling(const std::string& frame, const Elements& tree, int index, int step, bool wrap) {
  // For top-level elements this asks for Children(-1), so a tree has to list them there for the
  // keys to move between them.
  const std::vector<int> sibs = tree.Children(tree.Element(index).Parent);
  const auto at = std::find(sibs.begin(), sibs.end(), index);
  if (at == sibs.end() || sibs.size() < 2) return;
  const int n = static_cast<int>(sibs.size());
  int to = static_cast<int>(at - sibs.begin()) + step;
  // In C++ -1 % 3 is -1, so n is added before the second remainder: stepping back from the first
  // of three gives 2.
  if (wrap) to = ((to % n) + n) % n;
  else if (to < 0 || to >= n) return;
  if (sibs[to] >= 0 && sibs[to] < tree.Len()) setElement(frame, sibs[to], true);
}

void State::keepElements() {
  // Trees of frames that left the scene go; so does a selection on one.
  for (auto it = els.begin(); it != els.end();) it = index.contains(it->first) ? std::next(it) : els.erase(it);
  if (el.pending && !index.contains(el.pending->frame)) el.pending.reset();
  if (!el.frame.empty() && !index.contains(el.frame)) {
    // The waiting click may belong to a frame that is still in the scene, so it outlives the
    // reset.
    auto pending = std::move(el.pending);
    el = elemState{};
    el.pending = std::move(pending);
  }
  if (!el.hoverOn.empty() && !index.contains(el.hoverOn)) el.hoverOn.clear(), el.hover = -1;
}

void State::drawElements(fw::Painter& p, const palette& pal, const fw::Rect& box) {
  const std::string id = singleSelected();
  const Elements* t = id.empty() ? nullptr : treeOf(id);
  if (!t || !elementsLive()) return;
  const Rect pic = picRect(frames[index.at(id)]);
  const float ox = box.x, oy = box.y;
  // An element's box on screen, snapped to whole points; none off the canvas.
  const auto onScreen = [&](int i) -> std::optional<Rect> {
    const Rect b = t->Element(i).Box;
    const Rect s = screen({pic.X + b.X * pic.W, pic.Y + b.Y * pic.H, b.W * pic.W, b.H * pic.H});
    const double x0 = std::round(s.X), y0 = std::round(s.Y);
    // Rounds the edges, not the size, so boxes that share an edge still meet: 10.4 to 30.7 becomes
    // 10 to 31, width 21, where rounding the width 20.3 would give 20.
    const Rect r{x0, y0, std::round(s.Right()) - x0, std::round(s.Bottom()) - y0};
    if (!(r.W > 0) || !(r.H > 0) || r.Right() <= 0 || r.Bottom() <= 0 || r.X >= vp.W || r.Y >= vp.H) {
      return std::nullopt;
    }
    return r;
  };
  const auto outline = [&](const Rect& r, fw::Color c, float width) {
    fw::Path path;
    path.AddRoundedRect({static_cast<float>(r.X) + ox, static_cast<float>(r.Y) + oy, static_cast<float>(r.W),
                         static_cast<float>(r.H)},
                        0);
    fw::StrokeStyle st;
    st.width = width;
    p.StrokePath(path, c, st);
  };
  // A newer tree may be shorter than the one the index was set on; such an index draws nothing.
  const int selected = el.frame == id && el.sel >= 0 && el.sel < t->Len() ? el.sel : -1;
  const int hovered = el.hoverOn == id && el.hover >= 0 && el.hover < t->Len() ? el.hover : -1;
  if (hovered >= 0 && hovered != selected) {
    if (auto r = onScreen(hovered)) outline(*r, withAlpha(pal.accent, 0.85), 1);
  }
  if (selected < 0) return;
  auto r = onScreen(selected);
  if (!r) return;
  const Rect grown{r->X - 1, r->Y - 1, r->W + 2, r->H + 2};
  outline(grown, pal.accent, 2);
  const std::string name = t->Element(selected).Name;
  if (name.empty()) return;
  const fw::TextStyle ts{.size = 10, .weight = 600, .color = pal.onAccent, .wrap = false};
  auto layout = fw::TextSystem::ForThread().Layout(name, ts, -1);
  const double w = layout->Metrics().size.w + 10, h = 16;
  double top = r->Y - 19;
  // The label normally sits above the box, ending 3 points short of it. For a box at y 20 the top
  // would be 1, so it moves inside, to 21.
  if (top < 2) top = r->Y + 1;
  // The inner max keeps the upper bound from falling below 2 when the label is wider than the
  // canvas, as std::clamp needs ordered bounds.
  const double left = std::clamp(r->X - 1, 2.0, std::max(2.0, vp.W - w - 2));
  p.FillRect({static_cast<float>(left) + ox, static_cast<float>(top) + oy, static_cast<float>(w), static_cast<float>(h)},
             pal.accent, 3);
  p.Text(*layout, {static_cast<float>(left + 5) + ox, static_cast<float>(top + 11.6 - layout->Metrics().baseline) + oy});
}

}  // namespace tandrel::ui::canvas
