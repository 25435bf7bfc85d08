// Elements of captured frames on the canvases: each canvas is given the
// elements of the one frame it has selected (loaded once and remembered),
// the element picked there with its facts and tree, how a journey tapped it,
// and Alt-click from a point of a picture to the source that drew it.
#include "ui/shell/map/elements.h"

#include <algorithm>
#include <cmath>
#include <functional>

#include "app/code/code_views.h"
#include "app/code/source_hit.h"
#include "app/map/map.h"
#include "app/root/project.h"
#include "app/root/words.h"
#include "areas/areas.h"
#include "base/error.h"
#include "base/log.h"
#include "base/result.h"
#include "model/capture.h"
#include "model/geometry.h"
#include "model/uitree.h"
#include "ui/canvas/canvas.h"
#include "ui/inspector/records.h"
#include "ui/shell/map/components_pane.h"
#include "ui/shell/map/editor_links.h"
#include "ui/shell/map/inspector.h"
#include "ui/shell/map/map_panes.h"
#include "ui/shell/map/play.h"
#include "ui/shell/window/pane_state.h"
#include "ui/shell/window/workspace.h"

namespace tandrel::ui::shell {

// Hands canvases the element trees of their selected frames and keeps one picked element in step
// between canvas, inspector and tree view. feedElements starts a load or passes on a remembered
// one; when a load ends, its callback stores the result, feeds the canvases that have that frame
// selected and settles a pick that was waiting for it. onElement records the pick in els.elem, and
// shownElement decides whether elementFacts and treeFacts may draw it. The kept canvas pointer is
// looked up in liveCanvases before it is followed. Alt-click takes its own way, through
// optionClick to showSource.
elementTree::elementTree(std::shared_ptr<const app::FrameElements> fe) : fe_(std::move(fe)) {}

int elementTree::Len() const { return int(fe_->Elements.Len()); }

std::vector<int> elementTree::At(double fx, double fy) const {
  std::vector<int> out;
  for (int64_t k : fe_->At(fx, fy)) out.push_back(int(k));
  return out;
}

// An index past the end has no children; a negative one is passed on to the tree's own Children.
std::vector<int> elementTree::Children(int index) const {
  if (index >= Len()) return {};
  std::vector<int> out;
  for (int64_t k : fe_->Elements.Children(index)) out.push_back(int(k));
  return out;
}

int elementTree::Parent(int index) const {
  if (index < 0 || index >= Len()) return -1;
  return int(fe_->Elements.Parent(index));
}

canvas::Element elementTree::Element(int index) const {
  canvas::Element e;
  // An index outside the tree gives a default element instead of reading a node.
  if (index < 0 || index >= Len()) return e;
  e.Name = fe_->Elements.Node(index)->Name;
  e.Parent = Parent(index);
  model::Rect b = fe_->Box(index);
  // A box that is not a finite, non-negative size draws and picks nothing.
  bool sound = std::isfinite(b.X) && std::isfinite(b.Y) && std::isfinite(b.W) && std::isfinite(b.H) && b.W >= 0 &&
               b.H >= 0;
  // An unsound box leaves Box at its default, while the name and parent stay filled in.
  if (sound) e.Box = {b.X, b.Y, b.W, b.H};
  return e;
}

pictureAt pictureFraction(double bx, double by, double bw, double bh, double pw, double ph, double x, double y) {
  // Written as negated comparisons so that a NaN size is refused along with zero and negative
  // ones.
  if (!(pw > 0) || !(ph > 0) || !(bw > 0) || !(bh > 0)) return {};
  // The smaller scale fits the whole picture and the rest becomes equal margins. A 100 by 100
  // picture in a 200 by 400 box at the origin gets s = 2, left = 0 and top = 100, so the point
  // (50, 150) falls at fx = 0.25, fy = 0.25.
  double s = std::min(bw / pw, bh / ph);
  double left = bx + (bw - pw * s) / 2, top = by + (bh - ph * s) / 2;
  pictureAt at;
  at.fx = (x - left) / (pw * s);
  at.fy = (y - top) / (ph * s);
  // The far edges are outside: in the example above y = 300 gives fy = 1, which is already the
  // margin.
  at.inside = at.fx >= 0 && at.fx < 1 && at.fy >= 0 && at.fy < 1;
  return at;
}

std::vector<canvas::Canvas*> ScreenInspector::liveCanvases() const {
  std::vector<canvas::Canvas*> out;
  if (ws.mapCanvas && ws.mapCanvas->cv) out.push_back(ws.mapCanvas->cv.get());
  // A pane that shares the map's canvas is skipped, so that canvas is not listed twice.
  for (const auto& [id, st] : ws.panes)
    if (st.canvas && st.canvas->cv && st.canvas != ws.mapCanvas) out.push_back(st.canvas->cv.get());
  return out;
}

void ScreenInspector::feedElements(app::Project& p, canvas::Canvas& cv) {
  auto sel = cv.Selected();
  if (sel.size() != 1) return;
  const std::string& id = sel.front();
  auto [f, ok] = ws.mapPanes().player.frameOf(id);
  if (ok && !f.Card && !f.FrameID.empty()) {
    auto fed = els.fed.find({&cv, id});
    // The canvas must hold elements for this id and the record must name the same stored frame. A
    // map frame that now points at another stored frame is therefore given the new elements.
    bool given = cv.HasElements(id) && fed != els.fed.end() && fed->second == f.FrameID;
    if (auto it = els.elems.find(f.FrameID); it != els.elems.end()) {
      // A running load needs nothing here, since feedRead hands its result over when it ends.
      if (it->second.loading || given) return;
      giveElements(cv, id, f.FrameID);
      return;
    }
    loadElements(p, f.FrameID);
    return;
  }
  // A card, an unknown id or a frame without a stored id has nothing to load, so the canvas is
  // given null unless it already has an entry for the id.
  if (!cv.HasElements(id)) cv.SetElements(id, nullptr);
}

void ScreenInspector::giveElements(canvas::Canvas& cv, const std::string& id, const std::string& stored) {
  // Recorded even when the load gave no tree, so that feedElements can tell this stored frame was
  // already handed over.
  els.fed[{&cv, id}] = stored;
  std::shared_ptr<const app::FrameElements> fe;
  if (auto it = els.elems.find(stored); it != els.elems.end()) fe = it->second.fe;
  cv.SetElements(id, fe ? std::make_shared<elementTree>(fe) : nullptr);
}

void ScreenInspector::loadElements(app::Project& p, const std::string& stored) {
  // Running loads stay because their callbacks are still to come, and the picked element's load
  // stays because the inspector draws from it. With 32 entries, two of them loading and one
  // finished load picked, 29 are erased and the new load makes four.
  if (els.elems.size() >= kElementLoads) {
    std::string keep = els.elem.fe ? els.elem.fe->FrameID : std::string();
    std::erase_if(els.elems, [&](const auto& kv) { return !kv.second.loading && kv.first != keep; });
  }
  // The entry is marked as loading before the request goes out, so further feeds of the same frame
  // find it and do not ask again.
  els.elems[stored] = elemLoad{true, nullptr};
  ++els.asked;
  std::weak_ptr<app::Project> weak = p.weak_from_this();
  p.code().LoadFrameElements(stored, [this, weak, stored](std::shared_ptr<const app::FrameElements> fe, base::Status st) {
    auto pp = weak.lock();
    // The request holds the project weakly. An answer is dropped when that project is gone or the
    // window has moved on to another.
    if (!pp || ws.project() != pp) return;
    if (!st) base::Log("shell", "the elements of %s: %v", stored, st.error());
    // A failed load is stored as finished too, which keeps feedElements from asking for it on each
    // pass.
    els.elems[stored] = elemLoad{false, std::move(fe)};
    feedRead(*pp, stored);
    settleWaitingElement(*pp, stored);
  });
}

void ScreenInspector::feedRead(app::Project&, const std::string& stored) {
  // One stored frame may be selected on several canvases, under different map ids, so each canvas
  // is asked for its own selection.
  for (canvas::Canvas* cv : liveCanvases()) {
    auto sel = cv->Selected();
    if (sel.size() != 1) continue;
    if (auto [f, ok] = ws.mapPanes().player.frameOf(sel.front()); ok && f.FrameID == stored)
      giveElements(*cv, sel.front(), stored);
  }
}

void ScreenInspector::settleWaitingElement(app::Project&, const std::string& stored) {
  elemChoice& c = els.elem;
  // A choice that already has its elements is settled; one without them was left by onElement to
  // wait for this load.
  if (!c.cv || c.fe) return;
  auto [f, ok] = ws.mapPanes().player.frameOf(c.frame);
  if (!ok || f.FrameID != stored) return;
  auto live = liveCanvases();
  if (std::find(live.begin(), live.end(), c.cv) == live.end()) return;
  // The canvas has the last word: if its pick changed while the load ran, this choice is out of
  // date.
  if (c.cv->SelectedElement() != std::pair<std::string, int>{c.frame, c.el}) return;
  if (c.frame == ws.selected) {
    // This time onElement finds the load finished, fills in the elements and asks for the
    // activation. After a failed load it returns early, and shownElement keeps the choice hidden.
    onElement(*c.cv, c.frame, c.el);
    return;
  }
  // Another frame was selected in the meantime, so the pick is taken off the canvas instead of
  // pulling the inspector back to it.
  c.cv->SelectElement(c.frame, -1);
  els.elem = {};
}

// Clears the mark on the canvas alone; els.elem stays as it was, and onElement overwrites it
// afterwards.
void ScreenInspector::deselectChosen() {
  if (!els.elem.cv) return;
  auto live = liveCanvases();
  if (std::find(live.begin(), live.end(), els.elem.cv) != live.end()) els.elem.cv->SelectElement(els.elem.frame, -1);
}

void ScreenInspector::onElement(canvas::Canvas& cv, const std::string& id, int n) {
  auto p = ws.project();
  if (!p) return;
  if (n < 0) {
    // A deselection on one canvas must not drop a pick that was made on another.
    if (els.elem.cv == &cv) els.elem = {};
    return;
  }
  auto [f, ok] = ws.mapPanes().player.frameOf(id);
  if (!ok) return;
  auto load = els.elems.find(f.FrameID);
  bool finished = load != els.elems.end() && !load->second.loading;
  // With a finished load the index can be checked, so a failed load or an index beyond the tree is
  // refused before anything changes.
  if (finished && (!load->second.fe || n >= int(load->second.fe->Elements.Len()))) return;
  // There is one pick for the whole window, so the one on the other canvas is cleared first.
  if (els.elem.cv != &cv) deselectChosen();
  if (id != ws.selected) selectFrame(id);
  ws.inspectorOpen = true;
  ws.ensureInspector();
  if (!finished) {
    // The choice is kept without elements and settleWaitingElement completes it. A load already
    // under way is not asked for twice.
    els.elem = {&cv, id, n, nullptr, std::nullopt};
    if (load == els.elems.end()) loadElements(*p, f.FrameID);
    return;
  }
  auto fe = load->second.fe;
  els.elem = {&cv, id, n, fe, std::nullopt};
  canvas::Canvas* at = &cv;
  std::weak_ptr<app::Project> weak = p;
  p->code().ElementActivation(fe, n, [this, weak, at, id, n, fe](base::Status st, app::Activation act) {
    if (ws.project() != weak.lock()) return;
    if (!st) base::Log("shell", "what a tap on %s runs: %v", id, st.error());
    const elemChoice& c = els.elem;
    // Canvas, frame, index and tree must all still match, or an answer for an earlier pick would
    // land on the current one. A failure is logged and its activation stored all the same, which
    // ends the loading state in tapFacts.
    if (c.cv == at && c.frame == id && c.el == n && c.fe == fe) els.elem.act = std::move(act);
  });
}

void ScreenInspector::chooseElement(canvas::Canvas& cv, const std::string& id, int n) {
  // A pick the canvas turns down does not reach onElement, so the two do not drift apart.
  if (cv.SelectElement(id, n)) onElement(cv, id, n);
}

std::pair<elemChoice, bool> ScreenInspector::shownElement() const {
  const elemChoice& c = els.elem;
  if (!c.cv || !c.fe || c.frame != ws.selected) return {};
  auto live = liveCanvases();
  // The pointer is compared with the live canvases before the next check follows it, because its
  // pane may have closed since the pick.
  if (std::find(live.begin(), live.end(), c.cv) == live.end()) return {};
  if (c.cv->SelectedElement() != std::pair<std::string, int>{c.frame, c.el}) return {};
  if (c.el < 0 || c.el >= int(c.fe->Elements.Len())) return {};
  return {c, true};
}

inspector::TapFacts ScreenInspector::tapFacts(const std::optional<app::Activation>& act) {
  inspector::TapFacts t;
  // No activation yet means the answer is still on its way; an activation with an empty step id
  // means no tap was found.
  if (!act) {
    t.Loading = true;
    return t;
  }
  if (act->StepID.empty()) return t;
  t.Tapped = true;
  t.Action = act->Action;
  t.More = int(act->More);
  if (!act->Elsewhere) {
    t.Where = "Next step";
  } else if (act->SameRun) {
    t.Where = "Later in this journey";
  } else {
    t.Where = "In another journey";
    // The journey's id stands in when the map has no such journey or the journey has no title.
    std::string title = act->Journey;
    if (auto p = ws.project()) {
      auto snap = p->Snapshot();
      if (snap.Map)
        if (auto [j, ok] = snap.Map->Journey(act->Journey); ok && !j.Title.empty()) title = j.Title;
    }
    t.Help = "Tapped on this screen in another journey: " + title + ".";
  }
  if (act->Control) {
    // A control named Button with the label Save reads: Part of Button “Save”, which the step
    // tapped. It goes on a new line when the help already names another journey.
    std::string text = act->Control->Name;
    if (!act->Control->Label.empty()) text += " “" + act->Control->Label + "”";
    t.Help += (t.Help.empty() ? "" : "\n") + ("Part of " + text + ", which the step tapped.");
  }
  for (const auto& h : act->Handlers) {
    int64_t line = lineOf(h);
    codePlace place{h.Repo, h.File, line};
    // The line shown is capped to fit an int, while the place that gets opened keeps the full
    // value.
    t.Handlers.push_back({app::SymbolName(h.Symbol), h.File, int(std::min<int64_t>(line, INT32_MAX)),
                          [this, place] { openCode({place}); }});
  }
  return t;
}

std::pair<inspector::ElementFacts, bool> ScreenInspector::elementFacts() {
  auto [c, ok] = shownElement();
  if (!ok) return {};
  const app::FrameElements& fe = *c.fe;
  const model::TreeNode* node = fe.Elements.Node(c.el);
  inspector::ElementFacts f;
  // The parent links are walked with a bound: a tree is never deeper than its size.
  int64_t k = fe.Elements.Parent(c.el);
  size_t named = 0;
  // Walks from the nearest parent outwards and skips nodes without a name or a file. With eight
  // named ancestors the path holds the six nearest and then “…”.
  for (int64_t steps = 0; k >= 0 && steps < fe.Elements.Len(); k = fe.Elements.Parent(k), ++steps) {
    const model::TreeNode* up = fe.Elements.Node(k);
    if (up->Name.empty() || up->File.empty()) continue;
    if (named == kUnderNames) {
      f.Path.push_back("…");
      break;
    }
    f.Path.push_back(up->Name);
    ++named;
  }
  f.Name = node->Name;
  f.Role = app::RoleWord(node->Role);
  f.Label = node->Label;
  f.File = node->File;
  f.Line = int(std::clamp<int64_t>(node->Line, 0, INT32_MAX));
  if (!node->File.empty()) f.Open = [this, place = codePlace{"", node->File, node->Line}] { openCode({place}); };
  canvas::Canvas* cv = c.cv;
  std::string frame = c.frame;
  f.OnClose = [this, cv, frame] {
    // The facts may outlive the canvas, so the link looks it up again when it is pressed.
    auto live = liveCanvases();
    if (std::find(live.begin(), live.end(), cv) != live.end()) chooseElement(*cv, frame, -1);
  };
  int parent = int(fe.Elements.Parent(c.el));
  // A root has a negative parent and so gets no link to one.
  if (parent >= 0)
    f.OnParent = [this, cv, frame, parent] {
      auto live = liveCanvases();
      if (std::find(live.begin(), live.end(), cv) != live.end()) chooseElement(*cv, frame, parent);
    };
  f.Tap = tapFacts(c.act);
  // The component the element belongs to, and the way to it in the Components pane.
  auto [used, show] = ws.mapPanes().components.elementUse(node->Name, node->File, node->Line);
  f.Used = std::move(used);
  f.OnComponents = std::move(show);
  return {f, true};
}

std::pair<inspector::TreeFacts, bool> ScreenInspector::treeFacts() {
  auto [c, ok] = shownElement();
  if (!ok) return {};
  auto fe = c.fe;
  // The callbacks share ownership of the tree, so the record stays readable after loadElements
  // forgets the entry.
  auto tree = std::make_shared<elementTree>(fe);
  inspector::TreeFacts t;
  t.Frame = c.frame;
  t.Len = tree->Len();
  t.Children = [tree](int i) { return tree->Children(i); };
  t.Parent = [tree](int i) { return tree->Parent(i); };
  t.Name = [fe](int i) { return fe->Elements.Node(i)->Name; };
  t.Label = [fe](int i) { return fe->Elements.Node(i)->Label; };
  t.Chosen = c.el;
  canvas::Canvas* cv = c.cv;
  std::string frame = c.frame;
  t.OnChoose = [this, cv, frame](int i) {
    auto live = liveCanvases();
    if (std::find(live.begin(), live.end(), cv) != live.end()) chooseElement(*cv, frame, i);
  };
  // Closes the tree view alone; the picked element stays chosen.
  t.OnClose = [this] { inspect.treeOpen = false; };
  return {t, true};
}

void ScreenInspector::optionClick(app::Project& p, canvas::Canvas& cv, double x, double y) {
  std::string id = cv.FrameAt(x, y);
  if (id.empty()) return;
  auto [there, box] = cv.FrameOnScreen(id);
  auto [f, ok] = ws.mapPanes().player.frameOf(id);
  if (!there || !ok || !(f.W > 0) || !(f.H > 0)) return;
  auto at = pictureFraction(box.X, box.Y, box.W, box.H, double(f.W), double(f.H), x, y);
  // A click in the margin beside the fitted picture belongs to no point of it.
  if (!at.inside) return;
  selectFrame(id);
  cv.Select({id});
  // Fractions become picture pixels: fx = 0.25 on a picture 400 wide gives px = 100.
  double px = at.fx * double(f.W), py = at.fy * double(f.H);
  // A card scrolled on this canvas is traced in the tree at its scrolled
  // offsets: the store only knows the captured ones.
  if (cv.Scrolled(id)) {
    // The player looks up its elements by pane name, which is “map” for the map's canvas and the
    // pane's id for others.
    std::string pane = ws.mapCanvas && ws.mapCanvas->cv.get() == &cv ? "map" : "";
    for (const auto& [pid, st] : ws.panes)
      if (pane.empty() && st.canvas && st.canvas->cv.get() == &cv) pane = pid;
    if (auto fe = pane.empty() ? nullptr : ws.mapPanes().player.elementsOf(pane, id, f.FrameID); fe && fe->Tree) {
      app::SourceHit hit;
      hit.FrameID = f.FrameID;
      hit.PX = px;
      hit.PY = py;
      // This tree is measured in its own width and height, so the fractions are scaled by those
      // and not by the picture's pixels. When no node is found the hit has no file, and showSource
      // says so.
      if (const model::TreeNode* n = fe->Tree->SourceAt(at.fx * fe->W, at.fy * fe->H)) {
        hit.File = n->File;
        hit.Line = n->Line;
        hit.Name = n->Name;
      }
      showSource(base::Ok(), hit);
      return;
    }
  }
  std::weak_ptr<app::Project> weak = p.weak_from_this();
  p.code().SourceAt(f.FrameID, px, py, [this, weak](base::Status st, app::SourceHit hit) {
    if (ws.project() != weak.lock()) return;
    showSource(st, hit);
  });
}

void ScreenInspector::showSource(const base::Status& st, const app::SourceHit& hit) {
  if (!st) {
    ws.say("%s", st.error().Message());
    return;
  }
  // Lines count from 1, so 0 or less means that no line was recorded.
  if (hit.File.empty() || hit.Line < 1) {
    ws.say("No source location recorded here");
    return;
  }
  openCode({{"", hit.File, hit.Line}});
}

}  // namespace tandrel::ui::shell
