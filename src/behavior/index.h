// The behavioural index: the canonical operations of a project's captures with
// their outcomes between screens, the screens, journeys and areas, built afresh
// from the store at every load, and the lookups asked of it.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/context.h"
#include "base/json.h"
#include "base/result.h"
#include "behavior/keys.h"
#include "model/capture.h"
#include "store/capture/behaviour.h"

namespace tandrel::store {
class Store;
}

namespace tandrel::behavior {

// One step as the index sees it; the before values may be inherited from the
// previous step of the same run and journey.
struct StepRef {
  std::string StepID;
  std::string RunID;
  std::string JourneyID;
  std::string Section;  // the journey's
  int64_t Seq = 0;
  model::StepStatus Status;
  std::string Platform;  // the run's
  model::ProofLevel ProofLevel;
  std::string BeforeFrameID;
  std::string AfterFrameID;
  std::string BeforeScreenID;
  std::string AfterScreenID;
  std::shared_ptr<const model::Action> Action;  // shared with the step's other records; may be null
  std::string NavBefore;
  std::string NavAfter;
};

// Each step's (screen before, screen after, status, platform) numbered from 0
// in the order first met: equal numbers, equal values.
std::vector<std::uint32_t> numberStepBuckets(std::span<const StepRef> steps);

// The steps of an operation. Whole operations are copied into answers and
// filtered lists, and a busy one has thousands of steps: the copies share
// them, and a copy that is changed takes its own first.
class StepList {
 public:
  using value_type = StepRef;
  using const_iterator = std::vector<StepRef>::const_iterator;
  using iterator = const_iterator;

  StepList() = default;
  StepList(std::initializer_list<StepRef> steps) : steps_(std::make_shared<shared>()) {
    steps_->steps = steps;
  }

  std::size_t size() const { return items().size(); }
  bool empty() const { return items().empty(); }
  const StepRef& operator[](std::size_t i) const { return items()[i]; }
  const StepRef& front() const { return items().front(); }
  const StepRef& back() const { return items().back(); }
  const_iterator begin() const { return items().begin(); }
  const_iterator end() const { return items().end(); }
  operator std::span<const StepRef>() const { return items(); }

  // numberStepBuckets of the steps, worked out once for every copy that
  // shares them: each pick of representative steps would otherwise compare
  // four texts per step.
  std::span<const std::uint32_t> buckets() const {
    if (!steps_) return {};
    std::call_once(steps_->numbered, [s = steps_.get()] { s->buckets = numberStepBuckets(s->steps); });
    return steps_->buckets;
  }

  void push_back(const StepRef& step) { own().push_back(step); }
  void push_back(StepRef&& step) { own().push_back(std::move(step)); }
  const_iterator erase(const_iterator at) {
    const auto i = at - begin();
    std::vector<StepRef>& steps = own();
    return steps.erase(steps.begin() + i);
  }
  void clear() { steps_.reset(); }
  void reserve(std::size_t n) { own().reserve(n); }

 private:
  struct shared {
    std::vector<StepRef> steps;
    std::once_flag numbered;
    std::vector<std::uint32_t> buckets;  // once numbered
  };

  const std::vector<StepRef>& items() const {
    static const std::vector<StepRef> kNone;
    return steps_ ? steps_->steps : kNone;
  }
  // A change is made on steps of this list alone, and never under numbers
  // worked out before it: those stay with the copies that share them.
  std::vector<StepRef>& own() {
    if (!steps_) {
      steps_ = std::make_shared<shared>();
    } else if (steps_.use_count() > 1) {
      auto mine = std::make_shared<shared>();
      mine->steps = steps_->steps;
      steps_ = std::move(mine);
    } else if (steps_->buckets.size() == steps_->steps.size()) {  // numbered, or empty
      auto mine = std::make_shared<shared>();
      mine->steps = std::move(steps_->steps);
      steps_ = std::move(mine);
    }
    return steps_->steps;
  }

