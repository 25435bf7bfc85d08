/*
 * Turns the caller's tree into a flat list of visible rows, shows them in a virtual list and keeps
 * the selected row number in step with input. Outline flattens the open part of the tree, applies
 * the input queued since the last build, flattens again after each step, and only then builds the
 * list. The handlers hold a shared queue and plain values, so they never touch the state or the
 * selection themselves. Input moves the selection through OutlineBuild::Select, which also scrolls
 * to the row and records the change.
 */
#include "ui/fw/controls/outline.h"

#include <algorithm>
#include <cctype>
#include <memory>
#include <optional>

#include "ui/fw/painter.h"

namespace tandrel::ui::fw {

// What input did since the last build, in order, each step holding values
// only; the next build applies them.
struct OutlineInput {
  // State, selection and source come in as arguments, so a step works on those of the build that
  // runs it, not of the build that queued it.
  std::vector<std::function<void(OutlineState&, int& selected, const OutlineSource&)>> steps;
};

void OutlineState::SetOpen(const Key& key, bool open) {
  // Only this key's own fold changes. Folding a parent keeps its descendants' keys in the set, so
  // they are open again when the parent is unfolded.
  if (open) open_.insert(key.text());
  else open_.erase(key.text());
}

// An item's identity: the caller's key, else the item's number.
Key KeyOf(const OutlineSource& source, OutlineItem item) {
  // An empty key from the caller also falls back to the number. Folds are stored by this key's
  // text, so two items with equal keys open and close together.
  Key k = source.key ? source.key(item) : Key();
  return k.empty() ? Key(item) : k;
}

// The state's friend, through which the queued steps reach its private fields. Row numbers here
// index rows_ as the last Flatten left it.
struct OutlineBuild {
  // Asks for the children of each visible item, folded ones too, because has_children depends on
  // them. The source must be a tree: an open item found again below itself would be walked without
  // end.
  static void Flatten(OutlineState& s, const OutlineSource& source) {
    s.rows_.clear();
    if (!source.children) return;
    // Depth first with an explicit stack, so a deep tree cannot overflow ours.
    struct Frame {
      std::vector<OutlineItem> items;
      size_t next = 0;
      int depth = 0, parent_row = -1;
    };
    std::vector<Frame> stack;
    stack.push_back({source.children(-1), 0, 0, -1});
    while (!stack.empty()) {
      Frame& f = stack.back();
      if (f.next >= f.items.size()) {
        stack.pop_back();
        continue;
      }
      // Copy what is needed out of the frame first: the push_back below may move the stack's
      // storage and leave f dangling.
      const OutlineItem item = f.items[f.next++];
      const int depth = f.depth, parent = f.parent_row;
      std::vector<OutlineItem> kids = source.children(item);
      OutlineRow r{item, depth, parent, !kids.empty(), false};
      r.open = r.has_children && s.IsOpen(KeyOf(source, item));
      s.rows_.push_back(r);
      // The row just added is the parent of the pushed frame's rows. With alpha open as row 0,
      // delta and echo follow as rows 1 and 2 with parent_row 0, and the next root becomes row 3.
      if (r.open) stack.push_back({std::move(kids), 0, depth + 1, static_cast<int>(s.rows_.size()) - 1});
    }
  }

  static void Select(OutlineState& s, int& selected, int row) {
    if (s.rows_.empty()) return;
    // Callers may pass one past either end: Down on the last row clamps back to it, which counts
    // as no change.
    row = std::clamp(row, 0, static_cast<int>(s.rows_.size()) - 1);
    if (row != selected) s.pending_change_ = true;
    selected = row;
    s.list.ScrollToRow(row, ScrollAlign::Nearest);
  }

