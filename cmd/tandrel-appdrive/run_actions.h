// The drive's agent runs: the agents and their settings, giving comments to
// an agent and approving the question the drive holds, and following,
// answering, replying to and stopping the project's runs.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/root/app.h"
#include "app/agents/run_book.h"
#include "app/testing/loop.h"
#include "base/json.h"

namespace tandrel::appdrive {

class RunActions {
 public:
  RunActions(app::App& a, app::testing::Loop& loop) : app_(a), loop_(loop) {}
  // The action's line, or none when act names no action of these ("approve"
  // only while a give question is held).
  std::optional<base::JsonValue> Run(const std::vector<std::string>& act);

 private:
  app::App& app_;
  app::testing::Loop& loop_;
  std::shared_ptr<app::GiveQuestion> q_;  // the give question last prepared
};

}  // namespace tandrel::appdrive
