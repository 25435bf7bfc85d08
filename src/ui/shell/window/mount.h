// What a mount folder keeps in the workspace between frames: the states of
// its panes, one object per folder, so the window holds them without
// knowing their types.
#pragma once

namespace tandrel::ui::shell {

class workspace;

// One mount folder's pane states. The workspace owns one per folder in a
// slot, reached through the accessor the folder's own header defines, and
// destroys them before the rest of its state.
class Mount {
 public:
  virtual ~Mount() = default;
};

// Fills every slot of a new workspace, before its seams are wired. The
// window cannot know the mount folders, which stand above it: whoever makes
// the App hands it the maker (mounts/mounts.h's makeMounts).
using MountMaker = void (*)(workspace& ws);

}  // namespace tandrel::ui::shell
