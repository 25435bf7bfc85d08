// The drive's blueprint and capture-agent runs: applying the attached
// blueprint, the heal and explore questions, and approving the one held.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/root/app.h"
#include "app/agents/capture_agents.h"
#include "app/testing/loop.h"
#include "base/json.h"

namespace tandrel::appdrive {

class CaptureAgentActions {
 public:
  CaptureAgentActions(app::App& a, app::testing::Loop& loop) : app_(a), loop_(loop) {}
  // The action's line, or none when act names no action of these.
  std::optional<base::JsonValue> Run(const std::vector<std::string>& act);

 private:
  app::App& app_;
  app::testing::Loop& loop_;
  std::shared_ptr<app::CaptureAgentQuestion> q_;  // the capture-agent question last prepared
};

}  // namespace tandrel::appdrive
