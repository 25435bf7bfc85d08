// The schema applied to a real SQLite file: every migration in order, the
// triggers held to their messages, and the data moves of the rebuilding
// migrations.
#include "store/schema/schema.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

namespace tandrel::store {
namespace {

// One database file in the test's temporary folder, with foreign keys on as
// the store's writer connection has them.
class Db {
 public:
  // The schema is not applied here: a new Db is an empty database file, and each test picks which
  // migrations or tables to put in it.
  Db() {
    static int serial = 0;
    // The process id keeps test processes running side by side apart, and the serial keeps several
    // Db objects within one process apart. With process id 4242 the first Db gets
    // schema_test_4242_1.db and the second schema_test_4242_2.db.
    path_ = testing::TempDir() + "schema_test_" + std::to_string(getpid()) + "_" +
            std::to_string(++serial) + ".db";
    // Process ids come round again, so a file left by an earlier process may bear this name. It
    // goes before the open, since sqlite3_open would otherwise open it with its old tables still
    // inside.
    std::remove(path_.c_str());
    // GoogleTest's fatal assertions cannot be used in a constructor, so a failed open is recorded
    // as a non-fatal failure.
    if (sqlite3_open(path_.c_str(), &db_) != SQLITE_OK) ADD_FAILURE() << "open " << path_;
    // SQLite keeps this setting per connection and ignores a change to it inside a transaction, so
    // it is made here, before applyMigrations opens one.
    Must("PRAGMA foreign_keys=ON");
  }
  ~Db() {
    // The connection is closed before its files are removed. The suffixes cover the database
    // itself, the rollback journal and the two write-ahead log files; whichever of them does not
    // exist makes remove fail, which is ignored.
    sqlite3_close(db_);
    for (const char* suffix : {"", "-journal", "-wal", "-shm"}) std::remove((path_ + suffix).c_str());
  }
  // The object owns the connection and the file on disk. A copy would close the same handle and
  // delete the same file a second time, so tests pass Db by reference.
  Db(const Db&) = delete;
  Db& operator=(const Db&) = delete;

  // Runs exactly one statement; returns "" or SQLite's error message. A text
  // holding more than one statement is a test failure, so every entry of a
  // migration's list is known to be one statement.
  std::string Run(std::string_view sql) {
    sqlite3_stmt* stmt = nullptr;
    const char* tail = nullptr;
    // The length is passed along, so the view need not end in a zero byte. SQLite compiles the
    // first statement and sets tail just past it. A CREATE TRIGGER counts as one statement up to
    // its END, whatever semicolons its body holds.
    if (sqlite3_prepare_v2(db_, sql.data(), int(sql.size()), &stmt, &tail) != SQLITE_OK)
      return sqlite3_errmsg(db_);
    // What follows the first statement may be blanks, tabs, newlines and semicolons. "DELETE FROM
    // a;\n" leaves "\n" and passes, while "DELETE FROM a; DELETE FROM b" leaves " DELETE FROM b",
    // where the search stops at the D and the failure is recorded. The first statement is run in
    // either case.
    std::string_view rest(tail, sql.data() + sql.size() - tail);
    if (rest.find_first_not_of(" \t\n;") != std::string_view::npos)
      ADD_FAILURE() << "more than one statement in: " << sql;
    int rc;
    // Result rows are thrown away, but the statement has to be stepped to its end, because an
    // error can come after some rows. SQLITE_DONE is the one result that counts as success.
    while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
    }
    // The text belongs to the connection and later calls may overwrite it, so it is copied before
    // the statement is finalized. For a trigger that calls RAISE(ABORT, 'text') the message is
    // exactly that text, which is what lets the tests compare whole messages.
    std::string err = rc == SQLITE_DONE ? "" : sqlite3_errmsg(db_);
    sqlite3_finalize(stmt);
    return err;
  }

  // A fatal assertion returns from the function it stands in, so a failure here leaves Must but
  // not the test that called it; the test goes on with the failure recorded. It also obliges Must
  // to return void.
  void Must(std::string_view sql) { ASSERT_EQ(Run(sql), "") << sql; }

  // Runs a script of several statements (fixtures); returns "" or the error.
  std::string Script(const std::string& sql) {
    char* msg = nullptr;
    // sqlite3_exec stops at the first statement that fails. Outside a transaction the statements
    // before it stay in effect; inside one, the caller decides with ROLLBACK. An empty script
    // succeeds, which the trigger cases without a setup rely on.
    if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &msg) == SQLITE_OK) return "";
    std::string err = msg ? msg : "error";
    // The message was allocated by SQLite and has to be given back through sqlite3_free, after the
    // copy above is taken.
    sqlite3_free(msg);
    return err;
  }

  // Every row of a query, its values joined by "|" (NULL as "NULL").
  std::vector<std::string> Rows(std::string_view sql) {
    std::vector<std::string> rows;
    sqlite3_stmt* stmt = nullptr;
    // A query that does not compile is a recorded failure and gives no rows, so a test that
    // expects an empty result still fails on a misspelt table name.
    if (sqlite3_prepare_v2(db_, sql.data(), int(sql.size()), &stmt, nullptr) != SQLITE_OK) {
      ADD_FAILURE() << sqlite3_errmsg(db_) << " in: " << sql;
      return rows;
    }
    while (sqlite3_step(stmt) == SQLITE_ROW) {
      std::string row;
      for (int i = 0; i < sqlite3_column_count(stmt); ++i) {
        if (i > 0) row += "|";
        // SQLite turns numbers into text here, so the row (2, 'c2') reads "2|c2". A null pointer
        // stands for SQL NULL, while an empty text adds nothing between its bars; the interning
        // test depends on that difference. The pointer holds until the next step, hence the copy
        // into row.
        const auto* text = sqlite3_column_text(stmt, i);
        row += text ? reinterpret_cast<const char*>(text) : "NULL";
      }
      rows.push_back(row);
    }
    sqlite3_finalize(stmt);
    return rows;
  }

  // The first row in the form Rows gives it, so a query with two columns reads like "21|21". No
  // row at all and a single empty text both come back as "".
  std::string Value(std::string_view sql) {
    auto rows = Rows(sql);
    return rows.empty() ? "" : rows.front();
  }

 private:
  std::string path_;
  sqlite3* db_ = nullptr;
};

std::string sqlText(std::string_view text) {
  std::string out = "'";
  // A quote inside an SQL text literal is written twice: it's becomes 'it''s'. Everything else
  // passes through unchanged.
  for (char c : text) out += c == '\'' ? std::string("''") : std::string(1, c);
  return out + "'";
}

// Applies the migrations first..last in one transaction, as the runner does:
// the schema_migrations row, the migration's statements, then user_version.
std::string applyMigrations(Db& db, int64_t first, int64_t last) {
  // The message comes in by value, so the ROLLBACK, which sets the connection's own error text
  // anew, cannot disturb it. After a failure the database is as it was before the call.
  auto fail = [&](std::string what) {
    db.Run("ROLLBACK");
    return what;
  };
  // IMMEDIATE takes the write lock at once rather than at the first write. When this statement
  // fails no transaction was opened, so the error is returned without going through fail.
  if (auto err = db.Run("BEGIN IMMEDIATE"); !err.empty()) return err;
  // This runs on each call, and tests call the function two or three times on one database, so the
  // statement has to succeed when the table is already there.
  if (auto err = db.Run(kCreateSchemaMigrations); !err.empty()) return fail(err);
  for (const auto& m : Migrations()) {
    // Both ends are included, so 9, 9 applies one migration. Nothing is sorted here: the order is
    // that of the list, which the first test holds to ascending versions without gaps.
    if (m.version < first || m.version > last) continue;
    // The time is a fixed text, so the stored rows do not depend on the clock. The name goes
    // through sqlText since it is spliced into the statement.
    auto err = db.Run("INSERT INTO schema_migrations(version, name, applied_at) VALUES (" +
                      std::to_string(m.version) + ", " + sqlText(m.name) +
                      ", '2025-01-01T00:00:00.000000000Z')");
    if (!err.empty()) return fail(err);
    for (size_t i = 0; i < m.stmts.size(); ++i) {
      // Statements go through Run one at a time, so an entry holding two is caught. The number in
      // the message counts from 1: a failure at i = 2 in version 9 reads "migration 9 statement 3:
      // " and then SQLite's text.
      if (err = db.Run(m.stmts[i]); !err.empty())
        return fail("migration " + std::to_string(m.version) + " statement " +
                    std::to_string(i + 1) + ": " + err);
    }
  }
  if (auto err = db.Run("PRAGMA user_version=" + std::to_string(last)); !err.empty())
    return fail(err);
  // Foreign keys declared as deferred are checked at this point, so the commit itself can fail,
  // and its message is passed on like that of any other statement.
  return db.Run("COMMIT");
}

