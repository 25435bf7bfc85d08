// The "runpane" gallery page: a live run with a 10,000-entry feed, a
// question and the reply box, and an ended run with its end report.
#pragma once

#include <vector>

#include "ui/fw/ui.h"
#include "ui/runpane/records.h"

namespace tandrel::ui::runpane::testing {

// A live run of n entries: sent, said, runs of tool calls, passes and notes.
Data LiveRun(int n);
// A completed run with changes, a branch, a folder and two actions.
Data EndedRun();

struct RunPageState {
  State live_state, ended_state;
  Data live = LiveRun(10000), ended = EndedRun();
  std::vector<std::string> log;  // what the fake actions heard
};
void RunPage(fw::Ui& ui, RunPageState& state);

void RegisterRunPanePages();

}  // namespace tandrel::ui::runpane::testing
