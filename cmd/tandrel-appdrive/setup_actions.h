// The drive's capture set-up and blueprints: the set-up record and its
// edits, the brief and its task file, the page's test, the set-up agent run,
// the blueprint library, the project's attachment and the effective passes.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/root/app.h"
#include "app/capture/setup.h"
#include "app/testing/loop.h"
#include "base/json.h"

namespace tandrel::appdrive {

class SetupActions {
 public:
  SetupActions(app::App& a, app::testing::Loop& loop) : app_(a), loop_(loop) {}
  // The action's line, or none when act names no action of these.
  std::optional<base::JsonValue> Run(const std::vector<std::string>& act);

 private:
  std::optional<base::JsonValue> blueprints(const std::vector<std::string>& act);
  app::App& app_;
  app::testing::Loop& loop_;
  std::shared_ptr<app::SetupQuestion> q_;  // the set-up question last prepared
};

}  // namespace tandrel::appdrive
