// Batched ingest on a real store file: a run landed in several batches under
// the counter guard, refused batches that write nothing, frames naming blobs
// the store lacks, the row rules of a batch, and ingest states read back.
#include "base/testing/background.h"
#include "store/capture/ingest.h"

#include <gtest/gtest.h>
#include <stdio.h>

#include <functional>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "identity/routes.h"
#include "store/blobs.h"
#include "store/capture/attributions.h"
#include "store/engine/errors.h"
#include "store/capture/internal/attributions.h"
#include "store/internal/raw.h"
#include "store/store.h"
#include "store/testing/test_support.h"

namespace tandrel::store {
namespace {

using storetest::TempDir;

using base::testing::kBg;

// The first test lands three such batches, so its totals come from 3 * 4 = 12 steps.
constexpr int kStepsPerBatch = 4;
// Part adds this many attributions per step and moves the attribution counter by the same factor.
// The two must agree, because the counters are plain numbers that the batch supplies itself.
constexpr int kAttributionsPerStep = 5;

// Builds a run with just enough set to be stored. Status, journey and trace stay empty here, which
// lets RunStatement set them itself. An empty id is accepted too, and BeginIngest is expected to
// refuse it.
model::Run MakeRun(std::string id, std::string commit = "c0") {
  model::Run r;
  r.ID = std::move(id);
  r.Commit = std::move(commit);
  r.Facets.Platform = "android";
  r.ProofLevel = "native-tap";
  return r;
}

model::Journey Journey(std::string id, std::string name, std::string status) {
  model::Journey j;
  j.ID = std::move(id);
  j.Name = std::move(name);
  j.Status = std::move(status);
  return j;
}

model::Evidence Evidence(std::string id, std::string run, std::string step, std::string kind) {
  model::Evidence e;
  e.ID = std::move(id);
  e.RunID = std::move(run);
  e.StepID = std::move(step);
  e.Kind = std::move(kind);
  return e;
}

// Every id derives from run and seq, so two calls with the same arguments give colliding rows,
// which RowRules uses to test duplicates. The action has no id of its own, and FrameAfterID
// matches the id Frame() gives for the same seq.
StepInput Step(const std::string& run, int seq) {
  StepInput in;
  in.Step.ID = run + "/s" + std::to_string(seq);
  in.Step.RunID = run;
  in.Step.Seq = seq;
  in.Step.JourneyID = "checkout";
  in.Step.FrameAfterID = run + "/f" + std::to_string(seq);
  in.Step.Status = "passed";
  model::Action a;
  a.Kind = "tap";
  a.Target.emplace().Label = "Next";
  in.Action = a;
  in.Counters = {{"taps", seq}};
  return in;
}

// Builds the frame that Step() of the same run and seq points to. The claims cycle through three
// screens by seq % 3, so frame 2 claims "screen-2" and frame 3 claims "screen-0".
FrameInput Frame(const std::string& run, int seq) {
  FrameInput in;
  in.Frame.ID = run + "/f" + std::to_string(seq);
  in.Frame.RunID = run;
  in.Frame.StepID = run + "/s" + std::to_string(seq);
  in.Frame.Phase = "after";
  // A producer's screen id must not reach the stored document. RowRules checks that it comes back
  // as an empty string.
  in.Frame.ScreenID = "scr_claimed_by_producer";
  in.Claim = {"typed", "screen-" + std::to_string(seq % 3), 0.9};
  in.Name = "Screen " + std::to_string(seq % 3);
  in.Surface = "screen";
  in.Elements = {{"button", "next", 500, 900}};
  return in;
}

// Attribution k of a step names one of seven targets and one of three line lists.
model::Attribution stepAttribution(const std::string& run, int seq, int k) {
  model::Attribution a;
  a.StepID = run + "/s" + std::to_string(seq);
  a.RunID = run;
  a.Commit = "c0";
  // The file follows (seq + k) % 7 and the tier the parity of k, so enough steps produce 7 * 2 =
  // 14 distinct targets. For step 6, k = 1 gives src/file0.kt with tier "state", and k = 2 gives
  // src/file1.kt with tier "handler".
  a.File = "src/file" + std::to_string((seq + k) % 7) + ".kt";
  a.Tier = k % 2 == 0 ? "handler" : "state";
  a.Source = "coverage";
  // Only the first line number varies, over 10, 11 and 12, so k = 0 and k = 3 share one line list.
  a.Lines = {{10 + (k % 3), "F"}, {20, "P"}};
  return a;
}

// Steps from..to-1 of the run as one batch moving the counters on.
Batch Part(const std::string& run, int from, int to, IngestCounters expect) {
  Batch b;
  // Every part declares the same journey again, which updates the one row in place and adds none.
  b.Journeys = {Journey("checkout", "Checkout", "draft")};
  for (int seq = from; seq < to; ++seq) {
    b.Steps.push_back(Step(run, seq));
    b.Frames.push_back(Frame(run, seq));
    for (int k = 0; k < kAttributionsPerStep; ++k) b.Attributions.push_back(stepAttribution(run, seq, k));
    b.Evidence.push_back(
        Evidence(run + "/e" + std::to_string(seq), run, run + "/s" + std::to_string(seq), "log"));
  }
  // Steps and attributions add up, while the journey count is fixed at 1 because all parts share
  // one journey. Part("r1", 5, 9, {1, 4, 20}) gives Next {1, 8, 40} and cursor "line:9".
  IngestCounters next{1, expect.Steps + (to - from),
                      expect.Attributions + (to - from) * kAttributionsPerStep};
  b.Progress = store::Progress{run, expect, next, "line:" + std::to_string(to)};
  return b;
}

// Gives each test its own store file in a temporary directory, with helpers that read the tables
// by raw SQL, so that results are checked apart from the store's own read functions.
class IngestTest : public ::testing::Test {
 protected:
  // A failed ASSERT here makes GoogleTest skip the test body but still run TearDown, which is why
  // TearDown checks store_ for null.
  void SetUp() override {
    auto s = Store::OpenAt(kBg, dbPath(), dir_ / "blobs");
    ASSERT_TRUE(s) << s.error().Message();
    store_ = *s;
  }
  void TearDown() override {
    // The result is dropped, so closing again after a test that already closed the store cannot
    // fail that test.
    if (store_) (void)store_->Close();
  }
  Store& store() { return *store_; }
  std::string dbPath() const { return dir_ / "project.db"; }

