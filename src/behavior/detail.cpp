// Assembles one operation's detail from its representative steps: their code
// against the baseline, and their server effects.
#include "behavior/detail.h"

#include "behavior/bindings.h"

#include "store/capture/attributions.h"
#include "store/capture/behaviour.h"

namespace tandrel::behavior {
namespace {

constexpr int64_t kCodeSteps = 50;
constexpr int64_t kDefaultLimit = 25;

bool isUITier(std::string_view tier) {
  return tier == "presenter" || tier == "composable" || tier == "shell";
}

}  // namespace

base::Result<OperationDetail> InspectOperation(const base::Context& ctx, store::Store& store,
                                               const InspectOptions& options) {
  OperationDetail detail;
  detail.Operation = options.Operation;
  std::vector<StepRef> steps = selectRepresentativeSteps(options.Operation.StepRefs, kCodeSteps);
  std::vector<std::string> ids;
  ids.reserve(steps.size());
  for (const auto& s : steps) ids.push_back(s.StepID);

  // Accessor-only code comes back too: the profile counts it as hidden.
  std::unordered_map<std::string, std::vector<model::Attribution>> by_step;
  if (!ids.empty()) {
    store::AttributionFilter filter;
    if (!options.Tier.empty()) filter.Tiers = {options.Tier};
    by_step = TRY(store::StepsAttributions(ctx, store, ids, filter));
  }

  // The loaded baseline holds logic code only, so UI tiers count their own.
  BaselineCounts baseline;
  if (options.Baseline != nullptr && !isUITier(options.Tier)) {
    baseline = options.Baseline->countsExcluding(options.Operation.ID);
  } else {
    std::vector<std::string> tiers;
    if (!options.Tier.empty()) tiers = {options.Tier};
    baseline.Counts = TRY(loadBaselineCounts(ctx, store, options.BaselineStepIDs, tiers));
    baseline.Total = static_cast<int64_t>(options.BaselineStepIDs.size());
  }

  const bool ui = options.IncludeUICode || !options.Tier.empty();
  const int64_t limit = options.Limit <= 0 ? kDefaultLimit : options.Limit;
  detail.Code = aggregateCode(steps, by_step, baseline.Counts, baseline.Total, ui, limit);
  detail.Triggers = TRY(resolveOperationTriggers(ctx, store, options.Operation, steps, kCodeSteps));
  if (!ids.empty()) detail.ServerEffects = TRY(loadServerEffects(ctx, store, ids));
  detail.CodeSteps = static_cast<int64_t>(steps.size());
  return detail;
}

}  // namespace tandrel::behavior
