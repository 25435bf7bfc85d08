// The later migrations of the engine, capture and comment tables: 2, 3, 4, 5,
// 10, 12, 13, 15 and 21.
#include "store/schema/schema.h"
#include "store/schema/sql.h"

namespace tandrel::store {

using detail::appendAll;
using detail::cat;
using detail::kRunsAppendOnly;
using detail::refuse;

namespace {

// The doubled apostrophes are SQL escapes: these texts are pasted into quoted string literals and
// read with a single one when raised.
constexpr std::string_view kAnchorImmutable = "an anchor''s origin is immutable";
constexpr std::string_view kHistoryAppendOnly = "a comment''s history is append-only";
constexpr std::string_view kGoneStaysGone = "a deleted comment stays deleted";

// Replaces `<table>_no_delete` by one that lets a delete through while a row of
// `guard` matches `column = expr`.
std::vector<std::string> deleteOnlyWith(std::string_view table, std::string_view guard,
                                        std::string_view column, std::string_view expr,
                                        std::string_view message) {
  // Must be the exact name the earlier migration used. The DROP has no IF EXISTS, so a missing
  // trigger fails the migration instead of leaving two rules in force.
  std::string name = cat(table, "_no_delete");
  return {
      cat("DROP TRIGGER ", name),
      refuse(name, cat("BEFORE DELETE ON ", table),
             cat("NOT EXISTS (SELECT 1 FROM ", guard, " WHERE ", column, " = ", expr, ")"), message),
  };
}

}  // namespace

// Closes the REPLACE route and ties a status change to its log. To move a comment from A to B, a
// writer first inserts the log row with A, B, the actor kind and the time, then updates the
// comment's status, status_actor_kind and status_at together; the trigger compares them with the
// newest log row. An update that leaves the status as it was passes.
std::vector<std::string> schemaV2() {
  std::vector<std::string> s;
  for (std::string_view table : {"runs", "steps", "actions", "frames"})
    s.push_back(noReplace(table, kRunsAppendOnly, {"id"}));
  s.push_back(noReplace("attributions", kRunsAppendOnly, {}));
  s.push_back(noReplace("evidence", kRunsAppendOnly, {"id"}));
  s.push_back(noReplace("anchors", kAnchorImmutable, {"id"}));
  s.push_back(noReplace("comments", "a comment is never replaced", {"id"}));
  // No extra key: a comment has many log rows, so comparing comment_id would refuse its second
  // move.
  s.push_back(noReplace("comment_status_log", kHistoryAppendOnly, {}));
  // The move's log row must come first and be the comment's newest.
  s.push_back(R"(CREATE TRIGGER comments_status_is_logged BEFORE UPDATE OF status ON comments
WHEN NEW.status <> OLD.status AND NOT EXISTS (
  SELECT 1 FROM comment_status_log l
  WHERE l.no = (SELECT max(no) FROM comment_status_log WHERE comment_id = NEW.id)
    AND l.from_status = OLD.status AND l.to_status = NEW.status
    AND l.actor_kind = NEW.status_actor_kind AND l.at = NEW.status_at)
BEGIN SELECT RAISE(ABORT, 'a comment''s status moves only with a log row saying who moved it'); END)");
  // Written by hand because appendOnly would also forbid updates, which a status move needs.
  // schemaV5 drops this trigger by its name.
  s.push_back(R"(CREATE TRIGGER comments_no_delete BEFORE DELETE ON comments
BEGIN SELECT RAISE(ABORT, 'a comment is never deleted'); END)");
  // UPDATE OF fires when the column is named in SET, even with an unchanged value, so an update
  // has to leave no and id out.
  s.push_back(R"(CREATE TRIGGER comments_keys_fixed BEFORE UPDATE OF no, id ON comments
BEGIN SELECT RAISE(ABORT, 'a comment keeps its id'); END)");
  // The screen derivation runs again.
  s.push_back("UPDATE derive_state SET derived_rules = 0");
  appendAll(s, appendOnly("comment_status_log", kHistoryAppendOnly));
  return s;
}

// One verdict per source and route, so a new verdict on the same pair has to take the place of the
// old row.
std::vector<std::string> schemaV3() {
  return {R"(CREATE TABLE route_verdicts (
  no INTEGER PRIMARY KEY,
  source TEXT NOT NULL,
  route TEXT NOT NULL,
  reached INTEGER NOT NULL,
  doc TEXT NOT NULL,
  UNIQUE (source, route)
))"};
}

