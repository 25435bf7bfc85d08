// Boards: free-form pages on which people and coding agents lay out captured
// screens, notes, arrows, sections and drafts. Who may change what is checked
// here, and again by the board tables' triggers where a trigger can see it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/json.h"
#include "base/result.h"
#include "store/actors.h"

namespace tandrel::store {

class Store;

// "screen", "note", "arrow", "section" or "draft".
using BoardItemKind = std::string;
inline constexpr std::string_view kItemScreen = "screen";
inline constexpr std::string_view kItemNote = "note";
inline constexpr std::string_view kItemArrow = "arrow";
inline constexpr std::string_view kItemSection = "section";
inline constexpr std::string_view kItemDraft = "draft";

inline constexpr int kBoardItemLimit = 400;

struct Board {
  std::string ID;    // "b_" and 20 lower-case hex digits
  std::string Name;  // 1 to 120 characters, trimmed
  Actor Author;
  std::string CreatedAt;
  std::string UpdatedAt;  // the last rename, or item add, move or removal
  int64_t Items = 0;      // items that are not arrows
  bool operator==(const Board&) const = default;
};
TANDREL_JSON_DECLARE(Board);

struct BoardItem {
  std::string ID;  // "bi_" and 20 lower-case hex digits
  std::string BoardID;
  BoardItemKind Kind;
  Actor Author;
  std::string CreatedAt;
  std::string UpdatedAt;
  // The rest is the item document.
  double X = 0;
  double Y = 0;
  double W = 0;  // 0: the kind's default size
  double H = 0;
  std::string Frame;   // screen: the captured frame shown
  std::string Screen;  // screen: that frame's screen; draft: the screen it stands for
  std::string Title;   // screen, section, draft
  std::string Text;    // note; draft: a note on the planned screen
  std::string Role;    // draft
  bool Shipped = false;  // draft: marked as built
  std::string From;    // arrow: the ids of the two items joined, in its direction
  std::string To;
  std::string Label;                 // arrow
  std::vector<std::string> Members;  // section: the ids of the items grouped
  bool operator==(const BoardItem&) const = default;
};
TANDREL_JSON_DECLARE(BoardItem);

// The new top-left corner of one item.
struct BoardMove {
  std::string ID;
  double X = 0;
  double Y = 0;
  bool operator==(const BoardMove&) const = default;
};
TANDREL_JSON_DECLARE(BoardMove);

// The fields given change the item where they fit its kind; absent ones stay.
struct BoardEdit {
  std::string ID;
  std::optional<std::string> Text;
  std::optional<std::string> Title;
  std::optional<std::string> Role;
  std::optional<std::string> Screen;
  std::optional<bool> Shipped;
  std::optional<std::string> Label;
  bool operator==(const BoardEdit&) const = default;
};
TANDREL_JSON_DECLARE(BoardEdit);

// One board and its items in the order they were added.
struct BoardContents {
  Board Info;
  std::vector<BoardItem> Items;
};

base::Result<Board> AddBoard(const base::Context& ctx, Store& store, std::string_view name,
                             const Actor& actor);
base::Status RenameBoard(const base::Context& ctx, Store& store, std::string_view board_id,
                         std::string_view name, const Actor& actor);
// The board with all its items; only a person.
base::Status DeleteBoard(const base::Context& ctx, Store& store, std::string_view board_id,
                         const Actor& actor);
// In creation order.
base::Result<std::vector<Board>> ListBoards(const base::Context& ctx, Store& store);
base::Result<BoardContents> GetBoard(const base::Context& ctx, Store& store,
                                     std::string_view board_id);

// The board is read and every item checked inside the write's own
// transaction, so racing writers cannot pass the item limit, leave an arrow
// without its end, or move an item that is gone.

// The stored items, in the given order, with ids, board, author and times filled.
base::Result<std::vector<BoardItem>> AddBoardItems(const base::Context& ctx, Store& store,
                                                   std::string_view board_id,
                                                   const std::vector<BoardItem>& items,
                                                   const Actor& actor);
base::Status MoveBoardItems(const base::Context& ctx, Store& store, std::string_view board_id,
                            const std::vector<BoardMove>& moves, const Actor& actor);
base::Status EditBoardItem(const base::Context& ctx, Store& store, std::string_view board_id,
                           const BoardEdit& edit, const Actor& actor);
// The removed ids: the named items and the arrows on them in board order,
// then each section left empty and removed, followed by its arrows.
base::Result<std::vector<std::string>> RemoveBoardItems(const base::Context& ctx, Store& store,
                                                        std::string_view board_id,
                                                        const std::vector<std::string>& item_ids,
                                                        const Actor& actor);

}  // namespace tandrel::store
