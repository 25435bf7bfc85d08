// The gallery pages "sidebar" (5,000 fixture journeys in sections, 2,000
// screens, 60 boards) and "palette" (the command palette over fixture
// entries), for the gallery program and the reference pictures.
#pragma once

#include <memory>

#include "ui/fw/ui.h"
#include "ui/palette/palette.h"
#include "ui/sidebar/state.h"

namespace tandrel::ui::sidebar::testing {

// The fixture records of the "sidebar" page; no capture times, so the
// pictures do not depend on the clock.
Data FixtureData();
std::shared_ptr<std::vector<palette::Item>> FixtureEntries();

// The page plays the shell: choosing shows the journey, boards and screens,
// and a search keeps the journeys whose titles hold the text.
struct SidebarPage {
  SidebarPage();
  State state;
  Data all = FixtureData(), data = all;
  Actions actions;
  void View(fw::Ui& ui);
};

struct PalettePage {
  palette::Palette palette;
  std::shared_ptr<std::vector<palette::Item>> entries = FixtureEntries();
  void View(fw::Ui& ui);
};

void RegisterSidebarPages();

}  // namespace tandrel::ui::sidebar::testing
