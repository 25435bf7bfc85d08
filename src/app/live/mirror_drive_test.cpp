// A walk by hand through the built tandrel-appdrive: the question, the start
// on a mirror target, a press, typing and Back recorded as steps, the stop.
#include <gtest/gtest.h>

#include <sstream>

#include "app/testing/cores.h"
#include "app/testing/drive_test.h"
#include "app/testing/fixtures.h"
#include "base/json.h"
#include "base/testing/programs.h"

namespace tandrel::app {
namespace {

using base::JsonValue;

TEST(MirrorDrive, AWalkRecordsEveryInputAsAStep) {
  if (!base::testing::HaveProgram("node")) GTEST_SKIP() << "node is not installed";
  base::testing::TempDir tmp;
  const std::string repo = tmp / "app";
  testing::MakeRepo(repo);
  gitx::testing::Sh(repo, "touch build.gradle && git add -A && git commit -qm gradle");
  testing::InstallCore("mirror", tmp / "data/cores", tmp / "calls.log");
  auto q = base::testing::ShellQuote;
  auto ran = base::testing::Run("env TANDREL_DATA_DIR=" + q(tmp / "data") + " TANDREL_CACHE_DIR=" + q(tmp / "cache") +
                                " " TANDREL_APPDRIVE " --no-doctor -- open " + q(repo) +
                                " -- mirror-open -- mirror-start android-host-mirror -- press 30 25 -- type hello "
                                "--safe -- back -- press 5 150 -- mirror-stop -- mirror");
  std::vector<JsonValue> out;
  std::istringstream lines(ran.Stdout);
  for (std::string l; std::getline(lines, l);) out.push_back(JsonValue::parse(l, nullptr, false));
  ASSERT_EQ(out.size(), 9u) << ran.Stdout;
  for (size_t i = 1; i < out.size(); ++i) EXPECT_EQ(out[i]["ok"], true) << out[i].dump();
  EXPECT_FALSE(out[1]["mirror"]["question"].is_null());
  EXPECT_EQ(out[2]["mirror"]["ready"], true) << out[2].dump();
  EXPECT_EQ(out[3]["mirror"]["pressed"]["words"], "button \"OK\"");
  EXPECT_EQ(out[4]["mirror"]["timings"].back()["element"], "typed text");
  EXPECT_EQ(out[5]["mirror"]["timings"].back()["kind"], "back");
  // A press over nothing named still goes, as "nothing there".
  EXPECT_EQ(out[6]["mirror"]["timings"].back()["element"], "nothing there");
  const JsonValue& end = out[8]["mirror"];
  EXPECT_EQ(end["running"], false);
  EXPECT_EQ(end["phase"], "ended");
  EXPECT_EQ(end["message"], "The walk ended and its emulator is gone");
  EXPECT_EQ(end["timings"].size(), 4u);
  EXPECT_EQ(testing::CallsOf(testing::CoreCalls(tmp / "calls.log"), "mirror/input"), 4);
  EXPECT_EQ(testing::CallsOf(testing::CoreCalls(tmp / "calls.log"), "job/cancel"), 1);
}

// Each start of the program starts the core afresh, and the core names its
// first job alike every time: the second walk's trace declares a run id the
// store holds already. It lands whole under a fresh id.
class MirrorRunDrive : public DriveTest {};

TEST_F(MirrorRunDrive, ASecondWalkUnderATakenRunIDLandsUnderAFreshOne) {
  if (!base::testing::HaveProgram("node")) GTEST_SKIP() << "node is not installed";
  repo_ = tmp_ / "app";
  testing::MakeRepo(repo_);
  gitx::testing::Sh(repo_, "touch build.gradle && git add -A && git commit -qm gradle");
  testing::InstallCore("mirror", tmp_ / "data/cores", tmp_ / "calls.log");
  auto walk = [&](int presses) {
    std::string acts = "-- mirror-open -- mirror-start android-mirror";
    for (int i = 0; i < presses; ++i) acts += " -- press 30 25";
    return Drive(acts + " -- mirror-stop -- reload -- snapshot");
  };
  struct Case {
    std::string name;
    int presses;
    int64_t runs, frames;  // in the store afterwards
  };
  const Case cases[] = {{"first walk", 1, 1, 1}, {"second walk", 2, 2, 3}};
  std::vector<std::string> ids;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto out = walk(c.presses);
    ASSERT_EQ(out.size(), static_cast<size_t>(c.presses) + 6) << out.size();
    for (size_t i = 1; i < out.size(); ++i) ASSERT_EQ(out[i]["ok"], true) << out[i].dump();
    const JsonValue& end = out[out.size() - 3]["mirror"];
    EXPECT_EQ(end["jobId"], "job-1");
    EXPECT_EQ(end["steps"], c.presses) << end.dump();
    EXPECT_EQ(end["err"], "");
    ids.push_back(end["runId"].get<std::string>());
    const JsonValue& snap = out.back();
    EXPECT_EQ(snap["runs"], c.runs) << snap.dump();
    EXPECT_EQ(snap["frames"], c.frames) << snap.dump();
  }
  ASSERT_EQ(ids.size(), 2u);
  EXPECT_EQ(ids[0], "walk-job-1");
  EXPECT_NE(ids[1], ids[0]);
  EXPECT_TRUE(ids[1].starts_with("r_")) << ids[1];
}

// The shop's Android and web runs landed at one commit, HEAD moved on since,
// and a walk by hand at HEAD: the map keeps the commit and the Android
// screens it showed, also after a new start, and the walk is reached as a
// journey of its own at its commit.
class MirrorMapDrive : public DriveTest {};

TEST_F(MirrorMapDrive, AWalkByHandAtANewCommitLeavesTheMapWhereItWas) {
  if (!base::testing::HaveProgram("node")) GTEST_SKIP() << "node is not installed";
  Land("", {"and1", "web1"});
  const std::string landed_at = head_;
  gitx::testing::Sh(repo_, "touch build.gradle && git add -A && git commit -qm gradle");
  const std::string walked_at = gitx::testing::ShOut(repo_, "git rev-parse HEAD");
  testing::InstallCore("mirror", tmp_ / "data/cores", tmp_ / "calls.log");
  // Each frame's title and whether its platform is another than the map's.
  auto frames = [](const JsonValue& map) {
    std::vector<std::pair<std::string, bool>> out;
    for (const JsonValue& f : map["frames"]) out.emplace_back(f["title"].get<std::string>(), f["other"].get<bool>());
    return out;
  };
  auto walk = Drive("-- map -- mirror-open -- mirror-start android-mirror -- press 30 25 -- mirror-stop -- reload "
                    "-- map");
  ASSERT_EQ(walk.size(), 8u);
  for (const JsonValue& a : walk) ASSERT_EQ(a["ok"], true) << a.dump();
  const JsonValue& before = walk[1]["map"];
  ASSERT_EQ(before["commit"], landed_at);
  ASSERT_FALSE(frames(before).empty());
  for (const auto& [title, other] : frames(before)) EXPECT_FALSE(other) << title;
  EXPECT_EQ(walk[5]["mirror"]["steps"], 1);
  auto again = Drive("-- map -- set-view '{\"journey\":\"walk\"}' -- wait-layout -- map");
  ASSERT_EQ(again.size(), 5u);
  struct Case {
    std::string name;
    JsonValue map;
  };
  const Case cases[] = {{"after the walk", walk.back()["map"]}, {"after a new start", again[1]["map"]}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.map["commit"], landed_at);
    EXPECT_EQ(frames(c.map), frames(before));
    for (const JsonValue& s : c.map["sections"]) EXPECT_NE(s["title"], "");
  }
  // The walk, reached as its own journey.
  const JsonValue& alone = again.back()["map"];
  EXPECT_EQ(alone["commit"], walked_at);
  ASSERT_EQ(alone["journeys"].size(), 1u);
  EXPECT_EQ(alone["journeys"][0]["title"], "Walk by hand");
  ASSERT_EQ(alone["frames"].size(), 1u);
  EXPECT_EQ(alone["frames"][0]["title"], "Screen 1");
}

}  // namespace
}  // namespace tandrel::app
