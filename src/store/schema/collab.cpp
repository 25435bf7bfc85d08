// The migrations of the collaboration and planning tables: boards (6, 14),
// stories and epics (7, 9), task columns (8), constellations (14) and the plan
// with an epic's brief, planned screens and signals (16 to 20). The owner rules
// are held here a second time, by triggers that read the acting actor from a
// scratch table the writing transaction fills first and empties last.
#include "store/schema/schema.h"
#include "store/schema/sql.h"

namespace tandrel::store {

using detail::appendAll;
using detail::cat;
using detail::refuse;

namespace {

// Builds the SQL of the collaboration migrations as plain strings; nothing is executed here. Each
// schemaV function returns one version's statements in the order they must run, so tables precede
// their indexes and triggers, and data moves precede the drops of what they read. Small builders
// turn a table name, an actor table and a message into refusing triggers, so the same rule reads
// alike on boards, epics, constellations and signals. Later versions depend on the exact trigger
// and table names earlier ones leave behind, because they drop, rebuild or extend them by name.
constexpr std::string_view kOwnerOnly = "only a person changes what another author made";
constexpr std::string_view kBoardRowsChange = "a board''s rows change only through the board''s calls";
constexpr std::string_view kBoardRowsKeep = "a board''s rows keep their author and place";
constexpr std::string_view kStoriesAndEpics = "stories and epics change only through the store''s calls";
constexpr std::string_view kRowKeeps = "a row keeps its author and place";
constexpr std::string_view kRowMadeByActor = "a row is made under its actor''s own name";
constexpr std::string_view kConstellationCalls = "constellations change only through the store''s calls";
constexpr std::string_view kConstellationKeeps = "a constellation row keeps its author and place";
constexpr std::string_view kConstellationMadeByActor =
    "a constellation row is made under its actor''s own name";
constexpr std::string_view kPersonFilesSignals = "only a person files or deletes a signal";

// Spliced into CREATE TABLE text through cat; boardItemsTable spells out the same list by hand, so
// the two must agree. SQLite cannot alter a CHECK in place: a new kind needs a table rebuild like
// the one schemaV14 does for board_items.
constexpr std::string_view kAuthorKindCheck = "CHECK (author_kind IN ('person', 'agent', 'system'))";

// `<table>_keys_fixed`: refuses every UPDATE that names one of `columns`.
std::string keysFixed(std::string_view table, std::string_view columns, std::string_view message) {
  // The empty condition makes the trigger unconditional. SQLite fires UPDATE OF on the columns the
  // SET clause names, not on values that differ, so even `SET id = id` is refused and a writer
  // must leave these columns out of its statement.
  return refuse(cat(table, "_keys_fixed"), cat("BEFORE UPDATE OF ", columns, " ON ", table), "",
                message);
}

// `<table>_made_by_actor`: a row is inserted only under the acting actor's own kind and name.
std::string madeByActor(std::string_view table, std::string_view actors, std::string_view message) {
  // IS rather than = lets an author of NULL match an actor of NULL. With ('agent', 'a1') acting, a
  // row by ('agent', 'a2') is refused. A person gets no exemption here, unlike in ownerRule, and
  // an empty actor table refuses every insert, a migration's own included.
  return refuse(cat(table, "_made_by_actor"), cat("BEFORE INSERT ON ", table),
                cat("NOT EXISTS (SELECT 1 FROM ", actors,
                    " WHERE actor_kind = NEW.author_kind AND actor IS NEW.author)"),
                message);
}

// The owner rule: the change passes when the acting actor is a person, or is the
// author (kind and name, NULL matching NULL) of the row of `owners` whose id is `key`.
std::string ownerRule(std::string_view name, std::string_view fires, std::string_view actors,
                      std::string_view owners, std::string_view key, std::string_view exempt = {}) {
  // The condition states when to refuse, so an empty actor table refuses everybody. With ('agent',
  // 'a1') acting, a row by ('agent', 'a1') passes and one by ('person', 'a1') does not, since kind
  // and name must both match. When no row of `owners` has the id, only a person passes. `key` must
  // be qualified with OLD or NEW: a bare `id` would resolve inside the subquery and match every
  // row.
  std::string when = cat("NOT EXISTS (SELECT 1 FROM ", actors,
                         " a WHERE a.actor_kind = 'person' OR EXISTS (SELECT 1 FROM ", owners,
                         " o WHERE o.id = ", key,
                         " AND o.author_kind = a.actor_kind AND o.author IS a.actor))");
  // The parentheses keep an exemption that contains OR as one term. A true exemption lets the
  // change through without any row in the actor table.
  if (!exempt.empty()) when += cat(" AND NOT (", exempt, ")");
  return refuse(name, fires, when, kOwnerOnly);
}

// Boards.

std::string boardItemsTable(std::string_view name, std::string_view kinds) {
  // `kinds` lands inside IN (...) as it is, so the caller passes a quoted, comma-separated list.
  // Versions 6 and 14 share this text and differ in that list alone; a column added here would
  // enter both, while schemaV14 copies rows by an explicit column list.
  return cat("CREATE TABLE ", name, R"( (
  no INTEGER PRIMARY KEY,
  id TEXT NOT NULL UNIQUE,
  board_id TEXT NOT NULL REFERENCES boards(id),
  kind TEXT NOT NULL CHECK (kind IN ()", kinds, R"()),
  author_kind TEXT NOT NULL CHECK (author_kind IN ('person', 'agent', 'system')),
  author TEXT,
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL,
  doc TEXT NOT NULL
))");
}

// Fires before the insert, so the row in boards_gone has to be written while the board or item
// still exists. Versions 6 and 14 both install this text, the second time because it names the
// rebuilt board_items.
constexpr std::string_view kBoardsGoneIsThere = R"(CREATE TRIGGER boards_gone_is_there BEFORE INSERT ON boards_gone
WHEN NOT EXISTS (SELECT 1 FROM boards WHERE id = NEW.id)
  AND NOT EXISTS (SELECT 1 FROM board_items WHERE id = NEW.id)
BEGIN SELECT RAISE(ABORT, 'only a board or an item there is can be deleted'); END)";

