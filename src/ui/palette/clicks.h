// A click handler that is told the modifier keys held at the release, for
// rows where Shift, Ctrl or Alt change what a click does.
#pragma once

#include <functional>

#include "ui/fw/ui.h"

namespace tandrel::ui::palette {

// Sets the element's click handler; an earlier pointer watcher is kept.
fw::Node& OnClickMods(fw::Node& n, std::function<void(int mods)> f);

}  // namespace tandrel::ui::palette
