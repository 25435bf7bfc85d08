// Tidying a board: new top-left corners for its screens, notes and drafts as
// a row, a grid, or a flow that reads the arrows as a flow chart. It only
// computes; the caller stores the moves with the store's MoveBoardItems.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "store/collab/boards.h"

namespace tandrel::board {

// "row", "grid" or "flow".
using Layout = std::string;
inline constexpr std::string_view kLayoutRow = "row";
inline constexpr std::string_view kLayoutGrid = "grid";
inline constexpr std::string_view kLayoutFlow = "flow";

// With no ids, every screen, note and draft of the board in board order; with
// ids, the named ones in the order named (arrows and sections passed over,
// repeats taken once). The moves come in layout order. Arrows and sections
// never move. Fails with "board: item %s is not on the board" or "board:
// layout must be row, grid or flow"; nothing chosen is no moves and no error.
base::Result<std::vector<store::BoardMove>> Arrange(std::span<const store::BoardItem> items,
                                                    std::span<const std::string> ids,
                                                    std::string_view layout);

}  // namespace tandrel::board