// Anybody but a person may delete only an item of their own; a board id never names an item.
constexpr std::string_view kBoardsGonePerson = R"(CREATE TRIGGER boards_gone_person BEFORE INSERT ON boards_gone
WHEN NEW.actor_kind <> 'person' AND NOT EXISTS (
  SELECT 1 FROM board_items
  WHERE id = NEW.id AND author_kind = NEW.actor_kind AND author IS NEW.actor)
BEGIN SELECT RAISE(ABORT, 'only a person deletes a board or another author''s item'); END)";

// Together with boards_gone_is_there this fixes the order of a deletion: first the row in
// boards_gone, then the items, which reference the board without an ON DELETE action, and last the
// board. One boards_gone row for the board covers all its items.
constexpr std::string_view kBoardsNoDelete = R"(CREATE TRIGGER boards_no_delete BEFORE DELETE ON boards
WHEN NOT EXISTS (SELECT 1 FROM boards_gone WHERE id = OLD.id)
BEGIN SELECT RAISE(ABORT, 'a board is deleted only with a row saying who deleted it'); END)";

// An item goes with its own row in boards_gone or with its board's.
constexpr std::string_view kBoardItemsNoDelete = R"(CREATE TRIGGER board_items_no_delete BEFORE DELETE ON board_items
WHEN NOT EXISTS (SELECT 1 FROM boards_gone WHERE id = OLD.id OR id = OLD.board_id)
BEGIN SELECT RAISE(ABORT, 'an item is deleted only with a row saying who deleted it'); END)";

std::string boardItemsKeysFixed() {
  // Leaves updated_at and doc as the columns of an item that can change. It is a function of its
  // own because dropping board_items in version 14 drops this trigger too, and the rebuilt table
  // needs the same one.
  return keysFixed("board_items", "no, id, board_id, kind, author_kind, author, created_at",
                   kBoardRowsKeep);
}

// Constellations.

constexpr std::string_view kConstellationsFixed = "no, id, author_kind, author, created_at";

