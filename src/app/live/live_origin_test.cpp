// Live origins over a real store: replayed inputs and their options, the
// frames that cannot be restored, the reasons a frame cannot go live, the
// web origin from its stored recipe, and Live's availability.
#include "app/live/live_origin.h"

#include <gtest/gtest.h>

#include "app/capture/capture_question.h"
#include "app/live/web_live.h"
#include "app/root/guest.h"
#include "app/root/problem.h"
#include "base/json_codec.h"
#include "base/testing/temp_dir.h"
#include "coreproc/discovery.h"
#include "store/blobs.h"
#include "store/capture/ingest.h"
#include "store/capture/project_view.h"
#include "store/capture/runs.h"
#include "store/store.h"

namespace tandrel::app {
namespace {

using base::testing::TempDir;

// Two overloads let tests compare the person's sentence from a status or a bare error; a good
// status gives an empty string, so tables can use "" for no problem.
std::string sentence(const base::Status& st) { return st ? "" : PlainError(st); }
std::string sentence(const base::Error& err) { return PlainError(err); }

// One replayed step: its action, and whether it has a before-picture.
struct recordedStep {
  std::string kind = "tap";
  std::string text{};
  bool redacted = false;
  // Gives the action a point whatever its kind. Replay reads it for tap and longPress alone, so
  // leaving it on for typed text does no harm.
  bool point = true;
  bool before = true;
};

// A real store in a temporary directory, with helpers that fill it with a run, its steps and
// frames. Tests build one per scenario, or per table case, because the ids repeat.
class originStore {
 public:
  originStore() {
    auto opened = store::Store::OpenAt(ctx_, dir_ / "project.db", dir_ / "blobs");
    EXPECT_TRUE(opened) << opened.error().Message();
    store_ = *opened;
    // One blob serves as the picture of all the frames; replay looks at the recorded size, not at
    // the bytes.
    picture_ = blob("picture");
  }
  // The body runs before the members are destroyed, so the store is closed while its directory
  // still exists.
  ~originStore() { EXPECT_TRUE(store_->Close()); }

  store::Store& store() { return *store_; }
  const base::Context& ctx() const { return ctx_; }

  std::string blob(std::string_view bytes) {
    auto b = store::PutBlob(ctx_, *store_, store::BytesReader(bytes));
    EXPECT_TRUE(b) << b.error().Message();
    return b->Hash;
  }

  // A run that passes liveFrameProblem as it stands: Android, fixture data and a seed of its own.
  // Tests change a single field or two to reach the branch they are about.
  static model::Run mobileRun(std::string id) {
    model::Run r;
    r.ID = std::move(id);
    r.Commit = "c0ffee";
    r.Facets.Platform = "android";
    r.Facets.Seed = "checkout-seed";
    r.Source = "agent";
    r.DataSource = "fixture";
    return r;
  }

