// Declared routes, each group under the source that declared it, with the
// verdicts a source gives on them, and for every declared route whether the
// captures reached it: shown by some frame, unless the source's verdict says
// otherwise.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/json.h"
#include "base/result.h"
#include "model/capture.h"

namespace tandrel::store {

class Store;

inline const base::Error ErrVerdictSource = base::Sentinel("store: route verdicts need a source");

struct RouteVerdict {
  std::string Route;
  bool Reached = false;
  std::string Reason;
  std::string Note;
  std::vector<std::string> OpenedFrom;
  std::string Commit;
  bool operator==(const RouteVerdict&) const = default;
};

// One declared route of one source and whether it was reached.
struct RouteStatus {
  std::string Route;
  std::string Source;
  bool Reached = false;    // the verdict's when the source gave one, else Navigated
  bool Navigated = false;  // some captured frame shows the route
  std::vector<std::string> ScreenIDs;
  model::ProofLevel BestProof;
  std::optional<RouteVerdict> Verdict;
  bool operator==(const RouteStatus&) const = default;
};

TANDREL_JSON_DECLARE(RouteVerdict);
TANDREL_JSON_DECLARE(RouteStatus);

// Replaces the source's declared routes; empty texts and repeats are dropped.
base::Status SetRoutes(const base::Context& ctx, Store& store, std::string_view source,
                       const std::vector<std::string>& routes);
// Replaces the source's verdicts; routes are trimmed, the first verdict on a
// route wins.
base::Status SetRouteVerdicts(const base::Context& ctx, Store& store, std::string_view source,
                              const std::vector<RouteVerdict>& verdicts);
// Every declared route of every source, in declaration order.
base::Result<std::vector<RouteStatus>> ListRoutes(const base::Context& ctx, Store& store);
// The distinct routes some status reads unreached, in list order.
base::Result<std::vector<std::string>> UnreachedRoutes(const base::Context& ctx, Store& store);

}  // namespace tandrel::store
