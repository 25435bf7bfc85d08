// The drive's capture question: preparing it (the whole question as JSON) and
// the choices the capture sheet makes on it, on the question the drive holds.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/root/app.h"
#include "app/capture/capture_question.h"
#include "app/testing/loop.h"
#include "base/json.h"

namespace tandrel::appdrive {

class QuestionActions {
 public:
  QuestionActions(app::App& a, app::testing::Loop& loop) : app_(a), loop_(loop) {}
  // The action's line, or none when act names no action of these.
  std::optional<base::JsonValue> Run(const std::vector<std::string>& act);

 private:
  app::App& app_;
  app::testing::Loop& loop_;
  std::shared_ptr<app::CaptureQuestion> q_;  // the question last prepared
};

// The question as the capture sheet reads it.
base::JsonValue QuestionJson(const app::CaptureQuestion& q);

}  // namespace tandrel::appdrive
