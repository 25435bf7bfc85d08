// The hosting side on a real store file: the change log armed and taken, the
// epoch, the SQL builders and edits applied once.
#include "store/session/changes.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <ostream>
#include <string>
#include <vector>

#include "base/format.h"
#include "base/testing/background.h"
#include "store/collab/comments.h"
#include "store/internal/raw.h"
#include "store/session/edits.h"
#include "store/session/live.h"
#include "store/testing/test_support.h"

namespace tandrel::store {

// GoogleTest finds this printer by argument-dependent lookup, so it must stay in the namespace of
// LiveRow and outside the unnamed one below; a row without a document prints as "(gone)".
void PrintTo(const LiveRow& r, std::ostream* os) {
  *os << r.Table << " " << r.Key << " " << r.Doc.value_or("(gone)");
}

namespace {

using base::testing::kBg;

class ChangesTest : public storetest::StoreTest {
 protected:
  void exec(std::vector<Statement> stmts) {
    auto r = dbOf(*store_).write(kBg, std::move(stmts));
    ASSERT_TRUE(r) << r.error().Message();
  }
  int64_t count(const std::string& sql) {
    auto n = dbOf(*store_).queryInt(kBg, sql);
    EXPECT_TRUE(n) << n.error().Message();
    // No count(*) is negative, so after a failed query the caller's comparison fails too.
    return n.value_or(-1);
  }
  uint64_t epoch() {
    auto e = Epoch(kBg, *store_);
    EXPECT_TRUE(e) << e.error().Message();
    return e.value_or(0);
  }
  Changes take(uint64_t max) {
    auto c = TakeChanges(kBg, *store_, max);
    EXPECT_TRUE(c) << c.error().Message();
    return c.value_or(Changes{});
  }
  void start() { ASSERT_TRUE(StartChanges(kBg, *store_)); }
  void shell(const std::string& sql) {
    auto ran = storetest::Shell(dbPath(), sql);
    ASSERT_EQ(ran.Status, 0) << ran.Stdout;
  }
  static Statement handoff(int no) {
    // The id follows from the number, so handoffDoc can foretell the whole row: handoff(7) stores
    // id h_7, state new and the text {} as its doc.
    return {"INSERT INTO handoffs (no, id, state, doc) VALUES (?, ?, 'new', '{}')",
            {Arg(no), Arg(base::Sprintf("h_%d", no))}};
  }
  // An entry written straight into the log, as a trigger would.
  static Statement logged(std::string table, std::string key) {
    // No row has to exist behind such an entry, which is how the boards_gone cases below come to
    // expect a row without a document.
    return {"INSERT INTO session_log (tbl, k) VALUES (?, ?)",
            {Arg(std::move(table)), Arg(std::move(key))}};
  }
  // An entry of a table that is logged but not live.
  static Statement notLive() { return logged("constellations", R"({"no":1})"); }
  void addRuns(int n) {
    // The ids start at run_0 on each call, so the runs of an earlier call must be deleted before
    // the next one.
    for (int i = 0; i < n; ++i)
      exec({{"INSERT INTO runs (id, doc, status) VALUES (?, '{}', 'finished')",
             {Arg(base::Sprintf("run_%d", i))}}});
  }
};

std::string handoffDoc(int no, const std::string& state) {
  // Documents are compared as text, so the members stand in the order of the table's columns, and
  // the doc column comes out as a JSON string, not as a nested object.
  return base::Sprintf(R"({"no":%d,"id":"h_%d","state":"%s","doc":"{}"})", no, no, state);
}

// Each case writes its changes, then makes its takes one after another on what the last one left.
// The cases share one store, so each begins by removing the hand-offs of the one before.
TEST_F(ChangesTest, TakesTheLogInBatches) {
  struct Take {
    uint64_t max;
    std::vector<LiveRow> rows;
    bool more;
  };
  const std::string k7 = R"({"no":7})", k8 = R"({"no":8})", k9 = R"({"no":9})";
  // SQLite integers are signed 64-bit, so this max is larger than any number the database can
  // hold; a take must still read it as "everything".
  const uint64_t kMax = std::numeric_limits<uint64_t>::max();
  // max counts entries, not rows: an insert and an update of hand-off 7 use up max 2 and give one
  // row. In the largest case the log holds 3 + 20000 entries. The first take's 16386 are the three
  // inserts and i = 1 to 16383; the second starts at i = 16384, where 7 + 16384 % 3 is 8, so its
  // rows come in the order 8, 9, 7.
  struct Case {
    std::string name;
    std::vector<Statement> writes;
    std::vector<Take> takes;
  } cases[] = {
      {"three changes of one row give one row with its current document",
       {handoff(7),
        {"UPDATE handoffs SET state = 'sent' WHERE no = 7", {}},
        {"UPDATE handoffs SET state = 'done' WHERE no = 7", {}}},
       {{10, {{"handoffs", k7, handoffDoc(7, "done")}}, false}}},
      {"a row added and removed gives no document",
       {handoff(7), {"DELETE FROM handoffs WHERE no = 7", {}}},
       {{10, {{"handoffs", k7, std::nullopt}}, false}}},
      {"three entries taken two at a time",
       {handoff(7), handoff(8), handoff(9)},
       {{2, {{"handoffs", k7, handoffDoc(7, "new")}, {"handoffs", k8, handoffDoc(8, "new")}}, true},
        {2, {{"handoffs", k9, handoffDoc(9, "new")}}, false}}},
      {"two entries of one row fill max 2 with one row",
       {handoff(7), {"UPDATE handoffs SET state = 'sent' WHERE no = 7", {}}},
       {{2, {{"handoffs", k7, handoffDoc(7, "sent")}}, false}, {2, {}, false}}},
      {"max 0 takes nothing",
       {handoff(7)},
       {{0, {}, true},
        {0, {}, true},
        {1, {{"handoffs", k7, handoffDoc(7, "new")}}, false},
        {0, {}, false}}},
      {"rows of two tables in the order of their first entries, one with a text key",
       {handoff(7),
        logged("boards_gone", R"({"id":"b_0"})"),
        {"UPDATE handoffs SET state = 'sent' WHERE no = 7", {}},
        handoff(8)},
       {{10,
         {{"handoffs", k7, handoffDoc(7, "sent")},
          {"boards_gone", R"({"id":"b_0"})", std::nullopt},
          {"handoffs", k8, handoffDoc(8, "new")}},
         false}}},
      {"keys of every form, each row once: a negative number, text holding braces, quotes and "
       "a backslash",
       {handoff(-3),
        logged("boards_gone", R"({"id":"b_}\"{\\"})"),
        {"UPDATE handoffs SET state = 'sent' WHERE no = -3", {}},
        logged("boards_gone", R"({"id":"b_}"})"),
        logged("boards_gone", R"({"id":"b_}\"{\\"})")},
       {{10,
         {{"handoffs", R"({"no":-3})", handoffDoc(-3, "sent")},
          {"boards_gone", R"({"id":"b_}\"{\\"})", std::nullopt},
          {"boards_gone", R"({"id":"b_}"})", std::nullopt}},
         false}}},
      {"rows that fill a range, in the order of their first entries, one of them gone",
       {handoff(9), handoff(7), handoff(8), {"DELETE FROM handoffs WHERE no = 8", {}}},
       {{10,
         {{"handoffs", k9, handoffDoc(9, "new")},
          {"handoffs", k7, handoffDoc(7, "new")},
          {"handoffs", k8, std::nullopt}},
         false}}},
      {"a take goes on past the numbers the last one left out",
       {handoff(7), notLive(), notLive(), notLive(), handoff(8), notLive(), notLive(), notLive(),
        handoff(9)},
       {{1, {{"handoffs", k7, handoffDoc(7, "new")}}, true},
        {2,
         {{"handoffs", k8, handoffDoc(8, "new")}, {"handoffs", k9, handoffDoc(9, "new")}},
         false}}},
      {"a take over more entries than one read holds",
       {handoff(7),
        handoff(8),
        handoff(9),
        {"WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 20000) "
         "INSERT INTO session_log (tbl, k) SELECT 'handoffs', json_object('no', 7 + i % 3) FROM n",
         {}}},
       {{16386,
         {{"handoffs", k7, handoffDoc(7, "new")},
          {"handoffs", k8, handoffDoc(8, "new")},
          {"handoffs", k9, handoffDoc(9, "new")}},
         true},
        {kMax,
         {{"handoffs", k8, handoffDoc(8, "new")},
          {"handoffs", k9, handoffDoc(9, "new")},
          {"handoffs", k7, handoffDoc(7, "new")}},
         false}}},
      {"the largest max takes everything",
       {handoff(7), handoff(8)},
       {{kMax,
         {{"handoffs", k7, handoffDoc(7, "new")}, {"handoffs", k8, handoffDoc(8, "new")}},
         false}}},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    start();
    exec({{"DELETE FROM handoffs", {}}});
    ASSERT_TRUE(StartChanges(kBg, *store_));  // the clean-up's entries go
    exec(c.writes);
    for (const auto& t : c.takes) {
      Changes got = take(t.max);
      EXPECT_EQ(got.Rows, t.rows);
      EXPECT_EQ(got.More, t.more);
      // Nothing writes between the take and this read, so the two agree only if taking entries
      // leaves the epoch alone.
      EXPECT_EQ(got.Epoch, epoch());
    }
    // The last take of each case has to drain the log, entries of tables that are not live
    // included.
    EXPECT_EQ(count("SELECT count(*) FROM session_log"), 0);
  }
}

