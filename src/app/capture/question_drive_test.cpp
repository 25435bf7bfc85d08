// The capture question through the built tandrel-appdrive, with the scenario
// core installed in the data folder and trusted through tandrel-coredrive.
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

// Each Drive or CoreDrive call is a process of its own, so nothing carries over in memory between
// calls. What one call leaves for the next, such as trust, passes through the folders under tmp_
// that Env names for both programs.
class QuestionDrive : public ::testing::Test {
 protected:
  // GTEST_SKIP returns from SetUp at once and the test body does not run, so no repository or core
  // is set up without node.
  void SetUp() override {
    if (!base::testing::HaveProgram("node")) GTEST_SKIP() << "node is not installed";
    repo_ = tmp_ / "app";
    testing::MakeRepo(repo_);
    gitx::testing::Sh(repo_, "touch build.gradle && git add -A && git commit -qm gradle");
    testing::InstallCore("scenario", tmp_ / "data/cores", tmp_ / "calls.log");
  }
  // The result goes straight in front of a shell command, hence the quoted paths and the trailing
  // space.
  std::string Env() const {
    auto q = base::testing::ShellQuote;
    return "env TANDREL_DATA_DIR=" + q(tmp_ / "data") + " TANDREL_CACHE_DIR=" + q(tmp_ / "cache") + " ";
  }
  // The drive's lines for the actions, each "--"-separated group one action.
  std::vector<JsonValue> Drive(const std::string& actions) {
    auto ran = base::testing::Run(Env() + TANDREL_APPDRIVE " --no-doctor -- open " +
                                  base::testing::ShellQuote(repo_) + " -- " + actions);
    std::vector<JsonValue> out;
    std::istringstream lines(ran.Stdout);
    // With exceptions off, a line that is not JSON becomes a discarded value and still takes its
    // place, which keeps later indexes aligned.
    for (std::string l; std::getline(lines, l);) out.push_back(JsonValue::parse(l, nullptr, false));
    EXPECT_FALSE(out.empty()) << ran.Stdout;
    return out;
  }
  // Runs tandrel-coredrive with the request on its standard input.
  JsonValue CoreDrive(const std::string& args, const JsonValue& request) {
    std::string file = tmp_ / "request.json";
    gitx::testing::WriteFile(file, request.dump());
    auto ran = base::testing::Run(Env() + TANDREL_COREDRIVE " " + args + " < " + base::testing::ShellQuote(file));
    return JsonValue::parse(ran.Stdout, nullptr, false);
  }
  base::testing::TempDir tmp_;
  std::string repo_;
};

TEST_F(QuestionDrive, BeforeAndAfterTrust) {
  std::vector<JsonValue> before = Drive("prepare-capture -- trusted -- grants");
  ASSERT_EQ(before.size(), 4u);
  ASSERT_EQ(before[1]["ok"], true) << before[1].dump();
  const JsonValue& q = before[1]["question"];
  ASSERT_EQ(q["needed"].size(), 2u);
  EXPECT_EQ(q["needed"][0]["gate"], "install-core");
  EXPECT_EQ(q["needed"][1]["gate"], "run-project");
  // The key tandrel-coredrive computes for a request must equal the one the question lists at the
  // same index.
  for (size_t i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(CoreDrive("key", q["needed"][i])["key"], q["neededKeys"][i]);
  }
  EXPECT_EQ(q["targetsNote"], "Walks show once you trust this project.");
  EXPECT_EQ(q["walks"].size(), 0u);
  EXPECT_EQ(before[2]["trusted"], false);
  ASSERT_EQ(before[3]["grants"].size(), 2u);

  // The grants are passed back exactly as the drive printed them. Output that does not parse is
  // not an object, so a failed call ends the test here.
  for (const JsonValue& r : before[3]["grants"]) ASSERT_TRUE(CoreDrive("trust allow --by person:test", r).is_object());
  // Eight lines are expected: open at 0, prepare-capture at 1, then the six others at 2 to 7. The
  // refused target at 3 does not stop the actions after it.
  std::vector<JsonValue> after = Drive(
      "prepare-capture -- choose-target emulator -- choose-target nowhere -- show-walk api@browser -- grants -- "
      "choose-drawing android -- trusted");
  ASSERT_EQ(after.size(), 8u);
  ASSERT_EQ(after[1]["ok"], true) << after[1].dump();
  const JsonValue& t = after[1]["question"];
  EXPECT_EQ(t["needed"].size(), 0u);
  EXPECT_EQ(t["walk"], "home@browser");
  EXPECT_EQ(t["target"], "browser");
  std::map<std::string, std::string> missing;
  for (const JsonValue& w : t["walks"]) missing[w["id"]] = w["missing"];
  EXPECT_EQ(missing["seed@browser"], "Needs Seed folder");
  EXPECT_EQ(missing["api@browser"], "Missing Rails core");
  EXPECT_EQ(missing["home@browser"], "");
  EXPECT_EQ(after[2]["target"], "emulator");
  EXPECT_EQ(after[3]["error"], "the core offers no target \"nowhere\"");
  EXPECT_EQ(after[4]["walk"], "api@browser");
  EXPECT_EQ(after[5]["grants"].size(), 0u);  // its core is missing, so nothing to grant
  // Choosing the drawing moves both walk and target, away from the api@browser walk shown at index
  // 4.
  EXPECT_EQ(after[6]["walk"], "home@emulator");
  EXPECT_EQ(after[6]["target"], "emulator");
  EXPECT_EQ(after[7]["trusted"], true);

  auto calls = testing::CoreCalls(tmp_ / "calls.log");
  // The log is not cleared between the two drives, so the 6 is a total for the whole test.
  EXPECT_EQ(testing::CallsOf(calls, "capture/plan"), 6);
}

TEST_F(QuestionDrive, ProblemsOfTheQuestion) {
  struct Case {
    std::string_view name;
    std::string action;
    std::string error;
  };
  const Case cases[] = {
      {"an unknown commit", "prepare-capture nope", "No commit named \"nope\" in this repository."},
      {"no question yet", "trusted", "no capture question is prepared"},
  };
  // Every case starts a fresh drive, so the second finds no question even though the first ran
  // prepare-capture.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<JsonValue> lines = Drive(c.action);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[1]["ok"], false);
    EXPECT_EQ(lines[1]["error"], c.error);
  }
  // The JSON breaks off after the colon and the file is not committed, so the error shows that the
  // working tree's copy is read. This stays after the loop so that the cases above run without it.
  gitx::testing::WriteFile(repo_ + "/.tandrel/capture.json", "{\"nope\":");
  std::vector<JsonValue> broken = Drive("prepare-capture");
  ASSERT_EQ(broken.size(), 2u);
  // Only the prefix is compared, leaving the wording after it free.
  EXPECT_TRUE(broken[1]["error"].get<std::string>().starts_with("Invalid capture.json: ")) << broken[1].dump();
}

}  // namespace
}  // namespace tandrel::app
