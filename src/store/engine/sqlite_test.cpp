// The connection layer: argument values, SQLite's errors, and a context that
// really stops a running statement or a wait for another connection's lock.
#include "store/engine/sqlite.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <optional>
#include <thread>

#include "base/testing/temp_dir.h"

namespace tandrel::store {
namespace {

using namespace std::chrono_literals;
using base::testing::TempDir;

// Never ends on its own: only an interruption stops it.
constexpr std::string_view kEndless =
    "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c) SELECT count(*) FROM c";

// The 30 s default busy time is far longer than the 100 ms contexts below, so a lock wait that
// ends early was ended by its context and not by SQLite's own limit.
std::unique_ptr<Conn> open(const std::string& path, std::chrono::milliseconds busy = 30s) {
  auto c = Conn::Open(path, false, busy);
  EXPECT_TRUE(c.has_value()) << c.error().Message();
  return std::move(*c);
}

TEST(Conn, ValuesRoundTripByStorageClass) {
  TempDir dir;
  auto c = open(dir / "a.db");
  // v has no declared type, so SQLite applies no affinity and a value comes back in the class it
  // was bound with; a TEXT column would return -7 as "-7".
  ASSERT_TRUE(c->Exec(base::Background(), "CREATE TABLE t (v)"));
  struct Case {
    std::string_view name;
    Arg arg;
    Value want;
  };
  // want differs from arg where SQLite has no class for the C++ type: true comes back as int64_t
  // 1, and int16_t -7 as int64_t -7. Empty text and empty bytes must stay themselves and not turn
  // into NULL.
  const Case cases[] = {
      {"null", nullptr, std::monostate{}},
      {"true", true, int64_t{1}},
      {"false", false, int64_t{0}},
      {"largest unsigned that fits", uint64_t{INT64_MAX}, int64_t{INT64_MAX}},
      {"negative", int16_t{-7}, int64_t{-7}},
      {"double", 2.5, 2.5},
      {"text", "héllo", std::string("héllo")},
      {"empty text", "", std::string()},
      {"bytes", Bytes{0, 1, 255}, Bytes{0, 1, 255}},
      {"empty bytes", Bytes{}, Bytes{}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    ASSERT_TRUE(c->Exec(base::Background(), "DELETE FROM t"));
    ASSERT_TRUE(c->Run(base::Background(), {"INSERT INTO t VALUES (?)", {k.arg}}));
    auto rows = c->Query(base::Background(), "SELECT v FROM t");
    ASSERT_TRUE(rows) << rows.error().Message();
    ASSERT_EQ(rows->Values.size(), 1u);
    EXPECT_EQ(rows->Values[0][0], k.want);
  }
}

TEST(Conn, RefusesValuesSQLiteCannotHold) {
  TempDir dir;
  auto c = open(dir / "a.db");
  ASSERT_TRUE(c->Exec(base::Background(), "CREATE TABLE t (v)"));
  struct Case {
    std::string_view name;
    Arg arg;
  };
  // SQLite would store NaN as NULL without an error, and the largest uint64_t,
  // 18446744073709551615, is past the largest int64_t, 9223372036854775807, so a silent bind would
  // change the value.
  const Case cases[] = {
      {"unsigned above int64", std::numeric_limits<uint64_t>::max()},
      {"NaN", std::nan("")},
      {"infinity", std::numeric_limits<double>::infinity()},
      {"invalid UTF-8", std::string("a\xff")},
      {"surrogate in UTF-8", std::string("\xed\xa0\x80")},
      {"overlong UTF-8", std::string("\xc0\xaf")},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    // The good row (1) stands before the placeholder, so the count of 0 at the end shows that a
    // refused argument keeps the whole statement from running, not just its own row.
    auto r = c->Run(base::Background(), {"INSERT INTO t VALUES (1), (?)", {k.arg}});
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().Message().starts_with("sqlite: argument 1: ")) << r.error().Message();
  }
  auto n = c->Query(base::Background(), "SELECT count(*) FROM t");
  ASSERT_TRUE(n);
  EXPECT_EQ(n->Values[0][0], Value(int64_t{0}));
}

// A flat batch binds every kind of value as Arg does, and refuses what Arg
// refuses, stopping at the statement that holds it.
TEST(Conn, BatchesBindAndRefuseAsArgDoes) {
  TempDir dir;
  auto c = open(dir / "a.db");
  ASSERT_TRUE(c->Exec(base::Background(), "CREATE TABLE t (a, b, c, d, e, f, g, h, i, j, k, l)"));
  Statements typed;
  typed.Add("INSERT INTO t VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)", nullptr, true,
            uint64_t{INT64_MAX}, int16_t{-7}, 2.5, "héllo", std::string(), Bytes{0, 1, 255},
            Bytes{}, std::optional<int64_t>(), std::optional<std::string>("x"), Arg(3.25));
  std::vector<Result> out;
  ASSERT_TRUE(c->Run(base::Background(), typed, out));
  ASSERT_EQ(out.size(), 1u);
  auto rows = c->Query(base::Background(), "SELECT * FROM t");
  ASSERT_TRUE(rows) << rows.error().Message();
  ASSERT_EQ(rows->Values.size(), 1u);
  const std::vector<Value> want = {std::monostate{},  int64_t{1},        int64_t{INT64_MAX},
                                   int64_t{-7},       2.5,               std::string("héllo"),
                                   std::string(),     Bytes{0, 1, 255},  Bytes{},
                                   std::monostate{},  std::string("x"),  3.25};
  EXPECT_EQ(rows->Values[0], want);

  struct Case {
    std::string_view name;
    // A function, so that the value reaches Add with its own C++ type; a field of type Arg would
    // convert it before Add saw it.
    std::function<void(Statements&)> add;
  };
  constexpr std::string_view kOne = "INSERT INTO t(a) VALUES (?)";
  const Case cases[] = {
      {"unsigned above int64", [&](Statements& b) { b.Add(kOne, UINT64_MAX); }},
      {"NaN", [&](Statements& b) { b.Add(kOne, std::nan("")); }},
      {"infinity", [&](Statements& b) { b.Add(kOne, std::numeric_limits<double>::infinity()); }},
      {"invalid UTF-8 after ASCII", [&](Statements& b) { b.Add(kOne, "abcdefghij\xff"); }},
      {"surrogate in UTF-8", [&](Statements& b) { b.Add(kOne, std::string("\xed\xa0\x80")); }},
      {"an Arg refused", [&](Statements& b) { b.Add(kOne, Arg(std::string("a\xff"))); }},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    // The refused statement sits between two good ones, so one result in got means that the first
    // ran and the third was not reached.
    Statements b;
    b.Add(kOne, 1);
    k.add(b);
    b.Add(kOne, 2);
    std::vector<Result> got;
    auto st = c->Run(base::Background(), b, got);
    ASSERT_FALSE(st);
    EXPECT_TRUE(st.error().Message().starts_with("sqlite: argument 1: ")) << st.error().Message();
    EXPECT_EQ(got.size(), 1u);
  }
}

TEST(Conn, ErrorsCarrySQLiteCodes) {
  TempDir dir;
  auto c = open(dir / "a.db");
  ASSERT_TRUE(c->Exec(base::Background(), "CREATE TABLE t (id INTEGER PRIMARY KEY); "
                                          "INSERT INTO t VALUES (1)"));
  // Id 1 is already taken. SQLite's text says UNIQUE although the primary key was hit; the
  // extended code tells the two apart, as a plain UNIQUE column gives 2067.
  auto r = c->Run(base::Background(), {"INSERT INTO t VALUES (1)", {}});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Message(), "sqlite: UNIQUE constraint failed: t.id (code 1555)");
  const SqliteError* e = base::As<SqliteError>(r.error());
  ASSERT_NE(e, nullptr);
  // An extended code keeps its primary code in the low byte: 1555 = 6 * 256 + 19.
  EXPECT_EQ(e->Code, 19);
  EXPECT_EQ(e->ExtendedCode, 1555);
}


// A full store (here: past its page limit, as a full disk leaves it) names the
// folder that needs room, and still carries SQLite's code.
TEST(Conn, AFullStoreNamesItsFolder) {
  TempDir dir;
  auto c = open(dir / "a.db");
  // max_page_count belongs to the connection, so the insert has to run on this same one. Its 64
  // blobs of 4096 bytes need 256 KiB, more than three pages hold even at SQLite's largest page
  // size of 64 KiB.
  ASSERT_TRUE(c->Exec(base::Background(), "CREATE TABLE t (v); PRAGMA max_page_count = 3"));
  auto r = c->Exec(base::Background(),
                   "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 64) "
                   "INSERT INTO t SELECT zeroblob(4096) FROM n");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Message(),
            "no space left for " + dir.Path() + ": sqlite: database or disk is full (code 13)");
  EXPECT_TRUE(IsSqliteCode(r.error(), 13));
}
TEST(Conn, EndedContextStopsARunningStatement) {
  TempDir dir;
  auto c = open(dir / "a.db");
  struct Case {
    std::string_view name;
    bool cancel;  // else a deadline
    base::Error want;
  };
  const Case cases[] = {
      {"cancelled from another thread", true, base::ErrCanceled},
      {"deadline passes", false, base::ErrDeadlineExceeded},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    auto [ctx, cancel] = k.cancel ? base::WithCancel(base::Background())
                                  : base::WithTimeout(base::Background(), 100ms);
    // Declared after ctx and cancel, so it is joined before they go at the end of each case. The
    // deadline case leaves it empty, with nothing to join.
    std::jthread canceller;
    if (k.cancel) canceller = std::jthread([cancel = cancel] {
      std::this_thread::sleep_for(100ms);
      cancel();
    });
    // The statement cannot finish by itself, so a context that failed to interrupt it would make
    // this test hang, not fail.
    auto r = c->Query(ctx, kEndless);
    ASSERT_FALSE(r);
    EXPECT_TRUE(base::Is(r.error(), k.want)) << r.error().Message();
    cancel();
    // The connection is fine afterwards.
    EXPECT_TRUE(c->Query(base::Background(), "SELECT 1"));
  }
}

