// The live follow of a trace another process is still writing: lines split
// across writes, the end record, a writer that dies, and the ways a trace
// that never begins a run ends the follow.
#include "ingest/follow.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

#include "ingest/testing/fixture.h"
#include "store/capture/ingest.h"
#include "store/capture/runs.h"

namespace tandrel::ingest {
namespace {

using namespace ingesttest;
using std::chrono::milliseconds;

// Every follow made through keep() leaves the run folder's files in place once they are stored.
// The tests below rely on that, as they follow the same folder again or add to its trace and read
// it once more.
class FollowTest : public StoreTest {
 protected:
  Options keep() {
    Options opt;
    opt.KeepSource = true;
    return opt;
  }
};

// The follow gets no writer_done signal here, so only the end record in the trace can finish it.
// The peer process writes 20 steps while the follow polls, and the batch callback collects the
// step counter of each commit so the test can tell a live follow from one late read.
TEST_F(FollowTest, FollowsATraceAnotherProcessWritesToItsEnd) {
  std::string dir = runDir("live");
  std::filesystem::create_directories(dir);
  Child writer({INGEST_PEER, "write", dir, "20", "15"});
  std::vector<int64_t> landed;
  Options opt = keep();
  opt.OnBatch = [&](const store::IngestCounters& c) { landed.push_back(c.Steps); };
  auto [res, err] = Follow(kBg, *st_, dir, opt, milliseconds(10), std::nullopt);
  // The second value tests true on success and holds an error only when false, so ASSERT_TRUE(err)
  // means the follow worked.
  ASSERT_TRUE(err) << err.error().Message();
  EXPECT_EQ(writer.Wait(), 0);
  EXPECT_EQ(res.RunID, "live");
  EXPECT_EQ(res.Status, "passed");
  EXPECT_EQ(res.Steps, 20);
  EXPECT_EQ(res.Frames, 20);
  EXPECT_TRUE(res.Issues.empty());
  EXPECT_GT(landed.size(), 2u);  // committed as the trace grew, not once at the end
  EXPECT_EQ(rows("steps"), 20);
  auto state = store::GetIngestState(kBg, *st_, "live");
  ASSERT_TRUE(state);
  EXPECT_TRUE(state->Ended);
  // The stored digest must equal that of the whole file, so it has to cover the end record as well
  // as the steps.
  EXPECT_EQ(state->TraceSHA, sha256(ReadFile(dir + "/trace.ndjson")));

  // Followed again once landed: skipped, and unchanged.
  auto [again, err2] = Follow(kBg, *st_, dir, keep(), milliseconds(10), std::nullopt);
  ASSERT_TRUE(err2) << err2.error().Message();
  EXPECT_TRUE(again.Skipped);
  EXPECT_FALSE(again.TraceChanged);
}

TEST_F(FollowTest, AWriterKilledMidRunCrashesTheRunAndARerunResumes) {
  std::string dir = runDir("killed");
  std::filesystem::create_directories(dir);
  auto writer = std::make_unique<Child>(std::vector<std::string>{INGEST_PEER, "write", dir, "5", "10", "--hang"});
  base::Signal writer_done;
  // The order inside this thread matters: it reads five step lines, kills the peer, waits for it
  // to be gone and only then raises the signal, so nothing can be written after the follow hears
  // that the writer has ended. The thread is declared after writer and writer_done, so an early
  // return joins it before either is destroyed.
  std::jthread reaper([&] {
    for (int i = 1; i <= 5; ++i) EXPECT_EQ(writer->ReadLine(), base::Sprintf("step %d", i));
    writer->Send(SIGKILL);
    writer->Wait();
    writer_done.Raise();
  });
  auto [res, err] = Follow(kBg, *st_, dir, keep(), milliseconds(10), writer_done);
  ASSERT_TRUE(err) << err.error().Message();
  reaper.join();
  EXPECT_EQ(res.Status, "crashed");
  EXPECT_EQ(res.Steps, 5);
  auto state = store::GetIngestState(kBg, *st_, "live");
  ASSERT_TRUE(state);
  // A crashed run has a status but is not marked as ended, and the second follow below resumes it
  // instead of skipping it.
  EXPECT_FALSE(state->Ended);
  EXPECT_EQ(state->Status, "crashed");

  // The trace is taken up again where it stopped and grows to its end.
  Folder more(dir);
  more.step(Step("s6", 6, "j1", {more.shot("shots/6.png", 6)})).end("passed");
  {
    // Only the new records are appended, so the bytes of the first five steps stay as they were.
    // The temporary stream closes at the end of this statement, which flushes the lines before the
    // next follow reads them.
    std::ofstream(dir + "/trace.ndjson", std::ios::app) << more.lines();
  }
  auto [again, err2] = Follow(kBg, *st_, dir, keep(), milliseconds(10), writer_done);
  ASSERT_TRUE(err2) << err2.error().Message();
  EXPECT_TRUE(again.Resumed);
  EXPECT_EQ(again.Status, "passed");
  // The result counts what this follow landed, 1 step, while the table holds all 6.
  EXPECT_EQ(again.Steps, 1);
  EXPECT_EQ(rows("steps"), 6);
  auto s6 = store::GetStep(kBg, *st_, "live/s6");
  ASSERT_TRUE(s6);
  // The before frame of s6 is the after frame of s5, which the earlier follow landed, so the link
  // must reach across two ingests.
  EXPECT_EQ(s6->FrameBeforeID, "live/s5/after");
}

TEST_F(FollowTest, RecordsBeforeTheMetaWaitForIt) {
  Folder f(runDir("late-meta"));
  f.journey("j1").step(Step("s1", 1)).raw("{oops\n").meta(Meta("late")).step(Step("s2", 2)).end();
  f.write();
  auto [res, err] = Follow(kBg, *st_, f.dir(), keep(), milliseconds(5), std::nullopt);
  ASSERT_TRUE(err) << err.error().Message();
  EXPECT_EQ(res.Status, "passed");
  EXPECT_EQ(res.Journeys, 1);
  EXPECT_EQ(res.Steps, 2);
  ASSERT_EQ(res.Issues.size(), 1u);
  EXPECT_EQ(res.Issues[0].Kind, "bad-record");
  EXPECT_TRUE(res.Issues[0].Detail.starts_with("line 3: ")) << res.Issues[0].Detail;
}

TEST_F(FollowTest, ATraceThatNeverBeginsARunEndsTheFollow) {
  struct Case {
    std::string_view name;
    std::function<void(const std::string& dir)> make;
    // Raised before the follow starts. The trace that is never written needs it, since the follow
    // would otherwise go on waiting for the file; the other cases end without it.
    bool writer_done;
    std::string want;  // {} is the trace's path
  };
  const std::vector<Case> cases = {
      {"never written", [](const std::string&) {}, true,
       "ingest: trace has no meta record: core exited without writing {}"},
      {"a folder", [](const std::string& d) { std::filesystem::create_directories(d + "/trace.ndjson"); },
       false, "ingest: {} is not a plain file"},
      {"unsupported schema",
       [](const std::string& d) {
         WriteFile(d + "/trace.ndjson", R"({"type":"meta","schema":"other.trace/9","run":"x"})" "\n");
       },
       false, "ingest: trace has no meta record: line 1: trace: meta record: trace: unsupported schema *"},
      {"no meta at the end",
       [](const std::string& d) { WriteFile(d + "/trace.ndjson", R"({"type":"end","status":"passed"})" "\n"); },
       false, "ingest: trace has no meta record: {}"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string dir = runDir(c.name);
    std::filesystem::create_directories(dir);
    c.make(dir);
    std::optional<base::Signal> done;
    if (c.writer_done) {
      done.emplace();
      done->Raise();
    }
    auto [res, err] = Follow(kBg, *st_, dir, keep(), milliseconds(5), done);
    ASSERT_FALSE(err);
    std::string want = c.want;
    if (auto at = want.find("{}"); at != std::string::npos) want.replace(at, 2, dir + "/trace.ndjson");
    if (want.ends_with("*")) {
      EXPECT_TRUE(err.error().Message().starts_with(want.substr(0, want.size() - 1)))
          << err.error().Message();
    } else {
      EXPECT_EQ(err.error().Message(), want);
    }
    if (c.name != "a folder") {
      EXPECT_TRUE(base::Is(err.error(), ErrNoMeta));
    }
  }
  EXPECT_EQ(rows("runs"), 0);
}

TEST_F(FollowTest, ALandedRunIsSkippedAndAGrownOneFlagged) {
  Folder f(runDir("landed"));
  f.meta(Meta("landed")).step(Step("s1", 1)).end().write();
  ASSERT_TRUE(RunWith(kBg, *st_, f.dir(), keep()).Err);
  auto [same, err] = Follow(kBg, *st_, f.dir(), keep(), milliseconds(5), std::nullopt);
  ASSERT_TRUE(err) << err.error().Message();
  EXPECT_TRUE(same.Skipped);
  EXPECT_FALSE(same.TraceChanged);
  // The folder still holds its earlier lines, so s2 is written after the end record. The ended run
  // is only flagged as changed, and its step count stays at 1.
  f.step(Step("s2", 2)).write();
  auto [grown, err2] = Follow(kBg, *st_, f.dir(), keep(), milliseconds(5), std::nullopt);
  ASSERT_TRUE(err2) << err2.error().Message();
  EXPECT_TRUE(grown.Skipped);
  EXPECT_TRUE(grown.TraceChanged);
  EXPECT_EQ(rows("steps"), 1);
}

}  // namespace
}  // namespace tandrel::ingest
