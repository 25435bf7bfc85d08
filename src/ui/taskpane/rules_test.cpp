// Drop rules, giving through the chooser, and the card menu's entries.
#include "ui/taskpane/rules.h"

#include <gtest/gtest.h>

namespace tandrel::ui::taskpane {
namespace {

// A fixed time keeps the tests independent of the clock.
const Time kFirstOfMarch = std::chrono::sys_days{std::chrono::year{2026} / 3 / 1};

// The cases below rely on this layout: a is in "open" without an epic, b in "open" with e1, c in
// "mine" without an epic. Column 1 is the working one, and "mine" is an own column that also has
// status "open".
Data boardData() {
  Data d;
  d.Columns = {{"open", "Open", "", 0, "open"},
               {"working", "With Agent", "", 1, "working"},
               {"mine", "Later", "", 0, "open", true}};
  d.Epics = {{"e1", "Login"}, {"e2", "Cart"}};
  for (const char* id : {"a", "b", "c"}) {
    Card c;
    c.ID = id;
    c.Column = "open";
    c.Give = c.CanWrite = c.CanResolve = true;
    d.Cards.push_back(c);
  }
  d.Cards[1].Epic = "e1";
  d.Cards[2].Column = "mine";
  return d;
}

// refuse is what the move and epic callbacks answer; empty means they accept. calls keeps the
// order, which shows that the epic comes before the column.
struct Log {
  std::vector<std::string> calls;
  std::string refuse;
};

// Sets only OnMove, OnGive and OnEpic; the others stay empty, so the code under test must skip
// them. The callbacks write through a reference, so log must outlive the result. OnGive accepts
// even when log.refuse is set.
Actions actions(Log& log) {
  Actions a;
  auto join = [](const Ids& ids) {
    std::string out;
    // Ids are joined with commas, so a and c moved to mine are logged as "move a,c mine". An empty
    // epic leaves a trailing space, as in "epic a,b ".
    for (const std::string& id : ids) out += (out.empty() ? "" : ",") + id;
    return out;
  };
  a.OnMove = [&log, join](const Ids& ids, const std::string& col) {
    log.calls.push_back("move " + join(ids) + " " + col);
    return log.refuse;
  };
  a.OnGive = [&log, join](const Ids& ids, const std::string& agent) {
    log.calls.push_back("give " + join(ids) + " " + agent);
    return std::string();
  };
  a.OnEpic = [&log, join](const Ids& ids, const std::string& epic) {
    log.calls.push_back("epic " + join(ids) + " " + epic);
    return log.refuse;
  };
  return a;
}

// Each case runs one drop and compares the calls made, the ids left for the chooser and the
// notice. In "cell: refused epic stops", a has no epic, so lane e2 takes it; OnEpic answers "No.",
// which becomes the notice, and the move to column 2 never happens.
TEST(Rules, Drops) {
  struct Case {
    const char* name;
    Ids ids;
    int column;
    // Unset and empty differ: unset means no lane was hit, while "" is the No Epic lane.
    std::optional<std::string> lane;
    std::vector<Agent> agents;
    std::string last;
    bool session;
    std::string refuse;
    std::vector<std::string> calls;
    Ids giving;
    std::string notice;
  } cases[] = {
      {"own column does nothing", {"a"}, 0, {}, {}, "", false, "", {}, {}, ""},
      {"a mix moves the whole list", {"a", "c"}, 2, {}, {}, "", false, "", {"move a,c mine"}, {}, ""},
      {"working, no agents", {"a"}, 1, {}, {}, "", false, "", {}, {}, "No coding agents configured."},
      {"working, one agent", {"a"}, 1, {}, {{"cl", "Claude"}}, "", false, "", {"give a cl"}, {}, ""},
      {"working, two agents", {"a"}, 1, {}, {{"cl", "Claude"}, {"cx", "Codex"}}, "", false, "", {}, {"a"}, ""},
      {"working, two, first used last", {"a"}, 1, {}, {{"cl", "Claude"}, {"cx", "Codex"}}, "cl", false, "",
       {"give a cl"}, {}, ""},
      {"working, a session always asks", {"a"}, 1, {}, {{"cl", "Claude"}}, "", true, "", {}, {"a"}, ""},
      {"refused move shows why", {"a"}, 2, {}, {}, "", false, "Locked.", {"move a mine"}, {}, "Locked."},
      {"cell: epic then column", {"a"}, 2, "e2", {}, "", false, "", {"epic a e2", "move a mine"}, {}, ""},
      {"cell: refused epic stops", {"a"}, 2, "e2", {}, "", false, "No.", {"epic a e2"}, {}, "No."},
      {"lane every card has", {"b"}, -1, "e1", {}, "", false, "", {}, {}, ""},
      {"No Epic lane clears", {"a", "b"}, -1, "", {}, "", false, "", {"epic a,b "}, {}, ""},
      {"unknown ids are ignored", {"zz"}, 2, {}, {}, "", false, "", {}, {}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Log log;
    log.refuse = c.refuse;
    Data d = boardData();
    d.Agents = c.agents;
    d.Last = c.last;
    Actions act = actions(log);
    // Both the session and the callback are needed, since either one alone leaves sessions out of
    // the decision.
    if (c.session) {
      d.Sessions = {{"r1", "Claude", "2 tasks"}};
      act.OnAddToSession = [](const Ids&, const std::string&) { return std::string(); };
    }
    State s;
    // Must be set before boardOf, as takesLane reads the flag from the board, not from the state.
    s.Lanes = true;
    const board b = s.boardOf(d);
    runDrop(s, d, act, b, kFirstOfMarch, {c.ids, c.column, c.lane});
    EXPECT_EQ(log.calls, c.calls);
    EXPECT_EQ(s.giving, c.giving);
    EXPECT_EQ(s.notice, c.notice);
  }
}

TEST(Rules, LanesTakeNothingWithoutOnEpicOrLanes) {
  Data d = boardData();
  Log log;
  Actions act = actions(log);
  State s;
  board b = s.boardOf(d);  // not laned
  // Card a isn't in e1, so only the missing lanes can make this false; the same call is true once
  // the board has them.
  EXPECT_FALSE(takesLane(b, act, {"a"}, "e1"));
  s.Lanes = true;
  b = s.boardOf(d);
  EXPECT_TRUE(takesLane(b, act, {"a"}, "e1"));
  // Empties the callback: a laned board still takes nothing when there is no way to set the epic.
  act.OnEpic = nullptr;
  EXPECT_FALSE(takesLane(b, act, {"a"}, "e1"));
  EXPECT_EQ(cardsOf(1), "this task");
  EXPECT_EQ(cardsOf(1234), "1,234 tasks");
}

// Flattens a menu to text so that order, separators and check marks are compared in one go; only
// Check rows that are on get the mark.
std::vector<std::string> titles(const std::vector<Entry>& es) {
  std::vector<std::string> out;
  for (const Entry& e : es) {
    std::string t = e.kind == Entry::Separator ? "-" : e.title;
    if (e.kind == Entry::Check && e.on) t += " ✓";
    out.push_back(t);
  }
  return out;
}

// Returns the first match, or nullptr. The pointer leads into es, so es must stay alive and
// unchanged while it is used.
const Entry* sub(const std::vector<Entry>& es, const std::string& title) {
  for (const Entry& e : es)
    if (e.title == title) return &e;
  return nullptr;
}

// The three cards differ on purpose: b can't be given, which hides Give To for all, and c can't be
// written, which lowers the write count to 2. Show on Map is missing because it needs a single
// card.
TEST(Rules, MenuForMixedPicks) {
  Data d = boardData();
  d.Agents = {{"cl", "Claude"}};
  d.Cards[1].Give = false;
  d.Cards[2].CanWrite = false;
  // One typed card among three leaves Task unchecked, as not all have it, and No Type unchecked
  // too, as one has a known type.
  d.Cards[0].Type = "task";
  Ids wrote;
  Actions act;
  act.OnGive = [](const Ids&, const std::string&) { return std::string(); };
  act.OnWriteTasks = [&wrote](const Ids& ids) { wrote = ids; };
  act.OnStop = [](const std::string&) {};
  act.OnShowOnMap = [](const std::string&) {};
  act.OnEpic = [](const Ids&, const std::string&) { return std::string(); };
  act.OnMove = [](const Ids&, const std::string&) { return std::string(); };
  act.OnType = [](const Ids&, const std::string&) {};
  act.OnStatus = [](const Ids&, const std::string&) {};
  act.OnDelete = [](const Ids&) {};
  State s;
  const board b = s.boardOf(d);
  const std::vector<Entry> menu = menuItems(s, d, act, b, kFirstOfMarch, {"a", "b", "c"});
  EXPECT_EQ(titles(menu), (std::vector<std::string>{"Write 2 Tasks", "-", "Move to Epic", "Move to Column", "Type",
                                                    "-", "Resolve", "-", "Delete 3 Tasks…"}));
  // Running the row shows that the callback gets a and b, not the full selection.
  sub(menu, "Write 2 Tasks")->run();
  EXPECT_EQ(wrote, (Ids{"a", "b"}));
  // No Epic is listed because b has e1.
  EXPECT_EQ(titles(sub(menu, "Move to Epic")->items), (std::vector<std::string>{"Login", "Cart", "-", "No Epic"}));
  // Neither is checked, with a and b in one column and c in the other. The working column is left
  // out because its status isn't "open".
  EXPECT_EQ(titles(sub(menu, "Move to Column")->items), (std::vector<std::string>{"Open", "Later"}));
  EXPECT_EQ(titles(sub(menu, "Type")->items), (std::vector<std::string>{"Task", "Bug", "Feature", "-", "No Type"}));

  // With c alone, Give To and Show on Map appear, the write row goes because c can't be written,
  // and Later gets its check mark.
  const std::vector<Entry> single = menuItems(s, d, act, b, kFirstOfMarch, {"c"});
  EXPECT_EQ(titles(single), (std::vector<std::string>{"Give To", "-", "Move to Epic", "Move to Column", "Type", "-",
                                                      "Resolve", "-", "Show on Map", "-", "Delete Task…"}));
  EXPECT_EQ(titles(sub(single, "Move to Column")->items), (std::vector<std::string>{"Open", "Later ✓"}));
  EXPECT_EQ(titles(sub(single, "Give To")->items), (std::vector<std::string>{"Claude"}));
}

TEST(Rules, AgentItems) {
  struct Case {
    const char* name;
    std::vector<Agent> agents;
    bool sessions, addAgent;
    std::vector<std::string> want;
  } cases[] = {
      {"agents only", {{"cl", "Claude"}, {"cx", "Codex"}}, false, false, {"Claude", "Codex"}},
      {"sessions and agents", {{"cl", "Claude"}}, true, false, {"Claude's Run", "-", "Claude"}},
      {"sessions, no agents", {}, true, false, {"Claude's Run"}},
      {"sessions, add agent", {}, true, true, {"Claude's Run", "Add Agent…"}},
      {"agents and add agent", {{"cl", "Claude"}}, false, true, {"Claude", "-", "Add Agent…"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // No columns or cards are needed: agentItems passes the ids along without looking them up.
    Data d;
    d.Agents = c.agents;
    Actions act;
    if (c.sessions) {
      d.Sessions = {{"r1", "Claude", "2 tasks"}};
      act.OnAddToSession = [](const Ids&, const std::string&) { return std::string(); };
    }
    // An empty body will do, as only the callback's presence decides whether the row is added.
    if (c.addAgent) act.OnAddAgent = [] {};
    State s;
    const std::vector<Entry> items = agentItems(s, d, act, kFirstOfMarch, {"a"});
    EXPECT_EQ(titles(items), c.want);
    for (const Entry& e : items) {
      // The exact title picks the agent row and not the session's. Its note sets a new run apart
      // from joining one, so it stays empty when there is no session to join.
      if (e.title == "Claude") {
        EXPECT_EQ(e.note, c.sessions ? "New run" : "");
      }
    }
  }
}

}  // namespace
}  // namespace tandrel::ui::taskpane
