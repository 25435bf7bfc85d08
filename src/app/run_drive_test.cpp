// A comment given to the scripted ACP agent through tandrel-appdrive, read
// back with sqlite3.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "acp/testing/scripted_agent.h"
#include "app/testing/comments.h"
#include <nlohmann/json.hpp>

#include "base/json.h"
#include "base/testing/programs.h"
#include "paths/paths.h"

namespace tandrel::app {
namespace {

using base::JsonValue;
// Commands are built as one shell line, so paths, SQL and JSON pass through this to stay one
// argument each.
auto q = base::testing::ShellQuote;

// Gives each test its own folder with a code repository, an ingested run and a settings file that
// names the scripted agent. Drive acts on that state through the app, and Sqlite reads what was
// stored.
class RunDrive : public ::testing::Test {
 protected:
  void SetUp() override {
    ::setenv("TANDREL_DATA_DIR", (tmp_ / "data").c_str(), 1);
    ::setenv("TANDREL_CACHE_DIR", (tmp_ / "cache").c_str(), 1);
    repo_ = tmp_ / "shop";
    testing::MakeCodeRepo(repo_);
    // The hash of the commit without parents; the run is made with it, and Sqlite finds the
    // project's database by it.
    root_ = gitx::testing::ShOut(repo_, "git rev-list --max-parents=0 HEAD");
    // "landed" is echoed only when both commands succeed, so one comparison covers the making of
    // the run and its ingest.
    auto landed = base::testing::Run("python3 " + q(TANDREL_COMMENT_RUNS) + " " + q(tmp_ / "runs") + " run1 " + root_ +
                                     " && " TANDREL_PROGRAM " ingest --project " + q(repo_) + " " +
                                     q(tmp_ / "runs/run1") + " >/dev/null 2>&1 && echo landed");
    ASSERT_EQ(landed.Stdout, "landed\n");
    std::filesystem::create_directories(tmp_ / "home/.config/zed");
    std::string args;
    // Starts at 1 because the settings below name the command themselves. Each argument is encoded
    // as JSON, so quotes or backslashes in it cannot break the file.
    for (size_t i = 1; i < agent_.argv().size(); ++i) args += (i > 1 ? "," : "") + base::ToJson(agent_.argv()[i]).value();
    std::ofstream(tmp_ / "home/.config/zed/settings.json")
        << R"({"agent_servers":{"scripted":{"type":"custom","command":"/usr/bin/python3","args":[)" << args << "]}}}";
  }
  void TearDown() override {
    ::unsetenv("TANDREL_DATA_DIR");
    ::unsetenv("TANDREL_CACHE_DIR");
  }
  // Each answer is one line of JSON, and a line that does not parse throws and fails the test.
  // "open" comes before the given actions, so got[0] answers it and theirs start at got[1].
  std::vector<JsonValue> Drive(const std::string& actions) {
    auto ran = base::testing::Run("HOME=" + q(tmp_ / "home") + " TANDREL_HELPER=" + q(TANDREL_PROGRAM) + " " +
                                  TANDREL_APPDRIVE " --person Dana -- open " + q(repo_) + " " + actions);
    std::istringstream lines(ran.Stdout);
    std::vector<JsonValue> got;
    for (std::string l; std::getline(lines, l);) got.push_back(JsonValue::parse(l));
    return got;
  }
  std::vector<std::string> Sqlite(const std::string& sql) {
    std::istringstream lines(base::testing::Run("sqlite3 " + q(paths::ProjectDB(root_)) + " " + q(sql)).Stdout);
    std::vector<std::string> out;
    for (std::string l; std::getline(lines, l);) out.push_back(l);
    return out;
  }

  base::testing::TempDir tmp_;
  // The agent ends its turn at once on a prompt, which is enough for the run to complete.
  acp::testing::ScriptedAgent agent_{R"({"on":{"session/prompt":[{"reply":{"stopReason":"end_turn"}}]}})"};
  std::string repo_, root_;
};

TEST_F(RunDrive, AGivenCommentIsHandedInForReview) {
  auto frames = Sqlite("SELECT f.id FROM frames f JOIN steps s ON s.id = f.step_id WHERE s.id LIKE '%s1' LIMIT 1");
  ASSERT_EQ(frames.size(), 1u);
  auto got = Drive("-- comment-add " + q(JsonValue{{"frameId", frames[0]}, {"x", 0.5}, {"y", 0.5}, {"text", "Pay is hidden"}}.dump()));
  ASSERT_EQ(got.size(), 2u);
  ASSERT_TRUE(got[1]["ok"].get<bool>()) << got[1].dump();
  // The next Drive is a new process, so the comment must have been stored for this id to work
  // there.
  const std::string id = got[1]["comment"]["id"];

  // Seven actions after "open" make eight answers. The same comment is given twice: the second
  // time must be refused, since the completed run left it waiting for review.
  got = Drive("-- agents -- agent-settings " + q(R"({"passes":[],"workIn":"folder"})") + " -- give scripted " + id +
              " -- approve -- wait-run last completed -- give scripted " + id + " -- runs");
  ASSERT_EQ(got.size(), 8u);
  EXPECT_EQ(got[1]["agents"][0]["id"], "scripted");
  EXPECT_EQ(got[2]["settings"]["workIn"], "folder");
  ASSERT_TRUE(got[3]["ok"].get<bool>()) << got[3].dump();
  EXPECT_EQ(got[3]["trusted"], false);
  ASSERT_TRUE(got[4]["ok"].get<bool>()) << got[4].dump();
  ASSERT_TRUE(got[5]["ok"].get<bool>()) << got[5].dump();
  EXPECT_EQ(got[5]["run"]["passes"], 1);
  EXPECT_EQ(got[6]["error"], "Comment 1 waits for your review.");
  // Read from the database by another program, so the states are known to be stored and not just
  // reported by the app.
  EXPECT_EQ(Sqlite("SELECT status FROM comments WHERE id = '" + id + "'"), std::vector<std::string>{"needs_review"});
  EXPECT_EQ(Sqlite("SELECT state FROM handoffs"), std::vector<std::string>{"run_completed"});
  EXPECT_EQ(got[1]["agents"].size(), 1u);
}

}  // namespace
}  // namespace tandrel::app
