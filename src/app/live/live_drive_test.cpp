// A live session through the built tandrel-appdrive: Live on a captured
// Android screen, its approval, frames, an input, the clipboard and the stop,
// with the display's token in none of the driver's output.
#include <gtest/gtest.h>

#include <fstream>

#include "app/testing/cores.h"
#include "app/testing/drive_test.h"

namespace tandrel::app {
namespace {

using base::JsonValue;

// Written into the core's display.json below and then searched for in the driver's merged output;
// it is long and distinctive enough that a match can only be the token itself.
constexpr std::string_view kToken = "drive-0123456789abcdef0123456789abcdef0123456789";

TEST_F(DriveTest, LiveOnACapturedScreenThroughTheDriver) {
  if (!base::testing::HaveProgram("node") || !base::testing::HaveProgram("sqlite3")) {
    GTEST_SKIP() << "node or sqlite3 is not installed";
  }
  auto q = base::testing::ShellQuote;
  repo_ = tmp_ / "app";
  root_ = testing::MakeRepo(repo_);
  gitx::testing::Sh(repo_, "touch build.gradle && git add -A && git commit -qm gradle");
  head_ = gitx::testing::ShOut(repo_, "git rev-parse HEAD");
  // The && chain prints landed only when both the run script and the ingest succeed, and the
  // ingest's own output is discarded, so one exact comparison covers both.
  auto landed = base::testing::Run("python3 " + q(TANDREL_LIVE_RUNS) + " " + q(tmp_ / "runs") + " live1 " + head_ +
                                   " && " TANDREL_PROGRAM " ingest --project " + q(repo_) + " " +
                                   q(tmp_ / "runs/live1") + " >/dev/null 2>&1 && echo landed");
  ASSERT_EQ(landed.Stdout, "landed\n");
  const std::string dir = testing::InstallCore("live", tmp_ / "data/cores", tmp_ / "calls.log");
  // The stream is a temporary, so the file is flushed and closed at the end of this statement,
  // before the driver starts.
  std::ofstream(dir + "/display.json") << JsonValue{{"displayToken", std::string(kToken)}}.dump();
  auto frame = Sqlite("SELECT frame_after_id FROM steps WHERE id LIKE '%s3'");
  ASSERT_EQ(frame.size(), 1u);

  // Both streams of the driver, to look for the token in either.
  auto ran = base::testing::Run(TANDREL_APPDRIVE " --no-doctor -- open " + q(repo_) + " -- live " + q(frame[0]) +
                                " -- mirror-start -- live-take -- live-take -- live-send " +
                                q(R"({"kind":"key","key":"enter"})") + " -- live-copy -- live-copy --cut" +
                                " -- live-send " + q(R"({"kind":"warp"})") + " -- mirror-stop 2>&1");
  // Searched in the raw text before any parsing, so a token in a line that is not JSON counts too.
  EXPECT_EQ(ran.Stdout.find(kToken), std::string::npos);
  std::vector<JsonValue> out;
  std::istringstream lines(ran.Stdout);
  for (std::string l; std::getline(lines, l);) {
    // Parsing without exceptions turns a line that is not JSON into a discarded value, which is no
    // object and is skipped.
    JsonValue j = JsonValue::parse(l, nullptr, false);
    if (j.is_object() && j.contains("action")) out.push_back(j);
  }
  // One object per action in command order: out[0] is open, out[1] live, and so on to out[9] for
  // mirror-stop. The indexes below rely on this count.
  ASSERT_EQ(out.size(), 10u) << ran.Stdout;
  for (size_t i = 1; i < out.size(); ++i) EXPECT_EQ(out[i]["ok"], true) << out[i].dump();
  const JsonValue& asked = out[1]["mirror"];
  EXPECT_EQ(asked["live"]["message"], "Live · restored from this step");
  EXPECT_EQ(asked["live"]["platform"], "android");
  EXPECT_EQ(asked["question"]["target"], "android-mirror");
  EXPECT_EQ(out[2]["mirror"]["running"], true);
  // A strictly greater sequence number shows that the second take brought a newer frame, not the
  // first again.
  EXPECT_LT(out[3]["frame"]["seq"].get<int64_t>(), out[4]["frame"]["seq"].get<int64_t>());
  EXPECT_EQ(out[4]["mirror"]["liveReady"], true);
  EXPECT_EQ(out[5]["queued"], true);
  EXPECT_EQ(out[6]["text"], "copied after 0");
  EXPECT_EQ(out[7]["text"], "cut after 0");
  EXPECT_EQ(out[8]["queued"], false);  // an input of no known kind
  EXPECT_EQ(out[9]["mirror"]["running"], false);
  auto calls = testing::CoreCalls(tmp_ / "calls.log");
  EXPECT_EQ(testing::CallsOf(calls, "mirror/display"), 1);
  int enters = 0;
  for (const JsonValue& c : calls) {
    // The method is tested first, so params is read from display/input calls alone.
    if (c.value("method", "") == "display/input" && c["params"].value("key", "") == "enter") ++enters;
  }
  EXPECT_EQ(enters, 1);
}

}  // namespace
}  // namespace tandrel::app
