/*
 * Pins the exact wording the map shows about itself: the status line and its detail, the text of
 * an empty map, and the paths and titles of journey rows. Most maps are filled in by hand, field
 * by field, so each count in a sentence traces to one input; the budget test goes through buildMap
 * instead, to tie the words to a real layout. Every expectation is a whole string, so changing any
 * wording, separator or number format means changing it here too.
 */
#include <gtest/gtest.h>

#include "app/map/journey_index.h"
#include "app/map/map.h"
#include "app/testing/views.h"
#include "ui/shell/map/map_empty.h"
#include "ui/shell/window/map_status.h"

namespace tandrel::ui::shell {
namespace {

// Builds an index from pairs of id and kind. The name and the search text both come from the id,
// so a query in these tests matches against the ids.
std::shared_ptr<app::MapIndex> indexOf(const std::vector<std::pair<std::string, std::string>>& journeys) {
  auto idx = std::make_shared<app::MapIndex>();
  for (const auto& [id, kind] : journeys) {
    app::IndexJourney j;
    j.ID = id;
    j.Name = id;
    j.Kind = kind;
    j.Section = "Shop";
    j.search = idx->keepText(id);
    // Taken before the push, the size is the position this journey is about to get; after it, the
    // entry would point one too far.
    idx->byID[id] = idx->Journeys.size();
    idx->Journeys.push_back(j);
  }
  return idx;
}

// Screens are the frames less the references, and journeys left off are asked less shown: 4 asked
// and 3 shown give "1 journey left off". With a query, the count comes from the index instead, so
// "check" reads "3 found" even when no frame is drawn.
TEST(MapStatus, WordsAndDetail) {
  struct Case {
    const char* name;
    std::string query;
    int frames, references;
    int64_t asked, shown;
    std::string words, detail;
    // Rows without a cut leave both at 0, and their words then speak of whole journeys only.
    int64_t cutTo = 0, cutOf = 0;
  } cases[] = {
      {"one screen", "", 1, 0, 1, 1, "1 screen", ""},
      {"references are not counted", "", 3, 1, 1, 1, "2 screens", ""},
      {"thousands", "", 1204, 0, 2, 2, "1,204 screens", ""},
      {"journeys left off", "", 4, 0, 4, 3, "4 screens · 1 journey left off",
       "The screens of 1 journey more are left off, to stay within 1,000 screens."},
      {"two journeys left off", "", 2, 0, 3, 1, "2 screens · 2 journeys left off",
       "The screens of 2 journeys more are left off, to stay within 1,000 screens."},
      {"found, some drawn", "check", 2, 0, 3, 2, "3 found",
       "The map draws 2 of them, to stay within 1,000 screens. Narrow the filter to draw the rest."},
      {"found, none walked", "check", 0, 0, 0, 0, "3 found", "None of them was walked, so the map has nothing to draw."},
      {"found, all drawn", "check", 3, 0, 3, 3, "3 found", ""},
      {"nothing found", "zzz", 0, 0, 0, 0, "", ""},
      {"one journey cut", "", 4, 0, 1, 1, "4 of 25,000 screens", "The journey is cut to 4 of its 25,000 screens, to stay within 1,000 screens.", 4, 25000},
      {"cut and left off", "", 4, 0, 3, 1, "4 of 25,000 screens · 2 journeys left off",
       "The first journey is cut to 4 of its 25,000 screens and 2 more journeys are left off, to stay within 1,000 "
       "screens.",
       4, 25000},
      {"found and cut", "check", 4, 0, 2, 1, "3 found",
       "The first journey is cut to 4 of its 25,000 screens, to stay within 1,000 screens.", 4, 25000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    app::Map m;
    // Three of the four ids contain "check" and none contains "zzz", which fixes the found counts
    // whatever the frames are.
    m.Index = indexOf({{"check-a", ""}, {"check-b", ""}, {"check-c", ""}, {"home", ""}});
    m.View.Query = c.query;
    m.Asked = c.asked;
    m.Shown = c.shown;
    m.CutTo = c.cutTo;
    m.CutOf = c.cutOf;
    for (int i = 0; i < c.frames; ++i) {
      app::MapFrame f;
      f.ID = "f" + std::to_string(i);
      // The first frames are the references: 3 frames with 1 reference leave 2 screens to count.
      f.Reference = i < c.references;
      m.Frames.push_back(f);
    }
    auto [words, detail] = mapStatus(m.Index->Journeys.size(), m);
    EXPECT_EQ(words, c.words);
    EXPECT_EQ(detail, c.detail);
  }
  // No journeys indexed: no words.
  EXPECT_EQ(mapStatus(0, app::Map{}).first, "");
}

TEST(MapEmpty, AJourneyOverTheBudgetIsNoEmptyProject) {
  // The map of one journey longer than the budget draws it cut and says so.
  app::testing::ViewMaker vm;
  vm.Run("r1", "c1");
  vm.Straight("long", 12, "r1");
  app::MapInput in;
  in.View = vm.view;
  // Less than the 12 steps of the only journey, so it is cut to 5 rather than dropped, and the
  // limit named in the detail follows this number.
  in.Budget = 5;
  app::Map m = app::buildMap(in);
  EXPECT_FALSE(canvasAsksToCapture(m));
  auto [words, detail] = mapStatus(m.Index->Journeys.size(), m);
  EXPECT_EQ(words, "5 of 12 screens");
  EXPECT_EQ(detail, "The journey is cut to 5 of its 12 screens, to stay within 5 screens.");
  // A long journey after a short one is left off whole: the header counts it
  // as a journey, not its steps as screens (a step may show a screen on the
  // map already).
  app::testing::ViewMaker two;
  two.Run("r1", "c1");
  two.Straight("shop", 2, "r1");
  two.Straight("long", 12, "r1");
  // Only the view is swapped, so the budget of 5 still holds: "shop" uses 2, and the 12 steps of
  // "long" don't fit in the remaining 3.
  in.View = two.view;
  app::Map after = app::buildMap(in);
  ASSERT_EQ(after.Asked, 2);
  ASSERT_EQ(after.Shown, 1);
  EXPECT_FALSE(after.Cut());
  auto [after_words, after_detail] = mapStatus(after.Index->Journeys.size(), after);
  EXPECT_EQ(after_words, "2 screens · 1 journey left off");
  EXPECT_EQ(after_detail, "The screens of 1 journey more are left off, to stay within 5 screens.");
  // Journeys asked for and left off are not a project without captures either.
  app::Map capped;
  // Neither variant has frames, so the number asked for alone decides whether the canvas asks to
  // capture.
  capped.Asked = 1;
  EXPECT_FALSE(canvasAsksToCapture(capped));
  capped.Asked = 0;
  EXPECT_TRUE(canvasAsksToCapture(capped));
}

// The kind of the matches picks the sentence: "login" finds two journeys, both of kind "test",
// while "checkout" finds one with no kind.
TEST(MapEmpty, FlowTestsAndCapturedJourneys) {
  app::Map m;
  m.Index = indexOf({{"login-test", "test"}, {"login-flow-test", "test"}, {"checkout", ""}});
  m.View.Query = "login";
  EXPECT_EQ(emptyText(m), "Only flow tests match “login”. Flow tests have no screens.");
  m.View.Query = "checkout";
  EXPECT_EQ(emptyText(m), "No captured journey matches “checkout”");
}

// The last part becomes the title and the parts before it the path, rejoined with arrows; a lone
// part has an empty path.
TEST(JourneyList, CrawlWaysAndArrows) {
  EXPECT_EQ(crawlWay("Home › Settings › Profile"), (std::pair<std::string, std::string>{"Home → Settings", "Profile"}));
  EXPECT_EQ(crawlWay("Profile"), (std::pair<std::string, std::string>{"", "Profile"}));
  EXPECT_EQ(arrowless("  → Profile "), "Profile");
  EXPECT_EQ(arrowless("Profile"), "Profile");
}

// The first row keeps its title, and a later row with the same title moves parts from the end of
// its path into its own. "Settings → Profile" would also fit the first row, so the Admin row takes
// its whole path; "Account → Profile" is already distinct, so "Home" stays behind as the path.
TEST(JourneyList, TellApart) {
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> in, want;  // path, title
  } cases[] = {
      {"the second takes all its parts",
       {{"Home → Settings", "Profile"}, {"Admin → Settings", "Profile"}},
       {{"Home → Settings", "Profile"}, {"", "Admin → Settings → Profile"}}},
      {"a two-part ending that is its own",
       {{"Home → Settings", "Profile"}, {"Home → Account", "Profile"}},
       {{"Home → Settings", "Profile"}, {"Home", "Account → Profile"}}},
      {"single-part titles stay", {{"", "Profile"}, {"", "Profile"}}, {{"", "Profile"}, {"", "Profile"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<sidebar::Journey> rows;
    for (const auto& [path, title] : c.in) {
      sidebar::Journey j;
      j.Path = path;
      j.Title = title;
      rows.push_back(j);
    }
    tellApart(rows);
    // Must stop the test on a mismatch, since the loop below indexes the expected rows by the
    // position of the actual ones.
    ASSERT_EQ(rows.size(), c.want.size());
    for (size_t i = 0; i < rows.size(); ++i) {
      EXPECT_EQ(rows[i].Path, c.want[i].first) << i;
      EXPECT_EQ(rows[i].Title, c.want[i].second) << i;
    }
  }
}

}  // namespace
}  // namespace tandrel::ui::shell