// integrity_check answers with a single row "ok" when it finds nothing wrong, and
// foreign_key_check gives one row per broken reference. The second reads the stored rows
// themselves, so it also notices a reference that went stale while a table was being rebuilt.
void expectSound(Db& db) {
  EXPECT_EQ(db.Rows("PRAGMA integrity_check"), std::vector<std::string>{"ok"});
  EXPECT_TRUE(db.Rows("PRAGMA foreign_key_check").empty());
}

// Adding, splitting or joining a statement in a migration changes its count and fails here, as
// does a new version until this table is extended.
TEST(Schema, MigrationsAreVersionsOneToTwentyOneWithTheirStatementCounts) {
  // The counts of the statement lists the documents give, one per version.
  const size_t counts[] = {64, 15, 1, 14, 13, 14, 21, 7, 22, 1, 84,
                           1,  1,  35, 21, 14, 14, 11, 2, 1, 4};
  const auto& list = Migrations();
  // The sizes are asserted, not just expected, because the loop below indexes counts by the
  // position in the list and would otherwise run past its end.
  ASSERT_EQ(list.size(), std::size(counts));
  for (size_t i = 0; i < list.size(); ++i) {
    SCOPED_TRACE(list[i].name);
    // Versions count from 1 and positions from 0: i = 10 must be version 11, with 84 statements.
    EXPECT_EQ(list[i].version, int64_t(i + 1));
    EXPECT_EQ(list[i].stmts.size(), counts[i]);
  }
}

// Here versions 1 to 21 go through in one call on an empty file, so statements of later migrations
// see tables made earlier in the same, still uncommitted transaction.
TEST(Schema, NewStoreIsMadeInOneTransaction) {
  Db db;
  ASSERT_EQ(applyMigrations(db, 1, 21), "");
  expectSound(db);
  EXPECT_EQ(db.Value("PRAGMA user_version"), "21");
  EXPECT_EQ(db.Value("SELECT count(*), max(version) FROM schema_migrations"), "21|21");
  // Comparing the whole list of rows checks two things at once, the starting values and that there
  // is exactly one row. SELECT * also ties the test to the number and order of the columns.
  EXPECT_EQ(db.Rows("SELECT * FROM derive_state"), std::vector<std::string>{"1|1|0|0|0"});
  EXPECT_EQ(db.Rows("SELECT * FROM session_state"), std::vector<std::string>{"1|1|0"});
  // The query filters by name alone, so neither a table nor an index nor a trigger of that name
  // may be left in the finished schema.
  EXPECT_EQ(db.Value("SELECT count(*) FROM sqlite_schema WHERE name = 'store_guard'"), "0");

  // Every live table ends with its three change-log triggers, board_items too
  // after its rebuild.
  for (const auto& table : LiveTables()) {
    SCOPED_TRACE(table.name);
    // For handoffs the three names are session_handoffs_insert, session_handoffs_update and
    // session_handoffs_delete. Names are unique in a schema, so a count of 3 means each is there.
    // Dropping a table drops its triggers with it, so a migration that rebuilds a live table has
    // to make these three again.
    EXPECT_EQ(db.Value("SELECT count(*) FROM sqlite_schema WHERE type = 'trigger' AND tbl_name = " +
                       sqlText(table.name) + " AND name IN ('session_" + table.name + "_insert', 'session_" +
                       table.name + "_update', 'session_" + table.name + "_delete')"),
              "3");
  }
}

// The upgrade is cut at each possible place. With split = 8, versions 1 to 8 are committed first
// and 9 to 21 follow in a second transaction, as for a store that stopped at version 8. No rows
// are seeded; the tests further down cover moving data.
TEST(Schema, EachLaterMigrationAppliesOnTopOfItsPredecessors) {
  for (int64_t split = 1; split <= 20; ++split) {
    SCOPED_TRACE("1.." + std::to_string(split) + ", then the rest");
    // Each split needs an empty file, since the tables of the round before would collide with the
    // first migration.
    Db db;
    ASSERT_EQ(applyMigrations(db, 1, split), "");
    ASSERT_EQ(applyMigrations(db, split + 1, 21), "");
    EXPECT_EQ(db.Value("SELECT count(*), max(version) FROM schema_migrations"), "21|21");
    expectSound(db);
  }
}

// A migrated store holding one row or two of every guarded table.
constexpr const char* kSeed = R"(
INSERT INTO runs(id, doc, status) VALUES ('r1', '{}', 'running'), ('r2', '{}', 'passed'), ('r3', '{}', 'passed');
INSERT INTO steps(id, run_id, seq, signature, doc) VALUES ('s1', 'r1', 1, 'sig', '{}'), ('s3', 'r3', 1, 'sig', '{}');
INSERT INTO actions(id, run_id, doc) VALUES ('a1', 'r1', '{}'), ('a3', 'r3', '{}');
INSERT INTO frames(id, run_id, step_id, doc) VALUES ('f1', 'r1', 's1', '{}'), ('f3', 'r3', 's3', '{}');
INSERT INTO evidence(id, run_id, step_id, kind, doc) VALUES ('e1', 'r1', 's1', 'log', '{}'), ('e3', 'r3', 's3', 'log', '{}');
INSERT INTO attr_steps(no, step_id, run_id) VALUES (1, 's1', 'r1'), (3, 's3', 'r3');
INSERT INTO attr_targets(no, repo, file, symbol, tier, source, flags) VALUES (1, 'repo', 'a.kt', 'f', 'exact', 'src', '');
INSERT INTO attributions(no, step_no, target_no, line) VALUES (1, 1, 1, 3), (3, 3, 1, 7);
INSERT INTO replay_sources VALUES ('s3');
INSERT INTO comments(no, id, frame_id, status, status_actor_kind, status_actor, status_at, doc) VALUES
  (1, 'c1', 'f1', 'open', 'person', 'Ann', 't1', '{}'),
  (2, 'c2', 'f1', 'open', 'person', 'Ann', 't1', '{}');
INSERT INTO anchors(id, comment_id, role, granularity, origin) VALUES ('an1', 'c1', 'code', 'line', '{}');
INSERT INTO boards(id, name, author_kind, author, created_at, updated_at) VALUES ('b1', 'Board', 'person', 'Ann', 't', 't');
INSERT INTO board_items(id, board_id, kind, author_kind, author, created_at, updated_at, doc) VALUES
  ('bi1', 'b1', 'note', 'agent', 'bot', 't', 't', '{}'),
  ('bi2', 'b1', 'note', 'person', 'Ann', 't', 't', '{}');
