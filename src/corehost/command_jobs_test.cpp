// Level-0 and level-1 jobs: the outcome table, shell cores in scripted git
// repositories (capture into the output folder, run folders moved out of a
// reused commit copy, failures by exit status and by trace), cancelling a
// command job, and the shutdown of a session with a job running.
#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

#include "base/format.h"
#include "base/testing/programs.h"
#include "base/testing/temp_dir.h"
#include "copies/slots.h"
#include "copies/test_util.h"
#include "corehost/host.h"
#include "corehost/test_util.h"
#include "corejob/job.h"

namespace tandrel::corehost {
namespace {

using base::testing::TempDir;
using copies::testing::commitAll;
using copies::testing::exists;

// The rows go through commandOutcome in the order of its rules, and each row name carries the
// rule's number. Several rows meet more than one rule, so the expected status shows which one
// wins: row 2 holds a trace that ends "passed" and still comes out "crashed", because the signal
// is looked at before the trace.
TEST(CommandOutcome, TheFirstRuleThatAppliesDecides) {
  const trace::End passed{"end", "passed", ""};
  const trace::End cancelled{"end", "cancelled", "stopped by the person"};
  const trace::End skipped{"end", "skipped", ""};
  // The space after "gone" is deliberate: row "12 end failed" expects the error to stop at "gone",
  // so the message must be trimmed when it is joined to the status sentence. With the empty
  // message of the skipped record, the same trimming leaves nothing after the full stop.
  const trace::End failed{"end", "failed", "the login button is gone "};
  // A row is the input and the expected result in one. tracePath and traceProblem are put into the
  // JobOutcome before the call, as commandOutcome reads them from there; a null end stands for a
  // trace without an end record.
  struct row {
    const char* name;
    commandEnd facts;
    std::string tracePath;
    std::string traceProblem;
    const trace::End* end;
    std::string status;
    std::string error;
  };
  // The defaults describe a core that exited with status 0 at level 1, so a row names only what
  // differs. The exit phrase completes a sentence that starts with "the core": code 2 gives
  // "exited with status 2", and signal "SIGSEGV" gives "was killed by SIGSEGV", whatever the code
  // is.
  auto facts = [](std::string verb, int64_t code = 0, std::string signal = "", int64_t level = 1) {
    commandEnd f;
    f.verb = std::move(verb);
    f.code = code;
    f.signal = std::move(signal);
    f.exit = f.signal.empty() ? "exited with status " + std::to_string(code)
                              : "was killed by " + f.signal;
    f.level = level;
    f.outDir = "/out/x";
    return f;
  };
  // This job has a nonzero exit status and no trace as well, so it would fail by rules 3 and 5.
  // Expecting "cancelled" with an empty error proves that the cancel request is looked at first.
  commandEnd asked = facts("capture", 1223);
  asked.cancelled = true;
  // With a tail, the error gains a second part holding the end of stderr; row "3 exit status, no
  // tail" checks that this heading is left out when there is nothing to show.
  commandEnd with_tail = facts("capture", 2);
  with_tail.tail = "boom\n";
  commandEnd write_problem = facts("capture");
  write_problem.writeProblem = "run1/trace.ndjson is not a regular file";
  const std::string t = "/out/x/run1/trace.ndjson";
  // The verb matters only once exit status and trace problems are ruled out. With status 0 and no
  // trace, a level-1 capture fails (row 5) but an index passes (row 9), since an index need not
  // write a run. An index with status 2 still fails, by rule 3.
  const row rows[] = {
      {"1 cancel asked", asked, "", "", nullptr, "cancelled", ""},
      {"2 signal", facts("capture", 0, "SIGSEGV"), t, "", &passed, "crashed",
       "the core was killed by SIGSEGV with the job unfinished"},
      {"3 exit status", with_tail, t, "", &passed, "failed",
       "the core exited with status 2\nits stderr ends with:\nboom\n"},
      {"3 exit status, no tail", facts("index", 2), "", "", nullptr, "failed",
       "the core exited with status 2"},
      {"4 write problem", write_problem, "", "", nullptr, "failed",
       "run1/trace.ndjson is not a regular file"},
      {"5 level 1 no trace", facts("capture"), "", "", nullptr, "failed",
       "the core exited without writing trace.ndjson in /out/x"},
      {"6 level 0 no trace", facts("capture", 0, "", 0), "", "", nullptr, "failed",
       "the core exited without writing .tandrel/traces/<run>/trace.ndjson"},
      {"7 trace problem", facts("capture"), t, "a line is over the limit", &passed, "failed",
       "a line is over the limit"},
      {"8 capture without end", facts("capture"), t, "", nullptr, "failed",
       "the core exited with no end record in trace.ndjson, so the run looks cut short"},
      {"9 index without end", facts("index"), "", "", nullptr, "passed", ""},
      {"10 end cancelled", facts("capture"), t, "", &cancelled, "cancelled",
       "stopped by the person"},
      {"11 end passed", facts("verify"), t, "", &passed, "passed", ""},
      {"12 end skipped", facts("capture"), t, "", &skipped, "failed",
       "the trace ends with status \"skipped\"."},
      {"12 end failed", facts("capture"), t, "", &failed, "failed",
       "the trace ends with status \"failed\". the login button is gone"},
  };
  // Each row gets a fresh JobOutcome, since commandOutcome writes its result into the object it is
  // given and a status left from the row before would hide a missing assignment.
  for (const row& r : rows) {
    corejob::JobOutcome out;
    out.TracePath = r.tracePath;
    out.TraceProblem = r.traceProblem;
    commandOutcome(r.facts, out, r.end);
    EXPECT_EQ(out.Status, r.status) << r.name;
    EXPECT_EQ(out.Error, r.error) << r.name;
  }
  // The table compares Status and Error only. This extra call checks that a write problem is also
  // copied into TraceProblem, which was empty going in.
  corejob::JobOutcome out;
  commandOutcome(write_problem, out, nullptr);
  EXPECT_EQ(out.TraceProblem, write_problem.writeProblem);
}

// A shell core of level 0 or 1 in a committed git project.
struct shellFixture {
  // The member order matters: store and sup are built from paths below dir, and destruction runs
  // backwards, so the supervisor goes while its folders still exist. Keep dir first.
  TempDir dir;
  std::shared_ptr<coreproc::TrustStore> store =
      std::make_shared<coreproc::TrustStore>(dir / "trust");
  std::unique_ptr<Supervisor> sup;
  std::string commit;

