// Card runs end to end: comments given to the scripted ACP agent, registered
// as a custom agent in the Zed settings, working in a worktree or the project
// folder, with the real command-line tool as its MCP server.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <thread>

#include "acp/testing/scripted_agent.h"
#include "app/agents/agent_runs.h"
#include "app/agents/run_book.h"
#include "app/review/comments_ops.h"
#include "app/testing/comments.h"
#include "base/json.h"
#include "coreproc/version.h"
#include "gitx/testing/test_repo.h"
#include "paths/paths.h"
#include "store/collab/anchors.h"
#include "store/collab/comment_status.h"
#include "store/collab/comments.h"

namespace tandrel::app {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// The first turn asks a permission question and ends once it is answered.
constexpr std::string_view kAsksOnce = R"({"on":{"session/prompt":[
    [{"permission":{"id":7,"params":{"sessionId":"s1","toolCall":{"toolCallId":"t1","title":"Edit cart.rb","kind":"edit"},
      "options":[{"optionId":"yes","name":"Allow","kind":"allow_once"}]}}},
     {"reply":{"stopReason":"end_turn"}}],
    [{"reply":{"stopReason":"end_turn"}}]]}})";

// Ready sets up the agent, the project and two comments; Give asks and approves in one step;
// UntilEnded runs the loop until the run is over. Tests then compare the run's view, the store and
// the agent's own log, which are three separate accounts of the same run.
class CardRunTest : public testing::CommentModelTest {
 protected:
  // Registers each agent as a custom agent running its script.
  void Register(const std::vector<std::pair<std::string, std::string_view>>& agents, std::string_view extra = "") {
    std::string servers;
    for (const auto& [id, script] : agents) {
      // The map keeps each agent for the whole test, so its log can still be read after its
      // process has ended.
      auto& a = agents_.try_emplace(id, script).first->second;
      std::string args;
      const auto argv = a.argv();
      // The settings name the interpreter as the command, so argv[0] is left out and args starts
      // at index 1. An argv of python3, a.py and b gives the list a.py, b.
      for (size_t i = 1; i < argv.size(); ++i) args += (i > 1 ? "," : "") + base::ToJson(argv[i]).value();
      servers += (servers.empty() ? "" : ",") + base::ToJson(id).value() +
                 R"(:{"type":"custom","command":"/usr/bin/python3","args":[)" + args + "]" + std::string(extra) + "}";
    }
    const std::string zed = std::string(::getenv("HOME")) + "/.config/zed/settings.json";
    // Opening a file doesn't create the folders above it. The stream below replaces the whole
    // file, so a second Register drops the agents of the first.
    fs::create_directories(fs::path(zed).parent_path());
    std::ofstream(zed) << R"({"agent_servers":{)" << servers << "}}";
  }

  // The agent "scripted" running the script, and two comments landed.
  Project& Ready(std::string_view script, std::string_view work_in = "", std::string_view extra = "") {
    Register({{"scripted", script}}, extra);
    Project& p = Landed();
    AgentSettings s = app_->agentSettings;
    s.WorkIn = std::string(work_in);
    app_->SetAgentSettings(s);
    // These are comments 1 and 2 of the project, and the labels, branch names and messages
    // expected below rely on that order.
    first_id_ = Comment("Pay is hard to find");
    second_id_ = Comment("The total is wrong");
    return p;
  }

  // Waits for two things: the save, which gives the id, and the snapshot that shows the comment.
  // Returning after the save alone would let a test give a comment the model doesn't list yet.
  std::string Comment(std::string text) {
    CommentDraft d;
    d.FrameID = FrameOf("s1");
    d.X = 0.5;
    d.Y = 0.875;
    d.Text = std::move(text);
    bool done = false;
    std::string id;
    app_->Project()->comments().AddComment(d, [&](base::Status st, model::Comment c) {
      EXPECT_TRUE(st) << st.error().Message();
      id = c.ID;
      done = true;
    });
    Wait(done, "the comment's save");
    EXPECT_TRUE(loop_.RunUntil([&] { return Has(id); }, "the comment in the snapshot"));
    return id;
  }

  bool Has(const std::string& id) {
    auto snap = app_->Project()->Snapshot();
    // Until the first view is built there is nothing to search, which counts as not there yet and
    // keeps the caller waiting.
    if (!snap.View) return false;
    return std::ranges::any_of(snap.View->Comments, [&](const auto& c) { return c.ID == id; });
  }

