// The doctor's task owner: tasks left running are joined when the owner goes,
// finished ones on the next start, and a task that lets the owner go ends.
#include "toolenv/tasks.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>

#include "base/sync.h"

namespace tandrel::toolenv {
namespace {

TEST(Tasks, TheOwnerJoinsTasksStillRunning) {
  std::atomic<int> ended{0};
  base::Signal go;
  {
    Tasks tasks;
    for (int i = 0; i < 3; ++i) {
      tasks.Start([&] {
        go.Wait();
        ++ended;
      });
    }
    go.Raise();
  }
  EXPECT_EQ(ended.load(), 3);
}

TEST(Tasks, ATaskThatLetsTheLastOwnerGoEnds) {
  auto tasks = std::make_shared<Tasks>();
  base::Signal released;
  std::weak_ptr<Tasks> seen = tasks;
  // The task holds the only owner left and drops it from its own thread.
  tasks->Start([held = tasks, &released]() mutable {
    held.reset();
    released.Raise();
  });
  tasks.reset();
  released.Wait();
  EXPECT_TRUE(seen.expired());
}

}  // namespace
}  // namespace tandrel::toolenv
