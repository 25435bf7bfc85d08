// The chips at the head of a map pane while the demo is open: the "Demo"
// badge, and the pill of a project set aside while its capture set-up runs,
// which leads back to it. The words and tones here are pure; the capture
// mount draws them (CaptureChrome::demoChips, demo_chips.cpp).
#pragma once

#include <string>
#include <string_view>

namespace tandrel::app {
class Project;
}

namespace tandrel::ui::shell {

inline constexpr std::string_view kDemoBadge = "Demo";

// What the pill reads of the parked project.
struct keptSetup {
  std::string name{};
  std::string agent{};  // the run's agent name, else the set-up record's
  std::string step{};
  bool live = false;     // the set-up run is queued or running
  bool waiting = false;  // and waits for a reply
  bool operator==(const keptSetup&) const = default;
};
keptSetup keptOf(const app::Project& parked);

struct parkedPillWords {
  std::string words;
  int tone = 0;
  std::string tip;  // "Back to Shop"
  bool operator==(const parkedPillWords&) const = default;
};
parkedPillWords parkedPill(const keptSetup& k);

}  // namespace tandrel::ui::shell