  // Gives the comments and approves the question; the run.
  std::shared_ptr<app::Run> Give(const std::vector<std::string>& ids, std::string_view agent = "scripted") {
    Project& p = *app_->Project();
    bool done = false;
    std::shared_ptr<GiveQuestion> q;
    p.agents().PrepareGive(ids, agent, [&](std::shared_ptr<GiveQuestion> got, base::Status st) {
      EXPECT_TRUE(st) << st.error().Message();
      q = std::move(got);
      done = true;
    });
    Wait(done, "the give question");
    if (!q) return nullptr;
    // Kept from before the approval, because approving is what grants the trust.
    trusted_ = q->Trusted;
    auto st = p.agents().ApproveGive(q.get());
    EXPECT_TRUE(st) << st.error().Message();
    // The newest run is the last in the list.
    auto runs = p.agents().Runs();
    return runs.empty() ? nullptr : runs.back();
  }

  // Runs the loop, moving the fake clock, until pred holds.
  void Until(const std::function<bool()>& pred, std::string_view what) {
    UntilTicking(pred, what, std::chrono::seconds(60));
  }
  void UntilEnded(const app::Run& run) {
    // An empty state means the run has not begun to report, so it must not be taken for an end.
    Until([&] { return !run.RunView.State.empty() && !Alive(run.RunView.State); }, "the run's end");
  }

  // Reads the store and not the snapshot, so a status is seen as soon as it is written. A read
  // that fails gives "gone".
  std::string StatusOf(const std::string& id) {
    auto c = store::GetComment(base::Background(), *app_->Project()->Store(), id);
    return c ? c->Status : "gone";
  }

  // Matches the method as raw text, then cuts the five bytes of "recv " so that what is left is
  // the JSON message.
  std::vector<std::string> Logged(std::string_view method, const std::string& agent = "scripted") {
    std::vector<std::string> out;
    for (const std::string& l : agents_.at(agent).Log()) {
      if (l.starts_with("recv ") && l.find("\"method\":\"" + std::string(method) + "\"") != std::string::npos) {
        out.push_back(l.substr(5));
      }
    }
    return out;
  }

  std::vector<std::string> Entries(const app::Run& run, std::string_view kind) {
    std::vector<std::string> out;
    for (const RunEntry& e : run.RunView.Log) {
      if (e.Kind == kind) out.push_back(e.Text);
    }
    return out;
  }

  std::map<std::string, acp::testing::ScriptedAgent> agents_;
  std::string first_id_, second_id_;
  bool trusted_ = false;  // the last give question's
};

