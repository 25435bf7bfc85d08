// The person's own columns on the Tasks board, their left-to-right order and
// which card (a comment id) sits in which of them. Only a person changes them.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/json.h"
#include "base/result.h"
#include "store/actors.h"

namespace tandrel::store {

class Store;

// One own column as the store returns it.
struct Column {
  int64_t Number = 0;  // the row's no
  std::string ID;      // "col_" and 20 lower-case hex digits
  std::string Name;    // 1 to 40 characters, trimmed
  int64_t Position = 0;
  std::string CreatedAt;
  std::string UpdatedAt;  // changed by a rename and by a move
  bool operator==(const Column&) const = default;
};
TANDREL_JSON_DECLARE(Column);

inline constexpr int kColumnNameLimit = 40;

// The answer carries the id, the trimmed name and the two times; Number and
// Position stay zero until the column is listed.
base::Result<Column> AddColumn(const base::Context& ctx, Store& store, std::string_view name,
                               const Actor& actor);
base::Status RenameColumn(const base::Context& ctx, Store& store, std::string_view column_id,
                          std::string_view name, const Actor& actor);
// Takes the column's card placements with it; the comments stay.
base::Status DeleteColumn(const base::Context& ctx, Store& store, std::string_view column_id,
                          const Actor& actor);
// Swaps the column with its neighbour: the one before it for a negative
// direction, else the one after it. At either end nothing changes.
base::Status MoveColumn(const base::Context& ctx, Store& store, std::string_view column_id,
                        int64_t direction, const Actor& actor);
// Places the cards in the column, each leaving any other own column; an empty
// column id takes them out of every own column.
base::Status SetCardColumn(const base::Context& ctx, Store& store,
                           const std::vector<std::string>& card_ids, std::string_view column_id,
                           const Actor& actor);

// By position, then by number.
base::Result<std::vector<Column>> ListColumns(const base::Context& ctx, Store& store);
// Card id to column id.
base::Result<std::map<std::string, std::string>> CardColumns(const base::Context& ctx,
                                                             Store& store);

// The name trimmed, or the text check's refusal over ErrBadColumn.
base::Result<std::string> checkColumnName(std::string_view name);

}  // namespace tandrel::store
