// The job: records from the stream and the disk delivered once and in order,
// trace files followed as they grow, the final pass, one decided outcome with
// "finished" always last, and a subscriber that blocks.
#include "corejob/job.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <condition_variable>
#include <fstream>
#include <thread>

#include "base/json.h"
#include "base/testing/temp_dir.h"
#include "corejob/line_reader.h"
#include "trace/parse.h"

namespace tandrel::corejob {
namespace {

using namespace std::chrono_literals;
using Strings = std::vector<std::string>;

// The session's side of a job. The 5 ms poll lets a test see appended lines soon, and a 50 ms
// sleep spans about ten looks at the files. The job calls in from its own threads, so the count is
// atomic and the log has a mutex, which a test also takes to read it.
class FakeOwner : public JobOwner {
 public:
  std::chrono::milliseconds pollInterval() const override { return 5ms; }
  Graces graces() const override { return {}; }
  void leaveJob(const Job&) override { ++left; }
  void logLine(std::string_view text) override {
    std::lock_guard lock(mu);
    log.emplace_back(text);
  }
  std::atomic<int> left{0};
  std::mutex mu;
  Strings log;
};

// What the subscriber saw, one short text per event.
class Seen {
 public:
  // The function keeps a pointer to this object and runs on the job's delivery task, so a Seen has
  // to outlive the job it is given to.
  Subscriber sub() {
    return [this](const Event& ev) {
      std::lock_guard lock(mu_);
      events_.push_back(describe(ev));
      // Copied out of the event, so that outcome() does not depend on how long the event lives.
      if (ev.Kind == kEventFinished) outcome_ = *ev.Finished;
      cv_.notify_all();
    };
  }
  Strings events() {
    std::lock_guard lock(mu_);
    return events_;
  }
  Strings records() {
    Strings out;
    for (const std::string& e : events()) {
      // "record " is seven characters, so "record step s1 disk" comes back as "step s1 disk". The
      // texts keep the order of delivery.
      if (e.starts_with("record ")) out.push_back(e.substr(7));
    }
    return out;
  }
  Strings logs() {
    Strings out;
    for (const std::string& e : events()) {
      if (e.starts_with("log ")) out.push_back(e.substr(4));
    }
    return out;
  }
  // Waits until n records have arrived.
  bool waitRecords(size_t n) {
    // Recounts the records at each wake and gives false after ten seconds, so a lost record fails
    // the test instead of hanging it. Log and finished events wake it too but do not count.
    std::unique_lock lock(mu_);
    return cv_.wait_for(lock, 10s, [&] {
      return std::count_if(events_.begin(), events_.end(),
                           [](const std::string& e) { return e.starts_with("record "); }) >=
             static_cast<long>(n);
    });
  }
  JobOutcome outcome() {
    std::lock_guard lock(mu_);
    return outcome_;
  }

 private:
  // A record becomes its kind, its id, run or status, and its origin, as in "step s1 disk". With
  // the origin in the text, a comparison of lists also checks by which road a record came. The
  // cases are tried in order and the first part that is set names the record.
  static std::string describe(const Event& ev) {
    if (ev.Kind == kEventRecord) {
      const trace::Record& r = *ev.Record;
      std::string what = r.Meta      ? "meta " + r.Meta->Run
                         : r.Journey ? "journey " + r.Journey->ID
                         : r.Step    ? "step " + r.Step->ID
                         : r.End     ? "end " + r.End->Status
                                     : "other";
      return "record " + what + " " + ev.Origin;
    }
    if (ev.Kind == kEventLog) return "log " + ev.Log->Level + ": " + ev.Log->Text;
    return ev.Kind;
  }
  std::mutex mu_;
  std::condition_variable cv_;
  Strings events_;
  JobOutcome outcome_;
};

// The makers below each give one complete trace line. The newline at the end matters: the follower
// takes a line without one as still being written. Values go in unescaped, so they must need no
// JSON escapes.
std::string meta(std::string_view run) {
  return R"({"type":"meta","schema":"tandrel.trace/1","run":")" + std::string(run) + "\"}\n";
}
std::string journey(std::string_view id) {
  return R"({"type":"journey","id":")" + std::string(id) + "\"}\n";
}
// seq is part of what tells two steps apart: the same id with another seq is another record.
std::string step(std::string_view id, int seq = 1) {
  return R"({"type":"step","id":")" + std::string(id) + R"(","seq":)" + std::to_string(seq) +
         "}\n";
}
std::string endRec(std::string_view status) {
  return R"({"type":"end","status":")" + std::string(status) + "\"}\n";
}

