// The journey map: building rows within the budget, pins, the each-screen-once
// choice and its cards, device labels and stacks, and seeded bad views.
#include "app/map/map.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <thread>
#include <tuple>

#include "app/map/devices.h"
#include "app/map/journey_index.h"
#include "app/map/map_view.h"
#include "app/map/once.h"
#include "app/map/pins.h"
#include "app/root/actions.h"
#include "app/root/project.h"
#include "app/root/proof_words.h"
#include "app/testing/views.h"
#include "base/json_codec.h"

namespace tandrel::app {
namespace {

using testing::ViewMaker;
// Built with the count constructor because a "\0" literal read as a C string ends at its first
// character and would give an empty string. Expected ids and keys below are joined with it, such
// as "j" + NUL + "stay0" for a stay row.
const std::string kNul(1, '\0');

// Shares the maker's view rather than copying it, so a later change to vm.view is seen by the next
// map built from this input. Everything but the view and the commit keeps MapInput's defaults, and
// each test sets what it needs on the result.
MapInput inputOf(const ViewMaker& vm, const std::string& commit = "") {
  MapInput in;
  in.View = vm.view;
  in.Commit = commit;
  return in;
}

// The rows of the given journeys' first walks laid out and filled, as a
// journey-rows map does it, without the index.
Map rowsMap(const ViewMaker& vm, const std::string& platform, std::vector<std::string> ids = {}) {
  // The query is not blank, so the view is no longer the each-screen-once overview (EachOnce is
  // false) and the input agrees with the rows handed to fill.
  MapInput in = inputOf(vm);
  in.Show.Query = "rows";
  // The builder keeps a pointer to this table, not a copy. It is declared before the rows and
  // lives until fill has returned, which any code moving these lines must preserve.
  std::unordered_map<std::string, std::string> runs;
  for (const auto& r : vm.view->Runs) runs.emplace(r.ID, r.Commit);
  mapRows rows;
  rows.runs = &runs;
  rows.platform = platform;
  for (const auto& j : vm.view->Journeys) {
    // An empty list of ids means every journey of the view. Whichever journeys are kept need at
    // least one walk, since the first is taken unchecked below.
    if (!ids.empty() && std::find(ids.begin(), ids.end(), j.ID) == ids.end()) continue;
    rows.add(j.ID, j.Name, j.Section, j.Walks.front(), true);
  }
  // The layout's steps view texts owned by the builder, so the rows have to stay alive and
  // unchanged between this call and fill, which reads both.
  auto laid = layout::Compute(rows.journeys, true, 1.6, 720);
  Map m;
  m.input = in;
  fill(m, *vm.view, rows, in, laid);
  return m;
}

// A map frame has two ids: its own on the map (ID) and the stored frame it shows (FrameID).
// Several map frames may show one stored frame, as m1 and m4 both show shown1 in the pins test, so
// the two must not be swapped.
MapFrame mapFrame(const std::string& id, const std::string& store, bool ref = false) {
  MapFrame f;
  f.ID = id;
  f.FrameID = store;
  f.Reference = ref;
  return f;
}

// Without a view the build still carries over what the caller asked for, the query and the view's
// version, so an empty result can be matched to its question. The index stays null, so readers of
// a map have to allow for that, and the budget reads 1000 though the test sets none.
TEST(MapTest, WithoutAViewTheMapIsEmptyWithTheInputsView) {
  MapInput in;
  in.Show.Query = "x";
  in.ShowVersion = 7;
  Map m = buildMap(in);
  EXPECT_TRUE(m.Frames.empty());
  EXPECT_EQ(m.Index, nullptr);
  EXPECT_EQ(m.View.Query, "x");
  EXPECT_EQ(m.viewVersion, 7);
  EXPECT_EQ(m.Budget, 1000);
}

// With 28 frames a journey, 35 make 980 and 36 would make 1008, so 50 journeys under a budget of
// 1000 show 35. The bound is inclusive: 7 journeys of 3 fill a budget of 21 exactly and all show,
// while an eighth would need 24. When the first journey alone is too large, 10 against 5, the
// count is 0.
TEST(MapTest, FittedKeepsTheLargestCountWithinTheBudgetAndItsLastTrial) {
  struct Case {
    int64_t n, budget, per;
    int64_t want;
  };
  for (Case c : {Case{50, 1000, 28, 35}, Case{10, 1000, 28, 10}, Case{3, 5, 10, 0}, Case{0, 1000, 1, 0},
                 Case{7, 21, 3, 7}, Case{8, 21, 3, 7}}) {
    SCOPED_TRACE(c.n * 1000 + c.budget);
    layout::Placement p;
    int64_t last = -1;
    // Every trial overwrites the one placement and returns a reference to it, as a real layout
    // trial does. Whatever fitted tried last is therefore what its result shows, which is why the
    // last count tried is recorded.
    auto trial = [&](int64_t k) -> const layout::Placement& {
      last = k;
      p.Frames.assign(k * c.per, layout::Frame{});
      return p;
    };
    auto [shown, result] = fitted(c.n, c.budget, trial);
    EXPECT_EQ(shown, c.want);
    // Had the search ended on a failed trial, say 36 after settling on 35, the count and the
    // placement would disagree: the result would hold 1008 frames while claiming 35 journeys. The
    // last trial therefore has to be the count returned.
    EXPECT_EQ(last, c.want);
    EXPECT_EQ(static_cast<int64_t>(result->Frames.size()), c.want * c.per);
  }
}

// The whole build on the numbers fitted is tested with: 35 × 28 = 980 frames fit in 1000. Asked
// keeps the full 50 so that Capped can tell that some were left out. The commit comes from the
// runs drawn, as the input names none.
TEST(MapTest, FiftyJourneysOfTwentyEightScreensShowThirtyFiveWithinTheBudget) {
  ViewMaker vm;
  vm.Run("r1", "c1");
  for (int i = 0; i < 50; ++i) vm.Straight("j" + std::to_string(i), 28, "r1");
  Map m = buildMap(inputOf(vm));
  EXPECT_EQ(m.Asked, 50);
  EXPECT_EQ(m.Shown, 35);
  EXPECT_TRUE(m.Capped());
  EXPECT_EQ(m.Journeys.size(), 35u);
  EXPECT_LE(m.Frames.size(), 1000u);
  EXPECT_EQ(m.Commit, "c1");
}

// A search by count alone would answer 0 here, since the first journey's 10 screens pass the
// budget of 5. The build then draws that journey by itself, shortened to 5, so the map is not left
// empty. It is reported as one journey shown, with CutTo 5 and CutOf 10.
TEST(MapTest, AFirstJourneyOverTheBudgetIsDrawnCutToIt) {
  ViewMaker vm;
  vm.Run("r1", "c1");
  vm.Straight("long", 10, "r1");
  vm.Straight("next", 3, "r1");
  struct Case {
    std::string name;
    MapView show;
    int64_t asked;
  };
  // Asking for the one journey changes how many are asked for (1 instead of 2), not how the cut is
  // made, so both cases share all the other expectations.
  MapView alone;
  alone.Journey = "long";
  for (const Case& c : {Case{"the overview", {}, 2}, Case{"the journey alone", alone, 1}}) {
    SCOPED_TRACE(c.name);
    MapInput in = inputOf(vm, "c1");
    in.Show = c.show;
    in.Budget = 5;
    Map m = buildMap(in);
    EXPECT_EQ(m.Asked, c.asked);
    EXPECT_EQ(m.Shown, 1);
    EXPECT_TRUE(m.Cut());
    EXPECT_EQ(m.CutTo, 5);
    EXPECT_EQ(m.CutOf, 10);
    EXPECT_EQ(m.Frames.size(), 5u);
    ASSERT_EQ(m.Journeys.size(), 1u);
    EXPECT_EQ(m.Journeys[0].ID, "long");
    EXPECT_EQ(m.Journeys[0].Steps, 5);
    EXPECT_EQ(m.Journeys[0].Frames.size(), 5u);
    // Its own line says it is cut.
    EXPECT_EQ(m.Journeys[0].Detail, "5 of 10 screens");
    EXPECT_EQ(m.Commit, "c1");
    // The uncut length has to reach the JSON too, since the frames alone hold just the 5 screens
    // that were kept.
    EXPECT_EQ(MapJson(m)["cutOf"], 10);
  }
  // Within the budget nothing is cut.
  MapInput in = inputOf(vm, "c1");
  in.Show = alone;
  // The budget is inclusive: 10 screens under a budget of 10 stay whole, and the row's detail line
  // is then empty instead of saying "10 of 10 screens".
  in.Budget = 10;
  Map m = buildMap(in);
  EXPECT_FALSE(m.Cut());
  EXPECT_EQ(m.Frames.size(), 10u);
  EXPECT_EQ(m.Journeys[0].Detail, "");
}

// The choice narrows step by step: hidden runs drop out first, then a walk at the map's commit is
// preferred, then one of the map's platform, and ties go to the first in the view's order. A null
// walk is the answer when every run is hidden.
TEST(MapTest, HiddenRunsAndOtherCommitsChooseTheWalk) {
  ViewMaker vm;
  vm.Run("r1", "c1");
  vm.Run("r2", "c2");
  vm.Run("r3", "c1", "ios");
  auto fa = vm.Frame("fa", "s", "r1", "a");
  auto fb = vm.Frame("fb", "s", "r2", "b");
  auto fc = vm.Frame("fc", "s", "r3", "c", "ios");
  auto& j = vm.Journey("j", "J", "", {ViewMaker::Walk("r1", "android", {ViewMaker::Step("a", fa)}),
                                      ViewMaker::Walk("r2", "android", {ViewMaker::Step("b", fb)}),
                                      ViewMaker::Walk("r3", "ios", {ViewMaker::Step("c", fc)})});
  // A walk names its run and not its commit, so the chooser needs this table from run to commit to
  // compare a walk with the commit asked for.
  std::unordered_map<std::string, std::string> runs{{"r1", "c1"}, {"r2", "c2"}, {"r3", "c1"}};
  struct Case {
    std::string commit;
    std::vector<std::string> hidden;
    std::string platform;
    std::string want;  // run of the chosen walk; empty: none
  };
  // Commit outranks platform: at c1 with r1 hidden, the iOS walk r3 wins over the Android walk r2,
  // which is at c2. At c3, where no run was made, platform decides and r2 wins. When neither
  // helps, as for iOS at c3 with r3 hidden, the first walk left, r1, is taken.
  for (const Case& c : {Case{"", {}, "android", "r1"}, Case{"c2", {}, "android", "r2"},
                        Case{"c1", {"r1"}, "android", "r3"}, Case{"c3", {"r1"}, "android", "r2"},
                        Case{"", {"r1", "r2", "r3"}, "android", ""}, Case{"c1", {}, "ios", "r3"},
                        // Nothing at the commit: a walk of the map's platform first.
                        Case{"c3", {}, "ios", "r3"}, Case{"c3", {"r3"}, "ios", "r1"}}) {
    SCOPED_TRACE(c.commit + "/" + c.platform);
    MapInput in = inputOf(vm, c.commit);
    in.Hidden = std::make_shared<std::unordered_set<std::string>>(c.hidden.begin(), c.hidden.end());
    const store::Walk* w = journeyWalk(j, in, c.platform, runs);
    EXPECT_EQ(w ? w->RunID : "", c.want);
  }
}

// A walk by hand at another commit than the map's keeps off the overview,
// which keeps its commit, and is reached alone or by a search.
TEST(MapTest, AWalkByHandAtAnotherCommitIsReachedAloneNotOnTheOverview) {
  ViewMaker vm;
  vm.Run("r1", "c1");
  vm.Run("w", "c2");
  auto fa = vm.Frame("fa", "a", "r1", "a");
  auto fw = vm.Frame("fw", "b", "w", "b");
  vm.Journey("home", "Home", "Shop", {ViewMaker::Walk("r1", "android", {ViewMaker::Step("a", fa)})});
  vm.Journey("walk", "Walk by hand", "", {ViewMaker::Walk("w", "android", {ViewMaker::Step("b", fw)})});
  struct Case {
    std::string name;
    std::string commit;
    std::vector<std::string> walked;
    MapView show;
    std::vector<std::string> journeys;
    std::string map_commit;
  };
  MapView alone;
  alone.Journey = "walk";
  MapView search;
  search.Query = "walk";
  // An empty map_commit means the drawn runs are at different commits. Unmarked, run w at c2 stays
  // beside home at c1 and the map has no single commit. Marked as walked by hand it leaves the
  // overview, which is then wholly at c1. In the last case w is at the map's own commit and stays,
  // while home, a capture at c1, is drawn as well, so the commit is empty again.
  const Case cases[] = {
      {"a capture's run at another commit", "c1", {}, {}, {"home", "walk"}, ""},
      {"the walk by hand, overview", "c1", {"w"}, {}, {"home"}, "c1"},
      {"the walk by hand, alone", "c1", {"w"}, alone, {"walk"}, "c2"},
      {"the walk by hand, searched", "c1", {"w"}, search, {"walk"}, "c2"},
      {"the walk by hand at the map's commit", "c2", {"w"}, {}, {"home", "walk"}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MapInput in = inputOf(vm, c.commit);
    // These are run ids, not journey ids: "w" is the run of the journey "walk".
    in.Choices.WalkedByHand = c.walked;
    in.Show = c.show;
    Map m = buildMap(in);
    std::vector<std::string> ids;
    for (const MapJourney& j : m.Journeys) ids.push_back(j.ID);
    // Sorted so that the comparison is about which journeys are drawn and not about the order the
    // map puts them in.
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ(ids, c.journeys);
    EXPECT_EQ(m.Commit, c.map_commit);
  }
}

// One Android walk outweighs two web walks; counting starts only when there is none. The unnamed
// platform counts like any other, so two walks without a platform beat one web walk and the answer
// is empty, the same answer a view without walks gives.
TEST(MapTest, ThePlatformIsAndroidWhenAnyWalkIsElseTheMostWalked) {
  struct Case {
    std::vector<std::string> platforms;
    std::string want;
  };
  // The tie of one web and one iOS walk goes to iOS even though the web walk comes first in the
  // view, so the order of journeys does not settle a tie in this case.
  for (const Case& c : {Case{{"web", "web", "android"}, "android"}, Case{{"web", "ios", "ios"}, "ios"},
                        Case{{"web", "ios"}, "ios"}, Case{{}, ""}, Case{{"", "", "web"}, ""}}) {
    ViewMaker vm;
    for (size_t i = 0; i < c.platforms.size(); ++i) {
      std::string run = "r" + std::to_string(i);
      vm.Run(run, "c");
      vm.Journey("j" + std::to_string(i), "", "", {ViewMaker::Walk(run, c.platforms[i], {})});
    }
    // Left empty on purpose in these cases: no commit is asked for and no run is hidden, so the
    // platform has to come out right without knowing any run's commit.
    std::unordered_map<std::string, std::string> runs;
    EXPECT_EQ(mapPlatform(*vm.view, inputOf(vm), runs), c.want);
  }
}

// Several trailing stay steps are laid out as journeys of their own, beside the journey they
// belong to, and fill gathers them back into one row. Steps 2, 3 and 4 of the five are stays here,
// so j gives one main journey and three stay journeys, and k adds the fifth.
TEST(MapTest, TrailingStayStepsAddStayJourneysAndFrames) {
  ViewMaker vm;
  vm.Run("r", "c");
  std::vector<store::StepView> steps;
  for (int i = 0; i < 5; ++i) {
    auto f = vm.Frame("f" + std::to_string(i), "s" + std::to_string(i), "r", "st_" + std::to_string(i));
    steps.push_back(ViewMaker::Step("st_" + std::to_string(i), f, i >= 2 ? "stay" : ""));
  }
  vm.Journey("j", "J", "", {ViewMaker::Walk("r", "android", steps)});
  auto lone = vm.Frame("g", "t", "r", "st_g");
  vm.Journey("k", "K", "", {ViewMaker::Walk("r", "android", {ViewMaker::Step("st_g", lone, "stay")})});

  std::unordered_map<std::string, std::string> runs{{"r", "c"}};
  mapRows rows;
  rows.runs = &runs;
  rows.platform = "android";
  rows.add("j", "J", "", vm.view->Journeys[0].Walks[0], true);
  rows.add("k", "K", "", vm.view->Journeys[1].Walks[0], true);
  ASSERT_EQ(rows.journeys.size(), 5u);
  // The NUL sets the added part off from the journey's id, so j's first stay cannot be mistaken
  // for a journey whose own id happens to be "jstay0".
  EXPECT_EQ(rows.journeys[1].ID, "j" + kNul + "stay0");
  EXPECT_EQ(rows.journeys[3].ID, "j" + kNul + "stay2");
  EXPECT_EQ(rows.journeys[3].Steps.size(), 3u);
  EXPECT_EQ(rows.journeys[4].ID, "k");  // a single stay step is an ordinary step
  // The row remembers how many of the layout's journeys after its main one are its stays. With the
  // wrong count fill would pair k's row with a stay of j, because the layout's list is longer than
  // the list of rows.
  EXPECT_EQ(rows.rows[0].stays, 3);
  EXPECT_EQ(rows.rows[0].journey.Steps, 5);

  // Five layout journeys become two map journeys again, and the first has all 5 frames: the two
  // ordinary steps and the three stays.
  Map m = rowsMap(vm, "android");
  ASSERT_EQ(m.Journeys.size(), 2u);
  EXPECT_EQ(m.Journeys[0].Frames.size(), 5u);
  EXPECT_EQ(m.Journeys[0].Steps, 5);
}

// Frames in a row keep the last badge's words while their proof and data
// stay: a frame of another pair gets its own words, never the kept ones.
TEST(MapTest, FramesOfOneProofAndDataShareTheirBadgeWords) {
  // Words are kept only from the frame just before. The fifth frame has the same pair as the
  // third, but the fourth differs, so it gets words of its own that merely read the same. That is
  // what separates the check of the text from the check of the address further down.
  ViewMaker vm;
  vm.Run("r", "c");
  struct Case {
    const char* proof;
    const char* data;
  } cases[] = {{"native-tap", ""},       {"native-tap", ""},      {"native-tap", "fixture"},
               {"server-asserted", "fixture"}, {"native-tap", "fixture"}, {"", ""}};
  std::vector<store::StepView> steps;
  for (size_t i = 0; i < std::size(cases); ++i) {
    std::string id = "f" + std::to_string(i);
    vm.Screen("s" + std::to_string(i), "S");
    auto f = vm.Frame(id, "s" + std::to_string(i), "r", "st_" + std::to_string(i));
    f->ProofLevel = cases[i].proof;
    f->DataSource = cases[i].data;
    steps.push_back(ViewMaker::Step("st_" + std::to_string(i), f));
  }
  vm.Journey("j", "J", "", {ViewMaker::Walk("r", "android", std::move(steps))});
  Map m = rowsMap(vm, "android");
  ASSERT_EQ(m.Frames.size(), std::size(cases));
  for (size_t i = 0; i < m.Frames.size(); ++i) {
    const MapFrame& f = m.Frames[i];
    SCOPED_TRACE(f.FrameID);
    ASSERT_EQ(f.FrameID, "f" + std::to_string(i));
    EXPECT_EQ(f.Badge.str(), StepProofWords(cases[i].proof, cases[i].data, "", ""));
    EXPECT_EQ(f.BadgeHelp.str(), ProofMeaning(cases[i].proof, ""));
    if (i == 0) continue;
    // Compared as string views so that the characters decide. Comparing the raw pointers would
    // depend on whether the compiler gives equal literals one address.
    const bool same = std::string_view(cases[i].proof) == cases[i - 1].proof &&
                      std::string_view(cases[i].data) == cases[i - 1].data;
    // Equal addresses show that two neighbours share one string and different addresses that they
    // do not, which comparing texts cannot tell. Empty badges are left out, as sharing an empty
    // string says nothing about the kept words.
    if (!f.Badge.empty()) {
      EXPECT_EQ(&f.Badge.str() == &m.Frames[i - 1].Badge.str(), same);
    }
  }
}

// Journey j reaches screen a through two replays of f1 and again through f3, so the screen has
// several frames on the map, while the web journey reaches the same screen id on another platform.
// Keys, titles and reference badges are all checked on this one map.
TEST(MapTest, RowsKeyTitleBadgeAndCommitTheirFrames) {
  ViewMaker vm;
  vm.Run("r1", "c1");
  vm.Run("r2", "c1", "web");
  vm.Screen("a", "Home");
  vm.Screen("b", "");
  auto f1 = vm.Frame("f1", "a", "r1", "st_1");
  auto f2 = vm.Frame("f2", "b", "r1", "st_2");
  auto f3 = vm.Frame("f3", "a", "r1", "st_3");
  auto w1 = vm.Frame("w1", "a", "r2", "st_w", "web");
  vm.Journey("j", "J", "", {ViewMaker::Walk("r1", "android",
                                            {ViewMaker::Step("st_0", f1, "replay"), ViewMaker::Step("st_1", f1, "replay"),
                                             ViewMaker::Step("st_2", f2), ViewMaker::Step("st_3", f3)})});
  vm.Journey("w", "W", "", {ViewMaker::Walk("r2", "web", {ViewMaker::Step("st_w", w1)})});
  Map m = rowsMap(vm, "android");

  // The second and third frames of screen a are "a#2", "a#3"; the web one is
  // never merged with an Android frame of the same screen id.
  std::map<std::string, int> screens;
  for (const auto& f : m.Frames) {
    SCOPED_TRACE(f.ID);
    // Counts the frames of each screen in the map's order, which is the order keys are numbered
    // in: the first keeps the plain id and the next ones add "#2", "#3".
    int n = ++screens[f.Screen];
    EXPECT_EQ(f.Key, n == 1 ? f.Screen : f.Screen + "#" + std::to_string(n));
    // The row builder marks the screens of other platforms so that the layout does not merge them
    // with the map's own. The mark must be gone from the finished frame, whose screen id readers
    // compare with the store's.
    EXPECT_EQ(f.Screen.find('\0'), std::string::npos);
    if (f.Reference) {
      EXPECT_EQ(f.Badge, "Seen before");
      EXPECT_EQ(f.BadgeHelp, "This screen first appears elsewhere on the map.");
    }
    // Screen b exists but has an empty name, so its id stands in for the title.
    if (f.FrameID == "f2") {
      EXPECT_EQ(f.Title, "b");
    }
    if (f.FrameID == "f3") {
      EXPECT_EQ(f.Title, "Home");
    }
    if (f.FrameID == "w1") {
      EXPECT_TRUE(f.Other);
      EXPECT_EQ(f.Title, "Home · Web");
    }
  }
  EXPECT_GE(screens["a"], 2);
  ASSERT_EQ(m.Journeys.size(), 2u);
  EXPECT_EQ(m.Journeys[1].Title, "W · Web");
  // Two replays first: the own frame is the third kept step's.
  ASSERT_EQ(m.Journeys[0].Frames.size(), 4u);
  EXPECT_EQ(m.Journeys[0].Own, m.Journeys[0].Frames[2]);
  EXPECT_EQ(m.Commit, "c1");

  // The maker's view is shared, so the change reaches the next map. The web run is now at c2 while
  // the Android run is still at c1, and a map drawn from two commits names neither.
  vm.view->Runs[1].Commit = "c2";
  EXPECT_EQ(rowsMap(vm, "android").Commit, "");
}

// The first screen of an id names its frames, however the view's screens
// are ordered around it; unnamed or missing screens show their id.
TEST(MapTest, FramesTakeTheNameOfTheFirstScreenOfTheirId) {
  struct order {
    std::vector<std::pair<std::string, std::string>> screens;  // id, name
    std::map<std::string, std::string> titles;                 // screen to title
  };
  // The third order shows that the first entry wins even when it has no name: a is titled "a", not
  // "Named later". Screen c is in none of the lists, so its frame has to fall back to the id
  // without an entry to read.
  const std::vector<order> orders = {
      {{{"a", "First"}, {"a", "Second"}, {"b", ""}, {"x", "Other"}}, {{"a", "First"}, {"b", "b"}, {"c", "c"}}},
      {{{"x", "Other"}, {"b", "Bee"}, {"a", "Ay"}, {"b", "Late"}, {"a", "Later"}},
       {{"a", "Ay"}, {"b", "Bee"}, {"c", "c"}}},
      {{{"a", ""}, {"a", "Named later"}, {"b", "Bee"}}, {{"a", "a"}, {"b", "Bee"}, {"c", "c"}}},
  };
  for (size_t i = 0; i < orders.size(); ++i) {
    SCOPED_TRACE(i);
    ViewMaker vm;
    vm.Run("r1", "c1");
    for (const auto& [id, name] : orders[i].screens) vm.Screen(id, name);
    auto fa = vm.Frame("fa", "a", "r1", "st_a");
    auto fb = vm.Frame("fb", "b", "r1", "st_b");
    auto fc = vm.Frame("fc", "c", "r1", "st_c");
    vm.Journey("j", "J", "", {ViewMaker::Walk("r1", "android",
                                              {ViewMaker::Step("st_a", fa), ViewMaker::Step("st_b", fb),
                                               ViewMaker::Step("st_c", fc)})});
    Map m = rowsMap(vm, "android");
    std::map<std::string, std::string> titles;
    // The walk visits each screen once, so writing into a map by screen hides no second title.
    for (const auto& f : m.Frames) titles[f.Screen] = f.Title;
    EXPECT_EQ(titles, orders[i].titles);
  }
}

TEST(MapTest, EdgesKeepTheLayoutsChoiceOfWords) {
  ViewMaker vm;
  vm.Run("r", "c");
  vm.Straight("j", 3, "r");
  Map m = rowsMap(vm, "android");
  std::unordered_map<std::string, std::string> labels;
  mapRows rows;
  std::unordered_map<std::string, std::string> runs{{"r", "c"}};
  rows.runs = &runs;
  rows.add("j", "J", "", vm.view->Journeys[0].Walks[0], true);
  // rowsMap returns the map and not its placement, so the same rows are laid out again with the
  // same arguments. Comparing edges by position rests on the layout giving the same edges in the
  // same order both times.
  auto laid = layout::Compute(rows.journeys, true, 1.6, 720);
  ASSERT_EQ(laid.Edges.size(), m.Edges.size());
  for (size_t i = 0; i < laid.Edges.size(); ++i) {
    EXPECT_EQ(m.Edges[i].Label.empty(), laid.Edges[i].Label.empty());
    EXPECT_EQ(m.Edges[i].Action, laid.Edges[i].Action);
  }
}

// Sections take turns giving one journey each: a1 from A, b1 from B, then a2. B has run out by
// then, so a3 follows directly. Plain view order would have put a2 ahead of b1 and let a large
// section fill the budget first.
TEST(MapTest, ASearchTakesTurnsAcrossSections) {
  ViewMaker vm;
  vm.Run("r", "c");
  for (auto [id, section] : std::vector<std::pair<std::string, std::string>>{
           {"a1", "A"}, {"a2", "A"}, {"b1", "B"}, {"a3", "A"}}) {
    auto f = vm.Frame("f" + id, "s" + id, "r", "st_" + id);
    vm.Journey(id, "find " + id, section, {ViewMaker::Walk("r", "android", {ViewMaker::Step("st_" + id, f)})});
  }
  MapInput in = inputOf(vm);
  in.Show.Query = "find";
  Map m = buildMap(in);
  std::vector<std::string> ids;
  for (const auto& j : m.Journeys) ids.push_back(j.ID);
  EXPECT_EQ(ids, (std::vector<std::string>{"a1", "b1", "a2", "a3"}));
  // The list beside the map is made from the index and not from the drawn rows, so the two must
  // agree on the order. A null index, as on an empty map, lists nothing.
  EXPECT_EQ(Listed(m.Index.get(), in.Show), ids);
  EXPECT_TRUE(Listed(nullptr, in.Show).empty());
}

// Two kinds of evidence count as having run the code: the step itself (ran/st_1, the second frame)
// or a screen that ran it as a whole (ran-s2, the third). The first frame has neither and is
// marked. Journey "other" is missing from the answer and is not drawn at all.
TEST(MapTest, ACodeQueryFindsItsJourneysAndMarksTheFramesThatDidNotRunIt) {
  ViewMaker vm;
  vm.Run("r", "c");
  vm.Straight("ran", 3, "r");
  vm.Straight("other", 2, "r");
  auto answer = std::make_shared<Ran>();
  answer->journeys = {"ran"};
  answer->steps = {"ran/st_1"};
  answer->wholeScreens = {"ran-s2"};
  MapInput in = inputOf(vm);
  in.Show.Query = "ran:src/pay.ts";
  in.Show.Ran = answer;
  Map m = buildMap(in);
  ASSERT_EQ(m.Journeys.size(), 1u);
  EXPECT_EQ(m.Journeys[0].ID, "ran");
  std::vector<bool> not_ran;
  for (const auto& f : m.Frames) not_ran.push_back(f.NotRan);
  EXPECT_EQ(not_ran, (std::vector<bool>{true, false, false}));

  // The copy still holds the journeys, steps and screens, so the error alone must stop the
  // marking; a failed answer is no evidence that a frame did not run the code.
  auto failed = std::make_shared<Ran>(*answer);
  failed->Err = "The code index is busy.";
  in.Show.Ran = failed;
  // The loop takes a member straight from the temporary map, which keeps the whole map alive until
  // the loop ends. Reaching the frames through a function that returns a reference would not have
  // that effect before C++23.
  for (const auto& f : buildMap(in).Frames) EXPECT_FALSE(f.NotRan);
}

// Pins.

TEST(PinsTest, OnlyStepIdsOfTheReplayFormLoseTheirCount) {
  // The count is dropped only from "st_", digits, "~", digits. Everything else comes back
  // unchanged: no digits before the tilde (st_~3), none after it (st_1~), two counts (st_1~2~3),
  // or another prefix (run~3). Ids from other sources therefore do not become equal by accident.
  for (auto [id, want] : std::vector<std::pair<std::string, std::string>>{
           {"st_12~3", "st_12"}, {"st_12", "st_12"}, {"st_12~x", "st_12~x"}, {"st_~3", "st_~3"},
           {"run~3", "run~3"}, {"st_1~", "st_1~"}, {"st_1~2~3", "st_1~2~3"}, {"", ""}}) {
    EXPECT_EQ(originalReplayStep(id), want) << id;
  }
}

// A comment is placed by the first rule that answers: its own frame on the map, then a frame
// merged away by the layout, then a frame on the same screen, then one on a sheet over the same
// base. Within a screen the same step wins over its replay, and the replay over the first frame.
// If no rule answers, the comment has no pin.
TEST(PinsTest, CommentsFindTheirFrameTheSameStepTheReplayedStepOrTheScreen) {
  ViewMaker vm;
  vm.Run("r", "c");
  vm.Screen("s", "S");
  vm.Screen("sheet1", "Sheet", "sheet", "k+base");
  vm.Screen("sheet2", "Sheet 2", "sheet", "k2+base");
  vm.Frame("shown1", "s", "r", "j/st_1");
  vm.Frame("shown2", "s", "r", "j/st_12~3");
  vm.Frame("shown3", "s", "r", "j/st_7");
  vm.Frame("ref", "s", "r", "j/st_9");
  vm.Frame("sheetshown", "sheet1", "r", "j/st_20");
  vm.Frame("elsewhere_same", "s", "r", "k/st_7");
  vm.Frame("elsewhere_replay", "s", "r", "k/st_12");
  vm.Frame("elsewhere_other", "s", "r", "k/st_99");
  vm.Frame("sheet2frame", "sheet2", "r", "k/st_20");
  vm.Frame("merged", "s", "r", "m/st_1");
  Map m;
  auto frame = [&](const std::string& id, const std::string& store, bool ref = false) {
    m.Frames.push_back(mapFrame(id, store, ref));
  };
  frame("m0", "ref", true);
  frame("m1", "shown1");
  frame("m2", "shown2");
  frame("m3", "shown3");
  frame("m4", "shown1");
  frame("m5", "sheetshown");
  auto index = std::make_shared<MapIndex>();
  // Both sheets lie over one base screen, and only sheet1 is shown. This is the link that lets a
  // comment on sheet2 reach m5.
  index->over = {{"sheet1", "base"}, {"sheet2", "base"}};
  m.Index = index;
  struct Case {
    std::string frame, want;
  };
  // Comments are told apart by the last part of the step id: k/st_7 matches j/st_7 on m3, and
  // k/st_12 matches the replay j/st_12~3 on m2. k/st_99 matches no step and takes m1, the first
  // frame of the screen, as m0 is a reference and does not count there. A comment on the
  // reference's own frame still goes on m0.
  std::vector<Case> cases{{"shown1", "m1"},           {"ref", "m0"},  {"elsewhere_same", "m3"},
                          {"elsewhere_replay", "m2"}, {"elsewhere_other", "m1"}, {"merged", "m9"},
                          {"gone", ""},               {"sheet2frame", "m5"}};
  for (size_t i = 0; i < cases.size(); ++i) {
    store::CommentView c;
    c.ID = "c" + std::to_string(i);
    c.FrameID = cases[i].frame;
    c.Number = static_cast<int64_t>(i + 1);
    c.Pin = {0.25, 0.5};
    vm.view->Comments.push_back(c);
  }
  // The merged table maps stored frames to map frames. Its entry for shown1 must lose to m1, which
  // shows that frame directly, while "merged" has nothing but the table. Its m9 is taken as given,
  // though this map has no such frame.
  m.placePins(*vm.view, {{"merged", "m9"}, {"shown1", "m4"}});
  std::map<std::string, std::string> got;
  for (const MapPin& p : m.Pins) got[p.ID] = p.Frame;
  for (size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].frame);
    // A comment that could not be placed has no pin at all, not one with an empty frame, so a
    // missing entry is read as the empty answer.
    auto it = got.find("c" + std::to_string(i));
    EXPECT_EQ(it == got.end() ? "" : it->second, cases[i].want);
  }
  ASSERT_FALSE(m.Pins.empty());
  EXPECT_EQ(m.Pins[0].X, 0.25);
  EXPECT_EQ(m.Pins[0].Number, 1);
}

// Each screen once.

struct OnceFixture {
  ViewMaker vm;
  // The fixture is filled with Add first and indexed afterwards. Index stores pointers to the
  // walks inside the view, and another Add may move the journeys they point into, so Index has to
  // be called again after one.
  MapIndex index;
  std::vector<IndexJourney> journeys;