// A run's rows can be deleted while its id stands in dropping, so that row goes in before the
// first delete. The triggers just read the table and never clear it: an id left there keeps its
// run deletable.
std::vector<std::string> schemaV4() {
  std::vector<std::string> s = {
      "CREATE TABLE dropping(run_id TEXT PRIMARY KEY) WITHOUT ROWID",
      "ALTER TABLE journeys ADD COLUMN declared INTEGER NOT NULL DEFAULT 0",
  };
  struct Guarded {
    std::string_view table, run;
  };
  // Attributions have no run_id at this version and find their run through the step. They must go
  // before their steps: once the step is gone the subquery is NULL, the guard finds no match and
  // the delete is refused.
  const Guarded guarded[] = {
      {"runs", "OLD.id"},
      {"steps", "OLD.run_id"},
      {"actions", "OLD.run_id"},
      {"frames", "OLD.run_id"},
      {"evidence", "OLD.run_id"},
      {"attributions", "(SELECT run_id FROM steps WHERE id = OLD.step_id)"},
  };
  for (const auto& g : guarded)
    appendAll(s, deleteOnlyWith(g.table, "dropping", "run_id", g.run, kRunsAppendOnly));
  return s;
}

// A deletion starts with the comments_gone row, by a person, while the comment still exists, since
// its no and id are checked against comments. That row then lets the deletes through and reserves
// both values for good. The check on new comments runs AFTER INSERT because a number SQLite
// assigns itself cannot be relied on in a BEFORE trigger.
std::vector<std::string> schemaV5() {
  std::vector<std::string> s = {
      R"(CREATE TABLE comments_gone (
  no INTEGER PRIMARY KEY,
  id TEXT NOT NULL UNIQUE,
  actor_kind TEXT NOT NULL,
  actor TEXT,
  at TEXT NOT NULL
))",
      noReplace("comments_gone", kGoneStaysGone, {"id"}),
      R"(CREATE TRIGGER comments_gone_person BEFORE INSERT ON comments_gone
WHEN NEW.actor_kind <> 'person'
BEGIN SELECT RAISE(ABORT, 'only a person deletes a comment'); END)",
      R"(CREATE TRIGGER comments_gone_is_a_comment BEFORE INSERT ON comments_gone
WHEN NOT EXISTS (SELECT 1 FROM comments WHERE no = NEW.no AND id = NEW.id)
BEGIN SELECT RAISE(ABORT, 'only a comment there is can be deleted'); END)",
      R"(CREATE TRIGGER comments_not_again AFTER INSERT ON comments
WHEN EXISTS (SELECT 1 FROM comments_gone WHERE no = NEW.no OR id = NEW.id)
BEGIN SELECT RAISE(ABORT, 'a deleted comment''s number and id are never another''s'); END)",
  };
  struct Guarded {
    std::string_view table, comment, message;
  };
  // The three rules look at comments_gone and not at comments, so once the gone row is in, they
  // allow the comment, its log and its anchors to go in any order.
  const Guarded guarded[] = {
      {"comments", "OLD.id", "a comment is deleted only with a row saying who deleted it"},
      {"comment_status_log", "OLD.comment_id", kHistoryAppendOnly},
      {"anchors", "OLD.comment_id", kAnchorImmutable},
  };
  for (const auto& g : guarded)
    appendAll(s, deleteOnlyWith(g.table, "comments_gone", "id", g.comment, g.message));
  // Together with the REPLACE guard above, this makes a gone row permanent; removing one would
  // free the comment's number for reuse.
  appendAll(s, appendOnly("comments_gone", kGoneStaysGone));
  return s;
}

std::vector<std::string> schemaV10() { return {"DROP TABLE store_guard"}; }

