/*
 * Checks how plan areas are named, ordered and grouped in bands, and how objectives and journeys
 * are split, using small values built in memory. The table tests build their rows through one
 * helper and compare whole orders, with nullopt standing for a refused move. Most tests run a list
 * of cases in one loop, where SCOPED_TRACE names the failing case and EXPECT lets the later ones
 * still run. The tests share no state, so they can run in any order.
 */
#include "plan/areas.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "plan/testing/inputs.h"

namespace tandrel::plan {
namespace {

using Order = std::optional<std::vector<std::string>>;
using Names = std::vector<std::string>;

// A table of rows with the given areas and bands ("" area: the row without one).
Table table(const std::vector<std::pair<std::string, std::string>>& rows) {
  Table t;
  for (const auto& [area, band] : rows) {
    Row r;
    r.Area = area;
    r.Band = band;
    // Rows start out kept, so a test of Kept() has only to clear the one row it is about.
    r.Kept = true;
    t.Rows.push_back(r);
  }
  return t;
}

TEST(Table, AreasKeptAndBands) {
  // The rows cover two areas sharing a band, an area without a band, and the row without an area,
  // which Areas() must leave out just as Bands() leaves out the empty band.
  Table t = table({{"A1", "A"}, {"A2", "A"}, {"Free", ""}, {"B1", "B"}, {"", ""}});
  EXPECT_EQ(t.Areas(), (Names{"A1", "A2", "Free", "B1"}));
  EXPECT_EQ(t.Bands(), (Names{"A", "B"}));
  // A row heads a band when its band differs from the one before: A1 starts A, A2 continues it,
  // Free ends it and B1 starts B. The last row differs from B too but has no area, so it heads
  // nothing.
  const bool heads[] = {true, false, true, true, false};
  for (std::size_t i = 0; i < 5; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(t.HeadsBand(i), heads[i]);
  }
  // An index past the last row answers false instead of failing.
  EXPECT_FALSE(t.HeadsBand(99));
  // A first row without a band heads nothing, unlike Free above, which follows a banded row.
  EXPECT_FALSE(table({{"Free", ""}, {"A1", "A"}}).HeadsBand(0));
  EXPECT_TRUE(t.Kept());
  t.Rows[4].Kept = false;  // the row without area never counts
  EXPECT_TRUE(t.Kept());
  t.Rows[2].Kept = false;
  EXPECT_FALSE(t.Kept());
}

TEST(Table, Banded) {
  // Band A is split on purpose, with A1 at the top and A2 further down, so the cases can tell
  // "after the band's last area" from "after its first".
  const Table t = table({{"A1", "A"}, {"Free", ""}, {"B1", "B"}, {"A2", "A"}, {"Last", ""}});
  struct Case {
    std::string_view name;
    Table table;
    std::string area;
    std::string band;
    // nullopt means the move is refused. A move that changes nothing still gives the full order.
    Order want;
  };
  const Case cases[] = {
      {"an area that is no row's", t, "Nope", "A", std::nullopt},
      {"into a band whose last other area lies before", t, "Last", "B",
       Names{"A1", "Free", "B1", "Last", "A2"}},
      {"into a band whose last other area lies after", t, "Free", "A",
       Names{"A1", "B1", "A2", "Free", "Last"}},
      {"into its own band as its only area", t, "B1", "B", Names{"A1", "Free", "B1", "A2", "Last"}},
      {"into its own band: after the band's last other area", t, "A1", "A",
       Names{"Free", "B1", "A2", "A1", "Last"}},
      {"into the empty band nothing moves", t, "A2", "", Names{"A1", "Free", "B1", "A2", "Last"}},
      {"into a band no other area has", t, "A2", "C", Names{"A1", "Free", "B1", "A2", "Last"}},
      {"the row without area is not an area", table({{"A1", "A"}, {"", ""}}), "", "A",
       std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.table.Banded(c.area, c.band), c.want);
  }
}

TEST(Table, Moved) {
  // The row without an area comes last, so C is the last area though not the last row. It must not
  // move down past that row, and the orders returned leave the row out.
  const Table t = table({{"A", ""}, {"B", ""}, {"C", ""}, {"", ""}});
  struct Case {
    std::string_view name;
    std::string area;
    int64_t step;
    Order want;
  };
  const Case cases[] = {
      {"up", "B", -1, Names{"B", "A", "C"}},
      {"down", "B", 1, Names{"A", "C", "B"}},
      {"a step of zero moves down", "A", 0, Names{"B", "A", "C"}},
      {"only the sign counts", "C", -5, Names{"A", "C", "B"}},
      {"the first cannot go up", "A", -1, std::nullopt},
      {"the last cannot go down", "C", 1, std::nullopt},
      {"an area not in the table", "D", 1, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(t.Moved(c.area, c.step), c.want);
  }
}

TEST(AreaOfSection, TakesThePartAfterTheFirstMark) {
  struct Case {
    std::string_view section;
    std::string_view want;
  };
  // Only the first mark splits, so a second one stays in the area. A name with an empty part on
  // either side comes back unchanged, as does one whose dot lacks its spaces.
  const Case cases[] = {
      {"Sign-up \u00b7 Onboarding", "Onboarding"},
      {"Sign-up \u00b7 Onboarding \u00b7 Web", "Onboarding \u00b7 Web"},
      {" \u00b7 Onboarding", " \u00b7 Onboarding"},
      {"Sign-up \u00b7 ", "Sign-up \u00b7 "},
      {"Sign-up", "Sign-up"},
      {"Sign-up\u00b7Onboarding", "Sign-up\u00b7Onboarding"},
      {"", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.section);
    EXPECT_EQ(AreaOfSection(c.section), c.want);
  }
}

TEST(AreaOfMost, CountsAndKeepsTheFirstLeader) {
  struct Case {
    std::string_view name;
    Names sections;
    std::string_view want;
  };
  // In the first case the names reduce to A, B, B, A: both areas end at 2, but B gets there first.
  const Case cases[] = {
      {"A, B, B, A gives B", {"x \u00b7 A", "y \u00b7 B", "B", "z \u00b7 A"}, "B"},
      {"a tie goes to the first at the top", {"A", "B"}, "A"},
      {"no sections", {}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(AreaOfMost(c.sections), c.want);
  }
}

TEST(Figure, SplitsALeadingFigure) {
  struct Case {
    std::string_view text;
    Figured want;
  };
  // The no-break space counts as white space and ends the figure, yet stays at the front of the
  // rest. Figure and rest joined always give the input back.
  const Case cases[] = {
      {"2 days to first order", {"2", " days to first order"}},
      {"30% fewer drop-offs", {"30%", " fewer drop-offs"}},
      {"\u0663\u0660 taps", {"\u0663\u0660", " taps"}},  // Arabic-Indic digits
      {"12", {"12", ""}},
      {"3\u00a0steps", {"3", "\u00a0steps"}},
      {" 2 days", {"", " 2 days"}},
      {"", {"", ""}},
      {"Fewer than 3 taps", {"", "Fewer than 3 taps"}},
      {"\u00bd of them", {"", "\u00bd of them"}},  // a fraction is no decimal digit
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(Figure(c.text), c.want);
  }
}

TEST(Choices, SplitsJourneysByThePlannedScreensTheyPass) {
  const std::vector<Journey> journeys = {{"j1", "Checkout", "C1", 4, {"k:cart", "k:pay"}, {}},
                                         {"j2", "Browse", "", 2, {"k:home"}, {}},
                                         {"j3", "Pick", "", 1, {"k:pick"}, {}}};
  // Of the three planned screens only Pay names a key that a journey passes. Pick has no key of
  // its own, and Home names k:nothing, which is on no journey, so j2 and j3 land in Others.
  std::vector<Screen> screens(3);
  screens[0].Planned = plantest::makeScreen("changed", "Pay", "k:pay");
  screens[1].Planned = plantest::makeScreen("new", "Pick");
  screens[1].Shown = "k:pick";  // shown, but names no captured screen
  screens[2].Planned = plantest::makeScreen("kept", "Home", "k:nothing");
  JourneyChoices got = Choices(journeys, screens);
  ASSERT_EQ(got.Passing.size(), 1u);
  EXPECT_EQ(got.Passing[0].ID, "j1");
  ASSERT_EQ(got.Others.size(), 2u);
  EXPECT_EQ(got.Others[0].ID, "j2");
  EXPECT_EQ(got.Others[1].ID, "j3");
  // Without journeys both lists are empty, whatever the screens name.
  EXPECT_EQ(Choices({}, screens), JourneyChoices{});
}

TEST(Journey, Label) {
  // The code goes before the name with one space. Without a code, the name stands alone with no
  // space in front.
  EXPECT_EQ((Journey{"j1", "Checkout", "C1", 4, {}, {}}).Label(), "C1 Checkout");
  EXPECT_EQ((Journey{"j2", "Browse", "", 2, {}, {}}).Label(), "Browse");
}

}  // namespace
}  // namespace tandrel::plan