  // A journey whose steps reach the screens given ("R:" marks a replay).
  void Add(const std::string& id, const std::string& platform, const std::vector<std::string>& screens) {
    std::string run = "run-" + id;
    vm.Run(run, "c", platform);
    std::vector<store::StepView> steps;
    std::shared_ptr<store::FrameView> before;
    for (size_t i = 0; i < screens.size(); ++i) {
      std::string screen = screens[i];
      std::string group;
      // "R:H" becomes a replay step on screen H. The step keeps its place in the walk, so a replay
      // counts towards the depth of the steps after it: in {R:H, R:C, Pay} the screen Pay lies at
      // depth 2.
      if (screen.starts_with("R:")) {
        group = "replay";
        screen = screen.substr(2);
      }
      std::string step = id + "/st_" + std::to_string(i);
      // Frame ids are the journey's id and the step's position, so "A-0" and "A-2" are two frames
      // of one screen when a walk comes back to it.
      auto f = vm.Frame(id + "-" + std::to_string(i), screen, run, step, platform);
      steps.push_back(ViewMaker::Step(step, f, group, before));
      before = f;
    }
    vm.Journey(id, id, "Sec", {ViewMaker::Walk(run, platform, steps)});
  }
  // Returns pointers into the fixture's own list of journeys, which hold until the next call
  // clears that list. The chosen walk is the journey's first.
  std::vector<const IndexJourney*> Index(const std::string& platform) {
    index.Platform = platform;
    journeys.clear();
    for (const auto& j : vm.view->Journeys) {
      IndexJourney ij;
      ij.ID = j.ID;
      ij.Name = j.Name;
      ij.Section = j.Section;
      ij.walk = &j.Walks.front();
      ij.Platform = ij.walk->Facets.Platform;
      journeys.push_back(ij);
    }
    // Pointers are taken in a second pass, once the list is full, because adding to a vector may
    // move the elements already in it.
    std::vector<const IndexJourney*> out;
    for (size_t i = 0; i < journeys.size(); ++i) {
      index.byID[journeys[i].ID] = i;
      out.push_back(&journeys[i]);
    }
    index.Journeys = journeys;
    return out;
  }
  // Each picked journey's ways as screen lists.
  std::map<std::string, std::vector<std::vector<std::string>>> Ways(const std::string& platform = "android") {
    // Keyed by journey id, so the order in which journeys were picked is not compared; the order
    // of the ways within one journey is.
    std::map<std::string, std::vector<std::vector<std::string>>> out;
    for (const picked& p : once(index, Index(platform))) {
      auto& ws = out[p.journey->ID];
      for (const way& w : p.ways) {
        ws.emplace_back();
        // Every step the fixture makes has an after frame, so reading its screen needs no check
        // here.
        for (const wayStep& s : w.steps) ws.back().push_back(s.step->After->ScreenID);
      }
    }
    return out;
  }
};

using Ways = std::map<std::string, std::vector<std::vector<std::string>>>;

TEST(OnceTest, ScreensAreClaimedBreadthFirst) {
  struct Case {
    std::string name;
    std::vector<std::tuple<std::string, std::string, std::vector<std::string>>> journeys;
    Ways want;
  };
  // With A = H, P, S and B = H, S, screen S is claimed at depth 1 by B, before A reaches it at
  // depth 2. With A = S1, S2, S1, S3, coming back to S1 makes it the current place again, so S3
  // hangs from S1 and not from S2. In the web case Android claims X and then H; the web walk finds
  // H taken and continues from there, so its way reads X, H, Only.
  std::vector<Case> cases{
      {"a shared first screen is the first journey's",
       {{"A", "android", {"H", "X"}}, {"B", "android", {"H", "Y", "Z"}}},
       {{"A", {{"H", "X"}}}, {"B", {{"H", "Y", "Z"}}}}},
      {"the earlier step wins over the earlier journey",
       {{"A", "android", {"H", "P", "S"}}, {"B", "android", {"H", "S"}}},
       {{"A", {{"H", "P"}}}, {"B", {{"H", "S"}}}}},
      {"own steps win over replays at one depth",
       {{"T", "android", {"R:H", "R:C", "Pay"}}, {"P", "android", {"H", "C"}}},
       {{"P", {{"H", "C"}}}, {"T", {{"H", "C", "Pay"}}}}},
      {"a screen reached again opens a second way",
       {{"A", "android", {"S1", "S2", "S1", "S3"}}},
       {{"A", {{"S1", "S2"}, {"S1", "S3"}}}}},
      {"other platforms claim last",
       {{"W", "web", {"H", "Only"}}, {"A", "android", {"X", "H"}}},
       {{"A", {{"X", "H"}}}, {"W", {{"X", "H", "Only"}}}}},
      {"a journey that reaches nothing first has no row",
       {{"A", "android", {"H", "X"}}, {"B", "android", {"H", "X"}}},
       {{"A", {{"H", "X"}}}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OnceFixture f;
    for (const auto& [id, platform, screens] : c.journeys) f.Add(id, platform, screens);
    EXPECT_EQ(f.Ways(), c.want);
  }
}

// Goes through the whole build instead of calling the choice directly, so the cards, the ends and
// the ways are checked against the frames the map really draws.
TEST(OnceTest, TheOverviewShowsEachScreenOnceWithItsWays) {
  OnceFixture f;
  f.Add("A", "android", {"S1", "S2", "S1", "S3"});
  f.Add("T", "android", {"R:S1", "Own"});
  MapInput in;
  in.View = f.vm.view;
  Map m = buildMap(in);
  std::set<std::string> screens;
  for (const auto& fr : m.Frames) {
    // Reference frames stand for a screen drawn elsewhere, so they may repeat; each other frame
    // must be the only one of its screen.
    if (!fr.Reference) {
      EXPECT_TRUE(screens.insert(fr.Screen).second) << fr.Screen;
    }
  }
  ASSERT_FALSE(m.Journeys.empty());
  EXPECT_EQ(m.Journeys[0].ID, "A");
  // A's walk has four steps but reaches three different screens, as S1 comes twice, and the row
  // counts the screens it shows.
  EXPECT_EQ(m.Journeys[0].Steps, 3);
  ASSERT_EQ(m.Journeys[0].Frames.size(), 3u);
  // The typed journey's own step leads to the card of "Own".
  auto [end, ok] = OnceEnd(m, "T");
  ASSERT_TRUE(ok);
  EXPECT_EQ(end.Screen, "Own");
  // Every frame of S1 leads to the one card of S1.
  auto [c1, ok1] = OnceCard(m, "A-0");
  auto [c2, ok2] = OnceCard(m, "A-2");
  ASSERT_TRUE(ok1 && ok2);
  EXPECT_EQ(c1.ID, c2.ID);
  std::vector<std::string> to;
  // The ways on a card come from every walk that leaves its screen. S2 and S3 follow the two
  // visits in A, and Own follows the replayed S1 in T, although T does not own the card.
  for (const Way& w : WaysOn(m, c1.ID)) to.push_back(w.Outcome.Title);
  EXPECT_EQ(to, (std::vector<std::string>{"S2", "S3", "Own"}));
}

// Five journeys leave screen X and give three ways. The three that go to Y are one way carrying
// the platforms android and ios; the walk without a platform adds no entry to that list. The
// outcome is that of the first journey, JA.
TEST(OnceTest, CardsCollectEveryWayOnceWithItsPlatforms) {
  ViewMaker vm;
  vm.Run("ra", "c", "android");
  vm.Run("ri", "c", "ios");
  vm.Run("rn", "c", "");
  vm.Screen("X", "X");
  vm.Screen("Y", "Y");
  vm.Screen("Sheet", "Sheet", "sheet", "k+X");
  // Two frames per walk, "-b" on screen X and "-a" where the walk leads. Only the second step has
  // a before frame, so each walk adds exactly one way out of X.
  auto walk = [&](const std::string& run, const std::string& platform, const std::string& to) {
    auto b = vm.Frame(run + "-b", "X", run, run + "/st_0", platform);
    auto a = vm.Frame(run + "-a", to, run, run + "/st_1", platform);
    return ViewMaker::Walk(run, platform, {ViewMaker::Step(run + "/st_0", b), ViewMaker::Step(run + "/st_1", a, "", b)});
  };
  vm.Journey("ja", "JA", "", {walk("ra", "android", "Y")});
  vm.Journey("ji", "JI", "", {walk("ri", "ios", "Y")});
  vm.Journey("jn", "JN", "", {walk("rn", "", "Y")});
  vm.Journey("js", "JS", "", {walk("rs", "android", "Sheet")});
  vm.Journey("jg", "JG", "", {walk("rg", "android", "Gone")});
  MapIndex index;
  index.over = {{"Sheet", "X"}};
  std::vector<IndexJourney> js;
  for (const auto& j : vm.view->Journeys) {
    IndexJourney ij;
    ij.ID = j.ID;
    ij.Name = j.Name;
    ij.walk = &j.Walks[0];
    js.push_back(ij);
  }
  for (size_t i = 0; i < js.size(); ++i) index.byID[js[i].ID] = i;
  Map m;
  m.Index = std::make_shared<MapIndex>(index);
  // The map has cards for X and Y alone. The frames of the other runs are not on it, so their ways
  // have to find the card through the screen and not through the frame's id.
  m.Frames.push_back(mapFrame("cx", "ra-b"));
  m.Frames.push_back(mapFrame("cy", "ra-a"));
  std::vector<const IndexJourney*> list;
  for (const auto& j : js) list.push_back(&j);
  onceCards cards = onceCardsOf(m, *vm.view, list);
  EXPECT_EQ(cards.cards.find("X"), std::optional<std::string_view>("cx"));
  const auto& ways = cards.ways.at("cx");
  ASSERT_EQ(ways.size(), 3u);
  EXPECT_EQ(ways[0].To, "cy");
  EXPECT_EQ(ways[0].Platforms, (std::vector<std::string>{"android", "ios"}));
  EXPECT_EQ(ways[0].Outcome.Journey, "JA");
  EXPECT_EQ(ways[1].To, "cx");  // the sheet over X stays on X's card
  EXPECT_EQ(ways[2].To, "");    // a screen without a card
}

// Replays retrace another journey's steps, so a journey of nothing else has no step of its own to
// end on. The answer is the same "no" for an id the map lacks, and a map that was never built has
// no ways to list.
TEST(OnceTest, AJourneyOfOnlyReplaysHasNoEnd) {
  OnceFixture f;
  f.Add("P", "android", {"H", "C"});
  f.Add("T", "android", {"R:H", "R:C"});
  MapInput in;
  in.View = f.vm.view;
  Map m = buildMap(in);
  EXPECT_FALSE(OnceEnd(m, "T").second);
  EXPECT_FALSE(OnceEnd(m, "nobody").second);
  EXPECT_TRUE(WaysOn(Map{}, "x").empty());
}

// Devices.

TEST(DevicesTest, DeviceNames) {
  // Known names are spelled out with their orientation. A plain size gets a multiplication sign,
  // and a suffix after it, as in 400x800-open, is dropped. An id that is neither comes back as it
  // is.
  for (auto [id, want] : std::vector<std::pair<std::string, std::string>>{
           {"phone", "Phone"}, {"tablet-landscape", "Tablet, landscape"}, {"393x852", "393 × 852"},
           {"400x800-open", "400 × 800"}, {"watch", "watch"}, {"", ""}}) {
    EXPECT_EQ(DeviceName(id), want) << id;
  }
}

// Devices whose model carries a size come first, here the phone at 393 wide before the tablet at
// 820, although the tablet was added earlier. Those without a size follow by name, so Acme comes
// before Zed.
TEST(DevicesTest, AStackListsSizedDevicesThenUnsizedByName) {
  ViewMaker vm;
  vm.Run("r1", "c1");
  vm.Run("r2", "c2");
  vm.Screen("s", "S", "screen", "key/s");
  auto add = [&](const std::string& id, const std::string& model, const std::string& run, const std::string& platform = "android") {
    auto f = vm.Frame(id, "s", run, "j/" + id, platform);
    f->DeviceModel = model;
    return f;
  };
  add("tab", "viewport-820x1180@2", "r1");
  add("ph", "viewport-393x852@3", "r1");
  add("zz", "Zed", "r2");
  add("aa", "Acme", "r1");
  add("ios", "viewport-393x852@3", "r1", "ios");
  // Has no width and no height, so there is no picture to stack. It must not appear among the
  // entries, which stay at four.
  vm.Frame("nopic", "s", "r1", "x", "android", 0, 0);
  MapInput in = inputOf(vm);
  // The screen is asked for by its key here and by its id further down, and both forms have to
  // find it. With no platform named the stack is Android's, while Platforms still counts both.
  auto st = buildDevices("key/s", "", in);
  ASSERT_TRUE(st);
  EXPECT_EQ(st->Platform, "android");
  EXPECT_EQ(st->Platforms, 2);
  std::vector<std::string> names;
  for (const auto& e : st->Entries) names.push_back(e.Device.Name);
  EXPECT_EQ(names, (std::vector<std::string>{"Phone", "Tablet", "Acme", "Zed"}));
  EXPECT_EQ(st->Entries[0].Size(), "393 × 852");
  EXPECT_EQ(st->Entries[2].Size(), "");
  EXPECT_EQ(st->Entries[2].Look("android"), (Look{"android", ""}));
  EXPECT_TRUE(st->Mixed());
  EXPECT_EQ(st->Index("tab"), 1);
  EXPECT_EQ(st->Index("none"), -1);

  // Naming the platform narrows the entries to that one's frames, so a single device is left. A
  // screen the view lacks gives no stack at all, whereas an empty stack counts as single.
  auto ios = buildDevices("s", "ios", in);
  ASSERT_TRUE(ios);
  EXPECT_EQ(ios->Platform, "ios");
  EXPECT_EQ(ios->Entries.size(), 1u);
  EXPECT_TRUE(ios->Single());
  EXPECT_FALSE(buildDevices("nothing", "", in));
  EXPECT_TRUE(DeviceStack{}.Single());
}

// Labelling shares the last badge's words along a row only while proof,
// data, renderer and action kind all stay: any one changing gives new words.
TEST(DevicesTest, FrameBadgesAreEachFramesOwnWordsWhenShared) {
  // Each frame differs from the one before in one input only, up to the last: data changes at the
  // third, kind at the fourth, proof at the fifth and sixth, renderer at the seventh. Leaving any
  // of the four out of the sharing test would let a frame show its neighbour's words.
  ViewMaker vm;
  vm.Run("r", "c");
  struct Case {
    const char *proof, *data, *renderer, *kind;
  } cases[] = {
      {"native-tap", "", "", ""},          {"native-tap", "", "", ""},
      {"native-tap", "fixture", "", ""},   {"native-tap", "fixture", "", "swipe"},
      {"server-asserted", "fixture", "", "swipe"}, {"rendered-fixture", "fixture", "", "swipe"},
      {"rendered-fixture", "fixture", "emulator", "swipe"}, {"", "", "", ""},
  };
  Map m;
  FrameActions kinds;
  for (size_t i = 0; i < std::size(cases); ++i) {
    const std::string id = "f" + std::to_string(i);
    auto sf = vm.Frame(id, "s", "r", "st_" + std::to_string(i));
    sf->Renderer = cases[i].renderer;
    // Tests the first character, so frames without a kind get no entry in the table at all.
    // Labelling has to read a missing entry the same way as an empty kind.
    if (*cases[i].kind) kinds[id] = cases[i].kind;
    MapFrame& f = m.Frames.emplace_back();
    f.ID = id;
    f.FrameID = id;
    f.Proof = cases[i].proof;
    f.Data = cases[i].data;
  }
  labelFrames(m, *vm.view, kinds);
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(m.Frames[i].Badge.str(), StepProofWords(cases[i].proof, cases[i].data, cases[i].renderer, cases[i].kind));
    EXPECT_EQ(m.Frames[i].BadgeHelp.str(), ProofMeaning(cases[i].proof, cases[i].kind));
  }
}

// A label tells the reader where a frame departs from the map's device, so the phone's own frame
// has none. A frame whose model carries no size cannot be compared and stays unlabelled, and so
// does a reference, even though the frame it shows was taken on a tablet.
TEST(DevicesTest, FramesAndRowsAreLabelledOnlyOffTheMapsDevice) {
  ViewMaker vm;
  vm.Run("r", "c");
  auto model = [&](const std::string& id, const std::string& m) {
    auto f = vm.Frame(id, "s" + id, "r", id);
    f->DeviceModel = m;
  };
  model("own", "viewport-393x852@3");
  model("tab", "viewport-820x1180@2");
  model("tab2", "viewport-820x1180@2");
  model("big", "viewport-1280x800@1");
  model("unsized", "Acme");
  Map m;
  for (std::string id : {"own", "tab", "tab2", "big", "unsized"}) m.Frames.push_back(mapFrame("m" + id, id));
  m.Frames.push_back(mapFrame("mref", "tab", true));
  auto row = [](const std::string& id, std::vector<std::string> frames) {
    MapJourney j;
    j.ID = id;
    j.Frames = std::move(frames);
    return j;
  };
  // A row is labelled when all its own frames share one label. The reference in "tablets" is
  // passed over, so that row reads Tablet; tablet with desktop, tablet with the map's own device,
  // and references alone each leave the row without a label.
  m.Journeys = {row("tablets", {"mtab", "mtab2", "mref"}), row("two", {"mtab", "mbig"}), row("refs", {"mref"}),
                row("mixed", {"mtab", "mown"})};
  labelDevices(m, *vm.view, "phone");
  std::vector<std::string> got;
  for (const auto& f : m.Frames) got.push_back(f.Device);
  EXPECT_EQ(got, (std::vector<std::string>{"", "Tablet", "Tablet", "Desktop", "", ""}));
  EXPECT_EQ(m.Journeys[0].Device, "Tablet");
  EXPECT_EQ(m.Journeys[1].Device, "");
  EXPECT_EQ(m.Journeys[2].Device, "");
  EXPECT_EQ(m.Journeys[3].Device, "");
}

// One walk on the chosen device is enough to keep a journey off the list, wherever it stands among
// the walks: "both" has its phone walk second. A journey without walks is not off the device, as
// it was captured on none. The list holds names, not ids.
TEST(DevicesTest, JourneysOffTheDeviceHaveWalksButNoneOnIt) {
  ViewMaker vm;
  vm.Run("r", "c");
  auto walk = [](const std::string& model) {
    auto w = ViewMaker::Walk("r", "android", {});
    w.Facets.DeviceModel = model;
    return w;
  };
  vm.Journey("both", "Both", "", {walk("viewport-820x1180@2"), walk("viewport-393x852@3")});
  vm.Journey("tab", "Tablet only", "", {walk("viewport-820x1180@2")});
  vm.Journey("none", "No walks", "", {});
  Snapshot s;
  s.View = vm.view;
  EXPECT_TRUE(OffDevice(s).empty());  // no device chosen
  s.Device = "phone";
  EXPECT_EQ(OffDevice(s), (std::vector<std::string>{"Tablet only"}));
  s.View = nullptr;
  EXPECT_TRUE(OffDevice(s).empty());
}

// A snapshot may hold the action kinds worked out beforehand, or lack them and have them read from
// the view. The two snapshots differ in that alone, so any difference in the words comes from the
// kinds.
TEST(DevicesTest, TheSnapshotsWordsComeFromItsKindsOrTheView) {
  ViewMaker vm;
  vm.Run("r", "c").DataSource = "fixture";
  vm.Straight("j", 2, "r");
  Map m = laidOut(nullptr, inputOf(vm));
  ASSERT_FALSE(m.Frames.empty());
  Snapshot with, without;
  with.View = without.View = vm.view;
  with.kinds = std::make_shared<const FrameActions>(frameActions(vm.view.get()));
  for (const MapFrame& f : m.Frames) {
    SCOPED_TRACE(f.ID);
    EXPECT_EQ(FrameWords(with, f), FrameWords(without, f));
    EXPECT_EQ(FrameWords(with, f), f.Badge);  // labelling wrote the same words
    EXPECT_EQ(FrameMeaning(with, f), FrameMeaning(without, f));
  }
  ASSERT_FALSE(m.Journeys.empty());
  EXPECT_EQ(JourneyWords(with, m.Journeys[0]), m.Journeys[0].ProofWords);
  // A row that the snapshot knows nothing about still gets words, made from its own proof level
  // alone.
  MapJourney unknown;
  unknown.Proof = "native-tap";
  EXPECT_EQ(JourneyWords(Snapshot{}, unknown), StepProofWords("native-tap", "", "", ""));
}

// The view and its pane.

TEST(MapViewTest, FittingToThePaneMovesOnlyByAFactorOfOnePointOneFive) {
  // A pane of 1000 by 600 gives 1.666…, kept as 1.67. At 1100 by 660 the shape is the same and the
  // width has grown by 1.10, which is under 1.15, so the view stays and the map is not laid out
  // again. At 1200 by 600 the width has grown by 1.2, and the view moves.
  MapView none;
  auto [first, moved] = fitView(none, 1000, 600);
  ASSERT_TRUE(moved);
  EXPECT_EQ(first.Aspect, 1.67);
  EXPECT_EQ(first.Width, 1000);
  EXPECT_FALSE(fitView(first, 1100, 660).second);
  EXPECT_TRUE(fitView(first, 1200, 600).second);
  // A pane without a usable size must not change the view, whichever side is bad. Infinity and NaN
  // are tried because they survive a division and would end up in the aspect.
  for (double bad : {0.0, -5.0, double(INFINITY), double(NAN)}) {
    EXPECT_FALSE(fitView(none, bad, 600).second);
    EXPECT_FALSE(fitView(none, 600, bad).second);
  }
  // A stored view can itself be unusable. Comparisons with NaN are false, so a test that only asks
  // whether the aspect moved far enough would keep the NaN; it has to be replaced whatever the
  // factor is.
  MapView broken;
  broken.Aspect = NAN;
  broken.Width = -1;
  auto [fixed, ok] = fitView(broken, 1000, 600);
  EXPECT_TRUE(ok);
  EXPECT_EQ(fixed.Width, 1000);
}

TEST(MapViewTest, EachOnceIsTheOverviewWhenNothingNarrowerIsAsked) {
  struct Case {
    MapView v;
    bool each, searching;
  };
  MapView q, s, c, j, sp;
  q.Query = "x";
  s.Screen = "x";
  c.Core = true;
  j.Journey = "x";
  // A query of blanks counts as no query, and having a code answer attached does not turn it into
  // a search.
  sp.Query = " \t ";
  sp.Ran = std::make_shared<Ran>();
  for (const Case& t : {Case{MapView{}, true, false}, Case{q, false, true}, Case{s, false, false},
                        Case{c, false, false}, Case{j, false, false}, Case{sp, true, false}}) {
    EXPECT_EQ(t.v.EachOnce(), t.each);
    EXPECT_EQ(t.v.Searching(), t.searching);
  }
}

// Seeded views from stores other programs write.

std::string pickOf(std::mt19937& rng, const std::vector<std::string>& from) {
  // The list must not be empty: size() - 1 would wrap to the largest value and the index would run
  // past the end.
  return from[std::uniform_int_distribution<size_t>(0, from.size() - 1)(rng)];
}

// One seed gives one view, so a failure can be repeated from the traced seed. The generator's
// numbers are fixed by the standard, but the distributions are not, so another standard library
// may make other views from the same seed.
std::shared_ptr<store::ProjectView> randomView(uint32_t seed) {
  std::mt19937 rng(seed);
  auto n = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  ViewMaker vm;
  std::vector<std::string> platforms{"android", "web", "ios", ""};
  int runs = n(1, 3);
  for (int r = 0; r < runs; ++r) vm.Run("r" + std::to_string(r), "c" + std::to_string(n(0, 1)), pickOf(rng, platforms));
  int screens = n(1, 8);
  std::vector<std::string> screen_ids{""};
  for (int s = 0; s < screens; ++s) {
    std::string id = "s" + std::to_string(s);
    // One key in four marks the screen as lying over another. The base is drawn from 0 to the
    // number of screens, one past the last id, so it may be the screen itself, a screen in a
    // longer chain, or one that does not exist.
    std::string key = n(0, 3) == 0 ? "k++++++++++" + std::string("s") + std::to_string(n(0, screens)) : id;
    vm.Screen(id, n(0, 2) == 0 ? "" : "Name " + id, n(0, 2) == 0 ? "sheet" : "screen", key);
    screen_ids.push_back(id);
    // For every real screen there is an id the view lacks, and the list starts with the empty id.
    // Frames therefore often land on no known screen.
    screen_ids.push_back("missing" + std::to_string(s));
  }
  // Holds names that are nothing but arrows, invalid UTF-8 and, added below, 2000 arrows in a row.
  // They strain the splitting of names into places and the writing of JSON.
  std::vector<std::string> names{" → ", "A → B", "\xff\xfe bad", "", "Checkout → Pay"};
  std::string many;
  for (int i = 0; i < 2000; ++i) many += " → ";
  names.push_back(many);
  std::vector<std::string> step_ids{"st_~3", "st_12~x", "run~3", "st_1", "st_1~2", "x"};
  // No picture, an extremely tall one, the two usual orientations and a negative width. The layout
  // must give finite rectangles for all of them.
  std::vector<std::pair<int64_t, int64_t>> sizes{{0, 0}, {1, 100000}, {1080, 2400}, {2400, 1080}, {-5, 3}};
  int frames = 0;
  int journeys = n(0, 6);
  for (int j = 0; j < journeys; ++j) {
    std::vector<store::Walk> walks;
    int nw = n(0, 2);
    for (int w = 0; w < nw; ++w) {
      std::string run = "r" + std::to_string(n(0, runs));  // sometimes a run the view lacks
      std::vector<store::StepView> steps;
      int ns = n(0, 12);
      std::shared_ptr<store::FrameView> before;
      for (int s = 0; s < ns; ++s) {
        std::shared_ptr<store::FrameView> f;
        if (n(0, 5) > 0) {
          auto [w0, h0] = sizes[n(0, static_cast<int>(sizes.size()) - 1)];
          // One frame in five asks for an id used before, so steps of different walks can share a
          // frame. If that frame was erased from the view in the meantime, a new one is made under
          // the same id, while earlier steps still hold the old one.
          std::string id = n(0, 4) == 0 && frames > 0 ? "f" + std::to_string(n(0, frames - 1)) : "f" + std::to_string(frames++);
          if (vm.view->Frames.contains(id)) {
            f = vm.view->Frames[id];
          } else {
            f = vm.Frame(id, pickOf(rng, screen_ids), run, pickOf(rng, step_ids), pickOf(rng, platforms), w0, h0);
          }
          // Only the view's table loses the frame; the step made next keeps it alive through its
          // own pointer. Code that looks a step's frame up by id must allow for finding nothing.
          if (n(0, 6) == 0) vm.view->Frames.erase(id);  // a frame gone from the view
        }
        std::vector<std::string> groups{"", "", "stay", "replay"};
        steps.push_back(ViewMaker::Step(pickOf(rng, step_ids), f, pickOf(rng, groups), before, n(0, 3) ? "tap" : ""));
        if (f) before = f;
      }
      walks.push_back(ViewMaker::Walk(run, pickOf(rng, platforms), std::move(steps)));
    }
    // Drawn from a small range, so ids repeat between journeys. Tables by id then hold fewer
    // entries than the view has journeys, which the index tests rely on.
    std::string id = (n(0, 2) == 0 ? "typed/" : "") + std::string("j") + std::to_string(n(0, journeys));
    vm.Journey(id, pickOf(rng, names), n(0, 1) ? "A" : "B · C", std::move(walks));
  }
  for (int c = 0; c < n(0, 4); ++c) {
    store::CommentView cv;
    cv.ID = "c" + std::to_string(c);
    cv.FrameID = frames > 0 && n(0, 3) ? "f" + std::to_string(n(0, frames)) : "gone";
    vm.view->Comments.push_back(cv);
  }
  return vm.view;
}

// States what has to hold for a map of any view, however broken. The frames are read first because
// they fill the set of ids against which edges, pins and rows are checked; a reference to an id
// not drawn would leave a reader with nothing to find.
void expectSound(const Map& m) {
  std::set<std::string> ids;
  auto finite = [](const MapRect& r) {
    return std::isfinite(r.X) && std::isfinite(r.Y) && std::isfinite(r.W) && std::isfinite(r.H);
  };
  EXPECT_TRUE(finite(m.Bounds));
  for (const auto& f : m.Frames) {
    EXPECT_TRUE(ids.insert(f.ID).second) << "frame id twice";
    EXPECT_TRUE(finite(f.Rect));
  }
  for (const auto& s : m.Sections) EXPECT_TRUE(finite(s.Rect) && std::isfinite(s.Room));
  for (const auto& e : m.Edges) EXPECT_TRUE(ids.contains(e.From) && ids.contains(e.To));
  for (const auto& p : m.Pins) EXPECT_TRUE(ids.contains(p.Frame));
  for (const auto& j : m.Journeys) {
    for (const auto& f : j.Frames) EXPECT_TRUE(ids.contains(f));
  }
  EXPECT_LE(static_cast<int64_t>(m.Frames.size()), m.Budget);
}

// Makes two maps comparable as text. The layout's duration differs from run to run and is removed.
// Invalid UTF-8 in names is replaced, since the default handling throws on it and the seeded names
// contain such bytes.
std::string jsonOf(const Map& m) {
  auto j = MapJson(m);
  j.erase("layoutTook");
  return j.dump(-1, ' ', false, base::JsonValue::error_handler_t::replace);
}

TEST(MapTest, LargeAndStrangeViewsGiveSoundMaps) {
  struct Case {
    std::string name;
    std::function<void(ViewMaker&)> make;
  };
  std::vector<Case> cases{
      {"a journey of 100,000 steps", [](ViewMaker& vm) { vm.Straight("long", 100000, "r"); }},
      {"10,000 sections",
       [](ViewMaker& vm) {
         // Every frame has an empty screen id, so each is keyed by its own frame id and none are
         // merged: 10,000 sections of one lone frame each.
         for (int i = 0; i < 10000; ++i) {
           auto f = vm.Frame("f" + std::to_string(i), "", "r", "st_" + std::to_string(i));
           vm.Journey("j" + std::to_string(i), "", "section " + std::to_string(i),
                      {ViewMaker::Walk("r", "android", {ViewMaker::Step("st_" + std::to_string(i), f)})});
         }
       }},
      {"5,000 journeys sharing a first screen",
       [](ViewMaker& vm) {
         // All 5000 journeys start from the same frame object, so the first screen has thousands
         // of ways out of it, and the frames they lead to have no screen of their own.
         vm.Screen("home", "Home");
         auto home = vm.Frame("home-f", "home", "r", "st_h");
         for (int i = 0; i < 5000; ++i) {
           auto f = vm.Frame("f" + std::to_string(i), "", "r", "st_" + std::to_string(i));
           vm.Journey("j" + std::to_string(i), "Home → " + std::to_string(i), "S",
                      {ViewMaker::Walk("r", "android", {ViewMaker::Step("st_h", home),
                                                        ViewMaker::Step("st_" + std::to_string(i), f, "", home)})});
         }
       }},
      {"typed journeys whose parents make a cycle",
       [](ViewMaker& vm) {
         // Each journey replays the other's screen before its own step, so each looks like the
         // other's parent. Anything that follows parents upwards has to stop by itself, or this
         // case hangs.
         auto a = vm.Frame("a", "sa", "r", "st_a");
         auto b = vm.Frame("b", "sb", "r", "st_b");
         vm.Journey("typed/a", "A → B", "", {ViewMaker::Walk("r", "android", {ViewMaker::Step("st_b", b, "replay"),
                                                                             ViewMaker::Step("st_a", a)})});
         vm.Journey("typed/b", "B → A", "", {ViewMaker::Walk("r", "android", {ViewMaker::Step("st_a", a, "replay"),
                                                                             ViewMaker::Step("st_b", b)})});
         // A sheet over screen sa whose frame belongs to no journey, with a comment on it. Its pin
         // has to be looked for through the screen and the base, while the parents form a cycle.
         vm.Screen("over", "", "sheet", "k++++++++++sa");
         vm.Frame("o", "over", "r", "st_o");
         store::CommentView c;
         c.FrameID = "o";
         vm.view->Comments.push_back(c);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ViewMaker vm;
    vm.Run("r", "c");
    c.make(vm);
    // The empty query gives the overview, and the others give a search with its own choice and
    // rows, so each large view goes through both ways of building.
    for (std::string query : {"", "1", "typed"}) {
      MapInput in = inputOf(vm);
      in.Show.Query = query;
      expectSound(laidOut(nullptr, in));
    }
  }
}

TEST(MapTest, SeededBadViewsGiveSoundMapsAndOneAnswer) {
  // Aspects and widths as a damaged stored view might hold them. Zero, negative, NaN and infinite
  // values must be replaced before the layout divides by them, or the rectangles checked by
  // expectSound would not be finite.
  std::vector<double> sides{0, -1, NAN, INFINITY, 1.6, 900};
  for (uint32_t seed = 1; seed <= 1000; ++seed) {
    SCOPED_TRACE(seed);
    std::mt19937 rng(seed * 7919);
    MapInput in;
    in.View = randomView(seed);
    in.Show.Aspect = sides[rng() % sides.size()];
    in.Show.Width = sides[rng() % sides.size()];
    in.Budget = seed % 5 == 0 ? 7 : 0;
    // Spreads the seeds over the overview, a search and a single journey. The view may have no
    // journey j1, so a question about something missing is covered too.
    switch (seed % 3) {
      case 1: in.Show.Query = "a"; break;
      case 2: in.Show.Journey = "j1"; break;
      default: break;
    }
    Map a = laidOut(nullptr, in);
    expectSound(a);
    // Building twice from equal input must give the same text. A difference would point to an
    // order taken from a hash table or to state left over from the first build.
    if (seed % 10 == 0) {
      EXPECT_EQ(jsonOf(a), jsonOf(laidOut(nullptr, in)));
    }
  }
}

// Step records against reading the steps and their frames the plain way.

// Every walk of the view with its steps, journeys' first, as the table holds them.
std::vector<const store::Walk*> walksOf(const store::ProjectView& v) {
  // The pointers lead into the view's own vectors, so the view must outlive the list and must not
  // gain or lose walks while it is in use.
  std::vector<const store::Walk*> out;
  for (const auto& j : v.Journeys) {
    for (const auto& w : j.Walks) out.push_back(&w);
  }
  for (const auto& w : v.Unassigned) out.push_back(&w);
  return out;
}

// Compares every field of a record with the value read from the step itself. Records are an index
// over the steps and hold pointers and text views, so any change to a walk after the table is made
// leaves them out of date.
void expectRecordsRead(const store::ProjectView& v, const mapSteps& table) {
  for (const store::Walk* w : walksOf(v)) {
    const walkRecord* wr = table.find(w);
    ASSERT_NE(wr, nullptr);
    std::span<const stepRecord> rs = table.steps(*wr);
    ASSERT_EQ(rs.size(), w->Steps.size());
    int64_t afters = 0;
    for (size_t i = 0; i < rs.size(); ++i) {
      const store::StepView& s = w->Steps[i];
      const stepRecord& r = rs[i];
      SCOPED_TRACE(s.ID);
      EXPECT_EQ(r.step, &s);
      EXPECT_EQ(r.stay, s.Group == "stay");
      EXPECT_EQ(r.replay, s.Group == "replay");
      EXPECT_EQ(labelOf(r), ActionLabel(s.Action));
      EXPECT_EQ(r.after, s.After != nullptr);
      EXPECT_EQ(r.depth, s.Depth);
      // Without an after frame the fields about the frame have nothing to be compared with, so
      // only the step's own fields are checked.
      if (!s.After) continue;
      ++afters;
      const store::FrameView& f = *s.After;
      EXPECT_EQ(r.frame, f.ID);
      EXPECT_EQ(r.screen, f.ScreenID);
      // A frame without a screen is keyed by a NUL and its own id. Two such frames therefore never
      // count as one screen, and a frame whose id is "s1" is not confused with the screen "s1".
      const std::string key = f.ScreenID.empty() ? kNul + f.ID : f.ScreenID;
      EXPECT_EQ(r.key, key);
      // The kept hash stands in for hashing the key again, so it must be exactly what the standard
      // hash gives for the key, or lookups with it would miss.
      EXPECT_EQ(r.hash, std::hash<std::string_view>{}(key));
      EXPECT_EQ(r.w, f.Image ? f.Image->W : 0);
      EXPECT_EQ(r.h, f.Image ? f.Image->H : 0);
    }
    EXPECT_EQ(wr->afters, afters);
  }
}

// The picks' journeys and the steps of their ways.
std::vector<std::pair<std::string, std::vector<std::vector<const store::StepView*>>>> picksOf(
    const std::vector<picked>& ps) {
  // Steps are compared by address, not by content. The two picks compared must therefore come from
  // one view, and two steps that look alike do not hide a wrong choice.
  std::vector<std::pair<std::string, std::vector<std::vector<const store::StepView*>>>> out;
  for (const picked& p : ps) {
    auto& ways = out.emplace_back(p.journey->ID, std::vector<std::vector<const store::StepView*>>{}).second;
    for (const way& w : p.ways) {
      ways.emplace_back();
      for (const wayStep& s : w.steps) ways.back().push_back(s.step);
    }
  }
  return out;
}

TEST(MapStepsTest, RecordsIndexAndChoiceAgreeWithTheSteps) {
  std::vector<std::string> places{"", "/settings/profile (#avatar)", "crawl:home/3", "/orders/7", "/settings/profile"};
  for (uint32_t seed = 1; seed <= 300; ++seed) {
    SCOPED_TRACE(seed);
    auto v = randomView(seed);
    std::mt19937 rng(seed);
    for (auto& j : v->Journeys) {
      for (auto& w : j.Walks) {
        for (auto& st : w.Steps) {
          st.NavAfter = places[rng() % places.size()];
          st.Depth = static_cast<int64_t>(rng() % 5);
        }
      }
    }
    // Copies a journey's walk to the walks without a journey. The copy is a different object, so
    // the table needs its own record for it.
    if (seed % 4 == 0 && !v->Journeys.empty()) {
      // A walk in no journey, whose steps the table holds too.
      v->Unassigned.push_back(v->Journeys.back().Walks.empty() ? store::Walk{} : v->Journeys.back().Walks[0]);
    }
    // Made after all changes to the steps. The records point at the steps and keep values from
    // them, so an earlier table would describe steps that have since moved or changed.
    mapSteps table(v);
    expectRecordsRead(*v, table);

    std::unordered_map<std::string, const store::Walk*> chosen;
    for (const auto& j : v->Journeys) {
      // For journeys sharing an id the first chosen walk stays, as try_emplace leaves an existing
      // entry alone. The last walk of a journey is taken rather than the first, so the index
      // cannot pass by simply reading the front one.
      if (!j.Walks.empty()) chosen.try_emplace(j.ID, &j.Walks.back());
    }
    MapIndex plain = buildIndex(*v, chosen, "android");
    MapIndex held = buildIndex(*v, chosen, "android", &table);
    // The walks by place, as the table by id gives them (shared ids share one).
    std::vector<const store::Walk*> placed;
    // The same choice as a list in the order of the journeys, with null where none was made. It
    // goes through the table by id, so journeys that share an id also share a walk here.
    for (const auto& j : v->Journeys) placed.push_back(chosen.contains(j.ID) ? chosen.at(j.ID) : nullptr);
    MapIndex by_place = buildPlacedIndex(*v, placed, "android", &table);
    ASSERT_EQ(plain.Journeys.size(), held.Journeys.size());
    ASSERT_EQ(plain.Journeys.size(), by_place.Journeys.size());
    for (const MapIndex* other : {&held, &by_place}) {
      for (size_t i = 0; i < plain.Journeys.size(); ++i) {
        const IndexJourney& a = plain.Journeys[i];
        const IndexJourney& b = other->Journeys[i];
        EXPECT_EQ(a.walk, b.walk);
        EXPECT_EQ(a.Steps, b.Steps);
        EXPECT_EQ(a.Depth, b.Depth);
        EXPECT_EQ(a.Parent, b.Parent);
        EXPECT_EQ(a.Children, b.Children);
        EXPECT_EQ(a.Routes, b.Routes);
        EXPECT_EQ(a.search, b.search);
      }
      EXPECT_EQ(plain.byRun, other->byRun);
      EXPECT_EQ(plain.byID, other->byID);
    }
    // Overlays stand for their base screens in the choice either way.
    std::vector<const IndexJourney*> all;
    for (const auto& j : held.Journeys) {
      if (j.walk) all.push_back(&j);
    }
    EXPECT_EQ(picksOf(once(held, all)), picksOf(once(held, all, &table)));
    // A table that lacks some walk is not read.
    std::vector<const store::Walk*> first_walk;
    if (!all.empty()) first_walk.push_back(all[0]->walk);
    // Holds the first journey's walk alone. With more journeys than one the choice has to notice
    // the missing records and read the steps, and still come to the same picks.
    mapSteps some(first_walk);
    EXPECT_EQ(picksOf(once(held, all)), picksOf(once(held, all, &some)));
  }
}

// The each-screen-once choice the plain way: every reading (a step with an
// after frame, not a stay) stably sorted by (other platform, depth, replay),
// screens claimed in that order, each journey's deepest node (the first of
// its depth) its main way, then a way to each node it made off that chain.
std::vector<picked> plainOnce(const MapIndex& index, const std::vector<const IndexJourney*>& journeys) {
  // One visit to a screen. The depth is the step's position in its walk, so steps passed over
  // (stays, and those without a frame) still push the later ones deeper.
  struct reading {
    int other, depth, replay;
    size_t journey;
    const store::StepView* step;
  };
  std::vector<reading> rs;
  for (size_t ji = 0; ji < journeys.size(); ++ji) {
    const store::Walk* w = journeys[ji]->walk;
    if (!w) continue;
    const std::string& p = w->Facets.Platform;
    // A walk counts as another platform's only when both platforms are known. Without a platform
    // on the index or on the walk it competes on equal terms.
    const int other = !index.Platform.empty() && !p.empty() && p != index.Platform;
    for (size_t d = 0; d < w->Steps.size(); ++d) {
      const store::StepView& st = w->Steps[d];
      if (!st.After || st.Group == "stay") continue;
      rs.push_back(reading{other, static_cast<int>(d), st.Group == "replay", ji, &st});
    }
  }
  // The sort has to be stable: readings equal in all three were added journey by journey, and
  // keeping that order is what makes the earlier journey win a shared screen.
  std::stable_sort(rs.begin(), rs.end(), [](const reading& a, const reading& b) {
    return std::tie(a.other, a.depth, a.replay) < std::tie(b.other, b.depth, b.replay);
  });
  struct node {
    int64_t parent;
    int depth;
    size_t journey;
    const store::StepView* step;
    std::string_view section;  // the root journey's, which outlives the picks
  };
  std::vector<node> nodes;
  std::map<std::string, int64_t> claimed;
  // The node each journey stands on at the moment, or -1 before its first reading. It is the
  // parent of the next screen the journey claims.
  std::vector<int64_t> current(journeys.size(), -1);
  for (const reading& r : rs) {
    // The index offered is the one the new node will get if the screen is fresh. For a claimed
    // screen the entry is left alone and leads to the node made earlier, perhaps by another
    // journey.
    auto [it, fresh] = claimed.try_emplace(screenKey(index, *r.step->After), static_cast<int64_t>(nodes.size()));
    if (fresh) {
      const int64_t parent = current[r.journey];
      // A node's parent always has a lower index, which is why the walks up the parents below come
      // to an end. The section is handed down from the root, so a journey that goes on from
      // another's screens is filed under the section where that path begins.
      nodes.push_back(node{parent, parent < 0 ? 0 : nodes[parent].depth + 1, r.journey, r.step,
                           parent < 0 ? journeys[r.journey]->Section : nodes[parent].section});
    }
    // Moves on even when the screen was already claimed. That is how S1, S2, S1, S3 hangs S3 from
    // S1, and how a journey continues along nodes another one made.
    current[r.journey] = it->second;
  }
  std::vector<std::vector<int64_t>> made(journeys.size());
  std::vector<size_t> order;
  for (size_t n = 0; n < nodes.size(); ++n) {
    // Journeys are listed by their first claimed screen, not by their place in the view, and one
    // that claimed nothing is not listed.
    if (made[nodes[n].journey].empty()) order.push_back(nodes[n].journey);
    made[nodes[n].journey].push_back(static_cast<int64_t>(n));
  }
  auto wayTo = [&](int64_t n) {
    way w;
    w.section = nodes[n].section;
    for (int64_t at = n; at >= 0; at = nodes[at].parent) {
      // Climbs from the node to its root, so each step goes in at the front to make the way read
      // from the start. The journey named is the one that made the node, which may not be the one
      // picked.
      w.steps.insert(w.steps.begin(), wayStep{nodes[at].step, journeys[nodes[at].journey]->ID});
    }
    return w;
  };
  std::vector<picked> out;
  for (size_t ji : order) {
    int64_t main = made[ji][0];
    for (int64_t n : made[ji]) {
      // Strictly deeper, so among nodes of equal depth the first made stays the main way: for S1,
      // S2, S1, S3 that is S1, S2, and S3 gets a second way.
      if (nodes[n].depth > nodes[main].depth) main = n;
    }
    std::set<int64_t> chain;
    for (int64_t at = main; at >= 0; at = nodes[at].parent) chain.insert(at);
    picked p{journeys[ji], {}};
    p.ways.push_back(wayTo(main));
    // Each node off the main chain gets a way of its own, even one that lies inside a longer side
    // way: a branch of X then Y gives one way to X and another to Y.
    for (int64_t n : made[ji]) {
      if (!chain.contains(n)) p.ways.push_back(wayTo(n));
    }
    out.push_back(std::move(p));
  }
  return out;
}

// The choice's ways, journeys and sections match the plain way's over seeded
// views with shared screens, sheets, stays, replays and other platforms, with
// and without the view's records, and with walks of many steps (a reading
// ahead then lies a depth further on).
TEST(OnceTest, TheChoiceMatchesAPlainSortAndClaim) {
  // picksOf leaves out the section of a way and the journey behind each step, so the two are
  // written here as text, such as "Sec|A|B", and compared separately.
  auto sections = [](const std::vector<picked>& ps) {
    std::vector<std::vector<std::string>> out;
    for (const picked& p : ps) {
      auto& s = out.emplace_back();
      for (const way& w : p.ways) {
        s.emplace_back(w.section);
        for (const wayStep& st : w.steps) s.back() += "|" + std::string(st.journey);
      }
    }
    return out;
  };
  for (uint32_t seed = 1; seed <= 300; ++seed) {
    SCOPED_TRACE(seed);
    auto v = randomView(seed);
    if (seed % 3 == 0) {
      // A few long walks: every depth holds fewer walks than are read ahead.
      for (auto& j : v->Journeys) {
        for (auto& w : j.Walks) {
          // The length is taken before the loop, since the walk grows with every turn. Using the
          // current size would make k % n run on into the copies, and the check for zero keeps an
          // empty walk from dividing by it.
          const size_t n = w.Steps.size();
          for (size_t k = 0; n > 0 && k < 40; ++k) w.Steps.push_back(w.Steps[k % n]);
        }
      }
    }
    // Recorded after the walks were made longer: records a walk has outgrown are not used, and the
    // case with the load's records would go untested.
    if (seed % 2 == 0) store::RecordSteps(*v);
    mapSteps table(v);
    std::unordered_map<std::string, const store::Walk*> chosen;
    for (const auto& j : v->Journeys) {
      if (!j.Walks.empty()) chosen.try_emplace(j.ID, &j.Walks[seed % j.Walks.size()]);
    }
    MapIndex index = buildIndex(*v, chosen, seed % 4 == 0 ? "" : "android");
    std::vector<const IndexJourney*> all;
    for (const auto& j : index.Journeys) {
      if (j.walk) all.push_back(&j);
    }
    const std::vector<picked> plain = plainOnce(index, all);
    const mapSteps* held = &table;
    // Without a table the steps are read one by one, with it the records are; the plain way's
    // answer is the judge for both, so they cannot be wrong together unnoticed.
    for (const mapSteps* steps : {static_cast<const mapSteps*>(nullptr), held}) {
      const std::vector<picked> got = once(index, all, steps);
      EXPECT_EQ(picksOf(got), picksOf(plain));
      EXPECT_EQ(sections(got), sections(plain));
    }
  }
}

// The map's index holds, for every journey, the walk journeyWalk chooses,
// looked up by the journey's id as a table by id answers it: journeys that
// share an id share the first walk chosen among them.
TEST(MapStepsTest, TheMapsIndexHoldsTheWalkChosenForEachJourneysID) {
  for (uint32_t seed = 1; seed <= 300; ++seed) {
    SCOPED_TRACE(seed);
    MapInput in;
    in.View = randomView(seed);
    if (seed % 3 == 0) in.Commit = "c1";
    if (seed % 5 == 0) in.Hidden = std::make_shared<const std::unordered_set<std::string>>(std::unordered_set<std::string>{"r0"});
    const store::ProjectView& v = *in.View;
    std::unordered_map<std::string, std::string> runs;
    for (const auto& r : v.Runs) runs.try_emplace(r.ID, r.Commit);
    const std::string platform = mapPlatform(v, in, runs);
    std::unordered_map<std::string, const store::Walk*> chosen;
    for (const auto& j : v.Journeys) {
      // A journey whose walks are all hidden has no walk and gets no entry. With ids shared, the
      // first journey that has a walk then answers for all of them.
      if (const store::Walk* w = journeyWalk(j, in, platform, runs)) chosen.try_emplace(j.ID, w);
    }
    MapIndex plain = buildIndex(v, chosen, platform);
    Map m = buildMap(in);
    ASSERT_NE(m.Index, nullptr);
    ASSERT_EQ(m.Index->Journeys.size(), plain.Journeys.size());
    for (size_t i = 0; i < plain.Journeys.size(); ++i) {
      // Walks are compared by address, so it has to be the same walk and not another with equal
      // steps.
      EXPECT_EQ(m.Index->Journeys[i].walk, plain.Journeys[i].walk) << i;
      EXPECT_EQ(m.Index->Journeys[i].Steps, plain.Journeys[i].Steps) << i;
      EXPECT_EQ(m.Index->Journeys[i].Parent, plain.Journeys[i].Parent) << i;
    }
    EXPECT_EQ(m.Index->byRun, plain.byRun);
  }
}

// Rows made from a table's records (whose arrow labels are kept from step to
// step while the action's texts repeat) match rows made from the steps.
TEST(MapStepsTest, RowsFromTheRecordsMatchRowsFromTheSteps) {
  const std::vector<std::string> kinds{"tap", "type", "back", "swipe", "longPress", ""};
  // "Email" stands twice to make repeats likely, and " Pay " has blanks around it, so labels that
  // are kept and labels that need tidying both occur.
  const std::vector<std::string> targets{"", "Email", " Pay ", "Email"};
  const std::vector<std::string> typed{"", "Select plan"};
  for (uint32_t seed = 1; seed <= 300; ++seed) {
    SCOPED_TRACE(seed);
    auto v = randomView(seed);
    std::mt19937 rng(seed);
    for (auto& j : v->Journeys) {
      for (auto& w : j.Walks) {
        for (auto& st : w.Steps) {
          // Runs of one action, then another: the kept label must follow each change.
          if (rng() % 3 == 0) continue;
          const std::string& kind = kinds[rng() % kinds.size()];
          if (kind.empty()) {
            st.Action.reset();
            continue;
          }
          model::Action a;
          a.Kind = kind;
          if (const std::string& t = targets[rng() % targets.size()]; !t.empty()) {
            a.Target = model::ActionTarget{};
            a.Target->Label = t;
          }
          a.Semantic.TypedAction = typed[rng() % typed.size()];
          st.Action = a;
        }
      }
    }
    // Has to follow the changes to the actions: a record holds what the step said when it was
    // made, and the labels would be those of the old actions.
    if (seed % 2 == 0) store::RecordSteps(*v);
    mapSteps table(v);
    // Neither builder is given runs or a platform, so both mark nothing and differ only in where
    // they read the steps from.
    mapRows plain, held;
    for (const auto& j : v->Journeys) {
      for (const auto& w : j.Walks) {
        const walkRecord* wr = table.find(&w);
        ASSERT_NE(wr, nullptr);
        plain.add(j.ID, j.Name, j.Section, w, true);
        held.add(j.ID, j.Name, j.Section, w, table.steps(*wr), true);
      }
    }
    // The number of layout journeys can be higher than the number of walks, as trailing stays add
    // their own. Both builders must split them off at the same places.
    ASSERT_EQ(plain.journeys.size(), held.journeys.size());
    for (size_t i = 0; i < plain.journeys.size(); ++i) {
      const auto& a = plain.journeys[i].Steps;
      const auto& b = held.journeys[i].Steps;
      ASSERT_EQ(a.size(), b.size());
      for (size_t k = 0; k < a.size(); ++k) {
        EXPECT_EQ(a[k].Action, b[k].Action) << i << " " << k;
        EXPECT_EQ(a[k].Frame, b[k].Frame);
        EXPECT_EQ(a[k].Screen, b[k].Screen);
        EXPECT_EQ(a[k].Width, b[k].Width);
      }
    }
  }
}

// Layout steps view texts the builder made (arrow labels, marked screens,
// the records of steps it read itself): journeys an earlier trial laid out
// must read the same after the builder is cleared and filled again.
TEST(MapStepsTest, StepsKeepTheirTextsThroughTheBuildersClear) {
  // Owns copies of the three texts, unlike the layout's steps, which only view them. It preserves
  // what a step said at the time, to be compared with what the same views say later.
  struct text {
    std::string frame, screen, action;
    bool operator==(const text&) const = default;
  };
  auto texts = [](const std::vector<layout::Journey>& js) {
    std::vector<text> out;
    for (const auto& j : js) {
      for (const auto& s : j.Steps) out.push_back({std::string(s.Frame), std::string(s.Screen), std::string(s.Action)});
    }
    return out;
  };
  for (uint32_t seed = 1; seed <= 60; ++seed) {
    SCOPED_TRACE(seed);
    auto v = randomView(seed);
    if (seed % 2 == 0) store::RecordSteps(*v);
    mapSteps table(v);
    mapRows rows;
    rows.platform = "android";  // the other platforms' screens are marked
    std::vector<std::vector<layout::Journey>> laid;
    std::vector<std::vector<text>> want;
    // The first and last rounds read records and the middle one the steps, so texts kept by the
    // table and texts made by the builder are both put through a clear.
    for (int round = 0; round < 3; ++round) {
      rows.clear();
      for (const auto& j : v->Journeys) {
        for (const auto& w : j.Walks) {
          if (round == 1) {
            rows.add(j.ID, j.Name, j.Section, w, true);
          } else {
            rows.add(j.ID, j.Name, j.Section, w, table.steps(*table.find(&w)), true);
          }
        }
      }
      // Copying the journeys copies the views and not the characters, so these still lead to the
      // builder's texts after the next clear.
      laid.push_back(rows.journeys);
      want.push_back(texts(rows.journeys));
    }
    // Read after all the rounds are done. If clear gave up or reused the storage of the texts, the
    // journeys of the early rounds would now read differently.
    for (size_t r = 0; r < laid.size(); ++r) EXPECT_EQ(texts(laid[r]), want[r]) << "round " << r;
  }
}

// The pins' frames the plain way: tables of strings, every frame looked up.
std::vector<std::pair<std::string, std::string>> plainPins(const Map& m, const store::ProjectView& view,
                                                           const std::map<std::string, std::string>& merged) {
  auto frameOf = [&](const std::string& id) -> const store::FrameView* {
    auto it = view.Frames.find(id);
    return it == view.Frames.end() ? nullptr : it->second.get();
  };
  std::map<std::string, std::string> by_frame;
  for (const MapFrame& f : m.Frames) {
    // The first map frame showing a stored frame keeps it, and later ones do not replace it.
    // Frames without a stored id are passed over so that a comment without one finds nothing.
    if (!f.FrameID.empty()) by_frame.try_emplace(f.FrameID, f.ID);
  }
  // Added after the drawn frames, so an entry here counts only for a stored frame that no drawn
  // frame shows.
  for (const auto& [source, id] : merged) by_frame.try_emplace(source, id);
  std::map<std::string, std::vector<const MapFrame*>> by_screen, by_base;
  for (const MapFrame& f : m.Frames) {
    // References are left out of the lookup by screen but not of the one by frame above: a comment
    // reaches a reference only when it was made on that very frame.
    const store::FrameView* sf = f.Reference ? nullptr : frameOf(f.FrameID);
    if (!sf || sf->ScreenID.empty()) continue;
    by_screen[sf->ScreenID].push_back(&f);
    // Keyed by the base, and holding the frames of the sheets over it. A comment on one sheet can
    // so find a shown frame of another sheet over the same base.
    if (auto it = m.Index->over.find(sf->ScreenID); it != m.Index->over.end()) by_base[it->second].push_back(&f);
  }
  auto onScreen = [&](const store::FrameView& cf, const std::vector<const MapFrame*>& fs) -> std::string {
    // Takes what follows the last slash: "k/st_7" becomes "st_7". Without a slash rfind gives
    // npos, and adding one wraps it to 0, which keeps the whole id.
    std::string_view want = std::string_view(cf.StepID).substr(cf.StepID.rfind('/') + 1);
    const MapFrame* fallback = nullptr;
    for (const MapFrame* f : fs) {
      const std::string& step = frameOf(f->FrameID)->StepID;
      std::string_view got = std::string_view(step).substr(step.rfind('/') + 1);
      if (got == want) return f->ID;
      // Remembers the first replay match but goes on looking, as an exact match further down the
      // list is better.
      if (!fallback && originalReplayStep(got) == originalReplayStep(want)) fallback = f;
    }
    return (fallback ? fallback : fs.front())->ID;
  };
  std::vector<std::pair<std::string, std::string>> out;
  for (const store::CommentView& c : view.Comments) {
    std::string frame;
    const store::FrameView* cf = frameOf(c.FrameID);
    // The order of these branches is the order of preference, and a comment whose frame the view
    // lacks can be placed by the first one alone, since the others need the frame's screen.
    if (auto it = by_frame.find(c.FrameID); it != by_frame.end()) {
      frame = it->second;
    } else if (cf && by_screen.contains(cf->ScreenID)) {
      frame = onScreen(*cf, by_screen[cf->ScreenID]);
    } else if (auto base = cf ? m.Index->over.find(cf->ScreenID) : m.Index->over.end();
               base != m.Index->over.end() && by_base.contains(base->second)) {
      frame = onScreen(*cf, by_base[base->second]);
    }
    if (!frame.empty()) out.emplace_back(c.ID, frame);
  }
  return out;
}

// The pins of a filled map match the plain way's over seeded views (comments
// on shown, unshown, erased and missing frames; sheets over screens; frames
// merged by the layout), with rows from the steps, from records a load made
// and from records the table made.
TEST(PinsTest, PinsOfAFilledMapMatchThePlainWay) {
  auto pinsOf = [](const Map& m) {
    std::vector<std::pair<std::string, std::string>> out;
    for (const MapPin& p : m.Pins) out.emplace_back(p.ID, p.Frame);
    return out;
  };
  size_t placed = 0;
  for (uint32_t seed = 1; seed <= 300; ++seed) {
    SCOPED_TRACE(seed);
    auto v = randomView(seed);
    std::mt19937 rng(seed);
    // Comments on frames of the walks, and on frames no walk shows whose
    // screens and steps some shown frames share (placed by screen).
    const std::vector<std::string> step_ids{"st_1", "st_1~2", "x", "st_12~x"};
    for (int c = 0; c < 6; ++c) {
      // In the view but in no walk, so these frames are never drawn. Their screens and steps
      // overlap with drawn ones, which forces the search by screen and by replayed step.
      auto loose = std::make_shared<store::FrameView>();
      loose->ID = "loose" + std::to_string(c);
      loose->ScreenID = "s" + std::to_string(rng() % 8);
      loose->StepID = step_ids[rng() % step_ids.size()];
      v->Frames[loose->ID] = loose;
      for (const std::string& on : {"f" + std::to_string(rng() % 12), loose->ID}) {
        store::CommentView cv;
        // Numbered by the comments already there, so that each new one has an id of its own and
        // the lists of pins can be compared by it.
        cv.ID = "more" + std::to_string(v->Comments.size());
        cv.FrameID = on;
        v->Comments.push_back(cv);
      }
    }
    // The seeds take turns: remainder 1 reads records made as by a load, remainder 2 the steps
    // themselves, and remainder 0 records the table has to make.
    if (seed % 3 == 1) store::RecordSteps(*v);
    mapSteps table(v);
    std::unordered_map<std::string, std::string> runs;
    for (const auto& r : v->Runs) runs.emplace(r.ID, r.Commit);
    mapRows rows;
    rows.runs = &runs;
    for (const auto& j : v->Journeys) {
      for (const auto& w : j.Walks) {
        if (seed % 3 == 2) {
          rows.add(j.ID, j.Name, j.Section, w, true);
        } else {
          rows.add(j.ID, j.Name, j.Section, w, table.steps(*table.find(&w)), true);
        }
      }
    }
    auto laid = layout::Compute(rows.journeys, true, 1.6, 720);
    MapInput in;
    in.View = v;
    Map filled;
    // The index's overlays: a comment on a sheet goes on its base screen's frames.
    filled.Index = std::make_shared<const MapIndex>(buildIndex(*v, {}, ""));
    fill(filled, *v, rows, in, laid);
    EXPECT_EQ(pinsOf(filled), plainPins(filled, *v, laid.Merged));
    placed += filled.Pins.size();
  }
  // Two empty lists are equal as well, so without this the comparison could pass while no comment
  // is ever placed.
  EXPECT_GT(placed, 0u);  // the views do pin comments
}

TEST(MapStepsTest, TextsPastOneChunkAreKeptWhole) {
  ViewMaker vm;
  vm.Run("r", "c");
  vm.Straight("long", 5000, "r");
  // One text of 100,000 characters, used by two steps, beside a walk of 5000 short ones: both a
  // single long text and a long run of small ones must come back whole.
  auto f = vm.Frame("wide", std::string(100000, 's'), "r", "st_w");
  vm.Journey("w", "W", "S", {ViewMaker::Walk("r", "android", {ViewMaker::Step("st_w", f), ViewMaker::Step("st_x", f)})});
  mapSteps table(vm.view);
  expectRecordsRead(*vm.view, table);
}

TEST(MapStepsTest, AMapBuiltWithRecordsKeptFromAnEarlierBuildIsTheSame) {
  for (uint32_t seed = 1; seed <= 200; ++seed) {
    SCOPED_TRACE(seed);
    MapInput in;
    auto v = randomView(seed);
    if (seed % 2 == 0 && !v->Journeys.empty() && !v->Journeys[0].Walks.empty()) {
      v->Unassigned.push_back(v->Journeys[0].Walks[0]);  // offered on the overview as a run of its own
      v->Unassigned.back().RunID = "r1";
    }
    in.View = v;
    in.Budget = seed % 5 == 0 ? 7 : 0;
    if (seed % 3 == 1) in.Show.Query = "a";
    Map first = buildMap(in);
    ASSERT_NE(first.input.steps, nullptr);
    EXPECT_EQ(first.input.steps->view(), in.View.get());
    // The finished map's input carries the records and shares them through the pointer, so a build
    // from it can use them again instead of reading every step anew.
    MapInput again = first.input;
    Map second = buildMap(again);
    EXPECT_EQ(second.input.steps, first.input.steps);
    EXPECT_EQ(second.Index, first.Index);  // the same walks chosen: the index is kept
    EXPECT_EQ(jsonOf(second), jsonOf(first));
    // Only a map with each screen once has cards. The kept keys are compared with ones worked out
    // afresh, on the second build as well, where they may come from the first.
    if (first.once) {
      EXPECT_EQ(first.once->cards, onceCardKeys(first, *in.View));
      EXPECT_EQ(second.once->cards, onceCardKeys(first, *in.View));
    }
    // Another commit or other hidden runs choose other walks: what the first
    // build chose is not the answer.
    for (int change = 0; change < 2; ++change) {
      // "moved" still carries what the first build kept and "fresh" does not. If a kept choice
      // were used after the commit or the hidden runs changed, the two maps would part here.
      MapInput moved = first.input, fresh = in;
      if (change == 0) {
        moved.Commit = fresh.Commit = "c1";
      } else {
        moved.Hidden = std::make_shared<const std::unordered_set<std::string>>(std::unordered_set<std::string>{"r1"});
        fresh.Hidden = moved.Hidden;
      }
      Map a = buildMap(moved);
      Map b = buildMap(fresh);
      EXPECT_EQ(jsonOf(a), jsonOf(b));
      EXPECT_EQ(Listed(a.Index.get(), a.View), Listed(b.Index.get(), b.View));
      ASSERT_EQ(a.Index->Journeys.size(), b.Index->Journeys.size());
      for (size_t i = 0; i < a.Index->Journeys.size(); ++i) {
        EXPECT_EQ(a.Index->Journeys[i].walk, b.Index->Journeys[i].walk);
        EXPECT_EQ(a.Index->Journeys[i].Steps, b.Index->Journeys[i].Steps);
      }
    }
    // The records of another view are not read: the build makes its own.
    MapInput other = in;
    // A table made for a different view, whose pointers lead to other steps. The build must notice
    // by the view it was made for and replace it, as the check of the table's view shows.
    other.steps = std::make_shared<const mapSteps>(randomView(seed + 1000));
    Map third = buildMap(other);
    EXPECT_EQ(third.input.steps->view(), in.View.get());
    EXPECT_EQ(jsonOf(third), jsonOf(first));
  }
}

// A build that makes the refs of its shown journeys after the layouts (its
// picks have more steps than the budget) fills the map the plain way does:
// every trial's rows made afresh with their refs, and the last one filled.
TEST(MapStepsTest, AMapWhoseRefsAreMadeOnceLaidOutIsTheSameAsThePlainWay) {
  auto parts = [](const Map& m) {
    auto j = MapJson(m);
    // Counts, timing and the commit are removed because the plain way below does not fill them all
    // in; frames, rows, edges, pins and the cut stay in the comparison.
    for (const char* key : {"layoutTook", "asked", "shown", "capped", "budget", "commit"}) j.erase(key);
    return j.dump(-1, ' ', false, base::JsonValue::error_handler_t::replace);
  };
  size_t redone = 0;
  for (uint32_t seed = 1; seed <= 200; ++seed) {
    SCOPED_TRACE(seed);
    auto v = randomView(seed);
    if (seed % 2 == 0) store::RecordSteps(*v);
    if (seed % 5 == 0) {
      for (size_t c = 0; c < 4; ++c) {
        store::CommentView cv;
        cv.ID = "c" + std::to_string(c);
        cv.FrameID = "f" + std::to_string(c * 3);
        v->Comments.push_back(cv);
      }
    }
    MapInput in;
    in.View = v;
    // From 3 to 8 frames, small enough that many picks have more steps than the budget, which is
    // the case wanted here.
    in.Budget = 3 + static_cast<int64_t>(seed % 6);
    if (seed % 3 == 1) in.Show.Query = "a";
    Map built = buildMap(in);
    ASSERT_NE(built.Index, nullptr);

    const std::vector<picked> picks = pick(*built.Index, {}, in.Show, built.input.steps.get());
    size_t made = 0;
    for (const picked& p : picks) {
      // A pick without ways is drawn as its journey's whole walk, so the walk's steps are what it
      // adds to the count.
      if (p.ways.empty()) made += p.journey->walk->Steps.size();
      for (const way& w : p.ways) made += w.steps.size();
    }
    redone += made > static_cast<size_t>(built.Budget);
    std::unordered_map<std::string, std::string> runs;
    for (const auto& r : v->Runs) runs.emplace(r.ID, r.Commit);
    mapRows rows;
    rows.runs = &runs;
    rows.platform = built.Index->Platform;
    layout::Placement laid;
    auto trial = [&](int64_t k) -> const layout::Placement& {
      // Starts from empty rows each time, so nothing made for one count can leak into the next. It
      // costs more than the build's way and serves as the judge for it.
      rows.clear();
      for (int64_t i = 0; i < k; ++i) {
        const picked& p = picks[static_cast<size_t>(i)];
        if (!p.ways.empty()) {
          addWays(rows, *p.journey, p.ways);
        } else {
          rows.add(p.journey->ID, p.journey->Name, p.journey->Section, *p.journey->walk, true);
        }
      }
      laid = layout::Compute(rows.journeys, true, in.Aspect, in.Show.Width);
      return laid;
    };
    auto [shown, result] = fitted(static_cast<int64_t>(picks.size()), built.Budget, trial);
    Map plain;
    if (shown == 0 && !picks.empty()) {
      // Even the first is over the budget: it alone, cut to it.
      trial(1);
      // Read before the cut: the row's step count is overwritten with the shortened length a few
      // lines on, and CutOf has to be the full one.
      const int64_t of = rows.rows.front().journey.Steps;
      if (int64_t to = cutFirst(rows, built.Budget, in.Aspect, in.Show.Width, laid); to > 0) {
        rows.rows.front().journey.Steps = to;
        plain.CutTo = to;
        plain.CutOf = of;
        shown = 1;
      } else {
        // Nothing could be kept even of the first journey. The trial of zero empties the rows and
        // the placement again, so that fill does not draw the journey tried just before.
        trial(0);
      }
      result = &laid;
    }
    EXPECT_EQ(shown, built.Shown);
    // Taken from the built map before fill, which reads them. The index is the same object, so a
    // difference in the result comes from the rows and the layout.
    plain.Index = built.Index;
    plain.View = built.View;
    plain.input = built.input;
    fill(plain, *v, rows, in, *result);
    EXPECT_EQ(parts(built), parts(plain));
  }
  // Ensures that at least one seed took the path the comparison is about; if budgets or views
  // change, a pass without it would prove nothing.
  EXPECT_GT(redone, 0u);  // some builds made their refs after the layouts
}

// A thread's builds lay out over the placement its last build left: a map
// built after others on the thread is the map a thread of its own builds.
TEST(MapStepsTest, AMapBuiltAfterOthersOnTheThreadIsTheSame) {
  for (uint32_t seed = 1; seed <= 150; ++seed) {
    SCOPED_TRACE(seed);
    MapInput in;
    in.View = randomView(seed);
    in.Budget = seed % 4 == 0 ? 5 : 0;
    if (seed % 3 == 1) in.Show.Query = "a";
    std::string alone;
    // A new thread has nothing left from earlier builds. It is joined at once, so the text is
    // complete before it is read and the captured locals outlive the thread.
    std::thread([&] { alone = jsonOf(buildMap(in)); }).join();
    EXPECT_EQ(jsonOf(buildMap(in)), alone);
  }
}

// A view whose walks carry the records a load makes is mapped as one read the
// plain way, first build and relayout, and the build makes no records of its
// own; a walk the load's records no longer fit is read the plain way.
TEST(MapStepsTest, AMapReadingTheLoadsRecordsIsTheSameAsOneReadingTheSteps) {
  for (uint32_t seed = 1; seed <= 300; ++seed) {
    SCOPED_TRACE(seed);
    // The same seed gives two equal but separate views, so that one can be recorded while the
    // other stays plain. Maps of the two are compared as text, since their steps have different
    // addresses.
    auto plain = randomView(seed);
    auto recorded = randomView(seed);
    store::RecordSteps(*recorded);
    if (seed % 7 == 0 && !recorded->Journeys.empty() && !recorded->Journeys[0].Walks.empty()) {
      // Changed by hand after the load: its records are stale.
      for (auto v : {plain, recorded}) {
        store::Walk& w = v->Journeys[0].Walks[0];
        w.Steps.push_back(w.Steps.empty() ? ViewMaker::Step("st_x", nullptr) : w.Steps.front());
      }
    }
    size_t walks = 0;  // those with steps: a walk of none has nothing to record
    for (const auto& w : recorded->Unassigned) walks += !w.Steps.empty();
    for (const auto& j : recorded->Journeys) {
      for (const auto& w : j.Walks) walks += !w.Steps.empty();
    }
    for (int show = 0; show < 3; ++show) {
      MapInput a, b;
      a.View = plain;
      b.View = recorded;
      a.Budget = b.Budget = seed % 5 == 0 ? 7 : 0;
      if (show == 1) a.Show.Query = b.Show.Query = "a";
      if (show == 2) a.Show.Journey = b.Show.Journey = "j1";
      Map ma = buildMap(a), mb = buildMap(b);
      EXPECT_EQ(jsonOf(mb), jsonOf(ma));
      ASSERT_NE(mb.input.steps, nullptr);
      // Counts the walks whose records the table had to make itself: none when the load's fit, and
      // at most the one changed by hand. The plain view has no records from a load, so there every
      // walk with steps is counted.
      EXPECT_LE(mb.input.steps->made(), seed % 7 == 0 ? 1u : 0u);
      EXPECT_EQ(ma.input.steps->made(), walks);
      if (ma.once) {
        ASSERT_NE(mb.once, nullptr);
        EXPECT_EQ(mb.once->cards, ma.once->cards);
      }
      // Builds again from the finished map's input, as a relayout does, to show that the kept
      // records still give the same map.
      Map again = buildMap(mb.input);
      EXPECT_EQ(jsonOf(again), jsonOf(ma));
    }
  }
}

}  // namespace
}  // namespace tandrel::app