// A row is a mere mark on a step. The cascade that removes it with the step works while SQLite's
// foreign key enforcement is on for the connection.
std::vector<std::string> schemaV12() {
  return {
      "CREATE TABLE replay_sources("
      "step_id TEXT PRIMARY KEY REFERENCES steps(id) ON DELETE CASCADE) WITHOUT ROWID",
  };
}

// The version is not part of the unique key, so a reading by a newer version replaces the pair's
// row and cannot stand beside it.
std::vector<std::string> schemaV13() {
  return {R"(CREATE TABLE frame_parts (
  no INTEGER PRIMARY KEY,
  tree TEXT NOT NULL,
  image TEXT NOT NULL,
  version INTEGER NOT NULL,
  doc TEXT NOT NULL,
  UNIQUE (tree, image)
))"};
}

// Every distinct step, target and line list of the attribution documents is
// stored once, numbered in the order it first appears; a missing key reads as
// '' on both sides of each join.
std::vector<std::string> schemaV15() {
  // The order matters: the interned tables are filled from the old documents, the copy joins
  // against them, and just then is the old table dropped. DROP TABLE fires no delete triggers, so
  // the append-only rule does not block it, but it takes the triggers along, hence their return
  // below. Old rows 5 and 9 with the same target keep their numbers and share one target_no. The
  // step and target joins are inner, so an expression differing from its INSERT would silently
  // lose rows; lines use a LEFT JOIN because they may be absent.
  std::vector<std::string> s = {
      R"(CREATE TABLE attr_steps (
  no INTEGER PRIMARY KEY,
  step_id TEXT NOT NULL,
  run_id TEXT NOT NULL,
  UNIQUE (step_id, run_id)
))",
      R"(CREATE TABLE attr_targets (
  no INTEGER PRIMARY KEY,
  repo TEXT NOT NULL,
  file TEXT NOT NULL,
  symbol TEXT NOT NULL,
  tier TEXT NOT NULL,
  source TEXT NOT NULL,
  flags TEXT NOT NULL,
  UNIQUE (repo, file, symbol, tier, source, flags)
))",
      R"(CREATE TABLE attr_lines (
  no INTEGER PRIMARY KEY,
  lines TEXT NOT NULL UNIQUE
))",
      R"(INSERT INTO attr_steps(step_id, run_id)
SELECT coalesce(doc ->> '$.s', ''), coalesce(doc ->> '$.r', '')
FROM attributions GROUP BY 1, 2 ORDER BY min(no))",
      R"(INSERT INTO attr_targets(repo, file, symbol, tier, source, flags)
SELECT coalesce(doc ->> '$.p', ''), coalesce(doc ->> '$.f', ''),
  coalesce(doc ->> '$.y', ''), coalesce(doc ->> '$.t', ''),
  coalesce(doc ->> '$.u', ''), coalesce(doc ->> '$.g', '')
FROM attributions GROUP BY 1, 2, 3, 4, 5, 6 ORDER BY min(no))",
      R"(INSERT INTO attr_lines(lines)
SELECT doc ->> '$.l' FROM attributions
WHERE coalesce(doc ->> '$.l', '') <> '' GROUP BY 1 ORDER BY min(no))",
      R"(CREATE TABLE attributions_v15 (
  no INTEGER PRIMARY KEY,
  step_no INTEGER NOT NULL REFERENCES attr_steps(no),
  target_no INTEGER NOT NULL REFERENCES attr_targets(no),
  lines_no INTEGER REFERENCES attr_lines(no),
  line INTEGER,
  count INTEGER,
  confidence REAL,
  commit_sha TEXT
))",
      R"(INSERT INTO attributions_v15(no, step_no, target_no, lines_no, line, count, confidence, commit_sha)
SELECT a.no, s.no, t.no, l.no,
  nullif(a.doc ->> '$.n', 0), nullif(a.doc ->> '$.k', 0),
  nullif(a.doc ->> '$.o', 0), nullif(a.doc ->> '$.c', '')
FROM attributions a
JOIN attr_steps s
  ON s.step_id = coalesce(a.doc ->> '$.s', '') AND s.run_id = coalesce(a.doc ->> '$.r', '')
