// A comment given to the scripted ACP agent through tandrel-appdrive, read
// back with sqlite3.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "acp/testing/scripted_agent.h"
#include "app/testing/agents.h"
#include "app/testing/drive_test.h"
#include <nlohmann/json.hpp>

#include "base/json.h"
#include "base/testing/programs.h"
#include "paths/paths.h"

namespace tandrel::app {
namespace {

using base::JsonValue;
using base::testing::ShellQuote;

// Walks one comment through a complete run of the scripted agent, using separate launches of the
// program that share one project. SetUp lands the comments and registers the agent under a home
// folder inside tmp_, and Drive passes that same folder as HOME so the launched program finds the
// agent. The answers come back as a list with one entry ahead of the first action's, so the first
// action is read from got[1]. What the program reports is then compared with the rows it left in
// the database.
class RunDrive : public DriveTest {
 protected:
  void SetUp() override {
    DriveTest::SetUp();
    LandComments();
    testing::RegisterScripted(tmp_ / "home", agent_);
  }
  std::vector<JsonValue> Drive(const std::string& actions) {
    return DriveAs("Dana", actions, "HOME=" + ShellQuote(tmp_ / "home") + " TANDREL_HELPER=" + ShellQuote(TANDREL_PROGRAM) + " ");
  }

  // Ends the turn at once without a word or a tool call, so the run can complete with no input
  // beyond the approval.
  acp::testing::ScriptedAgent agent_{R"({"on":{"session/prompt":[{"reply":{"stopReason":"end_turn"}}]}})"};
};

TEST_F(RunDrive, AGivenCommentIsHandedInForReview) {
  const std::string frame = FrameOfS1();
  ASSERT_FALSE(frame.empty());
  auto got = Drive("-- comment-add " + ShellQuote(JsonValue{{"frameId", frame}, {"x", 0.5}, {"y", 0.5}, {"text", "Pay is hidden"}}.dump()));
  ASSERT_EQ(got.size(), 2u);
  ASSERT_TRUE(got[1]["ok"].get<bool>()) << got[1].dump();
  const std::string id = got[1]["comment"]["id"];

  got = Drive("-- agents -- agent-settings " + ShellQuote(R"({"passes":[],"workIn":"folder"})") + " -- give scripted " + id +
              " -- approve -- wait-run last completed");
  // Five actions follow the opening one, hence six answers; an action added to the chain shifts
  // the indexes below.
  ASSERT_EQ(got.size(), 6u);
  EXPECT_EQ(got[1]["agents"][0]["id"], "scripted");
  EXPECT_EQ(got[2]["settings"]["workIn"], "folder");
  ASSERT_TRUE(got[3]["ok"].get<bool>()) << got[3].dump();
  EXPECT_EQ(got[3]["trusted"], false);
  ASSERT_TRUE(got[4]["ok"].get<bool>()) << got[4].dump();
  ASSERT_TRUE(got[5]["ok"].get<bool>()) << got[5].dump();
  // An empty passes list in the settings still makes a run of one pass.
  EXPECT_EQ(got[5]["run"]["passes"], 1);
  // The run shows completed before the reload that follows it brings the
  // comment's new status: the next give is asked of the project as stored.
  auto again = Drive("-- give scripted " + id);
  ASSERT_EQ(again.size(), 2u);
  EXPECT_EQ(again[1]["error"], "Comment 1 waits for your review.");
  EXPECT_EQ(Sqlite("SELECT status FROM comments WHERE id = '" + id + "'"), std::vector<std::string>{"needs_review"});
  EXPECT_EQ(Sqlite("SELECT state FROM handoffs"), std::vector<std::string>{"run_completed"});
  EXPECT_EQ(got[1]["agents"].size(), 1u);
}

}  // namespace
}  // namespace tandrel::app
