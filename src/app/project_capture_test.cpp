/*
 * Checks the host summary text, the agent's server entry and the approval of hosts. The first two
 * tests call free functions and compare whole results, with environment variables set around one
 * call. The last opens a real repository in an app, approves hosts in mixed spellings, then shuts
 * the app down and reads the settings file back to compare it with what the project reported.
 */
#include "app/project_capture.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "app/app.h"
#include "app/project_settings.h"
#include "app/testing/fixtures.h"
#include <nlohmann/json.hpp>

#include "base/json.h"

namespace tandrel::app {
namespace {

TEST(ProjectCapture, HostSummary) {
  struct Case {
    const char* name;
    std::vector<std::string> approved, unapproved;
    std::string want;
  };
  const Case cases[] = {
      {"none", {}, {}, ""},
      {"approved", {"a.example", "b.example"}, {}, " + a.example, b.example"},
      {"unapproved", {}, {"c.example"}, " (requests approval: c.example)"},
      {"both", {"a.example"}, {"c.example", "d.example"}, " + a.example (requests approval: c.example, d.example)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(hostSummary(c.approved, c.unapproved), c.want);
  }
}

TEST(ProjectCapture, RecordHelperServers) {
  // The empty helper decides alone: the host passed with it does not bring a server into being.
  EXPECT_TRUE(recordHelperServers("", "/repo", "claude", {"a.example"}, "").empty());
  ::setenv("TANDREL_DATA_DIR", "/d", 1);
  ::setenv("TANDREL_CACHE_DIR", "", 1);
  // getenv runs inside this call, so both variables are set before it and can be removed right
  // after without changing the result.
  auto got = recordHelperServers("/bin/tandrel", "/repo", "claude", {"a.example", "b.example"}, "127.0.0.1:9222");
  ::unsetenv("TANDREL_DATA_DIR");
  ::unsetenv("TANDREL_CACHE_DIR");
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].name, "tandrel");
  EXPECT_EQ(got[0].command, "/bin/tandrel");
  EXPECT_EQ(got[0].args, (std::vector<std::string>{"mcp", "--project", "/repo", "--agent", "claude", "--record",
                                                    "--allow-host", "a.example", "--allow-host", "b.example",
                                                    "--cef-host", "127.0.0.1:9222"}));
  // One entry, because the cache variable was set to "" and so was skipped.
  ASSERT_EQ(got[0].env.size(), 1u);
  EXPECT_EQ(got[0].env[0].name, "TANDREL_DATA_DIR");
  EXPECT_EQ(got[0].env[0].value, "/d");
}

class HostsTest : public testing::ModelTest {};

TEST_F(HostsTest, ApprovedHostsAreNormalSortedAndSaved) {
  const std::string repo = tmp_ / "app";
  testing::MakeRepo(repo);
  NewApp();
  OpenAndWait(repo);
  Project& p = *app_->Project();
  p.ApproveHosts({"Z.Example.", "a.example", "a.example", "10.0.0.1", "*.x", "  api.test  "});
  const std::vector<std::string> want{"a.example", "api.test", "z.example"};
  EXPECT_EQ(p.AllowedHosts(), want);
  p.ApproveHosts({"a.example"});
  EXPECT_EQ(p.AllowedHosts(), want);
  // The key is copied out first, so nothing reads through p once the app has shut down.
  const std::string key = p.RootCommit;
  app_->Shutdown(base::Background());
  std::ifstream in(settingsFile(key));
  std::stringstream text;
  text << in.rdbuf();
  // With exceptions turned off a bad file parses to a discarded value, so the next check fails and
  // prints the text instead of throwing.
  auto saved = base::JsonValue::parse(text.str(), nullptr, false);
  ASSERT_TRUE(saved.is_object()) << text.str();
  EXPECT_EQ(saved["allowedHosts"], base::JsonValue(want));
}

}  // namespace
}  // namespace tandrel::app
