// The behaviour queries on a real store: kept steps with their screens,
// screen summaries and their best frames, attributions, hot code, files and
// evidence of step sets, and frames by id.
#include "store/capture/behaviour.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "base/format.h"
#include "store/blobs.h"
#include "store/capture/ingest.h"
#include "store/internal/raw.h"
#include "store/store.h"
#include "store/capture/testing/runs_fixture.h"

namespace tandrel::store {
namespace {

using storetest::CaptureStore;
using storetest::kBg;

// Drives runs, steps, frames and evidence through the real ingest calls into a store and checks
// what the behaviour queries read back. A test calls run() first, then step() with that run's id;
// each step() commits one step with one after frame, so call order is insertion order. Frame and
// action ids are built from the step id, as in s1/f and s1/a, so expectations can name them
// directly. Screen ids are not spelled out but looked up with screenOf(). Some tests insert a row
// into dropping, which takes a run out of the kept ones while its data stays stored.
class BehaviourTest : public CaptureStore {
 protected:
  void run(const std::string& id, const std::string& proof, const std::string& platform,
           const std::string& data_source = "fixture") {
    model::Run r;
    r.ID = id;
    r.ProofLevel = proof;
    r.Facets.Platform = platform;
    r.DataSource = data_source;
    // ASSERT_TRUE in a void helper returns from the helper only, so after a failed creation the
    // test body still runs on and may report further failures.
    auto created = BeginIngest(kBg, store(), "/runs/" + id, "", r, {});
    ASSERT_TRUE(created) << created.error().Message();
  }
  // A step of the run ending on one frame that claims screen key (none when empty).
  void step(const std::string& run, const std::string& id, const std::string& key,
            bool picture = false, bool action = true) {
    Batch b;
    StepInput s;
    s.Step.ID = id;
    s.Step.RunID = run;
    // The counter is shared by all runs of one test, so a second run does not restart at 1: in
    // StepActions, s3 of r2 gets 3.
    s.Step.Seq = ++seq_;
    // Only the after frame is named, which is why StepActions expects an empty BeforeScreenID.
    s.Step.FrameAfterID = id + "/f";
    if (action) {
      s.Action.emplace().Kind = "tap";
      s.Action->ID = id + "/a";
    }
    b.Steps = {s};
    FrameInput f;
    f.Frame.ID = id + "/f";
    f.Frame.RunID = run;
    f.Frame.StepID = id;
    f.Frame.Phase = "after";
    if (!key.empty()) {
      f.Claim = {"typed", key, 1};
      f.Name = key;
      // The nav holds the step id, so no two steps share one and a summary's BestNav tells exactly
      // which frame it came from.
      f.Frame.TypedState.emplace().NavState = "nav:" + id;
    }
    if (picture) {
      // The blob is stored before the commit because the frame refers to it by hash. The step id
      // in its text gives each picture its own content; image and tree share the one blob.
      auto blob = PutBlob(kBg, store(), BytesReader("picture of " + id));
      ASSERT_TRUE(blob) << blob.error().Message();
      f.Frame.Image.emplace().Blob = blob->Hash;
      f.Frame.Tree.emplace().Blob = blob->Hash;
    }
    b.Frames = {f};
    auto st = Commit(kBg, store(), b);
    ASSERT_TRUE(st) << st.error().Message();
  }
  std::string screenOf(const std::string& frame) {
    // Reads the assignment row directly, so the queries under test are compared with the table and
    // not with themselves. A frame without a row gives "".
    auto rows =
        dbOf(store()).query(kBg, "SELECT screen_id FROM frame_screen WHERE frame_id = ?", {frame});
    EXPECT_TRUE(rows);
    return rows && !rows->Values.empty() ? str(rows->Values[0][0]) : "";
  }

