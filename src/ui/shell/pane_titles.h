// What a pane's header says: its title, subtitle and symbol by kind, and the
// shown state of a review comment.
#pragma once

#include <optional>
#include <string>

#include "app/project.h"
#include "ui/shell/tiling.h"

namespace tandrel::ui::shell {

struct paneTitleWords {
  std::string title, subtitle, symbol;
  bool operator==(const paneTitleWords&) const = default;
};

struct commentState {
  std::string label, symbol, help;
  int tone = 0;
  bool operator==(const commentState&) const = default;
};

paneTitleWords paneTitle(const app::Project& p, const paneSpec& s);
// taskDone: the comment's task file, when it has one, is done.
commentState stateOf(std::string_view status, std::optional<bool> taskDone);

}  // namespace tandrel::ui::shell