// What the foreign keys' ON DELETE SET NULL does when a board or an epic goes:
// nothing changes but references becoming NULL.
constexpr std::string_view kPureClearing =
    "NEW.name IS OLD.name AND NEW.area IS OLD.area AND NEW.status IS OLD.status"
    " AND NEW.x IS OLD.x AND NEW.y IS OLD.y AND NEW.condensed IS OLD.condensed"
    " AND NEW.updated_at IS OLD.updated_at AND NEW.doc IS OLD.doc"
    " AND (NEW.board_id IS OLD.board_id OR NEW.board_id IS NULL)"
    " AND (NEW.epic_id IS OLD.epic_id OR NEW.epic_id IS NULL)"
    " AND ((OLD.board_id IS NOT NULL AND NEW.board_id IS NULL)"
    " OR (OLD.epic_id IS NOT NULL AND NEW.epic_id IS NULL))";

// Plan signals: a person row is a row of epic_actor whose kind is 'person'.
constexpr std::string_view kNoPersonActs =
    "NOT EXISTS (SELECT 1 FROM epic_actor WHERE actor_kind = 'person')";

}  // namespace

std::vector<std::string> schemaV6() {
  // The noReplace triggers are needed beside the delete rules: when INSERT OR REPLACE removes a
  // conflicting row, SQLite fires delete triggers only with recursive triggers switched on, so a
  // replace could otherwise pass boards_no_delete. Boards keep name and updated_at open to change,
  // and no owner rule covers them in this version.
  std::vector<std::string> s = {
      cat(R"(CREATE TABLE boards (
  no INTEGER PRIMARY KEY,
  id TEXT NOT NULL UNIQUE,
  name TEXT NOT NULL,
  author_kind TEXT NOT NULL )", kAuthorKindCheck, R"(,
  author TEXT,
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL
))"),
      boardItemsTable("board_items", "'screen', 'note', 'arrow', 'section'"),
      "CREATE INDEX board_items_board ON board_items(board_id)",
      R"(CREATE TABLE boards_gone (
  id TEXT PRIMARY KEY,
  actor_kind TEXT NOT NULL,
  actor TEXT,
  at TEXT NOT NULL
) WITHOUT ROWID)",
      noReplace("boards", kBoardRowsChange, {"id"}),
      noReplace("board_items", kBoardRowsChange, {"id"}),
      std::string(kBoardsGoneIsThere),
      std::string(kBoardsGonePerson),
      std::string(kBoardsNoDelete),
      std::string(kBoardItemsNoDelete),
      keysFixed("boards", "no, id, author_kind, author, created_at", kBoardRowsKeep),
      boardItemsKeysFixed(),
  };
  // The delete triggers trust a boards_gone row as the record of who deleted what, so that row
  // must not be edited or removed afterwards. The message fills both the update and the delete
  // trigger.
  appendAll(s, appendOnly("boards_gone", "a deleted board stays deleted"));
  return s;
}

// Stories group comments and epics group stories. story_comments has no author columns, so joining
// and leaving are judged by the author of the story concerned. A comment belongs to one story at
// most, through the UNIQUE comment_id, and its row cannot be updated: moving it means a delete
// followed by an insert.
std::vector<std::string> schemaV7() {
  // Removing the last comment deletes the story through story_comments_last_leaves, and that
  // nested delete passes stories_delete_by_owner for the same actor who was allowed to remove the
  // comment. Moving the only comment of a story to another one therefore ends the first story. The
  // story has to be inserted before its comments, since an agent's join looks up the author of
  // NEW.story_id and finds nobody otherwise. Neither foreign key to epics or stories has an ON
  // DELETE action, so dependants are detached before their parent is deleted.
  std::vector<std::string> s = {
      "CREATE TABLE story_actor (actor_kind TEXT NOT NULL, actor TEXT)",
      cat(R"(CREATE TABLE epics (
  no INTEGER PRIMARY KEY,
  id TEXT NOT NULL UNIQUE,
  name TEXT NOT NULL,
  author_kind TEXT NOT NULL )", kAuthorKindCheck, R"(,
  author TEXT,
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL
))"),
      cat(R"(CREATE TABLE stories (
  no INTEGER PRIMARY KEY,
  id TEXT NOT NULL UNIQUE,
  name TEXT NOT NULL,
  epic_id TEXT REFERENCES epics(id),
  author_kind TEXT NOT NULL )", kAuthorKindCheck, R"(,
  author TEXT,
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL
))"),
      R"(CREATE TABLE story_comments (
  no INTEGER PRIMARY KEY,
  story_id TEXT NOT NULL REFERENCES stories(id),
  comment_id TEXT NOT NULL UNIQUE REFERENCES comments(id)
))",
      "CREATE INDEX stories_epic ON stories(epic_id)",
      "CREATE INDEX story_comments_story ON story_comments(story_id)",
      noReplace("epics", kStoriesAndEpics, {"id"}),
      noReplace("stories", kStoriesAndEpics, {"id"}),
      noReplace("story_comments", kStoriesAndEpics, {"comment_id"}),
      // A story lives only while it groups a comment.
      R"(CREATE TRIGGER story_comments_last_leaves AFTER DELETE ON story_comments
