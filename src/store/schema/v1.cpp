// Migration 1, "first schema": settings, derivation state, capture records,
// blobs, derived screens, routes, comments, anchors and hand-offs.
#include "store/schema/schema.h"
#include "store/schema/sql.h"

namespace tandrel::store {

using detail::appendAll;
using detail::kRunsAppendOnly;

// Creates the tables that hold captured runs, the screens derived from them and the comments
// people leave on frames, and writes the rules for each group into triggers. Capture rows are made
// once and kept: five tables refuse every update and delete, while a run may still change how it
// ended until it has ended. Derived tables carry no such triggers and can be rewritten. Comments
// point at frames and are moved between states under rules on who acts. The statements run in list
// order, so each table comes before the indexes and triggers on it.
std::vector<std::string> schemaV1() {
  // runs_end_is_final looks at OLD.status, so the update that takes a run out of 'running' passes
  // and the next one is refused. trace_blob and finished_at fall under the same trigger and have
  // to be written in that update or earlier. comments_person_resolves reads NEW.status_actor_kind,
  // so the actor must be set in the same UPDATE as the status, or the previous actor's kind is
  // judged. The step_id and tier of attributions are computed from doc, NULL when the key is
  // absent, and cannot be written directly. derive_state is seeded with its one permitted row.
  std::vector<std::string> s = {
      R"(CREATE TABLE settings (
  key TEXT PRIMARY KEY,
  value TEXT NOT NULL
) WITHOUT ROWID)",
      R"(CREATE TABLE store_guard (ok INTEGER NOT NULL))",
      R"(CREATE TABLE derive_state (
  id INTEGER PRIMARY KEY CHECK (id = 1),
  rules_version INTEGER NOT NULL,
  derived_rules INTEGER NOT NULL,
  high_water INTEGER NOT NULL,
  edges_dirty INTEGER NOT NULL
))",
      R"(INSERT INTO derive_state VALUES (1, 1, 0, 0, 0))",
      R"(CREATE TABLE projects (
  no INTEGER PRIMARY KEY,
  id TEXT NOT NULL UNIQUE,
  doc TEXT NOT NULL
))",
      R"(CREATE TABLE builds (
  no INTEGER PRIMARY KEY,
  id TEXT NOT NULL UNIQUE,
  doc TEXT NOT NULL
))",
      R"(CREATE TABLE runs (
  no INTEGER PRIMARY KEY,
  id TEXT NOT NULL UNIQUE,
  doc TEXT NOT NULL,
  platform TEXT,
  status TEXT NOT NULL,
  trace_blob TEXT,
  finished_at TEXT
))",
      R"(CREATE TRIGGER runs_no_delete BEFORE DELETE ON runs
BEGIN SELECT RAISE(ABORT, 'runs are append-only'); END)",
      R"(CREATE TRIGGER runs_facts_fixed BEFORE UPDATE OF no, id, doc, platform ON runs
BEGIN SELECT RAISE(ABORT, 'runs are append-only'); END)",
      // Only a run still "running" or "crashed" may change its end.
      R"(CREATE TRIGGER runs_end_is_final BEFORE UPDATE OF status, trace_blob, finished_at ON runs
