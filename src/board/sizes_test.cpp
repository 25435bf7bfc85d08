/*
 * Checks text measuring, line breaking, item sizes and board placement against fixed numbers. Most
 * tests are tables: a local Case row holds the input and the expected result, and one loop runs
 * the rows under SCOPED_TRACE, so a failing row is reported by name and the others still run. The
 * small builders at the top make the items and long texts. The expected values rest on shared
 * layout numbers, such as the line width of 220, the limit of 26 lines and the gaps of 56 and 80,
 * so changing one of these shifts rows in several tests.
 */
#include "board/sizes.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace tandrel::board {
namespace {

using store::BoardItem;

// Width and height default to 0, which stands for an item without a size of its own; for kinds
// other than notes, size() then falls back to the default of the kind.
BoardItem item(std::string id, std::string kind, double x, double y, double w = 0, double h = 0) {
  BoardItem it;
  it.ID = std::move(id);
  it.Kind = std::move(kind);
  it.X = x;
  it.Y = y;
  it.W = w;
  it.H = h;
  return it;
}

// W and H stay 0 because a note is measured from its text; even an empty text gives a box of 270
// by 40.
BoardItem note(std::string id, std::string text, double x = 0, double y = 0) {
  BoardItem it = item(std::move(id), "note", x, y);
  it.Text = std::move(text);
  return it;
}

std::string repeat(std::string_view s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

// The line break goes between the copies and not after the last, so lines(26, "x") is exactly 26
// paragraphs and tests the limit itself.
std::string lines(int n, std::string_view each) {
  std::string out;
  for (int i = 0; i < n; ++i) out += (i ? "\n" : "") + std::string(each);
  return out;
}

// Advances are thousandths of the font size, so size 1000 shows a table entry unchanged. "A" at 10
// gives 6.74 from an advance of 674, and "Pay" at 12 gives 1730 * 12 / 1000 = 20.76.
TEST(TextWidth, ReadsTheAdvanceTable) {
  struct Case {
    std::string_view name;
    std::string text;
    double size;
    double want;
  };
  const Case cases[] = {
      {"space", " ", 1000, 280},
      {"capital A at 10", "A", 10, 6.74},
      {"tilde, the last code of the table", "~", 1000, 630},
      {"a word at 12", "Pay", 12, (635 + 552 + 543) * 12.0 / 1000},
      {"control character", "\x01", 1000, 650},
      {"delete", "\x7f", 1000, 650},
      {"accented letter below U+2000", "\u00e9", 1000, 650},
      {"em dash", "\u2014", 1000, 920},
      {"ideograph", "\u4e00", 1000, 1000},
      {"emoji", "\U0001F600", 1000, 1450},
      {"broken UTF-8 reads as U+FFFD", "\xff", 1000, 1000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_DOUBLE_EQ(textWidth(c.text, c.size), c.want);
  }
}

// Title lines are measured at 13.78, where 18 "m" take 215.8 and a 19th would pass 220. The limit
// of 26 counts title and body together: 30 short paragraphs leave one title line and 25 body
// lines.
TEST(NoteLines, BreaksAndCutsANotesText) {
  // 37 "m" (870 each) at 13.78 are 443.7 wide: 18 fit in 220, so three lines.
  const std::string wide = repeat("m", 37);
  // The carriage return is dropped and the newline alone splits the paragraphs, so no stray
  // character stays on "Pay".
  const std::string ideas = "Pay\r\nlater";
  struct Case {
    std::string_view name;
    std::string text;
    std::vector<std::string> title;
    std::vector<std::string> body;
    bool whole;
  };
  const Case cases[] = {
      {"empty note", "", {""}, {}, true},
      {"white space only", " \n\t ", {""}, {}, true},
      {"title and body", "  Checkout\nPay later\n", {"Checkout"}, {"Pay later"}, true},
      {"carriage returns are no line breaks", ideas, {"Pay"}, {"later"}, true},
      {"a lone carriage return joins its words", "Pay\rlater", {"Paylater"}, {}, true},
      {"blank lines give empty body lines", "A\n\n\nB", {"A"}, {"", "", "B"}, true},
      {"runs of blanks collapse", "Pay   now\tor\u00a0later", {"Pay now or later"}, {}, true},
      {"a wide word is broken at characters after the words before it",
       "Go to " + wide,
       {"Go to", repeat("m", 18), repeat("m", 18), "m"},
       {},
       true},
      {"26 lines fit", lines(26, "x"), {"x"}, std::vector<std::string>(25, "x"), true},
      {"30 lines are cut at 26",
       lines(30, "x"),
       {"x"},
       [] {
         // The ellipsis is appended to the last kept line, giving "x…", and takes no line of its
         // own.
         std::vector<std::string> v(25, "x");
         v.back() += "\u2026";
         return v;
       }(),
       false},
      {"a title of 27 lines keeps 26",
       repeat(wide + " ", 9),  // 27 lines of m
       [&] {
         std::vector<std::string> v;
         // Each wide word starts a new line, even after a lone "m", and fills three lines, so nine
         // words make 27. Resizing to 26 drops the last "m", and the ellipsis lands on a full line
         // of 18 that keeps its letters.
         for (int i = 0; i < 9; ++i) {
           v.push_back(repeat("m", 18));
           v.push_back(repeat("m", 18));
           v.push_back("m");
         }
         v.resize(26);
         v.back() += "\u2026";
         return v;
       }(),
       {},
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    NoteText got = NoteLines(c.text);
    EXPECT_EQ(got.Title, c.title);
    EXPECT_EQ(got.Body, c.body);
    EXPECT_EQ(got.Whole, c.whole);
  }
}

TEST(Wrap, FillsLinesUpTo220) {
  // "mmm" at 12 is 31.32 wide, a space 3.36: six words and five spaces make
  // 204.72, a seventh would make 239.4.
  std::vector<std::string> got = wrap(repeat("mmm ", 8), 12);
  EXPECT_EQ(got, (std::vector<std::string>{"mmm mmm mmm mmm mmm mmm", "mmm mmm"}));
  for (const std::string& line : got) EXPECT_LE(textWidth(line, 12), 220);
  // Cut at whole characters: a two-byte letter is never split.
  std::vector<std::string> cut = wrap(repeat("\u00e9", 40), 12);  // 7.8 each: 28 fit
  EXPECT_EQ(cut, (std::vector<std::string>{repeat("\u00e9", 28), repeat("\u00e9", 12)}));
}

// The note heights follow 40 plus 17 for each further line: three lines give 40 + 34 = 74, and 30
// lines, cut at 26, give 40 + 25 * 17 = 465. For other kinds a missing side is replaced on its
// own, so the arrow keeps its width of 10 and takes the height of 120.
TEST(Sizes, MeasureEachKind) {
  struct Case {
    std::string_view name;
    BoardItem it;
    Size want;
  };
  BoardItem sized_note = note("n", lines(30, "x"));
  sized_note.W = 999;
  sized_note.H = 999;
  const Case cases[] = {
      {"empty note", note("n", ""), {270, 40}},
      {"note of three lines", note("n", "a\nb\nc"), {270, 74}},
      {"note of 30 lines, its own size ignored", sized_note, {270, 465}},
      {"draft without width", item("d", "draft", 0, 0, 0, 90), {240, 90}},
      {"draft without size", item("d", "draft", 0, 0), {240, 200}},
      {"section without size", item("s", "section", 0, 0), {270, 120}},
      {"screen with a size", item("s", "screen", 0, 0, 180, 320), {180, 320}},
      {"arrow without height", item("a", "arrow", 0, 0, 10, 0), {10, 120}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(size(c.it), c.want);
  }
}

// Both sides share one scale, the smaller of 360 / width and 480 / height. 1080 by 1920 is scaled
// by 0.25 to 270 by 480, and 1280 by 800 by 0.28125 to 360 by 225. If either side is zero or
// negative, the result is 221 by 480.
TEST(ScreenSize, FitsTheDeviceIntoTheScreenBox) {
  struct Case {
    std::string_view name;
    std::int64_t w, h;
    Size want;
  };
  const Case cases[] = {
      {"phone", 1080, 1920, {270, 480}},
      {"landscape tablet", 1280, 800, {360, 225}},
      {"unknown device", 0, 0, {221, 480}},
      {"one side unknown", 1080, -5, {221, 480}},
      {"small device is enlarged", 100, 100, {360, 360}},
      {"half rounds away from zero", 720, 1, {360, 1}},  // 0.5 rounds up
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ScreenSize(c.w, c.h), c.want);
  }
}

// A new item goes 56 to the right of the bottom row: 100 + 270 + 56 = 426. With the lowest top at
// 30, the screen at -100 is outside that row, else x would be 1326. 2074 + 56 + 270 is exactly
// 2400 and fits; one unit more starts a row at 100 + 80 = 180.
TEST(Free, PlacesRightOfTheBottomRowOrStartsANewRow) {
  struct Case {
    std::string_view name;
    std::vector<BoardItem> items;
    double width;
    Point want;
  };
  const Case cases[] = {
      {"empty board", {}, 270, {0, 0}},
      {"only arrows and sections",
       {item("a", "arrow", 500, 500), item("s", "section", 900, 900)},
       270,
       {0, 0}},
      {"right of the only screen", {item("s", "screen", 100, 50, 270, 480)}, 270, {426, 50}},
      {"the bottom row is within 40 of the lowest top",
       {item("a", "screen", 0, 0, 270, 480), item("b", "screen", 300, 30, 270, 480),
        item("c", "screen", 1000, -100, 270, 480)},
       270,
       {626, 30}},
      {"exactly 2400 wide still fits", {item("a", "screen", 0, 0, 2074, 100)}, 270, {2130, 0}},
      {"past 2400 starts a row 80 below the lowest item",
       {item("a", "screen", 0, 0, 2075, 100), item("b", "draft", 10, -300, 0, 0)},
       270,
       {0, 180}},
      {"the lowest edge never goes above 0",
       {item("a", "screen", 0, -500, 2400, 100)},
       10,
       {0, 80}},
      {"notes are measured by their text", {note("n", "", 0, 0)}, 270, {326, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The height of 999 matches no expected value, so a result that began to depend on it would
    // fail here.
    EXPECT_EQ(Free(c.items, c.width, 999), c.want);
  }
}

// Feeds each returned spot back in as a screen, which checks that successive calls build a row
// without gaps or overlaps.
TEST(Free, FillsARowThenWrapsToTheLeftEdge) {
  std::vector<BoardItem> items;
  std::vector<Point> spots;
  for (int i = 0; i < 8; ++i) {
    Point p = Free(items, 270, 480);
    spots.push_back(p);
    items.push_back(item("s" + std::to_string(i), "screen", p.X, p.Y, 270, 480));
  }
  // 270 + 56 per screen: seven fit within 2400 (7 x 326 - 56 = 2226), the
  // eighth would reach 2552.
  for (int i = 0; i < 7; ++i) EXPECT_EQ(spots[i], (Point{i == 0 ? 0.0 : 326.0 * i, 0}));
  EXPECT_EQ(spots[7], (Point{0, 560}));
}

TEST(Around, BoxesScreensNotesAndDrafts) {
  const std::vector<BoardItem> group = {item("a", "screen", 100, 200, 270, 480),
                                        note("n", "", 400, 100), item("x", "arrow", -900, -900),
                                        item("s", "section", 5000, 5000)};
  // The group spans 100 to 670 across and 100 to 680 down, the empty note being 270 by 40. The
  // margin is 28 at the sides and below, and above it 64 with a title or 44 without: x is 100 - 28
  // = 72, the width 570 + 56 = 626, the height 580 + 64 + 28 = 672 or 580 + 44 + 28 = 652.
  EXPECT_EQ(Around(group, true), (Box{72, 36, 626, 672}));
  EXPECT_EQ(Around(group, false), (Box{72, 56, 626, 652}));
  EXPECT_EQ(
      Around(std::vector<BoardItem>{item("x", "arrow", 0, 0), item("s", "section", 0, 0)}, true),
      std::nullopt);
  EXPECT_EQ(Around(std::vector<BoardItem>{}, false), std::nullopt);
}

// Overlap is strict: at (99, 99) the new item shares one unit square with "left", while at x = 100
// it shares just an edge. At (220, 20) it hits both "right" and "under", and list order decides.
TEST(LiesOn, FindsTheFirstOverlap) {
  const std::vector<BoardItem> items = {
      item("arrow", "arrow", 0, 0, 1000, 1000), item("left", "screen", 0, 0, 100, 100),
      item("right", "draft", 200, 0, 100, 100), item("under", "screen", 210, 10, 50, 50)};
  struct Case {
    std::string_view name;
    BoardItem it;
    std::string want;  // empty: none
  };
  const Case cases[] = {
      {"touches the left edge to edge", item("new", "screen", 100, 0, 100, 100), ""},
      {"touches from below", item("new", "screen", 0, 100, 100, 100), ""},
      {"overlaps one", item("new", "screen", 99, 99, 10, 10), "left"},
      {"overlaps two: the first in order", item("new", "screen", 220, 20, 10, 10), "right"},
      {"never on itself", item("left", "screen", 0, 0, 100, 100), ""},
      {"arrows and sections are no obstacle", item("new", "screen", 500, 500, 10, 10), ""},
      {"a note's size comes from its text", note("new", "", 0, 60), "left"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::optional<BoardItem> got = LiesOn(items, c.it);
    // An empty ID stands for no hit, so the listed items must have non-empty IDs.
    EXPECT_EQ(got ? got->ID : "", c.want);
  }
}

}  // namespace
}  // namespace tandrel::board