INSERT INTO epic_actor VALUES ('agent', 'bot');
INSERT INTO epics(id, name, author_kind, author, created_at, updated_at) VALUES ('ep1', 'Epic', 'agent', 'bot', 't', 't');
INSERT INTO epic_screens(id, epic_id, position, kind, name, created_at, updated_at) VALUES ('es1', 'ep1', 1, 'new', 'Home', 't', 't');
INSERT INTO plan_signals(id, author_kind, author, text, created_at, updated_at) VALUES ('ps1', 'agent', 'bot', 'inbox', 't', 't');
DELETE FROM epic_actor;
INSERT INTO epic_actor VALUES ('person', 'Ann');
INSERT INTO plan_signals(id, author_kind, author, text, epic_id, created_at, updated_at) VALUES ('ps2', 'person', 'Ann', 'filed', 'ep1', 't', 't');
DELETE FROM epic_actor;
INSERT INTO task_columns(id, name, position, created_at, updated_at) VALUES ('tc1', 'Doing', 1, 't', 't');
INSERT INTO task_column_cards(column_id, card_id) VALUES ('tc1', 'c2');
INSERT INTO plan_areas(name, position, created_at, updated_at) VALUES ('Onboarding', 1, 't', 't');
INSERT INTO plan_aspiration VALUES (1, 'ship it', 't');
INSERT INTO project_blueprint(id, blueprint_id, version, attached_at, updated_at) VALUES (1, 'bp', '1', 't', 't');
INSERT INTO constellation_actor VALUES ('agent', 'bot');
INSERT INTO constellations(id, name, board_id, epic_id, author_kind, author, created_at, updated_at)
  VALUES ('k1', 'K', 'b1', 'ep1', 'agent', 'bot', 't', 't');
DELETE FROM constellation_actor;
)";

// A fatal failure in here returns from seed alone, so the calling test runs on and its later
// checks fail as well; the first message is the one to read.
void seed(Db& db) {
  ASSERT_EQ(applyMigrations(db, 1, 21), "");
  // Parents come before children because foreign keys are enforced. The actor tables get a row
  // just before inserts whose triggers ask who is acting, and are emptied again, so a seeded store
  // starts with nobody acting. The actor switches from the agent to Ann before ps2, because only a
  // person may file a signal under an epic.
  ASSERT_EQ(db.Script(kSeed), "");
}

// These texts are compared whole with what a trigger raises, so rewording a trigger's message
// means changing it here too. This one is shared by the tables that belong to an epic and by the
// constellations.
constexpr std::string_view kOwnerOnly = "only a person changes what another author made";
constexpr std::string_view kAppendOnly = "runs are append-only";
constexpr std::string_view kPersonFiles = "only a person files or deletes a signal";

