// A project's snapshot as one load reads it: the data version first, the
// view, the collaboration tables, the map laid out and the anchors.
#include <map>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include "app/code/server_calls.h"
#include "app/live/play.h"
#include "app/map/journey_names.h"
#include "app/map/map_ops.h"
#include "app/open/compose.h"
#include "app/review/columns.h"
#include "app/root/app.h"
#include "app/root/freer.h"
#include "app/root/project.h"
#include "app/root/proof_words.h"
#include "store/capture/derive.h"
#include "store/collab/anchors.h"

namespace tandrel::app {

std::string newestCommit(const store::ProjectView& view, const std::unordered_set<std::string>& hidden,
                         const MapChoices& choices) {
  const std::unordered_set<std::string> walked(choices.WalkedByHand.begin(), choices.WalkedByHand.end());
  const model::Run* newest = nullptr;
  for (auto it = view.Runs.rbegin(); it != view.Runs.rend(); ++it) {
    if (hidden.contains(it->ID)) continue;
    if (!newest || !walked.contains(it->ID)) newest = &*it;
    if (!walked.contains(it->ID)) break;
  }
  return newest ? newest->Commit : "";
}

base::Result<app::Snapshot> loadSnapshot(const base::Context& ctx, Project& p, const std::string& commit_in,
                                         const MapChoices& choices, bool first) {
  store::Store& st = *p.st_;
  // The tables that grow with the steps and frames are freed by the app's
  // freeing thread: their last holder is often a window memo on the UI
  // thread, letting go of them as a reload replaces them, and freeing them
  // there would hold up that frame (tens of ms in a 25,000-step project).
  Freer& freer = p.app_->freer();
  // 1. The data version this load reads; the store watch compares with it.
  // Screens are derived first: derivation commits, and a commit after the
  // version was read would bring the watch back for a load that finds
  // nothing new. A change landing between here and the read costs at most
  // one more load, never a missed one.
  TRY_STATUS(store::Derive(ctx, st));
  if (auto v = st.DataVersion(ctx)) p.storeSeen_.store(*v);

  // 2, 3. The view, made to prefer the chosen device, and the agent-made runs.
  // A first snapshot reads the map's runs only, when that saves much.
  std::shared_ptr<store::ProjectView> view;
  if (first) view = TRY(p.firstView(ctx, commit_in, choices));
  const bool partial = view != nullptr;
  if (!view) view = freer.Make<store::ProjectView>(TRY(store::LoadProject(ctx, st)));
  nameTypedJourneys(*view);
  view->Prefer(choices.Device);
  auto hidden = std::make_shared<std::unordered_set<std::string>>(TRY(store::AgentRuns(ctx, st)));

  // 4. No commit chosen: the newest capture's.
  const std::string commit = commit_in.empty() ? newestCommit(*view, *hidden, choices) : commit_in;

  // 5, 6. Screenshot paths, the chosen view, the server calls (the map's
  // input) and the collaboration tables.
  std::shared_ptr<const std::map<std::string, std::string>> shots =
      freer.Make<std::map<std::string, std::string>>(localScreenshots(ctx, p, *view, *hidden));
  auto [chosen, chosen_version] = p.map().maps.chosen();
  std::shared_ptr<const ServerCalls> calls = freer.Make<ServerCalls>(TRY(loadServerCalls(ctx, p, *view)));
  auto boards = std::make_shared<std::vector<store::BoardContents>>(TRY(loadBoards(ctx, st)));
  auto epics = std::make_shared<std::vector<store::Epic>>(TRY(store::ListEpics(ctx, st)));
  auto plan = std::make_shared<store::Plan>(TRY(store::ReadPlan(ctx, st)));
  auto signals = std::make_shared<std::vector<store::Signal>>(TRY(store::ListSignals(ctx, st)));
  auto bp = TRY(store::ReadBlueprint(ctx, st));
  auto [column_list, card_columns] = TRY(loadColumns(ctx, st));
  auto columns = std::make_shared<std::vector<store::Column>>(std::move(column_list));
  auto cards = std::make_shared<std::map<std::string, std::string>>(std::move(card_columns));

  // 7. The map, labelled with the kinds of its frames' actions.
  std::shared_ptr<const FrameActions> kinds = freer.Make<FrameActions>(frameActions(view.get()));
  MapInput in;
  in.View = view;
  in.Commit = commit;
  in.Hidden = hidden;
  in.Paths = shots;
  in.Show = chosen;
  in.ShowVersion = chosen_version;
  in.Calls = calls;
  in.Boards = boards;
  in.Choices = choices;
  std::shared_ptr<const app::Map> map = freer.Make<app::Map>(laidOut(kinds.get(), in));

  // 8. Anchors, only when there are comments to hold them.
  auto anchors = std::make_shared<std::map<std::string, std::vector<model::Anchor>>>();
  if (!view->Comments.empty()) {
    for (model::Anchor& a : TRY(store::ListAnchors(ctx, st, ""))) {
      std::string id = a.CommentID;
      (*anchors)[id].push_back(std::move(a));
    }
  }

  app::Snapshot s;
  s.View = view;
  s.Map = map;
  s.Hidden = hidden;
  s.Anchors = anchors;
  s.Calls = calls;
  s.LoadedAt = p.app_->clock().Now();
  s.kinds = kinds;
  s.Device = choices.Device;
  s.Boards = boards;
  s.Epics = epics;
  s.Plan = plan;
  s.Signals = signals;
  if (bp) s.Blueprint = std::make_shared<store::ProjectBlueprint>(std::move(*bp));
  s.Columns = columns;
  s.CardColumns = cards;
  s.tr = freer.Make<TransitionIndex>();
  s.First = partial;
  return s;
}

}  // namespace tandrel::app