WHEN OLD.status NOT IN ('running', 'crashed')
BEGIN SELECT RAISE(ABORT, 'a run that ended is final'); END)",
      R"(CREATE TABLE journeys (
  no INTEGER PRIMARY KEY,
  id TEXT NOT NULL UNIQUE,
  doc TEXT NOT NULL,
  authored_name TEXT,
  status TEXT NOT NULL
))",
      R"(CREATE TABLE actions (
  no INTEGER PRIMARY KEY,
  id TEXT NOT NULL UNIQUE,
  run_id TEXT NOT NULL REFERENCES runs(id),
  doc TEXT NOT NULL
))",
      R"(CREATE INDEX actions_run ON actions(run_id))",
      R"(CREATE TABLE steps (
  no INTEGER PRIMARY KEY,
  id TEXT NOT NULL UNIQUE,
  run_id TEXT NOT NULL REFERENCES runs(id),
  seq INTEGER NOT NULL,
  journey_id TEXT,
  action_id TEXT,
  frame_before_id TEXT,
  frame_after_id TEXT,
  signature TEXT NOT NULL,
  counters TEXT,
  doc TEXT NOT NULL
))",
      R"(CREATE INDEX steps_run ON steps(run_id, seq))",
      R"(CREATE INDEX steps_journey ON steps(journey_id, seq))",
      R"(CREATE TABLE frames (
  no INTEGER PRIMARY KEY,
  id TEXT NOT NULL UNIQUE,
  run_id TEXT NOT NULL REFERENCES runs(id),
  step_id TEXT NOT NULL,
  claim_method TEXT,
  claim_key TEXT,
  claim_confidence REAL,
  claim_name TEXT,
  claim_surface TEXT,
  nav TEXT,
  label_scope TEXT,
  elements BLOB,
  doc TEXT NOT NULL
))",
      R"(CREATE INDEX frames_run ON frames(run_id))",
      R"(CREATE INDEX frames_step ON frames(step_id))",
      R"(CREATE TABLE attributions (
  no INTEGER PRIMARY KEY,
  doc TEXT NOT NULL,
  step_id TEXT GENERATED ALWAYS AS (doc ->> '$.s') VIRTUAL,
  tier TEXT GENERATED ALWAYS AS (doc ->> '$.t') VIRTUAL
))",
      R"(CREATE INDEX attributions_step ON attributions(step_id, tier))",
      R"(CREATE TABLE evidence (
  no INTEGER PRIMARY KEY,
  id TEXT NOT NULL UNIQUE,
  run_id TEXT NOT NULL REFERENCES runs(id),
  step_id TEXT,
  frame_id TEXT,
  kind TEXT NOT NULL,
  doc TEXT NOT NULL
))",
      R"(CREATE INDEX evidence_run ON evidence(run_id, kind))",
      R"(CREATE INDEX evidence_step ON evidence(step_id))",
      R"(CREATE TABLE blobs (
  no INTEGER PRIMARY KEY,
  hash TEXT NOT NULL UNIQUE,
  size INTEGER NOT NULL,
  mime TEXT,
  width INTEGER,
  height INTEGER,
  created_at TEXT NOT NULL,
  data BLOB
))",
      R"(CREATE TABLE run_issues (
  no INTEGER PRIMARY KEY,
  run_id TEXT NOT NULL,
  step_id TEXT,
  frame_id TEXT,
  kind TEXT NOT NULL,
  detail TEXT,
  at TEXT NOT NULL
))",
      R"(CREATE INDEX run_issues_run ON run_issues(run_id, kind))",
      R"(CREATE TABLE ingest_state (
  run_id TEXT PRIMARY KEY,
  run_dir TEXT NOT NULL,
  journeys_done INTEGER NOT NULL,
  steps_done INTEGER NOT NULL,
  attributions_done INTEGER NOT NULL,
  cursor TEXT,
  ended INTEGER NOT NULL,
  trace_sha TEXT
) WITHOUT ROWID)",
      R"(CREATE TABLE screens (
  id TEXT PRIMARY KEY,
  key TEXT NOT NULL UNIQUE,
  first_frame INTEGER NOT NULL,
  doc TEXT NOT NULL
) WITHOUT ROWID)",
      R"(CREATE TABLE frame_screen (
  frame_id TEXT PRIMARY KEY,
  screen_id TEXT NOT NULL
) WITHOUT ROWID)",
      R"(CREATE INDEX frame_screen_screen ON frame_screen(screen_id))",
      R"(CREATE TABLE edges (
  no INTEGER PRIMARY KEY,
  from_screen TEXT NOT NULL,
  to_screen TEXT NOT NULL,
  signature TEXT NOT NULL,
  doc TEXT NOT NULL
))",
      R"(CREATE TABLE screen_merges (
  from_id TEXT PRIMARY KEY,
  from_key TEXT NOT NULL,
  into_key TEXT NOT NULL,
  author TEXT,
  at TEXT NOT NULL
) WITHOUT ROWID)",
      R"(CREATE TABLE screen_splits (
  no INTEGER PRIMARY KEY,
  id TEXT NOT NULL UNIQUE,
  doc TEXT NOT NULL,
  author TEXT,
  at TEXT NOT NULL
))",
      R"(CREATE TABLE routes (
  no INTEGER PRIMARY KEY,
  route TEXT NOT NULL,
  source TEXT NOT NULL,
  UNIQUE (source, route)
))",
      R"(CREATE TABLE comments (
  no INTEGER PRIMARY KEY,
  id TEXT NOT NULL UNIQUE,
  frame_id TEXT NOT NULL REFERENCES frames(id),
  step_id TEXT,
  journey_id TEXT,
  status TEXT NOT NULL,
  status_actor_kind TEXT NOT NULL,
  status_actor TEXT,
  status_at TEXT NOT NULL,
  doc TEXT NOT NULL
))",
      R"(CREATE INDEX comments_frame ON comments(frame_id))",
      R"(CREATE INDEX comments_status ON comments(status))",
      R"(CREATE INDEX comments_journey ON comments(journey_id))",
      R"(CREATE TRIGGER comments_start_open BEFORE INSERT ON comments
