/*
 * Clips a box and moves its content by an offset held in a ScrollState. Each build of ScrollView
 * builds the children first, then takes sizes from the last layout, serves pending requests and
 * places the content by the resulting offset. A request that needs a layout still to come stays
 * pending and asks for another build. ScrollIntoView leaves such requests on the enclosing scroll
 * views, found through the chain of scopes pushed while their content is built.
 */
#include "ui/fw/controls/scroll.h"

#include "ui/fw/controls/list.h"

#include <algorithm>
#include <functional>

namespace tandrel::ui::fw {

struct ScrollAccess {
  // MaxOffset is never negative, so the bounds given to std::clamp are always in order.
  static void Clamp(ScrollState& s) {
    Point max = s.MaxOffset();
    s.offset_.x = std::clamp(s.offset_.x, 0.0f, max.x);
    s.offset_.y = std::clamp(s.offset_.y, 0.0f, max.y);
  }
  static const Node* FindId(const Node& n, uint64_t id) {
    if (n.id == id) return &n;
    for (const Node* c : n.children)
      if (const Node* hit = FindId(*c, id)) return hit;
    return nullptr;
  }
  // Serves the requests that the last layout can answer; true when one waits.
  static bool Serve(Ui& ui, ScrollState& s, const Node& content, std::optional<Rect> content_was) {
    // The order matters: a scroll to the end overrides the y of a requested offset, and a reveal
    // starts from the offset the other two leave.
    bool waiting = false;
    if (s.request_) {
      s.offset_ = *s.request_;
      if (s.laid_out_) s.request_.reset();
      else waiting = true;
    }
    if (s.to_end_) {
      s.offset_.y = s.MaxOffset().y;
      if (s.laid_out_) s.to_end_ = false;
      else waiting = true;
    }
    if (s.reveal_) {
      const Node* target = FindId(content, s.reveal_);
      std::optional<Rect> b = target ? ui.Bounds(*target) : std::nullopt;
      // The element is no longer in the content, so the request is dropped; kept waiting, it would
      // ask for a rebuild after every build.
      if (!target) {
        s.reveal_ = 0;
      } else if (!b || !content_was || !s.laid_out_) {
        waiting = true;
      } else {
        // In content coordinates, which do not move with the scroll.
        const float x = b->x - content_was->x, y = b->y - content_was->y;
        // The least move along one axis. With a view of 100 at offset 50, an element at 30 gives
        // 30, one of length 20 at 140 gives 60, and one at 60 leaves 50. A length of 120 does not
        // fit, so its start is used.
        auto fit = [](float at, float len, float view, float off) {
          if (at < off || len > view) return at;
          if (at + len > off + view) return at + len - view;
          return off;
        };
        s.offset_.y = fit(y, b->h, s.viewport_.h, s.offset_.y);
        s.offset_.x = fit(x, b->w, s.viewport_.w, s.offset_.x);
        s.reveal_ = 0;
      }
    }
    // Runs even without a request, so shrinking content pulls the offset back: with a view of 200,
    // content going from 500 to 300 turns offset 300 into 100. Before a layout the reach is zero,
    // and clamping would lose the offset.
    if (s.laid_out_) Clamp(s);
    return waiting;
  }
};

Point ScrollState::MaxOffset() const {
  return {std::max(0.0f, content_.w - viewport_.w), std::max(0.0f, content_.h - viewport_.h)};
}

bool ScrollState::ScrollBy(float dx, float dy, bool horizontal, bool vertical) {
  const Point before = offset_;
  if (horizontal) offset_.x += dx;
  if (vertical) offset_.y += dy;
  ScrollAccess::Clamp(*this);
  // False when the offset is already at its limit or the axis is off; the wheel handler passes
  // this answer on.
  return !(offset_ == before);
}

Node& ScrollView(Ui& ui, Key key, ScrollState* state, const Style& style, const Ui::Children& children,
                 ScrollAxes axes) {
  Style outer = style;
  // The padding moves to the inner box, so it scrolls with the content and is not applied twice.
  outer.padding = {};
  outer.clip = true;
  outer.axis = Axis::Column;
  outer.wrap = false;
  outer.align_items = Align::Stretch;
  outer.justify = Justify::Start;
  Style inner;
  inner.axis = style.axis;
  inner.wrap = style.wrap;
  inner.row_gap = style.row_gap;
  inner.column_gap = style.column_gap;
  inner.padding = style.padding;
  inner.align_items = style.align_items;
  inner.align_content = style.align_content;
  inner.justify = style.justify;
  if (axes.horizontal) {
    // Wider than the view: placed on its own, at its own size.
    inner.absolute = true;
    inner.top = 0;
    inner.left = 0;
  } else {
    // In the flow at its full height, moved up by the offset, so a view
    // without a height of its own is as tall as its content up to its most.
    inner.shrink = 0;
  }
  return ui.Box(std::move(key), outer, [&] {
    Node& self = ui.Parent();
    ScrollState& s = state ? *state : ui.Value<ScrollState>(self, "fw-scroll");
    const std::optional<Rect> was = ui.Bounds(self);
    // The outer scope must be read before the push. Read afterwards, it would be this scope
    // itself, and the loop in ScrollIntoView would never end.
    detail::ScrollScope scope{&s, nullptr, -1, ui.Theme<detail::ScrollScope>()};
    ui.PushTheme(&scope);
    Node& content = ui.Box("fw-scroll-content", inner, children);
    ui.PopTheme();
    const std::optional<Rect> content_was = ui.Bounds(content);
    s.laid_out_ = was && content_was;
    s.viewport_ = was ? Size{was->w, was->h} : Size{};
    s.content_ = content_was ? Size{content_was->w, content_was->h} : Size{};
    // Comes after the children, so a ScrollIntoView called while they were built can be served in
    // this same build if the element already has bounds.
    if (ScrollAccess::Serve(ui, s, content, content_was)) ui.RebuildAfter(0);
    content.style.top = -s.offset_.y;
    if (axes.horizontal) content.style.left = -s.offset_.x;
    // Holds the state by reference beyond this call, so a caller's ScrollState must not move or
    // die while the node can still get wheel events.
    self.on_wheel = [&s, axes](const WheelEvent& e) { return s.ScrollBy(e.dx, e.dy, axes.horizontal, axes.vertical); };
    if (axes.vertical) detail::ScrollBar(ui, s.viewport_.h, s.content_.h, s.offset_.y);
  });
}

void ScrollIntoView(Ui& ui, const Node& n) {
  // Works only while the content is being built, since the scopes are popped afterwards. Each view
  // keeps one element to reveal, so the last call before it is served wins.
  for (const detail::ScrollScope* scope = ui.Theme<detail::ScrollScope>(); scope; scope = scope->outer) {
    if (scope->list) scope->list->ScrollToRow(scope->row, ScrollAlign::Nearest);
    else scope->state->reveal_ = n.id;
  }
}

namespace detail {
void ScrollBar(Ui& ui, float viewport, float content, float offset) {
  if (viewport <= 0 || content <= viewport + 0.5f) return;
  // A view of 200 over content of 800 gives a thumb of 50; at offset 300 of a reach of 600 its top
  // is at 75. Over content of 8000 the thumb would be 5, so it is held at 20 to stay visible.
  const float thumb = std::max(20.0f, viewport * viewport / content);
  const float reach = std::max(1.0f, content - viewport);
  Style bar;
  bar.absolute = true;
  bar.right = 2;
  bar.width = 4;
  bar.height = thumb;
  bar.top = (viewport - thumb) * std::clamp(offset / reach, 0.0f, 1.0f);
  bar.radius = 2;
  bar.background = Color{0, 0, 0, 0.28f};
  Node& b = ui.Box("fw-scroll-bar", bar);
  b.pass_through = true;
  b.a11y_hidden = true;
}
}  // namespace detail

}  // namespace tandrel::ui::fw
