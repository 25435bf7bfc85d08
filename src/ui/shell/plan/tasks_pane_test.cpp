/*
 * Checks the board data behind the Tasks pane and the shell actions that start from it. The TEST
 * cases call the board functions directly with hand-made columns, comments, runs and snapshots, so
 * they need no window. The TEST_F cases open a project in a ShellHarness, create comments and move
 * them through the fixture's helpers, then read the result from the memo, the drawn frame or the
 * store. Edits and drawing take effect over time there, so a case steps frames or runs the loop
 * until a condition holds before it reads the outcome.
 */
#include "ui/shell/plan/tasks_pane.h"

#include <gtest/gtest.h>

#include <sstream>

#include "app/capture/capture.h"
#include "app/review/plan_ops.h"
#include "base/testing/programs.h"
#include "ui/fw/testing/harness.h"
#include "ui/shell/map/map_panes.h"
#include "ui/shell/plan/plan_panes.h"
#include "ui/shell/review/review_panes.h"
#include "ui/shell/testing/tasks_fixture.h"
#include "ui/shell/window/app.h"
#include "ui/shell/window/pane_cards.h"
#include "ui/theme/tokens.h"
#include "ui/theme/words.h"

namespace tandrel::ui::shell {
namespace {

using testing::ShellHarness;
using testing::TasksTest;

// Own columns sit between "open" and "agent" in the order given, and the add slot moves to the
// last of them. With col_a and col_b the slot is on col_b; with none it stays on "open".
TEST(TasksBoard, ColumnsInOrderAndWhereTheAddSlotGoes) {
  struct Case {
    const char* name;
    std::vector<store::Column> own;
    std::vector<std::string> ids;
    std::string adds;
  } cases[] = {
      {"no own columns", {}, {"open", "agent", "done", "closed"}, "open"},
      {"two own columns",
       {{1, "col_a", "Design", 0, "", ""}, {2, "col_b", "Ready", 1, "", ""}},
       {"open", "col_a", "col_b", "agent", "done", "closed"},
       "col_b"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto cols = tasksColumns(c.own);
    // The ids of the columns with Adds set are gathered in a list rather than a single value, so a
    // board with two add slots, or with none, fails the comparison too.
    std::vector<std::string> ids, adds;
    for (const auto& col : cols) {
      ids.push_back(col.ID);
      if (col.Adds) adds.push_back(col.ID);
    }
    EXPECT_EQ(ids, c.ids);
    EXPECT_EQ(adds, std::vector<std::string>{c.adds});
  }
  // Without own columns the order is open, agent, done, closed, so index 2 is the done column and
  // index 1 the agent's.
  auto cols = tasksColumns({});
  EXPECT_EQ(cols[2].Title, "Completed");
  EXPECT_EQ(cols[2].Help, "The agent finished. Review its result, then resolve.");
  EXPECT_EQ(cols[2].Tone, 2);
  EXPECT_EQ(cols[1].Status, "working");
}

// A card's own column counts only while the comment is open: "open" with col_a lands in col_a, but
// "working" with col_a goes to the agent and "dismissed" with col_a to closed. A status the board
// does not know falls back to "open", so its card still shows somewhere.
TEST(TasksBoard, ColumnOfEachStatus) {
  struct Case {
    std::string status, own, column;
  } cases[] = {
      {"sent", "", "agent"},          {"failed", "", "agent"},     {"blocked", "", "agent"},
      {"working", "col_a", "agent"},  {"needs_review", "", "done"}, {"dismissed", "col_a", "closed"},
      {"resolved", "", "closed"},     {"open", "", "open"},         {"open", "col_a", "col_a"},
      {"something new", "", "open"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.status + " in " + c.own);
    EXPECT_EQ(placedIn(c.status, c.own), c.column);
  }
  // A done task file changes only the status "open", which then reads as "needs_review". A comment
  // the agent is still working on keeps "working" even though its task says done.
  app::Task done{"c1", "t.md", "/x/t.md", "done", ""};
  EXPECT_EQ(effectiveStatus("open", done), "needs_review");
  EXPECT_EQ(effectiveStatus("working", done), "working");
  EXPECT_EQ(effectiveStatus("open", std::nullopt), "open");
}

// Only "failed" and "blocked" yield words. A failed comment gives its last stop, or "Stopped" when
// that is empty. A blocked one gives the newest non-blank question in its thread, then falls back
// to "Needs your reply".
TEST(TasksBoard, AskWords) {
  // Builds a comment whose thread holds the texts as agent entries, oldest first, so the last text
  // in a case is the newest.
  auto thread = [](std::vector<std::string> texts) {
    model::Comment c;
    for (auto& t : texts) c.Thread.push_back({"agent", t, "", false, ""});
    return c;
  };
  struct Case {
    const char* name;
    std::string status, last_stop;
    model::Comment c;
    std::string words;
  } cases[] = {
      {"failed with why", "failed", "The tests failed.", {}, "The tests failed."},
      {"failed without why", "failed", "", {}, "Stopped"},
      {"blocked, newest question", "blocked", "",
       thread({"**Question**\nOld?", "  **Question**\n\n  Which colour?  \nmore"}), "Which colour?"},
      {"blocked, blank newest question falls back", "blocked", "",
       thread({"**Question** Red or blue?", "**Question**\n  \n"}), "Red or blue?"},
      {"blocked without a question", "blocked", "", thread({"I looked around."}), "Needs your reply"},
      {"blocked, long question clipped", "blocked", "", thread({"**Question** " + std::string(200, 'q')}),
       std::string(139, 'q') + "…"},
      {"blocked, white space runs collapsed", "blocked", "", thread({"**Question** Which\tcolour,  red?"}),
       theme::Clipped("Which\tcolour,  red?", 140)},
      {"open asks nothing", "open", "why", thread({"**Question** x"}), ""},
  };
  // In the clipped case 200 letters become 139 plus an ellipsis, 140 characters in all. The white
  // space case passes its expected words through theme::Clipped with the same 140, so it follows
  // whatever that function does with tabs and double spaces.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(askOf(c.status, c.last_stop, c.c), c.words);
  }
}

// Each case looks at the card of comment c1. What the card says depends on the run's state, on
// whether c1 is among the comments in Now, and on whether the run is waiting for an answer.
TEST(TasksBoard, RunWordsOnACard) {
  // The Label is set by hand to match the number of comments. The card's Shares repeats it with a
  // small first letter, and only when the run has more than one comment.
  auto run = [](std::string state, std::vector<std::string> comments, std::vector<std::string> now) {
    auto r = std::make_shared<app::Run>();
    r->ID = "r1";
    r->Agent = "scripted";
    r->AgentName = "Scripted";
    r->Comments = std::move(comments);
    r->Label = r->Comments.size() > 1 ? "Comments 1 and 2" : "Comment 1";
    r->RunView.State = std::move(state);
    r->RunView.Now = std::move(now);
    return r;
  };
  struct Case {
    const char* name;
    std::shared_ptr<app::Run> r;
    // Sets the run fields that the helper above leaves at their defaults; empty when a case needs
    // none.
    std::function<void(app::Run&)> tweak;
    std::string live, ask, pass, shares;
    bool stop;
  } cases[] = {
      {"queued", run("queued", {"c1"}, {}), {}, "Queued", "", "", "", true},
      {"starting", run("running", {"c1"}, {"c1"}), {}, "Starting…", "", "", "", true},
      {"its line", run("running", {"c1"}, {"c1"}), [](app::Run& r) { r.RunView.Line = "Reading cart.rb"; },
       "Reading cart.rb", "", "", "", true},
      {"waiting behind others", run("running", {"c2", "c1"}, {"c2"}),
       [](app::Run& r) {
         // The run is on pass 2 of 3, but Now holds c2 and not c1, so c1's card says it is queued
         // and shows no pass.
         r.RunView.Passes = 3;
         r.RunView.Pass = 2;
       },
       "Queued in run", "", "", "comments 1 and 2", true},
      {"asking", run("running", {"c1"}, {"c1"}),
       [](app::Run& r) {
         // The run has a line as well as a question. The question wins: Live stays empty and the
         // words go to Ask.
         r.RunView.Line = "Editing";
         r.RunView.Question = std::make_shared<app::RunQuestion>(app::RunQuestion{"Edit cart.rb", "edit", {}, {}});
       },
       "", "Asking: Edit cart.rb", "", "", true},
      {"second pass", run("running", {"c1"}, {"c1"}),
       [](app::Run& r) {
         // The same pass numbers as in the waiting case, but here c1 is in Now, so the card shows
         // "2 of 3". The run has no line yet, hence "Starting…".
         r.RunView.Passes = 3;
         r.RunView.Pass = 2;
       },
       "Starting…", "", "2 of 3", "", true},
      {"ended", run("completed", {"c1"}, {}), {}, "", "", "", "", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Calling an empty std::function throws, so the cases without a tweak have to be skipped here.
    if (c.tweak) c.tweak(*c.r);
    taskpane::Card card;
    card.ID = "c1";
    // Starts as true so that the check below can tell the two outcomes apart: a run that can be
    // stopped turns CanReopen off, and an ended run leaves it alone.
    card.CanReopen = true;
    runCard(card, c.r.get());
    EXPECT_EQ(card.Live, c.live);
    EXPECT_EQ(card.Ask, c.ask);
    EXPECT_EQ(card.Pass, c.pass);
    EXPECT_EQ(card.Shares, c.shares);
    EXPECT_EQ(card.Stop, c.stop);
    EXPECT_EQ(card.CanReopen, !c.stop);
    EXPECT_EQ(card.Agent, "Scripted");
    EXPECT_TRUE(card.Session);
  }
  // A comment with no run passes null, which must be accepted and leave the card without a
  // session.
  taskpane::Card none;
  runCard(none, nullptr);
  EXPECT_FALSE(none.Session);
}

// The board over a real store agrees with what the sqlite3 shell reads, per
// column, and the header counts follow.
TEST_F(TasksTest, BoardAgreesWithTheStoreStatuses) {
  ShellHarness h(tmp_);
  auto p = OpenShop(h);
  // The moves that take a fresh comment to each status, in order. An empty path leaves the comment
  // open; "blocked" and "needs_review" are reached through "working", and "resolved" through both
  // "working" and "needs_review".
  std::map<std::string, std::vector<std::string>> paths = {
      {"open", {}},
      {"working", {"working"}},
      {"blocked", {"working", "blocked"}},
      {"needs_review", {"working", "needs_review"}},
      {"dismissed", {"dismissed"}},
      {"resolved", {"working", "needs_review", "resolved"}},
  };
  for (const auto& [status, path] : paths) {
    auto id = Comment(h, *p, "A comment to be " + status);
    if (!path.empty()) Move(h, *p, id, path);
  }
  h.ws().planPanes().openTasks();
  h.Frame();
  ASSERT_TRUE(h.ws().tiles.has("tasks"));
  const auto& memo = h.ws().planPanes().tasksMemoOf(*p);
  // Keyed by card id, so the size check below proves that each of the six comments has a card,
  // whatever order the board lists them in.
  std::map<std::string, std::string> columnOf;
  for (const auto& c : memo.data.Cards) columnOf[c.ID] = c.Column;
  ASSERT_EQ(columnOf.size(), paths.size());
  // The statuses are read from the database file by the sqlite3 program, a separate process, so
  // the comparison does not lean on the snapshot that the board itself was built from.
  auto out = base::testing::Run("sqlite3 " + base::testing::ShellQuote(p->Store()->DBPath()) +
                                " 'SELECT id, status FROM comments'");
  std::istringstream rows(out.Stdout);
  const std::map<std::string, std::string> want = {{"open", "open"},         {"working", "agent"},
                                                   {"blocked", "agent"},     {"needs_review", "done"},
                                                   {"dismissed", "closed"},  {"resolved", "closed"}};
  int read = 0;
  for (std::string line; std::getline(rows, line);) {
    // The sqlite3 shell prints one row per line with a bar between the columns, as in
    // "id|working".
    auto bar = line.find('|');
    ASSERT_NE(bar, std::string::npos) << line;
    std::string id = line.substr(0, bar), status = line.substr(bar + 1);
    SCOPED_TRACE(status);
    // Indexing with an id that has no card gives an empty string, which matches no wanted column.
    // An unexpected status makes at() throw instead of passing unnoticed.
    EXPECT_EQ(columnOf[id], want.at(status));
    ++read;
  }
  // Without this count, a query that printed nothing would skip the loop and the test would still
  // pass.
  EXPECT_EQ(read, int(paths.size()));
  // Four are neither dismissed nor resolved.
  EXPECT_EQ(tasksTitle(memo, p->Snapshot()).subtitle, "4 open");
  // The blocked card asks for the person's reply.
  for (const auto& c : memo.data.Cards)
    if (c.Status == "blocked") {
      // No question was found in the thread, so the card uses the fallback words.
      EXPECT_EQ(c.Ask, "Needs your reply");
    }
  // The tasks button counts the completed card.
  EXPECT_EQ(completedCount(*p), 1);
  // The theme's colour can be looked up only with a Ui at hand, so it is taken while the button is
  // built and compared with the button's face afterwards.
  fw::Color active;
  fw::testing::Harness button([&](fw::Ui& ui) {
    active = theme::For(ui).Active;
    h.ws().planPanes().tasksButton(ui, *p);
  });
  button.Step();
  auto b = button.Find("toggle-tasks");
  ASSERT_TRUE(b);
  EXPECT_EQ(b->label, "Tasks, 1 completed");
  // The tooltip names what a press would do, and the pane was opened earlier in this test.
  EXPECT_EQ(b->tooltip, "Hide Tasks");
  // A round toggle as the other pane buttons: its symbol in its middle, its
  // face lit while the pane shows.
  auto icon = button.Find("icon");
  ASSERT_TRUE(icon);
  EXPECT_NEAR(icon->bounds.Center().x, b->bounds.Center().x, 0.5);
  EXPECT_NEAR(icon->bounds.Center().y, b->bounds.Center().y, 0.5);
  const fw::Node* face = button.tree().Find("toggle-tasks");
  ASSERT_TRUE(face);
  EXPECT_EQ(face->style.radius, 14);
  EXPECT_EQ(face->role, fw::Role::Toggle);
  EXPECT_EQ(face->checked, std::optional<bool>(true));
  EXPECT_TRUE(face->style.background == active);
}

// At the window's top left (the sidebar hidden), the Tasks button is kept
// with the window's buttons and still counts a task as it completes.
TEST_F(TasksTest, TheKeptTasksButtonCountsCompletedTasks) {
  ShellHarness h(tmp_);
  auto p = OpenShop(h);
  auto id = Comment(h, *p, "Pay is hard to find");
  h.app().sidebarHidden = true;
  h.ws().cards().bareBodies = true;
  // Runs three frames before it looks, giving a change time to reach the drawn button. A missing
  // button comes back as words, so the comparison shows it instead of a null being read.
  auto label = [&] {
    for (int i = 0; i < 3; ++i) h.Frame();
    auto b = h.ui().Find("toggle-tasks");
    return b ? b->label : std::string("no button");
  };
  // An open comment is not completed, and a count of zero is left out of the label.
  EXPECT_EQ(label(), "Tasks");
  ASSERT_TRUE(h.ui().Find("header-start-box"));
  Move(h, *p, id, {"working", "needs_review"});
  EXPECT_EQ(label(), "Tasks, 1 completed");
  // Resolving takes the comment from the done column to closed, so the count falls from one to
  // zero and disappears from the label again.
  Move(h, *p, id, {"resolved"});
  EXPECT_EQ(label(), "Tasks");
}

// The memo is rebuilt when the version, the run book or the task watch move
// and not on other frames; a scope narrows the cards and the subtitle.
TEST_F(TasksTest, MemoAndScope) {
  ShellHarness h(tmp_);
  auto p = OpenShop(h);
  auto a = Comment(h, *p, "First");
  Comment(h, *p, "Second");
  tasksMemo memo;
  tasksShown(memo, *p, nullptr);
  // The first call always builds, as the memo starts with keys that match nothing; later counts
  // are measured from here.
  int64_t builds = memo.builds;
  for (int i = 0; i < 3; ++i) tasksShown(memo, *p, nullptr);
  EXPECT_EQ(memo.builds, builds);
  // The counter is raised by hand and no comment changes, which shows that the key alone causes
  // the rebuild.
  ++p->Version;
  tasksShown(memo, *p, nullptr);
  EXPECT_EQ(memo.builds, builds + 1);
  // The screen id matches no comment, so the scoped board is empty and its message is made from
  // the scope's name.
  sidebar::Scope none{sidebar::kScopeScreen, "no-such-screen", {}, "Nowhere"};
  tasksShown(memo, *p, &none);
  EXPECT_EQ(memo.builds, builds + 2);
  EXPECT_TRUE(memo.data.Cards.empty());
  EXPECT_EQ(memo.data.Scope, "No comments in Nowhere");
  // The first number counts open cards within the scope and the second those of the whole project,
  // here none out of First and Second.
  EXPECT_EQ(tasksTitle(memo, p->Snapshot()).subtitle, "0 of 2 open");
  // The same scope made again with other words moves the key.
  none.name = "Elsewhere";
  // The scope's address is the same as in the last call, so only the copy held in scopeSeen can
  // reveal that the name changed.
  tasksShown(memo, *p, &none);
  EXPECT_EQ(memo.data.Scope, "No comments in Elsewhere");
  // Closed comments: "All resolved".
  Move(h, *p, a, {"dismissed"});
  // With the scope gone the subtitle counts the whole project again: First is dismissed and Second
  // is still open.
  tasksShown(memo, *p, nullptr);
  EXPECT_EQ(tasksTitle(memo, p->Snapshot()).subtitle, "1 open");
}

// Moves through the board follow the store's rules for a person: Completed
// is the agent's, one refused move changes nothing.
TEST_F(TasksTest, MovingCards) {
  ShellHarness h(tmp_);
  auto p = OpenShop(h);
  auto open = Comment(h, *p, "Open one");
  auto review = Comment(h, *p, "Done by the agent");
  auto dismissed = Comment(h, *p, "Dismissed one");
  Move(h, *p, review, {"working", "needs_review"});
  Move(h, *p, dismissed, {"dismissed"});
  auto& ws = h.ws();
  // The return value holds the words of a refusal; an empty string means the moves were accepted.
  EXPECT_EQ(ws.planPanes().moveCards(*p, {open}, "done"), "Only an agent can mark a task completed.");
  // An unknown card has no status, and no move starts from none.
  EXPECT_NE(ws.planPanes().moveCards(*p, {open, "c_gone"}, "closed"), "");
  // The open card could have moved to closed alone, but it was named together with an unknown one,
  // so it has to keep its status.
  EXPECT_EQ(StatusIn(*p, open), "open");
  // To Closed: the reviewed card resolves, the open one is dismissed.
  EXPECT_EQ(ws.planPanes().moveCards(*p, {review, open, dismissed}, "closed"), "");
  // An accepted move is written later, through the loop, so the new statuses must be waited for.
  ASSERT_TRUE(h.loop().RunUntil(
      [&] { return StatusIn(*p, review) == "resolved" && StatusIn(*p, open) == "dismissed"; }, "the moves"));
  // This card was in the closed column already. Naming it in the batch causes no refusal and does
  // not turn "dismissed" into "resolved".
  EXPECT_EQ(StatusIn(*p, dismissed), "dismissed");
}

}  // namespace
}  // namespace tandrel::ui::shell

namespace tandrel::ui::shell {
namespace {

// The row's time is the latest of the creation, the edit and the thread entries. The stamps mix
// offsets and fractions of a second, so they have to be compared as times and not as text: the
// edit at 08:00+02:00 is 06:00 UTC, on the day after the reply.
TEST(TasksBoard, CardTimeIsTheLatestOfTheComment) {
  store::CommentView c;
  c.ID = "c1";
  c.ScreenID = "sc1";
  c.CreatedAt = "2026-12-01T10:00:00.5Z";
  c.EditedAt = "2026-12-03T08:00:00+02:00";
  c.Thread.push_back({"agent", "Hi", "2026-12-02T10:00:00.000000001Z", false, ""});
  auto view = std::make_shared<store::ProjectView>();
  store::ScreenView s;
  s.ID = "sc1";
  s.Name = "Cart";
  s.Journeys = {"j1"};
  view->Screens.push_back(s);
  app::Snapshot snap;
  snap.View = view;
  // The index holds string views and pointers instead of copies, so the snapshot has to outlive
  // it.
  rowIndex index(snap);
  auto row = commentRow(index, c, std::nullopt);
  EXPECT_EQ(row.When, app::parseStamp(c.EditedAt));
  EXPECT_EQ(row.Screen, "Cart");
  EXPECT_EQ(row.Journeys, std::vector<std::string>{"j1"});
  // Each step removes the latest stamp, so the row falls back from the edit to the reply and then
  // to the creation.
  c.EditedAt.clear();
  EXPECT_EQ(commentRow(index, c, std::nullopt).When, app::parseStamp("2026-12-02T10:00:00.000000001Z"));
  c.Thread.clear();
  EXPECT_EQ(commentRow(index, c, std::nullopt).When, app::parseStamp("2026-12-01T10:00:00.5Z"));
  // A stamp that can't be read counts as no time at all, and with nothing else left the row keeps
  // the default WallTime.
  c.CreatedAt = "not a time";
  EXPECT_EQ(commentRow(index, c, std::nullopt).When, app::WallTime{});
}

// A card opens as the ticket below the lead map; a thread pane of the same
// comment takes it over; a question asked over the Tasks pane moves to the
// map once that pane is gone.
TEST_F(TasksTest, TicketAndQuestionHosts) {
  ShellHarness h(tmp_);
  auto p = OpenShop(h);
  auto id = Comment(h, *p, "Pay is hard to find");
  auto& ws = h.ws();
  ws.planPanes().openTasks();
  h.Frame();
  ws.reviewPanes().openTicket(*p, id);
  h.Frame();
  EXPECT_EQ(ws.ticket, id);
  EXPECT_TRUE(ws.tiles.has("ticket"));
  EXPECT_TRUE(h.ui().Find("tasks-ticket"));
  EXPECT_TRUE(h.ui().FindText("Comment 1"));
  // The board marks the card whose ticket is open, so selection and ticket name the same comment.
  EXPECT_EQ(ws.planPanes().tasksData(*p).Selected, id);
  // Its header has one close control, its own.
  const auto head = h.ui().Find("tasks-ticket-head");
  // The bounds of the ticket's head are needed below to pick out the buttons that lie inside it.
  ASSERT_TRUE(head);
  std::vector<std::string> closers;
  h.ui().tree().ForEach([&](const fw::Node& n, int) {
    const fw::Rect& b = n.bounds;
    // The right and bottom edges get half a unit of slack, so rounding in the layout does not push
    // a button out of the head.
    const bool inside = b.x >= head->bounds.x && b.y >= head->bounds.y &&
                        b.x + b.w <= head->bounds.x + head->bounds.w + 0.5f &&
                        b.y + b.h <= head->bounds.y + head->bounds.h + 0.5f;
    // Both labels are looked for, so a pane's usual close button drawn beside the ticket's own
    // would show up as a second entry.
    if (inside && n.role == fw::Role::Button && (n.label == "Close" || n.label == "Close Pane"))
      closers.push_back(n.key.text());
  });
  EXPECT_EQ(closers, std::vector<std::string>{"tasks-ticket-close"});
  // Open in New Pane closes the ticket and shows the thread pane.
  ASSERT_TRUE(h.ui().Click("tasks-ticket-pane"));
  h.Frame();
  // An empty id means that no ticket is open.
  EXPECT_EQ(ws.ticket, "");
  EXPECT_FALSE(ws.reviewPanes().threadShownIn(id).empty());
  // Opening the card again reveals that pane and leaves no ticket.
  ws.reviewPanes().openTicket(*p, id);
  EXPECT_EQ(ws.ticket, "");

  // A question asked while the Tasks pane has the focus is drawn over it.
  ws.choosePane("tasks");
  h.Frame();
  ws.planPanes().writeTasks(*p, {id});
  h.Frame();
  // The host is the pane that a pending question is drawn over. The Tasks pane has the focus, so
  // it is the host until it closes.
  EXPECT_EQ(ws.settings().askHost(), "tasks");
  EXPECT_TRUE(h.ui().Find("pane-asks"));
  ws.closePane("tasks");
  h.Frame();
  // Closing the host does not drop the question: it goes to the place where notices are shown, and
  // the same "tasks-ask" is found there.
  EXPECT_EQ(ws.settings().askHost(), ws.noticeHost());
  EXPECT_TRUE(h.ui().Find("canvas-asks"));
  EXPECT_TRUE(h.ui().Find("tasks-ask"));
}

// A comment mark of the sidebar narrows the pane and shows it; closing the
// pane forgets the scope.
TEST_F(TasksTest, MarkScopeLivesWhileThePaneIsOpen) {
  ShellHarness h(tmp_);
  auto p = OpenShop(h);
  Comment(h, *p, "Pay is hard to find");
  auto& ws = h.ws();
  sidebar::Scope scope{sidebar::kScopeScreen, "no-such-screen", {}, "Nowhere"};
  // Goes through the sidebar's own action, the one a click on a mark runs, so both opening the
  // pane and storing the scope are covered.
  ws.mapPanes().sidebar.sideActions(*p).OnMarked(scope);
  h.Frame();
  ASSERT_TRUE(ws.tiles.has("tasks"));
  ASSERT_TRUE(ws.planPanes().tasks.scope);
  EXPECT_EQ(ws.planPanes().tasksData(*p).Scope, "No comments in Nowhere");
  EXPECT_TRUE(ws.planPanes().tasksData(*p).Cards.empty());
  ws.closePane("tasks");
  // No frame runs between the close and this check, so the scope has to be cleared by the closing
  // itself and not by the next drawing.
  EXPECT_FALSE(ws.planPanes().tasks.scope);
  EXPECT_EQ(ws.planPanes().tasksData(*p).Cards.size(), 1u);
}

}  // namespace
}  // namespace tandrel::ui::shell

namespace tandrel::ui::shell {
namespace {

// The board's epic, column and card actions reach the shell's questions:
// names are asked in the board prompt, deletions confirmed.
TEST_F(TasksTest, TheBoardsEpicColumnAndCardActionsAsk) {
  Options opts;
  opts.Trash = [](std::string_view) { return base::Status{}; };
  ShellHarness h(tmp_, opts);
  auto p = OpenShop(h);
  const std::string card = Comment(h, *p, "slow checkout");
  std::string epic, column;
  bool made = false;
  // The new id arrives in a callback run by the loop. The flag tells the wait below that the
  // callback has come, whatever its status was.
  p->planEdits().NewEpic("Faster pay", {card}, [&](std::string id, base::Status st) {
    EXPECT_TRUE(st);
    epic = id;
    made = true;
  });
  ASSERT_TRUE(h.loop().RunUntil([&] { return made; }, "the epic"));
  // Left at true, the flag would end the wait for the column at once, before its id was known.
  made = false;
  p->planEdits().NewColumn("Later", [&](std::string id, base::Status st) {
    EXPECT_TRUE(st);
    column = id;
    made = true;
  });
  ASSERT_TRUE(h.loop().RunUntil([&] { return made; }, "the column"));
  // The callbacks do not prove that the snapshot has caught up. The delete questions look the epic
  // and the column up in the snapshot and ask nothing when they are missing there.
  ASSERT_TRUE(h.loop().RunUntil(
      [&] {
        auto s = p->Snapshot();
        return s.Epics && !s.Epics->empty() && s.Columns && !s.Columns->empty();
      },
      "the epic and the column in the snapshot"));
  taskpane::Actions act = h.ws().planPanes().tasksActions(*p);
  // A case expects one of two results: with prompt set, the board prompt opens with that kind and
  // text; without it, a deletion is pending and deletes checks what it names.
  struct Case {
    std::string name;
    std::function<void()> run;
    std::optional<promptKind> prompt;
    std::string text;
    std::function<bool(const ReviewPanes::deleteAsk&)> deletes;
  };
  const std::vector<Case> cases = {
      {"New Epic…", [&] { act.OnNewEpic({card}); }, promptNewEpic, "", nullptr},
      {"Rename Epic…", [&] { act.OnRenameEpic(epic); }, promptRenameEpic, "Faster pay", nullptr},
      {"Delete Epic…", [&] { act.OnDeleteEpic(epic); }, std::nullopt, "",
       [&](const ReviewPanes::deleteAsk& d) { return d.epic == epic; }},
      {"Rename Column…", [&] { act.OnRenameColumn(column); }, promptRenameColumn, "Later", nullptr},
      {"Delete Column…", [&] { act.OnDeleteColumn(column); }, std::nullopt, "",
       [&](const ReviewPanes::deleteAsk& d) { return d.column == column; }},
      {"Delete a card", [&] { act.OnDelete({card}); }, std::nullopt, "",
       [&](const ReviewPanes::deleteAsk& d) { return d.ids == std::vector<std::string>{card}; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Both questions are cleared before each case, so one left by the case before can't satisfy
    // the checks.
    h.ws().planPanes().board.prompt.reset();
    h.ws().reviewPanes().deleting.reset();
    ASSERT_TRUE(c.run);
    c.run();
    if (c.prompt) {
      ASSERT_TRUE(h.ws().planPanes().board.prompt);
      EXPECT_EQ(h.ws().planPanes().board.prompt->kind, *c.prompt);
      EXPECT_EQ(h.ws().planPanes().board.prompt->text, c.text);
      if (*c.prompt == promptNewEpic) {
        // Only a new epic carries cards along: the ones that will be put in it once it is named.
        EXPECT_EQ(h.ws().planPanes().board.prompt->items, std::vector<std::string>{card});
      }
    } else {
      ASSERT_TRUE(h.ws().reviewPanes().deleting);
      EXPECT_TRUE(c.deletes(*h.ws().reviewPanes().deleting));
    }
  }
}

TEST_F(TasksTest, WithoutATrashTheBoardOffersNoDeletion) {
  ShellHarness h(tmp_);
  auto p = OpenShop(h);
  // The action is left empty instead of failing when it runs, so the board can tell in advance
  // that deletion is not offered.
  EXPECT_FALSE(h.ws().planPanes().tasksActions(*p).OnDelete);
}

}  // namespace
}  // namespace tandrel::ui::shell