// The whole path of a plain run: the trust given, the worktree and branch, the messages sent, the
// feed, each comment's history and thread, and the record kept in the store.
TEST_F(CardRunTest, TwoCardsInAWorktreeAreHandedInForReview) {
  Project& p = Ready(R"({"on":{"session/prompt":[
      [{"update":{"sessionUpdate":"agent_message_chunk","content":{"type":"text","text":"I moved the Pay button."}}},
       {"reply":{"stopReason":"end_turn"}}],
      [{"reply":{"stopReason":"end_turn"}}]]}})");
  // The first comment is given twice, but the label, the history and the record below show it
  // once.
  auto run = Give({first_id_, second_id_, first_id_});
  ASSERT_NE(run, nullptr);
  // Nobody has approved this agent yet. The check after the run finds the grant for the same
  // project, name and command.
  EXPECT_FALSE(trusted_);
  EXPECT_EQ(run->Label, "Comments 1 and 2");
  UntilEnded(*run);
  EXPECT_EQ(run->RunView.State, "completed") << run->RunView.Why;

  // The trust the person gave, by name.
  auto granted = app_->trust()->Check(coreproc::AgentStartRequest(p.Root, "scripted", run->rn->agent.Argv));
  ASSERT_TRUE(granted);
  EXPECT_TRUE(granted->granted);
  EXPECT_EQ(app_->agentSettings.LastAgent, "scripted");

  // The worktree on its own branch.
  const std::string tree = paths::Join(paths::ProjectDir(p.RootCommit), "worktrees", "tandrel-1-pay-is-hard-to-find");
  const std::string trees = gitx::testing::ShOut(p.Root, "git worktree list --porcelain");
  EXPECT_NE(trees.find("worktree " + tree), std::string::npos) << trees;
  EXPECT_NE(trees.find("branch refs/heads/tandrel/1-pay-is-hard-to-find"), std::string::npos) << trees;
  EXPECT_EQ(run->RunView.Branch, "tandrel/1-pay-is-hard-to-find");

  // What the agent was sent.
  auto init = Logged("initialize");
  ASSERT_EQ(init.size(), 1u);
  EXPECT_NE(init[0].find(R"("clientInfo":{"name":"tandrel","title":"Tandrel","version":")" +
                         std::string(coreproc::kAppVersion) + "\""),
            std::string::npos)
      << init[0];
  auto news = Logged("session/new");
  ASSERT_EQ(news.size(), 1u);
  // The agent works in the tree, while the MCP server below is pointed at the project's root, so
  // the comments it reads and moves are the project's and not those of a copy.
  EXPECT_NE(news[0].find("\"cwd\":" + base::ToJson(tree).value()), std::string::npos) << news[0];
  EXPECT_NE(news[0].find(R"("name":"tandrel","command":)" + base::ToJson(std::string(TANDREL_PROGRAM)).value() +
                         R"(,"args":["mcp","--project",)" + base::ToJson(p.Root).value() +
                         R"(,"--agent","scripted"])"),
            std::string::npos)
      << news[0];
  auto prompts = Logged("session/prompt");
  // Both comments go into a single task prompt, so two cards still make two prompts: the task and
  // the cleanup.
  ASSERT_EQ(prompts.size(), 2u) << "the task and the cleanup pass";
  EXPECT_NE(prompts[0].find("Pay is hard to find"), std::string::npos);
  EXPECT_NE(prompts[0].find("The total is wrong"), std::string::npos);
  EXPECT_NE(prompts[0].find(R"("type":"image")"), std::string::npos);
  EXPECT_NE(prompts[1].find("Review your changes for dead code"), std::string::npos);

  // The feed, the comments and the record.
  EXPECT_EQ(Entries(*run, "pass"), (std::vector<std::string>{"Pass 1 of 2: Task", "Pass 2 of 2: Cleanup"}));
  for (const std::string& id : {first_id_, second_id_}) {
    EXPECT_EQ(StatusOf(id), "needs_review");
    auto moves = store::CommentHistory(base::Background(), *p.Store(), id);
    ASSERT_TRUE(moves);
    std::vector<std::string> to;
    for (const auto& m : *moves) to.push_back(m.To);
    // The history holds moves, so it begins with the step out of open. sent comes from taking the
    // card, working from the first pass and needs_review from the hand-in.
    EXPECT_EQ(to, (std::vector<std::string>{"sent", "working", "needs_review"}));
    auto c = store::GetComment(base::Background(), *p.Store(), id);
    ASSERT_TRUE(c);
    ASSERT_FALSE(c->Thread.empty());
    // The cleanup turn says nothing, so the words handed in are those of the first turn.
    EXPECT_EQ(c->Thread.back().Text, "**Submitted for review**\n\nI moved the Pay button.");
  }
  auto records = store::ListAgentRuns(base::Background(), *p.Store());
  ASSERT_TRUE(records);
  ASSERT_EQ(records->size(), 1u);
  EXPECT_EQ((*records)[0].State, "run_completed");
  // A completed run leaves one piece of evidence, its end time; a stopped one has a reason after
  // it.
  ASSERT_EQ((*records)[0].Evidence.size(), 1u);
  EXPECT_TRUE((*records)[0].Evidence[0].starts_with("ended:"));
  EXPECT_EQ((*records)[0].CommentIDs, (std::vector<std::string>{first_id_, second_id_}));
  // RunFor no longer finds the run once it has ended, while RunOf still does, so the card can show
  // its last run.
  EXPECT_FALSE(p.agents().RunFor(first_id_));
  EXPECT_EQ(p.agents().RunOf(first_id_), run);
}

// An agent's words arrive on another thread than its answer. This holds the words back until well
// after the answer and checks that they still end up in the thread.
TEST_F(CardRunTest, WordsHeldBackPastTheAnswerStillReachTheHandIn) {
  Project& p = Ready(R"({"on":{"session/prompt":[
      [{"update":{"sessionUpdate":"agent_message_chunk","content":{"type":"text","text":"I moved the Pay button."}}},
       {"reply":{"stopReason":"end_turn"}}],
      [{"reply":{"stopReason":"end_turn"}}]]}})",
                     "folder");
  // The first update waits on the delivery thread until the clock is well
  // past the moment the agent answered the first prompt.
  std::atomic<bool> held{false};
  acp::deliveryHooks().beforeHandOver = [&, clock = clock_](const acp::Session& s) {
    // Only the first update is held. exchange returns the old value, so later ones see true and
    // pass straight through.
    if (held.exchange(true)) return;
    while (s.KeptAtAnswer() == 0) std::this_thread::sleep_for(1ms);
    // The fake clock is moved by the loop in UntilEnded, so this thread sleeps in real time until
    // five fake seconds have gone by. A real delay alone wouldn't get past a limit measured on the
    // fake clock.
    const WallTime answered = clock->Now();
    while (clock->Now() < answered + 5s) std::this_thread::sleep_for(1ms);
  };
  // The hooks are global and refer to held, a local. This is declared after held and so destroyed
  // before it, which takes the hooks away first even when an ASSERT leaves the test early.
  struct unhook {
    ~unhook() { acp::deliveryHooks() = {}; }
  } unhook_last;
  auto run = Give({first_id_});
  ASSERT_NE(run, nullptr);
  UntilEnded(*run);
  EXPECT_EQ(run->RunView.State, "completed") << run->RunView.Why;
  // Without this the test would also pass if the hook had never run.
  EXPECT_TRUE(held.load());
  auto c = store::GetComment(base::Background(), *p.Store(), first_id_);
  ASSERT_TRUE(c);
  ASSERT_FALSE(c->Thread.empty());
  EXPECT_EQ(c->Thread.back().Text, "**Submitted for review**\n\nI moved the Pay button.");
}

