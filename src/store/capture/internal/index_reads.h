// The statements of the reads the behavioural index and its views are built
// from, so a benchmark can run the same SQL raw as its floor. Each read uses
// its own statement.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/result.h"
#include "store/capture/attributions.h"
#include "store/engine/sqlite.h"

namespace tandrel::store::detail {

const std::string& listRunsSQL();       // every run, oldest first
const std::string& listJourneysSQL();   // every journey, in stored order
const std::string& listScreensSQL();    // the derived screens
const std::string& screenFramesSQL();   // the frames screen summaries weigh
const std::string& stepActionsSQL();    // the steps with their actions and screens
const std::string& listRoutesSQL();     // declared routes, shown frames and verdicts
const std::string& stepsEvidenceSQL();  // ?1 step ids, ?2 kinds, both JSON arrays

// StepsAttributions and StepsHotCode of distinct, non-empty step ids.
base::Result<Statement> stepsAttributionsStatement(const std::vector<std::string>& ids,
                                                   const AttributionFilter& filter);
base::Result<Statement> stepsHotCodeStatement(const std::vector<std::string>& ids, int64_t limit,
                                              const AttributionFilter& filter);

}  // namespace tandrel::store::detail
