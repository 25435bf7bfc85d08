// The set-up agent run with the scripted ACP agent: the question, the
// approval and its refusals, the brief as the first turn, the wait when
// nothing was written, failures sent back twice, the person asked the third
// time, and the record settled when a test passes.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>

#include <nlohmann/json.hpp>

#include "acp/testing/scripted_agent.h"
#include "app/agents/agent_runs.h"
#include "app/agents/run_book.h"
#include "app/agents/setup_run.h"
#include "app/capture/capture_setup.h"
#include "app/capture/setup.h"
#include "app/root/app.h"
#include "app/testing/agents.h"
#include "app/testing/fixtures.h"
#include "base/json.h"
#include "gitx/testing/test_repo.h"

namespace tandrel::app {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

class SetupRunTest : public testing::ModelTest {
 protected:
  // The agent "scripted" as a custom agent running the script.
  Project& open(std::string_view script) {
    agent_.emplace(script);
    testing::RegisterScripted(::getenv("HOME"), *agent_);
    repo_ = tmp_ / "shop";
    testing::MakeRepo(repo_);
    NewApp();
    OpenAndWait(repo_);
    EXPECT_NE(app_->Project(), nullptr);
    return *app_->Project();
  }

  std::shared_ptr<SetupQuestion> ask(Project& p, std::string_view work_in) {
    bool done = false;
    std::shared_ptr<SetupQuestion> q;
    p.agents().PrepareSetup("scripted", work_in, [&](std::shared_ptr<SetupQuestion> got, base::Status st) {
      EXPECT_TRUE(st) << st.error().Message();
      q = std::move(got);
      done = true;
    });
    EXPECT_TRUE(loop_.RunUntil([&] { return done; }, "the question"));
    return q;
  }

  // Runs the loop, moving the fake clock, until pred holds.
  void until(const std::function<bool()>& pred, std::string_view what) {
    UntilTicking(pred, what, std::chrono::seconds(90));
  }

  void config(const std::string& script) {
    nlohmann::json c{{"schema", "tandrel.project-capture/1"}, {"command", {"sh", "-c", script}}};
    fs::create_directories(fs::path(repo_) / ".tandrel");
    std::ofstream(fs::path(repo_) / ".tandrel/capture.json") << c.dump();
  }

  std::vector<std::string> prompts() {
    return testing::PromptTexts(*agent_);
  }

  std::optional<acp::testing::ScriptedAgent> agent_;
  std::string repo_;
};

TEST_F(SetupRunTest, QuestionsNameWhereTheAgentWorks) {
  Project& p = open("{}");
  auto folder = ask(p, "folder");
  ASSERT_TRUE(folder);
  EXPECT_EQ(folder->Where, repo_);
  EXPECT_EQ(folder->Branch, "");
  EXPECT_FALSE(folder->Trusted);
  auto tree = ask(p, "");
  ASSERT_TRUE(tree);
  EXPECT_TRUE(tree->Where.ends_with("/worktrees")) << tree->Where;
  EXPECT_EQ(tree->Branch, "tandrel/set-up-capture");
  // A command that changed since the question refuses and trusts nothing.
  SetupQuestion changed = *folder;
  changed.Argv.push_back("--more");
  auto st = p.agents().ApproveSetup(&changed);
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().Message(), kSetupCommandChanged);
  EXPECT_FALSE(ask(p, "folder")->Trusted);
  EXPECT_EQ(p.captureSetup().SetupRun(), nullptr);
  EXPECT_TRUE(p.agents().ApproveSetup(nullptr));
}

