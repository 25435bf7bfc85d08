// The window's side of capture set-up: the page in place of the map, the
// steps in place of the map sidebar, the page data read from the project's
// set-up record and set-up run, the page's actions, the system
// notifications that follow the set-up agent, and the brief sheet that hands
// the brief to an agent. UI thread only.
#pragma once

#include <string>
#include <vector>

#include "ui/setup/records.h"

namespace tandrel::app {
class Project;
struct Setup;
}  // namespace tandrel::app

namespace tandrel::ui::shell {

// The capture mount's set-up memory: the page's view state and, for the
// notifications, what the last frame saw of the followed project.
struct setupSide {
  setup::State page;
  std::string root, step;
  bool waits = false;
  bool filled = false;
};

// What the found page says it read of the project.
std::vector<setup::Fact> setupFacts(const app::Project& p);
// The page's copy of the model's notes; the exclusions one a line there.
setup::SetupForm pageForm(const app::Setup& record);

// A notification for the host: empty title for none.
struct setupNote {
  std::string title, body;
  friend bool operator==(const setupNote&, const setupNote&) = default;
};
// What to announce when the step (and whether the run waits) moved from
// what the last frame saw; stopped is the record's stop reason.
setupNote setupNoteFor(const setupSide& was, const std::string& step, bool waits, const std::string& agent,
                       const std::string& name, const std::string& stopped);

}  // namespace tandrel::ui::shell
