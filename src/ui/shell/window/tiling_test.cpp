/*
 * Checks the tiling through its public operations: tests build a small tree, edit it or read it
 * from stored text, then compare the result. Most comparisons go through two strings, the
 * bracketed shape of the shown tree and the exact text from marshal(), so a change to either
 * format breaks many tests at once. Trees usually start from defaultTiling() and grow by split(),
 * whose generated ids p1, p2 and so on depend on the order of the calls. The closing test covers
 * the pane drag instead, mapping pointer positions to landings over a fixed geometry.
 */
#include "ui/shell/window/tiling.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "ui/shell/window/pane_drag.h"

namespace tandrel::ui::shell {
namespace {

// Visibility test for shown() that hides nothing, so what is drawn depends on the tree and the
// zoom alone.
bool allShown(const std::string&) { return true; }

// The kinds the window's mounts register, and the map.
bool known(std::string_view kind) {
  // "notes" is absent on purpose of the cases below: ReadingRepairs uses it as its unknown kind,
  // so adding it here would break that case. The inspector needs no kind of its own because it is
  // stored as "screen".
  static const std::string_view kinds[] = {"map",    "journey", "pair",       "board", "screen",  "thread",
                                           "tasks",  "ticket",  "components", "plan",  "capture", "session"};
  return std::ranges::find(kinds, kind) != std::end(kinds);
}

// The tree from shown() is a temporary that lives to the end of the full expression, long enough
// for shape() to build its string.
std::string shapeOf(const tiling& t) { return shape(t.shown(allShown).get()); }

// Reads a stored text that must be usable.
tiling read(std::string_view text) {
  auto [t, ok] = parseTiling(text, known);
  // EXPECT rather than ASSERT, because ASSERT returns without a value and cannot be used in a
  // function that returns one. After a failure the caller goes on with the empty tiling.
  EXPECT_TRUE(ok) << text;
  // The move is required: t is a structured binding, which a plain return would try to copy, and a
  // tiling holds a unique_ptr and cannot be copied.
  return std::move(t);
}

// Values at their defaults are left out of the stored text: ratio 0, an empty subject, a false
// Placed, no zoom, Next 0 and an empty memory. Only root, panes and focus remain.
TEST(Tiling, DefaultLayoutWritesThreeKeys) {
  EXPECT_EQ(defaultTiling().marshal(),
            R"({"root":{"across":true,"a":{"pane":"map"},"b":{"pane":"inspector"}},)"
            R"("panes":[{"id":"map","kind":"map"},{"id":"inspector","kind":"screen"}],"focus":"map"})");
  EXPECT_EQ(shapeOf(defaultTiling()), "(map|inspector)");
  tiling t = defaultTiling();
  // An empty id in the spec asks for a generated one; with Next at 0 that is p1. Splitting down
  // replaces the map's leaf with a stacked split, map above p1, and leaves the inspector where it
  // was.
  EXPECT_EQ(t.split("map", true, {"", "map", "", false}), "p1");
  EXPECT_EQ(shapeOf(t), "((map/p1)|inspector)");
  // A stacked split of ratio 0 writes only its sides.
  EXPECT_NE(t.marshal().find(R"({"a":{"pane":"map"},"b":{"pane":"p1"}})"), std::string::npos);
}

TEST(Tiling, WritesEscapesOrderAndShortestNumbers) {
  tiling t = defaultTiling();
  t.Root->Ratio = 0.1;
  t.Panes[0].Subject = "<a&b>";
  t.Next = 3;
  t.Zoomed = "map";
  // Inserted before "capture" but written after it, since the memory is a std::map and comes out
  // in key order.
  t.Memory["tasks"] = {"map", {"map", "p2"}, "right", 0.25, true, true};
  // "side" is written even when empty, unlike the other fields of a spot, which vanish at their
  // defaults.
  t.Memory["capture"] = {"", {}, "", 0, false, false};
  EXPECT_EQ(t.marshal(),
            R"({"root":{"across":true,"ratio":0.1,"a":{"pane":"map"},"b":{"pane":"inspector"}},)"
            R"("panes":[{"id":"map","kind":"map","subject":"\u003ca\u0026b\u003e"},)"
            R"({"id":"inspector","kind":"screen"}],"focus":"map","zoomed":"map","next":3,)"
            R"("memory":{"capture":{"side":""},)"
            R"("tasks":{"anchor":"map","peers":["map","p2"],"side":"right","share":0.25,"edge":true,"zoomed":true}}})");
  // The round trip keeps everything but the "capture" spot, which reading drops for want of a
  // usable side. The peer p2 survives although no such pane exists: peers are not checked against
  // the open panes.
  tiling back = read(t.marshal());
  EXPECT_EQ(back.marshal(), R"({"root":{"across":true,"ratio":0.1,"a":{"pane":"map"},"b":{"pane":"inspector"}},)"
                            R"("panes":[{"id":"map","kind":"map","subject":"\u003ca\u0026b\u003e"},)"
                            R"({"id":"inspector","kind":"screen"}],"focus":"map","zoomed":"map","next":3,)"
                            R"("memory":{"tasks":{"anchor":"map","peers":["map","p2"],"side":"right","share":0.25,"edge":true,"zoomed":true}}})");
}

TEST(Tiling, UnusableTextsFail) {
  // Never closed, so malformed as well as deep: the reader has to report failure instead of
  // exhausting the stack on ten thousand levels.
  std::string deep;
  for (int i = 0; i < 10000; ++i) deep += R"({"a":)";
  // Well-formed text with 65 nested splits and a last leaf, 66 tiles deep against kMaxTileDepth of
  // 64. The repeated map leaves alone would be repaired, so depth is what makes it unusable.
  std::string deep65 = R"({"root":)";
  for (int i = 0; i < 65; ++i) deep65 += R"({"a":{"pane":"map"},"b":)";
  deep65 += R"({"pane":"map"})";
  for (int i = 0; i < 65; ++i) deep65 += "}";
  deep65 += R"(,"panes":[{"id":"map","kind":"map"}]})";
  const std::string cases[] = {
      "",
      "not json",
      R"({"root":null,"panes":[{"id":"map","kind":"map"}]})",
      R"({"panes":[{"id":"map","kind":"map"}]})",
      R"({"root":{"pane":"x"},"panes":[{"id":"map","kind":"map"}]})",
      R"({"root":{"pane":"map"},"panes":[{"id":"map","kind":"map"}],"next":2.5})",
      R"({"root":{"pane":"map","ratio":"0.5"},"panes":[{"id":"map","kind":"map"}]})",
      R"({"root":{"pane":"map","ratio":"NaN"},"panes":[{"id":"map","kind":"map"}]})",
      R"({"root":{"pane":"map","ratio":1e999},"panes":[{"id":"map","kind":"map"}]})",
      R"({"root":{"pane":7},"panes":[{"id":"map","kind":"map"}]})",
      R"({"root":{"pane":"map"},"panes":{"id":"map"}})",
      R"({"root":{"pane":"map"},"panes":[{"id":"map","kind":"map"}],"memory":{"map":3}})",
      R"([1,2])",
      deep,
      deep65,
  };
  for (const auto& text : cases) {
    // Cut short because the deep text runs to 50,000 characters.
    SCOPED_TRACE(text.substr(0, 120));
    auto [t, ok] = parseTiling(text, known);
    EXPECT_FALSE(ok);
    // Failure gives the empty tiling, not a half-read one and not the default layout; a caller
    // that wants a layout must supply it.
    EXPECT_EQ(t.Root, nullptr);
    EXPECT_TRUE(t.Panes.empty());
    EXPECT_EQ(t.Next, 0);
  }
}

TEST(Tiling, ReadingRepairs) {
  struct Case {
    std::string text, shape, focus, zoomed;
    int64_t next;
  };
  // A focus that is missing or outside the tree falls to the map, or to p7 where that is the only
  // pane. Next is raised to the highest generated id kept: p7 with no "next" or with 5.0 gives 7,
  // while a stored 12 stays. The p9 entry has no leaf, so it is dropped and does not count.
  const Case cases[] = {
      // An unknown kind disappears and its sibling takes the split's place.
      {R"({"root":{"across":true,"a":{"pane":"map"},"b":{"pane":"n1"}},"panes":[{"id":"map","kind":"map"},{"id":"n1","kind":"notes"}]})",
       "map", "map", "", 0},
      // A repeated leaf keeps only its first place.
      {R"({"root":{"a":{"pane":"p4"},"b":{"across":true,"a":{"pane":"p4"},"b":{"pane":"map"}}},"panes":[{"id":"p4","kind":"journey","subject":"j"},{"id":"map","kind":"map"}],"focus":"map"})",
       "(p4/map)", "map", "", 4},
      // A focus and zoom outside the tree; keys in any case and white space.
      {R"( { "ROOT" : {"Across":true,"A":{"Pane":"map"},"B":{"pane":"inspector"}}, "Panes":[{"ID":"map","Kind":"map"},{"id":"inspector","kind":"screen"},{"id":"p9","kind":"map"}], "focus":"p9","zoomed":"p9","extra":[1]} )",
       "(map|inspector)", "map", "", 9 * 0},
      {R"({"root":{"pane":"p7"},"panes":[{"id":"p7","kind":"journey","subject":"j"}]})", "p7", "p7", "", 7},
      {R"({"root":{"pane":"p7"},"panes":[{"id":"p7","kind":"journey","subject":"j"}],"next":12})", "p7", "p7", "", 12},
      {R"({"root":{"pane":"p7"},"panes":[{"id":"p7","kind":"journey","subject":"j"}],"zoomed":"p7","next":5.0})", "p7", "p7", "p7", 7},
      // Duplicate entries: the first wins; empty ids are skipped.
      {R"({"root":{"pane":"map"},"panes":[{"id":"","kind":"map"},{"id":"map","kind":"map"},{"id":"map","kind":"board"}]})", "map", "map", "", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    tiling t = read(c.text);
    EXPECT_EQ(shapeOf(t), c.shape);
    EXPECT_EQ(t.Focus, c.focus);
    EXPECT_EQ(t.Zoomed, c.zoomed);
    EXPECT_EQ(t.Next, c.next);
    // Entries and leaves must match in number after a repair: entries without a leaf go, as p9
    // does.
    EXPECT_EQ(panes(t.Root.get()).size(), t.Panes.size());
  }
  // These two checks pick cases by position, 6 for the duplicate entries and 3 for p7 without
  // "next"; inserting a case before them shifts both.
  tiling dup = read(cases[6].text);
  EXPECT_EQ(dup.Panes[0].Kind, "map");
  EXPECT_EQ(read(cases[3].text).newID(), "p8");
}

TEST(Tiling, RatiosAndMemoryAreCleaned) {
  // Only a ratio strictly between 0 and 1 is kept; the rest become 0, which means an even split,
  // and do not make the text unusable.
  const std::pair<std::string, double> ratios[] = {
      {"1", 0}, {"0", 0}, {"-0.2", 0}, {"1.7", 0}, {"0.25", 0.25}};
  for (const auto& [r, want] : ratios) {
    SCOPED_TRACE(r);
    tiling t = read(R"({"root":{"across":true,"ratio":)" + r +
                    R"(,"a":{"pane":"map"},"b":{"pane":"inspector"}},"panes":[{"id":"map","kind":"map"},{"id":"inspector","kind":"screen"}]})");
    EXPECT_EQ(t.Root->Ratio, want);
  }
  // Four spots go in and two come out. "p3" is a generated id and "middle" is no side, so both are
  // dropped whole. "plan" is kept but cleaned: the empty and repeated peers go, and the share of
  // 1.5 becomes 0.
  tiling t = read(R"({"root":{"pane":"map"},"panes":[{"id":"map","kind":"map"}],"memory":{)"
                  R"("p3":{"side":"left"},"tasks":{"side":"middle"},)"
                  R"("plan":{"side":"right","peers":["","map","map","p2"],"share":1.5},)"
                  R"("ticket":{"side":"top","peers":[""]}}})");
  // Must stop the test on failure, since operator[] below would insert a default spot for a
  // missing key and hide the loss.
  ASSERT_EQ(t.Memory.size(), 2u);
  EXPECT_EQ(t.Memory["plan"].Peers, (std::vector<std::string>{"map", "p2"}));
  EXPECT_EQ(t.Memory["plan"].Share, 0);
  EXPECT_TRUE(t.Memory["ticket"].Peers.empty());
}

TEST(Tiling, DirectReaderAgreesWithTheGeneralOne) {
  tiling big = defaultTiling();
  big.split("map", true, {"", "journey", "j\u00e9<", true});
  big.Memory["tasks"] = {"map", {"map", "p1"}, "bottom", 0.4, false, true};
  // Texts on which two readers could easily differ: keys repeated in another case, nulls in lists
  // and maps, whole numbers written as 5.0 or 1e2, a number too large for 64 bits, a number for a
  // bool, escapes, a byte that is not UTF-8, and trailing text.
  const std::string texts[] = {
      big.marshal(),
      R"({"ROOT":{"Pane":"map"},"PANES":[{"ID":"map","KIND":"map"}],"root":{"pane":"map"}})",
      R"({"root":{"pane":"map"},"panes":[null,{"id":"map","kind":"map"}],"memory":{"map":null}})",
      R"({"root":{"pane":"map"},"panes":[{"id":"map","kind":"map"}],"next":5.0})",
      R"({"root":{"pane":"map"},"panes":[{"id":"map","kind":"map"}],"next":1e2})",
      R"({"root":{"pane":"map"},"panes":[{"id":"map","kind":"map"}],"next":99999999999999999999})",
      R"({"root":{"pane":"map","across":1},"panes":[{"id":"map","kind":"map"}]})",
      R"({"root":{"pane":"m\u0061p"},"panes":[{"id":"map","kind":"map","extra":{"x":[1,{}]}}]})",
      "{\"root\":{\"pane\":\"map\"},\"panes\":[{\"id\":\"map\",\"kind\":\"map\",\"subject\":\"\xff\"}]}",
      R"({"root":{"pane":"map"},"panes":[{"id":"map","kind":"map"}]} x)",
      R"({"root":{"pane":"map"},"panes":[{"id":"map","kind":"map"}],"memory":{"plan":{"side":"left","peers":[null,"map"]}}})",
  };
  for (const auto& text : texts) {
    SCOPED_TRACE(text);
    auto [a, okA] = parseTiling(text, known);
    auto [b, okB] = parseTilingGeneral(text, known);
    // Agreement is all that is tested, not which answer is right. When both refuse, the second
    // check compares two empty tilings.
    EXPECT_EQ(okA, okB);
    EXPECT_EQ(a.marshal(), b.marshal());
  }
}

TEST(Tiling, NewIDSkipsTakenEntries) {
  tiling t = defaultTiling();
  t.Next = 2;
  // An entry without a leaf still takes its id. From Next 2 the candidate p3 is in use, so p4 is
  // returned and Next moves to 4, past the skipped number.
  t.Panes.push_back({"p3", "journey", "j", false});
  EXPECT_EQ(t.newID(), "p4");
  EXPECT_EQ(t.Next, 4);
}

TEST(Tiling, Edits) {
  // split
  tiling t = defaultTiling();
  // An unknown target returns the empty id, and the new pane must not be left behind as an entry
  // without a leaf.
  EXPECT_EQ(t.split("nope", false, {"", "map", "", false}), "");
  EXPECT_EQ(t.Panes.size(), 2u);
  {
    tiling n;
    n.Root = std::make_unique<tile>();
    n.Root->Pane = "p1";
    n.Panes = {{"p1", "journey", "j", false}};
    // A spec's own id is used while it is free. The second call finds "map" taken and gets a
    // generated id; p1 is taken too, so it is p2.
    EXPECT_EQ(n.split("p1", false, {"map", "map", "", false}), "map");
    EXPECT_EQ(n.split("p1", false, {"map", "map", "", false}), "p2");
    EXPECT_EQ(n.Focus, "p2");
  }
  // remove
  {
    tiling one;
    one.Root = std::make_unique<tile>();
    one.Root->Pane = "map";
    one.Panes = {{"map", "map", "", false}};
    one.Focus = "map";
    // The last pane cannot be removed, and the refusal leaves no trace: no memory entry, no change
    // of focus.
    EXPECT_FALSE(one.remove("map"));
    EXPECT_EQ(one.marshal(), R"({"root":{"pane":"map"},"panes":[{"id":"map","kind":"map"}],"focus":"map"})");
  }
  t = defaultTiling();
  t.split("inspector", true, {"", "journey", "j", false});  // p1 below the inspector
  t.Focus = "inspector";
  t.Zoomed = "inspector";
  // The closed pane was both focused and zoomed. Focus passes to p1, which takes over the place of
  // their split, and the zoom ends.
  EXPECT_TRUE(t.remove("inspector"));
  EXPECT_EQ(t.Memory.count("inspector"), 1u);
  EXPECT_EQ(t.Focus, "p1");
  EXPECT_EQ(t.Zoomed, "");
  t.split("p1", false, {"", "journey", "k", false});
  EXPECT_TRUE(t.remove("p2"));
  EXPECT_EQ(t.Memory.size(), 1u);  // generated ids are never remembered
  EXPECT_TRUE(t.remove("map"));
  EXPECT_EQ(t.Memory.count("map"), 1u);
  // move, swap, land
  t = defaultTiling();
  EXPECT_FALSE(t.move("map", "map", "left"));
  EXPECT_FALSE(t.swap("map", "map"));
  EXPECT_FALSE(t.swap("map", "nope"));
  t.Zoomed = "map";
  // The two leaves trade places while the split stays. Focus goes to the first argument, here away
  // from the map, and the zoom ends.
  EXPECT_TRUE(t.swap("inspector", "map"));
  EXPECT_EQ(shapeOf(t), "(inspector|map)");
  EXPECT_EQ(t.Focus, "inspector");
  EXPECT_EQ(t.Zoomed, "");
  t = defaultTiling();
  EXPECT_TRUE(t.land("map", "inspector", "left", true));
  EXPECT_TRUE(t.spec("map").first.Placed);
  t = defaultTiling();
  t.split("map", true, {"", "journey", "j", false});
  // An empty target means the edge of the whole centre. p1 leaves its split, then a new root is
  // made with p1 as side A; its share is a third, so Ratio is 1/3.
  EXPECT_TRUE(t.land("p1", "", "left", false));
  EXPECT_EQ(shapeOf(t), "(p1|(map|inspector))");
  EXPECT_DOUBLE_EQ(t.Root->Ratio, 1.0 / 3);
  EXPECT_TRUE(t.spec("p1").first.Placed);
  // Move Pane Left on the inspector of the default layout.
  t = defaultTiling();
  EXPECT_TRUE(t.land("inspector", "", "left", false));
  EXPECT_EQ(shapeOf(t), "(inspector|map)");
  EXPECT_DOUBLE_EQ(t.Root->Ratio, 1.0 / 3);
  t = defaultTiling();
  t.split("map", false, {"", "journey", "j", false});
  // Taking the inspector out collapses the root to (map|p1); only then is p1's leaf split, with
  // the inspector below it.
  EXPECT_TRUE(t.move("inspector", "p1", "bottom"));
  EXPECT_EQ(shapeOf(t), "(map|(p1/inspector))");
}

TEST(Tiling, ShownHonoursVisibilityAndZoom) {
  tiling t = defaultTiling();
  t.Zoomed = "inspector";
  auto noInspector = [](const std::string& id) { return id != "inspector"; };
  // A zoom on a hidden pane is ignored and the tree is drawn instead, with the hidden leaf's split
  // collapsed to the map.
  EXPECT_EQ(shape(t.shown(noInspector).get()), "map");
  EXPECT_EQ(t.shown(allShown)->path, "zoomed");
  EXPECT_EQ(t.shown([](const std::string&) { return false; }), nullptr);
}

TEST(Tiling, DropRemovesGoneSubjects) {
  tiling t = defaultTiling();
  t.split("map", true, {"", "journey", "gone", false});
  t.split("map", false, {"", "journey", "kept", false});
  // The tree before is (((map|p2)/p1)|inspector); losing p1 lifts (map|p2) into its split's place.
  auto dropped = t.drop([](const paneSpec& p) { return p.Subject == "gone"; });
  EXPECT_EQ(dropped, (std::vector<std::string>{"p1"}));
  EXPECT_EQ(shapeOf(t), "((map|p2)|inspector)");

  tiling only;
  only.Root = std::make_unique<tile>();
  only.Root->Pane = "p5";
  only.Panes = {{"p5", "journey", "gone", false}};
  // Unlike remove(), drop() may take the last pane, and the tiling then becomes the default layout
  // instead of an empty one.
  dropped = only.drop([](const paneSpec&) { return true; });
  EXPECT_EQ(dropped, (std::vector<std::string>{"p5"}));
  EXPECT_EQ(only.marshal(), defaultTiling().marshal());
}

TEST(Tiling, CloneIsIndependent) {
  tiling t = defaultTiling();
  t.Memory["tasks"] = {"map", {"map", "inspector"}, "right", 0, false, false};
  // Tree, entries and memory must each be copied in depth; the edits below touch all three in the
  // clone and check them in the source.
  tiling c = t.clone();
  c.split("map", true, {"", "map", "", false});
  c.Memory["tasks"].Peers.push_back("x");
  EXPECT_EQ(shapeOf(t), "(map|inspector)");
  EXPECT_EQ(t.Memory["tasks"].Peers.size(), 2u);
  EXPECT_EQ(t.Panes.size(), 2u);
}

TEST(PaneMemory, RemembersAndRestores) {
  // The inspector of the default layout comes back along the right edge.
  tiling t = defaultTiling();
  ASSERT_TRUE(t.remove("inspector"));
  // The neighbour was a single pane, so it is the anchor and there are no peers. Share 0 records
  // an even split, and Edge is true because the split was the root.
  EXPECT_EQ(t.Memory["inspector"], (paneSpot{"map", {}, "right", 0, true, false}));
  t.split("map", true, {"", "journey", "j", false});
  // Edge decides the result: the inspector returns beside the whole tree. Placed by its anchor
  // alone, it would share the upper half with the map.
  ASSERT_TRUE(t.restore({"inspector", "screen", "", false}));
  EXPECT_EQ(shapeOf(t), "((map/p1)|inspector)");

  // Map over a journey, the tasks board right of the map in the upper half.
  t = defaultTiling();
  t.remove("inspector");
  t.split("map", true, {"", "journey", "j", false});
  t.split("map", false, {"tasks", "tasks", "all", false});
  ASSERT_EQ(shapeOf(t), "((map|tasks)/p1)");
  ASSERT_TRUE(t.remove("tasks"));
  // Same anchor and side as the inspector's spot, but Edge is false because this split lay inside
  // the upper half.
  EXPECT_EQ(t.Memory["tasks"], (paneSpot{"map", {}, "right", 0, false, false}));
  ASSERT_TRUE(t.restore({"tasks", "tasks", "all", false}));
  EXPECT_EQ(shapeOf(t), "((map|tasks)/p1)");
  EXPECT_FALSE(t.restore({"tasks", "tasks", "all", false}));  // already there

  // Peers: a pane right of map over p2.
  auto build = [] {
    tiling t = defaultTiling();
    t.remove("inspector");
    t.split("map", true, {"", "journey", "j", false});    // p1 below map
    t.split("map", true, {"", "journey", "k", false});    // p2 below map
    t.split("map", false, {"plan", "plan", "all", false});  // unused, replaced below
    t.remove("plan");
    // Make (map/p2) | plan inside the upper part.
    tile* c = t.lca({"map", "p2"});
    t.enroll({"plan", "plan", "all", false});
    // The node's contents move to a fresh tile so that the node can be overwritten in place as the
    // outer split; its parent keeps pointing to it and needs no change.
    auto inner = std::make_unique<tile>(std::move(*c));
    tile s;
    s.Across = true;
    s.Ratio = 0.7;
    s.A = std::move(inner);
    s.B = std::make_unique<tile>();
    s.B->Pane = "plan";
    *c = std::move(s);
    return t;
  };
  t = build();
  ASSERT_EQ(shapeOf(t), "(((map/p2)|plan)/p1)");
  ASSERT_TRUE(t.remove("plan"));
  const paneSpot spot = t.Memory["plan"];
  // The neighbour was a split, so its panes are the peers. Share is the closed pane's own part:
  // plan was side B of a 0.7 split, hence 0.3, compared with a tolerance because 1 - 0.7 is
  // inexact.
  EXPECT_EQ(spot.Peers, (std::vector<std::string>{"map", "p2"}));
  EXPECT_NEAR(spot.Share, 0.3, 1e-12);
  ASSERT_TRUE(t.remove("p2"));
  // One surviving peer is enough: plan goes right of the map alone, and its 0.3 turns back into a
  // Ratio of 0.7 for side A.
  ASSERT_TRUE(t.restore({"plan", "plan", "all", false}));
  EXPECT_EQ(shapeOf(t), "((map|plan)/p1)");
  EXPECT_NEAR(t.lca({"map", "plan"})->Ratio, 0.7, 1e-12);
  // Both peers gone: no place to go back to.
  t = build();
  t.remove("plan");
  t.Memory["plan"].Peers = {"p2", "p9"};
  t.remove("p2");
  // Fails although the map is still open, because neither p2 nor p9 is in the tree.
  EXPECT_FALSE(t.restore({"plan", "plan", "all", false}));

  // Zoom comes back; restoring another pane ends a zoom.
  t = defaultTiling();
  t.split("map", true, {"", "journey", "j", false});
  t.Zoomed = "inspector";
  // Closing the pane while it is zoomed stores that in its spot; the later restore then replaces
  // the zoom on p1.
  t.remove("inspector");
  t.Zoomed = "p1";
  ASSERT_TRUE(t.restore({"inspector", "screen", "", false}));
  EXPECT_EQ(t.Zoomed, "inspector");
  // The anchor is open, but without a side there is no direction to split it, so restore()
  // refuses.
  t.Memory["capture"] = {"map", {}, "", 0, false, false};
  EXPECT_FALSE(t.restore({"capture", "capture", "last", false}));

  // The only pane: its existing entry, with the zoom of now.
  tiling one;
  one.Root = std::make_unique<tile>();
  one.Root->Pane = "map";
  one.Panes = {{"map", "map", "", false}};
  // A lone pane has no split to take a side from, and the memory is still empty, so there is no
  // spot to give.
  EXPECT_FALSE(one.spotOf("map").second);
  one.Memory["map"] = {"inspector", {}, "left", 0, true, false};
  one.Zoomed = "map";
  EXPECT_TRUE(one.spotOf("map").first.Zoomed);
}

TEST(PaneDrag, Landings) {
  // Two panes of 496 with a gap of 8 between them, 1000 in all; the gap runs from 496 to 504 and
  // its middle is 500.
  tileGeometry g;
  g.w = 1000;
  g.h = 600;
  g.panes["a"] = {0, 0, 496, 600};
  g.panes["b"] = {504, 0, 496, 600};
  struct Case {
    float x, y;
    landingAt want;
  };
  // The centre's own edges come first, even over the dragged pane, and the nearest one wins: at
  // (987, 10) the right edge is 13 away and the top 10, so it is the top. At (14, 14) no edge is
  // near enough, and a pane cannot land on itself.
  const Case cases[] = {
      {10, 12, {"", "left", false, true}},
      {1000 - 13, 10, {"", "top", false, true}},
      {14, 14, {}},                              // on pane a itself
      {498, 300, {}},                            // the gap's first half is a's
      {502, 300, {"b", "left", false, true}},    // its second half is b's
      {750, 300, {"b", "left", true, true}},     // the middle swaps
      {900, 300, {"b", "right", false, true}},
      {750, 100, {"b", "top", false, true}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.x << "," << c.y);
    EXPECT_EQ(landing(g, "a", c.x, c.y), c.want);
  }
}

}  // namespace
}  // namespace tandrel::ui::shell
