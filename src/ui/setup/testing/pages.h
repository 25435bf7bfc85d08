// The "setup" gallery page: the found, brief, working, failed and ready
// pages side by side with the stepper, over fixture records.
#pragma once

#include <string>
#include <vector>

#include "ui/fw/ui.h"
#include "ui/setup/records.h"

namespace tandrel::ui::setup::testing {

// A project's records on one page; the fixtures share a root and notes.
Data Fixture(int page);

struct SetupPageState {
  State states[5];
  Data data[5] = {Fixture(PageFound), Fixture(PageBrief), Fixture(PageWorking), Fixture(PageFailed),
                  Fixture(PageReady)};
  std::vector<std::string> log;  // what the fake actions heard
};
void SetupPage(fw::Ui& ui, SetupPageState& state);

void RegisterSetupPages();

}  // namespace tandrel::ui::setup::testing
