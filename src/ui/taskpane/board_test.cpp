// The Tasks board's data: placing cards in columns and lanes, search, the
// order within a cell, folding, arrivals, clicks and picks, targets, notices.
#include "ui/taskpane/board.h"

#include <gtest/gtest.h>

#include <functional>

namespace tandrel::ui::taskpane {
namespace {

// A fixed instant, so ages and deadlines below are exact and no test reads the clock.
const Time t0 = std::chrono::sys_days{std::chrono::year{2026} / 3 / 1};

// Cards made with the defaults tie on need and on time, so they keep the order they were added in.
// The default text "A card" is also what the query "card" finds in later tests.
Card card(std::string id, std::string column, int64_t number = 1, std::string text = "A card", int minutes = 0) {
  Card c;
  c.ID = std::move(id);
  c.Column = std::move(column);
  c.Number = number;
  c.Text = std::move(text);
  c.When = t0 + std::chrono::minutes(minutes);
  return c;
}

// The last column's status is "resolved", so it folds by default, which the lane and folding tests
// rely on. Version stays 0, so boardKept builds afresh unless a test sets it.
Data fourColumns() {
  Data d;
  d.Columns = {{"open", "Open", "", 0, "open"},
               {"working", "With Agent", "", 1, "working"},
               {"review", "Completed", "", 2, "needs_review"},
               {"done", "Resolved", "", 0, "resolved"}};
  return d;
}

// The cells point into the Cards of the Data the board was built from, so that Data must outlive
// the board and its vector must not grow in between.
Ids ids(const std::vector<const Card*>& cell) {
  Ids out;
  for (const Card* c : cell) out.push_back(c->ID);
  return out;
}

// Card "b" names a column that does not exist and lands in the first one, which is why "open"
// counts 2 and all four cards are found.
TEST(Board, PlacesCardsAndCountsThem) {
  Data d = fourColumns();
  d.Cards = {card("a", "working"), card("b", "nowhere"), card("c", "open"), card("d", "done")};
  // Without the question, "c" would tie with "b" and stand after it, as in the input.
  d.Cards[2].Ask = "Which colour?";
  State s;
  const board b = s.boardOf(d);
  ASSERT_EQ(b.lanes.size(), 1u);
  EXPECT_FALSE(b.lanes[0].headed);
  EXPECT_EQ(ids(b.lanes[0].cells[0]), (Ids{"c", "b"}));  // the one with a question first
  EXPECT_EQ(b.counts, (std::vector<int>{2, 1, 0, 1}));
  EXPECT_EQ(b.needs, (std::vector<int>{1, 0, 0, 0}));
  EXPECT_EQ(b.found, 4);
  EXPECT_EQ(b.cards.size(), 4u);
}

// "asks" is the oldest card at minute 0 yet comes first, because need outranks age. The rest run
// from minute 9 down to 1, and the two at minute 5 keep their input order.
TEST(Board, OrderWithinACell) {
  Data d = fourColumns();
  d.Cards = {card("old", "open", 1, "x", 1), card("new", "open", 2, "x", 9), card("asks", "open", 3, "x", 0),
             card("tie1", "open", 4, "x", 5), card("tie2", "open", 5, "x", 5)};
  d.Cards[2].Ask = "Stopped: needs a token";
  State s;
  EXPECT_EQ(ids(s.boardOf(d).lanes[0].cells[0]), (Ids{"asks", "new", "tie1", "tie2", "old"}));
}

// The lane without an epic comes before the epic lanes. With lanes off, or with no epics listed,
// it is the only lane and has no head, even though card "a" names an epic.
TEST(Board, Lanes) {
  struct Case {
    const char* name;
    bool lanesOn;
    std::vector<Epic> epics;
    std::vector<std::string> laneIds;  // "-" for the No Epic lane
    bool headed;
  } cases[] = {
      {"lanes off", false, {{"e1", "Login"}}, {"-"}, false},
      {"lanes on, no epics", true, {}, {"-"}, false},
      {"lanes on: empty epic lane gone", true, {{"e1", "Login"}, {"e2", "Empty"}}, {"-", "e1"}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Data d = fourColumns();
    d.Epics = c.epics;
    d.Cards = {card("a", "open"), card("b", "open"), card("x", "open")};
    d.Cards[0].Epic = "e1";
    d.Cards[2].Epic = "unknown";  // names no listed epic: the No Epic lane
    State s;
    s.Lanes = c.lanesOn;
    const board b = s.boardOf(d);
    Ids got;
    // The lane without an epic is told apart by its flag, so the "-" is only this test's mark for
    // it.
    for (const lane& l : b.lanes) got.push_back(l.none ? "-" : l.id);
    EXPECT_EQ(got, c.laneIds);
    EXPECT_EQ(b.lanes[0].headed, c.headed);
  }
}

// The only card of "e1" sits in "done", which folds by default, so that lane would show nothing
// and is left out.
TEST(Board, LaneOfOnlyFoldedColumnsIsDropped) {
  Data d = fourColumns();
  d.Epics = {{"e1", "Login"}};
  d.Cards = {card("a", "done"), card("b", "open")};
  d.Cards[0].Epic = "e1";
  State s;
  s.Lanes = true;
  board b = s.boardOf(d);
  ASSERT_EQ(b.lanes.size(), 1u);
  EXPECT_TRUE(b.lanes[0].none);
  // An entry of false is not the same as no entry: it overrides the default fold, and the lane of
  // "e1" comes back.
  s.folded["col:done"] = false;  // unfolded by choice
  b = s.boardOf(d);
  EXPECT_EQ(b.lanes.size(), 2u);
}

// The query is plain text, not a pattern: "a.*b" finds nothing and a lone "(" finds the card with
// "(para)". It is trimmed, ignores case, and reads the flow as well as the first paragraph.
TEST(Board, Search) {
  struct Case {
    const char* query;
    Ids found;
  } cases[] = {
      {"", {"n12", "two", "scr"}},
      {"   ", {"n12", "two", "scr"}},
      {"12", {"n12"}},
      {"FIRST", {"two"}},
      {"second", {}},  // only in the second paragraph
      {"checkout", {"scr"}},
      {"a.*b", {}},
      {"(", {"two"}},
  };
  Data d = fourColumns();
  d.Cards = {card("n12", "open", 12, "Cut off"), card("two", "open", 3, "The first (para)\n\nThe second one"),
             card("scr", "open", 4, "Other")};
  d.Cards[2].Flow = "Checkout";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.query);
    State s;
    s.Query = c.query;
    const board b = s.boardOf(d);
    Ids got;
    // Walk the input cards, since the board's map is sorted by id and would give "scr" before
    // "two".
    for (const Card& k : d.Cards)
      if (b.cards.count(k.ID)) got.push_back(k.ID);
    EXPECT_EQ(got, c.found);
    EXPECT_EQ(b.found, static_cast<int>(c.found.size()));
  }
  // A query far longer than any card's text simply finds nothing.
  State s;
  s.Query = std::string(10000, 'x');
  EXPECT_EQ(s.boardOf(d).found, 0);
}

// Columns look at the raw query: a single space is enough to unfold them all, even one folded by
// choice. Lane folds follow the trimmed text instead, as the next test shows.
TEST(Board, Folding) {
  struct Case {
    const char* name;
    std::string query;
    std::map<std::string, bool> folded;
    std::vector<bool> want;
  } cases[] = {
      {"closed statuses fold by default", "", {}, {false, false, false, true}},
      {"a choice decides", "", {{"col:done", false}, {"col:open", true}}, {true, false, false, false}},
      {"any query unfolds all", " ", {{"col:open", true}}, {false, false, false, false}},
  };
  Data d = fourColumns();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    State s;
    s.Query = c.query;
    s.folded = c.folded;
    std::vector<bool> got;
    for (const Column& col : d.Columns) got.push_back(s.columnFolded(col));
    EXPECT_EQ(got, c.want);
  }
}

