// How a tool check reads everywhere it is shown: its display name and the
// status mark beside its row.
#pragma once

#include <string>
#include <string_view>

#include "ui/fw/ui.h"

namespace tandrel::ui::sheets {

// The shown name of a tool or check id; an id not in the table comes back as given.
std::string ToolName(std::string_view id);
// The 12-pt status symbol of a row ("fail" red, "warn" amber, else green).
fw::Node& ToolMark(fw::Ui& ui, std::string_view status);

}  // namespace tandrel::ui::sheets
