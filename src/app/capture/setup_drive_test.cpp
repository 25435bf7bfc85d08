// Capture set-up through the built tandrel-appdrive: the task file as the
// only change in the repository and its refusal of a linked folder, the
// fixture web app's own capture script tested with Debian's Chromium, and
// the set-up question's grant key as the core driver computes it.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <nlohmann/json.hpp>

#include "app/testing/drive_test.h"
#include "gitx/testing/test_repo.h"

namespace tandrel::app {
namespace {

namespace fs = std::filesystem;
using base::JsonValue;
using base::testing::ShellQuote;

// Drives capture set-up from the outside: a test passes one chain of actions to the built program
// and reads back a list of JSON values. The value at index 0 comes before the first action's
// answer, so action n is read at out[n]. SetUp makes the repository that the actions work on, and
// the tests then compare the answers with what is on disk: git status, the files written, the
// database and the stored grants. Where a test calls drive twice, what the first call wrote is
// still there for the second.
class SetupDriveTest : public DriveTest {
 protected:
  void SetUp() override {
    // The base set-up runs before tmp_ is used to build the repository's path.
    DriveTest::SetUp();
    repo_ = tmp_ / "shop";
    testing::MakeRepo(repo_);
  }
  std::vector<JsonValue> drive(const std::string& actions) { return Drive("-- " + actions); }
};

TEST_F(SetupDriveTest, WriteSetupTaskAddsOnlyTheTaskFile) {
  auto out = drive("write-setup-task -- setup");
  // Two actions give three values. The size is asserted, not just expected, so that a short answer
  // ends the test before the indexing below.
  ASSERT_EQ(out.size(), 3u);
  ASSERT_EQ(out[1]["ok"], true) << out[1].dump();
  EXPECT_EQ(out[1]["path"], repo_ + "/agents/tasks/set-up-capture.md");
  EXPECT_EQ(out[2]["setup"]["step"], "agent");
  auto status = base::testing::Run("git -C " + ShellQuote(repo_) + " status --porcelain --untracked-files=all");
  EXPECT_EQ(status.Stdout, "?? agents/tasks/set-up-capture.md\n");
  // The same brief as the drive's "brief" gives.
  auto brief = drive("brief");
  // The stream buffer iterators keep white space and newlines, so the brief is compared with the
  // file's full text.
  std::ifstream f(repo_ + "/agents/tasks/set-up-capture.md");
  std::string written((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  EXPECT_EQ(brief[1]["brief"], written);
}

TEST_F(SetupDriveTest, ALinkedAgentsFolderIsRefused) {
  const std::string outside = tmp_ / "outside";
  fs::create_directories(outside);
  // The link leads to a real, writable folder. A write that followed it would succeed and leave a
  // file there, which the is_empty check below would catch.
  fs::create_symlink(outside, repo_ + "/agents");
  auto out = drive("write-setup-task -- setup");
  ASSERT_EQ(out.size(), 3u);
  EXPECT_EQ(out[1]["ok"], false);
  EXPECT_NE(out[1]["error"].get<std::string>().find(
                "agents in the project is a link or a file, not a folder, so no task is written there"),
            std::string::npos)
      << out[1].dump();
  EXPECT_TRUE(fs::is_empty(outside));
  // JSON null stands for no step. The same action gives "agent" in the test above, where the task
  // was written.
  EXPECT_EQ(out[2]["setup"]["step"], nullptr) << out[2].dump();
}

TEST_F(SetupDriveTest, TheWebAppsOwnScriptPassesTheTest) {
  // The test itself needs sqlite3 too, for the counts at its end.
  if (!fs::exists("/usr/bin/chromium") || !base::testing::HaveProgram("node") ||
      !base::testing::HaveProgram("sqlite3")) {
    GTEST_SKIP() << "needs chromium, node and sqlite3 (scripts/setup installs them)";
  }
  for (const char* file : {"serve.mjs", "index.html"}) {
    fs::copy_file(std::string(TANDREL_E2E "/webapp/") + file, repo_ + "/" + file);
  }
  // The JSON library reads a braced list of string-first pairs as an object, and the three strings
  // after "command" as an array. The script stays in the end-to-end folder and gets the repository
  // as its argument, so just the two web app files are copied.
  const nlohmann::json config{{"schema", "tandrel.project-capture/1"},
                              {"command", {"node", TANDREL_E2E "/capture/capture.mjs", repo_}}};
  gitx::testing::WriteFile(repo_ + "/.tandrel/capture.json", config.dump());
  auto out = drive("setup-step check -- check-setup --wait");
  ASSERT_EQ(out.size(), 3u);
  ASSERT_EQ(out[2]["ok"], true) << out[2].dump();
  const JsonValue& s = out[2]["setup"];
  EXPECT_EQ(s["step"], "ready") << out[2].dump();
  EXPECT_EQ(s["check"]["passed"], true);
  EXPECT_EQ(s["folder"], repo_);
  EXPECT_EQ(out[2]["checking"], false);
  EXPECT_FALSE(out[2]["checks"].empty());
  // Counts the rows of a table in the first project.db found under the data folder. The table name
  // is pasted into the SQL as it stands, so pass fixed names. With no output, stoll throws and the
  // test fails.
  auto count = [&](const char* table) {
    auto ran = base::testing::Run("find " + ShellQuote(tmp_ / "data") + " -name project.db | head -n 1 | xargs -I{} "
                                  "sqlite3 {} 'select count(*) from " + std::string(table) + "'");
    return std::stoll(ran.Stdout);
  };
  EXPECT_EQ(s["check"]["journeys"].get<int64_t>(), count("runs"));
  EXPECT_EQ(s["check"]["states"].get<int64_t>(), count("steps"));
  // Without this, an empty database and an answer of zero states would agree and pass.
  EXPECT_GT(count("steps"), 0);
}

TEST_F(SetupDriveTest, TheQuestionsGrantKeyIsTheCoreDriversKey) {
  const std::string zed = tmp_ / "home/.config/zed/settings.json";
  fs::create_directories(fs::path(zed).parent_path());
  // The agent's path goes through dump so that it is quoted as JSON. The stream is a temporary, so
  // the file is flushed and closed at the end of this statement, before the drive starts.
  std::ofstream(zed) << R"({"agent_servers":{"scripted":{"type":"custom","command":"/usr/bin/python3","args":[)"
                     << nlohmann::json(TANDREL_ACP_FAKE).dump() << "]}}}";
  ::setenv("HOME", (tmp_ / "home").c_str(), 1);
  auto out = drive("prepare-setup scripted folder -- approve-setup -- setup");
  ASSERT_EQ(out.size(), 4u);
  ASSERT_EQ(out[1]["ok"], true) << out[1].dump();
  EXPECT_EQ(out[1]["where"], repo_);
  EXPECT_EQ(out[1]["branch"], "");
  // printf %s passes the request on byte for byte: it adds no newline and leaves the backslashes
  // in the JSON alone, which echo may not.
  auto key = base::testing::Run("printf %s " + ShellQuote(out[1]["request"].dump()) + " | " TANDREL_COREDRIVE " key");
  // With exceptions off, bad output parses to a discarded value. That value is not an object, so
  // the assertion below fails and shows the raw text.
  auto parsed = JsonValue::parse(key.Stdout, nullptr, false);
  ASSERT_TRUE(parsed.is_object()) << key.Stdout;
  EXPECT_EQ(parsed["key"], out[1]["key"]);
  // Approving records that very grant and starts the run.
  ASSERT_EQ(out[2]["ok"], true) << out[2].dump();
  EXPECT_EQ(out[2]["setup"]["step"], "agent");
  EXPECT_NE(out[2]["run"], "");
  // The stored request goes through the same key command as the question's request, so equal keys
  // show that approval recorded what was asked.
  auto stored = base::testing::Run("find " + ShellQuote(tmp_ / "data") +
                                   " -name grants.json | head -n 1 | xargs jq -c "
                                   "'.grants[] | select(.request.gate == \"start-agent\") | .request' | " +
                                   TANDREL_COREDRIVE " key");
  auto stored_key = JsonValue::parse(stored.Stdout, nullptr, false);
  ASSERT_TRUE(stored_key.is_object()) << stored.Stdout;
  EXPECT_EQ(stored_key["key"], out[1]["key"]);
}

TEST_F(SetupDriveTest, BlueprintsAreImportedAttachedAndGivePasses) {
  const std::string bp = tmp_ / "bp";
  gitx::testing::WriteFile(bp + "/blueprint.json", R"({"schema":"tandrel.blueprint/1","id":"fx","name":"Fixture",
    "version":"1.0.0","stacks":{"web":{"name":"Web","passes":[{"name":"Perf","prompt":"web perf","on":true}]},
    "api":{"name":"API"}}})");
  // Seven actions, so eight values. A refused action doesn't end the chain: the ios attach fails
  // at out[5] and the detach at out[6] still succeeds.
  auto out = drive("blueprints -- import-blueprint " + ShellQuote(bp) +
                   " -- attach-blueprint fx --stacks 'web, web,api' -- passes " +
                   ShellQuote(R"([{"name":"perf","prompt":"mine","on":true}])") + " -- attach-blueprint fx --stacks ios" +
                   " -- detach-blueprint -- remove-blueprint fx");
  ASSERT_EQ(out.size(), 8u);
  EXPECT_EQ(out[1]["blueprints"], JsonValue::array());
  ASSERT_EQ(out[2]["ok"], true) << out[2].dump();
  EXPECT_EQ(out[2]["entry"]["id"], "fx");
  EXPECT_EQ(out[2]["blueprints"].size(), 1u);
  ASSERT_EQ(out[3]["ok"], true) << out[3].dump();
  // The list 'web, web,api' has a space and a duplicate. Each stack comes out once, without the
  // space, and api comes first.
  EXPECT_EQ(out[3]["blueprint"]["stacks"], JsonValue::array({"api", "web"}));
  // The blueprint's "Perf" and the project's "perf" differ in case alone and count as one pass.
  // The project's name and prompt win.
  ASSERT_EQ(out[4]["passes"].size(), 1u) << out[4].dump();
  EXPECT_EQ(out[4]["passes"][0]["name"], "perf");
  EXPECT_EQ(out[4]["passes"][0]["prompt"], "mine");
  EXPECT_EQ(out[5]["ok"], false);
  EXPECT_EQ(out[5]["error"], "Blueprint \"fx\" has no stack \"ios\".");
  EXPECT_EQ(out[6]["ok"], true) << out[6].dump();
  EXPECT_EQ(out[6]["blueprint"], nullptr);
  EXPECT_EQ(out[7]["blueprints"], JsonValue::array());
}

}  // namespace
}  // namespace tandrel::app
