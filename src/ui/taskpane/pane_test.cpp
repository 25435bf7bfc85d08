// The Tasks pane under the headless harness: layouts and widths, the lines
// above the board, clicks on cards and heads.
#include "ui/taskpane/pane.h"

#include <gtest/gtest.h>

#include <functional>
#include <nlohmann/json.hpp>

#include "ui/fw/painter.h"
#include "ui/fw/testing/harness.h"
#include "ui/theme/tokens.h"

namespace tandrel::ui::taskpane {
namespace {

using fw::testing::Harness;

// The expected widths come from one sum: take 24 off the pane, 12 for each gap between columns,
// 112 for a folded column and 12 + 156 for the new-column affordance, then share the rest among
// the unfolded columns, within 204 to 340. Four columns at 1000 get (1000 - 24 - 3 * 12) / 4 =
// 235. Twenty would get 37.4 and are held at 204; two at 3000 would get 1482 and are held at 340.
// With no unfolded column there is nothing to divide by, and the width stays 204.
TEST(Pane, WideWidths) {
  struct Case {
    const char* name;
    float pane;
    int unfolded, folded;
    bool ghost;
    float colW;
  } cases[] = {
      {"four columns at 1000", 1000, 4, 0, false, 235},
      {"twenty columns", 1000, 20, 0, false, 204},
      {"wide pane caps", 3000, 2, 0, false, 340},
      {"folded and ghost", 1400, 4, 1, true, (1400 - 24 - 4 * 12 - 12 - 156 - 112) / 4.0f},
      {"no unfolded column", 1000, 0, 3, false, 204},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The table may hold a raw quotient; the floor states the rule that a column's width is a
    // whole number.
    EXPECT_FLOAT_EQ(wideWidths(c.pane, c.unfolded, c.folded, c.ghost).colW, std::floor(c.colW));
  }
  // At the least width the board outgrows the pane: 20 * 204 + 19 * 12 = 4308 in a pane of 1000.
  EXPECT_FLOAT_EQ(wideWidths(1000, 20, 0, false).board, 20 * 204 + 19 * 12);
  // When the columns are within their limits the parts fill the pane exactly: 1048 + 112 + 48 +
  // 168 = 1376, which is 1400 less the 24.
  EXPECT_FLOAT_EQ(wideWidths(1400, 4, 1, true).board, 4 * 262 + 112 + 4 * 12 + 168);
  // Wide needs both 860 of width and at least one column, so a pane of 2000 without columns is
  // still narrow.
  EXPECT_FALSE(Wide(859, 4));
  EXPECT_TRUE(Wide(860, 4));
  EXPECT_FALSE(Wide(2000, 0));
  EXPECT_EQ(tasksWords(1), "1 task");
  EXPECT_EQ(tasksWords(1234), "1,234 tasks");
  EXPECT_EQ(needsWords(0), "");
  EXPECT_EQ(needsWords(1), "1 needs you");
  EXPECT_EQ(needsWords(2), "2 need you");
}

// The board most tests start from: four status columns and four cards, all in "open", with no
// agents and no epics. Tests lean on the ids, the numbers 1 to 4 and the texts "Card a" to "Card
// d", so a change here reaches nearly every expectation below.
Data sample() {
  Data d;
  d.Columns = {{"open", "Open", "", 0, "open"},
               {"working", "With Agent", "", 1, "working"},
               {"review", "Completed", "", 2, "needs_review"},
               {"done", "Resolved", "", 0, "resolved"}};
  const char* names[] = {"a", "b", "c", "d"};
  for (int i = 0; i < 4; ++i) {
    Card c;
    c.ID = names[i];
    c.Column = "open";
    c.Number = i + 1;
    c.Text = std::string("Card ") + names[i];
    c.When = Time{} + std::chrono::hours(10 - i);  // a is newest: reading order a, b, c, d
    d.Cards.push_back(c);
  }
  return d;
}

// Owns everything View needs between frames, with the harness drawing from these members by
// reference. A test may therefore change s, d or act after construction, and the next frame drawn
// sees it. The harness holds a pointer to this object in its lambda, so a Shown must stay where it
// was built.
struct Shown {
  State s;
  Data d;
  Actions act;
  Ids opened;
  // Declared last because members are built in order of declaration and destroyed in reverse: the
  // state, data and actions exist before the harness can draw and outlive it.
  Harness h;
  explicit Shown(fw::Size size, Data data = sample())
      : d(std::move(data)), h([this](fw::Ui& ui) { View(ui, s, d, act); }, size) {
    // Only OnOpen is filled in here; a test that needs another action sets it on act and steps a
    // frame.
    act.OnOpen = [this](const std::string& id) { opened.push_back(id); };
    h.Step(3);
  }
};

TEST(Pane, ListBelow860ColumnsFrom860) {
  struct Case {
    float width;
    bool columns;
  } cases[] = {{859, false}, {860, true}, {1000, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.width);
    Shown p({c.width, 700});
    EXPECT_EQ(p.h.Find("task-column-open").has_value(), c.columns);
    EXPECT_EQ(p.h.Find("task-list").has_value(), !c.columns);
    if (c.width != 1000) continue;
    // The folded strip takes 112 and one gap, which leaves (1000 - 24 - 3 * 12 - 112) / 3 = 276
    // for each open column.
    EXPECT_FLOAT_EQ(p.h.Find("task-column-open")->bounds.w, 276);  // three open, "Resolved" folded
    // "Resolved" starts out folded without any entry in the map; an explicit false unfolds it. All
    // four columns then share the width, as in the 235 case of WideWidths.
    p.s.folded["col:done"] = false;
    p.h.Step(2);
    EXPECT_FLOAT_EQ(p.h.Find("task-column-open")->bounds.w, 235);
  }
}

TEST(Pane, ShiftClickPicksTheRangeInReadingOrder) {
  Shown p({1000, 700});
  // The plain click does two things the rest relies on: it opens the card's thread and leaves a as
  // the anchor from which the shift click picks.
  ASSERT_TRUE(p.h.Click("task-card-a").has_value());
  EXPECT_EQ(p.opened, (Ids{"a"}));
  // The press is built by hand because it has to carry the Shift modifier. The release is a copy
  // of it, so position and modifier stay the same and the two read as one click.
  fw::PointerEvent down;
  const auto c = p.h.Find("task-card-c");
  ASSERT_TRUE(c);
  down.kind = fw::PointerEvent::Down;
  down.at = c->bounds.Center();
  down.mods = fw::kShift;
  p.h.Pointer(down);
  fw::PointerEvent up = down;
  up.kind = fw::PointerEvent::Up;
  p.h.Pointer(up);
  p.h.Step();
  // The range runs from the anchor a to the clicked c with b between them, and d stays out. The
  // list passed to chosen gives the order of the result.
  EXPECT_EQ(p.s.chosen({"a", "b", "c", "d"}), (Ids{"a", "b", "c"}));
  // Still one entry: a shift click picks cards but opens none.
  EXPECT_EQ(p.opened, (Ids{"a"}));
}

TEST(Pane, LinesAboveTheBoard) {
  {
    Shown p({1000, 700});
    p.s.Query = "zzz";
    p.h.Step(2);
    const auto found = p.h.Find("task-found");
    ASSERT_TRUE(found);
    EXPECT_EQ(found->label, "No tasks match “zzz”");
    // The line for an empty board depends on there being no cards at all; a search that finds
    // nothing must not bring it up.
    EXPECT_FALSE(p.h.FindText("No comments yet"));
    // Lower-case "card" finds all four texts that begin with "Card", so the search ignores case.
    p.s.Query = "card";
    p.h.Step(2);
    EXPECT_EQ(p.h.Find("task-found")->label, "4 found");
  }
  {
    Data empty;
    // The columns stay, so this is a board without cards rather than a pane without columns, which
    // Wide would treat as narrow.
    empty.Columns = sample().Columns;
    Shown p({1000, 700}, empty);
    EXPECT_TRUE(p.h.FindText("No comments yet"));
  }
}

TEST(Pane, FoldedStripUnfoldsOnClick) {
  Shown p({1000, 700});
  ASSERT_TRUE(p.h.Find("task-col-done"));
  // It reads as a folded column: a toggle that is off, the unfolding
  // chevron before its title, the status mark before its count.
  const fw::Node* strip = p.h.tree().Find("task-col-done");
  ASSERT_TRUE(strip);
  EXPECT_EQ(strip->role, fw::Role::Toggle);
  EXPECT_EQ(strip->checked, std::optional<bool>(false));
  EXPECT_EQ(strip->label, "Resolved, 0 tasks");
  const fw::Node* head = p.h.tree().Find("strip-head");
  ASSERT_TRUE(head);
  ASSERT_EQ(head->children.size(), 2u);
  EXPECT_FLOAT_EQ(head->children[0]->bounds.w, 9) << "the chevron";
  EXPECT_EQ(head->children[1]->key.text(), "title");
  // The head has to end within the strip, so a long title cannot push it past the edge.
  EXPECT_LE(head->bounds.Right(), strip->bounds.Right());
  const fw::Node* count = p.h.tree().Find("strip-count");
  ASSERT_TRUE(count);
  ASSERT_EQ(count->children.size(), 2u);
  EXPECT_FLOAT_EQ(count->children[0]->bounds.w, 13) << "the status mark";
  // The two keys tell the forms apart: a folded column is "task-col-done", an unfolded one
  // "task-column-done", and only one of the forms is on the board at a time.
  EXPECT_FALSE(p.h.Find("task-column-done"));
  ASSERT_TRUE(p.h.Click("task-col-done").has_value());
  p.h.Step(2);
  EXPECT_TRUE(p.h.Find("task-column-done"));
}

}  // namespace
}  // namespace tandrel::ui::taskpane

