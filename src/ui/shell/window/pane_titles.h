// What a pane's header says (its title, subtitle and symbol), and the shown
// state of a review comment.
#pragma once

#include <optional>
#include <string>
#include <string_view>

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

// The window's own map pane's title; the kinds the mounts registered give
// their own (pane_types.h), and any other pane reads "Pane".
paneTitleWords paneTitle(const paneSpec& s);
// A comment by its id: "Comment " and its number, and its shown state;
// "Comment" with the symbol "text.bubble" when it is not in the project.
struct commentTitled {
  std::string title;
  commentState state;
};
commentTitled commentTitle(const app::Project& p, std::string_view id);
// The snapshot's comment of that id; none when it has no such comment.
const store::CommentView* commentOf(const app::Snapshot& snap, std::string_view id);
// taskDone: the comment's task file, when it has one, is done.
commentState stateOf(std::string_view status, std::optional<bool> taskDone);

}  // namespace tandrel::ui::shell
