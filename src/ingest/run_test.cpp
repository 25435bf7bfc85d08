// The one-shot ingest: reading the trace, landing a folder once, skipping a
// landed one, resuming a grown one, and the retry of a pass that lost a race.
#include "ingest/run.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>

#include "ingest/follow.h"
#include "ingest/testing/fixture.h"
#include "store/capture/ingest.h"
#include "store/capture/runs.h"
#include "trace/run_folder.h"

namespace tandrel::ingest {
namespace {

using namespace ingesttest;

// Lands small run folders, written by the Folder builder, in the fixture's store and checks both
// the outcome RunWith returns and the rows read back. Second passes over a folder show what is
// skipped, resumed or left alone, so those tests keep the sources with KeepSource. A pass returns
// a result beside a status that tests true on success, so a false err is an expected failure. The
// last test drives retryMoved on its own, with no store behind it.
class RunTest : public StoreTest {};

// Joins kind and detail so that a whole list of issues compares in one expectation, whatever their
// ids and times.
std::vector<std::string> kinds(const std::vector<store::Issue>& issues) {
  std::vector<std::string> out;
  for (const auto& i : issues) out.push_back(i.Kind + ": " + i.Detail);
  return out;
}

TEST_F(RunTest, RefusesTracesThatAreNotPlainFiles) {
  struct Case {
    std::string_view name;
    std::function<void(const std::string& trace)> make;
    std::string want;  // the error's text, with {} for the trace's path
    const base::Error* is;
  };
  // The link's target is normally a plain file itself, so the refusal shows that the link isn't
  // followed. The last two cases are plain files that get past that check and fail on their
  // content instead.
  const std::vector<Case> cases = {
      {"missing", [](const std::string&) {}, "lstat {}: No such file or directory",
       &base::ErrNotExist},
      {"folder", [](const std::string& t) { std::filesystem::create_directories(t); },
       "ingest: {} is not a plain file", nullptr},
      {"link", [](const std::string& t) { std::filesystem::create_symlink("/etc/passwd", t); },
       "ingest: {} is not a plain file", nullptr},
      {"fifo", [](const std::string& t) { ASSERT_EQ(::mkfifo(t.c_str(), 0644), 0); },
       "ingest: {} is not a plain file", nullptr},
      {"empty", [](const std::string& t) { WriteFile(t, ""); },
       "ingest: trace has no meta record: {}", &ErrNoMeta},
      {"no meta", [](const std::string& t) { WriteFile(t, R"({"type":"journey","id":"j"})" "\n"); },
       "ingest: trace has no meta record: {}", &ErrNoMeta},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string dir = runDir(c.name);
    std::filesystem::create_directories(dir);
    std::string trace = dir + "/trace.ndjson";
    c.make(trace);
    auto [res, err] = RunWith(kBg, *st_, dir, {.KeepSource = true});
    ASSERT_FALSE(err);
    std::string want = c.want;
    want.replace(want.find("{}"), 2, trace);
    EXPECT_EQ(err.error().Message(), want);
    if (c.is) {
      EXPECT_TRUE(base::Is(err.error(), *c.is));
    }
    // The run's id comes from the meta record, so a trace refused before that leaves the result
    // without one, and no case may leave a row behind.
    EXPECT_EQ(res.RunID, "");
  }
  EXPECT_EQ(rows("runs"), 0);
}

TEST_F(RunTest, LandsAFolderOnceAndSkipsItAfterwards) {
  Folder f(runDir("r1"));
  f.meta(Meta("r1"))
      .journey("j1")
      .step(Step("s1", 1, "j1",
                 {f.shot("shots/1.png", 1), f.tree("trees/1.json", {"Email", "Sign in"})}))
      .step(Step("s2", 2, "j1", {f.shot("shots/2.png", 2), f.shot("shots/2b.png", 3)}))
      .attribution("s1")
      .attribution("s2", "src/login.ts", "3,4F")
      .end("passed")
      .write();

  auto [res, err] = RunWith(kBg, *st_, f.dir(), {.KeepSource = true});
  ASSERT_TRUE(err) << err.error().Message();
  EXPECT_EQ(res.RunID, "r1");
  EXPECT_EQ(res.Status, "passed");
  EXPECT_FALSE(res.Skipped);
  EXPECT_FALSE(res.Resumed);
  EXPECT_EQ(res.Journeys, 1);
  EXPECT_EQ(res.Steps, 2);
  // s1's picture and tree share one after frame and s2's first picture makes the other: three
  // pictures and a tree give two frames and one piece of evidence.
  EXPECT_EQ(res.Frames, 2);
  EXPECT_EQ(res.Attributions, 2);
  EXPECT_EQ(res.Evidence, 1);  // the second picture of s2's after phase
  EXPECT_EQ(kinds(res.Issues), std::vector<std::string>{});

  EXPECT_EQ(rows("runs"), 1);
  EXPECT_EQ(rows("steps"), 2);
  EXPECT_EQ(rows("frames"), 2);
  EXPECT_EQ(rows("attributions"), 2);
  EXPECT_EQ(rows("evidence"), 1);
  EXPECT_EQ(count("SELECT count(*) FROM blobs WHERE mime = 'application/x-ndjson'"), 1);
  auto frame = store::GetFrame(kBg, *st_, "r1/s1/after");
  ASSERT_TRUE(frame) << frame.error().Message();
  ASSERT_TRUE(frame->Image && frame->Tree);
  EXPECT_EQ(frame->Image->W, 64);  // read from the picture's header
  EXPECT_EQ(frame->Image->H, 48);
  EXPECT_EQ(frame->Tree->NodeCount, 3);
  auto state = store::GetIngestState(kBg, *st_, "r1");
  ASSERT_TRUE(state);
  EXPECT_TRUE(state->Ended);
  // An ended run keeps the hash of the whole stored trace, which here is the text the builder
  // wrote.
  EXPECT_EQ(state->TraceSHA, sha256(f.lines()));

  auto [again, err2] = RunWith(kBg, *st_, f.dir(), {.KeepSource = true});
  ASSERT_TRUE(err2) << err2.error().Message();
  EXPECT_TRUE(again.Skipped);
  EXPECT_FALSE(again.TraceChanged);
  EXPECT_EQ(again.Status, "passed");
  EXPECT_EQ(again.Steps, 0);
  EXPECT_EQ(rows("steps"), 2);
  EXPECT_EQ(rows("attributions"), 2);
  EXPECT_EQ(rows("blobs"), count("SELECT count(DISTINCT hash) FROM blobs"));

  // Edited afterwards: still skipped, now flagged, and no issue is written.
  f.raw(R"({"type":"journey","id":"j9","name":"late"})" "\n").write();
  auto [edited, err3] = RunWith(kBg, *st_, f.dir(), {.KeepSource = true});
  ASSERT_TRUE(err3);
  EXPECT_TRUE(edited.Skipped);
  EXPECT_TRUE(edited.TraceChanged);
  EXPECT_EQ(rows("run_issues"), 0);
}

// The counts are written even at zero, while false flags, empty lists and an issue's empty fields
// are left out. ReplaySteps is 1 throughout and shows in neither text; it only lowers
// CapturedSteps, here 3 - 1 = 2.
TEST_F(RunTest, ResultJSONLeavesOutWhatIsEmpty) {
  Result r;
  r.RunID = "r1";
  r.Status = "passed";
  r.Steps = 3;
  r.ReplaySteps = 1;
  EXPECT_EQ(*base::ToJson(r),
            R"({"runId":"r1","status":"passed","journeys":0,"steps":3,"frames":0,)"
            R"("attributions":0,"evidence":0})");
  EXPECT_EQ(r.CapturedSteps(), 2);
  r.Skipped = true;
  r.Issues.push_back({"r1", "", "", "bad-record", "line 2: x", ""});
  r.SourcesLeft = {"a.png"};
  EXPECT_EQ(*base::ToJson(r),
            R"({"runId":"r1","status":"passed","skipped":true,"journeys":0,"steps":3,)"
            R"("frames":0,"attributions":0,"evidence":0,"issues":[{"runId":"r1",)"
            R"("kind":"bad-record","detail":"line 2: x"}],"sourcesLeft":["a.png"]})");
}

// The first pass sees three steps and no end; the second must count past those records and land
// what follows.
TEST_F(RunTest, AGrownTraceLandsOnlyItsNewRows) {
  Folder f(runDir("grow"));
  f.meta(Meta("grow")).journey("j1");
  for (int i = 1; i <= 3; ++i) {
    f.step(Step("s" + std::to_string(i), i, "j1", {f.shot(base::Sprintf("s/%d.png", i), i)}));
  }
  // The malformed line becomes a bad-record issue. The cursor counts it, which keeps the second
  // pass from reporting it again.
  f.attribution("s1").raw("{not json\n").write();

  // With two steps to a batch, s1 and s2 fill one and s3 waits for the flush at the end, so the
  // totals below are summed over commits.
  auto [first, err] = RunWith(kBg, *st_, f.dir(), {.KeepSource = true, .BatchSteps = 2});
  ASSERT_TRUE(err) << err.error().Message();
  EXPECT_EQ(first.Status, "crashed");  // no end record yet
  EXPECT_EQ(first.Steps, 3);
  EXPECT_EQ(kinds(first.Issues).size(), 1u);

  auto [same, err2] = RunWith(kBg, *st_, f.dir(), {.KeepSource = true});
  ASSERT_TRUE(err2);
  EXPECT_TRUE(same.Skipped);  // finished as crashed with this very trace

  for (int i = 4; i <= 5; ++i) {
    f.step(Step("s" + std::to_string(i), i, "j1", {f.shot(base::Sprintf("s/%d.png", i), i)}));
  }
  f.attribution("s4").end("failed", "boom").write();
  auto [grown, err3] = RunWith(kBg, *st_, f.dir(), {.KeepSource = true, .BatchSteps = 2});
  ASSERT_TRUE(err3) << err3.error().Message();
  EXPECT_TRUE(grown.Resumed);
  EXPECT_EQ(grown.Status, "failed");
  // Of the trace's five steps, three were landed before, which leaves two. Likewise j1 and the
  // attribution of s1 aren't counted again.
  EXPECT_EQ(grown.Steps, 2);
  EXPECT_EQ(grown.Journeys, 0);
  EXPECT_EQ(grown.Attributions, 1);
  // The bad line is not reported again; the end record's error is.
  EXPECT_EQ(kinds(grown.Issues), std::vector<std::string>{"run-error: boom"});
  EXPECT_EQ(rows("steps"), 5);
  EXPECT_EQ(rows("frames"), 5);
  EXPECT_EQ(rows("journeys"), 1);
  EXPECT_EQ(rows("attributions"), 2);
  EXPECT_EQ(rows("run_issues"), 2);
  // Each step's before frame is the previous step's after frame.
  auto s4 = store::GetStep(kBg, *st_, "grow/s4");
  ASSERT_TRUE(s4);
  // s3 was landed by the earlier pass, so the link has to reach back across passes.
  EXPECT_EQ(s4->FrameBeforeID, "grow/s3/after");
}

// Batches are committed while the next is read. Whatever the boundaries, once
// an earlier batch has landed, a later step finds the files it removed gone;
// each size lands in a store of its own.
TEST_F(RunTest, ALaterBatchSeesWhatTheEarlierOnesLanded) {
  struct landed {
    std::string result;  // the result's JSON, run id and times taken out
    std::vector<std::string> frames, evidence;
  };
  // Lands the same folder with the given batch size in a fresh store and gathers what must not
  // depend on that size. KeepSource stays unset, so a file is removed once a batch that used it
  // has landed.
  auto land = [&](int64_t batch) -> landed {
    const std::string dir = runDir(base::Sprintf("batch%d", batch));
    auto st = store::Store::OpenAt(kBg, dir + "/project.db", dir + "/blobs");
    EXPECT_TRUE(st) << st.error().Message();
    Folder f(dir + "/run");
    // All six steps name this picture with its digest, whereas log.txt is named without one, so
    // nothing in the record but the path identifies it.
    const std::string shared = f.file("shared.png", PNG(40, 30, 3));
    f.file("log.txt", "console output\n");
    f.meta(Meta("r")).journey("j1");
    for (int i = 1; i <= 6; ++i) {
      std::vector<trace::Artifact> arts = {f.tree(base::Sprintf("t/%d.json", i), {"Row"}),
                                           Art("screenshot", "after", "shared.png", shared),
                                           Art("console", "after", "log.txt")};
      if (i == 5) arts.push_back(Art("console", "action", "shared.png", sha256("other")));
      // Steps 3 and later walk a journey no record declares.
      f.step(Step("s" + std::to_string(i), i, i < 3 ? "j1" : "j2", std::move(arts)));
      f.attribution("s" + std::to_string(i));
    }
    f.step(Step("s2", 7, "j2", {Art("console", "after", "log.txt")}));  // repeats an id
    f.end().write();
    auto [res, err] = RunWith(kBg, **st, f.dir(), {.BatchSteps = batch});
    EXPECT_TRUE(err) << err.error().Message();
    landed out;
    for (store::Issue& i : res.Issues) i.At.clear();
    out.result = *base::ToJson(res);
    // Seven step records carry six ids, so there is no s7 and the last entry reads none.
    for (int i = 1; i <= 7; ++i) {
      auto frame = store::GetFrame(kBg, **st, base::Sprintf("r/s%d/after", i));
      out.frames.push_back(frame ? (frame->Image ? frame->Image->Blob : "") + "," +
                                       (frame->Tree ? frame->Tree->Blob : "")
                                 : "none");
      store::EvidenceFilter of_step;
      of_step.StepID = base::Sprintf("r/s%d", i);
      auto ev = store::ListEvidence(kBg, **st, of_step);
      EXPECT_TRUE(ev);
      for (const model::Evidence& e : ev ? *ev : std::vector<model::Evidence>{}) {
        out.evidence.push_back(e.ID + " " + e.Blob + " " + std::to_string(e.SizeBytes));
      }
    }
    EXPECT_FALSE(std::filesystem::exists(f.path("shared.png")));
    (void)(*st)->Close();
    return out;
  };
  // Size 1 is the yardstick, since with it each new step fills a batch. Sizes 2 and 4 split the
  // six distinct steps as 2+2+2 and 4+2, so the last batch is full in one case and partial in the
  // other.
  const landed first = land(1);
  EXPECT_NE(first.result.find("this path held"), std::string::npos) << first.result;
  // j1 is declared; j2 gets a stub from the first step that walks it, and stubs count as journeys.
  EXPECT_NE(first.result.find("\"journeys\":2"), std::string::npos) << first.result;
  // One log.txt for each distinct step. The mismatched picture of s5 and the repeated s2 add no
  // evidence.
  EXPECT_EQ(first.evidence.size(), 6u);
  for (int64_t batch : {2, 4}) {
    SCOPED_TRACE(batch);
    const landed other = land(batch);
    EXPECT_EQ(other.result, first.result);
    EXPECT_EQ(other.frames, first.frames);
    EXPECT_EQ(other.evidence, first.evidence);
  }
}

TEST_F(RunTest, ARewrittenRunningTraceIsLeftAlone) {
  Folder f(runDir("rw"));
  f.meta(Meta("rw")).journey("j1").step(Step("s1", 1)).step(Step("s2", 2)).write();
  // Cancelled after its first batch: the run stays "running" with one step landed.
  auto [ctx, cancel] = base::WithCancel(kBg);
  Options opt{.KeepSource = true, .BatchSteps = 1};
  // OnBatch runs after a batch has landed. apply checks the context before each record and
  // flushIfFull before it starts a commit, so the cancel comes too late for s1 and in time to stop
  // s2.
  opt.OnBatch = [&](const store::IngestCounters&) { cancel(); };
  auto [partial, err] = RunWith(ctx, *st_, f.dir(), opt);
  ASSERT_FALSE(err);
  EXPECT_TRUE(base::Is(err.error(), base::ErrCanceled));
  EXPECT_EQ(partial.Steps, 1);

  // Writes a different trace over the first under the same run id, so the start of the file no
  // longer matches what the cursor remembers.
  Folder other(f.dir());
  other.meta(Meta("rw")).step(Step("x", 1)).write();
  // The first pass records the change as an issue and reports the run as crashed; the second finds
  // that done and adds nothing.
  for (int pass = 0; pass < 2; ++pass) {
    SCOPED_TRACE(pass);
    auto [res, err2] = RunWith(kBg, *st_, f.dir(), {.KeepSource = true});
    ASSERT_TRUE(err2) << err2.error().Message();
    EXPECT_TRUE(res.Skipped);
    EXPECT_TRUE(res.TraceChanged);
    EXPECT_EQ(res.Status, "crashed");
    EXPECT_EQ(res.Issues.size(), pass == 0 ? 1u : 0u);
  }
  auto issues = store::ListIssues(kBg, *st_, "rw");
  ASSERT_TRUE(issues);
  ASSERT_EQ(issues->size(), 1u);
  EXPECT_EQ((*issues)[0].Kind, "trace-changed");
  EXPECT_EQ((*issues)[0].Detail, "the trace in " + f.dir() +
                                     " isn't the one this run was read from, so it was left alone");
  EXPECT_EQ(rows("steps"), 1);
}

// Joined with a slash, run a with step b/c and run a/b with step c both give a/b/c. The run landed
// second gets a prefix instead, made of its id, a # and the first twelve hex digits of the id's
// hash.
TEST_F(RunTest, OverlappingRunIDsGetAStepPrefix) {
  Folder a(runDir("a")), ab(runDir("ab"));
  a.meta(Meta("a")).step(Step("b/c", 1, "")).end().write();
  ab.meta(Meta("a/b")).step(Step("c", 1, "")).end().write();
  ASSERT_TRUE(RunWith(kBg, *st_, a.dir(), {.KeepSource = true}).Err);
  ASSERT_TRUE(RunWith(kBg, *st_, ab.dir(), {.KeepSource = true}).Err);
  EXPECT_TRUE(store::GetStep(kBg, *st_, "a/b/c"));
  EXPECT_TRUE(store::GetStep(kBg, *st_, "a/b#" + sha256("a/b").substr(0, 12) + "/c"));
  EXPECT_EQ(rows("steps"), 2);
}

TEST_F(RunTest, ARunIDGivenLandsATraceWhoseOwnIDIsTaken) {
  // Both entries: the one-shot pass and the live follow.
  struct Case {
    std::string name;
    std::function<Outcome(const std::string&, const Options&)> land;
  };
  const Case cases[] = {
      {"one pass", [&](const std::string& dir, const Options& o) { return RunWith(kBg, *st_, dir, o); }},
      {"followed",
       [&](const std::string& dir, const Options& o) {
         return Follow(kBg, *st_, dir, o, std::chrono::milliseconds(5), std::nullopt);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string first = runDir(c.name + " first"), second = runDir(c.name + " second");
    const std::string id = "walk " + c.name, fresh = "fresh " + c.name;
    Folder(first).meta(Meta(id)).step(Step("s1", 1, "")).end().write();
    Folder(second).meta(Meta(id)).step(Step("s1", 1, "")).step(Step("s2", 2, "")).end().write();
    ASSERT_TRUE(c.land(first, {.KeepSource = true}).Err);
    // Under its own id the second trace finds the first run landed already.
    auto skipped = c.land(second, {.KeepSource = true});
    ASSERT_TRUE(skipped.Err) << skipped.Err.error().Message();
    EXPECT_TRUE(skipped.Result.Skipped);
    // RunID takes the place of the id in the meta record, so the same trace that was just skipped
    // lands whole under the fresh id.
    auto landed = c.land(second, {.KeepSource = true, .RunID = fresh});
    ASSERT_TRUE(landed.Err) << landed.Err.error().Message();
    EXPECT_EQ(landed.Result.RunID, fresh);
    EXPECT_EQ(landed.Result.Steps, 2);
    EXPECT_EQ(landed.Result.Status, "passed");
    EXPECT_TRUE(store::GetStep(kBg, *st_, fresh + "/s2"));
    EXPECT_TRUE(store::GetStep(kBg, *st_, id + "/s1"));
    EXPECT_FALSE(store::GetStep(kBg, *st_, id + "/s2"));
  }
}

TEST_F(RunTest, MetaIncompleteIsOneIssue) {
  Folder f(runDir("m"));
  trace::Meta m = Meta("m");
  m.ProofLevel.clear();
  m.Commit.clear();
  f.meta(m).end().write();
  auto [res, err] = RunWith(kBg, *st_, f.dir(), {.KeepSource = true});
  ASSERT_TRUE(err) << err.error().Message();
  EXPECT_EQ(kinds(res.Issues),
            std::vector<std::string>{"meta-incomplete: the meta record leaves out proofLevel, commit"});
  EXPECT_EQ(rows("run_issues"), 1);

  Folder nameless(runDir("nameless"));
  // A meta record with an empty run id fails with the same error as a missing one, and the text
  // adds the reason.
  nameless.meta(Meta("")).write();
  auto [none, err2] = RunWith(kBg, *st_, nameless.dir(), {.KeepSource = true});
  ASSERT_FALSE(err2);
  EXPECT_EQ(err2.error().Message(), "ingest: trace has no meta record: meta names no run");
  EXPECT_TRUE(base::Is(err2.error(), ErrNoMeta));
}

TEST_F(RunTest, RetryGivesUpAfterFortyOneAttempts) {
  // The pass loses each time, so the limit is what ends the loop: one first attempt and forty
  // retries. The last outcome comes back whole, with its result as well as its error.
  int attempts = 0;
  Outcome out = retryMoved(kBg, [&] {
    ++attempts;
    Result r;
    r.RunID = "r";
    return Outcome{r, base::Fail(store::ErrIngestMoved)};
  });
  EXPECT_EQ(attempts, 41);
  ASSERT_FALSE(out.Err);
  EXPECT_TRUE(base::Is(out.Err.error(), store::ErrIngestMoved));
  EXPECT_EQ(out.Result.RunID, "r");

  auto [ctx, cancel] = base::WithCancel(kBg);
  attempts = 0;
  out = retryMoved(ctx, [&] {
    // Cancelled during the third attempt, the loop makes no fourth and returns the context's error
    // in place of the lost race.
    if (++attempts == 3) cancel();
    return Outcome{Result{}, base::Fail(store::ErrIngestMoved)};
  });
  EXPECT_EQ(attempts, 3);
  EXPECT_TRUE(base::Is(out.Err.error(), base::ErrCanceled));
}

}  // namespace
}  // namespace tandrel::ingest
