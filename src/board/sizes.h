// How large board items are drawn and where new ones go: a note's display
// lines and size, a screen's box, default sizes, free spots, the box round a
// group, and overlap. Pure functions, safe from any thread; y grows downward.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "model/geometry.h"
#include "store/collab/boards.h"

namespace tandrel::board {

struct Size {
  double W = 0;
  double H = 0;
  bool operator==(const Size&) const = default;
};

// A place on the board: the same two numbers as a place in a frame.
using Point = model::Point;

struct Box {
  double X = 0;
  double Y = 0;
  double W = 0;
  double H = 0;
  bool operator==(const Box&) const = default;
};

// A note's display lines: the first paragraph's (Title), the others' (Body),
// and whether the whole text is shown (false when cut at 26 lines).
struct NoteText {
  std::vector<std::string> Title;
  std::vector<std::string> Body;
  bool Whole = true;
  bool operator==(const NoteText&) const = default;
};

NoteText NoteLines(std::string_view text);
Size NoteSize(std::string_view text);
// A capture of a device of that size, fitted into 360 by 480.
Size ScreenSize(std::int64_t device_width, std::int64_t device_height);
// The top-left corner for a new item of that width; the height is not used.
Point Free(std::span<const store::BoardItem> items, double width, double height);
// The box round the screens, notes and drafts among the items; none without any.
std::optional<Box> Around(std::span<const store::BoardItem> items, bool titled);
// The first screen, note or draft (other than the item itself) that the item
// would overlap; boxes that only touch do not.
std::optional<store::BoardItem> LiesOn(std::span<const store::BoardItem> items,
                                       const store::BoardItem& item);

// Inside the package.

// Whether the item takes part in placing and arranging: a screen, note or draft.
bool placed(const store::BoardItem& item);
// The text's width at the font size, from the fixed advance table.
double textWidth(std::string_view text, double font_size);
// One paragraph broken into lines at most 220 wide.
std::vector<std::string> wrap(std::string_view paragraph, double font_size);
// The item's drawn size: a note's from its text, else its own or its kind's default.
Size size(const store::BoardItem& item);

}  // namespace tandrel::board
