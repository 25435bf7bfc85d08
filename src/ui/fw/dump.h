// The element tree as JSON (key, kind, role, label, text, tooltip, enabled
// with the reason, bounds, children; on the root, the last announcements,
// the focused element and what the focus ring goes around),
// for the harness and the window driver.
#pragma once

#include <string>

#include "ui/fw/ui.h"

namespace tandrel::ui::fw {

const char* RoleName(Role r);
// Whether n or an element around it is disabled; reason gets the nearest one's.
bool Disabled(const Node& n, std::string* reason);
std::string TreeJson(const Tree& tree);

}  // namespace tandrel::ui::fw
