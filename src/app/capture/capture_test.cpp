/*
 * Checks a capture from stored time text to finished landing. The first tests call the state,
 * wording, log and landing helpers directly, mostly through tables of cases. The landing test
 * drives a lander on a fake clock and counts reloads. The tests under TANDREL_CORES open a real
 * repository, admit a capture question, start a scripted core as a job and pump the event loop
 * until the capture ends, then compare the capture state with the store, the core's call log and
 * the files on disk. Order matters there: Open fills in the commit and the question that the later
 * steps use.
 */
#include "app/capture/capture.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <mutex>

#include "app/capture/capture_log.h"
#include "app/capture/capturing.h"
#include "app/root/app.h"
#include "app/testing/cores.h"
#include "app/testing/fixtures.h"
#include "base/log.h"
#include "base/testing/log_lines.h"
#include "base/testing/programs.h"
#include "gitx/testing/test_repo.h"
#include "ingest/run.h"
#include "paths/paths.h"
#include "store/capture/ingest.h"
#include "store/capture/runs.h"

namespace tandrel::app {
namespace {

using namespace std::chrono_literals;

// Stored times read back: the common UTC form takes a quick path that must
// agree with the general reader, which still takes offsets and refuses
// clock times out of range.
TEST(ParseStamp, StoredTimesReadBack) {
  using std::chrono::sys_days;
  // The expected times hang on this one day. November has 30 days, so 2026-11-31 becomes this day
  // at midnight. An offset is taken away to reach UTC: 10:00:00.25-00:30 is 10:30:00.25. Text that
  // is refused reads as the zero WallTime{}, not as an error, so callers have to test for that
  // value.
  const auto day = sys_days(std::chrono::year(2026) / 12 / 1);
  auto at = [&](auto d) { return WallTime(std::chrono::duration_cast<WallTime::duration>((day + d).time_since_epoch())); };
  struct Case {
    std::string text;
    WallTime want;
  } cases[] = {
      {"2026-12-01T10:00:00Z", at(10h)},
      {"2026-12-01T10:00:00.5Z", at(10h + 500ms)},
      {"2026-12-01T10:00:00.000000001z", at(10h + 1ns)},
      {"2026-12-01T10:00:00+01:00", at(9h)},
      {"2026-12-01T10:00:00.25-00:30", at(10h + 30min + 250ms)},
      {"2026-11-31T00:00:00Z", at(0h)},  // days past the month's end roll over
      {"2026-12-01T25:00:00Z", WallTime{}},
      {"2026-12-01 10:00:00Z", WallTime{}},
      {"", WallTime{}},
  };
  for (const auto& c : cases) EXPECT_EQ(parseStamp(c.text), c.want) << c.text;
}
namespace fs = std::filesystem;

const WallTime kT0 = WallTime{std::chrono::seconds(1767323045)};  // 2026-01-02T03:04:05Z

TEST(CaptureState, TheLogKeepsPhasesLongest) {
  CaptureState s;
  s.say(kT0, "start", "", "first");
  for (int i = 0; i < 400; ++i) s.say(kT0, "", "info", "line " + std::to_string(i));
  ASSERT_EQ(s.Events.size(), 400u);
  EXPECT_EQ(s.Dropped, 1);
  EXPECT_EQ(s.Events[0].Text, "first");
  EXPECT_EQ(s.Events[1].Text, "line 1");

  // With nothing but phase events there is no plain line to give up, so the oldest phase goes: p0
  // is dropped and p1 comes to the front.
  CaptureState phases;
  for (int i = 0; i < 401; ++i) phases.say(kT0, "p" + std::to_string(i), "", "");
  EXPECT_EQ(phases.Events.front().Phase, "p1");
  EXPECT_EQ(phases.Dropped, 1);
}

// hear takes a phase and a message and compares both with the last ones heard. An exact repeat
// adds nothing. A new message in the same phase adds an event with an empty Phase, so a phase is
// named once, where it begins. A new phase with no message still adds an event, but Message keeps
// the last words, "two".
TEST(CaptureState, HearAddsOnlyWhatChanged) {
  CaptureState s;
  s.hear("walk", "one", kT0);
  s.hear("walk", "one", kT0);
  EXPECT_EQ(s.Events.size(), 1u);
  s.hear("walk", "two", kT0);
  ASSERT_EQ(s.Events.size(), 2u);
  EXPECT_EQ(s.Events[1].Phase, "");
  s.hear("land", "", kT0);
  ASSERT_EQ(s.Events.size(), 3u);
  EXPECT_EQ(s.Events[2].Phase, "land");
  EXPECT_EQ(s.Events[2].Text, "");
  EXPECT_EQ(s.Message, "two");
  EXPECT_EQ(s.Phase, "land");
}

// Fraction takes the larger of Done and Walked / Journeys, with the latter held to 1: 1 of 4 is
// 0.25, so 0.6 leads, and 6 of 4 gives 1 rather than 1.5. With no journeys planned there is
// nothing to divide by, and Done comes back as it is, even at 1.7.
TEST(CaptureState, Numbers) {
  struct Case {
    const char* name;
    int64_t journeys, walked;
    double done, want;
  };
  const Case cases[] = {{"done leads", 4, 1, 0.6, 0.6}, {"walked past the plan", 4, 6, 0.6, 1},
                        {"no plan", 0, 0, 1.7, 1.7}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CaptureState s;
    s.Journeys = c.journeys;
    s.Walked = c.walked;
    s.Done = c.done;
    EXPECT_DOUBLE_EQ(s.Fraction(), c.want);
  }
  // What joins walk and commit with "at" and leaves out whichever is empty. A 40-character hash is
  // cut to seven, while a short name such as "main" stays whole. Reason splits Err at the bar and
  // trims the parts.
  CaptureState s;
  s.Walk = "Checkout";
  s.Commit = std::string(40, 'a');
  EXPECT_EQ(s.What(), "Checkout at aaaaaaa");
  s.Walk = "";
  s.Commit = "main";
  EXPECT_EQ(s.What(), "main");
  s.Commit = "";
  EXPECT_EQ(s.What(), "");
  s.Err = "one | two  ";
  EXPECT_EQ(s.Reason(), (std::vector<std::string>{"one", "two"}));
}

// StatusWords gives a short status and a longer sentence, and the cases pin which fields win. With
// several devices the status counts devices; otherwise it counts journeys once some are planned.
// Stopping hides progress while the capture runs, and Partial replaces the wording of a passed
// outcome.
TEST(CaptureState, StatusWords) {
  const std::string commit = "1a2b3c4d5e6f";
  struct Case {
    const char* name;
    std::function<void(CaptureState&)> set;
    std::string status, sentence;
  };
  const Case cases[] = {
      {"second of three devices",
       [](CaptureState& s) {
         s.Running = true;
         s.Devices = 3;
         s.DeviceAt = 2;
         s.Device = "Pixel";
         s.Steps = 40;
         s.Message = "walking";
       },
       "Capturing 2/3 · 40 steps", "Capturing Whole app at 1a2b3c4 on Pixel, 2 of 3 devices: walking"},
      {"nothing yet", [](CaptureState& s) { s.Running = true; }, "Capturing…", "Capturing Whole app at 1a2b3c4"},
      {"journeys planned",
       [](CaptureState& s) {
         s.Running = true;
         s.Journeys = 5;
       },
       "Capturing 5 journeys", "Capturing Whole app at 1a2b3c4"},
      {"journeys walked",
       [](CaptureState& s) {
         s.Running = true;
         s.Journeys = 5;
         s.Walked = 2;
         s.Failed = 1;
         s.Steps = 9;
       },
       "2 of 5 journeys", "Capturing Whole app at 1a2b3c4: 2 of 5 journeys walked, 1 failed, 9 steps"},
      {"stopping",
       [](CaptureState& s) {
         s.Running = true;
         s.Stopping = true;
       },
       "Stopping…", "Cleaning up temporary resources."},
      {"passed",
       [](CaptureState& s) {
         s.Outcome = "passed";
         s.Steps = 120;
       },
       "120 steps", "Whole app at 1a2b3c4 passed."},
      {"passed on two devices with removals",
       [](CaptureState& s) {
         s.Outcome = "passed";
         s.Steps = 1;
         s.Devices = 2;
         s.Replaced = 1;
       },
       "1 step", "Whole app at 1a2b3c4 passed on 2 devices. Removed older captures for 1 journey."},
      {"cancelled",
       [](CaptureState& s) {
         s.Outcome = "cancelled";
         s.Steps = 3;
       },
       "Cancelled · 3 steps", "Whole app at 1a2b3c4 cancelled."},
      {"an error", [](CaptureState& s) { s.Err = "no trace"; }, "Failed", "Whole app at 1a2b3c4: no trace"},
      {"partial",
       [](CaptureState& s) {
         s.Outcome = "passed";
         s.Partial = true;
         s.Flows = 2;
       },
       "Partial map · 2 flows", "Stopped early. Run a full capture to refresh unreached routes."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CaptureState s;
    s.Walk = "Whole app";
    s.Commit = commit;
    // The setter runs after Walk and Commit are filled in, so a case states just what differs from
    // an idle capture of the whole app.
    c.set(s);
    auto [status, sentence] = s.StatusWords();
    EXPECT_EQ(status, c.status);
    EXPECT_EQ(sentence, c.sentence);
  }
}

TEST(CaptureState, OutcomeWords) {
  struct Case {
    const char* name;
    std::string outcome, err, ended_in;
    int64_t runs, failed;
    Duration took;
    std::string want;
  };
  // Times are rounded to a tenth of a second with halves going up: 349ms reads 300ms and 1250ms
  // reads 1.3s. 123s becomes 2m3s, and a zero minute is still written between hours and seconds,
  // as in 1h0m5.5s. An error without an outcome counts as failed.
  const Case cases[] = {
      {"stopped", "cancelled", "", "", 0, 0, 0s, "stopped"},
      {"some runs failed", "failed", "", "walk", 5, 2, 123s, "2 of 5 runs failed in walk after 2m3s"},
      {"an hour", "passed", "", "", 0, 0, 3605500ms, "passed after 1h0m5.5s"},
      {"under a second", "passed", "", "", 0, 0, 349ms, "passed after 300ms"},
      {"a half rounds away", "passed", "", "", 0, 0, 1250ms, "passed after 1.3s"},
      {"an error without outcome", "", "x", "", 0, 0, 0s, "failed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CaptureState s;
    s.Outcome = c.outcome;
    s.Err = c.err;
    s.EndedIn = c.ended_in;
    s.Runs = c.runs;
    s.Failed = c.failed;
    // A case with no duration leaves Started and Ended at their zero values, and the words then
    // have no "after" part.
    if (c.took > 0s) {
      s.Started = kT0;
      s.Ended = kT0 + c.took;
    }
    EXPECT_EQ(s.outcomeWords(), c.want);
  }
}

TEST(CaptureLog, PlainLine) {
  struct Case {
    const char* name;
    std::string in, want;
  };
  // A run of invalid bytes gives one question mark, so ff fe becomes a single "?", and so does a
  // character cut off at the end. The literal is split before "b" because a hex escape takes in as
  // many hex digits as follow, and b is one.
  const Case cases[] = {
      {"colours and a carriage return", "\x1b[31mred\x1b[0m\r", "red"},
      {"invalid bytes", "a\xff\xfe" "b\xc3", "a?b?"},
      {"tabs stay, breaks go", "a\tb\nc", "a\tbc"},
      {"hidden characters", "a\u200bb\u2028c", "abc"},
      {"a private mode sequence", "\x1b[?25lx", "x"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(plainLine(c.in), c.want);
  }
}

TEST(CaptureLog, TailsAndTheNewestLog) {
  base::testing::TempDir tmp;
  // Creates the parent folders and returns the full path. Binary mode keeps "\r\n" and the byte
  // counts exactly as written on platforms that would translate line ends.
  auto write = [&](const std::string& rel, const std::string& text) {
    fs::create_directories(fs::path(tmp / rel).parent_path());
    std::ofstream(tmp / rel, std::ios::binary) << text;
    return std::string(tmp / rel);
  };
  // About 10 MB of short lines, far more than the 120 lines a tail returns, so cut is set.
  std::string big;
  for (int i = 0; big.size() < 10'000'000; ++i) big += "line " + std::to_string(i) + "\n";
  auto t = tailLines(write("big.txt", big));
  ASSERT_TRUE(t);
  EXPECT_TRUE(t->cut);
  EXPECT_EQ(t->lines.size(), 120u);
  EXPECT_TRUE(t->lines.back().starts_with("line "));

  // 200 lines less the 120 kept leaves l80 as the first. The carriage returns must be gone, or
  // front and back would not compare equal.
  std::string lines;
  for (int i = 0; i < 200; ++i) lines += "l" + std::to_string(i) + "\r\n";
  t = tailLines(write("crlf.txt", lines));
  ASSERT_TRUE(t);
  EXPECT_TRUE(t->cut);
  ASSERT_EQ(t->lines.size(), 120u);
  EXPECT_EQ(t->lines.front(), "l80");
  EXPECT_EQ(t->lines.back(), "l199");
  t = tailLines(write("short.txt", "a\nb\n"));
  ASSERT_TRUE(t);
  EXPECT_FALSE(t->cut);
  // 70,000 bytes without a line break give no lines at all, rather than a piece from the middle of
  // an overlong one.
  t = tailLines(write("nolf.txt", std::string(70000, 'x')));
  ASSERT_TRUE(t);
  EXPECT_TRUE(t->lines.empty());

  // These three files are ones lastLog must pass over: one lies three folders down, one is empty
  // and one has an upper-case extension. They stay in place to the end, so the final check shows
  // that none of them is taken even when nothing else is left.
  const std::string out = tmp / "out";
  write("out/a/b/c/deep.log", "too deep\n");
  write("out/empty.log", "");
  write("out/UPPER.LOG", "upper\n");
  std::string one = write("out/a/one.log", "one\n");
  std::string two = write("out/b/two.log", "two\n");
  // Equal modification times make the choice a tie, which has to come out the same on each run:
  // a/one.log is picked over b/two.log.
  fs::last_write_time(two, fs::last_write_time(one));
  auto got = lastLog(out);
  ASSERT_TRUE(got);
  EXPECT_EQ(got->Path, one);
  EXPECT_EQ(got->Lines, (std::vector<std::string>{"one"}));
  fs::remove(one);
  fs::remove(two);
  EXPECT_FALSE(lastLog(out));
}

// The numbers are chosen to pass each limit of the report: 53 failures with 50 listed gives "3
// more", and 401 events give one line not kept.
TEST(CaptureLog, TheReportQuotesEverySection) {
  CaptureState s;
  s.Outcome = "failed";
  s.Err = "the core ended without writing a trace";
  s.Commit = std::string(40, 'b');
  s.Walk = "Whole app";
  s.Core = "scenario";
  s.CoreVersion = "0.1.0";
  s.CoreHash = "0123456789abcdef";
  s.Failed = 53;
  for (int i = 0; i < 50; ++i) s.FailedRuns.push_back({"run-" + std::to_string(i), "boom"});
  for (int i = 0; i < 401; ++i) s.say(kT0, "", "info", "said " + std::to_string(i));
  // The log holds a line of five backticks, so the report must fence it with six; a shorter fence
  // would end the block early. The last field marks the log as cut, which puts "last 3 lines" in
  // the heading.
  s.FailLog = CaptureLog{"/tmp/x/core.log", {"before", "`````", "after"}, true};
  const std::string r = s.Report("/repo");
  EXPECT_TRUE(r.starts_with("# Capture failed: Whole app at bbbbbbb\n\n")) << r;
  EXPECT_NE(r.find("- Core: scenario 0.1.0 (0123456)\n"), std::string::npos);
  EXPECT_NE(r.find("- Repo: /repo\n"), std::string::npos);
  EXPECT_NE(r.find("\n## Reason\n\n```text\nthe core ended without writing a trace\n```\n"), std::string::npos);
  EXPECT_NE(r.find("run-49: boom\n... and 3 more failed runs\n```"), std::string::npos);
  EXPECT_NE(r.find("```text\n(1 earlier line not kept)\n"), std::string::npos);
  EXPECT_NE(r.find("\n## core.log, last 3 lines\n\n``````text\nbefore\n`````\nafter\n``````\n"), std::string::npos);
  // Running outranks the stored outcome: the title says "running" although Outcome is still
  // "failed". The flag is cleared again before the cancelled title is checked.
  s.Running = true;
  EXPECT_TRUE(s.Report("").starts_with("# Capture running: "));
  s.Running = false;
  s.Outcome = "cancelled";
  EXPECT_TRUE(s.Report("").starts_with("# Capture stopped: "));
  EXPECT_TRUE(versionText().starts_with("0.9.1"));
}

// Timeline groups events by phase. "early" comes before the first phase, so it gets a step with an
// empty name, followed by "start" and "walk". A step lasts until the next one begins, and the last
// until Ended: start runs from second 1 to 4, walk from 4 to 10.
TEST(CaptureLog, TimelineAndEventLines) {
  CaptureState s;
  s.say(kT0, "", "info", "early");
  s.say(kT0 + 1s, "start", "", "Starting");
  s.say(kT0 + 2s, "", "warn", "hmm");
  s.say(kT0 + 4s, "walk", "", "");
  // EndedIn picks the step marked Ended by its name, not by its place: "start" is marked although
  // "walk" follows it.
  s.EndedIn = "start";
  s.Ended = kT0 + 10s;
  auto steps = s.Timeline();
  ASSERT_EQ(steps.size(), 3u);
  EXPECT_EQ(steps[0].Phase, "");
  EXPECT_EQ(steps[1].Lines.size(), 1u);
  EXPECT_EQ(steps[1].Took, 3s);
  EXPECT_EQ(steps[2].Took, 6s);
  EXPECT_TRUE(steps[1].Ended);
  EXPECT_FALSE(steps[2].Ended);
  auto lines = s.eventLines();
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_TRUE(lines[2].ends_with(" [start] Starting") || lines[1].ends_with(" [start] Starting"));
  EXPECT_TRUE(lines[2].ends_with("  warn: hmm"));
  EXPECT_TRUE(lines[3].ends_with(" [walk]"));
}

TEST(CaptureDevices, OptionsShareAndLines) {
  devices::Device d = devices::Presets()[0];
  // The device's own width replaces the "1" given here, while an option the device says nothing
  // about, such as crawl, passes through. Without a map, withDevice begins with an empty one.
  auto opts = withDevice(std::map<std::string, std::string>{{"viewportWidth", "1"}, {"crawl", "yes"}}, d);
  EXPECT_EQ(opts["viewportWidth"], std::to_string(d.Width));
  EXPECT_EQ(opts["crawl"], "yes");
  EXPECT_FALSE(withDevice(std::nullopt, d).empty());
  // A device's progress is scaled into its slice of the whole, (place - 1 + done) / count: the
  // second of two at 0.1 gives 1.1 / 2 = 0.55, and the third of four at 0.5 gives 2.5 / 4 = 0.625.
  // The extra parentheses keep the macro from splitting its arguments at the commas inside the
  // braces.
  EXPECT_DOUBLE_EQ((deviceRun{d, 1, 2}.share(1.0)), 0.5);
  EXPECT_DOUBLE_EQ((deviceRun{d, 2, 2}.share(0.1)), 0.55);
  EXPECT_DOUBLE_EQ((deviceRun{d, 3, 4}.share(0.5)), 0.625);
  EXPECT_DOUBLE_EQ(shareOf(nullptr, 0.3), 0.3);

  struct Case {
    const char* name;
    base::Status err;
    tally added;
    int64_t devices;
    std::string level, text;
  };
  // The first two numbers of a tally are runs and failed runs. Some failures make a warning; when
  // failures equal runs it is an error, and the "of" form goes. The device is named just when the
  // capture has more than one.
  const Case cases[] = {
      {"some failed", base::Ok(), {5, 2, 0, 0}, 1, "warn", "2 of 5 runs failed."},
      {"some failed on a named device", base::Ok(), {5, 2, 0, 0}, 2, "warn", "Phone: 2 of 5 runs failed."},
      {"the one run failed", base::Ok(), {1, 1, 0, 0}, 1, "error", "1 run failed."},
      {"all failed", base::Ok(), {3, 3, 0, 0}, 1, "error", "3 runs failed."},
      {"an error", base::Fail(base::Error("no trace")), {0, 0, 0, 0}, 1, "error", "Capture failed: no trace."},
      {"an error on a device", base::Fail(base::Error("x")), {0, 0, 0, 0}, 2, "error", "Phone failed: x."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto [level, text] = failedLine("failed", c.err, c.added, "Phone", c.devices);
    EXPECT_EQ(level, c.level);
    EXPECT_EQ(text, c.text);
  }
}

TEST(CaptureWords, WhatADropReplacedAgreesInNumber) {
  struct Case {
    int64_t runs, walks, journeys;
    std::string words;
  } cases[] = {
      {1, 1, 1, "1 run, 1 walk and 1 journey"},
      {2, 0, 1200, "2 runs, 0 walks and 1,200 journeys"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.words);
    EXPECT_EQ(replacedWords(c.runs, c.walks, c.journeys), c.words);
  }
}

TEST(CaptureLands, FailedRunReasonAndEndErr) {
  ingest::Result r;
  r.Status = "failed";
  EXPECT_EQ(failedRunReason(r), "failed");
  // The blank issue is passed over for the next one with text. That text is shortened to 399
  // characters plus the ellipsis, 400 in all.
  r.Issues = {{"", "", "", "run-error", "   ", ""}, {"", "", "", "run-error", std::string(1000, 'x') + "\x1b[1m", ""}};
  std::string reason = failedRunReason(r);
  EXPECT_EQ(reason, std::string(399, 'x') + "…");
  // With neither an issue nor a status to quote, the reason falls back to "failed", so it is not
  // left empty.
  r.Issues.clear();
  r.Status = "";
  EXPECT_EQ(failedRunReason(r), "failed");

  corejob::JobOutcome out;
  out.Status = "failed";
  out.Error = "the app did not start";
  // When the job says it failed, its own error tells more than "no trace", so it takes the place
  // of ErrNoTrace, and it turns a clean landing into an error too.
  EXPECT_EQ(endErr(base::Fail(ErrNoTrace), "abc", out).error().Message(), "the app did not start");
  EXPECT_EQ(endErr(base::Ok(), "abc", out).error().Message(), "the app did not start");
  // For a passed job the landing's error stands and the job's text is ignored. An Error that
  // equals Disagreement does not make a clean landing fail either.
  out.Status = "passed";
  EXPECT_TRUE(base::Is(endErr(base::Fail(ErrNoTrace), "abc", out).error(), ErrNoTrace));
  out.Disagreement = out.Error;
  EXPECT_TRUE(endErr(base::Ok(), "abc", out));
}

TEST(CaptureLands, WaitForTrace) {
  base::testing::TempDir tmp;
  testing::FakeClock clock;
  base::Signal exited;
  const std::string out = tmp / "out";
  fs::create_directories(out + "/a/b");
  std::ofstream(out + "/a/b/trace.ndjson") << "{}\n";
  // Raised before the wait begins. Nothing advances the fake clock here, so the raised signal is
  // what lets the wait end.
  exited.Raise();
  // The one trace so far lies two folders down, which is too deep to be found. Once a trace lies
  // in the out folder itself, the result is that folder, not the path of the file.
  auto got = waitForTrace(base::Background(), clock, out, exited);
  ASSERT_FALSE(got);
  EXPECT_TRUE(base::Is(got.error(), ErrNoTrace));
  std::ofstream(out + "/trace.ndjson") << "{}\n";
  got = waitForTrace(base::Background(), clock, out, exited);
  ASSERT_TRUE(got);
  EXPECT_EQ(*got, out);
  // A named pipe can carry the right name, but opening one to read blocks until a writer comes, so
  // isFile must turn it down.
  fs::create_directories(tmp / "fifo");
  ::mkfifo((tmp / "fifo/trace.ndjson").c_str(), 0600);
  EXPECT_FALSE(isFile(tmp / "fifo/trace.ndjson"));
}

// A view with one walk of run r1 through screens A, B and C.
store::ProjectView wayView(bool first_has_action, std::string group) {
  store::ProjectView v;
  store::JourneyView j;
  j.ID = "j1";
  store::Walk w;
  w.RunID = "r1";
  w.Facets.Locale = "de";
  w.Facets.Platform = "web";
  for (const char* screen : {"A", "B", "C"}) {
    store::StepView s;
    s.ID = std::string("r1/s") + screen;
    s.Group = group;
    // Leaving the action off just the first step breaks the way at its start, so a search that
    // goes back from B finds no full path.
    if (first_has_action || std::string(screen) != "A") s.Action = model::Action{};
    s.After = std::make_shared<store::FrameView>();
    s.After->ScreenID = screen;
    w.Steps.push_back(s);
  }
  j.Walks.push_back(w);
  v.Journeys.push_back(j);
  return v;
}

TEST(CaptureLook, WayTo) {
  store::FrameView f;
  f.ScreenID = "B";
  f.StepID = "r1/sB";
  f.RunID = "r1";
  struct Case {
    const char* name;
    bool first_has_action;
    std::string group, platform;
    bool found;
  };
  // The way goes up to the step that shows B, so C is left out. Step ids lose their run prefix,
  // "r1/sA" to "sA". The platform asked for replaces the walk's "web", while the locale "de" is
  // kept.
  const Case cases[] = {
      {"the steps up to the screen", true, "", "ios", true},
      {"a step without an action ends the search", false, "", "ios", false},
      {"replayed steps do not count", true, "replay", "ios", false},
      {"no platform", true, "", "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto [way, found] = wayTo(wayView(c.first_has_action, c.group), f, c.platform);
    EXPECT_EQ(found, c.found);
    if (!found) continue;
    ASSERT_EQ(way.Steps.size(), 2u);
    EXPECT_EQ(way.Steps[0].ID, "sA");
    EXPECT_EQ(way.Steps[1].ID, "sB");
    EXPECT_EQ(way.Facets.Platform, "ios");
    EXPECT_EQ(way.Facets.Locale, "de");
    EXPECT_EQ(way.Journey.ID, "j1");
  }
  // No walk belongs to r2, so there is nothing to follow, whatever the platform.
  f.RunID = "r2";
  EXPECT_FALSE(wayTo(wayView(true, ""), f, "ios").second);
}

// A hundred runs landing over a minute of the fake clock reload the project
// at once, then at most once per 15 s.
class LandingTest : public testing::ModelTest {};

TEST_F(LandingTest, AHundredRunsOverAMinuteReloadAtMostFiveTimes) {
  if (!base::testing::HaveProgram("python3")) GTEST_SKIP() << "python3 is not installed";
  const std::string repo = tmp_ / "app";
  testing::MakeRepo(repo);
  NewApp();
  OpenAndWait(repo);
  Project& p = *app_->Project();
  const std::string out = tmp_ / "out";
  // One Python process writes the hundred run folders by running the script in a loop, which
  // spares a hundred interpreter starts.
  gitx::testing::Sh(".", "python3 -c \"import runpy, sys\nfor i in range(1, 101):\n  sys.argv = ['', '" + out +
                             "', 'run%d' % i, 'c0ffee', '2']\n  runpy.run_path('" TANDREL_APP_TESTING
                             "/make_run.py', run_name='__main__')\"");
  runLander lander(p, nullptr, out, base::Signal{}, tally{}, {});
  std::vector<WallTime> reloads;
  // Replaces the real reload with one that notes the fake time, so the test measures the spacing
  // and not the work of reloading.
  lander.reloads->reload = [&](Project& q) { reloads.push_back(q.app().clock().Now()); };
  const WallTime began = clock_->Now();
  for (int i = 1; i <= 100; ++i) {
    ASSERT_TRUE(lander.land(base::Background(), out + "/run" + std::to_string(i)));
    // The reload goes through the loop, so it has to be drained before the count is read. Clock
    // steps of 600ms make the hundred landings cover 60s: one reload at once, then one for each
    // 15s that passes, hence four or five.
    loop_.RunUntilIdle();
    if (i == 1) {
      EXPECT_EQ(reloads.size(), 1u) << "the first landing reloads at once";
    }
    clock_->Advance(600ms);
  }
  clock_->Advance(15s);  // the last pending reload falls due
  loop_.RunUntilIdle();
  EXPECT_EQ(lander.landed().runs, 100);
  ASSERT_LE(reloads.size(), 5u);
  ASSERT_GE(reloads.size(), 4u);
  EXPECT_EQ(reloads.front(), began);
  for (size_t i = 1; i < reloads.size(); ++i) EXPECT_GE(reloads[i] - reloads[i - 1], 15s);
}

#if defined(TANDREL_CORES)

using logLines = base::testing::LogLines;

// The query stands in double quotes inside a shell command, so it must not hold double quotes,
// dollar signs or backticks. The answer is text: counts are compared as strings or parsed by the
// caller.
std::string sql(const std::string& db, const std::string& query) {
  return gitx::testing::ShOut(".", "sqlite3 '" + db + "' \"" + query + "\"");
}

// A project the scenario core captures, its trust already given.
class CaptureTest : public testing::ModelTest {
 protected:
  // A skip in SetUp keeps the test body from running. The base class sets up first, so its
  // TearDown finds what it expects.
  void SetUp() override {
    ModelTest::SetUp();
    if (!base::testing::HaveProgram("node") || !base::testing::HaveProgram("sqlite3")) {
      GTEST_SKIP() << "node or sqlite3 is not installed";
    }
  }
  // Brings a project to the point where a capture may start: repository, core, app, question,
  // admission. It returns a value, so the fatal ASSERT macros cannot be used in it, and a failed
  // EXPECT does not stop it. With real_clock false the fixture's fake clock stays and the test has
  // to advance it.
  Project& Open(bool real_clock) {
    repo_ = tmp_ / "app";
    testing::MakeRepo(repo_);
    gitx::testing::Sh(repo_, "touch build.gradle && git add -A && git commit -qm marker");
    testing::InstallCore("scenario", tmp_ / "resources/cores", tmp_ / "calls.log");
    Options opts;
    opts.Resources = tmp_ / "resources";
    opts.NoDoctor = true;
    if (real_clock) opts.Clock = NewRealClock();
    NewApp(std::move(opts));
    Project* p = OpenDetected(repo_);
    // The optional tells "not answered yet" from "answered with no question": the wait ends on
    // either kind of answer, and the next check then asks for a real one.
    std::optional<std::shared_ptr<CaptureQuestion>> q;
    p->capturing().PrepareCapture("", [&](std::shared_ptr<CaptureQuestion> got, base::Status) { q = got; });
    EXPECT_TRUE(loop_.RunUntil([&] { return q.has_value(); }, "the question", 60s));
    EXPECT_TRUE(*q);
    question_ = *q;
    EXPECT_TRUE(p->capturing().admitCapture(*question_));
    commit_ = question_->Commit;
    return *p;
  }
  // With devices at 0 the list stays empty; otherwise it takes the first presets in order, so the
  // number must not exceed the presets there are.
  captureSpec Spec(std::map<std::string, std::string> options, int devices = 0) {
    captureSpec wanted;
    wanted.Target = "browser";
    wanted.Walk = "Whole app";
    wanted.Options = std::move(options);
    for (int i = 0; i < devices; ++i) wanted.Devices.push_back(devices::Presets()[static_cast<size_t>(i)]);
    return wanted;
  }
  // Pumps the loop until the capture has ended, calling each before every check so that a test can
  // watch states that pass. A failed ASSERT returns from this helper alone; the test itself goes
  // on.
  void WaitEnd(Project& p, std::function<void()> each = nullptr) {
    ASSERT_TRUE(loop_.RunUntil(
        [&] {
          if (each) each();
          // Both are needed: Running is the state shown, capture is the run object behind it.
          // Starting another capture or reading results while one of them is still set would meet
          // a half-ended run.
          return !p.capturing().Capture.Running && !p.capturing().capture;
        },
        "the capture to end", 60s));
  }
  std::string repo_, commit_;
  std::shared_ptr<CaptureQuestion> question_;
};

TEST_F(CaptureTest, TwoDevicesLandEveryRunOnceWhileTheJobsRun) {
  Project& p = Open(true);
  // Two devices with 3 runs of 4 steps give the 6 runs and 24 steps checked below. holdMs keeps a
  // trace open long enough for steps to be seen before a run has landed.
  p.capturing().startCaptureOn(p.Core, commit_, Spec({{"runs", "3"}, {"top", "true"}, {"holdMs", "1500"}, {"runSteps", "4"}}, 2));
  const std::string db = p.store().DBPath();
  bool live = false;
  std::set<std::string> statuses;
  WaitEnd(p, [&] {
    if (!p.capturing().Capture.Running) return;
    statuses.insert(p.capturing().Capture.StatusWords().first);
    // Steps without a landed run mean the trace is still being written; the query then proves that
    // those steps are already in the store. Once seen, the query is not repeated.
    if (!live && p.capturing().Capture.Steps > 0 && p.capturing().Capture.Runs == 0) {
      live = std::stoi(sql(db, "select count(*) from steps")) > 0;
    }
  });
  EXPECT_TRUE(live) << "no step showed while the first trace was open";
  // Which count a poll catches depends on timing, so four multiples of the 4 steps in a run are
  // accepted.
  EXPECT_TRUE(statuses.contains("Capturing 2/2 · 4 steps") || statuses.contains("Capturing 2/2 · 8 steps") ||
              statuses.contains("Capturing 2/2 · 12 steps") || statuses.contains("Capturing 2/2 · 16 steps"));
  EXPECT_EQ(p.capturing().Capture.Outcome, "passed") << p.capturing().Capture.Err;
  EXPECT_EQ(p.capturing().Capture.Runs, 6);
  EXPECT_EQ(p.capturing().Capture.Steps, 24);
  EXPECT_EQ(sql(db, "select count(*) from runs"), "6");
  EXPECT_TRUE(p.capturing().Capture.StatusWords().second.ends_with(" passed on 2 devices.")) << p.capturing().Capture.StatusWords().second;
  EXPECT_FALSE(p.capturing().Capture.Dir.empty());
  // A passed capture removes its output folder but keeps the path in Dir.
  EXPECT_FALSE(fs::exists(p.capturing().Capture.Dir));
  EXPECT_EQ(p.settings.MapCommit, commit_);
  EXPECT_EQ(app_->CaptureCommit(p.RootCommit), "");  // only an approval stores it
}

TEST_F(CaptureTest, AWholeWalkReplacesOlderRunsAndSweeps) {
  Project& p = Open(true);
  captureSpec wanted = Spec({{"runs", "2"}});
  wanted.Whole = true;
  p.capturing().startCaptureOn(p.Core, commit_, wanted);
  WaitEnd(p);
  ASSERT_EQ(p.capturing().Capture.Outcome, "passed") << p.capturing().Capture.Err;
  // The store was empty before this capture, so it had nothing to replace. Its two runs are what
  // the next one has to drop.
  EXPECT_EQ(p.capturing().Capture.Replaced, 0);
  // The older runs are dropped right after the first landing, beside the
  // landings that follow: the first trace held open keeps the second run
  // back until the drop is done, so its older journey is left without
  // steps and counted.
  wanted = Spec({{"runs", "2"}, {"holdMs", "1500"}});
  wanted.Whole = true;
  p.capturing().startCaptureOn(p.Core, commit_, wanted);
  WaitEnd(p);
  ASSERT_EQ(p.capturing().Capture.Outcome, "passed") << p.capturing().Capture.Err;
  const std::string db = p.store().DBPath();
  // Two runs, not four: the second capture's runs took the place of the first's.
  EXPECT_EQ(sql(db, "select count(*) from runs"), "2");
  EXPECT_GT(p.capturing().Capture.Replaced, 0);
  EXPECT_GT(p.capturing().Capture.Freed, 0);
  // Nothing unreferenced is left for another sweep.
  auto again = store::Sweep(base::Background(), p.store());
  ASSERT_TRUE(again);
  EXPECT_EQ(again->Blobs, 0);
}

TEST_F(CaptureTest, AFailingDeviceIsReportedAndTheNextRuns) {
  Project& p = Open(true);
  // The first device ends failed with its own error and a log; the second passes.
  captureSpec wanted = Spec({{"runs", "5"}, {"failRuns", "2"}, {"status", "failed"}, {"logText", "\x1b[31mboom\x1b[0m"}}, 2);
  p.capturing().startCaptureOn(p.Core, commit_, wanted);
  WaitEnd(p);
  EXPECT_EQ(p.capturing().Capture.Outcome, "failed");
  // Failed runs alone leave Err empty; they are told per device in the events. The options go to
  // both devices, so 2 × 5 runs land and 2 × 2 of them fail.
  EXPECT_EQ(p.capturing().Capture.Err, "");
  EXPECT_EQ(p.capturing().Capture.Runs, 10);
  EXPECT_EQ(p.capturing().Capture.Failed, 4);
  EXPECT_EQ(p.capturing().Capture.FailedRuns.size(), 4u);
  int warned = 0;
  for (const CaptureEvent& e : p.capturing().Capture.Events) warned += e.Level == "warn" && e.Text.ends_with(": 2 of 5 runs failed.");
  EXPECT_EQ(warned, 2);
  ASSERT_TRUE(p.capturing().Capture.FailLog);
  EXPECT_EQ(p.capturing().Capture.FailLog->Lines, (std::vector<std::string>{"boom"}));
  EXPECT_TRUE(fs::exists(p.capturing().Capture.Dir));  // kept for the report
  const std::string report = p.capturing().Capture.Report(repo_);
  EXPECT_NE(report.find("\n## Failed runs\n"), std::string::npos);
  // The colour codes are gone from the log text, and the heading has no "last n lines" because the
  // whole log fits.
  EXPECT_NE(report.find("\n## core.log\n\n```text\nboom\n```\n"), std::string::npos) << report;
}

TEST_F(CaptureTest, ACoreWithoutATraceGivesItsOwnError) {
  Project& p = Open(true);
  p.capturing().startCaptureOn(p.Core, commit_, Spec({{"runs", "0"}, {"steps", "0"}, {"status", "failed"}, {"error", "no app"}}, 1));
  WaitEnd(p);
  EXPECT_EQ(p.capturing().Capture.Outcome, "failed");
  EXPECT_EQ(p.capturing().Capture.Err, "no app");
  EXPECT_EQ(p.capturing().Capture.Runs, 1);  // a device that landed nothing counts as one failed run
  EXPECT_EQ(p.capturing().Capture.Failed, 1);
  ASSERT_FALSE(p.capturing().Capture.Events.empty());
  // With a single device the line does not name it.
  EXPECT_EQ(p.capturing().Capture.Events.back().Text, "Capture failed: no app.");
  EXPECT_EQ(p.capturing().Capture.StatusWords().first, "Failed");
}

TEST_F(CaptureTest, ACancelledCoreStillTalkingIsNeverSignalled) {
  logLines logs;
  Project& p = Open(false);
  p.capturing().startCaptureOn(p.Core, commit_, Spec({{"runs", "1"}, {"finish", "no"}, {"progressMs", "20"}}));
  // Waits for the job itself, so that the cancel meets a running job; a cancel during the start is
  // tested on its own below.
  ASSERT_TRUE(loop_.RunUntil([&] { return !p.capturing().Capture.Dir.empty() && p.capturing().capture && p.capturing().capture->job; }, "the job"));
  p.capturing().CancelCapture();
  EXPECT_TRUE(p.capturing().Capture.Stopping);
  // 90 steps add up to 90 fake seconds, well past the minute after which a silent core is
  // signalled. The core reports every 20ms and each sleep lasts 30ms, so its progress has real
  // time to arrive between steps.
  for (int i = 0; i < 90; ++i) {
    std::this_thread::sleep_for(30ms);  // real time for the core's progress; the stop's clock is fake
    clock_->Advance(1s);
    loop_.RunUntilIdle();
  }
  EXPECT_EQ(logs.text().find("signalling it"), std::string::npos);
  EXPECT_TRUE(p.capturing().Capture.Running);
}

TEST_F(CaptureTest, ACancelWhileTheJobStartsStopsIt) {
  Project& p = Open(true);
  p.capturing().startCaptureOn(p.Core, commit_, Spec({{"runs", "1"}, {"lateMs", "800"}, {"finish", "no"}}));
  const std::string log = tmp_ / "calls.log";
  // The core has logged the capture call but holds its answer back for 800ms, so the cancel falls
  // between the request and the job.
  ASSERT_TRUE(loop_.RunUntil([&] { return testing::CallsOf(testing::CoreCalls(log), "capture") > 0; }, "the start"));
  p.capturing().CancelCapture();
  WaitEnd(p);
  EXPECT_EQ(p.capturing().Capture.Err, "");
  EXPECT_FALSE(p.capturing().Capture.Stopping);
  // The job started after the cancel was asked for, and was stopped at once.
  EXPECT_EQ(testing::CallsOf(testing::CoreCalls(log), "job/cancel"), 1);
  EXPECT_EQ(p.capturing().Capture.Outcome, "cancelled");
}

TEST_F(CaptureTest, ASilentCoreIsSignalledAfterAMinute) {
  logLines logs;
  Project& p = Open(false);
  p.capturing().startCaptureOn(p.Core, commit_, Spec({{"runs", "1"}, {"finish", "no"}, {"silent", "true"}}));
  ASSERT_TRUE(loop_.RunUntil([&] { return !p.capturing().Capture.Dir.empty() && p.capturing().capture && p.capturing().capture->job; }, "the job"));
  // Holds on to the run, because the project lets go of it when the capture ends and tick still
  // reads its counter after that.
  std::shared_ptr<captureRun> run = p.capturing().capture;
  p.capturing().CancelCapture();
  // The clock may move only once the stop is waiting on it; a second added earlier would not count
  // as silence, and the tick numbers below would be off.
  ASSERT_TRUE(loop_.RunUntil([&] { return run->quietChecks > 0; }, "the stop's first wait"));
  // One second at a time, each once the stop waits again.
  auto tick = [&] {
    const int64_t n = run->quietChecks;
    clock_->Advance(1s);
    ASSERT_TRUE(loop_.RunUntil([&] { return run->quietChecks > n || !p.capturing().Capture.Running; }, "the next check"));
  };
  // After 60 ticks the core has been silent for exactly a minute, which is not yet enough. The
  // 61st passes the limit, hence "1m1s" in the log line.
  for (int i = 0; i < 60; ++i) tick();
  EXPECT_EQ(logs.text().find("signalling it"), std::string::npos);
  tick();
  ASSERT_TRUE(loop_.RunUntil([&] { return !p.capturing().Capture.Running; }, "the capture to end after the signal", 60s));
  EXPECT_NE(logs.text().find("app: the core said nothing for 1m1s after it was asked to stop; signalling it"),
            std::string::npos)
      << logs.text();
  // Ending the core by a signal still counts as the cancel that was asked for, not as an error.
  EXPECT_EQ(p.capturing().Capture.Outcome, "cancelled");
  EXPECT_EQ(p.capturing().Capture.Err, "");
  EXPECT_FALSE(p.capturing().Capture.Stopping);
}

TEST_F(CaptureTest, AWayCaptureRunsOneJobOnTheLooksDevice) {
  Project& p = Open(true);
  app::CaptureSettings settings;
  // The project's settings ask for two shards. A capture that walks a way must leave that option
  // out, which is checked in the job's parameters below.
  settings.Shards = 2;
  app_->SetCaptureSettings(p.RootCommit, settings);
  LookCapture lc;
  lc.Device = devices::Presets()[1];
  lc.Look = app::Look{"web", lc.Device.ID};
  lc.Title = "Cart";
  auto way = std::make_shared<coreproto::Way>();
  way->Steps = {{"s1", model::Action{}}};
  lc.Way = way;
  lc.Commit = commit_;
  // Works on a copy, so ForLook does not change the question the fixture admitted.
  auto q = std::make_shared<CaptureQuestion>(*question_);
  q->ForLook(lc);
  EXPECT_TRUE(q->WalksWay());
  p.capturing().ApproveCapture(q);
  // Running is set before ApproveCapture returns, without a turn of the loop.
  EXPECT_TRUE(p.capturing().Capture.Running);
  WaitEnd(p);
  int jobs = 0;
  for (const base::JsonValue& c : testing::CoreCalls(tmp_ / "calls.log")) {
    if (c.value("method", "") != "capture") continue;
    ++jobs;
    EXPECT_TRUE(c["params"].contains("way"));
    EXPECT_FALSE(c["params"]["options"].contains("shards"));
    EXPECT_EQ(c["params"]["options"].value("viewportWidth", ""), std::to_string(lc.Device.Width));
  }
  EXPECT_EQ(jobs, 1);
  EXPECT_EQ(p.capturing().Capture.Walk, lc.Words());
}

TEST_F(CaptureTest, HalfLandedRunsResumeAtTheNextOpen) {
  Project& p = Open(true);
  const std::string runs = paths::Join(paths::CacheDir(), "runs");
  // A run folder with pictures, landed without its end record.
  auto half = [&](const std::string& out, const std::string& run, const std::string& landed_as = "") {
    fs::create_directories(out);
    gitx::testing::Sh(".", "python3 '" TANDREL_COMMENT_RUNS "' '" + out + "' " + run + " " + commit_);
    const std::string dir = paths::Join(out, run);
    // Cutting the last line takes the end record away, so the landing below must give an error.
    // KeepSource leaves the folder as it is, and the full trace is then put back for the resumed
    // landing to read.
    gitx::testing::Sh(dir, "cp trace.ndjson full && head -n -1 full > trace.ndjson");
    ingest::Options keep;
    keep.KeepSource = true;
    keep.RunID = landed_as;
    EXPECT_TRUE(ingest::RunWith(base::Background(), p.store(), dir, keep).Err);
    gitx::testing::Sh(dir, "mv full trace.ndjson");
    return dir;
  };
  const std::string inside = half(runs + "/job-a", "in");
  const std::string outside = half(tmp_ / "elsewhere", "out");
  // This path begins with the runs folder as text but leads out of it. Its pictures must survive,
  // so the test for "inside" has to resolve the path first.
  const std::string climbing = half(runs + "/../climb", "up");
  const std::string gone = half(runs + "/job-b", "gone");
  // A walk whose trace names a run the store held already began landing under another id.
  half(runs + "/job-c", "in", "again");
  fs::remove_all(gone);
  // A run the last process left "running" (its ingest was cut short).
  ASSERT_TRUE(store::ReopenRun(base::Background(), p.store(), "gone"));
  auto left = store::IncompleteIngests(base::Background(), p.store());
  ASSERT_TRUE(left);
  // The five are in, out, up, gone and again; the last two landings of "in" count apart because
  // their ids differ.
  ASSERT_EQ(left->size(), 5u);
  p.capturing().resumeLandings(base::Background(), *left);
  // Resuming clears the pictures of a run folder under the cache's runs folder, but leaves folders
  // elsewhere untouched.
  EXPECT_FALSE(fs::exists(inside + "/shots/s1.png"));
  EXPECT_TRUE(fs::exists(outside + "/shots/s1.png"));
  EXPECT_TRUE(fs::exists(climbing + "/shots/s1.png"));
  for (const char* id : {"in", "out", "up", "again"}) {
    SCOPED_TRACE(id);
    auto run = store::GetRun(base::Background(), p.store(), id);
    ASSERT_TRUE(run);
    EXPECT_EQ(run->Status, "passed");
  }
  auto run = store::GetRun(base::Background(), p.store(), "gone");
  ASSERT_TRUE(run);
  // Its folder is gone, so there is no trace to finish from, and the run is closed as crashed
  // instead of staying "running".
  EXPECT_EQ(run->Status, "crashed");
  // A crashed run whose trace is stored whole is left alone.
  left = store::IncompleteIngests(base::Background(), p.store());
  ASSERT_TRUE(left);
  // The four runs that landed whole have left the list; "gone" stays on it, as its end record was
  // never stored.
  ASSERT_EQ(left->size(), 1u);
  EXPECT_EQ(left->front().RunID, "gone");
}

#endif

}  // namespace
}  // namespace tandrel::app