  // The run with a journey "j1" and one step per recorded step, each with a
  // before-frame "<run>/b<i>" (1080 × 2340) and an after-frame "<run>/a<i>".
  void add(const model::Run& run, const std::vector<recordedStep>& steps, std::string journey_seed = "",
           std::string step_journey = "j1") {
    // A fatal assertion in a void helper returns from the helper alone, so the calling test
    // carries on and fails again at its own checks.
    ASSERT_TRUE(store::AddRun(ctx_, *store_, run));
    store::Batch b;
    model::Journey j;
    // The stored journey is j1 whatever step_journey says; passing another name gives steps that
    // point at a journey the store doesn't hold.
    j.ID = "j1";
    j.Name = "Checkout";
    j.Seed = std::move(journey_seed);
    b.Journeys.push_back(j);
    for (size_t i = 0; i < steps.size(); ++i) {
      const recordedStep& s = steps[i];
      // Ids count from 1, so in run r1 the third step is r1/s3, with the frames r1/b3 and r1/a3.
      const std::string n = std::to_string(i + 1);
      store::StepInput in;
      in.Step.ID = run.ID + "/s" + n;
      in.Step.RunID = run.ID;
      in.Step.Seq = static_cast<int64_t>(i + 1);
      in.Step.JourneyID = step_journey;
      in.Step.Status = "passed";
      // The numbered navigation values let a test tell which step, and which side of it,
      // restoreNav was taken from.
      in.Step.NavBefore = "nav-before-" + n;
      in.Step.NavAfter = "nav-after-" + n;
      in.Step.ActionID = in.Step.ID + "/action";
      model::Action a;
      a.ID = in.Step.ActionID;
      a.Kind = s.kind;
      a.Target.emplace();
      a.Target->Ref = "e" + n;
      a.Target->Role = "button";
      a.Target->Label = "Go " + n;
      model::ActionInput ai;
      // The centre of the 1080 × 2340 picture, so a correctly scaled point comes out as 0.5, 0.5.
      if (s.point) ai.Point = model::Point{540, 1170};
      ai.DurationMs = s.kind == "longPress" ? 800 : 0;
      ai.Text = s.text;
      ai.TextRedacted = s.redacted;
      a.Input = ai;
      in.Action = a;
      // Without it FrameBeforeID stays empty, which replayStep refuses for a step that has an
      // input.
      if (s.before) {
        in.Step.FrameBeforeID = run.ID + "/b" + n;
        b.Frames.push_back(frameInput(in.Step.FrameBeforeID, run.ID, in.Step.ID, "before"));
      }
      in.Step.FrameAfterID = run.ID + "/a" + n;
      b.Frames.push_back(frameInput(in.Step.FrameAfterID, run.ID, in.Step.ID, "after"));
      b.Steps.push_back(std::move(in));
    }
    // Journey, frames and steps go in as one batch, after the run itself was added.
    base::Status st = store::Commit(ctx_, *store_, b);
    ASSERT_TRUE(st) << st.error().Message();
  }

  // Also used by webOrigin, so the web frames have the same picture and size.
  store::FrameInput frameInput(std::string id, std::string run, std::string step, std::string phase) {
    store::FrameInput f;
    f.Frame.ID = std::move(id);
    f.Frame.RunID = std::move(run);
    f.Frame.StepID = std::move(step);
    f.Frame.Phase = std::move(phase);
    f.Frame.Image = model::ImageRef{picture_, 1080, 2340, 1, false};
    return f;
  }

  // Asks for the origin the way a map frame would. The journey matters only where a typed crawl
  // falls back to it; other mobile runs find theirs through the step.
  base::Result<LiveOrigin> origin(std::string frame_id, std::string journey = "j1") {
    MapFrame mf;
    mf.ID = "canvas-1";
    mf.FrameID = std::move(frame_id);
    mf.Journey = std::move(journey);
    return liveOrigin(ctx_, *store_, mf);
  }