  // All roots lie below the temporary folder, so tests can look into "runs" and "captures"
  // directly. The project file must be written before commitAll, as the commit has to contain it,
  // and the commit id returned is the one that later names the slot folder, as in
  // "<commit>-shell".
  shellFixture() {
    Options o;
    o.Trust = store;
    o.LogDir = dir / "logs";
    o.OutRoot = dir / "runs";
    o.CacheRoot = dir / "cache";
    o.CaptureRoot = dir / "captures";
    o.ShutdownWait = Duration(500);
    o.Grace.Kill = Duration(1000);
    o.Poll = Duration(20);
    sup = std::make_unique<Supervisor>(o);
    dir.Write("proj/build.gradle", "plugins {}\n");
    commit = commitAll(dir / "proj");
  }

  // Opens a session on a manifest and grants what the listed verbs need. Each call overwrites the
  // manifest in the same core folder, so a later call changes the core that earlier sessions were
  // opened on. An empty verbs list grants nothing, which the gate tests rely on; a workdir makes
  // jobs run in that folder instead of a copy of the commit. A core that does not load gives a
  // null session.
  std::shared_ptr<Session> session(const std::string& manifest,
                                   const std::vector<std::string>& verbs,
                                   std::string workdir = "") {
    dir.Write("core/tandrel-core.toml", testing::shellManifest(manifest));
    coreproc::CoreLoad load = coreproc::LoadCore(dir / "core", "installed");
    EXPECT_TRUE(load.core.has_value()) << (load.problems.empty() ? "" : load.problems[0].String());
    if (!load.core) return nullptr;
    auto s = sup->Session(*load.core, Project{dir / "proj", workdir, nullptr, std::nullopt});
    EXPECT_TRUE(s) << s.error().Message();
    // The needs are asked again for each verb, after the grants of the verb before are stored. For
    // capture and then index, the install grant given for capture already holds, so index adds
    // only what is still open.
    for (const std::string& verb : verbs) {
      auto needed = (*s)->TrustNeeded(verb, {});
      EXPECT_TRUE(needed) << needed.error().Message();
      for (const auto& r : *needed) EXPECT_TRUE(store->Allow(r, "person:test"));
    }
    return *s;
  }

