// The Journeys tab's rows from a hand-made index and map: nesting under the
// nearest drawn parent, the journeys left off the map, test rows, search
// results told apart by their paths, and broken parent chains.
#include <gtest/gtest.h>

#include <cctype>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/map/journey_index.h"
#include "store/capture/project_view.h"
#include "ui/shell/window/map_status.h"

namespace tandrel::ui::shell {
namespace {

// The defaults describe a plain journey in "Shop" that is both drawn and walked, so {"a", "Pay"}
// is a whole row. The two flags come drawn first, then walked: one trailing false means walked but
// left off the map, two mean never walked either. A literal that swaps them still compiles and
// tests something else.
struct journey {
  std::string id, name, section, kind, parent;
  bool drawn, walked;
  std::string shortName;
  journey(std::string i, std::string n, std::string s = "Shop", std::string k = "", std::string up = "",
          bool d = true, bool w = true, std::string sh = "")
      : id(std::move(i)), name(std::move(n)), section(std::move(s)), kind(std::move(k)), parent(std::move(up)),
        drawn(d), walked(w), shortName(std::move(sh)) {}
};

// Builds the index and the map in one pass, so a journey's place in js is its index position.
// Parents stay as ids and are not checked here, which lets a case name a parent listed later, one
// in a loop, or one that does not exist.
app::Snapshot snapshotOf(const std::vector<journey>& js, const std::string& query = "") {
  auto idx = std::make_shared<app::MapIndex>();
  auto m = std::make_shared<app::Map>();
  for (const auto& j : js) {
    app::IndexSection* section = nullptr;
    for (auto& s : idx->Sections)
      if (s.Title == j.section) section = &s;
    // This pointer is good only until the next section is added, since emplace_back may move the
    // vector's elements; that is why it is looked up afresh for every journey.
    if (!section) section = &idx->Sections.emplace_back(app::IndexSection{j.section, 0, 0, {}});
    // Counted as the index counts a section: every journey, tests too.
    ++section->Journeys;
    if (j.kind == "test") ++section->Tests;
    app::IndexJourney ij;
    ij.ID = j.id;
    ij.Name = j.name;
    ij.Section = j.section;
    ij.Kind = j.kind;
    ij.Parent = j.parent;
    ij.Short = j.shortName;
    ij.Walked = j.walked;
    // The index says 3 steps and the map below says 2, so a test can tell which of them a row took
    // its count from.
    ij.Steps = 3;
    std::string lower;
    // The cast matters for names with an arrow: its bytes may be negative as plain char, and
    // tolower is undefined for negative values other than EOF.
    for (char ch : j.name) lower += char(std::tolower(static_cast<unsigned char>(ch)));
    ij.search = idx->keepText(lower);
    // This must come before the push_back, while size() is still the position the journey is about
    // to take.
    idx->byID.emplace(ij.ID, idx->Journeys.size());
    idx->Journeys.push_back(ij);
    // An undrawn journey exists in the index alone; whether the tree still lists it then depends
    // on its kind and on whether it was walked.
    if (!j.drawn) continue;
    app::MapJourney mj;
    mj.ID = j.id;
    mj.Title = j.name;
    mj.Steps = 2;
    m->Journeys.push_back(mj);
  }
  m->Index = idx;
  m->View.Query = query;
  app::Snapshot snap;
  // journeysData returns empty data when the snapshot has no View, so even these tests, which read
  // nothing from it, must set one.
  snap.View = std::make_shared<store::ProjectView>();
  snap.Map = m;
  return snap;
}

// One line a row: its section, depth, path and title, and "off" with the
// reason when the map leaves it out; test rows after "test:".
std::vector<std::string> linesOf(const sidebar::Data& d) {
  std::vector<std::string> out;
  auto line = [](const std::string& section, const sidebar::Journey& r) {
    std::string s = section + " " + std::to_string(r.Depth) + " ";
    if (!r.Path.empty()) s += r.Path + " | ";
    s += r.Title;
    if (!r.OnMap) s += " off";
    // Why is filled only while searching, so the same undrawn row reads "Refund off" in the tree
    // but carries the reason in a search.
    if (!r.Why.empty()) s += ": " + r.Why;
    return s;
  };
  for (const auto& s : d.Sections) {
    // Within a section the test rows follow all the journeys, so the expected lines are in section
    // order and not in plain index order.
    for (const auto& r : s.Journeys) out.push_back(line(s.Title, r));
    for (const auto& r : s.TestRows) out.push_back("test: " + line(s.Title, r));
  }
  return out;
}

// For the skipped parent, c's parent b is undrawn, so the walk goes on to a, two levels up; the
// title then keeps the last two steps of "Pay → Card → Done", giving "Card → Done" at depth 1.
TEST(JourneyList, TheTreeNestsEachDrawnJourneyUnderItsNearestDrawnParent) {
  struct Case {
    const char* name;
    std::vector<journey> in;
    // Order counts here as well as content. In the looping case a and b are each other's parent: a
    // is added first as a top row, b nests under it, and a is not added again as b's child because
    // it is already marked.
    std::vector<std::string> want;
  } cases[] = {
      {"three deep",
       {{"a", "Pay"}, {"b", "Pay → Card", "Shop", "typed", "a"}, {"c", "Pay → Card → Done", "Shop", "typed", "b"}},
       {"Shop 0 Pay", "Shop 1 Card", "Shop 2 Done"}},
      {"a parent off the map is skipped",
       {{"a", "Pay"},
        {"b", "Pay → Card", "Shop", "typed", "a", false},
        {"c", "Pay → Card → Done", "Shop", "typed", "b"}},
       {"Shop 0 Pay", "Shop 1 Card → Done"}},
      {"a parent in another section does not hold its child",
       {{"a", "Pay"}, {"b", "Pay → Card", "Admin", "typed", "a"}},
       {"Shop 0 Pay", "Admin 0 Pay → Card"}},
      {"siblings in index order, each with its own children",
       {{"a", "Pay"},
        {"b", "Pay → Card", "Shop", "typed", "a"},
        {"c", "Pay → Cash", "Shop", "typed", "a"},
        {"d", "Pay → Card → Done", "Shop", "typed", "b"}},
       {"Shop 0 Pay", "Shop 1 Card", "Shop 2 Done", "Shop 1 Cash"}},
      {"a plain child listed before its parent leads on its own",
       {{"b", "Pay → Card", "Shop", "", "a"}, {"a", "Pay"}},
       {"Shop 0 Pay → Card", "Shop 0 Pay"}},
      {"a typed top journey is titled by its short name",
       {{"t", "Home → Pay → Done", "Shop", "typed", "", true, true, "→ Done"}},
       {"Shop 0 Home → Pay | Done"}},
      {"a journey never walked and not drawn is listed off the map",
       {{"a", "Pay"}, {"n", "Refund", "Shop", "", "", false, false}, {"w", "Walked away", "Shop", "", "", false}},
       {"Shop 0 Pay", "Shop 0 Refund off"}},
      {"tests are their own rows",
       {{"a", "Pay"}, {"t", "pay.test.ts", "Shop", "test", "", false}},
       {"Shop 0 Pay", "test: Shop 0 pay.test.ts off"}},
      {"a found flow's name is split into its way",
       {{"f", "Home › Settings › Profile", "Shop", "found"}},
       {"Shop 0 Home → Settings | Profile"}},
      {"a parent chain that loops is cut",
       {{"a", "A → B", "Shop", "typed", "b"}, {"b", "B → A", "Shop", "typed", "a"}},
       {"Shop 0 A → B", "Shop 1 A"}},
      {"a parent that is not in the index",
       {{"a", "Pay → Card", "Shop", "typed", "gone"}},
       {"Shop 0 Pay → Card"}},
      {"ids and sections of one length that differ in one byte are told apart",
       {{"j-100001", "Pay", "Abc"},
        {"j-100002", "Pay", "Abd"},
        {"c", "Pay → Card", "Abc", "typed", "j-100001"},
        {"x", "Cart", "Shop-North-Europe-West"},
        {"y", "Cart → Pay", "Shop-North-Europe-East", "typed", "x"},
        {"u", "Users", "Admin Area 1"},
        {"v", "Users → Edit", "Admin Area 2", "typed", "u"}},
       {"Abc 0 Pay", "Abc 1 Card", "Abd 0 Pay", "Shop-North-Europe-West 0 Cart",
        "Shop-North-Europe-East 0 Cart → Pay", "Admin Area 1 0 Users", "Admin Area 2 0 Users → Edit"}},
      {"sections keep the index's order, empty ones too",
       {{"a", "Pay", "Shop"}, {"b", "Users", "Admin"}, {"c", "Cart", "Shop"}},
       {"Shop 0 Pay", "Shop 0 Cart", "Admin 0 Users"}},
  };
  for (const auto& c : cases) {
    // Names the failing case in the output; with EXPECT the loop then carries on, so one broken
    // case does not hide the rest.
    SCOPED_TRACE(c.name);
    EXPECT_EQ(linesOf(journeysData(snapshotOf(c.in))), c.want);
  }
}

// The tree lists the sections the map shows: a walk by hand names no
// section, so it leaves neither an empty head (off the map, at a new commit)
// nor an untitled one (on the map at its commit); a search finds it.
TEST(JourneyList, TheTreeListsNoEmptyOrUntitledSection) {
  const journey pay{"a", "Pay"};
  // The section is passed as "" on purpose, since leaving it out would put the walk in "Shop". The
  // two walks differ only in the drawn flag.
  const journey walkOff{"w", "Walk by hand", "", "", "", false, true};
  const journey walkOn{"w", "Walk by hand", "", "", "", true, true};
  struct Case {
    const char* name;
    std::vector<journey> in;
    std::string query;
    // Titles are checked apart from the lines because linesOf prints nothing for a section without
    // rows, so an empty head left in the tree would go unnoticed there.
    std::vector<std::string> sections, lines;
  } cases[] = {
      {"a walk the map leaves off", {pay, walkOff}, "", {"Shop"}, {"Shop 0 Pay"}},
      {"a walk on the map", {pay, walkOn}, "", {"Shop"}, {"Shop 0 Pay"}},
      {"a search finds the walk", {pay, walkOn}, "walk", {""}, {" 0 Walk by hand"}},
      {"a project that names no section", {{"a", "Pay", ""}, walkOn}, "", {""}, {" 0 Pay", " 0 Walk by hand"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto d = journeysData(snapshotOf(c.in, c.query));
    std::vector<std::string> titles;
    for (const auto& s : d.Sections) titles.push_back(s.Title);
    EXPECT_EQ(titles, c.sections);
    EXPECT_EQ(linesOf(d), c.lines);
  }
}

TEST(JourneyList, AHeadCountsTheJourneysItsTreeLists) {
  // Pay drawn, Refund never walked, a flow test, and two walks the map leaves
  // off (one typed): the tree lists three and counts three; a search looks
  // through all five and counts its finds out of them.
  std::vector<journey> in = {
      {"a", "Pay"},
      {"n", "Refund", "Shop", "", "", false, false},
      {"t", "Pay tests", "Shop", "test", "", false, true},
      {"w", "Pay twice", "Shop", "", "", false, true},
      {"y", "Home → Pay", "Shop", "typed", "", false, true},
  };
  struct Case {
    const char* name;
    std::string query;
    // The query "pay" is in four of the five names, all but Refund. The tree lists Pay, Refund and
    // the test, and leaves out the two undrawn walks.
    size_t listed;
    int count;
  } cases[] = {{"the tree", "", 3, 3}, {"a search", "pay", 4, 5}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto d = journeysData(snapshotOf(in, c.query));
    // This has to stop the test on failure, since the next line reads the first section.
    ASSERT_EQ(d.Sections.size(), 1u);
    const auto& s = d.Sections[0];
    EXPECT_EQ(s.Journeys.size() + s.TestRows.size(), c.listed);
    EXPECT_EQ(s.Count, c.count);
    // One test either way, by two routes: a search copies the index's figure, while the tree
    // counts the test row itself.
    EXPECT_EQ(s.Tests, 1);
  }
}

TEST(JourneyList, ASearchListsTheMatchesFlatAndTellsRepeatedTitlesApart) {
  // snapshotOf sets no budget, so the 1,000 comes from the app's defaults and this text must
  // change along with them.
  const std::string why = "Left off the map to stay within 1,000 screens. Narrow the filter to draw it.";
  std::vector<journey> in = {
      {"a", "Home → Settings → Profile", "Shop", "typed", "", true, true, "→ Profile"},
      {"b", "Admin → Settings → Profile", "Shop", "typed", "", false, true, "→ Profile"},
      {"c", "Cart", "Shop"},
      {"d", "Profile tests", "Other", "test"},
  };
  auto d = journeysData(snapshotOf(in, "profile"));
  EXPECT_EQ(d.Query, "profile");
  // Both journeys start out titled "Profile". The first keeps that title; the second grows from
  // its end until it is unique: "Settings → Profile" occurs twice, "Admin → Settings → Profile"
  // once. That uses up its whole path, so no "|" is printed.
  EXPECT_EQ(linesOf(d), (std::vector<std::string>{"Shop 0 Home → Settings | Profile",
                                                  "Shop 0 Admin → Settings → Profile off: " + why,
                                                  "test: Other 0 Profile tests"}));
  // Only sections with a match are listed; spaces alone are no search.
  EXPECT_EQ(d.Sections.size(), 2u);
  // The spaces are still in the map's view, but a blank query takes the tree branch, which never
  // sets Query.
  EXPECT_TRUE(journeysData(snapshotOf(in, "   ")).Query.empty());
  EXPECT_TRUE(journeysData(snapshotOf(in, "nothing like it")).Sections.empty());
}

TEST(JourneyList, RowsCarryTheMapsStepsAndTheIndexsCounts) {
  auto snap = snapshotOf({{"a", "Pay"}, {"n", "Refund", "Shop", "", "", false, false}});
  auto d = journeysData(snap);
  // Counts the whole index, drawn or not, and is not affected by a search.
  EXPECT_EQ(d.Journeys, 2);
  ASSERT_EQ(d.Sections.size(), 1u);
  ASSERT_EQ(d.Sections[0].Journeys.size(), 2u);
  const auto& drawn = d.Sections[0].Journeys[0];
  EXPECT_EQ(drawn.ID, "a");
  EXPECT_EQ(drawn.Steps, 2);  // the map's, not the index's
  // No RunID is set on the map's journey, so the words come from the index journey's proof and not
  // from a run.
  EXPECT_EQ(drawn.ProofWords, "Proof unknown");
  const auto& off = d.Sections[0].Journeys[1];
  // With no map journey to override it, the index's 3 stands.
  EXPECT_EQ(off.Steps, 3);
  EXPECT_FALSE(off.Walked);
}

}  // namespace
}  // namespace tandrel::ui::shell
