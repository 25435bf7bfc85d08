// A comment's task-file state as the workspace's task watch reports it, and
// the lookup the map's pins and rings read it through.
#pragma once

#include <functional>
#include <optional>
#include <string>

namespace tandrel::ui::shell {

// A comment's task-file state as the task watch reports it.
struct taskState {
  std::string Status;  // "open", "done" or "closed"
};

// Comment id to its task-file state, or none.
using taskLookup = std::function<std::optional<taskState>(const std::string& comment)>;

}  // namespace tandrel::ui::shell
