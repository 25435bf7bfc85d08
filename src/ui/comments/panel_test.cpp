// The panel under the headless harness: the empty state, Escape, the footer's
// steps by status and width, the "more" control and the reply box.
#include "ui/comments/panel.h"

#include <gtest/gtest.h>

#include "base/format.h"
#include "ui/fw/testing/harness.h"

namespace tandrel::ui::comments {
namespace {

using fw::testing::Harness;

// Sets these four fields and leaves the rest at their defaults, so each test adds just the part it
// is about: a task, links, replies, photos. A new default here reaches every test below.
Item comment(std::string id, std::string status = "open") {
  Item it;
  it.Comment.ID = std::move(id);
  it.Comment.Status = std::move(status);
  it.Comment.Author = "Ana";
  it.Comment.Text = "The button is cut off.";
  return it;
}

// The actions write here through a reference, so a Calls has to be declared before the panel that
// uses it and live longer. Tests compare the whole log, which also catches an action that ran
// twice or ran uninvited.
struct Calls {
  std::vector<std::string> log;
};

// Each action logs its verb, the comment's id and any further argument, as in "give c1 claude".
// AddAgent, RevealTask, CheckLinks and Thumbs stay unset, because what the panel draws depends on
// which actions exist; a test about one of those sets it itself.
Actions allActions(Calls& c) {
  Actions a;
  a.Reply = [&c](const std::string& id, const std::string& text) { c.log.push_back("reply " + id + " " + text); };
  a.WriteTask = [&c](const std::string& id) { c.log.push_back("write " + id); };
  a.Give = [&c](const std::string& id, const std::string& agent) { c.log.push_back("give " + id + " " + agent); };
  a.Resolve = [&c](const std::string& id) { c.log.push_back("resolve " + id); };
  a.Reopen = [&c](const std::string& id) { c.log.push_back("reopen " + id); };
  a.Dismiss = [&c](const std::string& id) { c.log.push_back("dismiss " + id); };
  a.CopyLink = [&c](const std::string& id) { c.log.push_back("copy " + id); };
  a.Delete = [&c](const std::string& id) { c.log.push_back("delete " + id); };
  a.Close = [&c] { c.log.push_back("close"); };
  return a;
}

// A panel with its harness, opened on "c1" and already drawn. The order of the members matters:
// `panel` is built before `h` and destroyed after it, because the harness draws through a lambda
// that uses the panel. That lambda holds `this`, so a Shown must stay where it was built and not
// be copied or moved.
struct Shown {
  Panel panel;
  Harness h;
  Shown(Actions a, std::vector<Item> items, fw::Size size = {600, 700})
      : panel(std::move(a)), h([this](fw::Ui& ui) { panel.View(ui); }, size) {
    // Items go in before Open, since Open ignores an id that is not among them.
    panel.SetItems(std::move(items));
    panel.Open(items_id());
    h.Step(3);
  }
  // The id the constructor opens. `first` has its value by then although it is declared last,
  // because member initializers run before the constructor's body. The items given to a Shown need
  // a "c1", or no thread opens.
  std::string items_id() const { return first; }
  std::string first = "c1";
};

// Covers both ways an id can miss: asked for but not in the list, which leaves the open thread
// alone, and open but gone from a new list, which closes it.
TEST(Panel, OpenIgnoresUnknownIdsAndSetItemsDropsAGoneThread) {
  Calls calls;
  Shown s(allActions(calls), {comment("c1"), comment("c2")});
  EXPECT_EQ(s.panel.OpenID(), "c1");
  s.panel.Open("nope");
  EXPECT_EQ(s.panel.OpenID(), "c1");
  EXPECT_TRUE(s.h.Find("thread-c1"));
  s.panel.SetItems({comment("c2")});
  EXPECT_EQ(s.panel.OpenID(), "");
  // The open id is already empty right after SetItems, but the words on screen change only with
  // the next frame.
  s.h.Step();
  EXPECT_TRUE(s.h.FindText("No comment selected"));
}

TEST(Panel, EscapeClosesOnlyWithoutModifiers) {
  Calls calls;
  Shown s(allActions(calls), {comment("c1")});
  // Focus is put inside the thread first, so that the keys are sent from there.
  ASSERT_TRUE(s.h.FocusKey("thread-c1").has_value());
  ASSERT_TRUE(s.h.Key("Shift+Escape").has_value());
  EXPECT_TRUE(calls.log.empty());
  ASSERT_TRUE(s.h.Key("Escape").has_value());
  // One "close" in the whole log: Shift+Escape added nothing before it, and the plain key closed
  // once.
  EXPECT_EQ(calls.log, (std::vector<std::string>{"close"}));
}

// Asks openSteps directly, without a harness, so it checks which steps are chosen and not how they
// are drawn. The panel gets no agents and no AddAgent, and the give step is in none of the lists;
// GiveControl covers that one.
TEST(Panel, StepsByStatusAndTask) {
  struct Case {
    const char* name;
    std::string status;
    std::optional<Task> task;
    bool readOnly;
    std::vector<std::string> want;  // key, then "*" for accent, "off" for off
  } cases[] = {
      {"open, no task", "open", std::nullopt, false, {"thread-write-task*", "thread-resolve"}},
      {"open, task not done", "open", Task{"t.md", false, ""}, false, {"thread-update-task", "thread-resolve"}},
      {"open, task done", "open", Task{"t.md", true, "ok"}, false, {"thread-resolve*"}},
      {"needs review", "needs_review", std::nullopt, false, {"thread-resolve*"}},
      {"working", "working", std::nullopt, false, {"thread-resolve"}},
      {"guest", "open", std::nullopt, true, {"thread-write-task off", "thread-resolve"}},
  };
  Calls calls;
  Panel p(allActions(calls));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Item it = comment("c1", c.status);
    it.Task = c.task;
    it.TaskReadOnly = c.readOnly;
    // A reason is what turns a step off: the loop below writes " off" for a step whose `why` is
    // not empty.
    if (c.readOnly) it.TaskWhy = "Requires a local project.";
    std::vector<std::string> got;
    // Flattens a step to one string, so that a single comparison covers keys, order, accent and
    // off state. An accented "thread-write-task" with no reason becomes "thread-write-task*"; the
    // guest's has a reason and no accent and becomes "thread-write-task off".
    for (const Step& st : p.openSteps(it)) got.push_back(st.key + (st.accent ? "*" : "") + (st.why.empty() ? "" : " off"));
    EXPECT_EQ(got, c.want);
  }
}

// Whether the give step is offered, turned off or left out. Someone who can give needs an agent to
// give to or a way to add one, and a comment already with an agent has no such step. Someone who
// cannot give sees it off when there is a reason to show, and not at all without one.
TEST(Panel, GiveControl) {
  struct Case {
    const char* name;
    bool give, agents, addAgent;
    std::string with, why;
    const char* want;  // label of the give step, "" when none, "off" when off
  } cases[] = {
      {"can give, agents", true, true, true, "", "", "Give To"},
      {"with an agent already", true, true, true, "Claude", "", ""},
      {"no agents, add agent", true, false, true, "", "", "Add Agent…"},
      {"no agents, no add agent", true, false, false, "", "", ""},
      {"cannot give, a reason", false, true, true, "", "Guest.", "off"},
      {"cannot give, no reason", false, true, true, "", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Calls calls;
    Actions a = allActions(calls);
    // Only its being set counts here: the action is never run, but it makes the step read "Add
    // Agent…" when there are no agents.
    if (c.addAgent) a.AddAgent = [] {};
    Panel p(a);
    if (c.agents) p.SetAgents({{"claude", "Claude"}});
    p.SetWith(c.with);
    Item it = comment("c1");
    it.Give = c.give;
    it.TaskWhy = c.why;
    // Stays empty when no step has the key "thread-give", which is how the table says "not there".
    std::string got;
    for (const Step& st : p.openSteps(it))
      if (st.key == "thread-give") got = st.why.empty() ? st.label : "off";
    EXPECT_EQ(got, c.want);
  }
}

// The reason hangs on a node around the button, "thread-write-task-why", and not on the button
// itself, which is disabled.
TEST(Panel, WriteTaskIsOffWithItsReasonForAGuest) {
  Calls calls;
  Item it = comment("c1");
  it.TaskReadOnly = true;
  it.TaskWhy = "Requires a local project. Leave this shared session and open the project locally.";
  Shown s(allActions(calls), {it});
  const auto box = s.h.Find("thread-write-task-why");
  ASSERT_TRUE(box);
  EXPECT_EQ(box->tooltip, it.TaskWhy);
  const auto b = s.h.Find("thread-write-task");
  ASSERT_TRUE(b);
  EXPECT_FALSE(b->enabled);
  // The click has to go through in the harness, so that the empty log proves the disabled button
  // ran nothing, and not that the button was missed.
  ASSERT_TRUE(s.h.Click("thread-write-task").has_value());
  EXPECT_TRUE(calls.log.empty());
}

// The widths lie on both sides of the change: 332 still has words and 280 has icons. An icon loses
// its label, so the label moves to the first line of the tooltip, above the explanation.
TEST(Panel, FooterShowsIconsWithTooltipsBelow300) {
  struct Case {
    float width;
    bool words;
  } cases[] = {{600, true}, {300 + 32, true}, {280, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.width);
    Calls calls;
    Shown s(allActions(calls), {comment("c1")}, {c.width, 600});
    const auto b = s.h.Find("thread-write-task");
    ASSERT_TRUE(b);
    if (c.words) {
      EXPECT_TRUE(s.h.FindText("Write Task"));
      EXPECT_EQ(b->tooltip, "Export as a Markdown task file for your coding agent.");
    } else {
      EXPECT_FALSE(s.h.FindText("Write Task"));
      EXPECT_EQ(b->tooltip, "Write Task\nExport as a Markdown task file for your coding agent.");
      // Resolve has no explanation to add, so its tooltip is the label alone, without a line break
      // after it.
      EXPECT_EQ(s.h.Find("thread-resolve")->tooltip, "Resolve");
    }
    // The key and the action are the same in both forms; only the looks depend on the width.
    ASSERT_TRUE(s.h.Click("thread-write-task").has_value());
    EXPECT_EQ(calls.log, (std::vector<std::string>{"write c1"}));
  }
}

// With CopyLink as the only action there is one entry, and it is drawn as its own button instead
// of a menu holding a single item.
TEST(Panel, MoreControlIsOneButtonForOneEntry) {
  Calls calls;
  Actions a;
  a.CopyLink = [&calls](const std::string& id) { calls.log.push_back("copy " + id); };
  Shown s(a, {comment("c1")});
  EXPECT_FALSE(s.h.Find("thread-more"));
  ASSERT_TRUE(s.h.Click("thread-copy-link").has_value());
  EXPECT_EQ(calls.log, (std::vector<std::string>{"copy c1"}));

  // With the full set of actions the entry moves behind "thread-more" and is not found while that
  // is closed.
  Shown all(allActions(calls), {comment("c1")});
  EXPECT_TRUE(all.h.Find("thread-more"));
  EXPECT_FALSE(all.h.Find("thread-copy-link"));
}

// A resolved comment offers neither Resolve nor the reply box, only the way back. When no action
// is set either, there is nothing to put in the footer, and the footer itself is left out.
TEST(Panel, ClosedFooter) {
  Calls calls;
  Shown s(allActions(calls), {comment("c1", "resolved")});
  EXPECT_FALSE(s.h.Find("thread-resolve"));
  EXPECT_FALSE(s.h.Find("thread-reply"));
  ASSERT_TRUE(s.h.Click("thread-reopen").has_value());
  EXPECT_EQ(calls.log, (std::vector<std::string>{"reopen c1"}));

  Shown bare(Actions{}, {comment("c1", "dismissed")});
  EXPECT_FALSE(bare.h.Find("thread-footer"));
}

// Typing goes to the focused input, and the draft is kept per comment id. Blank text can't be
// sent, by button or by key, yet stays in the draft as typed.
TEST(Panel, ReplySendsTrimmedTextAndKeepsBlankDrafts) {
  Calls calls;
  Shown s(allActions(calls), {comment("c1")});
  ASSERT_TRUE(s.h.FocusKey("prose-input").has_value());
  s.h.Type("   ");
  EXPECT_FALSE(s.h.Find("thread-reply-send"));
  ASSERT_TRUE(s.h.Key("Ctrl+Enter").has_value());
  EXPECT_TRUE(calls.log.empty());
  EXPECT_EQ(s.panel.drafts["c1"], "   ");
  // Adds to the three spaces already there, so the draft is now "   looks fixed ". The reply is
  // logged as "looks fixed", with both ends trimmed, and the draft is empty afterwards.
  s.h.Type("looks fixed ");
  ASSERT_TRUE(s.h.Find("thread-reply-send"));
  ASSERT_TRUE(s.h.Key("Ctrl+Enter").has_value());
  EXPECT_EQ(calls.log, (std::vector<std::string>{"reply c1 looks fixed"}));
  EXPECT_EQ(s.panel.drafts["c1"], "");
}

// The words that stand in for missing data: an empty author, and a text that holds only spaces and
// a line break. The type is stored in lower case and shown through its label.
TEST(Panel, BodyWords) {
  Calls calls;
  Item it = comment("c1");
  it.Comment.Author = "";
  it.Comment.Text = "  \n ";
  it.Comment.Type = "bug";
  it.Comment.Thread = {{"Ana", "thanks", "", false, ""}};
  Shown s(allActions(calls), {it});
  EXPECT_TRUE(s.h.FindText("Unknown"));
  EXPECT_TRUE(s.h.FindText("No text"));
  EXPECT_TRUE(s.h.FindText("1 reply"));
  const auto type = s.h.Find("thread-type");
  ASSERT_TRUE(type);
  EXPECT_EQ(type->text, "Bug");
}

// A reply is tagged "agent" only when an agent wrote it: not a collaborator's,
// not the comment author's own, and not one the person at this computer
// wrote under the name replies are written with, on anyone's comment.
TEST(Panel, OnlyAnAgentsReplyIsTaggedAgent) {
  // The comment's author is Ana in each case, and `person` is the name given to SetPerson. The
  // last field of an entry, true in the two "marked" cases, keeps the tag away even when the name
  // differs from the person's or no person is known. "rooty" shows that names are compared whole,
  // not by their start.
  struct Case {
    const char* name;
    model::ThreadEntry entry;
    std::string person;
    bool tagged;
  };
  const Case cases[] = {
      {"the person's reply on another's comment", {"root", "on it", "", false, ""}, "root", false},
      {"the author's own reply", {"Ana", "mine", "", false, ""}, "root", false},
      {"a collaborator's reply", {"Bea", "seen", "", true, "p2"}, "root", false},
      {"an agent's reply", {"claude", "fixed", "", false, ""}, "root", true},
      {"an agent's reply, no person known", {"claude", "fixed", "", false, ""}, "", true},
      {"another name than the person's", {"rooty", "hm", "", false, ""}, "root", true},
      {"the person's marked reply, read under a session's name", {"root", "note", "", false, "", true}, "Zoë", false},
      {"the person's marked reply, no person known", {"root", "note", "", false, "", true}, "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Calls calls;
    Item it = comment("c1");
    it.Comment.Thread = {c.entry};
    // Built by hand, since Shown takes no person; the name is set before the first frame.
    Panel panel(allActions(calls));
    panel.SetPerson(c.person);
    panel.SetItems({it});
    panel.Open("c1");
    Harness h([&](fw::Ui& ui) { panel.View(ui); }, {600, 700});
    h.Step(3);
    // The reply has to be on screen first, or a missing tag would prove nothing.
    ASSERT_TRUE(h.FindText(c.entry.Text));
    // The names and texts in the table leave out the word "agent", so that finding it speaks for
    // the tag. Keep it out of new cases.
    EXPECT_EQ(h.FindText("agent").has_value(), c.tagged);
  }
}

// Replies the room has not answered yet follow the thread, each with the
// person's name and "Waiting to be sent" in place of its time, and count
// among the replies; a thread with nothing else shows them too.
TEST(Panel, RepliesThatWaitToBeSentFollowTheThread) {
  struct Case {
    const char* name;
    std::vector<model::ThreadEntry> thread;
    std::string count;
  };
  // The waiting reply counts like a sent one: one in the thread and one waiting make "2 replies",
  // and none in the thread still makes "1 reply".
  const Case cases[] = {
      {"after a reply", {{"Cy", "fixed", "", false, "", true}}, "2 replies"},
      {"alone", {}, "1 reply"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Calls calls;
    Item it = comment("c1");
    it.Comment.Thread = c.thread;
    // The reply has a time, so the test shows that "Waiting to be sent" is drawn even when there
    // is one.
    it.Waiting = {{"Bo", "Reply while the server is away", "2026-01-01T00:00:00Z", true, "", true}};
    Shown s(allActions(calls), {it});
    EXPECT_TRUE(s.h.FindText(c.count));
    EXPECT_TRUE(s.h.FindText("Reply while the server is away"));
    EXPECT_TRUE(s.h.FindText("Waiting to be sent"));
    // Waiting replies are keyed by their position among themselves, from 0, whatever the thread
    // before them holds.
    const auto waiting = s.h.Find("waiting-0");
    ASSERT_TRUE(waiting);
    // No person is set here, and the names are neither the author's nor known; the true last field
    // alone keeps the tag off.
    EXPECT_FALSE(s.h.FindText("agent").has_value());
  }
}

// Hidden characters show as marks exactly once in the author lines and the
// texts, whoever wrote them: the comment's own author, another person, a
// reply by the author or by an agent.
TEST(Panel, HiddenCharactersShowAsMarksOnceWhoeverWrote) {
  struct Case {
    const char* name;
    bool by_other;
  };
  for (const Case& c : {Case{"own comment", false}, Case{"another person's", true}}) {
    SCOPED_TRACE(c.name);
    Calls calls;
    Item it = comment("c1");
    it.ByOther = c.by_other;
    // The override characters are written as escapes, because in the raw they would reorder this
    // very line in an editor.
    it.Comment.Author = "Mal \u202eyrt\u202c";
    it.Comment.AuthorID = "p1";
    // Ends with a plain "⟦", the bracket that opens a mark. It gets a mark of its own, so nobody
    // can type something that passes for one.
    it.Comment.Text = "bidi \u202eevil\u202c end \u27e6x";
    it.Comment.Thread = {{"Mal \u202eyrt\u202c", "own \u200bword", "", false, "p1"},
                         {"Bot\u2066", "agent \u202eword", "", false, ""}};
    Shown s(allActions(calls), {it});
    // "Once" matters because marks contain the bracket that is itself marked: a second pass would
    // turn "⟦U+202E⟧" into "⟦U+27E6⟧U+202E⟧".
    EXPECT_TRUE(s.h.FindText("Mal \u27e6U+202E\u27e7yrt\u27e6U+202C\u27e7"));
    EXPECT_TRUE(s.h.FindText("bidi \u27e6U+202E\u27e7evil\u27e6U+202C\u27e7 end \u27e6U+27E6\u27e7x"));
    EXPECT_TRUE(s.h.FindText("own \u27e6U+200B\u27e7word"));
    EXPECT_TRUE(s.h.FindText("Bot\u27e6U+2066\u27e7"));
    EXPECT_TRUE(s.h.FindText("agent \u27e6U+202E\u27e7word"));
  }
  // Characters written as references, or as a NUL, are marked as well: a
  // reference cannot forge a mark either.
  struct Written {
    const char* name;
    std::string text, shown;
  };
  // Texts are Markdown, where "&#x202E;" stands for the character itself, so marking has to cover
  // what a reference decodes to. In the forged mark only the opening bracket is replaced; the
  // closing one stays. The strings with a NUL pass their length, 12, because a string built from a
  // bare literal would end at the NUL.
  const Written written[] = {
      {"a reference to an override", "bidi &#x202E;evil end", "bidi \u27e6U+202E\u27e7evil end"},
      {"a decimal reference to a zero-width space", "zero&#8203;width", "zero\u27e6U+200B\u27e7width"},
      {"a forged mark", "a &#x27E6;U+202E&#x27E7; b", "a \u27e6U+27E6\u27e7U+202E\u27e7 b"},
      {"a NUL", std::string("Before\0after", 12), "Before\u27e6U+0000\u27e7after"},
      {"a NUL in code", std::string("```\nx\0y\n```\n", 12), "x\u27e6U+0000\u27e7y"},
  };
  for (const Written& w : written) {
    SCOPED_TRACE(w.name);
    Calls calls;
    Item it = comment("c1");
    it.Comment.Text = w.text;
    Shown s(allActions(calls), {it});
    EXPECT_TRUE(s.h.FindText(w.shown));
  }
}

// A tag written in a comment is part of its words.
TEST(Panel, InlineHtmlInATextIsDrawnAsWritten) {
  Calls calls;
  Item it = comment("c1");
  // Markdown reads "<Button>" as an HTML tag. If it were dropped, the sentence would lose the word
  // it is about.
  it.Comment.Text = "The <Button> on the lamp page";
  Shown s(allActions(calls), {it});
  EXPECT_TRUE(s.h.FindText("The <Button> on the lamp page"));
}

// One comment in three states: all links in place, so the rows are folded; one to check, so they
// open by themselves; resolved, so the heading gives way to a toggle.
TEST(Panel, LinkedCodeHeadAndRows) {
  Calls calls;
  Item it = comment("c1");
  for (const char* id : {"l1", "l2", "l3"}) {
    model::Anchor a;
    a.ID = id;
    a.Origin.Path = std::string("src/") + id + ".ts";
    a.Origin.Range.Start = 4;
    a.Current = model::AnchorCurrent{};
    a.Current->State = "anchored";
    a.Current->Path = a.Origin.Path;
    a.Current->Range.Start = 4;
    it.Anchors.push_back(a);
  }
  Shown s(allActions(calls), {it});
  EXPECT_TRUE(s.h.FindText("Linked code · 3 links, all in place"));
  EXPECT_FALSE(s.h.Find("l1"));  // collapsed

  // Changes the test's own copy; the panel sees it only through the SetItems that follows. One of
  // three links is now stale, so the heading counts "1 to check".
  it.Anchors[1].Current->State = "stale";
  s.panel.SetItems({it});
  s.h.Step(2);
  const auto head = s.h.Find("thread-links-heading");
  ASSERT_TRUE(head);
  EXPECT_EQ(head->text, "Linked code · 3 links, 1 to check");
  EXPECT_TRUE(s.h.Find("l1"));

  it.Comment.Status = "resolved";
  s.panel.SetItems({it});
  s.h.Step(2);
  EXPECT_FALSE(s.h.Find("thread-links-heading"));
  EXPECT_TRUE(s.h.Find("thread-links-toggle"));
}

}  // namespace
}  // namespace tandrel::ui::comments

namespace tandrel::ui::comments {
namespace {

// The toggle appears only when there is something to hide: 3 lines fit, 20 do not.
TEST(Panel, LongResultsClipWithAToggleShortOnesShowWhole) {
  struct Case {
    int lines;
    bool toggle;
  } cases[] = {{3, false}, {20, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lines);
    std::string result;
    // The blank line makes each one a paragraph of its own; without it Markdown would join them
    // into a single one.
    for (int i = 0; i < c.lines; ++i) result += "Line " + std::to_string(i) + " of the result.\n\n";
    Item it = comment("c1");
    it.Task = Task{"c1.md", true, result};
    Calls calls;
    Shown s(allActions(calls), {it}, {600, 1400});
    s.h.Step(3);
    const auto box = s.h.Find("thread-task-result");
    ASSERT_TRUE(box);
    const auto more = s.h.Find("thread-task-more");
    EXPECT_EQ(more.has_value(), c.toggle);
    if (!c.toggle) continue;
    // The clipped height is kept from before the click, to compare with the height after it.
    const float clipped = box->bounds.h;
    ASSERT_TRUE(s.h.Click("thread-task-more").has_value());
    s.h.Step(2);
    EXPECT_GT(s.h.Find("thread-task-result")->bounds.h, clipped * 2);
    EXPECT_TRUE(s.h.FindText("Less"));
  }
}

// The row is named after the file until the task is done, then "Agent result". The result text is
// set in all cases, so the first one also shows that it stays hidden while the task is open.
TEST(Panel, TaskRows) {
  struct Case {
    const char* name;
    bool done;
    std::string status;
    bool reveal;
    const char* words;
    bool result;
  } cases[] = {
      {"not done shows the name", false, "open", true, "c1.md", false},
      {"done shows the result", true, "open", true, "Agent result", true},
      {"done, resolved", true, "resolved", false, "Agent result", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Item it = comment("c1", c.status);
    it.Task = Task{"c1.md", c.done, "Fixed the clipping."};
    Calls calls;
    Actions a = allActions(calls);
    // The finder control follows this action. The resolved case leaves it unset, so the missing
    // control there comes from that and not from the status.
    if (c.reveal) a.RevealTask = [&calls](const std::string& id) { calls.log.push_back("reveal " + id); };
    Shown s(a, {it});
    const auto words = s.h.Find("thread-task-words");
    ASSERT_TRUE(words);
    EXPECT_EQ(words->text, c.words);
    EXPECT_EQ(s.h.Find("thread-task-result").has_value(), c.result);
    EXPECT_EQ(s.h.Find("thread-task-finder").has_value(), c.reveal);
  }
}

// Only rows named in the note's `Updated` are marked. All three links are stale, so their rows are
// open and l2 can be seen to stay plain.
TEST(Panel, AFinishedCheckMarksTheChangedRowsOnce) {
  Item it = comment("c1");
  for (const char* id : {"l1", "l2", "l3"}) {
    model::Anchor a;
    a.ID = id;
    a.Origin.Path = std::string("src/") + id + ".ts";
    a.Current = model::AnchorCurrent{};
    a.Current->State = "stale";
    a.Current->Path = a.Origin.Path;
    it.Anchors.push_back(a);
  }
  Calls calls;
  Shown s(allActions(calls), {it});
  LinkNote note;
  note.Ended = std::chrono::system_clock::now();
  note.Updated = {{"l1", true}, {"l3", true}};
  s.panel.SetLinkNote(note);
  s.h.Step(12);  // the mark eases in over 150 ms
  for (const char* id : {"l1", "l2", "l3"}) {
    SCOPED_TRACE(id);
    const fw::Node* row = s.h.tree().Find(id);
    ASSERT_NE(row, nullptr);
    // The id is made a string because comparing two `const char*` would compare addresses. A
    // background with any alpha counts as marked.
    EXPECT_EQ(row->style.background.a > 0, std::string(id) != "l2");
  }
}

// A check is announced when it has ended, once, and only if it has words. The tree keeps past
// announcements, so the later size checks count everything said since the start.
TEST(Panel, AFinishedCheckIsAnnouncedOnceWithItsNote) {
  Item it = comment("c1");
  model::Anchor a;
  a.ID = "l1";
  a.Origin.Path = "src/l1.ts";
  it.Anchors = {a};
  Calls calls;
  Shown s(allActions(calls), {it});
  const auto said = [&] { return s.h.tree().Announcements(); };
  LinkNote note;
  note.Running = true;
  note.Text = "Checking 1 link in 1 comment at 0123456…";
  s.panel.SetLinkNote(note);
  s.h.Step(2);
  EXPECT_TRUE(said().empty()) << "a running check is not announced";
  note.Running = false;
  // Five minutes back leaves room to move `Ended` forward by one below and still have it in the
  // past.
  note.Ended = std::chrono::system_clock::now() - std::chrono::minutes(5);
  note.Text = "Checked 1 link in 1 comment at 0123456: 1 moved.";
  s.panel.SetLinkNote(note);
  s.h.Step(3);
  EXPECT_EQ(said(), std::vector<std::string>{"Checked 1 link in 1 comment at 0123456: 1 moved."});
  s.panel.SetLinkNote(note);  // the same check again
  s.h.Step(2);
  EXPECT_EQ(said().size(), 1u);
  // A different end time makes this another check than the last; its empty text is then the only
  // reason for silence.
  note.Ended += std::chrono::minutes(1);
  note.Text.clear();
  s.panel.SetLinkNote(note);
  s.h.Step(2);
  EXPECT_EQ(said().size(), 1u) << "a check without a note says nothing";
}

}  // namespace
}  // namespace tandrel::ui::comments

namespace tandrel::ui::comments {
namespace {

// When the head is too narrow for the words, the check button's tooltip takes them over, so the
// commit can still be read. They are never in both places.
TEST(Panel, CheckedWordsGiveWayInANarrowHead) {
  struct Case {
    float width;
    bool shown;
  } cases[] = {{600, true}, {330, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.width);
    Item it = comment("c1");
    model::Anchor a;
    a.ID = "l1";
    a.Origin.Path = "src/a.ts";
    a.Current = model::AnchorCurrent{};
    a.Current->State = "anchored";
    a.Current->Path = "src/a.ts";
    a.Current->Commit = "0123456789abcdef0123456789abcdef01234567";
    it.Anchors = {a};
    Calls calls;
    Actions act = allActions(calls);
    act.CheckLinks = [] {};
    Shown s(act, {it}, {c.width, 700});
    EXPECT_EQ(s.h.Find("thread-links-checked").has_value(), c.shown);
    const std::string tip = s.h.Find("thread-check-links")->tooltip;
    // `rfind` from position 0 is a "starts with" test. The commit's 40 digits are cut to the first
    // seven.
    EXPECT_EQ(tip.rfind("Last checked at 0123456. ", 0) == 0, !c.shown) << tip;
  }
}

}  // namespace
}  // namespace tandrel::ui::comments

namespace tandrel::ui::comments {
namespace {

TEST(Panel, PhotosRowNeedsTheCache) {
  Item it = comment("c1");
  it.Comment.Photos = {{"b1", "image/png", 10, 10, "one.png"}, {"b2", "image/png", 10, 10, "two.png"}};
  // Declared before the loop, because the actions keep a pointer to it and it has to outlive each
  // panel.
  theme::Thumbs thumbs;
  // Each read fails, so the row and its photos are found because there is a cache, not because an
  // image loaded.
  thumbs.Read = [](std::string_view, int64_t) -> base::Result<std::string> {
    return base::Fail(base::Errorf("no photo here"));
  };
  for (bool cache : {false, true}) {
    SCOPED_TRACE(cache);
    Calls calls;
    Actions a = allActions(calls);
    if (cache) a.Thumbs = &thumbs;
    Shown s(a, {it});
    EXPECT_EQ(s.h.Find("thread-photos").has_value(), cache);
    // The key joins the photo's position, counted from 0, and its id: "b2" is second, so 1.
    EXPECT_EQ(s.h.Find("thread-photo-1-b2").has_value(), cache);
  }
  thumbs.WaitIdle();
}

}  // namespace
}  // namespace tandrel::ui::comments

namespace tandrel::ui::comments {
namespace {

// Two clocks are at work: `now`, which the test moves by hand, decides when the mark ends, while
// the milliseconds given to Step drive the easing and the fade.
TEST(Panel, TheMarkEasesInAndFadesOutWhenItEnds) {
  Item it = comment("c1");
  model::Anchor a;
  a.ID = "l1";
  a.Origin.Path = "src/l1.ts";
  a.Current = model::AnchorCurrent{};
  a.Current->State = "stale";
  a.Current->Path = a.Origin.Path;
  it.Anchors.push_back(a);
  Calls calls;
  Panel panel(allActions(calls));
  // The draw lambda reads this by reference on each frame, so changing it is enough to move the
  // panel's time.
  Time now = std::chrono::system_clock::now();
  Harness h([&](fw::Ui& ui) { panel.View(ui, now); }, {600, 700});
  panel.SetItems({it});
  panel.Open("c1");
  h.Step(3);
  LinkNote note;
  note.Ended = now;
  note.Updated = {{"l1", true}};
  panel.SetLinkNote(note);
  const auto alpha = [&] {
    const fw::Node* row = h.tree().Find("l1");
    EXPECT_NE(row, nullptr);
    // A missing row gives -1, so it can't pass for the clear row expected at the end.
    return row ? row->style.background.a : -1.0f;
  };
  h.Step(1);  // the check is noticed: the mark starts
  h.Step(1, 30);
  const float early = alpha();
  // Another 300 ms, well past the 150 ms of easing, so this is the full strength the other values
  // are measured against.
  h.Step(10, 30);
  const float full = alpha();
  ASSERT_GT(full, 0);
  // The easing is even: 30 of 150 ms gives a fifth of the full alpha.
  EXPECT_NEAR(early / full, 30.0 / 150, 0.05);
  now += std::chrono::milliseconds(3100);  // past the mark's 3 s
  h.Step(1);
  h.Step(1, 300);
  EXPECT_NEAR(alpha() / full, 0.5, 0.05);  // halfway through its 600 ms fade
  // 300 and 400 ms make 700, past the fade's 600.
  h.Step(1, 400);
  EXPECT_EQ(alpha(), 0);  // nothing painted once clear
}

}  // namespace
}  // namespace tandrel::ui::comments