JOIN attr_targets t
  ON t.repo = coalesce(a.doc ->> '$.p', '') AND t.file = coalesce(a.doc ->> '$.f', '')
  AND t.symbol = coalesce(a.doc ->> '$.y', '') AND t.tier = coalesce(a.doc ->> '$.t', '')
  AND t.source = coalesce(a.doc ->> '$.u', '') AND t.flags = coalesce(a.doc ->> '$.g', '')
LEFT JOIN attr_lines l ON l.lines = nullif(a.doc ->> '$.l', '')
ORDER BY a.no)",
      "DROP TABLE attributions",
      "ALTER TABLE attributions_v15 RENAME TO attributions",
      "CREATE INDEX attr_steps_run ON attr_steps(run_id)",
      "CREATE INDEX attr_targets_file ON attr_targets(file)",
      "CREATE INDEX attr_targets_symbol ON attr_targets(symbol)",
      "CREATE INDEX attr_targets_tier ON attr_targets(tier)",
      "CREATE INDEX attributions_step ON attributions(step_no)",
      noReplace("attributions", kRunsAppendOnly, {}),
      "CREATE TRIGGER attributions_no_update BEFORE UPDATE ON attributions "
      "BEGIN SELECT RAISE(ABORT, 'runs are append-only'); END",
      // The run is the step's while the step is there, else the one recorded
      // with the interned step, so steps and attributions go in either order.
      R"(CREATE TRIGGER attributions_no_delete BEFORE DELETE ON attributions
WHEN NOT EXISTS (SELECT 1 FROM dropping WHERE run_id = (
  SELECT coalesce((SELECT s.run_id FROM steps s WHERE s.id = a.step_id), a.run_id)
  FROM attr_steps a WHERE a.no = OLD.step_no))
BEGIN SELECT RAISE(ABORT, 'runs are append-only'); END)",
      "CREATE TRIGGER attr_steps_no_update BEFORE UPDATE ON attr_steps "
      "BEGIN SELECT RAISE(ABORT, 'runs are append-only'); END",
      "CREATE TRIGGER attr_targets_no_update BEFORE UPDATE ON attr_targets "
      "BEGIN SELECT RAISE(ABORT, 'runs are append-only'); END",
      "CREATE TRIGGER attr_lines_no_update BEFORE UPDATE ON attr_lines "
      "BEGIN SELECT RAISE(ABORT, 'runs are append-only'); END",
  };
  // Zero or missing numbers were copied as NULL, so readers of the new columns must treat NULL as
  // zero. The interned rows refuse updates because they are shared: changing one target would
  // change each attribution pointing at it.
  return s;
}

// The primary key and the CHECK together allow one row at most, so a project has one blueprint or
// none. Its live triggers log the key as {"id":1}.
std::vector<std::string> schemaV21() {
  std::vector<std::string> s = {R"(CREATE TABLE project_blueprint (
  id INTEGER PRIMARY KEY CHECK (id = 1),
  blueprint_id TEXT NOT NULL,
  version TEXT NOT NULL,
  sha256 TEXT NOT NULL DEFAULT '',
  stacks TEXT NOT NULL DEFAULT '[]',
  modules TEXT NOT NULL DEFAULT '[]',
  attached_at TEXT NOT NULL,
  updated_at TEXT NOT NULL
))"};
  appendAll(s, liveTriggers("project_blueprint", {"id"}));
  return s;
}

// The fields are table, column, JSON path, array path and condition. BlobRefsSQL sees just the
// places listed, so a new column or document key holding a hash must be added, or its blobs count
// as unreferenced. A run that leaves the two statuses stops holding its trace.
std::vector<BlobRef> captureBlobRefs() {
  return {
      // A trace is kept while its run may still be read from it again.
      {"runs", "trace_blob", "", "", "status IN ('running', 'crashed')"},
      {"frames", "doc", "$.image.blob", "", ""},
      {"frames", "doc", "$.tree.blob", "", ""},
      {"frames", "doc", "$.typedState.screenSpecBlob", "", ""},
      {"evidence", "doc", "$.blob", "", ""},
  };
}

}  // namespace tandrel::store
