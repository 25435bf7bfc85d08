// Boards and their items. Every item write reads the board and checks its
// items inside its own transaction: the item limit and the arrow-end and
// section-member rules have no trigger, so a check made before the write
// could be passed by another writer in between.
#include "store/collab/boards.h"

#include <cmath>
#include <functional>
#include <unordered_map>
#include <unordered_set>

#include "base/format.h"
#include "base/json_codec.h"
#include "model/now.h"
#include "store/engine/docs.h"
#include "store/internal/raw.h"
#include "store/internal/rows.h"
#include "store/store.h"
#include "text/unicode.h"

namespace tandrel::store {

// The keys here equal the field names. Stored items use the separate lower-case keys of itemDoc,
// so a change to these keys does not touch the rows in the database.
TANDREL_JSON_DEFINE(Board, (ID, "ID"), (Name, "Name"), (Author, "Author"),
                    (CreatedAt, "CreatedAt"), (UpdatedAt, "UpdatedAt"), (Items, "Items"))

TANDREL_JSON_DEFINE(BoardItem, (ID, "ID"), (BoardID, "BoardID"), (Kind, "Kind"),
                    (Author, "Author"), (CreatedAt, "CreatedAt"), (UpdatedAt, "UpdatedAt"),
                    (X, "X"), (Y, "Y"), (W, "W"), (H, "H"), (Frame, "Frame"), (Screen, "Screen"),
                    (Title, "Title"), (Text, "Text"), (Role, "Role"), (Shipped, "Shipped"),
                    (From, "From"), (To, "To"), (Label, "Label"), (Members, "Members"))

TANDREL_JSON_DEFINE(BoardMove, (ID, "ID"), (X, "X"), (Y, "Y"))

TANDREL_JSON_DEFINE(BoardEdit, (ID, "ID"), (Text, "Text"), (Title, "Title"), (Role, "Role"),
                    (Screen, "Screen"), (Shipped, "Shipped"), (Label, "Label"))

namespace {

// The `doc` column of board_items: everything of an item after its times.
struct itemDoc {
  // A key that was left out on writing has to read back as the default given here, so each default
  // must stay the value that counts as empty.
  double X = 0;
  double Y = 0;
  double W = 0;
  double H = 0;
  std::string Frame;
  std::string Screen;
  std::string Title;
  std::string Text;
  std::string Role;
  bool Shipped = false;
  // Ids of the two items an arrow joins. They live inside the JSON text, so checkArrow and
  // RemoveBoardItems have to keep them pointing at items that are there.
  std::string From;
  std::string To;
  std::string Label;
  // Ids of the items a section holds, kept valid by checkSection on writing and by
  // RemoveBoardItems when a member goes.
  std::vector<std::string> Members;
};

// x and y are written even when zero, while the other keys are left out when empty. A note at (0,
// 0) with the text "hi" is stored as {"x":0,"y":0,"text":"hi"}.
TANDREL_JSON_DEFINE(itemDoc, (X, "x"), (Y, "y"), (W, "w", kOmitEmpty), (H, "h", kOmitEmpty),
                    (Frame, "frame", kOmitEmpty), (Screen, "screen", kOmitEmpty),
                    (Title, "title", kOmitEmpty), (Text, "text", kOmitEmpty),
                    (Role, "role", kOmitEmpty), (Shipped, "shipped", kOmitEmpty),
                    (From, "from", kOmitEmpty), (To, "to", kOmitEmpty),
                    (Label, "label", kOmitEmpty), (Members, "members", kOmitEmpty))

constexpr double kFarthest = 1'000'000;
// The size given to a section that lost its last member but has to stay. Without one it would
// break the rule of checkSection that a section with no members has a size.
constexpr double kEmptySectionW = 240;
constexpr double kEmptySectionH = 160;

// A read on a reader connection, or inside the write's transaction.
using QueryFn = std::function<base::Result<Rows>(std::string_view sql, std::vector<Arg> args)>;

// The function returned holds references to the context and the store, so it must not outlive the
// call that made it.
QueryFn onReader(const base::Context& ctx, Store& store) {
  return [&ctx, &store](std::string_view sql, std::vector<Arg> args) {
    return dbOf(store).query(ctx, sql, std::move(args));
  };
}

// Reads through the open transaction, so the checks of an item write see the same state that its
// statements will change.
QueryFn inTx(Tx& tx) {
  return [&tx](std::string_view sql, std::vector<Arg> args) { return tx.Query(sql, args); };
}

// A board with how many items (arrows aside) it holds.
enum class board { kId, kName, kAuthorKind, kAuthor, kCreatedAt, kUpdatedAt, kItems };

// Text and shape are built once, on the first call. The text ends after the FROM clause so that
// callers can append their own WHERE or ORDER BY.
const std::string& boardSelect() {
  static const RowShape<board> shape{
      {board::kId, "b.id"},
      {board::kName, "b.name"},
      {board::kAuthorKind, "b.author_kind"},
      {board::kAuthor, "b.author"},
      {board::kCreatedAt, "b.created_at"},
      {board::kUpdatedAt, "b.updated_at"},
      {board::kItems,
       "(SELECT count(*) FROM board_items i WHERE i.board_id = b.id AND i.kind <> 'arrow')"},
  };
  static const std::string sql = "SELECT " + shape.Select() + " FROM boards b";
  return sql;
}

// The values must come from a query that starts with boardSelect, since the columns are looked up
// by their place in that shape.
Board scanBoard(const std::vector<Value>& values) {
  const Row<board> r(values);
  return {.ID = r.Text(board::kId),
          .Name = r.Text(board::kName),
          .Author = {r.Text(board::kAuthorKind), r.Text(board::kAuthor)},
          .CreatedAt = r.Text(board::kCreatedAt),
          .UpdatedAt = r.Text(board::kUpdatedAt),
          .Items = r.Int(board::kItems)};
}

// An item of a board; where it lies and what it shows are in its document.
enum class item { kId, kBoard, kKind, kAuthorKind, kAuthor, kCreatedAt, kUpdatedAt, kDoc };

const RowShape<item>& itemShape() {
  static const RowShape<item> shape{
      {item::kId, "id"},
      {item::kBoard, "board_id"},
      {item::kKind, "kind"},
      {item::kAuthorKind, "author_kind"},
      {item::kAuthor, "author"},
      {item::kCreatedAt, "created_at"},
      {item::kUpdatedAt, "updated_at"},
      {item::kDoc, "doc"},
  };
  return shape;
}

// Items come back in the order of the no column. RemoveBoardItems walks this list, so the order
// also decides the order of the ids it returns.
base::Result<std::vector<BoardItem>> boardItems(const QueryFn& query, std::string_view board_id) {
  auto rows =
      query("SELECT " + itemShape().Select() + " FROM board_items WHERE board_id = ? ORDER BY no",
            {board_id});
  if (!rows) return base::Fail(base::Errorf("board items: %w", rows.error()));
  std::vector<BoardItem> items;
  items.reserve(rows->Values.size());
  for (const auto& values : rows->Values) {
    const Row<item> r(values);
    // A fresh document for every row: keys with empty values are left out of the text, so a reused
    // one could keep values of the row before.
    itemDoc d;
    // One document that can't be parsed fails the whole read. As the item writes also start from
    // getBoard, such a row stops them for the entire board, and the id in the message tells which
    // row it is.
    if (auto st = base::FromJson(r.Text(item::kDoc), d); !st) {
      return base::Fail(base::Errorf("board items: bad row %s: %w", r.Text(item::kId), st.error()));
    }
    items.push_back({.ID = r.Text(item::kId),
                     .BoardID = r.Text(item::kBoard),
                     .Kind = r.Text(item::kKind),
                     .Author = {r.Text(item::kAuthorKind), r.Text(item::kAuthor)},
                     .CreatedAt = r.Text(item::kCreatedAt),
                     .UpdatedAt = r.Text(item::kUpdatedAt),
                     .X = d.X,
                     .Y = d.Y,
                     .W = d.W,
                     .H = d.H,
                     .Frame = std::move(d.Frame),
                     .Screen = std::move(d.Screen),
                     .Title = std::move(d.Title),
                     .Text = std::move(d.Text),
                     .Role = std::move(d.Role),
                     .Shipped = d.Shipped,
                     .From = std::move(d.From),
                     .To = std::move(d.To),
                     .Label = std::move(d.Label),
                     .Members = std::move(d.Members)});
  }
  return items;
}

// The board's own row is read first because an empty item list can't tell an empty board from one
// that does not exist. The first gives empty Items, the second ErrNotFound.
base::Result<BoardContents> getBoard(const QueryFn& query, std::string_view board_id) {
  auto rows = query(boardSelect() + " WHERE b.id = ?", {board_id});
  if (!rows) return base::Fail(base::Errorf("get board: %w", rows.error()));
  if (rows->Values.empty()) {
    return base::Fail(base::Errorf("%w: board %s", ErrNotFound, board_id));
  }
  BoardContents out;
  out.Info = scanBoard(rows->Values[0]);
  out.Items = TRY(boardItems(query, board_id));
  return out;
}

// The counterpart of the reading in boardItems. EditBoardItem and RemoveBoardItems rewrite the
// whole document through it, so a new field must be added to itemDoc, its key list, here and in
// boardItems, or the next rewrite would drop it.
base::Result<std::string> encodeDoc(const BoardItem& it) {
  return marshalString(itemDoc{.X = it.X,
                               .Y = it.Y,
                               .W = it.W,
                               .H = it.H,
                               .Frame = it.Frame,
                               .Screen = it.Screen,
                               .Title = it.Title,
                               .Text = it.Text,
                               .Role = it.Role,
                               .Shipped = it.Shipped,
                               .From = it.From,
                               .To = it.To,
                               .Label = it.Label,
                               .Members = it.Members});
}

// Both limits are included: 1000000 and -1000000 pass, 1000000.5 does not. NaN and the infinities
// are refused, which also keeps values out that JSON has no number for.
bool placeable(double v) { return std::isfinite(v) && std::fabs(v) <= kFarthest; }

// Kind and name must both match, so an agent does not own the item of an actor of another kind
// with the same name.
bool ownedBy(const BoardItem& it, const Actor& actor) {
  return it.Author.Kind == actor.Kind && it.Author.Name == actor.Name;
}

bool isPerson(const Actor& actor) { return actor.Kind == kActorPerson; }

// Item id to kind, of the items a new or changed item may refer to.
using KindMap = std::unordered_map<std::string, BoardItemKind>;

// An end may be any item but another arrow, a section included. RemoveBoardItems relies on this:
// with no arrows on arrows, one pass finds every arrow that hangs on a removed item.
base::Status checkArrow(const KindMap& kinds, const BoardItem& it) {
  for (const std::string* end : {&it.From, &it.To}) {
    auto k = kinds.find(*end);
    if (k == kinds.end() || k->second == kItemArrow) {
      return base::Fail(
          base::Errorf("%w: an arrow's end %q is not an item of the board", ErrBadBoard, *end));
    }
  }
  // Both ends are known to exist by now, so this refuses only an arrow from an item to itself.
  if (it.From == it.To) return base::Fail(base::Errorf("%w: an arrow joins two items", ErrBadBoard));
  return checkText(ErrBadBoard, "arrow label", it.Label, 120, false);
}

// Sections do not nest and do not hold arrows; a draft is accepted as a member like a screen or a
// note. Because of this, dropping a section or an arrow never changes the members of another
// section.
base::Status checkSection(const KindMap& kinds, const BoardItem& it) {
  TRY_STATUS(checkText(ErrBadBoard, "section title", it.Title, 200, false));
  for (const std::string& m : it.Members) {
    auto k = kinds.find(m);
    if (k == kinds.end() || k->second == kItemArrow || k->second == kItemSection) {
      return base::Fail(base::Errorf(
          "%w: a section's member %s is not a screen or note of the board", ErrBadBoard, m));
    }
  }
  // Both sides must be above zero: 240 by 0 is refused for a section with no members. With
  // members, a size of zero is accepted.
  if (it.Members.empty() && !(it.W > 0 && it.H > 0)) {
    return base::Fail(base::Errorf("%w: a section with no members needs a size", ErrBadBoard));
  }
  return base::Ok();
}

// Checks the item as it will be stored, against the kinds of the items it may refer to.
// AddBoardItems leaves the item itself out of the map, while EditBoardItem has it in; an arrow or
// section naming itself is refused either way, by absence or by its kind.
base::Status checkItem(const KindMap& kinds, const BoardItem& it) {
  // Applies to all kinds, arrows included, before the rules of the single kind are looked at.
  for (double v : {it.X, it.Y, it.W, it.H}) {
    if (!placeable(v)) {
      return base::Fail(base::Errorf("%w: a position or size is out of range", ErrBadBoard));
    }
  }
  if (it.W < 0 || it.H < 0) return base::Fail(base::Errorf("%w: a size is negative", ErrBadBoard));

  if (it.Kind == kItemNote) return checkText(ErrBadBoard, "note", it.Text, 4000, true);
  if (it.Kind == kItemArrow) return checkArrow(kinds, it);
  if (it.Kind == kItemDraft) {
    TRY_STATUS(checkText(ErrBadBoard, "draft title", it.Title, 200, true));
    TRY_STATUS(checkText(ErrBadBoard, "draft note", it.Text, 4000, false));
    return checkText(ErrBadBoard, "draft role", it.Role, 120, false);
  }
  if (it.Kind == kItemScreen) {
    // Only tests that a frame is named. Whether it exists is looked up in AddBoardItems, and
    // EditBoardItem has no way to change it.
    if (it.Frame.empty()) {
      return base::Fail(base::Errorf("%w: a screen item needs a frame", ErrBadBoard));
    }
    return checkText(ErrBadBoard, "screen name", it.Title, 200, false);
  }
  if (it.Kind == kItemSection) return checkSection(kinds, it);
  // Reached by any kind not handled above, so a new kind is refused until it gets a branch here.
  return base::Fail(base::Errorf("%w: item kind %q", ErrBadBoard, it.Kind));
}

// Accepts "bi_" and exactly 20 lower-case hex digits, 23 characters in all; upper-case digits are
// refused. AddBoardItems applies it to ids given by the caller, not to those it makes itself.
bool validItemID(std::string_view id) {
  constexpr std::string_view kPrefix = "bi_";
  if (id.size() != kPrefix.size() + 20 || !id.starts_with(kPrefix)) return false;
  for (char c : id.substr(kPrefix.size())) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

// Carries the whole board along with the items asked for, so callers can check references without
// a second read.
struct Owned {
  std::vector<BoardItem> found;  // in the order of the ids asked for
  BoardContents board;
};

// The named items of the board, each one the actor may change: a person any,
// anybody else only their own.
base::Result<Owned> ownedItems(Tx& tx, std::string_view board_id,
                               const std::vector<std::string>& ids, const Actor& actor,
                               std::string_view verb) {
  TRY_STATUS(checkActor(ErrBadBoard, actor));
  Owned out;
  out.board = TRY(getBoard(inTx(tx), board_id));
  // Keys and pointers lead into out.board.Items, which must not change while this map is in use.
  // The items put in found are copies and do not depend on it.
  std::unordered_map<std::string_view, const BoardItem*> by_id;
  for (const BoardItem& it : out.board.Items) by_id.emplace(it.ID, &it);
  // An id given twice is found twice, so found always has one entry per id at the same index.
  // MoveBoardItems depends on that.
  for (const std::string& id : ids) {
    auto f = by_id.find(id);
    // Only this board's items were read, so the id of an item on another board ends here too.
    if (f == by_id.end()) {
      return base::Fail(base::Errorf("%w: item %s on board %s", ErrNotFound, id, board_id));
    }
    // One item of another author refuses the whole call, before the caller has prepared a single
    // statement.
    if (!isPerson(actor) && !ownedBy(*f->second, actor)) {
      return base::Fail(
          base::Errorf("%w: %s %s another author's item", ErrPersonOnly, actor.Kind, verb));
    }
    out.found.push_back(*f->second);
  }
  return out;
}

// The ids among the given items' that name removed items.
base::Result<std::unordered_set<std::string>> removedIDs(Tx& tx,
                                                         const std::vector<BoardItem>& items) {
  std::vector<std::string> given;
  for (const BoardItem& it : items) {
    // Items without an id get a new one later and have nothing to look up.
    if (!it.ID.empty()) given.push_back(it.ID);
  }
  std::unordered_set<std::string> out;
  if (given.empty()) return out;
  // The ids travel as one JSON array in a single parameter, which json_each unfolds, so the SQL
  // text stays the same for any number of them.
  std::string ids = TRY(marshalNonNull(given));
  Rows rows = TRY(
      tx.Query("SELECT id FROM boards_gone WHERE id IN (SELECT value FROM json_each(?))", {ids}));
  for (const auto& r : rows.Values) out.insert(str(r[0]));
  return out;
}

// Meant to run in the same transaction as the item statements and with the same time, so that the
// board and its changed items agree.
Statement touchBoard(std::string_view board_id, const std::string& now) {
  return {"UPDATE boards SET updated_at = ? WHERE id = ?", {now, board_id}};
}

// Returns the trimmed name, and that result is what callers must store, not the argument they
// passed.
base::Result<std::string> checkBoardName(std::string_view name) {
  return checkTrimmedText(ErrBadBoard, "board name", name, 120, true);
}

}  // namespace

base::Result<Board> AddBoard(const base::Context& ctx, Store& store, std::string_view name,
                             const Actor& actor) {
  std::string trimmed = TRY(checkBoardName(name));
  TRY_STATUS(checkActor(ErrBadBoard, actor));
  std::string now = model::Now();
  Board b{.ID = NewBoardID(), .Name = trimmed, .Author = actor, .CreatedAt = now,
          .UpdatedAt = now, .Items = 0};
  auto written = dbOf(store).write(
      ctx, {{"INSERT INTO boards(id, name, author_kind, author, created_at, updated_at) "
             "VALUES (?, ?, ?, ?, ?, ?)",
             {b.ID, b.Name, actor.Kind, actorName(actor.Name), b.CreatedAt, b.UpdatedAt}}});
  if (!written) return base::Fail(base::Errorf("add board: %w", written.error()));
  return b;
}

base::Status RenameBoard(const base::Context& ctx, Store& store, std::string_view board_id,
                         std::string_view name, const Actor& actor) {
  // Comes before anything is read, so a caller who is not a person gets this refusal even when the
  // board does not exist.
  TRY_STATUS(requirePerson(actor, "renaming a board"));
  std::string trimmed = TRY(checkBoardName(name));
  return errIfMissing(dbOf(store).write(ctx, {{"UPDATE boards SET name = ?, updated_at = ? WHERE id = ?",
                                         {trimmed, model::Now(), board_id}}}),
                      "board", board_id);
}

base::Status DeleteBoard(const base::Context& ctx, Store& store, std::string_view board_id,
                         const Actor& actor) {
  // The order of the statements below matters: the gone row is filled by a select from boards, so
  // it has to be written before the board's row is deleted.
  TRY_STATUS(requirePerson(actor, "deleting a board"));
  // The board's gone row covers its items; the select writes none for a board that is not there.
  auto written = dbOf(store).write(
      ctx, {{"INSERT INTO boards_gone(id, actor_kind, actor, at) "
             "SELECT id, ?, ?, ? FROM boards WHERE id = ?",
             {actor.Kind, actorName(actor.Name), model::Now(), board_id}},
            {"DELETE FROM board_items WHERE board_id = ?", {board_id}},
            {"DELETE FROM boards WHERE id = ?", {board_id}}});
  if (!written) return base::Fail(base::Errorf("delete board: %w", written.error()));
  return errIfMissing(written, "board", board_id);
}

base::Result<std::vector<Board>> ListBoards(const base::Context& ctx, Store& store) {
  auto rows = dbOf(store).query(ctx, boardSelect() + " ORDER BY b.no");
  if (!rows) return base::Fail(base::Errorf("list boards: %w", rows.error()));
  std::vector<Board> out;
  out.reserve(rows->Values.size());
  for (const auto& r : rows->Values) out.push_back(scanBoard(r));
  return out;
}

base::Result<BoardContents> GetBoard(const base::Context& ctx, Store& store,
                                     std::string_view board_id) {
  return getBoard(onReader(ctx, store), board_id);
}

base::Result<std::vector<BoardItem>> AddBoardItems(const base::Context& ctx, Store& store,
                                                   std::string_view board_id,
                                                   const std::vector<BoardItem>& items,
                                                   const Actor& actor) {
  TRY_STATUS(checkActor(ErrBadBoard, actor));
  // Stays empty until the checks and the writes have gone through; the transaction's function
  // works on its own list until then.
  std::vector<BoardItem> stored;
  TRY_STATUS(dbOf(store).writeTx(ctx, [&](Tx& tx) -> base::Status {
    BoardContents board = TRY(getBoard(inTx(tx), board_id));
    // Counts the whole call at once and includes arrows, unlike the Items number of a Board. A
    // board with three items and a call with two more is tested as five.
    if (board.Items.size() + items.size() > static_cast<size_t>(kBoardItemLimit)) {
      return base::Fail(
          base::Errorf("%w: a board holds at most %d items", ErrBadBoard, kBoardItemLimit));
    }
    KindMap kinds;
    for (const BoardItem& it : board.Items) kinds.emplace(it.ID, it.Kind);
    // A removed item's id stays recorded as removed: used again, its next
    // removal would have no room for its gone row.
    const std::unordered_set<std::string> removed = TRY(removedIDs(tx, items));

    std::string now = model::Now();
    std::vector<BoardItem> out;
    std::vector<std::string> frames;
    std::vector<Statement> stmts;
    // Taken by copy because id, board, author and times are overwritten below. Whatever the caller
    // put into the last three has no effect.
    for (BoardItem it : items) {
      if (it.ID.empty()) {
        it.ID = NewBoardItemID();
      } else if (!validItemID(it.ID)) {
        return base::Fail(base::Errorf("%w: item id %q", ErrBadBoard, it.ID));
      }
      // kinds holds the board's items and the ones already accepted in this call, so one lookup
      // also catches an id that appears twice in the list.
      if (kinds.contains(it.ID) || removed.contains(it.ID)) {
        return base::Fail(base::Errorf("%w: item id %s is used twice", ErrBadBoard, it.ID));
      }
      // Later items of the call may name this one; none can name a later one.
      TRY_STATUS(checkItem(kinds, it));
      // Must follow the check, or an item could refer to itself. In a call with note A, note B and
      // an arrow from A to B, the arrow passes because both notes were entered before it; placed
      // between them it would be refused.
      kinds.emplace(it.ID, it.Kind);

      it.BoardID = std::string(board_id);
      it.Author = actor;
      it.CreatedAt = it.UpdatedAt = now;
      std::string doc = TRY(encodeDoc(it));
      stmts.push_back({"INSERT INTO board_items(id, board_id, kind, author_kind, author, "
                       "created_at, updated_at, doc) VALUES (?, ?, ?, ?, ?, ?, ?, ?)",
                       {it.ID, it.BoardID, it.Kind, actor.Kind, actorName(actor.Name), now, now,
                        std::move(doc)}});
      // Gathered here so that all frames are looked up with one query after the loop.
      if (it.Kind == kItemScreen) frames.push_back(it.Frame);
      out.push_back(std::move(it));
    }
    stmts.push_back(touchBoard(board_id, now));

    if (!frames.empty()) {
      std::string frame_ids = TRY(marshalNonNull(frames));
      // The inner select finds named frames that are not stored, so the result is true only when
      // there are none. With f1 stored and f2 not, naming both yields a row for f2 and the call
      // fails.
      bool frames_there = TRY(holds(tx,
                                    "SELECT NOT EXISTS (SELECT 1 FROM json_each(?) j "
                                    "WHERE j.value NOT IN (SELECT id FROM frames))",
                                    {frame_ids}));
      if (!frames_there) return base::Fail(base::Errorf("%w: frame not found", ErrNotFound));
    }
    // The first write of the call. Every refusal above returns before a row has been touched.
    if (auto r = execAll(tx, stmts); !r) {
      return base::Fail(base::Errorf("add board items: %w", r.error()));
    }
    stored = std::move(out);
    return base::Ok();
  }));
  return stored;
}

base::Status MoveBoardItems(const base::Context& ctx, Store& store, std::string_view board_id,
                            const std::vector<BoardMove>& moves, const Actor& actor) {
  // Returns before the actor or the board is looked at, and the board's update time stays as it
  // was.
  if (moves.empty()) return base::Ok();
  std::vector<std::string> ids;
  ids.reserve(moves.size());
  // Keeps the order of the moves, so that owned.found[i] below is the item of moves[i].
  for (const BoardMove& m : moves) ids.push_back(m.ID);

  return dbOf(store).writeTx(ctx, [&](Tx& tx) -> base::Status {
    Owned owned = TRY(ownedItems(tx, board_id, ids, actor, "moving"));
    std::string now = model::Now();
    std::vector<Statement> stmts;
    for (size_t i = 0; i < moves.size(); ++i) {
      const BoardMove& m = moves[i];
      // Arrows can't be moved. A section can, but only its own corner changes: its members stay
      // where they are unless they are named too.
      if (owned.found[i].Kind == kItemArrow || !placeable(m.X) || !placeable(m.Y)) {
        return base::Fail(base::Errorf("%w: item %s can't be placed at (%v, %v)", ErrBadBoard,
                                       m.ID, m.X, m.Y));
      }
      // The corner is set in place; the numbers go in as the standard JSON writes them.
      std::string x = TRY(base::ToJson(m.X)), y = TRY(base::ToJson(m.Y));
      // json(?) makes SQLite take the text as a JSON number; bound plainly, json_set would store
      // it as a string in quotes. The other keys of the document stay untouched. If an id is named
      // twice, the later move wins.
      stmts.push_back({"UPDATE board_items SET doc = json_set(doc, '$.x', json(?), '$.y', json(?)), "
                       "updated_at = ? WHERE id = ? AND board_id = ?",
                       {std::move(x), std::move(y), now, m.ID, board_id}});
    }
    stmts.push_back(touchBoard(board_id, now));
    if (auto r = execAll(tx, stmts); !r) {
      return base::Fail(base::Errorf("move board items: %w", r.error()));
    }
    return base::Ok();
  });
}

base::Status EditBoardItem(const base::Context& ctx, Store& store, std::string_view board_id,
                           const BoardEdit& edit, const Actor& actor) {
  return dbOf(store).writeTx(ctx, [&](Tx& tx) -> base::Status {
    Owned owned = TRY(ownedItems(tx, board_id, {edit.ID}, actor, "editing"));
    BoardItem it = owned.found[0];
    const bool note = it.Kind == kItemNote, draft = it.Kind == kItemDraft;
    // A field that is not set keeps the old value, and one that does not fit the item's kind is
    // ignored without an error: a Label sent for a note changes nothing.
    if (edit.Text && (note || draft)) it.Text = *edit.Text;
    if (edit.Title && (it.Kind == kItemSection || it.Kind == kItemScreen || draft)) {
      it.Title = *edit.Title;
    }
    if (draft) {
      if (edit.Role) it.Role = *edit.Role;
      if (edit.Screen) it.Screen = *edit.Screen;
      if (edit.Shipped) it.Shipped = *edit.Shipped;
    }
    if (edit.Label && it.Kind == kItemArrow) it.Label = *edit.Label;

    KindMap kinds;
    for (const BoardItem& other : owned.board.Items) kinds.emplace(other.ID, other.Kind);
    // Checks the merged item, not just the edited fields, so references it already had must still
    // hold. That works for sections because RemoveBoardItems strips removed members from them.
    TRY_STATUS(checkItem(kinds, it));
    std::string doc = TRY(encodeDoc(it));
    return errIfMissing(execAll(tx, {{"UPDATE board_items SET doc = ?, updated_at = ? "
                                      "WHERE id = ? AND board_id = ?",
                                      {std::move(doc), model::Now(), it.ID, board_id}}}),
                        "board item", it.ID);
  });
}

base::Result<std::vector<std::string>> RemoveBoardItems(const base::Context& ctx, Store& store,
                                                        std::string_view board_id,
                                                        const std::vector<std::string>& item_ids,
                                                        const Actor& actor) {
  std::vector<std::string> removed;
  TRY_STATUS(dbOf(store).writeTx(ctx, [&](Tx& tx) -> base::Status {
    // Called for its permission check and the board it reads. What goes is worked out below from
    // the ids, not from owned.found.
    Owned owned = TRY(ownedItems(tx, board_id, item_ids, actor, "removing"));
    const std::vector<BoardItem>& items = owned.board.Items;
    const bool person = isPerson(actor);
    // A set, so an id given twice still leads to a single gone row and a single delete.
    std::unordered_set<std::string> gone(item_ids.begin(), item_ids.end());

    // Arrows on a removed item go with it; anybody but a person only with their own.
    std::vector<std::string> attached;
    for (const BoardItem& it : items) {
      // Arrows named by the caller are skipped, as ownedItems has already checked them.
      if (it.Kind != kItemArrow || gone.contains(it.ID)) continue;
      if (!gone.contains(it.From) && !gone.contains(it.To)) continue;
      // Refuses the whole call: keeping the other author's arrow would leave it with an end that
      // no longer exists.
      if (!person && !ownedBy(it, actor)) {
        return base::Fail(base::Errorf("%w: %s removing an item another author's arrow is on",
                                       ErrPersonOnly, actor.Kind));
      }
      attached.push_back(it.ID);
    }
    gone.insert(attached.begin(), attached.end());

    std::string now = model::Now();
    std::vector<std::string> out;
    std::vector<Statement> stmts;
    // Records the id as removed along with the delete. AddBoardItems looks those records up to
    // refuse the id if it is given again.
    auto drop = [&](const BoardItem& it) {
      out.push_back(it.ID);
      stmts.push_back({"INSERT INTO boards_gone(id, actor_kind, actor, at) VALUES (?, ?, ?, ?)",
                       {it.ID, actor.Kind, actorName(actor.Name), now}});
      stmts.push_back({"DELETE FROM board_items WHERE id = ? AND board_id = ?", {it.ID, board_id}});
    };
    // Leaves the section's own updated_at alone; only the board's time shows the change.
    auto rewrite = [&](const BoardItem& it) -> base::Status {
      std::string doc = TRY(encodeDoc(it));
      stmts.push_back({"UPDATE board_items SET doc = ? WHERE id = ? AND board_id = ?",
                       {std::move(doc), it.ID, board_id}});
      return base::Ok();
    };
    // Walks the board's list, so these ids are returned in board order and not in the order they
    // were asked for.
    for (const BoardItem& it : items) {
      if (gone.contains(it.ID)) drop(it);
    }

    // Sections lose their removed members; one left empty goes with its
    // arrows when the actor may remove them all, else it keeps a size.
    for (const BoardItem& it : items) {
      if (it.Kind != kItemSection || gone.contains(it.ID)) continue;
      // Changes a copy, since the comparison below needs the original member list.
      BoardItem sec = it;
      std::erase_if(sec.Members, [&](const std::string& m) { return gone.contains(m); });
      // Equal sizes mean that the section lost nothing. This also spares a section that was
      // already empty, which is not removed by someone else's cleanup. With members A and B,
      // removing A rewrites the section with B alone; removing both goes on below.
      if (sec.Members.size() == it.Members.size()) continue;
      if (!sec.Members.empty()) {
        TRY_STATUS(rewrite(sec));
        continue;
      }
      std::vector<const BoardItem*> arrows;
      // Turns false if the section or any arrow still on it has another author. Unlike a named
      // item, that does not refuse the call; the section is kept instead.
      bool all_own = ownedBy(sec, actor);
      for (const BoardItem& a : items) {
        // Skips arrows already dropped. If an arrow joins two sections that both become empty and
        // are removed, the first takes it along, and the second must not write another gone row
        // for it.
        if (a.Kind != kItemArrow || gone.contains(a.ID)) continue;
        if (a.From != sec.ID && a.To != sec.ID) continue;
        arrows.push_back(&a);
        all_own = all_own && ownedBy(a, actor);
      }
      if (person || all_own) {
        // Marked as gone so that later rounds pass over it. Neither a section nor an arrow can be
        // a member of a section, so no section handled earlier has to be looked at again.
        gone.insert(sec.ID);
        drop(sec);
        for (const BoardItem* a : arrows) {
          gone.insert(a->ID);
          drop(*a);
        }
        continue;
      }
      // Each side is filled in on its own: 300 by 0 becomes 300 by 160, and a size that was
      // already set is kept.
      if (sec.W == 0) sec.W = kEmptySectionW;
      if (sec.H == 0) sec.H = kEmptySectionH;
      TRY_STATUS(rewrite(sec));
    }

    stmts.push_back(touchBoard(board_id, now));
    if (auto r = execAll(tx, stmts); !r) {
      return base::Fail(base::Errorf("remove board items: %w", r.error()));
    }
    // Holds more than was asked for when arrows or emptied sections went along, so the caller
    // learns of every item that is gone.
    removed = std::move(out);
    return base::Ok();
  }));
  return removed;
}

}  // namespace tandrel::store