// For lines known to parse: the result is dereferenced without a check.
trace::Record rec(const std::string& line) { return *trace::ParseLine(line); }

void append(const std::string& path, std::string_view bytes) {
  // The stream is a temporary, so it is flushed and closed at the end of the statement and the
  // bytes are there for the follower when append returns.
  std::ofstream(path, std::ios::binary | std::ios::app) << bytes;
}

// A job with its folder, owner and subscriber. The job is declared last and so destroyed first,
// while the owner, the subscriber and the folder it uses still exist.
struct Fixture {
  base::testing::TempDir dir;
  FakeOwner owner;
  Seen seen;
  std::unique_ptr<Job> job;

  // dedupe false gives a job whose records come from the trace files alone; true gives one that
  // also takes stream records and must match the two roads. The job is not begun here, so a test
  // can still set candidates, a group or files to ignore.
  explicit Fixture(bool dedupe) {
    coreproto::JobParams params;
    params.OutDir = dir / "out";
    ::mkdir(params.OutDir.c_str(), 0755);
    job = std::make_unique<Job>(owner, JobSpec{"capture", params, seen.sub(), dedupe});
    job->setID("job-1");
  }
  std::string out(std::string_view rel = "") const {
    // The slash operator binds tighter than plus, so this is the output folder's path with "/" and
    // rel added.
    return rel.empty() ? dir / "out" : dir / "out" + "/" + std::string(rel);
  }
  // Ends the job with no decide function. finish returns once the job is done, "finished"
  // included, so the events and the outcome can be compared right after it without waiting.
  JobOutcome pass() {
    JobOutcome o;
    o.Status = "passed";
    job->finish(nullptr, o);
    return job->Outcome();
  }
};

TEST(Job, CommandJobDeliversEachLineOnceInFileOrderAsTheTraceGrows) {
  Fixture fx(false);
  const std::string t = fx.out("run/trace.ndjson");
  ::mkdir(fx.out("run").c_str(), 0755);
  // The step's line stops in the middle, so two records are complete here and the wait below is
  // for two, not three.
  append(t, meta("r1") + journey("j1") + R"({"type":"step","id":"s1",)");
  fx.job->begin();
  ASSERT_TRUE(fx.seen.waitRecords(2));
  // The first bytes complete s1. With s2 and the end record that makes five; the line of unknown
  // type gives no record and is not counted, and the last line never gets its newline, so it is
  // not delivered even by the final pass.
  append(t, "\"seq\":1}\n" + step("s2", 2) + R"({"type":"mystery"})" + "\n" + endRec("passed") +
                R"({"type":"step","id":"half)");
  ASSERT_TRUE(fx.seen.waitRecords(5));
  const JobOutcome o = fx.pass();
  EXPECT_EQ(fx.seen.records(), (Strings{"meta r1 disk", "journey j1 disk", "step s1 disk",
                                        "step s2 disk", "end passed disk"}));
  EXPECT_EQ(fx.seen.events().back(), "finished");
  EXPECT_EQ(o.Status, "passed");
  EXPECT_EQ(o.DiskRecords, 5);
  EXPECT_EQ(o.TracePath, t);
  EXPECT_EQ(o.RunDir, fx.out("run"));
  // The end record was read, so the trace is whole in spite of the half line after it.
  EXPECT_FALSE(o.Partial);
  EXPECT_EQ(fx.owner.left, 1);
}

