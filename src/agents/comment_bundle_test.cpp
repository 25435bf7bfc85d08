// LoadComment over a Source held in memory, whose every operation can be made
// to fail: one table over what a missing record and another failure do at
// each step, the fall-backs between comment, frame and step, and the scene.
#include "agents/comment_bundle.h"

#include <gtest/gtest.h>

#include <functional>

#include "base/format.h"
#include "uiscene/picture.h"

namespace tandrel::agents {
namespace {

// Doesn't wrap ErrNotFound, so LoadComment may not treat it as a missing record.
const base::Error kBroken = base::Sentinel("disk on fire");

// Each map plays one kind of stored record, and get serves nearly all the operations from them. A
// test makes a record missing by clearing its map, and makes an operation break by adding its name
// to fail.
class MemorySource final : public Source {
 public:
  std::map<std::string, model::Action> actions;
  std::map<std::string, std::vector<model::Anchor>> anchors;
  std::map<std::string, std::string> blobs;
  std::map<std::string, model::Comment> comments;
  std::map<std::string, model::Frame> frames;
  std::map<std::string, model::Journey> journeys;
  std::map<std::string, std::vector<model::Step>> journey_steps;  // by journey id + "/" + run id
  std::map<std::string, model::Run> runs;
  std::map<std::string, model::Screen> screens;
  std::map<std::string, model::Step> steps;
  std::optional<SceneShot> scene;  // none: the scene cannot be drawn
  std::map<std::string, base::Error> fail;  // by operation name
  std::vector<std::string> calls;

