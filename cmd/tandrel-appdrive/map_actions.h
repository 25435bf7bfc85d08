// The map's actions of tandrel-appdrive (map_actions.cpp).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "app/root/app.h"
#include "app/testing/loop.h"
#include "base/json.h"

namespace tandrel::appdrive {

bool IsMapAction(std::string_view name);
// One map action on the open project; a JSON answer line.
base::JsonValue MapAction(app::App& a, app::testing::Loop& loop, const std::vector<std::string>& act);

}  // namespace tandrel::appdrive
