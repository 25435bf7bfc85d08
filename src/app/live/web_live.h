// Live sessions on captured web screens: the origin built from the web
// replay recipe the capture stored beside the step, and the recipe's checks.
#pragma once

#include <cstddef>
#include <map>
#include <string>
#include <string_view>

#include "app/live/live_origin.h"
#include "base/context.h"
#include "base/result.h"
#include "model/capture.h"

namespace tandrel::coreproc {
struct Core;
}

namespace tandrel::app {

inline constexpr size_t kMaxWebReplayPlan = 1 << 20;
inline constexpr std::string_view kWebReplayPlanKind = "web-replay-plan";

// A problem when the recipe may not be handed to the core for this run.
base::Status checkWebReplayPlan(std::string_view recipe, const model::Run& run);

// The origin of a live session on a captured web frame.
base::Result<LiveOrigin> webLiveOrigin(const base::Context& ctx, store::Store& store, const MapFrame& mf,
                                       const model::Frame& frame, const model::Run& run);

// The browser options web jobs pass through; this build adds none.
std::map<std::string, std::string> webBrowserOptions(const coreproc::Core* core,
                                                     std::map<std::string, std::string> options);

}  // namespace tandrel::app
