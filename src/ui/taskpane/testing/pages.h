// The gallery pages "thread" (a comment with replies, links in every state
// and a task result) and "tasks" (400 cards in five columns with epics), for
// the gallery program and the reference pictures.
#pragma once

#include "ui/comments/panel.h"
#include "ui/fw/ui.h"
#include "ui/taskpane/board.h"

namespace tandrel::ui::taskpane::testing {

// A comment with three replies, six links (one of each state and one
// unchecked) and a finished task with its result.
comments::Item ThreadItem();
// 400 cards over five columns, in three epics and none.
Data TasksData();

// Every footer action present, doing nothing.
comments::Actions QuietActions();

struct ThreadPageState {
  comments::Panel panel{QuietActions()};
  bool ready = false;
};
void ThreadPage(fw::Ui& ui, ThreadPageState& state);

struct TasksPageState {
  State state;
  Data data = TasksData();
  Actions actions;
  int moves = 0;
};
void TasksPage(fw::Ui& ui, TasksPageState& state);

void RegisterTaskPages();

}  // namespace tandrel::ui::taskpane::testing