  int seq_ = 0;
};

// Lines "1,2" become full hits of those lines.
model::Attribution lineAttribution(std::string step, std::string file, std::string lines = "",
                        std::string repo = "") {
  model::Attribution a;
  a.StepID = std::move(step);
  a.File = std::move(file);
  a.Repo = std::move(repo);
  a.Tier = "handler";
  // For "1,2" the first turn takes "1" and moves start to 2; the second finds no comma, so substr
  // runs to the end of the text and the loop breaks. Empty text skips the loop and leaves Lines
  // empty, which StepsHotCode counts as one line entry.
  for (size_t start = 0; !lines.empty();) {
    size_t comma = lines.find(',', start);
    a.Lines.push_back({std::stoll(lines.substr(start, comma - start)), "F"});
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  return a;
}

TEST_F(BehaviourTest, StepActions) {
  run("r1", "native-tap", "android");
  run("r2", "native-tap", "android");
  step("r1", "s1", "home");
  step("r1", "s2", "", false, false);
  step("r2", "s3", "home");
  // Marks r2 as being dropped without deleting anything, so s3 is still stored and only the
  // kept-run rule can leave it out.
  exec("INSERT INTO dropping(run_id) VALUES ('r2')");

  auto got = StepActions(kBg, store());
  ASSERT_TRUE(got) << got.error().Message();
  ASSERT_EQ(got->size(), 2u);
  EXPECT_EQ((*got)[0].Step.ID, "s1");
  ASSERT_TRUE((*got)[0].Action);
  EXPECT_EQ((*got)[0].Action->ID, "s1/a");
  EXPECT_EQ((*got)[0].BeforeScreenID, "");
  EXPECT_EQ((*got)[0].AfterScreenID, screenOf("s1/f"));
  // Without this check the comparison above would also pass if both sides were empty.
  EXPECT_NE((*got)[0].AfterScreenID, "");
  EXPECT_EQ((*got)[1].Step.ID, "s2");
  EXPECT_FALSE((*got)[1].Action);
  // Compared with the table only, so the test holds whether or not a frame without a claim was
  // given a screen.
  EXPECT_EQ((*got)[1].AfterScreenID, screenOf("s2/f"));
}

// The streamed read tells the stored count first and ends at the first
// failure of its function, returning that failure as it was worded.
TEST_F(BehaviourTest, EachStepActionStopsAtTheFirstFailure) {
  run("r1", "native-tap", "android");
  step("r1", "s1", "home");
  step("r1", "s2", "home");
  step("r1", "s3", "home");

  std::size_t expected = 0;
  std::vector<std::string> seen;
  auto st = EachStepAction(
      kBg, store(), [&](std::size_t n) { expected = n; },
      [&](StepAction& sa) -> base::Status {
        seen.push_back(sa.Step.ID);
        // Fails on the second of three steps, so the test can tell stopping at once from reading
        // on to s3.
        if (sa.Step.ID == "s2") return base::Fail(base::Errorf("stop at %s", sa.Step.ID));
        return base::Ok();
      });
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().Message(), "stop at s2");
  // The count is of stored steps, not of steps handed over: 3 are announced although fn sees just
  // 2.
  EXPECT_EQ(expected, 3u);
  EXPECT_EQ(seen, (std::vector<std::string>{"s1", "s2"}));
}

TEST_F(BehaviourTest, ScreenSummaries) {
  // The only run with data source staging, so finding that value in the summary shows it was taken
  // from the best frame's run.
  run("typed", "typed-only", "web", "staging");
  run("tap", "native-tap", "android");
  run("tap2", "native-tap", "ios");
  run("gone", "server-asserted", "android");
  // home: a native-tap frame without a picture (6) loses to a typed-only one with (12).
  step("tap", "h1", "home");
  step("typed", "h2", "home", true);
  step("tap", "h3", "home");
  // list: equal scores go to the later frame.
  step("tap", "l1", "list", true);
  step("tap2", "l2", "list", true);
  // away: only frames of a run being dropped.
  step("gone", "a1", "away", true);
  exec("INSERT INTO dropping(run_id) VALUES ('gone')");

  auto got = ScreenSummaries(kBg, store());
  ASSERT_TRUE(got) << got.error().Message();
  // The screen seen only in the dropping run still gets a summary, so there are three and not two.
  ASSERT_EQ(got->size(), 3u);
  const ScreenSummary& home = (*got)[0];
  EXPECT_EQ(home.Screen.ID, screenOf("h1/f"));
  EXPECT_EQ(home.FrameCount, 3);
  EXPECT_EQ(home.BestFrameID, "h2/f");
  EXPECT_EQ(home.BestRunID, "typed");
  EXPECT_EQ(home.BestStepID, "h2");
  EXPECT_EQ(home.ProofLevel, "typed-only");
  EXPECT_EQ(home.DataSource, "staging");
  EXPECT_TRUE(home.BestImage);
  EXPECT_TRUE(home.BestTree);
  EXPECT_EQ(home.BestNav, "nav:h2");
  // h1 brings android, h2 brings web, and h3 is android again and adds nothing.
  EXPECT_EQ(home.Platforms, (std::vector<std::string>{"android", "web"}));

  const ScreenSummary& list = (*got)[1];
  EXPECT_EQ(list.BestFrameID, "l2/f");
  // The list covers all kept frames, not just the best one: l1 lost the tie but its android is
  // still there.
  EXPECT_EQ(list.Platforms, (std::vector<std::string>{"android", "ios"}));

  const ScreenSummary& away = (*got)[2];
  EXPECT_EQ(away.Screen.ID, screenOf("a1/f"));
  // With no kept frame the count stays 0 and the best fields stay empty, while the screen itself
  // is still filled in.
  EXPECT_EQ(away.FrameCount, 0);
  EXPECT_EQ(away.BestFrameID, "");
  EXPECT_FALSE(away.BestImage);
  EXPECT_TRUE(away.Platforms.empty());
}

TEST_F(BehaviourTest, StepsAttributions) {
  run("r1", "native-tap", "android");
  model::Attribution server = lineAttribution("s1", "a.kt");
  server.Tier = "server";
  model::Attribution other = lineAttribution("s1", "b.kt", "", "lib");
  // For s1 the rows go in as a.kt, c.kt, b.kt. The expected order is c.kt, b.kt, a.kt: handler
  // comes before server, and the two handler rows keep their insertion order.
  attributions({server, lineAttribution("s1", "c.kt"), lineAttribution("s2", "d.kt"), other, lineAttribution("s3", "e.kt")});

  struct Case {
    std::string_view name;
    std::vector<std::string> ids;
    std::string repo;  // filter
    std::map<std::string, std::vector<std::string>> files;
  };
  // The first case repeats s1 and adds an empty id, and neither changes the result. An id without
  // attributions, such as s9, must give no entry at all, not an empty list.
  const Case cases[] = {
      {"tier order inside a step",
       {"s1", "s2", "s1", ""},
       "",
       {{"s1", {"c.kt", "b.kt", "a.kt"}}, {"s2", {"d.kt"}}}},
      {"filtered by repo", {"s1", "s2"}, "lib", {{"s1", {"b.kt"}}}},
      {"no attributions", {"s9"}, "", {}},
      {"only empty ids", {"", ""}, "", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AttributionFilter f;
    f.Repo = c.repo;
    // If the query applied this StepID nothing would match, and the Limit of 1 would cut the three
    // rows of s1, so the cases also prove that both fields are ignored.
    f.StepID = "ignored";
    f.Limit = 1;
    auto got = StepsAttributions(kBg, store(), c.ids, f);
    ASSERT_TRUE(got) << got.error().Message();
    std::map<std::string, std::vector<std::string>> files;
    for (const auto& [id, list] : *got) {
      for (const auto& a : list) files[id].push_back(a.File);
    }
    EXPECT_EQ(files, c.files);
  }
}

TEST_F(BehaviourTest, StepsHotCode) {
  run("r1", "native-tap", "android");
  model::Attribution state = lineAttribution("s3", "a.kt", "5,6");
  state.Tier = "state";
  model::Attribution sourced = lineAttribution("s2", "c.kt");
  sourced.Source = "b-source";
  model::Attribution first = lineAttribution("s1", "c.kt", "1,2,3");
  first.Source = "a-source";
  attributions({lineAttribution("s1", "b.kt", "1,2"), lineAttribution("s1", "b.kt"), lineAttribution("s2", "b.kt"), first, sourced,
                lineAttribution("s2", "a.kt", "4"), state, lineAttribution("s9", "z.kt")});

  // s1 is asked for twice but must count as one step, and s9 is not asked for, so z.kt must not
  // appear.
  auto hot = StepsHotCode(kBg, store(), {"s1", "s2", "s3", "s1"}, 0, {});
  ASSERT_TRUE(hot) << hot.error().Message();
  std::vector<std::string> got;
  for (const auto& h : *hot) {
    // An empty source leaves two spaces in a row, as in "b.kt handler  2 4". The c.kt rows have
    // two sources and report the smaller one, a-source. The two a.kt rows stay apart because their
    // tiers differ, and state comes first with 2 line entries against 1.
    got.push_back(h.File + " " + h.Tier + " " + h.Source + " " + std::to_string(h.StepsHit) + " " +
                  std::to_string(h.TotalLines));
  }
  // b.kt: s1 twice (2 line entries, then 1 for no lines) and s2 once.
  EXPECT_EQ(got, (std::vector<std::string>{
                     "b.kt handler  2 4",
                     "c.kt handler a-source 2 4",
                     "a.kt state  1 2",
                     "a.kt handler  1 1",
                 }));
  // The limit applies after sorting: b.kt and c.kt tie at 2 steps and 4 lines, and the file name
  // puts b.kt first.
  auto top = StepsHotCode(kBg, store(), {"s1", "s2", "s3"}, 1, {});
  ASSERT_TRUE(top);
  ASSERT_EQ(top->size(), 1u);
  EXPECT_EQ((*top)[0].File, "b.kt");
  // A set holding only an empty id is an empty set, and here that gives no rows, not the rows of
  // every step.
  auto none = StepsHotCode(kBg, store(), {""}, 0, {});
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->empty());
}

TEST_F(BehaviourTest, StepsAttributedFiles) {
  run("r1", "native-tap", "android");
  run("r2", "native-tap", "android");
  model::Attribution kept = lineAttribution("s1", "b.kt", "", "app");
  kept.RunID = "r1";
  model::Attribution dropped = lineAttribution("s2", "z.kt", "", "app");
  dropped.RunID = "r2";
  model::Attribution lib = lineAttribution("s1", "a.kt", "", "lib");
  lib.RunID = "r1";
  model::Attribution nameless = lineAttribution("s1", "", "", "app");
  nameless.RunID = "r1";
  // kept goes in twice and must be listed once; nameless has no file and must not show up as an
  // empty path.
  attributions({kept, dropped, lib, nameless, kept});
  exec("INSERT INTO dropping(run_id) VALUES ('r2')");

  struct Case {
    std::string_view name;
    std::vector<std::string> ids;
    std::string repo;
    std::vector<std::string> files;
  };
  // Steps named by id are answered even when their run is being dropped, so z.kt appears in the
  // first case but not in the third. The last case shows that a list of empty ids counts as no ids
  // and falls back to every kept run.
  const Case cases[] = {
      {"of steps", {"s1", "s2"}, "", {"a.kt", "b.kt", "z.kt"}},
      {"of steps in a repo", {"s1"}, "app", {"b.kt"}},
      {"every kept run", {}, "", {"a.kt", "b.kt"}},
      {"only empty ids", {""}, "lib", {"a.kt"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto got = StepsAttributedFiles(kBg, store(), c.ids, c.repo);
    ASSERT_TRUE(got) << got.error().Message();
    EXPECT_EQ(*got, c.files);
  }
}

TEST_F(BehaviourTest, StepsEvidence) {
  run("r1", "native-tap", "android");
  auto ev = [](std::string id, std::string step, std::string kind) {
    model::Evidence e;
    e.ID = std::move(id);
    e.RunID = "r1";
    e.StepID = std::move(step);
    e.Kind = std::move(kind);
    return e;
  };
  Batch b;
  // e1 belongs to s2 but goes in first, so asking for s1, s2 and getting e1, e2, e3 proves
  // insertion order and not the order of the ids.
  b.Evidence = {ev("e1", "s2", "log"), ev("e2", "s1", "net"), ev("e3", "s1", "log"),
                ev("e4", "s9", "log")};
  ASSERT_TRUE(Commit(kBg, store(), b));

  struct Case {
    std::string_view name;
    std::vector<std::string> ids, kinds;
    std::vector<std::string> want;
  };
  // Empty lists mean different things on the two sides: kinds that are all empty filter nothing,
  // while step ids that are all empty select nothing.
  const Case cases[] = {
      {"insertion order", {"s1", "s2"}, {}, {"e1", "e2", "e3"}},
      {"kinds", {"s1", "s2"}, {"net", "net"}, {"e2"}},
      {"empty kinds do not filter", {"s1"}, {"", ""}, {"e2", "e3"}},
      {"no ids", {""}, {"log"}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto got = StepsEvidence(kBg, store(), c.ids, c.kinds);
    ASSERT_TRUE(got) << got.error().Message();
    std::vector<std::string> ids;
    for (const auto& e : *got) ids.push_back(e.ID);
    EXPECT_EQ(ids, c.want);
  }
}

TEST_F(BehaviourTest, FramesByID) {
  run("r1", "native-tap", "android");
  run("r2", "native-tap", "android");
  step("r1", "s1", "home");
  step("r1", "s2", "");
  step("r2", "s3", "home");
  exec("INSERT INTO dropping(run_id) VALUES ('r2')");

  auto got = FramesByID(kBg, store(), {"s1/f", "s1/f", "missing", "", "s2/f", "s3/f"});
  ASSERT_TRUE(got) << got.error().Message();
  // The repeated id counts once, the missing and empty ones drop out without an error, and s3/f is
  // found although its run is being dropped.
  ASSERT_EQ(got->size(), 3u);
  EXPECT_EQ(got->at("s1/f").ScreenID, screenOf("s1/f"));
  EXPECT_NE(got->at("s1/f").ScreenID, "");
  EXPECT_EQ(got->at("s2/f").ScreenID, screenOf("s2/f"));
  EXPECT_EQ(got->at("s3/f").StepID, "s3");
  auto none = FramesByID(kBg, store(), {""});
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->empty());
}

}  // namespace
}  // namespace tandrel::store
