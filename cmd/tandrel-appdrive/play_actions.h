// The drive's play mode: the ways out of a stored frame with their places in
// their scenes, and a played frame as a map frame with the pins drawn on it.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "app/root/app.h"
#include "app/testing/loop.h"
#include "base/json.h"

namespace tandrel::appdrive {

class PlayActions {
 public:
  PlayActions(app::App& a, app::testing::Loop& loop) : app_(a), loop_(loop) {}
  // The action's line, or none when act names no action of these.
  std::optional<base::JsonValue> Run(const std::vector<std::string>& act);

 private:
  app::App& app_;
  app::testing::Loop& loop_;
};

}  // namespace tandrel::appdrive
