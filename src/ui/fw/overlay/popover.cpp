#include "ui/fw/overlay/popover.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "ui/fw/overlay/theme.h"

namespace tandrel::ui::fw {

const OverlayTheme& OverlayThemeOf(const Ui& ui) {
  static const OverlayTheme kDefault;
  const OverlayTheme* t = ui.Theme<OverlayTheme>();
  return t ? *t : kDefault;
}

const char* DismissReasonName(DismissReason r) {
  return r == DismissReason::OutsidePress ? "outside press" : "dismiss key";
}

namespace overlay_detail {
const Node& RootOf(Ui& ui) {
  const Node* n = &ui.Parent();
  while (n->parent) n = n->parent;
  return *n;
}
}  // namespace overlay_detail

namespace {

using overlay_detail::RootOf;

// What a window keeps of its popovers between frames, and which panels this
// frame built (for telling a press inside a nested popover from one outside).
struct Popovers {
  struct Memo {
    bool shown = false;       // built on a frame while open
    double leave_from = -1;   // when it started leaving
    Rect anchor;
    float scroll = 0;
    FocusHandle before;  // focused when it opened; focused again when it leaves
    Rect view;           // where its content shows, as last laid out
    uint64_t panel = 0;
    // Dismissed by an event: the next build clears the owner's flag and
    // tells on_dismiss (handlers hold the registry, never the flag).
    std::optional<DismissReason> dismissed;
  };
  std::unordered_map<uint64_t, Memo> memos;
  uint64_t frame = 0;
  std::unordered_map<uint64_t, uint64_t> anchor_of;  // panel id -> anchor id (0 for a point)
  std::unordered_map<uint64_t, const Node*> nodes;   // this frame's anchors by id
  bool focus_taken = false;  // a popover opening this frame took the focus
  const Node* modal = nullptr;  // the scrim of the last modal this frame built