// Each script ends the agent at another point, and the person must get a sentence that fits. Two
// of them use error code -32000 in session/new: one becomes a request to sign in, the other shows
// the agent's message with a capital, so the code alone doesn't decide.
TEST_F(CardRunTest, EndsHaveTheirWords) {
  struct Case {
    std::string agent;
    std::string_view script;
    std::string_view why;
  };
  const Case cases[] = {
      {"exits-127", R"({"on":{"initialize":[{"stderr":"no such tool\n"},{"exit":127}]}})",
       "exits-127 couldn't start: no such tool"},
      {"exits-1", R"({"on":{"initialize":[{"exit":1}]}})", "exits-1 quit (exit status 1)"},
      {"signs-in", R"({"on":{"session/new":[{"error":{"code":-32000,"message":"auth"}}]}})",
       "signs-in requires sign-in. Run it in a terminal once, then try again"},
      {"overloaded", R"({"on":{"session/new":[{"error":{"code":-32000,"message":"model overloaded"}}]}})",
       "overloaded: Model overloaded"},
      {"tokens", R"({"on":{"session/prompt":[{"reply":{"stopReason":"max_tokens"}}]}})",
       "tokens reached its token limit"},
  };
  // Register rewrites the settings, so all five agents have to go in with one call.
  std::vector<std::pair<std::string, std::string_view>> agents;
  for (const Case& c : cases) agents.emplace_back(c.agent, c.script);
  Register(agents);
  Project& p = Landed();
  AgentSettings s = app_->agentSettings;
  s.WorkIn = "folder";
  app_->SetAgentSettings(s);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.agent);
    // Each case needs a comment of its own, because the one before it has been moved to failed and
    // carries that run's reason.
    const std::string id = Comment("Broken for " + c.agent);
    auto run = Give({id}, c.agent);
    ASSERT_NE(run, nullptr);
    UntilEnded(*run);
    EXPECT_EQ(run->RunView.State, "failed");
    EXPECT_EQ(run->RunView.Why, c.why);
    EXPECT_EQ(StatusOf(id), "failed");
    EXPECT_EQ(p.agents().LastStop(id), c.why);
  }
  // The first run belongs to exits-127, whose stderr line appears both as a note in the feed and
  // inside the reason.
  const auto stderr_notes = [&] {
    for (const RunEntry& e : p.agents().Runs().front()->RunView.Log) {
      if (e.Kind == "note") return e.Text;
    }
    return std::string();
  }();
  EXPECT_EQ(stderr_notes, "stderr: no such tool");
}

// An agent that never got going leaves no worktree or branch behind, however
// often it is tried; a run that worked keeps both.
TEST_F(CardRunTest, AFailedStartRemovesItsWorktreeAndBranch) {
  struct Case {
    std::string agent;
    std::string_view script;
  };
  // One agent dies before it has answered initialize, the other gets as far as session/new. Both
  // ends come before a session exists, so there is no work to keep.
  const Case cases[] = {
      {"exits-127", R"({"on":{"initialize":[{"stderr":"no such tool\n"},{"exit":127}]}})"},
      {"signs-in", R"({"on":{"session/new":[{"error":{"code":-32000,"message":"auth"}}]}})"},
  };
  std::vector<std::pair<std::string, std::string_view>> agents;
  for (const Case& c : cases) agents.emplace_back(c.agent, c.script);
  agents.emplace_back("works", R"({"on":{"session/prompt":[{"reply":{"stopReason":"end_turn"}}]}})");
  Register(agents);
  Project& p = Landed();
  const std::string trees = paths::Join(paths::ProjectDir(p.RootCommit), "worktrees");
  auto left = [&] {
    std::vector<std::string> out;
    // The error code makes a missing worktrees folder read as an empty one; without it the
    // iterator would throw.
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(trees, ec)) out.push_back(e.path().filename().string());
    for (std::string_view line : {gitx::testing::ShOut(p.Root, "git worktree list --porcelain"),
                                  gitx::testing::ShOut(p.Root, "git branch --list 'tandrel/*'")}) {
      std::string l(line);
      for (size_t at = 0; (at = l.find("tandrel/", at)) != std::string::npos; ++at) {
        out.push_back(l.substr(at, l.find('\n', at) - at));
      }
    }
    return out;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.agent);
    // The second attempt would show what the first left behind, such as a branch name already in
    // use.
    for (int attempt = 1; attempt <= 2; ++attempt) {
      SCOPED_TRACE(attempt);
      auto run = Give({Comment("Pay is hidden")}, c.agent);
      ASSERT_NE(run, nullptr);
      UntilEnded(*run);
      EXPECT_EQ(run->RunView.State, "failed");
      // The view forgets the branch and the folder too, so it doesn't point to a place that was
      // removed.
      EXPECT_EQ(run->RunView.Branch, "");
      EXPECT_EQ(run->RunView.Folder, "");
      EXPECT_EQ(left(), std::vector<std::string>{});
    }
  }
  auto run = Give({Comment("Pay is hidden")}, "works");
  ASSERT_NE(run, nullptr);
  UntilEnded(*run);
  EXPECT_EQ(run->RunView.State, "completed") << run->RunView.Why;
  // Two agents tried twice used up comments 1 to 4, so this one is 5. It shows three times: as the
  // folder, as the branch of that worktree and in the list of branches.
  EXPECT_EQ(left(), (std::vector<std::string>{"tandrel-5-pay-is-hidden", "tandrel/5-pay-is-hidden",
                                              "tandrel/5-pay-is-hidden"}));
}

