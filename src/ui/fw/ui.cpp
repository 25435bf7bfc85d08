// The element tree (ui.h): keys and styles, the build context Ui and its kept
// parts, and Tree, which keeps state between frames, lays elements out with
// Yoga, hit-tests and routes pointer, key, text and wheel input to them.
#include "ui/fw/ui.h"

#include <yoga/Yoga.h>

#include <algorithm>
#include <memory>
#include <cmath>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "base/format.h"
#include "base/log.h"
#include "ui/fw/backend/pango.h"
#include "ui/fw/controls/look.h"
#include "ui/fw/id_index.h"
#include "ui/fw/overlay/tooltip.h"

namespace tandrel::ui::fw {

namespace {
// The 64-bit finaliser of MurmurHash3: a bijection that spreads every input bit.
uint64_t fmix64(uint64_t x) {
  x ^= x >> 33;
  x *= 0xff51afd7ed558ccdULL;
  x ^= x >> 33;
  x *= 0xc4ceb9fe1a85ec53ULL;
  x ^= x >> 33;
  return x;
}
}  // namespace

// Both inputs go through a full finaliser: a weaker combine let a child keyed
// like its parent collide with other elements of the tree.
uint64_t Key::Mix(uint64_t a, uint64_t b) { return fmix64(a ^ fmix64(b + 0x9e3779b97f4a7c15ULL)); }

Key::Key(std::string s) : text_(std::move(s)), set_(true) {
  uint64_t h = 1469598103934665603ULL;
  for (unsigned char c : text_) h = (h ^ c) * 1099511628211ULL;
  hash_ = Mix(h, 0x5157ULL);
}

base::Result<KeyEvent> ParseChord(std::string_view chord) {
  KeyEvent e;
  while (true) {
    size_t plus = chord.find('+', 1);
    if (plus == std::string_view::npos) break;
    std::string_view mod = chord.substr(0, plus);
    if (mod == "Shift") e.mods |= kShift;
    else if (mod == "Ctrl" || mod == "CmdOrCtrl") e.mods |= kCtrl;
    else if (mod == "Alt") e.mods |= kAlt;
    else if (mod == "Super" || mod == "Cmd") e.mods |= kSuper;
    else return base::Fail(base::Errorf("unknown modifier %q in %q", std::string(mod), std::string(chord)));
    chord.remove_prefix(plus + 1);
  }
  if (chord.empty()) return base::Fail(base::Errorf("a chord needs a key"));
  e.key = std::string(chord);
  return e;
}

namespace {

const Style& FreshStyle() {
  static const Style fresh;
  return fresh;
}

// An element set back to a fresh one, field by field, so its strings and
// lists keep their storage for the next build (a parent's list of children
// went to the allocator every frame). What it held is let go. It takes the
// style it is handed out with, so that is copied once.
void ResetNode(Node& n, const Style& style = FreshStyle()) {
  // A field added to Node is set back here too.
  static_assert(sizeof(Node) == 1200, "ResetNode sets back every field of Node");
  n.id = 0;
  n.key = Key();
  n.kind = ElementKind::Box;
  n.style = style;
  n.parent = nullptr;
  n.children.clear();
  n.index = 0;
  n.text.clear();
  n.whole_text.reset();
  n.text_style = TextStyle();
  n.spans.clear();
  n.bitmap.reset();
  n.paint = nullptr;
  n.measure = nullptr;
  n.measure_key = 0;
  n.content_baseline = -1;
  n.caret.reset();
  n.role = Role::None;
  n.label.clear();
  n.description.clear();
  n.value.clear();
  n.tooltip.clear();
  n.disabled_reason.clear();
  n.checked.reset();
  n.selected = n.a11y_hidden = n.disabled = n.pass_through = false;
  n.focusable = n.auto_focus = n.keep_focus_on_press = n.text_input = false;
  n.drag_region = n.focus_scope = n.hit_children_only = n.drag_source = n.kept = n.unpainted = n.placed = false;
  n.ring_row = 0;
  n.cursor = Cursor::Default;
  n.place_scale = 1;
  n.place_offset = {0, 0};
  n.on_click = nullptr;
  n.on_double_click = nullptr;
  n.on_context_menu = nullptr;
  n.on_key = nullptr;
  n.on_text = nullptr;
  n.on_compose = nullptr;
  n.on_wheel = nullptr;
  n.watch_pointer = nullptr;
  n.on_files = nullptr;
  n.paint_under = nullptr;
  n.bounds = {};
  n.layout = nullptr;
}

// One frame's elements in building order; references stay valid while it
// grows. The chunks are kept from frame to frame: an element is larger than
// a deque's block, so a deque went to the allocator for every element of
// every frame. An element is set back when it is handed out again, just
// before the view fills it, and those an earlier build left past this
// build's once it is done (trim).
class NodePool {
 public:
  // The frame's pool grows by chunks of 256; a kept element's, which holds
  // a row or a card, starts at 8 and doubles up to that.
  explicit NodePool(size_t first_chunk = 256) : next_chunk_(first_chunk) {}
  Node& emplace_back(const Style& style = FreshStyle()) {
    if (used_ == slots_.size()) {
      chunks_.push_back(std::make_unique<Node[]>(next_chunk_));
      for (size_t i = 0; i < next_chunk_; ++i) slots_.push_back(&chunks_.back()[i]);
      next_chunk_ = std::min<size_t>(next_chunk_ * 2, 256);
    }
    Node& n = *slots_[used_];
    // The next element to be set back is asked for while this one is: a
    // kept element built again sets back elements not touched since.
    if (used_ + 1 < held_) {
      const char* next = reinterpret_cast<const char*>(slots_[used_ + 1]);
      for (size_t at = 0; at < sizeof(Node); at += 64) __builtin_prefetch(next + at, 1);
    }
    if (used_ < held_) ResetNode(n, style);
    else n.style = style;
    ++used_;
    return n;
  }
  Node& back() { return at(used_ - 1); }
  size_t size() const { return used_; }
  // The next build starts from the first element again.
  void clear() {
    held_ = std::max(held_, used_);
    used_ = 0;
  }
  // The elements past this build's let go of what an earlier build left.
  void trim() {
    for (size_t i = used_; i < held_; ++i) ResetNode(*slots_[i]);
    held_ = used_;
  }
  template <class N, class P>
  struct iter {
    P* pool;
    size_t i;
    N& operator*() const { return pool->at(i); }
    iter& operator++() {
      ++i;
      return *this;
    }
    bool operator!=(const iter& o) const { return i != o.i; }
  };
  iter<Node, NodePool> begin() { return {this, 0}; }
  iter<Node, NodePool> end() { return {this, used_}; }
  iter<const Node, const NodePool> begin() const { return {this, 0}; }
  iter<const Node, const NodePool> end() const { return {this, used_}; }
  Node& at(size_t i) const { return *slots_[i]; }