TEST(Board, LaneFoldsHoldUnderASpacesQuery) {
  Data d = fourColumns();
  d.Epics = {{"e1", "Login"}};
  d.Cards = {card("a", "open"), card("b", "open")};
  d.Cards[0].Epic = "e1";
  State s;
  s.Lanes = true;
  // Lane folds share one map with column folds, so the "lane:" and "col:" prefixes keep an epic
  // and a column with the same id apart.
  s.folded["lane:e1"] = true;
  s.Query = "  ";
  board b = s.boardOf(d);
  EXPECT_TRUE(b.lanes[1].folded);  // the search text is empty
  // Only the wide layout leaves out the cards of a folded lane; the narrow one still reads "a",
  // after the lane without an epic.
  EXPECT_EQ(readingOrder(s, d, b, true), (Ids{"b"}));
  EXPECT_EQ(readingOrder(s, d, b, false), (Ids{"b", "a"}));
  // Both cards match this query, so both lanes remain and index 1 is still "e1". A real search
  // opens the lane without erasing the stored fold.
  s.Query = "card";
  b = s.boardOf(d);
  EXPECT_FALSE(b.lanes[1].folded);
}

TEST(Board, Arrivals) {
  Data d = fourColumns();
  d.Cards = {card("a", "open"), card("b", "open")};
  State s;
  // The first call only records where the cards stand; otherwise the whole board would count as
  // arriving when the pane opens.
  s.trackArrivals(t0, d);
  EXPECT_TRUE(s.arrived.empty());
  d.Cards[0].Column = "working";
  d.Cards.push_back(card("c", "open"));
  // A change of column counts as an arrival just as a new card does; "b" did neither and is not
  // listed.
  s.trackArrivals(t0 + std::chrono::milliseconds(16), d);
  EXPECT_EQ(s.arrived.size(), 2u);
  EXPECT_TRUE(s.arrived.count("a") && s.arrived.count("c"));
  s.trackArrivals(t0 + std::chrono::milliseconds(900), d);
  EXPECT_EQ(s.arrived.size(), 2u);  // 884 ms old
  // Arrived at 16 ms, so exactly 900 ms old: the limit itself already ends an arrival.
  s.trackArrivals(t0 + std::chrono::milliseconds(916), d);
  EXPECT_TRUE(s.arrived.empty());
}

