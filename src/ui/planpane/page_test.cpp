// An epic's page over pages built by plan::BuildPage from store records: its
// words, chips, typed fields, hand-off card and pickers, under the headless
// harness.
#include <gtest/gtest.h>

#include "store/collab/epics.h"
#include "ui/fw/testing/harness.h"
#include "ui/planpane/pane.h"
#include "ui/planpane/testing/pages.h"
#include "ui/theme/words.h"

namespace tandrel::ui::planpane {
namespace {

using fw::testing::Harness;
using testing::AreaOf;
using testing::EpicOf;

// The last argument goes into Screen, the key that ties a planned screen to a captured one. Left
// empty, the record names no captured screen, as with the new screens in these tests.
store::EpicScreen screenOf(std::string id, std::string_view kind, std::string name, store::ScreenSpec described = {},
                           std::string key = "") {
  store::EpicScreen e;
  e.ID = std::move(id);
  e.Kind = store::ScreenKind(kind);
  e.Name = std::move(name);
  e.Spec = std::move(described);
  e.Screen = std::move(key);
  return e;
}

// The epic's id is fixed at ep_1 because pageOf, Open and the expected call lines all name it. An
// empty area gives an epic that belongs to no area, which Chips and SideCards use.
plan::Input screensInput(std::vector<store::EpicScreen> screens, std::string area = "Payments") {
  plan::Input in;
  in.Plan.Areas = {AreaOf("Payments"), AreaOf("Search")};
  store::Epic e = EpicOf("ep_1", "Checkout flow", std::move(area), "now");
  e.Screens = std::move(screens);
  in.Epics = {e};
  return in;
}

// The input must hold an epic ep_1, since the result of BuildPage is dereferenced unchecked.
// Assigning through the base reference fills just the plan::Page part, so what the pane's own Page
// adds keeps its defaults until a test sets it.
Page pageOf(const plan::Input& in) {
  Page p;
  static_cast<plan::Page&>(p) = *plan::BuildPage("ep_1", in);
  return p;
}

// Turns callbacks into lines of text, so a test can compare the whole list and catch a missing,
// extra or reordered call. The handlers capture this and write to lines, so a copy of act still
// reports to the object that made it. Nothing is written back to the page: it looks the same after
// an edit was sent.
struct PageCalls {
  std::vector<std::string> lines;
  Actions act;
  PageCalls() {
    act.OnPlaceEpic = [this](const std::string& e, const std::string& a, plan::Column c) {
      lines.push_back("place " + e + " " + a + "/" + std::string(plan::Title(c)));
    };
    // A field is printed when its optional is set, even if its text is empty. That tells a cleared
    // field, "notdoing=[]", from one the edit leaves alone, which adds nothing to the line.
    act.OnEditEpic = [this](const std::string& e, const store::EpicEdit& x) {
      std::string l = "edit " + e;
      if (x.Why) l += " why=[" + *x.Why + "]";
      if (x.Appetite) l += " appetite=[" + *x.Appetite + "]";
      if (x.NotDoing) l += " notdoing=[" + *x.NotDoing + "]";
      if (x.Journey) l += " journey=[" + *x.Journey + "]";
      lines.push_back(l);
    };
    act.OnAddScreen = [this](const std::string& e, const store::EpicScreen& sc) {
      lines.push_back("screen " + e + " " + sc.Kind + " [" + sc.Name + "] " + sc.Screen);
    };
    // Of the description just On is printed, the field behind the Elements text, so a test that
    // edits another part needs a longer line here.
    act.OnEditScreen = [this](const std::string& sc, const store::ScreenEdit& x) {
      lines.push_back("edit screen " + sc + (x.Name ? " name=[" + *x.Name + "]" : "") +
                      (x.Spec ? " on=[" + x.Spec->On + "]" : ""));
    };
    act.OnReply = [this](const std::string& e, const std::string& t) { lines.push_back("reply " + e + " [" + t + "]"); };
    act.OnGive = [this](const std::string& e, const std::string& a) { lines.push_back("give " + e + " " + a); };
    act.OnCopyBrief = [this](const std::string&) { lines.push_back("copy"); };
    act.OnIncludeSignal = [this](const std::string& g, bool on) {
      lines.push_back("include " + g + (on ? " true" : " false"));
    };
    act.OnOpenCard = [this](const std::string& c) { lines.push_back("open " + c); };
  }
};

// The pane as one epic's page, drawn by the harness from members a test may change between steps.
// The view lambda captures this and d.Page points at page, so an Open must stay where it was
// built. h is declared last: what its view reads is constructed before it and destroyed after it.
struct Open {
  State s;
  Data d;
  Page page;
  PageCalls calls;
  Harness h;
  explicit Open(const plan::Input& in, fw::Size size = {1200, 800})
      : page(pageOf(in)), h([this](fw::Ui& ui) { View(ui, s, d, calls.act); }, size) {
    d.Table = plan::Build(in);
    d.Page = &page;
    // A fixed time keeps anything measured from now the same on every run. The signals below are
    // created one hour earlier.
    d.Now = *theme::ParseTime("2026-03-07T12:00:00Z");
    // The state starts without an epic, so the page has to be opened before the first steps, which
    // let a test look for elements as soon as the constructor returns.
    s.Show("ep_1");
    h.Step(2);
  }
};

TEST(Page, Words) {
  // The last row is a status without an entry of its own: it is shown as its own word, with the
  // plain circle and tone 0, instead of failing.
  struct Status {
    std::string status, words, symbol;
    int tone;
  } statuses[] = {{"blocked", "Needs Input", "questionmark.circle.fill", 5},
                  {"sent", "Queued", "arrow.up.circle", 1},
                  {"archived", "archived", "circle", 0}};
  for (const Status& c : statuses) {
    SCOPED_TRACE(c.status);
    const statusLook l = statusOf(c.status);
    EXPECT_EQ(l.words, c.words);
    EXPECT_EQ(l.symbol, c.symbol);
    EXPECT_EQ(l.tone, c.tone);
  }
  // The rows cover the ways a run's end becomes a sentence. No reason means finished, and a bare
  // stop becomes "Ada stopped". A reason that already names the agent stands as it is, while any
  // other gets "Ada stopped: " in front, so "Timed out." reads "Ada stopped: Timed out". A closing
  // full stop is dropped.
  struct Ended {
    std::string ended, words;
  } ended[] = {{"", "Ada finished"},
               {"Stopped", "Ada stopped"},
               {"Stopped by you.", "Ada stopped"},
               {"Ada ran out of time.", "Ada ran out of time"},
               {"Timed out.", "Ada stopped: Timed out"},
               {"Tandrel couldn't start Ada because its command /opt/ada was not found.",
                "Tandrel couldn't start Ada because its command /opt/ada was not found"}};
  for (const Ended& c : ended) {
    SCOPED_TRACE(c.ended);
    planpane::Run r;
    r.Agent = "Ada";
    r.Ended = c.ended;
    EXPECT_EQ(lastRunWords(r), c.words);
  }
  // With nothing to run there is no tip at all. One takes the singular, and larger counts are
  // grouped by thousands.
  EXPECT_EQ(givesTip(0, "Ada"), "");
  EXPECT_EQ(givesTip(1, "Ada"), "Run 1 task with Ada");
  EXPECT_EQ(givesTip(1200, "Ada"), "Run 1,200 tasks with Ada");
  EXPECT_EQ(moreWords(1, "screen"), "1 more screen");
  EXPECT_EQ(moreWords(1000, "screen"), "1,000 more screens");
}

TEST(Page, StepsCount) {
  const auto kinds = [](std::vector<std::string_view> ks) {
    std::vector<store::EpicScreen> out;
    for (size_t i = 0; i < ks.size(); ++i) out.push_back(screenOf("es_" + std::to_string(i), ks[i], "S"));
    return out;
  };
  // Screens that are all new are counted as new, and screens that are all kept are just counted. A
  // mix gives the total first and then the changed and new parts: one changed, one new and one
  // kept make "3 screens (1 changed, 1 new)", with the kept one left to be worked out.
  struct Case {
    const char* name;
    std::vector<store::EpicScreen> screens;
    std::string words;
  } cases[] = {
      {"none", {}, "none yet"},
      {"one new", kinds({store::kScreenNew}), "1 new screen"},
      {"three new", kinds({store::kScreenNew, store::kScreenNew, store::kScreenNew}), "3 new screens"},
      {"two kept", kinds({store::kScreenKept, store::kScreenKept}), "2 screens"},
      {"mixed", kinds({store::kScreenChanged, store::kScreenNew, store::kScreenKept}), "3 screens (1 changed, 1 new)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(stepsCount(pageOf(screensInput(c.screens))), c.words);
  }
  Page p = pageOf(screensInput({}));
  // Once the page has a journey of today, both halves get a heading, so the planned half still
  // says "none yet" when it is empty.
  p.Today = plan::Journey{"j1", "Sign in", "A3", 1, {}, {}};
  EXPECT_EQ(stepsCount(p), "Today: 1 step · Planned: none yet");
}

TEST(Page, ScreenPickerRows) {
  const auto many = [](int n) {
    std::vector<Captured> map;
    for (int i = 0; i < n; ++i) map.push_back({"k" + std::to_string(i), "Screen " + std::to_string(i), 0, {}});
    return map;
  };
  // The list stops at 80 rows and more carries the remainder: 81 screens leave 1, and 1,080 leave
  // 1,000. The counts on both sides of the limit pin the boundary.
  struct Case {
    const char* name;
    int screens;
    size_t rows;
    int64_t more;
  } cases[] = {{"80", 80, 80, 0}, {"81", 81, 80, 1}, {"1,080", 1080, 80, 1000}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const pickList l = screensMatching(many(c.screens), "");
    EXPECT_EQ(l.rows.size(), c.rows);
    EXPECT_EQ(l.more, c.more);
  }
  // Screens with the same name share one row, and the one in more journeys stands for them: b with
  // 5 beats a with 3. On a tie the earlier one stays, so c is kept over d.
  const std::vector<Captured> dup = {{"a", "Home", 3, {}}, {"b", "Home", 5, {}}, {"c", "List", 4, {}},
                                     {"d", "List", 4, {}}};
  const pickList l = screensMatching(dup, "");
  ASSERT_EQ(l.rows.size(), 2u);
  EXPECT_EQ(l.rows[0]->Key, "b");
  EXPECT_EQ(l.rows[1]->Key, "c");

  // The filter is split at blanks and case is ignored. Every word must occur in the name or the
  // key, in any order: k1 matches by its name although "home" comes after "Screen", and
  // home-screen matches by its key alone. The matches keep the order of the map.
  const std::vector<Captured> named = {{"k1", "Screen of the home tab", 0, {}}, {"home-screen", "Other", 0, {}},
                                       {"k3", "Settings", 0, {}}};
  const pickList m = screensMatching(named, "  Home   SCREEN ");
  ASSERT_EQ(m.rows.size(), 2u);
  EXPECT_EQ(m.rows[0]->Key, "k1");
  EXPECT_EQ(m.rows[1]->Key, "home-screen");
  EXPECT_TRUE(screensMatching(named, "xyz").rows.empty());
  EXPECT_EQ(screensMatching(named, ".*").rows.size(), 0u) << "words, not patterns";

  // Journeys can also be found by their code, whatever its case, and by their id.
  const std::vector<plan::Journey> js = {{"j_1", "Sign in", "A3", 5, {}, {}}, {"j_2", "Checkout", "", 2, {}, {}}};
  EXPECT_EQ(journeysMatching(js, "a3").size(), 1u);
  EXPECT_EQ(journeysMatching(js, "j_2").size(), 1u);
  EXPECT_EQ(journeysMatching(js, "zz").size(), 0u);
}

TEST(Page, WideFrom860AndTheChosenScreen) {
  // The side column gets its own scroll area from a width of 860, that width included. At 859 it
  // has none, yet the hand-off card is still drawn.
  struct Case {
    float width;
    bool wide;
  } cases[] = {{1200, true}, {860, true}, {859, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.width);
    // The kept screen comes first in the list on purpose: choosing es_2 shows that the page skips
    // it and does not simply take the first row.
    Open p(screensInput({screenOf("es_1", store::kScreenKept, "Home"), screenOf("es_2", store::kScreenNew, "Pay")}),
           {c.width, 800});
    p.h.Step(2);
    EXPECT_EQ(p.h.Find("plan-page-side-scroll").has_value(), c.wide);
    EXPECT_TRUE(p.h.Find("plan-handoff").has_value()) << "the side column, beside or under the main one";
    EXPECT_EQ(p.s.screen, "es_2") << "the first that is not kept";
  }
  Open none(screensInput({}));
  EXPECT_EQ(none.s.screen, "");
  EXPECT_TRUE(none.h.FindText("none yet").has_value());
  EXPECT_FALSE(none.h.Find("plan-page-board").has_value());
  EXPECT_FALSE(none.h.Find("plan-page-tasks-head").has_value()) << "no Tasks without card rows";
  ASSERT_TRUE(none.h.Click("plan-page-back").has_value());
  EXPECT_EQ(none.s.epic, "");
}

TEST(Page, Chips) {
  {
    SCOPED_TRACE("launched: no menu, its tip; another area places it in Later");
    plan::Input in = screensInput({}, "");
    Open p(in);
    // The column is set on the built page, so the input needs no finished work. d.Page points at
    // this object, and the next step draws the change.
    p.page.Column = plan::Column::Launched;
    p.h.Step();
    const auto col = p.h.Find("plan-page-column");
    ASSERT_TRUE(col.has_value());
    EXPECT_EQ(col->label, "Column: Launched");
    EXPECT_EQ(col->tooltip, "Completed automatically when all work is done");
    const auto area = p.h.Find("plan-page-area");
    ASSERT_TRUE(area.has_value());
    EXPECT_EQ(area->label, "Area: No area");
  }
  {
    SCOPED_TRACE("appetite");
    Open p(screensInput({}));
    const auto chip = p.h.Find("plan-page-appetite");
    ASSERT_TRUE(chip.has_value());
    EXPECT_EQ(chip->label, "Add appetite");
    ASSERT_TRUE(p.h.Click("plan-page-appetite").has_value());
    p.h.Step(2);
    // The blanks around the text are trimmed before it is sent, hence "2 days" in the expected
    // line.
    p.h.Type("  2 days ");
    ASSERT_TRUE(p.h.Key("Enter").has_value());
    p.h.Step();
    ASSERT_TRUE(p.h.Click("plan-page-appetite").has_value());
    p.h.Step(2);
    p.h.Type("3 days");
    ASSERT_TRUE(p.h.Key("Escape").has_value());
    p.h.Step();
    // The third opening types nothing. The recorder left the page's appetite empty, so Enter here
    // confirms an unchanged text, and the cancelled "3 days" must not come back either.
    ASSERT_TRUE(p.h.Click("plan-page-appetite").has_value());
    p.h.Step(2);
    ASSERT_TRUE(p.h.Key("Enter").has_value());
    EXPECT_EQ(p.calls.lines, std::vector<std::string>{"edit ep_1 appetite=[2 days]"})
        << "Escape and an unchanged text send nothing";
  }
}

TEST(Page, HandOff) {
  Open p(screensInput({}));
  EXPECT_TRUE(p.h.FindText("No coding agents configured").has_value());
  p.d.Agents = {{"a1", "Ada"}, {"a2", "Bo"}, {"a3", "Cy"}};
  // Agents and Gives are set after the first frames, so the same page goes from the notice about
  // missing agents to a button for the first agent in the list.
  p.page.Gives = 1;
  p.h.Step();
  const auto give = p.h.Find("plan-page-give");
  ASSERT_TRUE(give.has_value());
  EXPECT_EQ(give->label, "Give to Ada");
  EXPECT_EQ(give->tooltip, "Run 1 task with Ada");
  const auto screens = p.h.Find("plan-get-fix-1");
  ASSERT_TRUE(screens.has_value());
  EXPECT_TRUE(screens->label.starts_with("Add: "));
  EXPECT_FALSE(p.h.Find("plan-get-fix-4").has_value());
  // A fix of this kind does not call an action at once: it opens the input that names a new
  // screen, and the call comes when that is confirmed.
  ASSERT_TRUE(p.h.Click("plan-get-fix-1").has_value());
  ASSERT_TRUE(p.s.typing.has_value());
  EXPECT_EQ(p.s.typing->what, whatNewScreen);

  // The count includes the first agent, who has the button and is therefore skipped below; it must
  // be at least 1 for the range to be valid. With 1 no others remain, so the menu has neither a
  // separator nor a give item. With 3 it lists Bo and Cy above the separator.
  struct Menu {
    size_t agents;
    std::vector<std::string> items;
  } menus[] = {{1, {"Copy Brief"}}, {3, {"Give to Bo", "Give to Cy", "", "Copy Brief"}}};
  for (const Menu& c : menus) {
    SCOPED_TRACE(c.agents);
    std::vector<Agent> others(p.d.Agents.begin() + 1, p.d.Agents.begin() + static_cast<long>(c.agents));
    fw::Menu m = fw::BuildMenu([&](fw::Menu& menu) { giveItems(menu, p.calls.act, "ep_1", others, "brief"); });
    std::vector<std::string> got;
    // Separators are recorded as empty strings, so the expected list checks their place too.
    for (const fw::MenuItem& i : m.items()) got.push_back(i.kind == fw::MenuItem::Kind::Separator ? "" : i.title);
    EXPECT_EQ(got, c.items);
  }
}

TEST(Page, ReplyBox) {
  Open p(screensInput({}));
  p.d.Agents = {{"a1", "Ada"}};
  // A run that is waiting with a question is what brings up the reply box.
  p.page.Run = planpane::Run{"Ada", true, true, 2, 5, "", "Which colour?", "", ""};
  p.h.Step(2);
  const auto send = p.h.Find("plan-reply-send");
  ASSERT_TRUE(send.has_value());
  EXPECT_FALSE(send->enabled);
  ASSERT_TRUE(p.h.FocusKey("plan-reply-words").has_value());
  // Blanks count as no reply: the key sends nothing and the button stays disabled.
  p.h.Type("   ");
  ASSERT_TRUE(p.h.Key("Ctrl+Enter").has_value());
  p.h.Step();
  EXPECT_TRUE(p.calls.lines.empty()) << "a blank reply is never sent";
  EXPECT_FALSE(p.h.Find("plan-reply-send")->enabled);
  p.h.Type("Blue ");
  // The composition is left open, so the field has real words in it and Ctrl+Enter is held back by
  // the composition alone.
  p.h.Compose("あ", 1);
  ASSERT_TRUE(p.h.Key("Ctrl+Enter").has_value());
  p.h.Step();
  EXPECT_TRUE(p.calls.lines.empty()) << "Ctrl+Enter during a composition";
  // The composition is ended and the text replaced through the state, which gives a known reply
  // whatever the earlier typing left behind.
  p.h.Compose("", 0);
  p.s.reply = "  Blue  ";
  p.h.Step();
  ASSERT_TRUE(p.h.FocusKey("plan-reply-words").has_value());
  ASSERT_TRUE(p.h.Key("Ctrl+Enter").has_value());
  p.h.Step();
  // Unlike an appetite, a reply is sent with its outer blanks as typed; they matter just for
  // deciding whether it is blank. Sending then empties the field.
  EXPECT_EQ(p.calls.lines, std::vector<std::string>{"reply ep_1 [  Blue  ]"});
  EXPECT_EQ(p.s.reply, "");
  p.s.reply = "half";
  p.s.Show("");
  EXPECT_EQ(p.s.reply, "") << "leaving the page discards a half-written reply";
}

// The reply field always shows while the coder waits: its ring is drawn
// only while the keys go to it, so what is typed lands wherever it rings.
TEST(Page, TheReplyFieldRingsOnlyWhileItTakesTheKeys) {
  for (bool focused : {false, true}) {
    SCOPED_TRACE(focused ? "focused" : "shown");
    Open p(screensInput({}));
    p.page.Run = planpane::Run{"Ada", true, true, 2, 5, "", "Which colour?", "", ""};
    p.h.Step(2);
    if (focused) {
      ASSERT_TRUE(p.h.FocusKey("plan-reply-words").has_value());
    }
    // In the unfocused round the same keys are typed with no field focused, so the reply must stay
    // empty.
    p.h.Type("abc");
    p.h.Step();
    const fw::Node* field = p.h.tree().Find("plan-reply-field");
    ASSERT_NE(field, nullptr);
    const bool ring = !field->style.shadows.empty();
    EXPECT_EQ(ring, focused);
    // Compares the two facts with each other: the text has arrived exactly when the ring is drawn.
    EXPECT_EQ(p.s.reply == "abc", ring) << "typed " << p.s.reply;
  }
}

// The click that turns the pane's view pressed an element the new view no
// longer draws: the pane keeps the focus, so its keys act on what shows.
TEST(Page, KeysReachThePaneAfterTheClickThatTurnedIt) {
  Open p(screensInput({}));
  // Open starts on the epic's page, so the test first goes back to the table to have a chip to
  // click.
  p.s.Show("");
  p.h.Step(2);
  ASSERT_TRUE(p.h.Click("plan-epic-ep_1").has_value());
  p.h.Step(2);
  ASSERT_EQ(p.s.Open(), "ep_1");
  ASSERT_TRUE(p.h.Find("plan-page-title").has_value());
  ASSERT_TRUE(p.h.Key("Escape").has_value());
  p.h.Step(2);
  EXPECT_EQ(p.s.Open(), "") << "Escape on the page a chip's click opened";
  ASSERT_TRUE(p.h.Click("plan-epic-ep_1").has_value());
  p.h.Step(2);
  ASSERT_TRUE(p.h.Click("plan-page-back").has_value());
  p.h.Step(2);
  ASSERT_EQ(p.s.Open(), "");
  ASSERT_TRUE(p.h.Key("N").has_value());
  p.h.Step(2);
  EXPECT_TRUE(p.h.Find("plan-epic-name").has_value()) << "N on the table the back button showed";
}

TEST(Page, AddingScreens) {
  Open p(screensInput({}));
  p.page.Map = {{"home", std::string(100, 'x'), 2, {}}};
  p.h.Step();
  // Opens the naming input through the state instead of a click. The id has to be set as well,
  // because it is the epic the new screen is added to.
  p.s.open(whatNewScreen, {}, "");
  p.s.typing->id = "ep_1";
  p.h.Step(2);
  p.h.Type(" Receipt ");
  ASSERT_TRUE(p.h.Key("Enter").has_value());
  p.h.Step();
  ASSERT_TRUE(p.s.typing.has_value()) << "Enter leaves an empty naming input open";
  EXPECT_EQ(p.s.typing->text, "");
  // The first Enter sent the name and emptied the input, ready for the next one. Enter on the
  // empty input closes it and sends nothing, so the calls hold a single new screen.
  ASSERT_TRUE(p.h.Key("Enter").has_value());
  EXPECT_FALSE(p.s.typing.has_value());

  p.s.picker = pickKept;
  p.h.Step(2);
  const auto row = p.h.Find("plan-pick-home");
  ASSERT_TRUE(row.has_value());
  // The row's label keeps all 100 characters. The limit applies to the name that is sent: 79
  // characters and the ellipsis make 80. The kept screen's line ends in the key of the captured
  // one, while the new screen's line ends in a blank because it has no key.
  EXPECT_EQ(row->label, std::string(100, 'x') + ", 2 journeys");
  ASSERT_TRUE(p.h.Click("plan-pick-home").has_value());
  EXPECT_EQ(p.s.picker, noPicker);
  EXPECT_EQ(p.calls.lines, (std::vector<std::string>{"screen ep_1 new [Receipt] ",
                                                     "screen ep_1 kept [" + std::string(79, 'x') + "…] home"}));
}

TEST(Page, EvidenceAndCards) {
  plan::Input in = screensInput({});
  for (int i = 0; i < 3; ++i) {
    store::Signal g;
    g.ID = "sg_" + std::to_string(i);
    g.Text = "Words " + std::to_string(i);
    g.EpicID = "ep_1";
    // The first two signals are in the brief and the third is not, which gives "2 of 3" and lets
    // the ticks be tried in both directions.
    g.Included = i != 2;
    g.Author.Kind = "person";
    g.CreatedAt = "2026-03-07T11:00:00Z";
    in.Signals.push_back(g);
  }
  Open p(in);
  // The card's text starts with blank lines and its status is an unknown one. The label repeats
  // both unchanged.
  p.page.CardRows = {{"c1", 7, "\n\nFix the total\nmore", "", "weird"}};
  p.h.Step();
  EXPECT_TRUE(p.h.FindText("2 of 3 in brief").has_value());
  const auto r = p.h.Click("plan-evidence-tick-sg_0");
  ASSERT_TRUE(r.has_value());
  // The click must land on the tick itself and not on an element around it.
  EXPECT_EQ(r->key, "plan-evidence-tick-sg_0");
  ASSERT_TRUE(p.h.Click("plan-evidence-tick-sg_2").has_value());
  EXPECT_TRUE(p.h.FindText("0 of 1 resolved").has_value()) << "card rows without counted tasks count as one";
  const auto card = p.h.Find("plan-page-card-c1");
  ASSERT_TRUE(card.has_value());
  EXPECT_EQ(card->label, "Task 7: \n\nFix the total\nmore, weird");
  ASSERT_TRUE(p.h.Click("plan-page-card-c1").has_value());
  EXPECT_EQ(p.calls.lines,
            (std::vector<std::string>{"include sg_0 false", "include sg_2 true", "open c1"}));
}

TEST(Page, SignalWordsAndAsksCanBeSelectedAndCopied) {
  plan::Input in = screensInput({});
  store::Signal g;
  g.ID = "sg_0";
  g.Text = "The total is off by one cent";
  g.Ref = "https://example.com/t/41";
  g.EpicID = "ep_1";
  g.Included = true;
  g.Author.Kind = "person";
  g.CreatedAt = "2026-03-07T11:00:00Z";
  in.Signals = {g};
  Open p(in);
  p.d.Agents = {{"a1", "Ada"}};
  p.page.Run = planpane::Run{"Ada", true, true, 2, 5, "", "Which colour?", "", ""};
  p.h.Step(2);
  struct Case {
    std::string_view element, copied;
  };
  const Case page[] = {
      {"The total is off by one cent", "The total is off by one cent"},
      {"Which colour?", "Which colour?"},
      {"1 of 1 in brief", "<none>"},  // a summary is a plain text
  };
  for (const Case& k : page) {
    SCOPED_TRACE(k.element);
    EXPECT_EQ(p.h.CopyAll(k.element), k.copied);
  }
  Signal filed;
  static_cast<store::Signal&>(filed) = g;
  // Without an epic the signal belongs in the inbox, where its words and its link are separate
  // elements that are copied separately.
  filed.EpicID.clear();
  p.d.Inbox = {filed};
  p.s.ShowInbox(true);
  p.h.Step(2);
  const Case inbox[] = {
      {"plan-signal-words", "The total is off by one cent"},
      {"plan-signal-link", "https://example.com/t/41"},
  };
  for (const Case& k : inbox) {
    SCOPED_TRACE(k.element);
    EXPECT_EQ(p.h.CopyAll(k.element), k.copied);
  }
}

TEST(Page, SideCards) {
  // Planned screens take precedence: with 5 planned, the 10 tasks do not decide the words. Without
  // them the tasks are used. With neither, the stage decides: Building still shows the card, and
  // Shaped shows none.
  struct Case {
    const char* name;
    plan::Stage stage;
    int64_t planned, captured, cards, resolved, waiting;
    bool progress;
    std::string words;
  } cases[] = {
      {"planned screens win", plan::Stage::Building, 5, 2, 10, 9, 0, true, "planned screens captured"},
      {"tasks without planned screens", plan::Stage::Shaped, 0, 0, 10, 9, 1, true, "tasks resolved"},
      {"building without tasks", plan::Stage::Building, 0, 0, 0, 0, 0, true, "screens planned"},
      {"shaped without tasks", plan::Stage::Shaped, 0, 0, 0, 0, 0, false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Open p(screensInput({}));
    p.page.Stage = c.stage;
    p.page.Planned = {c.planned, c.captured};
    p.page.Cards.All = c.cards;
    p.page.Cards.Resolved = c.resolved;
    p.page.Cards.Waiting = c.waiting;
    p.h.Step(2);
    EXPECT_EQ(p.h.Find("plan-side-progress").has_value(), c.progress);
    if (!c.progress) continue;
    EXPECT_TRUE(p.h.FindText(c.words).has_value());
    EXPECT_EQ(p.h.Find("plan-side-stages")->label, "Stage: " + std::string(plan::String(c.stage)));
    // The line about input is tied to the waiting count, so it must be absent in the cases where
    // that is 0.
    EXPECT_EQ(p.h.FindText("1 task needs your input").has_value(), c.waiting == 1);
  }

  Open p(screensInput({}));
  EXPECT_TRUE(p.h.Find("plan-side-objective-words").has_value()) << "an area without objective: the empty field";
  p.page.NotDoing = {"Offline reports", "Voice notes"};
  p.h.Step();
  const auto lines = p.h.Find("plan-side-not-doing-lines");
  ASSERT_TRUE(lines.has_value());
  EXPECT_EQ(lines->label, "Not doing: Offline reports; Voice notes");
  ASSERT_TRUE(p.h.Click("plan-side-not-doing-lines").has_value());
  p.h.Step(2);
  ASSERT_TRUE(p.h.FocusKey("prose-input").has_value());
  ASSERT_TRUE(p.h.Key("Ctrl+A").has_value());
  ASSERT_TRUE(p.h.Key("Delete").has_value());
  p.h.Step();
  // Moving the focus out of the text input is what ends the edit and sends it; no Enter is
  // pressed.
  ASSERT_TRUE(p.h.FocusKey("plan-page-back").has_value());
  p.h.Step();
  EXPECT_EQ(p.calls.lines, std::vector<std::string>{"edit ep_1 notdoing=[]"}) << "clearing every line sends an empty text";

  // The earlier page had an area without an objective and offered an empty field for it. With no
  // area there is nothing to hold an objective, so the card is left out.
  Open none(screensInput({}, ""));
  EXPECT_FALSE(none.h.Find("plan-side-objective").has_value()) << "no area and no objective: no card";
}

TEST(Page, TodayStripAndJourneyPicker) {
  // The epic's screen carries the key "home", which is what the picker compares with the screens
  // of a journey.
  plan::Input in = screensInput({screenOf("es_1", store::kScreenChanged, "Home", {}, "home")});
  Open p(in);
  EXPECT_FALSE(p.h.Find("plan-today").has_value());
  EXPECT_FALSE(p.h.Find("plan-today-choose").has_value()) << "no journeys: neither strip nor offer";
  for (int i = 0; i < 100; ++i) {
    plan::Journey j;
    j.ID = "j" + std::to_string(i);
    j.Name = "Journey " + std::to_string(i);
    j.Steps = 3;
    // Numbers ending in 0, 1 or 2 pass through home: 30 of the 100. Of the other 70 the picker
    // shows 50, which leaves "20 more". Each ten holds seven of them, so j0 to j69 give 49 and the
    // fiftieth is j73.
    if (i % 10 < 3) j.Screens = {"home"};
    p.page.Journeys.push_back(j);
  }
  p.h.Step();
  ASSERT_TRUE(p.h.Click("plan-today-choose").has_value());
  p.h.Step(2);
  EXPECT_EQ(p.s.picker, pickJourney);
  EXPECT_TRUE(p.h.Find("plan-today-group-through").has_value());
  EXPECT_TRUE(p.h.Find("plan-today-group-rest").has_value());
  EXPECT_TRUE(p.h.FindText("20 more journeys").has_value());
  EXPECT_TRUE(p.h.Find("plan-today-pick-j73").has_value()) << "the last of the 50 others shown";
  EXPECT_FALSE(p.h.Find("plan-today-pick-j74").has_value());
  p.s.filter = "zz";
  p.h.Step();
  EXPECT_TRUE(p.h.FindText("No journeys match “zz”.").has_value());
  // Journey 99 does not pass through home, so the filter empties the first group. Upper case shows
  // that case is ignored here too.
  p.s.filter = "JOURNEY 99";
  p.h.Step();
  EXPECT_FALSE(p.h.Find("plan-today-group-through").has_value()) << "none passes the screens: no headings";
  ASSERT_TRUE(p.h.Click("plan-today-pick-j99").has_value());
  EXPECT_EQ(p.s.picker, noPicker);
  EXPECT_EQ(p.calls.lines, std::vector<std::string>{"edit ep_1 journey=[j99]"});

  // With a code, the label puts it before the name and the caption uses it. Without one, the name
  // serves for both.
  struct Label {
    std::string code, label, caption;
  } labels[] = {{"A3", "Today: A3 Sign in, 5 steps", "A3, captured"}, {"", "Today: Sign in, 5 steps", "Sign in"}};
  for (const Label& c : labels) {
    SCOPED_TRACE(c.label);
    p.page.Today = plan::Journey{"j_s", "Sign in", c.code, 5, {}, {}};
    // Two frames stand beside a journey of 5 steps: the label takes its number from the journey
    // and not from the frames.
    p.page.TodaySteps = {{"f1", "Start", 0, {}}, {"f2", "Form", 0, {}}};
    p.h.Step();
    const auto who = p.h.Find("plan-today-who");
    ASSERT_TRUE(who.has_value());
    EXPECT_EQ(who->label, c.label);
    EXPECT_TRUE(p.h.FindText(c.caption).has_value());
    EXPECT_TRUE(p.h.Find("plan-today-step-1").has_value());
  }
}

TEST(Page, OpenPlannedScreen) {
  // New and changed screens can be described, so their fields are shown, and a changed one also
  // says what changes. A kept screen has none of these fields.
  struct Case {
    const char* name;
    std::string_view kind;
    bool lines, change;
  } cases[] = {{"new", store::kScreenNew, true, false},
               {"changed", store::kScreenChanged, true, true},
               {"kept without a picture", store::kScreenKept, false, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Open p(screensInput({screenOf("es_1", c.kind, "Home", {"", "\n  Title\nList", "", ""})}));
    // The test selects the screen itself, because the page's own choice looks for one that is not
    // kept and the last case has none.
    p.s.screen = "es_1";
    p.h.Step();
    EXPECT_EQ(p.h.Find("plan-spec-lines").has_value(), c.lines);
    EXPECT_EQ(p.h.Find("plan-spec-what-changes").has_value(), c.change);
    EXPECT_EQ(p.h.Find("plan-spec-elements").has_value(), c.lines);
    EXPECT_EQ(p.h.Find("plan-spec-states").has_value(), c.lines);
  }
  // es_1 is chosen and open, so es_2 is the closed row. Its elements begin with an empty line, and
  // the row shows "Total", without the indent.
  Open p(screensInput({screenOf("es_1", store::kScreenNew, "Home", {"", "Title", "", ""}),
                  screenOf("es_2", store::kScreenNew, "Pay", {"", "\n  Total\nButton", "", ""})}));
  EXPECT_EQ(p.s.screen, "es_1");
  EXPECT_TRUE(p.h.FindText("Total").has_value()) << "a closed row shows the first line with words of its elements";
  ASSERT_TRUE(p.h.Click("plan-spec-name").has_value());
  p.h.Step(2);
  ASSERT_TRUE(p.h.Key("Ctrl+A").has_value());
  // The blanks replace the selected name. A screen must keep a name, so Enter drops this edit
  // instead of sending an empty one.
  p.h.Type("   ");
  ASSERT_TRUE(p.h.Key("Enter").has_value());
  p.h.Step();
  EXPECT_TRUE(p.calls.lines.empty()) << "a name of blanks keeps the old one";
  ASSERT_TRUE(p.h.Click("plan-spec-Elements").has_value());
  p.h.Step(2);
  ASSERT_TRUE(p.h.FocusKey("prose-input").has_value());
  ASSERT_TRUE(p.h.Key("Ctrl+A").has_value());
  // Here an empty text is a valid answer, in contrast to the name: the edit goes out with On set
  // to nothing once the focus leaves the input.
  ASSERT_TRUE(p.h.Key("Delete").has_value());
  ASSERT_TRUE(p.h.FocusKey("plan-page-back").has_value());
  p.h.Step();
  EXPECT_EQ(p.calls.lines, std::vector<std::string>{"edit screen es_1 on=[]"}) << "an emptied description is sent";
}

}  // namespace
}  // namespace tandrel::ui::planpane
