/*
 * Pins the scroll geometry to numbers worked out by hand. Scenes are built as JSON and go through
 * Parse before a query runs on them. Several tests share pageWithList, a scrolling page with a
 * scrolling list inside it and a bare menu on top; the others build just the layers they need.
 * Queries take a layer by its place in the layers array, while a State names it by id.
 */
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>

#include "uiscene/scene.h"

namespace tandrel::uiscene {
namespace {

using Json = nlohmann::ordered_json;
using model::Point;
using model::Rect;

// A SHA-256 in hex has 64 digits; repeating one letter from a to f keeps that form and lets a test
// tell pictures apart at a glance.
std::string hashOf(char c) { return std::string(64, c); }

Json rect(double x, double y, double w, double h) {
  return Json{{"x", x}, {"y", y}, {"w", w}, {"h", h}};
}

Json tileAt(char c, double x, double y, double w, double h) {
  return Json{{"sha256", hashOf(c)}, {"x", x}, {"y", y}, {"w", w}, {"h", h}};
}

// The content size is left out when cw and ch are both zero, which gives a layer that does not
// scroll.
Json boxedLayer(std::string id, Json box, double cw = 0, double ch = 0) {
  Json l{{"id", std::move(id)}, {"box", std::move(box)}};
  if (cw || ch) l["content"] = {{"w", cw}, {"h", ch}};
  return l;
}

// A scene that Parse refuses marks the test failed and yields an empty Scene, because a fatal
// assertion cannot be used in a function that returns a value.
Scene parse(Json layers, int64_t w = 400, int64_t h = 800, Json nodes = nullptr) {
  Json j{{"schema", "tandrel.ui-scene/1"}, {"viewport", {{"w", w}, {"h", h}}}, {"layers", std::move(layers)}};
  if (!nodes.is_null()) j["nodes"] = std::move(nodes);
  auto s = Parse(j.dump());
  EXPECT_TRUE(s.has_value()) << s.error().Message();
  return s.value_or(Scene{});
}

// A page 400 by 800 over content 3,000 high, with a list inside it (box
// 100..500 of the page's content, content 1,000 high) and a menu root layer.
Scene pageWithList() {
  Json page = boxedLayer("page", rect(0, 0, 400, 800), 400, 3000);
  page["tiles"] = Json::array({tileAt('a', 0, 0, 400, 800), tileAt('b', 0, 800, 400, 800),
                               tileAt('c', 0, 1600, 400, 800), tileAt('d', 0, 2400, 400, 600)});
  // The list's box is in the page's content coordinates, so it moves along with the page. Its own
  // content can scroll to 1000 - 400 = 600.
  Json list = boxedLayer("list", rect(0, 100, 400, 400), 400, 1000);
  list["parent"] = "page";
  list["tiles"] = Json::array({tileAt('e', 0, 0, 400, 500), tileAt('f', 0, 500, 400, 500)});
  Json menu = boxedLayer("menu", rect(300, 0, 100, 50));  // no tiles
  return parse(Json::array({page, list, menu}));
}

TEST(Reach, Spans) {
  struct Case {
    std::string_view name;
    Json layer;
    Reach want;
  };
  Json captured = boxedLayer("l", rect(0, 0, 400, 800), 400, 3000);
  // Captured is 400 to 1400, so the offset runs from 400 to 1400 - 800 = 600, and pictures are
  // missing above and below.
  captured["captured"] = rect(0, 400, 400, 1000);
  captured["scroll"] = {{"x", 0}, {"y", 450}};
  Json small = boxedLayer("l", rect(0, 0, 400, 800), 400, 3000);
  small["captured"] = rect(0, 400, 400, 800);
  small["scroll"] = {{"x", 0}, {"y", 400}};
  Json fixed = boxedLayer("l", rect(0, 0, 400, 800));
  // Recorded offsets outside the content must come back as they are, since this layer cannot
  // scroll.
  fixed["scroll"] = {{"x", 0.5}, {"y", -1}};
  const Case cases[] = {
      {"content equals box", fixed, Reach{{0.5, -1}, {0.5, -1}, false, false, false, false}},
      {"content 1 over the box", boxedLayer("l", rect(0, 0, 50, 100), 50, 101),
       Reach{{0, 0}, {0, 0}, false, false, false, false}},
      {"content 2 over the box", boxedLayer("l", rect(0, 0, 50, 100), 50, 102),
       Reach{{0, 0}, {0, 2}, false, false, false, false}},
      {"captured part of a long page", captured,
       Reach{{0, 400}, {0, 600}, false, true, false, true}},
      {"captured part no taller than the box", small,
       Reach{{0, 400}, {0, 400}, false, true, false, true}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Scene s = parse(Json::array({c.layer}));
    EXPECT_EQ(s.Reach(0), c.want);
    EXPECT_EQ(s.Reach(0).Moves(), c.want.Min != c.want.Max);
  }
}

TEST(Offset, ClampsIntoReach) {
  Json l = boxedLayer("page", rect(0, 0, 400, 800), 400, 3000);
  // Gives a reach of 400 to 600 down and 0 to 0 across, which the asked offsets below are clamped
  // to.
  l["captured"] = rect(0, 400, 400, 1000);
  l["scroll"] = {{"x", 0}, {"y", 450}};
  Scene s = parse(Json::array({l}));
  struct Case {
    std::string_view name;
    State state;
    Point want;
  };
  // A NaN lands on the lower limit, and x 3 goes back to 0 because the page has no room across.
  // Fractions inside the reach are kept.
  const Case cases[] = {
      {"no entry", {}, {0, 450}},
      {"entry for another id", {{"nothing", {0, 0}}}, {0, 450}},
      {"above the captured part", {{"page", {0, 0}}}, {0, 400}},
      {"below it", {{"page", {0, 2000}}}, {0, 600}},
      {"not a number", {{"page", {NAN, NAN}}}, {0, 400}},
      {"fractional", {{"page", {3, 512.25}}}, {0, 512.25}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(s.Offset(c.state, 0), c.want);
  }
  // An entry equal to the recorded offset is no move, and neither is one for an unknown id.
  EXPECT_FALSE(s.Moved({{"page", {0, 450}}, {"nothing", {5, 5}}}));
  EXPECT_TRUE(s.Moved({{"page", {0, 451}}}));
}

TEST(Pixels, RoundsHalfAwayFromZero) {
  struct Case {
    Rect in;
    PixelRect want;
  };
  // In the first case y -2.5 rounds to -3 and the far corner -1.5 to -2. In the third, x 10 and 10
  // - 4 = 6 swap places. A NaN x makes both x corners 0.
  const Case cases[] = {
      {{2.5, -2.5, 1, 1}, {3, -3, 4, -2}},
      {{0.4, 0.6, 10.2, 10.3}, {0, 1, 11, 11}},
      {{10, 10, -4, -6}, {6, 4, 10, 10}},
      {{NAN, 0, 1, 1}, {0, 0, 0, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.in.X << "," << c.in.Y << "," << c.in.W << "," << c.in.H);
    EXPECT_EQ(Pixels(c.in), c.want);
  }
}

TEST(Placing, FractionalOffsetsMoveWholePixels) {
  // The offset stays fractional; the content moves by the rounded offset.
  Json l = boxedLayer("page", rect(0, 0, 400, 800), 400, 3000);
  l["scroll"] = {{"x", 0}, {"y", 10.5}};
  Scene s = parse(Json::array({l}));
  EXPECT_EQ(s.Offset({}, 0).Y, 10.5);
  // 10.5 rounds to 11, so content y 20 lands at 20 - 11 = 9; below, 20.5 rounds to 21 and gives
  // -1.
  EXPECT_EQ(s.Where({}, 0, 0, 20).first, (Point{0, 9}));
  EXPECT_EQ(s.Where({{"page", {0, 20.5}}}, 0, 0, 20).first, (Point{0, -1}));
  // A recorded offset is not clamped, so -0.5 stays and paints at -1 (away from zero).
  s.Layers[0].Scroll.Y = -0.5;
  EXPECT_EQ(s.Where({}, 0, 0, 20).first, (Point{0, 21}));
}

TEST(Placing, StickyHeaderStaysInWithin) {
  Json page = boxedLayer("page", rect(0, 0, 400, 800), 400, 3000);
  Json bar = boxedLayer("bar", rect(0, 200, 400, 60));
  bar["parent"] = "page";
  // Within runs from y 200 to 1200 of the page's content; the bar is 60 high and so can start no
  // lower than 1140.
  bar["sticky"] = {{"top", 0}, {"within", rect(0, 200, 400, 1000)}};
  Scene s = parse(Json::array({page, bar}));
  struct Case {
    double page_y;
    double want_screen_y;  // where the bar's top lands
  };
  const Case cases[] = {
      {0, 200},      // not reached yet: where the page puts it
      {500, 0},      // stuck at the top of the port: box y 500
      {1200, -60},  // the bottom of within (1,200) minus its height wins: box y 1,140
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.page_y);
    State st{{"page", {0, c.page_y}}};
    EXPECT_EQ(s.Where(st, 1, 0, 0).first.Y, c.want_screen_y);
  }
  // Top wins over bottom when both apply.
  Json both = bar;
  both["sticky"] = {{"top", 10}, {"bottom", 10}, {"within", rect(0, 0, 400, 3000)}};
  Scene s2 = parse(Json::array({page, both}));
  // Top asks for 500 + 10 = 510 in the page, which is 10 on the screen.
  EXPECT_EQ(s2.Where({{"page", {0, 500}}}, 1, 0, 0).first.Y, 10);
  // Left and right act the same way across.
  Json side = boxedLayer("side", rect(0, 0, 50, 50));
  side["parent"] = "wide";
  side["sticky"] = {{"left", 5}, {"within", rect(0, 0, 2000, 50)}};
  Json wide = boxedLayer("wide", rect(0, 0, 400, 50), 2000, 50);
  // The parent goes first, because placing uses only parents that come earlier in the list. At
  // scroll 300 the left rule puts side at 305, which is 5 on the screen.
  Scene s3 = parse(Json::array({wide, side}));
  EXPECT_EQ(s3.Where({{"wide", {300, 0}}}, 1, 0, 0).first.X, 5);
}

TEST(Placing, ChildOutsideItsParentsClipShowsNothing) {
  Json page = boxedLayer("page", rect(0, 0, 400, 800));
  page["tiles"] = Json::array({tileAt('a', 0, 0, 400, 800)});
  // Starts at y 900, below the 800 high page, so its clip is empty although it has a picture. The
  // grandchild is cut by that empty clip in turn.
  Json child = boxedLayer("child", rect(0, 900, 100, 100), 100, 300);
  child["parent"] = "page";
  child["tiles"] = Json::array({tileAt('b', 0, 0, 100, 100)});
  Json grandchild = boxedLayer("grand", rect(0, 0, 50, 50));
  grandchild["parent"] = "child";
  grandchild["tiles"] = Json::array({tileAt('c', 0, 0, 50, 50)});
  Scene s = parse(Json::array({page, child, grandchild}));
  for (int64_t i : {1, 2}) {
    SCOPED_TRACE(i);
    EXPECT_EQ(s.Port({}, i), Rect{});
    EXPECT_FALSE(s.Show({}, i, Rect{0, 0, 10, 10}).second);
  }
  const std::vector<Draw> draws = s.Draws({});
  ASSERT_EQ(draws.size(), 1u);
  EXPECT_EQ(draws[0].SHA256, hashOf('a'));
  // The two hidden layers come later in the list but must not catch the point.
  EXPECT_EQ(s.At({}, 10, 799).first.Layer, 0);
}

TEST(Draws, PaintOrderDestinationsAndClips) {
  Scene s = pageWithList();
  State st{{"page", {0, 700}}, {"list", {0, 450}}};
  // Page origin (0, -700): the list's box lands at y -600, above the screen,
  // so its clip is empty and it paints nothing.
  const std::vector<Draw> want = {
      {0, hashOf('a'), {0, -700, 400, 800}, {0, 0, 400, 800}},
      {0, hashOf('b'), {0, 100, 400, 800}, {0, 0, 400, 800}},
  };
  EXPECT_EQ(s.Port(st, 1), Rect{});
  EXPECT_EQ(s.Draws(st), want);

  // The list's origin is now 100 - 450 = -350: e covers -350 to 150 and f starts at 150, so both
  // meet the clip of 100 to 500. The page's b only touches the screen's end at 800 and is left
  // out.
  State shown{{"page", {0, 0}}, {"list", {0, 450}}};
  auto draws = s.Draws(shown);
  ASSERT_EQ(draws.size(), 3u);
  EXPECT_EQ(draws[2], (Draw{1, hashOf('f'), {0, 150, 400, 500}, {0, 100, 400, 400}}));
  EXPECT_EQ(draws[1], (Draw{1, hashOf('e'), {0, -350, 400, 500}, {0, 100, 400, 400}}));
}

TEST(At, TopmostLayerWithATileUnderThePoint) {
  Scene s = pageWithList();
  struct Case {
    std::string_view name;
    double x, y;
    bool ok;
    Hit want;
  };
  // List content starts at screen y 100, so 150 gives 50. A left edge belongs to its box and a
  // right edge does not, which puts x 0 inside and x 400 outside.
  const Case cases[] = {
      {"in the list", 10, 150, true, {1, 10, 50}},
      {"menu without tiles falls through", 350, 10, true, {0, 350, 10}},
      {"left edge is inside", 0, 100, true, {1, 0, 0}},
      {"right edge of the screen is outside", 400, 10, false, {}},
      {"outside every layer", -1, 10, false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto [hit, ok] = s.At({}, c.x, c.y);
    EXPECT_EQ(ok, c.ok);
    EXPECT_EQ(hit, c.want);
  }
}

TEST(Wheel, FirstLayerUpTheChainThatCanMove) {
  Scene s = pageWithList();
  struct Case {
    std::string_view name;
    State state;
    double x, y, dx, dy;
    int64_t want;
  };
  // The list can scroll to 600 and the page to 2200. With the page at 2200 the list is above the
  // screen, so that walk begins at the page itself. Scrolling up from 0 finds room in neither.
  const Case cases[] = {
      {"list can scroll down", {}, 10, 150, 0, 1, 1},
      {"list at its bottom, page can", {{"list", {0, 600}}}, 10, 150, 0, 1, 0},
      {"both at the bottom", {{"list", {0, 600}}, {"page", {0, 2200}}}, 10, 150 - 0, 0, 1, -1},
      {"list at its top scrolling up", {}, 10, 150, 0, -1, -1},
      {"sideways where nothing scrolls", {}, 10, 150, 1, 0, -1},
      {"over nothing", {}, 500, 10, 0, 1, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(s.Wheel(c.state, c.x, c.y, c.dx, c.dy), c.want);
  }
  Scene still = parse(Json::array({[] {
    Json l = boxedLayer("page", rect(0, 0, 400, 800));
    l["tiles"] = Json::array({tileAt('a', 0, 0, 400, 800)});
    return l;
  }()}));
  EXPECT_EQ(still.Wheel({}, 10, 10, 0, 1), -1);
  // Scroll writes an entry even for a fixed layer, holding the offset it already had.
  EXPECT_EQ(still.Scroll({}, 0, 0, 50).at("page"), (Point{0, 0}));
}

TEST(Scroll, ReturnsANewStateHeldInReach) {
  Scene s = pageWithList();
  const State before{{"list", {0, 100}}, {"other", {1, 2}}};
  // 100 + 5000 is cut to 600; the entry for an id the scene lacks is carried over, and the state
  // passed in stays as it was.
  State after = s.Scroll(before, 1, 0, 5000);
  EXPECT_EQ(after.at("list"), (Point{0, 600}));
  EXPECT_EQ(after.at("other"), (Point{1, 2}));
  EXPECT_EQ(before.at("list"), (Point{0, 100}));
  EXPECT_EQ(s.Scroll(after, 1, 0, -250.5).at("list"), (Point{0, 349.5}));
  // The page has no entry yet, so the step starts from its recorded 0 and is held there.
  EXPECT_EQ(s.Scroll({}, 0, -10, -10).at("page"), (Point{0, 0}));
}

TEST(Show, VisiblePartOnTheScreen) {
  Scene s = pageWithList();
  struct Case {
    std::string_view name;
    State state;
    int64_t layer;
    Rect box, want;
    bool visible;
  };
  // The list's clip is 100 to 500 on the screen. A box at content y 390 lands at 490 and keeps 10
  // of its 50 units; with the list scrolled by 500, content y 0 lands at -400.
  const Case cases[] = {
      {"inside the list", {}, 1, {10, 10, 20, 20}, {10, 110, 20, 20}, true},
      {"cut by the list's clip", {}, 1, {0, 390, 50, 50}, {0, 490, 50, 10}, true},
      {"scrolled away", {{"list", {0, 500}}}, 1, {0, 0, 50, 50}, {}, false},
      {"page box below the screen", {}, 0, {0, 900, 50, 50}, {}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto [r, ok] = s.Show(c.state, c.layer, c.box);
    EXPECT_EQ(ok, c.visible);
    EXPECT_EQ(r, c.want);
  }
  // Content y 450 lands at 550, below the clip's end at 500; the point is still given, with false
  // beside it.
  auto [p, in] = s.Where({}, 1, 10, 450);
  EXPECT_EQ(p, (Point{10, 550}));
  EXPECT_FALSE(in);
}

TEST(Ahead, TilesOfTheNextViewOnly) {
  Scene s = pageWithList();
  // Shortens a draw to its picture's letter and its layer's index, as in b0.
  auto names = [](const std::vector<Draw>& d) {
    std::vector<std::string> out;
    for (const Draw& e : d) out.push_back(e.SHA256.substr(0, 1) + std::to_string(e.Layer));
    return out;
  };
  // Down: the page's b starts where its clip ends and comes next, c does not;
  // the list's f likewise.
  EXPECT_EQ(names(s.Ahead({}, {0, 1})), (std::vector<std::string>{"b0", "f1"}));
  EXPECT_EQ(names(s.Ahead({}, {0, 0})), std::vector<std::string>{});
  EXPECT_EQ(names(s.Ahead({}, {0, -1})), std::vector<std::string>{});
  // c fills the screen exactly here, with b ending at its top edge and d starting at its bottom
  // edge. The list has left the screen. Steps of -5 and 0.1 show that only the sign matters.
  State mid{{"page", {0, 1600}}};
  EXPECT_EQ(names(s.Ahead(mid, {0, -5})), (std::vector<std::string>{"b0"}));
  EXPECT_EQ(names(s.Ahead(mid, {0, 0.1})), (std::vector<std::string>{"d0"}));
}

TEST(Tree, ElementsFollowTheirLayers) {
  // A page element with a list item and a menu item; the menu is a root layer.
  Json page = boxedLayer("page", rect(0, 0, 400, 800), 400, 3000);
  page["tiles"] = Json::array({tileAt('a', 0, 0, 400, 800)});
  Json list = boxedLayer("list", rect(0, 100, 400, 400), 400, 1000);
  list["parent"] = "page";
  Json menu = boxedLayer("menu", rect(300, 0, 100, 200));
  // The pictures fill 150 of the menu's 200 units of height, which tells painted bounds from the
  // box.
  menu["tiles"] = Json::array({tileAt('d', 0, 0, 100, 100), tileAt('e', 0, 100, 100, 50)});
  Json nodes = {
      {"name", "root"},
      {"bounds", rect(0, 0, 400, 3000)},
      {"children",
       Json::array({
           {{"name", "item"}, {"layer", "list"}, {"bounds", rect(0, 20, 400, 40)}, {"file", "a.kt"}, {"line", 3}},
           {{"name", "gone"}, {"layer", "list"}, {"bounds", rect(0, 900, 400, 40)}},
           {{"name", "group"},
            {"children", Json::array({{{"name", "entry"}, {"layer", "menu"}, {"bounds", rect(0, 10, 100, 20)}}})}},
       })},
  };
  Scene s = parse(Json::array({page, list, menu}), 400, 800, nodes);
  // Scrolling the page by 100 brings the list's box to screen y 0, so its item shows at its own y
  // 20. The gone element would start at 900, past the list's clip end at 400.
  model::UITree t = s.Tree({{"page", {0, 100}}});
  EXPECT_EQ(t.Schema, "tandrel.tree/1");
  EXPECT_EQ(t.Width, 400);
  EXPECT_EQ(t.Height, 800);
  ASSERT_TRUE(t.Root);
  const model::TreeNode& top = *t.Root;
  EXPECT_TRUE(top.Name.empty());
  EXPECT_FALSE(top.Bounds);
  ASSERT_EQ(top.Children.size(), 2u);
  // The page's root: bounds crossed with the screen, the item moved with the page.
  const model::TreeNode& root = top.Children[0];
  EXPECT_EQ(root.Name, "root");
  EXPECT_EQ(root.Bounds, (Rect{0, 0, 400, 800}));
  ASSERT_EQ(root.Children.size(), 1u);  // "gone" is scrolled away, "group" kept nothing
  EXPECT_EQ(root.Children[0].Name, "item");
  EXPECT_EQ(root.Children[0].Bounds, (Rect{0, 20, 400, 40}));
  EXPECT_EQ(root.Children[0].File, "a.kt");
  EXPECT_EQ(root.Children[0].Line, 3);
  // The menu entry is lifted under a wrapper bounded by what the menu paints.
  const model::TreeNode& wrapper = top.Children[1];
  EXPECT_TRUE(wrapper.Name.empty());
  EXPECT_EQ(wrapper.Bounds, (Rect{300, 0, 100, 150}));
  ASSERT_EQ(wrapper.Children.size(), 1u);
  EXPECT_EQ(wrapper.Children[0].Name, "entry");
  EXPECT_EQ(wrapper.Children[0].Bounds, (Rect{300, 10, 100, 20}));

  // Without nodes the tree has no root but still carries its schema.
  Scene bare = parse(Json::array({page}));
  model::UITree none = bare.Tree({});
  EXPECT_FALSE(none.Root);
  EXPECT_EQ(none.Schema, "tandrel.tree/1");
}

TEST(Tree, LiftedEntriesSortByLayerStably) {
  Json page = boxedLayer("page", rect(0, 0, 400, 800));
  // Layers a and b have no parent, so elements on them are lifted out of the page's root.
  Json a = boxedLayer("a", rect(0, 0, 100, 100));
  Json b = boxedLayer("b", rect(0, 0, 100, 100));  // no tiles: its wrappers have no bounds
  a["tiles"] = Json::array({tileAt('a', 0, 0, 100, 100)});
  auto leaf = [](std::string name, std::string l) {
    return Json{{"name", std::move(name)}, {"layer", std::move(l)}, {"bounds", rect(1, 1, 5, 5)}};
  };
  // The children alternate between the layers, so without the sort the order would be b1, a1, b2,
  // a2.
  Json nodes = {{"name", "root"},
                {"children", Json::array({leaf("b1", "b"), leaf("a1", "a"), leaf("b2", "b"), leaf("a2", "a")})}};
  Scene s = parse(Json::array({page, a, b}), 400, 800, nodes);
  model::UITree t = s.Tree({});
  ASSERT_TRUE(t.Root);
  // The root kept no child and has no bounds: it converts to nothing.
  std::vector<std::string> order;
  for (const model::TreeNode& w : t.Root->Children) {
    ASSERT_EQ(w.Children.size(), 1u);
    order.push_back(w.Children[0].Name);
    // Only layer a has pictures to take bounds from.
    EXPECT_EQ(w.Bounds.has_value(), w.Children[0].Name[0] == 'a');
  }
  EXPECT_EQ(order, (std::vector<std::string>{"a1", "a2", "b1", "b2"}));
}

}  // namespace
}  // namespace tandrel::uiscene