  // Returns -1 when the query fails, a value no row count can equal, so the caller's comparison
  // fails as well. EXPECT is needed because ASSERT works only in functions returning void.
  int64_t count(std::string_view sql) {
    auto n = dbOf(*store_).queryInt(kBg, sql);
    EXPECT_TRUE(n) << n.error().Message();
    return n.value_or(-1);
  }
  // Reads only the first column of the first row. No row and SQL NULL get their own markers, so
  // neither can be mistaken for an empty string.
  std::string text(std::string_view sql, std::vector<Arg> args = {}) {
    auto rows = dbOf(*store_).query(kBg, sql, std::move(args));
    EXPECT_TRUE(rows) << rows.error().Message();
    if (!rows || rows->Values.empty()) return "<no row>";
    const Value& v = rows->Values[0][0];
    if (std::holds_alternative<std::monostate>(v)) return "<null>";
    if (const auto* i = std::get_if<int64_t>(&v)) return std::to_string(*i);
    return str(v);
  }
  // Every table a batch writes, as row counts and the ingest states.
  std::map<std::string, std::string> picture() {
    std::map<std::string, std::string> p;
    for (std::string_view t :
         {"runs", "journeys", "actions", "steps", "frames", "evidence", "attributions",
          "attr_steps", "attr_targets", "attr_lines", "run_issues", "blobs"}) {
      // Only row counts are taken, so a row changed in place does not show up. Tests that care
      // about content must query it separately, as RowRules does after its second commit.
      p[std::string(t)] = std::to_string(count("SELECT count(*) FROM " + std::string(t)));
    }
    // The cursor needs coalesce: in SQL, joining with NULL gives NULL, and group_concat would then
    // leave that run out of the picture without a sign.
    p["ingest_state"] = text(
        "SELECT group_concat(run_id || ' ' || journeys_done || ' ' || steps_done || ' ' || "
        "attributions_done || ' ' || coalesce(cursor, '') || ' ' || ended, ';') FROM ingest_state");
    p["edges_dirty"] = text("SELECT edges_dirty FROM derive_state");
    return p;
  }
  // Creates the run and its state with zero counters, the starting point that a first Part with
  // Expect {} needs. The ASSERT leaves only this helper, so the calling test goes on after a
  // failure.
  void begin(const std::string& run) {
    auto created = BeginIngest(kBg, store(), "/runs/" + run, "", MakeRun(run), {});
    ASSERT_TRUE(created) << created.error().Message();
  }