// A plain click opens the card and sets the anchor without picking it; range and toggle clicks
// pick without opening. When a card is open, the first toggle counts it as picked before the
// clicked one is flipped, so toggling "d" gives "b" and "d", while toggling the open "b" itself
// leaves nothing.
TEST(Board, Clicks) {
  const Ids order = {"a", "b", "c", "d", "e"};
  struct Click {
    std::string id;
    int mods;
  };
  struct Case {
    const char* name;
    std::string current;
    std::vector<Click> clicks;
    Ids picked;
    Ids opened;
  } cases[] = {
      {"plain click opens", "", {{"b", kPlainClick}}, {}, {"b"}},
      {"shift from A to C", "", {{"a", kPlainClick}, {"c", kRange}}, {"a", "b", "c"}, {"a"}},
      {"shift with no anchor picks one", "", {{"c", kRange}}, {"c"}, {}},
      {"shift backwards keeps the anchor", "", {{"d", kPlainClick}, {"b", kRange}, {"e", kRange}},
       {"b", "c", "d", "e"}, {"d"}},
      {"ctrl with an open thread picks both", "b", {{"d", kToggle}}, {"b", "d"}, {}},
      {"ctrl on the open card leaves none", "b", {{"b", kToggle}}, {}, {}},
      {"shift on a card not shown", "", {{"a", kPlainClick}, {"zz", kRange}}, {}, {"a"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    State s;
    Ids opened;
    Actions act;
    // Only OnOpen is set, as each action is optional.
    act.OnOpen = [&opened](const std::string& id) { opened.push_back(id); };
    for (const Click& k : c.clicks) s.click(k.id, k.mods, order, c.current, act);
    // Read the picks through the reading order, so they compare as a list whatever order the
    // clicks came in.
    EXPECT_EQ(s.chosen(order), c.picked);
    EXPECT_EQ(opened, c.opened);
  }
}

// An action on a picked card takes the whole selection, and on an unpicked card that card alone,
// leaving the selection as it was.
TEST(Board, PicksTargetsAndPruning) {
  const Ids order = {"a", "b", "c"};
  State s;
  s.pickUnder({"a", "b"});
  EXPECT_EQ(s.chosen(order), (Ids{"a", "b"}));
  EXPECT_EQ(s.targets("b", order), (Ids{"a", "b"}));
  EXPECT_EQ(s.targets("c", order), (Ids{"c"}));  // not picked: alone
  // The same ids again, all picked by now, so the call unpicks them instead of adding.
  s.pickUnder({"a", "b"});
  EXPECT_TRUE(s.picks.none());
  s.pickUnder({"a"});
  EXPECT_EQ(s.targets("a", order), (Ids{"a"}));  // the only pick
  s.pickUnder({"b", "c"});
  Data d = fourColumns();
  // An empty card list says nothing about which ids are gone, so pruning against it would lose the
  // whole selection.
  s.prunePicks(d);  // no cards: kept
  EXPECT_EQ(s.chosen(order).size(), 3u);
  d.Cards = {card("b", "open")};
  s.prunePicks(d);
  EXPECT_EQ(s.chosen(order), (Ids{"b"}));
}

TEST(Board, Notices) {
  State s;
  // Empty text is how an action reports success, so it raises no notice.
  s.refuse(t0, "");
  EXPECT_EQ(s.notice, "");
  s.refuse(t0, "Agent is busy.");
  EXPECT_EQ(s.notice, "Agent is busy.");
  EXPECT_EQ(s.noticeEnd, t0 + std::chrono::seconds(6));
  // A later notice replaces the first and gets its full time: 4 s plus 6 s ends at 10 s, not at 6
  // s.
  s.refuse(t0 + std::chrono::seconds(4), "Another.");
  EXPECT_EQ(s.notice, "Another.");
  EXPECT_EQ(s.noticeEnd, t0 + std::chrono::seconds(10));
}

TEST(Board, OddData) {
  Data d;
  d.Cards = {card("a", "open")};
  State s;
  EXPECT_EQ(s.boardOf(d).found, 0);  // no column: no place
  // This replaces the whole Data, so card "a" is gone from the counts below.
  d = fourColumns();
  for (int i = 0; i < 10000; ++i) d.Cards.push_back(card("c" + std::to_string(i), "open", i * 100, "x", i % 7));
  // The repeated id is placed and counted as a card of its own: 10,000 plus "big" make 10,001 in
  // "open", and this one makes 10,002 found. The map by id cannot hold both.
  d.Cards.push_back(card("c1", "working", 1000000, ""));  // a repeated id
  d.Cards.push_back(card("big", "open", 0, std::string(1 << 20, 'y')));
  const board b = s.boardOf(d);
  EXPECT_EQ(b.found, 10002);
  EXPECT_EQ(b.counts[0], 10001);
  EXPECT_EQ(b.counts[1], 1);
}

}  // namespace
}  // namespace tandrel::ui::taskpane

