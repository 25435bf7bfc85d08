// The one table of which kind of actor ("person", "app", "agent") may move a
// review comment directly from one status to another, and the statuses a wish
// to move a comment passes through. The store checks every move again with its
// own looser rules; callers ask Steps first, then make each step as one move
// that names the status it is made from.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace tandrel::agents {

using Actor = std::string;  // "person", "app" or "agent"

// The statuses to move to, in order, the last one the target; or the refusal
// ("agents: only [person app] may take ...") or the cannot-go error.
base::Result<std::vector<std::string>> Steps(std::string_view from, std::string_view to,
                                             std::string_view actor);

// "agents: only %v may take a comment from %s to %s, not %s".
base::Error refusal(std::string_view from, std::string_view to, std::string_view actor,
                    const std::vector<std::string_view>& allowed);

}  // namespace tandrel::agents
