// Capture set-up on an open project: its record and brief, blueprints, and the test of what an
// agent wrote.
#pragma once

#include "app/root/project.h"
#include "app/root/topic.h"

namespace tandrel::app {

class CaptureSetup final : public Topic {
 public:
  explicit CaptureSetup(Project& p) : p_(p) {}

 private:
  [[maybe_unused]] Project& p_;
};

inline CaptureSetup& Project::captureSetup() const { return static_cast<CaptureSetup&>(*captureSetup_); }

}  // namespace tandrel::app
