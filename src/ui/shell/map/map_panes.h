// The map folder's pane states in the workspace: the canvases' scenes, play, the elements, the
// inspector, devices, components and the merged map.
#pragma once

#include "ui/shell/window/mount.h"
#include "ui/shell/window/workspace.h"

namespace tandrel::ui::shell {

class MapPanes final : public Mount {
 public:
};

inline MapPanes& workspace::mapPanes() const { return static_cast<MapPanes&>(*mapPanes_); }

}  // namespace tandrel::ui::shell
