// The plain record operations of runs, journeys, steps, frames, screens,
// edges and evidence: single inserts and state moves as one write each, and
// reads with simple filters, the derived ones after bringing derivation up to
// date.
#include "store/capture/runs.h"

#include <unordered_set>
#include <utility>

#include "base/format.h"
#include "base/json_codec.h"
#include "model/now.h"
#include "store/capture/internal/index_reads.h"
#include "store/capture/derive.h"
#include "store/engine/docs.h"
#include "store/store.h"
#include "store/engine/tx.h"
#include "store/internal/raw.h"

namespace tandrel::store {

// clang-format off
TANDREL_JSON_DEFINE(runRow, (d, "d"), (s, "s"), (t, "t"), (j, "j"))
TANDREL_JSON_DEFINE(journeyRow, (d, "d"), (n, "n"), (s, "s"))
TANDREL_JSON_DEFINE(frameRow, (d, "d"), (s, "s"))
// clang-format on

model::Run runRow::record() && {
  // The document is the base and the columns win over it. FinishRun and ReopenRun update only the
  // columns, so status and trace blob inside the stored document may be out of date. The &&
  // qualifier lets the row's parts be moved out, so a row can be turned into a record once.
  model::Run run = std::move(d);
  run.Status = std::move(s);
  run.TraceBlob = std::move(t);
  run.JourneyID = std::move(j);
  return run;
}

// The status column always replaces the document's, since SetJourneyStatus writes only the column.
// The name is replaced only when an authored name exists: with none, a journey whose document says
// "Login" keeps "Login".
model::Journey journeyRow::record() && {
  model::Journey journey = std::move(d);
  if (!n.empty()) journey.Name = std::move(n);
  journey.Status = std::move(s);
  return journey;
}

// The screen comes from the derived frame_screen table, not from the frame's own document. A frame
// without a row there ends up with an empty ScreenID, whatever its document says.
model::Frame frameRow::record() && {
  model::Frame frame = std::move(d);
  frame.ScreenID = std::move(s);
  return frame;
}

namespace {

// SQL builds one JSON object per run, with keys that must match the runRow definition above.
// json_quote turns a NULL column into the text null; joining a bare NULL with || would make the
// whole object NULL. The text stops after the FROM clause so that callers can append conditions
// and order, using the alias r.
const std::string kRunRowSelect = std::string(
    "SELECT '{\"d\":' || r.doc || ',\"s\":' || json_quote(r.status) || "
    "',\"t\":' || json_quote(r.trace_blob) || ',\"j\":' || json_quote(") +
    std::string(kRunJourneySQL) + ") || '}' FROM runs r";

constexpr std::string_view kJourneyRowSelect =
    "SELECT '{\"d\":' || j.doc || ',\"n\":' || json_quote(j.authored_name) || "
    "',\"s\":' || json_quote(j.status) || '}' FROM journeys j";

// The left join keeps frames that have no screen yet, and their "s" becomes null. Callers may use
// the aliases f and fs in their conditions.
constexpr std::string_view kFrameRowSelect =
    "SELECT '{\"d\":' || f.doc || ',\"s\":' || json_quote(fs.screen_id) || '}' "
    "FROM frames f LEFT JOIN frame_screen fs ON fs.frame_id = f.id";

constexpr std::string_view kNotReplaySource = "st.id NOT IN (SELECT step_id FROM replay_sources)";
// Runs come in stored order, then steps by their sequence within the run, with the step's own
// number to settle equal sequences. A query that appends this must join runs as r and name steps
// st.
constexpr std::string_view kStepOrder = " ORDER BY r.no, st.seq, st.no";

// The conditions of a filter, joined after " WHERE " in the order added.
class Where {
 public:
  // An empty value means the filter is not set, so it adds neither condition nor argument.
  // Otherwise one argument is added, which is why the condition needs exactly one placeholder.
  // Values are bound and never become part of the SQL text.
  void add(std::string_view condition, std::string_view value) {
    if (value.empty()) return;
    always(condition);
    args_.emplace_back(value);
  }
  // This is for conditions without a placeholder, as no argument is recorded. The first condition
  // opens with WHERE and later ones with AND: ListSteps for run "r1" gives " WHERE st.id NOT IN
  // (...) AND st.run_id = ?" with the single argument "r1".
  void always(std::string_view condition) {
    sql_ += sql_.empty() ? " WHERE " : " AND ";
    sql_ += condition;
  }
  const std::string& sql() const { return sql_; }
  // Only the arguments are moved out and the SQL text stays readable. ListSteps depends on this,
  // since it passes sql() and args() in one call, where C++ does not fix which is evaluated first.
  std::vector<Arg> args() && { return std::move(args_); }