// The follower reuses the blocks of records nobody holds: those a subscriber
// keeps stay as they were, also once the job is gone.
TEST(Job, RecordsTheSubscriberKeepsOutliveTheJobUnchanged) {
  base::testing::TempDir dir;
  FakeOwner owner;
  std::vector<std::shared_ptr<const trace::Record>> kept;
  // Written by the delivery task without a lock and read after the job is destroyed, when that
  // task has ended; the same goes for kept.
  int64_t seen = 0;
  coreproto::JobParams params;
  params.OutDir = dir / "out";
  ::mkdir(params.OutDir.c_str(), 0755);
  std::string lines = meta("r1");
  for (int i = 1; i <= 5000; ++i) lines += step("s" + std::to_string(i), i);
  dir.Write("out/trace.ndjson", lines);
  auto job = std::make_unique<Job>(owner, JobSpec{"capture", params,
                                                  [&](const Event& ev) {
                                                    if (ev.Kind != kEventRecord) return;
                                                    // Of 5001 records, 714 are kept, the last being
                                                    // number 4998, which is s4997. The six let go
                                                    // between two kept ones give the follower storage to
                                                    // reuse around records that are still held.
                                                    if (++seen % 7 == 0) kept.push_back(ev.Record);
                                                  },
                                                  false});
  job->begin();
  JobOutcome passed;
  passed.Status = "passed";
  job->finish(nullptr, passed);
  // The job goes before the checks, so the kept records must hold their storage by themselves.
  job.reset();
  ASSERT_EQ(seen, 5001);
  ASSERT_EQ(kept.size(), 714u);
  for (size_t k = 0; k < kept.size(); ++k) {
    // The 7k-th record is the step of seq 7k-1: the meta record came first.
    const int64_t seq = static_cast<int64_t>(7 * (k + 1) - 1);
    ASSERT_TRUE(kept[k]->Step) << k;
    EXPECT_EQ(kept[k]->Step->ID, "s" + std::to_string(seq));
    EXPECT_EQ(kept[k]->Step->Seq, seq);
  }
}

TEST(Job, LevelTwoRecordsFromBothRoadsAreDeliveredOnceFromTheFirst) {
  Fixture fx(true);
  const std::string t = fx.out("trace.ndjson");
  fx.job->begin();
  fx.job->addStreamRecord(rec(meta("r1")), 10);
  fx.job->addStreamRecord(rec(journey("j1")), 10);
  fx.job->addStreamRecord(rec(endRec("cancelled")), 10);
  fx.job->addStreamRecord(rec(endRec("passed")), 10);  // replaces the first, keeps its place
  append(t, meta("r1") + journey("j1") + step("s-disk-only") + endRec("passed"));
  // Two, although four were added: end records are held for the final pass, where the last one
  // given is delivered.
  ASSERT_TRUE(fx.seen.waitRecords(2));
  std::this_thread::sleep_for(50ms);  // the disk copies are read and held back
  fx.job->addStreamRecord(rec(step("s-stream")), 10);
  const JobOutcome o = fx.pass();
  // s-disk-only was read before s-stream was added but comes after it: once the stream has begun,
  // a record seen on disk alone waits for the final pass, in case the stream still brings it.
  EXPECT_EQ(fx.seen.records(),
            (Strings{"meta r1 stream", "journey j1 stream", "step s-stream stream",
                     "step s-disk-only disk", "end passed stream"}));
  // Both counts are of records received, not delivered. The stream's five include the end that was
  // replaced, and the disk's four include the three it shares with the stream.
  EXPECT_EQ(o.StreamRecords, 5);
  EXPECT_EQ(o.DiskRecords, 4);
  EXPECT_EQ(fx.seen.events().back(), "finished");
}

TEST(Job, DeliveredStreamRecordsAreFreedWhileTheJobRuns) {
  Fixture fx(true);
  fx.job->begin();
  auto first = std::make_shared<const trace::Record>(rec(step("s1")));
  // A weak pointer watches the record without keeping it alive, and the move below gives up the
  // test's own reference, so it expires when the job lets go.
  std::weak_ptr<const trace::Record> delivered = first;
  fx.job->addStreamRecord(std::move(first), 10);
  ASSERT_TRUE(fx.seen.waitRecords(1));
  // The batch that carried it is handed back once the subscriber is done;
  // each later record frees what was handed back.
  for (int i = 2; i < 1000 && !delivered.expired(); ++i) {
    fx.job->addStreamRecord(rec(step("s" + std::to_string(i))), 10);
    std::this_thread::sleep_for(1ms);
  }
  EXPECT_TRUE(delivered.expired());
  fx.pass();
}

