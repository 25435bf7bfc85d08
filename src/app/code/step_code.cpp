/*
 * Gathers the record of one step through a chain of store reads on a worker, then hands it to the
 * UI thread. The step is read first, because its ActionID and RunID lead to the reads that follow.
 * A failed read of the step, its run or its attributions ends the chain with that error, while
 * trouble with the action, counters or requests leaves that part unset and the rest goes on.
 * LoadStepCode puts the whole chain under one limit of 30 seconds.
 */
#include "app/code/step_code.h"

#include <chrono>
#include <utility>

#include "app/code/code_views.h"
#include "app/root/app.h"
#include "app/root/project.h"
#include "base/log.h"
#include "store/capture/attributions.h"
#include "store/capture/runs.h"
#include "store/engine/errors.h"

namespace tandrel::app {

using namespace std::chrono_literals;

std::pair<StepCode, base::Status> stepCode(const base::Context& ctx, store::Store& st, std::string_view step_id) {
  StepCode out;
  auto step = store::GetStep(ctx, st, step_id);
  if (!step) return {StepCode{}, base::Fail(step.error())};
  out.Step = std::move(*step);
  if (!out.Step.ActionID.empty()) {
    auto action = store::GetAction(ctx, st, out.Step.ActionID);
    // An action missing from the store is passed over silently; other errors are logged, and in
    // both cases Action stays unset.
    if (action) {
      out.Action = std::move(*action);
    } else if (!base::Is(action.error(), store::ErrNotFound)) {
      base::Log("app", "the action of %s: %v", step_id, action.error());
    }
  }
  auto run = store::GetRun(ctx, st, out.Step.RunID);
  if (!run) return {std::move(out), base::Fail(run.error())};
  out.Commit = run->Commit;
  auto attributions = store::StepAttributions(ctx, st, step_id, {});
  if (!attributions) return {std::move(out), base::Fail(attributions.error())};
  out.Attributions = std::move(*attributions);
  if (auto counters = store::StepCounters(ctx, st, step_id); !counters) {
    base::Log("app", "the counters of %s: %v", step_id, counters.error());
  } else if (!counters->empty()) {
    // Counters is set only when there is at least one, so a step without counters looks the same
    // as one whose counters couldn't be read.
    out.Counters.emplace(counters->begin(), counters->end());
  }
  if (auto requests = stepRequests(ctx, st, step_id); !requests) {
    base::Log("app", "the requests of %s: %v", step_id, requests.error());
  } else {
    out.Requests = std::move(*requests);
  }
  return {std::move(out), base::Ok()};
}

void CodeViews::LoadStepCode(std::string_view step_id, std::function<void(StepCode, base::Status)> done) {
  p_.app_->assertUI();
  std::shared_ptr<store::Store> st = p_.st_;
  base::Context ctx = p_.ctx_;
  App* app = p_.app_;
  p_.startMapWorker([st, ctx, app, id = std::string(step_id), done = std::move(done)] {
    auto [limited, cancel] = base::WithTimeout(ctx, 30s);
    auto got = std::make_shared<std::pair<StepCode, base::Status>>(stepCode(limited, *st, id));
    cancel();
    // The pair is moved out of the shared result, so the callback can be given it once only.
    app->postUI([got, done] { done(std::move(got->first), std::move(got->second)); });
  });
}

}  // namespace tandrel::app