  // Starts a job and blocks until it has ended. A refused start records a test failure and returns
  // an empty outcome, so the caller's own checks on the status fail too instead of reading a
  // missing job.
  corejob::JobOutcome run(Session& s, std::string_view verb, std::string target) {
    coreproto::JobParams p;
    p.Target = std::move(target);
    auto job = s.StartJob(base::Background(), verb, p, nullptr);
    EXPECT_TRUE(job) << job.error().Message();
    if (!job) return {};
    auto out = (*job)->Wait(base::Background());
    EXPECT_TRUE(out);
    return *out;
  }
};

// The smallest trace the tests need: one meta, one step and one end record, each on its own line.
// The %s is filled in by traceWith and not by a printf call.
constexpr const char* kTrace =
    R"({"type":"meta","schema":"tandrel.trace/1","run":"r1"}
{"type":"step","id":"s1","seq":1}
{"type":"end","status":"%s"}
)";

// Swaps the two characters "%s" for the status, so "skipped" gives an end record with
// "status":"skipped". kTrace has to keep exactly one such mark, since only the first one found is
// replaced.
std::string traceWith(const char* status) {
  std::string t = kTrace;
  t.replace(t.find("%s"), 2, status);
  return t;
}

// One script plays all the cases and picks its behaviour by the job's target. An empty target
// matches no branch and exits 0 without a trace, which is a failure for capture and a pass for
// index.
TEST(CommandJobs, ALevelOneCaptureEndsByItsTraceAndItsExit) {
  shellFixture f;
  f.dir.Write("core/passed.ndjson", traceWith("passed"));
  f.dir.Write("core/skipped.ndjson", traceWith("skipped"));
  // The working folder is saved in "here" before the cd, because the env branch compares it with
  // TANDREL_PROJECT_ROOT. That branch exits 9 for a wrong root and 8 for a missing commit, so a
  // failing job tells which check broke. The folder branch creates a directory named trace.ndjson:
  // the name exists but cannot be read as a trace.
  f.dir.Script("core/capture.sh", R"sh(here=$(pwd -P); cd "$TANDREL_OUT_DIR"
case "$TANDREL_TARGET" in
pass) mkdir run1 && cp "$TANDREL_CORE_DIR/passed.ndjson" run1/trace.ndjson ;;
skipped) mkdir run1 && cp "$TANDREL_CORE_DIR/skipped.ndjson" run1/trace.ndjson ;;
folder) mkdir -p run1/trace.ndjson ;;
status2) echo "the device is gone" >&2; exit 2 ;;
env) test "$TANDREL_PROJECT_ROOT" = "$here" -a -f "$here/build.gradle" || exit 9; test -n "$TANDREL_COMMIT" || exit 8 ;;
esac
exit 0)sh");
  auto s =
      f.session("level = 1\n[commands]\ncapture = [\"capture.sh\"]\nindex = [\"capture.sh\"]\n",
                {"capture", "index"});

  corejob::JobOutcome pass = f.run(*s, "capture", "pass");
  EXPECT_EQ(pass.Status, "passed") << pass.Error;
  // A command core sends no records over a stream. The count comes from the file on disk, where
  // the trace from traceWith holds three lines.
  EXPECT_EQ(pass.StreamRecords, 0);
  EXPECT_GE(pass.DiskRecords, 3);
  EXPECT_TRUE(pass.JobID.starts_with("capture-")) << pass.JobID;
  EXPECT_TRUE(exists(pass.RunDir + "/trace.ndjson")) << pass.RunDir;
  EXPECT_TRUE(pass.RunDir.starts_with(f.dir / "runs")) << pass.RunDir;

  // Only the start of the error is compared, because some messages go on with a path that differs
  // from job to job. An empty error_start matches any text, so for the index rows it is the status
  // that decides.
  struct failing {
    const char* target;
    std::string verb;
    std::string status;
    std::string error_start;
  } cases[] = {
      {"skipped", "capture", "failed", "the trace ends with status \"skipped\"."},
      {"folder", "capture", "failed", "run1/trace.ndjson is not a regular file"},
      {"", "capture", "failed", "the core exited without writing trace.ndjson in "},
      {"status2", "capture", "failed", "the core exited with status 2\nits stderr ends with:\n"},
      {"", "index", "passed", ""},
      {"env", "index", "passed", ""},
  };
  for (const failing& c : cases) {
    corejob::JobOutcome out = f.run(*s, c.verb, c.target);
    EXPECT_EQ(out.Status, c.status) << c.target << ": " << out.Error;
    EXPECT_TRUE(out.Error.starts_with(c.error_start)) << c.target << ": " << out.Error;
    // The prefix check stops at the heading of the stderr tail; this one makes sure that the line
    // the script printed really follows it.
    if (std::string(c.target) == "status2") {
      EXPECT_NE(out.Error.find("the device is gone"), std::string::npos);
    }
    // The bad file type is a problem of the trace as well as the reason for the failure, so both
    // fields must carry the same text.
    if (std::string(c.target) == "folder") {
      EXPECT_EQ(out.TraceProblem, out.Error);
    }
  }
  // Every job ran in a plain copy of the commit, gone again: only the slot of the commit stays.
  for (const auto& e : std::filesystem::directory_iterator(f.dir / "captures")) {
    const std::string name = e.path().filename().string();
    // The lock folder and one slot are the only names allowed. A copy set aside under a "kept-"
    // name, or a second slot ending in "+2", would fail here and show that some job did not give
    // its copy back.
    EXPECT_TRUE(name == ".locks" || name == f.commit + "-shell") << name;
  }
}

