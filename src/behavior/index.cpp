// Building the behavioural index: one pass over the stored steps, then the
// finishing passes for operations, journeys, screens and areas.
#include "behavior/index.h"

#include <algorithm>
#include <set>
#include <unordered_set>
#include <utility>

#include "base/json_codec.h"
#include "store/blobs.h"
#include "store/capture/routes.h"
#include "store/capture/runs.h"
#include "text/unicode.h"

namespace tandrel::behavior {

// Outside the anonymous namespace: the codec defines the writers too.
namespace railswindow {
// The window's shape as a web server's request log writes it.
struct windowRequest {
  std::string path;
  std::string controller;
  std::map<std::string, std::string> params;
};
struct windowDoc {
  std::vector<windowRequest> requests;
};
TANDREL_JSON_DEFINE(windowRequest, (path, "path"), (controller, "controller"), (params, "params"))
TANDREL_JSON_DEFINE(windowDoc, (requests, "requests"))

std::string param(const windowRequest& r, const std::string& name) {
  auto it = r.params.find(name);
  return it == r.params.end() ? "" : it->second;
}

}  // namespace railswindow

namespace {

using railswindow::windowDoc;
using railswindow::windowRequest;

using Pair = std::pair<std::string, std::string>;

struct outcomeAcc {
  Outcome outcome;
};

struct opAcc {
  Operation op;
  std::set<std::string> from, to, journeys, platforms;
  std::map<std::string, int64_t> sections, slots, labels;
  std::unordered_set<std::string> typed_seen;
  std::vector<outcomeAcc> outcomes;  // first met first
  std::map<std::tuple<std::string, std::string, std::string>, std::size_t> outcome_at;
};

struct journeyAcc {
  JourneySummary summary;
  std::set<std::string> runs, platforms, screens, ops;
  int best_rank = -1;
};

struct screenAcc {
  std::map<std::string, int64_t> sections;
  std::set<std::string> journeys;
  std::map<Pair, ScreenEdge> edges_in, edges_out;
};

struct areaLinkAcc {
  int64_t steps = 0;
  std::map<std::string, int64_t> keys;
};

struct areaAcc {
  std::set<std::string> journeys;
  std::map<std::string, int64_t> screens, ops;
  int64_t steps = 0;
  std::map<std::string, areaLinkAcc> links;
};

struct prevAfter {
  std::string frame;
  std::string screen;
};

int proofRank(std::string_view level) {
  if (level == "server-asserted") return 4;
  if (level == "native-tap") return 3;
  if (level == "rendered-fixture") return 2;
  if (level == "typed-only") return 1;
  return 0;
}

template <class Set>
std::vector<std::string> listOf(const Set& set) {
  return {set.begin(), set.end()};
}

}  // namespace

class indexBuilder {
 public:
  indexBuilder(std::vector<model::Run> runs, const std::vector<model::Journey>& journeys,
               std::vector<store::ScreenSummary> screens, std::size_t step_count,
               std::vector<std::string> unreached) {
    idx_.Runs = std::move(runs);
    idx_.UnreachedRoutes = std::move(unreached);
    idx_.TotalSteps = static_cast<int64_t>(step_count);
    idx_.AllStepIDs.reserve(step_count);
    idx_.Screens.reserve(screens.size());
    for (auto& s : screens) {
      ScreenNode node;
      static_cast<store::ScreenSummary&>(node) = std::move(s);
      idx_.Screens.push_back(std::move(node));
    }
    screens_.resize(idx_.Screens.size());
    for (const auto& run : idx_.Runs) {
      if (!run.ProofLevel.empty()) ++idx_.ProofCounts[run.ProofLevel];
      if (!run.DataSource.empty()) ++idx_.DataSourceCounts[run.DataSource];
      const auto& platform = run.Facets.Platform;
      if (!platform.empty() && std::find(idx_.Platforms.begin(), idx_.Platforms.end(), platform) ==
                                   idx_.Platforms.end()) {
        idx_.Platforms.push_back(platform);
      }
      runs_.emplace(run.ID, &run);
    }
    std::sort(idx_.Platforms.begin(), idx_.Platforms.end());
    for (std::size_t i = 0; i < idx_.Screens.size(); ++i) {
      const auto& screen = idx_.Screens[i].Screen;
      idx_.screenByID_.emplace(screen.ID, i);
      screen_names_.emplace(screen.ID, screen.Name);
    }
    journeys_.reserve(journeys.size());
    for (const auto& j : journeys) {
      journey_records_.emplace(j.ID, &j);
      journeyAcc acc;
      acc.summary.ID = j.ID;
      acc.summary.Name = j.Name;
      acc.summary.Section = j.Section;
      acc.summary.Status = j.Status;
      acc.summary.Intent = j.Intent;
      acc.summary.ExpectedOutcome = j.ExpectedOutcome;
      if (journeys_.emplace(j.ID, std::move(acc)).second) journey_order_.push_back(j.ID);
    }
  }

