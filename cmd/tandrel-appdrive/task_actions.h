// The task-file actions of tandrel-appdrive (task_actions.cpp): writing
// comments as task files, the published task state, a poke of the watch and
// the person's agreement to task files in the repository.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "app/root/app.h"
#include "app/testing/loop.h"
#include "base/json.h"

namespace tandrel::appdrive {

bool IsTaskAction(std::string_view name);
base::JsonValue TaskAction(app::App& a, app::testing::Loop& loop, const std::vector<std::string>& act);

}  // namespace tandrel::appdrive
