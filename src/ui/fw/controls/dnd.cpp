#include "ui/fw/controls/dnd.h"

#include <cmath>
#include <memory>
#include <utility>

namespace tandrel::ui::fw {
namespace {

// One window's drag, kept in its root's storage. The sources and targets are
// those of the last build: their nodes stay valid until the next build, which
// is when input arrives, so the watcher reads them at the event.
struct Session {
  struct Source {
    const Node* node;
    DragPayload payload;
    std::shared_ptr<const DragPayload> shared;  // when set, the payload
  };
  struct Target {
    const Node* node;
    std::function<bool(const DragPayload&)> accepts;
    std::function<void(const DragPayload&)> on_drop;
  };
  uint64_t frame = 0;
  std::vector<Source> sources;
  std::vector<Target> targets;
  // The press that may become a drag, and the drag.
  bool armed = false, active = false;
  Point press_at;
  uint64_t source = 0, hover = 0;
  DragPayload payload;
  // A drag ended since the last build: what a view drew from the hover (a
  // landing mark placed before the target that clears it is built) goes in
  // one more build of that frame, not at the next input.
  bool ended = false;

  void Reset() {
    armed = active = false;
    source = hover = 0;
    payload = {};
  }
};

const Node* HitTest(const Node& n, Point p) {
  if (n.pass_through) return nullptr;
  const bool inside = n.bounds.Contains(p);
  if (n.style.clip && !inside) return nullptr;
  for (auto it = n.children.rbegin(); it != n.children.rend(); ++it)
    if (const Node* hit = HitTest(**it, p)) return hit;
  return inside ? &n : nullptr;
}

const Node* RootOf(const Node* n) {
  while (n->parent) n = n->parent;
  return n;
}

// The innermost target around the element under p that takes the payload.
const Session::Target* TargetAt(const Session& s, const Node& root, Point p) {
  for (const Node* at = HitTest(root, p); at; at = at->parent)
    for (const Session::Target& t : s.targets)
      if (t.node == at && t.accepts && t.accepts(s.payload)) return &t;
  return nullptr;
}

void Watch(Session& s, const Node& root, const PointerEvent& e) {
  switch (e.kind) {
    case PointerEvent::Down: {
      s.Reset();
      if (e.button != 1) return;
      for (const Node* at = HitTest(root, e.at); at && !s.armed; at = at->parent) {
        for (const Session::Source& src : s.sources) {
          if (src.node != at) continue;
          s.armed = true;
          s.press_at = e.at;
          s.source = at->id;
          s.payload = src.shared ? *src.shared : src.payload;
          break;
        }
      }
      return;
    }
    case PointerEvent::Move: {
      if (!s.armed) return;
      if (!s.active && std::hypot(e.at.x - s.press_at.x, e.at.y - s.press_at.y) >= kDragStart) s.active = true;
      if (!s.active) return;
      const Session::Target* t = TargetAt(s, root, e.at);
      s.hover = t ? t->node->id : 0;
      return;
    }
    case PointerEvent::Up: {
      if (s.active) {
        s.ended = true;
        const Session::Target* t = TargetAt(s, root, e.at);
        auto on_drop = t ? t->on_drop : nullptr;
        DragPayload payload = std::move(s.payload);
        s.Reset();
        if (on_drop) on_drop(payload);
        return;
      }
      s.Reset();
      return;
    }
    case PointerEvent::Cancel:
      s.ended = s.ended || s.active;
      s.Reset();
      return;
  }
}

// The window's session, with this build's lists started and the watcher set.
Session& SessionOf(Ui& ui) {
  Node& root = const_cast<Node&>(*RootOf(&ui.Parent()));
  auto& kept = ui.Value<std::shared_ptr<Session>>(root, "fw-drag");
  if (!kept) kept = std::make_shared<Session>();
  Session& s = *kept;
  if (s.frame != ui.FrameNumber()) {
    s.frame = ui.FrameNumber();
    s.sources.clear();
    s.targets.clear();
    // A release the watcher never saw (outside the window, where nothing is
    // under the pointer) still ended the press: the drag ends with it.
    if (s.armed) {
      Node probe;
      probe.id = s.source;
      if (!ui.Events(probe).pressed) {
        s.ended = s.ended || s.active;
        s.Reset();
      }
    }
    if (std::exchange(s.ended, false)) ui.BuildAgain();
    std::function<void(const PointerEvent&)> before = std::move(root.watch_pointer);
    root.watch_pointer = [&s, &root, before = std::move(before)](const PointerEvent& e) {
      if (before) before(e);
      Watch(s, root, e);
    };
  }
  return s;
}

}  // namespace

bool DragSource(Ui& ui, Node& n, DragPayload payload) {
  ui.BuildEveryFrame();  // registered with this frame's session only
  Session& s = SessionOf(ui);
  n.drag_source = true;
  s.sources.push_back({&n, std::move(payload), nullptr});
  return s.active && s.source == n.id;
}

bool DragSource(Ui& ui, Node& n, std::shared_ptr<const DragPayload> payload) {
  if (!payload) return false;
  ui.BuildEveryFrame();
  Session& s = SessionOf(ui);
  n.drag_source = true;
  s.sources.push_back({&n, {}, std::move(payload)});
  return s.active && s.source == n.id;
}

bool DropTarget(Ui& ui, Node& n, std::function<bool(const DragPayload&)> accepts,
                std::function<void(const DragPayload&)> on_drop) {
  ui.BuildEveryFrame();
  Session& s = SessionOf(ui);
  s.targets.push_back({&n, std::move(accepts), std::move(on_drop)});
  return s.active && s.hover == n.id;
}

const DragPayload* Dragging(Ui& ui) {
  Session& s = SessionOf(ui);
  return s.active ? &s.payload : nullptr;
}

void FileDropTarget(Node& n, std::function<void(const std::vector<std::string>&)> on_files) {
  n.on_files = std::move(on_files);
}

}  // namespace tandrel::ui::fw