  void recordStep(const store::StepAction& sa, const ServerHint* hint) {
    const model::Step& step = sa.Step;
    if (!step.ID.empty()) idx_.AllStepIDs.push_back(step.ID);
    std::string before_frame = step.FrameBeforeID;
    std::string before_screen = sa.BeforeScreenID;
    Pair walk{step.RunID, step.JourneyID};
    if (before_frame.empty()) {
      if (auto it = prev_.find(walk); it != prev_.end()) {
        before_frame = it->second.frame;
        if (before_screen.empty()) before_screen = it->second.screen;
      }
    }
    if (!step.FrameAfterID.empty()) prev_[walk] = {step.FrameAfterID, sa.AfterScreenID};

    static const model::Run kNoRun;
    static const model::Journey kNoJourney;
    auto run_it = runs_.find(step.RunID);
    const model::Run& run = run_it == runs_.end() ? kNoRun : *run_it->second;
    auto journey_it = journey_records_.find(step.JourneyID);
    const model::Journey& journey =
        journey_it == journey_records_.end() ? kNoJourney : *journey_it->second;

    std::shared_ptr<const model::Action> action;
    if (sa.Action) action = std::make_shared<const model::Action>(*sa.Action);
    CanonicalOp op = Canonicalize(action.get(), step.NavAfter, hint);

    StepRef ref;
    ref.StepID = step.ID;
    ref.RunID = step.RunID;
    ref.JourneyID = step.JourneyID;
    ref.Section = journey.Section;
    ref.Seq = step.Seq;
    ref.Status = step.Status;
    ref.Platform = run.Facets.Platform;
    ref.ProofLevel = run.ProofLevel;
    ref.BeforeFrameID = before_frame;
    ref.AfterFrameID = step.FrameAfterID;
    ref.BeforeScreenID = before_screen;
    ref.AfterScreenID = sa.AfterScreenID;
    ref.Action = action;
    ref.NavBefore = step.NavBefore;
    ref.NavAfter = step.NavAfter;

    recordJourney(ref, run, op);
    recordScreenEdges(ref, op);
    recordArea(ref, op);
    recordOp(std::move(ref), op);
  }

  Index finish() {
    finalizeOperations();
    finalizeJourneys();
    finalizeScreens();
    finalizeAreas();
    return std::move(idx_);
  }

 private:
  std::string screenName(const std::string& id) const {
    auto it = screen_names_.find(id);
    return it == screen_names_.end() ? "" : it->second;
  }

