// A capture through the built tandrel-appdrive: approving the question
// records its trust and runs the scenario core's job to its end.
#include <gtest/gtest.h>

#include <sstream>

#include <nlohmann/json.hpp>

#include "app/testing/cores.h"
#include "app/testing/fixtures.h"
#include "base/json.h"
#include "base/testing/programs.h"

namespace tandrel::app {
namespace {

using base::JsonValue;

// Takes one capture from question to report and then looks at its trust again from a new process.
// Each call of the drive lambda starts the program afresh, opens the project and runs a chain of
// actions. The calls share nothing but the repository and the data and cache folders, so what the
// second call knows was read from disk.
TEST(CaptureDrive, ApprovingRunsTheJobAndTellsHowItEnded) {
  if (!base::testing::HaveProgram("node")) GTEST_SKIP() << "node is not installed";
  base::testing::TempDir tmp;
  const std::string repo = tmp / "app";
  testing::MakeRepo(repo);
  gitx::testing::Sh(repo, "touch build.gradle && git add -A && git commit -qm gradle");
  testing::InstallCore("scenario", tmp / "data/cores", tmp / "calls.log");
  auto q = base::testing::ShellQuote;
  auto drive = [&](const std::string& actions) {
    auto ran = base::testing::Run("env TANDREL_DATA_DIR=" + q(tmp / "data") + " TANDREL_CACHE_DIR=" +
                                  q(tmp / "cache") + " " TANDREL_APPDRIVE " --no-doctor -- open " + q(repo) + " -- " +
                                  actions);
    std::vector<JsonValue> out;
    std::istringstream lines(ran.Stdout);
    // A line that isn't JSON becomes a discarded value instead of throwing, so it still counts
    // towards the size checked below.
    for (std::string l; std::getline(lines, l);) out.push_back(JsonValue::parse(l, nullptr, false));
    return out;
  };
  auto out = drive("prepare-capture -- approve -- wait-capture --timeout 60000 -- capture-status -- report -- "
                   "timeline -- failed-runs");
  // The open action answers too, so seven actions give eight values.
  ASSERT_EQ(out.size(), 8u);
  // Read before wait-capture, while the job is still under way. The status at out[4] comes after
  // the wait and must say the opposite.
  EXPECT_EQ(out[2]["running"], true) << out[2].dump();
  ASSERT_EQ(out[3]["ok"], true) << out[3].dump();
  const JsonValue& s = out[4]["capture"];
  EXPECT_EQ(s["running"], false);
  EXPECT_EQ(s["outcome"], "passed");
  // The outcome and the error are separate: this core's job passes and still leaves a reason,
  // which the report repeats.
  EXPECT_EQ(s["err"], "the core ended without writing a trace");
  EXPECT_EQ(s["status"], "Passed");
  EXPECT_EQ(s["core"], "scenario");
  EXPECT_TRUE(s["app"].get<std::string>().starts_with("0.9.1"));
  const std::string report = out[5]["report"];
  // The heading shortens the commit to its first 7 characters.
  EXPECT_TRUE(report.starts_with("# Capture passed: " + s["commit"].get<std::string>().substr(0, 7) + "\n")) << report;
  EXPECT_NE(report.find("\n## Reason\n\n```text\nthe core ended without writing a trace\n```\n"), std::string::npos);
  ASSERT_FALSE(out[6]["timeline"].empty());
  EXPECT_EQ(out[6]["timeline"][0]["phase"], "start");
  EXPECT_EQ(out[7]["text"], "");
  // The trust given stays recorded.
  auto again = drive("prepare-capture -- trusted");
  ASSERT_EQ(again.size(), 3u);
  EXPECT_EQ(again[2]["trusted"], true) << again[1].dump();
}

}  // namespace
}  // namespace tandrel::app
