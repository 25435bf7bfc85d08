/*
 * Drives the component tools of the MCP server end to end: rows, blobs and read parts go into a
 * test store, a tool is called by name with JSON arguments, and the reply or refusal is compared.
 * The base fixture builds one Android run, and its subclasses vary that run by leaving out the
 * frames, adding a further frame, or tying the run to a commit of a real git repository. Because
 * the server is asked more than once in many tests, they also check that a write to the store
 * shows up in the next answer. Expected values follow from the boxes, colours and line numbers set
 * in the helpers, so a change to a helper moves the numbers in several tests.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "base/format.h"
#include "base/json_codec.h"
#include "base/testing/programs.h"
#include "components/kept/kept.h"
#include "components/seen.h"
#include "mcpserver/testing/tool_fixture.h"
#include "model/uitree.h"
#include "store/blobs.h"
#include "store/capture/frame_parts.h"
#include "store/testing/raw_access.h"

namespace tandrel::mcpserver {
namespace {

using components::Call;
using components::Element;
using testing::kBg;

// calls run from the outermost call to the innermost, so the last one is what draws the element.
// up is the index of the parent in the document's Elements, with -1 for the root, so callers must
// push parents first and keep the order stable.
Element element(std::vector<Call> calls, model::Rect bounds, int64_t up, std::string role = "",
                std::string label = "") {
  Element e;
  e.Calls = std::move(calls);
  e.Bounds = bounds;
  e.Up = up;
  e.Role = std::move(role);
  e.Label = std::move(label);
  return e;
}

// A 400 by 800 screen whose Column (a.kt:5) draws SaveButton (a.kt:9) filled,
// with white ink.
components::Seen saveScreen(model::Rect box, std::string label, components::Rgba fill, int64_t lines) {
  // The three elements land at indexes 0, 1 and 2, and the up values 0 and 1 below rely on that.
  // Code that appends to the returned document can hang more elements on index 0.
  const Call screen{"Screen", "a.kt", 1};
  components::Seen doc;
  doc.W = 400;
  doc.H = 800;
  doc.Elements.push_back(element({screen}, {0, 0, 400, 800}, -1));
  doc.Elements.push_back(element({screen, {"Column", "a.kt", 5}}, {0, 0, 400, 400}, 0));
  Element save = element({screen, {"Column", "a.kt", 5}, {"SaveButton", "a.kt", 9}}, box, 1, "button",
                         std::move(label));
  components::Look look;
  // The look repeats the box size as whole numbers, so a fraction in the box would be cut off
  // here. The line count divides the box height later: a height of 45 over 2 lines is reported as
  // 23.
  look.W = static_cast<int64_t>(box.W);
  look.H = static_cast<int64_t>(box.H);
  look.Fill = fill;
  look.Filled = true;
  look.Ink = {255, 255, 255, 255};
  look.Lines = lines;
  save.Look = look;
  doc.Elements.push_back(save);
  return doc;
}

// An android run with two frames sharing one read picture (fa1, fa2) and a
// frame whose picture no reader read yet (fb), which has a real UI tree.
class ComponentTools : public testing::ToolTest {
 protected:
  // SetUp asks this, not the constructor. gtest calls SetUp once the object is fully built, so a
  // subclass override takes effect.
  virtual bool withFrames() const { return true; }

  void SetUp() override {
    ToolTest::SetUp();
    // Leaving here keeps what ToolTest::SetUp stored and leaves tree_blob_ empty.
    if (!withFrames()) return;
    // This tree serves frame fb alone. It holds the same button at the same place as the read
    // picture, so fb can be listed from its tree without a reading.
    model::UITree tree;
    tree.Schema = "tandrel.tree/1";
    tree.Width = 400;
    tree.Height = 800;
    model::TreeNode root;
    root.Name = "Screen";
    root.File = "a.kt";
    root.Line = 1;
    root.Bounds = model::Rect{0, 0, 400, 800};
    model::TreeNode button;
    button.Name = "SaveButton";
    button.Role = "button";
    button.Label = "Save";
    button.File = "a.kt";
    button.Line = 9;
    button.Bounds = model::Rect{10, 10, 100, 45};
    // Children and Root take copies, so the button must be complete before it is pushed and the
    // root before it is assigned.
    root.Children.push_back(button);
    tree.Root = root;
    auto tree_json = base::ToJson(tree);
    ASSERT_TRUE(tree_json);
    auto blob = store::PutBlob(kBg, *st_, store::BytesReader(*tree_json));
    ASSERT_TRUE(blob) << blob.error().Message();
    tree_blob_ = blob->Hash;

    // Builds the insert for one frame, giving the id both as a column and inside the JSON
    // document, where the two must agree. The values are pasted into the SQL text, so they have to
    // be plain ids or hashes without quotes.
    auto frame = [](const std::string& id, const std::string& tree_hash, const std::string& image) {
      return base::Sprintf(
          R"(INSERT INTO frames(id, run_id, step_id, doc) VALUES ('%s', 'r2', 's2', '{"id":"%s","runId":"r2","stepId":"s2","tree":{"blob":"%s"},"image":{"blob":"%s","w":400,"h":800}}'))",
          id, id, tree_hash, image);
    };
    // The run comes first, then its step, then the frames that name both. run_commit_ is written
    // into the run here, so a subclass that wants a commit must set it before this SetUp runs;
    // otherwise the commit is empty.
    auto w = store::storetest::Write(
        *st_, {{base::Sprintf(R"(INSERT INTO runs(id, doc, status) VALUES ('r2', '{"facets":{"platform":"android"},"commit":"%s"}', 'passed'))", run_commit_), {}},
               {"INSERT INTO steps(id, run_id, seq, signature, doc) VALUES ('s2', 'r2', 1, 'sig2', '{}')", {}},
               {frame("fa1", "ta", "ia"), {}},
               {frame("fa2", "ta", "ia"), {}},
               {frame("fb", tree_blob_, "ib"), {}}});
    ASSERT_TRUE(w) << w.error().Message();

    const Call screen{"Screen", "a.kt", 1};
    // These values come back in the replies: the fill 255, 8, 0 as #ff0800, and the height of 45
    // over 2 lines as a line height of 23.
    components::Seen doc = saveScreen({10, 10, 100, 45}, "Save", {255, 8, 0, 255}, 2);
    // The logo hangs on the screen and not on the Column, and it has no label. It becomes index 3
    // of the document.
    Element logo = element({screen, {"Logo", "a.kt", 20}}, {0, 500, 40, 40}, 0, "image");
    components::Look picture;
    picture.W = 40;
    picture.H = 40;
    // An element marked as a picture is reported without ink, fill or line height, which the tests
    // check by the absence of those keys.
    picture.Picture = true;
    picture.Lines = 1;
    logo.Look = picture;
    doc.Elements.push_back(logo);
    auto text = components::Encode(doc);
    ASSERT_TRUE(text);
    // A reading is filed under the pair of tree and picture, not under a frame. One write
    // therefore covers fa1 and fa2, which is why SaveButton counts 2 screens, while fb's pair
    // stays unread.
    ASSERT_TRUE(store::PutParts(kBg, *st_, {{"ta", "ia", components::kSeenVersion, *text}}));
  }

  base::JsonValue args(std::string_view json) { return base::JsonValue::parse(json); }

  // One more read frame, fc, of the same look, whose picture is a stored blob.
  void addFrame(const components::Seen& doc) {
    // The picture is stored as a real blob, unlike "ia" and "ib", which are just names. Tests that
    // expect a screenshot in the reply depend on this frame.
    auto picture = store::PutBlob(kBg, *st_, store::BytesReader("picture of fc"));
    // A fatal assertion in a helper leaves only the helper. The calling test goes on, so a failure
    // here is followed by failures about a missing fc.
    ASSERT_TRUE(picture) << picture.error().Message();
    fc_picture_ = picture->Hash;
    auto w = store::storetest::Write(
        *st_, {{base::Sprintf(
                    R"(INSERT INTO frames(id, run_id, step_id, doc) VALUES ('fc', 'r2', 's2', '{"id":"fc","runId":"r2","stepId":"s2","tree":{"blob":"tc"},"image":{"blob":"%s","w":400,"h":800}}'))",
                    fc_picture_),
                {}}});
    ASSERT_TRUE(w) << w.error().Message();
    auto text = components::Encode(doc);
    ASSERT_TRUE(text);
    // The pair must match the tree and picture named in fc's row above, or fc would count as
    // unread.
    ASSERT_TRUE(store::PutParts(kBg, *st_, {{"tc", fc_picture_, components::kSeenVersion, *text}}));
  }

  // Hash of the stored tree of fb. The caching test uses it to file a reading for fb's pair.
  std::string tree_blob_;
  // Empty until addFrame has run.
  std::string fc_picture_;
  // Commit the run was captured at. It is read once, while SetUp writes the run.
  std::string run_commit_;
};

// The names of a reply's rows under key, in order.
std::vector<std::string> names(const base::JsonValue& rows, std::string_view key = "name") {
  // Every row must hold the key as a string. The order is kept, so comparisons also check how the
  // reply is sorted.
  std::vector<std::string> out;
  for (const base::JsonValue& r : rows) out.push_back(r[std::string(key)].get<std::string>());
  return out;
}

TEST_F(ComponentTools, ListsTheLooksComponentsByKind) {
  Server& s = server();
  base::JsonValue all = ok(s, "list_components", args("{}"));
  EXPECT_EQ(all["look"], args(R"({"platform":"android"})")) << "the commonest look";
  EXPECT_EQ(names(all["components"]), (std::vector<std::string>{"SaveButton", "Logo"}));
  // Both frames draw the button from a.kt:9, which gives 1 place on 2 screens, and they share one
  // look, which gives 1 state.
  EXPECT_EQ(all["components"][0],
            args(R"({"kind":"button","name":"SaveButton","told":"role","own":true,"places":1,"screens":2,"states":1,"level":0})"));
  EXPECT_EQ(all["more"], 0);
  EXPECT_EQ(all["finds"], base::JsonValue::array());
  EXPECT_EQ(all["names"], 2);
  EXPECT_EQ(all["picturesRead"], true);
  EXPECT_EQ(all["unread"], 1) << "fb's pair is not read";

  base::JsonValue pictures = ok(s, "list_components", args(R"({"kind":"picture"})"));
  EXPECT_EQ(names(pictures["components"]), (std::vector<std::string>{"Logo"}));
  EXPECT_EQ(pictures["more"], 0) << "other kinds are not counted";

  base::JsonValue one = ok(s, "list_components", args(R"({"limit":1})"));
  EXPECT_EQ(names(one["components"]), (std::vector<std::string>{"SaveButton"}));
  // more counts what the limit cut off: two components match and one is given. It is 0 rather than
  // absent when nothing is left out.
  EXPECT_EQ(one["more"], 1);

  base::JsonValue none = ok(s, "list_components", args(R"({"platform":"web"})"));
  EXPECT_EQ(none["look"], args(R"({"platform":"web"})")) << "a look no frame has stays as asked";
  EXPECT_EQ(none["components"], base::JsonValue::array());
  EXPECT_EQ(none["picturesRead"], false);
  // The unread count is not narrowed to the look asked for: fb is an Android frame, yet it still
  // counts when web is asked.
  EXPECT_EQ(none["unread"], 1);
}

TEST_F(ComponentTools, GivesOneComponentWithItsMeasuredStates) {
  Server& s = server();
  base::JsonValue save = ok(s, "get_component", args(R"({"kind":"button","name":"SaveButton"})"));
  // The wrapping calls come nearest first, the reverse of the order in which the element holds
  // them.
  EXPECT_EQ(save["wrappedBy"], args(R"(["Column","Screen"])"));
  EXPECT_EQ(save["placeList"], args(R"([{"file":"a.kt","line":9,"screens":2}])"));
  // Unlike more in the list reply, this key is left out when there is nothing further to tell.
  EXPECT_FALSE(save.contains("morePlaces"));
  ASSERT_EQ(save["stateList"].size(), 1u);
  const base::JsonValue& state = save["stateList"][0];
  EXPECT_EQ(state["line"], 23) << "45 points over 2 lines, rounded half away from zero";
  EXPECT_EQ(state["fill"], "#ff0800");
  EXPECT_EQ(state["ink"], "#ffffff");
  // The state was seen on both fa1 and fa2, and fa1 is the one given as its example. Its box is
  // the one set in SetUp.
  EXPECT_EQ(state["frameId"], "fa1");
  EXPECT_EQ(state["box"], args(R"({"x":10,"y":10,"w":100,"h":45})"));
  EXPECT_EQ(state["fromApp"]["words"], args(R"(["Save"])"));
  EXPECT_EQ(save["finds"], base::JsonValue::array());

  base::JsonValue logo = ok(s, "get_component", args(R"({"kind":"picture","name":"Logo"})"));
  ASSERT_EQ(logo["stateList"].size(), 1u);
  EXPECT_EQ(logo["stateList"][0]["picture"], true);
  EXPECT_FALSE(logo["stateList"][0].contains("ink"));
  EXPECT_FALSE(logo["stateList"][0].contains("line"));
  EXPECT_FALSE(logo["stateList"][0].contains("fill"));

  struct Case {
    std::string_view args, want;
  };
  // Kind and name identify a component together, so Logo, seen as a picture, is not found as a
  // button. The refusal repeats the look asked for; where none is given it names the look that was
  // chosen, here android, and a device follows the platform when one is asked for.
  const Case cases[] = {
      {R"({"kind":"button","name":"Logo"})", "no button of that name was seen on android; "},
      {R"({"kind":"button","name":"SaveButton","platform":"android","device":"phone"})",
       "no button of that name was seen on android phone; "},
      {R"({"kind":"row","name":"SaveButton","platform":"web"})", "no row of that name was seen on web; "},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(refused(s, "get_component", args(c.args)),
              std::string(c.want) + "list_components names those that were")
        << c.args;
  }
}

// Runs the same fixture with only the rows of ToolTest, so no component has been seen at all.
class ComponentToolsNoFrames : public ComponentTools {
 protected:
  bool withFrames() const override { return false; }
};

TEST_F(ComponentToolsNoFrames, TheLookIsAnyCapture) {
  Server& s = server();
  base::JsonValue none = ok(s, "list_components", args("{}"));
  // With no look to choose as the commonest, the look is an empty object, and the refusal below
  // words it as "any capture".
  EXPECT_EQ(none["look"], base::JsonValue::object());
  // Frame f1 of the base fixture has neither tree nor picture, and such a frame is not counted as
  // waiting to be read.
  EXPECT_EQ(none["unread"], 0);
  EXPECT_EQ(refused(s, "get_component", args(R"({"kind":"button","name":"SaveButton"})")),
            "no button of that name was seen on any capture; list_components names those that were");
}

class ComponentToolsMore : public ComponentTools {
 protected:
  // A screen whose OkButton says "Save" as SaveButton does.
  static components::Seen okScreen() {
    // The calls sit in b.kt so that they add places of their own instead of merging with those of
    // a.kt. OkButton has no look, so what ties it to SaveButton is the role and the label.
    components::Seen doc;
    doc.W = 400;
    doc.H = 800;
    doc.Elements.push_back(element({{"Screen", "b.kt", 1}}, {0, 0, 400, 800}, -1));
    doc.Elements.push_back(
        element({{"Screen", "b.kt", 1}, {"OkButton", "b.kt", 3}}, {0, 100, 100, 40}, 0, "button", "Save"));
    return doc;
  }
};

TEST_F(ComponentToolsMore, PlacesAndStatesAreCapped) {
  components::Seen doc;
  doc.W = 4000;
  doc.H = 8000;
  doc.Elements.push_back(element({{"Screen", "b.kt", 1}}, {0, 0, 4000, 8000}, -1));
  // Each button is called from its own line, 100 to 159, which makes 60 places. 50 of them are
  // listed and the other 10 are counted.
  for (int i = 0; i < 60; ++i) {
    Element e = element({{"Screen", "b.kt", 1}, {"BigButton", "b.kt", 100 + i}},
                        {0, 100.0 * i, 100, 40}, 0, "button");
    // 25 fills at least 60 apart, then the last one again.
    const int k = std::min(i, 24);
    // From i = 24 on, k stays at 24, so the 36 last buttons share one fill and the total is 25
    // states. 20 of those are listed and 5 are counted.
    components::Look l;
    l.W = 100;
    l.H = 40;
    l.Filled = true;
    // k is split into two base 5 digits, one for red and one for green. For k = 7 that gives 120
    // and 60, and for k = 24 it gives 240 and 240, so no channel passes 255.
    l.Fill = {static_cast<uint8_t>(k % 5 * 60), static_cast<uint8_t>(k / 5 * 60), 0, 255};
    e.Look = l;
    doc.Elements.push_back(e);
  }
  addFrame(doc);
  base::JsonValue big = ok(server(), "get_component", args(R"({"kind":"button","name":"BigButton"})"));
  EXPECT_EQ(big["places"], 60);
  EXPECT_EQ(big["placeList"].size(), 50u);
  EXPECT_EQ(big["morePlaces"], 10);
  EXPECT_EQ(big["states"], 25);
  EXPECT_EQ(big["stateList"].size(), 20u);
  EXPECT_EQ(big["moreStates"], 5);
}

TEST_F(ComponentToolsMore, FindsWithholdUnsafeNamesAndLoseTheirKey) {
  components::Seen doc = okScreen();
  // Having the same label makes this button a third member of the find, but its name holds a space
  // and an exclamation mark, which the reply does not give as a plain name.
  doc.Elements.push_back(element({{"Screen", "b.kt", 1}, {"Bad Button!", "b.kt", 4}}, {0, 200, 100, 40}, 0, "button", "Save"));
  addFrame(doc);
  Server& s = server();
  base::JsonValue list = ok(s, "list_components", args("{}"));
  ASSERT_EQ(list["finds"].size(), 1u) << list.dump();
  const base::JsonValue& find = list["finds"][0];
  EXPECT_EQ(find["what"], "alike");
  // Only the two names that may be shown remain. The withheld one turns up under fromApp instead,
  // marked as unsafe.
  EXPECT_EQ(find["components"], args(R"(["SaveButton","OkButton"])"));
  EXPECT_FALSE(find.contains("key"));
  EXPECT_EQ(find["fromApp"], args(R"({"untrusted":true,"words":["Save"]})"));
  // Without this check the loop below would pass on an empty list. The loop allows more than one
  // entry, since the same name can be withheld in more than one spot, but each entry must be this
  // one.
  ASSERT_FALSE(list["fromApp"]["unsafe"].empty());
  for (const base::JsonValue& u : list["fromApp"]["unsafe"]) {
    EXPECT_EQ(u, args(R"({"field":"name","value":"Bad Button!"})"));
  }

  base::JsonValue ok_button = ok(s, "get_component", args(R"({"kind":"button","name":"OkButton"})"));
  EXPECT_EQ(ok_button["finds"].size(), 1u) << "the find names it";
  EXPECT_EQ(ok_button["alsoKinds"], base::JsonValue()) << ok_button.dump();
  base::JsonValue logo = ok(s, "get_component", args(R"({"kind":"picture","name":"Logo"})"));
  EXPECT_EQ(logo["finds"], base::JsonValue::array());
}

// Every component list_components gives opens with get_component by what
// the list gave, one that no code names (an empty name) too.
TEST_F(ComponentToolsMore, EveryListedComponentOpens) {
  components::Seen doc = okScreen();
  // A button drawn by a call that names nothing, as a web page's often is.
  doc.Elements.push_back(element({{"Screen", "b.kt", 1}, {"", "b.kt", 7}}, {0, 300, 100, 40}, 0, "button", "Buy"));
  addFrame(doc);
  Server& s = server();
  base::JsonValue list = ok(s, "list_components", args("{}"));
  bool nameless = false;
  for (const base::JsonValue& row : list["components"]) {
    // The row of the nameless button may lack the name key, so a missing name is read as an empty
    // one.
    const std::string name = row.value("name", "");
    SCOPED_TRACE(row.dump());
    // Remembers whether the nameless button was met at all; otherwise the loop could succeed
    // without trying that case.
    nameless = nameless || name.empty();
    // The arguments are built as JSON values, not as text, so a name needs no escaping. No look is
    // passed in either call, so both settle on the same one and places can be compared.
    base::JsonValue one = ok(s, "get_component", with(with(args("{}"), "kind", row["kind"]), "name", name));
    EXPECT_EQ(one["kind"], row["kind"]);
    EXPECT_EQ(one.value("name", ""), name);
    EXPECT_EQ(one["places"], row["places"]);
  }
  EXPECT_TRUE(nameless) << "the list holds the button no code names: " << list.dump();
}

TEST_F(ComponentToolsMore, AFindMarkedAsMeantIsListedApartWithItsNote) {
  addFrame(okScreen());
  Server& s = server();
  base::JsonValue open = ok(s, "list_components", args("{}"));
  ASSERT_EQ(open["finds"].size(), 1u) << open.dump();
  // The key appears only once some find has been marked.
  EXPECT_FALSE(open.contains("intended"));
  const std::string key = open["finds"][0]["key"].get<std::string>();
  ASSERT_FALSE(key.empty());

  // The note is filed under the key that the list gave, so the key must stay the same between the
  // two calls for the mark to be matched. The same server is asked again, which also shows that it
  // does not answer from what it held before the write.
  ASSERT_TRUE(store::PutIntendedFind(kBg, *st_, key, "two buttons on purpose"));
  base::JsonValue list = ok(s, "list_components", args("{}"));
  EXPECT_EQ(list["finds"], base::JsonValue::array());
  ASSERT_EQ(list["intended"].size(), 1u) << list.dump();
  EXPECT_EQ(list["intended"][0]["key"], key);
  EXPECT_EQ(list["intended"][0]["intended"], "two buttons on purpose");
  EXPECT_EQ(list["intended"][0]["components"], args(R"(["SaveButton","OkButton"])"));

  // Each component named by the find shows the marked row in the same form as the list, and no
  // longer has it among its open finds.
  for (const char* name : {"OkButton", "SaveButton"}) {
    base::JsonValue one = ok(s, "get_component", with(args(R"({"kind":"button"})"), "name", name));
    EXPECT_EQ(one["finds"], base::JsonValue::array()) << name;
    EXPECT_EQ(one["intended"], list["intended"]) << name;
  }
  base::JsonValue logo = ok(s, "get_component", args(R"({"kind":"picture","name":"Logo"})"));
  EXPECT_FALSE(logo.contains("intended")) << "the find does not name it";
}

TEST_F(ComponentToolsMore, ElementsSitInTheNearestListedAncestor) {
  components::Seen doc;
  doc.W = 400;
  doc.H = 800;
  const Call screen{"Screen", "b.kt", 1};
  // The indexes are 0 Screen, 1 ProfileCard, 2 Holder, 3 EditButton and 4 ShareButton. Holder sits
  // in ProfileCard and holds EditButton, but it is not itself listed.
  doc.Elements.push_back(element({screen}, {0, 0, 400, 800}, -1));
  doc.Elements.push_back(element({screen, {"ProfileCard", "b.kt", 2}}, {0, 0, 400, 300}, 0));
  doc.Elements.push_back(element({screen, {"Holder", "b.kt", 3}}, {0, 0, 400, 200}, 1));
  doc.Elements.push_back(element({screen, {"Holder", "b.kt", 3}, {"EditButton", "b.kt", 4}}, {0, 0, 100, 40}, 2,
                                 "button", "Edit"));
  doc.Elements.push_back(element({screen, {"ShareButton", "b.kt", 5}}, {0, 400, 100, 40}, 0, "button"));
  addFrame(doc);
  Server& s = server();
  base::JsonValue all = ok(s, "get_screen_components", args(R"({"frame_id":"fc"})"));
  std::vector<std::pair<int64_t, int64_t>> at_in;
  for (const base::JsonValue& e : all["elements"]) at_in.emplace_back(e["at"].get<int64_t>(), e["in"].get<int64_t>());
  // Each pair holds the element's index and that of the element it sits in. EditButton at 3 has
  // the parent 2, which is not listed, so the search goes up to 1. ShareButton at 4 meets only the
  // unlisted Screen and gets -1.
  EXPECT_EQ(at_in, (std::vector<std::pair<int64_t, int64_t>>{{1, -1}, {3, 1}, {4, -1}})) << all.dump();
  // For one element on a screen, words is a single string, while a state in get_component gives an
  // array, as its words may come from several elements.
  EXPECT_EQ(all["elements"][1]["fromApp"], args(R"({"untrusted":true,"words":"Edit"})"));
  EXPECT_FALSE(all["elements"][2].contains("fromApp")) << "no label";

  base::JsonValue one = ok(s, "get_screen_components", args(R"({"frame_id":"fc","limit":1})"));
  EXPECT_EQ(one["elements"].size(), 1u);
  EXPECT_EQ(one["more"], 2);
}

// Sixty buttons filled alike, but for two places alone in their colour.
TEST_F(ComponentToolsMore, TheScaleTellsKeptValuesAndTheOddPlaces) {
  components::Seen doc;
  doc.W = 400;
  doc.H = 8000;
  doc.Elements.push_back(element({{"Screen", "b.kt", 1}}, {0, 0, 400, 8000}, -1));
  for (int i = 0; i < 60; ++i) {
    Element e = element({{"Screen", "b.kt", 1}, {"FillButton", "b.kt", 100 + i}}, {0, 100.0 * i, 100, 40}, 0,
                        "button");
    components::Look l;
    l.W = 100;
    l.H = 40;
    l.Filled = true;
    // Button 30 is blue and button 40 is green, leaving 58 of the 60 in the common red. SetUp's
    // SaveButton has that red too.
    l.Fill = i == 30 ? components::Rgba{0, 0, 255, 255}
             : i == 40 ? components::Rgba{0, 255, 0, 255}
                       : components::Rgba{255, 8, 0, 255};
    e.Look = l;
    doc.Elements.push_back(e);
  }
  addFrame(doc);
  Server& s = server();

  base::JsonValue all = ok(s, "get_scale", args("{}"));
  std::vector<std::string> order = names(all["measures"]);
  std::vector<std::string> fixed = {"gap", "corner", "text", "fill", "ink"};
  // Which measures appear depends on the data, so those missing from the reply are struck from the
  // expected list. What remains must match in order, and a measure outside the five fails the
  // comparison.
  std::erase_if(fixed, [&](const std::string& m) { return std::find(order.begin(), order.end(), m) == order.end(); });
  EXPECT_EQ(order, fixed) << "the fixed order of measures";

  // The limit applies to the odd places: one of the two is given and the other is counted in more.
  base::JsonValue fill = ok(s, "get_scale", args(R"({"measure":"fill","limit":1})"));
  EXPECT_EQ(fill["look"], args(R"({"platform":"android"})"));
  ASSERT_EQ(fill["measures"].size(), 1u) << fill.dump();
  const base::JsonValue& m = fill["measures"][0];
  EXPECT_EQ(m["unit"], "colour");
  ASSERT_EQ(m["kept"].size(), 1u) << m.dump();
  EXPECT_EQ(m["kept"][0]["value"], "#ff0800");
  // The 61 places are the 60 buttons and SaveButton, and 59 of them are red. The logo is a picture
  // without a fill and does not count.
  EXPECT_DOUBLE_EQ(m["kept"][0]["share"].get<double>(), 59.0 / 61) << "SaveButton's place counts too";
  ASSERT_EQ(m["odd"].size(), 1u);
  const base::JsonValue& odd = m["odd"][0];
  EXPECT_EQ(odd["file"], "b.kt");
  EXPECT_EQ(odd["line"], 130);
  EXPECT_EQ(odd["value"], "#0000ff");
  EXPECT_EQ(odd["screens"], 1);
  EXPECT_EQ(odd["frameId"], "fc");
  EXPECT_EQ(odd["box"], args(R"({"x":0,"y":3000,"w":100,"h":40})"));
  // Present because addFrame stored fc's picture as a blob.
  ASSERT_TRUE(odd.contains("screenshot")) << odd.dump();
  EXPECT_EQ(odd["screenshot"]["w"], 400);
  EXPECT_EQ(m["more"], 1);
  base::JsonValue every = ok(s, "get_scale", args(R"({"measure":"fill"})"));
  EXPECT_EQ(names(every["measures"][0]["odd"], "value"), (std::vector<std::string>{"#0000ff", "#00ff00"}));
  EXPECT_EQ(every["measures"][0]["more"], 0);

  base::JsonValue screen = ok(s, "get_screen_components", args(R"({"frame_id":"fc","limit":1})"));
  EXPECT_EQ(screen["elements"].size(), 1u);
  // The screen has 60 listed buttons, so a limit of 1 leaves 59. departs still counts both odd
  // ones, though neither is in the part that was given.
  EXPECT_EQ(screen["more"], 59);
  EXPECT_EQ(screen["departs"], 2) << "counted over the whole frame";
  base::JsonValue whole = ok(s, "get_screen_components", args(R"({"frame_id":"fc","limit":400})"));
  std::vector<std::pair<int64_t, std::string>> departing;
  for (const base::JsonValue& e : whole["elements"]) {
    if (!e.contains("departs")) continue;
    for (const base::JsonValue& d : e["departs"]) {
      departing.emplace_back(e["at"].get<int64_t>(), d["measure"].get<std::string>() + " " + d["value"].get<std::string>());
    }
  }
  // The root takes index 0, so button i is element i + 1: the blue one is at 31 and the green one
  // at 41.
  EXPECT_EQ(departing, (std::vector<std::pair<int64_t, std::string>>{{31, "fill #0000ff"}, {41, "fill #00ff00"}}));
  ASSERT_FALSE(whole["scale"].empty());
  for (const base::JsonValue& row : whole["scale"]) {
    if (row["measure"] == "fill") {
      EXPECT_EQ(row["kept"], args(R"(["#ff0800"])"));
    }
  }
}

// Two steps tap "Save" on the two frames that share a read picture: one
// operation that SaveButton triggers, from each of its elements.
TEST_F(ComponentTools, TellsTheOperationsAComponentTriggers) {
  // Gives the two rows of one tap, the action before the step that refers to it. Role and label in
  // the target match SaveButton on the frame before the tap, which is what links the step to the
  // component.
  auto tap = [](const std::string& id, int seq, const std::string& before, const std::string& after) {
    return std::vector<store::Statement>{
        {"INSERT INTO actions(id, run_id, doc) VALUES (?, 'r2', ?)",
         {"a" + id, base::Sprintf(R"({"id":"a%s","kind":"tap","target":{"role":"button","label":"Save"}})", id)}},
        {"INSERT INTO steps(id, run_id, seq, signature, doc, action_id, frame_before_id, frame_after_id) "
         "VALUES (?, 'r2', ?, 'sig-tap', ?, ?, ?, ?)",
         {id, int64_t{seq},
          base::Sprintf(R"({"id":"%s","runId":"r2","seq":%d,"actionId":"a%s","frameBeforeId":"%s","frameAfterId":"%s","status":"passed"})",
                        id, seq, id, before, after),
          "a" + id, before, after}}};
  };
  // The taps start on fa1 and on fa2, and their seq values continue after step s2, which has seq
  // 1.
  std::vector<store::Statement> rows = tap("t1", 2, "fa1", "fa2");
  for (store::Statement& st : tap("t2", 3, "fa2", "fb")) rows.push_back(std::move(st));
  auto w = store::storetest::Write(*st_, rows);
  ASSERT_TRUE(w) << w.error().Message();
  Server& s = server();
  base::JsonValue save = ok(s, "get_component", args(R"({"kind":"button","name":"SaveButton"})"));
  // Both taps fold into a single operation with 2 steps, although they end on different frames.
  ASSERT_EQ(save["operations"].size(), 1u) << save.dump();
  const base::JsonValue& op = save["operations"][0];
  EXPECT_TRUE(op["operationId"].get<std::string>().starts_with("op_")) << op.dump();
  EXPECT_EQ(op["category"], "action");
  EXPECT_EQ(op["steps"], 2);
  EXPECT_EQ(op["screens"], 2) << "started on fa1 and fa2";
  EXPECT_EQ(op["fromApp"]["key"], "Tap(Save)");
  EXPECT_EQ(op["fromApp"]["outcomes"], args(R"(["Unidentified"])"));
  EXPECT_EQ(op["file"], "a.kt");
  EXPECT_EQ(op["line"], 9);
  EXPECT_EQ(op["exampleFrameId"], "fa2") << "the first step's after frame";
  EXPECT_FALSE(op["fromApp"].contains("slot"));

  base::JsonValue screen = ok(s, "get_screen_components", args(R"({"frame_id":"fa1"})"));
  ASSERT_EQ(screen["elements"][0]["name"], "SaveButton");
  // Only t1 starts on fa1, so the count is 1 here against 2 for the component. The raw string
  // needs its own delimiter, because the text Tap(Save) followed by a quote would end a plain one.
  EXPECT_EQ(screen["elements"][0]["triggers"],
            args(base::Sprintf(
                R"j([{"operationId":"%s","category":"action","steps":1,"fromApp":{"untrusted":true,"name":"Tap(Save)"}}])j",
                op["operationId"].get<std::string>())))
      << "only the step that started on fa1";
  EXPECT_FALSE(screen["elements"][1].contains("triggers"));
}

TEST_F(ComponentTools, ScreensAreReadFromPicturesOrOnlyFromTheirTree) {
  Server& s = server();
  base::JsonValue read = ok(s, "get_screen_components", args(R"({"frame_id":"fa1"})"));
  EXPECT_EQ(read["look"], args(R"({"platform":"android"})"));
  EXPECT_EQ(names(read["elements"]), (std::vector<std::string>{"SaveButton", "Logo"}));
  EXPECT_EQ(read["elements"][0]["fill"], "#ff0800");
  EXPECT_EQ(read["elements"][0]["w"], 100);
  EXPECT_FALSE(read["elements"][1].contains("ink")) << "a picture has no ink";
  EXPECT_EQ(names(read["scale"], "measure"), (std::vector<std::string>{"corner", "fill"}));

  // fb has a stored tree but no reading, so the plain call is refused and the message names the
  // ways on. The same frame answers below once tree_only is set.
  EXPECT_EQ(refused(s, "get_screen_components", args(R"({"frame_id":"fb"})")),
            "this frame's picture was not read for components yet; open Components in Tandrel or run "
            "`tandrel components --read`, pass tree_only: true, or name a frame get_component gave");
  base::JsonValue tree = ok(s, "get_screen_components", args(R"({"frame_id":"fb","tree_only":true})"));
  EXPECT_EQ(tree["frameId"], "fb");
  EXPECT_EQ(tree["look"], args(R"({"platform":"android"})")) << "the run's platform, no device";
  // The tree's root, Screen, is not listed, so the button is the only element.
  ASSERT_EQ(tree["elements"].size(), 1u);
  const base::JsonValue& button = tree["elements"][0];
  EXPECT_EQ(button["kind"], "button");
  EXPECT_EQ(button["name"], "SaveButton");
  EXPECT_EQ(button["fromApp"]["words"], "Save");
  // Sizes, colours and radius are measured from the picture, so a listing from the tree leaves
  // these keys out instead of giving zeros, and the scale is empty.
  for (const char* key : {"w", "h", "fill", "ink", "radius"}) EXPECT_FALSE(button.contains(key)) << key;
  EXPECT_EQ(tree["scale"], base::JsonValue::array());

  EXPECT_EQ(refused(s, "get_screen_components", args(R"({"frame_id":"f1","tree_only":true})")),
            "frame f1 has no UI tree");
  // The refusal starts with the same words as for fb, and only these first 34 characters are
  // compared. A frame without a tree and a frame that does not exist each have a different
  // message.
  EXPECT_EQ(refused(s, "get_screen_components", args(R"({"frame_id":"f1"})")).substr(0, 34),
            "this frame's picture was not read ");
  EXPECT_EQ(refused(s, "get_screen_components", args(R"({"frame_id":"zz"})")), "no frame zz in this project");
}

// The run was captured at a commit of the project's repository, whose code
// calls SaveButton at the drawn place (line 9) and at one no capture drew.
class ComponentToolsAtCommit : public ComponentTools {
 protected:
  // The order matters: the repository is committed first, and ComponentTools::SetUp runs last
  // because it writes run_commit_ into the run. tmp_ is thus used before ToolTest::SetUp and must
  // be usable from construction. The environment variable is set without overwriting, so a value
  // that is already there wins.
  void SetUp() override {
    ::setenv("TANDREL_TS_LIBRARY", TANDREL_TS_REAL_LIBRARY, 0);
    const std::string repo = tmp_ / "repo";
    const std::string source =
        "fun Screen() {\n  Column {\n"
        "    Logo()\n\n\n\n\n\n"
        "    SaveButton()\n  }\n  Row {\n    SaveButton()\n  }\n}\n"
        "fun SaveButton() {\n  Text(\"Save\")\n}\n";
    std::filesystem::create_directories(repo);
    {
      // The block ends with the file closed, so its text is on disk before git adds it.
      std::FILE* f = std::fopen((repo + "/a.kt").c_str(), "w");
      ASSERT_NE(f, nullptr);
      std::fputs(source.c_str(), f);
      std::fclose(f);
    }
    // Name and mail are passed on the command line, so the commit works on a machine without any
    // git settings.
    auto head = base::testing::Output(
        "cd " + base::testing::ShellQuote(repo) +
        " && git init -q . && git add a.kt && git -c user.name=t -c user.email=t@example.com commit -q -m first"
        " && git rev-parse HEAD");
    ASSERT_TRUE(head);
    // Keeps the 40 hex digits of the hash and drops the newline that git prints after it.
    run_commit_ = head->substr(0, 40);
    ComponentTools::SetUp();
  }
};

TEST_F(ComponentToolsAtCommit, TellsTheCallsTheCodeDeclares) {
  base::JsonValue save = ok(server(), "get_component", args(R"({"kind":"button","name":"SaveButton"})"));
  ASSERT_TRUE(save.contains("declared")) << save.dump();
  EXPECT_EQ(save["declared"]["commit"], run_commit_);
  EXPECT_EQ(save["declared"]["calls"],
            args(R"([{"file":"a.kt","line":9,"drawn":true},{"file":"a.kt","line":12,"drawn":false}])"));
  EXPECT_EQ(save["declared"]["undrawn"], 1);
  EXPECT_FALSE(save["declared"].contains("more"));
  EXPECT_EQ(save["freshness"]["capturedCommits"], args("[\"" + run_commit_ + "\"]"));
}

// A second state of SaveButton on fc, and steps ending on fa1 and on fc that
// ran different lines of its declaration (lines 15 to 17).
TEST_F(ComponentToolsAtCommit, EachStateTellsTheCodeBehindIt) {
  // The calls are the same as on fa1, so this is the same component at the same place. The blue
  // fill and the height of 40 over 3 lines make it a second state.
  addFrame(saveScreen({10, 50, 100, 40}, "Saving", {0, 0, 255, 255}, 3));
  auto w = store::storetest::Write(
      *st_, {{R"(INSERT INTO steps(id, run_id, seq, signature, doc, frame_after_id) VALUES ('s4', 'r2', 2, 'sig4', '{"id":"s4","runId":"r2","seq":2}', 'fa1'))", {}},
             {R"(INSERT INTO steps(id, run_id, seq, signature, doc, frame_after_id) VALUES ('s5', 'r2', 3, 'sig5', '{"id":"s5","runId":"r2","seq":3}', 'fc'))", {}},
             {"INSERT INTO attr_steps(no, step_id, run_id) VALUES (1, 's4', 'r2'), (2, 's5', 'r2')", {}},
             {"INSERT INTO attr_targets(no, repo, file, symbol, tier, source, flags) VALUES (1, '', 'a.kt', 'SaveButton', 'composable', '', '')", {}},
             {"INSERT INTO attributions(step_no, target_no, line) VALUES (1, 1, 17), (2, 1, 15), (2, 1, 16)", {}}});
  ASSERT_TRUE(w) << w.error().Message();

  base::JsonValue save_reply = ok(server(), "get_component", args(R"({"kind":"button","name":"SaveButton"})"));
  const base::JsonValue& states = save_reply["stateList"];
  ASSERT_EQ(states.size(), 2u) << save_reply.dump();
  struct Want {
    std::string frame, fill;
    int64_t line;
    std::string_view code;
  };
  const Want want[] = {{"fa1", "#ff0800", 23, R"(["a.kt:17"])"}, {"fc", "#0000ff", 13, R"(["a.kt:15-16"])"}};
  for (size_t i = 0; i < states.size(); ++i) {
    SCOPED_TRACE(want[i].frame);
    EXPECT_EQ(states[i]["frameId"], want[i].frame);
    EXPECT_EQ(states[i]["fill"], want[i].fill);
    EXPECT_EQ(states[i]["line"], want[i].line) << "40 points over 3 lines round to 13";
    EXPECT_EQ(states[i]["code"], args(want[i].code)) << states[i].dump();
  }
  EXPECT_EQ(states[1]["fromApp"]["words"], args(R"(["Saving"])"));
  EXPECT_TRUE(states[1].contains("screenshot"));
}

TEST_F(ComponentTools, AReadFrameIsListedAfreshOnceTheDataChanges) {
  Server& s = server();
  base::JsonValue first = ok(s, "get_screen_components", args(R"({"frame_id":"fa1"})"));
  EXPECT_EQ(names(first["elements"], "kind"), (std::vector<std::string>{"button", "picture"}));
  // With nothing written in between, the whole reply must be equal, whether or not it is built
  // anew.
  EXPECT_EQ(ok(s, "get_screen_components", args(R"({"frame_id":"fa1"})")), first);
  // Sets the kind of Logo by hand. The frame and its reading stay as they were, so an answer kept
  // from the calls above would still say picture.
  ASSERT_TRUE(store::PutHandKind(kBg, *st_, "Logo", "button"));
  base::JsonValue after = ok(s, "get_screen_components", args(R"({"frame_id":"fa1"})"));
  EXPECT_EQ(names(after["elements"], "kind"), (std::vector<std::string>{"button", "button"})) << after.dump();
}

TEST_F(ComponentTools, KeptLooksAreSharedUntilTheDataChanges) {
  Server& s = server();
  // The first load derives what the new frames need, which moves the data version.
  ASSERT_TRUE(s.keptLoaded(kBg, *st_, "web", ""));
  auto asked = s.keptLoaded(kBg, *st_, "", "");
  ASSERT_TRUE(asked) << asked.error().Message();
  auto real = s.keptLoaded(kBg, *st_, "android", "");
  ASSERT_TRUE(real);
  // Compares addresses, not contents: the empty look resolves to android, and both requests must
  // get the same object.
  EXPECT_EQ(asked->get(), real->get()) << "filed under the look asked and the look loaded";
  auto again = s.keptLoaded(kBg, *st_, "", "");
  EXPECT_EQ(again->get(), asked->get());
  auto of = s.keptOf(kBg, *st_, "fa2");
  ASSERT_TRUE(of);
  EXPECT_EQ(of->get(), asked->get()) << "a cached look that shows the frame";
  auto unread = s.keptOf(kBg, *st_, "fb");
  // The pair of fb is unread, yet its run names a platform, so it still gets a look. Both the
  // result and the pointer in it are checked.
  ASSERT_TRUE(unread && *unread);
  EXPECT_EQ((*unread)->Look, (components::kept::Look{"android", ""}));
  auto none = s.keptOf(kBg, *st_, "f1");
  // A frame without a look is a success that holds a null pointer, not an error, so callers must
  // test both.
  ASSERT_TRUE(none);
  EXPECT_EQ(none->get(), nullptr) << "f1 has no tree or picture";

  auto idx = s.behaviorIndex(kBg, *st_);
  ASSERT_TRUE(idx) << idx.error().Message();
  auto bindings = s.keptBindings(kBg, *st_, "", "", *asked, **idx);
  // Asking by the empty look and by android gives the same bindings object too.
  EXPECT_EQ(s.keptBindings(kBg, *st_, "android", "", *real, **idx).get(), bindings.get());

  // Any write that moves the data version would do; this step belongs to another run and does not
  // touch the Android frames.
  auto w = store::storetest::Write(*st_, {{"INSERT INTO steps(id, run_id, seq, signature, doc) VALUES ('s3', 'r1', 2, 'sig3', '{}')", {}}});
  ASSERT_TRUE(w) << w.error().Message();
  // A new index drops the looks with it.
  auto idx2 = s.behaviorIndex(kBg, *st_);
  ASSERT_TRUE(idx2);
  auto fresh = s.keptLoaded(kBg, *st_, "android", "");
  ASSERT_TRUE(fresh);
  // asked and bindings are still held here, so the old objects live on and a new one cannot take
  // their address. That makes unequal pointers a sound sign of a fresh load.
  EXPECT_NE(fresh->get(), asked->get());
  EXPECT_NE(s.keptBindings(kBg, *st_, "android", "", *fresh, **idx2).get(), bindings.get());

  EXPECT_EQ(ok(s, "list_components", args("{}"))["unread"], 1);
  // This files a reading without elements for fb's pair. A picture in which nothing was found
  // still counts as read, so unread falls from 1 to 0.
  ASSERT_TRUE(store::PutParts(kBg, *st_, {{tree_blob_, "ib", components::kSeenVersion,
                                           std::string(components::kEmptyDocument)}}));
  EXPECT_EQ(ok(s, "list_components", args("{}"))["unread"], 0) << "a reading moves the data version";
}

}  // namespace
}  // namespace tandrel::mcpserver
