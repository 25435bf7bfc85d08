// The Screens tab: labels that tell screens apart, grouping, fold defaults,
// the filter's rows and the unreached block.
#include <gtest/gtest.h>

#include <algorithm>

#include "ui/sidebar/rows.h"

namespace tandrel::ui::sidebar {
namespace {

// Every screen gets the same `Only`, so data made with this helper has "Web" as its lone platform.
// Keys follow the form route, "#", id, and the id is what labels fall back on.
ScreenKey screen(std::string key, std::string name, std::vector<std::string> way = {},
                 int step = 0) {
  ScreenKey k;
  k.Key = std::move(key);
  k.Name = std::move(name);
  k.Way = std::move(way);
  k.Step = step;
  k.Only = "Web";
  return k;
}

// Shows one level of a tree: variants by label, groups by name in square brackets. To look inside
// a group, call it again on that group.
std::vector<std::string> labels(const screenGroup& g) {
  std::vector<std::string> out;
  for (const screenItem& it : g.items) out.push_back(it.v ? it.v->label : "[" + it.g->name + "]");
  return out;
}

// The cases climb the ladder of what tells two screens apart: the name, then the way, then the
// step on that way, then the variant id. A screen whose name is already unique keeps it bare, and
// a long id is shortened to its first seven characters.
TEST(Screens, Labels) {
  struct Case {
    std::string name;
    std::vector<ScreenKey> screens;
    std::vector<std::string> want;
  };
  const Case cases[] = {
      {"names told apart by their ways",
       {screen("c#1", "Cart", {"Home", "Basket"}), screen("c#2", "Cart", {"Search", "Basket"}),
        screen("c#3", "Checkout")},
       {"Cart · home → Basket", "Cart · search → Basket", "Checkout"}},
      {"the same way at different steps",
       {screen("c#1", "Cart", {"Home", "Basket"}, 2), screen("c#2", "Cart", {"Home", "Basket"}, 5)},
       {"Cart · step 2 of Home → Basket", "Cart · step 5 of Home → Basket"}},
      {"the same step too: the variant ids",
       {screen("c#aaa", "Cart", {"Home", "Basket"}, 2),
        screen("c#bbb", "Cart", {"Home", "Basket"}, 2)},
       {"Cart · step 2 of Home → Basket · aaa", "Cart · step 2 of Home → Basket · bbb"}},
      {"the route's own name and no way: the variant id",
       {screen("/cart#0123456789abcdef", "/cart"), screen("/cart#x", "Other")},
       {"0123456", "Other"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(labels(routeOf("/cart", "", c.screens)), c.want);
  }
}

TEST(Screens, Grouping) {
  // Twelve own screens are flat; thirteen group by first step.
  std::vector<ScreenKey> twelve;
  for (int i = 0; i < 12; ++i)
    twelve.push_back(screen("r#" + std::to_string(i), "S" + std::to_string(i), {"Home", "x"}));
  EXPECT_EQ(routeOf("/r", "", twelve).items.size(), 12u);
  std::vector<ScreenKey> thirteen = twelve;
  // Both added screens have no name and share the way "Menu", so inside their group only the step
  // can name them. With the twelve under "Home" the route now holds 14 screens.
  thirteen.push_back(screen("r#s1", "", {"Menu"}, 1));
  thirteen.push_back(screen("r#s3", "", {"Menu"}, 3));
  screenRoute r = routeOf("/r", "", thirteen);
  ASSERT_EQ(r.all, 14);
  EXPECT_EQ(labels(r), (std::vector<std::string>{"[Home]", "[Menu]"}));
  EXPECT_EQ(labels(*r.items[1].g), (std::vector<std::string>{"Step 1", "Step 3"}));
  EXPECT_EQ(r.items[1].g->label, "Menu, 2 variants of /r");

  // Overlays: one overlay screen alone, and two of one sheet under "Overlays".
  ScreenKey own = screen("/p#1", "Page");
  // The overlay screens have no name either and take the overlay's. A single one stays a plain row
  // beside "Page"; the second one of the same sheet brings in the quiet "Overlays" group with a
  // group for the sheet inside it.
  ScreenKey o1 = screen("/p#2+sheet", "", {"Open", "Share"});
  o1.Overlay = "Share sheet";
  ScreenKey o2 = screen("/p#3+sheet", "", {"Open", "Send"});
  o2.Overlay = "Share sheet";
  EXPECT_EQ(labels(routeOf("/p", "", {own, o1})),
            (std::vector<std::string>{"Page", "Share sheet"}));
  screenRoute withSheet = routeOf("/p", "", {own, o1, o2});
  ASSERT_EQ(labels(withSheet), (std::vector<std::string>{"Page", "[Overlays]"}));
  const screenGroup& overlays = *withSheet.items[1].g;
  EXPECT_TRUE(overlays.quiet);
  ASSERT_EQ(labels(overlays), (std::vector<std::string>{"[Share sheet]"}));
  EXPECT_EQ(overlays.items[0].g->label, "Share sheet over /p, 2 variants");
  EXPECT_EQ(routeOf("/one", "modal", {o1}).items[0].v->label, "/one modal + Share sheet");

  // keep with a test that accepts nothing.
  screenRoute pruned = routeOf("/r", "", thirteen);
  // Pruning changes `found` and `items` but leaves `all` alone, which is what lets a head say how
  // many of the full number were found.
  EXPECT_EQ(keep(pruned, [](const variant&) { return false; }), 0);
  EXPECT_EQ(pruned.found, 0);
  EXPECT_EQ(pruned.all, 14);
  EXPECT_TRUE(pruned.items.empty());
}

// Names repeat from route to route (S0, S1 and so on), so a filter on one name finds one variant
// in each route. All routes count as reached until a test fills `Unreached`.
Data screensData(int routes, int per_route) {
  Data d;
  for (int r = 0; r < routes; ++r) {
    ScreenRoute sr;
    sr.Route = "/r" + std::to_string(r);
    for (int k = 0; k < per_route; ++k)
      sr.Keys.push_back(screen(sr.Route + "#" + std::to_string(k), "S" + std::to_string(k)));
    d.Screens.push_back(sr);
  }
  d.Routes = routes;
  return d;
}

std::vector<row> rowsFor(State& s, const Data& d) {
  s.Tab = kScreens;
  return s.rowsOf(d);
}

std::vector<std::string> keys(const std::vector<row>& rows) {
  std::vector<std::string> out;
  for (const row& r : rows) out.push_back(r.key);
  return out;
}

// 20 × 2 and 1 × 40 both make 40 variants and start open, and 1 × 41 starts folded: the limit is
// on the total, not on the number of routes or the size of one.
TEST(Screens, FoldDefaults) {
  struct Case {
    int routes, per;
    bool open;
  };
  for (const Case& c : {Case{20, 2, true}, Case{1, 41, false}, Case{1, 40, true}}) {
    SCOPED_TRACE(std::to_string(c.routes * c.per));
    State s;
    std::vector<row> rows = rowsFor(s, screensData(c.routes, c.per));
    ASSERT_EQ(rows[0].kind, kRouteHead);
    EXPECT_EQ(rows[0].open, c.open);
  }
  // A one-screen route is a level-0 screen row, whatever the count.
  State s;
  // 42 variants in all, so "/r0" is folded to its head. "/lone" is added last but sorts before
  // "/r0", and having a single screen it shows as a row without a head.
  Data d = screensData(1, 41);
  d.Screens.push_back({"/lone", "", {screen("/lone#1", "Lone")}});
  std::vector<row> rows = rowsFor(s, d);
  // Routes are listed by name.
  EXPECT_EQ(rows[0].key, "sk:/lone#1");
  EXPECT_EQ(rows[0].level, 0);
  EXPECT_EQ(rows[1].key, "sr:/r0");
  EXPECT_TRUE(s.lone == "Web");
}

TEST(Screens, FilterAndUnreached) {
  Data d = screensData(2, 2);
  d.Routes = 4;
  d.Unreached = {{"/admin", "Needs a login.", {}}, {"/help", "Not linked.", {}}};
  State s;
  s.screens = "admin";
  // Only an unreached route matches: no route rows, the unreached rows listed.
  EXPECT_EQ(keys(rowsFor(s, d)),
            (std::vector<std::string>{"status:screens", "gap:unreached", "unreached", "r:/admin"}));
  EXPECT_EQ(s.rows[0].text, "Only unreached routes match “admin”");
  // Nothing matches: the near names and only the gap of the unreached block.
  s.screens = "/r9";
  // The near names stand between the found line and the gap. No unreached route matches "/r9", so
  // the block ends at its gap, without a head.
  std::vector<row> none = rowsFor(s, d);
  EXPECT_EQ(none[0].text, "No screens match “/r9”");
  EXPECT_EQ(none[1].kind, kNear);
  EXPECT_EQ(none.back().key, "gap:unreached");
  // Without a filter the head counts all; every route reached: the all-reached row.
  s.screens = "";
  std::vector<row> plain = rowsFor(s, d);
  // The unreached block is folded without a filter, so its head is the last row. Its count is
  // unreached routes of all routes, 2 of 4.
  EXPECT_EQ(plain[plain.size() - 1].count, "2 of 4");
  d.Unreached.clear();
  EXPECT_EQ(rowsFor(s, d).back().text, "All 4 routes reached");
  // The map's spotlight set.
  s.screens = "s1";
  // Each of the two routes has one variant named "S1", hence two keys. The filter is written in
  // lower case, so this also checks that case does not matter.
  auto [set, words] = s.ScreensFilter(d);
  ASSERT_TRUE(set);
  EXPECT_EQ(set->size(), 2u);
  EXPECT_EQ(words, "2 variants of 2 screens found");
}

TEST(Screens, CardSizes) {
  struct Case {
    int W, H;
    float w, h, column;
  };
  // In turn: limited by height (scale 0.19), a small picture scaled up by 2.8 to the full width, a
  // narrow one of 47.5 in the minimum column of 176, and a size of zero, which must not divide by
  // zero.
  for (const Case& c : {Case{1000, 2000, 190, 380, 190}, Case{100, 100, 280, 280, 280},
                        Case{50, 400, 47.5f, 380, 176}, Case{0, 0, 0, 0, 176}}) {
    SCOPED_TRACE(std::to_string(c.W) + "x" + std::to_string(c.H));
    cardSize got = cardOf(c.W, c.H);
    EXPECT_FLOAT_EQ(got.w, c.w);
    EXPECT_FLOAT_EQ(got.h, c.h);
    EXPECT_FLOAT_EQ(got.column, c.column);
  }
}

TEST(Screens, Hostile) {
  // Empty and "/" routes, a 5,000-character name, names of only "→".
  Data d;
  d.Routes = 3;
  d.Screens = {{"", "", {screen("#1", ""), screen("#2", "")}},
               {"/", "", {screen("/#a", std::string(5000, 'n')), screen("/#b", "→")}},
               {"→", "", {screen("→#1", "→ → →")}}};
  State s;
  std::vector<row> rows = rowsFor(s, d);
  EXPECT_FALSE(rows.empty());
  // Unclosed brackets and a bare star would be a broken pattern if the filter were ever read as
  // one; here they have to pass as ordinary characters.
  s.screens = "( [ *";
  EXPECT_NO_THROW(rowsFor(s, d));
  // A filter of 10,000 characters is plain text; the near names still hold
  // a route it contains, and nothing far.
  d.Screens.push_back({"/cart", "", {screen("/cart#1", "Cart"), screen("/cart#2", "Bag")}});
  s.screens = std::string(5000, 'x') + "/cart" + std::string(5000, 'y');
  std::vector<row> near = rowsFor(s, d);
  EXPECT_TRUE(
      std::any_of(near.begin(), near.end(), [](const row& r) { return r.key == "near:/cart"; }));
  EXPECT_FALSE(
      std::any_of(near.begin(), near.end(), [](const row& r) { return r.key == "near:→"; }));
  // Two swapped letters still count as near: "/crat" has to suggest "/cart".
  std::vector<std::string> close = nearRoutes("/crat", d);
  EXPECT_NE(std::find(close.begin(), close.end(), "/cart"), close.end());
}

}  // namespace
}  // namespace tandrel::ui::sidebar
