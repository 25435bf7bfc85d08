// Element boxes as fractions of their frame, and the page's accessors.
#include "app/code/components_page.h"

#include <gtest/gtest.h>

#include <cmath>

namespace tandrel::app {
namespace {

// Checks normElementBox against boxes inside, across and outside their frame, and the three
// accessors against numbers in and out of range. The first test goes through a table of cases and
// compares both the flag and the box; a refused box must come back as zeros. The second fills a
// Components record by hand with one component and needs no store or worker.
TEST(ComponentsPage, ElementBoxesBecomeFractionsInsideTheirFrame) {
  struct Case {
    std::string what;
    double x, y, w, h, W, H;
    bool ok;
    model::Rect want;
  } cases[] = {
      {"inside", 10, 20, 30, 40, 100, 200, true, {0.1, 0.1, 0.3, 0.2}},
      {"over the right and bottom edges", 80, 180, 40, 40, 100, 200, true, {0.8, 0.9, 0.2, 0.1}},
      {"over the left edge", -10, 0, 20, 10, 100, 100, true, {0, 0, 0.1, 0.1}},
      {"outside", 120, 10, 10, 10, 100, 100, false, {}},
      {"zero width", 10, 10, 0, 10, 100, 100, false, {}},
      {"a frame of unknown size", 10, 10, 10, 10, 0, 100, false, {}},
      {"not a number", NAN, 10, 10, 10, 100, 100, false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto [box, ok] = normElementBox(c.x, c.y, c.w, c.h, c.W, c.H);
    ASSERT_EQ(ok, c.ok);
    // A tolerance is needed because the size is a difference of fractions: 1 - 0.8 is not exactly
    // 0.2 in a double.
    EXPECT_NEAR(box.X, c.want.X, 1e-12);
    EXPECT_NEAR(box.Y, c.want.Y, 1e-12);
    EXPECT_NEAR(box.W, c.want.W, 1e-12);
    EXPECT_NEAR(box.H, c.want.H, 1e-12);
  }
}

TEST(ComponentsPage, AccessorsAnswerNothingForNoPageOrANumberOutOfRange) {
  Components c;
  c.frames = {{"f1", "f2"}};
  c.boxes = {{{"f1", {model::Rect{0, 0, 1, 1}}}}};
  c.operations = {{behavior::ComponentOp{.OperationID = "op1"}}};
  EXPECT_EQ(FramesOf(&c, 0), (std::vector<std::string>{"f1", "f2"}));
  EXPECT_EQ(BoxesOf(&c, 0).size(), 1u);
  EXPECT_EQ(OperationsOf(&c, 0).size(), 1u);
  // Below the range, one past the only component, and a number that doesn't fit in 32 bits.
  for (int64_t n : {int64_t{-1}, int64_t{1}, int64_t{1} << 40}) {
    EXPECT_TRUE(FramesOf(&c, n).empty());
    EXPECT_TRUE(BoxesOf(&c, n).empty());
    EXPECT_TRUE(OperationsOf(&c, n).empty());
  }
  EXPECT_TRUE(FramesOf(nullptr, 0).empty());
  EXPECT_TRUE(BoxesOf(nullptr, 0).empty());
  EXPECT_TRUE(OperationsOf(nullptr, 0).empty());
}

}  // namespace
}  // namespace tandrel::app
