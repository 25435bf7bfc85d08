// The plan of an open project: its input, areas, epics, signals, task columns and planned work.
#pragma once

#include "app/root/project.h"
#include "app/root/topic.h"

namespace tandrel::app {

class PlanEdits final : public Topic {
 public:
  explicit PlanEdits(Project& p) : p_(p) {}

 private:
  [[maybe_unused]] Project& p_;
};

inline PlanEdits& Project::planEdits() const { return static_cast<PlanEdits&>(*planEdits_); }

}  // namespace tandrel::app
