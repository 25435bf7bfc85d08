// The add-agent sheet: the filter, the list's notes, one plan fetched at a
// time, the consent rows of both kinds of plan, and the download progress.
#include "ui/sheets/addagent.h"

#include <gtest/gtest.h>

#include "ui/fw/testing/harness.h"
#include "ui/theme/words.h"

namespace tandrel::ui::sheets {
namespace {

using fw::testing::Harness;

// Tests the add-agent sheet from its plain helpers up to simulated clicks. Sheet tests fill an
// AddAgentSheet, build it through harnessOf and look nodes up by keys derived from the offers'
// ids. AgentShell only records the callbacks and never writes back, so the tests play the owner:
// they set Choosing, Installing, Done, Total or Error by hand and Step again to see the effect.
// The three offers here are shared, read-only samples.
const AddOffer kCoder{"coder", "Coder", "2.1.0", "Writes patches from task files", "npx", ""};
const AddOffer kPilot{"pilot", "Pilot", "0.9", "Pairs with you in the terminal", "binary", ""};
// The one sample with a Reason, so its row must offer no button.
const AddOffer kWin{"winonly", "WinBot", "1.0", "Native agent", "binary", "WinBot can't be installed: Its download has no checksum."};

TEST(AddAgent, Matches) {
  struct Case {
    std::string filter;
    bool coder;
  };
  // "2.1.0" and "npx" miss because version and How are not searched. "coder writes" hits only
  // across the border of id and description, in "coder coder writes patches…".
  const std::vector<Case> cases = {
      {"", true},         {"   ", true},      {"coder", true},   {"  CODER ", true}, {"patches", true},
      {"task files", true}, {"2.1.0", false}, {"npx", false},    {"pilot", false},   {"coder writes", true},
  };
  for (const Case& c : cases) {
    // The brackets make blank filters visible in a failure message.
    SCOPED_TRACE("[" + c.filter + "]");
    EXPECT_EQ(matches(kCoder, c.filter), c.coder);
  }
}

TEST(AddAgent, DownloadWords) {
  struct Case {
    int64_t done, total;
    std::string words;
    double frac;
  };
  // Totals of 0 and −1 both mean an unknown size and give the bytes alone with fraction 0. A done
  // of −5 counts as 0, in the words and in the fraction.
  const std::vector<Case> cases = {
      {1200, 0, "Downloading 1.2 KB", 0},
      {1200, -1, "Downloading 1.2 KB", 0},
      {500000, 1000000, "Downloading 500 KB of 1.0 MB", 0.5},
      {3000000, 1000000, "Downloading 3.0 MB of 1.0 MB", 1},  // more than announced
      {-5, 100, "Downloading 0 bytes of 100 bytes", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.words);
    EXPECT_EQ(downloadWords(c.done, c.total), c.words);
    EXPECT_DOUBLE_EQ(downloadFraction(c.done, c.total), c.frac);
  }
}

struct AgentShell {
  std::vector<std::string> chosen;
  int installs = 0, cancels = 0;
  // The callbacks capture this, so the AgentShell must stay in place for as long as a harness may
  // call them.
  AddAgentFuncs funcs() {
    return {[this](const std::string& id) { chosen.push_back(id); }, [this] { ++installs; }, [this] { ++cancels; }};
  }
};

// Sheet and shell are captured by reference, so tests declare both before the harness. funcs() is
// called anew for each build.
Harness harnessOf(AddAgentSheet& s, AgentShell& shell) {
  return Harness([&s, &shell](fw::Ui& ui) { s.View(ui, shell.funcs()); }, {1000, 900});
}

TEST(AddAgent, ListNotes) {
  struct Case {
    std::string name;
    std::vector<AddOffer> offers;
    bool loading;
    std::string list_error, filter;
    std::vector<std::string> shown, hidden;
  };
  // Loading suppresses the empty note. A failed listing shows that note and the error together.
  // Filtering by a version hides both offers, so "no match" appears and not "empty".
  const std::vector<Case> cases = {
      {"loading", {}, true, "", "", {"add-agent-loading", "add-agent-loading-line"}, {"add-agent-empty", "add-agent-none"}},
      {"empty", {}, false, "", "", {"add-agent-empty-line"}, {"add-agent-list-error", "add-agent-none"}},
      {"failed", {}, false, "The registry can't be reached.", "", {"add-agent-empty-line", "add-agent-list-error"}, {}},
      {"no match", {kCoder, kPilot}, false, "", "2.1.0", {"add-agent-none-line"}, {"add-agent-coder", "add-agent-pilot"}},
      {"by description", {kCoder, kPilot}, false, "", "terminal", {"add-agent-pilot"}, {"add-agent-coder", "add-agent-none"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AddAgentSheet s;
    s.Open = true;
    s.Offers = c.offers;
    s.Loading = c.loading;
    s.ListError = c.list_error;
    s.Filter = c.filter;
    AgentShell shell;
    Harness h = harnessOf(s, shell);
    h.Step(2);
    EXPECT_EQ(h.Find("sheet-title")->text, "Add Agent");
    // Each key is streamed into the message, as the loop would otherwise not tell which lookup
    // failed.
    for (const std::string& k : c.shown) EXPECT_TRUE(h.Find(k)) << k;
    for (const std::string& k : c.hidden) EXPECT_FALSE(h.Find(k)) << k;
    if (!c.list_error.empty()) {
      EXPECT_TRUE(h.FindText(c.list_error));
    }
  }
}

// Two errors, of the listing or of a choice, each on a row of its own.
TEST(AddAgent, TwoErrorsStandOnRowsOfTheirOwn) {
  // A newline separates the errors. The second starts in lower case here but is expected with a
  // capital, as each row reads as its own sentence.
  const std::string two = "The registry can't be reached.\nno copy of the registry is kept";
  AddAgentSheet s;
  s.Open = true;
  s.ListError = two;
  s.Error = two;
  AgentShell shell;
  Harness h = harnessOf(s, shell);
  h.Step(2);
  // The listing's error and the choice's error are drawn by different calls but must follow one
  // key scheme: the plain key, then "-2".
  for (const std::string key : {"add-agent-list-error", "add-agent-error"}) {
    SCOPED_TRACE(key);
    ASSERT_TRUE(h.Find(key));
    ASSERT_TRUE(h.Find(key + "-2"));
    EXPECT_EQ(h.Find(key)->text, "The registry can't be reached.");
    EXPECT_EQ(h.Find(key + "-2")->text, "No copy of the registry is kept");
    EXPECT_GT(h.Find(key + "-2")->bounds.y, h.Find(key)->bounds.y);
  }
}

// The row depends on the count alone: it appears beside real offers as well as beside the note for
// an empty list, and a count of 0 draws none.
TEST(AddAgent, ConfiguredAgentsLeftOutAreCountedWithWhy) {
  const std::string why = "MyAgent: its name isn't a plain id\nmy agent: its name isn't a plain id";
  struct Case {
    int left_out;
    std::vector<AddOffer> offers;
    std::string words;  // empty: no row
  };
  const std::vector<Case> cases = {
      {2, {}, "2 configured agents were left out"},
      {1, {kCoder}, "1 configured agent was left out"},
      {0, {}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.left_out);
    AddAgentSheet s;
    s.Open = true;
    s.Offers = c.offers;
    s.LeftOut = c.left_out;
    // The same two-line text is used for a count of 1, since the sheet does not compare the count
    // with the lines of the help.
    s.LeftOutHelp = c.left_out > 0 ? why : "";
    AgentShell shell;
    Harness h = harnessOf(s, shell);
    h.Step(2);
    // Agents left out do not count as offers, so the empty note still appears with two of them.
    EXPECT_EQ(static_cast<bool>(h.Find("add-agent-empty-line")), c.offers.empty());
    const auto row = h.Find("add-agent-left-out");
    ASSERT_EQ(static_cast<bool>(row), !c.words.empty());
    // With no row expected there is nothing to dereference below.
    if (!row) continue;
    EXPECT_EQ(row->text, c.words);
    EXPECT_EQ(row->tooltip, why);
  }
}

// Follows one choice from click to loading, and checks that an offer with a reason can't enter
// that path.
TEST(AddAgent, OneChoiceAtATimeAndReasons) {
  AddAgentSheet s;
  s.Open = true;
  s.Offers = {kCoder, kPilot, kWin};
  AgentShell shell;
  Harness h = harnessOf(s, shell);
  h.Step(2);
  EXPECT_EQ(h.Find("add-agent-coder-version")->text, "2.1.0");
  EXPECT_EQ(h.Find("add-agent-coder-line")->tooltip, kCoder.Description);
  EXPECT_EQ(h.Find("add-agent-winonly-reason")->text, kWin.Reason);
  // The reason replaces both the button and the How text, so neither key may exist.
  EXPECT_FALSE(h.Find("add-agent-winonly-choose"));
  EXPECT_FALSE(h.Find("add-agent-winonly-how"));
  EXPECT_EQ(h.Find("add-agent-pilot-choose")->label, "Select Pilot");
  ASSERT_TRUE(h.Click("add-agent-pilot-choose"));
  EXPECT_EQ(shell.chosen, std::vector<std::string>{"pilot"});
  // The click only reported the id; setting Choosing is the owner's part and is what locks the
  // buttons.
  s.Choosing = "pilot";
  h.Step(1);
  EXPECT_TRUE(h.FindText("Loading…"));
  // Coder is locked too, although Pilot is the one loading.
  EXPECT_FALSE(h.Find("add-agent-coder-choose")->enabled);
  EXPECT_FALSE(h.Find("add-agent-pilot-choose")->enabled);
  // The click itself still succeeds on a disabled button, so the proof is that no second id was
  // recorded.
  ASSERT_TRUE(h.Click("add-agent-coder-choose"));
  EXPECT_EQ(shell.chosen.size(), 1u);
}

TEST(AddAgent, HiddenCharactersInNamesShow) {
  AddAgentSheet s;
  s.Open = true;
  // U+202E turns the text after it right to left, so this name would display as "Goodtxt.exe". The
  // sheet must show a visible marker instead.
  const std::string name = "Good\u202Eexe.txt";
  // A version of 1024 digits would take many lines if it were allowed to wrap.
  s.Offers = {{"x", name, std::string(1024, '9'), "d", "npx", ""}};
  AgentShell shell;
  Harness h = harnessOf(s, shell);
  h.Step(2);
  EXPECT_EQ(h.Find("add-agent-x-name")->text, "Good⟦U+202E⟧exe.txt");
  EXPECT_NE(h.Find("add-agent-x-name")->text, name);
  // A long version stays on one line inside the sheet.
  auto v = h.Find("add-agent-x-version");
  auto sheet = h.Find("add-agent-sheet");
  ASSERT_TRUE(v && sheet);
  // The height is the test for a single line; wrapped text would be far taller.
  EXPECT_LT(v->bounds.h, 40);
}

TEST(AddAgent, ConsentRowsByPlanKind) {
  struct Case {
    std::string name;
    AddConsent plan;
    std::vector<std::string> shown, hidden;
  };
  // Filled by position, in the order of AddConsent's fields, so a field added in the middle would
  // shift the later values without a compile error.
  const AddConsent runner{"Coder", "2.1.0", "Ann, Bo", "https://example.com/coder", "MIT", "npx\n-y\ncoder@2.1.0",
                          "", "", "", ""};
  const AddConsent binary{"Pilot", "", "", "", "", "", "https://example.com/pilot.tar.gz", "ab12", "~/.tandrel/agents",
                          "Runs on x86-64 only."};
  // The same binary plan without its checksum, so the changed row is the only difference between
  // the two cases.
  AddConsent bare = binary;
  bare.Checksum.clear();
  // The binary case expects the note "Runs on x86-64 only." but no "Runs", so FindText has to
  // match a whole text and not a part of one.
  const std::vector<Case> cases = {
      {"runner", runner, {"Made by", "Repository", "License", "Runs"}, {"Downloads", "Checksum", "Kept in"}},
      {"binary", binary, {"Downloads", "Checksum", "Kept in", "ab12", "Runs on x86-64 only."}, {"Runs", "Made by"}},
      {"no checksum", bare, {"No checksum published"}, {"ab12"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AddAgentSheet s;
    s.Open = true;
    s.Consent = c.plan;
    AgentShell shell;
    Harness h = harnessOf(s, shell);
    h.Step(2);
    EXPECT_EQ(h.Find("sheet-title")->text, "Add " + c.plan.Name);
    // The subtitle carries the version, so a plan without one, like binary, has none.
    EXPECT_EQ(static_cast<bool>(h.Find("sheet-subtitle")), !c.plan.Version.empty());
    for (const std::string& t : c.shown) EXPECT_TRUE(h.FindText(t)) << t;
    for (const std::string& t : c.hidden) EXPECT_FALSE(h.FindText(t)) << t;
    // Only a download lacking a checksum gets this row, and its tooltip must explain what that
    // means.
    if (c.plan.Checksum.empty() && !c.plan.Downloads.empty()) {
      EXPECT_FALSE(h.Find("add-agent-no-checksum")->tooltip.empty());
    }
  }
}

// Walks one plan through waiting, unknown size, known size, failure and cancel, with the test
// setting the fields between steps.
TEST(AddAgent, InstallProgressAndCancel) {
  AddAgentSheet s;
  s.Open = true;
  s.Consent = AddConsent{"Pilot", "", "", "", "", "", "https://example.com/p", "ab", "~/a", ""};
  AgentShell shell;
  Harness h = harnessOf(s, shell);
  h.Step(2);
  EXPECT_FALSE(h.Find("add-agent-progress"));
  // The click only calls install; the sheet does not set Installing itself, so the next lines do.
  ASSERT_TRUE(h.Click("add-agent-install"));
  EXPECT_EQ(shell.installs, 1);
  s.Installing = true;
  // Total is still 0, so the size is unknown: the spinner and the bytes so far are shown, with no
  // bar.
  s.Done = 1200;
  h.Step(1);
  EXPECT_FALSE(h.Find("add-agent-install")->enabled);
  EXPECT_EQ(h.Find("add-agent-progress-line")->text, "Downloading 1.2 KB");
  EXPECT_TRUE(h.Find("add-agent-spinner"));
  EXPECT_FALSE(h.Find("add-agent-bar"));
  // With a known size the bar replaces the spinner, here at 1200 / 2400, or half.
  s.Total = 2400;
  h.Step(1);
  EXPECT_EQ(h.Find("add-agent-progress-line")->text, "Downloading 1.2 KB of 2.4 KB");
  EXPECT_TRUE(h.Find("add-agent-bar"));
  // After a failure Consent is still set, so the plan stays on screen with the error and Install
  // can be pressed again.
  s.Installing = false;
  s.Error = "Installation failed: the disk is full";
  h.Step(1);
  EXPECT_TRUE(h.Find("add-agent-install")->enabled);
  EXPECT_TRUE(h.FindText("Installation failed: the disk is full"));
  // Cancel must both tell the owner and close the sheet.
  ASSERT_TRUE(h.Click("add-agent-cancel"));
  EXPECT_EQ(shell.cancels, 1);
  EXPECT_FALSE(s.Open);
}

}  // namespace
}  // namespace tandrel::ui::sheets