TEST(Job, AGroupOfStreamRecordsIsDeliveredAsTheSameRecordsOneByOne) {
  // Duplicates within a group and across groups, and a run named midway,
  // which keys the records after it under the run.
  std::vector<std::string> lines;
  for (int i = 1; i <= 5; ++i) lines.push_back(step("s" + std::to_string(i)));
  lines.push_back(step("s3"));
  lines.push_back(meta("r1"));
  // The s1 before the meta record was keyed without a run, so this one, keyed under r1, is new and
  // is delivered; the next is its duplicate.
  lines.push_back(step("s1"));
  lines.push_back(step("s1"));
  for (int i = 10; i < 30; ++i) lines.push_back(step("s" + std::to_string(i), i));
  // A duplicate of the s12 in the loop, which has seq 12 as well; the line after it has seq 13 and
  // is delivered.
  lines.push_back(step("s12", 12));
  lines.push_back(step("s12", 13));
  lines.push_back(journey("j1"));
  lines.push_back(endRec("passed"));
  auto feed = [&](bool grouped) {
    // A fresh job for each way of feeding, so neither finds the other's records already seen.
    Fixture fx(true);
    fx.job->begin();
    std::vector<std::shared_ptr<const trace::Record>> recs;
    std::vector<int64_t> weights;
    for (const std::string& l : lines) {
      recs.push_back(std::make_shared<const trace::Record>(rec(l)));
      weights.push_back(static_cast<int64_t>(l.size()));
    }
    if (grouped) {
      fx.job->addStreamRecords(recs, weights);
    } else {
      for (size_t i = 0; i < recs.size(); ++i) fx.job->addStreamRecord(recs[i], weights[i]);
    }
    const JobOutcome o = fx.pass();
    return std::make_pair(fx.seen.records(), o.StreamRecords);
  };
  const auto one = feed(false);
  EXPECT_EQ(one.first.size(), 30u);  // 5, the meta and the step under its run, 20, the second s12, journey, end
  // All 33 lines count, the three duplicates included.
  EXPECT_EQ(one.second, static_cast<int64_t>(lines.size()));
  // The pair compares order, de-duplication and count at once: grouping may save locking but must
  // change none of them.
  EXPECT_EQ(feed(true), one);
}

TEST(Job, StreamWithoutMetaIsKeyedWithoutARunAndMatchesTheDisk) {
  Fixture fx(true);
  const std::string t = fx.out("trace.ndjson");
  append(t, meta("r1") + step("early"));
  fx.job->begin();
  ASSERT_TRUE(fx.seen.waitRecords(2));  // read before anything came on the stream
  // The disk's copy was delivered under run r1 and this one has no run, yet it must be recognised
  // as the same step and not delivered again.
  fx.job->addStreamRecord(rec(step("early")), 10);
  // Here the stream is first, so the disk's copy appended below is the one dropped.
  fx.job->addStreamRecord(rec(step("late")), 10);
  append(t, step("late") + endRec("failed"));
  std::this_thread::sleep_for(50ms);
  fx.job->addStreamRecord(rec(endRec("passed")), 10);
  const JobOutcome o = fx.pass();
  // The stream's end holds for the run; the file's end is not delivered beside it.
  EXPECT_EQ(fx.seen.records(),
            (Strings{"meta r1 disk", "step early disk", "step late stream", "end passed stream"}));
  // EndStatus is taken from the trace file, even though the end record the subscriber received was
  // the stream's "passed".
  EXPECT_EQ(o.EndStatus, "failed");
}

