// The person's own task columns: adding, renaming, deleting and moving them,
// and placing cards in them. Only a person changes them; no trigger checks
// that, so the check here is the only one.
#include "store/collab/task_columns.h"

#include <algorithm>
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

// Keeps the columns in task_columns and the card placements in task_column_cards. Each change
// first checks its input and the actor, then hands its SQL to the store in a single write, so a
// refusal at that stage leaves the tables untouched. ListColumns gives the left-to-right order,
// and MoveColumn picks its neighbour from that same order. Positions are compared, not counted:
// deleting a column leaves a gap that is not closed.
TANDREL_JSON_DEFINE(Column, (Number, "Number"), (ID, "ID"), (Name, "Name"),
                    (Position, "Position"), (CreatedAt, "CreatedAt"), (UpdatedAt, "UpdatedAt"))

namespace {

constexpr std::string_view kChangingAColumn = "changing a column";

}  // namespace

base::Result<std::string> checkColumnName(std::string_view name) {
  // The limit counts characters, not bytes: 40 two-byte characters, 80 bytes, pass. AddColumn and
  // RenameColumn store the text returned here, not the one they were given.
  return checkTrimmedText(ErrBadColumn, "column name", name, kColumnNameLimit, true);
}

base::Result<Column> AddColumn(const base::Context& ctx, Store& store, std::string_view name,
                               const Actor& actor) {
  // The name is checked before the actor, so an agent sending a blank name is told of the name,
  // not of the person-only rule.
  std::string trimmed = TRY(checkColumnName(name));
  TRY_STATUS(requirePerson(actor, kChangingAColumn));

  Column col;
  col.ID = NewColumnID();
  col.Name = trimmed;
  // One reading of the clock for both times, so a new column has CreatedAt equal to UpdatedAt.
  col.CreatedAt = col.UpdatedAt = model::Now();
  // The position is worked out inside the INSERT, so no other write can come between reading the
  // maximum and using it. An aggregate without GROUP BY gives one row even over an empty table:
  // there max is NULL, coalesce makes it 0 and the column gets 1. With positions 1 and 3 left, the
  // new one gets 4.
  auto written = dbOf(store).write(
      ctx, {{"INSERT INTO task_columns(id, name, position, created_at, updated_at) "
             "SELECT ?, ?, coalesce(max(position), 0) + 1, ?, ? FROM task_columns",
             {col.ID, col.Name, col.CreatedAt, col.UpdatedAt}}});
  if (!written) return base::Fail(base::Errorf("add column: %w", written.error()));
  return col;
}

base::Status RenameColumn(const base::Context& ctx, Store& store, std::string_view column_id,
                          std::string_view name, const Actor& actor) {
  std::string trimmed = TRY(checkColumnName(name));
  TRY_STATUS(requirePerson(actor, kChangingAColumn));
  return errIfMissing(
      dbOf(store).write(ctx, {{"UPDATE task_columns SET name = ?, updated_at = ? WHERE id = ?",
                         {trimmed, model::Now(), column_id}}}),
      "column", column_id);
}

base::Status DeleteColumn(const base::Context& ctx, Store& store, std::string_view column_id,
                          const Actor& actor) {
  TRY_STATUS(requirePerson(actor, kChangingAColumn));
  // The placements go first because they refer to the column by a foreign key. A column holding no
  // cards is still found: the first statement then changes no row, which is not taken for a
  // missing column.
  return errIfMissing(
      dbOf(store).write(ctx, {{"DELETE FROM task_column_cards WHERE column_id = ?", {column_id}},
                        {"DELETE FROM task_columns WHERE id = ?", {column_id}}}),
      "column", column_id);
}

base::Status MoveColumn(const base::Context& ctx, Store& store, std::string_view column_id,
                        int64_t direction, const Actor& actor) {
  TRY_STATUS(requirePerson(actor, kChangingAColumn));

  // The list is read outside the write: the two positions swapped are those read here.
  std::vector<Column> cols = TRY(ListColumns(ctx, store));
  auto it = std::find_if(cols.begin(), cols.end(),
                         [&](const Column& c) { return c.ID == column_id; });
  if (it == cols.end()) return base::Fail(base::Errorf("%w: column %s", ErrNotFound, column_id));

  // Only the sign of direction counts, so -5 moves one place like -1. cols.end() stands for "no
  // neighbour" at both ends; the first column needs it chosen explicitly, since stepping back from
  // begin() is undefined.
  auto neighbour = direction < 0 ? (it == cols.begin() ? cols.end() : it - 1) : it + 1;
  if (neighbour == cols.end()) return base::Ok();

  std::string now = model::Now();
  constexpr std::string_view kSet = "UPDATE task_columns SET position = ?, updated_at = ? WHERE id = ?";
  // The two values are exchanged, not recomputed, so gaps stay: with positions 1, 3, 4, moving the
  // last column left gives it 3 and its neighbour 4. Between the two statements both rows hold the
  // same position, which a unique index on position would refuse.
  auto written = dbOf(store).write(ctx, {{std::string(kSet), {neighbour->Position, now, it->ID}},
                                   {std::string(kSet), {it->Position, now, neighbour->ID}}});
  if (!written) return base::Fail(base::Errorf("move column: %w", written.error()));
  return base::Ok();
}