  void recordOp(StepRef ref, const CanonicalOp& op) {
    auto [it, fresh] = op_at_.try_emplace(op.ID, ops_.size());
    if (fresh) {
      ops_.emplace_back();
      ops_.back().op.ID = op.ID;
      ops_.back().op.Key = op.Key;
      ops_.back().op.Category = op.Category;
    }
    opAcc& acc = ops_[it->second];
    Operation& o = acc.op;
    ++o.Steps;
    if (ref.Status == "passed") ++o.Passed;
    if (ref.Status == "failed") ++o.Failed;
    if (ref.Status == "ineffective") ++o.Ineffective;
    if (ref.Status == "skipped") ++o.Skipped;
    if (!ref.BeforeScreenID.empty()) acc.from.insert(ref.BeforeScreenID);
    if (!ref.AfterScreenID.empty()) acc.to.insert(ref.AfterScreenID);
    if (!ref.JourneyID.empty()) acc.journeys.insert(ref.JourneyID);
    if (!ref.Platform.empty()) acc.platforms.insert(ref.Platform);
    if (!ref.Section.empty()) ++acc.sections[ref.Section];
    if (ref.Action) {
      if (const auto& target = ref.Action->Target) {
        if (auto slot = NormalizeSlot(target->Ref); !slot.empty()) ++acc.slots[slot];
        if (auto label = compactLabel(target->Label); !label.empty()) ++acc.labels[label];
      }
      std::string typed(text::TrimSpace(ref.Action->Semantic.TypedAction));
      if (!typed.empty() && o.SampleTypedActions.size() < 4 &&
          acc.typed_seen.insert(typed).second) {
        o.SampleTypedActions.push_back(typed);
      }
    }
    auto key = std::make_tuple(ref.BeforeScreenID, ref.AfterScreenID, ref.Status);
    auto [oit, new_outcome] = acc.outcome_at.try_emplace(key, acc.outcomes.size());
    if (new_outcome) {
      Outcome out;
      out.FromScreenID = ref.BeforeScreenID;
      out.FromScreenName = screenName(ref.BeforeScreenID);
      out.ToScreenID = ref.AfterScreenID;
      out.ToScreenName = screenName(ref.AfterScreenID);
      out.Status = ref.Status;
      out.Stayed = !ref.BeforeScreenID.empty() && ref.BeforeScreenID == ref.AfterScreenID;
      out.ExampleStepID = ref.StepID;
      out.BeforeFrameID = ref.BeforeFrameID;
      out.AfterFrameID = ref.AfterFrameID;
      acc.outcomes.push_back({std::move(out)});
    }
    Outcome& out = acc.outcomes[oit->second].outcome;
    ++out.Count;
    if (!ref.JourneyID.empty() && out.JourneyIDs.size() < 10 &&
        std::find(out.JourneyIDs.begin(), out.JourneyIDs.end(), ref.JourneyID) ==
            out.JourneyIDs.end()) {
      out.JourneyIDs.push_back(ref.JourneyID);
    }
    o.StepRefs.push_back(std::move(ref));
  }

  void recordJourney(const StepRef& ref, const model::Run& run, const CanonicalOp& op) {
    if (ref.JourneyID.empty()) return;
    auto [it, fresh] = journeys_.try_emplace(ref.JourneyID);
    if (fresh) {
      it->second.summary.ID = ref.JourneyID;
      journey_order_.push_back(ref.JourneyID);
    }
    journeyAcc& acc = it->second;
    ++acc.summary.Steps;
    if (!ref.RunID.empty()) acc.runs.insert(ref.RunID);
    if (!ref.Platform.empty()) acc.platforms.insert(ref.Platform);
    int rank = proofRank(run.ProofLevel);
    if (rank > acc.best_rank) {
      acc.best_rank = rank;
      acc.summary.ProofLevel = run.ProofLevel;
      acc.summary.DataSource = run.DataSource;
    }
    if (!ref.AfterScreenID.empty()) acc.screens.insert(ref.AfterScreenID);
    if (op.Category != "system") acc.ops.insert(op.ID);
  }

  ScreenEdge newEdge(const StepRef& ref, const CanonicalOp& op, const std::string& other) const {
    ScreenEdge e;
    e.OperationID = op.ID;
    e.OperationKey = op.Key;
    e.Category = op.Category;
    e.ScreenID = other;
    e.ScreenName = screenName(other);
    e.Stayed = !ref.BeforeScreenID.empty() && ref.BeforeScreenID == ref.AfterScreenID;
    e.ExampleStepID = ref.StepID;
    e.ExampleFrameID = ref.AfterFrameID;
    return e;
  }

  void touchScreen(screenAcc& acc, const StepRef& ref) {
    if (!ref.Section.empty()) ++acc.sections[ref.Section];
    if (!ref.JourneyID.empty()) acc.journeys.insert(ref.JourneyID);
  }