WHEN NEW.status <> 'open'
BEGIN SELECT RAISE(ABORT, 'a new comment starts open'); END)",
      R"(CREATE TRIGGER comments_person_resolves BEFORE UPDATE OF status ON comments
WHEN (NEW.status = 'resolved' OR OLD.status = 'resolved') AND NEW.status <> OLD.status
  AND NEW.status_actor_kind <> 'person'
BEGIN SELECT RAISE(ABORT, 'only a person moves a comment to or from resolved'); END)",
      R"(CREATE TABLE comment_thread (
  no INTEGER PRIMARY KEY,
  comment_id TEXT NOT NULL REFERENCES comments(id),
  doc TEXT NOT NULL
))",
      R"(CREATE INDEX comment_thread_comment ON comment_thread(comment_id, no))",
      R"(CREATE TABLE comment_status_log (
  no INTEGER PRIMARY KEY,
  comment_id TEXT NOT NULL REFERENCES comments(id),
  from_status TEXT NOT NULL,
  to_status TEXT NOT NULL,
  actor_kind TEXT NOT NULL,
  actor TEXT,
  at TEXT NOT NULL
))",
      R"(CREATE INDEX comment_status_log_comment ON comment_status_log(comment_id, no))",
      R"(CREATE TABLE anchors (
  no INTEGER PRIMARY KEY,
  id TEXT NOT NULL UNIQUE,
  comment_id TEXT NOT NULL REFERENCES comments(id),
  role TEXT NOT NULL,
  granularity TEXT NOT NULL,
  origin TEXT NOT NULL,
  current TEXT
))",
      R"(CREATE INDEX anchors_comment ON anchors(comment_id))",
      // Only `current` of an anchor changes.
      R"(CREATE TRIGGER anchors_origin_fixed
BEFORE UPDATE OF no, id, comment_id, role, granularity, origin ON anchors
BEGIN SELECT RAISE(ABORT, 'an anchor''s origin is immutable'); END)",
      R"(CREATE TRIGGER anchors_no_delete BEFORE DELETE ON anchors
BEGIN SELECT RAISE(ABORT, 'an anchor''s origin is immutable'); END)",
      R"(CREATE TABLE anchor_history (
  no INTEGER PRIMARY KEY,
  anchor_id TEXT NOT NULL REFERENCES anchors(id),
  doc TEXT NOT NULL
))",
      R"(CREATE INDEX anchor_history_anchor ON anchor_history(anchor_id, no))",
      R"(CREATE TABLE handoffs (
  no INTEGER PRIMARY KEY,
  id TEXT NOT NULL UNIQUE,
  state TEXT NOT NULL,
  doc TEXT NOT NULL
))",
      R"(CREATE TABLE handoff_comments (
  handoff_id TEXT NOT NULL REFERENCES handoffs(id),
  comment_id TEXT NOT NULL REFERENCES comments(id),
  PRIMARY KEY (handoff_id, comment_id)
) WITHOUT ROWID)",
      R"(CREATE INDEX handoff_comments_comment ON handoff_comments(comment_id))",
  };
  // Adds ten triggers, `<table>_no_update` and `<table>_no_delete` for each of the five, so a
  // correction can only be a new row. runs is left out because its status, trace and finish time
  // do change; its three triggers above draw a narrower line under the same message. The loop
  // comes after the list since CREATE TRIGGER fails on a table that does not exist yet. These
  // triggers do not stop INSERT OR REPLACE unless recursive triggers are on; the no-replace rules
  // belong to version 2.
  for (std::string_view table : {"steps", "actions", "frames", "attributions", "evidence"})
    appendAll(s, appendOnly(table, kRunsAppendOnly));
  // Later versions refer to these tables by name. Versions 7 and 9 reference comments(id), version
  // 8 hangs a cleanup trigger on comments, and version 11 puts epoch triggers on runs, journeys,
  // settings, routes and others. A table renamed or removed in this list would make those later
  // statements fail on a new store.
  return s;
}

}  // namespace tandrel::store
