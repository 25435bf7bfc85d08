/*
 * Checks the way from a run to its pane's data, mainly through plain functions: a hand-built run
 * or log goes in and the returned fields are compared. The run tests start from cardRunOf and set
 * only the fields they need, often with an empty snapshot so that no comment takes part. Several
 * expectations are bare numbers for the run pane's kinds and break if those are renumbered. The
 * last test needs a shell with an open project, because it covers opening panes and the memo of
 * sessionData.
 */
#include "ui/shell/plan/session_pane.h"

#include <gtest/gtest.h>

#include <set>

#include "ui/shell/plan/plan_panes.h"
#include "ui/shell/testing/tasks_fixture.h"

namespace tandrel::ui::shell {
namespace {

using testing::ShellHarness;
using testing::TasksTest;

app::WallTime at(int64_t ns) { return app::WallTime(std::chrono::nanoseconds(ns)); }

// One comment and no epic or blueprint id make this a card run; tests turn it into another kind by
// setting Epic or Blueprint. The id "c1" must match the comment made in the title test.
app::Run cardRunOf(std::string state) {
  app::Run r;
  r.ID = "run-1";
  r.Agent = "scripted";
  r.AgentName = "Scripted";
  r.Comments = {"c1"};
  r.Label = "Comment 1";
  r.RunView.State = std::move(state);
  return r;
}

TEST(SessionFeed, EntriesKindsAndUniqueIds) {
  std::vector<app::RunEntry> log = {
      {"sent", "Do the task", "", "", at(36), ""},
      {"said", "On it", "", "", at(36), ""},
      {"tool", "Read cart.rb", "read", "completed", at(36), ""},
      {"tool", "Run tests", "execute", "in_progress", at(37), ""},
      {"pass", "Pass 2 of 2: Cleanup", "", "", at(0), ""},
      {"asked", "May I?", "mystery", "failed", at(-1), ""},
      {"note", "Stopped", "think", "weird", at(71), ""},
  };
  auto e = sessionEntries(log);
  ASSERT_EQ(e.size(), log.size());
  // Three entries share 36 ns, which is "10" in base 36, so the later two gain one and two plus
  // signs. 37 gives "11", 71 gives "1z", and -1 keeps its sign.
  std::vector<std::string> ids, want = {"10", "10+", "10++", "11", "0", "-1", "1z"};
  for (const auto& x : e) ids.push_back(x.ID);
  EXPECT_EQ(ids, want);
  std::vector<int> kinds, tools, status;
  for (const auto& x : e) {
    kinds.push_back(x.Kind);
    tools.push_back(x.Tool);
    status.push_back(x.Status);
  }
  // "asked" and "note" both end as 4, the note kind.
  EXPECT_EQ(kinds, (std::vector<int>{0, 1, 2, 2, 3, 4, 4}));
  EXPECT_EQ(tools, (std::vector<int>{0, 0, 1, 4, 0, 0, 6}));
  // Status is translated for each entry, tool call or not: the asked entry marked "failed" gives
  // 3, while "weird" and empty text fall back to 0.
  EXPECT_EQ(status, (std::vector<int>{0, 0, 2, 1, 0, 3, 0}));
  EXPECT_EQ(e[2].Text, "Read cart.rb");
  EXPECT_EQ(e[3].At.time_since_epoch().count(), 37);
}

TEST(SessionFeed, AHundredThousandEntriesAtOneTimeStayUnique) {
  // Bounded work: the ids of a long feed are checked once against a set.
  std::vector<app::RunEntry> log(100000);
  for (size_t i = 0; i < log.size(); ++i) {
    log[i].Kind = "said";
    // Integer division gives each time to two neighbours, so 100,000 entries hold 50,000 times and
    // every second id needs one suffix. Entries 0 and 1 share time 0, hence "0+" below.
    log[i].At = at(int64_t(i / 2));
  }
  auto e = sessionEntries(log);
  ASSERT_EQ(e.size(), log.size());
  std::set<std::string> ids;
  for (const auto& x : e) ids.insert(x.ID);
  EXPECT_EQ(ids.size(), log.size());
  EXPECT_EQ(e[1].ID, "0+");
}

TEST(SessionData, PhasesPassesReplyLineAndAsk) {
  struct Case {
    const char* name;
    std::string state;
    std::function<void(app::Run&)> tweak;
    int phase;
    std::string pass, noReply, ask;
    bool end;
  } cases[] = {
      {"queued", "queued", {}, runpane::Queued, "", "Queued…", "", false},
      {"running", "running", {}, runpane::Running, "", "Reply available when Scripted asks for input", "", false},
      {"one pass", "running", [](app::Run& r) { r.RunView.Passes = r.RunView.Pass = 1; }, runpane::Running, "",
       "Reply available when Scripted asks for input", "", false},
      {"pass 0 of 3", "running", [](app::Run& r) { r.RunView.Passes = 3; }, runpane::Running, "",
       "Reply available when Scripted asks for input", "", false},
      {"pass 2 of 3", "running",
       [](app::Run& r) {
         r.RunView.Passes = 3;
         r.RunView.Pass = 2;
       },
       runpane::Running, "Pass 2 of 3", "Reply available when Scripted asks for input", "", false},
      {"asking", "running",
       [](app::Run& r) {
         // Waiting stays false here, so the question alone turns the phase to NeedsInput, and the
         // reply line keeps its words.
         r.RunView.Question = std::make_shared<app::RunQuestion>(app::RunQuestion{"Edit cart.rb", "edit", {}, {}});
       },
       runpane::NeedsInput, "", "Reply available when Scripted asks for input", "Edit cart.rb", false},
      {"waiting card run without a question", "running", [](app::Run& r) { r.RunView.Waiting = true; },
       runpane::NeedsInput, "", "", "Needs your reply", false},
      {"waiting epic run, empty line", "running",
       [](app::Run& r) {
         // The epic id takes the run off the card route, so the ask comes from Line, and an empty
         // Line gives the stock words.
         r.Epic = "ep_1";
         r.RunView.Waiting = true;
       },
       runpane::NeedsInput, "", "", "Needs your reply", false},
      {"waiting blueprint run with a line", "running",
       [](app::Run& r) {
         r.Blueprint = "bp_1";
         r.Comments.clear();
         r.RunView.Waiting = true;
         r.RunView.Line = "Which device?";
       },
       runpane::NeedsInput, "", "", "Which device?", false},
      {"completed", "completed", {}, runpane::Completed, "", "Run ended", "", true},
      {"failed", "failed", {}, runpane::Failed, "", "Run ended", "", true},
      {"stopped", "stopped", {}, runpane::Stopped, "", "Run ended", "", true},
      {"unknown state", "paused", {}, runpane::Stopped, "", "Run ended", "", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    app::Run r = cardRunOf(c.state);
    if (c.tweak) c.tweak(r);
    // The snapshot has no view, so blockedComment finds nothing and a waiting card run gets the
    // stock words.
    auto d = sessionOf(app::Snapshot{}, r, "opus", {});
    EXPECT_EQ(d.Phase, c.phase);
    EXPECT_EQ(d.Pass, c.pass);
    EXPECT_EQ(d.NoReply, c.noReply);
    EXPECT_EQ(d.Ask ? d.Ask->Title : "", c.ask);
    EXPECT_EQ(d.End.has_value(), c.end);
    EXPECT_EQ(d.Agent, "Scripted");
    EXPECT_EQ(d.Chip, "opus");
  }
}

TEST(SessionData, TheQuestionShowsOnceAndItsOptionKinds) {
  app::Run r = cardRunOf("running");
  r.RunView.Question = std::make_shared<app::RunQuestion>(app::RunQuestion{
      "Edit cart.rb",
      "edit",
      {{"a", "Allow", "allow_once"},
       {"b", "Always", "allow_always"},
       {"c", "No", "reject_once"},
       {"d", "Never", "reject_always"},
       {"e", "Maybe", "something_else"}},
      {}});
  // Both entries are of kind "asked", but only the last repeats the question's title, so one of
  // the two stays.
  r.RunView.Log = {{"asked", "Other question", "", "", at(1), ""}, {"asked", "Edit cart.rb", "", "", at(2), ""}};
  auto d = sessionOf(app::Snapshot{}, r, "", {});
  ASSERT_EQ(d.Entries.size(), 1u);
  EXPECT_EQ(d.Entries[0].Text, "Other question");
  ASSERT_TRUE(d.Ask);
  std::vector<int> kinds;
  for (const auto& o : d.Ask->Options) kinds.push_back(o.Kind);
  EXPECT_EQ(kinds, (std::vector<int>{0, 1, 2, 3, 0}));
  // Another text last stays in the feed.
  r.RunView.Log.back().Text = "Something else";
  EXPECT_EQ(sessionOf(app::Snapshot{}, r, "", {}).Entries.size(), 2u);
}

// A run waiting for the person says its line once, as the ask, not also
// as the feed's last entry; an earlier line of the same words stays.
TEST(SessionData, TheLineARunWaitsWithShowsOnce) {
  app::Run r = cardRunOf("running");
  r.RunView.Waiting = true;
  r.RunView.Log = {{"asked", "Needs your reply", "", "", at(1), ""},
                   {"said", "Done?", "", "", at(2), ""},
                   {"asked", "Needs your reply", "", "", at(3), ""}};
  // Without a view the card run's ask is "Needs your reply", which equals the last entry's text
  // and so triggers the removal.
  auto d = sessionOf(app::Snapshot{}, r, "", {});
  ASSERT_TRUE(d.Ask);
  EXPECT_EQ(d.Ask->Title, "Needs your reply");
  ASSERT_EQ(d.Entries.size(), 2u);
  EXPECT_EQ(d.Entries[0].Text, "Needs your reply");
  EXPECT_EQ(d.Entries[1].Text, "Done?");
  // No longer waiting: the line stays in the feed.
  r.RunView.Waiting = false;
  EXPECT_EQ(sessionOf(app::Snapshot{}, r, "", {}).Entries.size(), 3u);
}

TEST(SessionData, EndCardActions) {
  app::Run r = cardRunOf("stopped");
  r.RunView.Why = "Stopped by you";
  // With no folder set, sessionEnd returns before adding an action, though the end card itself is
  // there.
  auto none = sessionOf(app::Snapshot{}, r, "", {});
  ASSERT_TRUE(none.End);
  EXPECT_TRUE(none.End->Actions.empty()) << "no folder, no actions";
  r.RunView.Folder = "/work/tree";
  auto names = [&](const std::vector<editors::Editor>& eds) {
    std::vector<std::string> out;
    for (const auto& a : sessionEnd(r, eds).Actions) out.push_back(a.ID + "=" + a.Name);
    return out;
  };
  EXPECT_EQ(names({}), std::vector<std::string>{"finder=Show in Folder"});
  // The number in an id is the editor's Kind, which endAction matches when the button is pressed.
  // The folder action follows the editors.
  EXPECT_EQ(names({{editors::kZed, "/usr/bin/zed"}, {editors::kVSCode, "/usr/bin/code"}}),
            (std::vector<std::string>{"editor-1=Open in Zed", "editor-2=Open in VS Code", "finder=Show in Folder"}));
  EXPECT_EQ(sessionEnd(r, {}).Why, "Stopped by you");
}

TEST(SessionTitle, CardWordsAndOtherRuns) {
  auto view = std::make_shared<store::ProjectView>();
  store::CommentView c;
  c.ID = "c1";
  // Markup, length and a second paragraph each exercise one step of cardWords: stripping, clipping
  // to 60 and cutting at the first newline.
  c.Text = "The **pay** button is far too hard to find on the cart screen when scrolling down\n\nMore.";
  view->Comments.push_back(c);
  app::Snapshot snap;
  snap.View = view;
  app::Run r = cardRunOf("running");
  auto t = sessionTitle(snap, &r);
  EXPECT_EQ(t.title, "Comment 1");
  // 59 characters of text plus the ellipsis make 60.
  EXPECT_EQ(t.subtitle, "The pay button is far too hard to find on the cart screen w…");
  EXPECT_EQ(t.icon, "sparkles");
  r.Comments = {"c1", "c2"};
  EXPECT_EQ(sessionTitle(snap, &r).subtitle, "");
  r.Comments = {"c1"};
  // The single comment is back, so only the epic id can empty the subtitle.
  r.Epic = "ep_1";
  EXPECT_EQ(sessionTitle(snap, &r).subtitle, "");
  auto gone = sessionTitle(snap, nullptr);
  EXPECT_EQ(gone.title, "Run");
  EXPECT_EQ(gone.subtitle, "");
}

// A session pane whose run the book doesn't know says so; the one pane of a
// run is revealed rather than opened twice; the data is built once per
// change of the run book.
TEST_F(TasksTest, SessionPanes) {
  ShellHarness h(tmp_);
  auto p = OpenShop(h);
  auto& ws = h.ws();
  // openSession doesn't look the run up, so an unknown id still gets a pane, and the words appear
  // once a frame draws it.
  ws.planPanes().openSession("no-such-run", true);
  h.Frame();
  EXPECT_TRUE(h.ui().FindText("Run unavailable"));
  int sessions = 0;
  for (const auto& id : shell::panes(ws.tiles.Root.get()))
    if (ws.tiles.spec(id).first.Kind == "session") ++sessions;
  ws.planPanes().openSession("no-such-run", true);
  h.Frame();
  int again = 0;
  for (const auto& id : shell::panes(ws.tiles.Root.get()))
    if (ws.tiles.spec(id).first.Kind == "session") ++again;
  EXPECT_EQ(again, sessions);
  EXPECT_EQ(sessions, 1);

  auto run = std::make_shared<app::Run>(cardRunOf("running"));
  run->RunView.Log = {{"said", "Hello there", "", "", at(5), ""}};
  // A pane of its own, apart from the workspace's, lets the test count builds from zero.
  sessionPane pane;
  // d refers into pane.memo, so later calls with this pane change what it shows.
  const auto& d = ws.planPanes().sessionData(*p, run, pane);
  EXPECT_EQ(d.Entries.size(), 1u);
  // Same run object and no change of the book in between, so the memo serves this call.
  ws.planPanes().sessionData(*p, run, pane);
  EXPECT_EQ(pane.memo.builds, 1);
  // The copy has equal fields but another address, and the address is what the memo compares.
  auto other = std::make_shared<app::Run>(*run);
  ws.planPanes().sessionData(*p, other, pane);
  EXPECT_EQ(pane.memo.builds, 2) << "another run object rebuilds";
}

}  // namespace
}  // namespace tandrel::ui::shell