TEST(Conn, LockWaitEndsWithTheContextOrTheBusyTimeOut) {
  TempDir dir;
  auto holder = open(dir / "a.db");
  ASSERT_TRUE(holder->Exec(base::Background(), "PRAGMA journal_mode=WAL; CREATE TABLE t (v)"));
  // WAL allows a single writer, and IMMEDIATE takes that place at once instead of at the first
  // write. holder does not commit, so the connections below cannot get the lock however long they
  // wait.
  ASSERT_TRUE(holder->Exec(base::Background(), "BEGIN IMMEDIATE"));

  auto patient = open(dir / "a.db");
  auto [ctx, cancel] = base::WithTimeout(base::Background(), 100ms);
  auto st = patient->Exec(ctx, "BEGIN IMMEDIATE");
  ASSERT_FALSE(st);
  EXPECT_TRUE(base::Is(st.error(), base::ErrDeadlineExceeded)) << st.error().Message();

  // The other way round: the background context does not end, so the 50 ms busy time ends the
  // wait, and SQLite's code 5 comes back in place of a context error.
  auto hasty = open(dir / "a.db", 50ms);
  st = hasty->Exec(base::Background(), "BEGIN IMMEDIATE");
  ASSERT_FALSE(st);
  const SqliteError* e = base::As<SqliteError>(st.error());
  ASSERT_NE(e, nullptr) << st.error().Message();
  EXPECT_EQ(e->Code, 5);
}

TEST(Conn, CloseStopsARunningStatementAndRefusesLaterUse) {
  TempDir dir;
  auto c = open(dir / "a.db");
  base::Result<Rows> running;
  std::jthread t([&] { running = c->Query(base::Background(), kEndless); });
  // Gives the thread time to be inside the statement, so that Close meets a running one. Its
  // result may be read only after the join, since the thread writes it.
  std::this_thread::sleep_for(100ms);
  EXPECT_TRUE(c->Close());
  t.join();
  ASSERT_FALSE(running);
  EXPECT_TRUE(base::Is(running.error(), ErrConnClosed)) << running.error().Message();

  auto exec = c->Exec(base::Background(), "SELECT 1");
  auto run = c->Run(base::Background(), {"SELECT 1", {}});
  auto query = c->Query(base::Background(), "SELECT 1");
  for (const base::Error& err : {exec.error(), run.error(), query.error()}) {
    EXPECT_EQ(err.Message(), "sqlite: database is closed");
  }
}

}  // namespace
}  // namespace tandrel::store
