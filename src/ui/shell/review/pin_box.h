// The content of a comment pin's popover.
#pragma once

#include <chrono>
#include <vector>

#include "model/collab.h"
#include "ui/canvas/types.h"

namespace tandrel::ui::shell {

// waiting: the replies written here that the shared session has not taken
// yet; they follow the thread as its panel shows them.
canvas::PinBox pinBoxOf(std::chrono::system_clock::time_point now, const model::Comment& c,
                        const std::vector<model::ThreadEntry>& waiting = {});

}  // namespace tandrel::ui::shell
