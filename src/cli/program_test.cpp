// The tool as its users meet it: the built program started with words, its
// status, and what it writes where.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include "base/testing/child.h"
#include "cli/command.h"
#include "cli/testing/program.h"

namespace tandrel::cli {
namespace {

// Compared byte for byte with standard error, so a change to a summary, the order or the spacing
// of the real listing has to be made here too. Names are padded to 14 characters plus one space;
// "blueprint attach" has 16, so its summary starts two columns further right.
const std::string kUsage =
    "usage: tandrel <command> [arguments]\n"
    "\n"
    "commands:\n"
    "  affected       map git changes onto affected journeys, screens and newly dark files\n"
    "  blueprint attach attach an imported blueprint to a project (auto-detecting stacks)\n"
    "  blueprint detach detach the blueprint attached to a project\n"
    "  blueprint import import a blueprint folder, .zip or .tar.gz into Tandrel's library\n"
    "  blueprint list list blueprints imported into Tandrel\n"
    "  blueprint remove remove an imported blueprint from Tandrel's library\n"
    "  blueprint show show the blueprint attached to a project\n"
    "  component      show one UI component: its places, the calls no capture drew, its states "
    "and screenshots\n"
    "  components     list UI components and finds captured for a project\n"
    "  dark           list tracked source files with no captured execution beside unreached "
    "routes\n"
    "  doctor         check the tools Tandrel runs, and say how to fix what's missing\n"
    "  gc             inspect and reclaim obsolete Tandrel data and cache storage\n"
    "  grants         list what has been allowed here, revoked grants too\n"
    "  hot            rank non-accessor symbols running on the largest share of captured steps\n"
    "  index          index a folder's symbols, parsing only files whose blob changed\n"
    "  ingest         ingest one or more tandrel.trace/1 run folders into a project store\n"
    "  lsp            language server on stdio for the VS Code and Zed extensions: the chosen "
    "step's code, screens that ran a line\n"
    "  map            show a project's behavioral areas, totals, freshness and unreached routes\n"
    "  mcp            MCP server on stdio for coding agents: app map, operations, screens, "
    "components, comments, boards, recording\n"
    "  op             inspect one canonical operation's outcomes, triggers, code and server "
    "effects\n"
    "  ops            list canonical operations captured for a project\n"
    "  record run     run a project's capture script against Tandrel's built-in recorder\n"
    "  record serve   start Tandrel's authenticated local web recording daemon\n"
    "  revoke         withdraw a grant by its key, keeping its record\n"
    "  scale          show the visual scale captured screens keep and places that depart from "
    "it\n"
    "\n"
    "Run 'tandrel help <command>' for command options and usage.\n";

// The listing narrowed to one group: the heading names the group, and the two command lines are
// the same as in kUsage.
const std::string kRecordUsage =
    "usage: tandrel record <command> [arguments]\n"
    "\n"
    "commands:\n"
    "  record run     run a project's capture script against Tandrel's built-in recorder\n"
    "  record serve   start Tandrel's authenticated local web recording daemon\n"
    "\n"
    "Run 'tandrel help <command>' for command options and usage.\n";

TEST(CommandTable, HoldsTheTwentyFiveCommands) {
  // Two-word commands count one by one, giving the 25 command lines of kUsage; a new command
  // changes both.
  EXPECT_EQ(commands().size(), 25u);
  EXPECT_EQ(commandGroup("blueprint"), "blueprint");
  EXPECT_EQ(commandGroup("record"), "record");
  // A group must be named in full, so its prefix "rec" gives an empty string, as does "map", which
  // is a command and not a group.
  EXPECT_EQ(commandGroup("rec"), "");
  EXPECT_EQ(commandGroup("map"), "");
}

TEST(Dispatch, AnswersEveryWayOfAsking) {
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string err;  // exactly; nothing is ever written on standard output here
  };
  // The same usage text goes with 0 when help was asked for and with 2 when the command was
  // missing. Only "-h" and "--help" ask for help; "-help" is an unknown command, and names are
  // case-sensitive. An unknown name is quoted with at most two words, so "foo bar baz" is reported
  // as "foo bar". A group's own mistakes bring the group's usage, not the full one.
  const Case cases[] = {
      {{}, 2, kUsage},
      {{"help"}, 0, kUsage},
      {{"-h"}, 0, kUsage},
      {{"--help"}, 0, kUsage},
      {{"help", "-h"}, 0, kUsage},
      {{"help", "--help"}, 0, kUsage},
      {{"-help"}, 2, "tandrel: unknown command \"-help\"\n" + kUsage},
      {{"-x"}, 2, "tandrel: unknown command \"-x\"\n" + kUsage},
      {{"help", "help"}, 2, "tandrel: unknown command \"help\"\n" + kUsage},
      {{"bogus"}, 2, "tandrel: unknown command \"bogus\"\n" + kUsage},
      {{"Map"}, 2, "tandrel: unknown command \"Map\"\n" + kUsage},
      {{"foo", "bar", "baz"}, 2, "tandrel: unknown command \"foo bar\"\n" + kUsage},
      {{"record"}, 2, kRecordUsage},
      {{"help", "record"}, 0, kRecordUsage},
      {{"record", "--help"}, 0, kRecordUsage},
      {{"record", "-h"}, 0, kRecordUsage},
      {{"record", "foo"}, 2, "tandrel: unknown command \"record foo\"\n" + kRecordUsage},
      {{"help", "blueprint", "show", "x"}, 2, "tandrel help: unexpected argument \"x\"\n"},
      {{"blueprint", "list", "x"},
       2,
       "tandrel blueprint list: takes no arguments\n\nusage: tandrel blueprint list [--json]\n\n"
       "Lists every blueprint currently imported into Tandrel's blueprint library.\n\n"
       "  --json   print the catalog as JSON\n\n"
       "Exit status: 0 on success, 1 on error, 2 on a usage mistake.\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    testing::Ran ran = testing::Run(TANDREL_PROGRAM, c.args);
    EXPECT_EQ(ran.status, c.status);
    EXPECT_EQ(ran.err, c.err);
    EXPECT_EQ(ran.out, "");
  }
}

TEST(Dispatch, HelpForIngestSucceeds) {
  // Only the status matters here; the error text is shown when the check fails.
  testing::Ran ran = testing::Run(TANDREL_PROGRAM, {"help", "ingest"});
  EXPECT_EQ(ran.status, 0) << ran.err;
}

TEST(Dispatch, AFailedWriteTurnsSuccessIntoOne) {
  struct Case {
    std::vector<std::string> args;
    int status;
  };
  // Usage goes to standard error, so the full device spoils the output of each row, but only
  // "help" had a 0 that could become 1.
  const Case cases[] = {
      {{"help"}, 1},
      {{}, 2},  // a usage mistake keeps its status
      {{"bogus"}, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    testing::Ran ran = testing::Run(TANDREL_PROGRAM, c.args, {}, testing::Streams::ErrTo("/dev/full"));
    EXPECT_EQ(ran.status, c.status);
  }
}

TEST(Interrupts, FirstCancelsSecondEndsWith130) {
  struct Case {
    std::string_view name;
    std::string mode;
    int first, second;
    int want_status;  // the exit status
  };
  // In "twice" mode the second request ends the process with 130, which is 128 plus SIGINT's
  // number 2, even when the first was SIGTERM. In "ignore" mode the second changes nothing and the
  // child finishes with 0.
  const Case cases[] = {
      {"two interrupts", "twice", SIGINT, SIGINT, 130},
      {"terminate, then interrupt", "twice", SIGTERM, SIGINT, 130},
      {"later requests ignored", "ignore", SIGINT, SIGTERM, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    base::testing::Child child({CLI_PEER, "interrupt", c.mode});
    // Waits until the child says it is ready, since a signal sent earlier could meet the default
    // action and kill it.
    ASSERT_EQ(child.ReadLine(), "ready");
    child.Send(c.first);
    EXPECT_EQ(child.ReadLine(), "context canceled");
    // The second signal must wait for this line: two SIGINTs pending at once merge into one, and
    // the child would then see a single request.
    ASSERT_EQ(child.ReadLine(), "winding down");
    child.Send(c.second);
    int ws = child.Wait();
    // Makes sure 130 is a real exit status: a shell shows the same number for a process killed by
    // SIGINT, and WEXITSTATUS means nothing for one.
    ASSERT_TRUE(WIFEXITED(ws));
    EXPECT_EQ(WEXITSTATUS(ws), c.want_status);
  }
}

TEST(Interrupts, StopRestoresTheDefault) {
  base::testing::Child child({CLI_PEER, "interrupt", "restore"});
  // The signal is sent only after this line, so it can't arrive while the child is still watching
  // for interrupts.
  ASSERT_EQ(child.ReadLine(), "stopped");
  child.Send(SIGINT);
  int ws = child.Wait();
  // With the default action back, the child dies from the signal itself instead of exiting, so the
  // signal is checked and not an exit status.
  ASSERT_TRUE(WIFSIGNALED(ws));
  EXPECT_EQ(WTERMSIG(ws), SIGINT);
}

}  // namespace
}  // namespace tandrel::cli