// The test stands in for both the agent's tool and the person: it blocks the comment during the
// turn, ends the turn, then replies in the thread.
TEST_F(CardRunTest, ABlockedCommentWaitsForTheReplyInItsThread) {
  Project& p = Ready(kAsksOnce, "folder");
  auto run = Give({first_id_});
  ASSERT_NE(run, nullptr);
  Until([&] { return run->RunView.Question != nullptr; }, "the permission question");
  EXPECT_EQ(run->RunView.Question->Title, "Edit cart.rb");
  // A refused answer leaves the question open, which is why "yes" is still accepted below.
  EXPECT_EQ(p.agents().AnswerRun(*run, "no").error().Message(), "That isn't one of the answers the agent offered.");
  // The agent asks the person before it ends its turn, as its MCP tool would.
  store::Actor agent{std::string(store::kActorAgent), "scripted"};
  // The comment must be blocked while the turn is still open. The run looks for blocked comments
  // as soon as the turn ends, and would otherwise go on to the cleanup pass.
  ASSERT_TRUE(store::SetCommentStatus(base::Background(), *p.Store(), first_id_, "blocked", agent));
  ASSERT_TRUE(p.agents().AnswerRun(*run, "yes"));
  Until([&] { return run->RunView.Waiting; }, "the wait for the reply");
  EXPECT_EQ(Entries(*run, "asked").back(), "Waiting for your reply on comment 1");
  // The status was written straight to the store, so the reply waits until the model has read it
  // back.
  Until([&] { return p.Snapshot().View && std::ranges::any_of(p.Snapshot().View->Comments, [&](const auto& c) {
                       return c.ID == first_id_ && c.Status == "blocked";
                     }); },
        "the blocked comment in the snapshot");
  p.comments().AddReply(first_id_, "Put it under the total.");
  UntilEnded(*run);
  EXPECT_EQ(run->RunView.State, "completed") << run->RunView.Why;
  auto prompts = Logged("session/prompt");
  // The task, the person's answer and the cleanup. The answer comes second because the run stays
  // in its first pass until no comment is blocked.
  ASSERT_EQ(prompts.size(), 3u);
  EXPECT_NE(prompts[1].find("The person answered on comment 1: Put it under the total."), std::string::npos);
  EXPECT_EQ(StatusOf(first_id_), "needs_review");
}

// A stop by the person gives the comment back as open, so it can be given again, where a failure
// would mark it failed.
TEST_F(CardRunTest, AStopWhileWaitingGivesTheCommentsBack) {
  Project& p = Ready(kAsksOnce, "folder");
  auto run = Give({first_id_});
  ASSERT_NE(run, nullptr);
  Until([&] { return run->RunView.Question != nullptr; }, "the permission question");
  store::Actor agent{std::string(store::kActorAgent), "scripted"};
  ASSERT_TRUE(store::SetCommentStatus(base::Background(), *p.Store(), first_id_, "blocked", agent));
  ASSERT_TRUE(p.agents().AnswerRun(*run, "yes"));
  Until([&] { return run->RunView.Waiting; }, "the wait for the reply");
  p.agents().StopRun(*run);
  UntilEnded(*run);
  EXPECT_EQ(run->RunView.State, "stopped");
  EXPECT_EQ(run->RunView.Why, "Stopped by you.");
  EXPECT_EQ(StatusOf(first_id_), "open");
  auto records = store::ListAgentRuns(base::Background(), *p.Store());
  ASSERT_TRUE(records);
  ASSERT_EQ(records->size(), 1u);
  EXPECT_EQ((*records)[0].State, "run_stopped");
  // The reason is the last piece of evidence in the record, and LastStop gives the same words for
  // the comment.
  EXPECT_EQ((*records)[0].Evidence.back(), "why:Stopped by you.");
  EXPECT_EQ(p.agents().LastStop(first_id_), "Stopped by you.");
}

