// Which captured journeys and screens a change of code touches: the files git
// says changed between two commits, looked up among the steps that ran them,
// and the changed source files no capture has ever run.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/json.h"
#include "base/result.h"

namespace tandrel::store {
class Store;
}

namespace tandrel::recorder {

struct AffectedReport {
  std::string FromCommit;  // empty: no captured run names a commit
  std::string ToCommit;
  std::vector<std::string> ChangedFiles;      // sorted
  std::vector<std::string> AffectedJourneys;  // sorted
  std::vector<std::string> AffectedScreens;   // sorted
  std::vector<std::string> NewDarkFiles;      // in the order of ChangedFiles
  std::vector<std::string> UnreachedRoutes;
};
TANDREL_JSON_DECLARE(AffectedReport);

// An empty to is HEAD; an empty from is the commit of the newest captured run
// that passed (of the newest run when none passed). Only reading HEAD, the
// index and the diff fail the call; the per-file lookups fail quietly.
base::Result<AffectedReport> ComputeAffected(const base::Context& ctx, std::string_view repo_root,
                                             store::Store& store, std::string_view from,
                                             std::string_view to);

}  // namespace tandrel::recorder