 private:
  std::vector<std::unique_ptr<Node[]>> chunks_;
  std::vector<Node*> slots_;
  size_t used_ = 0;
  size_t held_ = 0;  // the slots that still hold an earlier build's element
  size_t next_chunk_;
};

struct State;

// A kept element's children and what they were built under (Ui::Kept).
struct Kept {
  NodePool pool{8};             // the elements of the last build
  std::vector<Node*> children;  // the box's own
  // The whole subtree in tree order, with each element's state.
  std::vector<std::pair<Node*, State*>> nodes;
  uint64_t version = 0, root_id = 0;
  // The themes in force where it was built: a look chosen in the window
  // (the person's appearance, not the desktop's) builds it again.
  uint64_t themes = 0;
  // Ui::KeptAround's: the element of its last build whose children are
  // built every frame (none until its build opens one with Ui::Slot).
  Node* slot = nullptr;
  bool around = false;   // being built by Ui::KeptAround, which takes a slot
  // Kept this frame with nothing in its Yoga subtree changed: at the same
  // bounds its elements are where they were.
  bool clean = false;
  bool ok = false;       // the last build may be kept
  bool stirred = false;  // an input event went to it since
  bool settle = false;   // built while hot: once more when it is not
  uint64_t hot_frame = 0;     // the pointer, focus or press is within it
  uint64_t reused_frame = 0;  // the frame that kept it
  // The frame that last built or kept it: an element built as a plain box
  // in between (same identity, other elements) left its children's states
  // to that build, so what it kept no longer matches them.
  uint64_t seen_frame = 0;
  // Kept since its elements' states last had their frame set: a frame that
  // keeps it only counts them (Tree::Impl::Settle sets it when it matters).
  bool unsettled = false;
  std::vector<State*> tops;   // the states of `children`, in their order
  // While it is built again: its last build's elements by identity, in tree
  // order, and where the next one built is looked for. Most of a rebuild's
  // elements were in the last one, and finding their states there spares a
  // lookup in the tree's table of states, cold by then.
  std::vector<std::pair<uint64_t, State*>> last;
  size_t last_at = 0;
  // A part built every frame (Ui::KeptAround's) lies within its last build:
  // that part's elements may have gone since, so their states may be gone.
  bool parts_within = false;
  // The state of the element of that identity in its last build, if it is
  // where the elements built so far leave it: next, or one further (one left).
  State* Last(uint64_t id) {
    for (size_t i = last_at; i < last.size() && i < last_at + 2; ++i)
      if (last[i].first == id) {
        last_at = i + 1;
        return last[i].second;
      }
    return nullptr;
  }
  double due = 0;             // built again from this frame time (0: never)
  FrameInfo info;             // the window it was built in (time aside)
  std::optional<Size> size;   // its box after the layout that followed the build
  // Under a placement by scale (Node::place_scale): the scale its children
  // were last placed by, its box's size as laid out (before the scale) after
  // its last build, and the `size` that was set from it, so a change of
  // scale alone keeps it (a `size` set otherwise is the size as laid out).
  float placed_scale = 1;
  std::optional<Size> base_size;
  Size scaled_size;
};

// What the tree keeps of one element between frames.
struct State {
  uint64_t last_frame = 0;
  uint32_t slot = 0;  // its place in the tree's table of when each state was last built
  std::unordered_map<std::string, std::any> values;
  YGNodeRef yoga = nullptr;
  Style style;
  bool style_set = false;
  ElementKind kind = ElementKind::Box;
  bool in_stack = false;
  std::string text;
  TextStyle text_style;
  std::vector<Span> spans;
  std::unique_ptr<TextLayout> layout;
  // Unwrapped sizes of the last few texts it showed in this style: a text
  // shown again (a zoom's percentage) is measured without laying it out,
  // which left the layout to be laid out again at its placed width.
  std::vector<std::pair<std::string, Size>> natural;
  std::function<Size(float)> measure;
  uint64_t measure_key = 0;
  float content_baseline = -1;
  std::optional<Rect> bounds;
  Interaction events;
  uint64_t parent = 0;
  // Shown in this build and not in the one before: first shown, or shown again.
  bool fresh = true;
  uint64_t shown_in = 0;  // the build it was last shown fresh in
  bool outside = false;  // placed by its style, with all it holds, outside Yoga's tree
  std::unique_ptr<Kept> kept;  // a kept element's
};

YGAlign ToYoga(Align a) {
  switch (a) {
    case Align::Auto: return YGAlignAuto;
    case Align::Start: return YGAlignFlexStart;
    case Align::Center: return YGAlignCenter;
    case Align::End: return YGAlignFlexEnd;
    case Align::Stretch: return YGAlignStretch;
    case Align::Baseline: return YGAlignBaseline;
    case Align::SpaceBetween: return YGAlignSpaceBetween;
    case Align::SpaceAround: return YGAlignSpaceAround;
  }
  return YGAlignAuto;
}

YGJustify ToYoga(Justify j) {
  switch (j) {
    case Justify::Start: return YGJustifyFlexStart;
    case Justify::Center: return YGJustifyCenter;
    case Justify::End: return YGJustifyFlexEnd;
    case Justify::SpaceBetween: return YGJustifySpaceBetween;
    case Justify::SpaceAround: return YGJustifySpaceAround;
    case Justify::SpaceEvenly: return YGJustifySpaceEvenly;
  }
  return YGJustifyFlexStart;
}

float Opt(const std::optional<float>& v) { return v ? *v : YGUndefined; }

void ApplyStyle(YGNodeRef n, const Style& s, bool in_stack) {
  YGNodeStyleSetFlexDirection(n, s.axis == Axis::Row ? YGFlexDirectionRow : YGFlexDirectionColumn);
  YGNodeStyleSetFlexWrap(n, s.wrap ? YGWrapWrap : YGWrapNoWrap);
  YGNodeStyleSetGap(n, YGGutterRow, s.row_gap);
  YGNodeStyleSetGap(n, YGGutterColumn, s.column_gap);
  const YGEdge edges[4] = {YGEdgeTop, YGEdgeRight, YGEdgeBottom, YGEdgeLeft};
  const float pad[4] = {s.padding.top, s.padding.right, s.padding.bottom, s.padding.left};
  const float mar[4] = {s.margin.top, s.margin.right, s.margin.bottom, s.margin.left};
  for (int i = 0; i < 4; ++i) {
    YGNodeStyleSetPadding(n, edges[i], pad[i]);
    YGNodeStyleSetMargin(n, edges[i], mar[i]);
    YGNodeStyleSetBorder(n, edges[i], s.border_width);
  }
  YGNodeStyleSetFlexGrow(n, s.grow);
  YGNodeStyleSetFlexShrink(n, s.shrink);
  if (s.basis) YGNodeStyleSetFlexBasis(n, *s.basis);
  else YGNodeStyleSetFlexBasisAuto(n);
  if (s.width) YGNodeStyleSetWidth(n, *s.width);
  else YGNodeStyleSetWidthAuto(n);
  if (s.height) YGNodeStyleSetHeight(n, *s.height);
  else YGNodeStyleSetHeightAuto(n);
  YGNodeStyleSetMinWidth(n, Opt(s.min_width));
  YGNodeStyleSetMinHeight(n, Opt(s.min_height));
  YGNodeStyleSetMaxWidth(n, Opt(s.max_width));
  YGNodeStyleSetMaxHeight(n, Opt(s.max_height));
  YGNodeStyleSetAlignItems(n, ToYoga(s.align_items));
  YGNodeStyleSetAlignSelf(n, ToYoga(s.align_self));
  YGNodeStyleSetAlignContent(n, ToYoga(s.align_content));
  YGNodeStyleSetJustifyContent(n, ToYoga(s.justify));
  const bool absolute = s.absolute || in_stack;
  YGNodeStyleSetPositionType(n, absolute ? YGPositionTypeAbsolute : YGPositionTypeRelative);
  auto edge = [&](YGEdge e, const std::optional<float>& v) {
    float fallback = in_stack && !s.absolute ? 0.0f : YGUndefined;
    YGNodeStyleSetPosition(n, e, v ? *v : fallback);
  };
  edge(YGEdgeLeft, s.left);
  edge(YGEdgeTop, s.top);
  edge(YGEdgeRight, s.right);
  edge(YGEdgeBottom, s.bottom);
}

bool IsButton(const Node& n) {
  return n.role == Role::Button || n.role == Role::Toggle || n.role == Role::Collapsible || n.role == Role::Link;
}

// A focused button acts on Space and Return as on a click, as desktop
// toolkits' buttons do; its own key handler, when it has one, comes first.
bool Activates(const Node& n, const KeyEvent& e) {
  if (!IsButton(n) || !n.on_click || n.disabled || !e.down || e.mods != 0) return false;
  return e.key == "Enter" || e.key == "Keypad Enter" || e.key == "Space" || e.key == " ";
}

// A Tab stop is a field or a button that acts, enabled and shown: a card, a
// canvas or a pane that only takes the keys is none.
bool TabStop(const Node& n) {
  return n.focusable && !n.disabled && (n.text_input || (IsButton(n) && n.on_click)) && n.bounds.w > 0 &&
         n.bounds.h > 0;
}

// The Tab stop after (back: before) the focused element within scope, in
// tree order, which is the order things are drawn in; past the end, the
// first (the last). Nothing inside a disabled or transparent box is one.
const Node* NextTabStop(const Node& scope, const Node* focused, bool back) {
  const Node *first = nullptr, *last = nullptr, *before = nullptr, *after = nullptr;
  bool passed = false;
  std::vector<const Node*> todo{&scope};
  while (!todo.empty()) {
    const Node* n = todo.back();
    todo.pop_back();
    if (n == focused) {
      passed = true;
    } else if (TabStop(*n)) {
      if (!first) first = n;
      last = n;
      if (!passed) before = n;
      else if (!after) after = n;
    }
    if (n->disabled || n->style.opacity <= 0) continue;
    for (auto it = n->children.rbegin(); it != n->children.rend(); ++it) todo.push_back(*it);
  }
  if (back) return before ? before : last;
  return after ? after : first;
}

YGSize MeasureText(YGNodeConstRef node, float width, YGMeasureMode wmode, float, YGMeasureMode) {
  auto* st = static_cast<State*>(YGNodeGetContext(node));
  if (!st || !st->layout) return {0, 0};
  // Where its unwrapped size fits with room to spare, that is its size.
  const auto fits = [&](Size natural) { return wmode == YGMeasureModeUndefined || natural.w + 1 <= width; };
  for (const auto& [text, size] : st->natural)
    if (text == st->text && fits(size)) return {wmode == YGMeasureModeExactly ? width : size.w, size.h};
  st->layout->SetWidth(wmode == YGMeasureModeUndefined ? -1 : width);
  TextMetrics m = st->layout->Metrics();
  if (wmode == YGMeasureModeUndefined || (!m.ellipsized && m.lines == 1 && m.size.w + 1 <= width)) {
    // Unwrapped, as it would be laid out at no width.
    constexpr size_t kNaturalKept = 8;
    if (st->natural.size() == kNaturalKept) st->natural.erase(st->natural.begin());
    st->natural.emplace_back(st->text, m.size);
  }
  float w = m.size.w;
  if (wmode == YGMeasureModeExactly) w = width;
  else if (wmode == YGMeasureModeAtMost) w = std::min(w, width);
  return {w, m.size.h};
}

// A placed text wraps at its content box's width and a hair more, so a
// line measured to fit still fits, unless the width it was measured at
// gives the same lines: no narrower than the box, and no line of it wider.
// A comment of 10,000 characters was wrapped twice at every new width.
void WrapAt(TextLayout& layout, float inner) {
  const float hair = 1.0f / 512;
  const float w = layout.Width();
  if ((w < 0 || w >= inner) && layout.Metrics().size.w <= inner + hair) return;
  layout.SetWidth(inner + hair);
}

float TextBaseline(YGNodeConstRef node, float, float) {
  auto* st = static_cast<State*>(YGNodeGetContext(node));
  if (!st || !st->layout) return 0;
  return st->layout->Metrics().baseline;
}

// A custom element's baseline from its box's top: through its border and
// padding to its content, then its text's baseline there.
float CustomBaseline(YGNodeConstRef node, float, float) {
  auto* st = static_cast<State*>(YGNodeGetContext(node));
  if (!st || st->content_baseline < 0) return 0;
  return YGNodeLayoutGetBorder(node, YGEdgeTop) +
         YGNodeLayoutGetPadding(node, YGEdgeTop) + st->content_baseline;
}

YGSize MeasureCustom(YGNodeConstRef node, float width, YGMeasureMode wmode, float, YGMeasureMode) {
  auto* st = static_cast<State*>(YGNodeGetContext(node));
  if (!st || !st->measure) return {0, 0};
  Size s = st->measure(wmode == YGMeasureModeUndefined ? -1 : width);
  float w = s.w;
  if (wmode == YGMeasureModeExactly) w = width;
  else if (wmode == YGMeasureModeAtMost) w = std::min(w, width);
  return {w, s.h};
}

}  // namespace

struct Tree::Impl {
  View view;
  YGConfigRef config = nullptr;
  std::unordered_map<uint64_t, std::unique_ptr<State>> states;
  NodePool nodes;  // this frame's
  NodePool* alloc = &nodes;     // where elements are made: a kept element's own while it builds
  std::vector<Kept*> keeping;   // the kept elements being built, innermost last
  Node* root = nullptr;
  uint64_t frame = 0;
  FrameInfo info;
  bool keep_animating = false;
  std::optional<double> rebuild_after;
  // Elements built for a height or a width, looked at once laid out
  // (Ui::RebuildUnlessHigh, Ui::RebuildUnlessWide).
  struct SizeBuiltFor {
    uint64_t id;
    float size;
    std::vector<Kept*> keeping;
    bool wide = false;  // the size is a width, else a height
  };
  std::vector<SizeBuiltFor> sizes_built_for;
  // The kept elements in keeping are built again by the time at (ms).
  static void KeepUntil(const std::vector<Kept*>& keeping, double at) {
    for (Kept* k : keeping) k->due = k->due > 0 ? std::min(k->due, at) : std::max(at, 1e-9);
  }
  std::unordered_set<uint64_t> warned_duplicates;
  // This frame's elements, and what the tree keeps of each.
  struct Built {
    Node* node = nullptr;
    State* state = nullptr;
  };
  IdIndex<Built> by_id;
  Clipboard* clipboard = nullptr;