TEST_F(ChangesTest, LogsOnlyWhileArmed) {
  const uint64_t before = epoch();
  exec({handoff(1)});
  addRuns(1);
  EXPECT_EQ(count("SELECT count(*) FROM session_log"), 0);
  // One step for two writes: the run raises the epoch even while the log is disarmed, and the
  // hand-off does not raise it at all.
  EXPECT_EQ(epoch(), before + 1);

  start();
  exec({handoff(2)});
  EXPECT_EQ(count("SELECT count(*) FROM session_log"), 1);
  ASSERT_TRUE(StopChanges(kBg, *store_));
  // Stopping a log that is already disarmed has to succeed as well.
  ASSERT_TRUE(StopChanges(kBg, *store_));
  EXPECT_EQ(count("SELECT count(*) FROM session_log"), 0);
  exec({handoff(3)});
  start();
  // Starting twice is allowed too. The log stays empty, because hand-off 2 went with the stop and
  // hand-off 3 was written while nothing was logged.
  start();
  EXPECT_EQ(count("SELECT count(*) FROM session_log"), 0);
  EXPECT_EQ(epoch(), before + 1);
}

// The epoch counts rows, not statements, and does so whether or not the log is armed.
TEST_F(ChangesTest, OneStatementDeletingFiveRunsRaisesTheEpochByFive) {
  for (bool armed : {false, true}) {
    SCOPED_TRACE(armed ? "armed" : "not armed");
    if (armed) start();
    addRuns(5);
    exec({{"INSERT INTO dropping (run_id) SELECT id FROM runs", {}}});
    // Read after the runs and the dropping rows are in, so that only the delete is measured.
    const uint64_t before = epoch();
    exec({{"DELETE FROM runs", {}}});
    EXPECT_EQ(epoch(), before + 5);
    // With runs and dropping both empty again, the second pass can add the same five ids.
    exec({{"DELETE FROM dropping", {}}});
  }
}

