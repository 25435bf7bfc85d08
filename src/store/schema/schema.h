// The store's schema: the fixed list of 21 migrations, each a list of SQL
// statements, the live tables of a hosted session, and the trigger builders the
// migrations share. The runner applies the list; nothing here touches a file.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "store/engine/migrate.h"

namespace tandrel::store {

// Versions 1 to 21 in ascending order, built on first use and never changed.
const std::vector<Migration>& Migrations();

// A table whose row changes the hosted-session change log records, with the
// columns that identify one of its rows.
struct LiveTable {
  std::string name;
  std::vector<std::string> key;
};

// The 20 live tables, in their fixed order.
const std::vector<LiveTable>& LiveTables();

// Trigger builders. A message goes into an SQL string literal unchanged, so its
// apostrophes must already be doubled ("an anchor''s origin is immutable").

// `<table>_no_update` and `<table>_no_delete`, refusing every update and delete.
std::vector<std::string> appendOnly(std::string_view table, std::string_view message);
// `<table>_no_replace`: refuses an insert whose `no`, or whose value in any of
// `keys`, is already in the table, so INSERT OR REPLACE cannot overwrite a row.
std::string noReplace(std::string_view table, std::string_view message,
                      const std::vector<std::string>& keys);
// The change-log triggers `session_<table>_insert`, `_update` and `_delete`.
std::vector<std::string> liveTriggers(std::string_view table, const std::vector<std::string>& keys);

// The statement lists, one per version.
std::vector<std::string> schemaV1();   // first schema
std::vector<std::string> schemaV2();   // no-replace rules, logged status moves
std::vector<std::string> schemaV3();   // route verdicts
std::vector<std::string> schemaV4();   // the dropping pattern
std::vector<std::string> schemaV5();   // deleted comments
std::vector<std::string> schemaV6();   // boards
std::vector<std::string> schemaV7();   // stories and epics
std::vector<std::string> schemaV8();   // task columns
std::vector<std::string> schemaV9();   // stories folded into epics
std::vector<std::string> schemaV10();  // store_guard goes
std::vector<std::string> schemaV11();  // session change log and epoch
std::vector<std::string> schemaV12();  // replay sources
std::vector<std::string> schemaV13();  // frame parts
std::vector<std::string> schemaV14();  // board items rebuilt, constellations
std::vector<std::string> schemaV15();  // interned attributions
std::vector<std::string> schemaV16();  // plan areas and aspiration
std::vector<std::string> schemaV17();  // epic brief and planned screens
std::vector<std::string> schemaV18();  // plan signals
std::vector<std::string> schemaV19();  // the journey an epic reworks
std::vector<std::string> schemaV20();  // bands of plan areas
std::vector<std::string> schemaV21();  // project blueprint

// A place where rows keep a blob's hash, declared beside its table's schema.
// The sweep keeps every blob that some row names through one of them, so a
// table that stores a blob and is not registered would lose it.
struct BlobRef {
  std::string table;
  std::string column;  // the hash itself, or the JSON document that holds it
  std::string path;    // the hash's JSON path in the document; empty: the column is the hash
  std::string each;    // when set, a JSON array in the document whose every element holds
                       // the hash at `path`
  std::string where;   // only rows that match keep their blob; empty: every row
};

// The registered references: the capture tables' and the comments'.
const std::vector<BlobRef>& BlobRefs();
std::vector<BlobRef> captureBlobRefs();
std::vector<BlobRef> collabBlobRefs();
// One query of a single column `h`: every hash some registered reference names.
const std::string& BlobRefsSQL();
// The query of one reference alone, its column named `h` when `named`.
std::string blobRefSQL(const BlobRef& ref, bool named);


}  // namespace tandrel::store