  std::shared_ptr<shared> steps_;
};

struct Outcome {
  std::string FromScreenID;
  std::string FromScreenName;
  std::string ToScreenID;
  std::string ToScreenName;
  model::StepStatus Status;
  bool Stayed = false;
  int64_t Count = 0;
  std::string ExampleStepID;
  std::string BeforeFrameID;
  std::string AfterFrameID;
  std::vector<std::string> JourneyIDs;  // at most 10, first seen first
};

TANDREL_JSON_DECLARE(Outcome);

struct Operation {
  std::string ID;
  std::string Key;
  behavior::Category Category;
  int64_t Steps = 0;
  int64_t Passed = 0;
  int64_t Failed = 0;
  int64_t Ineffective = 0;
  int64_t Skipped = 0;
  int64_t FromScreens = 0;
  int64_t ToScreens = 0;
  int64_t Journeys = 0;
  std::vector<std::string> Sections;  // at most 8, most frequent first
  std::vector<std::string> Platforms;
  std::vector<std::string> Slots;               // at most 8
  std::vector<std::string> Labels;              // at most 6
  std::vector<std::string> SampleTypedActions;  // the first 4 distinct
  std::vector<behavior::Outcome> Outcomes;
  StepList StepRefs;  // in store order
};

struct JourneySummary {
  std::string ID;
  std::string Name;
  std::string Section;
  model::JourneyStatus Status;
  std::string Intent;
  std::string ExpectedOutcome;
  int64_t Walks = 0;
  int64_t Steps = 0;
  model::ProofLevel ProofLevel;  // of its best-proved run
  model::DataSource DataSource;
  std::vector<std::string> Platforms;
  std::vector<std::string> ScreenIDs;
  std::vector<std::string> OperationIDs;
};

struct ScreenEdge {
  std::string OperationID;
  std::string OperationKey;
  behavior::Category Category;
  std::string ScreenID;  // the other end; empty when it was not identified
  std::string ScreenName;
  int64_t Steps = 0;
  bool Stayed = false;
  std::string ExampleStepID;
  std::string ExampleFrameID;
};

// The store's summary of the screen with what the steps say of it.
struct ScreenNode : store::ScreenSummary {
  std::vector<std::string> Sections;  // at most 5
  int64_t JourneyCount = 0;
  std::vector<ScreenEdge> ReachedBy;
  std::vector<ScreenEdge> LeadsTo;
};

struct AreaScreen {
  std::string ScreenID;
  std::string Name;
  std::string BestFrameID;
  int64_t Steps = 0;
};

struct AreaOperation {
  std::string OperationID;
  std::string Key;
  behavior::Category Category;
  int64_t Steps = 0;
};

struct AreaLink {
  std::string ToArea;
  int64_t Steps = 0;
  std::vector<std::string> Operations;  // at most 4 keys
};

TANDREL_JSON_DECLARE(AreaScreen);
TANDREL_JSON_DECLARE(AreaOperation);
TANDREL_JSON_DECLARE(AreaLink);

struct Area {
  std::string Name;
  int64_t Journeys = 0;
  int64_t Screens = 0;
  int64_t Operations = 0;
  int64_t Steps = 0;
  std::vector<AreaScreen> TopScreens;        // at most 8
  std::vector<AreaOperation> TopOperations;  // at most 10
  std::vector<AreaLink> Links;               // at most 8
};

TANDREL_JSON_DECLARE(Area);

// One sampled step of another operation.
struct opStep {
  std::string opID;
  std::string stepID;
};

using ServerHints = std::unordered_map<std::string, ServerHint>;

class Index {
 public:
  std::vector<model::Run> Runs;
  std::vector<JourneySummary> Journeys;
  std::vector<ScreenNode> Screens;
  std::vector<Operation> Operations;
  std::vector<Area> Areas;
  std::vector<std::string> UnreachedRoutes;
  std::vector<std::string> Platforms;
  std::map<model::ProofLevel, int64_t> ProofCounts;
  std::map<model::DataSource, int64_t> DataSourceCounts;
  int64_t TotalSteps = 0;
  std::vector<std::string> AllStepIDs;

  // By exact id, then exact key, then trimmed key in any letter case; the
  // index's own element, or null.
  const Operation* FindOperation(std::string_view text) const;
  // Copies of the operations every non-empty filter passes, in index order.
  std::vector<Operation> FilterOperations(std::string_view category, std::string_view screen_id,
                                          std::string_view section, std::string_view query) const;
  // One earliest step of other operations, taken in turns over the action,
  // navigation, form and read operations.
  std::vector<std::string> BaselineStepIDs(std::string_view op_id, int64_t limit) const;
  std::vector<opStep> baselineOpSteps(std::string_view op_id, int64_t limit) const;

  // Position in Screens of a screen id, or -1.
  int64_t screenIndex(std::string_view screen_id) const;

 private:
  friend class indexBuilder;
  std::unordered_map<std::string, std::size_t> screenByID_;
  std::unordered_map<std::string, std::size_t> opByID_;
  std::unordered_map<std::string, std::size_t> opByKey_;
};

// Reads the store (runs, journeys, screen summaries, step actions, unreached
// routes, server hints) and builds the index; the first failing read ends it.
base::Result<Index> LoadIndex(const base::Context& ctx, store::Store& store);

// Pure over its inputs; hints may be null. The steps' actions move into the
// index's step records.
Index BuildIndex(std::vector<model::Run> runs, const std::vector<model::Journey>& journeys,
                 std::vector<store::ScreenSummary> screens, std::vector<store::StepAction> steps,
                 std::vector<std::string> unreached, const ServerHints* hints);

// The admin-action hints of the steps that ran one, from their "rails-window"
// evidence; evidence that cannot be read or parsed is skipped.
base::Result<ServerHints> loadServerHints(const base::Context& ctx, store::Store& store,
                                          const std::vector<store::StepAction>& steps);
std::optional<ServerHint> serverHintFromWindow(std::string_view bytes);

// Keys by count, most first, ties by key; cut to limit when it is above 0.
std::vector<std::string> topKeys(const std::map<std::string, int64_t>& counts, int64_t limit);
// Most steps first, then operation key, then screen id.
std::vector<ScreenEdge> sortEdges(
    const std::map<std::pair<std::string, std::string>, ScreenEdge>& edges);
std::string areaNameFor(std::string_view section, const model::Action* action,
                        std::string_view route);

}  // namespace tandrel::behavior
