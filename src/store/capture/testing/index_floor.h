// The statements the behavioural index and its views read with, for the
// benchmarks that run them raw as the floor of their figures; benchmark code only.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "store/capture/internal/index_reads.h"

namespace tandrel::store::testing {

// The reads without arguments, in the order the index makes them; the
// evidence read (step ids, kinds) follows them.
inline std::vector<std::pair<std::string, const std::string*>> IndexReads() {
  return {{"runs", &detail::listRunsSQL()},
          {"journeys", &detail::listJourneysSQL()},
          {"screens", &detail::listScreensSQL()},
          {"screen frames", &detail::screenFramesSQL()},
          {"step actions", &detail::stepActionsSQL()},
          {"routes", &detail::listRoutesSQL()}};
}
inline const std::string& StepsEvidenceSQL() { return detail::stepsEvidenceSQL(); }

using detail::stepsAttributionsStatement;
using detail::stepsHotCodeStatement;

}  // namespace tandrel::store::testing
