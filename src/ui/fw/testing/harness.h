// Views under test without a window: builds a tree from a state value at a
// window size on a fake frame clock, lays it out with real pango metrics, and
// answers queries and sends input by key, role, text or point.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "ui/fw/testing/fake_clipboard.h"
#include "ui/fw/ui.h"

namespace tandrel::ui::fw::testing {

struct Found {
  std::string key;
  Role role = Role::None;
  std::string label, text, tooltip, description, value;
  bool enabled = true;
  std::string disabled_reason;
  Rect bounds;
};

// Which element's handler an input reached ("" when none did).
struct Reached {
  std::string key;
  bool disabled = false;
  std::string reason;
};

class Harness {
 public:
  explicit Harness(Tree::View view, Size size = {800, 600});
  template <class S>
  Harness(S& state, std::function<void(Ui&, S&)> view, Size size = {800, 600})
      : Harness([&state, view = std::move(view)](Ui& ui) { view(ui, state); }, size) {}

  Tree& tree() { return tree_; }
  // The window's clipboard, in memory.
  FakeClipboard& clipboard() { return clipboard_; }
  FrameInfo& frame() { return frame_; }
  // Advances the fake clock by ms per frame and builds that many frames.
  void Step(int frames = 1, double ms = 16);

  std::optional<Found> Find(std::string_view key) const;
  std::optional<Found> FindRole(Role role, std::string_view label) const;
  std::optional<Found> FindText(std::string_view text) const;

  // Each input is sent on the last layout and followed by one frame.
  base::Result<Reached> Click(std::string_view key, int clicks = 1);
  Reached ClickAt(Point p, int clicks = 1);
  base::Result<Reached> Key(std::string_view chord);
  Reached Type(std::string_view text);
  Reached Compose(std::string_view text, int cursor);
  base::Result<Reached> Wheel(std::string_view key, float dx, float dy);
  base::Status FocusKey(std::string_view key);
  // One pointer event as it comes (a press, a move, a release), then one frame.
  Reached Pointer(const PointerEvent& e);
  // A press on the element from, moves to the centre of to in steps, and a
  // release there, each followed by one frame; then one more frame.
  base::Status Drag(std::string_view from, std::string_view to, int steps = 4);
  // What a click on the element (by key, else by its text), Ctrl+A and
  // Ctrl+C leave on the clipboard: a selectable text's whole text, "<none>"
  // when nothing was copied, "<missing>" when no element is found.
  std::string CopyAll(std::string_view key_or_text);

  // The tree as JSON: key, kind, role, label, text, bounds and children.
  std::string Json() const;

 private:
  Reached Report(const Node* n) const;
  Tree tree_;
  FrameInfo frame_;
  FakeClipboard clipboard_;
};

Found Describe(const Node& n);

// The keys from the root down to n, as "/a/b/c" ("" for none): two trees'
// hit tests compare by it.
std::string PathOf(const Node* n);

}  // namespace tandrel::ui::fw::testing
