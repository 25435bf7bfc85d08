/*
 * Exercises UI trees mostly through ParseUITree, from JSON text to the answers of the queries. The
 * parsing tests cover accepted schemas, dropped null children and the two reader limits. The point
 * tests then run HitTest and SourceAt on small parsed trees and compare node names, because the
 * chains hold pointers into the tree. Rect::Contains is tested here too, as the hit test relies on
 * its edge rules.
 */
#include "model/uitree.h"

#include <gtest/gtest.h>

#include <cmath>

#include "model/testing/golden.h"

namespace tandrel::model {
namespace {

// The round trip goes through base::FromJson, so ParseUITree's size and schema checks play no part
// here.
TEST(UITree, GoldenJsonRoundTripsByteForByte) {
  const modeltest::GoldenCase cases[] = {
      {"TreeNode", modeltest::ExpectRoundTrip<TreeNode>},
      {"UITree", modeltest::ExpectRoundTrip<UITree>},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    c.check(modeltest::TestdataPath("model/" + std::string(c.name) + ".jsonl"));
  }
}

TEST(ParseUITree, Schemas) {
  struct Case {
    std::string_view doc;
    std::string_view error;  // empty: parses
  };
  // Schema names match exactly, case included, and a missing one is reported as "". The "wide" row
  // has a valid schema and fails earlier, in decoding, so its message names the field.
  const Case cases[] = {
      {R"({"schema":"tandrel.tree/1","w":1,"h":1})", ""},
      {R"({"schema":"ostmere.tree/1","w":1,"h":1})", ""},
      {R"({"schema":"tandrel.tree/2"})",
       R"(tree: unsupported schema "tandrel.tree/2", want "tandrel.tree/1")"},
      {R"({"schema":"Tandrel.Tree/1"})",
       R"(tree: unsupported schema "Tandrel.Tree/1", want "tandrel.tree/1")"},
      {R"({"schema":"ostmere.trace/1"})",
       R"(tree: unsupported schema "ostmere.trace/1", want "tandrel.tree/1")"},
      {R"({"w":1})", R"(tree: unsupported schema "", want "tandrel.tree/1")"},
      {R"({"schema":"tandrel.tree/1","w":"wide"})",
       "tree: w: want a whole number, got a string"},
      {R"({"schema":)", "tree: unexpected end of JSON input"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.doc);
    auto tree = ParseUITree(c.doc);
    if (c.error.empty()) {
      EXPECT_TRUE(tree.has_value()) << tree.error().Message();
    } else {
      // Stops here on an unexpected success, because error() may only be called on a result that
      // holds no value.
      ASSERT_FALSE(tree.has_value());
      EXPECT_EQ(tree.error().Message(), c.error);
    }
  }
}

// Three entries under the root leave one child. The inner key is spelled "Children" to show that
// key case is folded, and its lone null leaves an empty list, so the count is the root plus "a".
TEST(ParseUITree, DropsNullChildren) {
  auto tree = ParseUITree(
      R"({"schema":"tandrel.tree/1","root":{"children":[null,{"name":"a","Children":[null]},null]}})");
  ASSERT_TRUE(tree.has_value()) << tree.error().Message();
  ASSERT_TRUE(tree->Root.has_value());
  ASSERT_EQ(tree->Root->Children.size(), 1u);
  EXPECT_EQ(tree->Root->Children[0].Name, "a");
  EXPECT_TRUE(tree->Root->Children[0].Children.empty());
  EXPECT_EQ(Count(&*tree->Root), 2);
}

// Builds a chain of single children with the root as level 1. For levels = 3 the loops wrap "{}"
// twice, giving three nodes, so the node count equals the depth.
std::string nested(int levels) {
  std::string doc = R"({"schema":"tandrel.tree/1","root":)";
  for (int i = 1; i < levels; ++i) doc += R"({"children":[)";
  doc += "{}";
  for (int i = 1; i < levels; ++i) doc += "]}";
  return doc + "}";
}

// The label alone fills kMaxTreeBytes, so the JSON around it pushes the document over the limit.
// It is otherwise well formed, which leaves size as the only reason to refuse it.
TEST(ParseUITree, Limits) {
  std::string too_large = R"({"schema":"tandrel.tree/1","root":{"label":")";
  too_large.append(kMaxTreeBytes, 'x');
  too_large += R"("}})";
  struct Case {
    std::string_view name;
    std::string doc;
    const base::Error* error;  // null: parses
  };
  // ReadNode refuses a non-null child of a node at depth 1000. The last node of nested(1000) has
  // no child and passes, while nested(1001) puts one there.
  const Case cases[] = {
      {"at the depth limit", nested(kMaxTreeDepth), nullptr},
      {"one level deeper", nested(kMaxTreeDepth + 1), &ErrTreeTooDeep},
      {"over the size limit", too_large, &ErrTreeTooLarge},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto tree = ParseUITree(c.doc);
    if (!c.error) {
      ASSERT_TRUE(tree.has_value()) << tree.error().Message();
      // Holds because the only row that parses is nested(kMaxTreeDepth); another parsing row would
      // need its own count.
      EXPECT_EQ(Count(tree->Root ? &*tree->Root : nullptr), kMaxTreeDepth);
      continue;
    }
    ASSERT_FALSE(tree.has_value());
    EXPECT_TRUE(base::Is(tree.error(), *c.error)) << tree.error().Message();
    EXPECT_EQ(tree.error().Message(), "tree: " + c.error->Message());
  }
  // The messages spell the limits out as literals, so changing a constant without its text fails
  // here.
  EXPECT_EQ(ErrTreeTooDeep.Message(),
            "nodes nested deeper than " + std::to_string(kMaxTreeDepth) + " levels");
  EXPECT_EQ(ErrTreeTooLarge.Message(),
            "document larger than " + std::to_string(kMaxTreeBytes) + " bytes");
}

