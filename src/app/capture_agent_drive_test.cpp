// Blueprint and capture-agent runs through the built tandrel-appdrive: a
// blueprint imported and attached by `tandrel blueprint`, its apply brief the
// one the agent drive prints, the run's branch and record read with sqlite3;
// an explore question and its approval.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "acp/testing/scripted_agent.h"
#include "app/testing/agents.h"
#include "app/testing/drive_test.h"
#include "app/testing/fixtures.h"
#include "base/json.h"
#include "base/testing/programs.h"
#include "gitx/testing/test_repo.h"

namespace tandrel::app {
namespace {

using base::JsonValue;
// Runs agents end to end against a scripted agent registered in a temporary home. A test sends one
// chain of actions and reads the answers from index 1 on, since the value at index 0 precedes
// them. The blueprint test also prepares its state through the command-line program and afterwards
// compares the answers with the rows stored in the database.
auto q = base::testing::ShellQuote;

class CaptureAgentDrive : public DriveTest {
 protected:
  void SetUp() override {
    DriveTest::SetUp();
    repo_ = tmp_ / "shop";
    root_ = testing::MakeRepo(repo_);
    testing::RegisterScripted(tmp_ / "home", agent_);
  }
  // Hides the base class's Drive, so that the actions run with HOME set to the folder where SetUp
  // registered the agent.
  std::vector<JsonValue> Drive(const std::string& actions) {
    return DriveAs("Dana", actions,
                   "HOME=" + q(tmp_ / "home") + " TANDREL_HELPER=" + q(TANDREL_PROGRAM) + " ");
  }

  // Ends a prompt at once with end_turn, which lets the run complete without doing any work.
  acp::testing::ScriptedAgent agent_{
      R"({"on":{"session/prompt":[{"reply":{"stopReason":"end_turn"}}]}})"};
};

TEST_F(CaptureAgentDrive, TheAttachedBlueprintIsAppliedOnItsBranch) {
  const std::string bp = tmp_ / "bp";
  gitx::testing::WriteFile(bp + "/blueprint.json",
                           R"({"schema":"tandrel.blueprint/1","id":"web-basic",
    "name":"Fixture","version":"1.0.0","stacks":{"web":{"name":"Web"},"api":{"name":"API"}}})");
  // The parts are joined with &&, so "attached" is printed only when both the import and the
  // attach succeed.
  auto cli =
      base::testing::Run(std::string(TANDREL_PROGRAM) + " blueprint import " + q(bp) + " && " +
                         TANDREL_PROGRAM + " blueprint attach web-basic --project " + q(repo_) +
                         " --stack web >/dev/null && echo attached");
  // The import's own output comes first, so just the last 9 characters, the length of
  // "attached\n", are compared.
  ASSERT_EQ(cli.Stdout.substr(cli.Stdout.size() - 9), "attached\n") << cli.Stdout;
  auto brief = base::testing::Run("cd " + q(repo_) + " && " + TANDREL_AGENTDRIVE + " brief");
  ASSERT_EQ(brief.Status, 0) << brief.Stdout;

  auto got = Drive("-- agent-settings " + q(R"({"passes":[]})") + " -- apply-blueprint scripted" +
                   " -- wait-run last completed -- apply-blueprint nobody");
  ASSERT_EQ(got.size(), 5u);
  ASSERT_TRUE(got[2]["ok"].get<bool>()) << got[2].dump();
  EXPECT_EQ(got[2]["label"], "Apply Fixture");
  const std::string prompt = got[2]["prompt"];
  // The prompt may have text of its own before the brief, so its end is compared and not the
  // whole.
  EXPECT_TRUE(prompt.ends_with(brief.Stdout)) << prompt << "\n---\n" << brief.Stdout;
  ASSERT_TRUE(got[3]["ok"].get<bool>()) << got[3].dump();
  EXPECT_EQ(got[3]["run"]["branch"], "tandrel/blueprint-web-basic");
  EXPECT_EQ(got[3]["run"]["waiting"], false);
  EXPECT_EQ(got[4]["error"], "That agent isn't in the list.");
  // Exactly one row, so the refused apply for "nobody" stored no handoff.
  EXPECT_EQ(Sqlite("SELECT state FROM handoffs"), std::vector<std::string>{"run_completed"});
  auto evidence = Sqlite("SELECT doc FROM handoffs");
  ASSERT_EQ(evidence.size(), 1u);
  EXPECT_NE(evidence[0].find("blueprint:web-basic"), std::string::npos) << evidence[0];
}

TEST_F(CaptureAgentDrive, AnExploreQuestionIsApprovedOnce) {
  auto got =
      Drive("-- explore scripted folder -- approve-capture-agent -- approve-capture-agent -- runs");
  ASSERT_EQ(got.size(), 5u);
  ASSERT_TRUE(got[1]["ok"].get<bool>()) << got[1].dump();
  EXPECT_EQ(got[1]["kind"], "explore");
  EXPECT_EQ(got[1]["where"], repo_);
  EXPECT_EQ(got[1]["summary"],
            "Explore newly added and unreached screens and add them to the capture script.");
  ASSERT_TRUE(got[2]["ok"].get<bool>()) << got[2].dump();
  // The first approval uses up the held question. The second finds none, and the list below shows
  // that it started no second run.
  EXPECT_EQ(got[3]["error"], "no capture-agent question is held");
  ASSERT_EQ(got[4]["runs"].size(), 1u);
  EXPECT_EQ(got[4]["runs"][0]["label"], "Explore new screens");
}

}  // namespace
}  // namespace tandrel::app
