// Thumbnail sizes, rectangles and the text width estimates.
#include "layout/measure.h"

#include <gtest/gtest.h>

#include <string>

#include "layout/layout.h"

namespace tandrel::layout {
namespace {

// Checks the measuring functions and Rect against hand-written tables of inputs and expected
// values. The rows sit on the limits and overlaps of the rules, so a reordered rule or a moved
// limit shows up as a failed row. Most loops set SCOPED_TRACE, which names the failing row in the
// report.
TEST(FrameSize, FollowsThePictureShape) {
  struct Case {
    int64_t w, h;
    double fw, fh;
  } cases[] = {
      {0, 800, 270, 585},       {600, -1, 270, 585},  {1170, 2532, 270, 584},
      {100, 200, 270, 540},     {100, 1000, 120, 1200}, {1920, 1080, 720, 405},
      {4, 3, 720, 540},         {500, 500, 540, 540}, {1, 100000, 1, 1200},
      {INT64_MAX, 1, 720, 1},   {1, INT64_MAX, 1, 1200},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
    auto [w, h] = FrameSize(c.w, c.h);
    // Exact comparison holds because FrameSize rounds both sides to whole numbers.
    EXPECT_EQ(w, c.fw);
    EXPECT_EQ(h, c.fh);
  }
}

TEST(Rect, MeasuresAndIntersects) {
  Rect a{0, 0, 10, 20};
  EXPECT_EQ(a.Right(), 10);
  EXPECT_EQ(a.Bottom(), 20);
  EXPECT_EQ(a.Center().X, 5);
  EXPECT_EQ(a.Center().Y, 10);
  EXPECT_EQ(a.Aspect(), 0.5);
  // Zero height must give 0, not a division by zero.
  EXPECT_EQ((Rect{0, 0, 5, 0}).Aspect(), 0);
  EXPECT_FALSE(a.Intersects(Rect{10, 0, 5, 5}));  // shares an edge only
  EXPECT_FALSE(a.Intersects(Rect{0, 20, 5, 5}));
  // Overlaps by half a unit on both axes.
  EXPECT_TRUE(a.Intersects(Rect{9.5, 19.5, 5, 5}));
}

TEST(TextWidth, RulesInOrder) {
  struct Case {
    char32_t c;
    double w;
  } cases[] = {
      {U'\U0001F1E6', 0.75}, {U'\U0001F600', 1.5}, {U'\u4E2D', 1.0}, {U'\uAC00', 1.0},
      {U'\u0301', 0},        {U'\u200D', 0},       {U'\uFE0F', 0},   {U'i', 0.3},
      {U' ', 0.3},           {U'I', 0.3},          {U'(', 0.4},      {U'M', 0.95},
      {U'%', 0.95},          {U'm', 0.9},          {U'&', 0.75},     {U'A', 0.7},
      {U'7', 0.63},          {U'a', 0.6},          {U'\n', 0.6},     {U'\u2600', 1.4},
      {U'\u231A', 1.4},      {U'\u20AC', 1.2},     {U'\u2192', 1.05}, {U'\u2026', 1.05},
      {U'\u2030', 1.6},      {U'\u0409', 1.6},     {U'\u0416', 1.05}, {U'\u2014', 1.05},
      {U'\u0436', 0.9},      {U'\u05EA', 0.9},     {U'\u00C9', 0.8}, {U'\u0411', 0.8},
      {U'\u00E9', 0.66},     {U'\uFFFD', 0.66},    {U'\u1100', 1.0}, {U'\u0E01', 0.66},
  };
  for (const Case& c : cases) {
    // The cast makes the trace print the code point as a number.
    SCOPED_TRACE(uint32_t(c.c));
    // This calls runeWidth directly, not the ASCII table used by textWidth. Rows such as 'I' (0.3,
    // not 0.7) and U+2030 (1.6, not 1.05) fail if a general rule moves ahead of a special one.
    EXPECT_EQ(runeWidth(c.c), c.w);
  }
  EXPECT_TRUE(isWide(U'\U00020000'));
  // One past the end of the range that stops at 0x303E.
  EXPECT_FALSE(isWide(U'\u303F'));
  // An invalid byte counts as the replacement character.
  EXPECT_EQ(textWidth("\xff"), 0.66);
}

TEST(FitLabel, OneLineWithinTheLimit) {
  struct Case {
    std::string name, in, want;
  } cases[] = {
      {"empty", " \n\t ", ""},
      {"short stays", std::string(25, 'i'), std::string(25, 'i')},
      {"long cut", std::string(30, 'M'), std::string(17, 'M') + "…"},
      {"white space collapsed", "  tap\n\n  the   button\t", "tap the button"},
      {"trailing spaces before the cut dropped",
       std::string(17, 'M') + "  " + std::string(10, 'M'), std::string(17, 'M') + "…"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The 25 'i' are too long for the 18-byte shortcut, so they are measured: 75 units, uncut.
    EXPECT_EQ(fitLabel(c.in), c.want);
  }
}

TEST(SectionHeadWidth, TitleAndCount) {
  // The count "0" still takes a digit: 6.3 * 1.2 + 8 = 15.56.
  EXPECT_DOUBLE_EQ(sectionHeadWidth("", 0), 15.56);
  // "Ab": 0.7 + 0.6 ems; 12 journeys: two digits.
  EXPECT_DOUBLE_EQ(sectionHeadWidth("Ab", 12), 12.6 * 1.2 + (8 + (13 * 1.4 * 14) / 13));
}

}  // namespace
}  // namespace tandrel::layout
