// An open write transaction as transaction functions see it, the session
// transaction a context may carry, and the free helpers every write of the
// package is built from (guards, statement lists, busy retry).
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/context.h"
#include "base/result.h"
#include "store/engine/sqlite.h"

namespace tandrel::store {

class Db;

inline const base::Error ErrTxOver = base::Sentinel("sqlite: transaction is over");

// A handle on one open transaction. Copies share it; once the function it was
// given to has returned, every copy refuses with ErrTxOver.
class Tx {
 public:
  base::Result<Result> Exec(const Statement& stmt);
  // Every statement of a batch; on a failure out holds the results before it.
  base::Status Exec(const Statements& batch, std::vector<Result>& out);
  base::Result<Rows> Query(std::string_view sql, const std::vector<Arg>& args = {});
  base::Status Each(std::string_view sql, const std::vector<Arg>& args, const RowFunc& fn);
  // body with the schema's triggers held off on this transaction's connection
  // (TEMP triggers still fire), and as they were again after, whatever body
  // returned: the cheap way to write rows no trigger may see, where dropping
  // and recreating each trigger would change the schema twice.
  base::Status WithoutTriggers(const std::function<base::Status()>& body);

  // For the code that opened the transaction: statements run on conn under ctx.
  Tx(Conn& conn, base::Context ctx);
  void End();

 private:
  struct State {
    Conn* conn;
    base::Context ctx;
    bool over = false;
  };
  std::shared_ptr<State> st_;
};

using TxFunc = std::function<base::Status(Tx&)>;

// "SELECT " and the condition, with the same arguments: a guard for writeIf.
std::pair<std::string, std::vector<Arg>> when(std::string_view condition, std::vector<Arg> args);
// True only when the guard gave exactly one row whose first value is non-zero.
base::Result<bool> holds(Tx& tx, std::string_view guard_sql, const std::vector<Arg>& args);
// Each statement in order; the first failure stops with "sqlite: statement %d: %w"
// and leaves the rollback to the transaction's owner.
base::Result<std::vector<Result>> execAll(Tx& tx, const std::vector<Statement>& stmts);
base::Result<std::vector<Result>> execAll(Tx& tx, const Statements& stmts);

// Runs work, and again after 20, 40 and 60 ms while it fails busy or locked.
base::Status withBusyRetry(const base::Context& ctx, const std::function<base::Status()>& work);
bool isBusy(const base::Error& err);

// An integer value unchanged, a double truncated toward zero, anything else 0.
int64_t num(const Value& v);
// A double unchanged, an integer converted, anything else 0.
double real(const Value& v);
// Text unchanged, bytes as text, anything else "".
std::string str(const Value& v);
// A text argument, or NULL when the text is empty.
Arg orNull(std::string_view text);

// The error of the n-th statement (from 1) of a list; base::As<FailedStatement>
// finds the number again.
struct FailedStatement {
  int N;
};
base::Error statementError(int n, const base::Error& cause);

// One transaction on conn: "BEGIN IMMEDIATE", body, then "COMMIT" when body
// succeeded and ctx still runs; otherwise "ROLLBACK", whose own failure is
// joined unless the connection is already out of the transaction.
base::Status transaction(const base::Context& ctx, Conn& conn,
                         const std::function<base::Status()>& body);
// A statement list as one transaction; the results, one per statement.
base::Result<std::vector<Result>> runStatements(const base::Context& ctx, Conn& conn,
                                                const std::vector<Statement>& stmts);
base::Result<std::vector<Result>> runStatements(const base::Context& ctx, Conn& conn,
                                                const Statements& stmts);

// The session transaction: a context carrying tx under a file's key makes the
// file's writes and queries run inside tx. A transaction under another
// file's key does not count.
base::Context withSessionTx(const base::Context& ctx, Db& db, Tx& tx);
std::optional<Tx> sessionTx(const base::Context& ctx, const Db& db);

namespace detail {
using Sleeper = std::function<base::Status(const base::Context&, base::Clock::duration)>;
// withBusyRetry with its pauses taken by sleep, so tests can see them.
base::Status withBusyRetry(const base::Context& ctx, const std::function<base::Status()>& work,
                           const Sleeper& sleep);
}  // namespace detail

}  // namespace tandrel::store
