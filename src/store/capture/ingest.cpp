// Batched ingest: a batch's statements built before its one transaction, the
// counter guard and the blob check inside it, the run insert, and the ingest
// states and run issues read back.
#include "store/capture/ingest.h"

#include <string>
#include <tuple>
#include <unordered_set>
#include <utility>
#include <vector>

#include "base/format.h"
#include "base/hex.h"
#include "base/json_codec.h"
#include "identity/routes.h"
#include "model/now.h"
#include "store/capture/attributions.h"
#include "store/engine/docs.h"
#include "store/engine/errors.h"
#include "store/engine/statement_list.h"
#include "store/engine/tx.h"
#include "store/capture/internal/attributions.h"
#include "store/internal/raw.h"
#include "store/internal/rows.h"
#include "store/store.h"

namespace tandrel::store {

// clang-format off
TANDREL_JSON_DEFINE(Issue,
                    (RunID, "runId"),
                    (StepID, "stepId", kOmitEmpty),
                    (FrameID, "frameId", kOmitEmpty),
                    (Kind, "kind"),
                    (Detail, "detail", kOmitEmpty),
                    (At, "at", kOmitEmpty))

TANDREL_JSON_DEFINE(IngestCounters,
                    (Journeys, "journeys"),
                    (Steps, "steps"),
                    (Attributions, "attributions"))
// clang-format on

// The element shapes the batch statements read from their JSON arrays.
namespace ingest_rows {

// The SQL below reads these elements by their one-letter JSON names, so a renamed key has to
// change in the JSON definition and in the statement together.
struct action {
  std::string r;  // the step's run
  model::Action d;
};
TANDREL_JSON_DEFINE(action, (r, "r"), (d, "d"))

struct step {
  model::Step d;
  std::string s;  // signature
  // Counters. Left out of the JSON when empty, which makes value->'$.c' NULL and so the counters
  // column NULL.
  std::map<std::string, int64_t> c;
};
TANDREL_JSON_DEFINE(step, (d, "d"), (s, "s"), (c, "c", kOmitEmpty))

struct frame {
  model::Frame d;
  std::string m;  // claim method, key, confidence, name and surface
  std::string k;
  double c = 0;
  std::string n;
  std::string s;
  std::string v;  // navigation state
  std::string l;  // label scope
  std::string e;  // encoded elements, lower-case hex
};
// clang-format off
TANDREL_JSON_DEFINE(frame,
                    (d, "d"),
                    (m, "m", kOmitEmpty),
                    (k, "k", kOmitEmpty),
                    (c, "c", kOmitEmpty),
                    (n, "n", kOmitEmpty),
                    (s, "s", kOmitEmpty),
                    (v, "v", kOmitEmpty),
                    (l, "l", kOmitEmpty),
                    (e, "e", kOmitEmpty))
// clang-format on

}  // namespace ingest_rows

namespace {

// Rows that are objects are read with jsonb_each: the same rows as json_each,
// but each element reaches ->> as parsed JSON instead of text parsed again.
// Where an element itself is stored (journeys, evidence), json_each keeps it text.
constexpr std::string_view kJourneysSQL =
    "INSERT INTO journeys(id, doc, status, declared)\n"
    "SELECT value->>'$.id', value, coalesce(value->>'$.status', 'draft'), "
    "(SELECT coalesce(max(no), 0) FROM runs) FROM json_each(?) WHERE true\n"
    "ON CONFLICT(id) DO UPDATE SET doc = excluded.doc, declared = excluded.declared";

// A stub for a journey known by id alone. On a conflict it changes just declared, so the document
// and status of a stored journey survive. declared takes the highest run number stored at that
// moment, or 0 with no runs. WHERE true is there for SQLite's parser, which would otherwise read
// ON CONFLICT after a FROM clause as a join condition.
constexpr std::string_view kJourneyStubsSQL =
    "INSERT INTO journeys(id, doc, status, declared)\n"
    "SELECT value, json_object('id', value, 'name', value), 'draft', "
    "(SELECT coalesce(max(no), 0) FROM runs) FROM json_each(?) WHERE true\n"
    "ON CONFLICT(id) DO UPDATE SET declared = excluded.declared";

// The NOT EXISTS test leaves a stored id with its first row when the same action arrives again.
// Unlike INSERT OR IGNORE it skips a repeated id alone, and other constraint failures still
// surface as errors. The step, frame and evidence inserts work the same way.
constexpr std::string_view kActionsSQL =
    "INSERT INTO actions(id, run_id, doc)\n"
    "SELECT value->>'$.d.id', value->>'$.r', value->'$.d' FROM jsonb_each(?)\n"
    "WHERE NOT EXISTS (SELECT 1 FROM actions x WHERE x.id = value->>'$.d.id')";

constexpr std::string_view kStepsSQL =
    "INSERT INTO steps(id, run_id, seq, journey_id, action_id, frame_before_id, frame_after_id, "
    "signature, counters, doc)\n"
    "SELECT value->>'$.d.id', value->>'$.d.runId', value->>'$.d.seq', value->>'$.d.journeyId', "
    "value->>'$.d.actionId',\n"
    "value->>'$.d.frameBeforeId', value->>'$.d.frameAfterId', value->>'$.s', value->'$.c', "
    "value->'$.d' FROM jsonb_each(?)\n"
    "WHERE NOT EXISTS (SELECT 1 FROM steps x WHERE x.id = value->>'$.d.id')";

constexpr std::string_view kFramesSQL =
    "INSERT INTO frames(id, run_id, step_id, claim_method, claim_key, claim_confidence, "
    "claim_name, claim_surface, nav, label_scope, elements, doc)\n"
    "SELECT value->>'$.d.id', value->>'$.d.runId', value->>'$.d.stepId', value->>'$.m', "
    "value->>'$.k', value->>'$.c', value->>'$.n', value->>'$.s', value->>'$.v', value->>'$.l',\n"
    "unhex(value->>'$.e'), value->'$.d' FROM jsonb_each(?)\n"
    "WHERE NOT EXISTS (SELECT 1 FROM frames x WHERE x.id = value->>'$.d.id')";

constexpr std::string_view kEvidenceSQL =
    "INSERT INTO evidence(id, run_id, step_id, frame_id, kind, doc)\n"
    "SELECT value->>'$.id', value->>'$.runId', value->>'$.stepId', value->>'$.frameId', "
    "value->>'$.kind', value FROM json_each(?)\n"
    "WHERE NOT EXISTS (SELECT 1 FROM evidence x WHERE x.id = value->>'$.id')";

// There is no id to test, so committing the same issues twice stores them twice, unless the
// batch's counter guard stops the second commit.
constexpr std::string_view kIssuesSQL =
    "INSERT INTO run_issues(run_id, step_id, frame_id, kind, detail, at)\n"
    "SELECT value->>'$.runId', value->>'$.stepId', value->>'$.frameId', value->>'$.kind', "
    "value->>'$.detail', value->>'$.at' FROM jsonb_each(?)";

// Holds while the run's ingest is open and stands exactly where the batch expects. A batch that
// expects 40 steps and moves on to 60 finds steps_done at 60 when sent again, so the guard fails
// and nothing is applied twice.
constexpr std::string_view kIngestGuard =
    "EXISTS (SELECT 1 FROM ingest_state WHERE run_id = ? AND ended = 0 AND journeys_done = ? "
    "AND steps_done = ? AND attributions_done = ?)";

// The first frame of a chunk of (frame id, blob hash) pairs that names a blob
// the store does not hold; frames stored already are left alone, as the
// frames insert leaves them.
constexpr std::string_view kMissingBlobSQL =
    "SELECT j.value->>'$[0]', j.value->>'$[1]' FROM jsonb_each(?) j\n"
    "WHERE NOT EXISTS (SELECT 1 FROM blobs b WHERE b.hash = j.value->>'$[1]')\n"
    "AND NOT EXISTS (SELECT 1 FROM frames f WHERE f.id = j.value->>'$[0]') LIMIT 1";

// A run's ingest state, with the run's status.
enum class state {
  kRun,
  kRunDir,
  kJourneysDone,
  kStepsDone,
  kAttributionsDone,
  kCursor,
  kEnded,
  kTraceSHA,
  kStatus,
};

// RowShape ties each enumerator to its column, and readState reads the row through the same
// enumerators. The inner join leaves out a state whose run row is absent. Callers append their own
// WHERE to the text.
const std::string& stateSelect() {
  static const RowShape<state> shape{
      {state::kRun, "i.run_id"},
      {state::kRunDir, "i.run_dir"},
      {state::kJourneysDone, "i.journeys_done"},
      {state::kStepsDone, "i.steps_done"},
      {state::kAttributionsDone, "i.attributions_done"},
      {state::kCursor, "i.cursor"},
      {state::kEnded, "i.ended"},
      {state::kTraceSHA, "i.trace_sha"},
      {state::kStatus, "r.status"},
  };
  static const std::string sql =
      "SELECT " + shape.Select() + "\nFROM ingest_state i JOIN runs r ON r.id = i.run_id";
  return sql;
}

// Keeps the first of each id, in order.
template <class T, class Id>
std::vector<const T*> firstOfEach(const std::vector<T>& items, Id id) {
  // The result points into items, and seen holds views of their ids, so items must outlive the
  // result.
  std::vector<const T*> out;
  out.reserve(items.size());
  std::unordered_set<std::string_view> seen;
  seen.reserve(items.size());
  for (const T& item : items) {
    if (seen.insert(id(item)).second) out.push_back(&item);
  }
  return out;
}

void append(std::vector<Statement>& to, std::vector<Statement> from) {
  for (Statement& s : from) to.push_back(std::move(s));
}

// Turns each distinct step into a row, and its action into a separate row that the step refers to
// by id. A step without an action keeps the signature "action"; with one,
// identity::ActionSignature supplies it.
base::Status stepStatements(const Batch& batch, std::vector<Statement>& out) {
  std::vector<ingest_rows::action> actions;
  std::vector<ingest_rows::step> steps;
  std::unordered_set<std::string> action_ids;
  for (const StepInput* in :
       firstOfEach(batch.Steps, [](const StepInput& s) -> std::string_view { return s.Step.ID; })) {
    ingest_rows::step row{in->Step, "action", in->Counters};
    if (in->Action) {
      model::Action action = *in->Action;
      // An unnamed action gets an id derived from its step, "s1/action" for step "s1", so
      // ingesting the step again yields the same id and the insert skips it.
      if (action.ID.empty()) action.ID = in->Step.ID + "/action";
      row.d.ActionID = action.ID;
      row.s = identity::ActionSignature(action);
      // Steps may share an action: its row goes in once, with the run of the first step naming it,
      // while each step still records the id.
      if (action_ids.insert(action.ID).second) {
        actions.push_back({in->Step.RunID, std::move(action)});
      }
    }
    steps.push_back(std::move(row));
  }
  append(out, TRY(rowsStatements(kActionsSQL, actions)));
  append(out, TRY(rowsStatements(kStepsSQL, steps)));
  // Edges are marked dirty in the same transaction as the steps, so the steps cannot be committed
  // without the flag being set.
  if (!steps.empty()) out.push_back({"UPDATE derive_state SET edges_dirty = 1", {}});
  return base::Ok();
}

base::Status frameStatements(const std::vector<const FrameInput*>& frames,
                             std::vector<Statement>& out) {
  std::vector<ingest_rows::frame> rows;
  rows.reserve(frames.size());
  for (const FrameInput* in : frames) {
    std::vector<uint8_t> encoded = TRY(identity::EncodeElements(in->Elements));
    ingest_rows::frame row{in->Frame,        in->Claim.Method, in->Claim.Key, in->Claim.Confidence,
                           in->Name,         in->Surface,      in->Nav,       in->LabelScope,
                           base::LowerHex(encoded)};
    row.d.ScreenID.clear();  // screens are assigned by derivation
    rows.push_back(std::move(row));
  }
  append(out, TRY(rowsStatements(kFramesSQL, rows)));
  return base::Ok();
}

// One (frame id, blob hash) pair of kMissingBlobSQL's array.
struct blobRef {
  std::string_view frame;
  std::string_view hash;
};

// Written as a two-element array instead of an object; kMissingBlobSQL reads the frame id at $[0]
// and the hash at $[1], so the order matters.
void WriteJson(base::JsonWriter& w, const blobRef& r) {
  w.BeginArray();
  w.String(r.frame);
  w.String(r.hash);
  w.EndArray();
}

// The blob check's queries: every blob a frame names that the batch itself
// does not bring, 5,000 pairs to a query.
base::Result<std::vector<Statement>> blobRefQueries(const std::vector<const FrameInput*>& frames,
                                                    const std::vector<BlobRow>& blobs) {
  std::unordered_set<std::string_view> brought;
  brought.reserve(blobs.size());
  // Blobs the batch brings are exempt because the check runs ahead of the inserts and would not
  // find them yet.
  for (const BlobRow& b : blobs) brought.insert(b.Blob.Hash);
  std::vector<blobRef> refs;
  for (const FrameInput* in : frames) {
    const model::Frame& f = in->Frame;
    // A frame can name up to three blobs: its image, its tree and the screen spec of its typed
    // state. Those absent become null pointers and are skipped, as are empty hashes.
    for (const std::string* hash :
         {f.Image ? &f.Image->Blob : nullptr, f.Tree ? &f.Tree->Blob : nullptr,
          f.TypedState ? &f.TypedState->ScreenSpecBlob : nullptr}) {
      if (hash != nullptr && !hash->empty() && !brought.contains(*hash)) {
        refs.push_back({f.ID, *hash});
      }
    }
  }
  return rowsStatements(kMissingBlobSQL, refs);
}

// Two lists because Commit inserts the attributions between them, when their steps are already in
// and the progress counters have not yet moved.
struct built {
  std::vector<Statement> before;
  std::vector<Statement> after;
  std::vector<Statement> blobChecks;  // kMissingBlobSQL over chunks of blob refs
};

// Does the conversion and encoding up front, so a value that cannot be encoded fails the commit
// before a transaction is opened.
base::Result<built> buildStatements(const Batch& batch) {
  built b;
  // Before: blobs, journeys, stubs, actions, steps, the edges flag, frames, evidence.
  b.before = TRY(blobStatements(batch.Blobs));
  append(b.before, TRY(rowsStatements(kJourneysSQL, batch.Journeys)));
  // Stubs must follow the full journeys. For an id in both lists the stub then changes just
  // declared; the other way round, a new journey's row would exist first with status 'draft', and
  // kJourneysSQL's conflict branch updates the document but not the status.
  append(b.before, TRY(rowsStatements(kJourneyStubsSQL, batch.JourneyStubs)));
  TRY_STATUS(stepStatements(batch, b.before));

  auto frames =
      firstOfEach(batch.Frames, [](const FrameInput& f) -> std::string_view { return f.Frame.ID; });
  TRY_STATUS(frameStatements(frames, b.before));
  b.blobChecks = TRY(blobRefQueries(frames, batch.Blobs));

  std::vector<model::Evidence> evidence;
  for (const model::Evidence* e : firstOfEach(
           batch.Evidence, [](const model::Evidence& e) -> std::string_view { return e.ID; })) {
    evidence.push_back(*e);
  }
  append(b.before, TRY(rowsStatements(kEvidenceSQL, evidence)));

  // After: issues, progress, finish.
  if (!batch.Issues.empty()) {
    std::vector<Issue> issues = batch.Issues;
    std::string now = model::Now();
    for (Issue& i : issues) {
      if (i.At.empty()) i.At = now;
    }
    append(b.after, TRY(rowsStatements(kIssuesSQL, issues)));
  }
  if (const auto& p = batch.Progress) {
    // Stores the Next counters as absolute values, not increments. Commit tests Expect against the
    // stored counters before this runs.
    b.after.push_back(
        {"UPDATE ingest_state SET journeys_done = ?, steps_done = ?, "
         "attributions_done = ?, cursor = ? WHERE run_id = ?",
         {p->Next.Journeys, p->Next.Steps, p->Next.Attributions, p->Cursor, p->RunID}});
  }
  if (const auto& f = batch.Finish) {
    // Comes last, so a batch can report its final progress and finish in one commit: the guard
    // needs ended = 0 and is tested before this sets it. An empty trace blob or hash is stored as
    // NULL.
    b.after.push_back({"UPDATE runs SET status = ?, trace_blob = ?, finished_at = ? WHERE id = ?",
                       {f->Status, orNull(f->TraceBlob), model::Now(), f->RunID}});
    b.after.push_back({"UPDATE ingest_state SET ended = ?, trace_sha = ? WHERE run_id = ?",
                       {f->Ended, orNull(f->TraceSHA), f->RunID}});
  }
  return b;
}

// Each query returns at most one row, a missing blob of its chunk; the first such row ends the
// commit with an error that wraps ErrNotFound and names both frame and blob.
base::Status checkFrameBlobs(Tx& tx, const std::vector<Statement>& checks) {
  for (const Statement& check : checks) {
    Rows rows = TRY(tx.Query(check.SQL, check.Args));
    if (rows.Values.empty()) continue;
    const auto& row = rows.Values[0];
    return base::Fail(base::Wrap(
        base::Sprintf("store: frame %s names blob %s, which is neither stored nor in the batch",
                      str(row[0]), str(row[1])),
        ErrNotFound));
  }
  return base::Ok();
}

IngestState readState(const std::vector<Value>& values) {
  const Row<state> r(values);
  IngestState s;
  s.RunID = r.Text(state::kRun);
  s.RunDir = r.Text(state::kRunDir);
  s.Done = {r.Int(state::kJourneysDone), r.Int(state::kStepsDone), r.Int(state::kAttributionsDone)};
  s.Cursor = r.Text(state::kCursor);
  // Ended is true for the integer 1 alone; NULL or any other value reads as not ended.
  const auto* ended = std::get_if<int64_t>(&r[state::kEnded]);
  s.Ended = ended != nullptr && *ended == 1;
  s.TraceSHA = r.Text(state::kTraceSHA);
  s.Status = r.Text(state::kStatus);
  return s;
}

}  // namespace

bool Batch::Empty() const {
  return Blobs.empty() && Journeys.empty() && JourneyStubs.empty() && Steps.empty() &&
         Frames.empty() && Evidence.empty() && Attributions.empty() && Issues.empty() &&
         !Progress && !Finish;
}

// Applies the batch in one transaction. With Progress set, the stored counters must match Expect,
// or the commit fails with ErrIngestMoved before it writes; without Progress there is no guard.
base::Status Commit(const base::Context& ctx, Store& store, const Batch& batch) {
  built b = TRY(buildStatements(batch));
  std::string guard_sql;
  std::vector<Arg> guard_args;
  if (const auto& p = batch.Progress) {
    std::tie(guard_sql, guard_args) =
        when(kIngestGuard, {p->RunID, p->Expect.Journeys, p->Expect.Steps, p->Expect.Attributions});
  }

  // Attributions intern inside the transaction, and the blob check reads it,
  // so either needs a transaction function.
  if (!batch.Attributions.empty() || !b.blobChecks.empty()) {
    return dbOf(store).writeTx(ctx, [&](Tx& tx) -> base::Status {
      // The guard precedes the blob check, so a stale batch reports ErrIngestMoved and not a
      // missing blob. The inserts, the attributions and the closing updates follow in that order.
      if (!guard_sql.empty() && !TRY(holds(tx, guard_sql, guard_args))) {
        return base::Fail(ErrIngestMoved);
      }
      TRY_STATUS(checkFrameBlobs(tx, b.blobChecks));
      TRY_STATUS(execAll(tx, b.before));
      TRY_STATUS(insertAttributionsTx(store, tx, batch.Attributions));
      TRY_STATUS(execAll(tx, b.after));
      return base::Ok();
    });
  }

  // Neither reason for a transaction function applies here, so the same statements go as a plain
  // list, in the same order; writeIf takes the guard and the error to give when it does not hold.
  std::vector<Statement> stmts = std::move(b.before);
  append(stmts, std::move(b.after));
  if (!guard_sql.empty()) {
    TRY_STATUS(dbOf(store).writeIf(ctx, std::move(guard_sql), std::move(guard_args), ErrIngestMoved,
                             std::move(stmts)));
    return base::Ok();
  }
  if (stmts.empty()) return base::Ok();
  TRY_STATUS(dbOf(store).write(ctx, std::move(stmts)));
  return base::Ok();
}

base::Status AddAttributions(const base::Context& ctx, Store& store,
                             const std::vector<model::Attribution>& attributions) {
  Batch batch;
  batch.Attributions = attributions;
  return Commit(ctx, store, batch);
}

base::Result<Statement> runStatement(const model::Run& run) {
  if (run.ID.empty()) return base::Fail(base::Error("store: run has no id"));
  // A run's state lives in its columns; its journey is computed when read.
  model::Run doc = run;
  doc.JourneyID.clear();
  doc.Status.clear();
  doc.TraceBlob.clear();
  std::string json = TRY(marshalString(doc));
  // An id already stored inserts nothing, and the row's existing values stay. BeginIngest reads
  // the change count to tell the two outcomes apart. A run without a status starts as "running".
  return Statement{
      "INSERT INTO runs(id, doc, platform, status) SELECT ?1, ?2, ?3, ?4 "
      "WHERE NOT EXISTS (SELECT 1 FROM runs WHERE id = ?1)",
      {run.ID, std::move(json), run.Facets.Platform,
       run.Status.empty() ? std::string("running") : run.Status}};
}

// Returns true when the run was new. Calling it again for a known run leaves the run, its counters
// and its cursor as they are, so an ingest can resume from them.
base::Result<bool> BeginIngest(const base::Context& ctx, Store& store, std::string_view run_dir,
                               std::string_view cursor, const model::Run& run,
                               const std::vector<Issue>& issues) {
  StatementList stmts;
  const auto run_row = stmts.Add(TRY(runStatement(run)));
  // Issues go in only while the state is still missing, so a resumed run
  // records none again.
  for (const Issue& i : issues) {
    // These must precede the ingest_state insert: after it the NOT EXISTS test would fail and no
    // issue would be stored. The issue's own RunID is not used; the run's id is.
    stmts.Add(
        Statement{"INSERT INTO run_issues(run_id, step_id, frame_id, kind, detail, at)\n"
                  "SELECT ?1, ?2, ?3, ?4, ?5, ?6 "
                  "WHERE NOT EXISTS (SELECT 1 FROM ingest_state WHERE run_id = ?1)",
                  {run.ID, orNull(i.StepID), orNull(i.FrameID), i.Kind, i.Detail,
                   i.At.empty() ? model::Now() : i.At}});
  }
  stmts.Add(
      Statement{"INSERT OR IGNORE INTO ingest_state(run_id, run_dir, journeys_done, "
                "steps_done, attributions_done, cursor, ended) VALUES (?, ?, 0, 0, 0, ?, 0)",
                {run.ID, run_dir, orNull(std::string(cursor))}});
  std::vector<Result> results = TRY(dbOf(store).write(ctx, std::move(stmts).Take()));
  return run_row.In(results).Changes > 0;
}

base::Result<bool> RunIDOverlaps(const base::Context& ctx, Store& store, std::string_view run_id) {
  // Finds a stored id that is a path prefix of the given one, or the reverse. For "a/b" and a
  // stored "a", the first 2 characters "a/" equal "a" plus a slash, so they overlap; "ab" and "a"
  // do not, and an equal id is left out. Comparing with substr keeps % and _ in ids literal, which
  // LIKE would treat as wildcards.
  Rows rows = TRY(dbOf(store).query(ctx,
                              "SELECT 1 FROM runs WHERE id <> ?1 AND (\n"
                              "substr(?1, 1, length(id) + 1) = id || '/' OR "
                              "substr(id, 1, length(?1) + 1) = ?1 || '/') LIMIT 1",
                              {run_id}));
  return !rows.Values.empty();
}

base::Result<IngestState> GetIngestState(const base::Context& ctx, Store& store,
                                         std::string_view run_id) {
  Rows rows = TRY(dbOf(store).query(ctx, stateSelect() + " WHERE i.run_id = ?", {run_id}));
  if (rows.Values.empty()) {
    return base::Fail(base::Errorf("%w: ingest state of %s", ErrNotFound, run_id));
  }
  return readState(rows.Values.front());
}

base::Result<std::vector<IngestState>> IncompleteIngests(const base::Context& ctx, Store& store) {
  Rows rows = TRY(dbOf(store).query(ctx, stateSelect() + " WHERE i.ended = 0 ORDER BY r.no"));
  std::vector<IngestState> out;
  out.reserve(rows.Values.size());
  for (const auto& row : rows.Values) out.push_back(readState(row));
  return out;
}

base::Result<std::vector<Issue>> ListIssues(const base::Context& ctx, Store& store,
                                            std::string_view run_id) {
  enum class issue { kRun, kStep, kFrame, kKind, kDetail, kAt };
  static const RowShape<issue> shape{
      {issue::kRun, "run_id"}, {issue::kStep, "step_id"},  {issue::kFrame, "frame_id"},
      {issue::kKind, "kind"},  {issue::kDetail, "detail"}, {issue::kAt, "at"},
  };
  std::string sql = "SELECT " + shape.Select() + " FROM run_issues";
  std::vector<Arg> args;
  // An empty run id lists the issues of all runs, in the order of their row numbers.
  if (!run_id.empty()) {
    sql += " WHERE run_id = ?";
    args.emplace_back(run_id);
  }
  sql += " ORDER BY no";
  Rows rows = TRY(dbOf(store).query(ctx, sql, std::move(args)));
  std::vector<Issue> out;
  out.reserve(rows.Values.size());
  for (const auto& values : rows.Values) {
    const Row<issue> r(values);
    out.push_back({r.Text(issue::kRun), r.Text(issue::kStep), r.Text(issue::kFrame),
                   r.Text(issue::kKind), r.Text(issue::kDetail), r.Text(issue::kAt)});
  }
  return out;
}

}  // namespace tandrel::store
