// Busy retry, guards and the end of a transaction handle.
#include "store/engine/tx.h"

#include <gtest/gtest.h>

#include "base/testing/temp_dir.h"

namespace tandrel::store {
namespace {

using namespace std::chrono_literals;
using base::testing::TempDir;

TEST(BusyRetry, RetriesBusyAndLockedThreeTimesWithGrowingPauses) {
  const base::Error busy = MakeSqliteError(5, "database is locked");
  // 517 = 2 * 256 + 5, so its primary code is 5, the plain busy code, and it has to be retried
  // like one.
  const base::Error busy_snapshot = MakeSqliteError(517, "database is locked");
  const base::Error locked = MakeSqliteError(6, "database table is locked");
  const base::Error constraint = MakeSqliteError(1555, "UNIQUE constraint failed: t.id");
  struct Case {
    std::string_view name;
    std::vector<std::optional<base::Error>> outcomes;  // per run; the last repeats
    int want_runs;
    std::vector<std::chrono::milliseconds> want_pauses;
    bool want_ok;
  };
  // Four runs are the first and three retries. There are only three pauses because none follows
  // the last failure: the error is returned at once.
  const Case cases[] = {
      {"busy every time", {busy}, 4, {20ms, 40ms, 60ms}, false},
      {"locked every time", {locked}, 4, {20ms, 40ms, 60ms}, false},
      {"extended busy code counts by its primary code", {busy_snapshot}, 4, {20ms, 40ms, 60ms},
       false},
      {"busy wrapped by a statement number", {statementError(2, busy)}, 4, {20ms, 40ms, 60ms},
       false},
      {"busy twice, then done", {busy, busy, std::nullopt}, 3, {20ms, 40ms}, true},
      {"another code is not retried", {constraint}, 1, {}, false},
      {"success at once", {std::nullopt}, 1, {}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int runs = 0;
    std::vector<std::chrono::milliseconds> pauses;
    auto st = detail::withBusyRetry(
        base::Background(),
        [&]() -> base::Status {
          // The index stops at the last outcome, so {busy} means busy on each run. With {busy,
          // busy, nullopt} the runs take indexes 0, 1 and 2, and the third succeeds.
          const auto& o = c.outcomes[std::min<size_t>(runs++, c.outcomes.size() - 1)];
          if (o) return base::Fail(*o);
          return base::Ok();
        },
        [&](const base::Context&, base::Clock::duration d) {
          // Records the pause instead of taking it, so the growing waits are checked exactly and
          // cost the test no time.
          pauses.push_back(std::chrono::duration_cast<std::chrono::milliseconds>(d));
          return base::Ok();
        });
    EXPECT_EQ(runs, c.want_runs);
    EXPECT_EQ(pauses, c.want_pauses);
    EXPECT_EQ(st.has_value(), c.want_ok);
    // Where success is wanted the last outcome is nullopt, so back() may be dereferenced only in
    // the failing cases. The error must be the one work gave, with nothing added.
    if (!c.want_ok && !st) {
      EXPECT_EQ(st.error().Message(), c.outcomes.back()->Message());
    }
  }
}

TEST(BusyRetry, EndedContextStopsTheWaitWithItsError) {
  auto [ctx, cancel] = base::WithCancel(base::Background());
  cancel();
  int runs = 0;
  // The context is already cancelled, yet work runs once, because the retry loop meets ctx only in
  // the pause. This overload uses the real base::Sleep, whose error replaces the busy one.
  auto st = withBusyRetry(ctx, [&]() -> base::Status {
    ++runs;
    return base::Fail(MakeSqliteError(5, "database is locked"));
  });
  EXPECT_EQ(runs, 1);
  ASSERT_FALSE(st);
  EXPECT_TRUE(base::Is(st.error(), base::ErrCanceled)) << st.error().Message();
}

TEST(Tx, GuardHoldsOnlyForOneRowWithANonZeroValue) {
  TempDir dir;
  auto conn = Conn::Open(dir / "a.db", false, 5s);
  ASSERT_TRUE(conn);
  ASSERT_TRUE((*conn)->Exec(base::Background(),
                            "CREATE TABLE two (v); INSERT INTO two VALUES (1), (1)"));
  // Tx sends no BEGIN of its own; it passes statements to the connection, so a guard can be tried
  // here without an open transaction.
  Tx tx(**conn, base::Background());
  struct Case {
    std::string_view condition;
    bool want;
  };
  // Three ways to fail: a value that num turns into 0 (0, NULL, the text 'yes'), no row at all (1
  // WHERE 0), and too many rows. two holds two rows of 1, so "v FROM two" is refused for its
  // count, not its values.
  const Case cases[] = {
      {"1", true},
      {"2.5", true},
      {"0", false},
      {"NULL", false},
      {"'yes'", false},
      {"1 WHERE 0", false},
      {"v FROM two", false},
      {"EXISTS (SELECT 1 FROM two WHERE v = ?)", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.condition);
    auto [sql, args] = when(c.condition, c.condition.find('?') != std::string_view::npos
                                              ? std::vector<Arg>{1}
                                              : std::vector<Arg>{});
    auto got = holds(tx, sql, args);
    ASSERT_TRUE(got) << got.error().Message();
    EXPECT_EQ(*got, c.want);
  }
}

TEST(Tx, RefusesEveryUseOnceOver) {
  TempDir dir;
  auto conn = Conn::Open(dir / "a.db", false, 5s);
  ASSERT_TRUE(conn);
  Tx tx(**conn, base::Background());
  // Taken before End, so it can learn of the end only through the state it shares with tx.
  Tx copy = tx;
  tx.End();
  auto exec = copy.Exec({"SELECT 1", {}});
  auto query = copy.Query("SELECT 1");
  auto guard = holds(copy, "SELECT 1", {});
  auto all = execAll(copy, {{"SELECT 1", {}}});
  for (const base::Error& err : {exec.error(), query.error(), guard.error()}) {
    EXPECT_EQ(err.Message(), "sqlite: transaction is over");
  }
  ASSERT_FALSE(all);
  // execAll numbers the refusal like any failed statement, while holds passes on the error of its
  // query unchanged.
  EXPECT_EQ(all.error().Message(), "sqlite: statement 1: sqlite: transaction is over");
}

TEST(Tx, WithoutTriggersHoldsTheSchemasTriggersOffForItsBodyOnly) {
  TempDir dir;
  auto conn = Conn::Open(dir / "a.db", false, 5s);
  ASSERT_TRUE(conn);
  // An insert into t leaves one row in seen for each trigger that fired, so the text at the end
  // shows which were on for each value.
  ASSERT_TRUE((*conn)->Exec(
      base::Background(),
      "CREATE TABLE t (v); CREATE TABLE seen (v, by);"
      "CREATE TRIGGER t_main AFTER INSERT ON t BEGIN INSERT INTO seen VALUES (new.v, 'main'); END;"
      "CREATE TEMP TRIGGER t_temp AFTER INSERT ON t BEGIN INSERT INTO seen VALUES (new.v, 'temp'); END;"));
  Tx tx(**conn, base::Background());
  // The same text each time, so the statement prepared before the setting changed is reused.
  auto insert = [&](int64_t v) -> base::Status {
    TRY(tx.Exec({"INSERT INTO t VALUES (?)", {Arg(v)}}));
    return base::Ok();
  };
  ASSERT_TRUE(insert(1));
  ASSERT_TRUE(tx.WithoutTriggers([&]() -> base::Status {
    TRY_STATUS(insert(2));
    // Value 4 is the point of the nesting: the inner call must put back the "off" it found, or "4
    // main" would appear in seen.
    TRY_STATUS(tx.WithoutTriggers([&] { return insert(3); }));
    return insert(4);
  }));
  ASSERT_TRUE(insert(5));
  // No transaction is open, so row 6 stays although the body fails, and "6 temp" is expected. "7
  // main" then shows that the triggers came back after the error.
  auto failed = tx.WithoutTriggers([&]() -> base::Status {
    TRY_STATUS(insert(6));
    return base::Fail(base::Error("stop"));
  });
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().Message(), "stop");
  ASSERT_TRUE(insert(7));
  auto seen = tx.Query("SELECT group_concat(v || ' ' || by, ', ') FROM (SELECT * FROM seen ORDER BY v, by)");
  ASSERT_TRUE(seen) << seen.error().Message();
  EXPECT_EQ(str(seen->Values[0][0]),
            "1 main, 1 temp, 2 temp, 3 temp, 4 temp, 5 main, 5 temp, 6 temp, 7 main, 7 temp");
}

}  // namespace
}  // namespace tandrel::store
