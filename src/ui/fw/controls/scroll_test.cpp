/*
 * Drives a ScrollView with wheel events and scroll requests through a Harness and checks where its
 * rows land. The tests on Page build it with PageView and look at the offset, at the bounds of the
 * rows, or at both. The first Step lays the page out, and wheel input comes after it because the
 * limits depend on the size of the content. With 10 of padding and 1000 of rows in a view of 200,
 * the offset runs from 0 to 810.
 */
#include "ui/fw/controls/scroll.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ui/fw/testing/harness.h"

namespace tandrel::ui::fw {
namespace {

using testing::Harness;

// Twenty rows of 50 in a view 200 high at y 0, with 10 of padding above.
struct Page {
  ScrollState state;
  bool own_state = false;
  int reveal = -1;
};

void PageView(Ui& ui, Page& p) {
  Style s;
  s.height = 200;
  s.padding = Edges(10, 0, 0, 0);
  // A null state leaves the view to keep its own, so p.state then tells nothing and a test has to
  // read the rows' bounds.
  ScrollView(ui, "scroll", p.own_state ? nullptr : &p.state, s, [&] {
    for (int i = 0; i < 20; ++i) {
      Style row;
      row.height = 50;
      Node& n = ui.Box("row-" + std::to_string(i), row);
      if (i == p.reveal) ScrollIntoView(ui, n);
    }
  });
  // A reveal is good for one build: left set, it would pull the view back to the row on each later
  // Step.
  p.reveal = -1;
}

// The row must be one that PageView builds, 0 to 19, as the result of Find is used directly.
float Top(Harness& h, int row) { return h.Find("row-" + std::to_string(row))->bounds.y; }

TEST(ScrollView, TheWheelScrollsWithinTheContent) {
  struct Case {
    std::string_view name;
    std::vector<float> wheel;
    float offset;
    bool at_end;
  };
  const Case cases[] = {
      {"down", {120}, 120, false},
      {"down and back", {120, -40}, 80, false},
      {"never above the top", {30, -500}, 0, false},
      {"never past the end", {5000}, 810, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Declared before the harness, which goes on building from this same object, so that it
    // outlives it.
    Page p;
    Harness h(p, std::function<void(Ui&, Page&)>(PageView), {300, 300});
    h.Step();
    for (float dy : c.wheel) ASSERT_TRUE(h.Wheel("scroll", 0, dy).has_value());
    EXPECT_FLOAT_EQ(p.state.Offset().y, c.offset);
    EXPECT_FLOAT_EQ(Top(h, 0), 10 - c.offset);
    EXPECT_EQ(p.state.AtEnd(), c.at_end);
  }
}

TEST(ScrollView, AWheelAtTheEndPassesOn) {
  Page p;
  Harness h(p, std::function<void(Ui&, Page&)>(PageView), {300, 300});
  h.Step();
  // At the top a wheel upwards has nothing to move, so no element takes it and the key is empty;
  // downwards the view takes it.
  EXPECT_EQ(h.Wheel("scroll", 0, -10)->key, "");
  EXPECT_EQ(h.Wheel("scroll", 0, 10)->key, "scroll");
}

TEST(ScrollView, BringsAnElementIntoView) {
  struct Case {
    std::string_view name;
    float start;
    int row;
    float offset;
  };
  // Row 10 spans 510 to 560 in the content, so its bottom meets the view's at 360. Row 3 starts at
  // 160. Row 2, at 110 to 160, already shows at offset 100.
  const Case cases[] = {
      {"below: its bottom at the view's bottom", 0, 10, 10 + 11 * 50 - 200},
      {"above: its top at the view's top", 600, 3, 10 + 3 * 50},
      {"already in view: no scroll", 100, 2, 100},
  };
  for (const Case& c : cases) {
    for (bool own : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (own ? ", the view's own state" : ""));
      Page p;
      p.own_state = own;
      Harness h(p, std::function<void(Ui&, Page&)>(PageView), {300, 300});
      h.Step();
      ASSERT_TRUE(h.Wheel("scroll", 0, c.start).has_value());
      p.reveal = c.row;
      h.Step();
      // Checked by row 0 rather than by the state, so that one check serves both kinds of state.
      EXPECT_FLOAT_EQ(Top(h, 0), 10 - c.offset);
    }
  }
}

TEST(ScrollView, RequestsWaitForTheFirstLayout) {
  Page p;
  p.state.ScrollToEnd();
  Harness h(p, std::function<void(Ui&, Page&)>(PageView), {300, 300});
  h.Step();
  EXPECT_TRUE(p.state.AtEnd());
  // Row 19 starts at 10 + 19 * 50 = 960, less the offset of 810.
  EXPECT_FLOAT_EQ(Top(h, 19), 150);
  p.state.ScrollTo({0, 300});
  h.Step();
  EXPECT_FLOAT_EQ(Top(h, 0), -290);
  p.state.ScrollToTop();
  h.Step();
  EXPECT_FLOAT_EQ(Top(h, 0), 10);
}

TEST(ScrollView, WithoutAHeightItIsAsTallAsItsContentUpToItsMost) {
  struct Case {
    std::string_view name;
    int rows;
    float height;
    bool scrolls;
  };
  // Three rows need 150 and stay below the maximum; thirty need 1500 and are held to 200, which
  // leaves something to scroll.
  const Case cases[] = {
      {"short content", 3, 150, false},
      {"long content", 30, 200, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScrollState st;
    Harness h(
        [&](Ui& ui) {
          Style s;
          s.max_height = 200;
          ScrollView(ui, "menu", &st, s, [&] {
            for (int i = 0; i < c.rows; ++i) {
              Style row;
              row.height = 50;
              ui.Box("row-" + std::to_string(i), row);
            }
          });
        },
        {300, 500});
    h.Step();
    EXPECT_FLOAT_EQ(h.Find("menu")->bounds.h, c.height);
    ASSERT_TRUE(h.Wheel("menu", 0, 60).has_value());
    EXPECT_FLOAT_EQ(h.Find("row-0")->bounds.y, c.scrolls ? -60 : 0);
  }
}

TEST(ScrollView, ScrollsSidewaysWhenAskedTo) {
  ScrollState st;
  Harness h(
      [&](Ui& ui) {
        Style s;
        s.width = 300;
        s.height = 60;
        s.axis = Axis::Row;
        ScrollView(ui, "strip", &st, s, [&] {
          for (int i = 0; i < 10; ++i) {
            Style cell;
            cell.width = 100;
            cell.height = 40;
            // The cells keep their 100 each, so the content is 1000 wide in a view of 300 and the
            // furthest offset is 700.
            cell.shrink = 0;
            ui.Box("cell-" + std::to_string(i), cell);
          }
        }, {.vertical = false, .horizontal = true});
      },
      {400, 100});
  h.Step();
  ASSERT_TRUE(h.Wheel("strip", 150, 40).has_value());
  EXPECT_FLOAT_EQ(h.Find("cell-0")->bounds.x, -150);
  EXPECT_FLOAT_EQ(h.Find("cell-0")->bounds.y, 0) << "no vertical scroll";
  ASSERT_TRUE(h.Wheel("strip", 5000, 0).has_value());
  EXPECT_FLOAT_EQ(st.Offset().x, 700);
}

}  // namespace
}  // namespace tandrel::ui::fw