WHEN NOT EXISTS (SELECT 1 FROM story_comments WHERE story_id = OLD.story_id)
BEGIN DELETE FROM stories WHERE id = OLD.story_id; END)",
      R"(CREATE TRIGGER story_comments_keep BEFORE UPDATE ON story_comments
BEGIN SELECT RAISE(ABORT, 'a story comment row is made or deleted, never changed'); END)",
      keysFixed("epics", "no, id, author_kind, author, created_at", kRowKeeps),
      madeByActor("epics", "story_actor", kRowMadeByActor),
      keysFixed("stories", "no, id, author_kind, author, created_at", kRowKeeps),
      madeByActor("stories", "story_actor", kRowMadeByActor),
      ownerRule("epics_delete_by_owner", "BEFORE DELETE ON epics", "story_actor", "epics", "OLD.id"),
      ownerRule("epics_edit_by_owner", "BEFORE UPDATE OF name, updated_at ON epics", "story_actor",
                "epics", "OLD.id"),
      ownerRule("stories_delete_by_owner", "BEFORE DELETE ON stories", "story_actor", "stories",
                "OLD.id"),
      ownerRule("stories_edit_by_owner", "BEFORE UPDATE OF name, epic_id, updated_at ON stories",
                "story_actor", "stories", "OLD.id"),
      ownerRule("story_comments_join_by_owner", "BEFORE INSERT ON story_comments", "story_actor",
                "stories", "NEW.story_id"),
      ownerRule("story_comments_leave_by_owner", "BEFORE DELETE ON story_comments", "story_actor",
                "stories", "OLD.story_id"),
  };
  return s;
}

std::vector<std::string> schemaV8() {
  // card_id holds the id of either a comment or a story, so it cannot carry a foreign key; the two
  // AFTER DELETE triggers do that cleanup instead. Its UNIQUE keeps a card in one column at most.
  // Columns record no author, hence no actor table and no owner rule, and position is not unique,
  // so the schema accepts two columns with the same one.
  return {
      R"(CREATE TABLE task_columns (
  no INTEGER PRIMARY KEY,
  id TEXT NOT NULL UNIQUE,
  name TEXT NOT NULL,
  position INTEGER NOT NULL,
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL
))",
      R"(CREATE TABLE task_column_cards (
  no INTEGER PRIMARY KEY,
  column_id TEXT NOT NULL REFERENCES task_columns(id),
  card_id TEXT NOT NULL UNIQUE
))",
      "CREATE INDEX task_column_cards_column ON task_column_cards(column_id)",
      noReplace("task_columns", "a column keeps its id", {"id"}),
      keysFixed("task_columns", "no, id, created_at", "a column keeps its id and when it was made"),
      // A deleted comment or story leaves its column.
      R"(CREATE TRIGGER task_column_cards_comment_gone AFTER DELETE ON comments
BEGIN DELETE FROM task_column_cards WHERE card_id = OLD.id; END)",
      R"(CREATE TRIGGER task_column_cards_story_gone AFTER DELETE ON stories
BEGIN DELETE FROM task_column_cards WHERE card_id = OLD.id; END)",
  };
}

