// The words of the "Leads to" and "Next Screens" rows and where an arrow's
// tap lies on its source picture.
#include "ui/shell/map/edge_taps.h"

#include <gtest/gtest.h>

#include "ui/shell/map/play.h"

namespace tandrel::ui::shell {
namespace {

// Checks the menu's wording and the choice of an arrow's tap on hand-built values, with no window
// or canvas. The row test feeds outcomes and ways through rows and compares name and detail in
// order. The later tests call platformWords, platformsDiffer, interactionWords and
// edgeTaps::leaves directly with small tables of cases.
TEST(OutcomeRowsTest, OutcomeAndWayRowsAreWorded) {
  outcomeMenu m;
  m.card = "card-1";
  // The five items cover a journey with and without a match note, an empty title that falls back
  // to "Screen", and a row whose detail stays empty.
  m.items = {{"s1", "f1", "Cart", "Shop", 1},
             {"s2", "f2", "", "Shop", 2},
             {"s3", "f3", "Pay", "", 2},
             {"s4", "f4", "Pay", "Other", 3},
             {"s5", "f5", "", "", 0}};
  // "Tap Go" occurs twice with different platforms, so both its rows name them. "Tap Both" has two
  // platforms but occurs once, so its row names none. "Tap Stay" leads to card-1, the menu's own
  // card.
  m.ways = {{"Tap Go", {"w1", "g1", "Go", "", 1}, "card-2", {"web"}},
            {"Tap Go", {"w2", "g2", "", "", 1}, "card-3", {"ios"}},
            {"Tap Stay", {"w3", "g3", "Here", "", 1}, "card-1", {"web"}},
            {"Tap Both", {"w4", "g4", "Both", "", 1}, "card-4", {"web", "android"}},
            {"Tap None", {"w5", "g5", "None", "", 1}, "card-5", {}}};
  struct Want {
    std::string name, detail;
  };
  const std::vector<Want> want{{"Cart", "Shop"},
                               {"Screen", "Shop · same picture"},
                               {"Pay", "same picture"},
                               {"Pay", "Other · from another capture"},
                               {"Screen", ""},
                               {"Tap Go", "→ Go · Web"},
                               {"Tap Go", "→ Screen · iOS app"},
                               {"Tap Stay", "Stays on this screen"},
                               {"Tap Both", "→ Both"},
                               {"Tap None", "→ None"}};
  auto got = rows(m);
  // Fatal on a mismatch, because the loop below indexes got by the size of want.
  ASSERT_EQ(got.size(), want.size());
  for (size_t i = 0; i < want.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(got[i].name, want[i].name);
    EXPECT_EQ(got[i].detail, want[i].detail);
  }
  // Rows keep the outcome they were made from: index 1 is the second item, and index 6 is the
  // second way after five items.
  EXPECT_EQ(got[1].o.FrameID, "f2");
  EXPECT_EQ(got[6].o.FrameID, "g2");
}

TEST(OutcomeRowsTest, PlatformWordsAndCounts) {
  struct Case {
    std::vector<std::string> platforms;
    std::string words;
  };
  // The expected order is by character code, capitals first: "Web" precedes "iOS app" although ios
  // was given first.
  for (const Case& c : {Case{{}, ""}, Case{{""}, "Platform unknown"}, Case{{"ios", "web"}, "Web, iOS app"},
                        Case{{"web", "android", "ios-presentation"}, "Android, Web, iOS presentation"},
                        Case{{"tv"}, "tv"}}) {
    EXPECT_EQ(platformWords(c.platforms), c.words);
  }
  // A repeats with the same platform and C occurs once; only B has two different texts.
  EXPECT_EQ(platformsDiffer({{"A", {}, "", {"web"}}, {"A", {}, "", {"web"}}, {"B", {}, "", {"web"}},
                             {"B", {}, "", {"ios"}}, {"C", {}, "", {"ios"}}}),
            (std::set<std::string>{"B"}));
  struct Count {
    size_t n;
    std::string words;
  };
  for (const Count& c : {Count{0, "0 interactions"}, Count{1, "1 interaction"}, Count{2, "2 interactions"},
                         Count{1200, "1,200 interactions"}})
    EXPECT_EQ(interactionWords(c.n), c.words);
}

TEST(EdgeTapsTest, AnArrowLeavesFromTheTapThatLedToItsTarget) {
  auto tr = [](std::string says, model::Rect hot, std::vector<std::string> to, bool scrolled = false) {
    std::vector<app::Outcome> outs;
    for (auto& f : to) outs.push_back({"", f, "", "", 1});
    return app::OwnTransition(hot, std::move(says), std::move(outs), "", "", scrolled);
  };
  edgeTaps e;
  e.stored = {{"a", "fa"}, {"b", "fb"}, {"c", "fc"}, {"text", ""}};
  // Order matters: the first two lead to fb but are passed over, one as scrolled and one for its
  // zero width, so "Tap First" becomes the fallback for b.
  e.taps["a"] = {tr("Tap Scrolled", {0.1, 0.1, 0.1, 0.1}, {"fb"}, true), tr("Tap Empty", {0.2, 0.2, 0, 0.1}, {"fb"}),
                 tr("Tap First", {0.3, 0.3, 0.1, 0.1}, {"fc", "fb"}), tr("Tap Go", {0.5, 0.5, 0.2, 0.1}, {"fb"})};
  struct Case {
    std::string name, from, to, action;
    canvas::Rect want;
  };
  // "Swipe" matches no tap's words and gets the fallback at 0.3. For c, "Tap Go" exists but
  // doesn't lead to fc, so "Tap First" is used.
  for (const Case& c : {Case{"the action's own tap", "a", "b", "Tap Go", {0.5, 0.5, 0.2, 0.1}},
                        Case{"the first that leads there", "a", "b", "Swipe", {0.3, 0.3, 0.1, 0.1}},
                        Case{"only one leads to c", "a", "c", "Tap Go", {0.3, 0.3, 0.1, 0.1}},
                        Case{"nothing leads back", "b", "a", "", {}},
                        Case{"a target without a stored frame", "a", "text", "", {}},
                        Case{"an unknown target", "a", "gone", "", {}}}) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(e.leaves(c.from, c.to, c.action), c.want);
  }
}

}  // namespace
}  // namespace tandrel::ui::shell
