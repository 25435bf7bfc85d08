// The route lists the project read model builds too. Not for use outside
// src/store.
#pragma once

#include "store/capture/routes.h"

namespace tandrel::store {

// Each a scalar subquery giving a list of JSON objects joined with ",".
inline constexpr std::string_view kDeclaredRoutesSQL =
    "(SELECT group_concat(line, ',') FROM (SELECT json_object('route', route, 'source', source) "
    "AS line FROM routes ORDER BY no))";
inline constexpr std::string_view kShownFramesSQL =
    "(SELECT group_concat(shown, ',') FROM (SELECT DISTINCT json_object('v', f.nav, "
    "'k', f.claim_key, 'n', f.claim_name, 's', fs.screen_id, "
    "'p', r.doc ->> '$.proofLevel', 'q', st.doc ->> '$.proofLevel', 'h', f.doc ->> '$.phase') "
    "AS shown FROM frames f JOIN runs r ON r.id = f.run_id "
    "LEFT JOIN frame_screen fs ON fs.frame_id = f.id LEFT JOIN steps st ON st.id = f.step_id))";
inline constexpr std::string_view kRouteVerdictsSQL =
    "(SELECT group_concat(line, ',') FROM (SELECT json_object('source', source, 'doc', json(doc)) "
    "AS line FROM route_verdicts ORDER BY no))";

// What one captured frame shows.
struct shownRow {
  std::string Nav;
  std::string Key;
  std::string Name;
  std::string Scr;
  model::ProofLevel RunProof;
  model::ProofLevel StepProof;
  model::Phase Phase;
};

struct verdictRow {
  std::string Source;
  RouteVerdict Doc;
};

TANDREL_JSON_DECLARE(shownRow);
TANDREL_JSON_DECLARE(verdictRow);

// The three list texts (without brackets; empty is an empty list) decoded in
// order, then routeStatuses.
base::Result<std::vector<RouteStatus>> decodeRouteStatuses(std::string_view routes,
                                                           std::string_view shown,
                                                           std::string_view verdicts);
std::vector<RouteStatus> routeStatuses(std::vector<RouteStatus> statuses,
                                       const std::vector<shownRow>& shown,
                                       const std::vector<verdictRow>& verdicts);

}  // namespace tandrel::store