// Folds stories into epics. A story without an epic becomes an epic of its own, with the first
// three characters of its id swapped for ep_: an id shaped like st_12 gives ep_12. Should that
// epic id already exist, the insert aborts. A story inside an epic hands its comments to that
// epic, and its own name is not carried over.
std::vector<std::string> schemaV9() {
  // The order matters throughout. Epics are inserted before epic_comments refers to them, and
  // those rows go in before the new owner triggers exist to judge them. A comment that already
  // sits in a column stays there; only the others inherit the story's, which keeps card_id unique.
  // Story cards are removed while stories can still be queried. The three epics triggers that read
  // story_actor are dropped before that table and return reading epic_actor, whereas
  // epics_keys_fixed and epics_no_replace read no actor and stay as they are.
  return {
      R"(CREATE TABLE epic_comments (
  no INTEGER PRIMARY KEY,
  epic_id TEXT NOT NULL REFERENCES epics(id),
  comment_id TEXT NOT NULL UNIQUE REFERENCES comments(id)
))",
      "CREATE INDEX epic_comments_epic ON epic_comments(epic_id)",
      // The authors of the stories about to become epics act for the inserts
      // below, which the old epics_made_by_actor still checks.
      R"(INSERT INTO story_actor(actor_kind, actor)
SELECT DISTINCT author_kind, author FROM stories WHERE epic_id IS NULL)",
      R"(INSERT INTO epics(id, name, author_kind, author, created_at, updated_at)
SELECT 'ep_' || substr(id, 4), name, author_kind, author, created_at, updated_at
FROM stories WHERE epic_id IS NULL ORDER BY no)",
      "DELETE FROM story_actor",
      R"(INSERT INTO epic_comments(epic_id, comment_id)
SELECT coalesce(s.epic_id, 'ep_' || substr(s.id, 4)), sc.comment_id
FROM story_comments sc JOIN stories s ON s.id = sc.story_id
ORDER BY s.no, sc.no)",
      // A story's column passes to those of its comments that have none of their own.
      R"(INSERT INTO task_column_cards(column_id, card_id)
SELECT c.column_id, sc.comment_id
FROM task_column_cards c JOIN story_comments sc ON sc.story_id = c.card_id
WHERE sc.comment_id NOT IN (SELECT card_id FROM task_column_cards)
ORDER BY c.no, sc.no)",
      "DELETE FROM task_column_cards WHERE card_id IN (SELECT id FROM stories)",
      "DROP TABLE story_comments",
      "DROP TABLE stories",
      "DROP TRIGGER epics_made_by_actor",
      "DROP TRIGGER epics_delete_by_owner",
      "DROP TRIGGER epics_edit_by_owner",
      "DROP TABLE story_actor",
      "CREATE TABLE epic_actor (actor_kind TEXT NOT NULL, actor TEXT)",
      noReplace("epic_comments", "epics change only through the store''s calls", {"comment_id"}),
      R"(CREATE TRIGGER epic_comments_keep BEFORE UPDATE ON epic_comments
BEGIN SELECT RAISE(ABORT, 'an epic comment row is made or deleted, never changed'); END)",
      madeByActor("epics", "epic_actor", kRowMadeByActor),
      ownerRule("epics_delete_by_owner", "BEFORE DELETE ON epics", "epic_actor", "epics", "OLD.id"),
      ownerRule("epics_edit_by_owner", "BEFORE UPDATE OF name, updated_at ON epics", "epic_actor",
                "epics", "OLD.id"),
      ownerRule("epic_comments_join_by_owner", "BEFORE INSERT ON epic_comments", "epic_actor",
                "epics", "NEW.epic_id"),
      ownerRule("epic_comments_leave_by_owner", "BEFORE DELETE ON epic_comments", "epic_actor",
                "epics", "OLD.epic_id"),
  };
}