TEST_F(ChangesTest, KeyObjectsFollowTheKeyOrder) {
  start();
  // The shell leaves foreign keys off, so a hand-off may name no real comment.
  shell("INSERT INTO handoff_comments (handoff_id, comment_id) VALUES ('h_1', 'c_1')");
  Changes got = take(10);
  // An ASSERT, since the lines below index the first row.
  ASSERT_EQ(got.Rows.size(), 1u);
  // The members follow the table's key, handoff_id before comment_id. Both columns of this table
  // belong to the key, so the document reads the same as the key object.
  EXPECT_EQ(got.Rows[0].Key, R"({"handoff_id":"h_1","comment_id":"c_1"})");
  EXPECT_EQ(got.Rows[0].Doc, R"({"handoff_id":"h_1","comment_id":"c_1"})");
}

// Migration 14 logs two tables no take can read: their entries go with the
// take instead of stalling every later one.
TEST_F(ChangesTest, EntriesOfTablesThatAreNotLiveGoWithTheTake) {
  start();
  shell(
      "INSERT INTO constellation_actor VALUES ('person', 'Ada');"
      "INSERT INTO constellations (no, id, name, author_kind, author, created_at, updated_at)"
      " VALUES (1, 'k_1', 'Checkout', 'person', 'Ada', 'now', 'now');"
      "DELETE FROM constellation_actor");
  // Makes sure that the insert really was logged; without that entry the empty log at the end
  // would prove nothing.
  ASSERT_EQ(count("SELECT count(*) FROM session_log WHERE tbl = 'constellations'"), 1);
  exec({handoff(7)});
  Changes got = take(10);
  EXPECT_EQ(got.Rows, (std::vector<LiveRow>{{"handoffs", R"({"no":7})", handoffDoc(7, "new")}}));
  EXPECT_FALSE(got.More);
  EXPECT_EQ(count("SELECT count(*) FROM session_log"), 0);

  auto doc = dbOf(*store_).writeTx(kBg, [](Tx& tx) -> base::Status {
    // The transaction fails on purpose: its error is the way to bring liveDoc's refusal out of the
    // callback.
    return base::Fail(liveDoc(tx, "constellations", R"({"no":1})").error());
  });
  ASSERT_FALSE(doc);
  EXPECT_EQ(doc.error().Message(), R"(store: "constellations" is not a live table)");
}

TEST_F(ChangesTest, EpochAndTakeNeedTheStateRow) {
  shell("DELETE FROM session_state");
  auto e = Epoch(kBg, *store_);
  ASSERT_FALSE(e);
  EXPECT_EQ(e.error().Message(), "store: session_state is empty");
  auto t = TakeChanges(kBg, *store_, 1);
  ASSERT_FALSE(t);
  // The take puts its own prefix before the error that Epoch gives bare.
  EXPECT_EQ(t.error().Message(), "store: take changes: store: session_state is empty");
}

