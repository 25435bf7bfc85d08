// The bundled demo as scripts/make-demo-bundle makes it, opened through
// tandrel-appdrive: the demo project with its map, and a second open that
// changes nothing.
#include <gtest/gtest.h>

#include <sstream>

#include <nlohmann/json.hpp>

#include "app/testing/drive_test.h"

namespace tandrel::app {
namespace {

// Makes the bundle in out as the app's build does, from the same kept bundles
// (the sanitized tree takes the normal one's rather than recording again).
std::string makeBundle(const std::string& out) {
  auto q = base::testing::ShellQuote;
  return "TANDREL_DEMO_CACHE=" + q(TANDREL_DEMO_CACHE) + " " + q(TANDREL_MAKE_DEMO_BUNDLE) + " " + q(out) + " " +
         q(TANDREL_PROGRAM) + " >/dev/null 2>&1 && echo made";
}

TEST_F(DriveTest, TheMadeBundleOpensAsTheDemoWithItsJourneyRows) {
  auto q = base::testing::ShellQuote;
  std::string out = tmp_ / "resources";
  auto made = base::testing::Run(makeBundle(out));
  ASSERT_EQ(made.Stdout, "made\n");
  auto ran = base::testing::Run(TANDREL_APPDRIVE " --resources " + q(out) + " -- demo -- demo -- map");
  std::istringstream lines(ran.Stdout);
  std::vector<base::JsonValue> got;
  for (std::string l; std::getline(lines, l);) got.push_back(base::JsonValue::parse(l));
  ASSERT_EQ(got.size(), 3u) << ran.Stdout;
  for (size_t i : {0u, 1u}) {
    SCOPED_TRACE(i);
    EXPECT_EQ(got[i]["ok"], true);
    EXPECT_EQ(got[i]["project"]["demo"], true);
    EXPECT_EQ(got[i]["project"]["detecting"], false);  // the demo detects nothing
    EXPECT_EQ(got[i]["project"]["version"], 1);         // the second open did nothing
  }
  const auto& map = got[2]["map"];
  ASSERT_FALSE(map["journeys"].empty()) << got[2].dump();
  for (const auto& j : map["journeys"]) EXPECT_FALSE(j["frames"].empty()) << j.dump();
  for (const auto& f : map["frames"]) EXPECT_FALSE(f["image"].get<std::string>().empty()) << f.dump();
}

TEST_F(DriveTest, ADemoCopyOntoAFullDiskSaysTheDiskIsFull) {
  auto q = base::testing::ShellQuote;
  if (base::testing::Run("unshare -m true 2>/dev/null && echo yes").Stdout != "yes\n") {
    GTEST_SKIP() << "no mount namespace to put a small disk in";
  }
  std::string out = tmp_ / "resources";
  auto made = base::testing::Run(makeBundle(out));
  ASSERT_EQ(made.Stdout, "made\n");
  // A data folder on a disk that holds a little, not the demo.
  const std::string data = tmp_ / "data";
  std::filesystem::create_directories(data);
  auto ran = base::testing::Run("unshare -m sh -c " +
                                q("mount -t tmpfs -o size=256k tmpfs " + q(data) + " && " TANDREL_APPDRIVE
                                  " --resources " + q(out) + " -- demo") +
                                " 2>/dev/null");
  auto got = base::JsonValue::parse(ran.Stdout, nullptr, false);
  ASSERT_TRUE(got.is_object()) << ran.Stdout;
  EXPECT_TRUE(got["project"].is_null()) << ran.Stdout;
  const std::string err = got["error"].is_string() ? got["error"].get<std::string>() : "";
  EXPECT_NE(err.find(": the disk is full (No space left on device)"), std::string::npos) << ran.Stdout;
  EXPECT_EQ(err.find("nput/output error"), std::string::npos) << ran.Stdout;
}

}  // namespace
}  // namespace tandrel::app