TEST(Schema, TriggersRefuseWhatBreaksARule) {
  // Refusals and passes stand side by side on purpose: a case whose want is empty shows that a
  // trigger does not refuse more than its rule says.
  struct Case {
    std::string_view name;
    // A std::string rather than a view, because several cases build it by joining move_to with a
    // VALUES list, and a view of that temporary would dangle.
    std::string setup;      // run first, must succeed
    std::string_view sql;   // the one statement under test
    std::string_view want;  // SQLite's message, or "" when the statement passes
  };
  // The start of the log row that has to be in place before a comment's status moves. With VALUES
  // ('c1', 'open', 'sent', 'agent', 't2') after it, an update to 'sent' by 'agent' at 't2' passes,
  // while the same update naming 'person' is refused.
  const std::string move_to = "INSERT INTO comment_status_log(comment_id, from_status, to_status, actor_kind, at) ";
  // INSERT OR REPLACE removes the old row without firing its delete triggers unless recursive
  // triggers are on, so replacing needs a refusal of its own. Cases like "SET kind = kind" work
  // because an UPDATE OF trigger fires when a column is named, changed or not. For ep1, made by
  // agent bot, the actor pairs (agent, bot) and (person, NULL) pass, while (agent, other),
  // (system, bot) and no actor at all are refused.
  const Case cases[] = {
      // Capture rows.
      {"a run is deleted only while dropped", "", "DELETE FROM runs WHERE id = 'r3'", kAppendOnly},
      {"a step is deleted only while dropped", "", "DELETE FROM steps WHERE id = 's3'", kAppendOnly},
      {"a step is never updated", "", "UPDATE steps SET doc = '{}' WHERE id = 's1'", kAppendOnly},
      {"an action is never updated", "", "UPDATE actions SET doc = '{}'", kAppendOnly},
      {"a frame is never updated", "", "UPDATE frames SET nav = 'x'", kAppendOnly},
      {"evidence is never updated", "", "UPDATE evidence SET kind = 'x'", kAppendOnly},
      {"an existing run is not replaced", "",
       "INSERT OR REPLACE INTO runs(id, doc, status) VALUES ('r1', '{}', 'running')", kAppendOnly},
      {"an existing step is not replaced", "",
       "INSERT OR REPLACE INTO steps(id, run_id, seq, signature, doc) VALUES ('s1', 'r1', 2, 'x', '{}')",
       kAppendOnly},
      {"an attribution is not replaced by its number", "",
       "INSERT OR REPLACE INTO attributions(no, step_no, target_no) VALUES (1, 1, 1)", kAppendOnly},
      {"a run's facts stay", "", "UPDATE runs SET platform = 'web' WHERE id = 'r1'", kAppendOnly},
      {"a running run may end", "", "UPDATE runs SET status = 'passed', finished_at = 't2' WHERE id = 'r1'", ""},
      {"an ended run is final", "", "UPDATE runs SET status = 'crashed' WHERE id = 'r2'",
       "a run that ended is final"},
      {"an attribution is never updated", "", "UPDATE attributions SET line = 4", kAppendOnly},
      {"an interned step is never updated", "", "UPDATE attr_steps SET run_id = 'r2'", kAppendOnly},
      {"an interned target is never updated", "", "UPDATE attr_targets SET file = 'b.kt'", kAppendOnly},
      {"an attribution is deleted only while dropped", "", "DELETE FROM attributions", kAppendOnly},
      {"an unused interned step may go", "INSERT INTO attr_steps(step_id, run_id) VALUES ('s9', 'r9')",
       "DELETE FROM attr_steps WHERE step_id = 's9'", ""},

      // Comments and their history.
      {"a new comment starts open", "",
       "INSERT INTO comments(id, frame_id, status, status_actor_kind, status_at, doc) "
       "VALUES ('c9', 'f1', 'sent', 'person', 't', '{}')",
       "a new comment starts open"},
      {"a status moves only with its log row", "",
       "UPDATE comments SET status = 'sent', status_at = 't2' WHERE id = 'c1'",
       "a comment's status moves only with a log row saying who moved it"},
      {"the log row must match the move's actor", move_to + "VALUES ('c1', 'open', 'sent', 'agent', 't2')",
       "UPDATE comments SET status = 'sent', status_actor_kind = 'person', status_at = 't2' WHERE id = 'c1'",
       "a comment's status moves only with a log row saying who moved it"},
      {"a logged move passes", move_to + "VALUES ('c1', 'open', 'sent', 'agent', 't2')",
       "UPDATE comments SET status = 'sent', status_actor_kind = 'agent', status_at = 't2' WHERE id = 'c1'", ""},
      {"an agent does not resolve", move_to + "VALUES ('c1', 'open', 'resolved', 'agent', 't2')",
       "UPDATE comments SET status = 'resolved', status_actor_kind = 'agent', status_at = 't2' WHERE id = 'c1'",
       "only a person moves a comment to or from resolved"},
      {"a person resolves", move_to + "VALUES ('c1', 'open', 'resolved', 'person', 't2')",
       "UPDATE comments SET status = 'resolved', status_actor_kind = 'person', status_at = 't2' WHERE id = 'c1'",
       ""},
      {"a comment is not replaced", "",
       "INSERT OR REPLACE INTO comments(no, id, frame_id, status, status_actor_kind, status_at, doc) "
       "VALUES (1, 'c9', 'f1', 'open', 'person', 't', '{}')",
       "a comment is never replaced"},
      {"a comment keeps its id", "", "UPDATE comments SET id = 'c9' WHERE id = 'c1'", "a comment keeps its id"},
      {"a comment is deleted only with a row saying who", "", "DELETE FROM comments WHERE id = 'c2'",
       "a comment is deleted only with a row saying who deleted it"},
      {"only a person deletes a comment", "", "INSERT INTO comments_gone VALUES (2, 'c2', 'agent', 'bot', 't')",
       "only a person deletes a comment"},
      {"only a comment there is can be deleted", "",
       "INSERT INTO comments_gone VALUES (9, 'c9', 'person', 'Ann', 't')", "only a comment there is can be deleted"},
      {"a comment's number and id must match to be deleted", "",
       "INSERT INTO comments_gone VALUES (1, 'c2', 'person', 'Ann', 't')", "only a comment there is can be deleted"},
      {"a person deletes a comment", "INSERT INTO comments_gone VALUES (2, 'c2', 'person', 'Ann', 't')",
       "DELETE FROM comments WHERE id = 'c2'", ""},
      {"a deleted comment stays deleted",
       "INSERT INTO comments_gone VALUES (2, 'c2', 'person', 'Ann', 't'); DELETE FROM comments WHERE id = 'c2'",
       "DELETE FROM comments_gone", "a deleted comment stays deleted"},
      {"a deleted comment's number is never another's",
       "INSERT INTO comments_gone VALUES (2, 'c2', 'person', 'Ann', 't'); DELETE FROM comments WHERE id = 'c2'",
       "INSERT INTO comments(no, id, frame_id, status, status_actor_kind, status_at, doc) "
       "VALUES (2, 'c9', 'f1', 'open', 'person', 't', '{}')",
       "a deleted comment's number and id are never another's"},
      {"a deleted comment's id is never another's",
       "INSERT INTO comments_gone VALUES (2, 'c2', 'person', 'Ann', 't'); DELETE FROM comments WHERE id = 'c2'",
       "INSERT INTO comments(no, id, frame_id, status, status_actor_kind, status_at, doc) "
       "VALUES (9, 'c2', 'f1', 'open', 'person', 't', '{}')",
       "a deleted comment's number and id are never another's"},
      {"a comment's history is never changed", move_to + "VALUES ('c1', 'open', 'sent', 'agent', 't2')",
       "UPDATE comment_status_log SET at = 't3'", "a comment's history is append-only"},
      {"a comment's history stays while the comment does", move_to + "VALUES ('c1', 'open', 'sent', 'agent', 't2')",
       "DELETE FROM comment_status_log", "a comment's history is append-only"},
      {"an anchor's origin is immutable", "", "UPDATE anchors SET origin = '[]'", "an anchor's origin is immutable"},
      {"an anchor's current state moves", "", "UPDATE anchors SET current = '{}'", ""},
      {"an anchor stays while its comment does", "", "DELETE FROM anchors", "an anchor's origin is immutable"},
      {"an existing anchor is not replaced", "",
       "INSERT OR REPLACE INTO anchors(id, comment_id, role, granularity, origin) "
       "VALUES ('an1', 'c1', 'code', 'line', '[]')",
       "an anchor's origin is immutable"},

      // Boards.
      {"an item is deleted only with a row saying who", "", "DELETE FROM board_items WHERE id = 'bi2'",
       "an item is deleted only with a row saying who deleted it"},
      {"an agent deletes its own item", "INSERT INTO boards_gone VALUES ('bi1', 'agent', 'bot', 't')",
       "DELETE FROM board_items WHERE id = 'bi1'", ""},
      {"an agent does not delete another author's item", "",
       "INSERT INTO boards_gone VALUES ('bi2', 'agent', 'bot', 't')",
       "only a person deletes a board or another author's item"},
      {"an agent does not delete a board", "", "INSERT INTO boards_gone VALUES ('b1', 'agent', 'bot', 't')",
       "only a person deletes a board or another author's item"},
      {"only a board or an item there is can be deleted", "",
       "INSERT INTO boards_gone VALUES ('b9', 'person', 'Ann', 't')",
       "only a board or an item there is can be deleted"},
      {"a board is deleted only with a row saying who", "", "DELETE FROM boards WHERE id = 'b1'",
       "a board is deleted only with a row saying who deleted it"},
      {"a person deletes a board with its items, clearing a constellation's reference",
       "INSERT INTO boards_gone VALUES ('b1', 'person', 'Ann', 't'); DELETE FROM board_items WHERE board_id = 'b1'",
       "DELETE FROM boards WHERE id = 'b1'", ""},
      {"an item's kind stays, even when set to itself", "", "UPDATE board_items SET kind = kind",
       "a board's rows keep their author and place"},
      {"a board's author stays", "", "UPDATE boards SET author = 'Bob'", "a board's rows keep their author and place"},
      {"an existing item is not replaced", "",
       "INSERT OR REPLACE INTO board_items(id, board_id, kind, author_kind, created_at, updated_at, doc) "
       "VALUES ('bi1', 'b1', 'note', 'person', 't', 't', '{}')",
       "a board's rows change only through the board's calls"},
      {"a draft is an item kind", "",
       "INSERT INTO board_items(id, board_id, kind, author_kind, created_at, updated_at, doc) "
       "VALUES ('bi9', 'b1', 'draft', 'person', 't', 't', '{}')",
       ""},
      {"a deleted board stays deleted", "INSERT INTO boards_gone VALUES ('b1', 'person', 'Ann', 't')",
       "UPDATE boards_gone SET actor = 'Bob'", "a deleted board stays deleted"},

      // Epics, their brief and planned screens.
      {"an epic changes only by a person or its author", "", "UPDATE epics SET name = 'x', updated_at = 't2'",
       kOwnerOnly},
      {"an epic's author changes it", "INSERT INTO epic_actor VALUES ('agent', 'bot')",
       "UPDATE epics SET name = 'x', updated_at = 't2'", ""},
      {"a person changes any epic", "INSERT INTO epic_actor VALUES ('person', NULL)",
       "UPDATE epics SET name = 'x', horizon = 'now', why = 'w', journey = 'j1'", ""},
      {"placing an epic names its area, even unchanged", "", "UPDATE epics SET area = area", kOwnerOnly},
      {"another agent does not place an epic", "INSERT INTO epic_actor VALUES ('agent', 'other')",
       "UPDATE epics SET horizon = 'next'", kOwnerOnly},
      {"another agent does not write the brief", "INSERT INTO epic_actor VALUES ('agent', 'other')",
       "UPDATE epics SET appetite = 'small'", kOwnerOnly},
      {"another agent does not set the journey", "INSERT INTO epic_actor VALUES ('agent', 'other')",
       "UPDATE epics SET journey = 'j1'", kOwnerOnly},
      {"the author kind must match too", "INSERT INTO epic_actor VALUES ('system', 'bot')",
       "UPDATE epics SET journey = 'j1'", kOwnerOnly},
      {"an epic is deleted only by its owner", "INSERT INTO epic_actor VALUES ('agent', 'other')",
       "DELETE FROM epics WHERE id = 'ep1'", kOwnerOnly},
      {"an epic is made in its actor's own name", "INSERT INTO epic_actor VALUES ('agent', 'bot')",
       "INSERT INTO epics(id, name, author_kind, author, created_at, updated_at) "
       "VALUES ('ep2', 'E', 'person', 'Ann', 't', 't')",
       "a row is made under its actor's own name"},
      {"an epic keeps its author", "INSERT INTO epic_actor VALUES ('person', 'Ann')", "UPDATE epics SET author = 'x'",
       "a row keeps its author and place"},
      {"a comment joins an epic only by its owner", "INSERT INTO epic_actor VALUES ('agent', 'other')",
       "INSERT INTO epic_comments(epic_id, comment_id) VALUES ('ep1', 'c1')", kOwnerOnly},
      {"the epic's author adds a comment", "INSERT INTO epic_actor VALUES ('agent', 'bot')",
       "INSERT INTO epic_comments(epic_id, comment_id) VALUES ('ep1', 'c1')", ""},
      {"an epic comment row is never changed",
       "INSERT INTO epic_actor VALUES ('agent', 'bot'); "
       "INSERT INTO epic_comments(epic_id, comment_id) VALUES ('ep1', 'c1')",
       "UPDATE epic_comments SET comment_id = 'c2'", "an epic comment row is made or deleted, never changed"},
      {"a comment is in one epic at most",
       "INSERT INTO epic_actor VALUES ('agent', 'bot'); "
       "INSERT INTO epic_comments(epic_id, comment_id) VALUES ('ep1', 'c1')",
       "INSERT INTO epic_comments(epic_id, comment_id) VALUES ('ep1', 'c1')",
       "epics change only through the store's calls"},
      {"a planned screen is added only by the epic's owner", "INSERT INTO epic_actor VALUES ('agent', 'other')",
       "INSERT INTO epic_screens(id, epic_id, position, kind, name, created_at, updated_at) "
       "VALUES ('es2', 'ep1', 2, 'kept', 'List', 't', 't')",
       kOwnerOnly},
      {"a planned screen is changed only by the epic's owner", "", "UPDATE epic_screens SET name = 'x'", kOwnerOnly},
      {"a planned screen is removed only by the epic's owner", "", "DELETE FROM epic_screens", kOwnerOnly},
      {"a planned screen keeps its epic", "INSERT INTO epic_actor VALUES ('person', 'Ann')",
       "UPDATE epic_screens SET epic_id = epic_id", "a planned screen keeps its epic and when it was made"},

      // Signals.
      {"only a person files a new signal", "INSERT INTO epic_actor VALUES ('agent', 'bot')",
       "INSERT INTO plan_signals(id, author_kind, author, text, epic_id, created_at, updated_at) "
       "VALUES ('ps3', 'agent', 'bot', 'x', 'ep1', 't', 't')",
       kPersonFiles},
      {"an agent adds a signal to the Inbox in its own name", "INSERT INTO epic_actor VALUES ('agent', 'bot')",
       "INSERT INTO plan_signals(id, author_kind, author, text, created_at, updated_at) "
       "VALUES ('ps3', 'agent', 'bot', 'x', 't', 't')",
       ""},
      {"a signal is added in its actor's own name", "INSERT INTO epic_actor VALUES ('agent', 'bot')",
       "INSERT INTO plan_signals(id, author_kind, author, text, created_at, updated_at) "
       "VALUES ('ps3', 'agent', 'other', 'x', 't', 't')",
       "a signal is added under its actor's own name"},
      {"anyone sends a signal back to the Inbox", "", "UPDATE plan_signals SET epic_id = NULL WHERE id = 'ps2'", ""},
      {"only a person files a signal", "INSERT INTO epic_actor VALUES ('agent', 'bot')",
       "UPDATE plan_signals SET epic_id = 'ep1' WHERE id = 'ps1'", kPersonFiles},
      {"only a person changes whether a signal is included", "",
       "UPDATE plan_signals SET included = 0 WHERE id = 'ps1'", kPersonFiles},
      {"only a person deletes a signal", "INSERT INTO epic_actor VALUES ('agent', 'bot')",
       "DELETE FROM plan_signals WHERE id = 'ps1'", kPersonFiles},
      {"a signal keeps its words", "INSERT INTO epic_actor VALUES ('person', 'Ann')",
       "UPDATE plan_signals SET text = 'x'", "a signal keeps its words and who brought them"},

      // Task columns, the plan, the one-row tables.
      {"a column keeps when it was made", "", "UPDATE task_columns SET created_at = 't2'",
       "a column keeps its id and when it was made"},
      {"a column's id is not taken twice", "",
       "INSERT INTO task_columns(id, name, position, created_at, updated_at) VALUES ('tc1', 'x', 2, 't', 't')",
       "a column keeps its id"},
      {"an area's name is not taken twice", "",
       "INSERT INTO plan_areas(name, position, created_at, updated_at) VALUES ('Onboarding', 2, 't', 't')",
       "an area keeps its row"},
      {"an area keeps when it was made", "", "UPDATE plan_areas SET created_at = 't2'",
       "an area keeps its row and when it was made"},
      {"one aspiration", "", "INSERT INTO plan_aspiration VALUES (2, 'more', 't')", "CHECK constraint failed: id = 1"},
      {"one blueprint", "",
       "INSERT INTO project_blueprint(id, blueprint_id, version, attached_at, updated_at) "
       "VALUES (2, 'bp', '2', 't', 't')",
       "CHECK constraint failed: id = 1"},
      {"one derive state", "", "INSERT INTO derive_state VALUES (2, 1, 0, 0, 0)", "CHECK constraint failed: id = 1"},

      // Constellations.
      {"a constellation changes only by its owner", "", "UPDATE constellations SET x = 0.1", kOwnerOnly},
      {"a constellation's references may be cleared by anyone", "",
       "UPDATE constellations SET board_id = NULL, epic_id = NULL", ""},
      {"a constellation's epic may be cleared alone", "", "UPDATE constellations SET epic_id = NULL", ""},
      {"setting a reference to itself is not a clearing", "", "UPDATE constellations SET board_id = board_id",
       kOwnerOnly},
      {"the epic's author deletes it once its signals are back in the Inbox, clearing a constellation's reference",
       "INSERT INTO epic_actor VALUES ('agent', 'bot'); DELETE FROM epic_screens; "
       "UPDATE plan_signals SET epic_id = NULL WHERE epic_id = 'ep1'",
       "DELETE FROM epics WHERE id = 'ep1'", ""},
      {"clearing one reference while moving is not a clearing", "",
       "UPDATE constellations SET board_id = NULL, y = 0.2", kOwnerOnly},
      {"a constellation is deleted only by its owner", "", "DELETE FROM constellations", kOwnerOnly},
      {"a constellation is made in its actor's own name", "",
       "INSERT INTO constellations(id, name, author_kind, created_at, updated_at) "
       "VALUES ('k2', 'K', 'person', 't', 't')",
       "a constellation row is made under its actor's own name"},
  };

  // One seeded store serves all the cases, so the migrations run once. That holds up only because
  // each case is undone, which also makes the order of the cases irrelevant.
  Db db;
  seed(db);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    db.Must("BEGIN");
    // Script is used because a setup may hold several statements, and Run below because the
    // statement under test must be exactly one.
    EXPECT_EQ(db.Script(c.setup), "");
    EXPECT_EQ(db.Run(c.sql), c.want);
    // RAISE(ABORT) undoes the failing statement but leaves the transaction open, so there is still
    // something to roll back after a refusal. A trigger that raised ROLLBACK instead would end the
    // transaction, and this line would fail.
    db.Must("ROLLBACK");
  }
}

