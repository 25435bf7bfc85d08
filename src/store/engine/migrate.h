// The migration runner: brings a store file from the schema version it
// records in `schema_migrations` to the newest one this program knows, and
// refuses a file written by a newer program.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/result.h"
#include "store/engine/sqlite.h"

namespace tandrel::store {

// One numbered step of a file's schema. `name` is stored in every file and
// must never change once released.
struct Migration {
  int64_t version;
  std::string name;
  std::vector<std::string> stmts;
};

// The statement that creates `schema_migrations` (CREATE TABLE IF NOT EXISTS).
extern const std::string_view kCreateSchemaMigrations;

struct SchemaVersion {
  int64_t version = 0;
  bool missing = false;  // the file has no `schema_migrations` table
};

// Runs on the writer connection while the store opens, before any reader exists.
base::Status migrate(const base::Context& ctx, Conn& db, const std::vector<Migration>& list);
base::Result<SchemaVersion> readSchemaVersion(const base::Context& ctx, Conn& db);
// The statement list of one migration's own transaction: its row in
// `schema_migrations` first, its statements, then "PRAGMA user_version=N".
std::vector<Statement> migrationStatements(int64_t version, std::string_view name,
                                           const std::vector<std::string>& stmts);
// All of pending in one transaction, under one timestamp.
base::Status applyMigrationsBatch(const base::Context& ctx, Conn& db, bool missing,
                                  std::span<const Migration> pending);

}  // namespace tandrel::store