TEST_F(ChangesTest, BuildsTheSharedSQL) {
  const std::vector<column> cols = {{"no", false, true}, {"doc", false, false}};
  EXPECT_EQ(jsonObject(cols), R"(json_object('no', "no", 'doc', "doc"))");
  // The number names the bound parameter, and every key column reads its member from that same ?1,
  // so one key object is all a statement needs, however many columns the key has.
  EXPECT_EQ(keyMatch({"handoff_id", "comment_id"}, 1),
            R"("handoff_id" = (?1 ->> '$.handoff_id') AND "comment_id" = (?1 ->> '$.comment_id'))");
  EXPECT_EQ(quoteIdent(R"(a"b)"), R"("a""b")");

  // columnsOf asks through a function it is given, so it works on plain reads here and inside a
  // transaction in the copy's code.
  auto query = [&](std::string_view sql, const std::vector<Arg>& args) {
    return dbOf(*store_).query(kBg, sql, args);
  };
  auto got = columnsOf(query, "handoff_comments");
  ASSERT_TRUE(got) << got.error().Message();
  ASSERT_EQ(got->size(), 2u);
  EXPECT_EQ((*got)[0].name, "handoff_id");
  EXPECT_TRUE((*got)[0].key && (*got)[1].key);
  auto blobs = columnsOf(query, "blobs");
  ASSERT_TRUE(blobs) << blobs.error().Message();
  EXPECT_TRUE(std::ranges::any_of(*blobs, [](const column& c) { return c.blob; }));
  auto none = columnsOf(query, "nope");
  // An unknown table is an error, not an empty list of columns.
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().Message(), "store: no table nope");
}

TEST_F(ChangesTest, AppliesAnEditOnce) {
  // Also makes session_edits, which ApplySessionEdit cannot do without, as the last test shows.
  start();
  int calls = 0;
  auto apply = [&](int no) {
    // The number is captured by value, because apply's parameter is gone by the time the returned
    // function runs.
    return [&, no](const base::Context& ctx) -> base::Result<std::string> {
      ++calls;
      // Inside the edit's transaction: the writer would wait on itself otherwise.
      TRY(dbOf(*store_).write(ctx, {handoff(no)}));
      return base::Sprintf(R"({"no":%d})", no);
    };
  };
  auto first = ApplySessionEdit(kBg, *store_, "ann", "k1", "AddHandoff", "[1]", apply(1));
  ASSERT_TRUE(first) << first.error().Message();
  auto again = ApplySessionEdit(kBg, *store_, "ann", "k1", "AddHandoff", "[1]", apply(1));
  ASSERT_TRUE(again) << again.error().Message();
  // The repeat gets the stored answer, and the count of calls shows that the edit did not run a
  // second time.
  EXPECT_EQ(*again, *first);
  EXPECT_EQ(calls, 1);

  auto other = ApplySessionEdit(kBg, *store_, "ann", "k1", "AddHandoff", "[2]", apply(2));
  ASSERT_FALSE(other);
  EXPECT_EQ(other.error().Message(), "That edit key was already used for a different change.");
  // Keys belong to an author: bob may use k1 with arguments that ann's k1 was just refused for.
  EXPECT_TRUE(ApplySessionEdit(kBg, *store_, "bob", "k1", "AddHandoff", "[2]", apply(2)));
  EXPECT_EQ(calls, 2);

  auto failing = [&](const base::Context&) -> base::Result<std::string> {
    ++calls;
    return base::Fail(base::Errorf("no"));
  };
  EXPECT_FALSE(ApplySessionEdit(kBg, *store_, "ann", "k2", "AddHandoff", "[3]", failing));
  // The failed attempt left no record of k2, so the same key can be tried again.
  EXPECT_TRUE(ApplySessionEdit(kBg, *store_, "ann", "k2", "AddHandoff", "[3]", apply(3)));
  // One call each for ann's k1, bob's k1, the failing k2 and its retry. The three that succeeded
  // are the three hand-offs and the three edit records counted next.
  EXPECT_EQ(calls, 4);
  EXPECT_EQ(count("SELECT count(*) FROM handoffs"), 3);
  EXPECT_EQ(count("SELECT count(*) FROM session_edits"), 3);
}

TEST_F(ChangesTest, EditsNeedTheirTable) {
  // The log was never armed in this test, so the table does not exist.
  auto r = ApplySessionEdit(kBg, *store_, "ann", "k1", "Op", "[]",
                            [](const base::Context&) -> base::Result<std::string> { return ""; });
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().Message().find("no such table: session_edits"), std::string::npos)
      << r.error().Message();
}

}  // namespace
}  // namespace tandrel::store
