/*
 * Checks the setup page's wording through its public functions, mostly with tables of input and
 * exact expected text. The step tests build a Data for one page, run it through steps() and
 * label(), and compare the whole list as a single string. A fixed clock keeps the durations
 * repeatable. Because the strings are compared whole, a change in wording, punctuation or order
 * fails here.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>

#include "ui/setup/setup.h"

namespace tandrel::ui::setup {
namespace {

using namespace std::chrono;

// The cases sit on both sides of each limit: 59.9 s against 60 s, 59 min 59 s against 1 h. Ninety
// seconds giving "1 min" pins rounding down, and -5 s pins the handling of negative spans.
TEST(Took, DurationWords) {
  struct Case {
    nanoseconds d;
    std::string want;
  } cases[] = {
      {milliseconds(59'900), "under a min"}, {seconds(60), "1 min"},       {seconds(90), "1 min"},
      {minutes(59) + seconds(59), "59 min"}, {hours(1), "1 h"},           {hours(2), "2 h"},
      {hours(1) + minutes(5), "1 h 5 min"},  {hours(3) + minutes(59) + seconds(59), "3 h 59 min"},
      {seconds(-5), "under a min"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.want);
    EXPECT_EQ(took(c.d), c.want);
  }
}

// Sets only the page and a fixed Now; a case fills in whatever else it needs, so an unset Started
// means no duration is shown.
Data at(int page) {
  Data d;
  d.Page = page;
  d.Now = Time(seconds(1'000'000));
  return d;
}

// Joins the labels of all steps, each followed by "; ", so one comparison covers states, results
// and order.
std::string lines(const Data& d) {
  std::string out;
  for (const auto& l : steps(d)) out += label(l) + "; ";
  return out;
}

TEST(Steps, StatesAndResultsByPage) {
  // Must equal the Now set by at(), since the cases count their start times back from it.
  const Time now = Time(seconds(1'000'000));
  struct Case {
    std::string name;
    Data d;
    std::string want;
  } cases[] = {
      {"found", at(PageFound), "Brief, ahead; Agent, ahead; Test, ahead; Capture, ahead; "},
      {"out of range", at(9), "Brief, ahead; Agent, ahead; Test, ahead; Capture, ahead; "},
      {"brief", at(PageBrief), "Brief, now; Agent, ahead; Test, ahead; Capture, ahead; "},
      {"working", [&] { Data d = at(PageWorking); d.Agent = "A"; d.Started = now - seconds(90); return d; }(),
       "Brief, done; Agent, now, A, 1 min; Test, ahead; Capture, ahead; "},
      {"asks", [&] { Data d = at(PageWorking); d.Agent = "A"; d.Started = now - seconds(90); d.Asks = "?"; return d; }(),
       "Brief, done; Agent, now, A needs input; Test, ahead; Capture, ahead; "},
      {"just started", [&] { Data d = at(PageWorking); d.Agent = "A"; return d; }(),
       "Brief, done; Agent, now, A, just started; Test, ahead; Capture, ahead; "},
      {"own agent", at(PageWorking), "Brief, done; Agent, now; Test, ahead; Capture, ahead; "},
      {"testing own", [&] { Data d = at(PageWorking); d.Checking = true; return d; }(),
       "Brief, done; Agent, done, your own agent; Test, now; Capture, ahead; "},
      {"failed", at(PageFailed), "Brief, done; Agent, done, your own agent; Test, failed, failed; Capture, ahead; "},
      {"failed journeys", [&] { Data d = at(PageFailed); d.Journeys = "1 of 3 journeys passed"; return d; }(),
       "Brief, done; Agent, done, your own agent; Test, failed, 1 of 3 journeys passed; Capture, ahead; "},
      {"ready", [&] {
         Data d = at(PageReady);
         d.Agent = "A";
         d.Journeys = "3 journeys";
         // Started five hours ago but checked ten minutes later: the expected "10 min" shows that
         // the span ends at Checked and not at Now.
         d.Started = now - hours(5);
         d.Checked = d.Started + minutes(10);
         return d;
       }(),
       "Brief, done; Agent, done, A, 10 min; Test, done, 3 journeys; Capture, now; "},
      {"checked before started", [&] {
         Data d = at(PageReady);
         d.Agent = "A";
         d.Started = now - minutes(20);
         // Checked lies a minute before Started, so it is ignored and the span runs to Now, giving
         // 20 min. Journeys is left empty, so the Test step shows no result.
         d.Checked = d.Started - minutes(1);
         return d;
       }(),
       "Brief, done; Agent, done, A, 20 min; Test, done; Capture, now; "},
  };
  for (const auto& c : cases) {
    // Names the failing case in the output, as the loop reports the same source line for each of
    // them.
    SCOPED_TRACE(c.name);
    EXPECT_EQ(lines(c.d), c.want);
  }
}

// Covers no names, one, two and more than two, since each has its own wording. The large counts
// pin the thousands separator, and the counts of 1 pin the singular.
TEST(Words, AgentsAndLiveSummary) {
  EXPECT_EQ(agentWords({}), "None configured");
  EXPECT_EQ(agentWords({"A"}), "A ready");
  EXPECT_EQ(agentWords({"A", "B"}), "A, B ready");
  EXPECT_EQ(agentWords({"A", "B", "C", "D", "E"}), "A, B and 3 more ready");
  EXPECT_EQ(agentWords({}, 2), "None configured · 2 left out");
  EXPECT_EQ(agentWords({"A"}, 1200), "A ready · 1,200 left out");
  EXPECT_EQ(liveSummary(1204, 3), "1,204 screens captured live across 3 journeys");
  EXPECT_EQ(liveSummary(1, 0), "1 screen captured live");
  EXPECT_EQ(liveSummary(2, 1), "2 screens captured live across 1 journey");
}

// Each case starts from the same one-item list, so a repeat shows up as an unchanged result.
TEST(AddNever, TrimsAndSkipsRepeats) {
  const std::vector<std::string> have{"build/"};
  struct Case {
    std::string text;
    std::vector<std::string> want;
  } cases[] = {
      {"  dist/ \t", {"build/", "dist/"}},
      {" build/ ", {"build/"}},
      {"   ", {"build/"}},
      {"Build/", {"build/", "Build/"}},
      {".env*", {"build/", ".env*"}},  // the fixed exclusions are not consulted
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(addNever(have, c.text), c.want);
  }
}

// Splitting and heading lookup are tested together: headings holds one entry per expected section,
// "" where a section has no title. Text made only of newlines gives no sections at all.
TEST(Sections, SplitBeforeEachSecondLevelHeading) {
  struct Case {
    std::string text;
    std::vector<std::string> want;
    std::vector<std::string> headings;
  } cases[] = {
      {"", {}, {}},
      {"\n\n", {}, {}},
      {"no headings\nat all\n", {"no headings\nat all"}, {""}},
      {"intro\n\n## Sign-in\nUse x\n\n\n## Hard to reach\nnone\n\n",
       {"intro", "## Sign-in\nUse x", "## Hard to reach\nnone"},
       {"", "Sign-in", "Hard to reach"}},
      {"## First\nbody\n## Second", {"## First\nbody", "## Second"}, {"First", "Second"}},
      {"### Deeper\n##not\n## ", {"### Deeper\n##not", "## "}, {"", ""}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const auto got = sections(c.text);
    EXPECT_EQ(got, c.want);
    std::vector<std::string> heads;
    for (const auto& s : got) heads.push_back(heading(s));
    EXPECT_EQ(heads, c.headings);
  }
}

TEST(PlaceWords, NamesTheSavePlace) {
  const char* home = std::getenv("HOME");
  // Stops the test here when HOME is unset, before the null pointer could be used to build a
  // string.
  ASSERT_NE(home, nullptr);
  EXPECT_EQ(placeWords(""), "Project folder (.tandrel)");
  EXPECT_EQ(placeWords("app"), "Local Tandrel folder (this computer only)");
  // With HOME at the root the joined path would begin with two slashes, so the "~" case is left
  // out.
  if (std::string_view(home) != "/") {
    EXPECT_EQ(placeWords(std::string(home) + "/captures"), "~/captures");
  }
  EXPECT_EQ(placeWords("/srv/captures"), "/srv/captures");
}

}  // namespace
}  // namespace tandrel::ui::setup
