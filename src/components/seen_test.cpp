/*
 * Exercises the element builder, the frame reader, the JSON codec and the small text helpers on
 * hand-built trees, pictures and documents. The helper functions build nested nodes, and tree()
 * wraps them in a screen of 400 by 800 unless told otherwise. summary() flattens the derived
 * fields into one string, so a grouping case compares a single text. The codec tests compare exact
 * bytes when writing, and when reading they check what Decode repairs and what it refuses. Error
 * messages are compared too, so rewording one in the code needs a change here.
 */
#include "components/seen.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "components/index.h"

namespace tandrel::components {
namespace {

using model::Rect;
using model::TreeNode;
using model::UITree;

// Leaves File, Line, Role and Label at their defaults, so Elements passes over such a node and its
// children link to whatever encloses it.
TreeNode node(std::string name, Rect r, std::vector<TreeNode> children = {}) {
  TreeNode n;
  n.Name = std::move(name);
  n.Bounds = r;
  n.Children = std::move(children);
  return n;
}

// A node that names code: file "<name>.kt", line 1.
TreeNode code(std::string name, Rect r, std::vector<TreeNode> children = {}) {
  TreeNode n = node(name, r, std::move(children));
  n.File = name + ".kt";
  n.Line = 1;
  return n;
}

// Names no code, so it can lend its role to a same-box code node, or form a group that yields no
// element.
TreeNode role(std::string role, Rect r, std::vector<TreeNode> children = {}) {
  TreeNode n = node("", r, std::move(children));
  n.Role = std::move(role);
  return n;
}

UITree tree(TreeNode root, int64_t w = 400, int64_t h = 800) {
  UITree t;
  t.Schema = "tandrel.tree/1";
  t.Width = w;
  t.Height = h;
  t.Root = std::move(root);
  return t;
}

// Equal to the default size of tree(), which makes a layer with this box a full one for the adrift
// check.
constexpr Rect kScreen{0, 0, 400, 800};

// name(wrappers)/role/up/parts/height/whole for each element.
std::string summary(const std::vector<Element>& es) {
  // "List()//-1/2/2/whole " reads: no wrappers, no role, no enclosing element, 2 parts, height 2,
  // fully shown. The space after each entry belongs to the expected text.
  std::string out;
  for (const Element& e : es) {
    out += e.Name + "(";
    for (size_t i = 0; i < e.Wrappers.size(); ++i) out += (i ? "," : "") + e.Wrappers[i];
    out += ")/" + e.Role + "/" + std::to_string(e.Up) + "/" + std::to_string(e.Parts) + "/" +
           std::to_string(e.Height) + (e.Whole ? "/whole" : "/part") + " ";
  }
  return out;
}

TEST(Elements, GroupsAndNesting) {
  struct Case {
    const char* name;
    UITree tree;
    std::string want;
  };
  // The limit of 1 is tested from both sides: left edges 10 and 10.5 merge Card and Row, 10 and
  // 11.5 do not. The root has no code, role or label, so outermost elements report -1. When Sheet
  // follows the full Screen, all three elements turn to part; when it is painted first, Screen
  // stays whole.
  const Case cases[] = {
      {"a role alone makes no element",
       tree(node("", kScreen, {role("button", Rect{10, 10, 50, 20})})), ""},
      {"a role inside a same-box code node becomes its role",
       tree(node("", kScreen, {code("Button", Rect{10, 10, 50, 20}, {role("button", Rect{10, 10, 50, 20})})})),
       "Button()/button/-1/0/0/whole "},
      {"three nodes with one box: one element named after the second call",
       tree(node("", kScreen,
                 {code("Card", Rect{10, 10, 100, 50},
                       {code("Row", Rect{10.5, 10, 99.5, 50}, {role("row", Rect{10.5, 10, 99, 49.5})})})})),
       "Row(Card)/row/-1/0/0/whole "},
      {"an edge 1.5 away makes an element of its own",
       tree(node("", kScreen, {code("Card", Rect{10, 10, 100, 50}, {code("Row", Rect{11.5, 10, 98.5, 50})})})),
       "Card()//-1/1/1/whole Row()//0/0/0/whole "},
      {"up skips a group without a call",
       tree(node("", kScreen,
                 {code("List", Rect{0, 0, 400, 400},
                       {role("group", Rect{0, 0, 200, 200},
                             {code("Item", Rect{0, 0, 100, 50}, {code("Text", Rect{0, 0, 50, 20})})})})})),
       "List()//-1/2/2/whole Item()//0/1/1/whole Text()//1/0/0/whole "},
      {"a small layer at the origin after a full one sets the frame adrift",
       tree(node("", kScreen,
                 {code("Screen", kScreen, {code("Button", Rect{10, 10, 50, 20})}),
                  code("Sheet", Rect{0, 0, 200, 300})})),
       "Screen()//-1/1/1/part Button()//0/0/0/part Sheet()//-1/0/0/part "},
      {"the small layer before the full one does not",
       tree(node("", kScreen, {code("Sheet", Rect{0, 0, 200, 300}), code("Screen", kScreen)})),
       "Sheet()//-1/0/0/part Screen()//-1/0/0/whole "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(summary(Elements(&c.tree)), c.want);
  }
  EXPECT_TRUE(Elements(nullptr).empty());
}

TEST(Elements, DeclaredTestChoosesTheName) {
  UITree t = tree(node("", kScreen,
                       {code("Profile", Rect{0, 0, 100, 50},
                             {code("Column", Rect{0, 0, 100, 50}, {code("Layout", Rect{0, 0, 100, 50})})})}));
  // The scan starts at Layout and passes Column before it accepts Profile at index 0; the other
  // two stay as wrappers in their order.
  auto own = [](std::string_view n) { return n == "Profile"; };
  std::vector<Element> es = Elements(&t, own);
  ASSERT_EQ(es.size(), 1u);
  EXPECT_EQ(es[0].Name, "Profile");
  EXPECT_EQ(es[0].File, "Profile.kt");
  EXPECT_EQ(es[0].Wrappers, (std::vector<std::string>{"Column", "Layout"}));
  EXPECT_DOUBLE_EQ(es[0].Across, 0.25);
  // Renames the same element: no name passes, so the innermost call, Layout, takes over from
  // Profile.
  es[0].NameBy([](std::string_view) { return false; });
  EXPECT_EQ(es[0].Name, "Layout");
}

TEST(Read, LooksOnlyForWholeElementsAndFactors) {
  uiscene::Image pic = uiscene::Image::New(800, 1600, uiscene::PixelFormat::kNRGBA);
  for (size_t i = 0; i < pic.Pix.size(); i += 4) pic.Pix[i] = pic.Pix[i + 1] = pic.Pix[i + 2] = pic.Pix[i + 3] = 255;
  // The picture is twice the tree's size, so the box 10, 10, 50, 20 covers x 20 to 119 and y 20 to
  // 59, exactly the area painted here. Zeroing byte 2, the blue one, turns white into yellow.
  for (int64_t y = 20; y < 60; ++y) {
    for (int64_t x = 20; x < 120; ++x) pic.At(x, y)[2] = 0;  // yellow
  }
  Reader reader;
  UITree t = tree(node("", kScreen, {code("Button", Rect{10, 10, 50, 20})}));
  Seen s = Read(&t, &pic, &reader, 0);
  EXPECT_EQ(s.Scale, 1);
  ASSERT_EQ(s.Elements.size(), 1u);
  ASSERT_TRUE(s.Elements[0].Look);
  EXPECT_EQ(s.Elements[0].Look->W, 50);  // 100 pixels at a reading scale of 2
  EXPECT_TRUE(s.Elements[0].Look->Filled);

  // Without a tree size there is no ratio, so the box is taken as picture pixels: 50 pixels at
  // reading scale 1 give W 50 again. Across stays 0, as there is no width to divide by.
  UITree flat = tree(node("", kScreen, {code("Button", Rect{10, 10, 50, 20})}), 0, 0);
  Seen noWidth = Read(&flat, &pic, &reader, 1);
  ASSERT_EQ(noWidth.Elements.size(), 1u);
  EXPECT_EQ(noWidth.Elements[0].Across, 0);
  ASSERT_TRUE(noWidth.Elements[0].Look);
  EXPECT_EQ(noWidth.Elements[0].Look->W, 50);  // both factors 1

  Seen none = Read(&t, nullptr, nullptr, 2);
  EXPECT_FALSE(none.Elements[0].Look);
  EXPECT_EQ(Read(nullptr, nullptr, nullptr, 1), (Seen{}));
}

TEST(Encode, WritesTheStoredText) {
  Seen s;
  s.W = 400;
  s.H = 800;
  s.Scale = 2.5;
  Element e;
  // The angle brackets and the ampersand must come out as unicode escapes in the stored text.
  e.Calls = {{"Card", "a<b>&.kt", 3}, {"Row", "Row.kt", 9}};
  e.Role = "button";
  e.Label = std::string(81, 'x');
  // 0.25 * 10 is 2.5, which rounds away from zero to 3 and gives 0.3; likewise -0.25 gives -0.3
  // and 1.25 gives 1.3, while 10.04 becomes 10.
  e.Bounds = Rect{0.25, -0.25, 10.04, 1.25};
  e.Whole = true;
  // Outlined is false here, so the edge colour 1, 2, 3 must not reach the text.
  e.Look = Look{5, 1, {0x33, 0x66, 0xcc, 255}, true, {0, 0, 0, 255}, false, {1, 2, 3, 255}, 4, false, 2};
  s.Elements.push_back(e);
  Element inner;
  inner.Calls = {{"Text", "Text.kt", 1}};
  // Points at the first element; this 0 must be written, although a zero radius or line count is
  // left out.
  inner.Up = 0;
  inner.Bounds = Rect{1, 2, 3, 4};
  inner.Look = Look{0, 0, {255, 255, 255, 255}, false, {255, 255, 255, 255}, true, {0xcc, 0xcc, 0xcc, 255}, 0, true, 0};
  s.Elements.push_back(inner);
  auto text = Encode(s);
  ASSERT_TRUE(text) << text.error().Message();
  EXPECT_EQ(*text,
            R"({"w":400,"h":800,"s":2.5,"e":[{"c":[{"n":"Card","f":"a\u003cb\u003e\u0026.kt","l":3},)"
            R"({"n":"Row","f":"Row.kt","l":9}],"r":"button","t":")" +
                std::string(80, 'x') +
                R"(","b":[0.3,-0.3,10,1.3],"u":-1,"w":true,"k":{"w":5,"h":1,"f":"3366cc","fd":true,"i":"000000","r":4,"n":2}},)"
                R"({"c":[{"n":"Text","f":"Text.kt","l":1}],"b":[1,2,3,4],"u":0,"k":{"w":0,"h":0,"f":"ffffff","i":"ffffff","o":true,"e":"cccccc","p":true}}]})");