TEST(Job, OutcomeOfTheCoresWordAgainstTheTrace) {
  struct Case {
    const char* name;
    // The status word the core reports; a word that is not a known status, such as "done", ends as
    // "failed".
    std::string core;
    std::string trace_end;  // empty: no end record
    std::string run_dir;
    std::string want;  // the outcome's JSON, with OUT for the output folder
  };
  // A job passes when the core says so and the trace's end does not contradict it. Where they
  // differ, the worse holds and the disagreement is recorded; the core's own error text stays if
  // the core had already reported a failure. A run folder that is not inside the output folder is
  // disregarded, and the output folder is given instead.
  const std::vector<Case> cases = {
      {"agree", "passed", "passed", "",
       R"({"jobId":"job-1","verb":"capture","status":"passed","runDir":"OUT","tracePath":"OUT/trace.ndjson","tracePaths":["OUT/trace.ndjson"],"error":"core error","diskRecords":2,"streamRecords":0,"endStatus":"passed"})"},
      {"core passed, trace failed", "passed", "failed", "",
       R"({"jobId":"job-1","verb":"capture","status":"failed","runDir":"OUT","tracePath":"OUT/trace.ndjson","tracePaths":["OUT/trace.ndjson"],"error":"job/finished says \"passed\", and the trace's end record says \"failed\"","diskRecords":2,"streamRecords":0,"endStatus":"failed","disagreement":"job/finished says \"passed\", and the trace's end record says \"failed\""})"},
      {"core failed, trace passed", "failed", "passed", "",
       R"({"jobId":"job-1","verb":"capture","status":"failed","runDir":"OUT","tracePath":"OUT/trace.ndjson","tracePaths":["OUT/trace.ndjson"],"error":"core error","diskRecords":2,"streamRecords":0,"endStatus":"passed","disagreement":"job/finished says \"failed\", and the trace's end record says \"passed\""})"},
      {"core says done", "done", "", "",
       R"({"jobId":"job-1","verb":"capture","status":"failed","runDir":"OUT","tracePath":"OUT/trace.ndjson","tracePaths":["OUT/trace.ndjson"],"partial":true,"error":"core error","diskRecords":1,"streamRecords":0})"},
      {"trace ends oddly", "passed", "odd", "",
       R"({"jobId":"job-1","verb":"capture","status":"failed","runDir":"OUT","tracePath":"OUT/trace.ndjson","tracePaths":["OUT/trace.ndjson"],"error":"job/finished says \"passed\", and the trace's end record says \"odd\"","diskRecords":2,"streamRecords":0,"endStatus":"odd","disagreement":"job/finished says \"passed\", and the trace's end record says \"odd\""})"},
      {"run folder leading out", "passed", "passed", "../x",
       R"({"jobId":"job-1","verb":"capture","status":"passed","runDir":"OUT","tracePath":"OUT/trace.ndjson","tracePaths":["OUT/trace.ndjson"],"error":"core error","diskRecords":2,"streamRecords":0,"endStatus":"passed"})"},
      {"absolute run folder outside", "passed", "passed", "/tmp",
       R"({"jobId":"job-1","verb":"capture","status":"passed","runDir":"OUT","tracePath":"OUT/trace.ndjson","tracePaths":["OUT/trace.ndjson"],"error":"core error","diskRecords":2,"streamRecords":0,"endStatus":"passed"})"},
      {"run folder through a link out", "passed", "passed", "linked/deep",
       R"({"jobId":"job-1","verb":"capture","status":"passed","runDir":"OUT","tracePath":"OUT/trace.ndjson","tracePaths":["OUT/trace.ndjson"],"error":"core error","diskRecords":2,"streamRecords":0,"endStatus":"passed"})"},
      {"run folder inside, followed at the end", "passed", "passed", "nested/run",
       R"({"jobId":"job-1","verb":"capture","status":"failed","runDir":"OUT/nested/run","tracePath":"OUT/trace.ndjson","tracePaths":["OUT/trace.ndjson","OUT/nested/run/trace.ndjson"],"error":"job/finished says \"passed\", and the trace's end record says \"failed\"","diskRecords":4,"streamRecords":0,"endStatus":"failed","disagreement":"job/finished says \"passed\", and the trace's end record says \"failed\""})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture fx(false);
    // A meta and an end record make diskRecords 2; without the end it is 1 and the outcome is
    // partial.
    append(fx.out("trace.ndjson"), meta("r") + (c.trace_end.empty() ? std::string() : endRec(c.trace_end)));
    // There in each case but named by the last one alone. Its two records bring that case to 4 and
    // its "failed" end outweighs the other trace's "passed"; in the other cases it must stay
    // unread.
    fx.dir.Write("out/nested/run/trace.ndjson", meta("n") + endRec("failed"));
    fx.dir.Mkdir("elsewhere/deep");
    // "linked/deep" lies inside the output folder by name but resolves to a folder outside it, so
    // comparing path text would not be enough.
    ASSERT_EQ(::symlink((fx.dir / "elsewhere").c_str(), fx.out("linked").c_str()), 0);
    // Followed only as a run folder the core names: not a direct subfolder.
    fx.job->setCandidates([&fx] { return Strings{fx.out("trace.ndjson")}; });
    fx.job->begin();
    fx.job->finishedByCore("job-1", c.core, c.run_dir, "core error");
    std::string want = c.want;
    for (size_t at; (at = want.find("OUT")) != std::string::npos;) want.replace(at, 3, fx.out());
    // Comparing the JSON also checks which fields are left out when empty, such as partial and
    // disagreement.
    EXPECT_EQ(*base::ToJson(fx.job->Outcome()), want);
    EXPECT_EQ(fx.seen.events().back(), "finished");
  }
}

