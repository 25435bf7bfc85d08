/*
 * Checks the words built from a capture state, mostly through tables: a row fills a fresh state or
 * map, calls a words function and compares the whole text, so a change of wording, punctuation or
 * precedence fails a named row. signIn and mapOf give the shared starting state and map, and ages
 * are counted from one fixed moment. The last test goes through the real shell instead: it ingests
 * runs into a new repository, opens it, then edits the project's capture state between frames and
 * reads texts and tooltips back from the drawn UI.
 */
#include "app/capture/capturing.h"
#include "ui/shell/window/capture_words.h"

#include <gtest/gtest.h>

#include <chrono>
#include <regex>
#include <string>
#include <vector>

#include "app/map/journey_index.h"
#include "app/root/project.h"
#include "app/testing/fixtures.h"
#include "base/testing/programs.h"
#include "ui/fw/testing/harness.h"
#include "ui/shell/testing/harness.h"

namespace tandrel::ui::shell {
namespace {

using namespace std::chrono_literals;

// Tags made from it are its first seven characters, "0123456", while the map's "Captured at
// commit" tooltip carries all forty.
const std::string kLong = "0123456789abcdef0123456789abcdef01234567";  // 40 hex digits
// A fixed present, 20000 days after a default WallTime. The functions that word an age take the
// time as a parameter, so kNow - 5min reads the same on each run.
const app::WallTime kNow = app::WallTime{} + std::chrono::hours(24 * 20000);

// A capture of the walk "sign-in" at the long commit.
app::CaptureState signIn() {
  // Outcome, phase, counts and times keep their defaults, so a test sets only what it is about.
  app::CaptureState c;
  c.Walk = "sign-in";
  c.Commit = kLong;
  return c;
}

// Makes one journey per entry, with IDs j0, j1 and so on in the order given. A commit named twice
// gives two journeys, and an empty string gives a journey without a commit.
app::Map mapOf(const std::vector<std::string>& commits) {
  app::Map m;
  auto idx = std::make_shared<app::MapIndex>();
  for (size_t i = 0; i < commits.size(); ++i) {
    app::MapJourney j;
    j.ID = "j" + std::to_string(i);
    j.Commit = commits[i];
    m.Journeys.push_back(j);
    // The index needs a matching entry for each journey: with no journeys in the index the commit
    // tag comes out empty, whatever the map's own list holds.
    app::IndexJourney ij;
    ij.ID = j.ID;
    idx->Journeys.push_back(ij);
  }
  m.Index = idx;
  return m;
}

// The last row holds the fallback. "Build", "build " and "Walk" read "working" because matching
// neither folds case nor trims spaces.
TEST(CaptureWords, PhaseWords) {
  // Each row: the words and every phase that reads so; matching is exact.
  struct Case {
    std::string words;
    std::vector<std::string> phases;
  } cases[] = {
      {"preparing the data", {"seed", "states", "databases"}},
      {"capturing", {"walk", "drive", "journey", "restore", "capture"}},
      {"copying the commit", {"copy"}},
      {"starting the local server", {"core", "server-boot", "server-start"}},
      {"starting", {"start"}},
      {"building", {"build"}},
      {"crawling for flows", {"crawl"}},
      {"starting the emulator", {"device"}},
      {"warming up", {"warmup"}},
      {"checking for secrets", {"search"}},
      {"deleting the older captures", {"replace"}},
      {"installing", {"install"}},
      {"cleaning up", {"teardown"}},
      {"working", {"", "working", "Build", "build ", "Walk"}},
  };
  // The phase is printed in quotes so that an empty one or a trailing space can be seen in the
  // failure message.
  for (const auto& c : cases)
    for (const std::string& phase : c.phases) EXPECT_EQ(phaseWords(phase), c.words) << "phase \"" << phase << "\"";
}

// The phase is worded only while journeys, steps and flows are all zero. A single count above
// zero, an empty phase or a stop under way switches to the status headline, and the stop does so
// even with the known phase "build".
TEST(CaptureWords, CapturingWordsNameThePhaseUntilThereIsSomethingToCount) {
  struct Case {
    const char* name;
    std::string phase;
    bool stopping;
    int64_t journeys, steps, flows;
    std::string words;  // empty: the status headline
  } cases[] = {
      {"server starting", "server-start", false, 0, 0, 0, "Starting the local server…"},
      {"unknown phase", "working", false, 0, 0, 0, "Working…"},
      {"deleting", "replace", false, 0, 0, 0, "Deleting the older captures…"},
      {"empty phase", "", false, 0, 0, 0, ""},
      {"stopping", "build", true, 0, 0, 0, ""},
      {"journeys planned", "walk", false, 4, 0, 0, ""},
      {"steps brought", "walk", false, 0, 3, 0, ""},
      {"flows found", "crawl", false, 0, 0, 2, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    app::CaptureState s = signIn();
    s.Running = true;
    s.Phase = c.phase;
    s.Stopping = c.stopping;
    s.Journeys = c.journeys;
    s.Steps = c.steps;
    s.Flows = c.flows;
    // The expected headline is taken from the state itself, so these rows check that it is passed
    // on unchanged, not what it says.
    std::string want = c.words.empty() ? s.StatusWords().first : c.words;
    // Without this, a row would also pass when the headline and the result were both empty.
    EXPECT_FALSE(want.empty());
    EXPECT_EQ(capturingWords(s), want);
  }
}

// Planned journeys are enough for a range, even at done 0. Without them both steps and done must
// be above zero: 3 steps at done 0 give none, nor does done 0.5 without steps, but 3 steps at done
// 0.2 do.
TEST(CaptureWords, ProgressRangeOnlyOnceCounted) {
  struct Case {
    int64_t journeys, steps;
    double done;
    bool counts;
  } cases[] = {{0, 0, 0, false}, {0, 0, 0.5, false}, {0, 3, 0, false}, {0, 3, 0.2, true}, {4, 0, 0, true}};
  for (const auto& c : cases) {
    app::CaptureState s;
    s.Journeys = c.journeys;
    s.Steps = c.steps;
    s.Done = c.done;
    EXPECT_EQ(captureCounts(s), c.counts) << c.journeys << " journeys, " << c.steps << " steps, done " << c.done;
  }
}

// The older count is of journeys, while the tooltip lists distinct commits in the order they are
// met, three at most before the ellipsis. A journey without a commit counts as being at the shown
// one: "", kLong, "feedfacecafe1234", "" gives 3 here and 1 older. Only hexadecimal names are cut
// to seven characters, so "release-2026-12" stays whole.
TEST(CaptureWords, CommitTag) {
  // Seven journeys: one at "here" and six at five other commits, since "aaaaaaa1" stands twice. It
  // adds two to the older count but is named once.
  std::vector<std::string> five = {"aaaaaaa1", "here", "bbbbbbb2", "ccccccc3", "ddddddd4", "eeeeeee5", "aaaaaaa1"};
  struct Case {
    const char* name;
    std::string commit;
    std::vector<std::string> journeys;
    commitTag want;
  } cases[] = {
      {"all at the commit, long hex cut in the tag only", kLong, {kLong, ""},
       {"0123456", 0, "Captured at commit " + kLong}},
      {"a long name that is not hexadecimal stays whole", "release-2026-12", {"release-2026-12"},
       {"release-2026-12", 0, "Captured at commit release-2026-12"}},
      {"seven hex digits stay as they are", "abcdef0", {"abcdef0"}, {"abcdef0", 0, "Captured at commit abcdef0"}},
      {"journeys without a commit count as here", kLong, {"", kLong, "feedfacecafe1234", ""},
       {"0123456", 1,
        "Newest capture: 0123456 (3 journeys). The other 1 journey show their latest capture, feedfac."}},
      {"five other commits list three and an ellipsis", "here", five,
       {"here", 6,
        "Newest capture: here (1 journey). The other 6 journeys show their latest capture, aaaaaaa, bbbbbbb, "
        "ccccccc, …."}},
      {"exactly four other commits, the first met again last, list three and an ellipsis", "x",
       {"aaaaaaa1", "bbbbbbb2", "aaaaaaa1", "ccccccc3", "ddddddd4", "x", "aaaaaaa1"},
       {"x", 6,
        "Newest capture: x (1 journey). The other 6 journeys show their latest capture, aaaaaaa, bbbbbbb, "
        "ccccccc, …."}},
      {"three other commits list all three", "x", {"aaaaaaa1", "bbbbbbb2", "ccccccc3", "x", "x"},
       {"x", 3,
        "Newest capture: x (2 journeys). The other 3 journeys show their latest capture, aaaaaaa, bbbbbbb, "
        "ccccccc."}},
      {"no commit", "", {kLong}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(mapCommitTag(c.commit, mapOf(c.journeys)), c.want);
  }

  // The map still lists a journey at kLong in both checks below. A missing index and an index
  // without journeys each give an entirely empty tag, not one with a count of zero.
  app::Map no_index = mapOf({kLong});
  no_index.Index = nullptr;
  EXPECT_EQ(mapCommitTag(kLong, no_index), commitTag{});
  app::Map empty_index = mapOf({kLong});
  empty_index.Index = std::make_shared<app::MapIndex>();
  EXPECT_EQ(mapCommitTag(kLong, empty_index), commitTag{});
}

// The age comes from the newest section that has a time: of 3 h ago, 5 min ago and none, the line
// says 5m. With no time at all the age is left out and the tag stands alone. In the "older
// journeys" row three journeys are older but two commits are named, as "1111111a" comes twice.
TEST(CaptureWords, ProjectCaptureLine) {
  struct Case {
    const char* name;
    std::vector<std::optional<app::WallTime>> captured;
    std::vector<std::string> journeys;
    projectCaptureWords want;
  } cases[] = {
      {"never captured", {std::nullopt}, {kLong}, {"0123456", "", "Captured at commit " + kLong}},
      {"the newest section decides", {kNow - 3h, kNow - 5min, std::nullopt}, {kLong},
       {"0123456 · captured 5m ago", "", "Captured at commit " + kLong}},
      {"just now", {kNow - 10s}, {kLong}, {"0123456 · captured just now", "", "Captured at commit " + kLong}},
      {"older journeys", {kNow - 2h}, {kLong, "1111111a", "2222222b", "1111111a"},
       {"0123456 · captured 2h ago", "3 journeys older",
        "Newest capture: 0123456 (1 journey). The other 3 journeys show their latest capture, 1111111, 2222222."}},
      {"one older", {}, {kLong, "1111111a"},
       {"0123456", "1 journey older",
        "Newest capture: 0123456 (1 journey). The other 1 journey show their latest capture, 1111111."}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    app::Map m = mapOf(c.journeys);
    // The sections go into a copy of the index that mapOf made, because the copy keeps its
    // journeys, and without those the tag would be empty.
    auto idx = std::make_shared<app::MapIndex>(*m.Index);
    for (const auto& t : c.captured) idx->Sections.push_back(app::IndexSection{.Title = "Shop", .Captured = t});
    m.Index = idx;
    EXPECT_EQ(projectCapture(kLong, kNow, m), c.want);
  }
  // Without a commit all three texts are empty, although the map has a journey.
  EXPECT_EQ(projectCapture("", kNow, mapOf({kLong})), projectCaptureWords{});
}

TEST(CaptureWords, WholeLineOnlyWhenItFits) {
  // Counts one unit per byte so that widths can be added up by hand. The middle dot takes two
  // bytes in UTF-8, which makes the separator four.
  auto bytes = [](std::string_view s) { return static_cast<float>(s.size()); };
  std::string line = "0123456";
  std::string older = "1 journey older";  // with line and " · ": 7 + 4 + 15 = 26 bytes
  struct Case {
    std::string older;
    float width;
    std::string want;
  } cases[] = {
      {older, 41, line + " · " + older},  // 4 + 26 + 11 = 41
      {older, 40.5, line},
      {"", 1000, line},
  };
  // The limit is inclusive: at 41 the older words are joined, at 40.5 they are dropped whole
  // rather than cut. Empty older words add no separator, however wide the space.
  for (const auto& c : cases) EXPECT_EQ(wholeLine(line, c.older, c.width, bytes), c.want) << c.width;
}

// The reasons have an order: guest, running, detecting, then nothing to capture with. The first
// rows also set the flags of the later reasons, so swapping two checks fails a row. The branch
// words are used only when canCapture is false; a detected core makes them irrelevant.
TEST(CaptureWords, WhyACaptureCannotStart) {
  const std::string unset = "Capture isn't set up for this project yet. Existing captures are still visible.";
  struct Case {
    const char* name;
    captureReadiness r;
    std::string reason;
  } cases[] = {
      {"guest first", {.guest = true, .running = true, .detecting = true, .canCapture = true},
       "Requires a local project. Leave this shared session and open the project locally."},
      {"running", {.running = true, .detecting = true, .canCapture = true}, "Capture in progress"},
      {"detecting", {.detecting = true, .canCapture = true}, "Getting ready to capture…"},
      {"ready", {.canCapture = true}, ""},
      {"nothing to capture with", {}, unset},
      // A set-up that waits on its branch says so rather than that there is none.
      {"set up on a branch", {.elsewhere = "Capture is set up on the branch b."}, "Capture is set up on the branch b."},
      {"set up on a branch, but a core", {.canCapture = true, .elsewhere = "Capture is set up on the branch b."}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(captureBlocked(c.r), c.reason);
    app::CaptureState s;
    // A blocked button shows the bare reason in place of the invitation. The state here has no
    // outcome, so no line about a last capture follows.
    EXPECT_EQ(captureHelpFor(c.r, "Shop", s, kNow), c.reason.empty() ? "Capture a commit of Shop (Ctrl+R)" : c.reason);
  }
}

// The second line needs both the outcome "passed" and an end time. Ages are spelled "5 min ago"
// and "3 h ago" here, unlike the map line's "5m ago", so the two formats can't be swapped for each
// other.
TEST(CaptureWords, ButtonTipNamesTheLastCaptureThatPassed) {
  struct Case {
    const char* name;
    std::string outcome;
    app::Duration ago;
    bool ended;
    std::string want;
  } cases[] = {
      {"within a minute", "passed", 30s, true, "Capture a commit of Shop (Ctrl+R)\nLast capture: 12 steps, just now"},
      {"minutes", "passed", 5min, true, "Capture a commit of Shop (Ctrl+R)\nLast capture: 12 steps, 5 min ago"},
      {"hours", "passed", 3h, true, "Capture a commit of Shop (Ctrl+R)\nLast capture: 12 steps, 3 h ago"},
      {"no end time", "passed", 0s, false, "Capture a commit of Shop (Ctrl+R)"},
      {"failed", "failed", 30s, true, "Capture a commit of Shop (Ctrl+R)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    app::CaptureState s = signIn();
    s.Outcome = c.outcome;
    s.Steps = 12;
    // The "no end time" row leaves Ended at its default; its 0s is not used.
    if (c.ended) s.Ended = kNow - c.ago;
    EXPECT_EQ(captureHelpFor({.canCapture = true}, "Shop", s, kNow), c.want);
  }
}

// One state is changed step by step, so the order of the checks matters. Four planned journeys
// alone keep the phase words; the counts take over once a journey is walked, and stopping then
// outranks the counts.
TEST(CaptureWords, RunningCaptureHelp) {
  app::CaptureState s = signIn();
  s.Running = true;
  s.Phase = "build";
  EXPECT_EQ(captureHelp(s), "sign-in at 0123456: building");
  s.Phase = "working";
  EXPECT_EQ(captureHelp(s), "sign-in at 0123456: working");
  s.Journeys = 4;
  EXPECT_EQ(captureHelp(s), "sign-in at 0123456: working");  // nothing walked yet
  s.Walked = 1;
  s.Steps = 3;
  EXPECT_EQ(captureHelp(s), "sign-in at 0123456: 1 of 4 journeys walked, 3 steps");
  s.Stopping = true;
  EXPECT_EQ(captureHelp(s), "sign-in at 0123456: stopping and cleaning up");
}

// A partial capture without an error, or a cancelled one even with an error, reads "Partial
// capture". Other errors give the end line and then only the first reason, the text before "|",
// with a capital. "2 runs failed" needs some runs to have passed: 2 of 5 leaves 3, while 5 of 5
// reads "Capture failed".
TEST(CaptureWords, TheProblemTheLastCaptureLeft) {
  struct Case {
    const char* name;
    std::string outcome, err, ended_in;
    bool partial;
    int64_t runs, failed, steps, replaced;
    app::Duration took;
    captureProblemWords want;
  } cases[] = {
      {"passed", "passed", "", "", false, 5, 0, 4, 0, 0s, {}},
      {"nothing yet", "", "", "", false, 0, 0, 0, 0, 0s, {}},
      {"partial", "passed", "", "", true, 5, 0, 4, 0, 0s,
       {"Partial capture", "5 runs finished. Run a full capture to refresh unreached routes."}},
      {"partial, cancelled with an error", "cancelled", "stopped by you", "", true, 1, 0, 0, 0, 0s,
       {"Partial capture", "1 run finished. Run a full capture to refresh unreached routes."}},
      {"stopped, nothing added", "cancelled", "", "", false, 0, 0, 0, 0, 0s,
       {"Capture stopped", "You stopped the capture of sign-in at 0123456. Nothing was added."}},
      {"stopped, one step", "cancelled", "", "", false, 0, 0, 1, 0, 0s,
       {"Capture stopped", "You stopped the capture of sign-in at 0123456. Its 1 step is on the map."}},
      {"stopped, older ones removed", "cancelled", "", "", false, 0, 0, 3, 2, 0s,
       {"Capture stopped",
        "You stopped the capture of sign-in at 0123456. Its 3 steps are on the map. Removed older captures for 2 "
        "journeys."}},
      {"some runs failed", "failed", "", "", false, 5, 2, 7, 0, 0s,
       {"2 runs failed",
        "3 of 5 runs of sign-in at 0123456 passed. Failed journeys are shown up to the failing step."}},
      {"every run failed", "failed", "", "", false, 5, 5, 0, 0, 0s,
       {"Capture failed", "The capture of sign-in at 0123456 failed."}},
      {"crashed", "crashed", "", "", false, 0, 0, 0, 0, 0s,
       {"Capture failed", "The capture of sign-in at 0123456 crashed."}},
      {"an error shows the end line and the first reason", "failed",
       "the server did not start | port 3000 is taken", "build", false, 2, 0, 0, 0, 12s,
       {"Capture failed", "Failed while building, after 12s\nThe server did not start"}},
      {"a partial capture with an error names what was not reached", "failed", "the browser closed", "walk", true, 3,
       0, 0, 0, 63s,
       {"Capture failed",
        "Failed while capturing, after 1m 3s\nNot reached lists only what its 3 runs missed.\nThe browser closed"}},
      {"an error without an outcome", "", "no core", "", false, 0, 0, 0, 0, 0s, {"Capture failed", "Failed\nNo core"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    app::CaptureState s = signIn();
    s.Outcome = c.outcome;
    s.Err = c.err;
    s.EndedIn = c.ended_in;
    s.Partial = c.partial;
    s.Runs = c.runs;
    s.Failed = c.failed;
    s.Steps = c.steps;
    s.Replaced = c.replaced;
    // Rows with 0s leave both times unset, and their words then carry no "after" part. Only the
    // difference between the times shows, so the start itself is arbitrary.
    if (c.took > 0s) {
      s.Started = kNow - 1h;
      s.Ended = s.Started + c.took;
    }
    EXPECT_EQ(captureProblem(s), c.want);
    // For a capture that is not running, the log button and the problem title must come and go
    // together, or a problem would be shown with no log to open.
    EXPECT_EQ(captureLogOffered(s), !c.want.title.empty());
  }
}

// No outcome or error is set, so running alone offers the log, and it goes again when the run ends
// with nothing to report.
TEST(CaptureWords, LogOfferedWhileRunning) {
  app::CaptureState s = signIn();
  s.Running = true;
  EXPECT_TRUE(captureLogOffered(s));
  s.Running = false;
  EXPECT_FALSE(captureLogOffered(s));
}

// While a capture runs, its phase or the stop decides the headline. Afterwards an error outranks
// the outcome: "passed" with "late failure" reads as failed. The partial wording needs some runs
// to have passed, so 5 of 5 failed is a plain "Failed" with the stronger tone and symbol of an
// error.
TEST(CaptureWords, LogHeadline) {
  struct Case {
    const char* name;
    bool running, stopping;
    std::string phase, outcome, err, ended_in;
    int64_t runs, failed;
    app::Duration took;
    captureEndWords want;
  } cases[] = {
      {"passed in 75 s", false, false, "", "passed", "", "", 5, 0, 75s,
       {"Passed in 1m 15s", 3, "checkmark.circle.fill"}},
      {"passed in 4.36 s", false, false, "", "passed", "", "", 1, 0, 4360ms,
       {"Passed in 4.4s", 3, "checkmark.circle.fill"}},
      {"passed in 42.9 s", false, false, "", "passed", "", "", 1, 0, 42900ms,
       {"Passed in 42s", 3, "checkmark.circle.fill"}},
      {"some runs failed", false, false, "", "failed", "", "walk", 5, 2, 63s,
       {"2 of 5 runs failed, after 1m 3s", 4, "exclamationmark.triangle.fill"}},
      {"some runs failed, no time", false, false, "", "failed", "", "", 5, 2, 0s,
       {"2 of 5 runs failed", 4, "exclamationmark.triangle.fill"}},
      {"stopped while building", false, false, "", "cancelled", "", "build", 0, 0, 12s,
       {"Stopped while building, after 12s", 4, "stop.circle.fill"}},
      {"stopped in an unknown phase", false, false, "", "cancelled", "", "working", 0, 0, 0s,
       {"Stopped while working", 4, "stop.circle.fill"}},
      {"crashed", false, false, "", "crashed", "", "device", 0, 0, 2h + 5min + 9s,
       {"Capture crashed while starting the emulator, after 2h 5m", 5, "xmark.octagon.fill"}},
      {"an error without an outcome", false, false, "", "", "no core", "", 0, 0, 0s,
       {"Failed", 5, "xmark.octagon.fill"}},
      {"passed with an error", false, false, "", "passed", "late failure", "search", 0, 0, 9s,
       {"Failed while checking for secrets, after 9.0s", 5, "xmark.octagon.fill"}},
      {"every run failed", false, false, "", "failed", "", "", 5, 5, 0s, {"Failed", 5, "xmark.octagon.fill"}},
      {"running, deleting", true, false, "replace", "", "", "", 0, 0, 0s,
       {"Deleting the older captures…", 1, "record.circle"}},
      {"running, unknown phase", true, false, "working", "", "", "", 0, 0, 0s, {"Working…", 1, "record.circle"}},
      {"stopping whatever the phase", true, true, "replace", "", "", "", 0, 0, 0s,
       {"Stopping and cleaning up", 4, "stop.circle"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    app::CaptureState s = signIn();
    s.Running = c.running;
    s.Stopping = c.stopping;
    s.Phase = c.phase;
    s.Outcome = c.outcome;
    s.Err = c.err;
    s.EndedIn = c.ended_in;
    s.Runs = c.runs;
    s.Failed = c.failed;
    if (c.took > 0s) {
      s.Started = kNow - 3h;
      s.Ended = s.Started + c.took;
    }
    EXPECT_EQ(captureEnd(s), c.want);
  }
}

// Below ten seconds one decimal is kept and rounded, so 4360 ms is "4.4s". From ten seconds on the
// rest is dropped: 42900 ms is "42s", and 59999 ms stays "59s" and never reads "60s". Hours are
// not turned into days, so 30 h is "30h 0m".
TEST(CaptureWords, TookWords) {
  struct Case {
    app::Duration d;
    std::string words;
  } cases[] = {
      {0s, "0.0s"},     {4360ms, "4.4s"},  {9940ms, "9.9s"},  {10s, "10s"},         {42900ms, "42s"},
      {59999ms, "59s"}, {60s, "1m 0s"},    {75s, "1m 15s"},   {3599s, "59m 59s"},   {1h, "1h 0m"},
      {2h + 5min + 59s, "2h 5m"},          {30h, "30h 0m"},
  };
  for (const auto& c : cases) EXPECT_EQ(tookWords(c.d), c.words) << c.d.count();
}

// A running capture counts walked against planned journeys, capped at the plan: 6 walked of 4
// reads "4 of 4". A finished one takes the journey count from the map argument instead, and found
// flows replace both steps and journeys. With no steps brought, or every run failed, only the walk
// and commit remain, even though the map has journeys.
TEST(CaptureWords, WhatTheCaptureDid) {
  struct Case {
    const char* name;
    bool running;
    std::string outcome;
    int64_t journeys, walked, runs, failed, steps, flows, map_journeys;
    std::string want;
  } cases[] = {
      {"passed", false, "passed", 0, 0, 2, 0, 7, 0, 3, "7 steps · 3 journeys · sign-in at 0123456"},
      {"passed, flows found", false, "passed", 0, 0, 2, 0, 7, 2, 0, "2 flows · sign-in at 0123456"},
      {"partly failed", false, "failed", 0, 0, 5, 2, 1, 0, 1, "1 step · 1 journey · sign-in at 0123456"},
      {"passed, nothing brought", false, "passed", 0, 0, 0, 0, 0, 0, 3, "sign-in at 0123456"},
      {"every run failed", false, "failed", 0, 0, 5, 5, 7, 0, 3, "sign-in at 0123456"},
      {"running", true, "", 4, 6, 0, 1, 9, 0, 3, "4 of 4 journeys · 1 failed · 9 steps · sign-in at 0123456"},
      {"running, nothing planned", true, "", 0, 0, 0, 0, 0, 0, 3, "sign-in at 0123456"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    app::CaptureState s = signIn();
    s.Running = c.running;
    s.Outcome = c.outcome;
    s.Journeys = c.journeys;
    s.Walked = c.walked;
    s.Runs = c.runs;
    s.Failed = c.failed;
    s.Steps = c.steps;
    s.Flows = c.flows;
    EXPECT_EQ(captureDid(c.map_journeys, s), c.want);
  }

  app::CaptureState started = signIn();
  started.Started = kNow;
  // The start is shown in local time, which depends on the machine's time zone, so only the shape
  // of the digits is matched.
  EXPECT_TRUE(std::regex_match(captureDid(0, started), std::regex("sign-in at 0123456 · started \\d\\d:\\d\\d:\\d\\d")))
      << captureDid(0, started);
  // With no walk, commit or start the parts are all missing, and no stray separator may be left.
  app::CaptureState bare;
  EXPECT_EQ(captureDid(0, bare), "");
}

TEST(CaptureWords, LogSectionWords) {
  EXPECT_EQ(droppedWords(0), "");
  EXPECT_EQ(droppedWords(1), "1 earlier line not kept");
  // Counts of a thousand or more are grouped with a comma.
  EXPECT_EQ(droppedWords(1200), "1,200 earlier lines not kept");

  app::CaptureState s;
  EXPECT_EQ(failedRunsCaption(s), "");
  s.Runs = 5;
  s.Failed = 2;
  EXPECT_EQ(failedRunsCaption(s), "2 of 5 runs");
  // The noun follows the total and not the failed count, so 1 of 1 takes the singular.
  s.Runs = 1;
  s.Failed = 1;
  EXPECT_EQ(failedRunsCaption(s), "1 of 1 run");

  EXPECT_EQ(whatWentWrong(s), "");
  // All reasons are kept, split at "|" and trimmed, one a line. They are not capitalised, unlike
  // the single reason in the problem's detail.
  s.Err = " the server did not start | port 3000 is taken ";
  EXPECT_EQ(whatWentWrong(s), "the server did not start\nport 3000 is taken");
  s.Err = "step s3 failed: \u202eevil\u202c <script>";
  EXPECT_EQ(whatWentWrong(s), "step s3 failed: \u202Eevil\u202C <script>");

  // The caption counts the lines that were kept and appears only when Cut is set; the same log
  // without it has none.
  app::CaptureLog log{.Path = "/tmp/run/core.log", .Lines = std::vector<std::string>(120, "ok"), .Cut = true};
  EXPECT_EQ(logFileCaption(log), "last 120 lines");
  log.Lines = {"one"};
  EXPECT_EQ(logFileCaption(log), "last 1 line");
  log.Cut = false;
  EXPECT_EQ(logFileCaption(log), "");
}

// Each invalid byte gets its own U+FFFD, so \xff\xfe turns into two, and a lone lead byte at the
// end into one. The literal is split before "b" because b is a hex digit and would otherwise be
// read as part of the \xfe escape.
TEST(CaptureWords, OutsideBytesAreShownSafely) {
  struct Case {
    const char* name;
    std::string in, want;
  } cases[] = {
      {"plain", "server up", "server up"},
      {"invalid bytes", "a\xff\xfe" "b\x80", "a\uFFFD\uFFFDb\uFFFD"},
      {"cut short sequence", "caf\xc3", "caf\uFFFD"},
      {"valid text kept", "café ✓ \uFFFD", "café ✓ \uFFFD"},
      {"hidden characters kept, for the text to mark", "step s3 failed: \u202eevil\u202c <script>",
       "step s3 failed: \u202Eevil\u202C <script>"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(logLineText(c.in), c.want);
  }

  // The lengths are given because the text holds a zero byte, at which a plain literal would end.
  // The control bytes 01 and 00 stay, while ff and 9c each grow to the three bytes of U+FFFD: 1 +
  // 3 + 1 + 3, a newline and "fine" make 13.
  app::CaptureLog tail{.Path = "core.log", .Lines = {std::string("\x01\xff\0\x9c", 4), "fine"}};
  EXPECT_EQ(logFileText(tail), std::string("\x01\uFFFD\0\uFFFD\nfine", 13));

  // One mebibyte on a single line must come back under 4096 bytes with its beginning intact. The
  // ellipsis is three bytes in UTF-8, hence the last three are compared.
  std::string huge(1 << 20, 'x');
  std::string shown = logLineText(huge);
  EXPECT_LT(shown.size(), 4096u);
  EXPECT_EQ(shown.substr(shown.size() - 3), "…");
  EXPECT_EQ(shown.substr(0, 100), huge.substr(0, 100));
}

class CaptureLineTest : public testing::ShellTest {};

// The lead map's header shows the commit the map was captured at, the
// progress words while a capture runs, and the last capture's problem.
TEST_F(CaptureLineTest, LeadMapHeaderFollowsTheCapture) {
  // The paths go through a shell, so they are quoted before they are joined into a command.
  auto q = base::testing::ShellQuote;
  std::string repo = tmp_ / "shop";
  app::testing::MakeRepo(repo);
  // Git ends the hash with a newline. It has to go before head is placed in the middle of the next
  // command and compared with tooltips.
  auto head = base::testing::Run("git -C " + q(repo) + " rev-parse HEAD").Stdout;
  while (!head.empty() && head.back() == '\n') head.pop_back();
  // The word "landed" is printed only if both the script and the ingest succeed. The redirection
  // covers the ingest alone, so output from the script would also make the comparison below fail.
  auto landed = base::testing::Run("python3 " + q(TANDREL_MAP_RUNS) + " " + q(tmp_ / "runs") + " " + head +
                                   " && " TANDREL_PROGRAM " ingest --project " + q(repo) + " " +
                                   q(tmp_ / "runs/and1") + " >/dev/null 2>&1 && echo landed");
  ASSERT_EQ(landed.Stdout, "landed\n");

  testing::ShellHarness h(tmp_);
  ASSERT_TRUE(h.Open(repo));
  auto p = h.app().ctl().Project();
  // The map need not be there as soon as the project opens. The condition draws a frame each time
  // it is asked, because the header can only appear in the UI through a new frame.
  ASSERT_TRUE(h.loop().RunUntil(
      [&] {
        h.Frame();
        return bool(h.ui().Find("map-commit"));
      },
      "the capture line"));
  auto line = h.ui().Find("map-commit");
  // Twenty bytes are 7 of the tag, 4 of the separator with its two-byte dot, and 9 of "captured ".
  // The age after them depends on the real clock and is left out.
  EXPECT_EQ(line->text.substr(0, 20), head.substr(0, 7) + " · captured ") << line->text;
  EXPECT_EQ(h.ui().Find("project-capture")->tooltip, "Captured at commit " + head);
  EXPECT_FALSE(h.ui().Find("capture-outcome"));

  // No capture is started: the state is set by hand and the next frame reads it, so each change
  // needs a Frame before the checks. Walk stays empty, which is why the tooltip begins with the
  // commit and has no "at".
  p->capturing().Capture.Running = true;
  p->capturing().Capture.Commit = head;
  p->capturing().Capture.Phase = "build";
  h.Frame();
  EXPECT_FALSE(h.ui().Find("map-commit"));
  ASSERT_TRUE(h.ui().Find("capture-line"));
  EXPECT_EQ(h.ui().Find("capture-line")->text, "Building…");
  EXPECT_EQ(h.ui().Find("capture-progress")->tooltip, head.substr(0, 7) + ": building");

  // The commit and the phase "build" stay set from before. With Running off the phase no longer
  // shows, and the outcome with 2 of 5 failed runs gives the problem words.
  p->capturing().Capture.Running = false;
  p->capturing().Capture.Outcome = "failed";
  p->capturing().Capture.Runs = 5;
  p->capturing().Capture.Failed = 2;
  h.Frame();
  // Stops the test here if the element is missing, since the next lines dereference what Find
  // returns.
  ASSERT_TRUE(h.ui().Find("capture-outcome"));
  EXPECT_EQ(h.ui().Find("capture-outcome")->text, "2 runs failed");
  EXPECT_EQ(h.ui().Find("capture-outcome")->tooltip,
            "3 of 5 runs of " + head.substr(0, 7) + " passed. Failed journeys are shown up to the failing step.");
  // The problem stands beside the commit and does not replace it, whereas the progress words took
  // the commit's place.
  EXPECT_TRUE(h.ui().Find("map-commit"));
  EXPECT_FALSE(h.ui().Find("capture-line"));
}

}  // namespace
}  // namespace tandrel::ui::shell
