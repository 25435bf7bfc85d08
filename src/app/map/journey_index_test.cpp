/*
 * Checks how the index is built and how it answers lookups, using views made by hand. walkOf and
 * journeyOf build the view's parts from short specs, firstWalks picks the walk each journey is
 * indexed by, and buildIndex turns both into the index the tests question. Entries point into the
 * view's walks, so a view must outlive the index built from it. Where a test runs a table of
 * cases, SCOPED_TRACE names the one that failed.
 */
#include "app/map/journey_index.h"

#include <gtest/gtest.h>

#include <memory>
#include <set>

#include "app/root/recents.h"

namespace tandrel::app {
namespace {

// One step in brief. The defaults give a step of the journey's own: no group, an after frame,
// depth 0. Group "replay" takes the repeated step as parent.
struct StepSpec {
  std::string id;
  std::string group = "";
  std::string parent = "";  // the step a replay replays
  std::string nav = "";
  bool frame = true;
  int64_t depth = 0;
};

// Every walk gets the same proof level, and a step's frame id is "f-" plus the step id. A spec
// with frame false leaves After null, so the step does not count towards Steps.
store::Walk walkOf(std::string run, std::vector<StepSpec> steps, std::string platform = "android") {
  store::Walk w;
  w.RunID = std::move(run);
  w.ProofLevel = "native-tap";
  w.Facets.Platform = std::move(platform);
  for (StepSpec& s : steps) {
    store::StepView v;
    v.ID = s.id;
    v.Group = s.group;
    v.ParentStepID = s.parent;
    v.NavAfter = s.nav;
    v.Depth = s.depth;
    if (s.frame) {
      v.After = std::make_shared<store::FrameView>();
      v.After->ID = "f-" + s.id;
    }
    w.Steps.push_back(std::move(v));
  }
  return w;
}

store::JourneyView journeyOf(std::string id, std::string name, std::string section,
                             std::vector<store::Walk> walks = {}, std::vector<model::SourceRef> refs = {}) {
  store::JourneyView j;
  j.ID = std::move(id);
  j.Name = std::move(name);
  j.Section = std::move(section);
  j.Walks = std::move(walks);
  j.SourceRefs = std::move(refs);
  return j;
}

// Every journey's first walk is chosen, unless its run is in `hidden`.
std::unordered_map<std::string, const store::Walk*> firstWalks(const store::ProjectView& v,
                                                               const std::set<std::string>& hidden = {}) {
  // The map holds pointers into v, so v's journeys and walks must not move or go while chosen or
  // an index built from it is in use.
  std::unordered_map<std::string, const store::Walk*> chosen;
  for (const store::JourneyView& j : v.Journeys) {
    for (const store::Walk& w : j.Walks) {
      if (hidden.contains(w.RunID)) continue;
      chosen.emplace(j.ID, &w);
      break;
    }
  }
  return chosen;
}

std::vector<std::string> idsAt(const MapIndex& idx, const std::vector<size_t>& at) {
  std::vector<std::string> ids;
  for (size_t i : at) ids.push_back(idx.Journeys[i].ID);
  return ids;
}

// The queries show what the search text holds and leaves out. "7" and "checkout/7" find nothing
// because a typed id loses its last element, "sign shop" finds nothing because sections are not
// searched, and "pay checkout" matches as terms may come in any order.
TEST(JourneyIndex, Search) {
  store::ProjectView v;
  v.Journeys.push_back(journeyOf("test/login", "Sign in", "Account", {walkOf("r1", {{"s1"}})},
                                 {{"test", "e2e/login.spec.ts#testLogIn", 4}}));
  v.Journeys.push_back(journeyOf("typed/checkout/7", "Checkout \u2192 Pay", "Shop", {walkOf("r2", {{"s2"}})}));
  v.Journeys.push_back(journeyOf("scenario/url", "", "Shop",
                                 {walkOf("r3", {{"s3", "", "", "/orders/42 (#top)"}, {"s4", "", "", "crawl:cart/3"}})},
                                 {{"test", "UrlTest#URLPath", 0}}));
  // Capitals outside ASCII check the lower-casing, and the lone \xff byte checks that malformed
  // text is kept and can be found.
  v.Journeys.push_back(journeyOf("scenario/\u00c9t\u00e9", "\u00c9T\u00c9 \xff", "Shop"));
  MapIndex idx = buildIndex(v, firstWalks(v), "android");
  // A copy and a move of an index search as it does after it is gone.
  auto source = std::make_unique<MapIndex>(buildIndex(v, firstWalks(v), "android"));
  const MapIndex copied = *source;
  const MapIndex moved = std::move(*source);
  source.reset();
  struct Case {
    std::string_view query;
    std::vector<std::string> want;
  };
  const Case cases[] = {
      {"", {}},
      {"   \t ", {}},
      {"log in", {"test/login"}},
      {"LOGIN", {"test/login"}},
      {"login.spec.ts:4", {"test/login"}},
      {"pay checkout", {"typed/checkout/7"}},
      {"typed/checkout", {"typed/checkout/7"}},
      {"7", {}},
      {"checkout/7", {}},
      {"u r l path", {"scenario/url"}},
      {"/orders", {"scenario/url"}},
      {"cart", {"scenario/url"}},
      {"top", {}},
      {"scenario/url", {"scenario/url"}},
      {"\u00e9t\u00e9", {"scenario/\u00c9t\u00e9"}},
      {"\xff", {"scenario/\u00c9t\u00e9"}},
      {"in sign", {"test/login"}},
      {"sign shop", {}},
      {"t", {"test/login", "typed/checkout/7", "scenario/url", "scenario/\u00c9t\u00e9"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.query);
    EXPECT_EQ(idsAt(idx, idx.Search(c.query)), c.want);
    EXPECT_EQ(idsAt(idx, idx.Found(c.query)), c.want);
    EXPECT_EQ(idsAt(copied, copied.Search(c.query)), c.want);
    EXPECT_EQ(idsAt(moved, moved.Search(c.query)), c.want);
  }
  EXPECT_EQ(idx.Journey("scenario/url").first.Test, "UrlTest");  // line 0: no ":0"
  // A code query's answer overrides the text.
  std::set<std::string> ran{"scenario/url", "test/login", "gone"};
  // The set decides alone: "pay" is ignored, "gone" is passed over as no journey has that id, and
  // the order is the index's, not the set's.
  EXPECT_EQ(idsAt(idx, idx.Found("pay", &ran)), (std::vector<std::string>{"test/login", "scenario/url"}));
  const std::set<std::string>* none = nullptr;
  EXPECT_EQ(idsAt(idx, idx.Found("pay", none)), (std::vector<std::string>{"typed/checkout/7"}));
}

// The first journey has rivals for its fields: two test references, of which the last wins, three
// audit references, of which the first has no "#" and the second gives the id, and three runs, one
// with a start that does not parse.
TEST(JourneyIndex, EntriesFromReferencesAndWalks) {
  store::ProjectView v;
  for (auto [id, start] : {std::pair{"r1", "2026-01-02T03:04:05.123456789Z"},
                           std::pair{"r2", "2026-01-03T00:00:00+01:00"}, std::pair{"r3", "yesterday"}}) {
    v.Runs.emplace_back();
    v.Runs.back().ID = id;
    v.Runs.back().WallStart = start;
  }
  // a1, a3 and a4 have after frames, hence 3 steps. The depth is that of a2, the first step that
  // is not a replay, though it has no frame. "/home" is listed once and a blank route not at all.
  v.Journeys.push_back(journeyOf(
      "test/a", "", "  IOS Shell ",
      {walkOf("r1", {{"a1", "replay", "", "/home", true, 1}, {"a2", "", "", "/home", false, 3},
                     {"a3", "stay", "", "/cart(x)", true, 4}, {"a4", "", "", "  ", true, 5}}),
       walkOf("r2", {{"a5"}}), walkOf("r3", {{"a6"}})},
      {{"test", "e2e/old.spec.ts#old", 1},
       {"audit", "no-hash", 0},
       {"audit", "x#A-1#b", 0},
       {"audit", "y#A-2", 0},
       {"test", "e2e/login.spec.ts#signsIn", 12},
       {"other", "z#q", 0}}));
  // An id without a slash has no kind, so this journey is not counted among its section's tests.
  // Nothing stands before the "#", which makes the test path ".".
  v.Journeys.push_back(journeyOf("plain", "Plain", "Checkout \u00b7 Payments", {walkOf("r3", {{"p1", "replay"}})},
                                 {{"test", "#signsIn", 0}}));
  v.Journeys.push_back(journeyOf("test/b", "B", "Checkout \u00b7 Payments", {}, {{"test", "dir/", -1}}));
  MapIndex idx = buildIndex(v, firstWalks(v), "ios");
  EXPECT_EQ(idx.Platform, "ios");

  auto [a, found] = idx.Journey("test/a");
  ASSERT_TRUE(found);
  EXPECT_EQ(a.Name, "test/a");
  EXPECT_EQ(a.Short, "test/a");
  EXPECT_EQ(a.Section, "iOS app");
  EXPECT_EQ(a.Kind, "test");
  EXPECT_EQ(a.Test, "login.spec.ts:12");
  EXPECT_EQ(a.TestName, "signsIn");
  EXPECT_EQ(a.AuditID, "A-1#b");
  EXPECT_TRUE(a.Walked);
  EXPECT_EQ(a.Steps, 3);
  EXPECT_EQ(a.Proof, "native-tap");
  EXPECT_EQ(a.Platform, "android");
  EXPECT_EQ(a.Depth, 3);
  EXPECT_EQ(a.Routes, (std::vector<std::string>{"/home", "/cart"}));
  EXPECT_EQ(a.walk, &v.Journeys[0].Walks[0]);
  // r2 starts at 23:00 on the 2nd in UTC, after r1; r3 does not parse.
  ASSERT_TRUE(a.Captured.has_value());
  EXPECT_EQ(*a.Captured, *parseRFC3339("2026-01-02T23:00:00Z"));

  auto [p, pf] = idx.Journey("plain");
  ASSERT_TRUE(pf);
  EXPECT_EQ(p.Test, ".");
  EXPECT_EQ(p.TestName, "signsIn");
  EXPECT_EQ(p.Depth, 0);  // every step a replay
  EXPECT_FALSE(p.Captured.has_value());
  auto [b, bf] = idx.Journey("test/b");
  ASSERT_TRUE(bf);
  // The closing slash is dropped before the last element is taken, and a line of -1 adds no
  // suffix.
  EXPECT_EQ(b.Test, "dir");
  EXPECT_FALSE(b.Walked);
  EXPECT_EQ(b.walk, nullptr);
  EXPECT_EQ(b.Steps, 0);

  ASSERT_EQ(idx.Sections.size(), 2u);
  EXPECT_EQ(idx.Sections[0].Title, "iOS app");
  EXPECT_EQ(idx.Sections[0].Journeys, 1);
  EXPECT_EQ(idx.Sections[0].Tests, 1);
  EXPECT_EQ(idx.Sections[0].Captured, a.Captured);
  EXPECT_EQ(idx.Sections[1].Title, "Checkout \u00b7 Payments");
  EXPECT_EQ(idx.Sections[1].Journeys, 2);
  EXPECT_EQ(idx.Sections[1].Tests, 1);
  EXPECT_FALSE(idx.Sections[1].Captured.has_value());

  EXPECT_FALSE(idx.Journey("nope").second);
  EXPECT_EQ(idx.Journey("nope").first.ID, "");
}

// Hiding all its runs leaves a journey walked but without a chosen walk, so the facts taken from
// the walk stay empty. A run chosen by two journeys answers with the first in view order.
TEST(JourneyIndex, WalksOfHiddenRunsAndSharedRuns) {
  store::ProjectView v;
  v.Journeys.push_back(journeyOf("j/hidden", "Hidden", "S", {walkOf("h1", {{"x"}}), walkOf("h2", {{"y"}})}));
  v.Journeys.push_back(journeyOf("j/one", "One", "S", {walkOf("shared", {{"a"}})}));
  v.Journeys.push_back(journeyOf("j/two", "Two", "T", {walkOf("shared", {{"b"}})}));
  MapIndex idx = buildIndex(v, firstWalks(v, {"h1", "h2"}), "android");
  auto hidden = idx.Journey("j/hidden").first;
  EXPECT_TRUE(hidden.Walked);
  EXPECT_EQ(hidden.walk, nullptr);
  EXPECT_TRUE(hidden.Routes.empty());
  EXPECT_EQ(idx.JourneyOfRun("shared"), "j/one");
  EXPECT_EQ(idx.SectionOfRun("shared"), "S");
  EXPECT_EQ(idx.JourneyOfRun("h1"), "");
  EXPECT_EQ(idx.JourneyOfRun(""), "");
  EXPECT_EQ(idx.SectionOfRun("unknown"), "");
}

// The base id is what follows the last plus, and only screens that lie over another are entered. A
// key with no plus gives no entry, a pane is left out despite its plus, and a key of plus signs
// alone gives an empty base.
TEST(JourneyIndex, OverlayTable) {
  store::ProjectView v;
  auto screen = [&](std::string id, std::string surface, std::string key) {
    store::ScreenView s;
    s.ID = std::move(id);
    s.Surface = std::move(surface);
    s.Identity.Key = std::move(key);
    v.Screens.push_back(std::move(s));
  };
  screen("sheet1", "sheet", "a+b+base1");
  screen("cover1", "cover", "cover+base2");
  screen("sheet2", "sheet", "no-plus");
  screen("pane1", "pane", "x+base3");
  screen("tens", "sheet", "+++++++++++");
  MapIndex idx = buildIndex(v, {}, "");
  overlays want{{"sheet1", "base1"}, {"cover1", "base2"}, {"tens", ""}};
  EXPECT_EQ(idx.over, want);
}

// A: scenario; B extends A; C extends B; D and E are typed journeys that
// extend each other.
store::ProjectView family(std::string a_section) {
  store::ProjectView v;
  v.Journeys.push_back(journeyOf("scenario/a", "Home", a_section, {walkOf("ra", {{"a1"}})}));
  // Without its stay step the walk ends a1, b1: the step before the last is a1, so the parent is
  // scenario/a.
  v.Journeys.push_back(journeyOf("typed/b/1", "Home \u2192 Cart", "S",
                                 {walkOf("rb", {{"a1c", "replay", "a1"}, {"b1"}, {"b-stay", "stay"}})}));
  // The replay of b1 comes just before c1, so the parent is typed/b/1; the replay of a1 plays no
  // part.
  v.Journeys.push_back(journeyOf("typed/c/1", "Home \u2192 Cart \u2192 Pay", "S",
                                 {walkOf("rc", {{"x1", "replay", "a1"}, {"x2", "replay", "b1"}, {"c1"}})}));
  v.Journeys.push_back(journeyOf("typed/d/1", "D", "T", {walkOf("rd", {{"y1", "replay", "e1"}, {"d1"}})}));
  v.Journeys.push_back(journeyOf("typed/e/1", "E", "T", {walkOf("re", {{"y2", "replay", "d1"}, {"e1"}})}));
  v.Journeys.push_back(journeyOf("typed/alone/1", "Alone", "T", {walkOf("rz", {{"z1"}})}));
  // The replayed step belongs to this same journey; the index clears such a parent.
  v.Journeys.push_back(journeyOf("typed/self/1", "Self", "T", {walkOf("rs", {{"s0", "replay", "s1"}, {"s1"}})}));
  v.Journeys.push_back(journeyOf("test/other", "Other", "U"));
  return v;
}

// The way begins with the journey and ends at one without a parent or at the first repeat, so in
// the cycle each of the two lists both. Every parent here has the journey among its children.
TEST(JourneyIndex, ParentsAndWays) {
  store::ProjectView v = family("S");
  MapIndex idx = buildIndex(v, firstWalks(v), "android");
  struct Case {
    std::string id, parent;
    std::vector<std::string> children, way;
  };
  const Case cases[] = {
      {"scenario/a", "", {"typed/b/1"}, {"scenario/a"}},
      {"typed/b/1", "scenario/a", {"typed/c/1"}, {"typed/b/1", "scenario/a"}},
      {"typed/c/1", "typed/b/1", {}, {"typed/c/1", "typed/b/1", "scenario/a"}},
      {"typed/d/1", "typed/e/1", {"typed/e/1"}, {"typed/d/1", "typed/e/1"}},
      {"typed/e/1", "typed/d/1", {"typed/d/1"}, {"typed/e/1", "typed/d/1"}},
      {"typed/alone/1", "", {}, {"typed/alone/1"}},
      {"typed/self/1", "", {}, {"typed/self/1"}},
      {"nope", "", {}, {}},
      {"", "", {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    auto e = idx.Journey(c.id).first;
    EXPECT_EQ(e.Parent, c.parent);
    EXPECT_EQ(e.Children, c.children);
    EXPECT_EQ(idx.Way(c.id), c.way);
  }
  EXPECT_EQ(idx.Journey("typed/c/1").first.Short, "\u2192 Pay");
}

// Being shown and being in the same section must both hold. With scenario/a in section "Other" the
// grandparent no longer qualifies and the full name comes back; with all shown, the parent is
// nearer and just "→ Pay" is left. In the cycle the name "D" has no arrow to shorten at.
TEST(JourneyIndex, UnderTheNearestShownAncestor) {
  auto none = [](const std::string&) { return false; };
  auto only_a = [](const std::string& id) { return id == "scenario/a"; };
  auto all = [](const std::string&) { return true; };
  struct Case {
    std::string name, a_section, id;
    std::function<bool(const std::string&)> shown;
    std::string want_id, want_name;
  };
  const Case cases[] = {
      {"grandparent shown", "S", "typed/c/1", only_a, "scenario/a", "\u2192 Cart \u2192 Pay"},
      {"grandparent elsewhere", "Other", "typed/c/1", only_a, "", "Home \u2192 Cart \u2192 Pay"},
      {"parent shown", "S", "typed/c/1", all, "typed/b/1", "\u2192 Pay"},
      {"nothing shown", "S", "typed/c/1", none, "", "Home \u2192 Cart \u2192 Pay"},
      {"a cycle ends", "S", "typed/d/1", all, "typed/e/1", "D"},
      {"unknown id", "S", "nope", all, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    store::ProjectView v = family(c.a_section);
    MapIndex idx = buildIndex(v, firstWalks(v), "android");
    EXPECT_EQ(idx.Under(c.id, c.shown), std::make_pair(c.want_id, c.want_name));
  }
}

// Descendants are added, ancestors are not: section "S" gives B and C without A, which is in
// "Other" here. Naming E twice gives D and E once each, in index order, and unknown ids are passed
// over.
TEST(JourneyIndex, AmongSectionsAndIdsWithDescendants) {
  store::ProjectView v = family("Other");
  MapIndex idx = buildIndex(v, firstWalks(v), "android");
  struct Case {
    std::string name;
    std::vector<std::string> sections, ids, want;
  };
  const Case cases[] = {
      {"a journey brings its descendants", {"U"}, {"scenario/a"}, {"scenario/a", "typed/b/1", "typed/c/1", "test/other"}},
      {"a section", {"S"}, {}, {"typed/b/1", "typed/c/1"}},
      {"cycles end", {}, {"typed/e/1", "typed/e/1", "gone"}, {"typed/d/1", "typed/e/1"}},
      {"nothing", {"nowhere"}, {""}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(idx.Among(c.sections, c.ids), c.want);
  }
}

TEST(JourneyIndex, TextHelpers) {
  struct ShortCase {
    std::string_view name;
    int64_t n;
    std::string_view want;
  };
  // Asking for as many steps as there are arrows drops just the first name; asking for one more
  // returns the name whole. In "a → → b" the two arrows share a space, so the search from the end
  // matches the second and leaves "→ b".
  const ShortCase shorts[] = {
      {"Home \u2192 Cart \u2192 Pay", 1, "\u2192 Pay"},
      {"Home \u2192 Cart \u2192 Pay", 2, "\u2192 Cart \u2192 Pay"},
      {"Home \u2192 Cart \u2192 Pay", 3, "Home \u2192 Cart \u2192 Pay"},
      {"Home", 1, "Home"},
      {" \u2192 ", 1, "\u2192 "},
      {" \u2192  \u2192 ", 2, "\u2192  \u2192 "},
      {"a \u2192 \u2192 b", 1, "\u2192 b"},
      {"a\u2192b", 1, "a\u2192b"},
      {"", 1, ""},
  };
  for (const ShortCase& c : shorts) {
    SCOPED_TRACE(std::string(c.name) + "/" + std::to_string(c.n));
    EXPECT_EQ(shortOf(c.name, c.n), c.want);
  }
  // shown is what SectionName gives, and section with area what SectionArea gives. SectionArea
  // neither trims nor renames, so the iOS title comes back as it went in.
  struct TitleCase {
    std::string_view title, shown, section, area;
  };
  const TitleCase titles[] = {
      {"  IOS Shell\t", "iOS app", "  IOS Shell\t", ""},
      {"ios shells", "ios shells", "ios shells", ""},
      {"Checkout \u00b7 Payments", "Checkout \u00b7 Payments", "Checkout", "Payments"},
      {"Checkout \u00b7 ", "Checkout \u00b7 ", "Checkout \u00b7 ", ""},
      {" \u00b7 Payments", " \u00b7 Payments", " \u00b7 Payments", ""},
      {"A \u00b7 B \u00b7 C", "A \u00b7 B \u00b7 C", "A", "B \u00b7 C"},
      {"", "", "", ""},
  };
  for (const TitleCase& c : titles) {
    SCOPED_TRACE(c.title);
    EXPECT_EQ(SectionName(c.title), c.shown);
    EXPECT_EQ(SectionArea(c.title), std::make_pair(std::string(c.section), std::string(c.area)));
  }
  EXPECT_EQ(JourneyKind("typed/checkout/7"), "typed");
  EXPECT_EQ(JourneyKind("/x"), "");
  EXPECT_EQ(JourneyKind("plain"), "");
  EXPECT_TRUE(matchesAll("test log in", {"log", "in"}));
  EXPECT_FALSE(matchesAll("test log in", {"log", "out"}));
  EXPECT_TRUE(matchesAll("anything", {}));
}

// Names made of separators or malformed bytes must still be shortened, searched and grouped into
// sections. The last arrow is matched even with nothing after it, which leaves "→ "; the broken
// bytes pass through unchanged.
TEST(JourneyIndex, HostileNames) {
  std::string many;
  for (int i = 0; i < 2000; ++i) many += " \u2192 ";
  store::ProjectView v;
  v.Journeys.push_back(journeyOf("typed/arrows/1", " \u2192 ", "S", {walkOf("r1", {{"a"}})}));
  v.Journeys.push_back(journeyOf("typed/many/1", many, "S", {walkOf("r2", {{"b"}})}));
  v.Journeys.push_back(journeyOf("typed/\xff/1", "\xff\xfe \u2192 \xc3", "\xff", {walkOf("r3", {{"c"}})}));
  MapIndex idx = buildIndex(v, firstWalks(v), "android");
  EXPECT_EQ(idx.Journey("typed/arrows/1").first.Short, "\u2192 ");
  EXPECT_EQ(idx.Journey("typed/many/1").first.Short, "\u2192 ");
  EXPECT_EQ(idx.Journey("typed/\xff/1").first.Short, "\u2192 \xc3");
  // The arrows' bytes hold no \xc3, so just the name that ends in that byte matches.
  EXPECT_EQ(idsAt(idx, idx.Search("\xc3")), (std::vector<std::string>{"typed/\xff/1"}));
  EXPECT_EQ(idx.Sections.size(), 2u);
}

}  // namespace
}  // namespace tandrel::app