  void recordScreenEdges(const StepRef& ref, const CanonicalOp& op) {
    if (auto it = idx_.screenByID_.find(ref.BeforeScreenID);
        !ref.BeforeScreenID.empty() && it != idx_.screenByID_.end()) {
      screenAcc& acc = screens_[it->second];
      touchScreen(acc, ref);
      auto [e, fresh] = acc.edges_out.try_emplace(Pair{op.ID, ref.AfterScreenID});
      if (fresh) e->second = newEdge(ref, op, ref.AfterScreenID);
      ++e->second.Steps;
    }
    if (auto it = idx_.screenByID_.find(ref.AfterScreenID);
        !ref.AfterScreenID.empty() && it != idx_.screenByID_.end()) {
      screenAcc& acc = screens_[it->second];
      touchScreen(acc, ref);
      auto [e, fresh] = acc.edges_in.try_emplace(Pair{op.ID, ref.BeforeScreenID});
      if (fresh) e->second = newEdge(ref, op, ref.BeforeScreenID);
      ++e->second.Steps;
    }
  }

  void recordArea(const StepRef& ref, const CanonicalOp& op) {
    std::string name = areaNameFor(ref.Section, ref.Action.get(), ref.NavAfter);
    areaAcc& acc = areas_[name];
    ++acc.steps;
    if (!ref.JourneyID.empty()) acc.journeys.insert(ref.JourneyID);
    if (!ref.AfterScreenID.empty()) {
      ++acc.screens[ref.AfterScreenID];
      ++screen_areas_[ref.AfterScreenID][name];
    }
    if (op.Category != "system") ++acc.ops[op.ID];
  }

  void finalizeOperations() {
    idx_.Operations.reserve(ops_.size());
    for (auto& acc : ops_) {
      Operation o = std::move(acc.op);
      o.FromScreens = static_cast<int64_t>(acc.from.size());
      o.ToScreens = static_cast<int64_t>(acc.to.size());
      o.Journeys = static_cast<int64_t>(acc.journeys.size());
      o.Sections = topKeys(acc.sections, 8);
      o.Platforms = listOf(acc.platforms);
      o.Slots = topKeys(acc.slots, 8);
      o.Labels = topKeys(acc.labels, 6);
      o.Outcomes.reserve(acc.outcomes.size());
      for (auto& out : acc.outcomes) o.Outcomes.push_back(std::move(out.outcome));
      // Stable, so outcomes that differ only in status keep the order they were met in.
      std::stable_sort(o.Outcomes.begin(), o.Outcomes.end(),
                       [](const Outcome& a, const Outcome& b) {
                         if (a.Count != b.Count) return a.Count > b.Count;
                         if (a.FromScreenID != b.FromScreenID)
                           return a.FromScreenID < b.FromScreenID;
                         return a.ToScreenID < b.ToScreenID;
                       });
      idx_.Operations.push_back(std::move(o));
    }
    std::sort(idx_.Operations.begin(), idx_.Operations.end(),
              [](const Operation& a, const Operation& b) {
                if (a.Steps != b.Steps) return a.Steps > b.Steps;
                return a.Key < b.Key;
              });
    for (std::size_t i = 0; i < idx_.Operations.size(); ++i) {
      idx_.opByID_.emplace(idx_.Operations[i].ID, i);
      idx_.opByKey_.emplace(idx_.Operations[i].Key, i);
    }
  }

  void finalizeJourneys() {
    idx_.Journeys.reserve(journey_order_.size());
    for (const auto& id : journey_order_) {
      journeyAcc& acc = journeys_.at(id);
      JourneySummary s = std::move(acc.summary);
      s.Walks = static_cast<int64_t>(acc.runs.size());
      s.Platforms = listOf(acc.platforms);
      s.ScreenIDs = listOf(acc.screens);
      s.OperationIDs = listOf(acc.ops);
      idx_.Journeys.push_back(std::move(s));
    }
    std::sort(idx_.Journeys.begin(), idx_.Journeys.end(),
              [](const JourneySummary& a, const JourneySummary& b) {
                if (a.Steps != b.Steps) return a.Steps > b.Steps;
                return a.ID < b.ID;
              });
  }