  static bool Key(OutlineState& s, int& selected, const OutlineSource& source, const KeyEvent& e) {
    if (!e.down || e.mods & (kCtrl | kAlt | kSuper)) return false;
    const int n = static_cast<int>(s.rows_.size());
    if (n == 0) return false;
    // A bound row outside the list counts as none, so Down then takes row 0. Up needs its own test
    // below, since -1 - 1 would clamp to the first row instead of the last.
    const int at = selected >= 0 && selected < n ? selected : -1;
    if (e.key == "Down") Select(s, selected, at + 1);
    else if (e.key == "Up") Select(s, selected, at < 0 ? n - 1 : at - 1);
    else if (e.key == "Home") Select(s, selected, 0);
    else if (e.key == "End") Select(s, selected, n - 1);
    else if (e.key == "Right" && at >= 0) {
      // SetOpen leaves rows_ alone, so r stays valid here, but the rows are stale until the caller
      // flattens again. On an open row the first child is simply the next row, as the order is
      // depth first.
      const OutlineRow& r = s.rows_[at];
      if (r.has_children && !r.open) s.SetOpen(KeyOf(source, r.item), true);
      else if (r.open) Select(s, selected, at + 1);
    } else if (e.key == "Left" && at >= 0) {
      const OutlineRow& r = s.rows_[at];
      if (r.open) s.SetOpen(KeyOf(source, r.item), false);
      else if (r.parent_row >= 0) Select(s, selected, r.parent_row);
    } else {
      return false;
    }
    return true;
  }

  static std::string Folded(std::string_view t) {
    std::string out(t);
    // The cast matters: passing tolower a negative char is undefined, and bytes above 127 are
    // negative where char is signed.
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
  }

