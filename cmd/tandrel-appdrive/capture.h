// The drive's actions before a capture: the helper, a core's secret question,
// capture settings and commits, walk folders, crawl results and kept flows,
// and the tool doctor.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "app/root/app.h"
#include "app/testing/loop.h"
#include "base/json.h"

namespace tandrel::appdrive {

// The action's line, or none when act names no action of these.
std::optional<base::JsonValue> captureAction(app::App& a, app::testing::Loop& loop,
                                             const std::vector<std::string>& act);

}  // namespace tandrel::appdrive
