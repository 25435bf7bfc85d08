/*
 * Runs a look through FillLookRow and compares the whole row, written out as one line of text,
 * with the line expected. Since the text holds each member of the row, a case also catches a
 * member that was set when it should have stayed empty or 0.
 */
#include "components/look_row.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "base/format.h"

namespace tandrel::components {
namespace {

constexpr Rgba kAccent{0x33, 0x66, 0xcc, 255};
constexpr Rgba kPaper{255, 255, 255, 255};
constexpr Rgba kMidGrey{0x80, 0x80, 0x80, 255};
// The 08 and 00 channels show that the colour text keeps leading zeros.
constexpr Rgba kRed{0xff, 0x08, 0x00, 255};

// The look members a listing's row carries.
using row = LookRow;

// Every member, so a case reads as one line.
std::string written(const row& r) {
  return base::Sprintf("screens=%d %dx%d line=%d filled=%v fill=%s ink=%s outlined=%v edge=%s radius=%d picture=%v",
                       r.screens, r.w, r.h, r.line, r.filled, r.fill, r.ink, r.outlined, r.edge, r.radius,
                       r.picture);
}

TEST(FillLookRow, WritesWhatTheLookMeans) {
  struct Case {
    std::string_view name;
    Look look;
    std::string_view want;
  };
  // Members a case doesn't name keep their defaults, so an unset Fill is written as #000000. Three
  // lines in 40 points give 40 / 3 = 13.3, written as 13.
  const Case cases[] = {
      {"a filled one-line button",
       {.W = 100, .H = 40, .Fill = kAccent, .Filled = true, .Ink = kPaper, .Radius = 8, .Lines = 1},
       "screens=3 100x40 line=40 filled=true fill=#3366cc ink=#ffffff outlined=false edge= radius=8 picture=false"},
      {"three lines share the height, rounded",
       {.W = 200, .H = 40, .Ink = kMidGrey, .Lines = 3},
       "screens=3 200x40 line=13 filled=false fill=#000000 ink=#808080 outlined=false edge= radius=0 picture=false"},
      {"the fill is written when not filled, the edge only when outlined",
       {.W = 80, .H = 30, .Fill = kMidGrey, .Ink = kPaper, .Outlined = true, .Edge = kRed},
       "screens=3 80x30 line=0 filled=false fill=#808080 ink=#ffffff outlined=true edge=#ff0800 radius=0 "
       "picture=false"},
      {"a picture has no ink and no line",
       {.W = 48, .H = 48, .Ink = kPaper, .Edge = kRed, .Picture = true, .Lines = 2},
       "screens=3 48x48 line=0 filled=false fill=#000000 ink= outlined=false edge= radius=0 picture=true"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    State s;
    s.Look = c.look;
    s.Screens = 3;
    // The row must be new for each case: FillLookRow leaves line, ink and edge alone when they
    // don't apply, so a reused row would still show the previous case's values.
    row r;
    FillLookRow(r, s);
    EXPECT_EQ(written(r), c.want);
  }
}

}  // namespace
}  // namespace tandrel::components
