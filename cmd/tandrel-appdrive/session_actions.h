// The shared-session actions of tandrel-appdrive (session_actions.cpp).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "app/root/app.h"
#include "app/testing/loop.h"
#include "base/json.h"

namespace tandrel::appdrive {

bool IsSessionAction(std::string_view name);
// One shared-session action; a JSON answer line.
base::JsonValue SessionAction(app::App& a, app::testing::Loop& loop, const std::vector<std::string>& act);

}  // namespace tandrel::appdrive
