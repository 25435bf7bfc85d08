// Migration 11, "a hosted session's change log and epoch": the live tables of
// the first migrations log their changed rows while armed, and every change of a
// capture table raises the epoch, armed or not.
#include "store/schema/schema.h"
#include "store/schema/sql.h"

namespace tandrel::store {

using detail::appendAll;
using detail::cat;

namespace {

// Entries 1 to 15 of the live tables exist by migration 11; the later ones get
// their change-log triggers from the migrations that make them.
constexpr size_t kLiveAtV11 = 15;

std::vector<std::string> epochTriggers(std::string_view table) {
  std::vector<std::string> out;
  for (auto [lower, upper] : {std::pair{"insert", "INSERT"}, {"update", "UPDATE"}, {"delete", "DELETE"}})
    out.push_back(cat("CREATE TRIGGER session_epoch_", table, "_", lower, " AFTER ", upper, " ON ",
                      table, "\n\t\t\t\tBEGIN UPDATE session_state SET epoch = epoch + 1; END"));
  return out;
}

}  // namespace

std::vector<std::string> schemaV11() {
  std::vector<std::string> s = {
      R"(CREATE TABLE session_state (
  id INTEGER PRIMARY KEY CHECK (id = 1),
  epoch INTEGER NOT NULL,
  armed INTEGER NOT NULL
))",
      "INSERT INTO session_state VALUES (1, 1, 0)",
      R"(CREATE TABLE session_log (
  n INTEGER PRIMARY KEY AUTOINCREMENT,
  tbl TEXT NOT NULL,
  k TEXT NOT NULL
))",
  };
  const auto& live = LiveTables();
  for (size_t i = 0; i < kLiveAtV11 && i < live.size(); ++i)
    appendAll(s, liveTriggers(live[i].name, live[i].key));
  for (std::string_view table :
       {"runs", "journeys", "ingest_state", "derive_state", "dropping", "screen_merges",
        "screen_splits", "settings", "projects", "builds", "routes", "route_verdicts"})
    appendAll(s, epochTriggers(table));
  return s;
}

}  // namespace tandrel::store
