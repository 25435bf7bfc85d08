// What a pane's header says: its title, subtitle and symbol by kind, and the
// shown state of a review comment.
#pragma once

#include <optional>
#include <string>

#include "app/root/project.h"
#include "ui/shell/window/tiling.h"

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
// A comment by its id: "Comment " and its number, and its shown state;
// "Comment" with the symbol "text.bubble" when it is not in the project.
struct commentTitled {
  std::string title;
  commentState state;
};
commentTitled commentTitle(const app::Project& p, std::string_view id);
// The snapshot's comment of that id; none when it has no such comment.
const store::CommentView* commentOf(const app::Snapshot& snap, std::string_view id);
// A journey pane: the indexed journey's name, and, once the pane's map holds
// it, its step count and proof words.
paneTitleWords journeyTitle(const paneSpec& s, const app::Map* paneMap, const app::Snapshot& snap);
// A screen pane: the shown frame's title and the title of its journey.
paneTitleWords screenTitle(const paneSpec& s, const app::Snapshot& snap);
// taskDone: the comment's task file, when it has one, is done.
commentState stateOf(std::string_view status, std::optional<bool> taskDone);

}  // namespace tandrel::ui::shell