TEST_F(SetupRunTest, FailuresGoBackTwiceThenThePersonIsAskedAndAPassSettlesReady) {
  // The last turn says more than the record keeps, in two-byte characters.
  std::string said = "a";
  for (int i = 0; i < 3000; ++i) said += "\xc3\xa9";
  const nlohmann::json end_turn = {{"reply", {{"stopReason", "end_turn"}}}};
  const nlohmann::json script = {
      {"on",
       {{"session/prompt",
         {{end_turn},
          {end_turn},
          {end_turn},
          // The pause lets the words arrive before the turn's end does.
          {{{"update", {{"sessionUpdate", "agent_message_chunk"}, {"content", {{"type", "text"}, {"text", said}}}}}},
           {{"sleep", 300}},
           end_turn}}}}}};
  Project& p = open(script.dump());
  auto q = ask(p, "folder");
  ASSERT_TRUE(q);
  ASSERT_TRUE(p.agents().ApproveSetup(q.get()));
  auto run = p.captureSetup().SetupRun();
  ASSERT_NE(run, nullptr);
  EXPECT_TRUE(IsSetup(run.get()));
  EXPECT_EQ(run->Label, "Set up capture");
  EXPECT_EQ(p.captureSetup().Setup().Step, "agent");
  EXPECT_EQ(p.captureSetup().Setup().Agent, q->Agent.Name);
  EXPECT_TRUE(p.captureSetup().NeedsSetup());
  auto again = p.agents().ApproveSetup(q.get());
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().Message(), kSetupBusy);

  // The first turn wrote nothing: the person is asked.
  until([&] { return run->RunView.Waiting && run->RunView.Line == "Waiting for your reply"; }, "the first wait");
  EXPECT_EQ(p.captureSetup().Setup().Folder, repo_);
  config("echo broken; exit 3");
  p.agents().ReplyRun(*run, "It is written now.");
  // Two failures go back to the agent; the third waits for the person.
  until([&] { return run->RunView.Waiting && run->RunView.Line == kSetupFailedLine; }, "the third failure");
  EXPECT_EQ(p.captureSetup().Setup().Step, "check");
  ASSERT_TRUE(p.captureSetup().Setup().Check);
  EXPECT_FALSE(p.captureSetup().Setup().Check->Passed);
  auto sent = prompts();
  ASSERT_EQ(sent.size(), 4u);
  EXPECT_EQ(sent[0], q->brief);
  EXPECT_EQ(sent[1], "It is written now.");
  const std::string back = checkPrompt(*p.captureSetup().Setup().Check, p.captureSetup().checkCommand());
  EXPECT_TRUE(sent[2].starts_with("Tandrel tested your capture script and it failed:\n\n- ")) << sent[2];
  EXPECT_EQ(sent[3].substr(sent[3].find("\nRun this")), back.substr(back.find("\nRun this")));

  // Testing again from the page runs the test inside the run, which passes.
  const std::string head = gitx::testing::ShOut(repo_, "git rev-parse HEAD");
  config("python3 '" TANDREL_APP_TESTING "/make_run.py' \"$TANDREL_TRACES_DIR\" r1 " + head + " 2");
  p.captureSetup().CheckSetupAgain();
  EXPECT_FALSE(p.captureSetup().SetupChecking().first);
  until([&] { return !Alive(run->RunView.State) && p.captureSetup().Setup().Step == "ready"; }, "the run's end");
  EXPECT_EQ(run->RunView.State, "completed") << run->RunView.Why;
  const app::Setup s = p.captureSetup().Setup();
  ASSERT_TRUE(s.Check);
  EXPECT_TRUE(s.Check->Passed);
  EXPECT_EQ(s.Check->States, 2);
  EXPECT_EQ(s.Words, said.substr(0, 3999));
  EXPECT_EQ(s.Stopped, "");
  EXPECT_FALSE(p.captureSetup().setup.open);
}

TEST_F(SetupRunTest, AStoppedRunGoesBackToTheBriefAndATrustedOneStartsAgain) {
  Project& p = open("{}");
  auto q = ask(p, "folder");
  ASSERT_TRUE(q);
  ASSERT_TRUE(p.agents().ApproveSetup(q.get()));
  auto run = p.captureSetup().SetupRun();
  until([&] { return run->RunView.Waiting; }, "the wait for the person");
  p.agents().StopRun(*run);
  until([&] { return !Alive(run->RunView.State) && p.captureSetup().Setup().Step == "brief"; }, "the stop");
  EXPECT_EQ(run->RunView.State, "stopped");
  EXPECT_EQ(p.captureSetup().Setup().Stopped, "");
  EXPECT_FALSE(p.captureSetup().Setup().Check);
  // The grant is in force now, so the next question needs no new trust.
  auto trusted = ask(p, "folder");
  ASSERT_TRUE(trusted);
  EXPECT_TRUE(trusted->Trusted);
  ASSERT_TRUE(p.agents().ApproveSetup(trusted.get()));
  EXPECT_NE(p.captureSetup().SetupRun(), run);
  EXPECT_EQ(p.captureSetup().Setup().Step, "agent");
  p.agents().StopRun(*p.captureSetup().SetupRun());
  until([&] { return !Alive(p.captureSetup().SetupRun()->RunView.State); }, "the second stop");
}

}  // namespace
}  // namespace tandrel::app
