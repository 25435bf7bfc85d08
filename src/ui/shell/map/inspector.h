// What the inspector knows of the selected screen: the step code asked for
// it, the short hold that keeps the previous screen's facts on show while the
// new code arrives, and the pure words of the facts record. The workspace's
// operations over these live in inspector.cpp; UI thread only.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/code/step_code.h"
#include "app/map/map.h"
#include "app/root/clock.h"
#include "ui/inspector/records.h"

namespace tandrel::app {
struct Snapshot;
}

namespace tandrel::ui::shell {

// For this long after a new selection the inspector keeps the previous
// screen with its complete facts instead of flashing "Loading…".
inline constexpr std::chrono::milliseconds kFactsHold{400};

// The selected screen's step code and what it was asked for.
struct stepState {
  std::string stepID;      // the step whose code was last asked for
  std::string stepStored;  // the stored frame last shown
  std::shared_ptr<const app::StepCode> step;
  std::string stepErr;
  std::string stepFrame;  // the map frame the code was loaded for
  app::WallTime stepAsked{};
  std::string detailsFor;  // the frame whose live details are shown
  bool treeOpen = false;
  inspector::TreeState tree;
  int64_t loads = 0;  // step-code loads asked, for tests
};

// The data source's name and help sentence.
struct dataWords {
  std::string name, help;
};
dataWords dataSourceWords(std::string_view source);

// What drew a frame: the device words, the readable renderer id and the raw
// renderer text.
struct drawnWords {
  std::string device, id, renderer;
};
drawnWords drawnBy(std::string_view platform, std::string_view renderer);
// "Seed 7, step ab12" from a pairing side's seed and step; empty with neither.
std::string pairingHelp(std::string_view seed, std::string_view step);
// The core's display name with " core" after it unless it ends so already.
std::string coreWords(std::string_view name);
// The step's requests other than static assets, and the assets' count.
void requestFacts(inspector::Facts& f, const app::StepCode& code);
// The captures of the same step in the frame's journey at the code's commit
// on the frame's platform, one per walk step of the same position.
std::vector<inspector::Repeat> repeatFacts(const app::Snapshot& snap, const app::StepCode& code,
                                           const app::MapFrame& frame);
// The header's title, detail and icon for the shown frame (none: "Inspector").
struct inspectorTitled {
  std::string title, detail, icon;
};
inspectorTitled titleOf(const app::Map* m, const app::MapFrame* shown);

}  // namespace tandrel::ui::shell
