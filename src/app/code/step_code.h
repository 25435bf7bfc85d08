// What one chosen step ran: its action, the commit it was captured at, the
// code attributed to it, its counters and its network requests, gathered from the store on a
// worker for the screen inspector.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/code/requests.h"
#include "base/context.h"
#include "base/result.h"
#include "model/capture.h"
#include "store/store.h"

namespace tandrel::app {

struct StepCode {
  model::Step Step;
  std::optional<model::Action> Action;  // absent when the step names none or it can't be read
  std::string Commit;
  std::vector<model::Attribution> Attributions;  // every tier, in the store's order for a step
  std::optional<std::map<std::string, int64_t>> Counters;
  std::vector<StepRequest> Requests;
};

// The worker's body, over the project's store alone: the record read so far
// and the error that ended it.
std::pair<StepCode, base::Status> stepCode(const base::Context& ctx, store::Store& st, std::string_view step_id);

}  // namespace tandrel::app
