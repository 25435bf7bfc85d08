/*
 * Drives a view's tree as a window would, on a clock that moves only when told. The constructor
 * builds the first frame, so queries have a layout to read at once. Input methods hand their event
 * to the tree, turn the node it returns into a Reached through Report, then call Step so that the
 * next query sees the outcome. Found and Reached hold copies, so they stay usable after later
 * frames.
 */
#include "ui/fw/testing/harness.h"

#include "base/format.h"
#include "ui/fw/dump.h"
#include "ui/fw/text.h"

namespace tandrel::ui::fw::testing {

namespace {

// The text an element shows: its own, or its text leaves' joined.
std::string TextOf(const Node& n) {
  if (n.kind == ElementKind::Text) return n.text;
  std::string out;
  for (const Node* c : n.children) {
    std::string t = TextOf(*c);
    // Empty parts add no space: "Save", "" and "as" give "Save as".
    if (t.empty()) continue;
    if (!out.empty()) out += " ";
    out += t;
  }
  return out;
}
}  // namespace

Found Describe(const Node& n) {
  Found f;
  f.key = n.key.text();
  f.role = n.role;
  // Text and tooltip as drawn, hidden characters as their marks; what is
  // read out (label, description, value) as stored.
  f.label = n.label;
  f.text = Marked(TextOf(n));
  f.tooltip = Marked(n.tooltip);
  f.description = n.description;
  f.value = n.value;
  f.enabled = !Disabled(n, &f.disabled_reason);
  f.bounds = n.bounds;
  return f;
}

Harness::Harness(Tree::View view, Size size) : tree_(std::move(view)) {
  frame_.size = size;
  frame_.time_ms = 0;
  tree_.SetClipboard(&clipboard_);
  tree_.Build(frame_);
}

void Harness::Step(int frames, double ms) {
  for (int i = 0; i < frames; ++i) {
    // The clock moves before the build: after the constructor's frame at 0, Step(3) builds at 16,
    // 32 and 48 ms.
    frame_.time_ms += ms;
    tree_.Build(frame_);
  }
}

std::optional<Found> Harness::Find(std::string_view key) const {
  const Node* n = tree_.Find(key);
  if (!n) return std::nullopt;
  return Describe(*n);
}

std::optional<Found> Harness::FindRole(Role role, std::string_view label) const {
  std::optional<Found> out;
  tree_.ForEach([&](const Node& n, int) {
    // The shown text counts only where the label is empty. ForEach visits the rest of the tree
    // after a match, so !out is what keeps the first one.
    if (!out && n.role == role && (n.label == label || (n.label.empty() && Marked(TextOf(n)) == label)))
      out = Describe(n);
  });
  return out;
}

std::optional<Found> Harness::FindText(std::string_view text) const {
  std::optional<Found> out;
  tree_.ForEach([&](const Node& n, int) {
    if (!out && n.kind == ElementKind::Text && Marked(n.text) == text) out = Describe(n);
  });
  return out;
}

Reached Harness::Report(const Node* n) const {
  Reached r;
  if (!n) return r;
  r.key = n->key.text();
  r.disabled = Disabled(*n, &r.reason);
  return r;
}

std::string Harness::CopyAll(std::string_view key_or_text) {
  auto f = Find(key_or_text);
  if (!f) f = FindText(key_or_text);
  if (!f) return "<missing>";
  // Replaces what an earlier copy left, which would otherwise pass for this one's result.
  clipboard_.text = "<none>";
  ClickAt(f->bounds.Center());
  // Key fails only when the chord does not parse; a chord that no element handled still goes on to
  // the copy.
  if (!Key("Ctrl+A") || !Key("Ctrl+C")) return "<keys refused>";
  return clipboard_.text;
}

Reached Harness::ClickAt(Point p, int clicks) {
  tree_.Pointer({PointerEvent::Move, p});
  tree_.Pointer({PointerEvent::Down, p, 1, clicks});
  const Node* n = tree_.Pointer({PointerEvent::Up, p, 1, clicks});
  // Copied out of the node before Step, since the rebuild may not keep that node; the other input
  // methods keep this order too.
  Reached r = Report(n);
  Step();
  return r;
}

base::Result<Reached> Harness::Click(std::string_view key, int clicks) {
  const Node* n = tree_.Find(key);
  if (!n) return base::Fail(base::Errorf("no element with key %q", std::string(key)));
  return ClickAt(n->bounds.Center(), clicks);
}

base::Result<Reached> Harness::Key(std::string_view chord) {
  KeyEvent e = TRY(ParseChord(chord));
  Reached r = Report(tree_.Key(e));
  // The release goes out on the same layout as the press, and only the press's element is
  // reported.
  e.down = false;
  tree_.Key(e);
  Step();
  return r;
}

Reached Harness::Type(std::string_view text) {
  Reached r = Report(tree_.Text(text));
  Step();
  return r;
}

Reached Harness::Compose(std::string_view text, int cursor) {
  Reached r = Report(tree_.Compose(text, cursor));
  Step();
  return r;
}

base::Result<Reached> Harness::Wheel(std::string_view key, float dx, float dy) {
  const Node* n = tree_.Find(key);
  if (!n) return base::Fail(base::Errorf("no element with key %q", std::string(key)));
  Reached r = Report(tree_.Wheel({n->bounds.Center(), dx, dy}));
  Step();
  return r;
}

base::Status Harness::FocusKey(std::string_view key) {
  const Node* n = tree_.Find(key);
  if (!n) return base::Fail(base::Errorf("no element with key %q", std::string(key)));
  tree_.Focus({n->id});
  Step();
  return base::Ok();
}

Reached Harness::Pointer(const PointerEvent& e) {
  Reached r = Report(tree_.Pointer(e));
  Step();
  return r;
}

base::Status Harness::Drag(std::string_view from, std::string_view to, int steps) {
  const auto a = Find(from);
  const auto b = Find(to);
  if (!a || !b) return base::Fail(base::Errorf("no element with key %q", std::string(!a ? from : to)));
  // Both centres are fixed before the press, so the path does not follow an element that moves
  // during the drag.
  const Point p = a->bounds.Center(), q = b->bounds.Center();
  PointerEvent e;
  e.kind = PointerEvent::Down;
  e.at = p;
  Pointer(e);
  e.kind = PointerEvent::Move;
  for (int i = 1; i <= steps; ++i) {
    // From x 0 to 100 in 4 steps the moves land on 25, 50, 75 and 100; the last fraction is
    // exactly 1, so the release falls on the target's centre.
    const float f = static_cast<float>(i) / static_cast<float>(steps);
    e.at = {p.x + (q.x - p.x) * f, p.y + (q.y - p.y) * f};
    Pointer(e);
  }
  e.kind = PointerEvent::Up;
  Pointer(e);
  Step();
  return base::Ok();
}

std::string Harness::Json() const { return TreeJson(tree_); }

std::string PathOf(const Node* n) {
  std::string out;
  for (; n; n = n->parent) out = "/" + n->key.text() + out;
  return out;
}

}  // namespace tandrel::ui::fw::testing
