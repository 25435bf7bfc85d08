// The feed's rows and its text and time functions as tables of cases.
#include <gtest/gtest.h>

#include "ui/runpane/feed.h"

namespace tandrel::ui::runpane {
namespace {

using namespace std::chrono_literals;

// The offset keeps at(0) different from Time{}, which means an unset time.
Time at(int64_t ms) { return Time(std::chrono::milliseconds(1'000'000 + ms)); }

Entry entry(std::string id, int kind, Time t, int status = Pending) {
  Entry e;
  e.ID = std::move(id);
  e.Kind = kind;
  e.At = t;
  e.Status = status;
  return e;
}

// Reads the rows themselves, not the key list that State keeps beside them.
std::vector<std::string> keys(const State& s) {
  std::vector<std::string> out;
  for (const row& r : s.rows) out.push_back(r.key);
  return out;
}

// Follows one feed through its life: two runs while live, a fold and a new call, the end, and then
// an untimed call. Each stage builds on the State left by the one before.
TEST(Feed, RunsOfWorkAreGroupedTimedAndFolded) {
  Data d;
  d.Phase = Running;
  d.Now = at(100'000);
  d.Entries = {entry("s", Sent, at(0)), entry("c1", ToolCall, at(1000)), entry("c2", ToolCall, at(2000), CallFailed),
               entry("m", Said, at(61'000)), entry("c3", ToolCall, at(70'000))};
  State s;
  s.build(d);
  // The run of c1 and c2 is folded because a message follows it, so only its "w:" row shows. The
  // run of c3 is last and opens by itself, with its call below it.
  EXPECT_EQ(keys(s), (std::vector<std::string>{"e:s", "w:c1", "e:m", "w:c3", "e:c3"}));
  ASSERT_TRUE(s.rows[1].run);
  EXPECT_EQ(s.rows[1].run->steps, 2);
  EXPECT_EQ(s.rows[1].run->failed, 1);
  EXPECT_FALSE(s.rows[1].run->open);
  EXPECT_FALSE(s.rows[1].run->last);
  EXPECT_EQ(took(s.rows[1].run->took), "1 min");  // to the message after it
  EXPECT_TRUE(s.rows[3].run->open);
  EXPECT_TRUE(s.rows[3].run->last);
  EXPECT_EQ(took(s.rows[3].run->took), "30 sec");  // to Now while live

  // The person opens the first run; more calls join the last one.
  s.set("c1", true);
  // The new count of entries is enough to make build start over, without a change of Version.
  d.Entries.push_back(entry("c4", ToolCall, at(80'000)));
  s.build(d);
  // c4 joins the run named after c3, so the key "w:c3" stays the same while the run grows.
  EXPECT_EQ(keys(s), (std::vector<std::string>{"e:s", "w:c1", "e:c1", "e:c2", "e:m", "w:c3", "e:c3", "e:c4"}));

  // Ended: the last run ends at its last call, and an end row follows.
  d.Phase = Completed;
  d.End = End{};
  s.build(d);
  // Now is still at 100 s, but the phase is no longer live, so the run counts 10 s up to c4 and
  // not 30 s.
  EXPECT_EQ(s.rows[5].run->took, (at(80'000) - at(70'000)).count());
  EXPECT_EQ(s.rows.back().key, "end");
  EXPECT_TRUE(s.rows.back().end);

  // A last run starting with an untimed call has no time.
  d.Phase = Running;
  d.End.reset();
  // Entry 4 is c3, the first call of the last run. A time changed in place is not noticed by
  // itself; the change of phase and the removed end make build read it.
  d.Entries[4].At = Time{};
  s.build(d);
  EXPECT_EQ(s.rows[5].run->took, 0);
}

// Compares what the rows show: key, end flag, text, status and the run's figures. An entry's time
// is not compared.
bool same(const std::vector<row>& a, const std::vector<row>& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    // Both rows are known to have a run, or both to have none, before the run's fields are read
    // below.
    if (a[i].key != b[i].key || a[i].end != b[i].end || a[i].run.has_value() != b[i].run.has_value()) return false;
    if (a[i].e.Text != b[i].e.Text || a[i].e.Status != b[i].e.Status) return false;
    if (a[i].run && (a[i].run->steps != b[i].run->steps || a[i].run->failed != b[i].run->failed ||
                     a[i].run->took != b[i].run->took || a[i].run->open != b[i].run->open ||
                     a[i].run->last != b[i].run->last))
      return false;
  }
  return true;
}

// Guards the shortcut in build: after every change, a State that has kept its rows must show the
// same as one built from nothing.
TEST(Feed, KeptRowsEqualAFreshBuild) {
  Data d;
  d.Phase = Running;
  // The last call has no time, so with Now unset the run has no finish and takes 0. With Now at 5
  // s it takes 4 s, and unsetting Now must bring it back to 0.
  d.Entries = {entry("s", Sent, at(0)), entry("c1", ToolCall, at(1000)), entry("c2", ToolCall, {})};
  State kept;
  // The steps build on each other. The clock steps change Now alone and so go through the
  // shortcut; each later one changes part of what build compares.
  struct Step {
    std::string name;
    std::function<void(Data&, State&)> change;
  } steps[] = {
      {"first", [](Data&, State&) {}},
      {"clock moves", [](Data& d, State&) { d.Now = at(5000); }},
      {"clock unset", [](Data& d, State&) { d.Now = Time{}; }},
      {"clock again", [](Data& d, State&) { d.Now = at(9000); }},
      {"an entry changes", [](Data& d, State&) { d.Entries[2].Status = CallFailed; ++d.Version; }},
      {"an entry arrives", [](Data& d, State&) { d.Entries.push_back(entry("m", Said, at(10'000))); }},
      {"a fold", [](Data&, State& s) { s.set("c1", true); }},
      {"phase", [](Data& d, State&) { d.Phase = Completed; }},
      {"end", [](Data& d, State&) { d.End = End{}; }},
  };
  for (const Step& st : steps) {
    SCOPED_TRACE(st.name);
    st.change(d, kept);
    kept.build(d);
    State fresh;
    // The fold choices must be carried over. After the message arrives the run of c1 is no longer
    // last, so without the choice it would be folded in fresh and open in kept.
    fresh.open = kept.open;
    fresh.build(d);
    EXPECT_TRUE(same(kept.rows, fresh.rows));
  }
}

// Without any tool call each entry gives one row, and unset times do no harm to the order.
TEST(Feed, EndRowFollowsThreeEntries) {
  Data d;
  d.Entries = {entry("a", Sent, {}), entry("b", Said, {}), entry("c", Note, {})};
  d.End = End{};
  State s;
  s.build(d);
  EXPECT_EQ(keys(s), (std::vector<std::string>{"e:a", "e:b", "e:c", "end"}));
}

TEST(Feed, Took) {
  // The cases lie on both sides of each change of unit: 59.9 s is still "59 sec", 3599 s still "59
  // min".
  struct Case {
    std::chrono::nanoseconds d;
    std::string words;
  } cases[] = {{0ns, ""},        {-5s, ""},         {200ms, "1 sec"},  {59900ms, "59 sec"}, {60s, "1 min"},
               {119s, "1 min"}, {3599s, "59 min"}, {3600s, "1 h"},    {7199s, "1 h"},      {7200s, "2 h"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.d.count());
    EXPECT_EQ(took(c.d.count()), c.words);
  }
}

TEST(Feed, OptionsAndActions) {
  Data d;
  // The second "a" repeats an ID, "e" has a blank name and the last has no ID, so three remain.
  // The reject then moves behind the two allow kinds, which keep their order: a, A, r.
  d.Ask = Ask{"Allow?",
              {{"a", "Allow", AllowOnce}, {"r", "Reject", RejectOnce}, {"A", "Always", AllowAlways},
               {"a", "Again", AllowOnce}, {"e", "   ", AllowOnce}, {"", "No id", AllowOnce}}};
  std::vector<std::string> ids;
  for (const Option& o : options(d)) ids.push_back(o.ID);
  EXPECT_EQ(ids, (std::vector<std::string>{"a", "A", "r"}));
  EXPECT_EQ(primaryOption(options(d)), 0);
  struct Case {
    std::vector<int> kinds;
    // The index after sorting, not the place in kinds. For the first case the reject moves to the
    // end, so the first allow-always option is at 0.
    int primary;
  } cases[] = {{{RejectOnce, AllowAlways, AllowAlways}, 0}, {{RejectOnce, RejectAlways}, -1}, {{}, -1},
               {{AllowAlways, AllowOnce}, 1}};
  for (const Case& c : cases) {
    std::vector<Option> opts;
    for (int k : c.kinds) opts.push_back({"x", "x", k});
    // Sorted as options() sorts them.
    Data q;
    q.Ask = Ask{"", {}};
    // The numbers make every ID different, so no option is dropped as a repeat.
    for (size_t i = 0; i < c.kinds.size(); ++i) q.Ask->Options.push_back({std::to_string(i), "n", c.kinds[i]});
    EXPECT_EQ(primaryOption(options(q)), c.primary);
  }
  Data many;
  many.Ask = Ask{"", {}};
  // All are of one kind, so the stable sort moves nothing and the eighth option kept is the one
  // with ID "7".
  for (int i = 0; i < 10000; ++i) many.Ask->Options.push_back({std::to_string(i), "Allow " + std::to_string(i), AllowOnce});
  many.End = End{};
  // One more than the limit of six.
  for (int i = 0; i < 7; ++i) many.End->Actions.push_back({std::to_string(i), "Do " + std::to_string(i)});
  EXPECT_EQ(options(many).size(), 8u);
  EXPECT_EQ(options(many)[7].ID, "7");
  EXPECT_EQ(actions(many).size(), 6u);
}

// The task sent to an agent carries its own marks and Markdown escapes; the
// feed shows the words as written, for the framework to mark once.
TEST(Feed, SentWordsAreTheWordsAsWritten) {
  using namespace std::string_literals;
  struct Case {
    std::string_view name, sent;
    // A string with its length, built with the s suffix where the text holds a NUL; a plain
    // literal would end there.
    std::string want;
  };
  // In the quoted comment only the lines around the quote lose backslashes: a\\\*b becomes a\*b,
  // while a\*b after ">" stays. In the backtick case the underscore inside the code keeps its
  // backslash and the one after it does not.
  const Case cases[] = {
      {"task marks", "NUL⟦U+0000⟧here ⟦U+202E⟧evil⟦U+202C⟧", "NUL\0here \u202Eevil\u202C"s},
      {"escapes", "The \\<Button> \\*is\\* \\#1", "The <Button> *is* #1"},
      {"a backslash kept", "C:\\path\\a", "C:\\path\\a"},
      {"a mark of a visible character", "⟦U+0041⟧", "⟦U+0041⟧"},
      {"not a mark", "⟦U+20⟧ ⟦U+202E", "⟦U+20⟧ ⟦U+202E"},
      // The comment is quoted as written, only the lines around it escaped.
      {"a quoted comment", "# Comment 1: a\\\\\\*b\n\n> a\\*b and C:\\\\Users\n>\n> \\#2\n\nBy Ann\\_Lee",
       "# Comment 1: a\\*b\n\n> a\\*b and C:\\\\Users\n>\n> \\#2\n\nBy Ann_Lee"},
      {"a mark in the quote", "> NUL⟦U+0000⟧", "> NUL\0"s},
      {"code in backticks", "- `src/a\\_b.ts:3` in \\_x\\`y", "- `src/a\\_b.ts:3` in _x`y"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(sentWords(c.sent), c.want);
  }
}

TEST(Feed, Texts) {
  EXPECT_EQ(branch({"", 0, 0, 0, "fix", "main", "", {}}), "main ← fix");
  EXPECT_EQ(branch({"", 0, 0, 0, "fix", "", "", {}}), "fix");
  EXPECT_EQ(branch({"", 0, 0, 0, "", "main", "", {}}), "");
  EXPECT_EQ(squeeze("a\n\n\n\nb\n\nc"), "a\nb\nc");
  // The literals are split because a hex escape takes every hex digit that follows, and "c" and
  // "d" are hex digits.
  EXPECT_EQ(clip("ab\xff" "cd", 10), "ab\xEF\xBF\xBD" "cd");
  EXPECT_EQ(clip("abcdef", 3), "abc…");
  // The three extra bytes are the ellipsis in UTF-8.
  EXPECT_EQ(clip(std::string(1 << 20, 'x'), 65536).size(), 65536u + 3);
  EXPECT_EQ(oneLine("a\n  b", 60), "a b");
  EXPECT_EQ(clock(Time{}), "");
  // Only the length is checked, since the hour depends on the local time zone.
  EXPECT_EQ(clock(at(0)).size(), 8u);
  EXPECT_EQ(toolSymbol(4), "terminal");
  EXPECT_EQ(toolSymbol(99), "gearshape");
  EXPECT_EQ(phaseWord(2), "Needs Input");
  // An unknown phase reads as queued, just as an unknown tool gets the first symbol.
  EXPECT_EQ(phaseWord(42), "Queued");
  EXPECT_TRUE(Live(NeedsInput));
  EXPECT_FALSE(Live(Stopped));
}

// A prompt folded shows the words its Markdown draws, none of its marks: a
// fence's backticks, a heading's "#", a list's numbers, an escape's
// backslash; and the Markdown drawn keeps the escapes the task wrote.
TEST(Feed, APromptFoldsToTheWordsItsMarkdownDraws) {
  struct Case {
    const char* name;
    std::string text, folded;
  } cases[] = {
      {"heading and list", "# Task\n\nFix it.\n1. Open", "Task Fix it. Open"},
      {"a fenced fix prompt", "The test failed:\n\n```\nerror: no route\nexit 3\n```\n\nFix the script.",
       "The test failed: error: no route exit 3 Fix the script."},
      {"an escaped star", "Keep \\*this\\* as written", "Keep *this* as written"},
      {"emphasis and code", "Run `make test` **now**", "Run make test now"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The escapes must last until the Markdown is read. Had sentWords removed them first, the
    // stars in "*this*" would be taken for emphasis and be lost from the folded words.
    EXPECT_EQ(markdownWords(sentMarkdown(c.text)), c.folded);
  }
  // Both functions turn the mark into its character; they differ only in the backslashes.
  EXPECT_EQ(sentMarkdown("Keep \\*this\\* \u27E6U+202E\u27E7"), "Keep \\*this\\* \u202E");
  EXPECT_EQ(sentWords("Keep \\*this\\* \u27E6U+202E\u27E7"), "Keep *this* \u202E");
}

}  // namespace
}  // namespace tandrel::ui::runpane