TEST(CommandJobs, ALevelZeroCaptureMovesItsRunFolderOutOfTheReusedCopy) {
  shellFixture f;
  f.dir.Write("core/passed.ndjson", traceWith("passed"));
  // A level-0 core writes below .tandrel/traces of the folder it runs in, not into the output
  // folder. The shell's process id in the folder name keeps the two runs of the loop apart.
  f.dir.Script(
      "core/run.sh",
      R"(run=".tandrel/traces/run-$$"; mkdir -p "$run" && cp "$TANDREL_CORE_DIR/passed.ndjson" "$run/trace.ndjson")");
  auto s = f.session("level = 0\n[run]\ncommand = [\"run.sh\", \"{root}\"]\n", {"capture"});

  std::string first_copy;
  // The second round is the point of the test: it has to find the slot of the first one free and
  // in a state that can be used again.
  for (int i = 0; i < 2; ++i) {
    coreproto::JobParams p;
    auto job = s->StartJob(base::Background(), "capture", p, nullptr);
    ASSERT_TRUE(job) << job.error().Message();
    auto out = (*job)->Wait(base::Background());
    ASSERT_TRUE(out);
    EXPECT_EQ(out->Status, "passed") << out->Error;
    const std::string out_dir = (*job)->Params().OutDir;
    // The script made the run folder inside the copy, yet the outcome reports it directly below
    // the job's output folder. The move therefore happened before the outcome was handed out, and
    // RunDir and TracePath already name the new place.
    EXPECT_EQ(std::filesystem::path(out->RunDir).parent_path(), out_dir);
    EXPECT_EQ(out->TracePath, out->RunDir + "/trace.ndjson");
    EXPECT_TRUE(exists(out->TracePath));
    // The parameters were passed in without a commit; StartJob filled in the project's current
    // one, and Params() shows the completed set.
    EXPECT_EQ((*job)->Params().Commit, f.commit);
  }
  const std::string slot = f.dir / ("captures/" + f.commit + "-shell");
  EXPECT_TRUE(exists(slot));
  // A slot ending in "+2" would mean that the second job found the first copy still taken.
  EXPECT_FALSE(exists(slot + "+2"));
  // The traces folder stays but is empty, so the runs were moved and not copied. A run left here
  // would be in the next job's way when it looks for its own trace.
  EXPECT_TRUE(std::filesystem::is_empty(slot + "/.tandrel/traces"));

  // The output folder turned into a file: the run folder stays in the copy, which is set aside.
  f.dir.Script(
      "core/run.sh",
      R"(run=".tandrel/traces/run-$$"; mkdir -p "$run" && cp "$TANDREL_CORE_DIR/passed.ndjson" "$run/trace.ndjson"
rm -rf "$TANDREL_OUT_DIR" && echo > "$TANDREL_OUT_DIR")");
  // The script never reads the argument "blocked"; it only makes this manifest differ from the one
  // of the session before.
  auto blocked =
      f.session("level = 0\n[run]\ncommand = [\"run.sh\", \"{root}\", \"blocked\"]\n", {"capture"});
  {
    auto job = blocked->StartJob(base::Background(), "capture", coreproto::JobParams{}, nullptr);
    ASSERT_TRUE(job) << job.error().Message();
    auto out = (*job)->Wait(base::Background());
    ASSERT_TRUE(out);
    EXPECT_EQ(out->Status, "passed") << out->Error;
    // The trace could not be moved, so the outcome points at where it still is: inside the copy,
    // now renamed to "kept-<commit>-shell-" plus a suffix. Setting the copy aside keeps the run
    // from being lost when the slot is used again.
    EXPECT_TRUE(out->TracePath.starts_with(f.dir / ("captures/kept-" + f.commit + "-shell-")))
        << out->TracePath;
    EXPECT_TRUE(exists(out->TracePath));
    // The file that the script put in place of the output folder is left alone; the host does not
    // delete it to make room for the run.
    EXPECT_TRUE(std::filesystem::is_regular_file((*job)->Params().OutDir));
    // The failed move does not change the job's status, which stays "passed". The session log is
    // where the reason can be found.
    EXPECT_NE(copies::testing::slurp(blocked->LogPath())
                  .find("could not move a run folder out of its copy: "),
              std::string::npos);
  }

  // A run that leaves no trace: its empty output folder goes.
  f.dir.Script("core/run.sh", "exit 0");
  auto empty =
      f.session("level = 0\n[run]\ncommand = [\"run.sh\", \"{root}\", \"again\"]\n", {"capture"});
  coreproto::JobParams p;
  auto job = empty->StartJob(base::Background(), "capture", p, nullptr);
  ASSERT_TRUE(job) << job.error().Message();
  auto out = (*job)->Wait(base::Background());
  ASSERT_TRUE(out);
  EXPECT_EQ(out->Error, "the core exited without writing .tandrel/traces/<run>/trace.ndjson");
  EXPECT_FALSE(exists((*job)->Params().OutDir));
  // Index was not granted here, and a level-0 core offers capture alone. The check asks only that
  // the start is refused, not for which of the two reasons.
  EXPECT_FALSE(empty->StartJob(base::Background(), "index", p, nullptr));
}