  // Members are destroyed in reverse order, so store_ is released before the directory that holds
  // its files.
  TempDir dir_;
  std::shared_ptr<Store> store_;
};

// Builds the whole chain of batches before committing any of them. This works because each Expect
// is the previous Next, known without asking the store, just as long as the batches land in order.
TEST_F(IngestTest, RunLandsInSeveralBatchesAndARepeatedBatchWritesNothing) {
  begin("r1");
  std::vector<Batch> batches;
  IngestCounters done;
  // Starts at steps 1, 5 and 9, so done goes {1, 4, 20}, {1, 8, 40}, {1, 12, 60}.
  for (int from = 1; from <= 3 * kStepsPerBatch; from += kStepsPerBatch) {
    batches.push_back(Part("r1", from, from + kStepsPerBatch, done));
    done = batches.back().Progress->Next;
  }
  // Progress and Finish travel in one batch, so the last steps and the end of the run land
  // together. The guard must therefore judge the state as it was before this batch ended it.
  batches.back().Finish = store::Finish{"r1", "passed", "", "abc123", true};
  for (const Batch& b : batches) {
    auto st = Commit(kBg, store(), b);
    ASSERT_TRUE(st) << st.error().Message();
  }

  constexpr int kSteps = 3 * kStepsPerBatch;
  EXPECT_EQ(count("SELECT count(*) FROM steps"), kSteps);
  EXPECT_EQ(count("SELECT count(*) FROM frames"), kSteps);
  EXPECT_EQ(count("SELECT count(*) FROM actions"), kSteps);
  EXPECT_EQ(count("SELECT count(*) FROM evidence"), kSteps);
  EXPECT_EQ(count("SELECT count(*) FROM attributions"), kSteps * kAttributionsPerStep);
  // The 60 attributions share their repeated parts: one attr_steps row per step, 14 targets from
  // seven files and two tiers, and three line lists.
  EXPECT_EQ(count("SELECT count(*) FROM attr_steps"), kSteps);
  EXPECT_EQ(count("SELECT count(*) FROM attr_targets"), 7 * 2);
  EXPECT_EQ(count("SELECT count(*) FROM attr_lines"), 3);
  EXPECT_EQ(count("SELECT count(*) FROM journeys"), 1);

  auto state = GetIngestState(kBg, store(), "r1");
  ASSERT_TRUE(state) << state.error().Message();
  // The last part covers steps 9 to 12 and its upper bound is exclusive, hence "line:13".
  EXPECT_EQ(*state, (IngestState{"r1", "/runs/r1", done, "line:13", true, "abc123", "passed"}));
  // The Finish carried an empty trace blob, which is stored as NULL and not as an empty string.
  EXPECT_EQ(text("SELECT trace_blob FROM runs WHERE id = 'r1'"), "<null>");
  EXPECT_NE(text("SELECT finished_at FROM runs WHERE id = 'r1'"), "<null>");

  // Every batch again: the first because the counters moved, the last because the run ended.
  auto before = picture();
  for (const Batch& b : batches) {
    auto st = Commit(kBg, store(), b);
    ASSERT_FALSE(st);
    EXPECT_TRUE(base::Is(st.error(), ErrIngestMoved));
    EXPECT_EQ(st.error().Message(), "store: another ingest moved this run ahead");
  }
  EXPECT_EQ(picture(), before);
}

// Races two connections to one database file with the same batch. Both expect zero counters, so
// whichever commits second finds them moved.
TEST_F(IngestTest, TwoHandlesLandingTheSameBatchLandItOnce) {
  begin("r1");
  auto other = Store::OpenAt(kBg, dbPath(), dir_ / "blobs");
  ASSERT_TRUE(other) << other.error().Message();
  const Batch b = Part("r1", 1, 1 + kStepsPerBatch, {});
  base::Status results[2];
  {
    // Each jthread joins when the block closes, so both results are complete before they are read.
    // The threads write separate array elements and only read the shared batch.
    std::jthread a([&] { results[0] = Commit(kBg, store(), b); });
    std::jthread c([&] { results[1] = Commit(kBg, **other, b); });
  }
  ASSERT_TRUE((*other)->Close());
  // Exactly one commit succeeds. The loser must report ErrIngestMoved, so a plain lock error from
  // the database would fail the test too.
  EXPECT_NE(results[0].has_value(), results[1].has_value());
  for (const auto& r : results) {
    if (!r) {
      EXPECT_TRUE(base::Is(r.error(), ErrIngestMoved)) << r.error().Message();
    }
  }
  EXPECT_EQ(count("SELECT count(*) FROM steps"), kStepsPerBatch);
  EXPECT_EQ(count("SELECT count(*) FROM attributions"), kStepsPerBatch * kAttributionsPerStep);
}

// Each case gets its own run, r1 to r4, so the state altered for one case does not affect the
// next.
TEST_F(IngestTest, GuardRefusals) {
  struct Case {
    std::string_view name;
    std::string setup;  // run with the case's run id bound
    IngestCounters expect;
  };
  // Expect {} equals the counters begin() stores, so in the second case only the ended flag can
  // cause the refusal. The last case leaves the state alone and instead expects one step that
  // never landed.
  const Case cases[] = {
      {"counters moved", "UPDATE ingest_state SET steps_done = 4 WHERE run_id = ?", {}},
      {"run ended with matching counters",
       "UPDATE ingest_state SET ended = 1 WHERE run_id = ?",
       {}},
      {"no state", "DELETE FROM ingest_state WHERE run_id = ?", {}},
      {"expected counters ahead", "", {0, 1, 0}},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string run = "r" + std::to_string(++n);
    begin(run);
    if (!c.setup.empty()) {
      ASSERT_TRUE(dbOf(store()).write(kBg, {{c.setup, {run}}}));
    }
    Batch b = Part(run, 1, 3, c.expect);
    // The issue shows that a refused batch leaves no run_issues row behind either, since picture()
    // counts that table.
    b.Issues = {{run, "", "", "bad-record", "", ""}};
    auto before = picture();
    auto st = Commit(kBg, store(), b);
    ASSERT_FALSE(st);
    EXPECT_TRUE(base::Is(st.error(), ErrIngestMoved)) << st.error().Message();
    EXPECT_EQ(picture(), before);

    // The same refusal without attributions, through the guarded statement list.
    b.Attributions.clear();
    // Commit must give the same answer whether or not the batch holds attributions, so both forms
    // are tried against the same unchanged state.
    st = Commit(kBg, store(), b);
    ASSERT_FALSE(st);
    EXPECT_TRUE(base::Is(st.error(), ErrIngestMoved)) << st.error().Message();
    EXPECT_EQ(picture(), before);
  }
}

// Collects the expected targets in a set while committing, then compares it with the table as read
// by the sqlite shell, outside the store's own connection.
TEST_F(IngestTest, ShellShowsOneTargetRowPerDistinctTarget) {
  begin("r1");
  // Three batches whose attributions repeat targets within and across batches.
  IngestCounters done;
  std::set<std::vector<std::string>> distinct;
  for (int from = 1; from <= 9; from += 3) {
    Batch b = Part("r1", from, from + 3, done);
    model::Attribution flagged = stepAttribution("r1", from, 0);
    // Flags are part of a target's identity, so this copy of attribution 0 needs its own target
    // row although file and tier are the same. The empty flag disappears when the flags are
    // joined, which leaves "accessor,generated".
    flagged.Flags = {"accessor", "", "generated"};
    b.Attributions.push_back(flagged);
    for (const auto& a : b.Attributions) {
      distinct.insert({a.Repo, a.File, a.Symbol, a.Tier, a.Source, joinFlags(a.Flags)});
    }
    // Part counted only its own 15 attributions, so the extra one is added by hand. The next batch
    // takes its Expect from here.
    b.Progress->Next.Attributions += 1;
    done = b.Progress->Next;
    ASSERT_TRUE(Commit(kBg, store(), b));
  }
  ASSERT_TRUE(store_->Close());

  auto shell = [&](std::string_view sql) {
    base::testing::Ran ran = storetest::Shell(dbPath(), std::string(sql), "-readonly");
    EXPECT_EQ(ran.Status, 0) << ran.Stdout;
    return ran.Stdout;
  };
  // The nine steps give 14 targets without flags, and the flagged copies at steps 1, 4 and 7 add
  // files 1, 4 and 0, which makes 17.
  EXPECT_EQ(shell("SELECT count(*) FROM attr_targets"), std::to_string(distinct.size()) + "\n");
  // A target stored twice would form a group with more than one row, so the output must be empty.
  EXPECT_EQ(shell("SELECT count(*) FROM attr_targets GROUP BY repo, file, symbol, tier, source, "
                  "flags HAVING count(*) > 1"),
            "");
  EXPECT_EQ(shell("SELECT flags FROM attr_targets WHERE flags <> '' GROUP BY flags"),
            "accessor,generated\n");
  // Sharing targets must not drop attributions: 9 * 5 + 3 = 48 rows remain.
  EXPECT_EQ(shell("SELECT count(*) FROM attributions"), std::to_string(9 * 5 + 3) + "\n");
}

// Commits frames that name a blob as picture, tree or screen description, and expects success only
// when the blob has a row already or comes in the same batch.
TEST_F(IngestTest, FrameNamingAMissingBlob) {
  auto stored = PutBlob(kBg, store(), BytesReader("a stored picture"));
  ASSERT_TRUE(stored) << stored.error().Message();
  // Preparing yields a row for a batch to carry. It enters the blobs table only when the last case
  // commits it, which the final blob count relies on.
  auto prepared = PrepareBlob(store(), BytesReader("a picture brought by the batch"));
  ASSERT_TRUE(prepared) << prepared.error().Message();
  const std::string missing(64, 'a');

  struct Case {
    std::string_view name;
    std::function<void(FrameInput&)> name_blob;
    bool bring = false;  // the batch carries the prepared blob
    bool attributions = true;
    std::string refused;  // "" when the batch lands
  };
  // The refused cases must come first. While nothing has landed each batch starts at step 1, so
  // its second frame is r1/f2, the name in the expected messages; after a success it would be
  // r1/f4.
  const Case cases[] = {
      {"picture not stored", [&](FrameInput& f) { f.Frame.Image.emplace().Blob = missing; }, false,
       true,
       "store: frame r1/f2 names blob " + missing + ", which is neither stored nor in the batch"},
      {"tree not stored, no attributions",
       [&](FrameInput& f) { f.Frame.Tree.emplace().Blob = missing; }, false, false,
       "store: frame r1/f2 names blob " + missing + ", which is neither stored nor in the batch"},
      {"screen description not stored",
       [&](FrameInput& f) { f.Frame.TypedState.emplace().ScreenSpecBlob = missing; }, false, true,
       "store: frame r1/f2 names blob " + missing + ", which is neither stored nor in the batch"},
      {"picture stored earlier",
       [&](FrameInput& f) { f.Frame.Image.emplace().Blob = stored->Hash; }, false, true, ""},
      {"picture in the batch",
       [&](FrameInput& f) { f.Frame.Image.emplace().Blob = prepared->Blob.Hash; }, true, true, ""},
  };
  begin("r1");
  IngestCounters done;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Batch b = Part("r1", done.Steps + 1, done.Steps + 3, done);
    c.name_blob(b.Frames[1]);
    if (c.bring) b.Blobs.push_back(*prepared);
    if (!c.attributions) {
      b.Attributions.clear();
      // With the attributions gone, Next must not count them, so the counter stays where the
      // previous batch left it.
      b.Progress->Next.Attributions = done.Attributions;
    }
    auto before = picture();
    auto st = Commit(kBg, store(), b);
    if (!c.refused.empty()) {
      ASSERT_FALSE(st);
      EXPECT_EQ(st.error().Message(), c.refused);
      // The error matches ErrNotFound by identity although its message does not contain that
      // sentinel's text.
      EXPECT_TRUE(base::Is(st.error(), ErrNotFound));
      EXPECT_EQ(picture(), before);
      continue;
    }
    ASSERT_TRUE(st) << st.error().Message();
    // Advances only after a success, so a refused case leaves the next one to build the same step
    // ids again.
    done = b.Progress->Next;
  }
  // Two cases land with two frames each.
  EXPECT_EQ(count("SELECT count(*) FROM frames"), 4);
  EXPECT_EQ(count("SELECT count(*) FROM blobs"), 2);
}

// Lands one batch full of duplicates, empty fields and rows that exist already, then reads each
// outcome by SQL. The batch has no Progress, so the counter guard plays no part and the same batch
// can be committed twice.
TEST_F(IngestTest, RowRules) {
  begin("r1");
  // Seeded directly to get statuses other than "draft": one journey the batch declares again and
  // one it names only as a stub.
  ASSERT_TRUE(dbOf(store()).write(
      kBg, {{"INSERT INTO journeys(id, doc, status) VALUES ('kept', '{\"id\":\"kept\"}', "
             "'accepted'), ('stub', '{\"id\":\"stub\",\"name\":\"Stub\"}', 'stale')",
             {}}}));
  Batch b;
  b.Journeys = {Journey("kept", "Renamed", "draft"), Journey("new", "", "")};
  b.JourneyStubs = {"stub", "fresh"};
  StepInput bare = Step("r1", 1);
  bare.Action.reset();
  bare.Counters.clear();
  StepInput unnamed = Step("r1", 2);
  // Has the same step id as the one before it but another status. The first in the batch wins, so
  // "passed" is expected.
  StepInput twice = Step("r1", 2);
  twice.Step.Status = "failed";
  StepInput named = Step("r1", 3);
  named.Action->ID = "act-3";
  b.Steps = {bare, unnamed, twice, named};
  FrameInput plain = Frame("r1", 1);
  plain.Claim = {};
  plain.Name.clear();
  plain.Elements.clear();
  FrameInput again = Frame("r1", 1);
  again.Frame.Phase = "before";
  b.Frames = {plain, again, Frame("r1", 2)};
  b.Evidence = {Evidence("e1", "r1", "", "log"), Evidence("e1", "r1", "", "net")};
  ASSERT_TRUE(Commit(kBg, store(), b));

  struct Case {
    std::string_view name;
    std::string sql;
    std::string want;
  };
  // Some wanted values need reading. Two empty screen ids joined give ",", whereas NULLs would be
  // skipped by group_concat. "typedscreen-20.9screenblob" is method "typed", key "screen-2",
  // confidence 0.9, surface "screen" and elements of type blob. The last query gives a single
  // "text1" only if every document is text and valid JSON, because DISTINCT would list any other
  // combination beside it.
  const Case cases[] = {
      {"step without action",
       "SELECT signature || '|' || coalesce(action_id, '') || '|' || "
       "coalesce(counters, 'null') FROM steps WHERE id = 'r1/s1'",
       "action||null"},
      {"action without id",
       "SELECT action_id || '|' || (doc ->> '$.actionId') || '|' || "
       "counters FROM steps WHERE id = 'r1/s2'",
       "r1/s2/action|r1/s2/action|{\"taps\":2}"},
      {"first of two steps", "SELECT doc ->> '$.status' FROM steps WHERE id = 'r1/s2'", "passed"},
      {"action row", "SELECT run_id || '|' || (doc ->> '$.kind') FROM actions WHERE id = 'act-3'",
       "r1|tap"},
      {"step signature", "SELECT signature FROM steps WHERE id = 'r1/s3'",
       identity::ActionSignature(*named.Action)},
      {"frame stored without screen", "SELECT group_concat(doc ->> '$.screenId', ',') FROM frames",
       ","},
      {"first of two frames", "SELECT doc ->> '$.phase' FROM frames WHERE id = 'r1/f1'", "after"},
      {"empty claims are null",
       "SELECT coalesce(claim_method, 'null') || coalesce(claim_name, 'null') || "
       "coalesce(elements, 'null') FROM frames WHERE id = 'r1/f1'",
       "nullnullnull"},
      {"claims",
       "SELECT claim_method || claim_key || claim_confidence || claim_surface || "
       "typeof(elements) FROM frames WHERE id = 'r1/f2'",
       "typedscreen-20.9screenblob"},
      {"first of two evidence", "SELECT kind FROM evidence WHERE id = 'e1'", "log"},
      {"accepted journey keeps status",
       "SELECT status || '|' || (doc ->> '$.name') FROM journeys WHERE id = 'kept'",
       "accepted|Renamed"},
      {"new journey", "SELECT status FROM journeys WHERE id = 'new'", "draft"},
      {"stub of existing journey",
       "SELECT status || '|' || (doc ->> '$.name') || '|' || declared "
       "FROM journeys WHERE id = 'stub'",
       "stale|Stub|1"},
      {"new stub", "SELECT status || '|' || doc FROM journeys WHERE id = 'fresh'",
       "draft|{\"id\":\"fresh\",\"name\":\"fresh\"}"},
      {"edges dirty", "SELECT edges_dirty FROM derive_state", "1"},
      {"documents are JSON text",
       "SELECT group_concat(DISTINCT typeof(doc) || json_valid(doc)) FROM (SELECT doc FROM "
       "steps UNION ALL SELECT doc FROM frames UNION ALL SELECT doc FROM actions UNION ALL "
       "SELECT counters FROM steps WHERE counters IS NOT NULL UNION ALL SELECT doc FROM "
       "journeys UNION ALL SELECT doc FROM evidence)",
       "text1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(text(c.sql), c.want);
  }

  // Landing the same rows again changes none of them.
  b.Steps[0].Step.Status = "failed";
  // The changed phase and status belong to ids already stored, so both must be ignored on the
  // second commit.
  b.Frames[0].Frame.Phase = "settled";
  auto before = picture();
  ASSERT_TRUE(Commit(kBg, store(), b));
  EXPECT_EQ(picture(), before);
  // The row counts in picture() would not reveal an overwritten step, so its status is read
  // directly.
  EXPECT_EQ(text("SELECT doc ->> '$.status' FROM steps WHERE id = 'r1/s1'"), "passed");
}

// An empty batch must be a no-op for Commit and for AddAttributions, whose batch is just as empty
// when given no attributions.
TEST_F(IngestTest, EmptyBatchWritesNothing) {
  begin("r1");
  EXPECT_TRUE(Batch{}.Empty());
  Batch finish_only;
  // A Finish counts as content merely by being present, even with all its fields at their
  // defaults.
  finish_only.Finish = store::Finish{};
  EXPECT_FALSE(finish_only.Empty());

  auto version = store().DataVersion(kBg);
  ASSERT_TRUE(version);
  ASSERT_TRUE(Commit(kBg, store(), Batch{}));
  ASSERT_TRUE(AddAttributions(kBg, store(), {}));
  // The fallback of -1 turns a failed read into a mismatch.
  EXPECT_EQ(store().DataVersion(kBg).value_or(-1), *version);
}

TEST_F(IngestTest, IssuesOfABatch) {
  begin("r1");
  Batch b;
  // The first and third issues have no time and get one at landing, while the second keeps its
  // own.
  b.Issues = {{"r1", "r1/s1", "", "bad-record", "line 3", ""},
              {"r1", "", "", "bad-record", "", "2026-01-02T03:04:05.000000000Z"},
              {"r1", "", "", "bad-record", "line 3", ""}};
  ASSERT_TRUE(Commit(kBg, store(), b));
  auto issues = ListIssues(kBg, store(), "r1");
  ASSERT_TRUE(issues) << issues.error().Message();
  ASSERT_EQ(issues->size(), 3u);  // not deduplicated
  EXPECT_EQ((*issues)[0].StepID, "r1/s1");
  // A store timestamp with nine fractional digits is 30 characters long, as in the second issue's
  // time.
  EXPECT_EQ((*issues)[0].At.size(), 30u);
  EXPECT_EQ((*issues)[0].At, (*issues)[2].At);  // one time for the batch
  EXPECT_EQ((*issues)[1].At, "2026-01-02T03:04:05.000000000Z");
  EXPECT_EQ(count("SELECT count(*) FROM run_issues WHERE frame_id IS NULL"), 3);
  // The fallback holds one issue, so a failed query gives size 1 and cannot pass for an empty
  // list.
  EXPECT_EQ(ListIssues(kBg, store(), "other").value_or(std::vector<Issue>{{}}).size(), 0u);
}

// A second begin for a run with existing state must neither reset its progress nor repeat its
// issues, so an interrupted ingest can be begun again and go on from its cursor.
TEST_F(IngestTest, BeginIngestTwice) {
  // The issue's own RunID is replaced by the id of the run being begun, so it is listed under
  // "r1".
  const std::vector<Issue> issues = {{"ignored", "", "f9", "meta-incomplete", "", ""}};
  auto first = BeginIngest(kBg, store(), "/runs/r1", "line:0", MakeRun("r1"), issues);
  ASSERT_TRUE(first) << first.error().Message();
  EXPECT_TRUE(*first);
  ASSERT_TRUE(Commit(kBg, store(), Part("r1", 1, 2, {})));

  auto second = BeginIngest(kBg, store(), "/elsewhere", "line:0", MakeRun("r1"), issues);
  ASSERT_TRUE(second) << second.error().Message();
  EXPECT_FALSE(*second);

  auto listed = ListIssues(kBg, store(), "");
  ASSERT_TRUE(listed);
  ASSERT_EQ(listed->size(), 1u);
  EXPECT_EQ((*listed)[0].RunID, "r1");
  EXPECT_EQ((*listed)[0].FrameID, "f9");
  EXPECT_EQ((*listed)[0].StepID, "");
  auto state = GetIngestState(kBg, store(), "r1");
  ASSERT_TRUE(state);
  // Directory, cursor and counters all come from the first begin and the one-step batch. The
  // "/elsewhere" and "line:0" of the second call leave no trace.
  EXPECT_EQ(state->RunDir, "/runs/r1");
  EXPECT_EQ(state->Cursor, "line:2");
  EXPECT_EQ(state->Done, (IngestCounters{1, 1, kAttributionsPerStep}));
  EXPECT_EQ(state->Status, "running");
}

TEST_F(IngestTest, RunStatement) {
  // The id is checked before anything is written, so neither a run nor a state is left behind.
  auto none = BeginIngest(kBg, store(), "/runs/x", "", MakeRun(""), {});
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().Message(), "store: run has no id");
  EXPECT_EQ(count("SELECT count(*) FROM runs"), 0);
  EXPECT_EQ(count("SELECT count(*) FROM ingest_state"), 0);

  // Journey, status and trace blob are set here to show that the stored document leaves them out.
  // The status goes to its own column, while the trace_blob column stays NULL even though the run
  // names one.
  model::Run run = MakeRun("r1");
  run.JourneyID = "j";
  run.Status = "passed";
  run.TraceBlob = "t";
  auto stmt = runStatement(run);
  ASSERT_TRUE(stmt);
  ASSERT_TRUE(dbOf(store()).write(kBg, {*stmt}));
  // In the wanted text, "111" is the three IS NULL tests each giving 1, followed by the commit
  // "c0".
  EXPECT_EQ(text("SELECT status || '|' || platform || '|' || coalesce(trace_blob, 'null') || '|' "
                 "|| (doc ->> '$.journeyId' IS NULL) || (doc ->> '$.status' IS NULL) || "
                 "(doc ->> '$.traceBlob' IS NULL) || (doc ->> '$.commit') FROM runs"),
            "passed|android|null|111c0");
  // Running the statement for a stored id succeeds but changes no row, so the first commit value
  // stays.
  auto again = dbOf(store()).write(kBg, {*runStatement(MakeRun("r1", "other"))});
  ASSERT_TRUE(again);
  EXPECT_EQ((*again)[0].Changes, 0);
}

// Overlap is judged by whole path parts and in both directions. With "a" and "x/y/z" stored, "a/b"
// lies below a run and "x/y" above one, while "ab" and "x/yz" only share leading characters. An id
// does not overlap with itself.
TEST_F(IngestTest, RunIDOverlaps) {
  for (const char* id : {"a", "x/y/z"}) begin(id);
  struct Case {
    std::string_view id;
    bool overlaps;
  };
  const Case cases[] = {{"a/b", true}, {"ab", false},   {"a", false},      {"x/y", true},
                        {"x", true},   {"x/yz", false}, {"x/y/z/w", true}, {"b", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    auto got = RunIDOverlaps(kBg, store(), c.id);
    ASSERT_TRUE(got) << got.error().Message();
    EXPECT_EQ(*got, c.overlaps);
  }
}

TEST_F(IngestTest, IngestStates) {
  auto missing = GetIngestState(kBg, store(), "r9");
  ASSERT_FALSE(missing);
  EXPECT_TRUE(base::Is(missing.error(), ErrNotFound));
  EXPECT_EQ(missing.error().Message(), "store: not found: ingest state of r9");

  // The runs are inserted out of alphabetical order, so the listing below shows insertion order
  // and not id order.
  for (const char* id : {"r3", "r1", "r2"}) begin(id);
  // A batch may hold a Finish alone. Without Progress no counters are compared, and the run still
  // ends.
  Batch end;
  end.Finish = store::Finish{"r1", "failed", "", "", true};
  ASSERT_TRUE(Commit(kBg, store(), end));
  // A state written by an older program: a real counter and a blob text.
  ASSERT_TRUE(dbOf(store()).write(
      kBg, {{"UPDATE ingest_state SET steps_done = 2.0, cursor = CAST('c' AS BLOB) WHERE "
             "run_id = 'r2'",
             {}}}));

  auto open = IncompleteIngests(kBg, store());
  ASSERT_TRUE(open) << open.error().Message();
  ASSERT_EQ(open->size(), 2u);
  EXPECT_EQ((*open)[0].RunID, "r3");
  // The real 2.0 reads back as the integer 2 and the blob cursor as the string "c", so states with
  // these column types remain usable.
  EXPECT_EQ((*open)[1], (IngestState{"r2", "/runs/r2", {0, 2, 0}, "c", false, "", "running"}));
  auto ended = GetIngestState(kBg, store(), "r1");
  ASSERT_TRUE(ended);
  EXPECT_TRUE(ended->Ended);
  // The status comes from the run's row, so this also shows that Finish updated the run along with
  // its ingest state.
  EXPECT_EQ(ended->Status, "failed");
}

}  // namespace
}  // namespace tandrel::store
