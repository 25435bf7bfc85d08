// The drive's actions on a running or ended capture: cancelling it, waiting
// for it, its status, failure report, timeline and failed runs; and the
// project capture script's configuration and hosts.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "app/root/app.h"
#include "app/testing/loop.h"
#include "base/json.h"

namespace tandrel::appdrive {

// The action's line, or none when act names no action of these.
std::optional<base::JsonValue> captureRunAction(app::App& a, app::testing::Loop& loop,
                                                const std::vector<std::string>& act);
// The project's own capture script: its configuration, the approved hosts, and
// the recording MCP server an agent would get.
std::optional<base::JsonValue> projectCaptureAction(app::App& a, app::testing::Loop& loop,
                                                    const std::vector<std::string>& act);

}  // namespace tandrel::appdrive
