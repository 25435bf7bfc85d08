// Routes and route verdicts: each setter replaces one source's list in one
// transaction; the statuses come from one query, so they describe one state.
#include "store/capture/routes.h"

#include <algorithm>
#include <map>
#include <unordered_set>
#include <utility>

#include "base/json_codec.h"
#include "identity/routes.h"
#include "store/actors.h"
#include "store/capture/derive.h"
#include "store/capture/project_view.h"
#include "store/engine/docs.h"
#include "store/internal/raw.h"
#include "store/capture/internal/routes.h"
#include "store/capture/internal/index_reads.h"
#include "store/store.h"
#include "text/unicode.h"

namespace tandrel::store {

// clang-format off
TANDREL_JSON_DEFINE(RouteVerdict,
                    (Route, "route"),
                    (Reached, "reached"),
                    (Reason, "reason", kOmitEmpty),
                    (Note, "note", kOmitEmpty),
                    (OpenedFrom, "openedFrom", kOmitEmpty),
                    (Commit, "commit", kOmitEmpty))

TANDREL_JSON_DEFINE(RouteStatus,
                    (Route, "route"),
                    (Source, "source"),
                    (Reached, "reached"),
                    (Navigated, "navigated", kOmitEmpty),
                    (ScreenIDs, "screenIds", kOmitEmpty),
                    (BestProof, "bestProof", kOmitEmpty),
                    (Verdict, "verdict", kOmitEmpty))

TANDREL_JSON_DEFINE(shownRow,
                    (Nav, "v"),
                    (Key, "k"),
                    (Name, "n"),
                    (Scr, "s"),
                    (RunProof, "p"),
                    (StepProof, "q"),
                    (Phase, "h"))

TANDREL_JSON_DEFINE(verdictRow, (Source, "source"), (Doc, "doc"))
// clang-format on

namespace {

// One verdict as SetRouteVerdicts hands it to SQL.
struct row {
  std::string route;
  // Kept as 0 or 1 so that the reached column gets an integer.
  int64_t reached = 0;
  RouteVerdict doc;
};

// Written only, so its writer is spelled out rather than given a reader too.
void WriteJson(base::JsonWriter& w, const row& r) {
  // The three key names are also the paths '$.route', '$.reached' and '$.doc' in the INSERT of
  // SetRouteVerdicts. Rename them in both places or not at all.
  w.BeginObject();
  w.Key("route");
  w.String(r.route);
  w.Key("reached");
  w.Int(r.reached);
  w.Key("doc");
  WriteJson(w, r.doc);
  w.EndObject();
}

using key = std::pair<std::string, std::string>;  // source, route

// The frame's navigation and its key go through the route matcher, but its name must equal the
// route exactly: a frame named "Login" shows the route "Login" and, by its name, not "login".
bool shows(const shownRow& frame, std::string_view route) {
  return identity::RouteReached(route, frame.Nav) || identity::RouteReached(route, frame.Key) ||
         route == frame.Name;
}

}  // namespace

base::Status SetRoutes(const base::Context& ctx, Store& store, std::string_view source,
                       const std::vector<std::string>& routes) {
  std::vector<std::string> kept;
  // The set holds views into the caller's strings, which outlive it. Empty routes are dropped and
  // the first of equal ones is kept, so "/b", "", "/a", "/b" becomes "/b", "/a". Nothing is
  // trimmed here.
  std::unordered_set<std::string_view> seen;
  for (const std::string& route : routes) {
    if (!route.empty() && seen.insert(route).second) kept.push_back(route);
  }
  std::string array = TRY(marshalNonNull(kept));
  // Both statements go in one write, so a failed insert does not cost the source its old list.
  // Rows of other sources are untouched. json_each numbers array elements from 0 in its key
  // column, so ordering by key inserts the routes in the caller's order.
  TRY(dbOf(store).write(ctx, {
                           {"DELETE FROM routes WHERE source = ?", {Arg(source)}},
                           {"INSERT INTO routes(route, source) SELECT value, ? FROM json_each(?) "
                            "ORDER BY key",
                            {Arg(source), Arg(std::move(array))}},
                       }));
  return base::Ok();
}

base::Status SetRouteVerdicts(const base::Context& ctx, Store& store, std::string_view source,
                              const std::vector<RouteVerdict>& verdicts) {
  // Refused before anything is written, so an unnamed source cannot replace any rows.
  if (source.empty()) return base::Fail(ErrVerdictSource);
  std::vector<row> rows;
  // Owns its strings, unlike the set in SetRoutes, because the trimmed route lives for only one
  // turn of the loop.
  std::unordered_set<std::string> seen;
  for (const RouteVerdict& verdict : verdicts) {
    // Trimming comes before the duplicate check, so " /a " and "/a" count as one route and the
    // first verdict wins.
    std::string route(text::TrimSpace(verdict.Route));
    if (route.empty() || !seen.insert(route).second) continue;
    RouteVerdict doc = verdict;
    // The stored document must carry the trimmed route too, since routeStatuses looks verdicts up
    // by the route inside it. This copy also has to be made before the next line moves the string
    // away.
    doc.Route = route;
    rows.push_back(row{std::move(route), verdict.Reached ? 1 : 0, std::move(doc)});
  }
  std::string array = TRY(marshalNonNull(rows));
  // Replaces the verdicts of this source alone. Route and reached are stored as columns beside the
  // full document, and json() stores that document as minified JSON text.
  TRY(dbOf(store).write(ctx, {
                           {"DELETE FROM route_verdicts WHERE source = ?", {Arg(source)}},
                           {"INSERT INTO route_verdicts(source, route, reached, doc) "
                            "SELECT ?, value ->> '$.route', value ->> '$.reached', "
                            "json(value -> '$.doc') FROM json_each(?) ORDER BY key",
                            {Arg(source), Arg(std::move(array))}},
                       }));
  return base::Ok();
}

const std::string& detail::listRoutesSQL() {
  // One row with three columns: declared routes, shown frames and verdicts. ListRoutes reads them
  // by position, so the order here and there must agree. The text is built once, on the first
  // call.
  static const std::string sql = "SELECT " + std::string(kDeclaredRoutesSQL) + ", " +
                                 std::string(kShownFramesSQL) + ", " +
                                 std::string(kRouteVerdictsSQL);
  return sql;
}

base::Result<std::vector<RouteStatus>> ListRoutes(const base::Context& ctx, Store& store) {
  // Derives first, so that frames which landed since the last derivation count as shown. If it
  // fails, no statuses are returned.
  TRY_STATUS(Derive(ctx, store));
  Rows rows = TRY(dbOf(store).query(ctx, detail::listRoutesSQL()));
  if (rows.Values.empty()) return std::vector<RouteStatus>();
  const auto& v = rows.Values.front();
  return decodeRouteStatuses(str(v[0]), str(v[1]), str(v[2]));
}

base::Result<std::vector<std::string>> UnreachedRoutes(const base::Context& ctx, Store& store) {
  std::vector<RouteStatus> statuses = TRY(ListRoutes(ctx, store));
  std::vector<std::string> out;
  // A route declared by two sources has two statuses but is listed once. It is listed as soon as
  // one of them is unreached, even if a verdict makes the other reached.
  std::unordered_set<std::string> seen;
  for (const RouteStatus& status : statuses) {
    if (!status.Reached && seen.insert(status.Route).second) out.push_back(status.Route);
  }
  return out;
}

base::Result<std::vector<RouteStatus>> decodeRouteStatuses(std::string_view routes,
                                                           std::string_view shown,
                                                           std::string_view verdicts) {
  std::vector<RouteStatus> statuses;
  std::vector<shownRow> shown_rows;
  std::vector<verdictRow> verdict_rows;
  // The declared routes are read straight into the statuses that are returned, and the loops below
  // fill in the rest. The first list that fails to parse ends the call.
  TRY_STATUS(unmarshalList(routes, statuses));
  TRY_STATUS(unmarshalList(shown, shown_rows));
  TRY_STATUS(unmarshalList(verdicts, verdict_rows));
  return routeStatuses(std::move(statuses), shown_rows, verdict_rows);
}

std::vector<RouteStatus> routeStatuses(std::vector<RouteStatus> statuses,
                                       const std::vector<shownRow>& shown,
                                       const std::vector<verdictRow>& verdicts) {
  // Keyed by source and route together, so a verdict affects only the declaration of its own
  // source. The pointers refer into verdicts, which must not change while the index is in use; for
  // a repeated key the later row wins.
  std::map<key, const RouteVerdict*> index;
  for (const verdictRow& v : verdicts) index[key(v.Source, v.Doc.Route)] = &v.Doc;

  for (RouteStatus& status : statuses) {
    for (const shownRow& frame : shown) {
      if (!shows(frame, status.Route)) continue;
      status.Navigated = true;
      // A screen shown by several frames is listed once, in the order of its first frame. Frames
      // without a screen still count as navigation and as proof.
      if (!frame.Scr.empty() && std::find(status.ScreenIDs.begin(), status.ScreenIDs.end(),
                                          frame.Scr) == status.ScreenIDs.end()) {
        status.ScreenIDs.push_back(frame.Scr);
      }
      model::ProofLevel proof = FrameProof(frame.RunProof, frame.StepProof, frame.Phase);
      // Only a strictly higher rank replaces the level held so far, so the result is the best
      // proof among all matching frames, whatever their order.
      if (model::Rank(status.BestProof) < model::Rank(proof)) status.BestProof = std::move(proof);
    }
    // What the frames show is the default, and a verdict overrides it both ways. A route that was
    // navigated but has a verdict of not reached ends with Navigated true and Reached false, and
    // keeps its screens and best proof.
    status.Reached = status.Navigated;
    if (auto at = index.find(key(status.Source, status.Route)); at != index.end()) {
      status.Verdict = *at->second;
      status.Reached = at->second->Reached;
    }
  }
  return statuses;
}

}  // namespace tandrel::store
