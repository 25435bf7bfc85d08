// The agent run pane in the headless harness: what shows when, following
// the feed's end with "New entries", the question, the reply box and the
// end report.
#include <gtest/gtest.h>

#include <memory>

#include "ui/fw/testing/harness.h"
#include "ui/runpane/runpane.h"

namespace tandrel::ui::runpane {
namespace {

using fw::testing::Harness;

// A pane in the harness, with its callbacks recorded. The frame function reads state, data and
// actions from this object, so a test changes them in place and calls Step to see the effect. The
// lambdas capture this, so a Pane must stay where it was made.
struct Pane {
  State state;
  Data data;
  Actions actions;
  std::vector<std::string> replies, answers, ends;
  int stops = 0;
  std::unique_ptr<Harness> h;
  explicit Pane(Data d, fw::Size size = {480, 400}) : data(std::move(d)) {
    actions.OnReply = [this](const std::string& s) { replies.push_back(s); };
    actions.OnAnswer = [this](const std::string& s) { answers.push_back(s); };
    actions.OnEnd = [this](const std::string& s) { ends.push_back(s); };
    actions.OnStop = [this] { ++stops; };
    h = std::make_unique<Harness>([this](fw::Ui& ui) { View(ui, state, data, actions); }, size);
    // Gives the list time to be laid out and the width time to be measured before a test looks.
    h->Step(3);
  }
  bool has(std::string_view key) const { return h->Find(key).has_value(); }
};

Entry note(int i) {
  Entry e;
  e.ID = "n" + std::to_string(i);
  e.Kind = Note;
  e.Text = "Note " + std::to_string(i);
  return e;
}

// A running feed of n notes with the IDs n0 to n(n-1), without times, question or end report. Zero
// gives an empty feed.
Data feed(int n) {
  Data d;
  d.Agent = "Claude";
  d.Phase = Running;
  for (int i = 0; i < n; ++i) d.Entries.push_back(note(i));
  return d;
}

TEST(RunPane, EmptyRunShowsHeaderAndReplyOnly) {
  Pane p(feed(0));
  EXPECT_TRUE(p.has("run-header"));
  EXPECT_TRUE(p.has("run-empty"));
  EXPECT_FALSE(p.has("run-list"));
  EXPECT_FALSE(p.has("run-new"));
  EXPECT_FALSE(p.has("run-ask"));
  EXPECT_TRUE(p.has("run-reply-box"));
  EXPECT_EQ(p.h->Find("run-header")->label, "Claude, Running");
}

TEST(RunPane, StopOnlyWhileLiveAndGiven) {
  struct Case {
    int phase;
    bool given, shown;
  } cases[] = {{Running, true, true}, {Queued, true, true}, {Running, false, false}, {Completed, true, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.phase);
    Data d = feed(1);
    d.Phase = c.phase;
    Pane p(d);
    if (!c.given) {
      // Pane's constructor always sets OnStop, so the case without it clears it afterwards and
      // draws once more.
      p.actions.OnStop = nullptr;
      p.h->Step(1);
    }
    EXPECT_EQ(p.has("run-stop"), c.shown);
  }
}

TEST(RunPane, NewEntriesWhileScrolledUp) {
  Pane p(feed(60));
  ASSERT_TRUE(p.state.list.AtEnd());
  EXPECT_FALSE(p.has("run-new"));
  // A negative amount scrolls up, away from the end that the pane starts at.
  ASSERT_TRUE(p.h->Wheel("run-list", 0, -400));
  p.h->Step(2);
  ASSERT_FALSE(p.state.list.AtEnd());
  EXPECT_FALSE(p.has("run-new"));  // nothing unseen yet
  // Goes on from n59, so the IDs stay distinct. The feed now has 63 items against 60 seen, which
  // is what brings up the button.
  for (int i = 60; i < 63; ++i) p.data.Entries.push_back(note(i));
  p.h->Step(2);
  ASSERT_TRUE(p.has("run-new"));
  EXPECT_EQ(p.h->Find("run-new")->label, "New entries");
  ASSERT_TRUE(p.h->Click("run-new"));
  p.h->Step(4);
  EXPECT_TRUE(p.state.list.AtEnd());
  EXPECT_FALSE(p.has("run-new"));
  EXPECT_TRUE(p.h->FindText("Note 62"));
}

TEST(RunPane, ReplyOfSpacesKeepsSendDisabled) {
  Pane p(feed(1));
  ASSERT_TRUE(p.h->FocusKey("prose-input"));
  p.h->Type("   ");
  p.h->Step(1);
  EXPECT_FALSE(p.h->Find("run-send")->enabled);
  ASSERT_TRUE(p.h->Key("Enter"));
  p.h->Step(2);
  EXPECT_TRUE(p.replies.empty());
  EXPECT_EQ(p.state.draft, "   ");  // Enter added no line
  // The draft is now three spaces, "ship it" and one space; the reply must come out trimmed at
  // both ends.
  p.h->Type("ship it ");
  p.h->Step(1);
  EXPECT_TRUE(p.h->Find("run-send")->enabled);
  ASSERT_TRUE(p.h->Key("Enter"));
  p.h->Step(2);
  EXPECT_EQ(p.replies, (std::vector<std::string>{"ship it"}));
  EXPECT_TRUE(p.state.draft.empty());
  // Typed without focusing again, so this also checks that the field keeps the focus after Enter.
  p.h->Type("again");
  p.h->Step(1);
  ASSERT_TRUE(p.h->Click("run-send"));
  p.h->Step(2);
  EXPECT_EQ(p.replies, (std::vector<std::string>{"ship it", "again"}));
  // Shift+Enter is the text area's: a new line, nothing sent.
  ASSERT_TRUE(p.h->FocusKey("prose-input"));
  p.h->Type("one");
  ASSERT_TRUE(p.h->Key("Shift+Enter"));
  p.h->Type("two");
  p.h->Step(2);
  EXPECT_EQ(p.state.draft, "one\ntwo");
  EXPECT_EQ(p.replies.size(), 2u);
}

TEST(RunPane, NoReplyDisablesTheBox) {
  // The phase is still Running: the reason by itself disables the field and Send.
  Data d = feed(1);
  d.NoReply = "Run ended";
  Pane p(d);
  EXPECT_TRUE(p.h->Find("run-reply"));
  auto area = p.h->Find("prose-input");
  ASSERT_TRUE(area);
  EXPECT_EQ(area->label, "Reply: Run ended");
  EXPECT_FALSE(p.h->Find("run-send")->enabled);
}

TEST(RunPane, QuestionAndEndCard) {
  Data d = feed(2);
  // The reject option comes first, to check that order does not hide one. The option named with a
  // single space must get no button.
  d.Ask = Ask{"May I run the tests?", {{"r", "Reject", RejectOnce}, {"a", "Allow", AllowOnce}, {"x", " ", AllowOnce}}};
  // A question next to a finished run is not usual, but View draws the two independently, so one
  // pane can check both.
  d.Phase = Completed;
  d.End = End{"Ran out of turns", 3, 10, 2, "fix", "main", "/work/tree", {{"editor-1", "Open in Zed"}, {"finder", "Show"}}};
  // Taller than the default, so that the question and the whole end report fit at once.
  Pane p(d, {480, 700});
  ASSERT_TRUE(p.has("run-ask"));
  EXPECT_EQ(p.h->Find("run-ask")->label, "Needs input: May I run the tests?");
  EXPECT_TRUE(p.has("run-ask-a"));
  EXPECT_TRUE(p.has("run-ask-r"));
  EXPECT_FALSE(p.has("run-ask-x"));
  ASSERT_TRUE(p.h->Click("run-ask-a"));
  p.h->Step(1);
  EXPECT_EQ(p.answers, (std::vector<std::string>{"a"}));
  EXPECT_TRUE(p.has("run-why"));
  EXPECT_TRUE(p.has("run-end"));
  EXPECT_TRUE(p.h->FindText("Changed 3 files"));
  EXPECT_TRUE(p.h->FindText("+10"));
  EXPECT_TRUE(p.h->FindText("−2"));
  EXPECT_EQ(p.h->Find("run-branch")->tooltip, "main ← fix");
  ASSERT_TRUE(p.h->Click("run-end-finder"));
  p.h->Step(1);
  EXPECT_EQ(p.ends, (std::vector<std::string>{"finder"}));

  // A reason alone: no card.
  p.data.End = End{};
  // No files, branch, folder or actions are left, so endRow returns before it makes the card.
  p.data.End->Why = "Stopped by you";
  p.data.Phase = Stopped;
  p.h->Step(2);
  EXPECT_TRUE(p.has("run-why"));
  EXPECT_FALSE(p.has("run-end"));
}

TEST(RunPane, RunsFoldAndFailedCallsShow) {
  Data d = feed(1);
  // Three consecutive calls make one run, headed by a toggle named after the first call, c0. The
  // middle one fails.
  for (int i = 0; i < 3; ++i) {
    Entry c;
    c.ID = "c" + std::to_string(i);
    c.Kind = ToolCall;
    c.Text = "Read file " + std::to_string(i);
    c.Status = i == 1 ? CallFailed : Done;
    d.Entries.push_back(c);
  }
  Pane p(d);
  ASSERT_TRUE(p.has("run-worked-c0"));
  EXPECT_EQ(p.h->Find("run-worked-c0")->label, "Working · 3 steps");
  EXPECT_TRUE(p.h->FindText("· 1 failure"));
  EXPECT_TRUE(p.has("run-entry-c1"));
  EXPECT_TRUE(p.has("run-call-failed"));
  // The run is open without any choice filed. The click files false under c0, which takes the
  // calls out of the feed.
  ASSERT_TRUE(p.h->Click("run-worked-c0"));
  p.h->Step(2);
  EXPECT_FALSE(p.has("run-entry-c1"));
  EXPECT_EQ(p.state.choice("c0"), false);
}

TEST(RunPane, LongSentTextFolds) {
  Data d = feed(0);
  Entry e;
  e.ID = "s";
  e.Kind = Sent;
  // One byte past the limit of 1200, so it folds by size alone, before any line is measured.
  e.Text = std::string(1201, 'a');
  d.Entries.push_back(e);
  e.ID = "t";
  e.Text = "short";
  d.Entries.push_back(e);
  Pane p(d, {800, 600});
  ASSERT_TRUE(p.has("run-more-s"));
  EXPECT_FALSE(p.has("run-more-t"));
  EXPECT_TRUE(p.h->FindText("More"));
  ASSERT_TRUE(p.h->Click("run-more-s"));
  p.h->Step(2);
  EXPECT_TRUE(p.h->FindText("Less"));
}

// The task sent to an agent carries its own marks and Markdown escapes: the
// bubble shows the words as written, each hidden character marked once.
TEST(RunPane, ASentTaskShowsItsWordsMarkedOnce) {
  Data d = feed(0);
  Entry e;
  e.ID = "s";
  e.Kind = Sent;
  e.Text = "> NUL\u27e6U+0000\u27e7here \u27e6U+202E\u27e7evil\n\nMal \u27e6U+202E\u27e7yrt, the \\<Button>";
  d.Entries.push_back(e);
  Pane p(d, {800, 600});
  p.h->Step(2);
  // Drawn as Markdown: the quoted comment as a quote, the task's escape read.
  EXPECT_TRUE(p.h->FindText("NUL\u27e6U+0000\u27e7here \u27e6U+202E\u27e7evil"));
  EXPECT_TRUE(p.h->FindText("Mal \u27e6U+202E\u27e7yrt, the <Button>"));
}

// A long prompt of many paragraphs folds to three lines at every pane
// width, with "More" right under them and no empty room between.
TEST(RunPane, AFoldedPromptShowsThreeLinesAboveMore) {
  Entry e;
  e.ID = "s";
  e.Kind = Sent;
  // The 300 and 900 letters alone make 1200 bytes, so with the other words the prompt is over the
  // limit and folds at each width below. The headings and list items give it many paragraphs.
  e.Text = "# Task\n\nFix the comment on the Cart screen.\n\n" + std::string(300, 'x') +
           "\n\n## Steps\n\n1. Open the cart.\n2. Tap Pay.\n3. Check the receipt.\n\n" + std::string(900, 'y');
  for (float width : {360.0f, 448.0f, 700.0f, 960.0f}) {
    SCOPED_TRACE(width);
    Data d = feed(0);
    d.Entries.push_back(e);
    Pane p(d, {width, 600});
    p.h->Step(2);
    const auto text = p.h->Find("run-folded"), more = p.h->FindText("More");
    ASSERT_TRUE(text && more);
    // The limits are in units of the text size, 13: the height must be over 26 and under 52. Were
    // the line limit applied to each paragraph separately, the text would be taller than that.
    EXPECT_GT(text->bounds.h, 2 * 13);
    EXPECT_LT(text->bounds.h, 4 * 13) << "three lines";
    // The bubble sets a gap of 4 between the text and "More"; the extra half allows for rounding.
    EXPECT_LE(more->bounds.y - text->bounds.Bottom(), 4.5f) << "no empty room above More";
  }
}

TEST(RunPane, HugeAndInvalidTextsAreCut) {
  Data d = feed(0);
  Entry e;
  e.ID = "big";
  e.Kind = Note;
  // One MiB of text and then 0xFF, a byte that never occurs in valid UTF-8.
  e.Text = std::string(1 << 20, 'x') + "\xff";
  d.Entries.push_back(e);
  e.ID = "bad";
  e.Kind = ToolCall;
  // 0xC3 opens a two-byte sequence, but "(" cannot continue it, so the sequence is broken in the
  // middle of the text.
  e.Text = "Read \xc3(\xff\u202e";
  d.Entries.push_back(e);
  Pane p(d);
  bool cut = false, shown = false;
  p.h->tree().ForEach([&](const fw::Node& n, int) {
    if (n.kind != fw::ElementKind::Text) return;
    // size() counts bytes, so the note must be cut to between 60000 and 70000 bytes and end in an
    // ellipsis.
    if (n.text.size() > 60000 && n.text.size() < 70000 && n.text.ends_with("…")) cut = true;
    // The three bytes are U+FFFD, the replacement character. It stands for the broken 0xC3 alone,
    // and the "(" after it must survive.
    if (n.text.starts_with("Read \xEF\xBF\xBD(")) shown = true;
  });
  EXPECT_TRUE(cut);
  EXPECT_TRUE(shown);
}

}  // namespace
}  // namespace tandrel::ui::runpane
