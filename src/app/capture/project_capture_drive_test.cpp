// The project's own capture script through the built tandrel-appdrive: the
// fixture web app captured by tests/e2e/capture/capture.mjs under the
// built-in recorder and Debian's Chromium.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <sstream>

#include <nlohmann/json.hpp>

#include "app/testing/fixtures.h"
#include "base/json.h"
#include "base/testing/programs.h"

namespace tandrel::app {
namespace {

using base::JsonValue;

TEST(ProjectCaptureDrive, TheWebAppIsCapturedByItsOwnScript) {
  // The script is run for real, so the test needs the browser and node, and it reads the stored
  // files with jq. A machine without them skips instead of failing.
  if (!std::filesystem::exists("/usr/bin/chromium") || !base::testing::HaveProgram("node") ||
      !base::testing::HaveProgram("jq") || !base::testing::HaveProgram("sqlite3")) {
    GTEST_SKIP() << "needs chromium, node, jq and sqlite3 (scripts/setup installs them)";
  }
  base::testing::TempDir tmp;
  const std::string repo = tmp / "app";
  testing::MakeRepo(repo);
  for (const char* file : {"serve.mjs", "index.html"}) {
    std::filesystem::copy_file(std::string(TANDREL_E2E "/webapp/") + file, repo + "/" + file);
  }
  // The host is written with capitals and a closing dot on purpose: the question, the settings and
  // the stored file must show it as "fonts.example.com".
  const nlohmann::json config{{"schema", "tandrel.project-capture/1"},
                              {"command", {"node", TANDREL_E2E "/capture/capture.mjs", repo}},
                              {"allowedHosts", {"Fonts.Example.com."}}};
  gitx::testing::WriteFile(repo + "/.tandrel/capture.json", config.dump());
  auto q = base::testing::ShellQuote;
  // Data and cache live in the temporary folder, and each run of the driver gets the same ones.
  // That is what lets the second run further down find the grant of the first.
  const std::string env = "env TANDREL_DATA_DIR=" + q(tmp / "data") + " TANDREL_CACHE_DIR=" + q(tmp / "cache") +
                          " TANDREL_HELPER=" + q(TANDREL_PROGRAM) + " ";
  // Opens the project, then performs the actions, and returns one JSON value per output line. A
  // line that doesn't parse becomes a discarded value and keeps its place, so the indices still
  // match the actions.
  auto drive = [&](const std::string& actions) {
    auto ran = base::testing::Run(env + TANDREL_APPDRIVE " --no-doctor -- open " + q(repo) + " -- " + actions);
    std::vector<JsonValue> out;
    std::istringstream lines(ran.Stdout);
    for (std::string l; std::getline(lines, l);) out.push_back(JsonValue::parse(l, nullptr, false));
    return out;
  };
  auto out = drive("approve-hosts z.example -- prepare-capture -- approve -- wait-capture --timeout 120000 -- "
                   "capture-status -- project-capture -- helper-servers claude a.example b.example");
  // One answer for open and one for each of the seven actions: 0 is open, 2 the question, 3 the
  // approval, 4 the wait, 5 the status, 6 the project's configuration and 7 the helper servers.
  ASSERT_EQ(out.size(), 8u);
  const JsonValue& question = out[2]["question"];
  ASSERT_EQ(out[2]["ok"], true) << out[2].dump();
  EXPECT_EQ(question["core"], "Built-in recorder");
  EXPECT_EQ(question["declared"][0], "source: " + repo + "/.tandrel/capture.json");
  EXPECT_EQ(question["declared"][1], "runs:   node " TANDREL_E2E "/capture/capture.mjs " + repo);
  // z.example was approved by the first action, so it stands after the plus sign; the
  // configuration's own host isn't approved yet and is listed as a request.
  EXPECT_EQ(question["declared"][2], "proxy:  loopback only + z.example (requests approval: fonts.example.com)");
  EXPECT_EQ(question["unapprovedHosts"], JsonValue::array({"fonts.example.com"}));
  EXPECT_TRUE(question["notice"].get<std::string>().starts_with("Tandrel enforces the browser proxy allowlist"));
  EXPECT_EQ(question["walks"][0]["name"], "Whole app");
  EXPECT_EQ(question["trusted"], false);
  EXPECT_EQ(out[3]["running"], true) << out[3].dump();
  ASSERT_EQ(out[4]["ok"], true) << out[4].dump();
  const JsonValue& s = out[5]["capture"];
  EXPECT_EQ(s["outcome"], "passed") << s.dump();
  EXPECT_EQ(s["err"], "");
  EXPECT_EQ(s["runs"], 2);
  EXPECT_EQ(s["steps"], 6);
  EXPECT_EQ(s["core"], "tandrel-recorder");
  // Approving the question also approved the host it asked for, and the list is kept sorted.
  EXPECT_EQ(out[6]["allowedHosts"], JsonValue::array({"fonts.example.com", "z.example"}));
  EXPECT_EQ(out[6]["projectCapture"]["path"], repo + "/.tandrel/capture.json");

  // The grant is the recorder's, in the trust store's file; the hosts are in app.json.
  auto grants = base::testing::Run("find " + q(tmp / "data") + " -name grants.json | head -n 1 | xargs jq -c "
                                   "'[.grants[] | select(.request.gate == \"run-project\") | .request.core]'");
  // The jq filter collects the cores of the "run-project" grants into one array, so a second grant
  // or another core would show up here.
  EXPECT_EQ(grants.Stdout, "[{\"id\":\"tandrel-recorder\",\"version\":\"0.1.0\",\"sha256\":\"builtin\"}]\n");
  auto hosts = base::testing::Run("find " + q(tmp / "data") + " -name app.json | xargs jq -c .allowedHosts");
  EXPECT_EQ(hosts.Stdout, "[\"fonts.example.com\",\"z.example\"]\n");

  // The agent's recording server names the helper's "mcp --record" with each
  // host, and the MCP SDK's client starts exactly it and finds the recording tools.
  const JsonValue& servers = out[7]["servers"];
  ASSERT_EQ(servers.size(), 1u) << out[7].dump();
  EXPECT_EQ(servers[0]["name"], "tandrel");
  EXPECT_EQ(servers[0]["command"], TANDREL_PROGRAM);
  EXPECT_EQ(servers[0]["args"], JsonValue::array({"mcp", "--project", repo, "--agent", "claude", "--record",
                                                  "--allow-host", "a.example", "--allow-host", "b.example"}));
  // Both variables are set and not empty in the driver's environment, so both are handed on, in
  // this order.
  EXPECT_EQ(servers[0]["env"], JsonValue::array({JsonValue{{"name", "TANDREL_DATA_DIR"}, {"value", tmp / "data"}},
                                                 JsonValue{{"name", "TANDREL_CACHE_DIR"}, {"value", tmp / "cache"}}}));
  // The server entry is passed on as JSON exactly as the app gave it, so a wrong command, argument
  // or variable makes the client fail.
  auto tools = base::testing::Run(env + "node " + q(TANDREL_HELPER_TOOLS) + " " + q(servers[0].dump()));
  auto names = JsonValue::parse(tools.Stdout, nullptr, false);
  ASSERT_TRUE(names.is_array()) << tools.Stdout;
  for (const char* tool : {"record_start", "record_journey", "record_step", "record_finish"}) {
    EXPECT_NE(std::find(names.begin(), names.end(), tool), names.end()) << tool << " in " << tools.Stdout;
  }
  // A new process with the same data folder: the trust comes from the file, not from memory. Two
  // answers are expected, open and the question.
  auto again = drive("prepare-capture");
  ASSERT_EQ(again.size(), 2u);
  EXPECT_EQ(again[1]["question"]["trusted"], true) << again[1].dump();
}

}  // namespace
}  // namespace tandrel::app