  // Encode, Decode, Encode gives the same bytes.
  auto back = Decode(*text);
  ASSERT_TRUE(back) << back.error().Message();
  EXPECT_EQ(back->Elements[0].Name, "Row");
  EXPECT_EQ(back->Elements[0].Wrappers, (std::vector<std::string>{"Card"}));
  EXPECT_EQ(back->Elements[0].Parts, 1);
  EXPECT_EQ(back->Elements[0].Height, 1);
  EXPECT_DOUBLE_EQ(back->Elements[0].Across, 10.0 / 400);
  EXPECT_EQ(back->Elements[0].Look->Edge, Rgba{}) << "an edge is kept only when outlined";
  // The bytes match because the first Encode already rounded the box and cut the label, so a
  // second pass changes nothing.
  auto again = Encode(*back);
  ASSERT_TRUE(again);
  EXPECT_EQ(*again, *text);

  Seen bad;
  bad.Scale = NAN;
  auto refused = Encode(bad);
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().Message().starts_with("components: encode: ")) << refused.error().Message();

  // Ties kEmptyDocument to the encoder: a new key that is written even when empty, or a changed
  // default, would show here.
  Seen empty;
  EXPECT_EQ(*Encode(empty), kEmptyDocument);
}

TEST(Decode, Cases) {
  struct Case {
    const char* name;
    std::string text;
    // Compared as a prefix, so the JSON parser's own wording after "components: decode: " is left
    // open in the last case.
    std::string err;  // empty: decodes
    double scale = 1;
  };
  const std::string call = R"("c":[{"n":"A","f":"A.kt","l":1}])";
  const Case cases[] = {
      {"the empty document", std::string(kEmptyDocument), ""},
      {"scale 0 becomes 1", R"({"w":0,"h":0,"s":0,"e":[]})", ""},
      {"a missing scale becomes 1", R"({"w":0,"h":0,"e":[]})", ""},
      {"a scale is kept", R"({"w":0,"h":0,"s":3,"e":[]})", "", 3},
      {"an element in itself", R"({"w":1,"h":1,"e":[{)" + call + R"(,"b":[0,0,1,1],"u":0}]})",
       "components: decode: element 0 names no call or sits in none drawn before it"},
      {"an element in a later one", R"({"w":1,"h":1,"e":[{)" + call + R"(,"b":[0,0,1,1],"u":-1},{)" + call + R"(,"u":2}]})",
       "components: decode: element 1 names no call or sits in none drawn before it"},
      {"no call", R"({"w":1,"h":1,"e":[{"c":[],"b":[0,0,1,1],"u":-1}]})",
       "components: decode: element 0 names no call or sits in none drawn before it"},
      {"a colour of five digits",
       R"({"w":1,"h":1,"e":[{)" + call + R"(,"u":-1,"k":{"w":1,"h":1,"f":"abcde","i":"000000"}}]})",
       "components: decode: element 0: a look's colour \"abcde\" is no colour"},
      {"a wrong type", R"({"w":"wide","h":1,"e":[]})", "components: decode: w: want a whole number, got a string"},
      {"no JSON", "nope", "components: decode: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto s = Decode(c.text);
    if (c.err.empty()) {
      ASSERT_TRUE(s) << s.error().Message();
      EXPECT_EQ(s->Scale, c.scale);
      EXPECT_TRUE(s->Elements.empty());
    } else {
      ASSERT_FALSE(s);
      EXPECT_TRUE(s.error().Message().starts_with(c.err)) << s.error().Message();
    }
  }
  // One document for the repairs that keep an element: 90 label characters are cut to 80, -3 lines
  // become 0, and upper-case hex digits are accepted. It has no "b", so the box stays all zero.
  auto lines = Decode(R"({"w":1,"h":1,"e":[{)" + call + R"(,"u":-1,"t":")" + std::string(90, 'y') +
                      R"(","k":{"w":1,"h":1,"f":"ABCDEF","i":"000000","n":-3}}]})");
  ASSERT_TRUE(lines) << lines.error().Message();
  EXPECT_EQ(lines->Elements[0].Look->Lines, 0);
  EXPECT_EQ(lines->Elements[0].Look->Fill, (Rgba{0xab, 0xcd, 0xef, 255}));
  EXPECT_EQ(lines->Elements[0].Label, std::string(80, 'y'));
}