std::vector<std::string> schemaV14() {
  // Rebuilds board_items to admit the kind 'draft'. SQLite checks triggers when it renames a
  // table, and one that names the dropped board_items could make the rename fail, so the two on
  // boards_gone go first and return after it. Rows are copied with their `no`, before the new
  // table has triggers. Dropping the old table takes its index and triggers along without firing
  // board_items_no_delete, so each is created again; boards_no_delete sits on boards, does not
  // read board_items, and stays.
  std::vector<std::string> s = {
      // These two read board_items, which is renamed into place below.
      "DROP TRIGGER boards_gone_is_there",
      "DROP TRIGGER boards_gone_person",
      boardItemsTable("board_items_v14", "'screen', 'note', 'arrow', 'section', 'draft'"),
      R"(INSERT INTO board_items_v14(no, id, board_id, kind, author_kind, author, created_at, updated_at, doc)
SELECT no, id, board_id, kind, author_kind, author, created_at, updated_at, doc FROM board_items)",
      "DROP TABLE board_items",
      "ALTER TABLE board_items_v14 RENAME TO board_items",
      "CREATE INDEX board_items_board ON board_items(board_id)",
      noReplace("board_items", kBoardRowsChange, {"id"}),
      std::string(kBoardsGoneIsThere),
      std::string(kBoardsGonePerson),
      std::string(kBoardItemsNoDelete),
      boardItemsKeysFixed(),
  };
  // The change-log triggers belong to the table, so the rebuilt one needs its own. They follow the
  // copy and the rename, which keeps the copied rows from firing them.
  appendAll(s, liveTriggers("board_items", {"no"}));
  // Deleting a board or an epic clears the reference to it, while deleting a constellation deletes
  // its signals. Foreign key actions fire triggers, so that cascade still meets
  // constellation_signals_delete_by_owner: an agent can delete its constellation only if every
  // signal in it is the agent's too.
  appendAll(s, {
      "CREATE TABLE constellation_actor (actor_kind TEXT NOT NULL, actor TEXT)",
      cat(R"(CREATE TABLE constellations (
  no INTEGER PRIMARY KEY,
  id TEXT NOT NULL UNIQUE,
  name TEXT NOT NULL,
  area TEXT NOT NULL DEFAULT '',
  status TEXT NOT NULL DEFAULT 'normal' CHECK (status IN ('hot', 'normal', 'risk')),
  x REAL NOT NULL DEFAULT 0.5,
  y REAL NOT NULL DEFAULT 0.5,
  board_id TEXT REFERENCES boards(id) ON DELETE SET NULL,
  epic_id TEXT REFERENCES epics(id) ON DELETE SET NULL,
  condensed INTEGER NOT NULL DEFAULT 0 CHECK (condensed IN (0, 1)),
  author_kind TEXT NOT NULL )", kAuthorKindCheck, R"(,
  author TEXT,
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL,
  doc TEXT NOT NULL DEFAULT '{}'
))"),
      cat(R"(CREATE TABLE constellation_signals (
  no INTEGER PRIMARY KEY,
  id TEXT NOT NULL UNIQUE,
  constellation_id TEXT NOT NULL REFERENCES constellations(id) ON DELETE CASCADE,
  kind TEXT NOT NULL CHECK (kind IN ('slack', 'email', 'sketch', 'screen', 'note')),
  author_kind TEXT NOT NULL )", kAuthorKindCheck, R"(,
  author TEXT,
  source_author TEXT NOT NULL DEFAULT '',
  source_ref TEXT NOT NULL DEFAULT '',
  text TEXT NOT NULL,
  screen_id TEXT NOT NULL DEFAULT '',
  frame_id TEXT NOT NULL DEFAULT '',
  included INTEGER NOT NULL DEFAULT 1 CHECK (included IN (0, 1)),
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL,
  doc TEXT NOT NULL DEFAULT '{}'
))"),
      "CREATE INDEX constellation_signals_constellation ON constellation_signals(constellation_id)",
      noReplace("constellations", kConstellationCalls, {"id"}),
      noReplace("constellation_signals", kConstellationCalls, {"id"}),
      keysFixed("constellations", kConstellationsFixed, kConstellationKeeps),
      madeByActor("constellations", "constellation_actor", kConstellationMadeByActor),
      keysFixed("constellation_signals", kConstellationsFixed, kConstellationKeeps),
      madeByActor("constellation_signals", "constellation_actor", kConstellationMadeByActor),
  });
  // One owner rule to build. `fires` stops before " ON ", which the loop adds with the table, and
  // an empty `exempt` means the rule has no exception. The views point at literals and namespace
  // constants, so they outlive the loop.
  struct Owned {
    std::string_view name, fires, table, exempt;
  };
  // Fixed and editable columns together cover every column of both tables. A column added later
  // needs an owner rule too, or any actor could change it, and one on constellations also belongs
  // in kPureClearing. That exemption serves deletions: when an epic goes, epic_id turns from
  // 'ep_1' to NULL with all else equal, and passes whoever made the constellation. If updated_at
  // changed in the same update, the owner rule would apply.
  const Owned owned[] = {
      {"constellations_edit_by_owner",
       "BEFORE UPDATE OF name, area, status, x, y, board_id, epic_id, condensed, updated_at, doc",
       "constellations", kPureClearing},
      {"constellations_delete_by_owner", "BEFORE DELETE", "constellations", {}},
      {"constellation_signals_edit_by_owner",
       "BEFORE UPDATE OF constellation_id, kind, source_author, source_ref, text, screen_id, "
       "frame_id, included, updated_at, doc",
       "constellation_signals", {}},
      {"constellation_signals_delete_by_owner", "BEFORE DELETE", "constellation_signals", {}},
  };
  for (const auto& o : owned)
    s.push_back(ownerRule(o.name, cat(o.fires, " ON ", o.table), "constellation_actor", o.table,
                          "OLD.id", o.exempt));
  appendAll(s, liveTriggers("constellations", {"no"}));
  appendAll(s, liveTriggers("constellation_signals", {"no"}));
  return s;
}

