#include "ui/fw/controls/list.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ui/fw/controls/scroll.h"
#include "ui/fw/testing/harness.h"

namespace tandrel::ui::fw {
namespace {

using testing::Harness;

// Rows named by their ids; row heights come from the ids, so a row keeps its
// height wherever it moves.
struct Feed {
  std::vector<int> ids;
  ListState list;
  bool follow = false;
  std::function<float(int)> height = [](int) { return 20.0f; };
  float list_height = 200;
  int built = 0;
};

void FeedView(Ui& ui, Feed& f) {
  f.built = 0;
  ListSpec spec;
  spec.count = static_cast<int>(f.ids.size());
  spec.key = [&](int i) { return Key("row-" + std::to_string(f.ids[i])); };
  spec.row = [&](Ui& ui, int i) {
    f.built++;
    Style s;
    s.height = f.height(f.ids[i]);
    ui.Box("cell", s);
  };
  spec.follow_end = f.follow;
  Style list;
  list.height = f.list_height;
  VirtualList(ui, "list", f.list, spec, list);
}

std::vector<int> Ids(int from, int to) {
  std::vector<int> out;
  for (int i = from; i < to; ++i) out.push_back(i);
  return out;
}

Harness Make(Feed& f) { return Harness(f, std::function<void(Ui&, Feed&)>(FeedView), {400, 300}); }

float RowTop(Harness& h, int id) {
  auto r = h.Find("row-" + std::to_string(id));
  return r ? r->bounds.y : -1e9f;
}

TEST(VirtualList, BuildsOnlyTheRowsInView) {
  Feed f;
  f.ids = Ids(0, 100000);
  Harness h = Make(f);
  h.Step(2);
  EXPECT_LE(f.built, 12);
  EXPECT_EQ(f.list.FirstVisible(), 0);
  EXPECT_FLOAT_EQ(f.list.ContentHeight(), 2000000);
  EXPECT_FALSE(h.Find("row-50"));
  ASSERT_TRUE(h.Wheel("list", 0, 130).has_value());
  h.Step();
  EXPECT_EQ(f.list.FirstVisible(), 6);
  EXPECT_FLOAT_EQ(RowTop(h, 6), -10);
  EXPECT_LE(f.built, 12);
}

// A list builds the rows its last layout had room for: when a frame lays
// it out at another height (nothing else changed), it asks for one more
// build, which fills that height; then it settles.
TEST(VirtualList, AListLaidOutAtAnotherHeightIsBuiltAgain) {
  struct Case {
    const char* name;
    float from, to;
    int last;  // the last row shown at the new height
  };
  const Case cases[] = {{"from nothing", 0, 200, 9}, {"taller", 60, 200, 9}, {"shorter", 200, 60, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Feed f;
    f.ids = Ids(0, 100);
    f.list_height = c.from;
    Harness h = Make(f);
    h.Step(3);
    EXPECT_FALSE(h.tree().RebuildAfterMs().has_value());
    f.list_height = c.to;
    h.Step();
    EXPECT_EQ(h.tree().RebuildAfterMs(), std::optional<double>(0));
    h.Step();
    EXPECT_EQ(f.list.LastVisible(), c.last);
    h.Step(4);  // new rows settle as they are measured
    EXPECT_FALSE(h.tree().RebuildAfterMs().has_value());
  }
}

TEST(VirtualList, ScrollsToARowOfVariedHeights) {
  struct Case {
    std::string_view name;
    int row;
    ScrollAlign align;
    int shown;  // the row whose place is checked
    float top;  // its top in the window, once settled
  };
  // Heights 20, 40, 60 by id; the list is 200 high from y 0.
  const Case cases[] = {
      {"to the top", 500, ScrollAlign::Top, 500, 0},
      {"to the middle", 500, ScrollAlign::Middle, 500, 100 - 60.0f / 2},  // row 500 is 60 high
      {"into view from above", 700, ScrollAlign::Nearest, 700, 200 - 40},  // row 700 is 40 high
      {"the last row to the top stops at the end", 999, ScrollAlign::Top, 999, 200 - 20},  // 999 is 20 high
      {"the first row to the middle stops at the start", 0, ScrollAlign::Middle, 0, 0},
      {"a row past the end is the last row", 5000, ScrollAlign::Top, 999, 200 - 20},
      {"a row before the start is the first row", -3, ScrollAlign::Nearest, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Feed f;
    f.ids = Ids(0, 1000);
    f.height = [](int id) { return 20.0f * (1 + id % 3); };
    Harness h = Make(f);
    h.Step(2);
    f.list.ScrollToRow(c.row, c.align);
    h.Step(2);  // placed by estimate, then again once measured
    EXPECT_NEAR(RowTop(h, c.shown), c.top, 0.01);
  }
}

TEST(VirtualList, FollowModeStaysAtItsEndAsRowsArrive) {
  Feed f;
  f.follow = true;
  f.ids = Ids(0, 3);
  Harness h = Make(f);
  h.Step();
  // Rows that do not fill the list stand at its top.
  EXPECT_FLOAT_EQ(RowTop(h, 0), 0);
  for (int n = 4; n <= 40; ++n) {
    SCOPED_TRACE(n);
    f.ids.push_back(n - 1);
    h.Step();
    EXPECT_TRUE(f.list.AtEnd());
    if (n * 20 > 200) {
      EXPECT_FLOAT_EQ(RowTop(h, n - 1), 180) << "the newest row ends at the list's bottom";
    }
  }

  // Scrolled up, it stays put while rows keep arriving.
  ASSERT_TRUE(h.Wheel("list", 0, -100).has_value());
  h.Step();
  EXPECT_FALSE(f.list.AtEnd());
  const int first = f.list.FirstVisible();
  const float top = RowTop(h, first);
  for (int n = 41; n <= 60; ++n) {
    f.ids.push_back(n - 1);
    h.Step();
  }
  EXPECT_EQ(f.list.FirstVisible(), first);
  EXPECT_FLOAT_EQ(RowTop(h, first), top);
  EXPECT_FALSE(f.list.AtEnd());

  // Back at the end (by the wheel or a request), it follows again.
  ASSERT_TRUE(h.Wheel("list", 0, 100000).has_value());
  h.Step();
  f.ids.push_back(60);
  h.Step();
  EXPECT_TRUE(f.list.AtEnd());
  EXPECT_FLOAT_EQ(RowTop(h, 60), 180);
  ASSERT_TRUE(h.Wheel("list", 0, -40).has_value());
  f.list.ScrollToEnd();
  f.ids.push_back(61);
  h.Step(2);
  EXPECT_FLOAT_EQ(RowTop(h, 61), 180);
}

TEST(VirtualList, FollowModeLandsOnTheEndOfRowsNotYetMeasured) {
  Feed f;
  f.follow = true;
  f.height = [](int id) { return id >= 100 ? 70.0f : 20.0f; };
  f.ids = Ids(0, 100);
  Harness h = Make(f);
  h.Step(2);
  f.ids.push_back(100);  // far taller than the estimate
  h.Step();
  EXPECT_FLOAT_EQ(RowTop(h, 100), 130);
}

TEST(VirtualList, RowsKeepTheirPlaceAndStateByKey) {
  Feed f;
  f.ids = Ids(100, 200);
  int counted = 0;
  Harness h(f, std::function<void(Ui&, Feed&)>([&](Ui& ui, Feed& st) {
              ListSpec spec;
              spec.count = static_cast<int>(st.ids.size());
              spec.key = [&](int i) { return Key("row-" + std::to_string(st.ids[i])); };
              spec.row = [&](Ui& ui, int i) {
                Style s;
                s.height = 20;
                Node& cell = ui.Box("cell", s);
                // Frames this row has been built in, kept in its element storage.
                int& frames = ui.Value<int>(cell, "frames");
                frames++;
                if (st.ids[i] == 130) counted = frames;
              };
              Style list;
              list.height = 200;
              VirtualList(ui, "list", st.list, spec, list);
            }),
            {400, 300});
  f.list.ScrollToRow(30, ScrollAlign::Top);
  h.Step(3);
  ASSERT_FLOAT_EQ(RowTop(h, 130), 0);
  const int before = counted;
  // Fifty rows come before it and ten go.
  std::vector<int> ids = Ids(0, 50);
  ids.insert(ids.end(), f.ids.begin() + 10, f.ids.end());
  f.ids = ids;
  h.Step();
  EXPECT_FLOAT_EQ(RowTop(h, 130), 0);
  EXPECT_EQ(f.list.FirstVisible(), 70);
  EXPECT_EQ(counted, before + 1);
}

TEST(VirtualList, EmptyAndShrinkingLists) {
  Feed f;
  f.ids = Ids(0, 500);
  Harness h = Make(f);
  f.list.ScrollToRow(400, ScrollAlign::Top);
  h.Step(3);
  f.ids = Ids(0, 5);
  h.Step(2);
  EXPECT_FLOAT_EQ(RowTop(h, 0), 0);
  EXPECT_TRUE(f.list.AtEnd());
  f.ids.clear();
  f.list.ScrollToRow(7, ScrollAlign::Middle);
  h.Step(2);
  EXPECT_EQ(f.list.FirstVisible(), -1);
  EXPECT_FALSE(h.Wheel("list", 0, 40)->key == "list");
}

TEST(VirtualList, AnElementInARowAsksForItsRowToShow) {
  Feed f;
  f.ids = Ids(0, 100);
  f.height = [](int) { return 30.0f; };
  int reveal = -1;
  Harness h(f, std::function<void(Ui&, Feed&)>([&](Ui& ui, Feed& st) {
              ListSpec spec;
              spec.count = static_cast<int>(st.ids.size());
              spec.key = [&](int i) { return Key("row-" + std::to_string(st.ids[i])); };
              spec.row = [&](Ui& ui, int i) {
                Style s;
                s.height = 30;
                Node& cell = ui.Box("cell", s);
                if (st.ids[i] == reveal) ScrollIntoView(ui, cell);
              };
              Style list;
              list.height = 200;
              VirtualList(ui, "list", st.list, spec, list);
            }),
            {400, 300});
  h.Step();
  ASSERT_FLOAT_EQ(RowTop(h, 6), 180) << "row 6 shows only its top 20";
  reveal = 6;
  h.Step(2);
  reveal = -1;
  h.Step();
  EXPECT_FLOAT_EQ(RowTop(h, 6), 170);
}

TEST(VirtualList, RowsOfNoHeightAreBuiltUpToALimit) {
  Feed f;
  f.ids = Ids(0, 10000);
  f.height = [](int) { return 0.0f; };
  Harness h = Make(f);
  h.Step(3);
  EXPECT_GT(f.built, 0);
  EXPECT_LE(f.built, 2000);
}

}  // namespace
}  // namespace tandrel::ui::fw