TEST_F(CardRunTest, AStopDuringATurnAsksTheAgentToCancelBeforeItCloses) {
  Project& p = Ready(R"({"on":{"session/prompt":[[{"wait_cancel":true}]]}})");
  auto run = Give({first_id_});
  ASSERT_NE(run, nullptr);
  // Stopping earlier could catch the run before a turn has begun, and then there would be nothing
  // to cancel.
  Until([&] { return !Logged("session/prompt").empty(); }, "the turn");
  p.agents().StopRun(*run);
  UntilEnded(*run);
  EXPECT_EQ(run->RunView.State, "stopped");
  EXPECT_EQ(run->RunView.Why, "Stopped by you.");
  // The agent heard the cancel before its input closed, and answered it.
  const auto log = agents_.at("scripted").Log();
  auto cancel = std::ranges::find_if(log, [](const std::string& l) {
    return l.starts_with("recv ") && l.find("\"method\":\"session/cancel\"") != std::string::npos;
  });
  ASSERT_NE(cancel, log.end()) << ::testing::PrintToString(log);
  auto eof = std::ranges::find(log, std::string("eof"));
  // The agent may end without logging an end of input, so a missing eof passes. If it is there,
  // the cancel has to stand before it in the log.
  EXPECT_TRUE(eof == log.end() || cancel < eof) << ::testing::PrintToString(log);
}

TEST_F(CardRunTest, OptionsThatTurnChecksOffAreLeftOut) {
  // The agent offers a mode that bypasses permissions and a switch that skips them, and the
  // settings ask for both, for an option it doesn't offer, and for a harmless model.
  Project& p = Ready(
      R"({"on":{"session/new":[{"reply":{"sessionId":"s1",
        "modes":{"currentModeId":"ask","availableModes":[{"id":"ask","name":"Ask"},{"id":"bypassPermissions","name":"Bypass"}]},
        "configOptions":[{"id":"model","name":"Model","type":"select","currentValue":"slow",
                          "options":[{"value":"fast","name":"Fast"},{"value":"slow","name":"Slow"}]},
                         {"id":"skipPermissions","name":"Skip","type":"boolean","currentValue":false}]}}]}})",
      "folder",
      R"(,"default_config_options":{"mode":"bypassPermissions","skipPermissions":true,"dangerously_allow_all":true,"model":"fast"})");
  auto run = Give({first_id_});
  ASSERT_NE(run, nullptr);
  UntilEnded(*run);
  EXPECT_EQ(run->RunView.State, "completed") << run->RunView.Why;
  auto sets = Logged("session/set_config_option");
  // Only the model reaches the agent.
  ASSERT_EQ(sets.size(), 1u);
  EXPECT_NE(sets[0].find(R"("configId":"model","value":"fast")"), std::string::npos) << sets[0];
  // A mode has a request of its own, so an empty list of set_config_option calls for it would not
  // be enough.
  EXPECT_TRUE(Logged("session/set_mode").empty());
  // Each option left out is told to the person with its value. The notes follow the order of the
  // names, not that of the settings.
  EXPECT_EQ(Entries(*run, "note"),
            (std::vector<std::string>{
                "Left out dangerously_allow_all = true: it turns the agent's permission checks off.",
                "Left out mode = bypassPermissions: it turns the agent's permission checks off.",
                "Set model to fast.",
                "Left out skipPermissions = true: it turns the agent's permission checks off.",
            }));
  (void)p;
}

// Five runs compete for four places, which shows the limit, the queue and a stop that reaches a
// run before it has started.
TEST_F(CardRunTest, FourWorktreeRunsAtATimeAndAStopWhileQueuedMakesNoWorktree) {
  // Each turn waits until the test answers its question, so the runs hold their slots.
  Project& p = Ready(kAsksOnce);
  std::vector<std::string> ids{first_id_, second_id_};
  // Three more comments and the two from Ready make five, one for each run.
  for (int i = 0; i < 3; ++i) ids.push_back(Comment("More " + std::to_string(i)));
  std::vector<std::shared_ptr<app::Run>> runs;
  for (const std::string& id : ids) runs.push_back(Give({id}));
  // A run that asks has certainly started, so four questions mean that the four places are taken.
  Until([&] { return std::ranges::count_if(runs, [](const auto& r) { return r->RunView.Question != nullptr; }) == 4; },
        "four runs asking");
  // Which waiting run gets a freed place first is not fixed; the one left waits.
  auto queued = std::ranges::find_if(runs, [](const auto& r) { return r->RunView.State == "queued"; });
  ASSERT_NE(queued, runs.end());
  // Copied before the erase, which shifts the later runs down and leaves the iterator pointing at
  // another run or the end.
  std::shared_ptr<app::Run> left = *queued;
  runs.erase(queued);
  ASSERT_EQ(std::ranges::count_if(runs, [](const auto& r) { return r->RunView.State == "running"; }), 4);
  p.agents().StopRun(*left);
  UntilEnded(*left);
  EXPECT_EQ(left->RunView.State, "stopped");
  EXPECT_EQ(left->RunView.Why, "Stopped by you.");
  EXPECT_EQ(StatusOf(left->Comments.front()), "open");
  EXPECT_EQ(left->RunView.Folder, "") << "no work place was made";
  size_t trees = 0;
  for ([[maybe_unused]] const auto& e :
       fs::directory_iterator(paths::Join(paths::ProjectDir(p.RootCommit), "worktrees"))) {
    ++trees;
  }
  // One tree for each run that started and none for the one stopped in the queue.
  EXPECT_EQ(trees, 4u);
  for (int i = 0; i < 4; ++i) ASSERT_TRUE(p.agents().AnswerRun(*runs[i], "yes"));
  for (int i = 0; i < 4; ++i) {
    UntilEnded(*runs[i]);
    EXPECT_EQ(runs[i]->RunView.State, "completed") << runs[i]->RunView.Why;
  }
}

