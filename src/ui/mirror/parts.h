// The panel's parts drawn inside its body, shared between its source files.
#pragma once

#include "ui/fw/ui.h"
#include "ui/mirror/records.h"

namespace tandrel::ui::mirror {

// The device picture, its status lines and the typing row.
void device(fw::Ui& ui, Panel& p, const MirrorState& s, const Ops& ops);
// The capture question before a walk.
void question(fw::Ui& ui, Panel& p, const MirrorState& s, const Ops& ops);
// The status line and, when the state has an error, the error line.
void status(fw::Ui& ui, const MirrorState& s);

}  // namespace tandrel::ui::mirror
