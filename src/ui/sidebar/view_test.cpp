// The whole sidebar under the headless harness: folds by default, picking
// with Shift and Ctrl, the bar and the menu of a selection, the one-shot
// reveal, the tab bar and the scroll reset.
#include <gtest/gtest.h>

#include <random>

#include "ui/fw/testing/harness.h"
#include "ui/sidebar/rows.h"

namespace tandrel::ui::sidebar {
namespace {

namespace ft = fw::testing;

Journey journey(std::string id) {
  Journey j;
  j.ID = id;
  j.Title = "Journey " + id;
  j.Walked = j.OnMap = true;
  return j;
}

Section sectionOf(std::string title, int n, std::string prefix) {
  Section s;
  s.Title = std::move(title);
  for (int i = 0; i < n; ++i) s.Journeys.push_back(journey(prefix + std::to_string(i)));
  s.Count = n;
  return s;
}

struct Fixture {
  State state;
  Data data;
  Actions actions;
  std::vector<JourneyPick> deleted;
  std::vector<std::string> shown;
  ft::Harness h{[this](fw::Ui& ui) { View(ui, state, data, actions); }, {320, 900}};

  Fixture() {
    actions.OnDeleteJourneys = [this](const JourneyPick& p) { deleted.push_back(p); };
    actions.OnJourney = [this](const std::string& id) { shown.push_back(id); };
  }
  void click(std::string_view key, int mods) {
    auto n = h.Find(key);
    ASSERT_TRUE(n) << key;
    fw::Point p = n->bounds.Center();
    h.tree().Pointer({fw::PointerEvent::Move, p});
    h.tree().Pointer({fw::PointerEvent::Down, p, 1, 1, mods});
    h.Pointer({fw::PointerEvent::Up, p, 1, 1, mods});
  }
  void rightClick(std::string_view key) {
    auto n = h.Find(key);
    ASSERT_TRUE(n) << key;
    fw::Point p = n->bounds.Center();
    h.tree().Pointer({fw::PointerEvent::Down, p, 3, 1, 0});
    h.Pointer({fw::PointerEvent::Up, p, 3, 1, 0});
  }
};

TEST(View, SectionsFoldFromFortyOne) {
  struct Case {
    int n;
    bool shown;
  };
  for (const Case& c : {Case{40, true}, Case{41, false}}) {
    SCOPED_TRACE(c.n);
    Fixture f;
    f.data.Sections = {sectionOf("One", 1, "a"), sectionOf("Two", c.n - 1, "b")};
    f.data.Journeys = c.n;
    f.h.Step(2);
    EXPECT_TRUE(f.h.Find("section-0-head"));
    EXPECT_EQ(static_cast<bool>(f.h.Find("journey-a0")), c.shown);
    // A plain click on a folded head opens it.
    if (!c.shown) {
      ASSERT_TRUE(f.h.Click("section-0"));
      f.h.Step();
      EXPECT_TRUE(f.h.Find("journey-a0"));
    }
  }
}

TEST(View, ShiftPicksAndTheBar) {
  Fixture f;
  f.data.Sections = {sectionOf("One", 6, "a")};
  f.data.Journeys = 6;
  f.data.Journey = "a1";
  f.h.Step(2);
  EXPECT_FALSE(f.h.Find("journey-picks"));
  // A Shift click picks from the journey on show to the clicked one.
  f.click("journey-a4", fw::kShift);
  f.h.Step();
  EXPECT_EQ(f.state.selection.pick.Journeys, (std::vector<std::string>{"a1", "a2", "a3", "a4"}));
  EXPECT_TRUE(f.shown.empty());
  ASSERT_TRUE(f.h.Find("journey-picks"));
  EXPECT_TRUE(f.h.FindText("4 selected"));
  // Ctrl+Backspace asks for the deletion of the selection.
  ASSERT_TRUE(f.h.Key("Ctrl+Backspace"));
  ASSERT_EQ(f.deleted.size(), 1u);
  EXPECT_EQ(f.deleted[0].Journeys.size(), 4u);
  // The menu of a picked row acts on the whole selection.
  f.rightClick("journey-a2");
  EXPECT_TRUE(f.h.FindText("Delete 4 Journeys…"));
  EXPECT_TRUE(f.h.FindText("Clear Selection"));
  EXPECT_FALSE(f.h.FindText("Open in New Pane"));
  ASSERT_TRUE(f.h.Key("Escape"));  // closes the menu
  // A Ctrl click toggles one row off; one pick shows no bar.
  f.state.journeyPicks.clear();
  f.h.Step();
  f.click("journey-a3", fw::kCtrl);
  f.h.Step();
  EXPECT_EQ(f.state.selection.pick.Journeys, (std::vector<std::string>{"a1", "a3"}));
  f.click("journey-a3", fw::kCtrl);
  f.h.Step();
  EXPECT_EQ(f.state.selection.n, 1);
  EXPECT_FALSE(f.h.Find("journey-picks"));
  // A plain click clears the picks and shows the journey.
  f.click("journey-a5", 0);
  EXPECT_EQ(f.shown, (std::vector<std::string>{"a5"}));
  EXPECT_TRUE(f.state.journeyPicks.none());
}

ScreenKey screenAt(std::string key, std::vector<std::string> way) {
  ScreenKey k;
  k.Key = std::move(key);
  k.Way = std::move(way);
  return k;
}

// Head titles show each hidden character's mark once (the head marks them,
// not its caller), and a journey name holding a line break is one line.
TEST(View, HeadsMarkHiddenCharactersOnceAndNamesStayOneLine) {
  const std::string rlo = "\u202e", mark = "\u27e6U+202E\u27e7";
  {
    Fixture f;
    f.data.Sections = {sectionOf("Sign in · Acc" + rlo + "ount", 1, "a"), sectionOf("Pay · Acc" + rlo + "ount", 1, "b"),
                       sectionOf("Sh" + rlo + "op", 1, "c")};
    f.data.Sections[2].Journeys[0].Title = "Check\nout";
    f.data.Journeys = 3;
    f.h.Step(2);
    EXPECT_TRUE(f.h.FindText("Acc" + mark + "ount"));
    EXPECT_TRUE(f.h.FindText("Sh" + mark + "op"));
    const fw::Node* title = nullptr;
    f.h.tree().ForEach([&](const fw::Node& n, int) {
      if (!title && n.kind == fw::ElementKind::Text && n.text == "Check\nout") title = &n;
    });
    ASSERT_NE(title, nullptr);
    ASSERT_NE(title->layout, nullptr);
    EXPECT_EQ(title->layout->Metrics().lines, 1);
    EXPECT_EQ(title->layout->text(), "Check…");
    auto row = f.h.Find("journey-row-c0");
    ASSERT_TRUE(row);
    EXPECT_EQ(row->bounds.h, 30);
  }
  {
    Fixture f;
    ScreenRoute r;
    r.Route = "/p" + rlo + "ay";
    for (int i = 0; i < 12; ++i) r.Keys.push_back(screenAt("/pay#" + std::to_string(i), {"Home", "s"}));
    r.Keys.push_back(screenAt("/pay#m1", {"Me" + rlo + "nu", "a"}));
    r.Keys.push_back(screenAt("/pay#m2", {"Me" + rlo + "nu", "b"}));
    f.data.Screens = {r};
    f.data.Routes = 1;
    f.state.Tab = kScreens;
    f.h.Step(2);
    EXPECT_TRUE(f.h.FindText("/p" + mark + "ay"));
    EXPECT_TRUE(f.h.FindText("Me" + mark + "nu"));
  }
}

TEST(View, RevealOpensFoldsOncePerSignature) {
  Fixture f;
  // 41 screens: every route starts folded; 13 own screens group by first step.
  ScreenRoute big;
  big.Route = "/big";
  for (int i = 0; i < 12; ++i)
    big.Keys.push_back(screenAt("/big#" + std::to_string(i), {"Home", "s" + std::to_string(i)}));
  big.Keys.push_back(screenAt("/big#m1", {"Menu", "a"}));
  big.Keys.push_back(screenAt("/big#m2", {"Menu", "b"}));
  ScreenRoute other;
  other.Route = "/a";
  for (int i = 0; i < 27; ++i) other.Keys.push_back(screenAt("/a#" + std::to_string(i), {}));
  f.data.Screens = {big, other};
  f.data.Routes = 2;
  f.state.Tab = kScreens;
  f.h.Step(2);
  EXPECT_FALSE(f.h.Find("screen-/big#m2"));
  f.data.Screen = "/big#m2";
  f.h.Step();
  // The route and the group over the screen open, in the same frame.
  EXPECT_FALSE(f.state.routeFolds.at("/big"));
  EXPECT_FALSE(f.state.routeFolds.at(std::string("/big") + '\0' + "Menu"));
  auto it = std::find_if(f.state.rows.begin(), f.state.rows.end(),
                         [](const row& r) { return r.key == "sk:/big#m2"; });
  ASSERT_NE(it, f.state.rows.end());
  f.h.Step(2);
  EXPECT_TRUE(f.h.Find("screen-/big#m2"));
  // Folded away again, the same choice is not revealed again...
  f.state.routeFolds["/big"] = true;
  f.h.Step();
  EXPECT_TRUE(f.state.routeFolds.at("/big"));
  // ...until the shell raises Reveal.
  f.data.Reveal = 1;
  f.h.Step();
  EXPECT_FALSE(f.state.routeFolds.at("/big"));
}

TEST(View, TabsFocusAndScrollReset) {
  Fixture f;
  f.data.Sections = {sectionOf("One", 3, "a")};
  f.data.Journeys = 3;
  f.data.Boards = {{"b1", "Roadmap", "Ann", ""}};
  f.state.Tab = kBoards;
  f.h.Step(2);
  EXPECT_TRUE(f.h.Find("board-b1"));
  EXPECT_TRUE(f.h.Find("board-filter-box"));
  f.state.FocusSearch = true;
  f.h.Step();
  EXPECT_EQ(f.state.Tab, kJourneys);
  EXPECT_FALSE(f.state.FocusSearch);
  EXPECT_TRUE(f.h.Find("journey-filter-box"));
  // A click on a tab segment switches the list.
  ASSERT_TRUE(f.h.Click("sidebar-tabs-1"));
  EXPECT_EQ(f.state.Tab, kScreens);
  f.state.FindRan();
  f.h.Step();
  EXPECT_EQ(f.state.Tab, kJourneys);
  EXPECT_EQ(f.state.Query, "ran:");
}

// The filter field is kept between frames: what the State is given between
// them (by the shell, a near name or "ran:") still shows in the next frame.
TEST(View, TheKeptFilterFieldShowsWhatTheStateWasGiven) {
  struct Step {
    const char* what;
    std::function<void(State&)> change;
    std::string shown;  // the element that shows the query
    std::string value;  // its value; for the chip, its words
  };
  const Step steps[] = {
      {"nothing yet", [](State&) {}, "journey-filter", ""},
      {"a query from the shell", [](State& s) { s.Query = "Pay 3"; }, "journey-filter", "Pay 3"},
      {"a ran: query, not being edited", [](State& s) { s.Query = "ran:src/app/cart.ts:10-20"; },
       "journey-filter-token", "Ran cart.ts:10-20"},
      {"ran: asked for", [](State& s) { s.FindRan(); }, "journey-filter", "ran:"},
      {"a near name's fill",
       [](State& s) {
         s.Query = "Journey a1";
         s.filterEdit.Refill();
       },
       "journey-filter", "Journey a1"},
      {"the Screens tab", [](State& s) { s.Tab = kScreens; }, "screen-filter", ""},
      {"a Screens query", [](State& s) { s.screens = "/home"; }, "screen-filter", "/home"},
      {"cleared", [](State& s) { s.ClearScreensFilter(); }, "screen-filter", ""},
      {"back on Journeys", [](State& s) { s.Tab = kJourneys; }, "journey-filter", "Journey a1"},
  };
  Fixture f;
  f.data.Sections = {sectionOf("One", 3, "a")};
  f.data.Journeys = 3;
  f.data.Routes = 1;
  f.h.Step(2);
  for (const Step& st : steps) {
    SCOPED_TRACE(st.what);
    st.change(f.state);
    f.h.Step(3);
    auto n = f.h.Find(st.shown);
    ASSERT_TRUE(n);
    EXPECT_EQ(n->value, st.value);
  }
}

TEST(View, LeftAndRightOnTheTabBarMoveAmongTheTabs) {
  struct Case {
    int from;
    std::string chord;
    int want;
    std::string shown;  // the filter of the tab on show
  };
  const Case cases[] = {
      {kJourneys, "Right", kScreens, "screen-filter-box"},
      {kJourneys, "Left", kJourneys, "journey-filter-box"},
      {kScreens, "Left", kJourneys, "journey-filter-box"},
      {kScreens, "Right", kBoards, "board-filter-box"},
      {kBoards, "Right", kBoards, "board-filter-box"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.from) + " " + c.chord);
    Fixture f;
    f.data.Sections = {sectionOf("One", 3, "a")};
    f.data.Journeys = 3;
    f.data.Routes = 1;
    f.data.Boards = {{"b1", "Roadmap", "Ann", ""}};
    f.state.Tab = c.from;
    f.h.Step(2);
    // A click on the tab on show gives the bar the focus and changes nothing.
    ASSERT_TRUE(f.h.Click("sidebar-tabs-" + std::to_string(c.from)));
    EXPECT_EQ(f.state.Tab, c.from);
    ASSERT_TRUE(f.h.Key(c.chord));
    f.h.Step();
    EXPECT_EQ(f.state.Tab, c.want);
    EXPECT_TRUE(f.h.Find(c.shown));
  }
}

TEST(View, NewPaneAndAltClick) {
  Fixture f;
  f.data.Sections = {sectionOf("One", 2, "a")};
  f.data.Journeys = 2;
  f.h.Step(2);
  // Without OnNewPane an Alt-click is a plain click and no menu item is offered.
  f.click("journey-a0", fw::kAlt);
  EXPECT_EQ(f.shown, (std::vector<std::string>{"a0"}));
  f.rightClick("journey-a1");
  EXPECT_FALSE(f.h.FindText("Open in New Pane"));
  EXPECT_TRUE(f.h.FindText("Delete Journey…"));
  ASSERT_TRUE(f.h.Key("Escape"));
  // With it, Alt-click opens beside and does not also choose.
  std::vector<std::pair<NewPane, std::string>> panes;
  f.actions.OnNewPane = [&](NewPane k, const std::string& id) { panes.push_back({k, id}); };
  f.h.Step();
  f.click("journey-a1", fw::kAlt);
  EXPECT_EQ(f.shown.size(), 1u);
  ASSERT_EQ(panes.size(), 1u);
  EXPECT_EQ(panes[0].second, "a1");
}

TEST(View, ScrollResetsOnTabChangeOnly) {
  Fixture f;
  Section big = sectionOf("One", 300, "a");
  f.state.folded["One"] = false;
  f.data.Sections = {big};
  f.data.Journeys = 300;
  f.data.Screens = {{"/r", "", {}}};
  f.h.Step(3);
  ASSERT_TRUE(f.h.Wheel("sidebar-list", 0, 900));
  f.h.Step(2);
  const int scrolled = f.state.list.FirstVisible();
  EXPECT_GT(scrolled, 0);
  f.h.Step(2);
  EXPECT_EQ(f.state.list.FirstVisible(), scrolled);  // an unchanged frame keeps the place
  f.state.Tab = kScreens;
  f.h.Step(2);
  f.state.Tab = kJourneys;
  f.h.Step(3);
  EXPECT_EQ(f.state.list.FirstVisible(), 0);
}

// Once the sidebar is measured, a section head's, a journey row's and an
// unreached route's tips are cards of the inner width (their words the
// element's description), not the plain tooltip.
TEST(View, RowTipsAreCardsOfTheInnerWidth) {
  Fixture f;
  f.data.Sections = {sectionOf("Shop", 2, "j")};
  f.data.Sections[0].Captured = std::chrono::system_clock::now() - std::chrono::hours(3);
  f.data.Sections[0].Journeys[0].Steps = 2;
  f.data.Routes = 2;
  f.data.Unreached = {{"/admin", "Needs a login.", {"src/admin.ts"}}};
  struct Case {
    std::string_view name;
    int tab;
    std::string key, words;
  };
  const Case cases[] = {
      {"section head", kJourneys, "section-0", "Last captured "},
      {"journey row", kJourneys, "journey-j0", "2 steps"},
      {"unreached route", kScreens, "unreached-/admin", "Needs a login.\nOpened from admin.ts"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    f.state.Tab = c.tab;
    f.state.unreached = true;
    f.h.Step(3);
    auto n = f.h.Find(c.key);
    ASSERT_TRUE(n);
    EXPECT_EQ(n->tooltip, "");
    EXPECT_NE(n->description.find(c.words), std::string::npos) << n->description;
  }
}

TEST(View, BoardRows) {
  Fixture f;
  std::vector<std::string> opened;
  f.actions.OnBoard = [&](const std::string& id) { opened.push_back(id); };
  f.data.Boards = {{"b1", "Plan", "Ann", "Our plan"}, {"b2", "Bugs", "", ""}};
  f.data.Board = "b1";
  f.state.Tab = kBoards;
  f.h.Step(2);
  auto row = f.h.Find("board-b1");
  ASSERT_TRUE(row);
  EXPECT_EQ(row->label, "Plan, Ann");
  ASSERT_TRUE(f.h.Click("board-b2"));
  EXPECT_EQ(opened, (std::vector<std::string>{"b2"}));
  // Without rename and delete actions there is no context menu.
  f.rightClick("board-b1");
  EXPECT_FALSE(f.h.FindText("Rename Board…"));
  f.actions.OnRenameBoard = [](const std::string&) {};
  f.actions.OnDeleteBoard = [](const std::string&) {};
  f.h.Step();
  f.rightClick("board-b1");
  EXPECT_TRUE(f.h.FindText("Rename Board…"));
  EXPECT_TRUE(f.h.FindText("Delete Board…"));
}

TEST(View, BoardNamesShowHiddenCharactersOnceOnOneLineAndNewBoardNeedsItsAction) {
  Fixture f;
  f.data.Boards = {{"b1", "Pay\u202eflow\nline2", "", ""}};
  f.state.Tab = kBoards;
  f.h.Step(2);
  EXPECT_TRUE(f.h.FindText("Pay\u27e6U+202E\u27e7flow\nline2"));
  // A row is one line: the name's line break ends it with "…".
  int lines = 0;
  f.h.tree().ForEach([&](const fw::Node& n, int) {
    if (n.kind == fw::ElementKind::Text && n.text == "Pay\u202eflow\nline2" && n.layout) {
      EXPECT_EQ(n.text_style.max_lines, 1);
      lines = n.layout->Metrics().lines;
    }
  });
  EXPECT_EQ(lines, 1);
  EXPECT_FALSE(f.h.FindText("New Board…")) << "no button that does nothing";
  f.actions.OnNewBoard = [] {};
  f.h.Step();
  EXPECT_TRUE(f.h.FindText("New Board…"));
  // No board at all: the block names the state, its button only with the action.
  f.data.Boards.clear();
  f.h.Step();
  EXPECT_TRUE(f.h.FindText("No boards yet"));
  EXPECT_TRUE(f.h.FindText("New Board…"));
  f.actions.OnNewBoard = nullptr;
  f.h.Step();
  EXPECT_FALSE(f.h.FindText("New Board…"));
}

TEST(View, MemoKeepsRowsUntilTheVersionMoves) {
  Fixture f;
  f.data.Sections = {sectionOf("One", 5, "a")};
  f.data.Journeys = 5;
  f.data.Version = 7;
  f.h.Step(2);
  EXPECT_TRUE(f.h.Find("journey-a4"));
  // The shell changed the data without raising the version: the kept rows
  // point past it and are skipped rather than read.
  f.data.Sections[0].Journeys.resize(2);
  f.h.Step(2);
  EXPECT_FALSE(f.h.Find("journey-a4"));
  EXPECT_EQ(f.state.rows.size(), 6u);
  ++f.data.Version;
  f.h.Step();
  EXPECT_EQ(f.state.rows.size(), 3u);
}

// The text of the first element keyed name under n.
std::string textUnder(const fw::Node* n, std::string_view name) {
  if (!n) return "<none>";
  if (n->key.text() == name) return n->text;
  for (const fw::Node* c : n->children)
    if (std::string t = textUnder(c, name); t != "<none>") return t;
  return "<none>";
}

TEST(View, KeptCutsFollowTheData) {
  // Siblings that share the title's start make it cut to tell it apart;
  // once they are renamed (a new version), the title shows as a sidebar that
  // never saw the old names shows it.
  auto data = [](std::vector<std::string> titles) {
    Data d;
    Section s = sectionOf("One", static_cast<int>(titles.size()), "a");
    for (size_t i = 0; i < titles.size(); ++i) s.Journeys[i].Title = titles[i];
    d.Sections = {s};
    d.Journeys = s.Count;
    return d;
  };
  const std::string title = "Checkout with a saved card and a coupon code then pay";
  Fixture f;
  f.data = data({title, "Checkout with a saved card and a coupon code then cancel",
                 "Checkout with a saved card and a coupon code then retry"});
  f.data.Version = 1;
  f.h.Step(2);
  const std::string before = textUnder(f.h.tree().Find("journey-a0"), "title");
  f.data = data({title, "Browse the shelves", "Search for a book"});
  f.data.Version = 2;
  f.h.Step(2);
  const std::string kept = textUnder(f.h.tree().Find("journey-a0"), "title");
  Fixture fresh;
  fresh.data = f.data;
  fresh.h.Step(2);
  EXPECT_EQ(kept, textUnder(fresh.h.tree().Find("journey-a0"), "title"));
  EXPECT_NE(before, kept);
}

TEST(View, KeptRowsFollowTheirDataAndTheirWidth) {
  // Each change in turn; after it the sidebar shows what a sidebar that
  // never saw the earlier frames shows.
  struct Case {
    const char* name;
    std::function<void(Fixture&)> change;
  };
  const Case cases[] = {
      {"unchanged", [](Fixture&) {}},
      {"a journey renamed",
       [](Fixture& f) {
         f.data.Sections[0].Journeys[2].Title = "Return the parcel → Print the label for the courier";
         ++f.data.Version;
       }},
      {"narrower", [](Fixture& f) { f.h.frame().size.w = 200; }},
      {"wider", [](Fixture& f) { f.h.frame().size.w = 420; }},
      {"a journey on show", [](Fixture& f) {
         f.data.Journey = "a3";
         ++f.data.Version;
       }},
  };
  Fixture f;
  f.data.Sections = {sectionOf("One", 5, "a")};
  for (auto& j : f.data.Sections[0].Journeys) j.Title = "Checkout with a saved card → Pay " + j.ID + " with a coupon";
  f.data.Journeys = 5;
  f.data.Version = 1;
  f.h.Step(2);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.change(f);
    f.h.Step(3);
    Fixture fresh;
    fresh.data = f.data;
    fresh.h.frame().size = f.h.frame().size;
    fresh.h.Step(3);
    EXPECT_EQ(f.h.Json(), fresh.h.Json());
    EXPECT_EQ(textUnder(f.h.tree().Find("journey-a2"), "title"),
              textUnder(fresh.h.tree().Find("journey-a2"), "title"));
  }
}

TEST(View, FilterOfferedOnlyWithSomethingToFilter) {
  Fixture f;
  f.state.FocusFilter = true;
  f.h.Step(2);
  EXPECT_FALSE(f.h.Find("journey-filter-box"));
  EXPECT_FALSE(f.state.FocusFilter);  // a request made while nothing can be filtered is dropped
  EXPECT_FALSE(f.h.Find("sidebar-filter-row"));
  f.state.Tab = kBoards;
  f.state.boardsQ = "left over";
  f.h.Step(2);
  EXPECT_TRUE(f.h.Find("board-filter-box"));
  EXPECT_TRUE(f.h.Find("boards-empty"));
}

TEST(View, MarksAndScreenClicks) {
  Fixture f;
  std::vector<Scope> marked;
  std::vector<std::string> screens;
  f.actions.OnMarked = [&](const Scope& s) { marked.push_back(s); };
  f.actions.OnScreen = [&](const std::string& k) { screens.push_back(k); };
  Section sec = sectionOf("Cart", 1, "a");
  sec.Journeys[0].Title = "Checkout → Pay";
  f.data.Sections = {sec};
  f.data.Journeys = 1;
  Comment c;
  c.Status = "open";
  c.Journeys = {"a0"};
  c.Key = "/r#1";
  c.Route = "/r";
  f.data.Comments = {c};
  f.data.Screens = {{"/r", "", {screenAt("/r#1", {}), screenAt("/r#2", {})}}};
  f.data.Routes = 1;
  f.h.Step(2);
  ASSERT_TRUE(f.h.Click("journey-mark-a0"));
  ASSERT_EQ(marked.size(), 1u);
  EXPECT_EQ(marked[0], (Scope{kScopeJourney, "a0", {}, "Pay"}));
  EXPECT_TRUE(f.shown.empty());  // the mark takes the click, not the row

  f.state.Tab = kScreens;
  f.h.Step(2);
  ASSERT_TRUE(f.h.Click("screen-/r#2"));
  EXPECT_EQ(screens, (std::vector<std::string>{"/r#2"}));
  ASSERT_TRUE(f.h.Click("screen-mark-/r#1"));
  ASSERT_EQ(marked.size(), 2u);
  EXPECT_EQ(marked[1].kind, kScopeScreen);
  EXPECT_EQ(marked[1].id, "/r#1");
  ASSERT_TRUE(f.h.Click("screens-/r-mark"));
  ASSERT_EQ(marked.size(), 3u);
  EXPECT_EQ(marked[2], (Scope{kScopeRoute, "/r", {}, "/r"}));
  // A click on the route head folds it.
  auto reached = f.h.Click("screens-/r");
  ASSERT_TRUE(reached);
  EXPECT_EQ(reached->key, "screens-/r");
  ASSERT_TRUE(f.state.routeFolds.count("/r"));
  EXPECT_TRUE(f.state.routeFolds.at("/r"));
}

TEST(View, BoardsFoldFromFortyOne) {
  struct Case {
    int n;
    size_t rows;
  };
  for (const Case& c : {Case{40, 42}, Case{41, 2}}) {
    SCOPED_TRACE(c.n);
    State s;
    s.Tab = kBoards;
    Data d;
    for (int i = 0; i < c.n; ++i) d.Boards.push_back({"b" + std::to_string(i), "Board", "", ""});
    EXPECT_EQ(s.rowsOf(d).size(), c.rows);
  }
  State s;
  s.Tab = kBoards;
  Data d;
  EXPECT_EQ(s.rowsOf(d).size(), 1u);
  EXPECT_EQ(s.rows[0].key, "boards-empty");
  d.Boards = {{"b", "Plan", "Ann", ""}};
  s.boardsQ = "ann";
  EXPECT_EQ(s.rowsOf(d)[0].count, "1 of 1");
  s.boardsQ = "zz";
  EXPECT_EQ(s.rowsOf(d)[0].text, "No boards match “zz”");
}

std::vector<std::string> rowKeys(const std::vector<row>& rows) {
  std::vector<std::string> out;
  for (const row& r : rows) out.push_back(r.key);
  return out;
}

TEST(View, EveryFoldChangeAtOneVersionListsWhatAFreshSidebarLists) {
  // The data's version never moves here: each change of a fold, by any
  // way of writing it, must still make the rows again.
  Data d;
  Section cart = sectionOf("Cart · Shop", 2, "c");
  cart.Journeys.push_back(journey("p"));
  cart.Journeys.back().Title = "Journey c0 → Pay";
  cart.Count = 3;
  cart.Tests = 1;
  cart.TestRows = {journey("t")};
  d.Sections = {cart, sectionOf("Home · Shop", 2, "h"), sectionOf("Alone", 1, "a")};
  d.Journeys = 6;
  ScreenRoute route;
  route.Route = "/r";
  for (const char* k : {"k1", "k2"}) {
    ScreenKey key;
    key.Key = k;
    key.Name = "Screen";
    key.Way = {"Home", k};
    route.Keys.push_back(key);
  }
  d.Screens = {route};
  d.Routes = 1;
  d.Version = 3;

  struct Case {
    const char* name;
    int tab;
    std::function<void(State&)> change;
  };
  const Case cases[] = {
      {"section folded", kJourneys, [](State& s) { s.folded["Cart · Shop"] = true; }},
      {"area folded", kJourneys, [](State& s) { s.areaFolds["Shop"] = true; }},
      {"tests opened", kJourneys, [](State& s) { s.tests["Cart · Shop"] = true; }},
      {"way opened", kJourneys, [](State& s) { s.ways["c0"] = true; }},
      {"folds given whole", kJourneys, [](State& s) { s.folded = {{"Home · Shop", true}}; }},
      {"fold dropped", kJourneys, [](State& s) { s.folded.erase("Alone"); }},
      {"folds cleared", kJourneys, [](State& s) { s.folded.clear(); }},
      {"another sidebar's folds", kJourneys,
       [](State& s) {
         State other;
         other.ways["c0"] = true;
         s.ways = other.ways;
       }},
      {"route folded", kScreens, [](State& s) { s.routeFolds["/r"] = true; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f;
    f.data = d;
    f.state.Tab = c.tab;
    f.state.folded["Alone"] = true;
    f.h.Step(2);
    const std::vector<std::string> before = rowKeys(f.state.rows);
    c.change(f.state);
    f.h.Step();
    State fresh = f.state;
    EXPECT_EQ(rowKeys(f.state.rows), rowKeys(fresh.rowsOf(d)));
    EXPECT_NE(rowKeys(f.state.rows), before);
    // An unchanged frame after it keeps those rows.
    const uint64_t made = f.state.rowsMade;
    f.h.Step();
    EXPECT_EQ(f.state.rowsMade, made);
  }

  // Seeded runs of writes, reads and still frames, each frame against the
  // rows a sidebar that never saw the earlier frames lists.
  for (unsigned seed = 1; seed <= 4; ++seed) {
    SCOPED_TRACE(seed);
    std::mt19937 rng(seed);
    Fixture f;
    f.data = d;
    const char* names[] = {"Cart · Shop", "Home · Shop", "Alone", "Shop", "c0", "/r"};
    for (int step = 0; step < 60; ++step) {
      folds* maps[] = {&f.state.folded, &f.state.areaFolds, &f.state.tests, &f.state.ways,
                       &f.state.routeFolds};
      folds& m = *maps[rng() % 5];
      const std::string name = names[rng() % 6];
      switch (rng() % 5) {
        case 0:
          m[name] = rng() % 2;
          break;
        case 1:
          m.erase(name);
          break;
        case 2:
          f.state.Tab = rng() % 2 ? kScreens : kJourneys;
          break;
        default:
          (void)m.count(name);  // a read, or nothing at all
      }
      f.h.Step();
      State fresh = f.state;
      ASSERT_EQ(rowKeys(f.state.rows), rowKeys(fresh.rowsOf(d))) << step;
    }
  }
}

}  // namespace
}  // namespace tandrel::ui::sidebar
