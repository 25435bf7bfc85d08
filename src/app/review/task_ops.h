// Task files of an open project for outside coding agents: the folder, writing comments into it and
// what is known of their tasks.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "app/review/task_history.h"
#include "app/review/task_read.h"
#include "app/review/task_write.h"
#include "app/root/project.h"
#include "app/root/topic.h"
#include "base/result.h"

namespace tandrel::app {

// The task-file watch, started with a local project (task_watch.cpp).
void startTaskWatch(Project& p);

class TaskFolder final : public Topic {
 public:
  explicit TaskFolder(Project& p) : p_(p) {}
  // The task watch starts with a local project, not the demo's.
  void startedHere() override;

  // Task files for outside coding agents (task_*.cpp): the folder's path,
  // writing comments into it (120 s), and what is known of their tasks.
  std::string TasksDir() const;
  void WriteTasks(std::vector<std::string> ids, std::function<void(TasksWritten, base::Status)> done);
  std::optional<Task> TaskFor(std::string_view comment_id) const;
  int64_t Tasks() const;
  int64_t TasksSeen() const;
  std::vector<History> HistoryFor(std::string_view comment_id) const;
  std::string NotKept(std::string_view comment_id) const;
  // Keeps the notKept words that are not "gone" in the settings, saved when changed.
  void keptChanged();
  bool TasksAgreed() const { return p_.settings.TasksAgreed; }
  void AgreeTasks();
  std::shared_ptr<taskWatch> taskState = std::make_shared<taskWatch>();
  friend struct taskWatcher;
  friend void startTaskWatch(Project& p);
  // Reopening a comment whose task is done keeps that task as history
  // (task_history.cpp): the status move on a worker (30 s), then the keeping
  // under the writing lock; the outcome reaches the task state by a post.
  void reopen(std::string_view comment_id, std::string_view name, std::string_view actor_kind,
              std::string_view actor_name);
  keptHistory keepAsHistory(std::string_view comment_id, std::string_view name);
  // The capture set-up's brief as a task file (setup_task.cpp), written
  // under the task folder's writing lock; its path.
  base::Result<std::string> WriteSetupTask();

 private:
  Project& p_;
  std::jthread taskWatcher_;  // the task watch of a local project
};

inline TaskFolder& Project::tasks() const { return static_cast<TaskFolder&>(*tasks_); }

}  // namespace tandrel::app
