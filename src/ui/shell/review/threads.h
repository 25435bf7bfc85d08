// The map frame a comment sits on.
#pragma once

#include <string>
#include <string_view>

#include "app/root/project.h"

namespace tandrel::ui::shell {

// At most this many last-move reads run at once.
inline constexpr int kMoveReads = 4;

// The map frame id of a comment: its pin's frame, else the first map frame
// of its stored frame; empty when neither is on the map.
std::string commentFrame(const std::string& id, const app::Snapshot& snap);

}  // namespace tandrel::ui::shell
