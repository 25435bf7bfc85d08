// Frame elements: the index of one frame's UI tree with its parent table,
// which action hit which node, and the search for the activating step.
#include "app/code/frame_elements.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <set>

#include "app/code/code_views.h"
#include "app/root/actions.h"
#include "app/root/app.h"
#include "app/root/project.h"
#include "app/root/words.h"
#include "store/blobs.h"
#include "store/capture/attributions.h"
#include "store/capture/runs.h"

namespace tandrel::app {

using model::TreeNode;
using namespace std::chrono_literals;

namespace {

// The largest difference, in the tree's units, at which two positions or sizes still count as
// equal: 10 and 11.5 do, 10 and 12 don't.
constexpr double kSameBounds = 1.5;
// How many handlers are listed by name; those beyond are only counted.
constexpr size_t kHandlers = 6;

// Maps each node below n to its parent. n itself gets no entry, and that is what ends the upward
// walks. Keys and values are addresses, so the tree must not be moved or changed afterwards.
void parents(const TreeNode& n, std::unordered_map<const TreeNode*, const TreeNode*>& up) {
  // A work list: trees may be deep.
  std::vector<const TreeNode*> work{&n};
  while (!work.empty()) {
    const TreeNode* at = work.back();
    work.pop_back();
    for (const TreeNode& c : at->Children) {
      up[&c] = at;
      work.push_back(&c);
    }
  }
}

// Only X and Y of the result mean anything; its size is zero.
model::Rect center(const model::Rect& r) { return {r.X + r.W / 2, r.Y + r.H / 2, 0, 0}; }

}  // namespace

std::shared_ptr<const FrameElements> NewFrameElements(std::string frame_id, std::string step_id,
                                                      std::optional<model::UITree> tree, int64_t width,
                                                      int64_t height) {
  std::shared_ptr<FrameElements> fe(new FrameElements);
  fe->FrameID = std::move(frame_id);
  fe->StepID = std::move(step_id);
  // The tree has to be in its final place before the parent table and the element index are built,
  // since both refer to its nodes by address.
  fe->Tree = std::move(tree);
  // The image size stands in for W and H until a tree with a size of its own replaces them. imgW
  // and imgH keep the pixels, so target() can scale from one to the other.
  fe->W = fe->imgW = static_cast<double>(width);
  fe->H = fe->imgH = static_cast<double>(height);
  if (fe->Tree) {
    if (fe->Tree->Width > 0 && fe->Tree->Height > 0) {
      fe->W = static_cast<double>(fe->Tree->Width);
      fe->H = static_cast<double>(fe->Tree->Height);
    }
    if (fe->Tree->Root) parents(*fe->Tree->Root, fe->up);
  }
  fe->Elements = areas::ElementsOf(fe->Tree ? &*fe->Tree : nullptr);
  return fe;
}

// The box as fractions of the frame: in a tree 400 wide, X 50 and W 100 become 0.125 and 0.25. It
// is empty without bounds or a frame size. k must be a valid index, as the node is used unchecked.
model::Rect FrameElements::Box(int64_t k) const {
  const TreeNode* n = Elements.Node(k);
  if (!n->Bounds || !(W > 0) || !(H > 0)) return {};
  return {n->Bounds->X / W, n->Bounds->Y / H, n->Bounds->W / W, n->Bounds->H / H};
}

// The reverse of Box: x and y are fractions of the frame and are scaled up to tree units.
std::vector<int64_t> FrameElements::At(double x, double y) const {
  if (!(W > 0) || !(H > 0)) return {};
  return Elements.At(x * W, y * H);
}

// Nearest ancestor first, without the element itself. A node lacking a name or file is left out,
// but the walk goes on above it.
std::vector<std::string> FrameElements::Ancestors(int64_t k) const {
  std::vector<std::string> out;
  for (auto it = up.find(Elements.Node(k)); it != up.end(); it = up.find(it->second)) {
    const TreeNode* n = it->second;
    if (!n->Name.empty() && !n->File.empty()) out.push_back(n->Name);
  }
  return out;
}

// Strict: a node isn't inside itself, so callers test for equality apart.
bool FrameElements::inside(const TreeNode* inner, const TreeNode* outer) const {
  for (auto it = up.find(inner); it != up.end(); it = up.find(it->second)) {
    if (it->second == outer) return true;
  }
  return false;
}

// The flag tells whether the action hit the node. The pointer names the control when that is
// another node, and is null when the node itself was hit.
std::pair<const TreeNode*, bool> FrameElements::activates(const model::Action* a, const TreeNode* node,
                                                          bool exact) const {
  const TreeNode* t = target(a, exact);
  if (!t) return {nullptr, false};
  if (t == node) return {nullptr, true};
  if (inside(node, t)) return {t, true};  // the element lies in the control that was hit
  // A hit below the node counts only if both have nearly the same box, as with a plain wrapper;
  // otherwise each large container would seem tapped.
  if (inside(t, node) && sameBounds(t->Bounds, node->Bounds)) return {t, true};
  return {nullptr, false};
}

const TreeNode* FrameElements::find(const std::function<bool(const TreeNode&)>& test) const {
  if (!Tree || !Tree->Root) return nullptr;
  std::vector<const TreeNode*> work{&*Tree->Root};
  while (!work.empty()) {
    const TreeNode* n = work.back();
    work.pop_back();
    if (test(*n)) return n;
    // Pushed last to first, so the first child is popped next and the earliest match in tree order
    // wins.
    for (auto c = n->Children.rbegin(); c != n->Children.rend(); ++c) work.push_back(&*c);
  }
  return nullptr;
}

// Prefers the first shown match that has an activatable role and falls back to the first shown
// match of any role. The test notes that fallback and returns false, which keeps the search going.
const TreeNode* FrameElements::findShown(const std::function<bool(const TreeNode&)>& test) const {
  const TreeNode* first = nullptr;
  const TreeNode* control = find([&](const TreeNode& n) {
    if (!n.Bounds || !test(n)) return false;
    model::Rect c = center(*n.Bounds);
    bool shown = false;
    for (const TreeNode* hit : Tree->HitTest(c.X, c.Y)) {
      if (hit == &n || inside(hit, &n)) {
        shown = true;
        break;
      }
    }
    if (!shown) return false;  // something drawn above covers it
    if (activatableRole(n.Role)) return true;
    if (!first) first = &n;
    return false;
  });
  return control ? control : first;
}

// Tries the surest clue first: id, then bounds, then the input point, then the label. With exact
// false, bounds and point are skipped, as positions from another frame prove nothing here. An id
// that isn't in the tree falls through to the next clue.
const TreeNode* FrameElements::target(const model::Action* a, bool exact) const {
  if (!a || !Tree || !Tree->Root) return nullptr;
  // The action's positions are in image pixels, the nodes' in tree units. With an image 1200 wide
  // and a tree 400 wide, x 600 becomes 200.
  const double sx = imgW > 0 && imgH > 0 ? W / imgW : 1, sy = imgW > 0 && imgH > 0 ? H / imgH : 1;
  const std::optional<model::ActionTarget>& t = a->Target;
  if (t && !t->ID.empty()) {
    if (const TreeNode* n = find([&](const TreeNode& n) { return n.ID == t->ID; })) return n;
  }
  if (exact && t && t->Bounds) {
    const model::Rect b{t->Bounds->X * sx, t->Bounds->Y * sy, t->Bounds->W * sx, t->Bounds->H * sy};
    const model::Rect c = center(b);
    for (const TreeNode* hit : Tree->HitTest(c.X, c.Y)) {
      if (sameBounds(hit->Bounds, b)) return hit;
    }
  }
  if (exact && a->Input && a->Input->Point) {
    const std::vector<const TreeNode*> hits = Tree->HitTest(a->Input->Point->X * sx, a->Input->Point->Y * sy);
    // A tap often lands on a text or icon within a control, so an activatable hit goes before the
    // first one.
    for (const TreeNode* hit : hits) {
      if (activatableRole(hit->Role)) return hit;
    }
    if (!hits.empty()) return hits.front();
  }
  if (!t) return nullptr;
  const std::string label = plainLabel(t->Label);
  if (label.empty()) return nullptr;
  if (const TreeNode* n = findShown([&](const TreeNode& n) { return plainLabel(n.Label) == label; })) return n;
  // Matches a control whose label goes on after a comma: "Cart" finds "Cart, 2 items" but not
  // "Cartoon".
  const std::string lead = label + ", ";
  return findShown([&](const TreeNode& n) { return activatableRole(n.Role) && plainLabel(n.Label).starts_with(lead); });
}

// Missing bounds equal nothing, not even other missing bounds.
bool sameBounds(const std::optional<model::Rect>& a, const std::optional<model::Rect>& b) {
  if (!a || !b) return false;
  auto near = [](double x, double y) { return std::fabs(x - y) <= kSameBounds; };
  return near(a->X, b->X) && near(a->Y, b->Y) && near(a->W, b->W) && near(a->H, b->H);
}

// Trims the text and turns each run of ASCII whitespace into one space: "  Add\n to  cart " gives
// "Add to cart".
std::string plainLabel(std::string_view text) {
  constexpr std::string_view ws = " \t\r\n\f\v";
  std::string out;
  for (size_t at = text.find_first_not_of(ws); at != std::string_view::npos; at = text.find_first_not_of(ws, at)) {
    size_t end = std::min(text.find_first_of(ws, at), text.size());
    if (!out.empty()) out += ' ';
    out += text.substr(at, end - at);
    at = end;
  }
  return out;
}

bool activatableRole(std::string_view role) {
  static const std::set<std::string, std::less<>> words = {"row",    "tab",    "link",     "menu",
                                                           "field",  "button", "slider",   "switch",
                                                           "checkbox", "radio button", "password field"};
  return words.contains(RoleWord(role));
}

// A step that starts from this very frame wins, wherever it comes in the view. The first match on
// another frame of the same screen is kept aside and returned only after all walks were searched.
std::pair<Activation, bool> tappedIn(const store::ProjectView& view, const FrameElements& fe, int64_t k) {
  const TreeNode* node = fe.Elements.Node(k);
  std::string screen, run;
  if (auto f = view.Frames.find(fe.FrameID); f != view.Frames.end() && f->second) {
    screen = f->second->ScreenID;
    run = f->second->RunID;
  }
  std::optional<Activation> kept;
  auto walk = [&](const store::Walk& w, const std::string& journey) -> std::optional<Activation> {
    const store::FrameView* previous_after = nullptr;
    for (const store::StepView& st : w.Steps) {
      // A step without a frame of its own before it starts from what the previous step left on
      // screen.
      const store::FrameView* before = st.Before ? st.Before.get() : previous_after;
      // Set before the skip below, so a step that is passed over still hands its frame on.
      previous_after = st.After.get();
      if (!before) continue;
      const model::Action* action = st.Action ? &*st.Action : nullptr;
      if (before->ID == fe.FrameID) {
        if (auto [control, yes] = fe.activates(action, node, true); yes) {
          Activation a;
          a.StepID = st.ID;
          a.Action = ActionSentence(action);
          a.Control = control;
          return a;
        }
      } else if (!kept && !screen.empty() && st.Before && st.Before->ScreenID == screen) {
        if (auto [control, yes] = fe.activates(action, node, false); yes) {
          Activation a;
          a.StepID = st.ID;
          a.Action = ActionSentence(action);
          a.Control = control;
          a.Elsewhere = true;
          a.Journey = journey;
          a.SameRun = !run.empty() && run == st.RunID;
          kept = std::move(a);
        }
      }
    }
    return std::nullopt;
  };
  for (const store::JourneyView& j : view.Journeys) {
    for (const store::Walk& w : j.Walks) {
      if (auto a = walk(w, j.ID)) return {std::move(*a), true};
    }
  }
  for (const store::Walk& w : view.Unassigned) {
    if (auto a = walk(w, "")) return {std::move(*a), true};
  }
  if (kept) return {std::move(*kept), true};
  return {Activation{}, false};
}

// Keeps the first of each file and symbol, in the given order. Duplicates are dropped before
// counting, so 9 distinct handlers give 6 listed and 3 more, however often each occurs.
std::pair<std::vector<model::Attribution>, int64_t> distinctHandlers(std::vector<model::Attribution> list) {
  std::set<std::pair<std::string, std::string>> seen;
  std::vector<model::Attribution> out;
  int64_t more = 0;
  for (model::Attribution& a : list) {
    if (!seen.emplace(a.File, a.Symbol).second) continue;
    if (out.size() < kHandlers) {
      out.push_back(std::move(a));
    } else {
      ++more;
    }
  }
  return {std::move(out), more};
}

base::Result<std::shared_ptr<const FrameElements>> CodeViews::frameElements(const base::Context& ctx,
                                                                          std::string_view frame_id) {
  model::Frame f = TRY(store::GetFrame(ctx, *p_.st_, frame_id));
  // A frame without a tree or a sized image is no error: the result is a null pointer.
  if (!f.Tree || f.Tree->Blob.empty() || !f.Image || f.Image->W <= 0 || f.Image->H <= 0) {
    return std::shared_ptr<const FrameElements>();
  }
  auto doc = TRY(store::ReadBlob(ctx, *p_.st_, f.Tree->Blob));
  model::UITree tree =
      TRY(model::ParseUITree(std::string_view(reinterpret_cast<const char*>(doc.data()), doc.size())));
  return NewFrameElements(f.ID, f.StepID, std::move(tree), f.Image->W, f.Image->H);
}

// Call it on the UI thread. The reading runs on a worker, and done is posted with the elements or
// the error; null with an OK status means the frame has no tree or image to show.
void CodeViews::LoadFrameElements(std::string_view frame_id,
                                std::function<void(std::shared_ptr<const FrameElements>, base::Status)> done) {
  p_.app_->assertUI();
  base::Context ctx = p_.ctx_;
  p_.startMapWorker([this, ctx, id = std::string(frame_id), done = std::move(done)] {
    auto [limited, cancel] = base::WithTimeout(ctx, 30s);
    auto got = frameElements(limited, id);
    cancel();
    std::shared_ptr<const FrameElements> fe;
    base::Status err = base::Ok();
    if (got) {
      fe = std::move(*got);
    } else {
      err = base::Status(base::Fail(got.error()));
    }
    p_.post([done, fe, err] { done(fe, err); });
  });
}

std::pair<Activation, bool> CodeViews::tappedBy(const FrameElements& fe, int64_t k) const {
  if (!p_.snap_.View) return {Activation{}, false};
  return tappedIn(*p_.snap_.View, fe, k);
}

void CodeViews::ElementActivation(std::shared_ptr<const FrameElements> fe, int64_t k,
                                std::function<void(base::Status, Activation)> done) {
  p_.app_->assertUI();
  // In this case and when no step matches, done is called before this method returns; otherwise it
  // is posted later.
  if (!fe || k < 0 || k >= fe->Elements.Len()) {
    done(base::Status(base::Fail(base::Error("no such element"))), Activation{});
    return;
  }
  // Searched before the worker starts, so the worker only gets the activation found and never
  // reads the snapshot.
  auto [a, found] = tappedBy(*fe, k);
  if (!found) {
    done(base::Ok(), Activation{});
    return;
  }
  base::Context ctx = p_.ctx_;
  p_.startMapWorker([this, ctx, fe, a = std::move(a), done = std::move(done)]() mutable {
    auto [limited, cancel] = base::WithTimeout(ctx, 30s);
    store::AttributionFilter filter;
    filter.Tiers = {"handler"};
    filter.ExcludeFlags = {std::string(store::kFlagAccessor)};
    auto got = store::StepAttributions(limited, *p_.st_, a.StepID, filter);
    cancel();
    base::Status err = base::Ok();
    if (got) {
      std::tie(a.Handlers, a.More) = distinctHandlers(std::move(*got));
    } else {
      // The activation is still delivered when its handlers can't be read: done gets the error
      // along with the step and control, and an empty handler list.
      err = base::Status(base::Fail(got.error()));
    }
    // fe rides along: the activation's control points into its tree.
    p_.post([fe, done, a = std::move(a), err] { done(err, a); });
  });
}

}  // namespace tandrel::app