TEST(Job, EndsOfSeveralTracesGiveTheWorstAndTheHalfLineNeverCounts) {
  Fixture fx(false);
  fx.dir.Write("out/a/trace.ndjson", meta("a") + endRec("cancelled"));
  fx.dir.Write("out/b/trace.ndjson", meta("b") + endRec("passed"));
  // This trace never gets a whole end record, which makes the outcome partial although a and b
  // both ended. "cancelled" is the worst of the ends that count.
  fx.dir.Write("out/c/trace.ndjson", meta("c") + R"({"type":"end","status":"fa)");
  fx.job->begin();
  const JobOutcome o = fx.pass();
  EXPECT_EQ(o.EndStatus, "cancelled");
  EXPECT_TRUE(o.Partial);
  EXPECT_EQ(o.TracePaths.size(), 3u);
  EXPECT_EQ(fx.seen.records(), (Strings{"meta a disk", "end cancelled disk", "meta b disk",
                                        "end passed disk", "meta c disk"}));
}

TEST(Job, BadLinesAreCountedAndTheFirstSixteenReported) {
  Fixture fx(false);
  std::string body = meta("r");
  // One more than kNotedBadLines, so the last is not reported.
  for (int i = 0; i < 17; ++i) body += "{not json\n";
  fx.dir.Write("out/run/trace.ndjson", body + endRec("passed"));
  fx.job->begin();
  const JobOutcome o = fx.pass();
  const Strings logs = fx.seen.logs();
  ASSERT_EQ(logs.size(), 16u);
  EXPECT_TRUE(logs[0].starts_with("warn: run: trace: bad record")) << logs[0];
  EXPECT_EQ(o.Status, "passed");
  // Bad lines neither stop the reading nor fail the job: the end record behind them is still
  // delivered.
  EXPECT_EQ(fx.seen.records(), (Strings{"meta r disk", "end passed disk"}));
}

TEST(Job, AnOverlongLineStopsTheFileAndFailsAPassingJob) {
  Fixture fx(false);
  const std::string t = fx.out("run/trace.ndjson");
  ::mkdir(fx.out("run").c_str(), 0755);
  {
    std::ofstream f(t, std::ios::binary);
    // The line is 1 MiB over the limit and does end in a newline, so its length alone stops the
    // file. The "passed" end behind it is never reached, and the job fails with the trace's
    // problem as its error.
    f << meta("r") << std::string(kMaxLine + (1 << 20), 'x') << "\n" << endRec("passed");
  }
  fx.job->begin();
  const JobOutcome o = fx.pass();
  const std::string problem = "trace.ndjson in run: a line is over the limit of 64 MB";
  EXPECT_EQ(o.Status, "failed");
  EXPECT_EQ(o.Error, problem);
  EXPECT_EQ(o.TraceProblem, problem);
  EXPECT_EQ(fx.seen.logs(), (Strings{"error: " + problem}));
}

TEST(Job, TracesThatAreNotPlainFilesAreNeverOpened) {
  Fixture fx(false);
  fx.dir.Mkdir("out/fifo");
  // Opening a FIFO for reading blocks until something writes to it, which would hang the follower.
  ASSERT_EQ(::mkfifo(fx.out("fifo/trace.ndjson").c_str(), 0644), 0);
  fx.dir.Write("real/trace.ndjson", meta("r") + endRec("passed"));
  ASSERT_EQ(::symlink((fx.dir / "real/trace.ndjson").c_str(), fx.out("trace.ndjson").c_str()), 0);
  fx.dir.Mkdir("out/folder/trace.ndjson");
  // Even listed by hand, the FIFO and the link are refused without blocking.
  fx.job->setCandidates([&fx] {
    return Strings{fx.out("fifo/trace.ndjson"), fx.out("trace.ndjson"),
                   fx.out("folder/trace.ndjson")};
  });
  fx.job->begin();
  const JobOutcome o = fx.pass();
  EXPECT_TRUE(o.TracePaths.empty());
  EXPECT_TRUE(o.Partial);
  // With no trace to take a folder from, the run folder is the output folder.
  EXPECT_EQ(o.RunDir, fx.out());
  EXPECT_EQ(fx.seen.events(), (Strings{"finished"}));
}

TEST(Job, ATraceFromBeforeTheJobIsFollowedOnlyOnceItChanges) {
  Fixture fx(false);
  const std::string t = fx.dir.Write("out/old/trace.ndjson", meta("old") + endRec("passed"));
  // Called before begin, because the recorded stamps belong to the follower once it runs.
  fx.job->ignoreWhatIsThere();
  fx.job->begin();
  std::this_thread::sleep_for(50ms);
  EXPECT_TRUE(fx.seen.records().empty());
  append(t, journey("j"));
  // Three, not one: the append changes the file's stamp, and the file is then read from its first
  // line.
  ASSERT_TRUE(fx.seen.waitRecords(3));
  fx.pass();
  EXPECT_EQ(fx.seen.records(), (Strings{"meta old disk", "end passed disk", "journey j disk"}));
}

