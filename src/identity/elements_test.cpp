/*
 * Checks how UI trees become element lists and how those lists survive storage. Trees are built by
 * hand and the extracted elements compared exactly, order included. The stored form is tested from
 * both sides: local zlib helpers unpack what EncodeElements wrote and pack text for DecodeElements
 * to read, so an error made alike in both functions would still show. The last test carries
 * extracted elements on into tokens.
 */
#include "identity/elements.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include "identity/tokens.h"

namespace tandrel::identity {
namespace {

using model::Rect;
using model::TreeNode;
using model::UITree;

TreeNode node(std::string role, std::string label, Rect r, std::vector<TreeNode> kids = {}) {
  TreeNode n;
  n.Role = std::move(role);
  n.Label = std::move(label);
  n.Bounds = r;
  n.Children = std::move(kids);
  return n;
}

// With the default size of 1000 by 1000, a centre in tree units equals its value in thousandths,
// so expected positions can be read straight from the boxes.
UITree tree(TreeNode root, int64_t w = 1000, int64_t h = 1000) {
  UITree t;
  t.Schema = "tandrel.tree/1";
  t.Width = w;
  t.Height = h;
  t.Root = std::move(root);
  return t;
}

TEST(Elements, Extraction) {
  struct Case {
    std::string_view name;
    UITree tree;
    std::vector<Element> want;
  };
  TreeNode named;
  // There is no role here, so the element takes its role from the last part of this name, in lower
  // case.
  named.Name = "android.widget.TextView";
  named.Label = "Hello";
  named.Bounds = Rect{0, 0, 100, 100};
  std::vector<TreeNode> rows;
  for (int i = 0; i < 10; ++i) {
    // Labels differ from row to row but do not enter the shape, so all ten cells count as alike.
    rows.push_back(node("cell", "Row " + std::to_string(i), {0, 100.0 * i, 1000, 100},
                        {node("text", "Title " + std::to_string(i), {10, 100.0 * i + 10, 500, 40})}));
  }
  TreeNode no_bounds_root;
  // The root has no box and the tree is given no size, so there is nothing to scale by and even
  // the boxed button is lost.
  no_bounds_root.Children = {node("button", "Go", {0, 0, 10, 10})};
  // The dot is centred at 999 + 1 = 1000, exactly on the edge, and stays, while a centre at 1105
  // is dropped. The ten rows leave one cell and its text, centred at 10 + 250 = 260 and 10 + 20 =
  // 30, both without labels. The stacked buttons collapse for the same reason, but the pair side
  // by side keeps its labels. In the last two cases, the second equal b is skipped, and a label of
  // 201 characters comes out empty while its element remains.
  const Case cases[] = {
      {"size from the root's bounds", tree(node("window", "", {0, 0, 200, 100}), 0, 0),
       {{"window", "", 500, 500}}},
      {"no size anywhere", tree(no_bounds_root, 0, 0), {}},
      {"centre on the far edges", tree(node("window", "", {0, 0, 1000, 1000}, {node("dot", "", {999, 999, 2, 2})})),
       {{"window", "", 500, 500}, {"dot", "", 1000, 1000}}},
      {"centre off the screen", tree(node("window", "", {0, 0, 1000, 1000}, {node("off", "", {0, 1100, 10, 10})})),
       {{"window", "", 500, 500}}},
      {"role from the name", tree(named), {{"textview", "hello", 50, 50}}},
      {"nothing to say", tree(node("", "", {0, 0, 10, 10})), {}},
      {"ten like rows", tree(node("list", "", {0, 0, 1000, 1000}, rows)),
       {{"list", "", 500, 500}, {"cell", "", 500, 50}, {"text", "", 260, 30}}},
      {"two like buttons side by side",
       tree(node("bar", "", {0, 0, 1000, 100},
                 {node("button", "Yes", {0, 0, 500, 100}), node("button", "No", {500, 0, 500, 100})})),
       {{"bar", "", 500, 50}, {"button", "yes", 250, 50}, {"button", "no", 750, 50}}},
      {"the same two stacked",
       tree(node("bar", "", {0, 0, 1000, 200},
                 {node("button", "Yes", {0, 0, 500, 100}), node("button", "No", {0, 100, 500, 100})})),
       {{"bar", "", 500, 100}, {"button", "", 250, 50}}},
      {"identical elements once",
       tree(node("w", "", {0, 0, 1000, 1000}, {node("b", "x", {0, 0, 10, 10}), node("c", "", {0, 0, 1, 1}, {node("b", "x", {0, 0, 10, 10})})})),
       {{"w", "", 500, 500}, {"b", "x", 5, 5}, {"c", "", 1, 1}}},
      {"label of 201 characters", tree(node("text", std::string(201, 'a'), {0, 0, 10, 10})),
       {{"text", "", 5, 5}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Elements(&c.tree), c.want);
  }
  EXPECT_TRUE(Elements(nullptr).empty());
  // A tree without a root is a separate case from a null tree, and both give an empty list.
  UITree rootless;
  EXPECT_TRUE(Elements(&rootless).empty());
}

std::string inflateRaw(const std::vector<uint8_t>& in) {
  z_stream z{};
  inflateInit2(&z, -15);
  // The output must fit this 1 MiB buffer, because a single Z_FINISH call has to reach the end of
  // the stream.
  std::string out(1 << 20, '\0');
  z.next_in = const_cast<Bytef*>(in.data());
  z.avail_in = static_cast<uInt>(in.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  EXPECT_EQ(inflate(&z, Z_FINISH), Z_STREAM_END);
  out.resize(z.total_out);
  inflateEnd(&z);
  return out;
}

// Takes arbitrary text, so tests can store things EncodeElements would not produce, such as broken
// JSON or an oversized list.
std::vector<uint8_t> deflateRaw(std::string_view in, int level = 9) {
  z_stream z{};
  deflateInit2(&z, level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
  std::vector<uint8_t> out(deflateBound(&z, in.size()));
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
  z.avail_in = static_cast<uInt>(in.size());
  z.next_out = out.data();
  z.avail_out = static_cast<uInt>(out.size());
  EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

TEST(EncodeElements, StoredForm) {
  const std::vector<Element> els = {{"button", "save", 500, 912}, {"statictext", "", 120, 40}};
  auto bytes = EncodeElements(els);
  ASSERT_TRUE(bytes.has_value()) << bytes.error().Message();
  // Compares the exact text: field order is fixed, and the second element has no "l" because its
  // label is empty.
  EXPECT_EQ(inflateRaw(*bytes), R"([{"r":"button","l":"save","x":500,"y":912},{"r":"statictext","x":120,"y":40}])");
  auto back = DecodeElements(*bytes);
  ASSERT_TRUE(back.has_value()) << back.error().Message();
  EXPECT_EQ(*back, els);
  // An empty list is stored as no bytes at all, not as a compressed "[]".
  EXPECT_TRUE(EncodeElements({}).value().empty());
  // A stream another writer made at another level reads the same.
  auto other = DecodeElements(deflateRaw(R"([{"r":"a","x":1,"y":2}])"));
  ASSERT_TRUE(other.has_value());
  EXPECT_EQ(*other, (std::vector<Element>{{"a", "", 1, 2}}));
}

TEST(DecodeElements, BadInput) {
  const std::vector<uint8_t> good = EncodeElements(std::vector<Element>{{"b", "", 1, 1}}).value();
  // One bracket at each end and spaces between make valid JSON for an empty list, exactly 64 MiB
  // or 67108864 bytes long. One more space keeps it valid but puts it over the limit, so size
  // alone separates the two cases.
  const std::string at_limit = "[" + std::string(kMaxElementsBytes - 2, ' ') + "]";
  struct Case {
    std::string_view name;
    std::vector<uint8_t> bytes;
    std::string_view want;  // a prefix; empty: no error and no elements
  };
  // Each failure must be told apart by its message: a stream cut to four bytes is an unexpected
  // EOF, while one that unpacks well but holds bad text fails in the JSON reader.
  const Case cases[] = {
      {"no bytes", {}, ""},
      {"not DEFLATE", {0xff, 0xff, 0xff, 0xff}, "identity: elements: "},
      {"cut short", std::vector<uint8_t>(good.begin(), good.begin() + 4), "identity: elements: unexpected EOF"},
      {"not JSON", deflateRaw("{oops"), "identity: elements: invalid character"},
      {"exactly at the limit", deflateRaw(at_limit, 1), ""},
      {"one byte over", deflateRaw(at_limit + " ", 1), "identity: elements exceed 67108864 bytes"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto got = DecodeElements(c.bytes);
    if (c.want.empty()) {
      ASSERT_TRUE(got.has_value()) << got.error().Message();
      // Both successful cases hold no elements, whether from no bytes or from a blank list.
      EXPECT_TRUE(got->empty());
    } else {
      ASSERT_FALSE(got.has_value());
      EXPECT_TRUE(got.error().Message().starts_with(c.want)) << got.error().Message();
    }
  }
}

// A label of 51 characters is kept in the element, unlike one of 201, yet adds nothing to the
// tokens used to compare screens.
TEST(Elements, LongLabelsStayButDoNotCount) {
  const std::string label(51, 'z');
  const UITree t = tree(node("text", label, {0, 0, 10, 10}));
  const std::vector<Element> els = Elements(&t);
  ASSERT_EQ(els.size(), 1u);
  EXPECT_EQ(els[0].Label, label);
  // Reuses the extracted position, so the label is the only difference between the two lists.
  const std::vector<Element> bare = {{"text", "", els[0].X, els[0].Y}};
  EXPECT_EQ(DefaultTuning().Tokens(els), DefaultTuning().Tokens(bare));
}

}  // namespace
}  // namespace tandrel::identity
