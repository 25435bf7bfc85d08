// The agent run pane: one coding-agent run drawn for one frame on the UI
// thread from the shell's Data, changing only the pane's State and
// reporting the person's decisions through Actions within the frame.
#pragma once

#include "ui/fw/ui.h"
#include "ui/runpane/records.h"

namespace tandrel::ui::runpane {

void View(fw::Ui& ui, State& state, const Data& data, const Actions& actions);

}  // namespace tandrel::ui::runpane