base::Status SetCardColumn(const base::Context& ctx, Store& store,
                           const std::vector<std::string>& card_ids, std::string_view column_id,
                           const Actor& actor) {
  TRY_STATUS(requirePerson(actor, kChangingAColumn));

  std::vector<std::string> cards;
  // The views point into card_ids, which outlives them. Views into cards would dangle when that
  // vector grows.
  std::unordered_set<std::string_view> seen;
  for (const std::string& id : card_ids) {
    if (seen.insert(id).second) cards.push_back(id);
  }
  if (cards.empty()) return base::Ok();
  // Checked over the whole list before anything is written, so one blank id refuses the call for
  // all its cards. The ids themselves are sent as given, untrimmed.
  for (const std::string& id : cards) {
    if (text::TrimSpace(id).empty()) {
      return base::Fail(base::Errorf("%w: a card with no id", ErrBadColumn));
    }
  }

  // The cards go to the database as one JSON array, placed in the given order.
  std::string ids = TRY(marshalString(cards));
  // The old placements go before the new ones are made, which is what keeps a card in one column
  // at most. With an empty column id this DELETE is the whole job.
  std::vector<Statement> stmts = {
      {"DELETE FROM task_column_cards WHERE card_id IN (SELECT value FROM json_each(?))", {ids}}};
  if (!column_id.empty()) {
    // The key json_each gives for an array element is its index, so ordering by it inserts the
    // rows in the order of the list.
    stmts.push_back({"INSERT INTO task_column_cards(column_id, card_id) "
                     "SELECT ?, value FROM json_each(?) ORDER BY key",
                     {column_id, ids}});
  }
  auto written = dbOf(store).write(ctx, std::move(stmts));
  if (written) return base::Ok();
  // A foreign key failure is reported as the column not being there. The DELETE sent along with
  // the INSERT is undone too, so the cards stay where they were.
  if (IsSqliteCode(written.error(), kSqliteConstraintForeignKey)) {
    return base::Fail(base::Errorf("%w: column %s", ErrNotFound, column_id));
  }
  return base::Fail(base::Errorf("set card column: %w", written.error()));
}

base::Result<std::vector<Column>> ListColumns(const base::Context& ctx, Store& store) {
  enum class column { kNumber, kId, kName, kPosition, kCreatedAt, kUpdatedAt };
  // The SELECT list and the reads below both go by this enum, not by bare indexes. A new field
  // needs an enumerator, an entry here and a read in the loop.
  static const RowShape<column> shape{
      {column::kNumber, "no"},
      {column::kId, "id"},
      {column::kName, "name"},
      {column::kPosition, "position"},
      {column::kCreatedAt, "created_at"},
      {column::kUpdatedAt, "updated_at"},
  };
  auto rows =
      dbOf(store).query(ctx, "SELECT " + shape.Select() + " FROM task_columns ORDER BY position, no");
  if (!rows) return base::Fail(base::Errorf("list columns: %w", rows.error()));
  std::vector<Column> cols;
  cols.reserve(rows->Values.size());
  for (const auto& values : rows->Values) {
    const Row<column> r(values);
    cols.push_back({.Number = r.Int(column::kNumber),
                    .ID = r.Text(column::kId),
                    .Name = r.Text(column::kName),
                    .Position = r.Int(column::kPosition),
                    .CreatedAt = r.Text(column::kCreatedAt),
                    .UpdatedAt = r.Text(column::kUpdatedAt)});
  }
  return cols;
}

base::Result<std::map<std::string, std::string>> CardColumns(const base::Context& ctx,
                                                             Store& store) {
  auto rows = dbOf(store).query(ctx, "SELECT card_id, column_id FROM task_column_cards");
  if (!rows) return base::Fail(base::Errorf("card columns: %w", rows.error()));
  std::map<std::string, std::string> out;
  // A card with no placement has no entry here, rather than an empty column id.
  for (const auto& r : rows->Values) out[str(r[0])] = str(r[1]);
  return out;
}

}  // namespace tandrel::store