  // The call is noted before anything can fail, so calls holds attempts as well as successes. A
  // failure set for the operation wins over a stored record.
  template <class M>
  auto get(std::string_view op, const M& m, std::string_view key) -> base::Result<typename M::mapped_type> {
    calls.push_back(std::string(op));
    if (auto f = fail.find(std::string(op)); f != fail.end()) return base::Fail(f->second);
    auto it = m.find(std::string(key));
    // %w keeps ErrNotFound recognisable to base::Is, and the text becomes, for example, "agents:
    // not found: Comment c_1".
    if (it == m.end()) return base::Fail(base::Errorf("%w: %s %s", ErrNotFound, op, key));
    return it->second;
  }
  base::Result<model::Action> Action(const base::Context&, std::string_view id) override { return get("Action", actions, id); }
  base::Result<std::vector<model::Anchor>> Anchors(const base::Context&, std::string_view id) override { return get("Anchors", anchors, id); }
  base::Result<std::string> Blob(const base::Context&, std::string_view h) override { return get("Blob", blobs, h); }
  base::Result<model::Comment> Comment(const base::Context&, std::string_view id) override { return get("Comment", comments, id); }
  base::Result<model::Frame> Frame(const base::Context&, std::string_view id) override { return get("Frame", frames, id); }
  base::Result<model::Journey> Journey(const base::Context&, std::string_view id) override { return get("Journey", journeys, id); }
  base::Result<std::vector<model::Step>> JourneySteps(const base::Context&, std::string_view j, std::string_view r) override {
    // The key is the plain join of both ids, so an empty run id looks up "j1/" and does not gather
    // the steps of every run.
    return get("JourneySteps", journey_steps, std::string(j) + "/" + std::string(r));
  }
  base::Result<model::Run> Run(const base::Context&, std::string_view id) override { return get("Run", runs, id); }
  // Stands apart from get because there is one scene for all frames; the frame id and scroll
  // positions are ignored.
  base::Result<SceneShot> Scene(const base::Context&, std::string_view, const std::map<std::string, model::Point>&) override {
    calls.push_back("Scene");
    if (auto f = fail.find("Scene"); f != fail.end()) return base::Fail(f->second);
    // A plain error, not one wrapping ErrNotFound: it stands for a scene that is there but can't
    // be drawn.
    if (!scene) return base::Fail(base::Errorf("scene: no layers"));
    return *scene;
  }
  base::Result<model::Screen> Screen(const base::Context&, std::string_view id) override { return get("Screen", screens, id); }
  base::Result<model::Step> Step(const base::Context&, std::string_view id) override { return get("Step", steps, id); }
};

// A comment on frame f1 of step s1 in run r1, walking journey j1, with
// everything it names stored.
MemorySource full() {
  MemorySource m;
  model::Comment c;
  c.ID = "c_1";
  // The comment names its frame and nothing else, so the screen, step, run and journey have to be
  // reached through the frame and the step.
  c.FrameID = "f1";
  m.comments["c_1"] = c;
  m.anchors["c_1"] = {model::Anchor{"a_1", "c_1", "renders", "lines", {}, std::nullopt, {}}};
  model::Frame f;
  f.ID = "f1";
  f.ScreenID = "sc1";
  f.StepID = "s1";
  f.RunID = "r1";
  // The image names its bytes by the key used in blobs.
  f.Image = model::ImageRef{"blob1", 10, 10, 1, false};
  m.frames["f1"] = f;
  m.blobs["blob1"] = "stored picture";
  m.screens["sc1"] = model::Screen{"sc1", "Cart", {}, {}, {}, {}, {}, {}};
  model::Step s;
  s.ID = "s1";
  s.RunID = "r1";
  s.JourneyID = "j1";
  s.ActionID = "act1";
  m.steps["s1"] = s;
  model::Run r;
  r.ID = "r1";
  m.runs["r1"] = r;
  model::Journey j;
  j.ID = "j1";
  m.journeys["j1"] = j;
  // The journey holds its own copy of the step, so clearing steps does not empty the journey's
  // list, and the reverse.
  m.journey_steps["j1/r1"] = {s};
  model::Action a;
  a.ID = "act1";
  m.actions["act1"] = a;
  return m;
}

// Each row changes one full source and says what the load then gives. A missing comment or frame
// fails it, and any other missing record leaves its part empty. A broken operation fails it
// whichever record was asked for, except a scene, which has rows of its own at the end.
TEST(LoadComment, FailureTable) {
  struct Case {
    std::string_view name;
    std::function<void(MemorySource&)> setup;
    std::string want_error;  // empty: the load succeeds
    std::function<void(const CommentBundle&)> check = nullptr;
  };
  const base::Context bg = base::Background();
  // The same text as kBroken's, because the error must come back with nothing put in front of it.
  const std::string broken = "disk on fire";
  const Case cases[] = {
      {"everything there", [](MemorySource&) {}, "",
       [](const CommentBundle& b) {
         EXPECT_EQ(b.Anchors.size(), 1u);
         EXPECT_EQ(b.Screen.Name, "Cart");
         // The comment has no scroll positions, so the stored bytes are handed over unchanged,
         // without being decoded as an image.
         EXPECT_EQ(b.Picture, "stored picture");
         ASSERT_TRUE(b.Step && b.Run && b.Journey);
         ASSERT_EQ(b.Journey->Steps.size(), 1u);
         EXPECT_TRUE(b.Journey->Steps[0].Action);
         EXPECT_EQ(b.Journey->RunID, "r1");
         EXPECT_EQ(b.SceneNote, "");
       }},
      {"comment missing", [](MemorySource& m) { m.comments.clear(); }, "agents: not found: Comment c_1"},
      {"comment broken", [](MemorySource& m) { m.fail.emplace("Comment", kBroken); }, broken},
      {"anchors missing", [](MemorySource& m) { m.anchors.clear(); }, "",
       [](const CommentBundle& b) { EXPECT_TRUE(b.Anchors.empty()); }},
      {"anchors broken", [](MemorySource& m) { m.fail.emplace("Anchors", kBroken); }, broken},
      {"frame missing", [](MemorySource& m) { m.frames.clear(); }, "agents: not found: Frame f1"},
      {"screen missing", [](MemorySource& m) { m.screens.clear(); }, "",
       [](const CommentBundle& b) { EXPECT_EQ(b.Screen.ID, ""); }},
      {"screen broken", [](MemorySource& m) { m.fail.emplace("Screen", kBroken); }, broken},
      {"picture missing", [](MemorySource& m) { m.blobs.clear(); }, "",
       [](const CommentBundle& b) { EXPECT_FALSE(b.Picture); }},
      {"picture broken", [](MemorySource& m) { m.fail.emplace("Blob", kBroken); }, broken},
      {"step missing", [](MemorySource& m) { m.steps.clear(); }, "",
       [](const CommentBundle& b) {
         // The frame still names s1, but its record is gone. The run survives because the frame
         // names r1 itself, while the journey id was held by the step alone.
         EXPECT_FALSE(b.Step);
         EXPECT_TRUE(b.Run);       // from the frame
         EXPECT_FALSE(b.Journey);  // nothing names one
       }},
      {"run missing", [](MemorySource& m) { m.runs.clear(); }, "",
       [](const CommentBundle& b) { EXPECT_FALSE(b.Run); }},
      {"run broken", [](MemorySource& m) { m.fail.emplace("Run", kBroken); }, broken},
      {"journey missing", [](MemorySource& m) { m.journeys.clear(); }, "",
       [](const CommentBundle& b) { EXPECT_FALSE(b.Journey); }},
      {"journey steps missing", [](MemorySource& m) { m.journey_steps.clear(); }, "",
       [](const CommentBundle& b) {
         // The journey's own record was found, so it stays in the bundle with no steps.
         ASSERT_TRUE(b.Journey);
         EXPECT_TRUE(b.Journey->Steps.empty());
       }},
      {"action missing", [](MemorySource& m) { m.actions.clear(); }, "",
       [](const CommentBundle& b) { EXPECT_FALSE(b.Journey->Steps[0].Action); }},
      {"action broken", [](MemorySource& m) { m.fail.emplace("Action", kBroken); }, broken},
      {"step and run taken from the frame and the step",
       [](MemorySource& m) {
         // With the frame's run gone, r1 can be reached only through step s1, which is loaded
         // before the run is chosen.
         m.frames["f1"].RunID = "";
         m.comments["c_1"].JourneyID = "";
       },
       "",
       [](const CommentBundle& b) {
         ASSERT_TRUE(b.Run);
         EXPECT_EQ(b.Run->ID, "r1");
         ASSERT_TRUE(b.Journey);
         // The journey comes from the step too, as the comment names none.
         EXPECT_EQ(b.Journey->Journey.ID, "j1");
       }},
      {"a scrolled scene that draws",
       [](MemorySource& m) {
         // Any scroll position makes the load ask for the scene before the stored picture.
         m.comments["c_1"].Scroll = {{"page", {0, 30}}};
         m.scene = SceneShot{uiscene::Image::New(4, 3), model::UITree{}};
       },
       "",
       [](const CommentBundle& b) {
         ASSERT_TRUE(b.Picture);
         // Reading a width of 4 back proves that the picture is the encoded scene: the stored
         // bytes are plain text and have no image header.
         auto cfg = uiscene::ReadConfig(*b.Picture);
         ASSERT_TRUE(cfg);
         EXPECT_EQ(cfg->Width, 4);
         EXPECT_TRUE(b.Tree);
         EXPECT_EQ(b.SceneNote, "");
       }},
      {"a scrolled scene that cannot be drawn",
       [](MemorySource& m) { m.comments["c_1"].Scroll = {{"page", {0, 30}}}; }, "",
       [](const CommentBundle& b) {
         // The note is a sentence for the reader, not the raw "scene: no layers". The load still
         // succeeds with the stored picture, and without a tree, since a tree comes with a drawn
         // scene.
         EXPECT_EQ(b.SceneNote, "This screen's scene can't be read now.");
         EXPECT_EQ(b.Picture, "stored picture");
         EXPECT_FALSE(b.Tree);
       }},
  };
  // A failed ASSERT inside a row's check leaves that check alone and the loop goes on, while one
  // in this loop's body ends the whole test.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh source for each row, so that one row's damage can't reach the next.
    MemorySource m = full();
    c.setup(m);
    auto got = LoadComment(bg, m, "c_1");
    if (!c.want_error.empty()) {
      ASSERT_FALSE(got);
      // The whole message is compared, so the missing rows also pin down which operation and id
      // failed.
      EXPECT_EQ(got.error().Message(), c.want_error);
      continue;
    }
    ASSERT_TRUE(got) << got.error().Message();
    if (c.check) c.check(*got);
  }
}

TEST(LoadComment, RefusesUnsafeIdsBeforeReadingAndEndsWithTheContext) {
  // One id for each way to break the rule: a dot, a slash, a space, an underscore in first place,
  // and one letter more than 96.
  for (const std::string& id : std::vector<std::string>{"c.1", "c/1", "c 1", "_c", std::string(97, 'c')}) {
    SCOPED_TRACE(id);
    MemorySource m = full();
    auto got = LoadComment(base::Background(), m, id);
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().Message(), base::Sprintf("agents: comment id %q is not safe in a task file", id));
    // An empty list shows that the id was refused before the source was asked for anything.
    EXPECT_TRUE(m.calls.empty());
  }
  MemorySource m = full();
  const std::string longest(96, 'c');
  // Only the comment is stored under the long id. Its anchors are missing there, which a load
  // allows, and its frame is still f1.
  m.comments[longest] = m.comments["c_1"];
  EXPECT_TRUE(LoadComment(base::Background(), m, longest));

  // A scene that fails because the call was cancelled fails the load.
  MemorySource scrolled = full();
  // No scene is set, so Scene fails with its plain error, which by itself would lead to the stored
  // picture.
  scrolled.comments["c_1"].Scroll = {{"page", {0, 30}}};
  auto [ctx, cancel] = base::WithCancel(base::Background());
  // The memory source ignores the context, so the reads before the picture still succeed. The
  // cancellation shows once the scene has failed and loadPicture looks at the context.
  cancel();
  auto got = LoadComment(ctx, scrolled, "c_1");
  ASSERT_FALSE(got);
  // The error returned is the context's own, not the one Scene gave.
  EXPECT_TRUE(base::Is(got.error(), base::ErrCanceled)) << got.error().Message();
}

}  // namespace
}  // namespace tandrel::agents