TEST(Job, ATruncatedAndRewrittenTraceDeliversNothingTwice) {
  Fixture fx(true);
  const std::string t = fx.dir.Write("out/run/trace.ndjson", meta("r") + step("a") + step("b"));
  fx.job->begin();
  ASSERT_TRUE(fx.seen.waitRecords(3));
  // The follower may look between the truncation and the append or after both, when the file is
  // already longer than before. The checks hold for either case: they ask that nothing comes
  // twice, not that a given list arrives.
  ASSERT_EQ(::truncate(t.c_str(), 0), 0);
  append(t, meta("r") + step("a") + step("b") + step("c") + endRec("passed"));
  fx.pass();
  Strings recs = fx.seen.records();
  // Sorting puts equal texts next to each other, where adjacent_find can see them.
  std::sort(recs.begin(), recs.end());
  EXPECT_EQ(std::adjacent_find(recs.begin(), recs.end()), recs.end());
  EXPECT_EQ(fx.seen.events().back(), "finished");
}

TEST(Job, ProcessGoneGivesCancelledOrCrashed) {
  struct Case {
    bool stopped, cancel;
    std::string signal, status, error;
  };
  // What decides is whether the host stopped the core: if so the job is cancelled, with an error
  // if nobody had asked for that. Otherwise it crashed, even when a cancel was requested, and the
  // error tells how the process ended.
  const std::vector<Case> cases = {
      {true, true, "", "cancelled", ""},
      {true, false, "", "cancelled", "the core was stopped with the job unfinished"},
      {false, true, "SIGSEGV", "crashed",
       "the core was killed by SIGSEGV when asked to cancel the job, with the job unfinished"},
      {false, false, "", "crashed", "the core exited with status 3 with the job unfinished"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error);
    Fixture fx(true);
    fx.job->begin();
    if (c.cancel) fx.job->requestCancel();
    // The code is 3 in all cases, but a named signal takes its place in the exit text.
    fx.job->processGone(3, c.signal, c.stopped, {"terminate job"});
    const JobOutcome o = fx.job->Outcome();
    EXPECT_EQ(o.Status, c.status);
    EXPECT_EQ(o.Error, c.error);
    EXPECT_EQ(o.Exit, c.signal.empty() ? "exited with status 3" : "was killed by SIGSEGV");
    EXPECT_EQ(o.Signals, Strings{"terminate job"});
    // A later finishing path changes nothing.
    fx.job->finishedByCore("job-1", "passed", "", "");
    // Compares all fields, so a late report cannot alter even a count.
    EXPECT_EQ(fx.job->Outcome(), o);
  }
}

TEST(Job, CancelEndsItsOwnGroupInATaskThenWaits) {
  Fixture fx(false);
  // The shell ignores SIGTERM and its sleep inherits that, so a polite request alone does not end
  // the group.
  auto started = procGroup::startGroup({"/bin/sh", "-c", "trap '' TERM; sleep 300 & wait"}, "",
                                       std::nullopt, -1, -1, -1);
  ASSERT_TRUE(started);
  procGroup& g = **started;
  fx.job->setGroup(g.pgid(), [&](Graces gr) { return g.escalate(gr); });
  fx.job->begin();
  // The watcher of the process finishes the job once the group has ended it.
  std::thread watcher([&] {
    g.done().Wait();
    g.release();
    const exitInfo e = g.exitStatus();
    fx.job->processGone(e.Code, e.Signal, true, g.signalsSent());
  });
  auto outcome = fx.job->Cancel(base::Background());
  // Joined before the first ASSERT, which returns from the test on failure: destroying a thread
  // that is still joinable terminates the program.
  watcher.join();
  ASSERT_TRUE(outcome);
  EXPECT_EQ(outcome->Status, "cancelled");
  // Empty because Cancel marked the job as asked to cancel; without that mark the error would say
  // the core was stopped with the job unfinished.
  EXPECT_EQ(outcome->Error, "");
  EXPECT_EQ(outcome->Exit, "exited with status 1223");
  EXPECT_EQ(outcome->Signals, Strings{"terminate job"});

  // A group that outlasts the kill is logged; the job still ends by its watcher.
  Fixture stuck(false);
  // No process is behind this group: the function just reports that the group is still there.
  stuck.job->setGroup(77, [](Graces) { return false; });
  stuck.job->begin();
  std::thread late([&] {
    // Leaves the cancel task time to log the failed escalation before the job ends.
    std::this_thread::sleep_for(50ms);
    stuck.job->processGone(1223, "", true, {"terminate job"});
  });
  ASSERT_TRUE(stuck.job->Cancel(base::Background()));
  late.join();
  std::lock_guard lock(stuck.owner.mu);
  EXPECT_EQ(stuck.owner.log, Strings{"something in group 77 outlasted SIGKILL"});
}

