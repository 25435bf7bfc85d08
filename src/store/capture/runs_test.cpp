// Runs, journeys, steps, frames and evidence on a real store file: run states
// and their triggers, the computed journey of a run, replay sources left out of
// listings and copied in front of the steps that replay them, and the derived
// screen of each frame.
#include "store/capture/runs.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "store/engine/errors.h"
#include "store/capture/ingest.h"
#include "store/capture/testing/runs_fixture.h"

namespace tandrel::store {
namespace {

using storetest::CaptureStore;
using storetest::kBg;

// Exercises the record functions of runs.h against the store the CaptureStore fixture hands out.
// Each test puts rows in through those functions or the fixture's helpers, then reads them back
// through the matching getter or listing. Raw SQL is used where a test needs a column the records
// don't expose, or a state set directly in the tables. Listings are reduced to their ids and
// compared as whole vectors, so a wrong order fails just as a missing or extra row does. Error
// texts are compared in full in many places, so a change to their wording shows up here.
std::vector<std::string> stepIDs(const std::vector<model::Step>& steps) {
  std::vector<std::string> ids;
  for (const auto& s : steps) ids.push_back(s.ID);
  return ids;
}

class RunsTest : public CaptureStore {};

model::Project project(std::string id, std::string name) {
  model::Project p;
  p.ID = std::move(id);
  p.Name = std::move(name);
  return p;
}

model::Build build(std::string id, std::string variant) {
  model::Build b;
  b.ID = std::move(id);
  b.Variant = std::move(variant);
  return b;
}

// Leaving the status out is a case of its own: PutJourney accepts the empty string and a new
// journey then reads back as "draft", while SetJourneyStatus refuses it.
model::Journey journey(std::string id, std::string name, std::string status = "") {
  model::Journey j;
  j.ID = std::move(id);
  j.Name = std::move(name);
  j.Status = std::move(status);
  return j;
}

// An empty run, step or frame id means the evidence has no such link. For example ("e3", "r1", "",
// "f1", "scene") hangs on a frame but on no step.
model::Evidence evidence(std::string id, std::string run, std::string step, std::string frame,
                         std::string kind) {
  model::Evidence e;
  e.ID = std::move(id);
  e.RunID = std::move(run);
  e.StepID = std::move(step);
  e.FrameID = std::move(frame);
  e.Kind = std::move(kind);
  return e;
}

// Both halves write the same id twice and expect opposite results: the second project document
// wins, the first build document stays.
TEST_F(RunsTest, ProjectsReplaceBuildsKeepTheFirst) {
  ASSERT_TRUE(PutProject(kBg, store(), project("p1", "first")));
  ASSERT_TRUE(PutProject(kBg, store(), project("p1", "second")));
  ASSERT_TRUE(PutProject(kBg, store(), project("p2", "other")));
  EXPECT_EQ(GetProject(kBg, store(), "p1")->Name, "second");
  auto all = ListProjects(kBg, store());
  ASSERT_TRUE(all);
  // Three puts but two rows, since the second put of p1 replaced its row instead of adding one.
  ASSERT_EQ(all->size(), 2u);
  EXPECT_EQ((*all)[0].ID, "p1");

  ASSERT_TRUE(PutBuild(kBg, store(), build("android@abc", "debug")));
  // The duplicate put must still report success; only the read of the variant shows that it
  // changed nothing.
  ASSERT_TRUE(PutBuild(kBg, store(), build("android@abc", "release")));
  EXPECT_EQ(GetBuild(kBg, store(), "android@abc")->Variant, "debug");

  // Not found is the bare sentinel for these two.
  for (auto err : {GetProject(kBg, store(), "nope").error(), GetBuild(kBg, store(), "nope").error()}) {
    EXPECT_TRUE(base::Is(err, ErrNotFound));
    EXPECT_EQ(err.Message(), "store: not found");
  }
}

// The second record differs in its commit, its platform and its status, so a partial overwrite of
// the document, the platform column or the state would each be caught.
TEST_F(RunsTest, AddRunKeepsTheFirstRecord) {
  model::Run first;
  first.ID = "run_a";
  first.Commit = "c1";
  first.Facets.Platform = "android";
  model::Run second = first;
  second.Commit = "c2";
  second.Facets.Platform = "ios";
  second.Status = "failed";
  EXPECT_EQ(AddRun(kBg, store(), first), true);
  // A duplicate id is a normal result holding false, not an error. Only the run without an id,
  // further down, makes the call fail.
  EXPECT_EQ(AddRun(kBg, store(), second), false);
  auto got = GetRun(kBg, store(), "run_a");
  ASSERT_TRUE(got) << got.error().Message();
  EXPECT_EQ(got->Commit, "c1");
  EXPECT_EQ(got->Status, "running");
  // The platform is checked in its own column as well as through the document, because filters and
  // triggers work on columns and the two could drift apart.
  EXPECT_EQ(text("SELECT platform FROM runs WHERE id = 'run_a'"), "android");
  // The stored document never carries the state keys.
  EXPECT_EQ(count("SELECT count(*) FROM runs WHERE doc ->> '$.status' IS NOT NULL"), 0);

  auto missing = AddRun(kBg, store(), model::Run{});
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().Message(), "store: run has no id");
}

// Walks the state changes: running to crashed, crashed to crashed again, crashed back to running,
// and the refusals for runs that failed, passed or finished their ingest.
TEST_F(RunsTest, RunStatesMoveOnlyFromRunningOrCrashed) {
  // A run may be inserted with an ended status right away, and it is then just as final as one
  // that FinishRun ended.
  run("run_failed", "failed");
  EXPECT_EQ(GetRun(kBg, store(), "run_failed")->Status, "failed");
  auto final_ = FinishRun(kBg, store(), "run_failed", "passed", "");
  ASSERT_FALSE(final_);
  EXPECT_NE(final_.error().Message().find("a run that ended is final"), std::string::npos)
      << final_.error().Message();

  run("run_c");
  ASSERT_TRUE(FinishRun(kBg, store(), "run_c", "crashed", "blobkey"));
  EXPECT_EQ(GetRun(kBg, store(), "run_c")->TraceBlob, "blobkey");
  // A crashed run can be finished again, and the trace key given last counts: an empty one clears
  // the stored key rather than leaving the old one in place.
  ASSERT_TRUE(FinishRun(kBg, store(), "run_c", "crashed", ""));
  EXPECT_EQ(GetRun(kBg, store(), "run_c")->TraceBlob, "");
  // Puts a key back so that the reopen below has something to clear.
  ASSERT_TRUE(FinishRun(kBg, store(), "run_c", "crashed", "blobkey"));
  ASSERT_TRUE(ReopenRun(kBg, store(), "run_c"));
  auto reopened = GetRun(kBg, store(), "run_c");
  EXPECT_EQ(reopened->Status, "running");
  EXPECT_EQ(reopened->TraceBlob, "");
  // Reopening has to undo all that finishing set: the status, the trace key and the finish time.
  EXPECT_EQ(count("SELECT count(*) FROM runs WHERE id = 'run_c' AND finished_at IS NULL"), 1);

  // Once its ingest has ended, a crashed run stays crashed.
  ASSERT_TRUE(FinishRun(kBg, store(), "run_c", "crashed", ""));
  // Written directly because the test needs just the ended flag. With ended = 1 the same ReopenRun
  // call that succeeded above must now be refused.
  exec("INSERT INTO ingest_state(run_id, run_dir, journeys_done, steps_done, attributions_done, "
       "ended) VALUES ('run_c', '/runs/c', 0, 0, 0, 1)");
  auto moved = ReopenRun(kBg, store(), "run_c");
  ASSERT_FALSE(moved);
  EXPECT_TRUE(base::Is(moved.error(), ErrIngestMoved));
  EXPECT_EQ(GetRun(kBg, store(), "run_c")->Status, "crashed");

  // A passed run is not reopened either.
  run("run_p");
  ASSERT_TRUE(FinishRun(kBg, store(), "run_p", "passed", ""));
  EXPECT_TRUE(base::Is(ReopenRun(kBg, store(), "run_p").error(), ErrIngestMoved));

  // The two writers put the sentinel first and the run after it; GetRun below puts the run first.
  // Both forms are part of what callers see, so both are pinned.
  for (auto err : {ReopenRun(kBg, store(), "nope").error(),
                   FinishRun(kBg, store(), "nope", "passed", "").error()}) {
    EXPECT_TRUE(base::Is(err, ErrNotFound));
    EXPECT_EQ(err.Message(), "store: not found: run nope");
  }
  auto lookup = GetRun(kBg, store(), "nope");
  EXPECT_EQ(lookup.error().Message(), "run nope: store: not found");
}

// Covers the rule in kRunJourneySQL: a run has a journey only when its kept steps name exactly
// one. With j_a kept and j_b a replay source, the distinct count is 1 and the result is j_a; if
// both were kept, the count would be 2 and the result empty. The last case relies on a step
// without a journey having NULL in its column, since count(DISTINCT) skips NULL but would count an
// empty string as a second journey.
TEST_F(RunsTest, TheJourneyOfARunIgnoresReplaySources) {
  struct Case {
    std::string_view name;
    std::vector<std::pair<std::string, std::string>> steps;  // journey, "r" for a replay source
    std::string want;
  };
  const Case cases[] = {
      {"no steps", {}, ""},
      {"one journey", {{"j_a", ""}, {"j_a", ""}}, "j_a"},
      {"two journeys", {{"j_a", ""}, {"j_b", ""}}, ""},
      {"the other journey only as replay sources", {{"j_a", ""}, {"j_b", "r"}}, "j_a"},
      {"steps without a journey do not count", {{"j_a", ""}, {"", ""}}, "j_a"},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The cases share one store, so each gets its own run, run_1 to run_5, and step ids prefixed
    // with it, such as run_2/s0, to keep them from colliding.
    const std::string id = "run_" + std::to_string(++n);
    run(id);
    std::vector<model::Step> list;
    for (size_t i = 0; i < c.steps.size(); ++i) {
      list.push_back(step(id + "/s" + std::to_string(i), id, int64_t(i), c.steps[i].first));
    }
    if (!list.empty()) steps(list);
    // Steps are marked only after they are stored, and by the id they were stored under.
    for (size_t i = 0; i < c.steps.size(); ++i) {
      if (c.steps[i].second == "r") replaySource(list[i].ID);
    }
    EXPECT_EQ(GetRun(kBg, store(), id)->JourneyID, c.want);
  }
}

TEST_F(RunsTest, ListRunsFilters) {
  run("run_1");
  run("run_2");
  run("run_3");
  ASSERT_TRUE(FinishRun(kBg, store(), "run_2", "passed", ""));
  steps({step("s1", "run_1", 1, "j_a"), step("s2", "run_2", 1, "j_b"), step("s3", "run_3", 1, "j_a")});
  // run_3 now has a step of j_a, but only as a replay source, so the filter on j_a must return
  // run_1 alone.
  replaySource("s3");
  model::Run built;
  built.ID = "run_4";
  built.BuildID = "android@abc";
  // This run names no status and so counts as running, which is why run_4 also appears in the
  // status case.
  ASSERT_TRUE(AddRun(kBg, store(), built));

  struct Case {
    std::string_view name;
    RunFilter filter;
    std::vector<std::string> want;
  };
  const Case cases[] = {
      {"all", {"", "", ""}, {"run_1", "run_2", "run_3", "run_4"}},
      {"status", {"running", "", ""}, {"run_1", "run_3", "run_4"}},
      {"journey, not through replay sources", {"", "j_a", ""}, {"run_1"}},
      {"journey and status", {"passed", "j_b", ""}, {"run_2"}},
      {"build", {"", "", "android@abc"}, {"run_4"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto runs = ListRuns(kBg, store(), c.filter);
    ASSERT_TRUE(runs) << runs.error().Message();
    std::vector<std::string> ids;
    for (const auto& r : *runs) ids.push_back(r.ID);
    EXPECT_EQ(ids, c.want);
  }
  // Listed runs must carry the same column values as GetRun: the status set by FinishRun and the
  // computed journey, neither of which is in the stored document.
  auto runs = ListRuns(kBg, store(), RunFilter{"", "", ""});
  EXPECT_EQ((*runs)[1].Status, "passed");
  EXPECT_EQ((*runs)[0].JourneyID, "j_a");
}

// The status and the authored name are columns that PutJourney leaves alone once the row exists;
// the rest of the document is replaced.
TEST_F(RunsTest, JourneyStatusLivesInItsColumn) {
  auto bad = PutJourney(kBg, store(), journey("j_1", "Sign in", "done"));
  ASSERT_FALSE(bad);
  EXPECT_TRUE(base::Is(bad.error(), ErrJourneyStatus));
  EXPECT_EQ(bad.error().Message(), "store: no such journey status: \"done\"");
  // The status is checked before anything is written, so a refused journey leaves no row behind.
  EXPECT_EQ(count("SELECT count(*) FROM journeys"), 0);

  run("run_1");
  run("run_2");
  ASSERT_TRUE(PutJourney(kBg, store(), journey("j_1", "Sign in", "accepted")));
  // This put carries a new name and a new status. The name is taken, but the status stays
  // "accepted", because only SetJourneyStatus may change it on a stored journey.
  ASSERT_TRUE(PutJourney(kBg, store(), journey("j_1", "Log in", "draft")));
  ASSERT_TRUE(PutJourney(kBg, store(), journey("j_2", "Checkout")));
  auto j1 = GetJourney(kBg, store(), "j_1");
  ASSERT_TRUE(j1) << j1.error().Message();
  EXPECT_EQ(j1->Name, "Log in");
  EXPECT_EQ(j1->Status, "accepted");
  EXPECT_EQ(GetJourney(kBg, store(), "j_2")->Status, "draft");
  // Two runs exist before the journey is first stored, and declared is expected to hold the higher
  // of their numbers.
  EXPECT_EQ(count("SELECT declared FROM journeys WHERE id = 'j_1'"),
            count("SELECT max(no) FROM runs"));

  // A person's name wins over the document's; an empty one does not.
  exec("UPDATE journeys SET authored_name = 'Sign-in flow' WHERE id = 'j_1'");
  exec("UPDATE journeys SET authored_name = '' WHERE id = 'j_2'");
  auto all = ListJourneys(kBg, store());
  ASSERT_TRUE(all);
  ASSERT_EQ(all->size(), 2u);
  EXPECT_EQ((*all)[0].Name, "Sign-in flow");
  EXPECT_EQ((*all)[1].Name, "Checkout");

  ASSERT_TRUE(SetJourneyStatus(kBg, store(), "j_2", "stale"));
  EXPECT_EQ(GetJourney(kBg, store(), "j_2")->Status, "stale");
  struct Case {
    std::string_view name, id, status, want;
  };
  // The empty status is refused even for a journey that exists, and a valid status is refused for
  // one that doesn't, so both checks are seen separately.
  const Case cases[] = {
      {"empty status", "j_2", "", "store: no such journey status: \"\""},
      {"unknown journey", "j_9", "accepted", "store: not found: journey j_9"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto st = SetJourneyStatus(kBg, store(), c.id, c.status);
    ASSERT_FALSE(st);
    EXPECT_EQ(st.error().Message(), c.want);
  }
  // The refused empty status must not have touched the "stale" set before it.
  EXPECT_EQ(GetJourney(kBg, store(), "j_2")->Status, "stale");
  EXPECT_EQ(GetJourney(kBg, store(), "j_9").error().Message(), "journey j_9: store: not found");
}

// Shared rows for the replay tests. Of the five entries in c's replay path only a and b can be
// copied: x names no step, r is itself a replay-group step and o belongs to another run. The
// rejected entries sit between and after the good ones, so a listing that stops at the first bad
// entry fails too.
class StepsTest : public CaptureStore {
 protected:
  // Run r1: a (login), b (login) and c (checkout) replaying a, x, b, r and a
  // step of another run; r is a replay-group step. Run r2: one step of checkout.
  void SetUp() override {
    CaptureStore::SetUp();
    run("r1");
    run("r2");
    model::Step a = step("a", "r1", 1, "login", "fa");
    model::Step b = step("b", "r1", 2, "login", "fb");
    model::Step r = step("r", "r1", 3, "login", "fr");
    r.Group = "replay";
    model::Step c = step("c", "r1", 4, "checkout", "fc");
    c.ReplayPath = {"a", "x", "b", "r", "o"};
    model::Step o = step("o", "r2", 1, "checkout", "fo");
    steps({a, b, r, c, o});
  }
};

// Filtering by checkout matches c and o. The usable part of c's path is put before it, giving a,
// b, c, o; o has no path and gets nothing in front. Without a journey filter the stored steps come
// back as they are.
TEST_F(StepsTest, ListStepsCopiesReplayPathsOnlyForAJourney) {
  struct Case {
    std::string_view name;
    StepFilter filter;
    std::vector<std::string> want;
  };
  const Case cases[] = {
      {"run only: no copies", {"r1", ""}, {"a", "b", "r", "c"}},
      {"journey: copies before the step", {"", "checkout"}, {"a", "b", "c", "o"}},
      {"everything", {"", ""}, {"a", "b", "r", "c", "o"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto got = ListSteps(kBg, store(), c.filter);
    ASSERT_TRUE(got) << got.error().Message();
    EXPECT_EQ(stepIDs(*got), c.want);
  }

  auto got = ListSteps(kBg, store(), StepFilter{"", "checkout"});
  ASSERT_TRUE(got);
  // A copy keeps the id of its source, which is why it lists as "a", but takes the journey of the
  // step that replays it and names the source as its parent.
  const model::Step& copy_a = (*got)[0];
  const model::Step& copy_b = (*got)[1];
  EXPECT_EQ(copy_a.JourneyID, "checkout");
  EXPECT_EQ(copy_a.Group, "replay");
  EXPECT_EQ(copy_a.ParentStepID, "a");
  EXPECT_EQ(copy_a.FrameBeforeID, "");
  EXPECT_EQ(copy_a.FrameAfterID, "fa");
  // Copies are chained by frames: each starts on the frame the copy before it ended on. The first
  // starts on none, b starts on fa, and the skipped x between them doesn't break the chain.
  EXPECT_EQ(copy_b.FrameBeforeID, "fa");
  EXPECT_EQ(copy_b.FrameAfterID, "fb");
  // The path on the replaying step itself stays whole, with the entries that gave no copy still in
  // it.
  EXPECT_EQ((*got)[2].ReplayPath, (std::vector<std::string>{"a", "x", "b", "r", "o"}));

  // The stored steps are unchanged.
  auto a = GetStep(kBg, store(), "a");
  EXPECT_EQ(a->JourneyID, "login");
  EXPECT_EQ(a->Group, "");
}

// Marking a as a replay source takes it out of the run's listing, yet it must stay reachable by id
// and as a source for copies.
TEST_F(StepsTest, ReplaySourcesLeaveListingsButNotLookups) {
  replaySource("a");
  EXPECT_EQ(stepIDs(*ListSteps(kBg, store(), StepFilter{"r1", ""})),
            (std::vector<std::string>{"b", "r", "c"}));
  // A replay source still serves the steps that replay it.
  EXPECT_EQ(stepIDs(*ListSteps(kBg, store(), StepFilter{"", "checkout"})),
            (std::vector<std::string>{"a", "b", "c", "o"}));
  EXPECT_EQ(GetStep(kBg, store(), "a")->ID, "a");
  EXPECT_EQ(GetStep(kBg, store(), "zz").error().Message(), "step zz: store: not found");
}

// Step d is stored before e but belongs to the later run r3, so fa must give a, e, d: first r1 by
// sequence (1, then 9), then r3. Ordering by insertion alone would put d before e.
TEST_F(StepsTest, StepsReachingFramesInRunOrder) {
  run("r3");
  steps({step("d", "r3", 1, "login", "fa"), step("e", "r1", 9, "login", "fa")});
  replaySource("b");
  // With b a replay source, f is the one step left that ends on fb.
  steps({step("f", "r1", 10, "login", "fb")});

  auto empty = StepsReaching(kBg, store(), {});
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->empty());

  // fa is asked for twice and must not list its steps twice; the unknown frame gets no entry at
  // all, hence a size of 2.
  auto got = StepsReaching(kBg, store(), {"fa", "fb", "nothing", "fa"});
  ASSERT_TRUE(got) << got.error().Message();
  EXPECT_EQ(got->size(), 2u);
  EXPECT_EQ((*got)["fa"], (std::vector<std::string>{"a", "e", "d"}));
  EXPECT_EQ((*got)["fb"], (std::vector<std::string>{"f"}));
}

TEST_F(RunsTest, StepCountersAndActions) {
  run("r1");
  Batch b;
  StepInput with;
  with.Step = step("s1", "r1", 1, "j");
  with.Counters = {{"taps", 3}, {"frames", 12}};
  // Only the kind is set. The action is later found as "s1/action", so its id comes from the step
  // and not from the caller.
  with.Action.emplace();
  with.Action->Kind = "tap";
  b.Steps.push_back(with);
  StepInput without;
  without.Step = step("s2", "r1", 2, "j");
  b.Steps.push_back(without);
  commit(b);

  auto counters = StepCounters(kBg, store(), "s1");
  ASSERT_TRUE(counters) << counters.error().Message();
  EXPECT_EQ(counters->at("taps"), 3);
  EXPECT_EQ(counters->at("frames"), 12);
  // A step without counters gives an empty map, while an unknown step is an error, so callers can
  // tell the two apart.
  auto none = StepCounters(kBg, store(), "s2");
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->empty());
  auto missing = StepCounters(kBg, store(), "s9");
  ASSERT_FALSE(missing);
  EXPECT_TRUE(base::Is(missing.error(), ErrNotFound));
  EXPECT_EQ(missing.error().Message(), "store: not found: step s9");

  auto action = GetAction(kBg, store(), "s1/action");
  ASSERT_TRUE(action) << action.error().Message();
  EXPECT_EQ(action->Kind, "tap");
  EXPECT_EQ(GetAction(kBg, store(), "s2/action").error().Message(),
            "action s2/action: store: not found");
}

// Frames f1 and f3 are built alike and must share a screen, while f2 must get another. The screen
// comes from derivation, so the test compares ids with each other and never spells one out.
TEST_F(RunsTest, FramesCarryTheirDerivedScreen) {
  run("r1");
  steps({step("s1", "r1", 1, "j", "f1"), step("s2", "r1", 2, "j", "f2"),
         step("s3", "r1", 3, "j", "f3")});
  frames({frame("f1", "r1", "s1", "home"), frame("f2", "r1", "s2", "settings"),
          frame("f3", "r1", "s3", "home")});
  // A document claiming a screen of its own does not decide it.
  exec("INSERT INTO frames(id, run_id, step_id, doc) VALUES ('f4', 'r1', 's3', "
       "json_object('id', 'f4', 'screenId', 'scr_bogus', 'stepId', 's3', 'phase', 'after'))");

  auto f1 = GetFrame(kBg, store(), "f1");
  ASSERT_TRUE(f1) << f1.error().Message();
  EXPECT_FALSE(f1->ScreenID.empty());
  EXPECT_EQ(GetFrame(kBg, store(), "f3")->ScreenID, f1->ScreenID);
  EXPECT_NE(GetFrame(kBg, store(), "f2")->ScreenID, f1->ScreenID);
  // The GetFrame calls above already brought derivation up to date with f4 in the table, so the
  // direct read of frame_screen finds its row.
  EXPECT_EQ(GetFrame(kBg, store(), "f4")->ScreenID,
            text("SELECT screen_id FROM frame_screen WHERE frame_id = 'f4'"));
  EXPECT_EQ(GetFrame(kBg, store(), "f9").error().Message(), "frame f9: store: not found");

  struct Case {
    std::string_view name;
    FrameFilter filter;
    std::vector<std::string> want;
  };
  // The screen case also shows that f4 was not placed on the screen of f1 and f3.
  const Case cases[] = {
      {"all", {"", "", ""}, {"f1", "f2", "f3", "f4"}},
      {"step", {"", "s3", ""}, {"f3", "f4"}},
      {"screen", {"", "", f1->ScreenID}, {"f1", "f3"}},
      {"other run", {"r9", "", ""}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto got = ListFrames(kBg, store(), c.filter);
    ASSERT_TRUE(got) << got.error().Message();
    std::vector<std::string> ids;
    for (const auto& f : *got) ids.push_back(f.ID);
    EXPECT_EQ(ids, c.want);
  }

  auto screens = ListScreens(kBg, store());
  ASSERT_TRUE(screens) << screens.error().Message();
  // A lower bound, because home and settings are certain but the screen given to f4 is not fixed
  // here.
  ASSERT_GE(screens->size(), 2u);
  EXPECT_EQ((*screens)[0].ID, f1->ScreenID);
  auto home = GetScreen(kBg, store(), f1->ScreenID);
  ASSERT_TRUE(home) << home.error().Message();
  EXPECT_EQ(home->ID, f1->ScreenID);
  EXPECT_EQ(GetScreen(kBg, store(), "scr_x").error().Message(), "screen scr_x: store: not found");

  // An unknown screen in a filter gives an empty list, unlike GetScreen, which fails for one.
  auto edges = ListEdges(kBg, store(), EdgeFilter{"scr_none", ""});
  ASSERT_TRUE(edges) << edges.error().Message();
  EXPECT_TRUE(edges->empty());
}

// The batch holds e1 twice. The second must be dropped without failing the batch, and the first
// keeps its run, step and kind.
TEST_F(RunsTest, EvidenceListsInInsertionOrder) {
  run("r1");
  run("r2");
  ASSERT_TRUE(AddEvidence(kBg, store(),
                          {evidence("e1", "r1", "s1", "", "log"),
                           evidence("e2", "r2", "s2", "", "scene"),
                           evidence("e3", "r1", "", "f1", "scene"),
                           evidence("e1", "r2", "", "", "dup")}));
  struct Case {
    std::string_view name;
    EvidenceFilter filter;
    std::vector<std::string> want;
  };
  const Case cases[] = {
      {"all", {"", "", "", ""}, {"e1", "e2", "e3"}},
      {"kind across runs", {"", "", "", "scene"}, {"e2", "e3"}},
      {"run and kind", {"r1", "", "", "scene"}, {"e3"}},
      {"frame", {"", "", "f1", ""}, {"e3"}},
      {"step", {"", "s1", "", ""}, {"e1"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto got = ListEvidence(kBg, store(), c.filter);
    ASSERT_TRUE(got) << got.error().Message();
    std::vector<std::string> ids;
    for (const auto& e : *got) ids.push_back(e.ID);
    EXPECT_EQ(ids, c.want);
  }
  // Searching for the kind only the duplicate had proves that it wasn't stored in any form.
  EXPECT_EQ(ListEvidence(kBg, store(), EvidenceFilter{"", "", "", "dup"})->size(), 0u);
}

}  // namespace
}  // namespace tandrel::store