// Look numbers past any drawn size, as a joined room's host may send, are read
// as the largest kept, so the traits' sums and multiples of them stay in range.
TEST(Decode, LookNumbersOutOfRangeAreClamped) {
  const std::string call = R"("c":[{"n":"A","f":"A.kt","l":1}])";
  struct Case {
    const char* name;
    std::string number;
    int64_t want;
  };
  const Case cases[] = {
      {"the largest", "9223372036854775807", kMaxLookPoints},
      {"near the largest", "9223372036854775000", kMaxLookPoints},
      {"the smallest", "-9223372036854775808", 0},
      {"negative", "-5", 0},
      {"in range", "40", 40},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string& n = c.number;
    // The same number goes to w, h, r and n, the four sizes that Decode clamps.
    auto s = Decode(R"({"w":100,"h":100,"e":[{)" + call + R"(,"u":-1,"b":[0,0,10,10],"k":{"w":)" + n +
                    R"(,"h":)" + n + R"(,"f":"ABCDEF","fd":true,"i":"000000","o":true,"e":"123456","r":)" + n +
                    R"(,"n":)" + n + "}}]}");
    ASSERT_TRUE(s) << s.error().Message();
    ASSERT_EQ(s->Elements.size(), 1u);
    Element& e = s->Elements[0];
    ASSERT_TRUE(e.Look);
    EXPECT_EQ(e.Look->W, c.want);
    EXPECT_EQ(e.Look->H, c.want);
    EXPECT_EQ(e.Look->Radius, c.want);
    EXPECT_EQ(e.Look->Lines, c.want);
    // TraitOf and Same work on the clamped numbers here, for elements with and without parts; the
    // trait's radius may not pass the clamp limit either.
    for (const char* kind : {"text", "button", "picture", "field"}) {
      for (int64_t parts : {0, 1, 4}) {
        e.Parts = parts;
        const Trait t = TraitOf(kind, e);
        EXPECT_TRUE(Same(t, t)) << kind;
        EXPECT_LE(t.radius, kMaxLookPoints) << kind;
      }
    }
  }
}

