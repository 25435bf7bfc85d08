// Raw reads and writes of a store's file for tests, and for benchmarks that
// set up or check what no operation writes or reads. Code of the system
// changes project data only through the store's named operations.
#pragma once

#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

#include "base/context.h"
#include "base/result.h"
#include "store/internal/raw.h"
#include "store/store.h"

namespace tandrel::store::storetest {

inline base::Result<std::vector<Result>> Write(Store& store, std::vector<Statement> stmts,
                                               const base::Context& ctx = base::Background()) {
  return dbOf(store).write(ctx, std::move(stmts));
}

inline base::Result<std::vector<Result>> WriteStatements(
    Store& store, const Statements& stmts, const base::Context& ctx = base::Background()) {
  return dbOf(store).writeStatements(ctx, stmts);
}

inline base::Status WriteTx(Store& store, TxFunc fn, const base::Context& ctx = base::Background()) {
  return dbOf(store).writeTx(ctx, std::move(fn));
}

inline base::Result<Rows> Query(Store& store, std::string_view sql, std::vector<Arg> args = {},
                                const base::Context& ctx = base::Background()) {
  return dbOf(store).query(ctx, sql, std::move(args));
}

inline base::Result<int64_t> QueryInt(Store& store, std::string_view sql,
                                      std::vector<Arg> args = {},
                                      const base::Context& ctx = base::Background()) {
  return dbOf(store).queryInt(ctx, sql, std::move(args));
}

}  // namespace tandrel::store::storetest
