// The shell's side of the plan pane: what the plan-pane widget draws,
// gathered from the project once per change of its reload, run-book and
// task-file counters, the pane's words, and the epic waiting for its cards
// before it goes to an agent. The widget itself (ui::planpane) stays pure:
// it gets Data and Actions only.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "plan/page.h"
#include "plan/table.h"
#include "store/capture/project_view.h"
#include "ui/planpane/pane.h"
#include "ui/theme/thumbs.h"

namespace tandrel::app {
class Project;
}

namespace tandrel::ui::shell {

// What the memo was built for: the project, its three change counters and
// the count of the map's shares of the plan input its model gathered.
struct planKey {
  const void* p = nullptr;
  int64_t version = 0, runs = 0, files = 0, share = 0;
  bool operator==(const planKey&) const = default;
};

// Everything the plan pane draws, rebuilt only when its key changes.
struct planMemo {
  planKey key;
  bool built = false;
  plan::Input in;
  plan::Table table;
  int64_t areas = 0;        // rows that name an area
  int64_t waiting = 0;      // epics with a task waiting for the person
  int64_t active = 0;       // rows with an area and an epic in Now
  std::size_t signals = 0;  // signals filed in no epic
  bool inboxBuilt = false;  // the inbox is built on its first showing
  // The table and the inbox; keepPlan hands them to the widget's data.
  std::vector<planpane::Signal> inbox;
  // The open epic's page as last built (none when not found), and the id it
  // was built for; empty until a page was asked.
  std::optional<planpane::Page> page;
  std::string open;
  bool opened = false;
};

// An epic whose cards were just written, waiting for the reload that shows
// them before it goes to the agent.
struct epicGive {
  std::string epic, agent;
  std::vector<std::string> written;
};

// Kept while the plan pane exists.
struct planSide {
  planpane::State state;
  planMemo shown;
  std::unique_ptr<theme::Thumbs> pictures;  // made on the pane's first draw
  std::optional<epicGive> giving;
  // What the widget is handed: the memo's table and inbox moved in once per
  // memo, the rest set each frame.
  planpane::Data data;
  planpane::Page withRun;
};

// The memo kept in the side, rebuilt by build only when the key moved; its
// table and inbox then live in side.data.
const planMemo& keepPlan(planSide& side, const planKey& k, const std::function<planMemo()>& build);
// Builds the kept memo's inbox into side.data once.
void ensureInbox(planSide& side, const store::ProjectView* view);
// The open epic's page kept in the memo, built by build only when the open
// epic or the memo changed; null when there is none.
const planpane::Page* keepPage(planMemo& m, const std::string& open,
                               const std::function<std::optional<planpane::Page>()>& build);
// The widget's data for this frame.
const planpane::Data& dataOf(planSide& side, const planpane::Page* page,
                             std::optional<planpane::Run> run,
                             std::chrono::system_clock::time_point now,
                             std::vector<planpane::Agent> agents);

// Whether a comment's task file says it is done: none when it has no task.
using taskDone = std::function<std::optional<bool>(std::string_view comment_id)>;
// The project's task files as taskDone reads them; p outlives it.
taskDone taskDoneOf(app::Project& p);

// The memo of the input; view may be null (no store view yet). The inbox
// is built with it when asked, else on its first showing (ensureInbox).
planMemo planFrom(plan::Input in, const store::ProjectView* view, const taskDone& done,
                  bool inbox = true);
// The inbox signals, each with the picture of the screen it names.
std::vector<planpane::Signal> planInbox(const plan::Input& in, const store::ProjectView* view);
// The open epic's page with what the shell adds (cards, captured screens,
// today's frames, journeys); none when the epic is not in the input.
// Gives is left to the caller, which asks the model.
std::optional<planpane::Page> pageFrom(std::string_view epic, const planMemo& m,
                                       const store::ProjectView* view, const taskDone& done);

// The pane's subtitle for the memo and the view state.
std::string planSubtitle(const planMemo& m, const planpane::State& s);
// "1 epic needs input", "3 epics need input".
std::string needsInput(int64_t waiting);
// The plan button's accessible label.
std::string planButtonLabel(int64_t waiting);
// An epic's horizon for a plan column; Launched has none.
std::string horizonOf(plan::Column c);
// The header tools show their words from this width (or before the first layout).
inline constexpr float kPlanToolsWide = 460;
bool planToolsWide(float width);
// The track's second choice: "Inbox", or "Inbox 3".
std::string inboxChoice(std::size_t signals);

// An epic run as the epic page shows it.
struct runFacts {
  std::string agent, state, line, branch, asks, why, end;
  bool waiting = false;
  int64_t done = 0, total = 0;
};
planpane::Run runSummary(const runFacts& r);

}  // namespace tandrel::ui::shell
