// get_comment over a real store: the thread budget, the last fifty status
// changes, the pin and areas in pixels, anchors, a scrolled scene that cannot
// be composed and one that is, stored once.
#include <gtest/gtest.h>

#include <filesystem>

#include "base/json_codec.h"
#include "base/testing/background.h"
#include "base/testing/golden.h"
#include "mcpserver/server.h"
#include "store/blobs.h"
#include "store/capture/frame_scenes.h"
#include "store/capture/testing/runs_fixture.h"
#include "store/collab/anchors.h"
#include "store/collab/comment_status.h"
#include "store/collab/comments.h"
#include "uiscene/picture.h"

namespace tandrel::mcpserver {
namespace {

using base::testing::ReadFile;
using base::testing::kBg;

// Gives each test a store holding run r1 and one frame, f1, with a picture recorded as 1081 by
// 2401. Both sizes are odd, so half fractions land between two pixels and the rounding shows. No
// evidence is added for f1, so a test that needs a saved scene adds its own frame.
class GetCommentTest : public store::storetest::CaptureStore {
 protected:
  void SetUp() override {
    CaptureStore::SetUp();
    run("r1");
    // These bytes are no picture. The size a reply gives for f1 can only come from the numbers
    // recorded with the frame, not from decoding the blob.
    shot_ = put(std::string(200, 'p'));
    addFrame("s1", "f1", shot_, 1081, 2401);
  }
  void TearDown() override {
    // The servers go first because their Open callback captures this fixture and hands out store_.
    // None of them may outlive the store's own teardown.
    servers_.clear();
    CaptureStore::TearDown();
  }

  // Builds a new server on each call, so nothing one server remembers can help the next call. The
  // vector holds pointers, so a returned reference stays valid when the vector grows.
  Server& server() {
    Options o;
    o.Project = {"/repo", std::string(40, 'a'), db()};
    o.Agent = "acc-1";
    o.Open = [this](const base::Context&,
                    std::string_view) -> base::Result<std::shared_ptr<store::Store>> {
      return store_;
    };
    servers_.push_back(Server::newServer(std::move(o)));
    return *servers_.back();
  }
  // Uses EXPECT because ASSERT can't be used in a function that returns a value. After a failure
  // the caller goes on with an empty hash.
  std::string put(const std::string& bytes) {
    auto blob = store::PutBlob(kBg, store(), store::BytesReader(bytes));
    EXPECT_TRUE(blob) << blob.error().Message();
    return blob ? blob->Hash : "";
  }
  // Records a step and its frame in r1. The size is taken as given and not checked against the
  // picture, and seq_ gives each step its own sequence number.
  void addFrame(const std::string& step_id, const std::string& frame_id,
                const std::string& picture, int64_t w, int64_t h) {
    steps({step(step_id, "r1", ++seq_, "j", frame_id)});
    store::FrameInput f = frame(frame_id, "r1", step_id);
    f.Frame.Image = model::ImageRef{picture, w, h, 2, false};
    frames({f});
  }
  // Ties a blob to a step and, when frame_id isn't empty, to one frame of it. The ids run e1, e2
  // and so on within one test.
  void addEvidence(const std::string& step_id, const std::string& frame_id,
                   std::string_view kind, const std::string& blob, int64_t size) {
    model::Evidence e;
    e.ID = "e" + std::to_string(++evidence_);
    e.RunID = "r1";
    e.StepID = step_id;
    e.FrameID = frame_id;
    e.Kind = kind;
    e.Blob = blob;
    e.SizeBytes = size;
    auto st = store::AddEvidence(kBg, store(), {e});
    ASSERT_TRUE(st) << st.error().Message();
  }
  // Fills only the fields the caller left empty, so add({}) is a comment by Ada on f1. The thread
  // test relies on that author when it expects Ada's replies to be trusted.
  std::string add(model::Comment c) {
    if (c.FrameID.empty()) c.FrameID = "f1";
    if (c.Author.empty()) c.Author = "Ada";
    if (c.Text.empty()) c.Text = "The button is cut off";
    auto added = store::AddComment(kBg, store(), std::move(c));
    EXPECT_TRUE(added) << added.error().Message();
    return added ? added->ID : "";
  }
  // A failed ASSERT here leaves only this helper. The calling test runs on, already marked as
  // failed.
  void reply(const std::string& id, std::string author, std::string text) {
    auto st = store::AddThreadEntry(kBg, store(), id, {std::move(author), std::move(text), "", false, ""});
    ASSERT_TRUE(st) << st.error().Message();
  }
  // Returns the result whether the tool answered or refused. A refusal is still a value, with
  // isError set, so has_value must hold in both cases.
  ToolResult call(const std::string& id) {
    base::JsonValue a = base::JsonValue::object();
    a["id"] = id;
    auto r = server().callTool(kBg, "get_comment", a);
    EXPECT_TRUE(r.has_value());
    return r.value_or(ToolResult{});
  }
  // For calls that must succeed. On a refusal it records the failure with the refusal's text and
  // returns an empty object in place of parsing.
  base::JsonValue get(const std::string& id) {
    ToolResult r = call(id);
    EXPECT_FALSE(r.isError) << r.text;
    return r.isError ? base::JsonValue::object() : base::JsonValue::parse(r.structured);
  }