namespace tandrel::ui::taskpane {
namespace {

TEST(Pane, CursorMoves) {
  // The empty middle list stands for an unfolded column without cards. Right from a3 passes over
  // it to the third list and keeps position 2, which is clamped to the last of its two cards: c2.
  // Left from c2 starts at position 1 and so lands on a2, not a3, since the earlier position is
  // not remembered.
  const std::vector<Ids> grid = {{"a1", "a2", "a3"}, {}, {"c1", "c2"}};
  struct Case {
    const char* name;
    std::string from;
    bool wide;
    int dx, dy;
    std::string to;
  } cases[] = {
      {"down", "a1", true, 0, 1, "a2"},
      {"down off the end stays", "a3", true, 0, 1, "a3"},
      {"up off the top stays", "a1", true, 0, -1, "a1"},
      {"right skips an empty column and clamps", "a3", true, 1, 0, "c2"},
      {"left from the first column stays", "a2", true, -1, 0, "a2"},
      {"left back keeps the position", "c2", true, -1, 0, "a2"},
      {"narrow ignores left and right", "a1", false, 1, 0, "a1"},
      {"a hidden cursor starts at the first card", "gone", true, 0, -1, "a1"},
      {"no cursor starts at the first card", "", true, 1, 0, "a1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    State s;
    s.cursor = c.from;
    // Two picks are set first so that each case, also one where the cursor stays put, shows that a
    // move empties them.
    s.picks.set("a1", true);
    s.picks.set("c1", true);
    // The narrow layout hands over one list in reading order, so there is no neighbouring list for
    // dx to reach.
    move(s, c.wide ? grid : std::vector<Ids>{{"a1", "a2", "a3", "c1", "c2"}}, c.wide, c.dx, c.dy);
    EXPECT_EQ(s.cursor, c.to);
    EXPECT_TRUE(s.picks.none());  // a move empties the selection even when it cannot move
    // The anchor follows the cursor, so a later range pick starts from where the keys have moved
    // to.
    EXPECT_EQ(s.picks.from, c.to);
  }
}

// One Escape takes back one step. With two cards picked and a thread open, the first press empties
// the picks and must leave OnClose uncalled; the second finds no picks and closes the thread.
TEST(Pane, EscapeEmptiesThePicksFirstThenClosesTheThread) {
  Shown p({1000, 700});
  int closed = 0;
  p.act.OnClose = [&closed] { ++closed; };
  p.d.Open = true;
  p.d.Selected = "a";
  p.s.pickUnder({"b", "c"});
  p.h.Step();
  // Keys go to the element that has the focus, so the pane is focused before any key is sent.
  ASSERT_TRUE(p.h.FocusKey("taskpane").has_value());
  ASSERT_TRUE(p.h.Key("Escape").has_value());
  EXPECT_TRUE(p.s.picks.none());
  EXPECT_EQ(closed, 0);
  ASSERT_TRUE(p.h.Key("Escape").has_value());
  EXPECT_EQ(closed, 1);
}

// The bar appears from two picks on, and offers to give the cards only when every picked card can
// be given. Cards b and d can from the start; a cannot until the test changes it, which is what
// hides and then shows the button.
TEST(Pane, SelectionBar) {
  Shown p({1000, 700});
  Ids deleted;
  p.act.OnDelete = [&deleted](const Ids& ids) { deleted = ids; };
  p.act.OnGive = [](const Ids&, const std::string&) { return std::string(); };
  p.d.Agents = {{"cl", "Claude"}};
  p.d.Cards[1].Give = true;
  p.d.Cards[3].Give = true;
  p.s.pickUnder({"a"});
  p.h.Step();
  EXPECT_FALSE(p.h.Find("task-picked"));  // one pick: no bar
  // pickUnder adds to what is picked: a stays picked beside b and d, which makes three.
  p.s.pickUnder({"b", "d"});
  p.h.Step();
  EXPECT_FALSE(p.h.Find("task-picked-give"));  // "a" cannot be given
  p.d.Cards[0].Give = true;
  p.h.Step();
  EXPECT_TRUE(p.h.Find("task-picked-give"));
  // The same ids are handed over twice more, a frame apart; after both calls the selection must
  // again be a, b and d.
  p.s.pickUnder({"b", "d"});
  p.h.Step();
  p.s.pickUnder({"b", "d"});
  p.h.Step();
  const auto del = p.h.Find("task-picked-delete");
  ASSERT_TRUE(del);
  EXPECT_EQ(del->label, "Delete 3 tasks…");
  EXPECT_EQ(p.h.Find("task-picked-count")->text, "3 selected");
  // OnDelete gets the picks in reading order. The action here removes no card, and the picks
  // outlast the click, so the bar is still there for the clear button below.
  ASSERT_TRUE(p.h.Click("task-picked-delete").has_value());
  EXPECT_EQ(deleted, (Ids{"a", "b", "d"}));
  ASSERT_TRUE(p.h.Click("task-picked-clear").has_value());
  EXPECT_TRUE(p.s.picks.none());
}

// Ctrl+Backspace deletes the card under the cursor when nothing is picked, and does nothing
// without a cursor. Down from no cursor lands on the first card. While a thread is open, moving
// the cursor opens the thread of the card it reaches, so the open thread follows the keys.
TEST(Pane, Keys) {
  Shown p({1000, 700});
  Ids deleted;
  p.act.OnDelete = [&deleted](const Ids& ids) { deleted = ids; };
  p.h.Step();
  ASSERT_TRUE(p.h.FocusKey("taskpane").has_value());
  ASSERT_TRUE(p.h.Key("Ctrl+Backspace").has_value());
  EXPECT_TRUE(deleted.empty());  // no cursor, nothing picked
  ASSERT_TRUE(p.h.Key("Down").has_value());
  EXPECT_EQ(p.s.cursor, "a");
  EXPECT_TRUE(p.opened.empty());  // no thread open: only the cursor moves
  p.d.Open = true;
  ASSERT_TRUE(p.h.Key("Down").has_value());
  EXPECT_EQ(p.s.cursor, "b");
  EXPECT_EQ(p.opened, (Ids{"b"}));
  ASSERT_TRUE(p.h.Key("Ctrl+Backspace").has_value());
  EXPECT_EQ(deleted, (Ids{"b"}));
  ASSERT_TRUE(p.h.Key("Ctrl+A").has_value());
  EXPECT_EQ(p.s.chosen({"a", "b", "c", "d"}).size(), 4u);
}

}  // namespace
}  // namespace tandrel::ui::taskpane

namespace tandrel::ui::taskpane {
namespace {

// What a drop does depends on the target column: the card's own column ignores it, "review" goes
// through OnMove, and "working" goes through OnGive because a card there needs an agent. One agent
// is taken without asking, while two or more bring up the chooser and hold back the call.
TEST(Pane, DraggingCards) {
  struct Case {
    const char* name;
    std::string to;
    std::vector<Agent> agents;
    std::vector<std::string> calls;
    bool chooser;
  } cases[] = {
      {"own column does nothing", "task-column-open", {{"cl", "Claude"}}, {}, false},
      {"another column moves", "task-column-review", {{"cl", "Claude"}}, {"move a review"}, false},
      {"working with one agent gives at once", "task-column-working", {{"cl", "Claude"}}, {"give a cl"}, false},
      {"working with two agents asks", "task-column-working", {{"cl", "Claude"}, {"cx", "Codex"}}, {}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Data d = sample();
    d.Agents = c.agents;
    Shown p({1000, 700}, d);
    std::vector<std::string> calls;
    p.act.OnMove = [&calls](const Ids& ids, const std::string& col) {
      calls.push_back("move " + ids.front() + " " + col);
      // An empty string means the move was accepted; a text would be the reason for refusing it.
      return std::string();
    };
    p.act.OnGive = [&calls](const Ids& ids, const std::string& agent) {
      calls.push_back("give " + ids.front() + " " + agent);
      return std::string();
    };
    p.h.Step();
    ASSERT_TRUE(p.h.Drag("task-card-a", c.to));
    // With two agents this list must be empty here: nothing may be called before the choice is
    // made.
    EXPECT_EQ(calls, c.calls);
    EXPECT_EQ(p.h.Find("task-give").has_value(), c.chooser);
    if (!c.chooser) continue;
    EXPECT_EQ(p.h.Find("task-give")->label, "Give To");
    EXPECT_TRUE(p.h.FindText("Give this task to"));
    ASSERT_TRUE(p.h.Click("task-give-cx").has_value());
    // The whole list is compared, so the choice leads to exactly one call, with the id of the
    // agent that was clicked and not the first in the list.
    EXPECT_EQ(calls, (std::vector<std::string>{"give a cx"}));
    p.h.Step();
    EXPECT_FALSE(p.h.Find("task-give"));
  }
}

}  // namespace
}  // namespace tandrel::ui::taskpane

namespace tandrel::ui::taskpane {
namespace {

TEST(Pane, CardMenuActsOnThePicks) {
  Shown p({1000, 700});
  Ids deleted;
  p.act.OnDelete = [&deleted](const Ids& ids) { deleted = ids; };
  p.s.pickUnder({"a", "b", "c"});
  p.h.Step();
  const auto c = p.h.Find("task-card-c");
  ASSERT_TRUE(c);
  fw::PointerEvent e;
  e.kind = fw::PointerEvent::Down;
  // Button 3 is the secondary button. The event is reused for the release, so that carries the
  // same button and place.
  e.button = 3;
  e.at = c->bounds.Center();
  p.h.Pointer(e);
  e.kind = fw::PointerEvent::Up;
  p.h.Pointer(e);
  p.h.Step(2);
  // The capital T matters: the menu item reads "Delete 3 Tasks…" while the selection bar, also on
  // screen with three picks, says "Delete 3 tasks…". The text search must hit the menu.
  ASSERT_TRUE(p.h.FindText("Delete 3 Tasks…"));
  p.h.ClickAt(p.h.FindText("Delete 3 Tasks…")->bounds.Center());
  p.h.Step(2);
  EXPECT_EQ(deleted, (Ids{"a", "b", "c"}));
}

}  // namespace
}  // namespace tandrel::ui::taskpane

namespace tandrel::ui::taskpane {
namespace {

// The menu key and Shift+F10 open the menu of the card the keys are on,
// and of the picked cards while some are picked; with no card chosen they
// open none.
TEST(Pane, TheMenuKeyOpensTheChosenCardsMenu) {
  struct Case {
    const char* name;
    std::string key;
    // How often Down is pressed before the menu key. From no cursor, one press reaches a and two
    // reach b; with 0 there is no cursor, and the menu can only come from the picks.
    int downs;
    Ids picks;
    const char* want;  // an item the menu shows; null: no menu
  } cases[] = {
      {"Shift+F10 on the cursor's card", "Shift+F10", 2, {}, "Delete Task…"},
      {"the menu key on the cursor's card", "ContextMenu", 1, {}, "Delete Task…"},
      {"Shift+F10 with cards picked", "Shift+F10", 0, {"a", "b"}, "Delete 2 Tasks…"},
      {"no card chosen", "Shift+F10", 0, {}, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Shown p({1000, 700});
    Ids deleted;
    p.act.OnDelete = [&deleted](const Ids& ids) { deleted = ids; };
    if (!c.picks.empty()) p.s.pickUnder(c.picks);
    p.h.Step();
    ASSERT_TRUE(p.h.FocusKey("taskpane").has_value());
    for (int i = 0; i < c.downs; ++i) ASSERT_TRUE(p.h.Key("Down").has_value());
    ASSERT_TRUE(p.h.Key(c.key).has_value());
    p.h.Step(2);
    if (!c.want) {
      EXPECT_FALSE(p.h.FindText("Delete Task…"));
      continue;
    }
    const auto item = p.h.FindText(c.want);
    ASSERT_TRUE(item);
    p.h.ClickAt(item->bounds.Center());
    p.h.Step(2);
    // Without picks the expected id follows from the number of presses, so the menu has to act on
    // the cursor's card and not just on the first one.
    EXPECT_EQ(deleted, c.picks.empty() ? Ids{c.downs == 2 ? "b" : "a"} : c.picks);
  }
}

TEST(Pane, NoAgentsNoticeOffersToAddOne) {
  Data d = sample();
  Shown p({1000, 700}, d);
  int added = 0;
  p.act.OnGive = [](const Ids&, const std::string&) { return std::string(); };
  p.act.OnAddAgent = [&added] { ++added; };
  p.h.Step();
  // sample() lists no agents, so a drop on "working" has nobody to give the card to. It leaves a
  // notice with a button instead of a chooser.
  ASSERT_TRUE(p.h.Drag("task-card-a", "task-column-working"));
  p.h.Step();
  const auto notice = p.h.Find("task-notice");
  ASSERT_TRUE(notice);
  EXPECT_EQ(notice->label, "No coding agents configured.");
  ASSERT_TRUE(p.h.Click("task-notice-add-agent").has_value());
  EXPECT_EQ(added, 1);
  p.h.Step();
  // Using the notice's button also dismisses it.
  EXPECT_FALSE(p.h.Find("task-notice"));
}

}  // namespace
}  // namespace tandrel::ui::taskpane

namespace tandrel::ui::taskpane {
namespace {

TEST(Pane, EpicLanes) {
  Data d = sample();
  d.Epics = {{"e1", "Login"}};
  d.Cards[0].Epic = "e1";
  // Both copies are taken here, before Cards[0] is given its question further down. They keep its
  // epic, but closed1 has no question, and the only one in the "done" column is the one set on
  // closed2.
  Card closed1 = d.Cards[0], closed2 = d.Cards[0];
  closed1.ID = "r1";
  closed1.Column = "done";
  closed2.ID = "r2";
  closed2.Column = "done";
  closed2.Ask = "Why?";  // in a folded column: not counted as needing you
  d.Cards.push_back(closed1);
  d.Cards.push_back(closed2);
  d.Cards[0].Ask = "Which?";
  Shown p({1200, 800}, d);
  p.s.Lanes = true;
  p.h.Step(3);
  const board& b = p.s.boardKept(p.d);
  ASSERT_EQ(b.lanes.size(), 2u);
  // Index 1 is the lane of e1; the lane of cards without an epic comes first. Of its three cards
  // only a lies in a shown column, hence shown 1 and needs 1. The two in folded "done" still count
  // as closed and in the total, hence 2 of 3.
  const LaneCounts n = laneCounts(p.s, p.d, b.lanes[1]);
  EXPECT_EQ(n.shown, 1);
  EXPECT_EQ(n.needs, 1);
  EXPECT_EQ(n.closed, 2);
  EXPECT_EQ(n.total, 3);
  const auto bar = p.h.Find("task-lane-e1-progress");
  ASSERT_TRUE(bar);
  EXPECT_EQ(bar->label, "2 of 3 closed");
  EXPECT_TRUE(p.h.Find("task-cell-e1-open"));
  EXPECT_TRUE(p.h.Find("task-cell-none-open"));
  // A click on the lane's head folds it by setting "lane:e1" in the same map that holds the folded
  // columns under "col:" keys.
  ASSERT_TRUE(p.h.Click("task-lane-e1").has_value());
  p.h.Step(2);
  EXPECT_TRUE(p.s.folded["lane:e1"]);
  EXPECT_FALSE(p.h.Find("task-cell-e1-open"));
  EXPECT_TRUE(p.h.Find("task-lane-e1-progress"));  // a folded lane keeps its band
}

}  // namespace
}  // namespace tandrel::ui::taskpane

namespace tandrel::ui::taskpane {
namespace {

// An own column may only change places with another own column. "mine" has the status column
// "open" on its left and "later" on its right, so it is offered Move Right alone, and "later" Move
// Left alone. New Column… depends on its action being set, and its separator appears only when
// more items follow.
TEST(Pane, ColumnMenu) {
  Data d;
  d.Columns = {{"open", "Open", "", 0, "open"},
               {"mine", "Mine", "", 0, "open", true},
               {"later", "Later", "", 0, "open", true}};
  struct Case {
    const char* name;
    size_t column;
    bool newColumn;
    std::vector<std::string> want;
  } cases[] = {
      {"status column, no new column", 0, false, {}},
      {"status column", 0, true, {"New Column…"}},
      {"first own column", 1, true, {"New Column…", "-", "Rename Column…", "Move Right", "-", "Delete Column…"}},
      {"last own column", 2, false, {"Rename Column…", "Move Left", "-", "Delete Column…"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Actions act;
    if (c.newColumn) act.OnNewColumn = [](const std::string&) {};
    act.OnRenameColumn = act.OnDeleteColumn = [](const std::string&) {};
    act.OnMoveColumn = [](const std::string&, int) {};
    State s;
    std::vector<std::string> got;
    // Only kinds and titles are read; no entry is run, so the empty actions above merely have to
    // be present.
    for (const Entry& e : columnMenu(s, d, act, c.column)) got.push_back(e.kind == Entry::Separator ? "-" : e.title);
    EXPECT_EQ(got, c.want);
  }
}

}  // namespace
}  // namespace tandrel::ui::taskpane

namespace tandrel::ui::taskpane {
namespace {

// Enter makes a column from the typed name with the spaces at its ends removed, so "  Later  "
// arrives as "Later" and a name of spaces makes nothing. Escape drops the text. In each case the
// field closes and the affordance comes back.
TEST(Pane, NamingANewColumn) {
  struct Case {
    const char* typed;
    const char* key;
    std::vector<std::string> made;
  } cases[] = {{"  Later  ", "Enter", {"Later"}}, {"   ", "Enter", {}}, {"Later", "Escape", {}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.typed) + c.key);
    Data d = sample();
    // Adds marks the column the new-column affordance belongs to.
    d.Columns[2].Adds = true;
    Shown p({1400, 700}, d);
    std::vector<std::string> made;
    p.act.OnNewColumn = [&made](const std::string& name) { made.push_back(name); };
    p.h.Step(2);
    ASSERT_TRUE(p.h.Find("task-col-add"));
    ASSERT_TRUE(p.h.Click("task-col-add").has_value());
    // The field is there, focused, in the frame of the click: what is typed
    // at once goes in whole.
    ASSERT_TRUE(p.h.Find("task-col-naming"));
    p.h.Type(c.typed);
    ASSERT_TRUE(p.h.Key(c.key).has_value());
    p.h.Step(2);
    EXPECT_EQ(made, c.made);
    EXPECT_FALSE(p.h.Find("task-col-naming"));
    EXPECT_TRUE(p.h.Find("task-col-add"));
  }
}

}  // namespace
}  // namespace tandrel::ui::taskpane

namespace tandrel::ui::taskpane {
namespace {

TEST(Pane, ListShowsEpicHeadsInSections) {
  Data d = sample();
  d.Epics = {{"e1", "Login"}};
  d.Cards[0].Epic = "e1";
  d.Cards[1].Epic = "e1";
  d.Cards[1].Ask = "Which?";
  // 600 is below the wide limit, so the lanes appear as heads within the sections of the list.
  Shown p({600, 800}, d);
  p.s.Lanes = true;
  p.h.Step(3);
  const auto head = p.h.Find("task-lane-e1-open");
  ASSERT_TRUE(head);
  // Card b has an open question, yet the head's label gives the number of tasks alone.
  EXPECT_EQ(head->label, "Login, 2 tasks");
  EXPECT_TRUE(p.h.Find("task-cell-e1-open"));
  EXPECT_TRUE(p.h.Find("task-cell-none-open"));
  EXPECT_FALSE(p.h.Find("task-lane-none-open"));  // the No Epic cards get no head in the list
}

}  // namespace
}  // namespace tandrel::ui::taskpane

namespace tandrel::ui::taskpane {
namespace {

// The element keyed key somewhere inside the element keyed within.
const fw::Node* nodeOf(Harness& h, std::string_view key, std::string_view within) {
  const fw::Node* found = nullptr;
  h.tree().ForEach([&](const fw::Node& n, int) {
    // Keys such as "agent", "number" or "chosen" repeat from card to card, so the key alone is not
    // enough. The first match in the order of the walk wins, and later nodes are passed over.
    if (found || n.key.text() != key) return;
    // The search for the enclosing element starts at the parent, so a node never counts as being
    // inside itself.
    for (const fw::Node* p = n.parent; p; p = p->parent)
      if (p->key.text() == within) {
        found = &n;
        return;
      }
  });
  return found;
}

// Moves the pointer to the middle of the element with no button down, then draws one frame so the
// pane can react. An ASSERT in a helper ends only the helper: the calling test goes on, though it
// is marked as failed.
void hover(Harness& h, std::string_view key) {
  const auto n = h.Find(key);
  ASSERT_TRUE(n) << key;
  fw::PointerEvent e;
  e.kind = fw::PointerEvent::Move;
  e.at = n->bounds.Center();
  h.Pointer(e);
  h.Step();
}

TEST(Pane, CardButtonsCallTheirActions) {
  struct Case {
    const char* name;
    std::function<void(Card&)> set;
    bool hovered;
    const char* button;
    const char* call;
  } cases[] = {
      {"Stop while hovered", [](Card& c) { c.Stop = c.Give = true; }, true, "task-card-a-stop", "stop a"},
      {"the live line opens the run",
       [](Card& c) {
         c.Live = "Editing login.swift";
         c.Session = true;
       },
       false, "task-card-a-session", "session a"},
      {"Answer opens the run",
       [](Card& c) {
         // A question alone brings a Reply button that opens the thread. With Session set as well
         // it becomes Answer and leads to the run.
         c.Ask = "Which colour?";
         c.Session = true;
       },
       false, "task-card-a-answer", "session a"},
      {"Reply opens the thread", [](Card& c) { c.Ask = "Which colour?"; }, false, "task-card-a-reply", "open a"},
      {"Retry gives the card alone to its agent",
       [](Card& c) {
         c.Status = "failed";
         c.Ask = "Build failed";
         c.Give = true;
         c.Agent = "Codex";
         // "cx" is the second of the two agents, so a retry that simply took the first would be
         // noticed.
         c.AgentID = "cx";
       },
       false, "task-card-a-retry", "give a cx"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    Data d = sample();
    d.Agents = {{"cl", "Claude"}, {"cx", "Codex"}};
    k.set(d.Cards[0]);
    Shown p({1000, 700}, d);
    std::vector<std::string> calls;
    p.act.OnOpen = [&calls](const std::string& id) { calls.push_back("open " + id); };
    p.act.OnStop = [&calls](const std::string& id) { calls.push_back("stop " + id); };
    p.act.OnSession = [&calls](const std::string& id) { calls.push_back("session " + id); };
    p.act.OnGive = [&calls](const Ids& ids, const std::string& agent) {
      calls.push_back("give " + ids.front() + " " + agent);
      return std::string();
    };
    p.s.pickUnder({"a", "b"});  // a button acts on its own card, never on the picks
    p.h.Step(2);
    if (k.hovered) {
      EXPECT_FALSE(p.h.Find(k.button));  // only while the pointer is on the card
      hover(p.h, "task-card-a");
    }
    ASSERT_TRUE(p.h.Click(k.button).has_value());
    // Comparing the whole list also shows that the press does not reach the card beneath, which
    // would add "open a".
    EXPECT_EQ(calls, (std::vector<std::string>{k.call}));
  }
}

// Takes the facts to their odd values: a text that is only an image reads "No text", a number of 0
// is still shown on a card, and 5 steps done of 3 is reported as it stands, without being cut to
// 3.
TEST(Pane, CardFacts) {
  Data d = sample();
  Card& a = d.Cards[0];
  a.Text = "![](shot.png)";
  a.Number = 0;
  a.Done = 5;
  a.Total = 3;
  a.Agent = "claude";
  a.Type = "bug";
  d.Cards[1].Total = 3;  // nothing done: no bar
  Shown p({1000, 700}, d);
  EXPECT_EQ(p.h.Find("task-card-a")->label, "Comment 0: No text");
  EXPECT_EQ(p.h.Find("task-progress-a")->label, "5 of 3 steps");
  EXPECT_FALSE(p.h.Find("task-progress-b"));
  EXPECT_TRUE(p.h.FindText("#0"));  // the card look shows number 0
  EXPECT_TRUE(p.h.FindText("Bug"));
  const fw::Node* chip = nodeOf(p.h, "agent", "task-facts-a");
  ASSERT_TRUE(chip);
  EXPECT_EQ(chip->tooltip, "Given to claude");
  EXPECT_EQ(chip->children.front()->text, "C");
  // Shown has its own copy of the data, so the change goes into p.d. The local d still says
  // "claude" when the list below is built from it.
  p.d.Cards[0].Agent = "élan";
  // In UTF-8 the first letter of this name takes two bytes; the chip must take both and then turn
  // the letter into its capital.
  p.h.Step();
  EXPECT_EQ(nodeOf(p.h, "letter", "task-facts-a")->text, "É");  // a whole character, not its first byte
  Shown list({600, 700}, d);
  const fw::Node* slot = nodeOf(list.h, "number", "task-line-a");
  ASSERT_TRUE(slot);
  EXPECT_TRUE(slot->children.empty());  // the row look leaves the slot empty for 0
  const fw::Node* other = nodeOf(list.h, "number", "task-line-b");
  ASSERT_TRUE(other);
  EXPECT_FALSE(other->children.empty());
}

}  // namespace
}  // namespace tandrel::ui::taskpane

namespace tandrel::ui::taskpane {
namespace {

// Cards a and b in the epic "e1", c and d without one; "Resolved" folded.
Data laned() {
  // This gives three lanes, in the order no epic, e1, e2. "open" has cards in each of them, and
  // "review" holds d alone.
  Data d = sample();
  d.Epics = {{"e1", "Login"}, {"e2", "Cart"}};
  d.Cards[0].Epic = d.Cards[1].Epic = "e1";
  d.Cards[3].Column = "review";
  // A copy of c, so e has the same text, number and time and differs only in its id and epic.
  Card cart = d.Cards[2];
  cart.ID = "e";
  cart.Epic = "e2";
  d.Cards.push_back(cart);
  return d;
}

// A card's line in a narrow pane: what its facts show stays clear of the
// end of the line (its age), and its words keep their room before the
// epic's pill does; in a wide one the epic's pill shows.
TEST(Pane, FactsGiveWayBeforeTheEndOfTheLine) {
  Data d = sample();
  d.Epics = {{"e1", "Onboarding"}};
  d.Cards[0].Epic = "e1";
  struct Case {
    float width;
    bool pill;
  } cases[] = {{136, false}, {1000, true}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.width);
    Shown p({k.width, 700}, d);
    const nlohmann::json tree = nlohmann::json::parse(p.h.Json());
    // A std::function because the search calls itself, which a plain lambda cannot do by name. It
    // returns pointers into tree, so tree has to outlive every result.
    std::function<const nlohmann::json*(const nlohmann::json&, std::string_view)> find =
        [&](const nlohmann::json& n, std::string_view key) -> const nlohmann::json* {
      if (n.contains("key") && n["key"] == key) return &n;
      if (n.contains("children"))
        for (const auto& c : n["children"])
          if (const auto* hit = find(c, key)) return hit;
      return nullptr;
    };
    // A card of the columns, or a row of the list.
    const nlohmann::json* line = find(tree, "task-facts-a");
    // The layout follows the width: 136 gives the list and its row, 1000 gives the columns and the
    // card, and the two use different keys for the same parts.
    if (!line) line = find(tree, "task-line-a");
    ASSERT_TRUE(line);
    const nlohmann::json* facts = find(*line, "facts");
    if (!facts) facts = find(*line, "line");
    const nlohmann::json* end = find(*line, "end");
    ASSERT_TRUE(facts && end);
    const float endX = (*end)["bounds"][0].get<float>();
    std::vector<std::string> shown;
    std::function<void(const nlohmann::json&)> walk = [&](const nlohmann::json& n) {
      const auto& b = n["bounds"];
      const std::string text = n.contains("text") ? n["text"].get<std::string>() : "";
      if (!text.empty()) shown.push_back(text);
      // Bounds are stored as x, y, width, height, so this is the right edge. The walk checks every
      // element inside the facts, because a child can stick out of a parent that fits; half a unit
      // is left for rounding.
      EXPECT_LE(b[0].get<float>() + b[2].get<float>(), endX + 0.5f) << n["key"] << " " << text;
      if (n.contains("children"))
        for (const auto& c : n["children"]) walk(c);
    };
    walk(*facts);
    EXPECT_EQ(std::find(shown.begin(), shown.end(), "Onboarding") != shown.end(), k.pill)
        << ::testing::PrintToString(shown);
    // The card's words give way last: a row keeps room to show them.
    if (const nlohmann::json* words = find(*facts, "words"))
      EXPECT_GE((*words)["bounds"][2].get<float>(), 30) << "the row's words are drawn";

  }
}

// With the sums of WideWidths, 1400 less 24, three gaps, a strip of 112 and 168 for the affordance
// leaves 1060, or 353 for each of three columns, so 340 caps them. The block is 3 * 340 + 2 * 12 =
// 1044, plus 168 when the affordance stands inside it. The folded strip lies outside the block,
// and the affordance goes with it when the adder is folded.
TEST(Pane, LanesLayout) {
  struct Case {
    const char* name;
    bool adderShown;
    float colW, block;
  } cases[] = {
      {"the adder among the shown columns", true, 340, 3 * 340 + 2 * 12 + 168},
      {"the adder folded", false, 340, 3 * 340 + 2 * 12},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    Data d = laned();
    // Index 2 is "review", which is shown; index 3 is "done", which starts folded.
    d.Columns[k.adderShown ? 2 : 3].Adds = true;
    Shown p({1400, 800}, d);
    p.act.OnNewColumn = [](const std::string&) {};
    p.s.Lanes = true;
    p.h.Step(3);
    EXPECT_FLOAT_EQ(p.h.Find("task-lanes")->bounds.w, k.block);
    for (const char* col : {"open", "working", "review"}) {
      const auto well = p.h.Find(std::string("task-well-") + col);
      ASSERT_TRUE(well) << col;
      EXPECT_FLOAT_EQ(well->bounds.w, k.colW);
      // The well runs from the heads down through every lane.
      EXPECT_LE(well->bounds.y, p.h.Find(std::string("task-colhead-") + col)->bounds.y);
      EXPECT_GE(well->bounds.Bottom(), p.h.Find(std::string("task-cell-none-") + col)->bounds.Bottom());
    }
    EXPECT_FALSE(p.h.Find("task-well-done"));
    // The affordance stands in the heads row after the adder's head, or after the folded strip.
    const auto add = p.h.Find("task-col-add");
    ASSERT_TRUE(add);
    const auto after = p.h.Find(k.adderShown ? "task-colhead-review" : "task-col-done");
    ASSERT_TRUE(after);
    EXPECT_NEAR(add->bounds.x, after->bounds.Right() + 12, 0.5f);
  }
}

TEST(Pane, TheLastOpenLaneGrowsToTheBottom) {
  struct Case {
    const char* name;
    std::vector<const char*> folded;
    const char* grows;
  } cases[] = {
      {"every lane open: the last", {}, "task-laneview-e2"},
      {"the last folded: the one before", {"e2"}, "task-laneview-e1"},
      {"every lane folded: the first", {"", "e1", "e2"}, "task-laneview-none"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    Shown p({1400, 800}, laned());
    p.s.Lanes = true;
    // The lane without an epic has an empty id here, so its entry is "lane:" with nothing after
    // it, although its elements use "none" in their keys.
    for (const char* id : k.folded) p.s.folded[std::string("lane:") + id] = true;
    p.h.Step(4);
    const auto lane = p.h.Find(k.grows);
    const auto last = p.h.Find("task-laneview-e2");
    const auto boardBox = p.h.Find("task-lanes-board");
    ASSERT_TRUE(lane && last && boardBox);
    // Folded lanes keep their bands under the growing one; the lanes end at the board's bottom.
    EXPECT_NEAR(last->bounds.Bottom(), boardBox->bounds.Bottom(), 1.5f);
    EXPECT_GT(lane->bounds.h, 200);
  }
}

// A drop in a lane can change two things, and the order is fixed: the epic first, then the column,
// each only if it differs from what the card has. If the epic change is refused, the move is not
// tried and the reason becomes the notice; otherwise the card would end up in the new column but
// in its old lane.
TEST(Pane, DropsInTheLanesLayout) {
  struct Case {
    const char* name;
    const char* card;
    const char* to;
    std::string refuseEpic;
    std::vector<std::string> calls;
    const char* notice;
  } cases[] = {
      {"a band takes a card of another epic", "c", "task-lane-e1-row", "", {"epic c e1"}, ""},
      {"the No Epic band clears the epic", "a", "task-lane-none-row", "", {"epic a "}, ""},
      {"a band of the card's own epic does nothing", "a", "task-lane-e1-row", "", {}, ""},
      {"a cell of another lane and column: epic, then move", "c", "task-cell-e2-review", "",
       {"epic c e2", "move c review"}, ""},
      {"a cell of the card's own lane: only the move", "a", "task-cell-e1-review", "", {"move a review"}, ""},
      {"a refused epic move stops the drop", "c", "task-cell-e2-review", "Locked.", {"epic c e2"}, "Locked."},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    Shown p({1400, 800}, laned());
    std::vector<std::string> calls;
    p.act.OnEpic = [&calls, &k](const Ids& ids, const std::string& epic) {
      // The lane without an epic passes an empty epic, so its call is recorded as "epic a " with a
      // space at the end.
      calls.push_back("epic " + ids.front() + " " + epic);
      return k.refuseEpic;
    };
    p.act.OnMove = [&calls](const Ids& ids, const std::string& col) {
      calls.push_back("move " + ids.front() + " " + col);
      return std::string();
    };
    p.s.Lanes = true;
    p.h.Step(3);
    ASSERT_TRUE(p.h.Drag(std::string("task-card-") + k.card, k.to));
    p.h.Step();
    EXPECT_EQ(calls, k.calls);
    const auto notice = p.h.Find("task-notice");
    // A missing notice counts as an empty label, so an accepted drop must leave no text behind.
    EXPECT_EQ(notice ? notice->label : "", k.notice);
  }
}

}  // namespace
}  // namespace tandrel::ui::taskpane

namespace tandrel::ui::taskpane {
namespace {

TEST(Pane, ACutTitlePeeksWhileHovered) {
  Data d = sample();
  const std::string longer =
      "The Save button on the checkout screen is cut off at the right edge whenever the total has more than "
      "five digits, and the Back arrow overlaps it";
  d.Cards[0].Text = longer;
  Shown p({1000, 700}, d);
  // The full text is set as the description only when the title is cut, so the description also
  // tells which cards have something to peek at.
  EXPECT_EQ(p.h.Find("task-card-a")->description, longer);
  EXPECT_EQ(p.h.Find("task-card-b")->description, "");  // a short title is whole on the card
  EXPECT_FALSE(p.h.Find("task-peek-a"));
  hover(p.h, "task-card-a");
  p.h.Step();
  ASSERT_TRUE(p.h.Find("task-peek-a"));
  // The peek stands beside the card, at least 16 to the right of it, and so does not cover the
  // title it belongs to.
  EXPECT_GE(p.h.Find("task-peek-a")->bounds.x, p.h.Find("task-unit-a")->bounds.Right() + 16 - 0.5f);
  hover(p.h, "task-card-b");
  p.h.Step(30);  // past its leave
  EXPECT_FALSE(p.h.Find("task-peek-a"));
}

}  // namespace
}  // namespace tandrel::ui::taskpane

namespace tandrel::ui::taskpane {
namespace {

// Each picked row has its own fill. The 1 at the top or bottom is kept only where the neighbouring
// row is not picked, so the fills of a, b and c meet without a gap: a keeps its top, c its bottom,
// b neither.
TEST(Pane, PickedRowsJoinIntoOneBlock) {
  Shown p({600, 700});
  p.s.pickUnder({"a", "b", "c"});
  p.h.Step(2);
  struct Case {
    const char* card;
    float top, bottom;
  } cases[] = {{"task-card-a", 1, 0}, {"task-card-b", 0, 0}, {"task-card-c", 0, 1}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.card);
    const fw::Node* fill = nodeOf(p.h, "chosen", k.card);
    ASSERT_TRUE(fill);
    EXPECT_EQ(fill->style.top, k.top);
    EXPECT_EQ(fill->style.bottom, k.bottom);
  }
  EXPECT_FALSE(nodeOf(p.h, "chosen", "task-card-d"));
}

TEST(Pane, DraggingAPickedCardCarriesThePicks) {
  Shown p({1000, 700});
  p.s.pickUnder({"a", "b", "d"});
  p.h.Step(2);
  fw::PointerEvent e;
  e.kind = fw::PointerEvent::Down;
  e.button = 1;
  e.at = p.h.Find("task-card-b")->bounds.Center();
  p.h.Pointer(e);
  e.kind = fw::PointerEvent::Move;
  // Moving 40 sideways with the button held turns the press into a drag, while the pointer stays
  // over the column it started in.
  e.at.x += 40;
  p.h.Pointer(e);
  p.h.Step();
  // The drag starts on b but carries all the picks in reading order, with b kept apart as the
  // lead. The release below is over their own column, so it only ends the drag.
  EXPECT_EQ(p.s.dragging, (Ids{"a", "b", "d"}));
  EXPECT_EQ(p.s.dragLead, "b");
  const fw::Node* badge = nodeOf(p.h, "count", "task-drag-count");
  ASSERT_TRUE(badge);
  EXPECT_EQ(badge->text, "3");
  EXPECT_FLOAT_EQ(p.h.tree().Find("task-unit-a")->style.opacity, 0.4f);  // carried along
  EXPECT_FLOAT_EQ(p.h.tree().Find("task-unit-b")->style.opacity, 1);     // under the pointer
  EXPECT_FLOAT_EQ(p.h.tree().Find("task-unit-c")->style.opacity, 1);     // not carried
  e.kind = fw::PointerEvent::Up;
  p.h.Pointer(e);
  p.h.Step(2);
  EXPECT_TRUE(p.s.dragging.empty());
}

}  // namespace
}  // namespace tandrel::ui::taskpane

namespace tandrel::ui::taskpane {
namespace {

TEST(Pane, CardsFarOutOfViewStandInUntilScrolledNear) {
  Data d = sample();
  // Adds n4 to n59, which makes 60 cards. Each is a copy of a with its own number, so n59 is
  // "Comment 60: Card a".
  for (int i = 4; i < 60; ++i) {
    Card c = d.Cards[0];
    c.ID = "n" + std::to_string(i);
    c.Number = i + 1;
    c.When = Time{} - std::chrono::hours(i);  // after a to d, in this order
    d.Cards.push_back(c);
  }
  d.Version = 1;
  struct Case {
    const char* name;
    float width;
    bool lanes;
    const char* scroll;
  } cases[] = {
      {"columns", 1000, false, "task-cards-open"},
      {"lanes", 1000, true, "task-scroll"},
      {"list", 600, false, "task-list"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    const bool lanes = k.lanes;
    Shown p({k.width, 700}, d);
    p.s.Lanes = lanes;
    p.d.Epics = {{"e1", "Login"}};
    if (lanes) p.d.Cards[1].Epic = "e1";
    p.h.Step(4);
    const auto near = p.h.Find("task-unit-n10"), far = p.h.Find("task-unit-n59");
    ASSERT_TRUE(near && far);
    EXPECT_TRUE(p.h.Find("task-card-n10"));
    EXPECT_FALSE(p.h.Find("task-card-n59"));  // a stand-in: no press layer, no content
    EXPECT_EQ(far->label, "Comment 60: Card a");
    EXPECT_NEAR(far->bounds.h, near->bounds.h, 0.5f);  // as high as when it was drawn
    // Scrolled to the end: the far card is drawn, the first ones stand in.
    ASSERT_TRUE(p.h.Wheel(k.scroll, 0, 10000).has_value());
    p.h.Step(3);
    const auto shown = p.h.Find("task-card-n59");
    ASSERT_TRUE(shown);
    EXPECT_LE(shown->bounds.Bottom(), 700);
    EXPECT_FALSE(p.h.Find("task-card-n4"));
  }
  // A caller without versions gets every card drawn.
  d.Version = 0;
  Shown all({1000, 700}, d);
  EXPECT_TRUE(all.h.Find("task-card-n59"));
}

TEST(Pane, ScrollAreasFadeAtTheEdgesHidingCards) {
  Data d = sample();
  for (int i = 4; i < 40; ++i) {
    Card c = d.Cards[0];
    c.ID = "n" + std::to_string(i);
    c.Number = i + 1;
    d.Cards.push_back(c);
  }
  fw::Color well, pane;
  // A harness of its own serves to read two theme colours, since the theme is looked up through a
  // Ui. It has to step before the table below copies the colours.
  Harness tokens([&](fw::Ui& ui) {
    well = theme::For(ui).Well;
    pane = theme::For(ui).Pane;
  });
  tokens.Step();
  struct Case {
    const char* name;
    float width;
    bool lanes;
    const char* scroll;
    // The fade must match what lies behind the cards: the well inside a column, the pane itself
    // for the lanes and the list.
    fw::Color color;
  } cases[] = {
      {"open column", 1000, false, "task-cards-open", well},
      {"lanes board", 1000, true, "task-scroll", pane},
      {"narrow list", 600, false, "task-list", pane},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    Shown p({k.width, 700}, d);
    p.s.Lanes = k.lanes;
    p.d.Epics = {{"e1", "Login"}};
    if (k.lanes) p.d.Cards[1].Epic = "e1";
    p.h.Step(4);
    // The one band painted over the area: where it lies and in what colour.
    auto band = [&]() -> std::optional<fw::Rect> {
      const fw::Node* area = p.h.tree().Find(k.scroll);
      if (!area) return std::nullopt;
      for (const fw::Node* n : area->children) {
        if (n->key.text() != "scroll-fade") continue;
        // The node is painted into a separate painter to see what it draws. Exactly one operation
        // is accepted, so a band at both ends at once gives no result and fails the test.
        fw::Painter painter;
        n->paint(painter, n->bounds);
        if (painter.list().size() != 1u) return std::nullopt;
        const auto& fill = std::get<fw::DisplayList::FillPath>(painter.list().ops[0]);
        EXPECT_TRUE(fill.fill.gradient);
        if (fill.fill.gradient) {
          fw::Color edge = fill.fill.gradient->stops.front().color;
          // The alpha is set to that of the theme colour first, so only red, green and blue
          // decide: a fade may be see-through but not of another hue.
          edge.a = k.color.a;
          EXPECT_EQ(edge, k.color);
        }
        // Given relative to the fade's own corner, so the result can be compared with the height
        // of the area wherever that lies in the window.
        return fw::Rect{fill.bounds.x - n->bounds.x, fill.bounds.y - n->bounds.y, fill.bounds.w,
                        fill.bounds.h};
      }
      return std::nullopt;
    };
    const float h = p.h.Find(k.scroll)->bounds.h;
    const auto atTop = band();
    ASSERT_TRUE(atTop);  // cards hidden below: the bottom band only
    // The two bands differ in height: 16 at the bottom and 14 at the top. The bottom one therefore
    // starts at h - 16.
    EXPECT_NEAR(atTop->y, h - 16, 0.5f);
    EXPECT_NEAR(atTop->h, 16, 0.5f);
    // The distance is far more than the cards need, so the area stops at its end, where nothing is
    // hidden below and the bottom band has to go.
    ASSERT_TRUE(p.h.Wheel(k.scroll, 0, 10000).has_value());
    p.h.Step(3);
    const auto atEnd = band();
    ASSERT_TRUE(atEnd);  // cards hidden above: the top band only
    EXPECT_NEAR(atEnd->y, 0, 0.5f);
    EXPECT_NEAR(atEnd->h, 14, 0.5f);
  }
}

}  // namespace
}  // namespace tandrel::ui::taskpane