  void Begin(uint64_t f) {
    if (frame == f) return;
    frame = f;
    anchor_of.clear();
    nodes.clear();
    focus_taken = false;
    modal = nullptr;
  }
  // A press on hit is inside the panel when hit lies in it or in its anchor,
  // or in another popover whose anchor lies inside it.
  bool Inside(const Node* hit, uint64_t panel, uint64_t anchor) const {
    int guard = 0;
    for (const Node* n = hit; n && guard < 10000; ++guard) {
      if (n->id == panel || (anchor && n->id == anchor)) return true;
      auto it = anchor_of.find(n->id);
      if (it != anchor_of.end()) {
        auto a = nodes.find(it->second);
        n = a == nodes.end() ? nullptr : a->second;
        continue;
      }
      n = n->parent;
    }
    return false;
  }
};

std::shared_ptr<Popovers> Registry(Ui& ui) {
  auto& reg = ui.Value<std::shared_ptr<Popovers>>(RootOf(ui), "fw-popovers");
  if (!reg) reg = std::make_shared<Popovers>();
  reg->Begin(ui.FrameNumber());
  return reg;
}

}  // namespace

bool overlay_detail::PopoverAlive(Ui& ui, const Key& key) {
  auto reg = Registry(ui);
  auto it = reg->memos.find(key.hash());
  return it != reg->memos.end() && it->second.shown;
}

bool overlay_detail::AnyPopoverBuilt(Ui& ui) { return !Registry(ui)->anchor_of.empty(); }

bool overlay_detail::UnderModal(Ui& ui, const Node& n) {
  const Node* scrim = Registry(ui)->modal;
  if (!scrim) return false;
  for (const Node* p = &n; p; p = p->parent)
    if (p == scrim) return false;
  return true;
}

bool overlay_detail::FocusInPopoverWithin(Ui& ui, const Node& n) {
  const FocusHandle f = ui.FocusedHandle();
  const Node* focused = f ? ui.Built(f.id) : nullptr;
  return focused && Registry(ui)->Inside(focused, n.id, 0);
}

void overlay_detail::ScrollIntoView(Ui& ui, const Key& key, Rect r) {
  auto reg = Registry(ui);
  auto it = reg->memos.find(key.hash());
  if (it == reg->memos.end() || it->second.view.h <= 0) return;
  Popovers::Memo& m = it->second;
  float delta = 0;
  if (r.y < m.view.y) delta = r.y - m.view.y;
  else if (r.Bottom() > m.view.Bottom()) delta = std::min(r.Bottom() - m.view.Bottom(), r.y - m.view.y);
  if (delta == 0) return;
  m.scroll = std::max(0.0f, m.scroll + delta);
  ui.RebuildAfter(0);
}

namespace {

Point PointOf(Rect r, Attach a) {
  const int i = static_cast<int>(a);
  return {r.x + r.w * static_cast<float>(i % 3) / 2, r.y + r.h * static_cast<float>(i / 3) / 2};
}
Attach MirrorX(Attach a) {
  const int i = static_cast<int>(a);
  return static_cast<Attach>(i / 3 * 3 + (2 - i % 3));
}
Attach MirrorY(Attach a) {
  const int i = static_cast<int>(a);
  return static_cast<Attach>((2 - i / 3) * 3 + i % 3);
}

// The popover's top-left for one choice of points.
Point Corner(Rect anchor, Size size, Attach ap, Attach pp, Point offset) {
  const Point a = PointOf(anchor, ap);
  const Point p = PointOf({0, 0, size.w, size.h}, pp);
  return {a.x - p.x + offset.x, a.y - p.y + offset.y};
}

// How far a span [lo, lo + len) sticks out of [min, max].
float Overflow(float lo, float len, float min, float max) {
  return std::max(0.0f, min - lo) + std::max(0.0f, lo + len - max);
}

bool HasAutoFocus(const Node& n) {
  for (const Node* c : n.children)
    if (c->auto_focus || HasAutoFocus(*c)) return true;
  return false;
}

// A dialog's default button: the enabled button in it that takes the focus
// when the dialog opens.
const Node* DefaultButton(const Node& n) {
  for (const Node* c : n.children) {
    if (c->auto_focus && c->role == Role::Button && c->on_click && !c->disabled) return c;
    if (const Node* d = DefaultButton(*c)) return d;
  }
  return nullptr;
}

Style DefaultPanel(const OverlayTheme& th) {
  Style s;
  s.background = th.panel;
  s.border_width = 0.5f;
  s.border_color = th.panel_border;
  s.radius = th.panel_radius;
  s.shadows = th.panel_shadows;
  s.padding = Edges(4);
  return s;
}

}  // namespace

Placement PlacePopover(Rect anchor, Size size, Size window, float margin, Attach ap, Attach pp, Point offset,
                       bool flip) {
  Placement out;
  const float min_x = margin, max_x = window.w - margin, min_y = margin, max_y = window.h - margin;
  const float w = std::max(0.0f, std::min(size.w, max_x - min_x));
  const float h = std::max(0.0f, std::min(size.h, max_y - min_y));
  Point at = Corner(anchor, {w, h}, ap, pp, offset);
  if (flip) {
    // The other side is taken only when it sticks out less.
    const Point fx = Corner(anchor, {w, h}, MirrorX(ap), MirrorX(pp), {-offset.x, offset.y});
    if (fx.x != at.x && Overflow(fx.x, w, min_x, max_x) < Overflow(at.x, w, min_x, max_x)) {
      at.x = fx.x;
      out.flipped_x = true;
    }
    const Point fy = Corner(anchor, {w, h}, MirrorY(ap), MirrorY(pp), {offset.x, -offset.y});
    if (fy.y != at.y && Overflow(fy.y, h, min_y, max_y) < Overflow(at.y, h, min_y, max_y)) {
      at.y = fy.y;
      out.flipped_y = true;
    }
  }
  at.x = std::clamp(at.x, min_x, std::max(min_x, max_x - w));
  at.y = std::clamp(at.y, min_y, std::max(min_y, max_y - h));
  out.rect = {at.x, at.y, w, h};
  return out;
}

bool Popover(Ui& ui, Key key, const PopoverOptions& o, const Ui::Children& content) {
  const OverlayTheme& th = OverlayThemeOf(ui);
  std::shared_ptr<Popovers> reg = Registry(ui);
  const uint64_t mid = key.hash();
  Popovers::Memo* memo = nullptr;
  if (auto it = reg->memos.find(mid); it != reg->memos.end()) memo = &it->second;
  if (memo && memo->dismissed) {
    const DismissReason r = *memo->dismissed;
    memo->dismissed.reset();
    if (o.open) *o.open = false;
    if (o.on_dismiss) o.on_dismiss(r);
    ui.BuildAgain();
  }
  bool open = o.open ? *o.open : true;

  const Node* anchor = nullptr;
  bool opening = false;
  if (open) {
    Rect arect;
    if (o.at) {
      arect = {o.at->x, o.at->y, 0, 0};
    } else {
      anchor = o.anchor ? ui.Built(o.anchor.id) : nullptr;
      if (!anchor) {
        // Nothing to attach to this frame: not shown, and the flag says so.
        if (o.open) *o.open = false;
        reg->memos.erase(mid);
        return false;
      }
      auto b = ui.Bounds(*anchor);
      if (!b) {
        ui.RebuildAfter(0);  // the anchor is placed by this frame's layout
        return false;
      }
      arect = *b;
    }
    memo = &reg->memos[mid];
    opening = !memo->shown || memo->leave_from >= 0;
    if (opening && !memo->shown) {
      memo->before = ui.FocusedHandle();
      // Opened from another popover that had the focus (the pointer moving
      // along a menu bar): the focus goes back where that one would give it.
      for (const auto& [id, other] : reg->memos)
        if (id != mid && other.panel && other.panel == memo->before.id) memo->before = other.before;
    }
    memo->shown = true;
    memo->leave_from = -1;
    memo->anchor = arect;
  } else {
    if (!memo || !memo->shown) return false;
    if (memo->leave_from < 0) memo->leave_from = ui.FrameTime();
    if (ui.ReduceMotion() || ui.FrameTime() - memo->leave_from >= th.leave_ms) {
      reg->memos.erase(mid);
      return false;
    }
  }
  const bool leaving = !open;
  const Rect arect = memo->anchor;
  // Leaving, it still hangs from its anchor: the keys it holds until it has
  // given them back are within what holds the anchor (a dialog leaves them).
  if (leaving && o.anchor) anchor = ui.Built(o.anchor.id);

  auto dismiss = [reg, mid](DismissReason r) {
    if (auto it = reg->memos.find(mid); it != reg->memos.end() && !it->second.dismissed) it->second.dismissed = r;
  };

  ui.Overlay([&] {
    const Size win = ui.WindowSize();
    const float m = th.edge_margin;
    Style ps = o.panel ? *o.panel : DefaultPanel(th);
    ps.absolute = true;
    ps.clip = true;
    ps.max_width = std::max(0.0f, win.w - 2 * m);
    ps.max_height = std::max(0.0f, win.h - 2 * m);
    // The content is laid out as the panel's style gives it (a row stays a
    // row); the box around it only keeps its height whole for scrolling.
    Style inner;
    inner.axis = ps.axis;
    inner.wrap = ps.wrap;
    inner.row_gap = ps.row_gap;
    inner.column_gap = ps.column_gap;
    inner.align_items = ps.align_items;
    inner.align_content = ps.align_content;
    inner.justify = ps.justify;
    inner.shrink = 0;
    inner.margin.top = -memo->scroll;
    ps.axis = Axis::Column;
    ps.row_gap = ps.column_gap = 0;
    ps.wrap = false;
    ps.justify = Justify::Start;
    ps.align_items = Align::Stretch;
    Node& panel = ui.Box(key, ps, [&] { ui.Box("fw-popover-content", inner, content); });
    const std::optional<Rect> last = ui.Bounds(panel);
    memo->panel = panel.id;
    const Node* from = anchor ? anchor : o.at && o.from ? ui.Built(o.from.id) : nullptr;
    reg->anchor_of[panel.id] = from ? from->id : 0;
    if (from) reg->nodes[from->id] = from;

    // Placed by last frame's size; on its first frame it is measured unseen.
    const Size size = last ? Size{last->w, last->h} : Size{0, 0};
    const Placement pl =
        PlacePopover(arect, size, win, m, o.anchor_point, o.popover_point, o.offset, o.flip);
    float t;
    if (!last) t = ui.Spring(panel, "fw-enter", 0, th.enter_ms);
    else if (leaving) t = ui.Spring(panel, "fw-enter", 0, th.leave_ms);
    else t = ui.Spring(panel, "fw-enter", 1, th.enter_ms);
    panel.style.left = pl.rect.x;
    panel.style.top = pl.rect.y + (1 - t) * th.enter_lift;
    panel.style.opacity = last ? std::clamp(t, 0.0f, 1.0f) * ps.opacity : 0;
    if (!last) ui.KeepAnimating();
    if (!last || leaving) panel.pass_through = true;

    // Larger than the window: scrolled inside its clamped panel.
    const Node* body = panel.children.empty() ? nullptr : panel.children.front();
    const std::optional<Rect> body_b = body ? ui.Bounds(*body) : std::nullopt;
    const float view_h = pl.rect.h - ps.padding.top - ps.padding.bottom - 2 * ps.border_width;
    const float max_scroll = body_b ? std::max(0.0f, body_b->h - view_h) : 0;
    if (last)
      memo->view = {last->x, last->y + ps.padding.top + ps.border_width, last->w, std::max(0.0f, view_h)};
    if (memo->scroll > max_scroll) memo->scroll = max_scroll;
    panel.on_wheel = [reg, mid, max_scroll](const WheelEvent& e) {
      auto it = reg->memos.find(mid);
      if (it == reg->memos.end() || max_scroll <= 0) return false;
      it->second.scroll = std::clamp(it->second.scroll + e.dy, 0.0f, max_scroll);
      return true;
    };

    panel.focusable = true;
    panel.keep_focus_on_press = o.keep_focus_on_press;
    panel.on_key = [dismiss, shortcut = o.on_shortcut, own = o.on_key](const KeyEvent& e) {
      if (own && own(e)) return true;
      if (!e.down) return false;
      if (e.key == "Escape" && e.mods == 0) {
        dismiss(DismissReason::DismissKey);
        return true;
      }
      if (e.key == "Enter" && e.mods == kCtrl && shortcut) {
        shortcut();
        return true;
      }
      return false;
    };
    if (o.take_focus && opening && !HasAutoFocus(panel)) {
      ui.Focus(ui.Handle(panel));
      reg->focus_taken = true;
    }
    // The overlay shortcut comes before the focused element inside, which
    // might take Ctrl+Enter for itself (a multi-line field).
    if (o.on_shortcut && !leaving && ui.FocusWithin(panel)) {
      ui.FilterKeys([shortcut = o.on_shortcut](const KeyEvent& e) {
        if (!e.down || e.key != "Enter" || e.mods != kCtrl) return false;
        if (!e.repeat) shortcut();
        return true;
      });
    }
    if (leaving && ui.FocusWithin(panel) && !reg->focus_taken) {
      // The element focused before may be built later in this frame; an
      // anchor that takes no focus leaves it to the window's home, if any.
      const Node* a = o.anchor ? ui.Built(o.anchor.id) : nullptr;
      if (memo->before) ui.Focus(memo->before);
      else if (ui.FocusHome() && !(a && a->focusable)) ui.Focus(ui.FocusHome());
      else if (o.anchor) ui.Focus(o.anchor);
    }
    if (!leaving) {
      const uint64_t panel_id = panel.id, anchor_id = anchor ? anchor->id : 0;
      ui.WatchAllPointers([reg, panel_id, anchor_id, dismiss](const PointerEvent& e, const Node* hit) {
        if (e.kind == PointerEvent::Down && !reg->Inside(hit, panel_id, anchor_id))
          dismiss(DismissReason::OutsidePress);
      });
    }
  });
  return true;
}

bool Modal(Ui& ui, Key key, const ModalOptions& o, const Ui::Children& content) {
  // A dismissal lands between frames; the build after it clears the flag.
  auto& pending = ui.Value<std::shared_ptr<std::optional<DismissReason>>>(
      RootOf(ui), "fw-modal-" + std::to_string(key.hash()));
  if (!pending) pending = std::make_shared<std::optional<DismissReason>>();
  if (*pending) {
    const DismissReason r = **pending;
    pending->reset();
    if (o.open) *o.open = false;
    if (o.on_dismiss) o.on_dismiss(r);
    ui.BuildAgain();
  }
  if (!o.open || !*o.open) return false;
  const OverlayTheme& th = OverlayThemeOf(ui);
  auto dismiss = [pending = pending](DismissReason r) {
    if (!*pending) *pending = r;
  };
  ui.Overlay([&] {
    const Size win = ui.WindowSize();
    Style ss;
    if (o.scrim) {
      ss = *o.scrim;
    } else {
      ss.background = th.scrim;
      ss.align_items = Align::Center;
      ss.justify = Justify::Center;
    }
    ss.absolute = true;
    ss.left = ss.top = 0;
    ss.width = win.w;
    ss.height = win.h;
    Style ps = o.panel ? *o.panel : DefaultPanel(th);
    auto reg = Registry(ui);
    std::unordered_set<uint64_t> outside;
    for (const auto& [panel, anchor] : reg->anchor_of) outside.insert(panel);
    Node& scrim = ui.Box(key, ss, [&] {
      Node& panel = ui.Box("fw-modal-panel", ps, content);
      panel.role = Role::Group;
      panel.label = o.label;
      // A click inside the panel stays there; only the scrim's own dismisses.
      panel.on_click = [] {};
    });
    reg->modal = &scrim;
    const bool first = !ui.Bounds(scrim);
    scrim.focusable = true;
    scrim.focus_scope = true;
    // A dialog that opens (a shortcut's sheet over an open menu) closes the
    // popovers that were open outside it, which would stand behind it
    // holding keys nobody can reach.
    if (first)
      for (auto& [mid, memo] : reg->memos)
        if (memo.shown && memo.leave_from < 0 && !memo.dismissed &&
            (outside.contains(memo.panel) || !reg->anchor_of.contains(memo.panel)))
          memo.dismissed = DismissReason::OutsidePress;
    // A popover opened from inside the panel keeps the focus it took: its
    // keys (Escape, Ctrl+A, Ctrl+C) are its own.
    const bool popover_within = overlay_detail::FocusInPopoverWithin(ui, scrim);
    if (o.dismiss_on_scrim) scrim.on_click = [dismiss] { dismiss(DismissReason::OutsidePress); };
    // Every key the content leaves ends here.
    scrim.on_key = [dismiss](const KeyEvent& e) {
      if (e.down && e.key == "Escape" && e.mods == 0) dismiss(DismissReason::DismissKey);
      return true;
    };
    scrim.on_wheel = [](const WheelEvent&) { return true; };
    if (first) {
      ui.CancelPress();
      if (!HasAutoFocus(scrim)) scrim.auto_focus = true;
    } else if (!ui.FocusWithin(scrim) && !popover_within) {
      ui.Focus(ui.Handle(scrim));
    } else if (const Node* d = ui.Focused(scrim) ? DefaultButton(scrim) : nullptr) {
      // Nothing inside holds the focus (a press on the panel's ground gave
      // it to the dialog): its default button takes it back, so Return acts
      // on it as it did when the dialog opened.
      ui.Focus(ui.Handle(*d));
    }
  });
  return true;
}

}  // namespace tandrel::ui::fw