TEST(Schema, TheDroppingPatternDeletesARunsRows) {
  // The interned attributions find their run through the step while it is
  // there and through attr_steps after it went, so either order works.
  struct Case {
    std::string_view name;
    // The part whose order varies. The deletes that follow it are the same for both cases and are
    // added in the loop.
    std::string_view deletes;
  };
  // Both orders look the attributions up through attr_steps: its row 3 carries run r3, so the
  // subquery gives 3 and the attribution with step_no 3 goes, whether or not step s3 is still
  // there.
  const Case cases[] = {
      {"attributions before steps",
       "DELETE FROM attributions WHERE step_no IN (SELECT no FROM attr_steps WHERE run_id = 'r3');"
       "DELETE FROM steps WHERE run_id = 'r3';"},
      {"steps before attributions",
       "DELETE FROM steps WHERE run_id = 'r3';"
       "DELETE FROM attributions WHERE step_no IN (SELECT no FROM attr_steps WHERE run_id = 'r3');"},
  };
  Db db;
  seed(db);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    db.Must("BEGIN");
    // This row is what lifts the append-only rule, and for the listed run alone. Without it the
    // first delete would be refused.
    db.Must("INSERT INTO dropping VALUES ('r3')");
    // The row in dropping is deleted last, since the triggers consult it while the run's rows are
    // going.
    EXPECT_EQ(db.Script(std::string(c.deletes) +
                        "DELETE FROM evidence WHERE run_id = 'r3';"
                        "DELETE FROM frames WHERE run_id = 'r3';"
                        "DELETE FROM actions WHERE run_id = 'r3';"
                        "DELETE FROM runs WHERE id = 'r3';"
                        "DELETE FROM dropping;"),
              "");
    // Counts cannot be negative, so a sum of 0 means each of the five is 0. The script never
    // deletes from replay_sources by name, so the seeded row s3 has to go by the schema's own
    // doing.
    EXPECT_EQ(db.Value("SELECT (SELECT count(*) FROM runs WHERE id = 'r3') + "
                       "(SELECT count(*) FROM steps WHERE run_id = 'r3') + "
                       "(SELECT count(*) FROM frames WHERE run_id = 'r3') + "
                       "(SELECT count(*) FROM attributions WHERE no = 3) + "
                       "(SELECT count(*) FROM replay_sources)"),
              "0");
    // With the run's row gone from dropping, the next run is guarded again.
    EXPECT_EQ(db.Run("DELETE FROM evidence WHERE run_id = 'r1'"), kAppendOnly);
    // Run r3 and its rows come back, so the second order starts from the same data as the first.
    db.Must("ROLLBACK");
  }
}