// This core learns its journey from the JSON in TANDREL_PARAMS, not from arguments. The journey
// "checkout" gives the run folder "py-checkout", and a missing key would raise an error in the
// script and fail the job by its exit status.
TEST(CommandJobs, APythonLevelZeroCoreWritesItsRunFromItsParameters) {
  if (!base::testing::HaveProgram("python3")) GTEST_SKIP() << "python3 is not installed";
  shellFixture f;
  f.dir.Write("core/run.py", R"py(#!/usr/bin/env python3
import json, os
params = json.loads(os.environ["TANDREL_PARAMS"])
run = os.path.join(".tandrel", "traces", "py-" + params["journey"])
os.makedirs(run)
with open(os.path.join(run, "trace.ndjson"), "w") as out:
    out.write(json.dumps({"type": "meta", "schema": "tandrel.trace/1", "run": "py", "commit": params["commit"]}) + "\n")
    out.write(json.dumps({"type": "step", "id": "s1", "seq": 1, "journey": params["journey"]}) + "\n")
    out.write(json.dumps({"type": "end", "status": "passed"}) + "\n")
)py",
              0755);
  auto s = f.session("level = 0\n[run]\ncommand = [\"run.py\"]\n", {"capture"});
  coreproto::JobParams p;
  // Only the journey is set. The script also reads "commit", so the search for the commit id in
  // the trace at the end shows that the host added it before it passed the parameters on.
  p.Journey = "checkout";
  auto job = s->StartJob(base::Background(), "capture", p, nullptr);
  ASSERT_TRUE(job) << job.error().Message();
  auto out = (*job)->Wait(base::Background());
  ASSERT_TRUE(out);
  EXPECT_EQ(out->Status, "passed") << out->Error;
  EXPECT_EQ(std::filesystem::path(out->RunDir).filename(), "py-checkout");
  EXPECT_NE(copies::testing::slurp(out->TracePath).find(f.commit), std::string::npos);
}

TEST(CommandJobs, CancelAndShutdownEndARunningJobCancelled) {
  shellFixture f;
  // The sleep is far longer than the test should take, so the job can end in time only by being
  // stopped.
  f.dir.Script("core/capture.sh", "sleep 30");
  auto s = f.session("level = 1\n[commands]\ncapture = [\"capture.sh\"]\n", {"capture"});
  coreproto::JobParams p;
  auto job = s->StartJob(base::Background(), "capture", p, nullptr);
  ASSERT_TRUE(job) << job.error().Message();
  // Cancel returns the outcome of the ended job, so no separate Wait is needed. The script does
  // not react to a cancel by itself, which is why "terminate job" is listed among the signals.
  auto out = s->Cancel(base::Background(), *job);
  ASSERT_TRUE(out);
  EXPECT_EQ(out->Status, "cancelled");
  EXPECT_EQ(out->Error, "");
  EXPECT_EQ(out->Signals, std::vector<std::string>{"terminate job"});
  // Cancelling a job that has already ended is not an error: it gives the same "cancelled" status
  // again.
  auto again = s->Cancel(base::Background(), *job);
  ASSERT_TRUE(again);
  EXPECT_EQ(again->Status, "cancelled");

  // This job is left running on purpose, so that Shutdown has to end it. The session is still
  // usable after the cancel before it.
  auto running = s->StartJob(base::Background(), "capture", p, nullptr);
  ASSERT_TRUE(running) << running.error().Message();
  std::vector<ShutdownReport> reports = f.sup->Shutdown(base::Background());
  ASSERT_EQ(reports.size(), 1u);
  // The session needed force to stop its job, so its report is not clean even though the shutdown
  // did its work.
  EXPECT_FALSE(reports[0].Clean);
  EXPECT_EQ(reports[0].Signals, std::vector<std::string>{"terminate job"});
  // The job must be over by the time Shutdown returns. Outcome() is read straight away without a
  // Wait, so Done has to be asserted first.
  ASSERT_TRUE((*running)->Done().Raised());
  EXPECT_EQ((*running)->Outcome().Status, "cancelled");
  EXPECT_EQ((*running)->Outcome().Error, "");
  auto after = s->StartJob(base::Background(), "capture", p, nullptr);
  ASSERT_FALSE(after);
  EXPECT_EQ(after.error().Message(), "coreproc: shut down");
}