  // Typing the start of a label selects the first row from the selection on
  // that begins with it; one letter typed again and again steps through the
  // rows that begin with that letter.
  static void Find(OutlineState& s, int& selected, const OutlineSource& source, std::string_view text) {
    if (!source.label || s.rows_.empty() || text.empty()) return;
    if (s.now_ - s.typed_at_ > kTypeToFindPauseMs) s.typed_.clear();
    s.typed_at_ = s.now_;
    s.typed_ += Folded(text);
    // "rr" counts as one letter, so it looks for "r" from the row after the selection. "ro" starts
    // at the selected row itself, so a row that still matches the longer text keeps the selection.
    const bool one_letter = s.typed_.find_first_not_of(s.typed_[0]) == std::string::npos;
    const std::string want = one_letter ? s.typed_.substr(0, 1) : s.typed_;
    const int n = static_cast<int>(s.rows_.size());
    const int at = selected >= 0 && selected < n ? selected : -1;
    const int from = one_letter ? at + 1 : std::max(at, 0);
    // Visits each row once, wrapping past the end. With no match the selection stays, but the
    // typed text is kept and the next letter is added to it.
    for (int k = 0; k < n; ++k) {
      const int i = (from + k) % n;
      if (Folded(source.label(s.rows_[i].item)).starts_with(want)) {
        Select(s, selected, i);
        return;
      }
    }
  }
};

namespace {
void Disclosure(Ui& ui, bool open, std::function<void()> toggle) {
  Style box;
  box.width = 12;
  box.height = 12;
  box.margin = Edges(0, 2, 0, 0);
  Node& d = ui.Custom("fw-outline-disclosure", box, [open](Painter& p, const Rect& r) {
    Path tri;
    const Point c = r.Center();
    if (open) {
      // Seven wide and 4.5 high, pointing down; the folded shape below is the same triangle turned
      // to point right.
      tri.MoveTo({c.x - 3.5f, c.y - 2}).LineTo({c.x + 3.5f, c.y - 2}).LineTo({c.x, c.y + 2.5f}).Close();
    } else {
      tri.MoveTo({c.x - 2, c.y - 3.5f}).LineTo({c.x + 2.5f, c.y}).LineTo({c.x - 2, c.y + 3.5f}).Close();
    }
    p.FillPath(tri, Color{0, 0, 0, 0.55f});
  });
  d.OnClick(std::move(toggle));
  d.keep_focus_on_press = false;
  d.a11y_hidden = true;
}
}  // namespace

Node& Outline(Ui& ui, Key key, OutlineState& s, int& selected, const OutlineSource& source, const Style& style) {
  // Cleared on each call, so a change made by the steps below is reported by this build and no
  // longer by the next.
  s.changed_ = s.pending_change_;
  s.pending_change_ = false;
  s.now_ = ui.FrameTime();
  OutlineBuild::Flatten(s, source);
  if (!s.input_) s.input_ = std::make_shared<OutlineInput>();
  if (!s.input_->steps.empty()) {
    // On the rows the person saw, in the order it came.
    auto steps = std::move(s.input_->steps);
    // A moved-from vector has unspecified contents, so clear it to make sure no step runs twice.
    s.input_->steps.clear();
    // Each step needs fresh rows. If Right is queued twice on folded alpha, the first opens it,
    // and only the Flatten in between gives its row open = true, which lets the second move to
    // delta.
    for (const auto& step : steps) {
      step(s, selected, source);
      OutlineBuild::Flatten(s, source);
    }
    s.changed_ = s.changed_ || s.pending_change_;
    s.pending_change_ = false;
    ui.BuildAgain();
  }
  const int n = static_cast<int>(s.rows_.size());
  // Rows can vanish through folding or a changed source. With no rows left this gives -1, and the
  // correction is not reported as a change.
  if (selected >= n) selected = n - 1;
  const std::shared_ptr<OutlineInput> input = s.input_;

  ListSpec list;
  list.count = n;
  list.estimated_row_height = source.estimated_row_height;
  list.key = [&](int i) { return KeyOf(source, s.rows_[i].item); };
  // Looked up once, by the first row built, because the outline's own node is not at hand before
  // VirtualList runs.
  std::optional<bool> focused;
  list.row = [&](Ui& ui, int i) {
    const OutlineRow r = s.rows_[i];
    // The row's column sits in the list's row column, inside the outline.
    if (!focused) focused = ui.FocusWithin(*ui.Parent().parent->parent);
    Style line;
    line.axis = Axis::Row;
    line.align_items = Align::Center;
    line.padding = Edges(0, 0, 0, source.indent * r.depth);
    if (i == selected) {
      line.background = *focused ? source.selection : source.selection_quiet;
      line.radius = source.selection_radius;
    }
    Node& row = ui.Row("fw-outline-row", line, [&] {
      if (r.has_children) {
        // The step sets the opposite of the fold as drawn instead of flipping the current one, so
        // two clicks before the next build have the effect of one.
        Disclosure(ui, r.open, [input, k = KeyOf(source, r.item), open = r.open] {
          input->steps.push_back([k, open](OutlineState& st, int&, const OutlineSource&) { st.SetOpen(k, !open); });
        });
      } else {
        Style gap;
        // The disclosure's 12 plus its margin of 2, so leaves line up with rows that fold.
        gap.width = 14;
        ui.Box("fw-outline-leaf", gap);
      }
      if (source.row) source.row(ui, r, i == selected, *focused);
    });
    row.As(Role::ListItem);
    row.selected = i == selected;
    if (source.label) row.Label(source.label(r.item));
    row.OnClick([input, i] {
      input->steps.push_back([i](OutlineState& st, int& sel, const OutlineSource&) { OutlineBuild::Select(st, sel, i); });
    });
  };
  Node& out = VirtualList(ui, std::move(key), s.list, list, style);
  out.Focusable();
  out.As(Role::Group);
  if (!source.access_label.empty()) out.Label(source.access_label);
  // Input comes between frames, after the caller's source, state and row
  // may be gone: the handlers queue what the keys ask for, and say at once
  // whether a key is the outline's by the rows this build shows.
  const int at = selected >= 0 && selected < n ? selected : -1;
  // These tests mirror OutlineBuild::Key and must change with it: a key claimed here but refused
  // there would be swallowed without effect.
  out.OnKey([input, n, at](const KeyEvent& e) {
    if (!e.down || e.mods & (kCtrl | kAlt | kSuper) || n == 0) return false;
    const bool walk = e.key == "Down" || e.key == "Up" || e.key == "Home" || e.key == "End";
    if (!walk && !((e.key == "Right" || e.key == "Left") && at >= 0)) return false;
    input->steps.push_back(
        [e](OutlineState& st, int& sel, const OutlineSource& src) { OutlineBuild::Key(st, sel, src, e); });
    return true;
  });
  out.OnText([input](std::string_view t) {
    // The text is copied because the view may not outlive this call, while the step runs in the
    // next build.
    input->steps.push_back([text = std::string(t)](OutlineState& st, int& sel, const OutlineSource& src) {
      OutlineBuild::Find(st, sel, src, text);
    });
  });
  return out;
}

}  // namespace tandrel::ui::fw
