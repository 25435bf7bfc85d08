// The code views' actions of tandrel-appdrive (code_actions.cpp).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "app/root/app.h"
#include "app/testing/loop.h"
#include "base/json.h"

namespace tandrel::appdrive {

bool IsCodeAction(std::string_view name);
// One code views' action on the open project; a JSON answer line.
base::JsonValue CodeAction(app::App& a, app::testing::Loop& loop, const std::vector<std::string>& act);

}  // namespace tandrel::appdrive