TEST(CommandJobs, AFailedStartGivesTheCopyBackAndOldTracesOfTheWorkingFolderDoNotCount) {
  shellFixture f;
  // The file exists and is executable, but its first line names an interpreter that does not
  // exist. The start therefore gets as far as running the program and fails there, after the
  // output folder and the copy were already taken.
  f.dir.Write("core/bin/notes.txt", "#!/no/such/interpreter\n", 0755);
  auto s = f.session("level = 1\n[commands]\ncapture = [\"bin/notes.txt\"]\n", {"capture"});
  coreproto::JobParams p;
  auto failed = s->StartJob(base::Background(), "capture", p, nullptr);
  ASSERT_FALSE(failed);
  EXPECT_TRUE(failed.error().Message().starts_with("core shell: capture: could not start " +
                                                   f.dir / "core/bin/notes.txt"))
      << failed.error().Message();
  // Nothing is left of the chosen output folder, and the slot's lock is free again.
  EXPECT_TRUE(std::filesystem::is_empty(
      f.dir / "runs/" +
      std::filesystem::directory_iterator(f.dir / "runs")->path().filename().string() + "/shell"));
  // The test claims the slot's lock itself. A call without an error is not enough: the optional
  // inside must hold a slot, which it does only if the failed start let go of the lock.
  auto slot = copies::claimSlot(f.dir / ("captures/.locks/" + f.commit + "-shell.lock"));
  ASSERT_TRUE(slot);
  EXPECT_TRUE(slot->has_value());

  // A level-0 core in the working folder, which holds a run from before.
  f.dir.Write("work/.tandrel/traces/old/trace.ndjson", traceWith("passed"));
  f.dir.Script("core/run.sh", "exit 0");
  // The old run ends with "passed" and the core writes nothing. If old traces counted, this job
  // would pass; it must fail as a core without a trace, and the old run must stay where it was.
  auto in_work =
      f.session("level = 0\n[run]\ncommand = [\"run.sh\"]\n", {"capture"}, f.dir / "work");
  auto job = in_work->StartJob(base::Background(), "capture", p, nullptr);
  ASSERT_TRUE(job) << job.error().Message();
  auto out = (*job)->Wait(base::Background());
  ASSERT_TRUE(out);
  EXPECT_EQ(out->Status, "failed");
  EXPECT_EQ(out->Error, "the core exited without writing .tandrel/traces/<run>/trace.ndjson");
  EXPECT_TRUE(exists(f.dir / "work/.tandrel/traces/old/trace.ndjson"));
}

// The delays move the shutdown to different points of the start: before it, in the middle of it,
// or after the job is up. Which one is hit depends on timing, so both results are accepted, but a
// job must never outlive the shutdown.
TEST(CommandJobs, AJobStartedWhileTheShutdownRunsIsRefusedOrEndsCancelled) {
  for (int delay_ms : {0, 1, 3, 10, 30}) {
    shellFixture f;
    // The sleep length serves as a mark to search for. With delay 10 and process id 12345 it is
    // 500 + 10 + 2345 = 2855. The script uses exec, so the shell becomes the sleep itself and
    // "sleep 2855" is the command line to look for.
    const std::string secs = std::to_string(500 + delay_ms + (::getpid() % 5000));
    f.dir.Script("core/capture.sh", "exec sleep " + secs);
    auto s = f.session("level = 1\n[commands]\ncapture = [\"capture.sh\"]\n", {"capture"});
    // A Result needs a value from the start, so it begins as a failure. The starter thread
    // overwrites it, and it may be read only after the join.
    base::Result<std::shared_ptr<corejob::Job>> job = base::Fail(base::Errorf("not started"));
    std::thread starter(
        [&] { job = s->StartJob(base::Background(), "capture", coreproto::JobParams{}, nullptr); });
    std::this_thread::sleep_for(std::chrono::milliseconds(delay_ms));
    (void)f.sup->Shutdown(base::Background());
    // Shutdown can return while StartJob is still on its way, so the join has to come before job
    // is looked at.
    starter.join();
    if (job) {
      auto out = (*job)->Wait(base::Background());
      ASSERT_TRUE(out);
      EXPECT_EQ(out->Status, "cancelled") << delay_ms << ": " << out->Error;
    } else {
      EXPECT_NE(job.error().Message().find("shut down"), std::string::npos)
          << delay_ms << ": " << job.error().Message();
    }
    // The pattern "[s]leep 2855" matches the text "sleep 2855" but not itself, so the shell that
    // runs pgrep is not counted. Empty output means that no such process is left.
    EXPECT_EQ(base::testing::Run("pgrep -f " + base::testing::ShellQuote("[s]leep " + secs)).Stdout,
              "")
        << delay_ms;
  }
}

