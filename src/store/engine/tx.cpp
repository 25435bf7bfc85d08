// Transactions, guards, statement lists and the busy retry.
#include "store/engine/tx.h"

#include <cmath>
#include <limits>

#include "base/format.h"
#include "store/engine/db.h"

namespace tandrel::store {

Tx::Tx(Conn& conn, base::Context ctx)
    : st_(std::make_shared<State>(State{&conn, std::move(ctx)})) {}

// Sends nothing to SQLite; COMMIT or ROLLBACK is up to the code that opened the transaction. The
// methods test this shared flag before they touch conn, a plain pointer, so a copy kept past End
// does not follow it.
void Tx::End() { st_->over = true; }

base::Result<Result> Tx::Exec(const Statement& stmt) {
  if (st_->over) return base::Fail(ErrTxOver);
  return st_->conn->Run(st_->ctx, stmt);
}

base::Status Tx::Exec(const Statements& batch, std::vector<Result>& out) {
  if (st_->over) return base::Fail(ErrTxOver);
  return st_->conn->Run(st_->ctx, batch, out);
}

base::Result<Rows> Tx::Query(std::string_view sql, const std::vector<Arg>& args) {
  if (st_->over) return base::Fail(ErrTxOver);
  return st_->conn->Query(st_->ctx, sql, args);
}

base::Status Tx::Each(std::string_view sql, const std::vector<Arg>& args, const RowFunc& fn) {
  if (st_->over) return base::Fail(ErrTxOver);
  return st_->conn->Each(st_->ctx, sql, args, fn);
}

base::Status Tx::WithoutTriggers(const std::function<base::Status()>& body) {
  if (st_->over) return base::Fail(ErrTxOver);
  Conn* conn = st_->conn;
  // SetTriggers hands back the setting it replaced, which is what makes nesting work: an inner
  // call finds false, puts false back, and the outer body goes on without triggers. If the switch
  // fails, body does not run.
  const bool before = TRY(conn->SetTriggers(false));
  // Put back even if body throws: a connection left without them would write
  // every later transaction unseen.
  struct Restore {
    Conn* conn;
    bool before;
    bool done = false;
    // Acts only while an exception leaves body. No status can be returned from here, so the result
    // is dropped; the normal path sets done first and checks its own call.
    ~Restore() {
      if (!done) (void)conn->SetTriggers(before);
    }
  } restore{conn, before};
  base::Status st = body();
  restore.done = true;
  auto back = conn->SetTriggers(before);
  // A failed restore turns even a successful body into an error, so the caller does not go on as
  // if the triggers were back. When both fail, both errors are kept.
  if (back) return st;
  if (st) return base::Fail(back.error());
  return base::Fail(base::Join({st.error(), back.error()}));
}

// The condition becomes part of the SQL text, so values belong in args, bound through
// placeholders. It may reach past an expression, as "v FROM two" does.
std::pair<std::string, std::vector<Arg>> when(std::string_view condition, std::vector<Arg> args) {
  return {"SELECT " + std::string(condition), std::move(args)};
}

base::Result<bool> holds(Tx& tx, std::string_view guard_sql, const std::vector<Arg>& args) {
  Rows rows = TRY(tx.Query(guard_sql, args));
  return rows.Values.size() == 1 && !rows.Values[0].empty() && num(rows.Values[0][0]) != 0;
}

// The cause stays attached beneath the new message, so isBusy still finds the SqliteError in a
// numbered error and the retry still works.
base::Error statementError(int n, const base::Error& cause) {
  return base::Error::Make(base::Sprintf("sqlite: statement %d: %s", n, cause.Message()), {cause},
                           FailedStatement{n});
}

namespace {

// Each statement in order through run(i); the first failure stops the list.
base::Result<std::vector<Result>> eachStatement(
    size_t n, const std::function<base::Result<Result>(size_t)>& run) {
  std::vector<Result> out;
  out.reserve(n);
  for (size_t i = 0; i < n; ++i) {
    auto r = run(i);
    if (!r) return base::Fail(statementError(static_cast<int>(i + 1), r.error()));
    out.push_back(*r);
  }
  return out;
}

// A batch through run(out); a failure is numbered by the results before it.
base::Result<std::vector<Result>> wholeBatch(
    const std::function<base::Status(std::vector<Result>&)>& run) {
  std::vector<Result> out;
  if (auto st = run(out); !st) {
    // Needs run to append one result per finished statement and none for the failed one: with two
    // results in out, the third statement failed.
    return base::Fail(statementError(static_cast<int>(out.size() + 1), st.error()));
  }
  return out;
}

}  // namespace

// An empty list succeeds without touching tx, even when it is over; the batch overload below calls
// tx.Exec regardless and so reports ErrTxOver as statement 1.
base::Result<std::vector<Result>> execAll(Tx& tx, const std::vector<Statement>& stmts) {
  return eachStatement(stmts.size(), [&](size_t i) { return tx.Exec(stmts[i]); });
}

base::Result<std::vector<Result>> execAll(Tx& tx, const Statements& stmts) {
  return wholeBatch([&](std::vector<Result>& out) { return tx.Exec(stmts, out); });
}

bool isBusy(const base::Error& err) {
  const SqliteError* e = base::As<SqliteError>(err);
  return e != nullptr && (e->Code == kSqliteBusy || e->Code == kSqliteLocked);
}

namespace detail {

base::Status withBusyRetry(const base::Context& ctx, const std::function<base::Status()>& work,
                           const Sleeper& sleep) {
  constexpr int kRetries = 3;
  base::Status st = work();
  // At most four runs, so work must be fit to start over after a failure. If ctx ends during a
  // pause, the sleep's error is returned in place of the busy one.
  for (int retry = 1; !st && isBusy(st.error()) && retry <= kRetries; ++retry) {
    TRY_STATUS(sleep(ctx, std::chrono::milliseconds(20 * retry)));
    st = work();
  }
  return st;
}

}  // namespace detail

base::Status withBusyRetry(const base::Context& ctx, const std::function<base::Status()>& work) {
  return detail::withBusyRetry(ctx, work, base::Sleep);
}

int64_t num(const Value& v) {
  if (const auto* i = std::get_if<int64_t>(&v)) return *i;
  if (const auto* d = std::get_if<double>(&v)) {
    // Out of range has no integer; clamp rather than leave it undefined.
    if (std::isnan(*d)) return 0;
    // The literal has no exact double and rounds up to 2^63, the first value too large for
    // int64_t, so >= is needed to keep it from the cast. -2^63 is exact.
    if (*d >= 9223372036854775807.0) return std::numeric_limits<int64_t>::max();
    if (*d <= -9223372036854775808.0) return std::numeric_limits<int64_t>::min();
    return static_cast<int64_t>(*d);
  }
  return 0;
}

double real(const Value& v) {
  if (const auto* d = std::get_if<double>(&v)) return *d;
  // Integers beyond 2^53 may round: 9007199254740993 becomes 9007199254740992.
  if (const auto* i = std::get_if<int64_t>(&v)) return static_cast<double>(*i);
  return 0;
}

std::string str(const Value& v) {
  if (const auto* s = std::get_if<std::string>(&v)) return *s;
  if (const auto* b = std::get_if<Bytes>(&v)) return std::string(b->begin(), b->end());
  return "";
}

Arg orNull(std::string_view text) { return text.empty() ? Arg() : Arg(text); }

base::Status transaction(const base::Context& ctx, Conn& conn,
                         const std::function<base::Status()>& body) {
  // IMMEDIATE takes the write lock here, so waiting for another writer happens before body has
  // done any work. SQLite refuses a BEGIN inside an open transaction, so conn must not be in one.
  TRY_STATUS(conn.Exec(ctx, "BEGIN IMMEDIATE"));
  base::Status st = body();
  if (st) st = ctx.Err();
  if (st) st = conn.Exec(ctx, "COMMIT");
  if (st) return st;
  // The rollback must run even though the context may have ended.
  if (!conn.Autocommit()) {
    // SQLite ends the transaction itself after some errors, such as a full disk, and a ROLLBACK
    // would then fail for want of one. Hence the check before, and again after a failure.
    if (auto rb = conn.Exec(base::Background(), "ROLLBACK"); !rb && !conn.Autocommit()) {
      return base::Fail(base::Join({st.error(), rb.error()}));
    }
  }
  return st;
}

namespace {

// The results of run, inside one transaction on conn.
base::Result<std::vector<Result>> inTransaction(
    const base::Context& ctx, Conn& conn,
    const std::function<base::Result<std::vector<Result>>()>& run) {
  std::vector<Result> out;
  TRY_STATUS(transaction(ctx, conn, [&]() -> base::Status {
    // TRY returns from the lambda, not from inTransaction, so a failed run reaches transaction as
    // body's error and is rolled back. out is handed on only after the COMMIT.
    out = TRY(run());
    return base::Ok();
  }));
  return out;
}

}  // namespace

base::Result<std::vector<Result>> runStatements(const base::Context& ctx, Conn& conn,
                                                const std::vector<Statement>& stmts) {
  return inTransaction(ctx, conn, [&] {
    return eachStatement(stmts.size(), [&](size_t i) { return conn.Run(ctx, stmts[i]); });
  });
}

base::Result<std::vector<Result>> runStatements(const base::Context& ctx, Conn& conn,
                                                const Statements& stmts) {
  return inTransaction(ctx, conn, [&] {
    return wholeBatch([&](std::vector<Result>& got) { return conn.Run(ctx, stmts, got); });
  });
}

base::Context withSessionTx(const base::Context& ctx, Db& db, Tx& tx) {
  return base::WithValue(ctx, db.sessionKey(), tx);
}

std::optional<Tx> sessionTx(const base::Context& ctx, const Db& db) {
  const std::any* v = ctx.Value(db.sessionKey());
  if (v == nullptr) return std::nullopt;
  // The copy shares its state with the stored handle, so a context kept after End still yields a
  // Tx, one that refuses with ErrTxOver, and not nullopt.
  return std::any_cast<Tx>(*v);
}

}  // namespace tandrel::store