  void finalizeScreens() {
    for (std::size_t i = 0; i < idx_.Screens.size(); ++i) {
      ScreenNode& node = idx_.Screens[i];
      const screenAcc& acc = screens_[i];
      node.Sections = topKeys(acc.sections, 5);
      node.JourneyCount = static_cast<int64_t>(acc.journeys.size());
      node.ReachedBy = sortEdges(acc.edges_in);
      node.LeadsTo = sortEdges(acc.edges_out);
    }
  }

  void finalizeAreas() {
    std::unordered_map<std::string, std::string> home;
    for (const auto& [screen, counts] : screen_areas_) {
      auto top = topKeys(counts, 1);
      if (!top.empty()) home.emplace(screen, top.front());
    }
    for (const auto& op : idx_.Operations) {
      if (op.Category == "system") continue;
      for (const auto& out : op.Outcomes) {
        auto from = home.find(out.FromScreenID);
        auto to = home.find(out.ToScreenID);
        if (from == home.end() || to == home.end() || from->second == to->second) continue;
        areaLinkAcc& link = areas_[from->second].links[to->second];
        link.steps += out.Count;
        link.keys[op.Key] += out.Count;
      }
    }
    idx_.Areas.reserve(areas_.size());
    for (const auto& [name, acc] : areas_) {
      Area a;
      a.Name = name;
      a.Journeys = static_cast<int64_t>(acc.journeys.size());
      a.Screens = static_cast<int64_t>(acc.screens.size());
      a.Operations = static_cast<int64_t>(acc.ops.size());
      a.Steps = acc.steps;
      for (const auto& screen : topKeys(acc.screens, 8)) {
        AreaScreen s{screen, screenName(screen), "", acc.screens.at(screen)};
        if (auto i = idx_.screenIndex(screen); i >= 0) s.BestFrameID = idx_.Screens[i].BestFrameID;
        a.TopScreens.push_back(std::move(s));
      }
      for (const auto& id : topKeys(acc.ops, 10)) {
        AreaOperation o{id, "", "", acc.ops.at(id)};
        if (auto it = idx_.opByID_.find(id); it != idx_.opByID_.end()) {
          o.Key = idx_.Operations[it->second].Key;
          o.Category = idx_.Operations[it->second].Category;
        }
        a.TopOperations.push_back(std::move(o));
      }
      for (const auto& [to, link] : acc.links) {
        a.Links.push_back({to, link.steps, topKeys(link.keys, 4)});
      }
      std::sort(a.Links.begin(), a.Links.end(), [](const AreaLink& x, const AreaLink& y) {
        if (x.Steps != y.Steps) return x.Steps > y.Steps;
        return x.ToArea < y.ToArea;
      });
      if (a.Links.size() > 8) a.Links.resize(8);
      idx_.Areas.push_back(std::move(a));
    }
    std::sort(idx_.Areas.begin(), idx_.Areas.end(), [](const Area& x, const Area& y) {
      if (x.Steps != y.Steps) return x.Steps > y.Steps;
      return x.Name < y.Name;
    });
  }