// A failed result gives an empty list, which matches none of the expected lists, so an error shows
// up as a failed comparison.
std::vector<std::string> gates(const base::Result<std::vector<coreproc::Request>>& needed) {
  std::vector<std::string> out;
  if (needed) {
    for (const auto& r : *needed) out.push_back(r.Gate);
  }
  return out;
}

// Turns a call's result into one word to compare: "answered", the gate that was refused, or the
// message of another error, so that an unexpected failure is readable in the test output.
std::string refusedGate(const base::Result<base::RawJson>& got) {
  if (got) return "answered";
  const auto* nt = base::As<coreproc::NotTrustedError>(got.error());
  return nt ? nt->request.Gate : got.error().Message();
}

TEST(Gates, InstallFirstOneProjectGrantPerVerbAndChangedFilesAskAgain) {
  shellFixture f;
  f.dir.Script("core/doctor.sh", "echo '{}'");
  f.dir.Script("core/detect.sh", "echo '{}'");
  const std::string commands =
      "level = 1\n[commands]\ndoctor = [\"doctor.sh\"]\ndetect = [\"detect.sh\"]\n";
  auto s = f.session(commands, {});
  using gateList = std::vector<std::string>;
  // The order counts as well as the content: the grant for the core's code is asked before the one
  // for running it on the project.
  EXPECT_EQ(gates(s->TrustNeeded("doctor", {})), (gateList{"install-core", "run-project"}));
  auto needed = s->TrustNeeded("doctor", {});
  ASSERT_TRUE(needed);
  for (const auto& r : *needed) ASSERT_TRUE(f.store->Allow(r, "person:test"));
  EXPECT_EQ(refusedGate(s->Call(base::Background(), "doctor", {})), "answered");
  // Each level-1 verb runs its own command: its own project grant.
  EXPECT_EQ(gates(s->TrustNeeded("detect", {})), gateList{"run-project"});
  EXPECT_EQ(refusedGate(s->Call(base::Background(), "detect", {})), "run-project");

  // A changed core file asks for the install grant again.
  f.dir.Script("core/doctor.sh", "echo '{\"changed\":true}'");
  // The session was opened before the script changed, yet the call is refused. The core's files
  // are therefore compared at the time of the call, and a grant does not cover content that was
  // changed later.
  EXPECT_EQ(refusedGate(s->Call(base::Background(), "doctor", {})), "install-core");
  needed = s->TrustNeeded("doctor", {});
  ASSERT_TRUE(needed);
  for (const auto& r : *needed) ASSERT_TRUE(f.store->Allow(r, "person:test"));
  EXPECT_EQ(refusedGate(s->Call(base::Background(), "doctor", {})), "answered");
  // A changed fingerprint file asks for the project grant again.
  f.dir.Write("proj/.tandrel/project.toml", "name = \"shop\"\n");
  // The file did not exist when the grant was given, so adding one counts as a change too. The
  // answer is "run-project" and not "install-core", which shows that the install grant is
  // unaffected.
  EXPECT_EQ(refusedGate(s->Call(base::Background(), "doctor", {})), "run-project");

  // A limited core's doctor needs its install grant only.
  auto limited = f.session("permissions.untrusted_project = \"limited\"\n" + commands, {});
  EXPECT_EQ(gates(limited->TrustNeeded("doctor", {})), gateList{"install-core"});
  EXPECT_EQ(gates(limited->TrustNeeded("detect", {})), (gateList{"install-core", "run-project"}));
  // Discover in static mode falls under the same relief as doctor, while detect still asks for the
  // project grant. The manifest lists no discover command, so the needs are worked out without
  // looking at what the core offers.
  EXPECT_EQ(gates(limited->TrustNeeded("discover", base::RawJson{R"({"mode":"static"})"})),
            gateList{"install-core"});

  // After the shutdown the supervisor hands out no session.
  (void)f.sup->Shutdown(base::Background());
  coreproc::CoreLoad load = coreproc::LoadCore(f.dir / "core", "installed");
  ASSERT_TRUE(load.core);
  auto after = f.sup->Session(*load.core, Project{f.dir / "proj", "", nullptr, std::nullopt});
  ASSERT_FALSE(after);
  EXPECT_EQ(after.error().Message(), "coreproc: shut down");
}

