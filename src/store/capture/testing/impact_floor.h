// The statements code impact reads one piece of code with, for the
// benchmarks that run them raw as the floor of their figures; benchmark code only.
#pragma once

#include <string>
#include <vector>

#include "base/result.h"
#include "store/engine/docs.h"
#include "store/capture/internal/attributions.h"
#include "store/capture/internal/impact.h"

namespace tandrel::store::testing {

// The attributions a code query reads.
using store::codeFilter;

// ScreensRunning's reads of the query's code: its attributions, then, when
// they name any step, where those steps show (step_ids, the distinct ids).
inline base::Result<std::vector<Statement>> ScreensRunningReads(const CodeQuery& query,
                                                                const std::vector<std::string>& step_ids) {
  std::vector<Statement> reads = {TRY(listAttributionsStatement(codeFilter(query)))};
  if (!step_ids.empty()) reads.push_back({stepSitesSQL(), {Arg(TRY(marshalString(step_ids)))}});
  return reads;
}

}  // namespace tandrel::store::testing
