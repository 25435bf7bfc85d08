// The run feed's entries, plan, tool calls and one-line texts.
#include <gtest/gtest.h>

#include "app/agents/run_book.h"

namespace tandrel::app {
namespace {

// Pins down the rules of RunView and of the text helpers around a run, with no runner, clock or UI
// involved. The feed tests call add, said, tool and plan straight on a view and read its fields.
// Most of the rest compare a helper's result with the exact words expected, so a change of wording
// has to be made here as well. Where a test loops over a table, SCOPED_TRACE names the row that
// failed.
TEST(RunFeed, KeepsTheLastThreeHundredEntries) {
  RunView v;
  for (int i = 0; i < 301; ++i) v.add("note", std::to_string(i));
  ASSERT_EQ(v.Log.size(), 300u);
  EXPECT_EQ(v.Log.front().Text, "1");
  EXPECT_EQ(v.Log.back().Text, "300");
}

// The two pieces share an entry because nothing came between them; the tool call ends it, so
// "Done" starts a third.
TEST(RunFeed, WordsJoinUntilSomethingElseComes) {
  RunView v;
  const WallTime now{};
  v.said("Hello ", now);
  v.said("there", now);
  acp::ToolCall call;
  call.toolCallId = "t1";
  call.title = "Read\nfile";
  v.tool(false, call, now);
  v.said("Done", now);
  ASSERT_EQ(v.Log.size(), 3u);
  EXPECT_EQ(v.Log[0].Text, "Hello there");
  EXPECT_EQ(v.Log[1].Text, "Read file");
  // Still the tool's title after "Done", because RunView::said does not touch Line; runner::speak
  // is what sets it from words.
  EXPECT_EQ(v.Line, "Read file");
  EXPECT_EQ(v.Log[2].Text, "Done");
}

// Each row sends one update to a view that already holds call t1, titled "Edit" and pending.
// Fields left empty in the update must not wipe what is there, and Line follows the last title
// that was not empty.
TEST(RunFeed, ToolCallUpdates) {
  struct Case {
    std::string_view name;
    std::string id, title, status;
    size_t entries;
    std::string text, entry_status, line;
  };
  const Case cases[] = {
      {"unknown id without title adds nothing", "t9", "", "completed", 1, "Edit", "pending", "Edit"},
      {"unknown id with a title adds an entry", "t9", "Run tests", "", 2, "Edit", "pending", "Run tests"},
      {"status only changes the status", "t1", "", "completed", 1, "Edit", "completed", "Edit"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RunView v;
    acp::ToolCall first;
    first.toolCallId = "t1";
    first.title = "Edit";
    first.status = "pending";
    v.tool(false, first, {});
    acp::ToolCall upd;
    upd.toolCallId = c.id;
    upd.title = c.title;
    upd.status = c.status;
    v.tool(true, upd, {});
    EXPECT_EQ(v.Log.size(), c.entries);
    EXPECT_EQ(v.Log[0].Text, c.text);
    EXPECT_EQ(v.Log[0].Status, c.entry_status);
    EXPECT_EQ(v.Line, c.line);
  }
}

TEST(RunFeed, PlanCountsAllAndKeepsForty) {
  std::vector<acp::PlanEntry> entries(50);
  for (size_t i = 0; i < entries.size(); ++i) {
    entries[i].content = "step " + std::to_string(i);
    // Entries 0 to 44 are completed, five more than the plan keeps, so Done is 45 only if the
    // count goes past the forty kept steps.
    entries[i].status = i < 45 ? "completed" : "pending";
  }
  RunView v;
  v.plan(entries);
  EXPECT_EQ(v.Total, 50);
  EXPECT_EQ(v.Done, 45);
  EXPECT_EQ(v.Plan.size(), 40u);
}

TEST(RunFeed, OneLineTexts) {
  struct Case {
    std::string_view name;
    std::string in;
    size_t n;
    std::string want;
  };
  // Three bytes in UTF-8. After 399 letters it would end at byte 402, so a limit of 400 falls
  // inside it and the text must stop at 399 instead of keeping a broken character.
  const std::string euro = "\xE2\x82\xAC";
  // The row with a zero byte gives its length, 19, because a string made from the literal alone
  // would end at that byte.
  const Case cases[] = {
      {"line breaks and tabs become one space", "a\n\r\n\tb", 40, "a b"},
      {"other control characters stay to be marked", std::string("Epic\nsecond\0nul\abel", 19), 40,
       std::string("Epic second\0nul\abel", 19)},
      {"spaces stay", "a  b", 40, "a  b"},
      {"trimmed", "  a \n", 40, "a"},
      {"cut before a straddling character", std::string(399, 'x') + euro, 400, std::string(399, 'x')},
      {"cut at the limit", std::string(500, 'x'), 400, std::string(400, 'x')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(lineOf(c.in, c.n), c.want);
  }
}

TEST(RunFeed, FirstWords) {
  std::string words;
  while (words.size() < 200) words += "word ";
  words.resize(200);
  const std::string got = firstWords(words, 80);
  ASSERT_TRUE(got.ends_with("…"));
  // The ellipsis takes several bytes, so its length is measured rather than counted as one.
  const std::string kept = got.substr(0, got.size() - std::string("…").size());
  EXPECT_LT(kept.size(), 80u);
  EXPECT_GT(kept.size(), 40u);
  // The next character being a space shows that the cut fell at the end of a word. The longest
  // text that passes is 79 bytes: sixteen words without their last space.
  EXPECT_TRUE(words.substr(kept.size()).starts_with(" "));
  EXPECT_EQ(firstWords(std::string(60, 'a'), 80), std::string(60, 'a'));
  // Text without a space has no word end to cut at, so it is cut at the limit itself.
  EXPECT_EQ(firstWords(std::string(200, 'a'), 80), std::string(80, 'a') + "…");
}

// Covers the plural forms, the known stop reasons and an unknown one, which is quoted with its own
// quotation marks escaped. The exit with status 127 also shows that the line break at the end of
// the tail does not hide its last line.
TEST(RunWords, NumbersStopsAndExits) {
  EXPECT_EQ(numberWord({}), "no comment");
  EXPECT_EQ(numberWord({7}), "comment 7");
  EXPECT_EQ(numberWord({3, 5}), "comments 3 and 5");
  EXPECT_EQ(numberWord({1, 2, 3}), "comments 1, 2 and 3");
  EXPECT_EQ(runLabel({7}), "Comment 7");
  EXPECT_EQ(stopWhy("end_turn", "Claude"), "");
  EXPECT_EQ(stopWhy("refusal", "Claude"), "Claude refused the task");
  EXPECT_EQ(stopWhy("cancelled", "Claude"), "Claude canceled the run");
  EXPECT_EQ(stopWhy("max_turn_requests", "Claude"), "Claude reached its request limit for one turn");
  EXPECT_EQ(stopWhy("odd \"one\"", "Claude"), "Claude stopped unexpectedly (\"odd \\\"one\\\"\")");
  EXPECT_EQ(exitWhy("Claude", "exit status 127", "first\nlast line\n"), "Claude couldn't start: last line");
  EXPECT_EQ(exitWhy("Claude", "exit status 1", ""), "Claude quit (exit status 1)");
}

// The errors come from real attempts to start a client, so this also checks that a missing path
// and a name absent from the PATH both reach startWhy as not found. An empty command is a
// different error and takes the general wording.
TEST(RunWords, WhyAnAgentDidNotStart) {
  struct Case {
    std::string_view name;
    std::vector<std::string> argv;
    std::string why;
  } cases[] = {
      {"a path with nothing there", {"/nonexistent/agent", "--acp"},
       "Tandrel couldn't start Claude because its command /nonexistent/agent was not found"},
      {"a name not on the PATH", {"tandrel-no-such-agent"},
       "Tandrel couldn't start Claude because its command tandrel-no-such-agent was not found"},
      {"no command", {}, "couldn't start Claude: start agent: no command"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto client = acp::Client::Start(base::Background(), c.argv, {}, "/", acp::Grace{});
    ASSERT_FALSE(client.has_value());
    // The command is guarded because argv[0] does not exist in the row without one.
    EXPECT_EQ(startWhy("Claude", c.argv.empty() ? "" : c.argv[0], client.error()).Message(), c.why);
  }
  // Pictures have no words, so just the two texts remain, with a blank line between them.
  EXPECT_EQ(sentWords({textContent("a"), imageContent("image/png", "AAAA"), textContent("b")}), "a\n\nb");
  // The variables come out ordered by name though B was given first.
  EXPECT_EQ(envList({{"B", "2"}, {"A", "1"}}), (std::vector<std::string>{"A=1", "B=2"}));
}

// The words that match differ in case and in how they are joined: run together, with a space, a
// hyphen or an underscore. "fast" and "ask" show that ordinary option names are left alone.
TEST(SessionOptions, WordsThatTurnChecksOff) {
  struct Case {
    std::string_view text;
    bool off;
  };
  const Case cases[] = {{"BypassPermissions", true}, {"Full access", true},   {"auto-approve", true},
                        {"yolo-mode", true},         {"skip_permissions", true}, {"fast", false},
                        {"ask", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(turnsChecksOff(c.text), c.off);
  }
}

// Space, # and % become their hexadecimal byte values, 20, 23 and 25. The percent sign has to be
// escaped as well, or a reader would take it for the start of an escape.
TEST(TaskPrompt, FileURLsEscapeAllButUnreservedAndSlash) {
  EXPECT_EQ(fileURL("/data/my dir/#1/100%/a-b_c.~x.png"), "file:///data/my%20dir/%231/100%25/a-b_c.~x.png");
}

// Cards are grouped by epic, so c4 and c7 share one sentence, and c1, which has no epic, is not
// mentioned. The text starts with a space so that it can follow another sentence, and it is empty
// when no card has an epic.
TEST(TaskPrompt, EpicsLine) {
  std::vector<GiveCard> cards{{"c4", 4, "", "ep_a"}, {"c7", 7, "", "ep_a"}, {"c9", 9, "", "ep_b"}, {"c1", 1, "", ""}};
  EXPECT_EQ(epicsLine(cards),
            " Comments 4 and 7 are in the epic `ep_a`: call `get_epic` with it first, for why the epic is worth doing, "
            "what it leaves out and the path it plans. Comment 9 is in the epic `ep_b`: call `get_epic` with it "
            "first, for why the epic is worth doing, what it leaves out and the path it plans.");
  EXPECT_EQ(epicsLine({{"c1", 1, "", ""}}), "");
}

}  // namespace
}  // namespace tandrel::app