namespace tandrel::ui::taskpane {
namespace {

// Compares boards by the ids in each lane and cell, so two separately built boards can be equal.
// Lane names, heads and folds are not part of it.
std::vector<std::vector<std::vector<std::string>>> shape(const board& b) {
  std::vector<std::vector<std::vector<std::string>>> out;
  for (const lane& l : b.lanes) {
    auto& cells = out.emplace_back();
    for (const auto& cell : l.cells) cells.push_back(ids(cell));
  }
  return out;
}

// The steps run in order on one State and one Data, so each change stays for those after it. Each
// step asks for the kept board twice, the second time with nothing changed, so both a rebuild and
// a reuse are held against a fresh build.
TEST(Board, KeptBoardEqualsAFreshOneAndFollowsChanges) {
  Data d = fourColumns();
  d.Epics = {{"e1", "Login"}};
  d.Cards = {card("a", "open"), card("b", "working"), card("c", "open")};
  d.Cards[0].Epic = "e1";
  d.Version = 1;
  State s;
  s.Lanes = true;
  struct Step {
    const char* name;
    std::function<void()> change;
  } steps[] = {
      {"first frame", [] {}},
      {"nothing changed", [] {}},
      {"a query", [&] { s.Query = "card"; }},
      {"a fold", [&] { s.folded["col:working"] = true; }},
      {"lanes off", [&] { s.Lanes = false; }},
      {"a card moved, version raised", [&] {
         // Editing a card in place leaves the buffer and the count as they were, so the raised
         // version is the only sign that the kept board is stale.
         d.Cards[1].Column = "open";
         ++d.Version;
       }},
      {"a card added", [&] {
         d.Cards.push_back(card("d", "done"));
         ++d.Version;
       }},
  };
  for (const Step& st : steps) {
    SCOPED_TRACE(st.name);
    st.change();
    EXPECT_EQ(shape(s.boardKept(d)), shape(s.boardOf(d)));
    EXPECT_EQ(s.boardKept(d).found, s.boardOf(d).found);
  }
  // The copy has the same version and equal cards in another buffer. A board kept from "d" would
  // hold pointers into the wrong object, so the address is checked, not the id.
  const Data copy = d;  // another object: never served from the memo
  EXPECT_EQ(s.boardKept(copy).cards.at("a"), &copy.Cards[0]);
  d.Version = 0;  // unversioned: a change in place is still seen
  d.Cards[0].Column = "working";
  EXPECT_EQ(shape(s.boardKept(d)), shape(s.boardOf(d)));
  EXPECT_EQ(shape(s.boardKept(d)), shape(s.boardOf(d)));
}

}  // namespace
}  // namespace tandrel::ui::taskpane
