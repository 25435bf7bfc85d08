// The content of a comment pin's popover.
#pragma once

#include <chrono>

#include "model/collab.h"
#include "ui/canvas/types.h"

namespace tandrel::ui::shell {

canvas::PinBox pinBoxOf(std::chrono::system_clock::time_point now, const model::Comment& c);

}  // namespace tandrel::ui::shell
