// Edits to a project's plan: its areas, bands, epics and signals, the task columns, and the work
// read from the plan.
#pragma once

#include "app/root/project.h"
#include "app/root/topic.h"

namespace tandrel::app {

class PlanEdits final : public Topic {
 public:
  explicit PlanEdits(Project& p) : p_(p) {}

 private:
  Project& p_;
};

inline PlanEdits& Project::planEdits() const { return static_cast<PlanEdits&>(*planEdits_); }

}  // namespace tandrel::app
