// The comment, board, plan and column actions of tandrel-appdrive
// (comment_actions.cpp): each asks the open project, waits for its callback
// and prints the error and the result.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "app/root/app.h"
#include "app/testing/loop.h"
#include "base/json.h"

namespace tandrel::appdrive {

bool IsCommentAction(std::string_view name);
base::JsonValue CommentAction(app::App& a, app::testing::Loop& loop, const std::vector<std::string>& act);

}  // namespace tandrel::appdrive
