// The forest's bookkeeping (ids, screen repeats, merges, row order) and the
// packing steps whose worked figures are fixed: the title gap series and the
// pouring of one section into columns.
#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

#include "layout/internal/forest.h"

namespace tandrel::layout {
namespace {

// Steps view their texts: a text made on the spot is kept in a test's deque.
Step step(std::string_view frame, std::string_view screen, std::string_view action = "tap",
          int64_t w = 1170, int64_t h = 2532) {
  return Step{frame, screen, action, w, h, 0};
}

Journey journey(std::string section, std::vector<Step> steps) {
  return Journey{"", "", std::move(section), std::move(steps)};
}

// The forest keeps views of its input, so the journeys live beside it.
struct Built {
  std::vector<Journey> journeys;
  Forest f;
  explicit Built(std::vector<Journey> js, bool packing = true) : journeys(std::move(js)) {
    f.packing = packing;
    f.build(journeys, 1.6);
  }
};

std::vector<std::string> ids(const Forest& f) {
  std::vector<std::string> out;
  for (size_t k = 0; k < f.nodes.size(); ++k) out.emplace_back(f.nodeID(int32_t(k)));
  return out;
}

TEST(Forest, IDsStayUniqueAgainstInputs) {
  struct Case {
    const char* name;
    std::vector<Journey> journeys;
    std::vector<std::string> want;
  };
  const std::vector<Case> cases = {
      {"one frame in three nodes",
       {journey("", {step("f", "a"), step("f", "b"), step("f", "c")})},
       {"f", "f#2", "f#3"}},
      {"a generated id an input frame already carries",
       {journey("", {step("x", "a")}), journey("", {step("y", "b")}),
        journey("", {step("z", "c"), step("", "d"), step("", "e"), step("", "")}),
        journey("", {step("journey2/step3", "f")})},
       {"x", "y", "z", "journey2/step1", "journey2/step2", "journey2/step3#2", "journey2/step3"}},
      {"a suffixed input id is skipped",
       {journey("", {step("x", "a"), step("x#2", "b"), step("x", "c")})},
       {"x", "x#2", "x#3"}},
      {"a suffix skips a frame name further on in the input",
       {journey("", {step("x", "a"), step("x", "b"), step("x#2", "c")})},
       {"x", "x#3", "x#2"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Forest f;
    f.build(c.journeys, 1.6);
    EXPECT_EQ(ids(f), c.want);
  }
}

TEST(Forest, RepeatsAndMerges) {
  // A, B, A: the third node repeats the first; A, A stays on its screen.
  {
    Built b({journey("", {step("1", "A"), step("2", "B"), step("3", "A"), step("4", "A")})});
    const Forest& f = b.f;
    ASSERT_EQ(f.nodes.size(), 4u);
    EXPECT_EQ(f.nodes[2].original, 0);
    EXPECT_EQ(f.nodes[3].original, -1);
  }
  // First steps share a root by screen alone within a section, never across.
  {
    Built b({journey("s", {step("1", "A", "open")}), journey("s", {step("2", "A", "other")}),
             journey("t", {step("3", "A")})});
    const Forest& f = b.f;
    EXPECT_EQ(f.nodes.size(), 2u);
    EXPECT_EQ(f.leaf, (std::vector<int32_t>{0, 0, 1}));
    EXPECT_EQ(f.groups.size(), 2u);
  }
  // A step without a size takes its screen's orientation from wherever the
  // input shows it, later steps too: here it merges with a landscape root.
  {
    Built b({journey("", {step("u", "A", "", 0, 0)}), journey("", {step("w", "A", "", 1920, 1080)}),
             journey("", {step("t", "A", "", 1170, 2532)})});
    EXPECT_EQ(ids(b.f), (std::vector<std::string>{"w", "t"}));
  }
  // A sized frame replaces an unsized one: the node takes its id and source,
  // and the old frame is merged into it. An equal one is merged.
  {
    Built b({journey("", {step("old", "A", "", 0, 0)}), journey("", {step("new", "A", "", 0, 0)}),
             journey("", {step("sized", "A")})});
    const Forest& f = b.f;
    ASSERT_EQ(f.nodes.size(), 1u);
    EXPECT_EQ(f.nodeID(0), "sized");
    EXPECT_EQ(f.nodeSource(0), "sized");
    EXPECT_EQ(f.nodes[0].w, 270);
    EXPECT_EQ(f.merged.size(), 2u);
    EXPECT_EQ(f.merged.at("old", -1), 0);
    EXPECT_EQ(f.merged.at("new", -1), 0);
  }
}

// Few forks or many from one node (many are looked up another way): every
// later journey through a fork merges into it, by screen and action alike.
TEST(Forest, ForksMergeHoweverManyANodeHas) {
  for (int forks : {3, 8, 9, 40}) {
    SCOPED_TRACE(forks);
    std::vector<Journey> js;
    std::deque<std::string> texts;
    auto fork = [&](int i) { return std::string_view(texts.emplace_back("K" + std::to_string(i))); };
    for (int i = 0; i < forks; i++) js.push_back(journey("", {step("r", "R"), step(fork(i), fork(i))}));
    for (int i = 0; i < forks; i++)
      js.push_back(journey("", {step("r", "R"), step(fork(i), fork(i)), step("l", texts.emplace_back("L" + std::to_string(i)))}));
    // Same screen by another action: a fork of its own.
    js.push_back(journey("", {step("r", "R"), step("o", fork(0), "other")}));
    Built b(std::move(js));
    const Forest& f = b.f;
    ASSERT_EQ(f.nodes.size(), size_t(2 + 2 * forks));
    for (int i = 0; i < forks; i++) {
      EXPECT_EQ(f.leaf[i], i + 1);
      EXPECT_EQ(f.nodes[f.leaf[forks + i]].parent, i + 1);
    }
    EXPECT_EQ(f.leaf.back(), 2 * forks + 1);
    EXPECT_EQ(f.nodes.back().original, 1);  // it shows K0's screen again
  }
}

TEST(Forest, FoldsLongPathsAndOrdersForksDepthFirst) {
  std::vector<Step> long_steps;
  std::deque<std::string> texts;
  for (int k = 0; k < 40; k++)
    long_steps.push_back(step(texts.emplace_back("l" + std::to_string(k)), texts.emplace_back("s" + std::to_string(k))));
  Built b({journey("", long_steps)});
  const Forest& f = b.f;
  EXPECT_TRUE(startsRow(32) && startsRow(63) && !startsRow(33) && !startsRow(31));
  EXPECT_EQ(rowPos(31), 31);
  EXPECT_EQ(rowPos(32), 1);
  EXPECT_EQ(rowPos(39), 8);
  ASSERT_EQ(f.groups[0].trees.size(), 2u);
  EXPECT_EQ(f.groups[0].trees[1].root, 32);
  EXPECT_EQ(f.groups[0].trees[1].cut, 31);

  // a-b-c-d with a fork at c (e) and then one at b (f): the deeper fork's row
  // comes first.
  Built bg({journey("", {step("a", "A"), step("b", "B"), step("c", "C"), step("d", "D")}),
            journey("", {step("a", "A"), step("b", "B"), step("f", "F")}),
            journey("", {step("a", "A"), step("b", "B"), step("c", "C"), step("e", "E")})});
  Forest& g = bg.f;
  g.orderRows(0);
  std::vector<std::string> firsts;
  for (int32_t lane : g.groups[0].rows) firsts.emplace_back(g.nodeID(g.lanes[lane].first));
  EXPECT_EQ(firsts, (std::vector<std::string>{"a", "e", "f"}));
}

// Dropped names must stay out, and held ones in, through the growths that
// clear the dropped slots and renumber the names.
TEST(NameSet, DropsAndClaimsSurviveGrowth) {
  std::vector<std::string> names;
  for (int i = 0; i < 3000; ++i) names.push_back("f" + std::to_string(i));
  NameSet set;
  for (int i = 0; i < 1000; ++i) ASSERT_TRUE(set.claim(names[i]));
  for (int i = 0; i < 1000; i += 3) set.drop(names[i]);
  EXPECT_FALSE(set.claim(names[1]));
  EXPECT_TRUE(set.claim(names[3]));  // dropped, then claimed afresh
  for (int i = 1000; i < 3000; ++i) ASSERT_TRUE(set.claim(names[i]));
  for (int i = 0; i < 3000; ++i) {
    bool held = i >= 1000 || i % 3 != 0 || i == 3;
    EXPECT_EQ(set.contains(names[i]), held) << names[i];
    EXPECT_EQ(set.claim(names[i]), !held) << names[i];
  }
  EXPECT_EQ(set.size(), 3000u);
  EXPECT_FALSE(set.contains("f3000"));
}

TEST(Packing, TitleGapGrowsInSteps) {
  Forest f;
  std::vector<double> gaps = {f.packer.gap};
  for (int i = 0; i < 7; i++) {
    // An arrangement so large that a title at its zoom never fits the gap.
    f.packer.plan.w = 1e9;
    f.packer.plan.h = 1e9;
    f.roomForTitles();
    gaps.push_back(f.packer.gap);
  }
  EXPECT_EQ(gaps, (std::vector<double>{250, 434, 728, 1199, 1952, 2000, 2000, 2000}));
}

TEST(Packing, PouringKeepsThreeRowsAPiece) {
  // One section of n rows: a main path and n − 1 forks from its root.
  std::deque<std::string> texts;
  auto section = [&](int rows) {
    std::vector<Journey> js = {journey("", {step("r", "R"), step("m", "M")})};
    for (int i = 1; i < rows; i++)
      js.push_back(journey("", {step("r", "R"), step(texts.emplace_back("k" + std::to_string(i)),
                                                      texts.emplace_back("K" + std::to_string(i)))}));
    return js;
  };
  struct Case {
    const char* name;
    int rows;
    int fit;  // rows that fit the limit
    std::vector<int32_t> starts;
  };
  for (const Case& c : {Case{"6 rows, 2 fit", 6, 2, {0, 3}}, Case{"7 rows, 5 fit", 7, 5, {0, 4}},
                        Case{"5 rows never split", 5, 2, {0}}}) {
    SCOPED_TRACE(c.name);
    Built b(section(c.rows), false);
    Forest& f = b.f;
    f.remeasure();
    f.measureWhole();
    ASSERT_EQ(f.groups[0].rows.size(), size_t(c.rows));
    double limit = f.span(0, 0, c.fit).h + 1;
    Plan p;
    f.flow(false, &p, limit);
    std::vector<int32_t> starts;
    for (const Piece& piece : p.pieces) {
      const auto& rows = f.groups[0].rows;
      starts.push_back(int32_t(std::find(rows.begin(), rows.end(), piece.first) - rows.begin()));
    }
    EXPECT_EQ(starts, c.starts);
  }
}

}  // namespace
}  // namespace tandrel::layout
