// The first snapshot of a large project: the view of the runs its map draws,
// read before the whole view so that the map shows sooner. The whole view is
// read as soon as the project is installed and replaces it.
#include <algorithm>

#include "app/map/journey_names.h"
#include "app/map/map.h"
#include "app/map/map_ops.h"
#include "app/open/compose.h"
#include "app/root/app.h"
#include "app/root/project.h"
#include "store/capture/project_view.h"
#include "store/collab/anchors.h"

namespace tandrel::app {

namespace {

// Below this many steps left out, the whole view is read at once: a first
// view would save little and cost its own reads.
constexpr int64_t kFirstViewSaves = 20000;

}  // namespace

base::Result<std::shared_ptr<store::ProjectView>> Project::firstView(const base::Context& ctx,
                                                                     const std::string& commit_in,
                                                                     const MapChoices& choices) {
  store::Store& st = *st_;
  const store::WalkKeys keys = TRY(store::ListWalks(ctx, st));
  if (keys.StepProofs) return std::shared_ptr<store::ProjectView>();
  int64_t steps = 0;
  for (const store::WalkKey& k : keys.Walks) steps += k.Steps;
  if (steps < kFirstViewSaves) return std::shared_ptr<store::ProjectView>();

  // Every walk without its steps: enough to choose the map's walks as the
  // whole view would.
  auto bare = std::make_shared<store::ProjectView>(TRY(store::LoadProjectRuns(ctx, st, {}, keys)));
  nameTypedJourneys(*bare);
  bare->Prefer(choices.Device);
  auto hidden = std::make_shared<std::unordered_set<std::string>>(TRY(store::AgentRuns(ctx, st)));
  const std::string commit = commit_in.empty() ? newestCommit(*bare, *hidden, choices) : commit_in;
  MapInput in;
  in.View = bare;
  in.Commit = commit;
  in.Hidden = hidden;
  in.Show = map().maps.chosen().first;
  in.Choices = choices;
  auto runs = MapRuns(in);
  if (!runs) return std::shared_ptr<store::ProjectView>();
  int64_t kept = 0;
  for (const store::WalkKey& k : keys.Walks) {
    if (std::find(runs->begin(), runs->end(), k.RunID) != runs->end()) kept += k.Steps;
  }
  if (steps - kept < kFirstViewSaves) return std::shared_ptr<store::ProjectView>();
  return app().freer().Make<store::ProjectView>(TRY(store::LoadProjectRuns(ctx, st, *runs, keys)));
}

}  // namespace tandrel::app
