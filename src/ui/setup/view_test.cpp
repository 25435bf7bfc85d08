// The set-up page in the headless harness: state per project, the notes form
// sent through OnForm, exclusions, the save place, the brief's sections and
// editor, and which controls each page draws.
#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "ui/fw/testing/harness.h"
#include "ui/setup/setup.h"
#include "ui/setup/testing/pages.h"

namespace tandrel::ui::setup {

// GoogleTest finds this by argument-dependent lookup and prints the fields when a comparison of
// forms fails. It has to stand outside the anonymous namespace to be found that way.
void PrintTo(const SetupForm& f, std::ostream* os) {
  *os << "{" << f.Services << " | " << f.SignIn << " | " << f.Hard << " | " << f.Journeys << " | [";
  for (const auto& n : f.Never) *os << n << ";";
  *os << "] | " << f.WrittenTo << "}";
}

namespace {

using fw::testing::Harness;

// The first element below n (n included) with that key.
const fw::Node* below(const fw::Node* n, std::string_view key) {
  // Searches depth first and returns the first match. A null start gives null, so the result of a
  // failed Find can be passed straight in.
  if (!n) return nullptr;
  if (n->key.text() == key) return n;
  for (const fw::Node* c : n->children)
    if (const fw::Node* hit = below(c, key)) return hit;
  return nullptr;
}

// A page in a harness with a caller that records what it hears. The callbacks and the view hold
// this, so a Pane must stay where it was built.
struct Pane {
  State state;
  Data data;
  Actions actions;
  std::vector<SetupForm> forms;
  std::vector<std::string> owns, log;
  bool adopt = true;  // the caller saves what OnForm and OnOwn send
  std::unique_ptr<Harness> h;
  explicit Pane(Data d, fw::Size size = {1000, 800}) : data(std::move(d)) {
    actions.OnForm = [this](const SetupForm& f) {
      forms.push_back(f);
      if (adopt) data.Form = f;
    };
    actions.OnOwn = [this](const std::string& s) {
      owns.push_back(s);
      if (!adopt) return;
      data.Own = !s.empty();
      // An empty own brief brings back the generated one, as the editor test expects of the
      // caller.
      data.Brief = s.empty() ? generated : s;
    };
    for (auto [name, slot] : std::initializer_list<std::pair<const char*, std::function<void()>*>>{
             {"brief", &actions.OnBrief}, {"found", &actions.OnFound}, {"guide", &actions.OnGuide},
             {"add agent", &actions.OnAddAgent}, {"skip", &actions.OnSkip}, {"view map", &actions.OnViewMap},
             {"folder", &actions.OnFolder}, {"copy", &actions.OnCopy}, {"task", &actions.OnTask},
             {"give", &actions.OnGive}, {"stop", &actions.OnStop}, {"session", &actions.OnSession},
             {"demo", &actions.OnDemo}, {"check", &actions.OnCheck}, {"stop check", &actions.OnStopCheck}})
      *slot = [this, name = std::string(name)] { log.push_back(name); };
    // Kept before the first frame, because OnOwn overwrites data.Brief and the generated text
    // would otherwise be lost.
    generated = data.Brief;
    // The view reads state, data and actions anew in each frame, so a test can change them after
    // construction and step to see the effect.
    h = std::make_unique<Harness>([this](fw::Ui& ui) { View(ui, state, data, actions); }, size);
    // The first frame has no measured width. The further ones let the layout settle on the real
    // size, for example stacked columns below 760.
    h->Step(3);
  }
  std::string generated;
  bool has(std::string_view key) const { return h->Find(key).has_value(); }
  // Focuses the text input inside the element keyed key.
  void focusIn(std::string_view key) {
    // The given key names the field around the editor; the element that takes the focus is the
    // "prose-input" inside it.
    const fw::Node* n = below(h->tree().Find(key), "prose-input");
    ASSERT_NE(n, nullptr) << key;
    // The id is copied so that the check after Step does not have to read n, which belongs to the
    // earlier frame.
    const uint64_t id = n->id;
    h->tree().Focus({id});
    h->Step();
    ASSERT_TRUE(h->tree().FocusedNode() && h->tree().FocusedNode()->id == id);
  }
  // A failed ASSERT in a helper leaves only the helper, so the test itself carries on after a
  // missed click.
  void click(std::string_view key) { ASSERT_TRUE(h->Click(key)) << key; }
};

TEST(SetupView, TypingOneLetterIntoSignInSendsTheFormOnceInTheNextFrame) {
  Pane p(testing::Fixture(PageBrief));
  ASSERT_TRUE(p.forms.empty());
  p.focusIn("setup-field-1-text");
  // Taking the focus alone must not count as an edit.
  ASSERT_TRUE(p.forms.empty());
  p.h->Type("x");
  ASSERT_EQ(p.forms.size(), 1u);
  SetupForm want = testing::Fixture(PageBrief).Form;
  want.SignIn = "x" + want.SignIn;  // the caret starts at the front
  EXPECT_EQ(p.forms[0], want);
  // Five idle frames check that the form is sent on a change and not in every frame while the
  // texts match.
  p.h->Step(5);
  EXPECT_EQ(p.forms.size(), 1u);
}

TEST(SetupView, AnotherProjectStartsAFreshState) {
  Pane p(testing::Fixture(PageBrief));
  // The caller ignores what it is sent, so the typed letters live in the page's state alone and
  // must vanish with it.
  p.adopt = false;
  p.focusIn("setup-field-0-text");
  p.h->Type("typed");
  EXPECT_EQ(p.state.at, 0);
  p.click("setup-never-add");
  EXPECT_TRUE(p.state.adding);
  // The new root is what triggers the reset in View. The new form then fills the first field with
  // "db" and leaves the second empty.
  p.data.Root = "/home/dev/other";
  p.data.Form = SetupForm{"db", "", "", "", {}, ""};
  p.h->Step();
  EXPECT_EQ(p.state.root, "/home/dev/other");
  EXPECT_EQ(p.state.text[0], "db");
  EXPECT_EQ(p.state.text[1], "");
  EXPECT_FALSE(p.state.adding);
  EXPECT_TRUE(p.state.own.empty());
}

TEST(SetupView, ColumnsStackBelow760) {
  struct Case {
    float width;
    bool stacked;
  } cases[] = {{600, true}, {759, true}, {760, false}, {1000, false}};
  // Both sides of the limit are covered: 759 must stack and 760 must not, and just one of the two
  // layouts may be present.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.width);
    Pane p(testing::Fixture(PageBrief), {c.width, 700});
    EXPECT_EQ(p.has("setup-brief-stack"), c.stacked);
    EXPECT_EQ(p.has("setup-brief-columns"), !c.stacked);
  }
  State s;
  Data d = testing::Fixture(PageBrief);
  // Uses a bare harness because Pane steps three frames, and this check needs the state after
  // exactly one. At 500 the page would stack once its width is known.
  Harness h([&](fw::Ui& ui) { View(ui, s, d, {}); }, {500, 700});
  h.Step(1);
  EXPECT_TRUE(h.Find("setup-brief-columns")) << "nothing painted yet: side by side";
}

// A path fact is cut in its middle to the room the card has, down to
// nothing but "…" in the narrowest pane.
TEST(SetupView, APathFactIsCutToAnyRoom) {
  // The room is the width less 32, at most 580, less 128 for padding, label and gap: 452, 260,
  // 140, 40 and 12 for these five widths. The last leaves hardly more than the ellipsis.
  for (float width : {1000.f, 420.f, 300.f, 200.f, 172.f}) {
    SCOPED_TRACE(width);
    Pane p(testing::Fixture(PageFound), {width, 700});
    p.h->Step(3);
    auto v = p.h->Find("setup-fact-Project-value");
    ASSERT_TRUE(v);
    EXPECT_EQ(v->tooltip, "/home/dev/projects/clients/acme/storefront/shop");
    // The cut is asserted only for the narrow panes; the wider ones check that the value is there
    // and its tooltip whole.
    if (width < 400) EXPECT_NE(v->text.find("…"), std::string::npos) << v->text;
  }
}

TEST(SetupView, FoundPageRows) {
  struct Case {
    std::string name;
    std::function<void(Data&)> change;
    std::vector<std::string> present, absent;
  } cases[] = {
      {"agents unknown", [](Data& d) { d.AgentsKnown = false; }, {"setup-fact-Stack"},
       {"setup-fact-Agent", "setup-add-agent"}},
      {"no facts, no agents", [](Data& d) { d.Facts.clear(); d.Agents.clear(); },
       {"setup-fact-Agent", "setup-add-agent"}, {"setup-fact-Project"}},
      {"agents there", [](Data&) {}, {"setup-fact-Agent", "setup-guide"}, {"setup-add-agent"}},
      {"no guide", [](Data& d) { d.Guide = false; }, {"setup-write-brief", "setup-skip"}, {"setup-guide"}},
      {"any other page value", [](Data& d) { d.Page = 7; }, {"setup-found", "setup-facts"}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Data d = testing::Fixture(PageFound);
    // The change is made before the Pane is built, so even the first frame draws the altered
    // records.
    c.change(d);
    Pane p(d);
    for (const auto& k : c.present) EXPECT_TRUE(p.has(k)) << k;
    for (const auto& k : c.absent) EXPECT_FALSE(p.has(k)) << k;
  }
  {
    // Configured agents that were left out are counted, with why, beside the Add Agent… way out.
    Data d = testing::Fixture(PageFound);
    // The button depends on the list of ready agents being empty, not on how many were left out,
    // so it must appear beside the count.
    d.Agents.clear();
    d.LeftOut = 2;
    d.LeftOutHelp = "MyAgent: its name isn't a plain id\nmy agent: its name isn't a plain id";
    Pane left(d);
    EXPECT_EQ(left.h->Find("setup-fact-Agent-value")->text, "None configured · 2 left out");
    EXPECT_EQ(left.h->Find("setup-fact-Agent-value")->tooltip, d.LeftOutHelp);
    EXPECT_TRUE(left.has("setup-add-agent"));
  }
  Pane p(testing::Fixture(PageFound));
  // Of three agents two are named and the rest counted, hence "1 more".
  EXPECT_EQ(p.h->Find("setup-fact-Agent-value")->text, "Claude Code, Codex and 1 more ready");
  EXPECT_EQ(p.h->Find("setup-fact-Agent-value")->tooltip, "");
  EXPECT_EQ(p.h->Find("setup-title")->text, "Set up shop");
  p.click("setup-write-brief");
  p.click("setup-guide");
  // With no callback set, the click must pass without effect. The log below therefore ends at
  // "guide".
  p.actions.OnSkip = nullptr;
  p.click("setup-skip");
  EXPECT_EQ(p.log, (std::vector<std::string>{"brief", "guide"}));
}

TEST(SetupView, OutsideTextShowsHiddenCharactersAndLongPathsAreCutInTheMiddle) {
  Data d = testing::Fixture(PageFound);
  // U+202E reverses the direction of the text after it. It must be drawn as a visible code so a
  // name cannot pass for another.
  d.Name = "shop\u202Egnp";
  // The path is 314 characters long, far more than the card's room of 452 can show, so both ends
  // must survive around the cut.
  const std::string path = "/home/dev/" + std::string(300, 'a') + "/end";
  d.Facts[0].Value = path;
  d.Agents = {"Cla\u200Bude"};
  Pane p(d, {700, 600});
  EXPECT_EQ(p.h->Find("setup-title")->text, "Set up shop⟦U+202E⟧gnp");
  EXPECT_EQ(p.h->Find("setup-fact-Agent-value")->text, "Cla⟦U+200B⟧ude ready");
  const auto v = p.h->Find("setup-fact-Project-value");
  ASSERT_TRUE(v);
  // The tooltip is compared with the full path, since it is what tells the reader what was cut.
  EXPECT_EQ(v->tooltip, path);
  EXPECT_TRUE(v->text.starts_with("/home/dev/a")) << v->text;
  EXPECT_TRUE(v->text.ends_with("a/end")) << v->text;
  EXPECT_NE(v->text.find("…"), std::string::npos) << v->text;
  EXPECT_LT(v->text.size(), path.size());
}

TEST(SetupView, ExclusionsAreAddedAndRemovedOnTheCopy) {
  Pane p(testing::Fixture(PageBrief));
  p.click("setup-never-add");
  // The blanks around the item are trimmed when Enter adds it, so the list gains "dist/" and the
  // field closes.
  p.h->Type("  dist/  ");
  ASSERT_TRUE(p.h->Key("Enter"));
  ASSERT_FALSE(p.forms.empty());
  EXPECT_EQ(p.forms.back().Never, (std::vector<std::string>{"build/", "vendor/payments", "dist/"}));
  EXPECT_FALSE(p.has("setup-never-new"));

  // The same again, or blanks only, send nothing.
  const size_t sent = p.forms.size();
  for (const char* again : {"dist/", "   "}) {
    p.click("setup-never-add");
    ASSERT_TRUE(p.state.adding);
    ASSERT_TRUE(p.h->tree().FocusedNode());
    EXPECT_EQ(p.h->tree().FocusedNode()->key.text(), "setup-never-new");
    p.h->Type(again);
    // The buffer holds the text just as typed, blanks included; trimming and the check for
    // duplicates wait for Enter.
    EXPECT_EQ(p.state.never, again);
    ASSERT_TRUE(p.h->Key("Enter"));
    EXPECT_FALSE(p.state.adding);
  }
  // Closing the field with nothing new must not send a form, so the count has not moved after both
  // rounds.
  EXPECT_EQ(p.forms.size(), sent);

  // Escape closes without adding.
  p.click("setup-never-add");
  p.h->Type("tmp/");
  EXPECT_EQ(p.state.never, "tmp/");
  ASSERT_TRUE(p.h->Key("Escape"));
  EXPECT_FALSE(p.has("setup-never-new"));
  EXPECT_EQ(p.forms.size(), sent);

  // Chip 0 is "build/", so the items after it move up and the earlier addition stays.
  p.click("setup-never-0-remove");
  EXPECT_EQ(p.forms.back().Never, (std::vector<std::string>{"vendor/payments", "dist/"}));
}

TEST(SetupView, WithoutOnFormAnEditedListIsLostButTypedNotesStay) {
  Pane p(testing::Fixture(PageBrief));
  p.actions.OnForm = nullptr;
  // The removal is made on a copy that only OnForm would hand back. With no callback the records
  // are unchanged, and the next frame draws "build/" again.
  p.click("setup-never-0-remove");
  EXPECT_EQ(p.h->Find("setup-never-0-remove")->label, "Remove build/");
  p.focusIn("setup-field-3-text");
  p.h->Type("Checkout");
  p.h->Step(2);
  // Typed notes are kept in the page's own state, not in the form, so they last. The fixture has
  // no journeys note, so the buffer is just the typed word.
  EXPECT_EQ(p.state.text[3], "Checkout");
}

TEST(SetupView, ChipsClipLongItemsButNameThemWhole) {
  Data d = testing::Fixture(PageBrief);
  const std::string item = "services/payments/integration/fixtures/large-archive";
  d.Form.Never = {item};
  Pane p(d);
  const fw::Node* chip = p.h->tree().Find("setup-never-0");
  ASSERT_NE(chip, nullptr);
  // The first child of a chip is its text; the remove button is looked up by key instead.
  const std::string shown = chip->children.at(0)->text;
  EXPECT_TRUE(shown.ends_with("…")) << shown;
  // The item has 52 characters; the chip keeps the first 39, up to "fixtures/", and adds the
  // ellipsis. The remove button's label still names all of it.
  EXPECT_EQ(shown, item.substr(0, 39) + "…");
  EXPECT_EQ(p.h->Find("setup-never-0-remove")->label, "Remove " + item);
}

TEST(SetupView, SavePlaceMenu) {
  Pane p(testing::Fixture(PageBrief));
  // The fixture sets no save place, and that is shown as the project folder.
  EXPECT_EQ(p.h->Find("setup-written-name")->text, "Project folder (.tandrel)");
  p.click("setup-written-to");
  p.click("setup-written-0");  // the current place
  // Choosing the place already in use is no change, so no form goes out.
  EXPECT_TRUE(p.forms.empty());
  p.click("setup-written-to");
  p.click("setup-written-1");
  ASSERT_EQ(p.forms.size(), 1u);
  EXPECT_EQ(p.forms[0].WrittenTo, "app");
  p.h->Step();
  EXPECT_EQ(p.h->Find("setup-written-name")->text, "Local Tandrel folder (this computer only)");
  // Set directly, the way a caller would record a folder picked elsewhere.
  p.data.Form.WrittenTo = "/srv/captures";
  p.h->Step();
  p.click("setup-written-to");
  p.click("setup-written-2");
  // The third entry asks the caller for a folder instead of sending a form, so the count of forms
  // stays at one.
  EXPECT_EQ(p.log, (std::vector<std::string>{"folder"}));
  EXPECT_EQ(p.forms.size(), 1u);
}

TEST(SetupView, NoticeShowsAtMostThreeFailures) {
  struct Case {
    int failures;
    bool more;
  } cases[] = {{5, true}, {3, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.failures);
    Data d = testing::Fixture(PageBrief);
    d.Failures.clear();
    // Failures are numbered from 0, so "failure 2" is the third and last one shown, and "failure
    // 3" must be missing in both cases.
    for (int i = 0; i < c.failures; ++i) d.Failures.push_back("failure " + std::to_string(i));
    Pane p(d);
    ASSERT_TRUE(p.has("setup-stopped-why"));
    EXPECT_TRUE(p.h->FindText("failure 2"));
    EXPECT_FALSE(p.h->FindText("failure 3"));
    // Five failures less the three shown give "And 2 more."; with exactly three there is no such
    // line.
    EXPECT_EQ(p.h->FindText("And 2 more.").has_value(), c.more);
  }
  Data d = testing::Fixture(PageBrief);
  // Only the failed page's fixture has failures, so here neither a reason nor a failure is left
  // and the notice goes away.
  d.Stopped.clear();
  Pane p(d);
  EXPECT_FALSE(p.has("setup-stopped"));
}

TEST(SetupView, FailuresCanBeSelectedAndCopied) {
  struct Case {
    int page;
    std::string_view text;
    bool selectable;
  } cases[] = {
      {PageFailed, "Checkout timed out", true},
      {PageFailed, "Sign-in: no element matched \"#email\"", true},
      {PageBrief, "failure 1", true},
      {PageBrief, "The agent stopped: it ran out of turns.", false},  // the reason is a plain text
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    Data d = testing::Fixture(c.page);
    // The brief fixture has no failures of its own, so two are put in to have text to select.
    if (c.page == PageBrief) d.Failures = {"failure 0", "failure 1"};
    Pane p(d);
    EXPECT_EQ(p.h->CopyAll(c.text), c.selectable ? c.text : "<none>");
  }
}

TEST(SetupView, FocusedFieldMarksItsSectionOnce) {
  Pane p(testing::Fixture(PageBrief));
  auto marked = [&](int i) {
    const fw::Node* n = p.h->tree().Find("setup-brief-part-" + std::to_string(i));
    return n && n->style.background.Visible();
  };
  p.focusIn("setup-field-2-text");
  EXPECT_EQ(p.state.at, 2);
  EXPECT_EQ(p.state.shown, 2);
  // Part 0 is the title and the text before the first "## ", so services are part 1, sign-in part
  // 2 and field 2's section part 3.
  EXPECT_TRUE(marked(3));  // "## Hard to reach"
  EXPECT_FALSE(marked(2));
  p.h->tree().Blur();
  p.h->Step();
  // Losing the focus sets the current field back to -1 in the next frame, and the mark goes with
  // it.
  EXPECT_EQ(p.state.at, -1);
  EXPECT_FALSE(marked(3));

  Data d = testing::Fixture(PageBrief);
  // Without a "## " line the brief is one part. No heading matches the field, so nothing may be
  // marked.
  d.Brief = "# Only a title\n\nNo sections here.";
  Pane q(d);
  q.focusIn("setup-field-2-text");
  EXPECT_TRUE(q.has("setup-brief-part-0"));
  EXPECT_FALSE(q.has("setup-brief-part-1"));
  EXPECT_FALSE(q.h->tree().Find("setup-brief-part-0")->style.background.Visible());

  // An empty brief has no parts at all, not one empty part.
  d.Brief.clear();
  Pane e(d);
  EXPECT_FALSE(e.has("setup-brief-part-0"));
}

TEST(SetupView, BriefEditorSendsTheOwnBriefAndResets) {
  Pane p(testing::Fixture(PageBrief));
  p.click("setup-brief-edit");
  EXPECT_TRUE(p.state.editing);
  // Opening the editor fills it with the current brief. That alone is not an edit, so nothing has
  // been sent.
  EXPECT_EQ(p.state.own, p.data.Brief);
  EXPECT_TRUE(p.owns.empty());
  p.focusIn("setup-brief-own");
  // Selecting everything first makes the typed word replace the brief instead of going in front of
  // it.
  ASSERT_TRUE(p.h->Key("Ctrl+A"));
  p.h->Type("Mine");
  ASSERT_FALSE(p.owns.empty());
  EXPECT_EQ(p.owns.back(), "Mine");
  EXPECT_TRUE(p.data.Own);
  // Emptying it returns to the generated brief, which the buffer follows again.
  ASSERT_TRUE(p.h->Key("Ctrl+A"));
  ASSERT_TRUE(p.h->Key("Backspace"));
  EXPECT_EQ(p.owns.back(), "");
  // The callback has restored the generated brief in the records; the frames after it let the
  // editor's buffer take it up.
  p.h->Step(2);
  EXPECT_FALSE(p.data.Own);
  EXPECT_EQ(p.state.own, p.generated);

  // Makes the brief an own one again, so that the click on follow below has something to undo.
  p.h->Type("Again");
  ASSERT_TRUE(p.data.Own);
  p.h->Step();
  p.click("setup-brief-follow");
  // Following again sends an empty text, closes the editor and clears its buffer.
  EXPECT_EQ(p.owns.back(), "");
  EXPECT_FALSE(p.state.editing);
  EXPECT_TRUE(p.state.own.empty());
}

TEST(SetupView, FooterAndBackFire) {
  Pane p(testing::Fixture(PageBrief));
  // The logging callbacks leave data.Page alone, so all four controls stay on screen and can be
  // clicked in one run.
  for (const char* k : {"setup-to-found", "setup-copy", "setup-task", "setup-give"}) p.click(k);
  EXPECT_EQ(p.log, (std::vector<std::string>{"found", "copy", "task", "give"}));
}

TEST(SetupView, WorkingFailedAndReadyPages) {
  struct Case {
    std::string name;
    int page;
    std::function<void(Data&)> change;
    std::string title;
    std::vector<std::string> present, absent;
  } cases[] = {
      {"own agent, idle", PageWorking,
       [](Data& d) { d.Agent.clear(); d.Plan.clear(); d.Screens = 0; d.Session = false; },
       "Waiting for capture setup", {"setup-capture-place", "setup-check", "setup-to-brief"},
       {"setup-demo", "setup-live-progress", "setup-stop", "setup-session"}},
      {"agent asks", PageWorking, [](Data& d) { d.Asks = "Which account?"; },
       "Claude Code needs your input", {"setup-session", "setup-stop", "setup-plan", "setup-live-progress", "setup-demo"},
       {"setup-check", "setup-capture-place"}},
      {"agent, no plan", PageWorking, [](Data& d) { d.Plan.clear(); }, "Claude Code is setting up capture",
       {"setup-live-progress"}, {"setup-plan", "setup-checks", "setup-capture-place"}},
      {"own test running", PageWorking,
       [](Data& d) { d.Agent.clear(); d.Checking = true; d.Session = false; d.Screens = 0; },
       "Testing capture script…", {"setup-checks", "setup-checking", "setup-stop-check"},
       {"setup-check", "setup-to-brief", "setup-check-0"}},
      {"failed, test running, no session", PageFailed, [](Data& d) { d.Checking = true; }, "Capture test failed",
       {"setup-checks", "setup-checking", "setup-stop-check"}, {"setup-failures", "setup-check", "setup-line"}},
      {"failed, idle", PageFailed, [](Data&) {}, "Capture test failed",
       {"setup-checks", "setup-failures", "setup-failure-1", "setup-check", "setup-to-brief"},
       {"setup-stop-check", "setup-session"}},
      {"ready", PageReady, [](Data&) {}, "Capture is ready",
       {"setup-passed", "setup-view-map", "setup-session", "setup-to-brief"}, {}},
      {"ready, no check", PageReady, [](Data& d) { d.Check.clear(); d.Session = false; }, "Capture is ready",
       {"setup-view-map", "setup-to-brief"}, {"setup-passed", "setup-session", "setup-elsewhere"}},
      {"ready on a branch", PageReady, [](Data& d) { d.Elsewhere = "Capture is set up on the branch b."; },
       "Capture is ready", {"setup-passed", "setup-elsewhere"}, {"setup-elsewhere-folder"}},
      {"ready, uncommitted in a folder", PageReady,
       [](Data& d) {
         d.Elsewhere = "Capture is set up in /w/.tandrel, not committed to the branch b yet.";
         // The folder control depends on this field and not on the sentence: the case before sets
         // only Elsewhere and must not draw it.
         d.ElsewhereFolder = "/w/.tandrel";
       },
       "Capture is ready", {"setup-passed", "setup-elsewhere", "setup-elsewhere-folder"}, {}},
      // Set Up Capture… again goes back to the first page; where the pass waits is still told.
      {"found again, uncommitted in a folder", PageFound,
       [](Data& d) {
         d.Elsewhere = "Capture is set up in /w/.tandrel, not committed to the branch b yet.";
         d.ElsewhereFolder = "/w/.tandrel";
       },
       "Set up shop", {"setup-elsewhere", "setup-elsewhere-folder", "setup-write-brief"}, {}},
      {"found, nothing waits", PageFound, [](Data&) {}, "Set up shop", {"setup-write-brief"},
       {"setup-elsewhere", "setup-elsewhere-folder"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Data d = testing::Fixture(c.page);
    c.change(d);
    Pane p(d);
    // The title is compared as well, because several cases share a page value and differ only in
    // agent, question or running test.
    EXPECT_EQ(p.h->Find("setup-title")->text, c.title);
    for (const auto& k : c.present) EXPECT_TRUE(p.has(k)) << k;
    for (const auto& k : c.absent) EXPECT_FALSE(p.has(k)) << k;
  }
}

TEST(SetupView, FailedPageWithASession) {
  Data d = testing::Fixture(PageFailed);
  d.Agent = "Claude Code";
  d.Session = true;
  // A running test disables the check button.
  d.Checking = true;
  Pane p(d);
  EXPECT_EQ(p.h->Find("setup-line")->text, "Claude Code is waiting for your reply.");
  EXPECT_FALSE(p.h->Find("setup-check")->enabled);
  // The click on the disabled button reaches it but must fire nothing, so the log below holds only
  // the other two.
  p.click("setup-check");
  p.click("setup-session");
  p.click("setup-stop");
  EXPECT_EQ(p.log, (std::vector<std::string>{"session", "stop"}));
  EXPECT_EQ(p.h->Find("setup-stop")->tooltip, "Stops the agent. Your brief is kept.");
}

TEST(SetupView, ChecksAndLiveSummary) {
  Data d = testing::Fixture(PageFailed);
  // A check with an empty status is added so that the page is also drawn with one that has no
  // known result.
  d.Checks.push_back({"", "Empty status", ""});
  Pane p(d);
  EXPECT_EQ(p.h->Find("setup-check-1-detail")->tooltip, "No element matched \"#email\" after 10 s");
  // Check 0 passed and has no detail, so its detail element is left out instead of being drawn
  // empty.
  EXPECT_FALSE(p.has("setup-check-0-detail"));
  Pane w(testing::Fixture(PageWorking));
  // The fixture's 1204 screens also prove the thousands separator.
  EXPECT_EQ(w.h->Find("setup-live-summary")->text, "1,204 screens captured live across 3 journeys");
  w.click("setup-view-map-live");
  w.click("setup-open-demo");
  EXPECT_EQ(w.log, (std::vector<std::string>{"view map", "demo"}));
}

TEST(Stepper, LabelsEachStep) {
  Data d = testing::Fixture(PageWorking);
  Harness h([&](fw::Ui& ui) { Stepper(ui, d); }, {240, 300});
  h.Step(2);
  EXPECT_EQ(h.Find("setup-step-Brief")->label, "Brief, done");
  // The fixture started 3 min 20 s before its clock, and the seconds are dropped.
  EXPECT_EQ(h.Find("setup-step-Agent")->label, "Agent, now, Claude Code, 3 min");
  EXPECT_EQ(h.Find("setup-step-Agent-result")->text, "Claude Code, 3 min");
  // A step with no result has no result element, so the key cannot be found.
  EXPECT_FALSE(h.Find("setup-step-Test-result"));
  EXPECT_EQ(h.Find("setup-steps")->label, "Steps");
}

}  // namespace
}  // namespace tandrel::ui::setup