TEST(Unhex, Cases) {
  EXPECT_EQ(*Unhex("ABCDEF"), (Rgba{0xab, 0xcd, 0xef, 255}));
  EXPECT_EQ(*Unhex("00ff10"), (Rgba{0, 255, 16, 255}));
  // Covers wrong lengths (7, 5 and 0) and wrong characters at length 6; "+bcdef" matters because
  // common number parsers take a leading sign.
  for (const char* bad : {"#abcdef", "abcde", "abcdefa", "+bcdef", "abcdeg", ""}) {
    auto c = Unhex(bad);
    ASSERT_FALSE(c) << bad;
    EXPECT_EQ(c.error().Message(), std::string("a look's colour \"") + bad + "\" is no colour");
  }
}

TEST(DrawnName, Cases) {
  // The pairs sit on the limits: 5 characters after the dash are cut and 4 are not, and a leading
  // dash is kept because cutting there would leave an empty name.
  const std::pair<const char*, const char*> cases[] = {
      {"ProfileCard$lambda-1", "ProfileCard"}, {"Row-abc12", "Row"}, {"Row-ab12", "Row-ab12"},
      {"Button", "Button"},                    {"Card.kt", "Card"},  {"-abcdef", "-abcdef"},
  };
  for (auto [in, want] : cases) EXPECT_EQ(DrawnName(in), want) << in;
}

}  // namespace
}  // namespace tandrel::components
