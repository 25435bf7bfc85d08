/*
 * Builds small UI trees by hand and checks what the areas functions say about them: the
 * code-naming nodes that show in an area, the source sites they give, the sites a limit leaves,
 * and the order and parents of elements and boxed nodes. Trees are put together bottom up from
 * nodes with code, plain boxes and boxless groups, then wrapped in a frame with a size. Most tests
 * run a table of cases under SCOPED_TRACE, so that a failure names its case. Each tree with nodes
 * stays in a local while its results are read, because hits and elements point into it.
 */
#include "areas/areas.h"

#include <gtest/gtest.h>

#include <cmath>

namespace tandrel::areas {
namespace {

using model::Rect;
using model::TreeNode;
using model::UITree;

// Names no file or line, so the node can cover, clip or hold others but yields no hit itself.
TreeNode box(std::string name, Rect r, std::vector<TreeNode> children = {}) {
  TreeNode n;
  n.Name = std::move(name);
  n.Bounds = r;
  n.Children = std::move(children);
  return n;
}

// A box that names code: file "<name>.kt", the given line.
TreeNode code(std::string name, Rect r, std::vector<TreeNode> children = {}, int64_t line = 1) {
  // The name is copied here, not moved, because the next line still needs it for the file.
  TreeNode n = box(name, r, std::move(children));
  n.File = name + ".kt";
  n.Line = line;
  return n;
}

// Leaves Bounds unset, so the node has no box of its own. Place passes over it: "under" sits in a
// group inside "parent" and still gets "parent" as its nearest boxed ancestor.
TreeNode group(std::vector<TreeNode> children) {
  TreeNode n;
  n.Children = std::move(children);
  return n;
}

// The default frame is 400 by 800, which is what puts a box at x 500 off screen. Passing 0 for
// both sizes gives a frame without bounds.
UITree tree(TreeNode root, int64_t w = 400, int64_t h = 800) {
  UITree t;
  t.Schema = "tandrel.tree/1";
  t.Width = w;
  t.Height = h;
  t.Root = std::move(root);
  return t;
}

// Flattens each hit to name, area and height: "outer@0h1" is the node outer, found in area 0, with
// one level of marked nodes below it.
std::vector<std::string> names(const std::vector<Hit>& hits) {
  std::vector<std::string> out;
  for (const Hit& h : hits) {
    out.push_back(h.Node->Name + "@" + std::to_string(h.Area) + "h" + std::to_string(h.Height));
  }
  return out;
}

TEST(Clean, HoldsAreasInsideTheFrame) {
  struct Case {
    std::string_view name;
    Rect in;
    // No value means that Clean must drop the area.
    std::optional<Rect> want;
  };
  // "sticking out" spans x 0.75 to 1.25 and y -0.25 to 0.25; cut to the frame, 0.25 is left each
  // way. These are binary fractions, so the exact comparison below holds.
  const Case cases[] = {
      {"inside, kept exactly", {0.1, 0.2, 0.3, 0.4}, Rect{0.1, 0.2, 0.3, 0.4}},
      {"sticking out", {0.75, -0.25, 0.5, 0.5}, Rect{0.75, 0, 0.25, 0.25}},
      {"zero width", {0.1, 0.1, 0, 0.5}, std::nullopt},
      {"negative height", {0.1, 0.5, 0.2, -0.1}, std::nullopt},
      {"wholly outside", {1.5, 0.1, 0.2, 0.2}, std::nullopt},
      {"not a number", {NAN, 0.1, 0.2, 0.2}, std::nullopt},
      {"the whole frame and more", {-1, -1, 3, 3}, Rect{0, 0, 1, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<Rect> got = Clean(std::vector<Rect>{c.in});
    if (!c.want) {
      EXPECT_TRUE(got.empty());
    } else {
      // ASSERT stops the test here, because got[0] on an empty result would read out of bounds.
      ASSERT_EQ(got.size(), 1u);
      EXPECT_EQ(got[0], *c.want);
    }
  }
}

TEST(Nodes, WhatShowsInsideTheDrawing) {
  struct Case {
    std::string_view name;
    TreeNode root;
    std::vector<Rect> areas;
    std::vector<std::string> want;
  };
  // In the first case the area spans 10 to 40, wholly within outer, so only inner counts. In the
  // second it spans 15 to 115, past outer's edge at 100, so outer counts too, at height 1 above
  // inner. Cover adds up: left (0 to 25) and right (25 to 50) hide "under" only together.
  const Case cases[] = {
      {"outer box contains the whole area",
       group({code("outer", {0, 0, 100, 100}, {code("inner", {20, 20, 10, 10})})}),
       {{10, 10, 30, 30}},
       {"inner@0h0"}},
      {"outer box covers part of the area",
       group({code("outer", {0, 0, 100, 100}, {code("inner", {20, 20, 10, 10})})}),
       {{15, 15, 100, 100}},
       {"outer@0h1", "inner@0h0"}},
      {"wholly covered by a later sibling",
       group({code("under", {0, 0, 50, 50}), box("over", {0, 0, 60, 60})}),
       {{0, 0, 100, 100}},
       {}},
      {"partly covered by a later sibling",
       group({code("under", {0, 0, 50, 50}), code("over", {25, 0, 60, 60})}),
       {{0, 0, 100, 100}},
       {"under@0h0", "over@0h0"}},
      {"covered by several siblings together",
       group({code("under", {0, 0, 50, 50}), box("left", {0, 0, 25, 50}), box("right", {25, 0, 25, 50})}),
       {{0, 0, 100, 100}},
       {}},
      {"outside the area, with what lies below it",
       group({code("away", {200, 200, 50, 50}, {code("deep", {210, 210, 5, 5})})}),
       {{0, 0, 100, 100}},
       {}},
      {"touching only along an edge",
       group({code("edge", {100, 0, 50, 50})}),
       {{0, 0, 100, 100}},
       {}},
      {"a child clipped by its parent",
       group({box("frame", {0, 0, 50, 50}, {code("spill", {60, 0, 20, 20})})}),
       {{0, 0, 100, 100}},
       {}},
      {"the same node in two areas",
       group({code("a", {0, 0, 50, 50}), code("b", {200, 0, 50, 50})}),
       {{0, 0, 60, 60}, {0, 0, 300, 60}},
       {"a@0h0", "b@1h0"}},
      {"nothing but boxes without code", group({box("plain", {0, 0, 50, 50})}), {{0, 0, 60, 60}}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const UITree t = tree(c.root);
    EXPECT_EQ(names(Nodes(&t, c.areas)), c.want);
  }
  const std::vector<Rect> any = {{0, 0, 10, 10}};
  EXPECT_TRUE(Nodes(nullptr, any).empty());
  // A tree without a root must give no hits, just like a null tree.
  UITree empty;
  EXPECT_TRUE(Nodes(&empty, any).empty());
}

TEST(Sites, OnePerFileAndLineWithTheLowestHeight) {
  // "row" at line 7 twice: once above a marked node (height 1), once innermost.
  const UITree t = tree(group({
      code("row", {0, 0, 100, 50}, {code("icon", {5, 5, 10, 10})}, 7),
      code("row", {0, 60, 100, 30}, {}, 7),
  }));
  // The area spans 1 to 201 and so reaches beyond both rows; neither contains it whole, and both
  // are hits.
  const std::vector<Rect> areas = {{1, 1, 200, 200}};
  const std::vector<Site> got = Sites(&t, areas);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].File, "row.kt");
  EXPECT_EQ(got[0].Line, 7);
  EXPECT_EQ(got[0].Height, 0);
  // The node is still the first row's, although the lowest height, 0, came from the second.
  EXPECT_EQ(got[0].Node, &t.Root->Children[0]);
  EXPECT_EQ(got[1].File, "icon.kt");
}

TEST(Linked, InnermostFirstAreasTakingTurns) {
  auto site = [](std::string file, int64_t area, int64_t height) {
    return Site{std::move(file), 1, nullptr, area, height};
  };
  struct Case {
    std::string_view name;
    std::vector<Site> sites;
    int64_t limit;
    std::vector<std::string> want;
    int64_t dropped;
  };
  // In "areas take turns" all heights are 0, so the second place goes to b1 from area 1 and not to
  // a2. In "kept in input order" x and y beat deep, which has height 2, and come back in the order
  // they were given.
  const Case cases[] = {
      {"limit 1 keeps the innermost", {site("outer", 0, 1), site("inner", 0, 0)}, 1, {"inner"}, 1},
      {"areas take turns",
       {site("a1", 0, 0), site("a2", 0, 0), site("b1", 1, 0)}, 2, {"a1", "b1"}, 1},
      {"room for all", {site("a", 0, 3), site("b", 1, 0)}, 2, {"a", "b"}, 0},
      {"negative limit keeps none", {site("a", 0, 0), site("b", 0, 1)}, -1, {}, 2},
      {"kept in input order",
       {site("deep", 0, 2), site("x", 1, 0), site("y", 0, 0)}, 2, {"x", "y"}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto [kept, dropped] = Linked(c.sites, c.limit);
    std::vector<std::string> got;
    for (const Site& s : kept) got.push_back(s.File);
    EXPECT_EQ(got, c.want);
    EXPECT_EQ(dropped, c.dropped);
  }
}

TEST(Elements, ForestOfCodeNamingNodes) {
  // "hidden" spans 300 to 310 and "cover", painted later, spans 290 to 330, so "hidden" never
  // shows and is no element.
  const UITree t = tree(group({
                            code("page", {-50, -50, 500, 500},
                                 {box("plain", {0, 0, 100, 100}, {code("button", {10, 10, 20, 20})}),
                                  code("hidden", {300, 300, 10, 10}), box("cover", {290, 290, 40, 40})}),
                            code("other", {-30, -30, 10, 10}),
                        }),
                        0, 0);
  const Elements e = ElementsOf(&t);
  ASSERT_EQ(e.Len(), 3);  // no size: the unbounded clip keeps negative boxes
  EXPECT_EQ(e.Node(0)->Name, "page");
  EXPECT_EQ(e.Node(1)->Name, "button");
  EXPECT_EQ(e.Node(2)->Name, "other");
  // "plain" lies between the two but names no code, so the button's parent is the page.
  EXPECT_EQ(e.Parent(1), 0);
  EXPECT_EQ(e.Parent(2), -1);
  EXPECT_EQ(e.Children(-1), (std::vector<int64_t>{0, 2}));
  EXPECT_EQ(e.Children(0), (std::vector<int64_t>{1}));
  EXPECT_EQ(e.At(15, 15), (std::vector<int64_t>{0, 1}));
  // The point is inside "plain" as well, which is no element and so is not listed.
  EXPECT_EQ(e.At(50, 50), (std::vector<int64_t>{0}));

  const UITree sized = tree(code("page", {0, 0, 400, 800}, {code("button", {10, 10, 20, 20})}));
  const Elements s = ElementsOf(&sized);
  struct Case {
    double x, y;
    std::vector<int64_t> want;
  };
  // Right edges are exclusive: x 400 is already outside a page that spans 0 to 400. A coordinate
  // that is not a number hits nothing.
  const Case cases[] = {
      {15, 15, {0, 1}}, {400, 10, {}}, {-1, 10, {}}, {NAN, 10, {}}, {100, 100, {0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.x << "," << c.y);
    EXPECT_EQ(s.At(c.x, c.y), c.want);
  }
  EXPECT_EQ(ElementsOf(nullptr).Len(), 0);
  EXPECT_TRUE(ElementsOf(nullptr).At(1, 1).empty());
}

TEST(Place, BoxedNodesAndWhetherTheyShowWhole) {
  // "spills" runs to x 110 and is clipped at its parent's edge, 100. "under" (40 to 60) is partly
  // painted over by "over" (50 to 70). "fraction" is smaller than one unit and still counts as
  // whole.
  const UITree t = tree(group({
      box("parent", {0, 0, 100, 100},
          {box("fraction", {0.1, 0.1, 0.2, 0.2}), box("spills", {90, 0, 20, 20}),
           box("inside", {10, 10, 20, 20}),
           group({box("under", {40, 40, 20, 20})}), box("over", {50, 50, 20, 20})}),
      box("offscreen", {500, 0, 10, 10}),
  }));
  const std::vector<Placed> got = Place(&t);
  struct Want {
    std::string_view name;
    int64_t up;
    bool whole;
  };
  const Want want[] = {
      {"parent", -1, true}, {"fraction", 0, true}, {"spills", 0, false}, {"inside", 0, true},
      {"under", 0, false},  {"over", 0, true},
  };
  // Six entries for seven boxes: "offscreen" starts beyond the frame's width and is left out
  // altogether. The equal sizes also keep want[i] in range below.
  ASSERT_EQ(got.size(), std::size(want));
  for (size_t i = 0; i < got.size(); ++i) {
    SCOPED_TRACE(want[i].name);
    EXPECT_EQ(got[i].Node->Name, want[i].name);
    EXPECT_EQ(got[i].Up, want[i].up);
    EXPECT_EQ(got[i].Whole, want[i].whole);
  }
  EXPECT_TRUE(Place(nullptr).empty());
}

}  // namespace
}  // namespace tandrel::areas
