// The capture sheet as the shell drives it: what it shows while checking,
// when approval is allowed, the debounced commit check on a fake clock, the
// approve button's words, tool problem rows and the fix pop-overs.
#include "ui/sheets/capture.h"

#include <gtest/gtest.h>

#include <cmath>

#include "ui/fw/testing/harness.h"
#include "ui/sheets/testing/questions.h"
#include "ui/sheets/trust.h"
#include "ui/theme/surfaces.h"

namespace tandrel::ui::sheets {
namespace {

using fw::testing::Harness;
namespace fx = testing;

// Plays the shell around a CaptureSheet and reads the drawn result back by element key. Apart from
// CanCapture, which asks the sheet directly, a test takes or builds a sheet, mounts it with
// harnessOf, steps frames, then looks elements up or clicks them while Shell records what the
// sheet asked for. The harness holds sheet and Shell by reference, so a test can change the
// sheet's fields between steps, as the shell would, and the next frame shows it. Both are
// therefore declared before the harness, and a changed field needs a step before drawn elements
// are read.
struct Shell {
  std::vector<std::string> checks;
  int approved = 0;
  std::vector<std::string> copies;
  // The callbacks capture this, so the Shell must stay where it is for as long as a sheet may call
  // them.
  CaptureFuncs funcs() {
    CaptureFuncs f;
    f.check = [this](const std::string& c) { checks.push_back(c); };
    f.approve = [this] { ++approved; };
    f.copy = [this](const std::string& t) { copies.push_back(t); };
    return f;
  }
};

// Tall enough that "What runs" is in view without scrolling.
Harness harnessOf(CaptureSheet& s, Shell& shell, fw::Size size = {1000, 900}) {
  // Runs anew for every frame and builds the callbacks again. The sheet is held by reference
  // because the tests edit it after the harness exists.
  return Harness([&s, &shell](fw::Ui& ui) { s.View(ui, shell.funcs()); }, size);
}

TEST(CaptureSheet, WithoutAQuestionItChecks) {
  CaptureSheet s;
  s.Reset("Shop");
  s.Open = true;
  // Busy with no Question is the state of a sheet that has just opened and still waits for its
  // first answer.
  s.Busy = true;
  Shell shell;
  Harness h = harnessOf(s, shell);
  h.Step(1);
  EXPECT_EQ(h.Find("sheet-title")->text, "Capture Shop");
  EXPECT_EQ(h.Find("capture-summary-what")->text, "Commit");
  EXPECT_EQ(h.Find("capture-checking-words")->text, "Checking…");
  EXPECT_FALSE(h.Find("capture-facts"));
  EXPECT_FALSE(h.Find("capture-what-runs")) << "no disclosure that opens on nothing";
  EXPECT_TRUE(h.Find("capture-cancel"));
  EXPECT_FALSE(h.Find("capture-approve"));
  ASSERT_TRUE(h.Click("capture-cancel"));
  // Cancel closes the sheet in the click itself, so no step is needed before reading Open.
  EXPECT_FALSE(s.Open);
}

TEST(CaptureSheet, CanCapture) {
  // Takes the question by value and edits a sheet of its own, so a case can't leak its change into
  // the next one.
  auto with = [](CaptureQuestion q, auto edit) {
    CaptureSheet s = fx::SheetFor(std::move(q));
    edit(s);
    return s;
  };
  auto same = [](CaptureSheet&) {};
  // The walks are still on offer but no choice is made, which must block approval. The bare
  // question below has nothing to choose from, and there the same empty choice is fine.
  CaptureQuestion walks_none_chosen = fx::ReadyQuestion();
  walks_none_chosen.Walk.clear();
  walks_none_chosen.Target.clear();
  CaptureQuestion bare = fx::ReadyQuestion();
  bare.Walks.clear();
  bare.Targets.clear();
  bare.Walk.clear();
  bare.Target.clear();
  // With no walk left to carry the verdict, the missing tool itself has to block the capture.
  CaptureQuestion bare_blocked = fx::MissingToolsQuestion(1);
  bare_blocked.Walks.clear();
  bare_blocked.Targets.clear();
  bare_blocked.Walk.clear();
  bare_blocked.Target.clear();
  CaptureQuestion look = fx::MissingToolsQuestion(2);
  // The walk is marked not ready and tools are missing, yet the sheet must allow the capture,
  // because a Look is set.
  look.Look = LookCapture{"web", "Desktop", "Home", true, "abc"};
  look.Walks.front().Ready = false;
  struct Case {
    const char* name;
    CaptureSheet sheet;
    bool want;
  } cases[] = {
      {"ready", with(fx::ReadyQuestion(), same), true},
      {"no question", CaptureSheet{}, false},
      {"busy", with(fx::ReadyQuestion(), [](CaptureSheet& s) { s.Busy = true; }), false},
      {"check due", with(fx::ReadyQuestion(), [](CaptureSheet& s) { s.checkDue = 10; }), false},
      {"typed commit not checked", with(fx::ReadyQuestion(), [](CaptureSheet& s) { s.Commit = "main"; }), false},
      {"typed commit checked", with(fx::ReadyQuestion(), [](CaptureSheet& s) { s.Commit = " main"; s.Checked = "main "; }), true},
      {"error", with(fx::ReadyQuestion(), [](CaptureSheet& s) { s.Err = "no such commit"; }), false},
      {"walk not ready", with(fx::MissingToolsQuestion(1), same), false},
      {"walks but none chosen", with(walks_none_chosen, same), false},
      {"neither targets nor walks", with(bare, same), true},
      {"neither, with a blocking tool", with(bare_blocked, same), false},
      {"a look through a way is ready", with(look, same), true},
  };
  for (const Case& c : cases) {
    // Names the failing row, since the expectation below reads the same for all of them. In the
    // row with " main" and "main " the two must count as equal, so spaces around a commit don't
    // make it unchecked.
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.sheet.CanCapture(), c.want);
  }
}

TEST(CaptureSheet, ApprovalWaitsForTheTypedCommitsCheck) {
  CaptureSheet s = fx::SheetFor(fx::ReadyQuestion());
  Shell shell;
  Harness h = harnessOf(s, shell);
  h.Step(2);
  EXPECT_TRUE(h.Find("capture-approve")->enabled);
  EXPECT_EQ(h.Find("capture-approve")->label, "Capture");
  // The person types another commit (the panel schedules the check).
  s.Other = true;
  s.Commit = "release/2.0";
  // Sets the due time by hand on the harness's own clock, so the debounce runs without real
  // waiting.
  s.checkDue = h.frame().time_ms + kCheckDelayMs;
  // 100 ms is short of the delay, so the check is still pending and approval must already be
  // blocked.
  h.Step(1, 100);
  EXPECT_FALSE(h.Find("capture-approve")->enabled);
  EXPECT_TRUE(h.Find("capture-checking"));
  auto clicked = h.Click("capture-approve");
  // Click gives a result for a disabled button too, so this proves that the button was found, and
  // the next line that the click was refused.
  ASSERT_TRUE(clicked);
  EXPECT_TRUE(clicked->disabled);
  EXPECT_EQ(shell.approved, 0);
  EXPECT_TRUE(shell.checks.empty());
  h.Step(1, 450);  // 566 ms: due
  // Comparing the whole list also proves that the check was asked for once, and not on the earlier
  // frames.
  ASSERT_EQ(shell.checks, std::vector<std::string>{"release/2.0"});
  // Shell merely records the request, so the test sets by hand what a real shell would: Busy while
  // the check runs, then Checked once it is answered.
  s.Busy = true;
  h.Step(1);
  EXPECT_FALSE(h.Find("capture-approve")->enabled);
  s.Busy = false;  // the answer
  // Approval comes back because Checked now equals the typed Commit. Clearing Busy alone would
  // leave the commit unchecked.
  s.Checked = "release/2.0";
  h.Step(1);
  EXPECT_TRUE(h.Find("capture-approve")->enabled);
  ASSERT_TRUE(h.Click("capture-approve"));
  EXPECT_EQ(shell.approved, 1);
  EXPECT_FALSE(s.Open);
}

TEST(CaptureSheet, ApproveWords) {
  struct Case {
    const char* name;
    CaptureQuestion q;
    std::string label;
    bool tooltip;
  } cases[] = {
      {"trusted", fx::ReadyQuestion(), "Capture", false},
      {"core trust", fx::CoreTrustQuestion(), "Trust and Capture", true},
      {"mirror target", fx::MirrorQuestion(), "Start", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CaptureSheet s = fx::SheetFor(c.q);
    Shell shell;
    Harness h = harnessOf(s, shell);
    h.Step(2);
    auto approve = h.Find("capture-approve");
    ASSERT_TRUE(approve);
    EXPECT_EQ(approve->label, c.label);
    // Compares with TrustHelp itself, which proves where the tooltip comes from but not its words.
    // The core trust sheet after the loop pins those literally.
    EXPECT_EQ(approve->tooltip, c.tooltip ? TrustHelp(c.q, c.q.Grants()) : "");
  }
  CaptureSheet s = fx::SheetFor(fx::CoreTrustQuestion());
  Shell shell;
  Harness h = harnessOf(s, shell);
  h.Step(2);
  EXPECT_EQ(h.Find("capture-grant-heading")->text,
            "Trust the Rails core's code and run Shop's code on this computer?");
  EXPECT_EQ(h.Find("capture-approve")->tooltip,
            "Trusts this project's command and the core's exact code in every project. You'll be asked again if "
            "either changes.");
}

// Return does the sheet's default, Trust and Capture too, also when the
// question came after the sheet opened checking.
TEST(CaptureSheet, ReturnApproves) {
  struct Case {
    const char* name;
    CaptureQuestion q;
    bool asked_later;
  } cases[] = {
      {"trusted", fx::ReadyQuestion(), false},
      {"core trust", fx::CoreTrustQuestion(), false},
      {"core trust asked after the sheet opened", fx::CoreTrustQuestion(), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CaptureSheet s = fx::SheetFor(c.q);
    // Keeps the question alive while the sheet is without one, so that it can be handed back
    // later.
    auto q = s.Question;
    if (c.asked_later) {
      s.Question.reset();
      s.Busy = true;
    }
    Shell shell;
    Harness h = harnessOf(s, shell);
    // In the late case these frames draw the checking state first, so Return is tried on a sheet
    // whose approve button appeared after opening.
    h.Step(2);
    if (c.asked_later) {
      s.Question = q;
      s.Busy = false;
      h.Step(2);
    }
    ASSERT_TRUE(h.Key("Enter"));
    h.Step(1);
    EXPECT_EQ(shell.approved, 1);
    EXPECT_FALSE(s.Open);
  }
}

TEST(CaptureSheet, ProblemToolsShowThreeAndTheRestInWhatRuns) {
  CaptureSheet s = fx::SheetFor(fx::MissingToolsQuestion(5));
  Shell shell;
  // Tall enough to keep the opened disclosure in view.
  Harness h = harnessOf(s, shell, {1000, 2400});
  h.Step(2);
  EXPECT_TRUE(h.Find("capture-tools-missing-ruby-row"));
  EXPECT_EQ(h.Find("capture-tools-missing-ruby")->text, "ruby is missing");
  EXPECT_TRUE(h.Find("capture-tools-missing-bundle-row"));
  EXPECT_TRUE(h.Find("capture-tools-missing-postgres-row"));
  EXPECT_FALSE(h.Find("capture-tools-missing-redis-row"));
  // Five tools are missing and three get a row, which leaves 5 - 3 = 2 for the count.
  EXPECT_EQ(h.Find("capture-tools-more")->text, "+2 more in What runs");
  EXPECT_FALSE(h.Find("capture-what-runs-panel"));
  ASSERT_TRUE(h.Click("capture-what-runs"));
  h.Step(1);
  // Six tools are listed although five are missing, so the disclosure doesn't stop at the problem
  // ones.
  for (const char* id : {"ruby", "bundle", "postgres", "redis", "node", "git"}) {
    SCOPED_TRACE(id);
    EXPECT_TRUE(h.Find(std::string("capture-tool-") + id));
  }
  // The first 19 characters are exactly the program's path, so the arguments after it may change
  // without failing the test.
  EXPECT_EQ(h.Find("capture-argv")->text.substr(0, 19), "bin/tandrel-capture");
  EXPECT_EQ(h.FindText("What the Rails core declares")->text, "What the Rails core declares");
  EXPECT_EQ(h.Find("capture-declared-notice")->text, "Tandrel doesn't enforce this");
  EXPECT_TRUE(h.FindText("Checks only"));
  EXPECT_TRUE(h.FindText("its capture folder, its cache"));
  ASSERT_TRUE(h.Click("capture-cwd-copy"));
  EXPECT_EQ(shell.copies, std::vector<std::string>{"/home/ana/src/shop"});
}

TEST(CaptureSheet, OneFixPopoverAtATimeAndCopied) {
  CaptureSheet s = fx::SheetFor(fx::MissingToolsQuestion(3));
  // An error with a fix next to missing tools gives two kinds of fix button on one sheet, which
  // the one-at-a-time rule needs.
  s.Err = "couldn't find commit nope";
  s.ErrFix = "git fetch origin";
  Shell shell;
  Harness h = harnessOf(s, shell);
  h.Step(2);
  EXPECT_EQ(h.Find("capture-error")->text, "couldn't find commit nope");
  ASSERT_TRUE(h.Click("capture-fix-commit"));
  h.Step(1);
  // The open pop-over is a single string, kind and name joined by a colon. Opening another
  // overwrites it, so two can't be open together.
  EXPECT_EQ(s.fixFor, "command:commit");
  EXPECT_EQ(h.Find("capture-fix-command-commit")->text, "git fetch origin");
  ASSERT_TRUE(h.Click("capture-fix-copy-commit"));
  h.Step(1);
  EXPECT_EQ(shell.copies, std::vector<std::string>{"git fetch origin"});
  EXPECT_EQ(h.Find("capture-fix-copy-commit")->label, "Copied");
  ASSERT_TRUE(h.Click("capture-tool-fix-ruby"));
  // Three steps of 200 ms give the closing pop-over time to go. After a single short frame it
  // could still be found.
  h.Step(3, 200);  // the commit's pop-over leaves
  EXPECT_EQ(s.fixFor, "tool:ruby");
  EXPECT_FALSE(h.Find("capture-fix-command-commit"));
  EXPECT_EQ(h.Find("capture-tool-fix-words-ruby")->text, "sudo apt-get install ruby");
  // Dismissed by a press elsewhere, it stays closed.
  ASSERT_TRUE(h.Click("sheet-title"));
  h.Step(3, 200);
  EXPECT_EQ(s.fixFor, "");
  EXPECT_FALSE(h.Find("capture-tool-fix-words-ruby"));
  // The press that dismisses the pop-over must not close the sheet under it.
  EXPECT_TRUE(s.Open);
  // Opened anew: no pop-over, no copied mark.
  s.Open = false;
  // One frame has to run with Open false. Setting it false and true again between two frames would
  // look to the sheet as if nothing had happened.
  h.Step(1);
  s.Open = true;
  h.Step(2);
  EXPECT_EQ(s.fixFor, "");
  EXPECT_EQ(s.copied, "");
}

TEST(CaptureSheet, PlanLineAndSections) {
  CaptureSheet s = fx::SheetFor(fx::LockedPlanQuestion());
  // Opens the disclosure directly, since the plan's sections are looked up without a click on it.
  s.WhatRuns = true;
  Shell shell;
  Harness h = harnessOf(s, shell);
  h.Step(2);
  auto line = h.Find("capture-plan-words");
  ASSERT_TRUE(line);
  // The line is the short form and its tooltip the long one. The 3 locked steps are 1, 2 and 4,
  // with neighbours joined into a range.
  EXPECT_EQ(line->text, "Lock on 3 of 5 steps · 1 throwaway database · writes Tandrel's cache and …/tandrel/copy-1");
  EXPECT_EQ(line->tooltip,
            "Network lock on 3 of 5 steps · 1 throwaway database, dropped afterwards · writes Tandrel's cache and "
            "…/tandrel/copy-1. Steps 1–2 and 4 run under the network lock.");
  EXPECT_EQ(h.Find("capture-plan-locked")->text, "Steps 1–2 and 4 run under the network lock.");
  // Element keys count steps from 0 while the words count from 1, so this is step 1. Variables
  // that steps share are replaced by a placeholder here and listed once in their own block.
  EXPECT_EQ(h.Find("capture-plan-argv-0")->text,
            "cd /tmp/tandrel/copy-1\nenv <shared environment> \\\n  bundle \\\n  install");
  // The fourth step names the variable it sets and leaves the value out. A step that sets nothing
  // of its own has no such line, as step 0 shows.
  EXPECT_EQ(h.Find("capture-plan-named-3")->text, "It also sets SECRET_KEY_BASE.");
  EXPECT_FALSE(h.Find("capture-plan-named-0"));
  EXPECT_TRUE(h.Find("capture-plan-shared-env"));
  EXPECT_EQ(h.Find("capture-plan-lock")->text, "allow 127.0.0.1\ndeny all");
  EXPECT_EQ(h.Find("capture-plan-teardown-1")->text, "• Drop shop_capture");
  EXPECT_TRUE(h.Find("capture-plan-databases"));
}

TEST(CaptureSheet, ASetUpsWordsAreDrawnWholeAndTipped) {
  CaptureSheet s = fx::SheetFor(fx::MissingToolsQuestion(3));
  // An error has to be drawn even when there is no question to show around it.
  s.Question = nullptr;
  s.Err = "Capture is set up in /home/ana/.local/share/tandrel/projects/4dd8c9b87d442fb3d511196ded0271b4d3ef0c93/"
          "worktrees/tandrel-set-up-capture/.tandrel, not committed to the branch tandrel/set-up-capture yet. "
          "Tandrel uses it once it is in this project.";
  Shell shell;
  Harness h = harnessOf(s, shell);
  h.Step(2);
  auto e = h.Find("capture-error");
  ASSERT_TRUE(e);
  EXPECT_EQ(e->tooltip, s.Err);
  // Its lines get the room they need.
  const float one_line = theme::TextWidth(s.Err, 12, 500);
  // Guards the test itself: if the text fitted on one line, the height check below would prove
  // nothing.
  ASSERT_GT(one_line, e->bounds.w);
  // The width ratio rounded up is the least number of lines, at 12 px or more apiece. A text of
  // 1000 px in a box of 400 px needs 3 lines, so at least 36 px.
  EXPECT_GE(e->bounds.h, 12.f * std::ceil(one_line / e->bounds.w)) << e->bounds.h;
}

TEST(CaptureSheet, PlanAndErrorTextsCanBeSelectedAndCopied) {
  CaptureSheet s = fx::SheetFor(fx::LockedPlanQuestion());
  s.WhatRuns = true;
  s.Err = "couldn't find commit nope";
  Shell shell;
  Harness h = harnessOf(s, shell, {1000, 2400});
  h.Step(2);
  struct Case {
    std::string_view element, copied;
  };
  const Case cases[] = {
      {"capture-error", "couldn't find commit nope"},
      {"capture-plan-argv-0", "cd /tmp/tandrel/copy-1\nenv <shared environment> \\\n  bundle \\\n  install"},
      {"capture-plan-named-3", "It also sets SECRET_KEY_BASE."},
      {"capture-plan-lock", "allow 127.0.0.1\ndeny all"},
      {"capture-plan-shared-env", "RAILS_ENV=test\nDATABASE_URL=postgres://localhost/shop_capture"},
      {"capture-cwd", "/home/ana/src/shop"},
      {"capture-plan-teardown-1", "• Drop shop_capture"},
      {"capture-plan-words", "<none>"},  // the plan's summary line is a plain text
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.element);
    // The copied text must match the drawn text to the character, line breaks and bullets
    // included. The summary line is in the table as the counterexample that can't be selected.
    EXPECT_EQ(h.CopyAll(k.element), k.copied);
  }
}

TEST(CaptureSheet, LackingPlatformNote) {
  struct Case {
    const char* name;
    std::vector<std::string> draws;
    bool mirror;
    bool note;
  } cases[] = {
      {"no walk draws it", {"web"}, false, true},
      {"only a walk by hand draws it", {"android"}, true, true},
      {"a walk draws it", {"web", "android"}, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CaptureQuestion q = fx::ReadyQuestion();
    // The added walk is a copy with its own ID and Journey. The first walk stays in the question,
    // so the rows also rely on it not drawing Android.
    CaptureWalk other = q.Walks.front();
    other.ID = "other";
    other.Journey = "other";
    other.Draws = c.draws;
    // A mirror walk is done by hand, so its android entry must not silence the note. The second
    // row checks that.
    other.Mirror = c.mirror;
    q.Walks.push_back(other);
    CaptureSheet s = fx::SheetFor(q);
    s.Lacking = "Android";
    Shell shell;
    Harness h = harnessOf(s, shell);
    h.Step(2);
    auto note = h.Find("capture-lacking");
    EXPECT_EQ(bool(note), c.note);
    if (note) {
      EXPECT_EQ(note->text, "None of these captures support Android.");
    }
  }
}

TEST(CaptureSheet, HostileQuestionsAreShownExactly) {
  CaptureQuestion q = fx::LargeQuestion(500, 200, 3);
  // 100 KiB in one argument, to show that long words are neither cut nor split.
  const std::string huge(100 * 1024, 'x');
  CapturePlan& plan = *q.Walks.front().Plan;
  plan.Commands[0].Argv = {"sh", "-c", huge};
  // One value holds a line break that could pass for a second command, the other a zero-width
  // space that can't be seen.
  plan.Commands[1].Env = {"NOTE=first\nrm -rf ~", "A\u200B=1"};
  plan.Writes = {"/", "..", "/srv/a", "/srv/a/b", "/home/ana/.cache/tandrel/x"};
  Request dup;
  dup.Gate = "run-project";
  dup.Project = "/srv/other";
  dup.Argv = {"make", "seed"};
  // The same grant three times over, to show that duplicates aren't folded into one.
  q.Needed = {dup, dup, dup};
  CaptureSheet s = fx::SheetFor(q);
  s.WhatRuns = true;
  Shell shell;
  Harness h = harnessOf(s, shell, {1000, 900});
  h.Step(2);
  // Problem rows: three, and the rest counted.
  EXPECT_TRUE(h.Find("capture-tools-missing-tool-0-row"));
  // In this fixture every fifth tool is missing: 0, 5 and 10 get rows and 15 is the first left
  // out. Of 200 tools 40 are missing, so 37 remain for the count.
  EXPECT_TRUE(h.Find("capture-tools-missing-tool-10-row"));
  EXPECT_FALSE(h.Find("capture-tools-missing-tool-15-row"));
  EXPECT_EQ(h.Find("capture-tools-more")->text, "+37 more in What runs");
  // The long command is one word of its block, whole.
  const std::string argv0 = h.Find("capture-plan-argv-0")->text;
  EXPECT_NE(argv0.find(huge), std::string::npos);
  // A line break in an environment value stays inside one quoted word; the
  // invisible character is shown.
  const std::string argv1 = h.Find("capture-plan-argv-1")->text;
  // The line break appears as a backslash and an n inside shell quoting, so the block shows no
  // extra line that reads like a command.
  EXPECT_NE(argv1.find("NOTE=$'first\\nrm -rf ~'"), std::string::npos) << argv1;
  EXPECT_NE(argv1.find("U+200B"), std::string::npos) << argv1;
  // Writes: the root takes every other absolute place; ".." stays a word.
  EXPECT_EQ(h.Find("capture-plan-writes")->text, "/\n..\n/srv/a\n/srv/a/b\n/home/ana/.cache/tandrel/x");
  const std::string line = h.Find("capture-plan-words")->text;
  // The five places shrink to two in the summary, while the block checked above still lists them
  // all.
  EXPECT_NE(line.find("/ and .."), std::string::npos) << line;
  // Three copies of one grant: three grant groups, one heading clause each.
  EXPECT_TRUE(h.Find("capture-grant-project-2"));
  EXPECT_EQ(h.Find("capture-grant-heading")->text, "Run other's, other's and other's code on this computer?");
}

}  // namespace
}  // namespace tandrel::ui::sheets
