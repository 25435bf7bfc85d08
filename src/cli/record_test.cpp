// record serve as a person or a script meets it: the built program started
// for a repository, its connection line, the daemon answering over loopback
// with the printed token, and a clean exit on an interrupt.
#include <gtest/gtest.h>
#include <httplib.h>
#include <signal.h>
#include <stdlib.h>

#include <nlohmann/json.hpp>

#include "base/testing/child.h"
#include "cli/testing/program.h"
#include "gitx/testing/test_repo.h"
#include "project/testing/data_folder.h"

namespace tandrel::cli {
namespace {

using nlohmann::json;

const std::string kServeUsage =
    "usage: tandrel record serve [--project DIR] [--allow-host HOST]... [--browser PATH] [--cef-host PATH] [--json]\n"
    "\n"
    "Starts Tandrel's authenticated loopback web recording daemon and prints its URL and bearer token.\n"
    "Runs until interrupted.\n"
    "\n"
    "  --project DIR       repository path (default \".\")\n"
    "  --allow-host HOST   approved external hostname for the browser proxy (repeatable)\n"
    "  --browser PATH      optional Chromium executable path\n"
    "  --cef-host PATH     optional bundled cef-host executable path\n"
    "  --json              print connection details as one JSON line on stdout\n"
    "\n"
    "Exit status: 0 on clean exit, 1 on error, 2 on a usage mistake.\n";

class RecordServeTest : public project::testing::DataFolderTest {
 protected:
  void SetUp() override {
    DataFolderTest::SetUp();
    ::setenv("TANDREL_CACHE_DIR", (tmp_ / "cache").c_str(), 1);
    repo_ = tmp_ / "shop";
    gitx::testing::Sh(tmp_.Path(), "mkdir shop");
    gitx::testing::InitRepo(repo_);
  }
  void TearDown() override {
    ::unsetenv("TANDREL_CACHE_DIR");
    DataFolderTest::TearDown();
  }
  std::string repo_;
};

TEST_F(RecordServeTest, UsageMistakesAndHelp) {
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string out, err;
  };
  const Case cases[] = {
      {{"record", "serve", "--help"}, 0, kServeUsage, ""},
      {{"record", "serve", "extra"}, 2, "", "tandrel record serve: unexpected argument\n\n" + kServeUsage},
      {{"record", "serve", "--allow-host", "bad host!"}, 2, "", ""},
      {{"record", "serve", "--project", tmp_ / "missing"}, 1, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    testing::Ran ran = testing::Run(TANDREL_PROGRAM, c.args);
    EXPECT_EQ(ran.status, c.status) << ran.err;
    EXPECT_EQ(ran.out, c.out);
    if (!c.err.empty() || c.status == 0) {
      EXPECT_EQ(ran.err, c.err);
    } else {
      // The flag error and the project error carry their own texts.
      EXPECT_TRUE(ran.err.starts_with("tandrel record serve: ")) << ran.err;
      EXPECT_EQ(ran.err.ends_with(kServeUsage), c.status == 2) << ran.err;
    }
  }
}

TEST_F(RecordServeTest, ServesWithThePrintedTokenUntilInterrupted) {
  base::testing::Child serve({TANDREL_PROGRAM, "record", "serve", "--json", "--project", repo_});
  std::string line = serve.ReadLine();
  json conn = json::parse(line);
  ASSERT_EQ(conn.size(), 3u) << line;
  std::string url = conn["url"], token = conn["token"];
  EXPECT_EQ(line, json({{"attributionUrl", url + "/v1/attribution"}, {"token", token}, {"url", url}}).dump());
  ASSERT_TRUE(url.starts_with("http://127.0.0.1:"));
  EXPECT_EQ(token.size(), 48u);

  httplib::Client c(url);
  auto ok = c.Get("/v1/health", {{"Authorization", "Bearer " + token}});
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok->status, 200);
  EXPECT_EQ(json::parse(ok->body), json({{"ok", true}}));
  auto refused = c.Get("/v1/health", {{"Authorization", "bearer " + token}});
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->status, 401);

  serve.Send(SIGINT);
  EXPECT_EQ(serve.Wait(), 0);
  EXPECT_FALSE(c.Get("/v1/health"));
}

TEST_F(RecordServeTest, PrintsShellAssignmentsWithoutJSON) {
  base::testing::Child serve({TANDREL_PROGRAM, "record", "serve", "--project", repo_});
  std::string url = serve.ReadLine(), token = serve.ReadLine(), attribution = serve.ReadLine();
  ASSERT_TRUE(url.starts_with("TANDREL_RECORDER_URL=http://127.0.0.1:")) << url;
  EXPECT_TRUE(token.starts_with("TANDREL_RECORDER_TOKEN=")) << token;
  EXPECT_EQ(attribution, "TANDREL_ATTRIBUTION_URL=" + url.substr(url.find('=') + 1) + "/v1/attribution");
  serve.Send(SIGTERM);
  EXPECT_EQ(serve.Wait(), 0);
}

}  // namespace
}  // namespace tandrel::cli
