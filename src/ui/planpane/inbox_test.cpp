// The inbox of signals over signals built by plan::Inbox from store records:
// choosing, the screen card, filing and the note line, under the headless
// harness.
#include <gtest/gtest.h>

#include "ui/fw/testing/harness.h"
#include "ui/planpane/pane.h"
#include "ui/planpane/testing/pages.h"
#include "ui/theme/words.h"

namespace tandrel::ui::planpane {
namespace {

using fw::testing::Harness;
using testing::AreaOf;
using testing::EpicOf;

store::Signal signalOf(std::string id, std::string text, std::string screen = "", std::string at = "") {
  store::Signal g;
  g.ID = std::move(id);
  g.Text = std::move(text);
  g.Screen = std::move(screen);
  g.Author.Kind = "person";
  g.Author.Name = "Ann";
  g.CreatedAt = at.empty() ? std::string("2026-03-07T11:00:00Z") : std::move(at);
  return g;
}

// A plan of two areas with a changed screen "home" planned by ep_1, and the
// captured screens "home" (in Payments) and "list".
plan::Input inputOf(std::vector<store::Signal> signals, bool epics = true) {
  plan::Input in;
  in.Plan.Areas = {AreaOf("Payments"), AreaOf("Search")};
  if (epics) {
    store::Epic e = EpicOf("ep_1", "Checkout flow", "Payments", "now");
    store::EpicScreen sc;
    sc.ID = "es_1";
    sc.Kind = store::ScreenKind(store::kScreenChanged);
    sc.Name = "Home";
    sc.Screen = "home";
    e.Screens = {sc};
    in.Epics = {e, EpicOf("ep_2", "Saved searches", "Search", "later")};
  }
  in.Captured = {{"home", "Home screen", "Payments"}, {"list", "List", "Elsewhere"}};
  in.Signals = std::move(signals);
  return in;
}

std::vector<Signal> inboxOf(const plan::Input& in) {
  std::vector<Signal> out;
  for (const plan::Signal& g : plan::Inbox(in)) {
    Signal s;
    static_cast<plan::Signal&>(s) = g;
    out.push_back(std::move(s));
  }
  return out;
}

struct InboxCalls {
  std::vector<std::string> lines;
  Actions act;
  InboxCalls() {
    act.OnFileSignal = [this](const std::string& g, const std::string& e) { lines.push_back("file " + g + " " + e); };
    act.OnNewEpicFor = [this](const std::string& g, const std::string& n, const std::string& a) {
      lines.push_back("new " + g + " " + n + " in " + a);
    };
    act.OnDeleteSignal = [this](const std::string& g) { lines.push_back("delete " + g); };
    act.OnShowScreen = [this](const std::string& k) { lines.push_back("show " + k); };
    act.OnAddSignal = [this](const store::Signal& g) {
      lines.push_back("add [" + g.Text + "] from [" + g.Source + "] epic [" + g.EpicID + "] screen [" + g.Screen + "]");
    };
  }
};

struct Inbox {
  State s;
  Data d;
  InboxCalls calls;
  Harness h;
  explicit Inbox(const plan::Input& in, fw::Size size = {1200, 700})
      : h([this](fw::Ui& ui) { View(ui, s, d, calls.act); }, size) {
    d.Table = plan::Build(in);
    d.Inbox = inboxOf(in);
    d.Now = *theme::ParseTime("2026-03-07T12:00:00Z");
    s.ShowInbox(true);
    h.Step(2);
  }
};

TEST(Inbox, WidthsAndThumbnails) {
  struct Wide {
    float width;
    bool inbox, page;
  } widths[] = {{0, true, true}, {779, false, false}, {780, true, false}, {859.5f, true, false}, {860, true, true}};
  for (const Wide& w : widths) {
    SCOPED_TRACE(w.width);
    EXPECT_EQ(inboxWide(w.width), w.inbox);
    EXPECT_EQ(pageWide(w.width), w.page);
  }
  struct Thumb {
    int w, h;
    float height;
  } thumbs[] = {{200, 400, 192}, {400, 200, 48}, {0, 0, 96}, {0, 2, 192}, {96, 0, 1}};
  for (const Thumb& t : thumbs) {
    SCOPED_TRACE(std::to_string(t.w) + "x" + std::to_string(t.h));
    EXPECT_FLOAT_EQ(thumbHeight(Picture{"h", t.w, t.h}, 96), t.height);
  }
}

TEST(Inbox, ChoosingFollowsTheList) {
  std::vector<Signal> five;
  for (int i = 0; i < 5; ++i) {
    Signal g;
    g.ID = "sg_" + std::to_string(i);
    five.push_back(g);
  }
  auto without = [&](int gone) {
    std::vector<Signal> out = five;
    out.erase(out.begin() + gone);
    return out;
  };
  struct Case {
    const char* name;
    std::string chosen;
    int64_t at;
    std::vector<Signal> list;
    std::string want;
    int64_t wantAt;
  } cases[] = {
      {"nothing chosen: the newest", "", 0, five, "sg_0", 0},
      {"the chosen third filed: the one that moved up", "sg_2", 2, without(2), "sg_3", 2},
      {"the chosen last gone: the new last", "sg_4", 4, without(4), "sg_3", 3},
      {"still there, elsewhere", "sg_3", 1, five, "sg_3", 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    State s;
    s.signal = c.chosen;
    s.signalAt = c.at;
    s.picker = pickEpic;
    s.filter = "x";
    const Signal* got = chosenSignal(s, c.list);
    ASSERT_NE(got, nullptr);
    EXPECT_EQ(got->ID, c.want);
    EXPECT_EQ(s.signal, c.want);
    EXPECT_EQ(s.signalAt, c.wantAt);
    const bool kept = c.chosen == c.want;
    EXPECT_EQ(s.picker, kept ? pickEpic : noPicker);
  }
  State s;
  s.signal = "sg_1";
  s.signalAt = 3;
  s.picker = pickEpic;
  EXPECT_EQ(chosenSignal(s, {}), nullptr);
  EXPECT_EQ(s.signal, "");
  EXPECT_EQ(s.signalAt, 0);
  EXPECT_EQ(s.picker, noPicker);
}

TEST(Inbox, EmptyAndRows) {
  Inbox empty(inputOf({}));
  EXPECT_TRUE(empty.h.FindText("Inbox is empty.").has_value());
  EXPECT_TRUE(empty.h.Find("plan-note-add").has_value());
  EXPECT_FALSE(empty.h.Find("plan-signal-detail").has_value());

  Inbox p(inputOf({signalOf("sg_1", "\n\n   Crash on save\nsecond line", "home"),
                   signalOf("sg_2", "Old screen", "gone", "not a time"), signalOf("sg_3", "No screen")}));
  // Newest first: sg_3 is chosen when the inbox shows.
  EXPECT_EQ(p.s.signal, "sg_3");
  const auto row = p.h.Find("plan-signal-sg_1");
  ASSERT_TRUE(row.has_value());
  EXPECT_EQ(row->label, "Crash on save, Note by Ann");
  EXPECT_FALSE(p.h.Find("plan-signal-screen").has_value());
  EXPECT_FALSE(p.h.Find("plan-signal-screen-gone").has_value());

  ASSERT_TRUE(p.h.Click("plan-signal-sg_2").has_value());
  p.h.Step();
  EXPECT_EQ(p.s.signal, "sg_2");
  EXPECT_EQ(p.s.signalAt, 1);
  EXPECT_TRUE(p.h.Find("plan-signal-screen-gone").has_value());
  EXPECT_TRUE(p.h.FindText("Note by Ann").has_value()) << "no age for a time that does not parse";

  ASSERT_TRUE(p.h.Click("plan-signal-sg_1").has_value());
  p.h.Step();
  EXPECT_TRUE(p.h.Find("plan-signal-screen").has_value());
  EXPECT_TRUE(p.h.FindText("Home screen").has_value());
  ASSERT_TRUE(p.h.Click("plan-signal-show").has_value());
  EXPECT_EQ(p.calls.lines, std::vector<std::string>{"show home"});
}

TEST(Inbox, NarrowPutsTheDetailUnderTheChosenRow) {
  Inbox p(inputOf({signalOf("sg_1", "One"), signalOf("sg_2", "Two")}), {700, 600});
  p.h.Step(2);
  const auto detail = p.h.Find("plan-signal-detail");
  const auto chosen = p.h.Find("plan-signal-" + p.s.signal);
  ASSERT_TRUE(detail && chosen);
  EXPECT_FALSE(p.h.Find("plan-inbox-detail").has_value());
  EXPECT_GT(detail->bounds.y, chosen->bounds.y);
}

TEST(Inbox, Filing) {
  {
    SCOPED_TRACE("no epics");
    Inbox p(inputOf({signalOf("sg_1", "Crash", "home")}, false));
    const auto link = p.h.FindRole(fw::Role::Button, "Link to Epic…");
    ASSERT_TRUE(link.has_value());
    EXPECT_FALSE(link->enabled);
    EXPECT_FALSE(p.h.Find("plan-signal-near").has_value());
    EXPECT_TRUE(p.h.FindRole(fw::Role::Button, "New Epic in Payments").has_value());
  }
  {
    SCOPED_TRACE("a signal near an epic");
    Inbox p(inputOf({signalOf("sg_1", "Crash", "home")}));
    EXPECT_TRUE(p.h.Find("plan-signal-near").has_value());
    EXPECT_TRUE(p.h.FindRole(fw::Role::Button, "Another Epic…").has_value());
    ASSERT_TRUE(p.h.Click("plan-signal-add").has_value());
    ASSERT_TRUE(p.h.Click("plan-signal-dismiss").has_value());
    EXPECT_EQ(p.calls.lines, (std::vector<std::string>{"file sg_1 ep_1", "delete sg_1"}));
  }
  {
    SCOPED_TRACE("a screen in no row's area: no area");
    Inbox p(inputOf({signalOf("sg_1", "Crash", "list")}));
    EXPECT_FALSE(p.h.Find("plan-signal-near").has_value());
    ASSERT_TRUE(p.h.Click("plan-signal-new-epic").has_value());
    p.h.Step(2);
    p.h.Type("  Faster lists ");
    ASSERT_TRUE(p.h.Key("Enter").has_value());
    EXPECT_EQ(p.calls.lines, std::vector<std::string>{"new sg_1 Faster lists in "});
    p.h.Step();
    ASSERT_TRUE(p.h.Click("plan-signal-new-epic").has_value());
    p.h.Step(2);
    p.h.Type("   ");
    ASSERT_TRUE(p.h.Key("Enter").has_value());
    EXPECT_EQ(p.calls.lines.size(), 1u) << "a name of spaces fires nothing";
    EXPECT_FALSE(p.s.typing.has_value());
  }
}

TEST(Inbox, EpicPickerFiltersByWords) {
  struct Case {
    std::string filter;
    std::vector<std::string> listed;
  } cases[] = {{"", {"ep_1", "ep_2"}}, {"CHECK out", {"ep_1"}}, {"check pay x", {}}, {"search later", {}},
               {"search", {"ep_2"}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.filter);
    Inbox p(inputOf({signalOf("sg_1", "Crash", "home")}));
    ASSERT_TRUE(p.h.Click("plan-signal-file").has_value());
    EXPECT_EQ(p.s.picker, pickEpic);
    p.s.filter = c.filter;
    p.h.Step(2);
    for (const char* id : {"ep_1", "ep_2"}) {
      const bool want = std::find(c.listed.begin(), c.listed.end(), id) != c.listed.end();
      EXPECT_EQ(p.h.Find(std::string("plan-signal-epic-") + id).has_value(), want) << id;
    }
    if (c.listed.empty()) {
      EXPECT_TRUE(p.h.FindText("No epic matches “" + c.filter + "”.").has_value());
    }
  }
  Inbox p(inputOf({signalOf("sg_1", "Crash", "home")}));
  ASSERT_TRUE(p.h.Click("plan-signal-file").has_value());
  p.h.Step();
  const auto row = p.h.Find("plan-signal-epic-ep_2");
  ASSERT_TRUE(row.has_value());
  EXPECT_EQ(row->label, "Saved searches, Search · Later");
  ASSERT_TRUE(p.h.Click("plan-signal-epic-ep_2").has_value());
  EXPECT_EQ(p.calls.lines, std::vector<std::string>{"file sg_1 ep_2"});
  EXPECT_EQ(p.s.picker, noPicker);
}

// The note being written is ringed while it has the keys, as it opens, and
// plain while they are elsewhere.
TEST(Inbox, TheNoteIsRingedOnlyWithTheKeys) {
  Inbox p(inputOf({}));
  ASSERT_TRUE(p.h.Click("plan-note-add").has_value());
  auto ringed = [&] {
    const fw::Node* n = p.h.tree().Find("plan-note");
    return n && !n->style.shadows.empty();
  };
  struct Step {
    const char* name;
    std::function<void()> act;
    bool ringed;
  } steps[] = {
      {"as it opens", [] {}, true},
      {"with the keys elsewhere", [&] { p.h.tree().Blur(); }, false},
      {"with the keys back in its words", [&] { ASSERT_TRUE(p.h.FocusKey("prose-input").has_value()); }, true},
      {"with the keys in its source", [&] { ASSERT_TRUE(p.h.FocusKey("plan-note-from").has_value()); }, true},
  };
  for (const Step& st : steps) {
    SCOPED_TRACE(st.name);
    st.act();
    p.h.Step(2);
    ASSERT_TRUE(p.h.Find("plan-note").has_value());
    EXPECT_EQ(ringed(), st.ringed);
  }
}

TEST(Inbox, NoteLine) {
  {
    SCOPED_TRACE("blank words: nothing is added");
    Inbox p(inputOf({}));
    ASSERT_TRUE(p.h.Click("plan-note-add").has_value());
    p.h.Step(2);
    p.h.Type("  \n ");
    const auto add = p.h.Find("plan-note-keep");
    ASSERT_TRUE(add.has_value());
    EXPECT_FALSE(add->enabled);
    ASSERT_TRUE(p.h.Key("Ctrl+Enter").has_value());
    ASSERT_TRUE(p.h.FocusKey("plan-note-from").has_value());
    ASSERT_TRUE(p.h.Key("Enter").has_value());
    EXPECT_TRUE(p.s.note.has_value());
    EXPECT_TRUE(p.calls.lines.empty());
    ASSERT_TRUE(p.h.Key("Escape").has_value());
    EXPECT_FALSE(p.s.note.has_value()) << "Escape in the source closes the note";
  }
  {
    SCOPED_TRACE("Ctrl+Enter adds, untrimmed, with the screen");
    Inbox p(inputOf({}));
    p.s.NoteAbout("home", "Home screen");
    p.h.Step(2);
    EXPECT_TRUE(p.h.FindText("About Home screen").has_value());
    p.h.Type(" Too slow ");
    ASSERT_TRUE(p.h.FocusKey("plan-note-from").has_value());
    p.h.Type(" support ");
    ASSERT_TRUE(p.h.FocusKey("prose-input").has_value());
    ASSERT_TRUE(p.h.Key("Ctrl+Enter").has_value());
    EXPECT_EQ(p.calls.lines, std::vector<std::string>{"add [ Too slow ] from [ support ] epic [] screen [home]"});
    EXPECT_FALSE(p.s.note.has_value());
  }
  {
    SCOPED_TRACE("the screen link removed");
    Inbox p(inputOf({}));
    p.s.NoteAbout("home", "Home screen");
    p.h.Step(2);
    p.h.Type("Words");
    ASSERT_TRUE(p.h.Click("plan-note-about-drop").has_value());
    p.h.Step();
    EXPECT_FALSE(p.h.Find("plan-note-about").has_value());
    ASSERT_TRUE(p.h.Click("plan-note-keep").has_value());
    EXPECT_EQ(p.calls.lines, std::vector<std::string>{"add [Words] from [] epic [] screen []"});
  }
  {
    SCOPED_TRACE("Ctrl+Enter while composing adds nothing");
    Inbox p(inputOf({}));
    ASSERT_TRUE(p.h.Click("plan-note-add").has_value());
    p.h.Step(2);
    p.h.Type("Words ");
    p.h.Compose("か", 1);
    ASSERT_TRUE(p.h.Key("Ctrl+Enter").has_value());
    EXPECT_TRUE(p.calls.lines.empty());
    EXPECT_TRUE(p.s.note.has_value());
  }
}

}  // namespace
}  // namespace tandrel::ui::planpane
