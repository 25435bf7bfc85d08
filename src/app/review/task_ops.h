// Task files of an open project for outside coding agents: the folder, writing comments into it and
// what is known of their tasks.
#pragma once

#include "app/root/project.h"
#include "app/root/topic.h"

namespace tandrel::app {

class TaskFolder final : public Topic {
 public:
  explicit TaskFolder(Project& p) : p_(p) {}

 private:
  [[maybe_unused]] Project& p_;
};

inline TaskFolder& Project::tasks() const { return static_cast<TaskFolder&>(*tasks_); }

}  // namespace tandrel::app