TEST(Rect, ContainsHalfOpen) {
  const Rect r{10, 20, 30, 40};
  struct Case {
    std::string_view name;
    Rect rect;
    double x, y;
    bool want;
  };
  // r spans x from 10 up to 40 and y from 20 up to 60, with 40 and 60 outside. With height -5 the
  // point y = 18 lies between 15 and 20, yet fails because it is above the top edge.
  const Case cases[] = {
      {"left edge", r, 10, 30, true},
      {"top edge", r, 20, 20, true},
      {"right edge", r, 40, 30, false},
      {"bottom edge", r, 20, 60, false},
      {"inside", r, 39.99, 59.99, true},
      {"nan", r, std::nan(""), 30, false},
      {"zero width", {10, 20, 0, 40}, 10, 30, false},
      {"negative height", {10, 20, 30, -5}, 10, 18, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.rect.Contains(c.x, c.y), c.want);
  }
}

// A tree for the point queries: a bounded root, a group without bounds whose
// two children overlap, and a leaf with a file but no line.
UITree sampleTree() {
  // "over" spans 25 to 75 on both axes, so "outside", starting at 90, lies wholly beyond its
  // parent.
  auto tree = ParseUITree(R"({"schema":"tandrel.tree/1","w":100,"h":100,"root":
    {"name":"root","file":"app.ts","line":1,"bounds":{"x":0,"y":0,"w":100,"h":100},"children":[
      {"name":"group","children":[
        {"name":"under","file":"under.ts","line":5,"bounds":{"x":0,"y":0,"w":50,"h":50}},
        {"name":"over","bounds":{"x":25,"y":25,"w":50,"h":50},"children":[
          {"name":"leaf","file":"leaf.ts","line":0,"bounds":{"x":30,"y":30,"w":10,"h":10}},
          {"name":"outside","file":"out.ts","line":9,"bounds":{"x":90,"y":90,"w":50,"h":50}}]}]}]}})");
  EXPECT_TRUE(tree.has_value()) << tree.error().Message();
  return *tree;
}

std::vector<std::string> names(const std::vector<const TreeNode*>& chain) {
  std::vector<std::string> out;
  for (const TreeNode* n : chain) out.push_back(n->Name);
  return out;
}

TEST(UITree, HitTestAndSourceAt) {
  const UITree tree = sampleTree();
  struct Case {
    std::string_view name;
    double x, y;
    std::vector<std::string> chain;
    std::string_view source;  // empty: none
  };
  const Case cases[] = {
      {"later sibling wins", 30, 30, {"leaf", "over", "root"}, "root"},
      {"only the earlier sibling", 10, 10, {"under", "root"}, "under"},
      {"overlap without the leaf", 45, 45, {"over", "root"}, "root"},
      {"child outside its parent is clipped", 95, 95, {"root"}, "root"},
      {"outside every node", 150, 150, {}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(names(tree.HitTest(c.x, c.y)), c.chain);
    const TreeNode* src = tree.SourceAt(c.x, c.y);
    EXPECT_EQ(src ? src->Name : "", c.source);
  }
}

TEST(UITree, UnboundedRootIsNeverListed) {
  auto tree = ParseUITree(R"({"schema":"tandrel.tree/1","root":{"name":"root","children":[
      {"name":"child","bounds":{"x":0,"y":0,"w":10,"h":10}}]}})");
  ASSERT_TRUE(tree.has_value());
  EXPECT_EQ(names(tree->HitTest(5, 5)), std::vector<std::string>{"child"});
  // A node without bounds counts as hit only through a child, so a miss on the child leaves the
  // chain empty.
  EXPECT_TRUE(tree->HitTest(50, 50).empty());
  EXPECT_TRUE(UITree{}.HitTest(0, 0).empty());
}

TEST(TreeNode, Count) {
  TreeNode root;
  root.Children.resize(2);
  EXPECT_EQ(root.Count(), 3);
  EXPECT_EQ(Count(nullptr), 0);
}

}  // namespace
}  // namespace tandrel::model
