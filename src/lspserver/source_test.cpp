// A step's code built from its attributions.
#include "lspserver/source.h"

#include <gtest/gtest.h>

namespace tandrel::lspserver {
namespace {

using Hits = std::vector<model::LineHit>;

// Each case merges two hit lists and compares the whole result, so order counts as well as status.
// On a shared line P beats F and F beats "?". The last case passes `more` out of order (5, 1, 10)
// and still expects the lines ascending, so only the first list has to arrive sorted.
TEST(MergeHits, StrongerStatusWinsAndOrderHolds) {
  struct Case {
    std::string name;
    Hits sorted, more, want;
  };
  const Case cases[] = {
      {"F and ?", {{3, "F"}}, {{3, "?"}}, {{3, "F"}}},
      {"F and P", {{3, "F"}}, {{3, "P"}}, {{3, "P"}}},
      {"? and ?", {{3, "?"}}, {{3, "?"}}, {{3, "?"}}},
      {"inserted in place", {{2, "F"}, {9, "F"}}, {{5, "?"}, {1, "P"}, {10, "F"}},
       {{1, "P"}, {2, "F"}, {5, "?"}, {9, "F"}, {10, "F"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(mergeHits(c.sorted, c.more), c.want);
  }
}

model::Attribution row(std::string file, std::string commit, std::string repo, Hits lines,
                       int64_t line = 0) {
  model::Attribution a;
  a.File = std::move(file);
  a.Commit = std::move(commit);
  a.Repo = std::move(repo);
  a.Lines = std::move(lines);
  a.Line = line;
  return a;
}

// One set of rows serves two calls, which shows that the repository argument picks the rows: ""
// takes the unnamed repository and "api" takes only s.go. The row with an empty file name must
// vanish, which leaves three files for the first call.
TEST(StepOf, TakesItsRepositorysRows) {
  const std::vector<model::Attribution> rows = {
      row("a.ts", "", "", {{4, "F"}}),
      row("a.ts", "c1", "", {{4, "P"}, {2, "F"}}),
      row("a.ts", "c2", "", {}, 7),
      row("b.ts", "c1", "", {}, 0),
      row("s.go", "c9", "api", {{1, "F"}}),
      row("", "c1", "", {{1, "F"}}),
      row("c.ts", "c3", "", {}, 5),
  };
  auto own = stepOf(rows, "root", "", "J › A", editorfocus::Focus{"s", "f", {}});
  EXPECT_EQ(own->root, "root");
  EXPECT_EQ(own->label, "J › A");
  ASSERT_EQ(own->files.size(), 3u);
  const stepFile& a = own->files.at("a.ts");
  // The first a.ts row has no commit, so the next one supplies c1, and the later c2 doesn't
  // replace it.
  EXPECT_EQ(a.commit, "c1");
  EXPECT_TRUE(a.covered);
  EXPECT_EQ(a.lines, (Hits{{2, "F"}, {4, "P"}, {7, "?"}}));
  const stepFile& b = own->files.at("b.ts");
  EXPECT_TRUE(b.lines.empty());
  EXPECT_FALSE(b.covered);
  // A bare Line gives a "?" hit but doesn't make the file covered.
  EXPECT_FALSE(own->files.at("c.ts").covered);
  EXPECT_EQ(own->files.at("c.ts").lines, (Hits{{5, "?"}}));

  auto api = stepOf(rows, "other", "api", "", {});
  ASSERT_EQ(api->files.size(), 1u);
  EXPECT_EQ(api->files.at("s.go").lines, (Hits{{1, "F"}}));
}

}  // namespace
}  // namespace tandrel::lspserver
