// A tandrel-appdrive child killed with SIGKILL while the scripted agent is in
// the middle of a turn: nothing of the agent's process group is left, and the
// next open fails the comment and closes the run's record.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include <nlohmann/json.hpp>

#include "acp/testing/scripted_agent.h"
#include "app/testing/agents.h"
#include "app/testing/comments.h"
#include "app/testing/drive_test.h"
#include "base/json.h"
#include "base/scope_exit.h"
#include "base/testing/programs.h"
#include "paths/paths.h"

extern char** environ;

namespace tandrel::app {
namespace {

using base::JsonValue;
using namespace std::chrono_literals;
using base::testing::ShellQuote;

// Polls cond every 10 ms for up to 30 s (a bound that only catches a fault).
bool Eventually(const std::function<bool()>& cond) {
  for (auto end = std::chrono::steady_clock::now() + 30s; std::chrono::steady_clock::now() < end;) {
    if (cond()) return true;
    std::this_thread::sleep_for(10ms);
  }
  return cond();
}

class KilledModel : public DriveTest {
 protected:
  void SetUp() override {
    DriveTest::SetUp();
    LandComments();
    testing::RegisterScripted(tmp_ / "home", agent_);
  }
  std::string DriveLine(const std::string& actions) {
    return "HOME=" + ShellQuote(tmp_ / "home") + " TANDREL_HELPER=" + ShellQuote(TANDREL_PROGRAM) + " exec " TANDREL_APPDRIVE
           " --person Dana --no-doctor -- open " + ShellQuote(repo_) + " " + actions;
  }
  std::vector<JsonValue> Drive(const std::string& actions) {
    std::istringstream lines(base::testing::Run(DriveLine(actions)).Stdout);
    std::vector<JsonValue> got;
    for (std::string l; std::getline(lines, l);) got.push_back(JsonValue::parse(l));
    return got;
  }
  std::string LogLine(std::string_view holding) {
    for (const std::string& l : agent_.Log()) {
      if (l.find(holding) != std::string::npos) return l;
    }
    return "";
  }

  // Mid-turn for good: the prompt is never answered, and neither the end of
  // its input nor SIGTERM ends the agent or its child.
  acp::testing::ScriptedAgent agent_{
      R"({"child":true,"term":"ignore","after_eof":"stay","on":{"session/prompt":[{"wait_cancel":false}]}})"};
};

TEST_F(KilledModel, LeavesNoAgentAndTheNextOpenClosesTheRun) {
  auto frames = Sqlite("SELECT f.id FROM frames f JOIN steps s ON s.id = f.step_id WHERE s.id LIKE '%s1' LIMIT 1");
  ASSERT_EQ(frames.size(), 1u);
  auto got = Drive("-- comment-add " + ShellQuote(JsonValue{{"frameId", frames[0]}, {"x", 0.5}, {"y", 0.5}, {"text", "Pay is hidden"}}.dump()));
  ASSERT_EQ(got.size(), 2u);
  ASSERT_TRUE(got[1]["ok"].get<bool>()) << got[1].dump();
  const std::string id = got[1]["comment"]["id"];

  // The model in a child of its own, waiting on a run that never completes.
  const std::string line = DriveLine("-- agent-settings " + ShellQuote(R"({"passes":[],"workIn":"folder"})") +
                                     " -- give scripted " + id +
                                     " -- approve -- wait-run last completed --timeout 600000") +
                           " >" + ShellQuote(tmp_ / "drive.out") + " 2>&1";
  const char* argv[] = {"/bin/sh", "-c", line.c_str(), nullptr};
  pid_t drive = 0;
  ASSERT_EQ(::posix_spawn(&drive, "/bin/sh", nullptr, nullptr, const_cast<char**>(argv), environ), 0);
  bool reaped = false;
  base::ScopeExit reap([&] {  // a failed check never leaves the child waiting
    if (reaped) return;
    ::kill(drive, SIGKILL);
    ::waitpid(drive, nullptr, 0);
  });
  const bool prompted = Eventually([&] { return !LogLine("\"session/prompt\"").empty(); });
  ASSERT_TRUE(prompted) << base::testing::Run("cat " + ShellQuote(tmp_ / "drive.out")).Stdout;
  std::istringstream group(LogLine("group "));
  std::string word, token;
  pid_t pgid = 0;
  group >> word >> pgid >> token;
  ASSERT_GT(pgid, 0);
  ASSERT_FALSE(LogLine("child ").empty());
  const std::string entry = "TANDREL_GROUP_RUN=" + token;
  ASSERT_GE(acp::testing::Survivors(pgid, entry).size(), 2u);  // the agent and its child

  ASSERT_EQ(::kill(drive, SIGKILL), 0);
  int status = 0;
  ASSERT_EQ(::waitpid(drive, &status, 0), drive);
  reaped = true;
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_TRUE(Eventually([&] { return acp::testing::Survivors(pgid, entry).empty(); }))
      << "the agent or its child outlived the model";
  EXPECT_EQ(Sqlite("SELECT state FROM handoffs"), std::vector<std::string>{"run_running"});

  // The next open.
  got = Drive("-- runs");
  ASSERT_EQ(got.size(), 2u);
  EXPECT_TRUE(got[1]["ok"].get<bool>()) << got[1].dump();
  EXPECT_EQ(Sqlite("SELECT status || ' ' || status_actor_kind || ' ' || status_actor FROM comments WHERE id = '" + id + "'"),
            std::vector<std::string>{"failed system Tandrel"});
  EXPECT_EQ(Sqlite("SELECT state FROM handoffs"), std::vector<std::string>{"run_stopped"});
  auto docs = Sqlite("SELECT doc FROM handoffs");
  ASSERT_EQ(docs.size(), 1u);
  EXPECT_NE(docs[0].find("\"why:Interrupted when Tandrel quit.\""), std::string::npos) << docs[0];
}

}  // namespace
}  // namespace tandrel::app
