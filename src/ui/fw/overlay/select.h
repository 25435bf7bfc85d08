// The select control: a button showing the chosen option that opens a
// pop-up list of the options (a popover menu below it, the chosen one checked).
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "ui/fw/ui.h"

namespace tandrel::ui::fw {

struct SelectOption {
  std::string label;
  bool disabled = false;
  std::string reason;  // why it is disabled, shown under it
};

// *selected is the chosen index (-1 or out of range: none, the placeholder
// shows). Choosing sets it and then calls on_change.
Node& Select(Ui& ui, Key key, const std::vector<SelectOption>& options, int* selected,
             std::function<void(int)> on_change = {}, std::string placeholder = "Choose…");

}  // namespace tandrel::ui::fw
