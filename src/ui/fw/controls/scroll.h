// Scroll views: a clipped box whose content moves under the wheel, with its
// scroll state tracked in a record (the caller's, or the view's own), and
// scroll-into-view for any element inside it.
#pragma once

#include <cstdint>
#include <optional>

#include "ui/fw/ui.h"

namespace tandrel::ui::fw {

struct ScrollAxes {
  bool vertical = true, horizontal = false;
};

class ScrollState {
 public:
  // As of the last layout (zero before the first).
  Point Offset() const { return offset_; }
  Size Viewport() const { return viewport_; }
  Size Content() const { return content_; }
  Point MaxOffset() const;
  bool LaidOut() const { return laid_out_; }
  bool AtEnd() const { return offset_.y >= MaxOffset().y - 0.5f; }

  // Requests, served by the next build (clamped to the content).
  void ScrollTo(Point offset) { request_ = offset; }
  void ScrollToTop() { request_ = Point{offset_.x, 0}; }
  void ScrollToEnd() { to_end_ = true; }
  // The wheel's way in: moves now within the last layout's reach; true when it moved.
  bool ScrollBy(float dx, float dy, bool horizontal, bool vertical);

 private:
  friend struct ScrollAccess;
  friend void ScrollIntoView(Ui& ui, const Node& n);
  friend Node& ScrollView(Ui& ui, Key key, ScrollState* state, const Style& style, const Ui::Children& children,
                          ScrollAxes axes);
  Point offset_;
  Size viewport_, content_;
  bool laid_out_ = false, to_end_ = false;
  std::optional<Point> request_;
  uint64_t reveal_ = 0;  // the element to bring into view
};

// A scroll view keyed key, laid out by style (its padding goes to the content,
// which scrolls with it); children are built into the content. With no state
// the view keeps its own under "fw-scroll". The state must outlive the frame.
Node& ScrollView(Ui& ui, Key key, ScrollState* state, const Style& style, const Ui::Children& children,
                 ScrollAxes axes = {});

// Asks the scroll views around n to bring n into view (the least scroll
// that shows it whole, or its top when it is taller than the view); inside
// a virtual list's row, the list brings that row into view, and the views
// around the list bring n into theirs.
void ScrollIntoView(Ui& ui, const Node& n);

class ListState;

namespace detail {
// The scrolling container whose content is being built, innermost first on
// the build context's typed stack: a scroll view, or a list's row.
struct ScrollScope {
  ScrollState* state = nullptr;
  ListState* list = nullptr;
  int row = -1;
  const ScrollScope* outer = nullptr;  // the one around this, if any
};
// The thin bar over a scrolled view's right edge (nothing when all fits).
void ScrollBar(Ui& ui, float viewport, float content, float offset);
}  // namespace detail

}  // namespace tandrel::ui::fw
