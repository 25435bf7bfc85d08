// Reading the catalog from its three files, with their precedence.
#include "agentcatalog/read.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "agentcatalog/own.h"
#include "agentcatalog/registry.h"
#include "agentcatalog/zed.h"
#include "base/testing/temp_dir.h"
#include "paths/testing/env_var.h"

namespace tandrel::agentcatalog {
namespace {

Finder none() {
  return [](std::string_view) -> base::Result<std::string> { return base::Fail(base::Error("no")); };
}

TEST(Read, MissingFilesGiveEmptyCatalog) {
  base::testing::TempDir tmp;
  paths::testing::EnvVar home("HOME", tmp / "home");
  paths::testing::EnvVar data("TANDREL_DATA_DIR", tmp / "data");
  paths::testing::EnvVar cache("TANDREL_CACHE_DIR", tmp / "cache");
  const Catalog c = Read(none());
  EXPECT_TRUE(c.Agents.empty());
  EXPECT_TRUE(c.Refused.empty());
}

TEST(Read, OwnAgentsReplaceEditorAgentsAndRefusalsKeepSourceOrder) {
  base::testing::TempDir tmp;
  paths::testing::EnvVar home("HOME", tmp / "home");
  paths::testing::EnvVar data("TANDREL_DATA_DIR", tmp / "data");
  paths::testing::EnvVar cache("TANDREL_CACHE_DIR", tmp / "cache");
  auto put = [](const std::string& path, const std::string& text) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path) << text;
  };
  put(ZedSettingsPath(), R"({"agent_servers":{"b":{"command":"zb"},"a":{"command":"za"},"Bad":{}}})");
  put(CachePath(), "[not a feed");
  put(ManifestPath(), R"({"agents":[{"id":"a","kind":"custom","command":"own"},{"id":"X","kind":"custom","command":"c"}]})");
  const Catalog c = Read(none());
  ASSERT_EQ(c.Agents.size(), 2u);
  EXPECT_EQ(c.Agents[0].ID, "b");
  EXPECT_EQ(c.Agents[1].ID, "a");
  EXPECT_EQ(c.Agents[1].Source, kOwnSource);
  EXPECT_EQ(c.Agents[1].Argv, (std::vector<std::string>{"own"}));
  ASSERT_EQ(c.Refused.size(), 3u);
  EXPECT_EQ(c.Refused[0].Name, "ACP registry");
  EXPECT_EQ(c.Refused[1].Name, "Bad");
  EXPECT_EQ(c.Refused[2].Name, "X");
}

}  // namespace
}  // namespace tandrel::agentcatalog
