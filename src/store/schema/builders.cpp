// The migration list, the live tables and the trigger builders every migration
// source uses.
#include "store/schema/schema.h"

#include <array>
#include <utility>

#include "store/schema/sql.h"

namespace tandrel::store {

using detail::cat;
using detail::refuse;


// The trigger names are a contract: a later migration that loosens the delete rule drops
// `<table>_no_delete` by name. The message lands inside a quoted SQL string, so callers pass
// apostrophes already doubled.
std::vector<std::string> appendOnly(std::string_view table, std::string_view message) {
  return {
      refuse(cat(table, "_no_update"), cat("BEFORE UPDATE ON ", table), "", message),
      refuse(cat(table, "_no_delete"), cat("BEFORE DELETE ON ", table), "", message),
  };
}

// INSERT OR REPLACE removes the conflicting row without firing delete triggers unless recursive
// triggers are on, so `_no_delete` alone would not stop it. This refuses the insert beforehand.
// For runs with key id the condition is a match on no, or a match on id. Keys are tested one by
// one, so a column belongs here only if it is unique by itself.
std::string noReplace(std::string_view table, std::string_view message,
                      const std::vector<std::string>& keys) {
  std::string when = cat("EXISTS (SELECT 1 FROM ", table, " WHERE no = NEW.no)");
  for (const auto& key : keys)
    when += cat(" OR EXISTS (SELECT 1 FROM ", table, " WHERE ", key, " = NEW.", key, ")");
  return refuse(cat(table, "_no_replace"), cat("BEFORE INSERT ON ", table), when, message);
}

// Makes three AFTER triggers for a table, which log the changed row's key as JSON. A delete on
// handoff_comments logs json_object('handoff_id', OLD.handoff_id, 'comment_id', OLD.comment_id).
// If session_state has no row, the subquery is NULL and nothing is logged.
std::vector<std::string> liveTriggers(std::string_view table, const std::vector<std::string>& keys) {
  struct Change {
    std::string_view lower, upper, row;
  };
  static constexpr std::array<Change, 3> kChanges = {{
      {"insert", "INSERT", "NEW"},
      {"update", "UPDATE", "NEW"},
      {"delete", "DELETE", "OLD"},
  }};
  std::vector<std::string> out;
  for (const auto& change : kChanges) {
    std::string pairs;
    for (const auto& key : keys) {
      if (!pairs.empty()) pairs += ", ";
      pairs += cat("'", key, "', ", change.row, ".", key);
    }
    out.push_back(cat("CREATE TRIGGER session_", table, "_", change.lower, " AFTER ", change.upper,
                      " ON ", table,
                      "\n\t\t\tWHEN (SELECT armed FROM session_state) = 1"
                      "\n\t\t\tBEGIN INSERT INTO session_log(tbl, k) VALUES ('",
                      table, "', json_object(", pairs, ")); END"));
  }
  return out;
}

// The keys name the columns that find a row again from its log entry. Adding a table here puts no
// trigger into a file already migrated; that takes a new migration, as schemaV21 does for
// project_blueprint.
const std::vector<LiveTable>& LiveTables() {
  static const std::vector<LiveTable> tables = {
      {"comments", {"no"}},
      {"comment_thread", {"no"}},
      {"comment_status_log", {"no"}},
      {"comments_gone", {"no"}},
      {"anchors", {"no"}},
      {"anchor_history", {"no"}},
      {"boards", {"no"}},
      {"board_items", {"no"}},
      {"boards_gone", {"id"}},
      {"epics", {"no"}},
      {"epic_comments", {"no"}},
      {"task_columns", {"no"}},
      {"task_column_cards", {"no"}},
      {"handoffs", {"no"}},
      {"handoff_comments", {"handoff_id", "comment_id"}},
      {"plan_areas", {"no"}},
      {"plan_aspiration", {"id"}},
      {"epic_screens", {"no"}},
      {"plan_signals", {"no"}},
      {"project_blueprint", {"id"}},
  };
  return tables;
}

const std::vector<Migration>& Migrations() {
  static const std::vector<Migration> list = [] {
    using Build = std::vector<std::string> (*)();
    // An entry's place is its version, and files record the versions they have applied. New
    // entries therefore go at the end: inserting or moving one would renumber those after it, and
    // existing files would skip or repeat steps.
    const std::pair<std::string_view, Build> entries[] = {
        {"first schema", schemaV1},
        {"the rules hold against REPLACE, and a comment's status moves only with its log row",
         schemaV2},
        {"a core's own word on which routes its walk reached", schemaV3},
        {"a capture deletes the runs it replaced, and nothing else does", schemaV4},
        {"a person deletes a comment, and its number is never another's", schemaV5},
        {"boards: pages a person or an agent lays out by hand", schemaV6},
        {"stories and epics: comments grouped for one agent, stories grouped by theme", schemaV7},
        {"columns of the person's own on the Tasks board, and the cards in them", schemaV8},
        {"an epic holds comments itself, and stories go", schemaV9},
        {"a write checks what it stands on inside its own transaction, and store_guard goes",
         schemaV10},
        {"a hosted session's change log and epoch", schemaV11},
        {"steps kept for another journey's path", schemaV12},
        {"what each screenshot's parts were read to be", schemaV13},
        {"constellations, signals and draft board screens", schemaV14},
        {"attributions intern repeated steps, targets and lines", schemaV15},
        {"the plan: areas, their objectives, the aspiration and an epic's place", schemaV16},
        {"what an epic plans: why, how much, what it leaves out, and its screens", schemaV17},
        {"the plan's signals, in the inbox or an epic's evidence", schemaV18},
        {"the journey an epic reworks, its today", schemaV19},
        {"bands that group the plan's areas", schemaV20},
        {"the blueprint attached to a project", schemaV21},
    };
    std::vector<Migration> out;
    int64_t version = 0;
    // The increment comes before use, so the first entry is version 1 and the blueprint's is 21.
    for (const auto& [name, build] : entries) out.push_back({++version, std::string(name), build()});
    return out;
  }();
  return list;
}

const std::vector<BlobRef>& BlobRefs() {
  static const std::vector<BlobRef> refs = [] {
    std::vector<BlobRef> all = captureBlobRefs();
    for (BlobRef& r : collabBlobRefs()) all.push_back(std::move(r));
    return all;
  }();
  return refs;
}

// Builds the query for one place that holds blob hashes. A frame's image gives SELECT doc ->>
// '$.image.blob' FROM frames, and a run's trace gives SELECT trace_blob FROM runs WHERE status IN
// ('running', 'crashed').
std::string blobRefSQL(const BlobRef& ref, bool named) {
  std::string expr, from = ref.table;
  // Tested before path, because a reference into an array uses both: each picks the array, path
  // the hash within an element.
  if (!ref.each.empty()) {
    expr = cat("e.value ->> '", ref.path, "'");
    from = cat(ref.table, ", json_each(", ref.table, ".", ref.column, ", '", ref.each, "') e");
  } else if (!ref.path.empty()) {
    expr = cat(ref.column, " ->> '", ref.path, "'");
  } else {
    expr = ref.column;
  }
  std::string q = cat("SELECT ", expr, named ? " AS h" : "", " FROM ", from);
  if (!ref.where.empty()) q += cat(" WHERE ", ref.where);
  return q;
}

// Joins the queries with UNION, so a hash held in several places comes out once. NULLs from absent
// JSON keys are dropped; a single one would keep a NOT IN over this set from ever being true.
const std::string& BlobRefsSQL() {
  static const std::string sql = [] {
    std::string q = "SELECT h FROM (";
    bool first = true;
    for (const BlobRef& r : BlobRefs()) {
      if (!first) q += " UNION ";
      // A compound SELECT takes its column names from its first part, so h is named there alone.
      q += blobRefSQL(r, first);
      first = false;
    }
    return q + ") WHERE h IS NOT NULL";
  }();
  return sql;
}

}  // namespace tandrel::store