 private:
  std::string sql_;
  std::vector<Arg> args_;
};

// The element type is whatever the row's record() returns, so one template serves runs, journeys
// and frames. Order and count of the rows are kept, and an error is passed on unchanged.
template <class Row>
auto rowRecords(base::Result<std::vector<Row>> rows)
    -> base::Result<std::vector<decltype(std::declval<Row>().record())>> {
  if (!rows) return base::Fail(rows.error());
  std::vector<decltype(std::declval<Row>().record())> out;
  out.reserve(rows->size());
  for (Row& row : *rows) out.push_back(std::move(row).record());
  return out;
}

template <class Row>
auto rowRecord(base::Result<Row> row) -> base::Result<decltype(std::declval<Row>().record())> {
  if (!row) return base::Fail(row.error());
  return std::move(*row).record();
}

// "<kind> <id>: <err>" for a lookup's every failure.
template <class T>
base::Result<T> lookupFailure(base::Result<T> r, std::string_view kind, std::string_view id) {
  // The cause is wrapped with %w rather than flattened to text, so a caller can still test for it,
  // as for not found, behind the added kind and id.
  if (!r) return base::Fail(base::Errorf("%s %s: %w", kind, id, r.error()));
  return r;
}

// A replay path step as it shows inside the walk of the step that replays it.
model::Step replayCopy(model::Step source, const model::Step& by, std::string_view before) {
  // The copy keeps the source's ID and also names it as its parent, so both fields point at the
  // stored step. It takes the journey of the replaying step, and its own path is emptied so that
  // it does not look like something to expand again.
  source.JourneyID = by.JourneyID;
  source.Group = "replay";
  source.ParentStepID = source.ID;
  source.ReplayPath.clear();
  source.FrameBeforeID = std::string(before);
  return source;
}

// Returns the selected steps, each preceded by copies of the steps on its replay path. The where
// text must use the aliases st and r, and its placeholders must match args in order, since the
// query adds none of its own.
base::Result<std::vector<model::Step>> stepsWithReplays(const base::Context& ctx, Store& store,
                                                        const std::string& where,
                                                        std::vector<Arg> args) {
  // The subquery gathers the path's documents in array order, as json_each numbers them in key.
  // Ids that match no step of the same run simply drop out. IS NOT is needed because a step
  // without a group yields NULL, and comparing that with != would drop it as well.
  std::string sql =
      "SELECT st.doc, (SELECT group_concat(src.doc, ',' ORDER BY ref.key) "
      "FROM json_each(st.doc, '$.replayPath') ref "
      "JOIN steps src ON src.id = ref.value AND src.run_id = st.run_id "
      "WHERE src.doc->>'$.group' IS NOT 'replay') "
      "FROM steps st JOIN runs r ON r.id = st.run_id" +
      where + std::string(kStepOrder);
  Rows rows = TRY(dbOf(store).query(ctx, sql, std::move(args)));
  std::vector<model::Step> out;
  out.reserve(rows.Values.size());
  for (const auto& row : rows.Values) {
    model::Step step;
    TRY_STATUS(base::FromJson(str(row[0]), step));
    std::vector<model::Step> path;
    // The text is a plain comma-joined run of documents, as group_concat leaves it. A step without
    // a replay path has no matches, so the column is NULL.
    TRY_STATUS(unmarshalList(str(row[1]), path));
    // This carries the last known after frame along the path. With after frames "f1", "" and "f3",
    // the three copies get the before frames "", "f1" and "f1": a step without an after frame does
    // not break the chain.
    std::string before;
    for (model::Step& source : path) {
      model::Step copy = replayCopy(std::move(source), step, before);
      if (!copy.FrameAfterID.empty()) before = copy.FrameAfterID;
      out.push_back(std::move(copy));
    }
    // The replaying step follows its copies, because the replay happens before its own action. It
    // is added as stored, with its own before frame.
    out.push_back(std::move(step));
  }
  return out;
}

}  // namespace

// Empty text is refused here too. PutJourney skips the check for an empty status, while
// SetJourneyStatus does not.
base::Status checkJourneyStatus(std::string_view status) {
  if (status == model::kJourneyDraft || status == model::kJourneyStale ||
      status == model::kJourneyAccepted) {
    return base::Ok();
  }
  return base::Fail(base::Errorf("%w: %q", ErrJourneyStatus, status));
}

base::Status PutProject(const base::Context& ctx, Store& store, const model::Project& project) {
  std::string doc = TRY(marshalString(project));
  // On a known id only the document changes. The row and its number stay, so an edited project
  // keeps its place in ListProjects.
  TRY(dbOf(store).write(ctx, {{"INSERT INTO projects(id, doc) VALUES (?, ?) "
                         "ON CONFLICT(id) DO UPDATE SET doc = excluded.doc",
                         {Arg(project.ID), Arg(std::move(doc))}}}));
  return base::Ok();
}

base::Result<model::Project> GetProject(const base::Context& ctx, Store& store,
                                        std::string_view id) {
  return queryDoc<model::Project>(ctx, dbOf(store), "SELECT doc FROM projects WHERE id = ?", {Arg(id)});
}

base::Result<std::vector<model::Project>> ListProjects(const base::Context& ctx, Store& store) {
  return queryDocs<model::Project>(ctx, dbOf(store), "SELECT doc FROM projects ORDER BY no");
}

base::Status PutBuild(const base::Context& ctx, Store& store, const model::Build& build) {
  std::string doc = TRY(marshalString(build));
  // The first document stored for a build id stays. Putting a different one under the same id
  // changes nothing and still returns success.
  TRY(dbOf(store).write(ctx, {{"INSERT OR IGNORE INTO builds(id, doc) VALUES (?, ?)",
                         {Arg(build.ID), Arg(std::move(doc))}}}));
  return base::Ok();
}

base::Result<model::Build> GetBuild(const base::Context& ctx, Store& store, std::string_view id) {
  return queryDoc<model::Build>(ctx, dbOf(store), "SELECT doc FROM builds WHERE id = ?", {Arg(id)});
}

// The result tells whether a row was written: false means the insert left the table as it was,
// which is not an error.
base::Result<bool> AddRun(const base::Context& ctx, Store& store, const model::Run& run) {
  Statement insert = TRY(runStatement(run));
  std::vector<Result> written = TRY(dbOf(store).write(ctx, {std::move(insert)}));
  return written.front().Changes > 0;
}

base::Status FinishRun(const base::Context& ctx, Store& store, std::string_view run_id,
                       std::string_view status, std::string_view trace_blob) {
  // An empty blob is written as NULL, so finishing a run again without a trace clears the one
  // recorded before.
  Arg blob = trace_blob.empty() ? Arg() : Arg(trace_blob);
  auto written = dbOf(store).write(
      ctx, {{"UPDATE runs SET status = ?, trace_blob = ?, finished_at = ? WHERE id = ?",
             {Arg(status), std::move(blob), Arg(model::Now()), Arg(run_id)}}});
  // An update that matches no row succeeds in SQL, so this check is what turns an unknown run id
  // into an error.
  return errIfMissing(written, "run", run_id);
}

// Puts a crashed run back to running and clears its trace and finish time. A run with any other
// status, or one whose ingest has ended, fails with ErrIngestMoved and is left alone.
base::Status ReopenRun(const base::Context& ctx, Store& store, std::string_view run_id) {
  // The guard holds for a run that is "crashed" and not ended, and for no run,
  // which the update then reports as not found.
  auto [guard, guard_args] = when(
      "NOT EXISTS (SELECT 1 FROM runs r WHERE r.id = ? AND (r.status != ? "
      "OR EXISTS (SELECT 1 FROM ingest_state i WHERE i.run_id = r.id AND i.ended != 0)))",
      {Arg(run_id), Arg(kRunCrashed)});
  // The guard is handed over with the update instead of being read beforehand. For a crashed run
  // without an ingest_state row the inner EXISTS is false, so the guard holds and the run reopens.
  auto written = dbOf(store).writeIf(
      ctx, std::move(guard), std::move(guard_args), ErrIngestMoved,
      {{"UPDATE runs SET status = ?, trace_blob = NULL, finished_at = NULL WHERE id = ?",
        {Arg(kRunRunning), Arg(run_id)}}});
  return errIfMissing(written, "run", run_id);
}

base::Result<model::Run> GetRun(const base::Context& ctx, Store& store, std::string_view run_id) {
  return lookupFailure(
      rowRecord(queryDoc<runRow>(ctx, dbOf(store), kRunRowSelect + " WHERE r.id = ?", {Arg(run_id)})),
      "run", run_id);
}

// The text is built on the first call and then shared, so the returned reference stays valid. It
// reads kRunRowSelect, which is filled during static initialisation, so don't call it from another
// file's static initialisers.
const std::string& detail::listRunsSQL() {
  static const std::string sql = kRunRowSelect + " ORDER BY r.no";
  return sql;
}

const std::string& detail::listJourneysSQL() {
  static const std::string sql = std::string(kJourneyRowSelect) + " ORDER BY j.no";
  return sql;
}

// This is only the query text. Whoever runs it must bring derivation up to date first, as
// ListScreens does, or the list may lag behind the frames.
const std::string& detail::listScreensSQL() {
  static const std::string sql = "SELECT doc FROM screens ORDER BY first_frame";
  return sql;
}

// The filters that are set must all hold. A run matches a journey when at least one of its steps
// belongs to it, not counting steps that only serve as the source of a replay.
base::Result<std::vector<model::Run>> ListRuns(const base::Context& ctx, Store& store,
                                               const RunFilter& filter) {
  Where where;
  where.add("r.status = ?", filter.Status);
  where.add(
      "EXISTS (SELECT 1 FROM steps st WHERE st.run_id = r.id AND st.journey_id = ? AND "
      "st.id NOT IN (SELECT step_id FROM replay_sources))",
      filter.JourneyID);
  where.add("r.doc ->> '$.buildId' = ?", filter.BuildID);
  // Without conditions the shared text is used and no arguments are bound. Both forms list runs in
  // stored order.
  std::string sql = where.sql().empty() ? detail::listRunsSQL()
                                         : kRunRowSelect + where.sql() + " ORDER BY r.no";
  return rowRecords(queryDocs<runRow>(ctx, dbOf(store), sql, std::move(where).args()));
}

base::Status PutJourney(const base::Context& ctx, Store& store, const model::Journey& journey) {
  // An empty status passes through to Commit unchecked, while any other must be one of the three
  // known ones. The check comes first so that a bad status writes nothing.
  if (!journey.Status.empty()) TRY_STATUS(checkJourneyStatus(journey.Status));
  Batch batch;
  batch.Journeys = {journey};
  return Commit(ctx, store, batch);
}

base::Result<model::Journey> GetJourney(const base::Context& ctx, Store& store,
                                        std::string_view journey_id) {
  std::string sql = std::string(kJourneyRowSelect) + " WHERE j.id = ?";
  return lookupFailure(rowRecord(queryDoc<journeyRow>(ctx, dbOf(store), sql, {Arg(journey_id)})),
                       "journey", journey_id);
}

base::Result<std::vector<model::Journey>> ListJourneys(const base::Context& ctx, Store& store) {
  return rowRecords(queryDocs<journeyRow>(ctx, dbOf(store), detail::listJourneysSQL()));
}

base::Status SetJourneyStatus(const base::Context& ctx, Store& store, std::string_view journey_id,
                              std::string_view status) {
  // The status is checked before the write, so an unknown one reports ErrJourneyStatus even when
  // the journey does not exist.
  TRY_STATUS(checkJourneyStatus(status));
  auto written = dbOf(store).write(
      ctx, {{"UPDATE journeys SET status = ? WHERE id = ?", {Arg(status), Arg(journey_id)}}});
  return errIfMissing(written, "journey", journey_id);
}

// Looks up the stored step by id alone. It therefore also finds replay sources, which ListSteps
// leaves out, and returns them without the changes replayCopy makes.
base::Result<model::Step> GetStep(const base::Context& ctx, Store& store,
                                  std::string_view step_id) {
  return lookupFailure(
      queryDoc<model::Step>(ctx, dbOf(store), "SELECT doc FROM steps WHERE id = ?", {Arg(step_id)}),
      "step", step_id);
}

base::Result<std::unordered_map<std::string, int64_t>> StepCounters(const base::Context& ctx,
                                                                    Store& store,
                                                                    std::string_view step_id) {
  // The coalesce separates two cases: a step stored without counters gives an empty map, while an
  // unknown step gives no row and fails with ErrNotFound.
  Rows rows = TRY(dbOf(store).query(ctx, "SELECT coalesce(counters, '{}') FROM steps WHERE id = ?",
                              {Arg(step_id)}));
  if (rows.Values.empty()) return base::Fail(base::Errorf("%w: step %s", ErrNotFound, step_id));
  std::unordered_map<std::string, int64_t> counters;
  TRY_STATUS(base::FromJson(str(rows.Values.front()[0]), counters));
  return counters;
}

// Maps each frame id to the steps that end on it, in step order and without replay sources. A
// frame that no step reaches has no entry, so callers must look it up with that in mind.
base::Result<std::unordered_map<std::string, std::vector<std::string>>> StepsReaching(
    const base::Context& ctx, Store& store, const std::vector<std::string>& frame_ids) {
  std::unordered_map<std::string, std::vector<std::string>> reaching;
  // Each frame id in one chunk only, so every frame's list comes from one query.
  std::vector<std::string> ids;
  // The views point into the caller's strings, which outlive this set. For "f1", "f1", "f2" the
  // ids become "f1", "f2"; a repeat landing in a second chunk would otherwise add the same steps
  // to the list twice.
  std::unordered_set<std::string_view> seen;
  for (const std::string& id : frame_ids) {
    if (seen.insert(id).second) ids.push_back(id);
  }
  std::vector<Statement> queries = TRY(rowsStatements(
      "SELECT st.frame_after_id, st.id FROM steps st JOIN runs r ON r.id = st.run_id "
      "WHERE st.frame_after_id IN (SELECT value FROM json_each(?)) AND "
      "st.id NOT IN (SELECT step_id FROM replay_sources) "
      "ORDER BY r.no, st.seq, st.no",
      ids));
  for (Statement& q : queries) {
    auto rows = dbOf(store).query(ctx, q.SQL, std::move(q.Args));
    if (!rows) return base::Fail(base::Errorf("steps reaching frames: %w", rows.error()));
    for (const auto& row : rows->Values) reaching[str(row[0])].push_back(str(row[1]));
  }
  return reaching;
}

base::Result<std::vector<model::Step>> ListSteps(const base::Context& ctx, Store& store,
                                                 const StepFilter& filter) {
  Where where;
  where.always(kNotReplaySource);
  where.add("st.run_id = ?", filter.RunID);
  where.add("st.journey_id = ?", filter.JourneyID);
  // Asking for a journey gives its walk, with replayed steps put in as copies, so one stored step
  // can appear several times. Without a journey, steps are returned as stored and nothing is
  // expanded.
  if (!filter.JourneyID.empty()) {
    return stepsWithReplays(ctx, store, where.sql(), std::move(where).args());
  }
  // The join to runs filters nothing by intent; it supplies r.no for the ordering.
  std::string sql = "SELECT st.doc FROM steps st JOIN runs r ON r.id = st.run_id" + where.sql() +
                    std::string(kStepOrder);
  return queryDocs<model::Step>(ctx, dbOf(store), sql, std::move(where).args());
}

base::Result<model::Action> GetAction(const base::Context& ctx, Store& store,
                                      std::string_view action_id) {
  return lookupFailure(queryDoc<model::Action>(ctx, dbOf(store), "SELECT doc FROM actions WHERE id = ?",
                                               {Arg(action_id)}),
                       "action", action_id);
}

base::Status AddFrames(const base::Context& ctx, Store& store,
                       const std::vector<FrameInput>& frames) {
  Batch batch;
  batch.Frames = frames;
  return Commit(ctx, store, batch);
}

base::Result<model::Frame> GetFrame(const base::Context& ctx, Store& store,
                                    std::string_view frame_id) {
  // Screen ids are derived data, so this read first runs Derive. It can therefore fail for reasons
  // unrelated to this frame, and such an error comes back without the "frame <id>" prefix.
  TRY_STATUS(Derive(ctx, store));
  std::string sql = std::string(kFrameRowSelect) + " WHERE f.id = ?";
  return lookupFailure(rowRecord(queryDoc<frameRow>(ctx, dbOf(store), sql, {Arg(frame_id)})), "frame",
                       frame_id);
}

base::Result<std::vector<model::Frame>> ListFrames(const base::Context& ctx, Store& store,
                                                   const FrameFilter& filter) {
  // Derivation has to come before the query, as the screen filter tests a derived column. With
  // that filter set, frames without a screen drop out, because NULL equals no id.
  TRY_STATUS(Derive(ctx, store));
  Where where;
  where.add("f.run_id = ?", filter.RunID);
  where.add("f.step_id = ?", filter.StepID);
  where.add("fs.screen_id = ?", filter.ScreenID);
  std::string sql = std::string(kFrameRowSelect) + where.sql() + " ORDER BY f.no";
  return rowRecords(queryDocs<frameRow>(ctx, dbOf(store), sql, std::move(where).args()));
}

base::Result<model::Screen> GetScreen(const base::Context& ctx, Store& store,
                                      std::string_view screen_id) {
  TRY_STATUS(Derive(ctx, store));
  return lookupFailure(queryDoc<model::Screen>(ctx, dbOf(store), "SELECT doc FROM screens WHERE id = ?",
                                               {Arg(screen_id)}),
                       "screen", screen_id);
}

base::Result<std::vector<model::Screen>> ListScreens(const base::Context& ctx, Store& store) {
  // The shared query text does not derive by itself, so the call must stay ahead of it.
  TRY_STATUS(Derive(ctx, store));
  return queryDocs<model::Screen>(ctx, dbOf(store), detail::listScreensSQL());
}

base::Result<std::vector<model::Edge>> ListEdges(const base::Context& ctx, Store& store,
                                                 const EdgeFilter& filter) {
  // Edges are brought up to date before they are read. Setting both ends of the filter selects the
  // edges from the one screen to the other, and an end left empty matches any screen.
  TRY_STATUS(Derive(ctx, store));
  Where where;
  where.add("from_screen = ?", filter.FromScreenID);
  where.add("to_screen = ?", filter.ToScreenID);
  std::string sql = "SELECT doc FROM edges" + where.sql() + " ORDER BY no";
  return queryDocs<model::Edge>(ctx, dbOf(store), sql, std::move(where).args());
}

base::Status AddEvidence(const base::Context& ctx, Store& store,
                         const std::vector<model::Evidence>& evidence) {
  Batch batch;
  batch.Evidence = evidence;
  return Commit(ctx, store, batch);
}

base::Result<std::vector<model::Evidence>> ListEvidence(const base::Context& ctx, Store& store,
                                                        const EvidenceFilter& filter) {
  // Evidence is read as stored, without a Derive call. The set filters are combined with AND, and
  // an empty filter lists all evidence in stored order.
  Where where;
  where.add("run_id = ?", filter.RunID);
  where.add("step_id = ?", filter.StepID);
  where.add("frame_id = ?", filter.FrameID);
  where.add("kind = ?", filter.Kind);
  std::string sql = "SELECT doc FROM evidence" + where.sql() + " ORDER BY no";
  return queryDocs<model::Evidence>(ctx, dbOf(store), sql, std::move(where).args());
}

}  // namespace tandrel::store
