// Tier names and widths, the sticky choice, budgets and tier sizes.
#include "lod/tier.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace tandrel::lod {
namespace {

TEST(Tier, WidthsAndNames) {
  EXPECT_EQ(Tier(0).Width(), 135);
  EXPECT_EQ(Tier(2).Width(), 540);
  EXPECT_EQ(Tier(3).Width(), 0);
  EXPECT_EQ(Tier(1).String(), "270");
  EXPECT_EQ(Tier(3).String(), "original");
  EXPECT_EQ(Tier(-1).String(), "?");
  EXPECT_EQ(Tier(4).String(), "?");
}

TEST(ChooseSticky, KeepsItsTierNearTheBounds) {
  struct Case {
    int current;
    double width;
    int want;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  for (Case c : {Case{-1, 135, 0}, {-1, 136, 1}, {-1, 541, 3}, {0, 145, 0}, {0, 146, 1},
                 {0, 600, 3}, {3, 500, 3}, {3, 499, 2}, {2, 250, 2}, {2, 249, 1}, {2, 100, 0},
                 {7, 100, 0}, {1, 291.6, 1}, {1, 291.7, 2}, {-1, nan, 3}}) {
    SCOPED_TRACE(testing::Message() << c.current << " " << c.width);
    EXPECT_EQ(ChooseSticky(c.current, c.width), c.want);
  }
}

TEST(BudgetFor, CountsWhatAViewportShows) {
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    const char* name;
    int64_t n;
    double vw, vh, scale, fw, fh, gx, gy;
    Budget want;
  };
  for (const Case& c : {
           Case{"phone frames", 1000, 1200, 800, 2, 390, 844, 97.5, 126.6, {1000, 144, 54, 15}},
           {"few frames", 2, 1200, 800, 2, 390, 844, 97.5, 126.6, {2, 4, 4, 4}},
           {"many frames", 20000, 1200, 800, 2, 390, 844, 97.5, 126.6, {8000, 144, 54, 15}},
           {"no frames", 0, 1200, 800, 2, 390, 844, 97.5, 126.6, kDefaultBudget},
           {"no viewport", 10, 0, 800, 2, 390, 844, 0, 0, kDefaultBudget},
           {"no scale", 10, 1200, 800, 0, 390, 844, 0, 0, kDefaultBudget},
           {"NaN frame", 10, 1200, 800, 2, nan, 844, 0, 0, kDefaultBudget},
           // Gaps may be anything; the counts they give are clamped before
           // they become integers.
           {"gaps cancel the frame", 50, 1200, 800, 2, 390, 844, -390, -844, {50, 50, 50, 50}},
           {"NaN gap", 50, 1200, 800, 2, 390, 844, nan, nan, {50, 4, 4, 4}},
           {"infinite viewport", 50, inf, inf, 2, 390, 844, 0, 0, {50, 50, 50, 50}},
       }) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(BudgetFor(c.n, c.vw, c.vh, c.scale, c.fw, c.fh, c.gx, c.gy), c.want);
  }
}

TEST(TierSize, ReducesToTheTierWidthOnly) {
  struct Case {
    int tier;
    int64_t w, h, ww, wh;
  };
  for (Case c : {Case{0, 1080, 1920, 135, 240}, {1, 1080, 1920, 270, 480},
                 {2, 1170, 2532, 540, 1169}, {0, 10000, 20, 135, 1}, {2, 300, 200, 300, 200},
                 {3, 4000, 3000, 4000, 3000}, {1, 300, 200, 270, 180}}) {
    SCOPED_TRACE(testing::Message() << c.tier << " " << c.w << "x" << c.h);
    EXPECT_EQ(TierSize(c.tier, c.w, c.h), std::make_pair(c.ww, c.wh));
  }
}

}  // namespace
}  // namespace tandrel::lod
