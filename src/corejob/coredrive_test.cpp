// End to end through tandrel-coredrive: a job following a trace that a
// Python writer appends while the same records come on the stream, golden
// outcomes of the core's own report, and a core process group escalated.
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <set>

#include "base/testing/golden.h"
#include "base/testing/programs.h"
#include "base/testing/temp_dir.h"
#include "corejob/test_util.h"

namespace tandrel::corejob {
namespace {

using base::testing::Output;
using base::testing::ShellQuote;
using Strings = std::vector<std::string>;

const std::string kDrive = TANDREL_COREDRIVE;

// Continues behind each inserted text, so a replacement that contains from is not replaced again.
// The search text must not be empty.
std::string replaceAll(std::string s, const std::string& from, const std::string& to) {
  for (size_t at = 0; (at = s.find(from, at)) != std::string::npos; at += to.size()) {
    s.replace(at, from.size(), to);
  }
  return s;
}

std::vector<nlohmann::json> events(const std::string& out) {
  std::vector<nlohmann::json> evs;
  std::istringstream in(out);
  for (std::string line; std::getline(in, line);) {
    // Other output lines are passed over, but a line that starts with a brace must be valid JSON;
    // otherwise parse throws and the test fails.
    if (!line.empty() && line[0] == '{') evs.push_back(nlohmann::json::parse(line));
  }
  return evs;
}

// "kind origin type id" per event.
Strings described(const std::vector<nlohmann::json>& evs) {
  // Origin, record and log are added only where the event has them, so the closing event is the
  // bare word "finished".
  Strings out;
  for (const auto& e : evs) {
    std::string d = e["kind"].get<std::string>();
    if (e.contains("origin")) d += " " + e["origin"].get<std::string>();
    if (e.contains("record")) {
      const auto& r = e["record"];
      d += " " + r["type"].get<std::string>();
      if (r.contains("id")) d += " " + r["id"].get<std::string>();
    }
    if (e.contains("log")) d += " " + e["log"]["level"].get<std::string>();
    out.push_back(d);
  }
  return out;
}

TEST(CoreDrive, BothRoadsGiveEachRecordOnceFromTheFirstAndFinishedLast) {
  if (!base::testing::HaveProgram("python3")) GTEST_SKIP() << "python3 is not installed";
  base::testing::TempDir dir;
  dir.Mkdir("out/run");
  // A trace from an earlier run is not followed while it stays unchanged.
  dir.Write("out/old/trace.ndjson",
            "{\"type\":\"meta\",\"schema\":\"tandrel.trace/1\",\"run\":\"r0\"}\n"
            "{\"type\":\"end\",\"status\":\"failed\"}\n");
  const std::string writer = base::testing::TestdataPath("corejob/two_roads.py");
  // The writer runs in the background of a subshell, so the drive program starts without waiting
  // for it. The two meet through files: the ready path is given to both, and so is the when path
  // that goes with the finish.
  auto out = Output("(python3 " + ShellQuote(writer) + " " + ShellQuote(dir / "out") + " " +
                    ShellQuote(dir / "stream") + " " + ShellQuote(dir / "when") + " " +
                    ShellQuote(dir / "ready") + " &) ; " + ShellQuote(kDrive) + " follow " +
                    ShellQuote(dir / "out") + " --stream " + ShellQuote(dir / "stream") +
                    " --ready " + ShellQuote(dir / "ready") + " --finish passed --when " +
                    ShellQuote(dir / "when"));
  ASSERT_TRUE(out.has_value());
  const auto evs = events(*out);
  // The whole list is compared, so a missing, repeated or reordered event fails. Step s2 comes
  // from disk after s4 from the stream: the order is that of delivery, not of the ids.
  EXPECT_EQ(described(evs), (Strings{"record disk meta", "record disk journey j1",
                                     "record stream step s1", "record stream step s3",
                                     "record stream step s4", "record disk step s2",
                                     "record stream end", "finished"}))
      << *out;
  ASSERT_FALSE(evs.empty());
  const auto& outcome = evs.back()["outcome"];
  EXPECT_EQ(outcome["status"], "passed");
  // Both counts cover records read, not records delivered. 6 and 6 make 12 reads for the 7 records
  // listed above, so 5 of them came by both roads and were delivered once.
  EXPECT_EQ(outcome["diskRecords"], 6);
  EXPECT_EQ(outcome["streamRecords"], 6);
  // The old run's trace lies under the same folder but must not be listed.
  EXPECT_EQ(outcome["tracePaths"], nlohmann::json::array({dir / "out/run/trace.ndjson"}));
}

TEST(CoreDrive, ASlowSubscriberGetsOneDropWarningAndEveryRecordOnce) {
  if (!base::testing::HaveProgram("python3")) GTEST_SKIP() << "python3 is not installed";
  base::testing::TempDir dir;
  dir.Mkdir("out/run");
  const std::string writer = base::testing::TestdataPath("corejob/flood.py");
  auto out = Output("(python3 " + ShellQuote(writer) + " " + ShellQuote(dir / "out") + " " +
                    ShellQuote(dir / "stream") + " " + ShellQuote(dir / "when") + " &) ; " +
                    ShellQuote(kDrive) + " follow " + ShellQuote(dir / "out") + " --stream " +
                    ShellQuote(dir / "stream") + " --slow 200 --finish passed --when " +
                    ShellQuote(dir / "when"));
  ASSERT_TRUE(out.has_value());
  const auto evs = events(*out);
  // Type and id together identify a record. Comparing the size of this set with the plain count
  // shows a repeat that the count alone could hide behind a loss.
  std::set<std::string> keys;
  int records = 0, warnings = 0;
  for (const auto& e : evs) {
    if (e["kind"] == "record") {
      ++records;
      const auto& r = e["record"];
      // A record without an id counts under its type alone, so two of the same type without ids
      // would fall together and fail the size check.
      keys.insert(r["type"].get<std::string>() + " " + r.value("id", ""));
    }
    if (e["kind"] == "log") {
      ++warnings;
      // Only the start of the text is fixed, since what follows depends on how fast the subscriber
      // was. The 0 says that no progress or log event was lost. Any other log event would fail
      // here and also raise the count.
      EXPECT_TRUE(e["log"]["text"].get<std::string>().starts_with(
          "the core sent faster than the subscriber could take: 0 progress or log events were "
          "dropped, and "))
          << e.dump();
    }
  }
  EXPECT_EQ(records, 300002);
  EXPECT_EQ(keys.size(), 300002u) << "nothing delivered twice";
  EXPECT_EQ(warnings, 1);
  ASSERT_GE(evs.size(), 2u);
  // The warning must stand directly before the finish, after the last record.
  EXPECT_EQ(evs[evs.size() - 2]["kind"], "log");
  EXPECT_EQ(evs.back()["kind"], "finished");
  EXPECT_EQ(evs.back()["outcome"]["status"], "passed");
}

TEST(CoreDrive, TheCoresReportIsReconciledWithTheTraces) {
  base::testing::TempDir dir;
  dir.Mkdir("outside");
  // status is passed to --finish, reported is the folder written to the when file, and end is the
  // status in the trace's end record; an empty end leaves that record out.
  struct Case {
    std::string name, status, reported, end;
  };
  const std::vector<Case> cases = {
      {"agrees", "passed", "run", "passed"},
      {"climbs out", "passed", "../outside", "passed"},
      {"absolute outside", "passed", dir / "outside", "passed"},
      {"link out", "passed", "lnk", "passed"},
      {"says done", "done", "", "passed"},
      {"disagrees", "passed", "run", "failed"},
      {"no end record", "failed", "run", ""},
  };
  std::string report;
  for (size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    // Each case gets a fresh folder, so no trace is left over from the case before. The ready and
    // when files are named beside it, as in "out0.ready", and so stay outside the folder that is
    // followed.
    const std::string out = dir / ("out" + std::to_string(i));
    ASSERT_EQ(::mkdir(out.c_str(), 0755), 0);
    ASSERT_EQ(::mkdir((out + "/run").c_str(), 0755), 0);
    // The link is made in every case but only "link out" reports it. Its path looks as if it lay
    // inside the out folder while its target does not.
    ASSERT_EQ(::symlink((dir / "outside").c_str(), (out + "/lnk").c_str()), 0);
    std::string trace = "{\"type\":\"meta\",\"schema\":\"tandrel.trace/1\",\"run\":\"r\"}\n"
                        "{\"type\":\"step\",\"id\":\"s1\",\"seq\":1,\"status\":\"passed\"}\n";
    if (!c.end.empty()) trace += "{\"type\":\"end\",\"status\":\"" + c.end + "\"}\n";
    // Written once the job follows, so the trace is new to it; a minute's wait
    // at most, should the program never get there.
    const std::string script = "n=0; until [ -e " + ShellQuote(out + ".ready") +
                               " ] || [ $n -ge 6000 ]; do sleep 0.01; n=$((n+1)); done; " +
                               "printf '%s' " + ShellQuote(trace) + " > " +
                               ShellQuote(out + "/run/trace.ndjson") + "; sleep 0.3; printf '%s\\n' " +
                               ShellQuote(c.reported) + " > " + ShellQuote(out + ".when");
    // The script waits for the ready file, which the drive program is told to use, then writes the
    // trace and, after a pause, the when file. Quoting the whole script once more keeps its inner
    // quotes intact through the outer shell.
    auto got = Output("(sh -c " + ShellQuote(script) + " &) ; " + ShellQuote(kDrive) + " follow " +
                      ShellQuote(out) + " --ready " + ShellQuote(out + ".ready") + " --finish " +
                      c.status + " --when " + ShellQuote(out + ".when"));
    ASSERT_TRUE(got.has_value()) << c.name;
    const auto evs = events(*got);
    ASSERT_FALSE(evs.empty()) << c.name;
    EXPECT_EQ(evs.back()["kind"], "finished") << c.name;
    // The out folder lies within the temporary one, so it is replaced first. "/tmp/x/out3/run"
    // becomes "$OUT/run"; the other way round it would read "$DIR/out3/run" and carry the case
    // number into the golden text.
    report += "== " + c.name + "\n" +
              replaceAll(replaceAll(evs.back()["outcome"].dump(2), out, "$OUT"), dir.Path(), "$DIR") +
              "\n";
  }
  // All cases are compared as one text, so a new or reordered case changes the golden file too.
  base::testing::ExpectGolden("corejob/outcomes.golden", report);
}

TEST(CoreDrive, AGroupEndsWithEveryProcessAndTheOneThatLeft) {
  if (!base::testing::HaveProgram("pgrep")) GTEST_SKIP() << "pgrep is not installed";
  base::testing::TempDir dir;
  // A marker in the command lines lets pgrep find exactly these sleeps.
  const std::string marker = "300.0" + std::to_string(::getpid());
  // Starts three sleeps: one in the group, one that leaves it through setsid, and one in the
  // foreground after the trap. An ignored signal stays ignored across exec, so the shell and the
  // last sleep both ignore TERM. A process id of 4242 gives "sleep 300.04242", which is still a
  // valid duration.
  auto out = Output(ShellQuote(kDrive) + " group --after 500 -- sh -c " +
                    ShellQuote("sleep " + marker + " & setsid sleep " + marker +
                               " & trap \"\" TERM; sleep " + marker));
  ASSERT_TRUE(out.has_value());
  const auto j = nlohmann::json::parse(*out);
  EXPECT_EQ(j["exit"], "exited with status 1223");
  EXPECT_EQ(j["signals"], nlohmann::json::array({"terminate job"}));
  // Only the setsid sleep left the group, so exactly one note is expected, and it must name that
  // command line.
  ASSERT_EQ(j["left"].size(), 1u) << *out;
  EXPECT_TRUE(testing::isLeftNote(j["left"][0].get<std::string>(), "sleep " + marker))
      << *out;
  EXPECT_EQ(j["gone"], true);
  // "[s]" keeps the pattern from matching the shell that runs pgrep.
  auto left = base::testing::Run("pgrep -f " + ShellQuote("[s]leep " + marker));
  // pgrep exits with 0 when it finds a match, so a nonzero status means that no sleep with this
  // marker remains.
  EXPECT_NE(left.Status, 0) << "pgrep found " << left.Stdout;
}

}  // namespace
}  // namespace tandrel::corejob
