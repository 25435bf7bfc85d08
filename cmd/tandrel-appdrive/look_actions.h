// The looks' actions of tandrel-appdrive (look_actions.cpp), a step's
// recorded requests and a core's map routes.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "app/root/app.h"
#include "app/testing/loop.h"
#include "base/json.h"

namespace tandrel::appdrive {

bool IsLookAction(std::string_view name);
// One look action on the open project; a JSON answer line.
base::JsonValue LookAction(app::App& a, app::testing::Loop& loop, const std::vector<std::string>& act);

}  // namespace tandrel::appdrive
