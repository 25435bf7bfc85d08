// The statements code impact reads one piece of code with, for the
// benchmarks that run them raw as the floor of their figures; benchmark code only.
#pragma once

#include <string>
#include <vector>

#include "base/result.h"
#include "store/capture/internal/attributions.h"
#include "store/capture/internal/impact.h"

namespace tandrel::store::testing {

// ScreensRunning's reads of the query's code: its attributions, then where
// the steps they name show (step_ids, the distinct ids as a JSON array).
inline base::Result<std::vector<Statement>> ScreensRunningReads(const CodeQuery& query,
                                                                std::string step_ids) {
  Statement attributions = TRY(listAttributionsStatement(codeFilter(query)));
  return std::vector<Statement>{std::move(attributions), {stepSitesSQL(), {Arg(std::move(step_ids))}}};
}

}  // namespace tandrel::store::testing
