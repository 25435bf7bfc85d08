// The Journeys tab's rows: areas, sections folded from 41 journeys, names
// nested with their folds, flow tests, the server-calls view, and the picks
// that a deletion sends.
#include <gtest/gtest.h>

#include "ui/fw/testing/harness.h"
#include "ui/sidebar/rows.h"

namespace tandrel::ui::sidebar {
namespace {

Journey journey(std::string id, std::string title, int depth = 0) {
  Journey j;
  j.ID = std::move(id);
  j.Title = std::move(title);
  j.Depth = depth;
  j.Walked = j.OnMap = true;
  return j;
}

Section section(std::string title, int n, std::string prefix) {
  Section s;
  s.Title = std::move(title);
  for (int i = 0; i < n; ++i)
    s.Journeys.push_back(journey(prefix + std::to_string(i), "J " + prefix + std::to_string(i)));
  s.Count = n;
  return s;
}

std::vector<std::string> keysOf(const std::vector<row>& rows) {
  std::vector<std::string> out;
  for (const row& r : rows) out.push_back(r.key);
  return out;
}

TEST(Journeys, Areas) {
  std::vector<Section> ss = {section("Sign in · Account", 1, "a"), section("Search", 1, "b"),
                             section("Password · Account", 1, "c")};
  std::vector<area> as = areasOf(ss);
  ASSERT_EQ(as.size(), 2u);
  EXPECT_EQ(as[0].name, "Account");
  EXPECT_EQ(as[0].sections, (std::vector<int>{0, 2}));
  EXPECT_EQ(as[1].name, "");
  Data d;
  d.Sections = ss;
  State s;
  std::vector<row> rows = s.rowsOf(d);
  EXPECT_EQ(keysOf(rows),
            (std::vector<std::string>{"a:Account", "s:Sign in · Account", "j:a0",
                                      "s:Password · Account", "j:c0", "s:Search", "j:b0"}));
  EXPECT_EQ(rows[1].kind, kAreaSection);
  EXPECT_FALSE(rows[1].stacked);  // a section inside an area is never stacked
  EXPECT_TRUE(rows[0].first);
  EXPECT_EQ(rows[5].kind, kSectionHead);
}

TEST(Journeys, FoldedFromFortyOne) {
  struct Case {
    int n;
    bool open;
  };
  for (const Case& c : {Case{40, true}, Case{41, false}}) {
    SCOPED_TRACE(c.n);
    Data d;
    d.Sections = {section("One", c.n - 20, "a"), section("Two", 20, "b")};
    State s;
    std::vector<row> rows = s.rowsOf(d);
    for (const row& r : rows) {
      if (r.kind != kSectionHead) continue;
      EXPECT_EQ(r.open, c.open) << r.key;
    }
    // While a search is active every section shows its matches, held open.
    d.Query = "j";
    for (const row& r : s.rowsOf(d)) {
      if (r.kind != kSectionHead) continue;
      EXPECT_TRUE(r.open);
      EXPECT_TRUE(r.held);
    }
  }
}

TEST(Journeys, NestedByName) {
  std::vector<Journey> js = {journey("c", "Checkout"), journey("p", "Checkout → Pay"),
                             journey("s", "Sub", 1), journey("x", "Other")};
  std::vector<nesting> n = nested(js);
  ASSERT_EQ(n.size(), 4u);
  EXPECT_EQ(n[0].at, 0);
  EXPECT_EQ(n[0].kids, 1);
  EXPECT_EQ(n[1].at, 1);
  EXPECT_EQ(n[1].depth, 1);
  EXPECT_TRUE(n[1].under);
  EXPECT_EQ(n[2].at, 2);  // the sub-journey that follows Pay
  EXPECT_TRUE(n[2].tree);
  EXPECT_EQ(n[3].at, 3);
  EXPECT_EQ(goneOnFrom(js, 1), (std::vector<int>{0}));
  EXPECT_TRUE(goneOnFrom(js, 0).empty());

  // Folding hides the journeys nested by name, not the following sub-journeys.
  Data d;
  Section sec;
  sec.Title = "S";
  sec.Journeys = {journey("c", "Checkout"), journey("t", "Tail", 1),
                  journey("p", "Checkout → Pay")};
  sec.Count = 3;
  d.Sections = {sec};
  State s;
  EXPECT_EQ(keysOf(s.rowsOf(d)), (std::vector<std::string>{"s:S", "j:c", "j:t"}));
  s.ways["c"] = true;
  EXPECT_EQ(keysOf(s.rowsOf(d)), (std::vector<std::string>{"s:S", "j:c", "j:p", "j:t"}));

  // Fifty levels of names: listed without recursion trouble.
  std::vector<Journey> deep;
  std::string name = "N";
  for (int i = 0; i < 50; ++i, name += " → N" + std::to_string(i))
    deep.push_back(journey("d" + std::to_string(i), name));
  std::vector<nesting> dn = nested(deep);
  ASSERT_EQ(dn.size(), 50u);
  EXPECT_EQ(dn.back().depth, 49);
  // Duplicate ids and names are listed, each once.
  EXPECT_EQ(nested({journey("a", "A"), journey("a", "A")}).size(), 2u);
}

TEST(Journeys, HostileSections) {
  // 100,000 journeys in one section, names of 5,000 characters and names of
  // only arrows: listed, nested and drawn without trouble.
  Data d;
  Section big;
  big.Title = "Big";
  for (int i = 0; i < 100000; ++i)
    big.Journeys.push_back(journey("j" + std::to_string(i % 50000), "Same name"));
  big.Journeys[1].Title = std::string(5000, 'n');
  big.Journeys[2].Title = "→";
  big.Journeys[3].Title = " → → ";
  big.Count = 100000;
  d.Sections = {big};
  State s;
  s.folded["Big"] = false;
  EXPECT_EQ(s.rowsOf(d).size(), 100001u);
  fw::testing::Harness h([&](fw::Ui& ui) { View(ui, s, d, {}); }, {320, 600});
  h.Step(3);
  EXPECT_TRUE(h.Find("journey-row-j1"));
}

TEST(Journeys, TestsAndCore) {
  Data d;
  Section sec = section("S", 1, "a");
  sec.Tests = 2;
  sec.TestRows = {journey("t1", "T1"), journey("t2", "T2")};
  d.Sections = {sec};
  d.Status = "Searching";
  d.Near = {"ran:src/a.ts"};
  State s;
  std::vector<row> rows = s.rowsOf(d);
  EXPECT_EQ(keysOf(rows), (std::vector<std::string>{"status:journeys", "near:ran:src/a.ts", "s:S",
                                                  "j:a0", "ts:S"}));
  EXPECT_EQ(rows[1].text, "src/a.ts");
  EXPECT_TRUE(rows[2].first);  // status and near rows do not count as first
  s.tests["S"] = true;
  EXPECT_EQ(keysOf(s.rowsOf(d)).back(), "t:t2");

  Core core;
  core.On = true;
  core.Journeys = {{"c1", "Call", ""}};
  core.Captured = true;
  d.Core = &core;
  EXPECT_EQ(keysOf(s.rowsOf(d)),
            (std::vector<std::string>{"core:line", "cj:c1", "gap:server", "core:card"}));
  core.Captured = false;
  EXPECT_EQ(keysOf(s.rowsOf(d)), (std::vector<std::string>{"core:line", "cj:c1"}));
}

TEST(Journeys, Picks) {
  Data d;
  Section a = section("A", 3, "a");
  a.Journeys[2].Depth = 1;  // a sub-journey of a1
  d.Sections = {a, section("B", 12, "b")};
  d.Journey = "a0";
  State s;
  s.folded["B"] = true;
  s.rowsOf(d);
  // Nothing picked: a Shift click picks from the journey on show to the clicked one.
  EXPECT_TRUE(pickJourney(s, "j:a1", fw::kShift, d));
  journeysChosen c = chosenJourneys(s, s.rows, d);
  EXPECT_EQ(c.pick.Journeys, (std::vector<std::string>{"a0", "a1"}));
  EXPECT_EQ(c.n, 3);  // a2 goes with a1, uncounted in the ids
  EXPECT_TRUE(c.drawn.count("j:a2"));
  // A picked folded section counts its Count.
  s.selection = c;
  EXPECT_TRUE(pickJourney(s, "s:B", fw::kCtrl, d));
  c = chosenJourneys(s, s.rows, d);
  EXPECT_EQ(c.pick.Sections, (std::vector<std::string>{"B"}));
  EXPECT_EQ(c.n, 15);
  // A plain click clears the picks and is not taken.
  EXPECT_FALSE(pickJourney(s, "j:a0", 0, d));
  EXPECT_TRUE(s.journeyPicks.none());
  // Picks of rows that are gone are dropped; picks inside folds count as folded.
  s.journeyPicks.set("j:gone", true);
  s.journeyPicks.set("j:b3", true);
  keepJourneys(s, d);
  EXPECT_FALSE(s.journeyPicks.has("j:gone"));
  EXPECT_EQ(chosenJourneys(s, s.rows, d).folded, 1);
  EXPECT_EQ(deleteJourneysWords(1), "Delete Journey…");
  EXPECT_EQ(deleteJourneysWords(1200), "Delete 1,200 Journeys…");
}

}  // namespace
}  // namespace tandrel::ui::sidebar