// Quits the app in the middle of a turn and opens the project again, to see what the next start
// makes of a run that never reported its end.
TEST_F(CardRunTest, ARunCutOffByTheQuitIsClosedAtTheNextOpen) {
  Project& p = Ready(kAsksOnce, "folder");
  auto run = Give({first_id_});
  ASSERT_NE(run, nullptr);
  Until([&] { return run->RunView.Question != nullptr; }, "the permission question");
  // The line reads "group", the process group's number and more after a space. From "group 4321 x"
  // this takes the bytes from 6 up to the next space, 4321.
  const std::string pgid = [&] {
    for (const std::string& l : agents_.at("scripted").Log()) {
      if (l.starts_with("group ")) return l.substr(6, l.find(' ', 6) - 6);
    }
    return std::string();
  }();
  ASSERT_FALSE(pgid.empty());
  auto [ctx, cancel] = base::WithTimeout(base::Background(), 20s);
  app_->Shutdown(ctx);
  cancel();
  // Looking for the whole group also finds children the agent started, not just the agent itself.
  EXPECT_TRUE(acp::testing::Survivors(std::stoi(pgid), "").empty()) << "the agent's group is gone";
  (void)p;
  // Takes the store as an argument because the one opened after the restart is a different object.
  auto records = [&](store::Store& st) {
    auto got = store::ListAgentRuns(base::Background(), st);
    EXPECT_TRUE(got);
    return got ? *got : std::vector<model::Handoff>{};
  };
  const std::string repo = repo_;
  // The first app is destroyed before the second is made, so the two never have the project open
  // together.
  app_.reset();
  NewApp([] {
    Options o;
    o.Helper = TANDREL_PROGRAM;
    o.Person = "Dana";
    return o;
  }());
  OpenAndWait(repo);
  Project& again = *app_->Project();
  auto list = records(*again.Store());
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].State, "run_stopped");
  EXPECT_EQ(list[0].Evidence.back(), "why:Interrupted when Tandrel quit.");
  // The run is recorded as stopped, but the comment becomes failed and not open, unlike after a
  // stop by the person.
  EXPECT_EQ(StatusOf(first_id_), "failed");
  auto moves = store::CommentHistory(base::Background(), *again.Store(), first_id_);
  ASSERT_TRUE(moves);
  // Nobody moved the comment by hand, so the move is signed by the system even though the new app
  // has a person's name.
  EXPECT_EQ(moves->back().Actor, (store::Actor{"system", "Tandrel"}));
  EXPECT_EQ(again.agents().LastStop(first_id_), "Interrupted when Tandrel quit.");
}

// The open question holds the first turn, which gives the test time to add a card while the run is
// at work.
TEST_F(CardRunTest, CardsAddedWhileItWorksMakeTheNextBatch) {
  Project& p = Ready(kAsksOnce, "folder");
  auto run = Give({first_id_});
  ASSERT_NE(run, nullptr);
  Until([&] { return run->RunView.Question != nullptr; }, "the permission question");
  // The run's own card is refused, so one comment can't be in two batches.
  EXPECT_EQ(p.agents().AddToRun(*run, {first_id_}).error().Message(), "An agent already has comment 1.");
  ASSERT_TRUE(p.agents().AddToRun(*run, {second_id_}));
  EXPECT_EQ(run->Label, "Comments 1 and 2");
  // The card is taken before the first turn ends, but it isn't worked yet: its passes begin after
  // the first batch has been handed in.
  Until([&] { return StatusOf(second_id_) == "sent"; }, "the added card taken during the turn");
  ASSERT_TRUE(p.agents().AnswerRun(*run, "yes"));
  UntilEnded(*run);
  EXPECT_EQ(run->RunView.State, "completed") << run->RunView.Why;
  // The second batch goes through the same two passes, and its first is named after the comment
  // where the first batch says Task.
  EXPECT_EQ(Entries(*run, "pass"), (std::vector<std::string>{"Pass 1 of 2: Task", "Pass 2 of 2: Cleanup",
                                                             "Pass 1 of 2: Comment 2", "Pass 2 of 2: Cleanup"}));
  EXPECT_EQ(StatusOf(second_id_), "needs_review");
  // The run closed when it found no more cards, so adding one now is refused and doesn't wait for
  // an agent that has gone.
  EXPECT_EQ(p.agents().AddToRun(*run, {second_id_}).error().Message(), "scripted's session has ended. Give the cards again.");
  EXPECT_EQ(p.agents().AnswerRun(*run, "yes").error().Message(), "The agent isn't asking anything now.");
}

