// Agent runs on an open project: the run book, giving cards and epics, blueprint, capture-agent and
// set-up runs.
#pragma once

#include "app/root/project.h"
#include "app/root/topic.h"

namespace tandrel::app {

class AgentRuns final : public Topic {
 public:
  explicit AgentRuns(Project& p) : p_(p) {}

 private:
  [[maybe_unused]] Project& p_;
};

inline AgentRuns& Project::agents() const { return static_cast<AgentRuns&>(*agents_); }

}  // namespace tandrel::app