  uint64_t focused = 0;
  std::optional<uint64_t> focus_request;  // 0 = blur
  // The focus home this build asked for, and the last build's.
  uint64_t home_asked = 0, home = 0;
  // The dialogs shown, outermost first, with what held the focus as each came.
  struct Scope {
    uint64_t id = 0, before = 0;
  };
  std::vector<Scope> scopes;
  // The keys were moved by Tab and no press came since: the focused Tab
  // stop draws its ring. `tabbed`: what the last Tab moved the focus to.
  bool keys_shown = false;
  uint64_t tabbed = 0;
  // The ring of the focused element, in the look it was last built in
  // (ring.id: which element that was), and the element a build was last
  // asked for to learn its look.
  FocusRing ring;
  uint64_t ring_asked = 0;
  uint64_t pressed = 0;                   // the element a press started on
  Point press_at, last_pointer;
  float press_travel = 0;  // the farthest the pointer went from press_at
  std::vector<uint64_t> hovered;
  uint64_t wheels_taken = 0;

  Node* overlay_layer = nullptr;  // this frame's, joined to the root after the view
  std::vector<std::function<void(const PointerEvent&, const Node*)>> pointer_watchers;
  std::vector<std::function<bool(const KeyEvent&)>> key_filters;
  bool cancel_press = false;
  // The view acted on an input event this build: built once more at once.
  bool build_again = false;
  std::vector<std::string> announcements;  // the last kAnnouncementsKept

