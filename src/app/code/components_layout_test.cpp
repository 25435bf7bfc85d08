// The components page's layout over indexes made in memory: row and card
// texts, card sizes and the sections' columns.
#include "app/code/components_layout.h"

#include <gtest/gtest.h>

namespace tandrel::app {
namespace {

// Runs layoutComponents and cardSize over small indexes built by hand and checks the texts, boxes
// and section positions that come out. state makes one captured look, and add files a component
// with its states under the group of its kind and hands back its number. The tests add components
// in the order in which they expect rows and sections, then compare the page's fields with worked
// values. Those values rest on the card size: a look of 32 x 20 makes a card of 27 x 19.
components::State state(int64_t w, int64_t h, std::string frame = "f1", model::Rect b = {}, int64_t screens = 1) {
  components::State s;
  s.Look.W = w;
  s.Look.H = h;
  s.FrameID = std::move(frame);
  s.Bounds = b;
  s.Screens = screens;
  return s;
}

// Adds a component to the index, in a group of its kind (made when new).
int64_t add(components::Index& idx, std::string kind, std::string name, std::vector<components::State> states,
            int64_t places = 1, bool bare = false) {
  components::Component c;
  c.Kind = kind;
  c.Name = std::move(name);
  c.Bare = bare;
  c.Places.resize(static_cast<size_t>(places));
  c.States = std::move(states);
  // Taken before the push, so it is the place the new component gets: 0 for the first one added.
  const int64_t n = static_cast<int64_t>(idx.Components.size());
  idx.Components.push_back(std::move(c));
  auto g = std::find_if(idx.Kinds.begin(), idx.Kinds.end(), [&](const auto& g) { return g.Kind == kind; });
  // insert hands back the new group, so g can be used below whether the group was found or made.
  if (g == idx.Kinds.end()) g = idx.Kinds.insert(idx.Kinds.end(), components::Group{kind, {}});
  g->Components.push_back(n);
  return n;
}

TEST(ComponentsLayout, RowsAndCardsSayWhatTheComponentsAre) {
  components::Index idx;
  const int64_t primary =
      add(idx, "button", "PrimaryButton", {state(32, 20, "f1", {10.4, 20.6, 30, 40}, 1), state(10, 10), state(10, 10)},
          1, true);
  const int64_t as_row = add(idx, "row", "PrimaryButton", {state(100, 40, "f2", {0, 0, 100, 40}, 3)}, 2);
  // Both components carry this name, and each one's detail is expected to name the other's kind.
  idx.Names.push_back(components::Named{"PrimaryButton", {primary, as_row}, 0, 0});
  // One state more than a row has cards: the detail must still count 9 while the row holds 8.
  std::vector<components::State> nine(9, state(10, 10));
  add(idx, "field", "Search", nine, 1200);
  add(idx, "text", "Empty", {});  // no states: no row, no section

  const ComponentsPage page = layoutComponents(idx);
  std::vector<std::string> titles;
  for (const PageSection& s : page.Sections) titles.push_back(s.Title);
  EXPECT_EQ(titles, (std::vector<std::string>{"Buttons", "Rows", "Fields"}));
  ASSERT_EQ(page.Rows.size(), 3u);
  struct Case {
    std::string id, detail;
    size_t cards;
  } rows[] = {
      {"cmp:button/PrimaryButton", "1 place · 3 states · no component · also row", 3},
      {"cmp:row/PrimaryButton", "2 places · 1 state · also button", 1},
      {"cmp:field/Search", "1,200 places · 9 states", 8},
  };
  for (size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(rows[i].id);
    EXPECT_EQ(page.Rows[i].ID, rows[i].id);
    EXPECT_EQ(page.Rows[i].Detail, rows[i].detail);
    EXPECT_EQ(page.Rows[i].Cards.size(), rows[i].cards);
  }
  const PageCard& first = page.Cards.front();
  // The corner at 10.4, 20.6 is rounded to 10, 21 in the ID.
  EXPECT_EQ(first.ID, "cmp:f1@10,21,30,40");
  EXPECT_EQ(first.Title, "1 screen");
  EXPECT_EQ(first.Rect, (model::Rect{40, 64, 27, 19}));
  // Cards run on from row to row: 0 to 2 are the button's, so 3 is the first of the next row.
  EXPECT_EQ(page.Cards[3].Title, "3 screens");
  // The left inset of 40, the first card's 27 and a gap of 28 put the second card at 95.
  EXPECT_EQ(page.Cards[1].Rect.X, 40 + 27 + 28);

  EXPECT_EQ(layoutComponents(components::Index{}), ComponentsPage{});
}

// For 32 the sum is 40 x 90 / 131 = 27.48, so 27; for 1296 it is 1304 x 90 / 131 = 895.88, so 896.
TEST(ComponentsLayout, CardSizesRoundHalvesAwayFromZero) {
  for (auto [w, h, want_w, want_h] : std::vector<std::tuple<int64_t, int64_t, int64_t, int64_t>>{
           {32, 20, 27, 19}, {0, 0, 5, 5}, {1296, 132, 896, 96}, {1170, 2532, 809, 1745}}) {
    SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
    EXPECT_EQ(cardSize(w, h), std::make_pair(want_w, want_h));
  }
  EXPECT_EQ(componentKindPlurals("checkbox"), "Checkboxes");
  EXPECT_EQ(componentKindPlurals("dial"), "dial");
}

// Sections lie 300 apart both ways: the next column starts at 107 + 300 = 407, and the next
// section down at 200 + 300 = 500.
TEST(ComponentsLayout, SectionsStackInAtMostThreeColumns) {
  // A look of 32 x H gives a section 107 wide and 104 + card height tall:
  // H 1296 gives 1000, H 132 gives 200.
  struct Case {
    std::string what;
    std::vector<int64_t> looks;
    std::vector<model::Rect> want;
  } cases[] = {
      {"1000, 200, 200: the second opens a column, the third stays under it",
       {1296, 132, 132},
       {{0, 0, 107, 1000}, {407, 0, 107, 200}, {407, 500, 107, 200}}},
      {"four tall sections: never a fourth column",
       {1296, 1296, 1296, 1296},
       {{0, 0, 107, 1000}, {407, 0, 107, 1000}, {814, 0, 107, 1000}, {814, 1300, 107, 1000}}},
  };
  // A kind for each look, since add puts components of one kind into the same group.
  const char* kinds[] = {"button", "row", "field", "tab"};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    components::Index idx;
    for (size_t i = 0; i < c.looks.size(); ++i) add(idx, kinds[i], "C", {state(32, c.looks[i])});
    const ComponentsPage page = layoutComponents(idx);
    ASSERT_EQ(page.Sections.size(), c.want.size());
    for (size_t i = 0; i < c.want.size(); ++i) {
      EXPECT_EQ(page.Sections[i].Rect, c.want[i]) << i;
      EXPECT_EQ(page.Sections[i].Room, 107);
      // Cards move with their section.
      EXPECT_EQ(page.Cards[i].Rect.X, c.want[i].X + 40);
      EXPECT_EQ(page.Cards[i].Rect.Y, c.want[i].Y + 64);
    }
    // The last section expected is in the rightmost column, so its right edge is the page's: 407 +
    // 107 = 514 in the first case.
    EXPECT_EQ(page.Bounds.W, c.want.back().X + 107);
  }
}

}  // namespace
}  // namespace tandrel::app