TEST(Schema, APersonDeletesACommentWithEverythingHangingOnIt) {
  Db db;
  seed(db);
  // The seed gives c1 an anchor. This adds a thread entry, a logged move to 'sent', an anchor
  // history row and a card in column tc1, so the deletion below meets a row in each of these
  // tables. The log row stands before the status update because the trigger looks for it.
  ASSERT_EQ(db.Script(R"(
INSERT INTO comment_thread(comment_id, doc) VALUES ('c1', '{}');
INSERT INTO comment_status_log(comment_id, from_status, to_status, actor_kind, at) VALUES ('c1', 'open', 'sent', 'agent', 't2');
UPDATE comments SET status = 'sent', status_actor_kind = 'agent', status_at = 't2' WHERE id = 'c1';
INSERT INTO anchor_history(anchor_id, doc) VALUES ('an1', '{}');
INSERT INTO task_column_cards(column_id, card_id) VALUES ('tc1', 'c1');
)"),
            "");
  // The comments_gone row comes first: it is accepted only while the comment exists under that
  // number and id, here 1 and c1, and the history and anchors are guarded until the deletion is
  // announced. The comment itself goes last, after the rows that refer to it.
  EXPECT_EQ(db.Script(R"(
BEGIN;
INSERT INTO comments_gone VALUES (1, 'c1', 'person', 'Ann', 't3');
DELETE FROM comment_thread WHERE comment_id = 'c1';
DELETE FROM comment_status_log WHERE comment_id = 'c1';
DELETE FROM anchor_history;
DELETE FROM anchors WHERE comment_id = 'c1';
DELETE FROM comments WHERE id = 'c1';
COMMIT;
)"),
            "");
  // The script did not touch the cards, so c1's card has to vanish through the schema when the
  // comment goes. The card of c2 in the same column shows that nothing more was removed.
  EXPECT_EQ(db.Rows("SELECT card_id FROM task_column_cards"), std::vector<std::string>{"c2"});
  EXPECT_EQ(db.Rows("SELECT no, id FROM comments"), std::vector<std::string>{"2|c2"});
  expectSound(db);
}

TEST(Schema, TheChangeLogRecordsLiveRowsOnlyWhileArmed) {
  Db db;
  seed(db);
  db.Must("INSERT INTO comment_thread(no, comment_id, doc) VALUES (1, 'c1', '{}')");
  // The seed and the line above have already changed live tables, so an empty log shows that the
  // triggers stay silent until armed is set to 1.
  EXPECT_EQ(db.Value("SELECT count(*) FROM session_log"), "0");

  db.Must("UPDATE session_state SET armed = 1");
  // Five changes to live tables followed by one to a capture table. The inserted run must leave no
  // entry, which is why five rows are expected for six statements.
  ASSERT_EQ(db.Script(R"(
UPDATE comment_thread SET doc = '{"text":"x"}' WHERE no = 1;
INSERT INTO handoffs(no, id, state, doc) VALUES (4, 'h1', 'open', '{}');
INSERT INTO handoff_comments VALUES ('h1', 'c1');
INSERT INTO boards_gone VALUES ('bi2', 'person', 'Ann', 't');
DELETE FROM comment_thread WHERE no = 1;
INSERT INTO runs(id, doc, status) VALUES ('r4', '{}', 'running');
)"),
            "");
  // An entry holds the table and the row's key as JSON, not the kind of change: the update and the
  // later delete of thread row 1 leave two equal entries, and they are not merged. The key columns
  // differ by table, such as no for handoffs, although that row has an id too, and a pair of ids
  // for handoff_comments.
  EXPECT_EQ(db.Rows("SELECT tbl, k FROM session_log ORDER BY n"),
            (std::vector<std::string>{
                R"(comment_thread|{"no":1})",
                R"(handoffs|{"no":4})",
                R"(handoff_comments|{"handoff_id":"h1","comment_id":"c1"})",
                R"(boards_gone|{"id":"bi2"})",
                R"(comment_thread|{"no":1})",
            }));

  db.Must("UPDATE session_state SET armed = 0");
  db.Must("INSERT INTO comment_thread(no, comment_id, doc) VALUES (2, 'c1', '{}')");
  // Disarming stops new entries but does not clear the log, so the five from before are still
  // there and the insert of row 2 added none.
  EXPECT_EQ(db.Value("SELECT count(*) FROM session_log"), "5");
}

TEST(Schema, CaptureChangesRaiseTheEpochArmedOrNot) {
  struct Case {
    std::string_view name;
    std::string_view sql;
    // The rise goes by rows, not by statements: one INSERT of three settings raises the epoch by
    // 3.
    int rise;
  };
  const Case cases[] = {
      {"one run inserted", "INSERT INTO runs(id, doc, status) VALUES ('r4', '{}', 'running')", 1},
      {"two runs by one statement",
       "INSERT INTO runs(id, doc, status) VALUES ('r4', '{}', 'running'), ('r5', '{}', 'running')", 2},
      {"one run updated", "UPDATE runs SET status = 'crashed' WHERE id = 'r1'", 1},
      {"three settings", "INSERT INTO settings VALUES ('a', '1'), ('b', '2'), ('c', '3')", 3},
      {"a run listed for dropping", "INSERT INTO dropping VALUES ('r3')", 1},
      {"a route verdict", "INSERT INTO route_verdicts(source, route, reached, doc) VALUES ('s', '/', 1, '{}')", 1},
      {"the derive state", "UPDATE derive_state SET edges_dirty = 1", 1},
      {"a live row does not count", "INSERT INTO comment_thread(comment_id, doc) VALUES ('c1', '{}')", 0},
  };
  Db db;
  seed(db);
  // Arming governs the change log and must have no influence on the epoch, so the whole table of
  // cases runs in both states. The flag is set outside the cases' transactions, so their rollbacks
  // leave it alone.
  for (int armed : {0, 1}) {
    db.Must("UPDATE session_state SET armed = " + std::to_string(armed));
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (armed ? ", armed" : ", not armed"));
      db.Must("BEGIN");
      // The epoch is read inside the transaction, just before the statement, so the comparison
      // needs no fixed starting value: if it stands at 5, the three settings must bring it to 8.
      int before = std::stoi(db.Value("SELECT epoch FROM session_state"));
      EXPECT_EQ(db.Run(c.sql), "");
      EXPECT_EQ(std::stoi(db.Value("SELECT epoch FROM session_state")), before + c.rise);
      // This puts the epoch back and removes the new rows. The first two cases both insert r4, so
      // the second would be refused without it.
      db.Must("ROLLBACK");
    }
  }
}