std::vector<std::string> schemaV16() {
  // ADD COLUMN with NOT NULL needs a default, and the CHECK on horizon lists '' because existing
  // epics take that value. epics_edit_by_owner names only name and updated_at, so the new columns
  // get a trigger of their own; an update that sets area and updated_at has to pass both.
  // epics.area is plain text without a foreign key, so renaming an area leaves the epics that name
  // it unchanged. Areas carry no author and no owner rule.
  std::vector<std::string> s = {
      R"(CREATE TABLE plan_areas (
  no INTEGER PRIMARY KEY,
  name TEXT NOT NULL UNIQUE,
  objective TEXT NOT NULL DEFAULT '',
  position INTEGER NOT NULL,
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL
))",
      noReplace("plan_areas", "an area keeps its row", {"name"}),
      keysFixed("plan_areas", "no, created_at", "an area keeps its row and when it was made"),
      R"(CREATE TABLE plan_aspiration (
  id INTEGER PRIMARY KEY CHECK (id = 1),
  text TEXT NOT NULL,
  updated_at TEXT NOT NULL
))",
      "ALTER TABLE epics ADD COLUMN area TEXT NOT NULL DEFAULT ''",
      "ALTER TABLE epics ADD COLUMN horizon TEXT NOT NULL DEFAULT '' "
      "CHECK (horizon IN ('', 'now', 'next', 'later'))",
      "CREATE INDEX epics_area ON epics(area)",
      ownerRule("epics_place_by_owner", "BEFORE UPDATE OF area, horizon ON epics", "epic_actor",
                "epics", "OLD.id"),
  };
  appendAll(s, liveTriggers("plan_areas", {"no"}));
  // plan_aspiration has no `no` column; its single row, held to id 1 by the CHECK, is keyed by id.
  appendAll(s, liveTriggers("plan_aspiration", {"id"}));
  return s;
}

std::vector<std::string> schemaV17() {
  // Planned screens carry no author columns: whoever made the epic decides about them, looked up
  // through epic_id. Since that column is fixed, the edit rule needs to look only at OLD.epic_id.
  // It fires on every UPDATE without a column list, so a column added to epic_screens is covered
  // at once, unlike one added to epics. The reference has no ON DELETE action, so an epic's
  // screens are removed before the epic.
  std::vector<std::string> s = {
      "ALTER TABLE epics ADD COLUMN why TEXT NOT NULL DEFAULT ''",
      "ALTER TABLE epics ADD COLUMN appetite TEXT NOT NULL DEFAULT ''",
      "ALTER TABLE epics ADD COLUMN not_doing TEXT NOT NULL DEFAULT ''",
      ownerRule("epics_brief_by_owner", "BEFORE UPDATE OF why, appetite, not_doing ON epics",
                "epic_actor", "epics", "OLD.id"),
      R"(CREATE TABLE epic_screens (
  no INTEGER PRIMARY KEY,
  id TEXT NOT NULL UNIQUE,
  epic_id TEXT NOT NULL REFERENCES epics(id),
  position INTEGER NOT NULL,
  kind TEXT NOT NULL CHECK (kind IN ('new', 'changed', 'kept')),
  name TEXT NOT NULL,
  screen TEXT NOT NULL DEFAULT '',
  spec TEXT NOT NULL DEFAULT '{}',
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL
))",
      "CREATE INDEX epic_screens_epic ON epic_screens(epic_id)",
      noReplace("epic_screens", "a planned screen keeps its row", {"id"}),
      keysFixed("epic_screens", "no, id, epic_id, created_at",
                "a planned screen keeps its epic and when it was made"),
      ownerRule("epic_screens_add_by_owner", "BEFORE INSERT ON epic_screens", "epic_actor", "epics",
                "NEW.epic_id"),
      ownerRule("epic_screens_edit_by_owner", "BEFORE UPDATE ON epic_screens", "epic_actor", "epics",
                "OLD.epic_id"),
      ownerRule("epic_screens_remove_by_owner", "BEFORE DELETE ON epic_screens", "epic_actor",
                "epics", "OLD.epic_id"),
  };
  appendAll(s, liveTriggers("epic_screens", {"no"}));
  return s;
}