  Index idx_;
  std::unordered_map<std::string, const model::Run*> runs_;
  std::unordered_map<std::string, const model::Journey*> journey_records_;
  std::unordered_map<std::string, std::string> screen_names_;
  std::vector<opAcc> ops_;
  std::unordered_map<std::string, std::size_t> op_at_;
  std::unordered_map<std::string, journeyAcc> journeys_;
  std::vector<std::string> journey_order_;
  std::vector<screenAcc> screens_;
  std::map<std::string, areaAcc> areas_;
  std::unordered_map<std::string, std::map<std::string, int64_t>> screen_areas_;
  std::map<Pair, prevAfter> prev_;
};

Index BuildIndex(std::vector<model::Run> runs, const std::vector<model::Journey>& journeys,
                 std::vector<store::ScreenSummary> screens,
                 const std::vector<store::StepAction>& steps, std::vector<std::string> unreached,
                 const ServerHints* hints) {
  indexBuilder b(std::move(runs), journeys, std::move(screens), steps.size(), std::move(unreached));
  for (const auto& sa : steps) {
    const ServerHint* hint = nullptr;
    if (hints) {
      if (auto it = hints->find(sa.Step.ID); it != hints->end()) hint = &it->second;
    }
    b.recordStep(sa, hint);
  }
  return b.finish();
}

base::Result<Index> LoadIndex(const base::Context& ctx, store::Store& store) {
  auto runs = TRY(store::ListRuns(ctx, store, {}));
  auto journeys = TRY(store::ListJourneys(ctx, store));
  auto screens = TRY(store::ScreenSummaries(ctx, store));
  auto steps = TRY(store::StepActions(ctx, store));
  auto unreached = TRY(store::UnreachedRoutes(ctx, store));
  auto hints = TRY(loadServerHints(ctx, store, steps));
  return BuildIndex(std::move(runs), journeys, std::move(screens), steps, std::move(unreached),
                    &hints);
}

base::Result<ServerHints> loadServerHints(const base::Context& ctx, store::Store& store,
                                          const std::vector<store::StepAction>& steps) {
  std::vector<std::string> ids;
  for (const auto& sa : steps) {
    if (sa.Action && sa.Action->Semantic.TypedAction.find("avo/actions#") != std::string::npos) {
      ids.push_back(sa.Step.ID);
    }
  }
  ServerHints hints;
  if (ids.empty()) return hints;
  auto evidence = TRY(store::StepsEvidence(ctx, store, ids, {"rails-window"}));
  for (const auto& ev : evidence) {
    if (ev.Blob.empty() || hints.contains(ev.StepID)) continue;
    auto bytes = store::ReadBlob(ctx, store, ev.Blob);
    if (!bytes) continue;
    std::string_view text(reinterpret_cast<const char*>(bytes->data()), bytes->size());
    if (auto hint = serverHintFromWindow(text)) hints.emplace(ev.StepID, std::move(*hint));
  }
  return hints;
}

std::optional<ServerHint> serverHintFromWindow(std::string_view bytes) {
  windowDoc doc;
  if (!base::FromJson(bytes, doc)) return std::nullopt;
  for (const auto& r : doc.requests) {
    if (lowerText(r.controller).find("actions") == std::string::npos &&
        !matchAdminAction(r.path, nullptr, nullptr)) {
      continue;
    }
    std::string action_id = param(r, "action_id");
    if (action_id.empty()) action_id = param(r, "id");
    return ServerHint{r.path, param(r, "resource_name"), std::move(action_id)};
  }
  return std::nullopt;
}

std::vector<std::string> topKeys(const std::map<std::string, int64_t>& counts, int64_t limit) {
  std::vector<std::pair<std::string, int64_t>> entries(counts.begin(), counts.end());
  // Stable over the map's key order, so ties stay in ascending byte order.
  std::stable_sort(entries.begin(), entries.end(),
                   [](const auto& a, const auto& b) { return a.second > b.second; });
  if (limit > 0 && static_cast<std::size_t>(limit) < entries.size()) entries.resize(limit);
  std::vector<std::string> keys;
  keys.reserve(entries.size());
  for (auto& e : entries) keys.push_back(std::move(e.first));
  return keys;
}

std::vector<ScreenEdge> sortEdges(const std::map<Pair, ScreenEdge>& edges) {
  std::vector<ScreenEdge> out;
  out.reserve(edges.size());
  for (const auto& [key, edge] : edges) out.push_back(edge);
  std::sort(out.begin(), out.end(), [](const ScreenEdge& a, const ScreenEdge& b) {
    if (a.Steps != b.Steps) return a.Steps > b.Steps;
    if (a.OperationKey != b.OperationKey) return a.OperationKey < b.OperationKey;
    return a.ScreenID < b.ScreenID;
  });
  return out;
}

std::string areaNameFor(std::string_view section, const model::Action* action,
                        std::string_view route) {
  std::string_view trimmed_section = text::TrimSpace(section);
  if (!trimmed_section.empty()) return std::string(trimmed_section);
  std::string_view r = action && !action->Semantic.TypedRoute.empty()
                           ? std::string_view(action->Semantic.TypedRoute)
                           : route;
  if (r.starts_with('/')) {
    std::string_view inner = r;
    while (inner.starts_with('/')) inner.remove_prefix(1);
    while (inner.ends_with('/')) inner.remove_suffix(1);
    while (!inner.empty()) {
      auto slash = inner.find('/');
      std::string_view seg = inner.substr(0, slash);
      if (!seg.empty() && seg.front() != '[' && seg.front() != ':' && !isInstanceToken(seg)) {
        return std::string(seg);
      }
      if (slash == std::string_view::npos) break;
      inner.remove_prefix(slash + 1);
    }
  }
  if (auto head = routeHead(r); !head.empty()) return head;
  return "General";
}

// Lookups.

int64_t Index::screenIndex(std::string_view screen_id) const {
  auto it = screenByID_.find(std::string(screen_id));
  return it == screenByID_.end() ? -1 : static_cast<int64_t>(it->second);
}

const Operation* Index::FindOperation(std::string_view text) const {
  if (text.empty()) return nullptr;
  std::string key(text);
  if (auto it = opByID_.find(key); it != opByID_.end()) return &Operations[it->second];
  if (auto it = opByKey_.find(key); it != opByKey_.end()) return &Operations[it->second];
  std::string wanted = lowerText(text::TrimSpace(text));
  for (const auto& op : Operations) {
    if (lowerText(op.Key) == wanted) return &op;
  }
  return nullptr;
}

namespace {
bool anyContains(const std::vector<std::string>& texts, const std::string& needle) {
  return std::any_of(texts.begin(), texts.end(), [&](const std::string& t) {
    return lowerText(t).find(needle) != std::string::npos;
  });
}
}  // namespace

std::vector<Operation> Index::FilterOperations(std::string_view category,
                                               std::string_view screen_id, std::string_view section,
                                               std::string_view query) const {
  std::string section_l = lowerText(text::TrimSpace(section));
  std::string query_l = lowerText(text::TrimSpace(query));
  std::vector<Operation> out;
  for (const auto& op : Operations) {
    if (!category.empty() && op.Category != category) continue;
    if (!screen_id.empty() &&
        std::none_of(op.Outcomes.begin(), op.Outcomes.end(), [&](const Outcome& o) {
          return o.FromScreenID == screen_id || o.ToScreenID == screen_id;
        })) {
      continue;
    }
    if (!section_l.empty() && !anyContains(op.Sections, section_l)) continue;
    if (!query_l.empty() && lowerText(op.Key).find(query_l) == std::string::npos &&
        !anyContains(op.Labels, query_l) && !anyContains(op.Slots, query_l)) {
      continue;
    }
    out.push_back(op);
  }
  return out;
}

std::vector<opStep> Index::baselineOpSteps(std::string_view op_id, int64_t limit) const {
  std::vector<opStep> out;
  if (limit <= 0) return out;
  static constexpr std::string_view kBuckets[] = {"action", "navigation", "form", "read"};
  std::vector<opStep> buckets[4];
  for (const auto& op : Operations) {
    if (op.ID == op_id || op.StepRefs.empty()) continue;
    for (std::size_t b = 0; b < 4; ++b) {
      if (op.Category == kBuckets[b]) buckets[b].push_back({op.ID, op.StepRefs.front().StepID});
    }
  }
  for (std::size_t pass = 0;; ++pass) {
    bool took = false;
    for (const auto& bucket : buckets) {
      if (pass >= bucket.size()) continue;
      out.push_back(bucket[pass]);
      took = true;
      if (static_cast<int64_t>(out.size()) >= limit) return out;
    }
    if (!took) return out;
  }
}

std::vector<std::string> Index::BaselineStepIDs(std::string_view op_id, int64_t limit) const {
  std::vector<std::string> ids;
  for (auto& s : baselineOpSteps(op_id, limit)) ids.push_back(std::move(s.stepID));
  return ids;
}

}  // namespace tandrel::behavior