 private:
  // Declared first and so destroyed last, after the store that keeps its files in it.
  TempDir dir_;
  base::Context ctx_ = base::Background();
  std::shared_ptr<store::Store> store_;
  std::string picture_;
};

// Three steps give two inputs: the opening launch replays as nothing, then come the tap and the
// typed text. Only the text is marked safe.
TEST(LiveOrigin, RestoresTheStepsUpToTheFrame) {
  originStore s;
  s.add(originStore::mobileRun("r1"),
        {{.kind = "launch", .point = false, .before = false}, {.kind = "tap"}, {.kind = "type", .text = "hi"}});
  auto o = s.origin("r1/a3");
  ASSERT_TRUE(o) << o.error().Message();
  EXPECT_TRUE(o->Restored);
  EXPECT_EQ(o->Message, "Live · restored from this step");
  EXPECT_EQ(o->CanvasID, "canvas-1");
  EXPECT_EQ(o->RunID, "r1");
  EXPECT_EQ(o->StepID, "r1/s3");
  EXPECT_EQ(o->Target, "android-mirror");
  EXPECT_EQ(o->Commit, "c0ffee");
  // The whole map is compared, so an option added by mistake fails as surely as a missing one.
  const std::map<std::string, std::string> want = {
      {"seed", "checkout-seed"},
      {"lang", "en"},  // the run recorded no locale
      {"originFrame", "r1/a3"},
      {"originStep", "r1/s3"},
      {"restore",
       R"([{"jobId":"","frame":0,"kind":"tap","point":{"x":0.5,"y":0.5},"target":{"ref":"e2","role":"button","label":"Go 2"}},)"
       R"({"jobId":"","frame":0,"kind":"type","text":"hi","safe":true,"target":{"ref":"e3","role":"button","label":"Go 3"}}])"},
      {"restoreNav", "nav-after-3"}};
  EXPECT_EQ(o->options, want);
}

// The frame comes before the first action, so the walk stops at once with no inputs and that
// step's earlier navigation. This still counts as restored.
TEST(LiveOrigin, BeforeTheFirstStepRestoresNothing) {
  originStore s;
  s.add(originStore::mobileRun("r1"), {{.kind = "tap"}, {.kind = "tap"}});
  auto o = s.origin("r1/b1");
  ASSERT_TRUE(o) << o.error().Message();
  EXPECT_TRUE(o->Restored);
  EXPECT_EQ(o->options["restore"], "null");
  EXPECT_EQ(o->options["restoreNav"], "nav-before-1");
}

TEST(LiveOrigin, StepsThatCannotReplayStartTheScenario) {
  struct Case {
    std::string_view name;
    std::vector<recordedStep> steps;
    bool restored;
  };
  // A default recordedStep is a tap with a point and a before-picture, so each one adds an input
  // and the two lists sit on either side of kMaxReplayInputs.
  const std::vector<recordedStep> taps128(128, recordedStep{});
  std::vector<recordedStep> taps129(129, recordedStep{});
  // The launch rows show the two sides of one rule: as the first step it is skipped, even without
  // a before-picture; later it stops the replay. Idle and assert add nothing, back adds an input.
  const Case cases[] = {
      {"a late launch", {{.kind = "tap"}, {.kind = "launch", .point = false}}, false},
      {"redacted text", {{.kind = "type", .text = "secret", .redacted = true}}, false},
      {"a tap without a point", {{.kind = "tap", .point = false}}, false},
      {"a swipe", {{.kind = "swipe"}}, false},
      {"no before-picture", {{.kind = "tap", .before = false}}, false},
      {"a first launch without a before-picture", {{.kind = "launch", .point = false, .before = false}}, true},
      {"idle, assert and back", {{.kind = "idle"}, {.kind = "assert"}, {.kind = "back"}}, true},
      {"128 inputs", taps128, true},
      {"129 inputs", taps129, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh store per case, since all of them reuse the run r1 and its step ids.
    originStore s;
    s.add(originStore::mobileRun("r1"), c.steps);
    // The after-frame of the last step, so that every step of the case has to replay.
    auto o = s.origin("r1/a" + std::to_string(c.steps.size()));
    // Even the cases that cannot be restored must give an origin; they differ in message and
    // options only.
    ASSERT_TRUE(o) << o.error().Message();
    EXPECT_EQ(o->Restored, c.restored);
    if (!c.restored) {
      EXPECT_EQ(o->Message, "Live scenario · starts from checkout-seed; the captured state cannot be replayed");
      EXPECT_FALSE(o->options.contains("restore"));
      EXPECT_FALSE(o->options.contains("restoreNav"));
    }
  }
}

TEST(LiveOrigin, CrawlerRunsRestoreWithoutNavigation) {
  originStore s;
  model::Run r = originStore::mobileRun("r1");
  r.Source = "crawler";
  r.Facets.Locale = "de";
  r.Facets.Renderer = "robolectric-4";
  s.add(r, {{.kind = "tap"}});
  auto o = s.origin("r1/a1");
  ASSERT_TRUE(o) << o.error().Message();
  EXPECT_TRUE(o->Restored);
  // Must come before the next line: operator[] on a map inserts a missing key with an empty
  // string, so the comparison alone would pass without the option.
  EXPECT_TRUE(o->options.contains("restoreNav"));
  EXPECT_EQ(o->options["restoreNav"], "");
  EXPECT_EQ(o->options["lang"], "de");
  // The renderer's prefix picks the host mirror, which shows that liveOrigin hands the run's
  // renderer on to liveTargetID.
  EXPECT_EQ(o->Target, "android-host-mirror");
}

TEST(LiveOrigin, TypedCrawlsFallBackToTheMapFramesJourney) {
  originStore s;
  model::Run r = originStore::mobileRun("r1");
  r.Source = "typed-crawl";
  r.Facets.Seed = "";
  // The steps name the journey "gone", which is not stored, while j1 holds the seed. Reading the
  // step's journey gives ErrNotFound, and the map frame's j1 takes over.
  s.add(r, {{.kind = "tap"}}, "journey-seed", "gone");
  auto o = s.origin("r1/a1", "j1");
  ASSERT_TRUE(o) << o.error().Message();
  // The run's own seed was cleared, so this value can only have come from the journey that was
  // fallen back to.
  EXPECT_EQ(o->Seed, "journey-seed");
  EXPECT_EQ(o->options["seed"], "journey-seed");
}

TEST(LiveOrigin, RefusesFramesThatCannotGoLive) {
  originStore s;
  model::Run staging = originStore::mobileRun("r1");
  staging.DataSource = "staging";
  s.add(staging, {{.kind = "tap"}});
  EXPECT_EQ(sentence(s.origin("r1/a1").error()), "Live requires a screen captured on fixture data.");
  // The frame id is a real one, so the refusal comes from the card alone, and with a different
  // sentence than the staging data above.
  MapFrame card;
  card.FrameID = "r1/a1";
  card.Card = std::make_shared<MapCard>();
  EXPECT_EQ(sentence(liveOrigin(s.ctx(), s.store(), card).error()), "Choose a captured mobile screen.");
  // The store's error passes through liveOrigin unchanged in kind, so callers can still tell a
  // missing frame from a refused one.
  EXPECT_TRUE(base::Is(s.origin("nowhere").error(), store::ErrNotFound));
}

TEST(LiveFrameProblem, SaysWhyAFrameCannotGoLive) {
  struct Case {
    std::string_view name;
    std::string platform, data, source, core, run_seed, journey_seed, phase;
    std::string want;
  };
  const std::string phase = "Select a screen captured before or after an action.";
  // The rows follow the branches of liveFrameProblem, with an empty want for frames that can go
  // live. The two rows without a seed differ in source and platform, and it is the source that
  // changes the sentence.
  const Case cases[] = {
      {"android on fixture data", "android", "fixture", "agent", "", "s", "", "after", ""},
      {"ios settled, journey seed", "ios", "fixture", "agent", "", "", "s", "settled", ""},
      {"android on staging", "android", "staging", "agent", "", "s", "", "after",
       "Live requires a screen captured on fixture data."},
      {"crawler without seed", "android", "fixture", "crawler", "", "", "", "after",
       "This capture didn't record its scenarios. Re-capture to start Live from these screens."},
      {"agent without seed", "ios", "fixture", "agent", "", "", "", "after", "This capture has no test scenario to start."},
      {"mobile action phase", "android", "fixture", "agent", "", "s", "", "action", phase},
      {"web on a local server", "web", "local-core", "agent", "rails", "", "", "before", ""},
      {"web on staging", "web", "staging", "agent", "nextjs", "", "", "after",
       "Live requires a capture on fixture data or a local server."},
      {"web of another core", "web", "fixture", "agent", "django", "", "", "after", "Live isn't supported for this web project."},
      {"web action phase", "web", "fixture", "agent", "nextjs", "", "", "action", phase},
      {"another platform", "ios-presentation", "fixture", "agent", "", "s", "", "after",
       "Select a captured web, iOS, or Android screen."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    model::Run r;
    r.Facets.Platform = c.platform;
    r.Facets.Seed = c.run_seed;
    r.DataSource = c.data;
    r.Source = c.source;
    r.Core.ID = c.core;
    model::Frame f;
    f.Phase = c.phase;
    // A journey is handed over in every case; one with an empty seed counts the same as none.
    model::Journey j;
    j.Seed = c.journey_seed;
    EXPECT_EQ(sentence(liveFrameProblem(f, r, j)), c.want);
  }
}

// The last line gives iOS a Robolectric renderer to show that the renderer is ignored there.
TEST(LiveTargetID, FollowsThePlatformAndRenderer) {
  EXPECT_EQ(liveTargetID("android", "robolectric-4.11"), "android-host-mirror");
  EXPECT_EQ(liveTargetID("android", "compose"), "android-mirror");
  EXPECT_EQ(liveTargetID("ios", "robolectric-4.11"), "ios-mirror");
}

// Covers the ways a target is found or refused: listed as a mirror, listed as something else,
// known from the manifest alone, or not known at all.
TEST(LiveTarget, ChoosesTheMirrorTargetOfTheQuestion) {
  auto manifest = std::make_shared<coreproc::Manifest>();
  manifest->Targets.emplace_back().ID = "android-mirror";
  manifest->Targets.emplace_back().ID = "ios-mirror";
  coreproc::Core core;
  core.Manifest = manifest;
  // The scope is used as a marker: it shows afterwards whose tools ended up in the question.
  auto target = [](std::string id, bool mirror, bool ready, std::string scope) {
    CaptureTarget t;
    t.ID = std::move(id);
    t.Mirror = mirror;
    t.Ready = ready;
    t.Tools.Scope = std::move(scope);
    return t;
  };
  int described = 0;
  // Counts its calls and appends to the scope it was given, so "asked described" proves that the
  // question's own tools were handed in and the described ones taken back.
  const describeFunc describe = [&](const coreproc::Core&, const std::vector<coreproto::Target>& ts,
                                    const ProjectDoctor& tools) {
    ++described;
    EXPECT_EQ(ts.size(), 1u);
    EXPECT_EQ(ts[0].Kind, "mirror");
    CaptureTarget t;
    t.ID = ts[0].ID;
    t.Platform = ts[0].Platform;
    t.Mirror = true;
    t.Ready = true;
    t.Tools = tools;
    t.Tools.Scope += " described";
    return std::vector<CaptureTarget>{t};
  };
  struct Case {
    std::string_view name;
    std::vector<CaptureTarget> targets;
    bool with_manifest;
    std::string platform, target;
    std::string want_error;  // else ready and the tools' scope
    bool ready;
    std::string tools;
    int described;
  };
  // A row with an empty want_error must succeed, and then ready and tools are compared. The row
  // listed but no mirror has a manifest that declares the same id, and must still be refused
  // without a describe call.
  const Case cases[] = {
      {"listed and ready", {target("android-host-mirror", true, true, "host")}, true, "android", "android-host-mirror", "",
       true, "host", 0},
      {"listed, not ready", {target("ios-mirror", true, false, "sim")}, true, "ios", "", "", false, "sim", 0},
      {"listed but no mirror target", {target("android-mirror", false, true, "walk")}, true, "android", "",
       "This core offers no live session for android.", false, "", 0},
      {"declared by the manifest only", {}, true, "android", "", "", true, "asked described", 1},
      {"declared nowhere", {}, true, "web", "", "This core offers no live session for web.", false, "", 0},
      {"no manifest", {}, false, "android", "", "This core offers no live session for android.", false, "", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CaptureQuestion q;
    // Copied for each case, because liveTarget may append a described target to the list.
    q.Targets = c.targets;
    q.Tools.Scope = "asked";
    coreproc::Core bare;
    // The question has a core in both cases; bare differs in having no manifest.
    q.core = c.with_manifest ? &core : &bare;
    described = 0;
    auto ready = liveTarget(q, c.platform, c.target, describe);
    // Checked ahead of the error branch, since the target id is set even when no session is
    // offered.
    EXPECT_EQ(q.Target, c.target.empty() ? c.platform + "-mirror" : c.target);
    EXPECT_EQ(described, c.described);
    if (!c.want_error.empty()) {
      ASSERT_FALSE(ready);
      EXPECT_EQ(sentence(ready.error()), c.want_error);
      continue;
    }
    ASSERT_TRUE(ready) << ready.error().Message();
    EXPECT_EQ(*ready, c.ready);
    EXPECT_EQ(q.Tools.Scope, c.tools);
    // Holds for listed targets as they are, and for the manifest's target because liveTarget added
    // it.
    EXPECT_TRUE(std::any_of(q.Targets.begin(), q.Targets.end(), [&](const CaptureTarget& t) { return t.ID == q.Target; }));
  }
}

// --- web origins

std::string recipe(std::string schema = "tandrel.web-replay/1", std::string core = "rails",
                   std::string commit = "c0ffee", std::string replayable = "true", std::string extra = "") {
  // The replayable value and the extra text go in unquoted, so the first must be a JSON literal
  // and the second must start with its own comma.
  return R"({"schema":")" + schema + R"(","core":")" + core + R"(","commit":")" + commit + R"(","replayable":)" +
         replayable + extra + "}";
}

// Core and commit agree with the defaults of recipe(), so an unchanged recipe fits this run and a
// test spoils one value at a time.
model::Run webRun() {
  model::Run r;
  r.ID = "rw";
  r.Commit = "c0ffee";
  r.Core.ID = "rails";
  r.Facets.Platform = "web";
  r.DataSource = "fixture";
  return r;
}

TEST(WebReplayPlan, ChecksTheRecipeAgainstItsCapture) {
  struct Case {
    std::string_view name;
    std::string recipe;
    std::string want;
  };
  const std::string tooLarge = "The web replay recipe is missing or too large. Capture the journey again.";
  const std::string invalid = "The web replay recipe is invalid. Capture the journey again.";
  const std::string mismatch = "The web replay recipe does not match this capture. Capture the journey again.";
  std::string full = recipe();
  // Pads with spaces in front of the closing brace, so the recipe stays valid JSON and is exactly
  // kMaxWebReplayPlan bytes long. One more space then crosses the limit.
  full.insert(full.size() - 1, std::string(kMaxWebReplayPlan - full.size(), ' '));
  // The broken rows fall into three groups: size, shape and agreement with the capture. A schema
  // that is a number counts as invalid, a schema of another version as a mismatch.
  const Case cases[] = {
      {"a good recipe", recipe(), ""},
      {"the earlier prefix", recipe("ostmere.web-replay/1"), ""},
      {"exactly 1 MiB", full, ""},
      {"one byte more", full + " ", tooLarge},
      {"empty", "", tooLarge},
      {"not JSON", "{schema", invalid},
      {"an array", "[1]", invalid},
      {"a number for the schema", R"({"schema":1})", invalid},
      {"another schema", recipe("tandrel.web-replay/2"), mismatch},
      {"another core", recipe("tandrel.web-replay/1", "nextjs"), mismatch},
      {"another commit", recipe("tandrel.web-replay/1", "rails", "beef"), mismatch},
      {"not replayable", recipe("tandrel.web-replay/1", "rails", "c0ffee", "false"),
       "This capture includes input that cannot be replayed safely. Choose an earlier capture."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(sentence(checkWebReplayPlan(c.recipe, webRun())), c.want);
  }
}

// Stores a web run with one step and one frame on top of an originStore, so that a test need only
// choose the phase, the recipes and whether the frame has a tree.
class webOrigin {
 public:
  // A web run with one step "rw/s1" whose frame has the phase; recipes are
  // stored in order as the step's evidence.
  webOrigin(std::string phase, const std::vector<std::string>& recipes, bool tree = true) {
    EXPECT_TRUE(store::AddRun(s.ctx(), s.store(), webRun()));
    store::Batch b;
    store::StepInput in;
    in.Step.ID = "rw/s1";
    in.Step.RunID = "rw";
    in.Step.Seq = 1;
    in.Step.Status = "passed";
    // The two paths differ, so originNav shows which side of the step was used.
    in.Step.NavBefore = "/cart";
    in.Step.NavAfter = "/checkout";
    b.Steps.push_back(in);
    store::FrameInput f = s.frameInput("rw/f1", "rw", "rw/s1", phase);
    if (tree) {
      treeBlob = s.blob("tree of the frame");
      f.Frame.Tree = model::TreeRef{treeBlob, "tandrel.tree/1", 1};
    }
    b.Frames.push_back(f);
    int n = 0;
    for (const std::string& r : recipes) {
      model::Evidence e;
      // Ids count up in the order given, so the last recipe passed in is the one the tests expect
      // to be chosen.
      e.ID = "rw/e" + std::to_string(++n);
      e.RunID = "rw";
      e.StepID = "rw/s1";
      e.Kind = "web-replay-plan";
      e.Blob = s.blob(r);
      e.SizeBytes = static_cast<int64_t>(r.size());
      b.Evidence.push_back(e);
    }
    base::Status st = store::Commit(s.ctx(), s.store(), b);
    EXPECT_TRUE(st) << st.error().Message();
  }
  // No journey is named: a web origin is made from the step's recipe and needs none.
  base::Result<LiveOrigin> origin() { return s.origin("rw/f1", ""); }

  originStore s;
  // Stays empty when the frame is stored without a tree.
  std::string treeBlob;
};

TEST(WebLiveOrigin, HandsTheNewestRecipeOverWhole) {
  const std::string older = recipe("tandrel.web-replay/1", "rails", "c0ffee", "true", R"(,"steps":[1])");
  // The uneven spaces are deliberate: a recipe that was parsed and written out again would lose
  // them and no longer equal this text.
  const std::string newer = recipe("tandrel.web-replay/1", "rails", "c0ffee", "true", R"(, "steps": [1, 2] )");
  webOrigin w("settled", {older, newer});
  auto o = w.origin();
  ASSERT_TRUE(o) << o.error().Message();
  EXPECT_EQ(o->Platform, "web");
  EXPECT_EQ(o->Target, "");
  EXPECT_EQ(o->Seed, "");
  EXPECT_EQ(o->Locale, "");  // kept empty for web
  EXPECT_FALSE(o->Restored);
  EXPECT_EQ(o->Message, "Live web · replay of the selected capture");
  // The step goes out as s1, without the run's prefix that its stored id rw/s1 has, while the
  // frame keeps its full id.
  const std::map<std::string, std::string> want = {
      {"webReplayPlan", newer}, {"originRun", "rw"},        {"originFrame", "rw/f1"},
      {"originStep", "s1"},     {"originPhase", "settled"}, {"originNav", "/checkout"},
      {"originTree", w.treeBlob}};
  EXPECT_EQ(o->options, want);
}

TEST(WebLiveOrigin, BeforeFramesTakeTheStepsFirstNavigationAndNoTree) {
  webOrigin w("before", {recipe()}, false);
  auto o = w.origin();
  ASSERT_TRUE(o) << o.error().Message();
  // A before-frame takes NavBefore, where the settled frame in the test above took /checkout.
  EXPECT_EQ(o->options["originNav"], "/cart");
  EXPECT_FALSE(o->options.contains("originTree"));
}

TEST(WebLiveOrigin, RefusesMissingAndMismatchedRecipes) {
  struct Case {
    std::string_view name;
    std::vector<std::string> recipes;
    std::string want;
  };
  // In the second row a fitting older recipe is stored as well; the newest one decides, and there
  // is no falling back. The last recipe is over the limit by its own length.
  const Case cases[] = {
      {"none stored", {}, "This capture has no web replay recipe. Capture the journey again to use live mode."},
      {"the newest of another commit", {recipe(), recipe("tandrel.web-replay/1", "rails", "beef")},
       "The web replay recipe does not match this capture. Capture the journey again."},
      {"too large", {recipe() + std::string(kMaxWebReplayPlan, ' ')},
       "The web replay recipe is missing or too large. Capture the journey again."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    webOrigin w("after", c.recipes);
    auto o = w.origin();
    ASSERT_FALSE(o);
    EXPECT_EQ(sentence(o.error()), c.want);
  }
}

TEST(OpenLiveOrigin, LaysCallerOptionsOverWebOriginsOnly) {
  // One key the origin doesn't set and one it does, to show both adding and replacing.
  const std::map<std::string, std::string> asked = {{"liveRenderer", "cef"}, {"originNav", "/elsewhere"}};
  webOrigin w("after", {recipe()});
  auto web = openLiveOrigin(w.s.ctx(), w.s.store(), [] {
    MapFrame mf;
    mf.FrameID = "rw/f1";
    return mf;
  }(), asked);
  ASSERT_TRUE(web) << web.error().Message();
  EXPECT_EQ(web->options["originNav"], "/elsewhere");
  // Options the caller didn't name keep the origin's own value.
  EXPECT_EQ(web->options["originStep"], "s1");
  EXPECT_TRUE(liveInputOnly(*web));

  originStore s;
  s.add(originStore::mobileRun("r1"), {{.kind = "tap"}});
  MapFrame mf;
  mf.FrameID = "r1/a1";
  // The same options are passed as for the web frame, but a mobile origin takes none of them.
  auto mobile = openLiveOrigin(s.ctx(), s.store(), mf, asked);
  ASSERT_TRUE(mobile) << mobile.error().Message();
  EXPECT_FALSE(mobile->options.contains("liveRenderer"));
  EXPECT_FALSE(liveInputOnly(*mobile));
}

TEST(WebBrowserOptions, PassesOptionsThrough) {
  const std::map<std::string, std::string> o = {{"liveRenderer", "cef"}};
  // With no first argument given, the map must come back equal to the one passed in.
  EXPECT_EQ(webBrowserOptions(nullptr, o), o);
}

// --- availability

TEST(LiveUnavailable, AnswersTheFirstReasonThatApplies) {
  store::ProjectView view;
  auto frame = std::make_shared<store::FrameView>();
  frame->ID = "f1";
  frame->RunID = "r1";
  frame->Phase = "after";
  view.Frames["f1"] = frame;
  // Its run is not among the view's runs, which leads to the sentence about a missing run.
  auto orphan = std::make_shared<store::FrameView>();
  orphan->ID = "f2";
  orphan->RunID = "gone";
  view.Frames["f2"] = orphan;
  model::Run run = originStore::mobileRun("r1");
  view.Runs.push_back(run);
  model::Run staging = run;
  staging.ID = "r3";
  staging.DataSource = "staging";
  view.Runs.push_back(staging);
  // A copy of f1 that differs in its id and run only, so the staging data alone decides its
  // answer.
  auto f3 = std::make_shared<store::FrameView>(*frame);
  f3->ID = "f3";
  f3->RunID = "r3";
  view.Frames["f3"] = f3;

  auto manifest = std::make_shared<coreproc::Manifest>();
  manifest->Targets.emplace_back().ID = "android-mirror";
  coreproc::Core core;
  core.Manifest = manifest;
  // Has no manifest, which must read the same to the person as having no core at all.
  coreproc::Core bare;
  auto other = std::make_shared<coreproc::Manifest>();
  other->Targets.emplace_back().ID = "ios-mirror";
  coreproc::Core iosOnly;
  iosOnly.Manifest = other;

  struct Case {
    std::string_view name;
    liveAvailability at;
    std::string frame;
    std::string want;
  };
  // The rows follow the order of the checks. The guest row also has no frame, so it shows that the
  // guest check comes first; the last row passes them all and gives an empty sentence.
  const Case cases[] = {
      {"a guest", {true, &view, false, &core}, "", std::string(kLocalOnly)},
      {"no frame", {false, &view, false, &core}, "", "Select a captured web, iOS, or Android screen."},
      {"no view", {false, nullptr, false, &core}, "f1", "Select a captured web, iOS, or Android screen."},
      {"not in the view", {false, &view, false, &core}, "f9", "This capture is no longer available. Select another screen."},
      {"no run", {false, &view, false, &core}, "f2", "This capture has no recorded run to replay."},
      {"staging data", {false, &view, false, &core}, "f3", "Live requires a screen captured on fixture data."},
      {"detecting", {false, &view, true, &core}, "f1", "Detecting project setup…"},
      {"no core", {false, &view, false, nullptr}, "f1", "Live isn't available for this project."},
      {"no manifest", {false, &view, false, &bare}, "f1", "Live isn't available for this project."},
      {"no such target", {false, &view, false, &iosOnly}, "f1", "Live isn't supported for Android in this project."},
      {"available", {false, &view, false, &core}, "f1", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Names no journey, so the seed has to come from the run.
    MapFrame mf;
    mf.FrameID = c.frame;
    EXPECT_EQ(liveUnavailable(c.at, mf), c.want);
  }
}

}  // namespace
}  // namespace tandrel::app
