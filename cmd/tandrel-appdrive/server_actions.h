// The server-call actions of tandrel-appdrive (server_actions.cpp).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "app/root/app.h"
#include "app/testing/loop.h"
#include "base/json.h"

namespace tandrel::appdrive {

bool IsServerCallAction(std::string_view name);
// One server-call action on the open project; a JSON answer line.
base::JsonValue ServerCallAction(app::App& a, app::testing::Loop& loop, const std::vector<std::string>& act);

}  // namespace tandrel::appdrive
