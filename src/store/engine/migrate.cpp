// The migration runner: one batch transaction where it can, one transaction
// per migration where the batch failed or only one is due.
#include "store/engine/migrate.h"

#include <algorithm>

#include "base/format.h"
#include "model/now.h"
#include "store/engine/errors.h"
#include "store/engine/tx.h"

namespace tandrel::store {

// The primary key on version settles a race between two processes opening the same file: the
// second insert of a version fails, and appliedElsewhere takes that failure to mean the other
// process did the work.
const std::string_view kCreateSchemaMigrations =
    R"(CREATE TABLE IF NOT EXISTS schema_migrations (
  version INTEGER PRIMARY KEY,
  name TEXT NOT NULL,
  applied_at TEXT NOT NULL
))";

namespace {

constexpr std::string_view kInsertMigration =
    "INSERT INTO schema_migrations(version, name, applied_at) VALUES (?, ?, ?)";

// Arguments added one by one: GCC 12 with the sanitizers reports a braced
// list of them as read uninitialised.
template <class... A>
std::vector<Arg> argList(A&&... a) {
  std::vector<Arg> v;
  v.reserve(sizeof...(A));
  (v.emplace_back(std::forward<A>(a)), ...);
  return v;
}

// The retry wraps the whole list, so a busy database makes it start again from the first
// statement. The results of the statements are dropped.
base::Status runListed(const base::Context& ctx, Conn& db, const std::vector<Statement>& stmts) {
  return withBusyRetry(ctx, [&]() -> base::Status {
    TRY_STATUS(runStatements(ctx, db, stmts));
    return base::Ok();
  });
}

// A primary-key failure means another process recorded this version first
// only when it came from the version's own row; from one of the migration's
// statements it is a real failure, which must not be taken as applied.
bool appliedElsewhere(const base::Context& ctx, Conn& db, const Migration& m,
                      const base::Error& err) {
  const SqliteError* e = base::As<SqliteError>(err);
  if (e == nullptr || e->ExtendedCode != kSqliteConstraintPrimaryKey) return false;
  // Statement 1 is the insert that migrationStatements puts first. If that order changed, a
  // failure in the migration's own statements could be taken for success here.
  if (const FailedStatement* f = base::As<FailedStatement>(err); f != nullptr && f->N == 1) {
    return true;
  }
  // Otherwise the table decides: the version counts as applied if its row is there. If this lookup
  // fails as well, the answer is no and migrate reports the original error.
  Rows rows;
  auto st = withBusyRetry(ctx, [&]() -> base::Status {
    rows = TRY(db.Query(ctx, "SELECT count(*) FROM schema_migrations WHERE version = ?",
                        argList(m.version)));
    return base::Ok();
  });
  return st && !rows.Values.empty() && num(rows.Values[0][0]) > 0;
}

}  // namespace

base::Result<SchemaVersion> readSchemaVersion(const base::Context& ctx, Conn& db) {
  Rows rows;
  auto st = withBusyRetry(ctx, [&]() -> base::Status {
    // max gives NULL on an empty table, which coalesce turns into version 0.
    rows = TRY(db.Query(ctx, "SELECT coalesce(max(version), 0) FROM schema_migrations"));
    return base::Ok();
  });
  if (!st) {
    // A missing table is recognised by SQLite's message text. It is not an error here: it means
    // version 0 with the table still to be made.
    if (st.error().Message().find("no such table") != std::string::npos) {
      return SchemaVersion{0, true};
    }
    return base::Fail(st.error());
  }
  if (rows.Values.empty() || rows.Values[0].empty()) return SchemaVersion{0, false};
  return SchemaVersion{num(rows.Values[0][0]), false};
}

std::vector<Statement> migrationStatements(int64_t version, std::string_view name,
                                           const std::vector<std::string>& stmts) {
  std::vector<Statement> out;
  out.reserve(stmts.size() + 2);
  out.push_back({std::string(kInsertMigration), argList(version, name, model::Now())});
  for (const auto& s : stmts) out.push_back({s, {}});
  out.push_back({base::Sprintf("PRAGMA user_version=%d", version), {}});
  return out;
}

base::Status applyMigrationsBatch(const base::Context& ctx, Conn& db, bool missing,
                                  std::span<const Migration> pending) {
  std::vector<Statement> stmts;
  if (missing) stmts.push_back({std::string(kCreateSchemaMigrations), {}});
  const std::string at = model::Now();
  for (const Migration& m : pending) {
    stmts.push_back({std::string(kInsertMigration), argList(m.version, m.name, at)});
    for (const auto& s : m.stmts) stmts.push_back({s, {}});
  }
  if (!pending.empty()) {
    stmts.push_back({base::Sprintf("PRAGMA user_version=%d", pending.back().version), {}});
  }
  return runListed(ctx, db, stmts);
}

base::Status migrate(const base::Context& ctx, Conn& db, const std::vector<Migration>& list) {
  // The list must ascend by version, as its last entry is taken for the newest.
  const int64_t newest = list.empty() ? 0 : list.back().version;
  auto file = readSchemaVersion(ctx, db);
  if (!file) return base::Fail(base::Errorf("store: read schema version: %w", file.error()));
  if (file->version > newest) {
    return base::Fail(base::Errorf("%w: file is at schema %d, this build knows %d",
                                   ErrNewerSchema, file->version, newest));
  }
  std::vector<Migration> pending;
  // With the file at 3 and a list that ends at 5, this keeps 4 and 5.
  std::copy_if(list.begin(), list.end(), std::back_inserter(pending),
               [&](const Migration& m) { return m.version > file->version; });
  if (!file->missing && pending.empty()) return base::Ok();

  // A failed batch left nothing behind; the one-by-one path below redoes it.
  if (file->missing || pending.size() >= 2) {
    // The batch's error is dropped, because the loop below does the work again and can name the
    // migration that fails.
    if (applyMigrationsBatch(ctx, db, file->missing, pending)) return base::Ok();
  }
  if (file->missing) {
    auto st = withBusyRetry(ctx, [&] { return db.Exec(ctx, kCreateSchemaMigrations); });
    if (!st) return base::Fail(base::Errorf("store: migrations table: %w", st.error()));
  }
  for (const Migration& m : pending) {
    // With a transaction for each migration, a failure at the third leaves the first two recorded,
    // and the next open resumes after them.
    auto st = runListed(ctx, db, migrationStatements(m.version, m.name, m.stmts));
    if (st || appliedElsewhere(ctx, db, m, st.error())) continue;
    return base::Fail(base::Errorf("store: migration %d (%s): %w", m.version, m.name, st.error()));
  }
  return base::Ok();
}

}  // namespace tandrel::store
