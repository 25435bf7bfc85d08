// The drive's live sessions: Live on a map frame, the display's frames, the
// person's input and the device's clipboard.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "app/root/app.h"
#include "app/testing/loop.h"
#include "base/json.h"

namespace tandrel::appdrive {

class LiveActions {
 public:
  LiveActions(app::App& a, app::testing::Loop& loop) : app_(a), loop_(loop) {}
  // The action's line, or none when act names no action of these.
  std::optional<base::JsonValue> Run(const std::vector<std::string>& act);

 private:
  app::App& app_;
  app::testing::Loop& loop_;
};

}  // namespace tandrel::appdrive
