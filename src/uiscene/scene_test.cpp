/*
 * Tests of Parse and of the Scene queries Pictures, Index and Inside. Scenes start from base(),
 * which Parse accepts, are edited as JSON and dumped to text, so decoding and checking run
 * together as they do for a real document. Refusals are compared with the full message, which
 * shows which rule answered and not merely that one did. Since Parse stops at the first fault, a
 * case must break just the rule it is about, or break two on purpose to pin their order.
 */
#include "uiscene/scene.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <functional>
#include <string>

namespace tandrel::uiscene {
namespace {

using Json = nlohmann::ordered_json;

// A name that passes as a SHA-256 as long as c is a lower-case hex digit; messages show its first
// twelve characters, "aaaaaaaaaaaa" for 'a'.
std::string sha(char c) { return std::string(64, c); }

Json tile(char c, double x, double y, double w, double h) {
  return Json{{"sha256", sha(c)}, {"x", x}, {"y", y}, {"w", w}, {"h", h}};
}

// A root layer at the origin with no content, so checkLayer gives it the box's size and it has no
// scroll range.
Json layer(std::string id, double w, double h) {
  return Json{{"id", std::move(id)}, {"box", {{"x", 0}, {"y", 0}, {"w", w}, {"h", h}}}};
}

// One page layer, 390 by 844 showing a content 3,000 high.
Json base() {
  // The vertical scroll range is 3000 - 844 = 2156 and the horizontal one is 0; the scroll cases
  // below count on both.
  Json page = layer("page", 390, 844);
  page["content"] = {{"w", 390}, {"h", 3000}};
  return Json{{"schema", "tandrel.ui-scene/1"},
              {"viewport", {{"w", 390}, {"h", 844}}},
              {"layers", Json::array({page})}};
}

// Limits are tried from both sides where possible, such as a viewport of 16384 against 16385, so
// that a comparison changed from > to >= shows up.
TEST(Parse, ChecksEveryRule) {
  struct Case {
    std::string_view name;
    std::function<void(Json&)> edit;
    std::string want;  // empty: the scene is accepted
  };
  // Longer than the 40 bytes a message quotes, so the element case sees the name cut. That case
  // captures it by reference, so it must live as long as the table.
  const std::string long_layer(50, 'm');
  const Case cases[] = {
      {"base scene", [](Json&) {}, ""},
      {"earlier prefix", [](Json& j) { j["schema"] = "ostmere.ui-scene/1"; }, ""},
      {"other version", [](Json& j) { j["schema"] = "tandrel.ui-scene/2"; },
       R"(scene: unsupported schema "tandrel.ui-scene/2", want "tandrel.ui-scene/1")"},
      {"no schema", [](Json& j) { j.erase("schema"); },
       R"(scene: unsupported schema "", want "tandrel.ui-scene/1")"},
      {"largest viewport", [](Json& j) { j["viewport"] = {{"w", 16384}, {"h", 16384}}; }, ""},
      {"viewport too wide", [](Json& j) { j["viewport"]["w"] = 16385; },
       "scene: viewport 16385 by 844 is no screen's size"},
      {"empty viewport", [](Json& j) { j["viewport"]["h"] = 0; },
       "scene: viewport 390 by 0 is no screen's size"},
      {"negative scale", [](Json& j) { j["viewport"]["scale"] = -1.5; },
       "scene: viewport scale -1.5 is no scale"},
      {"zero scale", [](Json& j) { j["viewport"]["scale"] = 0; }, ""},
      {"no layers", [](Json& j) { j["layers"] = Json::array(); }, "scene: no layers"},
      {"layer without id", [](Json& j) { j["layers"].push_back(layer("", 10, 10)); },
       "scene: layer 1 has no id"},
      {"two layers of one name", [](Json& j) { j["layers"].push_back(layer("page", 10, 10)); },
       R"(scene: two layers are named "page")"},
      {"parent declared later",
       [](Json& j) {
         // "b" does exist, but after "a". When "a" is checked the known ids hold only "page", so
         // it is the order that is refused.
         Json a = layer("a", 10, 10);
         a["parent"] = "b";
         j["layers"].push_back(a);
         j["layers"].push_back(layer("b", 10, 10));
       },
       R"(scene: layer "a" is in "b", which no earlier layer is)"},
      {"own parent",
       [](Json& j) { j["layers"][0]["parent"] = "page"; },
       R"(scene: layer "page" is in "page", which no earlier layer is)"},
      {"box of no width", [](Json& j) { j["layers"][0]["box"]["w"] = 0; },
       R"(scene: layer "page": its box is no box)"},
      {"box too large", [](Json& j) { j["layers"][0]["box"]["h"] = 4000001; },
       R"(scene: layer "page": its box is no box)"},
      {"content 500 by 0", [](Json& j) { j["layers"][0]["content"] = {{"w", 500}, {"h", 0}}; },
       R"(scene: layer "page": its content, 500 by 0, is no size)"},
      {"content too large", [](Json& j) { j["layers"][0]["content"]["h"] = 4e6 + 1; },
       R"(scene: layer "page": its content, 390 by 4.000001e+06, is no size)"},
      {"scroll -1", [](Json& j) { j["layers"][0]["scroll"] = {{"x", -1}, {"y", -1}}; }, ""},
      {"scroll -1.5", [](Json& j) { j["layers"][0]["scroll"] = {{"x", 0}, {"y", -1.5}}; },
       R"(scene: layer "page": its scroll, 0, -1.5, is outside its content)"},
      {"scroll at range plus 1", [](Json& j) { j["layers"][0]["scroll"] = {{"x", 1}, {"y", 2157}}; },
       ""},
      {"scroll past range plus 1",
       [](Json& j) { j["layers"][0]["scroll"] = {{"x", 0}, {"y", 2157.5}}; },
       R"(scene: layer "page": its scroll, 0, 2157.5, is outside its content)"},
      {"horizontal scroll without range",
       [](Json& j) { j["layers"][0]["scroll"] = {{"x", 1.5}, {"y", 0}}; },
       R"(scene: layer "page": its scroll, 1.5, 0, is outside its content)"},
      {"captured from 1 below the scroll",
       [](Json& j) {
         // The top test is 101 - 1 > 100, which is false, so the slack just covers it. The visible
         // part ends at 100 + 844 = 944, well inside the captured end of 1101.
         j["layers"][0]["scroll"] = {{"x", 0}, {"y", 100}};
         j["layers"][0]["captured"] = {{"x", 0}, {"y", 101}, {"w", 390}, {"h", 1000}};
       },
       ""},
      {"captured from 2 below the scroll",
       [](Json& j) {
         // One unit further, 102 - 1 > 100 holds and the first row on the screen counts as
         // missing.
         j["layers"][0]["scroll"] = {{"x", 0}, {"y", 100}};
         j["layers"][0]["captured"] = {{"x", 0}, {"y", 102}, {"w", 390}, {"h", 1000}};
       },
       R"(scene: layer "page": its captured part leaves out what the screenshot shows)"},
      {"captured ends above the screenshot's bottom",
       [](Json& j) { j["layers"][0]["captured"] = {{"x", 0}, {"y", 0}, {"w", 390}, {"h", 842}}; },
       R"(scene: layer "page": its captured part leaves out what the screenshot shows)"},
      {"captured of no height",
       [](Json& j) { j["layers"][0]["captured"] = {{"x", 0}, {"y", 0}, {"w", 390}, {"h", 0}}; },
       R"(scene: layer "page": its captured part is no box)"},
      {"captured beyond the content",
       [](Json& j) { j["layers"][0]["captured"] = {{"x", 0}, {"y", 0}, {"w", 390}, {"h", 3002}}; },
       R"(scene: layer "page": its captured part is outside its content)"},
      {"sticky without parent", [](Json& j) { j["layers"][0]["sticky"] = {{"top", 0}}; },
       R"(scene: layer "page": it is sticky and in no layer to stick in)"},
      {"sticky with no edges and an empty within",
       [](Json& j) {
         // No edge is set and the area has zero sides; only negative or non-finite numbers make it
         // no box, so this passes.
         Json bar = layer("bar", 390, 50);
         bar["parent"] = "page";
         bar["sticky"] = {{"within", {{"x", 0}, {"y", 0}, {"w", 0}, {"h", 0}}}};
         j["layers"].push_back(bar);
       },
       ""},
      {"sticky within no box",
       [](Json& j) {
         Json bar = layer("bar", 390, 50);
         // The parent is needed to get this far: without it the missing-parent rule would answer
         // first.
         bar["parent"] = "page";
         bar["sticky"] = {{"top", 0}, {"within", {{"x", 0}, {"y", 0}, {"w", -1}, {"h", 0}}}};
         j["layers"].push_back(bar);
       },
       R"(scene: layer "bar": what it sticks within is no box)"},
      {"16 limits", [](Json& j) { j["layers"][0]["limits"] = Json(std::vector<std::string>(16, "x")); },
       ""},
      {"17 limits", [](Json& j) { j["layers"][0]["limits"] = Json(std::vector<std::string>(17, "x")); },
       R"(scene: layer "page": 17 limits, over the 16 a layer may say)"},
      {"upper-case picture name",
       [](Json& j) {
         j["layers"][0]["tiles"] = Json::array({tile('a', 0, 0, 10, 10)});
         // The right length and hex digits, so only the letter case can be at fault. The message
         // quotes 40 of the 64 characters and then the ellipsis.
         j["layers"][0]["tiles"][0]["sha256"] = std::string(64, 'A');
       },
       "scene: layer \"page\": a picture is named \"" + std::string(40, 'A') +
           "\u2026\", which is no SHA-256"},
      {"short picture name",
       [](Json& j) {
         j["layers"][0]["tiles"] = Json::array({tile('a', 0, 0, 10, 10)});
         // Refused for its length, and short enough to be quoted whole.
         j["layers"][0]["tiles"][0]["sha256"] = "abc";
       },
       R"(scene: layer "page": a picture is named "abc", which is no SHA-256)"},
      {"picture off whole pixels",
       [](Json& j) { j["layers"][0]["tiles"] = Json::array({tile('a', 10.5, 0, 10, 10)}); },
       R"(scene: layer "page": picture aaaaaaaaaaaa is not on whole pixels)"},
      {"picture 8193 wide",
       [](Json& j) {
         // The content is widened so that 8193 would fit, leaving the side limit as the only rule
         // broken.
         j["layers"][0]["content"]["w"] = 9000;
         j["layers"][0]["tiles"] = Json::array({tile('a', 0, 0, 8193, 10)});
       },
       R"(scene: layer "page": picture aaaaaaaaaaaa: 8193 by 10 is no picture's size)"},
      {"picture 8192 wide",
       [](Json& j) {
         // Needed here: in the base content, 390 wide, a picture of 8192 would be refused as
         // outside it.
         j["layers"][0]["content"]["w"] = 9000;
         j["layers"][0]["tiles"] = Json::array({tile('a', 0, 0, 8192, 10)});
       },
       ""},
      {"picture that does not fit",
       [](Json& j) { j["layers"][0]["tiles"] = Json::array({tile('a', 0, 2950, 390, 52)}); },
       R"(scene: layer "page": picture aaaaaaaaaaaa is outside the content)"},
      {"picture one pixel over the edge",
       [](Json& j) { j["layers"][0]["tiles"] = Json::array({tile('a', -1, 2950, 391, 51)}); }, ""},
      {"one picture at two sizes",
       [](Json& j) {
         // Two placements of one size are fine, even in the same layer; they set 100 by 50 as the
         // size to match.
         j["layers"][0]["tiles"] =
             Json::array({tile('b', 0, 0, 100, 50), tile('b', 0, 50, 100, 50)});
         // Takes its content from the box, 390 by 844, so the picture fits and only its differing
         // height is wrong. The conflict is found across layers.
         Json other = layer("other", 390, 844);
         other["tiles"] = Json::array({tile('b', 0, 0, 100, 60)});
         j["layers"].push_back(other);
       },
       R"(scene: layer "other": picture bbbbbbbbbbbb is 100 by 60 here and 100 by 50 elsewhere)"},
      {"action in no layer", [](Json& j) { j["action"] = {{"layer", ""}}; },
       R"(scene: the action is in layer "", which the scene has none of)"},
      {"action box of zero width",
       [](Json& j) { j["action"] = {{"layer", "page"}, {"box", {{"x", 5}, {"y", 5}, {"w", 0}, {"h", 9}}}}; },
       ""},
      {"action box negative",
       [](Json& j) { j["action"] = {{"layer", "page"}, {"box", {{"x", 5}, {"y", 5}, {"w", -1}, {"h", 9}}}}; },
       "scene: the action's box is no box"},
      {"element in no layer",
       [&](Json& j) { j["nodes"] = {{"children", Json::array({{{"layer", long_layer}}})}}; },
       "scene: an element is in layer \"" + std::string(40, 'm') +
           "\u2026\", which the scene has none of"},
      {"element bounds no box",
       [](Json& j) { j["nodes"] = {{"bounds", {{"x", 0}, {"y", 0}, {"w", 1}, {"h", -2}}}}; },
       "scene: an element's bounds are no box"},
      {"not JSON", [](Json& j) { j = "not an object"; },
       "scene: want an object, got a string"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh scene for each case, so no edit leaks into the next.
    Json j = base();
    c.edit(j);
    // The last case has replaced the whole object with a string. That dumps as valid JSON, so the
    // refusal is about the kind of value and not about syntax.
    auto got = Parse(j.dump());
    if (c.want.empty()) {
      EXPECT_TRUE(got.has_value()) << got.error().Message();
    } else {
      // ASSERT leaves the test when Parse wrongly accepts, because there would be no error to read
      // on the next line.
      ASSERT_FALSE(got.has_value());
      EXPECT_EQ(got.error().Message(), c.want);
    }
  }
}

TEST(Parse, SizeLimitIsCheckedBeforeReading) {
  std::string doc = base().dump();
  // Spaces after the closing brace are legal JSON, so the document grows to exactly the limit and
  // stays valid.
  std::string exact = doc + std::string(kMaxSceneBytes - doc.size(), ' ');
  ASSERT_EQ(exact.size(), 33554432u);
  EXPECT_TRUE(Parse(exact).has_value());
  // One byte more, 33554433, still divides to 32 whole megabytes, so both numbers in the message
  // are the same.
  auto over = Parse(exact + " ");
  ASSERT_FALSE(over.has_value());
  EXPECT_EQ(over.error().Message(), "scene: 32 MB, over the 32 MB a scene may be");
  // Past the limit the bytes are not even looked at.
  auto junk = Parse(std::string(40 << 20, '{'));
  ASSERT_FALSE(junk.has_value());
  // The text is also broken JSON, so a size message shows that the length was tested first.
  EXPECT_EQ(junk.error().Message(), "scene: 40 MB, over the 32 MB a scene may be");
}

// Each document is built by its make function only when its turn comes, so the large ones do not
// all sit in memory at once.
TEST(Parse, CountLimits) {
  struct Case {
    std::string_view name;
    std::function<Json()> make;
    std::string_view want;
  };
  // first_bad empties the id of layer 0, which alone would give "layer 0 has no id". Getting the
  // count message instead shows that the count is tested first.
  auto layers = [](int n, bool first_bad) {
    Json j = base();
    j["layers"] = Json::array();
    // The ids must differ, or the duplicate rule would refuse the scene before its size mattered.
    for (int i = 0; i < n; ++i) j["layers"].push_back(layer("l" + std::to_string(i), 10, 10));
    if (first_bad) j["layers"][0]["id"] = "";
    return j;
  };
  // Placements spread over layers of 1,000 pictures each (one picture many times).
  auto placements = [](int n) {
    // 4096 placements make four layers of 1000 and one of 96, far below the layer limit, so only
    // the picture limit can answer.
    Json j = base();
    j["layers"] = Json::array();
    for (int i = 0; n > 0; ++i) {
      Json l = layer("l" + std::to_string(i), 100, 100);
      l["content"] = {{"w", 100}, {"h", 100}};
      l["tiles"] = Json::array();
      // n is counted down here and also ends the outer loop. All placements share one picture and
      // one size, which shows that repeats count towards the limit.
      for (int k = 0; k < 1000 && n > 0; ++k, --n) l["tiles"].push_back(tile('c', 0, 0, 10, 10));
      j["layers"].push_back(l);
    }
    return j;
  };
  auto elements = [](int n) {
    Json j = base();
    Json kids = Json::array();
    // Starts at 1 because the root is an element too: for 100000 elements it gets 99999 children.
    for (int i = 1; i < n; ++i) kids.push_back(Json{{"name", "n"}});
    j["nodes"] = {{"name", "root"}, {"children", kids}};
    return j;
  };
  auto nested = [](int depth) {
    Json node = {{"name", "leaf"}};
    // Built from the inside out. The leaf is one level and each round wraps it in a parent, so
    // 1000 levels take 999 rounds.
    for (int i = 1; i < depth; ++i) node = Json{{"children", Json::array({node})}};
    Json j = base();
    j["nodes"] = node;
    return j;
  };
  const Case cases[] = {
      {"256 layers", [&] { return layers(256, false); }, ""},
      {"257 layers, refused before any is looked at", [&] { return layers(257, true); },
       "scene: 257 layers, over the 256 a scene may have"},
      {"4096 placements", [&] { return placements(4096); }, ""},
      {"4097 placements", [&] { return placements(4097); },
       "scene: over the 4096 pictures a scene may have"},
      {"100000 elements", [&] { return elements(100000); }, ""},
      {"100001 elements", [&] { return elements(100001); },
       "scene: over the 100000 elements a scene may have"},
      {"1000 levels", [&] { return nested(1000); }, ""},
      {"1001 levels", [&] { return nested(1001); }, "scene: nodes nested deeper than 1000 levels"},
  };
  // The nesting message comes from decoding, so it appears before check has counted any element;
  // 1001 elements are far from that other limit.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto got = Parse(c.make().dump());
    if (c.want.empty()) {
      EXPECT_TRUE(got.has_value()) << got.error().Message();
    } else {
      ASSERT_FALSE(got.has_value());
      EXPECT_EQ(got.error().Message(), c.want);
    }
  }
}

TEST(Parse, PictureLimitCountsAfterTheLayerPassed) {
  // The layer that brings the sum over 4,096 is checked itself first.
  Json j = base();
  j["layers"] = Json::array();
  Json a = layer("a", 100, 100);
  // The key does not exist yet: indexing creates it as null and the first push_back turns it into
  // an array. Layer "a" alone uses up the limit exactly.
  for (int k = 0; k < 4096; ++k) a["tiles"].push_back(tile('c', 0, 0, 10, 10));
  Json b = layer("b", 100, 100);
  // This layer breaks two rules: its first picture is number 4097, and its second is 10.5 wide.
  // The message tells which is tested first.
  b["tiles"] = Json::array({tile('c', 0, 0, 10, 10), tile('d', 0, 0, 10.5, 10)});
  j["layers"] = Json::array({a, b});
  auto got = Parse(j.dump());
  ASSERT_FALSE(got.has_value());
  // If the sum were tested before the layer, this would read "over the 4096 pictures a scene may
  // have".
  EXPECT_EQ(got.error().Message(), R"(scene: layer "b": picture dddddddddddd is not on whole pixels)");
}

TEST(Parse, NormalisesTheScene) {
  Json j = base();
  j["layers"].push_back(layer("menu", 200, 100));  // no content: it becomes the box's size
  j["nodes"] = {{"name", "root"},
                {"children", Json::array({nullptr, {{"name", "a"}, {"children", {nullptr}}}, nullptr})}};
  // Parse has to succeed with a key that no field table names.
  j["unknown"] = {{"ignored", true}};
  j["layers"][0]["Scroll"] = {{"x", 0}, {"y", 12}};  // keys match without regard to case
  auto s = Parse(j.dump());
  ASSERT_TRUE(s.has_value()) << s.error().Message();
  // Written by checkLayer during the check, not by the decoder.
  EXPECT_EQ(s->Layers[1].Content, (Size{200, 100}));
  // The base scene has no scroll of its own, so 12 can only have come from the capitalised key.
  EXPECT_EQ(s->Layers[0].Scroll, (model::Point{0, 12}));
  ASSERT_TRUE(s->Nodes);
  // Of the three entries in the root's list, two were null and are gone.
  ASSERT_EQ(s->Nodes->Children.size(), 1u);
  EXPECT_EQ(s->Nodes->Children[0].Name, "a");
  EXPECT_TRUE(s->Nodes->Children[0].Children.empty());
}

TEST(Scene, PicturesIndexInside) {
  // Three layers result: "page" at index 0, "list" at 1 inside it, and "menu" at 2 as a second
  // root. Picture a is placed in all three.
  Json j = base();
  Json list = layer("list", 100, 100);
  list["parent"] = "page";
  Json menu = layer("menu", 100, 100);
  j["layers"][0]["tiles"] = Json::array({tile('a', 0, 0, 10, 20), tile('b', 0, 20, 30, 40)});
  // The size must repeat 10 by 20, or Parse would refuse the scene for one picture at two sizes.
  list["tiles"] = Json::array({tile('a', 5, 5, 10, 20)});
  menu["tiles"] = Json::array({tile('a', 50, 50, 10, 20), tile('c', 0, 0, 5, 5)});
  // Only a later placement of picture a has the flag, so the false expected below shows that the
  // first placement decides.
  menu["tiles"][0]["alpha"] = true;
  j["layers"].push_back(list);
  j["layers"].push_back(menu);
  auto s = Parse(j.dump());
  ASSERT_TRUE(s.has_value()) << s.error().Message();

  // The order follows first placement, and picture b comes back at 0, 0 although it was placed at
  // y 20.
  const std::vector<Tile> want = {{sha('a'), 0, 0, 10, 20, false},
                                  {sha('b'), 0, 0, 30, 40, false},
                                  {sha('c'), 0, 0, 5, 5, false}};
  EXPECT_EQ(s->Pictures(), want);
  // Pictures resets the position on copies, so the layer's own tile still stands at y 20.
  EXPECT_EQ(s->Layers[0].Tiles[1].Rect(), (model::Rect{0, 20, 30, 40}));

  EXPECT_EQ(s->Index("list"), 1);
  // An unknown id gives -1, the value Inside is also tried with below.
  EXPECT_EQ(s->Index("nothing"), -1);
  struct Case {
    int64_t a, b;
    bool want;
  };
  // "list" is in "page" but not the other way round, and "menu" has no parent, so the walk from it
  // ends at once. Index -1 never enters the loop, which makes a failed lookup inside nothing.
  const Case cases[] = {{0, 0, true}, {1, 0, true}, {0, 1, false}, {2, 0, false},
                        {1, 1, true}, {-1, 0, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.a << " in " << c.b);
    EXPECT_EQ(s->Inside(c.a, c.b), c.want);
  }
}

}  // namespace
}  // namespace tandrel::uiscene
