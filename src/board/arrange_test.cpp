/*
 * Runs Arrange over small hand-built boards and compares the moves, written as one "id x y" line
 * each, with exact expected text, so both the positions and the order of the moves are checked.
 * The boards come from builder helpers whose default sizes the expected numbers rest on: 270 by
 * 480 for a screen, 270 by 40 for a note without text, 240 by 200 for a draft. A generated board
 * of 400 items is checked for unique moves and overlaps instead of positions, and a fixture board
 * is compared with one golden text per layout.
 */
#include "board/arrange.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "base/format.h"
#include "base/json_codec.h"
#include "base/testing/golden.h"
#include "board/sizes.h"

namespace tandrel::board {
namespace {

using store::BoardItem;
using store::BoardMove;

// The default size feeds most of the expected numbers: 270 + 56 gives the column step of 326, 480
// + 80 the row step of 560. A zero width or height would not stay zero, since size() replaces it
// with a fallback.
BoardItem screen(std::string id, double x = 0, double y = 0, double w = 270, double h = 480) {
  BoardItem it;
  it.ID = std::move(id);
  it.Kind = "screen";
  it.X = x, it.Y = y, it.W = w, it.H = h;
  return it;
}

// No width or height is given because size() measures a note by its text alone. Empty text still
// counts as one line, which makes the note 40 high.
BoardItem placedNote(std::string id, std::string text = "", double x = 0, double y = 0) {
  BoardItem it;
  it.ID = std::move(id);
  it.Kind = "note";
  it.Text = std::move(text);
  it.X = x, it.Y = y;
  return it;
}

// With no size given, the draft is measured by the 240 by 200 fallback in size().
BoardItem draft(std::string id) {
  BoardItem it;
  it.ID = std::move(id);
  it.Kind = "draft";
  return it;
}

BoardItem arrow(std::string from, std::string to, std::string label = "") {
  BoardItem it;
  // The id must be built before From and To are moved out of the parameters. Two arrows with the
  // same ends would share an id.
  it.ID = "a:" + from + ">" + to;
  it.Kind = "arrow";
  it.From = std::move(from);
  it.To = std::move(to);
  it.Label = std::move(label);
  return it;
}

// Members are item ids, and nothing here requires them to exist; one flow case names a member that
// is not on its board.
BoardItem section(std::string id, std::string title, std::vector<std::string> members) {
  BoardItem it;
  it.ID = std::move(id);
  it.Kind = "section";
  it.Title = std::move(title);
  it.Members = std::move(members);
  return it;
}

// The moves as "id x y" lines, in the order given.
std::string text(const std::vector<BoardMove>& moves) {
  std::string out;
  for (const BoardMove& m : moves) out += base::Sprintf("%s %v %v\n", m.ID, m.X, m.Y);
  return out;
}

// Leaving out ids arranges every screen, note and draft. For cases that should succeed: a failure
// is reported with its message, and the empty result returned then keeps the caller from
// dereferencing an error.
std::vector<BoardMove> arranged(const std::vector<BoardItem>& items, std::string_view layout,
                                const std::vector<std::string>& ids = {}) {
  auto moves = Arrange(items, ids, layout);
  EXPECT_TRUE(moves) << moves.error().Message();
  return moves ? *moves : std::vector<BoardMove>{};
}

// The items with the moves applied.
std::vector<BoardItem> applied(std::vector<BoardItem> items, const std::vector<BoardMove>& moves) {
  // The map points into moves, which outlives it. Items without a move, such as arrows and
  // sections, keep their place.
  std::map<std::string, const BoardMove*> by_id;
  for (const BoardMove& m : moves) by_id[m.ID] = &m;
  for (BoardItem& it : items) {
    if (auto m = by_id.find(it.ID); m != by_id.end()) it.X = m->second->X, it.Y = m->second->Y;
  }
  return items;
}

TEST(Arrange, ChoosesScreensNotesAndDraftsOnce) {
  const std::vector<BoardItem> board = {screen("a", 10, 20), arrow("a", "b"), placedNote("b", "", 5, 40),
                                        section("s", "", {"a"}), draft("d")};
  struct Case {
    std::string_view name;
    std::vector<BoardItem> items;
    std::vector<std::string> ids;
    std::string layout;
    std::string want;  // moves, or the error's text
  };
  // The origin is the least X and the least Y of the chosen items, taken separately. For "b" at
  // (5, 40) and "a" at (10, 20) it is (5, 20), and "a" follows at 5 + 270 + 56 = 331. The cases
  // with an unknown layout name and no placed item expect no error, because Arrange returns before
  // it looks at the name.
  const Case cases[] = {
      {"only arrows and sections, any layout name",
       {arrow("x", "y"), section("s", "T", {})},
       {},
       "spiral",
       ""},
      {"empty board", {}, {}, "flow", ""},
      {"all of them in board order", board, {}, "row", "a 0 0\nb 326 0\nd 652 0\n"},
      {"named ones in the order named, arrows, sections and repeats passed over",
       board,
       {"a:a>b", "b", "s", "a", "b"},
       "row",
       "b 5 20\na 331 20\n"},
      {"an id that is not on the board",
       board,
       {"a", "bi_gone"},
       "row",
       "board: item bi_gone is not on the board"},
      {"an unknown layout", board, {}, "column", "board: layout must be row, grid or flow"},
      {"named arrows alone: nothing, the layout unread", board, {"a:a>b"}, "column", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Calls Arrange directly, not through arranged(), because some cases expect an error and
    // compare its text.
    auto got = Arrange(c.items, c.ids, c.layout);
    EXPECT_EQ(got ? text(*got) : got.error().Message(), c.want);
  }
}

TEST(Arrange, RowAndGrid) {
  struct Case {
    std::string_view name;
    std::vector<BoardItem> items;
    std::string layout;
    std::string want;
  };
  // For five items the grid takes three columns, since 2 * 2 is less than 5 and 3 * 3 is not.
  // Column widths are 150, 200 and 50, so the columns start at 0, 206 and 462; the first row is 70
  // high, so the second starts at 150. The row cases keep board order: "b" stays second although
  // it began furthest right.
  const Case cases[] = {
      {"a row of three screens from the leftmost and topmost",
       {screen("a", 100, 50), screen("b", 900, 10), screen("c", 300, 700)},
       "row",
       "a 100 10\nb 426 10\nc 752 10\n"},
      {"a row measures notes by their text and drafts by default",
       {placedNote("n"), draft("d"), screen("s", 0, 0, 100, 100)},
       "row",
       "n 0 0\nd 326 0\ns 622 0\n"},
      {"five items make three columns and two rows",
       {screen("a", 0, 0, 100, 50), screen("b", 0, 0, 200, 60), screen("c", 0, 0, 50, 70),
        screen("d", 0, 0, 150, 300), screen("e", 0, 0, 10, 10)},
       "grid",
       "a 0 0\nb 206 0\nc 462 0\nd 0 150\ne 206 150\n"},
      {"one item is a grid of one", {screen("a", 7, 8)}, "grid", "a 7 8\n"},
      {"four items make two columns",
       {screen("a"), screen("b"), screen("c"), screen("d")},
       "grid",
       "a 0 0\nb 326 0\nc 0 560\nd 326 560\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(text(arranged(c.items, c.layout)), c.want);
  }
}

TEST(Arrange, FlowColumnsFollowTheLongestPath) {
  // Screens are 270 wide and 480 high: columns step by 326, rooms by 560.
  struct Case {
    std::string_view name;
    std::vector<BoardItem> items;
    std::string want;
  };
  // In the shortcut case the walk finishes "c" first, then "b", then "a"; read in reverse, "b" has
  // its depth of 1 before it passes 2 on to "c". In the cycle without entry every node is reached
  // by an arrow, so the walk starts at "c", the first in board order, and the arrow from "b" back
  // to "c" is ignored. In the last case no arrow joins two different items, so both screens are
  // strays and form a row.
  const Case cases[] = {
      {"a chain in three columns",
       {screen("a"), screen("b"), screen("c"), arrow("a", "b"), arrow("b", "c")},
       "a 0 0\nb 326 0\nc 652 0\n"},
      {"an arrow back from the last to the first changes nothing",
       {screen("a"), screen("b"), screen("c"), arrow("a", "b"), arrow("b", "c"), arrow("c", "a")},
       "a 0 0\nb 326 0\nc 652 0\n"},
      {"a cycle without entry starts at its first node",
       {screen("c"), screen("a"), screen("b"), arrow("a", "b"), arrow("b", "c"), arrow("c", "a")},
       "c 0 0\na 326 0\nb 652 0\n"},
      {"the entry of a cycle goes first even when listed later",
       {screen("b"), screen("c"), screen("in"), arrow("b", "c"), arrow("c", "b"), arrow("in", "b")},
       "in 0 0\nb 326 0\nc 652 0\n"},
      {"a shortcut does not pull its end forward",
       {screen("a"), screen("b"), screen("c"), arrow("a", "c"), arrow("a", "b"), arrow("b", "c")},
       "a 0 0\nb 326 0\nc 652 0\n"},
      {"two nodes of one depth stack 80 apart, in node order",
       {screen("a"), screen("y"), screen("x"), arrow("a", "x"), arrow("a", "y")},
       "a 0 0\ny 326 0\nx 326 560\n"},
      {"a column is as wide as its widest room",
       {screen("a", 0, 0, 100, 100), screen("b", 0, 0, 400, 100), screen("c", 0, 0, 10, 10),
        screen("z"), arrow("a", "b"), arrow("a", "c"), arrow("b", "z")},
       "a 0 0\nb 156 0\nc 156 180\nz 612 0\n"},
      {"self arrows and arrows to other blocks are not read",
       {screen("a"), screen("b"), arrow("a", "a"), arrow("a", "gone")},
       "a 0 0\nb 326 0\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The text is compared in move order, which for a flow runs column by column and not in board
    // order.
    EXPECT_EQ(text(arranged(c.items, "flow")), c.want);
  }
}

TEST(Arrange, FlowStacksRemarksAndWidensLabelledGaps) {
  // "Continue" is 4,237 thousandths wide: 46.607 at size 11, so its gap is 71.3035.
  const std::string long_label(80, 'W');
  struct Case {
    std::string_view name;
    std::vector<BoardItem> items;
    std::string want;
  };
  // A remark counts towards its screen's room. In the widening case the 100 by 100 screen with its
  // note becomes 270 by 164, so "b" below starts at 164 + 80 = 244 and the next column at 270 + 56
  // = 326. A labelled arrow widens a gap only when it ends in the very next column, so the label
  // from "a" to "c" across "b" changes nothing.
  const Case cases[] = {
      {"a note onto a screen goes 24 under it",
       {screen("a"), placedNote("n", "why here?"), screen("b"), arrow("n", "a"), arrow("a", "b")},
       "a 0 0\nn 0 504\nb 326 0\n"},
      {"a labelled remark goes 56 under it, after the earlier remark",
       {screen("a"), placedNote("n1"), placedNote("n2"), arrow("n1", "a"), arrow("n2", "a", "see")},
       "a 0 0\nn1 0 504\nn2 0 600\n"},
      {"a remark onto a draft", {draft("d"), placedNote("n"), arrow("n", "d")}, "d 0 0\nn 0 224\n"},
      {"a note with two arrows out is a node of its own",
       {screen("a"), screen("b"), placedNote("n"), arrow("n", "a"), arrow("n", "b")},
       "n 0 0\na 326 0\nb 326 560\n"},
      {"a note that an arrow reaches is a node of its own",
       {screen("a"), screen("b"), placedNote("n"), arrow("n", "a"), arrow("b", "n")},
       "b 0 0\nn 326 0\na 652 0\n"},
      {"a note onto a note is a node", {placedNote("m"), placedNote("n"), arrow("n", "m")}, "n 0 0\nm 326 0\n"},
      {"a remark widens and lengthens its screen's room",
       {screen("a", 0, 0, 100, 100), placedNote("n"), screen("b"), screen("c"), arrow("n", "a"),
        arrow("a", "c"), arrow("b", "c")},
       "a 0 0\nn 0 124\nb 0 244\nc 326 0\n"},
      {"a labelled arrow widens the gap after its column",
       {screen("a"), screen("b"), arrow("a", "b", "Continue")},
       "a 0 0\nb 341.3035 0\n"},
      {"never past 180",
       {screen("a"), screen("b"), arrow("a", "b", long_label)},
       "a 0 0\nb 450 0\n"},
      {"a labelled arrow that skips a column widens nothing",
       {screen("a"), screen("b"), screen("c"), arrow("a", "b"), arrow("b", "c"),
        arrow("a", "c", long_label)},
       "a 0 0\nb 326 0\nc 652 0\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(text(arranged(c.items, "flow")), c.want);
  }
}

TEST(Arrange, FlowStraysAndBlocks) {
  struct Case {
    std::string_view name;
    std::vector<BoardItem> items;
    std::string want;
  };
  // Stray notes stack 120 apart, 40 high plus a gap of 80. Beside a flow 100 high the second would
  // end at 160, so it opens a new column at 652 + 270 + 56 = 978. The 900 high stray is still
  // placed because its column was empty. An item named by two sections goes to the first one, and
  // a section that gets no items makes no block and takes no space.
  const Case cases[] = {
      {"without arrows the items make one row",
       {screen("a", 40, 30), placedNote("n", "", 900, 900), screen("b", 500, 0)},
       "a 40 0\nn 366 0\nb 692 0\n"},
      {"strays go in columns right of the flow, no taller than it",
       {screen("a"), screen("b"), placedNote("s1"), placedNote("s2"), placedNote("s3"), arrow("a", "b")},
       "a 0 0\nb 326 0\ns1 652 0\ns2 652 120\ns3 652 240\n"},
      {"a stray column is full once the next would reach below the flow",
       {screen("a", 0, 0, 270, 100), screen("b", 0, 0, 270, 100), placedNote("s1"), placedNote("s2"),
        arrow("a", "b")},
       "a 0 0\nb 326 0\ns1 652 0\ns2 978 0\n"},
      {"a stray alone may be taller than the flow",
       {screen("a", 0, 0, 270, 100), screen("b", 0, 0, 270, 100), screen("tall", 0, 0, 100, 900),
        placedNote("s"), arrow("a", "b")},
       "a 0 0\nb 326 0\ntall 652 0\ns 808 0\n"},
      {"two titled sections and the rest",
       {screen("a"), screen("b"), screen("c"), screen("d"), section("s1", "Sign-up", {"a", "b"}),
        section("s2", "Pay", {"c", "b"}), arrow("a", "b")},
       // s1's block is 480 high: s2's starts 480 + 28 + 64 + 200 lower; the
       // rest 480 + 28 + 44 + 200 below that.
       "a 0 0\nb 326 0\nc 0 772\nd 0 1524\n"},
      {"a section without title makes an untitled block",
       {screen("a"), screen("b"), section("s1", "", {"b"}), section("s2", "Empty", {"gone"})},
       "b 0 0\na 0 752\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(text(arranged(c.items, "flow")), c.want);
  }
}

// 400 items in groups of ten: a chain of screens, each with a draft, a note
// remarking on it and a second screen whose arrow back to the previous
// screen of the chain closes a cycle; every third group a section, the others
// a stray note.
std::vector<BoardItem> bigBoard() {
  // The drafts and many of the screens and notes start on shared positions, so an item that was
  // not moved would be likely to show up as an overlap.
  std::vector<BoardItem> items;
  auto id = [](int i) { return "i" + std::to_string(i); };
  for (int k = 0; k < 40; ++k) {
    const int b = 10 * k;
    items.push_back(screen(id(b), b * 7.0, b * 3.0));
    items.push_back(draft(id(b + 1)));
    items.push_back(placedNote(id(b + 2), "Why is this here? " + std::to_string(k)));
    items.push_back(screen(id(b + 3), 10, 10, 180, 320));
    items.push_back(arrow(id(b), id(b + 1)));
    items.push_back(arrow(id(b + 2), id(b), "remark"));
    items.push_back(arrow(id(b), id(b + 3)));
    // For the first group this names "i-10", which is not on the board, so the flow skips the
    // arrow. The "next" arrow of the last group, to "i400", is skipped in the same way.
    items.push_back(arrow(id(b + 3), id(b - 10), "back"));
    // A section takes only the group's first screen and its draft. The note and the second screen
    // fall into the untitled block, so their arrows to that first screen cross blocks and are not
    // read.
    items.push_back(k % 3 == 0 ? section(id(b + 8), "Part " + std::to_string(k), {id(b), id(b + 1)})
                               : placedNote(id(b + 8), "stray"));
    items.push_back(arrow(id(b), id(b + 10), "next"));
  }
  return items;
}

// Checks properties that must hold for every layout: each placed item moves exactly once, nothing
// else moves, and no two placed items overlap afterwards. LiesOn skips items by id, so the overlap
// check needs the unique ids that bigBoard gives its placed items.
TEST(Arrange, FourHundredItemsWithCyclesEachMoveOnceAndNothingOverlaps) {
  const std::vector<BoardItem> items = bigBoard();
  ASSERT_EQ(items.size(), 400u);
  std::set<std::string> wanted;
  for (const BoardItem& it : items) {
    if (placed(it)) wanted.insert(it.ID);
  }
  for (std::string_view layout : {"row", "grid", "flow"}) {
    SCOPED_TRACE(layout);
    std::vector<BoardMove> moves = arranged(items, layout);
    std::set<std::string> moved;
    for (const BoardMove& m : moves) EXPECT_TRUE(moved.insert(m.ID).second) << m.ID;
    EXPECT_EQ(moved, wanted);
    std::vector<BoardItem> after = applied(items, moves);
    for (const BoardItem& it : after) {
      if (!placed(it)) continue;
      std::optional<BoardItem> on = LiesOn(after, it);
      // The message reads on->ID, which is sound because gtest evaluates it only when the
      // expectation fails, that is, when an item was found.
      EXPECT_FALSE(on) << it.ID << " lies on " << on->ID;
    }
  }
}

using base::testing::ExpectGolden;
using base::testing::ReadFile;
using base::testing::TestdataPath;

// One fixture feeds all three layouts, each with a golden text of its own. Changes to gaps,
// character advances or note wrapping can shift these numbers as well as those in the tables
// above.
TEST(Arrange, FixtureBoardMatchesItsGoldenMoves) {
  std::vector<BoardItem> items;
  const std::string fixture = ReadFile(TestdataPath("board/checkout.json"));
  // Stops here on an empty fixture, so that the failure names the path and not a parse error.
  ASSERT_FALSE(fixture.empty()) << "missing " << TestdataPath("board/checkout.json");
  auto read = base::FromJson(fixture, items);
  ASSERT_TRUE(read) << read.error().Message();
  for (std::string_view layout : {"row", "grid", "flow"}) {
    SCOPED_TRACE(layout);
    ExpectGolden(base::Sprintf("board/checkout.%s.golden", layout), text(arranged(items, layout)));
  }
}

}  // namespace
}  // namespace tandrel::board
