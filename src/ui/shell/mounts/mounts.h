// The maker of every mount folder's pane states, for whoever makes the
// window's App (the program, the gallery, the test harness).
#pragma once

#include "ui/shell/window/mount.h"

namespace tandrel::ui::shell {

// Fills every slot of a new workspace; App::New takes it as its MountMaker.
void makeMounts(workspace& ws);

}  // namespace tandrel::ui::shell
