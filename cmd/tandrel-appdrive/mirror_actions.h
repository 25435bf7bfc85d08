// The drive's walks by hand: the question, the start and stop of a mirror
// run, its state, and presses, typing and Back on its newest frame.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "app/root/app.h"
#include "app/testing/loop.h"
#include "base/json.h"

namespace tandrel::appdrive {

class MirrorActions {
 public:
  MirrorActions(app::App& a, app::testing::Loop& loop) : app_(a), loop_(loop) {}
  // The action's line, or none when act names no action of these.
  std::optional<base::JsonValue> Run(const std::vector<std::string>& act);

 private:
  app::App& app_;
  app::testing::Loop& loop_;
};

}  // namespace tandrel::appdrive