TEST(Gates, ARigAsksItsInstallGrantAndAChangedRigRetiresTheSession) {
  shellFixture f;
  f.dir.Script("core/doctor.sh", "echo '{}'");
  f.dir.Write("rig/rig.toml", "id = \"rig\"\n");
  f.dir.Write("core/tandrel-core.toml",
              testing::shellManifest("level = 1\n[commands]\ndoctor = [\"doctor.sh\"]\n"));
  coreproc::CoreLoad load = coreproc::LoadCore(f.dir / "core", "installed");
  ASSERT_TRUE(load.core);
  // The folder is the same for each call and only the id varies, so a different session can be due
  // to nothing but the id.
  auto with_rig = [&](std::string id) {
    return f.sup->Session(
        *load.core, Project{f.dir / "proj", "", nullptr, RigSubject{std::move(id), f.dir / "rig"}});
  };
  auto first = with_rig("rig-a");
  ASSERT_TRUE(first);
  EXPECT_EQ(gates((*first)->TrustNeeded("doctor", {})),
            (std::vector<std::string>{"install-core", "install-rig", "run-project"}));
  auto same = with_rig("rig-a");
  ASSERT_TRUE(same);
  // An unchanged rig gives back the very same Session object, compared by address, instead of a
  // second one for the same project.
  EXPECT_EQ(same->get(), first->get());
  auto other = with_rig("rig-b");
  ASSERT_TRUE(other);
  EXPECT_NE(other->get(), first->get());
  // The old session stops in the background after the new one is handed out, so its state is
  // polled: 100 tries of 10 ms, about one second at most.
  for (int i = 0; i < 100 && (*first)->Status().State != "stopped"; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ((*first)->Status().State, "stopped");
}

TEST(CommandEntryPoints, CapabilitiesInfoDoctorDetectAndRefusedJobVerbs) {
  shellFixture f;
  // The script returns its first argument as "found", so the value "all" checked below proves that
  // {scope} was replaced by the scope given to Doctor. The detect script does the same with
  // {root}, which must become the working folder.
  f.dir.Script("core/doctor.sh",
               R"(printf '{"checks":[{"name":"sh","status":"ok","found":"%s"}]}' "$1")");
  f.dir.Script("core/detect.sh", R"(printf '{"stack":"%s"}' "$1")");
  std::filesystem::create_directories(f.dir / "work");
  auto s = f.session(
      "level = 1\n[commands]\ndoctor = [\"doctor.sh\", \"{scope}\"]\n"
      "detect = [\"detect.sh\", \"{root}\"]\n",
      {"doctor", "detect"}, f.dir / "work");
  auto caps = s->Capabilities(base::Background());
  ASSERT_TRUE(caps);
  EXPECT_EQ(caps->names, (std::set<std::string, std::less<>>{"detect", "doctor"}));
  auto info = s->Info(base::Background());
  ASSERT_FALSE(info);
  EXPECT_EQ(info.error().Message(), "core shell does not offer initialize");
  auto checks = s->Doctor(base::Background(), "all");
  ASSERT_TRUE(checks) << checks.error().Message();
  ASSERT_EQ(checks->size(), 1u);
  EXPECT_EQ((*checks)[0].Found, "all");
  auto detect = s->DetectStack(base::Background());
  ASSERT_TRUE(detect) << detect.error().Message();
  EXPECT_EQ(detect->Stack, f.dir / "work");
  // Capture is neither granted nor listed in this manifest, and still the error says that it is a
  // job. That check therefore comes before both the grants and the list of offered verbs.
  auto job = s->Call(base::Background(), "capture", {});
  ASSERT_FALSE(job);
  EXPECT_EQ(job.error().Message(), "coreproc: capture is a job; use StartJob");

  // Level 0: the grants come first, then the verb is not offered.
  f.dir.Script("core/run.sh", "exit 0");
  auto l0 = f.session("level = 0\n[run]\ncommand = [\"run.sh\"]\n", {});
  auto refused = l0->Call(base::Background(), "doctor", {});
  ASSERT_FALSE(refused);
  EXPECT_NE(base::As<coreproc::NotTrustedError>(refused.error()), nullptr)
      << refused.error().Message();
  // TrustNeeded answers even for a verb that the core does not offer. Only with these grants
  // stored does the next call get far enough to report the verb as not offered.
  auto needed = l0->TrustNeeded("doctor", {});
  ASSERT_TRUE(needed);
  for (const auto& r : *needed) ASSERT_TRUE(f.store->Allow(r, "person:test"));
  auto unsupported = l0->Call(base::Background(), "doctor", {});
  ASSERT_FALSE(unsupported);
  EXPECT_EQ(unsupported.error().Message(), "core shell does not offer doctor");
  auto l0caps = l0->Capabilities(base::Background());
  ASSERT_TRUE(l0caps);
  EXPECT_EQ(l0caps->names, (std::set<std::string, std::less<>>{"capture"}));
}

}  // namespace
}  // namespace tandrel::corehost
