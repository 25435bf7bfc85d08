// Records and functions the model root and the topics share (the set-up
// page's state, agent settings, a guest's writes), declared apart from
// app.h and project.h so the topics need not include more of the root.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "base/context.h"
#include "base/result.h"
#include "store/capture/project_view.h"
#include "store/collab/boards.h"
#include "store/store.h"

namespace tandrel::project {
class WriteInterface;
}

namespace tandrel::app {

class App;
class Project;
struct Snapshot;

struct Run;

// The set-up page's state that is never stored (Setup is what is stored):
// the page asked for, the set-up agent run, and the page's test with its
// most recent live lines.
struct SetupNow {
  bool open = false;
  std::shared_ptr<Run> run;
  bool checking = false;
  std::vector<std::string> checks;
  std::function<void()> stop;
};

// One extra pass an agent run makes after its main task.
struct AgentPass {
  std::string Name;
  std::string Prompt;
  bool On = false;
  bool operator==(const AgentPass&) const = default;
};

// The person's choices every agent run starts from (the data folder's
// agents.json).
struct AgentSettings {
  std::vector<AgentPass> Passes;
  std::string LastAgent;
  std::string WorkIn;  // "folder", or empty for a git worktree of each run's own
  bool operator==(const AgentSettings&) const = default;
};

// A core's crawl result as the project keeps it.
struct Discovery;

// Agent settings (agent_settings.cpp): read once at start, saved through the
// saver, clamped to their limits.
AgentSettings LoadAgentSettings(const App& a);
void SaveAgentSettings(const App& a, const AgentSettings& s);
AgentSettings Clamp(AgentSettings s);
std::string clampName(std::string_view name);
bool PassesAreDefault(const AgentSettings& s);
// The guest side of a joined shared session: whether the project is a
// guest, and its writes.
bool isGuest(const Project& p);
std::shared_ptr<project::WriteInterface> guestWrites(Project& p);
// Whether the project's set-up agent run is queued or running: a topic says
// so (store_watch.cpp).
bool setupRunActive(const Project& p);

}  // namespace tandrel::app
