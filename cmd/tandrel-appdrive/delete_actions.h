// The drive's deletions and photos: deleting comments (their task files to
// the trash) and journeys, why journeys can't be deleted now, storing photos
// from files or pasted bytes, and reading a stored photo.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "app/root/app.h"
#include "app/testing/loop.h"
#include "base/json.h"

namespace tandrel::appdrive {

class DeleteActions {
 public:
  DeleteActions(app::App& a, app::testing::Loop& loop) : app_(a), loop_(loop) {}
  // The action's line, or none when act names no action of these.
  std::optional<base::JsonValue> Run(const std::vector<std::string>& act);

 private:
  app::App& app_;
  app::testing::Loop& loop_;
};

}  // namespace tandrel::appdrive
