// Registry agents through tandrel-appdrive: an npx agent from a cached feed
// listed, planned, installed, updated and removed.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

#include "base/json.h"
#include "base/testing/programs.h"
#include "base/testing/temp_dir.h"
#include "paths/testing/env_var.h"

namespace tandrel::app {
namespace {

using base::JsonValue;

// Passes eight commands to one process, separated by "--", and reads back one JSON line for each,
// so got[n] is the reply to command n. Their order matters: the listing, the update and the first
// removal need the install before them, and the second removal is refused only because the first
// one worked.
TEST(RegistryDrive, AnNpxAgentFromTheCachedFeed) {
  base::testing::TempDir tmp;
  // All three folders lie inside tmp, so the list of installed agents starts empty and the exact
  // lists compared below hold.
  paths::testing::EnvVar data{"TANDREL_DATA_DIR", tmp / "data"};
  paths::testing::EnvVar cache{"TANDREL_CACHE_DIR", tmp / "cache"};
  paths::testing::EnvVar home{"HOME", tmp / "home"};
  std::filesystem::create_directories(tmp / "cache");
  std::filesystem::create_directories(tmp / "home");
  // A fresh copy of the feed, so the drive fetches nothing.
  std::ofstream(tmp / "cache/acp-registry.json")
      << R"({"version":"1.0.0","agents":[)"
         R"({"id":"noder","name":"Noder","version":"1.0","distribution":{"npx":{"package":"@n/noder","args":["--acp"]}}},)"
         R"({"id":"odd","name":"Odd","version":"1.0","distribution":{"uvx":{"package":"odd"}}}]})";
  auto ran = base::testing::Run(std::string(TANDREL_APPDRIVE) +
                                " --no-doctor -- registry -- plan-install noder -- install noder -- agents"
                                " -- update noder -- remove-agent noder -- remove-agent noder -- install gone");
  std::istringstream lines(ran.Stdout);
  std::vector<JsonValue> got;
  for (std::string l; std::getline(lines, l);) got.push_back(JsonValue::parse(l));
  // A wrong count ends the test here, because the checks below index got[0] to got[7].
  ASSERT_EQ(got.size(), 8u) << ran.Stdout;

  const JsonValue& offers = got[0]["offers"];
  // The uvx entry is offered as well as the npx one.
  ASSERT_EQ(offers.size(), 2u) << got[0];
  EXPECT_TRUE(got[0]["ok"].get<bool>()) << got[0];
  EXPECT_EQ(offers[0]["how"], "npx");
  EXPECT_EQ(offers[0]["installed"], false);
  EXPECT_EQ(got[1]["plan"]["kind"], "npx") << got[1];
  const JsonValue& argv = got[1]["plan"]["argv"];
  ASSERT_EQ(argv.size(), 4u);
  // Only the end of the path is compared, as the folder of npx differs between machines.
  EXPECT_TRUE(argv[0].get<std::string>().ends_with("/npx")) << argv;
  EXPECT_EQ(argv[3], "--acp");
  EXPECT_EQ(got[2]["agents"], JsonValue::parse(R"([{"id":"noder","version":"1.0"}])")) << got[2];
  // The listing must give the same command that plan-install announced before anything was
  // installed.
  EXPECT_EQ(got[3]["agents"][0]["argv"], argv) << got[3];
  EXPECT_TRUE(got[4]["ok"].get<bool>()) << got[4];
  EXPECT_EQ(got[5]["agents"], JsonValue::array()) << got[5];
  // Removing the same agent twice is an error, not a silent success.
  EXPECT_EQ(got[6]["error"], "Tandrel didn't install that agent.") << got[6];
  EXPECT_EQ(got[7]["ok"], false);
  EXPECT_EQ(got[7]["error"], "That agent isn't in the registry.") << got[7];
}

}  // namespace
}  // namespace tandrel::app
