// The capture set-up's brief written as a task file for an outside agent, in
// the task folder and under its writing lock.
#include <filesystem>
#include <mutex>

#include "app/capture/capture_setup.h"
#include "app/capture/setup.h"
#include "app/review/task_ops.h"
#include "app/review/tasks_folder.h"
#include "app/root/app.h"
#include "app/root/guest.h"
#include "base/format.h"

namespace tandrel::app {

base::Result<std::string> TaskFolder::WriteSetupTask() {
  p_.app_->assertUI();
  if (isGuest(p_)) return base::Fail(base::Error(std::string(kLocalOnly)));
  // 1. Through the confined repository root, so a linked agents folder
  // never takes the file outside the repository.
  auto tasks = openTasks(p_.Root, true);
  if (!tasks) return base::Fail(base::Errorf("make the tasks folder: %w", tasks.error()));
  // 2.
  base::Status wrote = base::Ok();
  {
    // The task watch tidies staged files it finds; it does so only under this lock.
    std::lock_guard lock(taskState->writing);
    wrote = tasks->WriteAtomic(kSetupTaskFile, p_.captureSetup().SetupBrief(), 0600);
  }
  base::Status closed = tasks->Close();
  if (!wrote) return base::Fail(base::Errorf("write the task file: %w", wrote.error()));
  if (!closed) return base::Fail(base::Errorf("write the task file: %w", closed.error()));
  // 3.
  p_.captureSetup().CarrySetup();
  return (std::filesystem::path(p_.Root) / "agents/tasks" / std::string(kSetupTaskFile)).string();
}

}  // namespace tandrel::app
