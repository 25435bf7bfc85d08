// The gallery page "window": the sidebar (5,000 journeys), the inspector of
// one step and the Tasks board (400 cards in lanes) side by side at
// 1440x900, as the main window shows them; with `empty`, every pane is an
// empty card, the floor of bench/window_frame.
#pragma once

#include "ui/fw/ui.h"
#include "ui/inspector/testing/pages.h"
#include "ui/sidebar/testing/pages.h"
#include "ui/taskpane/testing/pages.h"

namespace tandrel::ui::taskpane::testing {

struct WindowPageState {
  sidebar::testing::SidebarPage side;
  inspector::testing::InspectorPageState inspector;
  TasksPageState tasks;
  bool empty = false;
};
void WindowPage(fw::Ui& ui, WindowPageState& state);

void RegisterWindowPage();

}  // namespace tandrel::ui::taskpane::testing
