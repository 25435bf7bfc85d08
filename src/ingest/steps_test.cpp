// Steps and their frames: phase order, claims and typed state, combined
// redaction, the chain between a journey's steps, replay paths, proof levels,
// journey stubs, masks, scenes and evidence.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "ingest/artifacts.h"
#include "ingest/frames.h"
#include "ingest/run.h"
#include "ingest/testing/fixture.h"
#include "store/capture/runs.h"

namespace tandrel::ingest {
namespace {

using namespace ingesttest;

// Checks which frames makeFrames creates and in what order: before, after and settled first, then
// the other phases by name. Every case has a before location, and the case called nothing shows
// that this alone makes no frame.
TEST(FramesTest, PhasesClaimsAndTypedState) {
  struct Case {
    std::string_view name;
    std::vector<std::string> phases;  // drafts, each with a picture
    bool screen;
    std::string after_nav;
    std::vector<std::string> want;  // frame ids after "S/"
  };
  const std::vector<Case> cases = {
      {"fixed order first", {"settled", "zoom", "before", "hover", "after"}, false, "",
       {"before", "after", "settled", "hover", "zoom"}},
      {"a claimed screen alone", {}, true, "", {"after"}},
      {"an after nav alone", {}, false, "/cart", {"after"}},
      {"settled is an after phase", {"settled"}, true, "/cart", {"settled"}},
      {"nothing", {}, false, "", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    trace::Step rec = Step("s", 1);
    rec.T = 100;
    rec.Dur = 50;
    rec.Nav.Before = "/home";
    rec.Nav.After = c.after_nav;
    // The key's part after the # is the fingerprint expected further down.
    if (c.screen) rec.Screen = trace::ScreenRef{"Cart", "screen", {"typed", "cart#7f3a", 0.9}};
    std::map<std::string, frameDraft> drafts;
    for (const std::string& p : c.phases) drafts[p].image = model::ImageRef{"b-" + p, 1, 1};
    auto frames = makeFrames("r", "en-GB", "S", rec, drafts);
    std::vector<std::string> ids;
    // Drops the leading "S/", leaving the phase.
    for (const auto& f : frames) ids.push_back(f.Frame.ID.substr(2));
    EXPECT_EQ(ids, c.want);
    for (const auto& f : frames) {
      bool after = afterPhase(f.Frame.Phase);
      // Before-side frames take the step's start, 100, and after-side frames its end, 100 + 50 =
      // 150. Location and claimed screen name divide the same way.
      EXPECT_EQ(f.Frame.MonoTime, after ? 150 : 100);
      EXPECT_EQ(f.Nav, after ? c.after_nav : "/home");
      EXPECT_EQ(f.LabelScope, "en-GB");
      EXPECT_EQ(f.Name, after && c.screen ? "Cart" : "");
      // Typed state is present exactly when the frame has a location or a claimed key. A picture
      // alone does not create one.
      ASSERT_EQ(f.Frame.TypedState.has_value(), !f.Nav.empty() || !f.Claim.Key.empty());
      if (f.Frame.TypedState) {
        EXPECT_EQ(f.Frame.TypedState->Fingerprint, after && c.screen ? "7f3a" : "");
      }
    }
  }
}

TEST(FramesTest, FingerprintsOfClaims) {
  struct Case {
    std::string method, key, want;
  };
  // The fingerprint is everything after the first #, so a#b#c gives b#c. An empty method counts as
  // typed, while a structural claim or a key without # gives nothing.
  for (const Case& c : std::vector<Case>{{"typed", "home#7f3a", "7f3a"},
                                         {"", "home#7f3a", "7f3a"},
                                         {"structural", "home#7f3a", ""},
                                         {"typed", "home", ""},
                                         {"typed", "a#b#c", "b#c"}}) {
    SCOPED_TRACE(c.method + " " + c.key);
    EXPECT_EQ(fingerprintOf(c.method, c.key), c.want);
  }
}

TEST(FramesTest, CombinedRedaction) {
  using R = std::optional<model::Redaction>;
  struct Case {
    std::string_view name;
    bool picture, tree;
    R image, treeR;
    model::Redaction want;
  };
  // A combined frame counts as redacted only if each part it has says so; otherwise the versions
  // are dropped too. Differing versions are sorted and joined, and equal ones appear once.
  // Retained raw data on one part is enough to mark the whole, but a declaration for an absent
  // part is ignored.
  const std::vector<Case> cases = {
      {"two versions", true, true, model::Redaction{true, "B", false},
       model::Redaction{true, "A", false}, {true, "A,B", false}},
      {"one version twice", true, true, model::Redaction{true, "A", false},
       model::Redaction{true, "A", false}, {true, "A", false}},
      {"a tree that declared nothing", true, true, model::Redaction{true, "A", false}, R{},
       {false, "", false}},
      {"raw retained counts anyway", true, true, model::Redaction{false, "A", true}, R{},
       {false, "", true}},
      {"no parts", false, false, model::Redaction{true, "A", true}, R{}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    frameDraft d;
    if (c.picture) d.image = model::ImageRef{"p", 1, 1};
    if (c.tree) d.tree = model::TreeRef{"t", "tandrel.tree/1", 1};
    d.imageRedaction = c.image;
    d.treeRedaction = c.treeR;
    EXPECT_EQ(d.redaction(), c.want);
  }
}

TEST(ArtifactsTest, MasksDocuments) {
  auto ok = readMasks(
      R"({"schema":"ostmere.masks/1","masks":[{"rect":{"x":1,"y":2,"w":3,"h":4},"reason":"pii","source":"app"},{"rect":{"x":0,"y":0,"w":0,"h":4}}]})");
  ASSERT_TRUE(ok) << ok.error().Message();
  ASSERT_EQ(ok->size(), 1u);
  EXPECT_EQ((*ok)[0].Reason, "pii");
  // The 70 characters exceed what the message quotes: it keeps 64 and adds dots, so a hostile or
  // broken document cannot flood an issue.
  auto other = readMasks(R"({"schema":")" + std::string(70, 'x') + R"(","masks":[]})");
  ASSERT_FALSE(other);
  EXPECT_EQ(other.error().Message(),
            "schema \"" + std::string(64, 'x') + "...\" is not tandrel.masks/1");
  // Truncated JSON must come back as an error.
  EXPECT_FALSE(readMasks("[1"));
}

class StepsTest : public StoreTest {
 protected:
  // Runs a whole ingest over the folder and returns its result. A failure is recorded but does not
  // stop the test, so later expectations may fail as a consequence.
  Result land(Folder& f) {
    auto [res, err] = RunWith(kBg, *st_, f.dir(), opt_);
    EXPECT_TRUE(err) << err.error().Message();
    return res;
  }
  // Flattens each issue to "kind step @frame: detail", leaving out the frame part when there is
  // none, so that tests can compare the full list and its order.
  std::vector<std::string> issues(const Result& r) {
    std::vector<std::string> out;
    for (const auto& i : r.Issues) {
      out.push_back(i.Kind + " " + i.StepID + (i.FrameID.empty() ? "" : " @" + i.FrameID) + ": " +
                    i.Detail);
    }
    return out;
  }
  // A missing step fails the test but yields an empty one, which avoids dereferencing an error.
  model::Step step(const std::string& id) {
    auto s = store::GetStep(kBg, *st_, id);
    EXPECT_TRUE(s) << id;
    return s ? *s : model::Step{};
  }
  bool hasFrame(const std::string& id) { return store::GetFrame(kBg, *st_, id).has_value(); }
  // Sources are kept, so no ingest in these tests removes the files it reads.
  Options opt_ = [] {
    Options o;
    o.KeepSource = true;
    return o;
  }();
};

TEST_F(StepsTest, TheChainBetweenAJourneysSteps) {
  Folder f(runDir("chain"));
  auto a1 = f.shot("a1.png", 1);
  auto t1 = f.tree("t1.json", {"One"});
  // The same files under another phase: equal digests are what make s2's before frame a repeat of
  // s1's end.
  auto same_before = a1;
  same_before.Phase = "before";
  auto same_tree = t1;
  same_tree.Phase = "before";
  trace::Step s1 = Step("s1", 1, "j1", {a1, t1});
  s1.Nav.After = "/one";
  // The console log sits at index 2, which is where the id e2 comes from, and being a before
  // artifact it needs a frame to attach to.
  trace::Step s2 = Step("s2", 2, "j1",
                        {same_before, same_tree, Art("console", "before", "log.txt"),
                         f.shot("a2.png", 2)});
  f.file("log.txt", "hello");
  // Matches the location s1 ended on. A different one would keep the before frame even with equal
  // pictures.
  s2.Nav.Before = "/one";
  trace::Step s3 = Step("s3", 3, "j1", {f.shot("b3.png", 3, "before")});
  // s2 set no ending location, so this one has nothing to disagree with and only the picture is
  // reported below.
  s3.Nav.Before = "/elsewhere";
  trace::Step s4 = Step("s4", 4, "j1");  // no frame at all
  f.meta(Meta("chain")).step(s1).step(s2).step(s3).step(s4).end().write();
  Result res = land(f);

  // s2's before frame only repeats s1's after frame: not stored, and its
  // before evidence attaches to that frame.
  EXPECT_FALSE(hasFrame("chain/s2/before"));
  EXPECT_EQ(step("chain/s2").FrameBeforeID, "chain/s1/after");
  store::EvidenceFilter of_s2;
  of_s2.StepID = "chain/s2";
  auto ev = store::ListEvidence(kBg, *st_, of_s2);
  // The picture, the before picture and the tree went into frames, so the console log is the only
  // evidence row.
  ASSERT_TRUE(ev && ev->size() == 1);
  EXPECT_EQ((*ev)[0].ID, "chain/s2/e2");
  EXPECT_EQ((*ev)[0].FrameID, "chain/s1/after");
  // s3 starts elsewhere: its before frame stays, and the chain says so.
  EXPECT_TRUE(hasFrame("chain/s3/before"));
  EXPECT_EQ(step("chain/s3").FrameBeforeID, "chain/s3/before");
  // s4 has no frame: it starts where s2 ended, s3 having none of its own.
  EXPECT_EQ(step("chain/s4").FrameBeforeID, "chain/s2/after");
  // The whole list is compared, so this also shows that s2 and s4 raise nothing.
  EXPECT_EQ(issues(res),
            (std::vector<std::string>{
                "chain-mismatch chain/s3 @chain/s2/after: image: step chain/s2 ended on " +
                    sha256(PNG(64, 48, 2)) + ", this step started on " + sha256(PNG(64, 48, 3))}));
}

// The second step has no frame at all, yet the two locations are still compared. The issue names
// the frame the chain pointed at, s1's after frame.
TEST_F(StepsTest, ANavMismatchIsReportedFirst) {
  Folder f(runDir("nav"));
  trace::Step s1 = Step("s1", 1, "j1", {f.shot("a.png", 1)});
  s1.Nav.After = "/a";
  trace::Step s2 = Step("s2", 2, "j1");
  s2.Nav.Before = "/b";
  f.meta(Meta("nav")).step(s1).step(s2).end().write();
  EXPECT_EQ(issues(land(f)),
            std::vector<std::string>{
                "chain-mismatch nav/s2 @nav/s1/after: nav: step nav/s1 ended on /a, this step "
                "started on /b"});
}

TEST_F(StepsTest, ReplayPaths) {
  Folder f(runDir("rp"));
  auto shot_a = f.shot("a.png", 1);
  auto shot_b = f.shot("b.png", 2);
  trace::Step a = Step("a", 1, "j1", {shot_a});
  trace::Step b = Step("b", 2, "j1", {shot_b});
  trace::Step r = Step("r", 3, "j1");
  // A replay step cannot be named in a path, which the path {"r"} below relies on.
  r.Group = "replay";
  // The picture b ended on, now as the state c starts from, so the chain can match them across two
  // journeys.
  auto before = shot_b;
  before.Phase = "before";
  trace::Step first = Step("c", 4, "j2", {before, f.shot("c.png", 3)});
  first.ReplayPath = {"a", "b"};
  // Its journey j2 was already entered by step c, so even a path naming a valid earlier step is
  // refused.
  trace::Step again = Step("d", 5, "j2");
  again.ReplayPath = {"a"};
  std::vector<trace::Step> refused;
  // One reason for refusal each: a replay step, the step itself, a step that comes later in the
  // trace, and a step named twice.
  for (auto path : std::vector<std::vector<std::string>>{{"r"}, {"e1"}, {"later"}, {"a", "a"}}) {
    // Each step gets a journey of its own, j3 to j6, so none is refused merely for not being the
    // first.
    trace::Step s = Step("e" + std::to_string(refused.size()), 10 + refused.size(),
                         "j" + std::to_string(3 + refused.size()));
    s.ReplayPath = path;
    refused.push_back(s);
  }
  f.meta(Meta("rp")).step(a).step(b).step(r).step(first).step(again);
  for (auto& s : refused) f.step(s);
  // The step named too early does exist, but only after the path that names it.
  f.step(Step("later", 20, "j9")).end().write();
  Result res = land(f);

  model::Step c = step("rp/c");
  // Stored paths hold the store's step ids, with the run in front, not the trace's own ids.
  EXPECT_EQ(c.ReplayPath, (std::vector<std::string>{"rp/a", "rp/b"}));
  // Its before frame is b's after picture: a repeat, so it is not stored.
  EXPECT_EQ(c.FrameBeforeID, "rp/b/after");
  EXPECT_FALSE(hasFrame("rp/c/before"));
  // The step is kept without its path; refusal does not drop it.
  EXPECT_TRUE(step("rp/d").ReplayPath.empty());
  const std::string words =
      ": a replay path must lead to a journey's first own step and name earlier steps in this run";
  EXPECT_EQ(issues(res), (std::vector<std::string>{"bad-record rp/d" + words, "bad-record rp/e0" + words,
                                                   "bad-record rp/e1" + words, "bad-record rp/e2" + words,
                                                   "bad-record rp/e3" + words}));
}

// Tries levels equal to, above and below the run's, and one that does not exist. It checks what is
// stored on the step, what its evidence gets, and which cases raise an issue.
TEST_F(StepsTest, ProofLevelsAgainstTheRuns) {
  Folder f(runDir("proof"));
  // Separate journeys keep the chain between steps out of the issue list. Steps without a picture
  // carry a console log instead, so that they have an evidence row to inspect.
  auto level = [&](std::string id, int seq, std::string proof, bool picture) {
    trace::Step s = Step(id, seq, "j" + id,
                         {picture ? f.shot(id + ".png", seq) : Art("console", "", id + ".log")});
    if (!picture) f.file(id + ".log", "log of " + id);
    s.ProofLevel = std::move(proof);
    return s;
  };
  f.meta(Meta("proof"))  // the run is "native-tap"
      .step(level("typed", 1, "typed-only", false))
      .step(level("server", 2, "server-asserted", false))
      .step(level("fixture", 3, "rendered-fixture", true))
      .step(level("same", 4, "native-tap", true))
      .step(level("bogus", 5, "very-sure", true))
      .end()
      .write();
  Result res = land(f);
  EXPECT_EQ(step("proof/typed").ProofLevel, "typed-only");
  EXPECT_EQ(step("proof/server").ProofLevel, "server-asserted");
  // Empty stands for the run's level, both for a step that repeats it and for one whose level was
  // rejected.
  EXPECT_EQ(step("proof/same").ProofLevel, "");
  EXPECT_EQ(step("proof/bogus").ProofLevel, "");
  // Returns the word none when there is no row, so a missing row cannot pass for an empty level.
  auto evidence = [&](const std::string& s) {
    store::EvidenceFilter of;
    of.StepID = s;
    auto ev = store::ListEvidence(kBg, *st_, of);
    return ev && !ev->empty() ? (*ev)[0].ProofLevel : std::string("none");
  };
  EXPECT_EQ(evidence("proof/typed"), "typed-only");
  // The step keeps its higher claim, but its evidence is held to the run's level.
  EXPECT_EQ(evidence("proof/server"), "native-tap");
  // The typed-only step is also below the run's level, but it has no picture and so is absent from
  // this list.
  EXPECT_EQ(issues(res),
            (std::vector<std::string>{
                "bad-record proof/fixture: proofLevel rendered-fixture is below its run's native-tap, "
                "which says no frame proves less; the step's frames take rendered-fixture",
                "bad-record proof/bogus: proofLevel \"very-sure\" is no level; the step keeps its run's"}));
}

TEST_F(StepsTest, StubJourneysAndEvidence) {
  Folder f(runDir("stub"));
  f.file("m.json",
         R"({"schema":"tandrel.masks/1","masks":[{"rect":{"x":1,"y":1,"w":5,"h":5},"reason":"pii","source":"app"}]})");
  f.file("spec.json", R"({"screen":"home"})");
  f.file("mb.json", R"({"schema":"tandrel.masks/1","masks":[{"rect":{"x":1,"y":1,"w":5,"h":5}}]})");
  // Two screenshots share the default phase: the first becomes the frame's picture and the second
  // stays evidence. The before phase gets a description and masks but no picture.
  trace::Step s1 = Step("s1", 1, "undeclared",
                        {f.shot("a.png", 1), f.shot("a2.png", 2), Art("masks", "", "m.json"),
                         Art("screen-spec", "before", "spec.json"), Art("masks", "before", "mb.json")});
  f.meta(Meta("stub")).step(s1).step(Step("s2", 2, "undeclared")).end().write();
  Result res = land(f);
  EXPECT_EQ(res.Journeys, 1);  // one stub for two steps
  // Neither the undeclared journey nor masks without a picture count as a fault.
  EXPECT_TRUE(issues(res).empty());
  auto after = store::GetFrame(kBg, *st_, "stub/s1/after");
  ASSERT_TRUE(after);
  ASSERT_EQ(after->Masks.size(), 1u);
  EXPECT_EQ(after->Masks[0].Reason, "pii");
  // The screen description alone gives its phase a frame; the before masks find no picture.
  auto before = store::GetFrame(kBg, *st_, "stub/s1/before");
  ASSERT_TRUE(before);
  EXPECT_FALSE(before->Image);
  ASSERT_TRUE(before->TypedState);
  EXPECT_EQ(before->TypedState->ScreenSpecBlob, sha256(R"({"screen":"home"})"));
  EXPECT_TRUE(before->Masks.empty());
  store::EvidenceFilter of;
  of.StepID = "stub/s1";
  auto ev = store::ListEvidence(kBg, *st_, of);
  ASSERT_TRUE(ev);
  std::vector<std::string> ids;
  for (const auto& e : *ev) ids.push_back(e.ID + " " + e.Kind);
  // Ids follow the artifact's position in the step. Index 0 is missing because that screenshot
  // became the frame's picture, while masks and the screen description stay evidence even though a
  // frame used them.
  EXPECT_EQ(ids, (std::vector<std::string>{"stub/s1/e1 screenshot", "stub/s1/e2 masks",
                                           "stub/s1/e3 screen-spec", "stub/s1/e4 masks"}));
  // The size is that of the second picture, which confirms which screenshot was left over.
  EXPECT_EQ((*ev)[0].SizeBytes, static_cast<int64_t>(PNG(64, 48, 2).size()));
  EXPECT_EQ((*ev)[0].CapturedBy, "test-core");
}

// A scene is checked against the tiles of its own step, whichever of the two artifacts comes
// first, and the sizes must agree as well as the digests.
TEST_F(StepsTest, AScenesPicturesMustBeItsStepsTiles) {
  Folder f(runDir("scene"));
  std::string tile = PNG(100, 100, 4);
  std::string sha = sha256(tile);
  f.file("tile.png", tile);
  f.file("scene.json", base::Sprintf(
      R"({"schema":"tandrel.ui-scene/1","viewport":{"w":100,"h":100},"layers":[{"id":"root","box":{"x":0,"y":0,"w":100,"h":100},"content":{"w":100,"h":100},"scroll":{"x":0,"y":0},"tiles":[{"sha256":"%s","x":0,"y":0,"w":100,"h":100}]}]})",
      sha));
  // The file is the same 100 by 100 picture, but this artifact declares a height of 50, and the
  // declared size is what the scene is checked against.
  trace::Artifact declared = Art("scene-tile", "", "tile.png", sha);
  declared.W = 100;
  declared.H = 50;
  f.meta(Meta("scene"))
      .step(Step("before", 1, "j1", {Art("scene", "", "scene.json"), Art("scene-tile", "", "tile.png")}))
      .step(Step("after", 2, "j2", {Art("scene-tile", "", "tile.png"), Art("scene", "", "scene.json")}))
      .step(Step("wrong", 3, "j3", {Art("scene", "", "scene.json"), declared}))
      .end()
      .write();
  // Only the third step is reported, so the first two show that order does not matter.
  EXPECT_EQ(issues(land(f)),
            std::vector<std::string>{"scene-unread scene/wrong: scene.json: its picture " + sha +
                                     " is 100 by 50, and the scene says 100 by 100"});
}

TEST_F(StepsTest, ATreeOverTheLimitIsKeptUnread) {
  Folder f(runDir("big-tree"));
  f.file("t.json", "");
  // Extends the empty file to one byte over the limit without writing that much data from the
  // test.
  ASSERT_EQ(::truncate(f.path("t.json").c_str(), kTreeLimit + 1), 0);
  f.meta(Meta("big")).step(Step("s1", 1, "j1", {Art("tree", "", "t.json")})).end().write();
  Result res = land(f);
  // Being too large to read is reported as unparsed, not as a missing or refused file.
  EXPECT_EQ(issues(res), std::vector<std::string>{
                             "tree-unparsed big/s1: t.json: over 128 MB, so it is kept as evidence "
                             "and not read"});
  EXPECT_EQ(res.Evidence, 1);
  // The limit governs what is read into memory, not what is stored, so the blob has the file's
  // full size. The filter leaves out blobs of the newline-delimited JSON type.
  EXPECT_EQ(count("SELECT size FROM blobs WHERE mime <> 'application/x-ndjson'"), kTreeLimit + 1);
}

}  // namespace
}  // namespace tandrel::ingest
