/*
 * Drives the outline through the test harness with keys, typed text and clicks, then checks the
 * selection, the number of visible rows and the reported changes. Forest holds the tree together
 * with the state and selection that TreeView binds on each build. Expected rows are given by name,
 * which Selected looks up through the rows of the last build.
 */
#include "ui/fw/controls/outline.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "ui/fw/testing/harness.h"

namespace tandrel::ui::fw {
namespace {

using testing::Harness;

// alpha (delta (foxtrot), echo), beta, gamma, and eighty "row N" leaves.
struct Forest {
  // Item numbers index names, so 3 is delta and 5 is foxtrot. The constructor goes on from 6,
  // which makes item 6 + i "row i".
  std::map<OutlineItem, std::vector<OutlineItem>> kids{{-1, {0, 1, 2}}, {0, {3, 4}}, {3, {5}}};
  std::vector<std::string> names{"alpha", "beta", "gamma", "delta", "echo", "foxtrot"};
  OutlineState state;
  int selected = -1;
  int changes = 0;
  Forest() {
    for (int i = 0; i < 80; ++i) {
      kids[-1].push_back(6 + i);
      names.push_back("row " + std::to_string(i));
    }
  }
};

void TreeView(Ui& ui, Forest& t) {
  OutlineSource source;
  source.children = [&](OutlineItem i) {
    // Uses find because operator[] would insert an empty entry for every leaf asked about.
    auto it = t.kids.find(i);
    return it == t.kids.end() ? std::vector<OutlineItem>{} : it->second;
  };
  source.key = [&](OutlineItem i) { return Key(t.names[i]); };
  source.label = [&](OutlineItem i) { return t.names[i]; };
  source.row = [&](Ui& ui, const OutlineRow& r, bool, bool) {
    Style s;
    s.height = 20;
    ui.Text("name", t.names[r.item], {}, s);
  };
  source.access_label = "Elements";
  Style s;
  s.height = 200;
  Outline(ui, "tree", t.state, t.selected, source, s);
  // Counts the builds that report a change, so a change reported twice would show up as 2.
  if (t.state.SelectionChanged()) t.changes++;
}

// The selection is a row number, not an item, so it has to go through Rows() to reach a name.
// Empty when nothing is selected.
std::string Selected(const Forest& t) {
  const auto& rows = t.state.Rows();
  return t.selected >= 0 && t.selected < static_cast<int>(rows.size()) ? t.names[rows[t.selected].item] : "";
}

// The builds work on t itself, which is where the tests read the results, so t must outlive the
// harness.
Harness Make(Forest& t) { return Harness(t, std::function<void(Ui&, Forest&)>(TreeView), {300, 300}); }

TEST(Outline, KeyboardWalksAndFolds) {
  struct Case {
    std::string_view name;
    std::vector<std::string> keys;
    std::string selected;
    int rows;
  };
  // Folded, the tree has 3 + 80 = 83 rows. Opening alpha adds delta and echo for 85; foxtrot stays
  // hidden because delta is still folded.
  const Case cases[] = {
      {"down from nothing takes the first row", {"Down"}, "alpha", 83},
      {"right unfolds", {"Down", "Right"}, "alpha", 85},
      {"right again goes to the first child", {"Down", "Right", "Right"}, "delta", 85},
      {"left on a folded child goes to its parent", {"Down", "Right", "Right", "Left"}, "alpha", 85},
      {"left on an open row folds it", {"Down", "Right", "Left"}, "alpha", 83},
      {"down walks the open rows", {"Down", "Right", "Down", "Down", "Down"}, "beta", 85},
      {"up from nothing takes the last row", {"Up"}, "row 79", 83},
      {"home and end", {"End", "Up", "Home"}, "alpha", 83},
      {"a modified arrow is left alone", {"Down", "Ctrl+Down"}, "alpha", 83},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Forest t;
    Harness h = Make(t);
    ASSERT_TRUE(h.FocusKey("tree").has_value());
    for (const std::string& k : c.keys) ASSERT_TRUE(h.Key(k).has_value());
    EXPECT_EQ(Selected(t), c.selected);
    EXPECT_EQ(static_cast<int>(t.state.Rows().size()), c.rows);
  }
}

TEST(Outline, TypingFindsRowsByTheStartOfTheirLabels) {
  struct Case {
    std::string_view name;
    std::vector<std::string> typed;  // "" is a pause of over a second
    std::string selected;
  };
  // Typing "row 4" letter by letter first lands on "row 0", which goes on matching up to "row ",
  // and the 4 then moves on to "row 4". Without the pause, "rob" would match nothing and leave
  // "row 0" selected.
  const Case cases[] = {
      {"one letter", {"g"}, "gamma"},
      {"letters typed together", {"r", "o", "w", " ", "4"}, "row 4"},
      {"case does not matter", {"B"}, "beta"},
      {"the same letter again steps on", {"r", "r", "r"}, "row 2"},
      {"a pause starts over", {"r", "o", "", "b"}, "beta"},
      {"no match keeps the selection", {"a", "", "z"}, "alpha"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Forest t;
    Harness h = Make(t);
    ASSERT_TRUE(h.FocusKey("tree").has_value());
    for (const std::string& s : c.typed) {
      // The 70 steps must add up to more than kTypeToFindPauseMs, so a step has to last over 14.3
      // ms.
      if (s.empty()) h.Step(70);
      else h.Type(s);
    }
    EXPECT_EQ(Selected(t), c.selected);
  }
}

TEST(Outline, FoundRowsScrollIntoViewAndReportTheChangeOnce) {
  Forest t;
  Harness h = Make(t);
  ASSERT_TRUE(h.FocusKey("tree").has_value());
  // "row 60" is row 63 of the folded tree, about 1260 down at 20 a row, so it can only lie within
  // the 200 high view if the selection scrolled the list.
  h.Type("row 60");
  h.Step(2);
  EXPECT_EQ(Selected(t), "row 60");
  auto row = h.Find("row 60");
  ASSERT_TRUE(row);
  EXPECT_GE(row->bounds.y, 0);
  // The extra 0.01 leaves room for float rounding at the view's lower edge.
  EXPECT_LE(row->bounds.Bottom(), 200.01);
  // Taken once the change has been reported; the three further steps must not count it again.
  const int changes = t.changes;
  h.Step(3);
  EXPECT_EQ(t.changes, changes);
  auto item = h.FindRole(Role::ListItem, "row 60");
  ASSERT_TRUE(item);
}

TEST(Outline, ClicksSelectRowsAndTheirDisclosuresFold) {
  Forest t;
  Harness h = Make(t);
  ASSERT_TRUE(h.Click("beta").has_value());
  EXPECT_EQ(Selected(t), "beta");
  EXPECT_EQ(t.changes, 1);
  // alpha's disclosure: the first one in the tree.
  ASSERT_TRUE(h.Click("fw-outline-disclosure").has_value());
  // Opening alpha puts delta at row 1, where beta was. The bound number stays 1, so the name
  // changes while the count of changes does not.
  EXPECT_TRUE(t.state.IsOpen("alpha"));
  EXPECT_EQ(Selected(t), "delta") << "the selection is a row number; the rows moved under it";
  EXPECT_EQ(t.changes, 1);
  t.state.CloseAll();
  // CloseAll only empties the set of open keys; Rows() shows it after the next build.
  h.Step();
  EXPECT_FALSE(t.state.AnyOpen());
  EXPECT_EQ(t.state.Rows().size(), 83u);
}

// The state and the row may be copies the build makes and saves back: the
// outline's handlers hold neither, and the build after the input applies it.
TEST(Outline, InputReachesAStateTheBuildCopiesAndSavesBack) {
  Forest kept;
  Harness h([&](Ui& ui) {
    // Each build works on a copy that is gone when it ends. The copies share one input queue
    // through its pointer, so what a handler queued in one build is found by the next.
    Forest t = kept;
    TreeView(ui, t);
    kept = std::move(t);
  }, {300, 300});
  ASSERT_TRUE(h.Click("beta").has_value());
  EXPECT_EQ(Selected(kept), "beta");
  ASSERT_TRUE(h.Key("Down").has_value());
  EXPECT_EQ(Selected(kept), "gamma");
  // The selection is on gamma, below alpha, so the search has to wrap round to the first row.
  h.Type("al");
  EXPECT_EQ(Selected(kept), "alpha");
  ASSERT_TRUE(h.Key("Right").has_value());
  EXPECT_TRUE(kept.state.IsOpen("alpha"));
}

}  // namespace
}  // namespace tandrel::ui::fw