  std::string shot_;
  int64_t seq_ = 0;
  int evidence_ = 0;
  std::vector<std::unique_ptr<Server>> servers_;
};

TEST_F(GetCommentTest, ThreadKeepsTheAuthorsRepliesFirstWithinTheBudget) {
  struct Case {
    std::string_view name;
    std::vector<std::pair<std::string, size_t>> replies;  // author, bytes; oldest first
    std::vector<std::string> kept;                         // "author:bytes:clipped:untrusted"
    int64_t omitted;
  };
  // At 5,000 bytes each of these is over the 4,096 kept of another person's reply, so every one
  // that is kept must be marked as clipped.
  std::vector<std::pair<std::string, size_t>> ten_by_others(10, {"Bo", 5000});
  auto with_author = ten_by_others;
  // Ada wrote the comment, so her reply is cut at 8,192 bytes instead of 4,096. With the three
  // bytes of "…" that makes 8,195. Of the eleven replies six are kept, which leaves five omitted.
  with_author.insert(with_author.begin(), {"Ada", 9000});
  const std::string other = "Bo:4099:1:1";  // 4,096 bytes and "…"
  const Case cases[] = {
      {"ten long replies by others", ten_by_others, std::vector<std::string>(7, other), 3},
      // The author's 9,000 bytes cost 8,288: five of the others still fit after it.
      {"the author's long reply first", with_author,
       {"Ada:8195:1:0", other, other, other, other, other}, 5},
      {"short replies all kept", {{"Ada", 10}, {"Bo", 20}}, {"Ada:10:0:0", "Bo:20:0:1"}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string id = add({});
    for (const auto& [author, n] : c.replies) reply(id, author, std::string(n, 'w'));
    base::JsonValue got = get(id);
    std::vector<std::string> kept;
    // Folds each reply into one string so that a mismatch prints the whole list. The size is in
    // bytes, which is why "…" counts as three.
    for (const auto& r : got["thread"]) {
      kept.push_back(r["author"].get<std::string>() + ":" +
                     std::to_string(r["text"].get<std::string>().size()) + ":" +
                     (r.value("clipped", false) ? "1" : "0") + ":" +
                     (r["untrusted"].get<bool>() ? "1" : "0"));
    }
    EXPECT_EQ(kept, c.kept);
    EXPECT_EQ(got["threadOmitted"].get<int64_t>(), c.omitted);
  }
}

// Sixty moves alternate between dismissed and open, each naming the status it starts from. Even
// values of i go to dismissed and odd ones to open, so the last, i = 59, ends on open. Ten of the
// sixty fall outside the fifty kept, and index 49 being the newest shows that the list runs oldest
// first.
TEST_F(GetCommentTest, HistoryKeepsTheLastFiftyChanges) {
  const std::string id = add({});
  const store::Actor person{"person", "Ann"};
  std::string from = "open";
  for (int i = 0; i < 60; ++i) {
    const std::string to = from == "open" ? "dismissed" : "open";
    auto m = store::SetCommentStatusFrom(kBg, store(), id, from, to, person);
    ASSERT_TRUE(m) << i << ": " << m.error().Message();
    from = to;
  }
  base::JsonValue got = get(id);
  ASSERT_EQ(got["history"].size(), 50u);
  EXPECT_EQ(got["historyOmitted"].get<int64_t>(), 10);
  EXPECT_EQ(got["history"][49]["to"], "open");
  EXPECT_EQ(got["history"][49]["actorKind"], "person");
  EXPECT_EQ(got["history"][49]["actor"], "Ann");
  // A comment that never moved gives an empty array, not null or an absent field.
  EXPECT_EQ(get(add({}))["history"].dump(), "[]");
}

// Halves round up: 0.5 of 1081 is 540.5 and gives 541, and 0.5 of 2401 is 1200.5 and gives 1201.
// The first area is 0.0001 wide, about 0.1 pixel, and still gets a width of 1. The second ends
// exactly on the picture's edge: 973 + 108 = 1081 and 2161 + 240 = 2401.
TEST_F(GetCommentTest, PinAndAreasInPixelsOfThePicture) {
  model::Comment c;
  c.Pin = {0.5, 0.5};
  c.Areas = {{0.25, 0.5, 0.0001, 0.1}, {0.9, 0.9, 0.1, 0.1}};
  c.Box = model::Rect{0.1, 0.2, 0.3, 0.4};
  const std::string id = add(c);
  base::JsonValue got = get(id);
  EXPECT_EQ(got["pin"].dump(), R"({"x":0.5,"y":0.5,"px":{"x":541,"y":1201}})");
  ASSERT_EQ(got["areas"].size(), 2u);
  EXPECT_EQ(got["areas"][0]["number"], 1);
  EXPECT_EQ(got["areas"][0]["px"].dump(), R"({"x":270,"y":1201,"w":1,"h":240})");
  EXPECT_EQ(got["areas"][1]["px"].dump(), R"({"x":973,"y":2161,"w":108,"h":240})");
  // The box comes back in fractions alone. The exact dump would fail if a px record were added.
  EXPECT_EQ(got["box"].dump(), R"({"x":0.1,"y":0.2,"w":0.3,"h":0.4})");
  EXPECT_EQ(got["screenshot"]["w"], 1081);
  EXPECT_TRUE(std::filesystem::exists(got["screenshot"]["path"].get<std::string>()));
  // An unscrolled comment leaves the field out; it isn't sent as false.
  EXPECT_FALSE(got.contains("scrolled"));
  EXPECT_FALSE(got.contains("tree"));
  EXPECT_EQ(got["anchors"].dump(), "[]");
  EXPECT_TRUE(got["fromApp"]["untrusted"].get<bool>());
}

TEST_F(GetCommentTest, AnchorsNameTheirCurrentPlaceAndOrigin) {
  const std::string id = add({});
  model::Anchor never;
  never.CommentID = id;
  never.Origin.Path = "app/views/home.erb";
  never.Origin.Range = {3, 5};
  never.Origin.Commit = std::string(40, 'b');
  // A state word the checks never write reads as not checked.
  never.Current = model::AnchorCurrent{never.Origin.Commit, never.Origin.Path, {3, 5}, "pending", "origin", 1, ""};
  ASSERT_TRUE(store::AddAnchor(kBg, store(), never));
  // The copy keeps the origin and changes only the id, the role and the current place, so the
  // second anchor differs from its origin in path, lines and commit.
  model::Anchor moved = never;
  // The space makes this id unfit to pass back to a tool. The reply must leave it out of the
  // anchor and list it under fromApp.unsafe.
  moved.ID = "a_bad id";
  moved.Role = "renders";
  moved.Current = model::AnchorCurrent{std::string(40, 'c'), "app/views/start.erb", {7, 9}, "moved", "exact", 1, ""};
  ASSERT_TRUE(store::AddAnchor(kBg, store(), moved));

  base::JsonValue got = get(id);
  ASSERT_EQ(got["anchors"].size(), 2u);
  const auto& a0 = got["anchors"][0];
  EXPECT_EQ(a0["state"], "unchecked");
  EXPECT_EQ(a0["path"], "app/views/home.erb");
  EXPECT_EQ(a0["lines"].dump(), R"({"start":3,"end":5})");
  EXPECT_EQ(a0["commit"], std::string(40, 'b'));
  // The origin is given only when it differs from the current place, and this anchor still stands
  // where it began.
  EXPECT_FALSE(a0.contains("originPath"));
  const auto& a1 = got["anchors"][1];
  EXPECT_FALSE(a1.contains("id"));
  EXPECT_EQ(a1["state"], "moved");
  EXPECT_EQ(a1["role"], "renders");
  EXPECT_EQ(a1["path"], "app/views/start.erb");
  EXPECT_EQ(a1["lines"].dump(), R"({"start":7,"end":9})");
  EXPECT_EQ(a1["originPath"], "app/views/home.erb");
  EXPECT_EQ(a1["originLines"].dump(), R"({"start":3,"end":5})");
  EXPECT_EQ(got["fromApp"]["unsafe"].dump(), R"([{"field":"anchor id","value":"a_bad id"}])");
}

// The pin and areas were set on a scrolled view, but the picture shown in its place is the
// unscrolled one. Pixel positions on it would point at the wrong spot, so the fractions stay and
// px is left out.
TEST_F(GetCommentTest, ALostSceneLeavesThePixelsOut) {
  model::Comment scrolled;
  scrolled.Pin = {0.5, 0.5};
  scrolled.Areas = {{0.1, 0.1, 0.2, 0.2}};
  scrolled.Scroll = {{"page", {0, 30}}};
  // f1 has no saved scene: the frame's own picture stands in, with the sentence why.
  base::JsonValue lost = get(add(scrolled));
  EXPECT_TRUE(lost["scrolled"].get<bool>());
  EXPECT_EQ(lost["pictureNote"], "This screen has no saved scene now.");
  EXPECT_EQ(lost["screenshot"]["w"], 1081);
  EXPECT_FALSE(lost["pin"].contains("px"));
  EXPECT_FALSE(lost["areas"][0].contains("px"));
  EXPECT_FALSE(lost.contains("areaLinks"));
  EXPECT_EQ(lost["fromApp"]["scroll"].dump(), R"([{"layer":"page","x":0,"y":30}])");
}

// Gives f2 a complete scene, so a scrolled comment gets a composed picture and a tree. A second
// read must then find the stored picture again and not add another.
TEST_F(GetCommentTest, ComposesTheScrolledScreenAsOneBlob) {
  auto pic = [](const std::string& name) {
    return ReadFile(base::testing::TestdataPath("uiscene/compose/" + name + ".png"));
  };
  const std::string scene = ReadFile(base::testing::TestdataPath("uiscene/compose/scene.json"));
  addFrame("s2", "f2", put(pic("captured")), 60, 40);
  // The scene belongs to the frame, while the tiles below carry an empty frame id and belong to
  // the step alone.
  addEvidence("s2", "f2", store::kEvidenceScene, put(scene), int64_t(scene.size()));
  for (std::string name : {"p0", "p1", "l0", "l1", "b0"}) {
    addEvidence("s2", "", store::kEvidenceSceneTile, put(pic(name)), 0);
  }
  model::Comment c;
  c.FrameID = "f2";
  c.Pin = {0.5, 0.5};
  c.Scroll = {{"page", {0, 30}}};
  const std::string id = add(c);
  base::JsonValue got = get(id);
  ASSERT_FALSE(got.contains("pictureNote")) << got["pictureNote"];
  EXPECT_TRUE(got["scrolled"].get<bool>());
  const std::string path = got["screenshot"]["path"].get<std::string>();
  // Reads the size from the written file itself, so the w and h in the reply are checked against
  // the real picture and not against the recorded 60 by 40.
  auto cfg = uiscene::ReadConfig(ReadFile(path));
  ASSERT_TRUE(cfg) << cfg.error().Message();
  EXPECT_EQ(cfg->Format, uiscene::PictureFormat::kPNG);
  EXPECT_EQ(got["screenshot"]["w"].get<int64_t>(), cfg->Width);
  EXPECT_EQ(got["screenshot"]["h"].get<int64_t>(), cfg->Height);
  EXPECT_EQ(got["tree"]["format"], "tandrel.tree/1");
  EXPECT_TRUE(std::filesystem::exists(got["tree"]["path"].get<std::string>()));
  EXPECT_TRUE(got["pin"].contains("px"));

  // Counted after the first read, which may have written blobs. The second read goes through a new
  // server, so an equal path and count show that the reuse comes from the store and not from a
  // server's memory.
  const int64_t blobs = count("SELECT count(*) FROM blobs");
  base::JsonValue again = get(id);
  EXPECT_EQ(again["screenshot"]["path"], got["screenshot"]["path"]);
  EXPECT_EQ(count("SELECT count(*) FROM blobs"), blobs);
}

// The first four ids are refused for their form. The 201 letters fail by length alone, since each
// letter is allowed. Only c_missing is well formed and gets as far as the lookup.
TEST_F(GetCommentTest, Refusals) {
  struct Case {
    std::string id;
    std::string want;
  };
  const Case cases[] = {
      {"", "id is required"},
      {"../c_1", "id is not a Tandrel id; pass it exactly as a tool returned it"},
      {"c 1", "id is not a Tandrel id; pass it exactly as a tool returned it"},
      {std::string(201, 'c'), "id is not a Tandrel id; pass it exactly as a tool returned it"},
      {"c_missing", "no comment c_missing in this project; list_open_comments gives the ids"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    ToolResult r = call(c.id);
    EXPECT_TRUE(r.isError);
    EXPECT_EQ(r.text, c.want);
  }
}

}  // namespace
}  // namespace tandrel::mcpserver
