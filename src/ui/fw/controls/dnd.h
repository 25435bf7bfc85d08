// Drag and drop inside a window: drag sources carry a typed payload (a type
// string and a value); drop targets test the payload while a drag hovers
// them and draw their own highlight; a drop reaches the target under the
// pointer once, and a payload that no target there takes does nothing.
// Files dropped from other programs reach Node::on_files (see Tree::Files).
#pragma once

#include <any>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ui/fw/ui.h"

namespace tandrel::ui::fw {

struct DragPayload {
  std::string type;
  std::any value;
};

// Makes n a drag source of payload (a press that moves kDragStart points
// starts the drag, and its release clicks nothing); true while it is the one
// being dragged.
bool DragSource(Ui& ui, Node& n, DragPayload payload);
// The same with a payload made once and shared, for a source registered
// every frame: it is copied only when a press on n arms a drag.
bool DragSource(Ui& ui, Node& n, std::shared_ptr<const DragPayload> payload);

// Makes n a drop target. accepts is asked while a drag hovers n (the innermost
// target under the pointer that accepts wins); on_drop runs once when a drag
// it accepted is released over it. True while such a drag hovers it.
bool DropTarget(Ui& ui, Node& n, std::function<bool(const DragPayload&)> accepts,
                std::function<void(const DragPayload&)> on_drop);

// The payload of the drag under way in this window, or none.
const DragPayload* Dragging(Ui& ui);

// Makes n take files dropped from other programs on it (or on an element
// inside it that does not take them itself).
void FileDropTarget(Node& n, std::function<void(const std::vector<std::string>& paths)> on_files);

}  // namespace tandrel::ui::fw
