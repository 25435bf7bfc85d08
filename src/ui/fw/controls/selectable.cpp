/*
 * Keeps a selection for a text leaf, copies it on request and paints it under the text. Each build
 * calls Selectable, which fetches the state kept for the node, lets Take compare the text, carries
 * on a running drag and installs the handlers anew. Between builds the handlers work on that same
 * state: Pointer starts a selection, Key selects all or copies, and Paint fills the boxes of the
 * range. Pointer hits and painting share one cached layout.
 */
#include "ui/fw/controls/selectable.h"

#include <algorithm>
#include <cctype>
#include <memory>

#include "ui/fw/clipboard.h"
#include "ui/fw/controls/look.h"
#include "ui/fw/controls/text_boxes.h"
#include "ui/fw/controls/text_buffer.h"
#include "ui/fw/painter.h"
#include "ui/fw/text.h"

namespace tandrel::ui::fw {

namespace {

struct SelectableState {
  // The whole text, though only what shows is laid out; only its
  // selection ever changes.
  TextBuffer buffer;
  std::string text;
  // Null when the element has no text beyond what it shows; text then fills the buffer.
  std::shared_ptr<const std::string> whole;
  TextStyle style;
  std::vector<Span> spans;
  // Laid out as the element paints it, made on the first press or selection.
  std::unique_ptr<TextLayout> layout;
  float layout_w = -2;
  Clipboard* clipboard = nullptr;
  bool was_focused = false;
  // Set by a single click only, so moving after a double or triple click leaves the word or
  // paragraph as selected.
  bool pressing = false;
  Point drag_at;  // where a selecting drag is now

  void Take(const Node& n) {
    // Contents are compared when the pointers differ: an equal string in a new object must not
    // cost the selection.
    const bool same_whole = whole == n.whole_text || (whole && n.whole_text && *whole == *n.whole_text);
    if (n.text == text && same_whole && n.text_style == style && n.spans == spans) return;
    text = n.text;
    whole = n.whole_text;
    style = n.text_style;
    spans = n.spans;
    buffer.Reset(CleanUtf8(whole ? *whole : text, true));
    // Reset only clamps the old anchor and caret, which would leave some arbitrary stretch of the
    // new text selected.
    buffer.Select(0, 0);
    layout.reset();
  }

  static Point Origin(const Rect& bounds, const Style& s) {
    return {bounds.x + s.padding.left + s.border_width, bounds.y + s.padding.top + s.border_width};
  }
  // The layout at the width the element paints its text at.
  const TextLayout& LayoutOf(const Rect& bounds, const Style& s) {
    const float w = bounds.w - s.padding.left - s.padding.right - 2 * s.border_width + 1.0f / 512;
    // Only the width is compared here, as Take drops the layout when the text, style or spans
    // change.
    if (!layout || w != layout_w) {
      layout = TextSystem::ForThread().Layout(text, style, w, spans);
      layout_w = w;
    }
    return *layout;
  }
  int IndexAt(const Rect& bounds, const Style& s, Point at) {
    const Point o = Origin(bounds, s);
    // The layout holds what shows and the buffer the whole text, so the index is held to the
    // buffer's range.
    return std::clamp(LayoutOf(bounds, s).IndexAt({at.x - o.x, at.y - o.y}), 0, buffer.size());
  }

  void Pointer(const Node& n, const PointerEvent& e) {
    if (e.kind != PointerEvent::Down) {
      if (e.kind != PointerEvent::Move) pressing = false;
      return;
    }
    if (e.button != 1) return;
    const int i = IndexAt(n.bounds, n.style, e.at);
    if (e.clicks == 2) {
      const TextRange w = buffer.WordAt(i);
      buffer.Select(w.start, w.end);
    } else if (e.clicks >= 3) {
      const TextRange p = buffer.ParagraphAt(i);
      buffer.Select(p.start, p.end);
    } else {
      buffer.MoveTo(i, e.mods & kShift);
    }
    pressing = e.clicks == 1;
    drag_at = e.at;
  }

  bool Key(const KeyEvent& e) {
    // Ctrl must be the only modifier, so Ctrl+Shift+C is refused; false leaves the key to others.
    if (!e.down || (e.mods & ~kCtrl) != 0 || !(e.mods & kCtrl) || e.key.size() != 1) return false;
    switch (std::tolower(static_cast<unsigned char>(e.key[0]))) {
      case 'a': buffer.Select(0, buffer.size()); return true;
      case 'c':
        // Nothing selected: the window's own copy, if it has one.
        if (buffer.Selection().empty()) return false;
        // What is copied is what was seen: hidden characters as their marks.
        if (clipboard) clipboard->SetText(Marked(buffer.SelectedText()));
        return true;
      default: return false;
    }
  }

  void Paint(Painter& p, const Node& n, Color fill) {
    const TextRange sel = buffer.Selection();
    // Returning before LayoutOf spares text without a selection the cost of a layout.
    if (sel.empty()) return;
    const Point o = Origin(n.bounds, n.style);
    for (const LineBox& b : RangeBoxes(LayoutOf(n.bounds, n.style), sel.start, sel.end))
      p.FillRect({o.x + b.r.x, o.y + b.r.y, b.r.w, b.r.h}, fill);
  }
};

}  // namespace

Node& Selectable(Ui& ui, Node& n) {
  const ControlLook& look = LookOf(ui);
  return Selectable(ui, n, look.selection, look.selection_inactive);
}

Node& Selectable(Ui& ui, Node& n, Color selection, Color inactive) {
  auto& slot = ui.Value<std::shared_ptr<SelectableState>>(n, "fw-selectable");
  if (!slot) slot = std::make_shared<SelectableState>();
  // The handlers hold copies of this pointer, so the state lives as long as they do.
  std::shared_ptr<SelectableState> st = slot;
  SelectableState& s = *st;
  // Comes before the drag below, which needs indices into the current text.
  s.Take(n);
  s.clipboard = ui.SystemClipboard();

  const bool focused = ui.Focused(n);
  if (s.was_focused && !focused) {
    s.buffer.Select(0, 0);
    s.pressing = false;
  }
  s.was_focused = focused;
  // A drag from a press selects on, also beyond the element.
  const Interaction ev = ui.Events(n);
  // The moves since the last build are added to the press point: a press at x 40 and moves of 5
  // and 7 give 52. MoveTo then extends from the fixed anchor.
  if (s.pressing && ev.dragging && (ev.drag_delta.x != 0 || ev.drag_delta.y != 0)) {
    if (auto b = ui.Bounds(n)) {
      s.drag_at.x += ev.drag_delta.x;
      s.drag_at.y += ev.drag_delta.y;
      s.buffer.MoveTo(s.IndexAt(*b, n.style, s.drag_at), true);
    }
  }
  if (!ev.pressed) s.pressing = false;

  n.focusable = true;
  n.cursor = Cursor::Text;
  n.watch_pointer = [st, node = &n](const PointerEvent& e) { st->Pointer(*node, e); };
  n.on_key = [st](const KeyEvent& e) { return st->Key(e); };
  // The colour is captured at build time, so a change of the window's activity shows from the next
  // build on.
  const Color fill = ui.Active() ? selection : inactive;
  n.paint_under = [st, node = &n, fill](Painter& p, const Rect&) { st->Paint(p, *node, fill); };
  return n;
}

}  // namespace tandrel::ui::fw