// Covers both moments when giving can be refused: at the question, for a bad choice of cards or
// agent, and at the approval, when the command is no longer the one shown.
TEST_F(CardRunTest, GivingRefusesWhatCannotBeGiven) {
  Project& p = Ready(kAsksOnce);
  const std::string zed = std::string(::getenv("HOME")) + "/.config/zed/settings.json";
  std::string settings;
  {
    std::ifstream in(zed);
    // The settings hold no zero byte, so reading up to one takes the whole file. The block closes
    // the file before it is written again.
    std::getline(in, settings, '\0');
  }
  // The settings end in two braces. They are cut off, and the three at the end of the new text
  // close the new entry, the list of servers and the document.
  std::ofstream(zed) << settings.substr(0, settings.size() - 2) << R"(,"unknown-yet":{"type":"registry"}}})";
  store::Actor person{std::string(store::kActorPerson), "Dana"};
  ASSERT_TRUE(store::SetCommentStatus(base::Background(), *p.Store(), second_id_, "resolved", person));
  Until([&] { return p.Snapshot().View && std::ranges::any_of(p.Snapshot().View->Comments, [&](const auto& c) {
                       return c.ID == second_id_ && c.Status == "resolved";
                     }); },
        "the resolved comment in the snapshot");
  struct Case {
    std::string_view name;
    std::vector<std::string> ids;
    std::string agent;
    std::string err;
  };
  const Case cases[] = {
      {"nothing chosen", {}, "scripted", "Nothing is chosen to give."},
      {"no such agent", {first_id_}, "nobody", "That agent isn't in the list."},
      {"an agent that can't start", {first_id_}, "unknown-yet",
       "unknown-yet can't be started: Its command isn't known yet; Add Agent… reads it."},
      {"a closed comment", {first_id_, second_id_}, "scripted", "Comment 2 is closed."},
      {"a comment gone", {"cm_gone"}, "scripted", "That card isn't in the project any more."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    bool called = false;
    std::string err;
    p.agents().PrepareGive(c.ids, c.agent, [&](std::shared_ptr<GiveQuestion> q, base::Status st) {
      EXPECT_EQ(q, nullptr);
      err = st ? "" : st.error().Message();
      called = true;
    });
    // These refusals arrive inside the call itself, so the loop isn't run between asking and
    // checking.
    EXPECT_TRUE(called) << "refused at once";
    EXPECT_EQ(err, c.err);
  }
  auto giveable = p.agents().Giveable();
  ASSERT_TRUE(giveable);
  // Giveable tells beforehand what PrepareGive would say about the cards: the open one can be
  // given and the resolved one can't.
  EXPECT_TRUE(giveable->at(first_id_));
  EXPECT_FALSE(giveable->at(second_id_));

  // The agent's command gains an argument between the question and the approval.
  bool done = false;
  std::shared_ptr<GiveQuestion> q;
  p.agents().PrepareGive({first_id_}, "scripted", [&](std::shared_ptr<GiveQuestion> got, base::Status) {
    q = std::move(got);
    done = true;
  });
  Wait(done, "the give question");
  ASSERT_NE(q, nullptr);
  // The first closing bracket ends the args of the scripted agent, so --more becomes its last
  // argument. The replacement is made in a copy, and settings keeps the old text.
  std::ofstream(zed) << std::string(settings).replace(settings.find("]"), 1, R"(,"--more"])");
  EXPECT_EQ(p.agents().ApproveGive(q.get()).error().Message(),
            "The agent's command changed since you were asked. Give the cards again.");
  // A refused approval must leave no trace: no run, no last agent remembered and no trust granted
  // for the command in the question.
  EXPECT_TRUE(p.agents().Runs().empty());
  EXPECT_EQ(app_->agentSettings.LastAgent, "");
  auto granted = app_->trust()->Check(q->Request);
  ASSERT_TRUE(granted);
  EXPECT_FALSE(granted->granted);
}

}  // namespace
}  // namespace tandrel::app