TEST(Schema, BuildersWriteTheFixedTriggerTexts) {
  // The texts are compared to the byte, spaces, tabs and line breaks included, so even a change of
  // layout in a builder shows up here. The update trigger comes first in the list, the delete
  // trigger second.
  EXPECT_EQ(appendOnly("steps", "runs are append-only"),
            (std::vector<std::string>{
                "CREATE TRIGGER steps_no_update BEFORE UPDATE ON steps "
                "BEGIN SELECT RAISE(ABORT, 'runs are append-only'); END",
                "CREATE TRIGGER steps_no_delete BEFORE DELETE ON steps "
                "BEGIN SELECT RAISE(ABORT, 'runs are append-only'); END",
            }));
  // The test on no comes first without being asked for; each listed key column adds one more
  // EXISTS, joined by OR. With {"id"} that makes two tests.
  EXPECT_EQ(noReplace("runs", "runs are append-only", {"id"}),
            "CREATE TRIGGER runs_no_replace BEFORE INSERT ON runs WHEN "
            "EXISTS (SELECT 1 FROM runs WHERE no = NEW.no) OR EXISTS (SELECT 1 FROM runs WHERE id = NEW.id) "
            "BEGIN SELECT RAISE(ABORT, 'runs are append-only'); END");
  // The builder puts the message between quotes as it stands, so the caller passes an apostrophe
  // already doubled. SQLite reads the pair as one, which gives "a comment's history is
  // append-only" in the trigger cases. Without keys the test on no stands alone.
  EXPECT_EQ(noReplace("comment_status_log", "a comment''s history is append-only", {}),
            "CREATE TRIGGER comment_status_log_no_replace BEFORE INSERT ON comment_status_log WHEN "
            "EXISTS (SELECT 1 FROM comment_status_log WHERE no = NEW.no) "
            "BEGIN SELECT RAISE(ABORT, 'a comment''s history is append-only'); END");
  // Two key columns become two name and value pairs in one json_object call, in the order given.
  // The delete trigger reads them from OLD, because a deleted row has no NEW.
  EXPECT_EQ(liveTriggers("handoff_comments", {"handoff_id", "comment_id"}),
            (std::vector<std::string>{
                "CREATE TRIGGER session_handoff_comments_insert AFTER INSERT ON handoff_comments\n"
                "\t\t\tWHEN (SELECT armed FROM session_state) = 1\n"
                "\t\t\tBEGIN INSERT INTO session_log(tbl, k) VALUES ('handoff_comments', "
                "json_object('handoff_id', NEW.handoff_id, 'comment_id', NEW.comment_id)); END",
                "CREATE TRIGGER session_handoff_comments_update AFTER UPDATE ON handoff_comments\n"
                "\t\t\tWHEN (SELECT armed FROM session_state) = 1\n"
                "\t\t\tBEGIN INSERT INTO session_log(tbl, k) VALUES ('handoff_comments', "
                "json_object('handoff_id', NEW.handoff_id, 'comment_id', NEW.comment_id)); END",
                "CREATE TRIGGER session_handoff_comments_delete AFTER DELETE ON handoff_comments\n"
                "\t\t\tWHEN (SELECT armed FROM session_state) = 1\n"
                "\t\t\tBEGIN INSERT INTO session_log(tbl, k) VALUES ('handoff_comments', "
                "json_object('handoff_id', OLD.handoff_id, 'comment_id', OLD.comment_id)); END",
            }));
}