std::vector<std::string> schemaV18() {
  // An agent may add a signal under its own name with epic_id NULL, but not straight into an epic.
  // Of its later changes, epic_id from 'ep_1' to NULL passes, NULL to 'ep_1' is refused, and
  // included from 1 to 0 is refused. IS NOT compares NULLs as values, so writing the same epic
  // again is no change. The condition asks whether a person acts, not who wrote the signal, so an
  // agent cannot delete even its own.
  std::vector<std::string> s = {
      cat(R"(CREATE TABLE plan_signals (
  no INTEGER PRIMARY KEY,
  id TEXT NOT NULL UNIQUE,
  author_kind TEXT NOT NULL )", kAuthorKindCheck, R"(,
  author TEXT,
  source TEXT NOT NULL DEFAULT '',
  ref TEXT NOT NULL DEFAULT '',
  text TEXT NOT NULL,
  screen TEXT NOT NULL DEFAULT '',
  epic_id TEXT REFERENCES epics(id),
  included INTEGER NOT NULL DEFAULT 1 CHECK (included IN (0, 1)),
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL
))"),
      "CREATE INDEX plan_signals_epic ON plan_signals(epic_id)",
      noReplace("plan_signals", "a signal keeps its row", {"id"}),
      refuse("plan_signals_words_fixed",
             "BEFORE UPDATE OF no, id, author_kind, author, source, ref, text, screen, created_at "
             "ON plan_signals",
             "", "a signal keeps its words and who brought them"),
      madeByActor("plan_signals", "epic_actor", "a signal is added under its actor''s own name"),
      refuse("plan_signals_added_to_epic", "BEFORE INSERT ON plan_signals",
             cat("NEW.epic_id IS NOT NULL AND ", kNoPersonActs), kPersonFilesSignals),
      // Sending a signal back to the Inbox is open to anyone, so an epic's author can delete it.
      refuse("plan_signals_filed", "BEFORE UPDATE OF epic_id, included ON plan_signals",
             cat("((NEW.epic_id IS NOT NULL AND NEW.epic_id IS NOT OLD.epic_id)"
                 " OR NEW.included IS NOT OLD.included) AND ",
                 kNoPersonActs),
             kPersonFilesSignals),
      refuse("plan_signals_deleted", "BEFORE DELETE ON plan_signals", kNoPersonActs,
             kPersonFilesSignals),
  };
  appendAll(s, liveTriggers("plan_signals", {"no"}));
  return s;
}

std::vector<std::string> schemaV19() {
  // As with area and the brief, the new column is outside every existing UPDATE OF list on epics,
  // so it needs this separate owner rule.
  return {
      "ALTER TABLE epics ADD COLUMN journey TEXT NOT NULL DEFAULT ''",
      ownerRule("epics_today_by_owner", "BEFORE UPDATE OF journey ON epics", "epic_actor", "epics",
                "OLD.id"),
  };
}

std::vector<std::string> schemaV20() {
  // No trigger accompanies the column: areas have no owner rule, and plan_areas_keys_fixed names
  // just no and created_at, so band can be changed like name or objective.
  return {"ALTER TABLE plan_areas ADD COLUMN band TEXT NOT NULL DEFAULT ''"};
}

std::vector<BlobRef> collabBlobRefs() {
  // The values follow BlobRef's field order: table, column, path, each, where. A comment whose doc
  // is {"photos":[{"blob":"a1"},{"blob":"b2"}]} keeps both a1 and b2, because the path is applied
  // to each element of the array. The empty last field means that every comment counts.
  return {
      {"comments", "doc", "$.blob", "$.photos", ""},
  };
}

}  // namespace tandrel::store