TEST(Job, ABlockingSubscriberHoldsTheJobAndDropsWhatIsOverBudget) {
  Fixture fx(true);
  std::mutex mu;
  std::condition_variable cv;
  bool release = false;
  std::atomic<int64_t> progress{0};
  Strings tail;
  coreproto::JobParams params;
  params.OutDir = fx.out();
  // A job of its own, because the fixture's subscriber never blocks; the fixture's job is not
  // begun and lends just its owner and folder.
  Job job(fx.owner, JobSpec{"capture", params,
                            [&](const Event& ev) {
                              std::unique_lock lock(mu);
                              // The first event stops the delivery task here, so whatever is sent
                              // after it piles up in the queue.
                              cv.wait(lock, [&] { return release; });
                              if (ev.Kind == kEventProgress) ++progress;
                              if (ev.Kind != kEventProgress && ev.Kind != kEventRecord) {
                                tail.push_back(ev.Kind == kEventLog ? ev.Log->Text : ev.Kind);
                              }
                            },
                            true});
  job.setID("job-1");
  job.begin();
  job.addStreamRecord(rec(meta("r")), 10);
  const int64_t extra = 7;
  // At weight 0 an event costs 256 bytes, so 262144 of them come to 64 MiB, half the byte budget:
  // it is the count that runs out, and the last seven are dropped.
  for (int64_t i = 0; i < kMaxPending + extra; ++i) job.emitProgress({}, 0);
  // Not queued, as the budget is full, but counted as a streamed record left to the disk.
  job.addStreamRecord(rec(step("over-budget")), 10);
  // The trace comes once the budget is full: a follower that read it earlier
  // would put its own records into the budget and change what is dropped.
  std::string lines = meta("r");
  for (int i = 0; i < 3 * kRoomPending; ++i) lines += step("s" + std::to_string(i));
  fx.dir.Write("out/trace.ndjson", lines + endRec("passed"));

  // finish cannot return while the subscriber blocks, so it runs on its own thread and the test
  // goes on to look at the job meanwhile.
  std::thread finisher([&] {
    JobOutcome o;
    o.Status = "passed";
    job.finish(nullptr, o);
  });
  // The final pass gives up waiting for room after a while: the outcome is
  // decided and queued while the subscriber still blocks, and the job is not done.
  // The limit only ends a hang: past the stall the final pass still reads the
  // whole trace, which takes seconds more on a loaded machine.
  auto [ctx, cancel] = base::WithTimeout(base::Background(), kStallAfter + 60s);
  while (job.Outcome().Status.empty() && !ctx.WaitDone(20ms)) {
  }
  EXPECT_EQ(job.Outcome().Status, "passed");
  EXPECT_FALSE(job.Done().Raised());
  auto [short_ctx, short_cancel] = base::WithTimeout(base::Background(), 100ms);
  // Giving up the wait leaves the job as it was; the caller gets the deadline's error and no
  // outcome.
  EXPECT_TRUE(base::Is(job.Wait(short_ctx).error(), base::ErrDeadlineExceeded));
  short_cancel();
  {
    // Set under the mutex the subscriber waits with, so the change cannot fall between its check
    // and its sleep and be missed.
    std::lock_guard lock(mu);
    release = true;
  }
  cv.notify_all();
  finisher.join();
  ASSERT_TRUE(job.Done().Raised());
  cancel();
  // One event was already taken when the budget filled, so it still counts as pending.
  EXPECT_EQ(progress, kMaxPending);
  // The report of what was dropped gets through although the budget was full, and comes just
  // before "finished".
  ASSERT_EQ(tail.size(), 2u);
  EXPECT_EQ(tail[0],
            "the core sent faster than the subscriber could take: 7 progress or log events were "
            "dropped, and 1 streamed records came from the disk instead");
  EXPECT_EQ(tail[1], "finished");
  EXPECT_EQ(job.Outcome().Status, "passed");
}

}  // namespace
}  // namespace tandrel::corejob
