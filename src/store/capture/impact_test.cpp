// Code impact: the line range reader, how one attribution ran, merging per
// step and file, grouping by screen, and the whole answer on a real store.
#include "store/capture/impact.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "store/blobs.h"
#include "store/capture/derive.h"
#include "store/capture/ingest.h"
#include "store/capture/internal/impact.h"
#include "store/internal/raw.h"
#include "store/store.h"
#include "store/capture/testing/runs_fixture.h"

namespace tandrel::store {
namespace {

using storetest::CaptureStore;
using storetest::kBg;

// Line, Flags, Repo and Commit stay at their defaults; tests that need them set them on the
// result.
model::Attribution hitAttribution(std::string step, std::string file, std::vector<model::LineHit> lines = {},
                        std::string tier = "handler") {
  model::Attribution a;
  a.StepID = std::move(step);
  a.File = std::move(file);
  a.Lines = std::move(lines);
  a.Tier = std::move(tier);
  return a;
}

CodeQuery File(std::string file, int64_t from = 0, int64_t to = 0) {
  CodeQuery q;
  q.File = std::move(file);
  q.From = from;
  q.To = to;
  return q;
}

TEST(ImpactLines, ParseLines) {
  struct Case {
    std::string_view text;
    int64_t from, to;
    bool ok;
  };
  // Each refusal has its own cause: "7-3" is reversed, "5-" and "-5" lack a part, "10000001"
  // passes the upper bound, "1-2-3" leaves "2-3" as its second part, and "4x" has a trailing
  // letter.
  const Case cases[] = {
      {"12", 12, 12, true},      {" 3 - 7 ", 3, 7, true},
      {"+4", 4, 4, true},        {"10000000", 10000000, 10000000, true},
      {"7-3", 0, 0, false},      {"0", 0, 0, false},
      {"5-", 0, 0, false},       {"-5", 0, 0, false},
      {"10000001", 0, 0, false}, {"1-10000001", 0, 0, false},
      {"1-2-3", 0, 0, false},    {"", 0, 0, false},
      {"4x", 0, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(ParseLines(c.text), std::make_tuple(c.from, c.to, c.ok));
  }
}

TEST(ImpactLines, HowRan) {
  struct Case {
    std::string_view name;
    std::vector<model::LineHit> lines;
    int64_t line;
    int64_t from, to;
    std::string how;
    bool counts;
  };
  // The two cases without lines differ in the range alone: with no range the attribution counts as
  // "?", with From 1 it does not count, as nothing shows where it ran. The single-line cases take
  // Line in place of the empty hit list, so 12 falls inside 10 to 20 and 9 does not.
  const Case cases[] = {
      {"outside the range", {{5, "F"}, {30, "F"}}, 0, 10, 20, "?", false},
      {"partly inside", {{15, "P"}, {18, "F"}}, 0, 10, 20, "P", true},
      {"open upper end", {{30, "F"}}, 0, 10, 0, "F", true},
      {"no lines, no range", {}, 0, 0, 0, "?", true},
      {"no lines in a range", {}, 0, 1, 0, "?", false},
      {"single line in range", {}, 12, 10, 20, "?", true},
      {"single line out of range", {}, 9, 10, 20, "?", false},
      {"full lines, no range", {{1, "F"}, {2, "?"}}, 0, 0, 0, "F", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    model::Attribution a = hitAttribution("s1", "a.kt", c.lines);
    a.Line = c.line;
    EXPECT_EQ(howRan(a, File("a.kt", c.from, c.to)), std::make_pair(c.how, c.counts));
  }
}

TEST(ImpactLines, StepsOfMergesPerStepAndFile) {
  // The later tier comes first, so the merge has to replace it, while the commit must stay that of
  // the first row. Merging "F" with "P" gives "P".
  model::Attribution server = hitAttribution("s1", "a.kt", {{1, "F"}}, "server");
  server.Commit = "first";
  model::Attribution handler = hitAttribution("s1", "a.kt", {{2, "P"}}, "handler");
  handler.Commit = "second";
  model::Attribution other_repo = hitAttribution("s1", "a.kt", {}, "state");
  // Same step and file but another repo, which is a separate key and so a third entry.
  other_repo.Repo = "lib";
  auto ran = stepsOf({server, handler, hitAttribution("s2", "a.kt", {{1, "F"}}), other_repo}, File("a.kt"));
  ASSERT_EQ(ran.size(), 3u);
  EXPECT_EQ(ran[0].step, "s1");
  EXPECT_EQ(ran[0].how, "P");
  EXPECT_EQ(ran[0].tier, "handler");
  EXPECT_EQ(ran[0].commit, "first");
  EXPECT_EQ(ran[1].step, "s2");
  EXPECT_EQ(ran[2].repo, "lib");
}

TEST(ImpactLines, ScreensOf) {
  auto site = [](std::string screen, std::string frame, std::string proof, std::string journey) {
    stepSite s;
    s.screen = std::move(screen);
    s.frame = std::move(frame);
    s.proof = std::move(proof);
    s.journey = std::move(journey);
    s.run = "r1";
    return s;
  };
  std::unordered_map<std::string, stepSite> sites = {
      {"a1", site("A", "fa1", "rendered-fixture", "j1")},
      {"a2", site("A", "fa2", "native-tap", "j2")},
      {"a3", site("A", "fa3", "native-tap", "j1")},
      {"b1", site("B", "fb1", "typed-only", "")},
  };
  // On A, a1 opens the screen with a fixture proof, a2 replaces it with one of higher rank, and a3
  // ties with a2 and leaves it. The step "nowhere" has no site, so it must not add a screen or a
  // count.
  std::vector<ranCode> ran = {
      {"a1", "app", "x.kt", "?", "server", ""},    {"a2", "app", "x.kt", "F", "state", ""},
      {"a3", "lib", "x.kt", "P", "handler", ""},   {"b1", "", "x.kt", "F", "shell", ""},
      {"nowhere", "", "x.kt", "F", "handler", ""},
  };
  // Twelve steps exceed the 10 that Steps lists, so the list and StepCount differ. Their 12
  // partial runs still sort below B's single full run, since Full is compared first.
  for (int i = 0; i < 12; ++i) {
    std::string id = "c" + std::to_string(i);
    sites[id] = site("C", "f" + id, "typed-only", "");
    ran.push_back({id, "", "x.kt", "P", "async", ""});
  }
  Impact got = screensOf(ran, sites);
  ASSERT_EQ(got.Screens.size(), 3u);
  // Sorted by Full, then Partly: A (1, 1), B (1, 0), C (0, 12).
  const ImpactScreen& a = got.Screens[0];
  EXPECT_EQ(a.ScreenID, "A");
  EXPECT_EQ(a.FrameID, "fa2");  // the later native-tap step does not replace it
  EXPECT_EQ(a.Proof, "native-tap");
  EXPECT_EQ(std::make_tuple(a.Full, a.Partly, a.Ran, a.StepCount), std::make_tuple(1, 1, 1, 3));
  EXPECT_EQ(a.Tier, "handler");
  EXPECT_EQ(a.Journeys, (std::vector<std::string>{"j1", "j2"}));
  EXPECT_EQ(a.Repos, (std::vector<std::string>{"app", "lib"}));
  EXPECT_EQ(got.Screens[1].ScreenID, "B");
  const ImpactScreen& c = got.Screens[2];
  EXPECT_EQ(c.ScreenID, "C");
  EXPECT_EQ(c.Steps.size(), 10u);
  EXPECT_EQ(c.StepCount, 12);
  // The steps on B and C have empty journeys, which add nothing to the overall list.
  EXPECT_EQ(got.Journeys, (std::vector<std::string>{"j1", "j2"}));
}

// Starts each test with run r1 already stored, which stepSitesSQL needs because it inner-joins
// runs. The run's proof level, platform and data source are the values that later reach the
// screens.
class ImpactTest : public CaptureStore {
 protected:
  void SetUp() override {
    CaptureStore::SetUp();
    // A fatal failure in the base SetUp returns from that function alone, so it has to be checked
    // here before the store is used.
    if (HasFatalFailure()) return;
    model::Run r;
    r.ID = "r1";
    r.ProofLevel = "native-tap";
    r.Facets.Platform = "android";
    r.DataSource = "fixture";
    ASSERT_TRUE(BeginIngest(kBg, store(), "/runs/r1", "", r, {}));
  }
  // A step ending on a frame that claims screen key; no frame when key is "-".
  void step(const std::string& id, const std::string& key, const std::string& journey = "j1",
            std::vector<std::string> replays = {}) {
    // Commits one step in a batch of its own, with Seq taken from seq_ so that steps are numbered
    // in call order. An empty key still makes a frame, but one without a claim.
    Batch b;
    StepInput s;
    s.Step.ID = id;
    s.Step.RunID = "r1";
    s.Step.Seq = ++seq_;
    s.Step.JourneyID = journey;
    s.Step.ReplayPath = std::move(replays);
    if (key != "-") s.Step.FrameAfterID = id + "/f";
    b.Steps = {s};
    if (key != "-") {
      FrameInput f;
      f.Frame.ID = id + "/f";
      f.Frame.RunID = "r1";
      f.Frame.StepID = id;
      f.Frame.Phase = "after";
      if (!key.empty()) {
        f.Claim = {"typed", key, 1};
        f.Name = key;
      }
      b.Frames = {f};
    }
    auto st = Commit(kBg, store(), b);
    ASSERT_TRUE(st) << st.error().Message();
  }
  Impact running(int64_t limit, const CodeQuery& q) {
    // EXPECT rather than ASSERT, because GoogleTest's ASSERT macros return from the function and
    // so need a void one. On failure the test continues with an empty Impact.
    auto got = ScreensRunning(kBg, store(), limit, q);
    EXPECT_TRUE(got) << got.error().Message();
    return got.value_or(Impact{});
  }

  int seq_ = 0;
};

TEST_F(ImpactTest, NeedsAFileOrASymbol) {
  CodeQuery q;
  // A repo narrows a query but names no code, so with it alone both entry points refuse.
  q.Repo = "app";
  for (auto got : {ScreensRunning(kBg, store(), 0, q), ScreensRunningAmong(kBg, store(), {}, q)}) {
    ASSERT_FALSE(got);
    EXPECT_TRUE(base::Is(got.error(), ErrNoCodeNamed));
    EXPECT_EQ(got.error().Message(), "name a file or a symbol");
  }
}

TEST_F(ImpactTest, NothingMatchingIsEmptyLists) {
  step("s1", "home");
  attributions({hitAttribution("s1", "a.kt")});
  // The stored row names a.kt, so b.kt finds none. The empty lists must be written as [] instead
  // of being left out, while a More of 0 is left out.
  Impact got = running(0, File("b.kt"));
  auto json = base::ToJson(got);
  ASSERT_TRUE(json);
  EXPECT_TRUE(json->starts_with(R"({"screens":[],"journeys":[],)")) << *json;
  EXPECT_EQ(json->find("more"), std::string::npos);
}

TEST_F(ImpactTest, LimitCutsScreens) {
  for (int i = 0; i < 5; ++i) {
    std::string id = "s" + std::to_string(i);
    step(id, "screen-" + std::to_string(i));
    attributions({hitAttribution(id, "a.kt")});
  }
  Impact two = running(2, File("a.kt"));
  EXPECT_EQ(two.Screens.size(), 2u);
  EXPECT_EQ(two.More, 3);
  Impact all = running(0, File("a.kt"));
  EXPECT_EQ(all.Screens.size(), 5u);
  EXPECT_EQ(all.More, 0);
}

TEST_F(ImpactTest, WhatCounts) {
  step("plain", "home");
  step("hidden", "home");
  step("frameless", "-");
  step("unassigned", "elsewhere");
  // Derived, then its assignment gone: a frame without a screen.
  ASSERT_TRUE(Derive(kBg, store()));
  ASSERT_TRUE(
      dbOf(store()).write(kBg, {{"DELETE FROM frame_screen WHERE frame_id = 'unassigned/f'", {}}}));
  model::Attribution accessor = hitAttribution("hidden", "a.kt");
  accessor.Flags = {"accessor"};
  attributions(
      {hitAttribution("plain", "a.kt"), accessor, hitAttribution("frameless", "a.kt"), hitAttribution("unassigned", "a.kt")});

  // This query derives once more; the test relies on that not putting the deleted frame_screen row
  // back.
  Impact without = running(0, File("a.kt"));
  ASSERT_EQ(without.Screens.size(), 1u);
  EXPECT_EQ(without.Screens[0].StepCount, 1);
  EXPECT_EQ(without.Screens[0].Steps[0].StepID, "plain");
  EXPECT_EQ(without.Screens[0].Steps[0].FrameID, "plain/f");
  EXPECT_EQ(without.Screens[0].Proof, "native-tap");
  EXPECT_EQ(without.Screens[0].Platform, "android");
  EXPECT_EQ(without.Screens[0].Name, "home");

  CodeQuery q = File("a.kt");
  // Now "hidden" counts as well, so the home screen has two steps. The frameless and unassigned
  // steps stay out of both answers, having no screen to be placed on.
  q.Accessors = true;
  Impact with = running(0, q);
  ASSERT_EQ(with.Screens.size(), 1u);
  EXPECT_EQ(with.Screens[0].StepCount, 2);
}

// The screen shows the picture of the step's frame, the run's data source and
// the step's own proof, which an after frame takes over the run's.
TEST_F(ImpactTest, AScreenCarriesItsFramesPictureAndTheStepsProof) {
  auto picture = PrepareBlob(store(), BytesReader("not really a png"));
  ASSERT_TRUE(picture) << picture.error().Message();
  Batch b;
  // The frame names this blob, and Commit refuses a new frame whose blob is neither stored nor in
  // the batch.
  b.Blobs = {*picture};
  StepInput s;
  s.Step.ID = "shown";
  s.Step.RunID = "r1";
  s.Step.Seq = 1;
  s.Step.JourneyID = "j1";
  s.Step.FrameAfterID = "shown/f";
  // Differs from the run's "native-tap", so the expectation can tell which of the two was used.
  s.Step.ProofLevel = "server-asserted";
  FrameInput f;
  f.Frame.ID = "shown/f";
  f.Frame.RunID = "r1";
  f.Frame.StepID = "shown";
  f.Frame.Phase = "after";
  f.Frame.Image = model::ImageRef{picture->Blob.Hash, 390, 844, 3, false};
  f.Claim = {"typed", "home", 1};
  f.Name = "home";
  b.Steps = {s};
  b.Frames = {f};
  auto st = Commit(kBg, store(), b);
  ASSERT_TRUE(st) << st.error().Message();
  attributions({hitAttribution("shown", "a.kt")});

  Impact got = running(0, File("a.kt"));
  ASSERT_EQ(got.Screens.size(), 1u);
  const ImpactScreen& screen = got.Screens[0];
  EXPECT_EQ(screen.FrameID, "shown/f");
  EXPECT_EQ(screen.Image, f.Frame.Image);
  EXPECT_EQ(screen.Proof, "server-asserted");
  EXPECT_EQ(screen.DataSource, "fixture");
  EXPECT_EQ(got.Journeys, std::vector<std::string>{"j1"});
}

TEST_F(ImpactTest, ReplaySourceTakesTheJourneyOfItsReplayer) {
  step("source", "home", "");
  step("replayer", "list", "j7", {"source"});
  // Marks the step by hand, so the query looks for its replayer. "replayer" is in the same run, is
  // not a source itself and lists "source" in its replay path, so the journey is j7 and not the
  // step's own empty one.
  ASSERT_TRUE(dbOf(store()).write(kBg, {{"INSERT INTO replay_sources(step_id) VALUES ('source')", {}}}));
  attributions({hitAttribution("source", "a.kt")});
  Impact got = running(0, File("a.kt"));
  ASSERT_EQ(got.Screens.size(), 1u);
  EXPECT_EQ(got.Screens[0].Steps[0].JourneyID, "j7");
  EXPECT_EQ(got.Journeys, (std::vector<std::string>{"j7"}));
}

}  // namespace
}  // namespace tandrel::store