// The same builder, judged by what its trigger does to inserts rather than by its text.
TEST(Schema, NoReplaceTestsNoAndEachKeyColumn) {
  struct Case {
    std::string_view name;
    std::vector<std::string> keys;
    std::string_view insert;
    std::string_view want;
  };
  // The table starts with the row (1, 'a'). Without keys, (1, 'b') is refused for its number and
  // (2, 'a') passes, because id is not looked at. With the key id, (2, 'a') is refused as well,
  // and (2, 'b') passes since neither value is taken.
  const Case cases[] = {
      {"no keys: a taken no is refused", {}, "INSERT OR REPLACE INTO t VALUES (1, 'b')", "taken"},
      {"no keys: a taken id on a new no passes", {}, "INSERT INTO t VALUES (2, 'a')", ""},
      {"key id: a taken id is refused", {"id"}, "INSERT OR REPLACE INTO t VALUES (2, 'a')", "taken"},
      {"key id: a taken no is refused", {"id"}, "INSERT OR REPLACE INTO t VALUES (1, 'b')", "taken"},
      {"key id: a new row passes", {"id"}, "INSERT INTO t VALUES (2, 'b')", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh database per case, because the trigger differs with the keys and its name
    // t_no_replace would clash on the second CREATE.
    Db db;
    // The id column has no UNIQUE constraint, so a refusal for a taken id can come from the
    // trigger alone.
    db.Must("CREATE TABLE t (no INTEGER PRIMARY KEY, id TEXT)");
    db.Must("INSERT INTO t VALUES (1, 'a')");
    db.Must(noReplace("t", "taken", c.keys));
    EXPECT_EQ(db.Run(c.insert), c.want);
  }
}

TEST(Schema, StoriesFoldIntoEpics) {
  Db db;
  // Version 8 is the last one that still has stories; migration 9 folds them, so the old rows are
  // written at this point, between the two.
  ASSERT_EQ(applyMigrations(db, 1, 8), "");
  // The three stories cover the two fates: st_0002 sits in an epic already, while st_0001 and
  // st_0003 have none. The comments join in the order c1, c4, c2, c3, which differs from the order
  // of the stories, so the ordering of the result can be told from plain insertion order.
  ASSERT_EQ(db.Script(R"(
INSERT INTO runs(id, doc, status) VALUES ('r1', '{}', 'running');
INSERT INTO steps(id, run_id, seq, signature, doc) VALUES ('s1', 'r1', 1, 'sig', '{}');
INSERT INTO frames(id, run_id, step_id, doc) VALUES ('f1', 'r1', 's1', '{}');
INSERT INTO comments(id, frame_id, status, status_actor_kind, status_at, doc) VALUES
  ('c1', 'f1', 'open', 'person', 't', '{}'), ('c2', 'f1', 'open', 'person', 't', '{}'),
  ('c3', 'f1', 'open', 'person', 't', '{}'), ('c4', 'f1', 'open', 'person', 't', '{}');
INSERT INTO story_actor VALUES ('person', 'Ann'), ('agent', 'bot');
INSERT INTO epics(id, name, author_kind, author, created_at, updated_at) VALUES ('ep_theme', 'Theme', 'person', 'Ann', 't0', 't0');
INSERT INTO stories(id, name, epic_id, author_kind, author, created_at, updated_at) VALUES
  ('st_0001', 'Lone', NULL, 'agent', 'bot', 't1', 't2'),
  ('st_0002', 'Grouped', 'ep_theme', 'person', 'Ann', 't3', 't3'),
  ('st_0003', 'Later', NULL, 'person', 'Ann', 't4', 't4');
INSERT INTO story_comments(story_id, comment_id) VALUES
  ('st_0002', 'c1'), ('st_0003', 'c4'), ('st_0001', 'c2'), ('st_0001', 'c3');
INSERT INTO task_columns(id, name, position, created_at, updated_at) VALUES
  ('tc1', 'Doing', 1, 't', 't'), ('tc2', 'Done', 2, 't', 't');
INSERT INTO task_column_cards(column_id, card_id) VALUES ('tc1', 'st_0001'), ('tc2', 'c3'), ('tc2', 'c4');
DELETE FROM story_actor;
)"),
            "");
  ASSERT_EQ(applyMigrations(db, 9, 9), "");

  // A story without an epic becomes one, its id going from st_0001 to ep_0001 and its author and
  // times kept. The grouped story st_0002 makes no epic; its comment goes to ep_theme, which keeps
  // its first place because it was there before.
  EXPECT_EQ(db.Rows("SELECT id, name, author_kind, author, created_at, updated_at FROM epics ORDER BY no"),
            (std::vector<std::string>{"ep_theme|Theme|person|Ann|t0|t0", "ep_0001|Lone|agent|bot|t1|t2",
                                      "ep_0003|Later|person|Ann|t4|t4"}));
  // Story order, then the order the comments joined the story.
  EXPECT_EQ(db.Rows("SELECT epic_id, comment_id FROM epic_comments ORDER BY no"),
            (std::vector<std::string>{"ep_0001|c2", "ep_0001|c3", "ep_theme|c1", "ep_0003|c4"}));
  // The story's column passes to its comment without a column of its own.
  EXPECT_EQ(db.Rows("SELECT column_id, card_id FROM task_column_cards ORDER BY card_id"),
            (std::vector<std::string>{"tc1|c2", "tc2|c3", "tc2|c4"}));
  // The pattern matches names starting with "stori" or "story", whether tables, indexes or
  // triggers. The one trigger that carries the word in the middle of its name has to be listed
  // separately.
  EXPECT_EQ(db.Value("SELECT count(*) FROM sqlite_schema WHERE name GLOB 'stor[iy]*' OR "
                     "name = 'task_column_cards_story_gone'"),
            "0");
  // A row in epic_actor tells the epic triggers who is acting, so one left behind by the migration
  // would go on speaking for whoever writes next.
  EXPECT_EQ(db.Value("SELECT count(*) FROM epic_actor"), "0");

  // The remaining migrations run over the folded rows, so a later step that cannot cope with them
  // fails here.
  ASSERT_EQ(applyMigrations(db, 10, 21), "");
  expectSound(db);
}

TEST(Schema, BoardItemsKeepTheirRowsThroughTheirRebuild) {
  Db db;
  ASSERT_EQ(applyMigrations(db, 1, 13), "");
  // The numbers 9 and 5 have a gap and are inserted in falling order, and one author is NULL. A
  // rebuild that numbered the rows anew or filled in the author would show in the comparison
  // below.
  ASSERT_EQ(db.Script(R"(
INSERT INTO boards(id, name, author_kind, author, created_at, updated_at) VALUES ('b1', 'Board', 'person', 'Ann', 't', 't');
INSERT INTO board_items(no, id, board_id, kind, author_kind, author, created_at, updated_at, doc) VALUES
  (9, 'bi_b', 'b1', 'arrow', 'agent', 'bot', 't1', 't2', '{"from":"bi_a"}'),
  (5, 'bi_a', 'b1', 'note', 'person', NULL, 't0', 't0', '{"text":"hi"}');
)"),
            "");
  const std::string draft =
      "INSERT INTO board_items(id, board_id, kind, author_kind, created_at, updated_at, doc) "
      "VALUES ('bi_d', 'b1', 'draft', 'person', 't', 't', '{}')";
  // Before version 14 the table's own CHECK refuses the kind. Just the start of the message is
  // tested, as the rest depends on how the constraint is written. The refused insert leaves no
  // row, so it does not disturb the snapshot taken next.
  EXPECT_NE(db.Run(draft).find("CHECK constraint failed"), std::string::npos);
  const std::string items = "SELECT * FROM board_items ORDER BY no";
  auto before = db.Rows(items);

  ASSERT_EQ(applyMigrations(db, 14, 14), "");
  // SELECT * takes in each column in its place, so equality means that the values, the numbers and
  // the order of the columns came through the rebuild.
  EXPECT_EQ(db.Rows(items), before);
  // A dropped table takes its triggers along, so these two refusals show that the item rules hold
  // on the rebuilt table too. bi_a was made by a person, which is why an agent may not announce
  // its deletion.
  EXPECT_EQ(db.Run("INSERT INTO boards_gone VALUES ('bi_a', 'agent', 'bot', 't')"),
            "only a person deletes a board or another author's item");
  EXPECT_EQ(db.Run("UPDATE board_items SET board_id = board_id"), "a board's rows keep their author and place");
  // The very statement refused above now passes, and the row it leaves is carried through the
  // later migrations as well.
  EXPECT_EQ(db.Run(draft), "");
  ASSERT_EQ(applyMigrations(db, 15, 21), "");
  expectSound(db);
}

TEST(Schema, AttributionsAreInternedKeepingTheirNumbers) {
  Db db;
  ASSERT_EQ(applyMigrations(db, 1, 14), "");
  // The rows 4, 7 and 8 share one step and one target, though 8 lacks the key g, which must count
  // as an empty text for it to share them. Row 9 has little more than a step and a file, and so
  // tests how absent values are filled in.
  ASSERT_EQ(db.Script(R"(
INSERT INTO runs(id, doc, status) VALUES ('r1', '{}', 'running');
INSERT INTO steps(id, run_id, seq, signature, doc) VALUES ('s1', 'r1', 1, 'sig', '{}');
INSERT INTO attributions(no, doc) VALUES
  (4, '{"s":"s1","r":"r1","p":"repo","f":"a.kt","y":"f","t":"exact","u":"src","g":"","l":"12F","n":12,"k":2,"o":0.5,"c":"abc"}'),
  (7, '{"s":"s1","r":"r1","p":"repo","f":"a.kt","y":"f","t":"exact","u":"src","g":"","l":"13P","n":0}'),
  (8, '{"s":"s1","r":"r1","p":"repo","f":"a.kt","y":"f","t":"exact","u":"src"}'),
  (9, '{"s":"s1","f":"b.kt"}');
)"),
            "");
  ASSERT_EQ(applyMigrations(db, 15, 15), "");

  // Interning goes by step and run together: s1 with r1 is one row, and s1 without a run another.
  // The absent run is stored as an empty text; a NULL would read "2|s1|NULL".
  EXPECT_EQ(db.Rows("SELECT no, step_id, run_id FROM attr_steps ORDER BY no"),
            (std::vector<std::string>{"1|s1|r1", "2|s1|"}));
  EXPECT_EQ(db.Rows("SELECT no, repo, file, symbol, tier, source, flags FROM attr_targets ORDER BY no"),
            (std::vector<std::string>{"1|repo|a.kt|f|exact|src|", "2||b.kt||||"}));
  // A row is made for each distinct text under l, and none for the rows that lack it.
  EXPECT_EQ(db.Rows("SELECT no, lines FROM attr_lines ORDER BY no"),
            (std::vector<std::string>{"1|12F", "2|13P"}));
  // The numbers 4, 7, 8 and 9 stay, and the next three columns point into the tables checked
  // above. In row 7 the stored n of 0 becomes NULL, just like an absent one, while row 4 keeps its
  // 12. Row 8 has no l, so its fourth column is NULL rather than a pointer to an empty line.
  EXPECT_EQ(db.Rows("SELECT * FROM attributions ORDER BY no"),
            (std::vector<std::string>{
                "4|1|1|1|12|2|0.5|abc",
                "7|1|1|2|NULL|NULL|NULL|NULL",
                "8|1|1|NULL|NULL|NULL|NULL|NULL",
                "9|2|2|NULL|NULL|NULL|NULL|NULL",
            }));
  ASSERT_EQ(applyMigrations(db, 16, 21), "");
  expectSound(db);
}

}  // namespace
}  // namespace tandrel::store