  // How many states this frame built (Touch): when it is all of them, none is stale.
  size_t touched = 0;
  // What kept elements kept: their elements are counted as built, and go
  // into the frame's index and have their frame set only when asked
  // (most frames look none of them up, and drop nothing).
  std::vector<Kept*> kept_now;   // kept this frame, not yet in the index
  std::vector<Kept*> unsettled;  // kept since the last Settle
  bool kept_indexed = true;
  // This frame's element of that identity: the kept elements go into the
  // index the first time a lookup misses.
  const Built* Lookup(uint64_t id) {
    if (const Built* b = by_id.find(id)) return b;
    if (kept_indexed) return nullptr;
    kept_indexed = true;
    for (Kept* k : kept_now)
      for (auto& [node, st] : k->nodes) by_id[node->id] = {node, st};
    kept_now.clear();
    return by_id.find(id);
  }
  // The states of what kept elements kept get the frame they were last
  // kept in, before anything is dropped or a kept element lets them go.
  void Settle(Kept& k) {
    if (!k.unsettled) return;
    k.unsettled = false;
    for (auto& [node, st] : k.nodes) {
      st->last_frame = std::max(st->last_frame, k.reused_frame);
      built_in[st->slot] = st->last_frame;
    }
  }
  void SettleAll() {
    for (Kept* k : unsettled) Settle(*k);
    unsettled.clear();
  }
  // An input event may have changed some element's events since the last build.
  bool events_touched = true;
  void Touch(State& s) {
    if (s.last_frame == frame) return;
    s.last_frame = frame;
    built_in[s.slot] = frame;
    ++touched;
  }
  State& StateOf(uint64_t id) {
    auto& s = states[id];
    if (!s) {
      s = std::make_unique<State>();
      s->slot = static_cast<uint32_t>(built_in.size());
      built_in.push_back(0);
      slot_ids.push_back(id);
      ++made;
    }
    return *s;
  }
  // Each state's last frame by slot, beside its identity: the pass that
  // drops stale states reads these, not every state (cold, a few hundred
  // bytes apart).
  std::vector<uint64_t> built_in, slot_ids;
  // States made so far, and as the last build ended; whether every state
  // was built or kept by the last build (then none is old enough to go
  // at the next, unless one was made between the builds).
  uint64_t made = 0, made_by_last = 0, made_at_start = 0;
  bool all_built_last = false;
  // The frame's elements by their place in its pool, as the last frame
  // built them: most of a frame's elements are where they were, so their
  // states are found there, not in the table of states.
  struct Placed {
    uint64_t id = 0, frame = 0;
    State* state = nullptr;
  };
  std::vector<Placed> placed_last;
  // The state of the element built at place i of the frame's pool, when
  // the last frame built that element there (its state is alive then).
  State* PlacedLast(size_t i, uint64_t id) const {
    if (i >= placed_last.size()) return nullptr;
    const Placed& p = placed_last[i];
    return p.id == id && p.frame + 1 == frame ? p.state : nullptr;
  }
  // The state of an element of this frame, found through the frame's index.
  State& StateFor(const Node& n) {
    if (const Built* b = by_id.find(n.id); b && b->node == &n) return *b->state;
    return StateOf(n.id);
  }
  State* ExistingFor(const Node& n) const {
    if (const Built* b = by_id.find(n.id); b && b->node == &n) return b->state;
    return Existing(n.id);
  }
  State* Existing(uint64_t id) const {
    auto it = states.find(id);
    return it == states.end() ? nullptr : it->second.get();
  }
  ~Impl() {
    for (auto& [id, s] : states)
      if (s->yoga) YGNodeFree(s->yoga);
    if (config) YGConfigFree(config);
  }
  // The kept elements being built are built again next frame.
  void Spoil() {
    for (Kept* k : keeping) k->ok = false;
  }
  // An input event went to n: the kept elements around it are built again.
  void Stir(const Node* n) {
    for (const Node* p = n; p; p = p->parent)
      if (p->kept)
        if (State* s = Existing(p->id); s && s->kept) s->kept->stirred = true;
  }
  // The kept elements around the element of that identity (as the last
  // build left it) are hot this frame.
  void Heat(uint64_t id) {
    for (int depth = 0; id != 0 && depth < 4096; ++depth) {
      State* s = Existing(id);
      if (!s) return;
      if (s->kept) s->kept->hot_frame = frame;
      id = s->parent;
    }
  }
  void Layout();
  bool LayoutNode(Node& n, bool in_stack);
  void Place(Node& n, Point origin);
  void PlaceScaled(Node& n, State& s, Point origin, float scale);
  void PlaceUnder(Node& n, State& s, float scale, bool moved, Size base);
  void DropStale();
  // The chain from a node up to the root.
  std::vector<Node*> Chain(const Node* n) const {
    std::vector<Node*> out;
    for (Node* p = const_cast<Node*>(n); p; p = p->parent) out.push_back(p);
    return out;
  }
  void Mark(const Node* n, const std::function<void(Interaction&)>& f) {
    for (Node* p : Chain(n)) f(StateOf(p->id).events);
  }
  const Node* HitTest(const Node& n, Point p) const;
};

// --- Ui ---------------------------------------------------------------------

Node& Ui::Open(Key key, ElementKind kind, const Style& style) {
  Tree::Impl& t = *tree_.impl_;
  Node& parent = *current_;
  Node& n = t.alloc->emplace_back(style);
  n.key = std::move(key);
  n.kind = kind;
  n.parent = &parent;
  n.index = static_cast<int>(parent.children.size());
  uint64_t local = n.key.empty() ? fw::Key::Mix(static_cast<uint64_t>(n.index), 0x11) : n.key.hash();
  n.id = fw::Key::Mix(parent.id, local);
  if (t.by_id.contains(n.id)) {
    // The first element with a key keeps its identity; later ones get one of their own.
    if (t.warned_duplicates.insert(n.id).second)
      base::Log("ui", "key %q is repeated under %q; the first one wins", n.key.text(), parent.key.text());
    n.id = fw::Key::Mix(n.id, static_cast<uint64_t>(n.index) + 0x77);
  }
  parent.children.push_back(&n);
  State* found = nullptr;
  const size_t at = t.nodes.size() - 1;
  const bool own = t.alloc == &t.nodes;
  if (own) found = t.PlacedLast(at, n.id);
  else if (!t.keeping.empty() && t.alloc == &t.keeping.back()->pool) found = t.keeping.back()->Last(n.id);
  State& s = found ? *found : t.StateOf(n.id);
  if (own) {
    if (at >= t.placed_last.size()) t.placed_last.resize(at + 1);
    t.placed_last[at] = {n.id, t.frame, &s};
  }
  t.by_id[n.id] = {&n, &s};
  s.fresh = s.last_frame == 0 || s.last_frame + 1 < t.frame;
  t.Touch(s);
  s.parent = parent.id;
  if (n.id == t.focused) {
    const ControlLook& look = LookOf(*this);
    t.ring = {n.id, look.focus_ring, look.focus_ring_width, look.focus_ring_offset};
  }
  return n;
}

void Ui::Close() { current_ = current_->parent; }

Node& Ui::Lay(Node& n, const Children& children) {
  if (children) {
    current_ = &n;
    children();
    Close();
  }
  return n;
}

Node& Ui::Box(Key key, const Style& style, const Children& children) {
  return Lay(Open(std::move(key), ElementKind::Box, style), children);
}

// The style is copied once, into the element, and its axis set there.
Node& Ui::Row(Key key, const Style& style, const Children& children) {
  Node& n = Open(std::move(key), ElementKind::Box, style);
  n.style.axis = Axis::Row;
  return Lay(n, children);
}

Node& Ui::Column(Key key, const Style& style, const Children& children) {
  Node& n = Open(std::move(key), ElementKind::Box, style);
  n.style.axis = Axis::Column;
  return Lay(n, children);
}

Node& Ui::Stack(Key key, const Style& style, const Children& children) {
  Node& n = Box(std::move(key), style, children);
  n.kind = ElementKind::Stack;
  return n;
}

Node& Ui::Text(Key key, std::string_view text, const TextStyle& text_style, const Style& style) {
  Node& n = Open(std::move(key), ElementKind::Text, style);
  // No box of the window is wider than the window: what a bounded style
  // could show in it is all that is laid out (a pasted book in a one-line
  // label would otherwise be shaped whole).
  const std::string_view shown = CutChars(text, ShowableChars(text, text_style, WindowSize().w));
  n.text.assign(shown);
  if (shown.size() < text.size()) {
    auto& whole = Value<std::shared_ptr<const std::string>>(n, "fw-whole-text");
    if (!whole || *whole != text) whole = std::make_shared<const std::string>(text);
    n.whole_text = whole;
  }
  n.text_style = text_style;
  n.role = Role::Text;
  return n;
}

Node& Ui::Image(Key key, std::shared_ptr<const Bitmap> bitmap, const Style& style) {
  Node& n = Open(std::move(key), ElementKind::Image, style);
  n.bitmap = std::move(bitmap);
  n.role = Role::Image;
  return n;
}

Node& Ui::Custom(Key key, const Style& style, PaintFn paint) {
  Node& n = Open(std::move(key), ElementKind::Custom, style);
  n.paint = std::move(paint);
  return n;
}

namespace {
bool SameWindow(const FrameInfo& a, const FrameInfo& b) {
  return a.size.w == b.size.w && a.size.h == b.size.h && a.scale == b.scale && a.active == b.active &&
         a.reduce_motion == b.reduce_motion && a.dark == b.dark && a.high_contrast == b.high_contrast;
}
}  // namespace

Node& Ui::Kept(Key key, uint64_t version, const Style& style, const Children& children) {
  return Keep(std::move(key), version, style, children, nullptr);
}

Node& Ui::KeptAround(Key key, uint64_t version, const Style& style, const Children& children,
                     const Children& part) {
  return Keep(std::move(key), version, style, children, &part);
}

Node& Ui::Slot(Key key, const Style& style) {
  Tree::Impl& t = *tree_.impl_;
  Node& n = Open(std::move(key), ElementKind::Box, style);
  if (!t.keeping.empty() && t.keeping.back()->around && !t.keeping.back()->slot) t.keeping.back()->slot = &n;
  return n;
}

Node& Ui::Keep(Key key, uint64_t version, const Style& style, const Children& children, const Children* part) {
  Tree::Impl& t = *tree_.impl_;
  Node& n = Open(std::move(key), ElementKind::Box, style);
  n.kept = true;
  State& s = *t.by_id.find(n.id)->state;  // Open put it there
  if (!s.kept) s.kept = std::make_unique<fw::Kept>();
  fw::Kept& k = *s.kept;
  const bool hot = k.hot_frame == t.frame;
  const bool sized = k.size && s.bounds && k.size->w == s.bounds->w && k.size->h == s.bounds->h;
  const bool due = k.due > 0 && t.info.time_ms >= k.due;
  const bool around = part != nullptr;
  if (around)
    for (fw::Kept* outer : t.keeping) outer->parts_within = true;
  const bool last = k.seen_frame + 1 == t.frame;
  k.seen_frame = t.frame;
  uint64_t themes = 0;
  for (const auto& [theme, type] : themes_)
    themes = Key::Mix(themes, reinterpret_cast<uintptr_t>(theme) ^ type.get().hash_code());
  if (k.ok && last && !hot && !k.stirred && !k.settle && !due && sized && k.version == version && k.root_id == n.id &&
      k.around == around && k.themes == themes && SameWindow(k.info, t.info)) {
    k.reused_frame = t.frame;
    n.children = k.children;
    for (Node* c : n.children) c->parent = &n;
    // Counted as built; indexed and given this frame only when asked.
    t.touched += k.nodes.size();
    if (!k.nodes.empty()) {
      t.kept_now.push_back(&k);
      t.kept_indexed = false;
      if (!k.unsettled) {
        k.unsettled = true;
        t.unsettled.push_back(&k);
      }
    }
    if (k.due > 0) RebuildAfter(k.due - t.info.time_ms);
    // The slot's children were the last frame's: they are built again below.
    if (k.slot) k.slot->children.clear();
  } else {
    // The elements it kept before may go now: their states know when they were last kept.
    t.Settle(k);
    k.settle = hot || k.stirred;
    k.stirred = false;
    k.ok = true;
    k.due = 0;
    k.version = version;
    k.themes = themes;
    k.root_id = n.id;
    k.info = t.info;
    k.around = around;
    k.slot = nullptr;
    k.size.reset();
    k.children.clear();
    k.tops.clear();
    // The states of its last build are alive while it was built or kept
    // the frame before (states go after two frames unbuilt).
    k.last.clear();
    k.last_at = 0;
    if (last && !k.parts_within)
      for (const auto& [c, cs] : k.nodes) k.last.emplace_back(c->id, cs);
    k.parts_within = false;
    k.nodes.clear();
    k.pool.clear();
    if (children) {
      NodePool* saved = t.alloc;
      t.alloc = &k.pool;
      t.keeping.push_back(&k);
      current_ = &n;
      children();
      Close();
      t.keeping.pop_back();
      t.alloc = saved;
    }
    k.pool.trim();
    k.children = n.children;
    for (Node* c : n.children) k.tops.push_back(&t.StateFor(*c));
    // Tree order, with an explicit stack: nesting is the view's to choose.
    // The slot's children are not kept: they are this frame's alone.
    std::vector<Node*> todo(n.children.rbegin(), n.children.rend());
    while (!todo.empty()) {
      Node* c = todo.back();
      todo.pop_back();
      k.nodes.push_back({c, &t.StateFor(*c)});
      if (c != k.slot) todo.insert(todo.end(), c->children.rbegin(), c->children.rend());
    }
  }
  if (k.slot && part && *part) {
    // Built where the kept element stands, as its siblings are: what the
    // part asks of the frame does not spoil the kept elements around it.
    Node* saved = current_;
    current_ = k.slot;
    (*part)();
    current_ = saved;
  }
  return n;
}

void Ui::BuildEveryFrame() { tree_.impl_->Spoil(); }

Node& Ui::Parent() { return *current_; }

std::any& Ui::Slot(const Node& n, std::string_view name) {
  return tree_.impl_->StateFor(n).values[std::string(name)];
}

std::optional<Rect> Ui::Bounds(const Node& n) const {
  State* s = tree_.impl_->ExistingFor(n);
  return s ? s->bounds : std::nullopt;
}

Interaction Ui::Events(const Node& n) const {
  State* s = tree_.impl_->ExistingFor(n);
  if (!s) return {};
  // A view that acts on what a click did may show something new (a field
  // that opens on it): the tree builds again before the frame is shown.
  const Interaction& e = s->events;
  if (e.clicked || e.double_clicked || e.drag_ended || e.press_cancelled) tree_.impl_->build_again = true;
  return e;
}

void Ui::BuildAgain() { tree_.impl_->build_again = true; }

namespace {
struct SpringState {
  float value = 0, velocity = 0, target = 0;
  double at = 0, since = 0;  // the last step, and when the target was set
  bool started = false;
};
}  // namespace

float Ui::Spring(const Node& n, std::string_view name, float target, float duration_ms,
                 bool ignore_reduce_motion) {
  auto& s = Value<SpringState>(n, name);
  const double now = FrameTime();
  if (s.started && s.target != target) {
    s.target = target;
    s.since = now;
  }
  if (!s.started || (ReduceMotion() && !ignore_reduce_motion) || duration_ms <= 0 ||
      now - s.since >= duration_ms) {
    s = {target, 0, target, now, s.started ? s.since : now, true};
    return target;
  }
  // Critically damped: x(t) = (x0 + (v0 + w x0) t) e^(-w t) about the target;
  // w is chosen so that 1% of the distance is left after duration_ms.
  const double w = 6.64 / duration_ms;
  const double t = std::max(0.0, now - s.at);
  const double x0 = s.value - target, v0 = s.velocity;
  const double e = std::exp(-w * t);
  const double x = (x0 + (v0 + w * x0) * t) * e;
  const double v = (v0 - w * (v0 + w * x0) * t) * e;
  s.at = now;
  s.value = static_cast<float>(target + x);
  s.velocity = static_cast<float>(v);
  KeepAnimating();
  return s.value;
}

bool Ui::Focused(const Node& n) const { return tree_.impl_->focused == n.id && n.id != 0; }
bool Ui::FocusedByTab(const Node& n) const { return Focused(n) && tree_.impl_->tabbed == n.id; }

bool Ui::FocusWithin(const Node& n) const {
  Tree::Impl& t = *tree_.impl_;
  for (uint64_t id = t.focused; id != 0;) {
    if (id == n.id) return true;
    State* s = t.Existing(id);
    if (!s) break;
    id = s->parent;
  }
  return false;
}

void Ui::Focus(FocusHandle h) {
  tree_.impl_->Spoil();
  tree_.impl_->focus_request = h.id;
}
FocusHandle Ui::FocusedHandle() const { return {tree_.impl_->focused}; }
void Ui::SetFocusHome(FocusHandle h) { tree_.impl_->home_asked = h.id; }
FocusHandle Ui::FocusHome() const { return {tree_.impl_->home}; }
void Ui::Blur() {
  tree_.impl_->Spoil();
  tree_.impl_->focus_request = 0;
}
double Ui::FrameTime() const { return tree_.impl_->info.time_ms; }
uint64_t Ui::FrameNumber() const { return tree_.impl_->frame; }
Size Ui::WindowSize() const { return tree_.impl_->info.size; }
float Ui::Scale() const { return tree_.impl_->info.scale; }
bool Ui::Active() const { return tree_.impl_->info.active; }
bool Ui::ReduceMotion() const { return tree_.impl_->info.reduce_motion; }
Clipboard* Ui::SystemClipboard() const { return tree_.impl_->clipboard; }
bool Ui::Dark() const { return tree_.impl_->info.dark; }
bool Ui::HighContrast() const { return tree_.impl_->info.high_contrast; }
void Ui::KeepAnimating() {
  tree_.impl_->Spoil();
  tree_.impl_->keep_animating = true;
}
void Ui::RebuildAfter(double ms) {
  Tree::Impl& t = *tree_.impl_;
  auto& r = t.rebuild_after;
  r = r ? std::min(*r, ms) : ms;
  // The kept elements being built are kept until then.
  t.KeepUntil(t.keeping, t.info.time_ms + std::max(0.0, ms));
}

void Ui::RebuildUnlessHigh(const Node& n, float height) {
  Tree::Impl& t = *tree_.impl_;
  t.sizes_built_for.push_back({n.id, height, t.keeping});
}

void Ui::RebuildUnlessWide(const Node& n, float width) {
  Tree::Impl& t = *tree_.impl_;
  t.sizes_built_for.push_back({n.id, width, t.keeping, true});
}

void Ui::Overlay(Children build) {
  Tree::Impl& t = *tree_.impl_;
  t.Spoil();
  if (!t.overlay_layer) {
    // Made apart from the root's children until the view is done, so the
    // identities of the root's own children do not depend on it.
    t.nodes.emplace_back();
    Node& layer = t.nodes.back();
    layer.key = fw::Key("fw-overlays");
    layer.id = fw::Key::Mix(t.root->id, layer.key.hash());
    layer.parent = t.root;
    layer.hit_children_only = true;
    layer.style.absolute = true;
    layer.style.left = layer.style.top = 0;
    layer.style.width = t.info.size.w;
    layer.style.height = t.info.size.h;
    State& s = t.StateOf(layer.id);
    t.by_id[layer.id] = {&layer, &s};
    s.fresh = s.last_frame == 0 || s.last_frame + 1 < t.frame;
    t.Touch(s);
    s.parent = t.root->id;
    t.overlay_layer = &layer;
  }
  Node* saved = current_;
  NodePool* alloc = t.alloc;
  // The layer is this frame's alone, even when a kept element opens it.
  t.alloc = &t.nodes;
  current_ = t.overlay_layer;
  if (build) build();
  current_ = saved;
  t.alloc = alloc;
}
void Ui::WatchAllPointers(std::function<void(const PointerEvent&, const Node*)> f) {
  tree_.impl_->Spoil();
  tree_.impl_->pointer_watchers.push_back(std::move(f));
}
void Ui::FilterKeys(std::function<bool(const KeyEvent&)> f) {
  tree_.impl_->Spoil();
  tree_.impl_->key_filters.push_back(std::move(f));
}
const Node* Ui::Built(uint64_t id) const { return tree_.FindId(id); }
const Node* Ui::Hovered() const {
  const auto& h = tree_.impl_->hovered;
  return h.empty() ? nullptr : tree_.FindId(h.front());
}
uint64_t Ui::WheelsTaken() const { return tree_.impl_->wheels_taken; }
void Ui::CancelPress() {
  tree_.impl_->Spoil();
  tree_.impl_->cancel_press = true;
}

// Not a per-frame request: what a kept element said is said once, not again
// each frame it is kept.
void Ui::Announce(std::string_view text) {
  std::vector<std::string>& said = tree_.impl_->announcements;
  if (said.size() == Tree::kAnnouncementsKept) said.erase(said.begin());
  said.emplace_back(CleanUtf8(text));
}

// --- Tree -------------------------------------------------------------------

Tree::Tree(View view) : impl_(std::make_unique<Impl>()) {
  impl_->view = std::move(view);
  impl_->config = YGConfigNew();
  // Unrounded: the painter snaps to device pixels itself.
  YGConfigSetPointScaleFactor(impl_->config, 0);
}

Tree::~Tree() = default;

void Tree::SetClipboard(Clipboard* clipboard) { impl_->clipboard = clipboard; }

void Tree::Build(const FrameInfo& frame) {
  Impl& t = *impl_;
  t.build_again = false;
  BuildOnce(frame);
  // What the view did with an event shows in the same frame, so a field a
  // click opens is there (and focused) for the keys that follow the click.
  if (t.build_again) {
    t.build_again = false;
    BuildOnce(frame);
    t.build_again = false;
  }
}

void Tree::BuildOnce(const FrameInfo& frame) {
  Impl& t = *impl_;
  t.frame++;
  t.touched = 0;
  t.made_at_start = t.made;
  t.info = frame;
  t.keep_animating = false;
  t.rebuild_after.reset();
  // What the pointer is over, the focus and the held press: the kept
  // elements around them are built afresh while they are there.
  for (uint64_t id : t.hovered)
    if (State* s = t.Existing(id); s && s->kept) s->kept->hot_frame = t.frame;
  t.Heat(t.focused);
  t.Heat(t.pressed);
  t.alloc = &t.nodes;
  t.keeping.clear();
  t.nodes.clear();
  t.by_id.clear();
  t.kept_now.clear();
  t.kept_indexed = true;
  t.nodes.emplace_back();
  t.root = &t.nodes.back();
  t.root->id = fw::Key::Mix(0x2007, 0x1);
  t.root->key = fw::Key("root");
  t.root->style.width = frame.size.w;
  t.root->style.height = frame.size.h;
  State& rs = t.StateOf(t.root->id);
  t.by_id[t.root->id] = {t.root, &rs};
  t.Touch(rs);
  t.overlay_layer = nullptr;
  t.pointer_watchers.clear();
  t.key_filters.clear();
  t.home_asked = 0;
  const uint64_t focused_before = t.focused;

  Ui ui(*this);
  ui.current_ = t.root;
  ui.services_ = services_;
  ui.services_type_ = services_type_;
  if (t.view) t.view(ui);
  BuildTooltips(ui);
  if (t.overlay_layer) {
    t.overlay_layer->index = static_cast<int>(t.root->children.size());
    t.root->children.push_back(t.overlay_layer);
    t.overlay_layer = nullptr;
  }
  ui.current_ = t.root;
  t.nodes.trim();

  // The events were seen by this build.
  // Seeing them twice changes nothing, so only a build after input looks.
  if (t.events_touched) {
    t.events_touched = false;
    for (auto& [id, s] : t.states) {
      bool hovered = s->events.hovered;
      bool pressed = s->events.pressed;
      s->events = {};
      s->events.hovered = hovered;
      s->events.pressed = pressed && id != 0 && t.pressed != 0;
    }
  }
  t.Layout();
  // What was built for a size its layout no longer gives is built again.
  for (const Impl::SizeBuiltFor& b : std::exchange(t.sizes_built_for, {})) {
    const State* s = t.Existing(b.id);
    if (!s || !s->bounds || std::abs((b.wide ? s->bounds->w : s->bounds->h) - b.size) < 0.5f) continue;
    t.rebuild_after = 0;
    t.KeepUntil(b.keeping, std::max(t.info.time_ms, 1e-9));
  }
  // An element shown for the first time, or again after a build without
  // it, that asks for the focus takes it over a request for one shown
  // before (a closing menu handing the focus back), over a request for what
  // holds it, and, a field, over a request for another element of what
  // opened with it (a pane taking the keys as it opens): what just opened is
  // what is typed into.
  std::optional<uint64_t> first_shown;
  bool request_new = false;
  auto see = [&](const Node& n, State& s) {
    if (s.fresh) s.shown_in = t.frame;
    if (n.auto_focus && s.fresh && !first_shown) first_shown = n.id;
    if (s.fresh && t.focus_request == n.id) request_new = true;
    if (s.fresh && n.focus_scope) t.scopes.push_back({n.id, focused_before});
    s.fresh = false;
  };
  for (Node& n : t.nodes) {
    State& s = t.StateFor(n);
    see(n, s);
    if (n.kept && s.kept && s.kept->reused_frame != t.frame)
      for (auto& [c, cs] : s.kept->nodes) see(*c, *cs);
  }
  auto within = [&](uint64_t id, uint64_t outer) {
    while (id != 0) {
      if (id == outer) return true;
      const State* s = t.Existing(id);
      if (!s) break;
      id = s->parent;
    }
    return false;
  };
  // Whether the asked-for element and the new field opened as parts of one
  // new element (the canvas and the header field of a pane that opens).
  auto opened_together = [&](uint64_t field, uint64_t asked) {
    const State* s = t.Existing(field);
    for (uint64_t id = s ? s->parent : 0; id != 0; id = s->parent) {
      s = t.Existing(id);
      if (!s || s->shown_in != t.frame) return false;
      if (within(asked, id)) return true;
    }
    return false;
  };
  // Only a field wins so over what opened with it: a sheet's default button
  // leaves the focus to the input the sheet asks for.
  auto takes_text = [&](uint64_t id) {
    const auto* b = t.Lookup(id);
    return b && b->node && b->node->on_text;
  };
  if (first_shown &&
      (!t.focus_request ||
       (*t.focus_request != 0 &&
        (!request_new || within(*first_shown, *t.focus_request) ||
         (takes_text(*first_shown) && opened_together(*first_shown, *t.focus_request))))))
    t.focus_request = first_shown;
  if (t.focus_request) {
    t.focused = *t.focus_request;
    t.focus_request.reset();
  }
  // A focused element this build left out (the button a click pressed to
  // turn the view) hands the focus to its nearest ancestor still built that
  // takes it, by the parents the build before recorded: the keys stay with
  // the view that held it, not with the window.
  if (t.focused && !t.Lookup(t.focused)) {
    const State* s = t.Existing(t.focused);
    t.focused = 0;
    for (uint64_t id = s ? s->parent : 0; id != 0; id = s->parent) {
      if (const auto* b = t.Lookup(id); b && b->node && b->node->focusable && !b->node->disabled) {
        t.focused = id;
        break;
      }
      if (!(s = t.Existing(id))) break;
    }
  }
  // The keyboard always has an owner. A dialog that went gives the focus
  // back to what held it when it came; that gone, a dialog still shown
  // takes it, else the home the build named.
  auto takes = [&](uint64_t id) {
    const auto* b = id ? t.Lookup(id) : nullptr;
    return b && b->node && !b->node->disabled;
  };
  uint64_t back = 0;
  std::erase_if(t.scopes, [&](const Impl::Scope& sc) {
    if (takes(sc.id)) return false;
    if (!back && takes(sc.before)) back = sc.before;
    return true;
  });
  if (!t.focused) t.focused = back;
  if (!t.focused && !t.scopes.empty()) t.focused = t.scopes.back().id;
  if (!t.focused && takes(t.home_asked)) t.focused = t.home_asked;
  t.home = t.home_asked;
  if (t.tabbed != t.focused) t.tabbed = 0;
  // A ring shown on what this build focused wants the look it was built
  // in: the next build reads it there.
  if (t.keys_shown && t.focused && t.ring.id != t.focused && t.ring_asked != t.focused) {
    t.ring_asked = t.focused;
    t.rebuild_after = 0;
  }
  if (t.cancel_press) {
    t.cancel_press = false;
    CancelPress();
  }
  t.DropStale();
}

void Tree::Impl::DropStale() {
  const bool made_between = made_by_last != made_at_start;
  const bool all_built_before = all_built_last;
  all_built_last = touched == states.size();
  made_by_last = made;
  if (all_built_last) {
    // Nothing goes; the list is only kept short.
    if (unsettled.size() > 1024) SettleAll();
    return;
  }
  // A state goes after two frames unbuilt: after a build that built or
  // kept every state, the one after finds none that old to drop.
  if (all_built_before && !made_between) return;
  SettleAll();
  for (size_t i = 0; i < built_in.size();) {
    if (frame - built_in[i] < 2) {
      ++i;
      continue;
    }
    const auto it = states.find(slot_ids[i]);
    if (it->second->yoga) YGNodeFree(it->second->yoga);
    states.erase(it);
    // The last slot's state takes this one.
    built_in[i] = built_in.back();
    slot_ids[i] = slot_ids.back();
    built_in.pop_back();
    slot_ids.pop_back();
    if (i < built_in.size()) states.find(slot_ids[i])->second->slot = static_cast<uint32_t>(i);
  }
}

namespace {

// Its box in its parent's units as laid out: by Yoga, or by its style.
Rect LaidOut(const Node& n, const State& s) {
  if (s.outside)
    return {n.style.left.value_or(0), n.style.top.value_or(0), n.style.width.value_or(0), n.style.height.value_or(0)};
  return {YGNodeLayoutGetLeft(s.yoga), YGNodeLayoutGetTop(s.yoga), YGNodeLayoutGetWidth(s.yoga),
          YGNodeLayoutGetHeight(s.yoga)};
}

}  // namespace

// Lays out n's part of Yoga's tree; true when n, with all it holds, is
// placed by its style outside the tree instead (Node::placed).
bool Tree::Impl::LayoutNode(Node& n, bool in_stack) {
  State& s = StateFor(n);
  // Kept children were laid out as they are: their styles and texts stand.
  const bool kept = n.kept && s.kept && s.kept->reused_frame == frame;
  if (n.placed && n.kind == ElementKind::Box && !(n.kept && s.kept && s.kept->slot)) {
    bool all = true;
    if (kept)
      for (const State* c : s.kept->tops) all = all && c->outside;
    else
      for (Node* c : n.children) all = LayoutNode(*c, false) && all;
    if (all) {
      // Out of Yoga's tree; one that was in it leaves it.
      if (s.yoga) {
        if (YGNodeRef owner = YGNodeGetOwner(s.yoga)) YGNodeRemoveChild(owner, s.yoga);
        YGNodeFree(s.yoga);
        s.yoga = nullptr;
        s.style_set = false;
      }
      s.outside = true;
      if (n.kept && s.kept) s.kept->clean = kept;
      return true;
    }
    // Something it holds is laid out by Yoga: so is it, as usual.
  }
  s.outside = false;
  if (!s.yoga) {
    s.yoga = YGNodeNewWithConfig(config);
    YGNodeSetContext(s.yoga, &s);
  }
  if (!s.style_set || !(s.style == n.style) || s.in_stack != in_stack) {
    ApplyStyle(s.yoga, n.style, in_stack);
    s.style = n.style;
    s.style_set = true;
    s.in_stack = in_stack;
  }
  if (n.kind == ElementKind::Text) {
    if (!s.layout || s.text != n.text || !(s.text_style == n.text_style) || !(s.spans == n.spans)) {
      if (!s.layout || !(s.text_style == n.text_style) || !(s.spans == n.spans)) s.natural.clear();
      s.layout = TextSystem::ForThread().Layout(n.text, n.text_style, -1, n.spans);
      s.text = n.text;
      s.text_style = n.text_style;
      s.spans = n.spans;
      if (YGNodeGetChildCount(s.yoga) > 0) YGNodeRemoveAllChildren(s.yoga);
      if (!YGNodeHasMeasureFunc(s.yoga)) {
        YGNodeSetMeasureFunc(s.yoga, MeasureText);
        YGNodeSetBaselineFunc(s.yoga, TextBaseline);
      }
      YGNodeMarkDirty(s.yoga);
    }
    n.layout = s.layout.get();
    return false;
  }
  if (n.kind == ElementKind::Custom && n.measure) {
    if (YGNodeGetChildCount(s.yoga) > 0) YGNodeRemoveAllChildren(s.yoga);
    // A text leaf before: its measure and baseline functions go.
    const bool fresh = !YGNodeHasMeasureFunc(s.yoga) || s.layout;
    s.layout.reset();
    if (fresh) YGNodeSetMeasureFunc(s.yoga, MeasureCustom);
    if (fresh || (s.content_baseline < 0) != (n.content_baseline < 0))
      YGNodeSetBaselineFunc(s.yoga, n.content_baseline < 0 ? nullptr : CustomBaseline);
    if (n.content_baseline != s.content_baseline) {
      s.content_baseline = n.content_baseline;
      YGNodeMarkDirty(s.yoga);
    }
    s.measure = n.measure;
    if (fresh || n.measure_key == 0 || n.measure_key != s.measure_key) YGNodeMarkDirty(s.yoga);
    s.measure_key = n.measure_key;
    return false;
  }
  s.measure = nullptr;
  s.content_baseline = -1;
  if (YGNodeHasMeasureFunc(s.yoga)) {
    YGNodeSetMeasureFunc(s.yoga, nullptr);
    YGNodeSetBaselineFunc(s.yoga, nullptr);
    s.layout.reset();
  }
  if (!kept)
    for (Node* c : n.children) LayoutNode(*c, n.kind == ElementKind::Stack);
  else if (Node* slot = s.kept->slot)
    // Its children are this frame's; the elements around it stand.
    LayoutNode(*slot, slot->parent->kind == ElementKind::Stack);
  if (n.kept && s.kept) s.kept->clean = kept && !YGNodeIsDirty(s.yoga);
  // Yoga's children are those not placed outside it, in order.
  auto state = [&](size_t i) -> State& { return kept ? *s.kept->tops[i] : StateFor(*n.children[i]); };
  size_t laid = 0;
  bool same = true;
  for (size_t i = 0; same && i < n.children.size(); ++i) {
    const State& c = state(i);
    if (c.outside) continue;
    same = c.yoga && laid < YGNodeGetChildCount(s.yoga) && YGNodeGetChild(s.yoga, laid) == c.yoga;
    ++laid;
  }
  same = same && YGNodeGetChildCount(s.yoga) == laid;
  if (!same) {
    auto yoga = [&](size_t i) { return state(i).yoga; };
    // Only what changed is unlinked: Yoga forgets the layout of a node it
    // unlinks, so relinking every child (a list's rows when one row came
    // into view) laid each of them out again from nothing.
    std::unordered_set<YGNodeRef> wanted;
    for (size_t i = 0; i < n.children.size(); ++i)
      if (!state(i).outside) wanted.insert(yoga(i));
    for (size_t i = YGNodeGetChildCount(s.yoga); i-- > 0;)
      if (YGNodeRef c = YGNodeGetChild(s.yoga, i); !wanted.contains(c)) YGNodeRemoveChild(s.yoga, c);
    size_t at = 0;
    for (size_t i = 0; i < n.children.size(); ++i) {
      if (state(i).outside) continue;
      YGNodeRef child = yoga(i);
      if (at < YGNodeGetChildCount(s.yoga) && YGNodeGetChild(s.yoga, at) == child) {
        ++at;
        continue;
      }
      if (YGNodeRef owner = YGNodeGetOwner(child)) YGNodeRemoveChild(owner, child);
      YGNodeInsertChild(s.yoga, child, at++);
    }
  }
  return false;
}

void Tree::Impl::Place(Node& n, Point origin) {
  State& s = StateFor(n);
  const Rect laid = LaidOut(n, s);
  n.bounds = {origin.x + laid.x + n.place_offset.x, origin.y + laid.y + n.place_offset.y, laid.w, laid.h};
  const bool moved = !s.bounds || !(*s.bounds == n.bounds);
  if (n.layout) WrapAt(*s.layout, n.bounds.w - n.style.padding.left - n.style.padding.right - 2 * n.style.border_width);
  s.bounds = n.bounds;
  // A kept element last placed under a scale that is now gone is placed
  // once more the scaled way, at 1, so its elements leave their scaled places.
  if (n.place_scale != 1 || (n.kept && s.kept && s.kept->placed_scale != 1))
    return PlaceUnder(n, s, n.place_scale, moved, {n.bounds.w, n.bounds.h});
  if (n.kept && s.kept) {
    Kept& k = *s.kept;
    if (!k.size) k.size = Size{n.bounds.w, n.bounds.h};
    // Tree order: each element's parent is placed before it. Kept where
    // they were, unchanged inside, they stand.
    if (!k.clean || moved)
      for (auto& [c, cs] : k.nodes) {
        const Rect& pb = c->parent->bounds;
        const Rect laid = LaidOut(*c, *cs);
        c->bounds = {pb.x + laid.x + c->place_offset.x, pb.y + laid.y + c->place_offset.y, laid.w, laid.h};
        if (c->layout)
          WrapAt(*cs->layout, c->bounds.w - c->style.padding.left - c->style.padding.right - 2 * c->style.border_width);
        cs->bounds = c->bounds;
      }
    if (k.slot)
      for (Node* c : k.slot->children) Place(*c, {k.slot->bounds.x, k.slot->bounds.y});
    return;
  }
  for (Node* c : n.children) Place(*c, {n.bounds.x, n.bounds.y});
}

// An element below a placement by scale: Yoga laid it out at base size, and
// its place and size in the window are its parent's top left plus its own
// times the scale of every placement by scale above it.
void Tree::Impl::PlaceScaled(Node& n, State& s, Point origin, float scale) {
  const Rect laid = LaidOut(n, s);
  const Size base{laid.w, laid.h};
  n.bounds = {origin.x + (laid.x + n.place_offset.x) * scale, origin.y + (laid.y + n.place_offset.y) * scale,
              base.w * scale, base.h * scale};
  // Its text wraps at the width it was laid out at.
  if (n.layout) WrapAt(*s.layout, base.w - n.style.padding.left - n.style.padding.right - 2 * n.style.border_width);
  // A leaf (most of a map's elements) has nothing under it to place.
  if (n.children.empty() && !n.kept) {
    s.bounds = n.bounds;
    return;
  }
  const bool moved = !s.bounds || !(*s.bounds == n.bounds);
  s.bounds = n.bounds;
  PlaceUnder(n, s, scale * n.place_scale, moved, base);
}

// n's children, placed by `scale`. A kept element among them keeps its
// elements' layout while only the scale changed (their base sizes stand),
// and its elements stand where they were when nothing moved.
void Tree::Impl::PlaceUnder(Node& n, State& s, float scale, bool moved, Size base) {
  const Point at{n.bounds.x, n.bounds.y};
  if (n.kept && s.kept) {
    Kept& k = *s.kept;
    const auto same = [](Size a, Size b) { return a.w == b.w && a.h == b.h; };
    if (!k.size) k.base_size = base;
    else if (!k.base_size || !same(k.scaled_size, *k.size)) k.base_size = *k.size;
    // Its box as laid out changed since its build: built again next frame.
    k.size = same(*k.base_size, base) ? Size{n.bounds.w, n.bounds.h} : Size{-1, -1};
    k.scaled_size = *k.size;
    const bool stand = k.clean && !moved && k.placed_scale == scale;
    k.placed_scale = scale;
    if (!stand) {
      // Kept elements are not in the frame's index: their states are the
      // kept list's, read in place of a lookup of each by identity.
      const bool reused = k.reused_frame == frame && k.tops.size() == n.children.size();
      for (size_t i = 0; i < n.children.size(); ++i) {
        Node& c = *n.children[i];
        PlaceScaled(c, reused ? *k.tops[i] : StateFor(c), at, scale);
      }
    } else if (Node* slot = k.slot) {
      // The slot's children are this frame's.
      float by = slot->place_scale;
      for (const Node* p = slot->parent; p && p != &n; p = p->parent) by *= p->place_scale;
      for (Node* c : slot->children) PlaceScaled(*c, StateFor(*c), {slot->bounds.x, slot->bounds.y}, scale * by);
    }
    return;
  }
  for (Node* c : n.children) PlaceScaled(*c, StateFor(*c), at, scale);
}

void Tree::Impl::Layout() {
  LayoutNode(*root, false);
  State& rs = StateOf(root->id);
  YGNodeCalculateLayout(rs.yoga, info.size.w, info.size.h, YGDirectionLTR);
  Place(*root, {0, 0});
}

const Node* Tree::Root() const { return impl_->root; }
uint64_t Tree::Frame() const { return impl_->frame; }

const Node* Tree::Find(std::string_view key) const {
  for (const Node& n : impl_->nodes) {
    if (!n.key.empty() && n.key.text() == key) return &n;
    // A kept element's children come right after it in tree order.
    if (n.kept)
      if (State* s = impl_->Existing(n.id); s && s->kept && !n.children.empty())
        for (const auto& [c, cs] : s->kept->nodes)
          if (!c->key.empty() && c->key.text() == key) return c;
  }
  return nullptr;
}

const Node* Tree::FindId(uint64_t id) const {
  const Impl::Built* b = impl_->Lookup(id);
  return b ? b->node : nullptr;
}

const std::any* Tree::ValueOf(uint64_t id, std::string_view name) const {
  const Impl::Built* b = impl_->Lookup(id);
  if (!b || !b->state) return nullptr;
  auto it = b->state->values.find(std::string(name));
  return it == b->state->values.end() ? nullptr : &it->second;
}

void Tree::ForEach(const std::function<void(const Node&, int)>& f) const {
  std::function<void(const Node&, int)> walk = [&](const Node& n, int depth) {
    f(n, depth);
    for (const Node* c : n.children) walk(*c, depth + 1);
  };
  if (impl_->root) walk(*impl_->root, 0);
}

const Node* Tree::Impl::HitTest(const Node& n, Point p) const {
  if (n.pass_through) return nullptr;
  const bool inside = n.bounds.Contains(p);
  if (n.style.clip && !inside) return nullptr;
  for (auto it = n.children.rbegin(); it != n.children.rend(); ++it) {
    if (n.style.clip_whole && !n.bounds.Holds((*it)->bounds)) continue;
    if (const Node* hit = HitTest(**it, p)) return hit;
  }
  return inside && !n.hit_children_only ? &n : nullptr;
}

const Node* Tree::HitTest(Point p) const { return impl_->root ? impl_->HitTest(*impl_->root, p) : nullptr; }

const Node* Tree::DragRegionAt(Point p) const {
  for (const Node* n = HitTest(p); n; n = n->parent) {
    if (n->drag_region) return n;
    const bool control = n->role == Role::Button || n->role == Role::Toggle || n->role == Role::Collapsible ||
                         n->role == Role::Link || n->role == Role::SearchField || n->role == Role::ListItem;
    // A drag source (a pane's name in its header) and an element that
    // watches its own presses take them: the window moves only from bare
    // parts of the region.
    if (n->on_click || n->on_double_click || n->on_context_menu || n->focusable || n->text_input || n->on_files ||
        n->drag_source || n->watch_pointer || n->on_key || control)
      return nullptr;
  }
  return nullptr;
}

const Node* Tree::Pointer(const PointerEvent& e) {
  Impl& t = *impl_;
  t.events_touched = true;
  const Node* hit = HitTest(e.at);
  // A watcher may change what the next build shows, never this layout.
  for (const auto& w : t.pointer_watchers) w(e, hit);
  for (const Node* p = hit; p; p = p->parent)
    if (p->watch_pointer) p->watch_pointer(e);
  switch (e.kind) {
    case PointerEvent::Move: {
      for (uint64_t id : t.hovered)
        if (State* s = t.Existing(id)) s->events.hovered = false;
      t.hovered.clear();
      for (Node* p : t.Chain(hit)) {
        t.hovered.push_back(p->id);
        t.StateOf(p->id).events.hovered = true;
      }
      if (t.pressed) {
        t.press_travel = std::max(t.press_travel, std::hypot(e.at.x - t.press_at.x, e.at.y - t.press_at.y));
        State& s = t.StateOf(t.pressed);
        s.events.dragging = true;
        s.events.drag_delta.x += e.at.x - t.last_pointer.x;
        s.events.drag_delta.y += e.at.y - t.last_pointer.y;
      }
      t.last_pointer = e.at;
      return nullptr;
    }
    case PointerEvent::Down: {
      // Only the primary button presses and clicks; the others reach the
      // watchers above (a context menu's right button) and may move focus.
      const bool primary = e.button == 1;
      t.Stir(hit);
      if (primary) {
        t.last_pointer = t.press_at = e.at;
        t.press_travel = 0;
      }
      if (!hit) return nullptr;
      if (primary) {
        t.pressed = hit->id;
        t.Mark(hit, [](Interaction& i) { i.pressed = true; });
      }
      // A press shows where the pointer is: the keys' ring goes.
      t.keys_shown = false;
      t.tabbed = 0;
      bool keep = false;
      const Node* focus = nullptr;
      for (const Node* p = hit; p; p = p->parent) {
        keep = keep || p->keep_focus_on_press;
        if (!focus && p->focusable && !p->disabled) focus = p;
      }
      if (!keep) t.focused = focus ? focus->id : 0;
      return nullptr;
    }
    case PointerEvent::Up: {
      if (e.button != 1) return nullptr;
      const uint64_t pressed = t.pressed;
      t.pressed = 0;
      t.Stir(hit);
      const Node* down = FindId(pressed);
      if (!down) return nullptr;
      t.Stir(down);
      for (Node* p : t.Chain(down)) t.StateOf(p->id).events.pressed = false;
      State& ds = t.StateOf(pressed);
      if (ds.events.dragging) ds.events.drag_ended = true;
      if (t.press_travel >= kDragStart)
        for (const Node* p = down; p; p = p->parent)
          if (p->drag_source) return nullptr;
      // The click goes to the innermost element with a handler that holds both
      // the press and the release; a disabled one takes it and calls nothing.
      std::vector<Node*> up_chain = t.Chain(hit);
      for (Node* p : t.Chain(down)) {
        if (!p->on_click && !p->on_double_click && !p->disabled) continue;
        if (std::find(up_chain.begin(), up_chain.end(), p) == up_chain.end()) continue;
        // Inside a disabled element nothing is clickable.
        for (Node* q = p; q; q = q->parent)
          if (q->disabled) return q;
        State& s = t.StateOf(p->id);
        if (e.clicks >= 2 && p->on_double_click) {
          s.events.double_clicked = true;
          p->on_double_click();
        } else {
          s.events.clicked = true;
          if (p->on_click) p->on_click();
        }
        return p;
      }
      return nullptr;
    }
    case PointerEvent::Cancel:
      CancelPress();
      return nullptr;
  }
  return nullptr;
}

void Tree::CancelPress() {
  Impl& t = *impl_;
  if (!t.pressed) return;
  t.events_touched = true;
  if (const Node* down = FindId(t.pressed)) {
    for (Node* p : t.Chain(down)) t.StateOf(p->id).events.pressed = false;
    t.Stir(down);
  }
  t.StateOf(t.pressed).events.press_cancelled = true;
  t.pressed = 0;
}

const Node* Tree::Key(const KeyEvent& e) {
  const Node* by = KeyTo(e);
  impl_->Stir(by);
  return by;
}

const Node* Tree::KeyTo(const KeyEvent& e) {
  const Node* start = FocusedNode();
  // A character key with at most Shift types into a focused field: a
  // shortcut such as Shift+1 must not take the "!" typed there.
  const bool typing = start && start->text_input && (e.mods & ~kShift) == 0 && e.key.size() == 1 &&
                      static_cast<unsigned char>(e.key[0]) > ' ';
  if (!typing)
    for (const auto& f : impl_->key_filters)
      if (f(e)) return impl_->root;
  const Node* focused = start;
  if (!start) start = impl_->root;
  const bool menu = e.down && (e.key == "ContextMenu" || (e.key == "F10" && e.mods == kShift));
  const bool tab = e.down && e.key == "Tab" && (e.mods == 0 || e.mods == kShift);
  auto tabIn = [&](const Node& scope) {
    if (const Node* next = NextTabStop(scope, focused, e.mods == kShift)) {
      impl_->focused = impl_->tabbed = next->id;
      impl_->keys_shown = true;
    }
    return &scope;
  };
  for (const Node* p = start; p; p = p->parent) {
    // A dialog keeps Tab inside, before its own keys (which take all).
    if (tab && p->focus_scope) return tabIn(*p);
    if (menu && p->on_context_menu) {
      p->on_context_menu();
      return p;
    }
    if (p->on_key && p->on_key(e)) return p;
    if (p == focused && Activates(*p, e)) {
      // Held down, the key clicks once.
      if (e.repeat) return p;
      impl_->events_touched = true;
      impl_->StateOf(p->id).events.clicked = true;
      if (p->on_click) p->on_click();
      return p;
    }
  }
  if (tab) return tabIn(*impl_->root);
  return nullptr;
}

const Node* Tree::Text(std::string_view text) {
  for (const Node* p = FocusedNode(); p; p = p->parent) {
    if (p->on_text) {
      p->on_text(CleanUtf8(text));
      impl_->Stir(p);
      return p;
    }
  }
  return nullptr;
}

const Node* Tree::Compose(std::string_view text, int cursor) {
  for (const Node* p = FocusedNode(); p; p = p->parent) {
    if (p->on_compose) {
      p->on_compose(CleanUtf8(text), cursor);
      impl_->Stir(p);
      return p;
    }
  }
  return nullptr;
}

const Node* Tree::Wheel(const WheelEvent& event) {
  WheelEvent e = event;
  // Shift turns a notched wheel sideways, as everywhere on Linux; Ctrl+Shift
  // keeps the wheel's own way for zooming, and a trackpad its own deltas.
  if (!e.precise && (e.mods & kShift) && !(e.mods & kCtrl) && e.dx == 0) std::swap(e.dx, e.dy);
  for (const Node* p = HitTest(e.at); p; p = p->parent)
    if (p->on_wheel && p->on_wheel(e)) {
      ++impl_->wheels_taken;
      impl_->Stir(p);
      return p;
    }
  return nullptr;
}

const Node* Tree::Files(const std::vector<std::string>& paths) {
  for (const Node* p = HitTest(impl_->last_pointer); p; p = p->parent) {
    if (p->on_files) {
      // A disabled target takes the drop and does nothing with it, as a
      // disabled button takes a click.
      if (!p->disabled) p->on_files(paths);
      impl_->Stir(p);
      return p;
    }
  }
  return nullptr;
}

const Node* Tree::FocusedNode() const { return impl_->focused ? FindId(impl_->focused) : nullptr; }

std::optional<FocusRing> Tree::FocusRingShown() const {
  const Impl& t = *impl_;
  if (!t.keys_shown || !t.focused || t.ring.id != t.focused) return std::nullopt;
  const Node* n = FindId(t.focused);
  if (!n || n->text_input || !TabStop(*n)) return std::nullopt;
  FocusRing r = t.ring;
  r.around = n->ring_row ? n->ring_row : n->id;
  r.inside = n->ring_row != 0;
  return r;
}
void Tree::Focus(FocusHandle h) { impl_->focused = h.id; }
void Tree::Blur() { impl_->focused = 0; }
const std::vector<std::string>& Tree::Announcements() const { return impl_->announcements; }
bool Tree::WantsAnimation() const { return impl_->keep_animating; }
std::optional<double> Tree::RebuildAfterMs() const { return impl_->rebuild_after; }

}  // namespace tandrel::ui::fw
