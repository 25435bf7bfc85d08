// Stores cut into parts and parts inserted again: page sizes, what never
// travels, quoting, identical parts from identical rows, and the loaders'
// shared steps.
#include "store/session/snapshot.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "base/format.h"
#include "store/internal/raw.h"
#include "store/session/changes.h"
#include "store/session/testing/fixture.h"
#include "store/testing/test_support.h"

namespace tandrel::store {
namespace {

using sessiontest::kBg;
using sessiontest::partsOf;

void exec(Store& s, const std::string& sql) {
  auto r = dbOf(s).write(kBg, {{sql, {}}});
  ASSERT_TRUE(r) << sql << ": " << r.error().Message();
}

std::vector<SnapshotPart> partsOfTable(Store& s, std::string_view table) {
  std::vector<SnapshotPart> out;
  for (auto& p : partsOf(s))
    if (p.Table == table) out.push_back(std::move(p));
  return out;
}

// expr has to name the document as ?1, since the JSON is bound and not pasted into the SQL. A
// failed query records a failure and gives -1.
int64_t jsonInt(Store& s, const std::string& expr, const std::string& json) {
  auto n = dbOf(s).queryInt(kBg, "SELECT " + expr, {Arg(json)});
  EXPECT_TRUE(n) << n.error().Message();
  return n.value_or(-1);
}

// n rows numbered 1..n into handoffs, each document of doc_chars characters.
std::string handoffs(int n, int doc_chars = 2) {
  // Each document is a JSON string: an opening quote and x's cut to doc_chars - 1 characters, then
  // the closing quote. With doc_chars 2 only the two quotes are left, so 2 is the smallest size
  // that is valid JSON.
  return base::Sprintf(
      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < %d) "
      "INSERT INTO handoffs (no, id, state, doc) SELECT i, 'h_' || i, 'new', "
      "substr('\"' || replace(hex(zeroblob(%d)), '0', 'x'), 1, %d) || '\"' FROM n",
      n, doc_chars, doc_chars - 1);
}

class SnapshotTest : public storetest::StoreTest {};

TEST_F(SnapshotTest, CutsTablesIntoPages) {
  // Pages start at 2,000 rows. For the 10 KB rows that is 20 MB, and 1,000 rows are still 10 MB,
  // over 8 MiB, while 500 rows are 5 MB, so four pages of 500 come out. The row of 9,000,000
  // characters is over the limit by itself and still goes out, as a page can't hold less than one
  // row.
  struct Case {
    std::string name;
    std::string fill;  // run by the sqlite3 shell, foreign keys off
    std::string table;
    std::vector<int64_t> rows;
  } cases[] = {
      {"4,500 small rows", handoffs(4500), "handoffs", {2000, 2000, 500}},
      {"2,000 rows of 10 KB read again at 1,000, then 500, and the limit stays",
       handoffs(2000, 10000), "handoffs", {500, 500, 500, 500}},
      {"a single row over 8 MiB", handoffs(1, 9000000), "handoffs", {1}},
      {"two key columns come whole",
       "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 4500) "
       "INSERT INTO handoff_comments SELECT 'h_' || i, 'c_' || i FROM n",
       "handoff_comments", {4500}},
      {"an empty table", "SELECT 1", "handoffs", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The cases share one store, so both tables are emptied first; otherwise the numbering from 1
    // would clash with the rows of the case before.
    exec(store(), "DELETE FROM handoffs");
    exec(store(), "DELETE FROM handoff_comments");
    auto ran = storetest::Shell(dbPath(), c.fill);
    ASSERT_EQ(ran.Status, 0) << ran.Stdout;
    std::vector<int64_t> got;
    int64_t last = 0;
    for (const auto& p : partsOfTable(store(), c.table)) {
      got.push_back(jsonInt(store(), "json_array_length(?1)", p.Rows));
      if (c.table != "handoffs") continue;
      // Each page starts right after the previous one's greatest rowid.
      EXPECT_EQ(jsonInt(store(), "?1 ->> '$[0][0]'", p.Rows), last + 1);
      // '$[#-1]' is the last row of the page. After 2,000 rows last is 2000 and the next page has
      // to begin at 2001: no gap and no row twice.
      last = jsonInt(store(), "?1 ->> '$[#-1][0]'", p.Rows);
    }
    EXPECT_EQ(got, c.rows);
  }
}

TEST_F(SnapshotTest, LeavesLocalAndEngineDataBehind) {
  ASSERT_TRUE(StartChanges(kBg, store()));
  // Made by hand and given a row, so that its absence below can't be put down to a missing or
  // empty table.
  exec(store(), "CREATE TABLE replica_state (id INTEGER PRIMARY KEY)");
  exec(store(), "INSERT INTO replica_state VALUES (1)");
  exec(store(), R"(INSERT INTO projects (id, doc) VALUES ('p_1', '{"name":"shop","path":"/home/ann/shop"}'))");
  exec(store(), "INSERT INTO ingest_state VALUES ('run_1', '/home/ann/runs/1', 0, 0, 0, NULL, 0, NULL)");
  exec(store(), "INSERT INTO blobs (hash, size, created_at, data) VALUES ('ab', 1, 'now', x'01')");
  exec(store(), "INSERT INTO runs (id, doc, status) VALUES ('run_1', '{}', 'finished')");
  exec(store(), "INSERT INTO frames (id, run_id, step_id, elements, doc) VALUES ('fr_1', 'run_1', 'st_1', x'02', '{}')");

  // Keyed by table, a later page would replace an earlier one; each table filled here has few
  // enough rows for a single part.
  std::map<std::string, SnapshotPart> by;
  for (auto& p : partsOf(store())) by[p.Table] = p;
  for (const char* never : {"schema_migrations", "session_state", "session_log", "session_edits",
                            "replica_state"})
    EXPECT_FALSE(by.contains(never)) << never;
  // The path is cut out while reading and the rest of the document stays; in the same way run_dir
  // comes out as an empty string. A table that gave no part would show up here as empty Rows.
  EXPECT_EQ(by["projects"].Rows, R"([[1,"p_1","{\"name\":\"shop\"}"]])");
  EXPECT_EQ(by["ingest_state"].Rows, R"([["run_1","",0,0,0,null,0,null]])");
  EXPECT_EQ(std::ranges::count(by["blobs"].Columns, "data"), 0);
  EXPECT_EQ(std::ranges::count(by["frames"].Columns, "elements"), 0);
  // The row keeps its hash and size, so the receiver knows which content to expect although the
  // data column is left out.
  EXPECT_EQ(by["blobs"].Rows, R"([[1,"ab",1,null,null,null,"now"]])");

  exec(store(), handoffs(1));
  std::vector<std::string> live;
  // With live set, runs, frames, projects and ingest_state stay out although they hold rows.
  for (auto& p : partsOf(store(), true)) live.push_back(p.Table);
  EXPECT_EQ(live, (std::vector<std::string>{"blobs", "handoffs"}));  // creation order
}

TEST_F(SnapshotTest, QuotesNamesHoldingADoubleQuote) {
  const std::string create = R"(CREATE TABLE "we""ird" ("c""ol" TEXT PRIMARY KEY, n INTEGER) WITHOUT ROWID)";
  exec(store(), create);
  exec(store(), R"(INSERT INTO "we""ird" VALUES ('a', 1), ('b', 2))");
  // A part carries the bare name, with its quote single; only SQL text needs it doubled.
  auto parts = partsOfTable(store(), R"(we"ird)");
  ASSERT_EQ(parts.size(), 1u);
  EXPECT_EQ(parts[0].Columns, (std::vector<std::string>{R"(c"ol)", "n"}));
  EXPECT_EQ(parts[0].Rows, R"([["a",1],["b",2]])");

  // And the part goes back in.
  exec(store(), R"(DELETE FROM "we""ird")");
  auto st = dbOf(store()).writeTx(kBg, [&](Tx& tx) {
    return insertSnapshotRows(tx, parts[0].Table, parts[0].Columns, parts[0].Rows);
  });
  ASSERT_TRUE(st) << st.error().Message();
  EXPECT_EQ(partsOfTable(store(), R"(we"ird)"), parts);
}

TEST_F(SnapshotTest, IdenticalRowsGiveIdenticalParts) {
  auto other = Store::OpenAt(kBg, dir_ / "other.db", dir_ / "other_blobs");
  ASSERT_TRUE(other) << other.error().Message();
  for (Store* s : {store_.get(), other->get()}) {
    exec(*s, handoffs(2500, 30));
    exec(*s, R"(INSERT INTO plan_aspiration (id, text, updated_at) VALUES (1, 'Ship "it"', 'now'))");
  }
  auto a = partsOf(store());
  // 2,500 handoffs take two pages, 2,000 and 500, and plan_aspiration adds a third part.
  EXPECT_GE(a.size(), 3u);
  EXPECT_EQ(a, partsOf(**other));

  // Parts inserted into a third store read back as the same parts.
  auto third = Store::OpenAt(kBg, dir_ / "third.db", dir_ / "third_blobs");
  ASSERT_TRUE(third) << third.error().Message();
  auto st = dbOf(**third).writeTx(kBg, [&](Tx& tx) -> base::Status {
    // derive_state is left out since nothing here clears the target's own row first, as
    // ImportSession does.
    for (const auto& p : a)
      if (p.Table != "projects" && p.Table != "derive_state")
        TRY_STATUS(insertSnapshotRows(tx, p.Table, p.Columns, p.Rows));
    return base::Ok();
  });
  ASSERT_TRUE(st) << st.error().Message();
  EXPECT_EQ(partsOfTable(**third, "handoffs"), partsOfTable(store(), "handoffs"));
  EXPECT_TRUE((*other)->Close());
  EXPECT_TRUE((*third)->Close());
}

TEST_F(SnapshotTest, LoadersShareTheirSteps) {
  int applied = 0;
  auto apply = [&](SnapshotPart) -> base::Status {
    ++applied;
    return base::Ok();
  };
  // ErrEOF on the very first call is an empty stream, which is a success.
  EXPECT_TRUE(readSnapshot([]() -> base::Result<SnapshotPart> { return base::Fail(ErrEOF); }, apply));
  EXPECT_EQ(applied, 0);
  int sent = 0;
  // Two parts, then an ErrEOF wrapped in another message: the end has to be found inside the error
  // chain, not by comparing text.
  auto two = [&]() -> base::Result<SnapshotPart> {
    if (sent++ < 2) return SnapshotPart{"handoffs", {"no"}, "[[1]]"};
    return base::Fail(base::Errorf("read the stream: %w", ErrEOF));
  };
  EXPECT_TRUE(readSnapshot(two, apply));
  EXPECT_EQ(applied, 2);
  auto broken = readSnapshot([]() -> base::Result<SnapshotPart> { return base::Fail(base::Errorf("cut")); }, apply);
  ASSERT_FALSE(broken);
  EXPECT_EQ(broken.error().Message(), "cut");

  auto st = dbOf(store()).writeTx(kBg, [&](Tx& tx) -> base::Status {
    auto tables = TRY(snapshotTables(tx));
    EXPECT_FALSE(tables.contains("schema_migrations"));
    EXPECT_FALSE(tables.contains("session_log"));
    EXPECT_EQ(std::ranges::count_if(tables["blobs"], [](const column& c) { return c.blob; }), 1);
    Rows read;
    TRY_STATUS(dropSnapshotTriggers(tx, read));
    EXPECT_FALSE(read.Values.empty());
    // The second call finds no triggers left, which shows that the first both listed and dropped
    // them.
    TRY_STATUS(dropSnapshotTriggers(tx, read));
    EXPECT_TRUE(read.Values.empty());
    return base::Ok();
  });
  ASSERT_TRUE(st) << st.error().Message();
}

}  // namespace
}  // namespace tandrel::store
