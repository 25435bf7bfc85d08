// One operation in detail: its code by tier judged against a baseline, the
// components that trigger it and its server effects.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/context.h"
#include "base/result.h"
#include "behavior/effects.h"
#include "behavior/index.h"
#include "behavior/profile.h"
#include "behavior/triggers.h"

namespace tandrel::store {
class Store;
}

namespace tandrel::behavior {

struct InspectOptions {
  behavior::Operation Operation;
  std::string Tier;  // "" for every tier
  bool IncludeUICode = false;
  int64_t Limit = 0;                             // 0 or less for 25
  const behavior::Baseline* Baseline = nullptr;  // may be null
  std::vector<std::string> BaselineStepIDs;      // counted when the loaded baseline cannot serve
};

struct OperationDetail {
  behavior::Operation Operation;
  int64_t CodeSteps = 0;
  CodeProfile Code;
  std::vector<TriggerBinding> Triggers;
  std::optional<behavior::ServerEffects> ServerEffects;  // none without server evidence
};

base::Result<OperationDetail> InspectOperation(const base::Context& ctx, store::Store& store,
                                               const InspectOptions& options);

}  // namespace tandrel::behavior
