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

// Writes real settings, cache and manifest files into a temporary directory, reads the catalog and
// checks its agents, their order and the refusals. The environment variables have to be set before
// the path functions run, since they lead those paths into the temporary directory. Two tests pass
// this finder, which fails every lookup, so that installed programs can't change the result; the
// last uses the default finder with a PATH of its own.
Finder none() {
  return [](std::string_view) -> base::Result<std::string> { return base::Fail(base::Error("no")); };
}

TEST(Read, MissingFilesGiveEmptyCatalog) {
  base::testing::TempDir tmp;
  paths::testing::EnvVar home("HOME", tmp / "home");
  paths::testing::EnvVar data("TANDREL_DATA_DIR", tmp / "data");
  paths::testing::EnvVar cache("TANDREL_CACHE_DIR", tmp / "cache");
  const Catalog c = Read(none());
  // None of the files exists, so each source reads as empty text, which adds neither an agent nor
  // a refusal.
  EXPECT_TRUE(c.Agents.empty());
  EXPECT_TRUE(c.Refused.empty());
}

TEST(Read, OwnAgentsReplaceEditorAgentsAndRefusalsKeepSourceOrder) {
  base::testing::TempDir tmp;
  paths::testing::EnvVar home("HOME", tmp / "home");
  paths::testing::EnvVar data("TANDREL_DATA_DIR", tmp / "data");
  paths::testing::EnvVar cache("TANDREL_CACHE_DIR", tmp / "cache");
  auto put = [](const std::string& path, const std::string& text) {
    // A file stream doesn't create missing directories, and the temporary home starts without
    // them.
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path) << text;
  };
  put(ZedSettingsPath(), R"({"agent_servers":{"b":{"command":"zb"},"a":{"command":"za"},"Bad":{}}})");
  put(CachePath(), "[not a feed");
  put(ManifestPath(), R"({"agents":[{"id":"a","kind":"custom","command":"own"},{"id":"X","kind":"custom","command":"c"}]})");
  const Catalog c = Read(none());
  ASSERT_EQ(c.Agents.size(), 2u);
  // Editor agents come out in ID order, so "a" would stand before "b" had it kept its place. The
  // own agent instead drops it and joins at the end.
  EXPECT_EQ(c.Agents[0].ID, "b");
  EXPECT_EQ(c.Agents[1].ID, "a");
  EXPECT_EQ(c.Agents[1].Source, kOwnSource);
  EXPECT_EQ(c.Agents[1].Argv, (std::vector<std::string>{"own"}));
  ASSERT_EQ(c.Refused.size(), 3u);
  // The registry is parsed before the other two sources, so its refusal leads, and its failure
  // doesn't stop them.
  EXPECT_EQ(c.Refused[0].Name, "ACP registry");
  EXPECT_EQ(c.Refused[1].Name, "Bad");
  EXPECT_EQ(c.Refused[2].Name, "X");
}

// The fixture of the catalog's acceptance: PATH holds only a stub uvx, and
// the default finder searches it.
TEST(Read, SearchPathAndReasons) {
  base::testing::TempDir tmp;
  paths::testing::EnvVar home("HOME", tmp / "home");
  paths::testing::EnvVar data("TANDREL_DATA_DIR", tmp / "data");
  paths::testing::EnvVar cache("TANDREL_CACHE_DIR", tmp / "cache");
  std::filesystem::create_directories(tmp / "bin");
  std::ofstream(tmp / "bin/uvx") << "#!/bin/sh\n";
  // A file written by a stream has no execute bit, which a program on PATH needs.
  std::filesystem::permissions(tmp / "bin/uvx", std::filesystem::perms::owner_all);
  paths::testing::EnvVar path("PATH", tmp / "bin");
  auto put = [](const std::string& file, const std::string& text) {
    std::filesystem::create_directories(std::filesystem::path(file).parent_path());
    std::ofstream(file) << text;
  };
  put(ZedSettingsPath(), R"({
    /* agents */ "agent_servers": {
      "zeta": {"type": "registry"},  // listed by the feed
      "alpha": {"type": "registry",},
      "gamma": {"type": "registry"},
    },
  })");
  // "zeta" offers npx and uvx, and with no npx on PATH it falls back to uvx. "alpha" has npx
  // alone, and "gamma" isn't listed.
  put(CachePath(), R"({"agents":[
    {"id":"zeta","name":"Zeta","version":"2","distribution":{"npx":{"package":"z"},"uvx":{"package":"zu"}}},
    {"id":"alpha","distribution":{"npx":{"package":"a"}}}]})");
  put(ManifestPath(), R"({"agents":[
    {"id":"gone","version":"1","kind":"binary","cmd":"bin/gone","executableSha256":"00"},
    {"id":"node","kind":"npx","package":"n"}]})");
  Catalog c = Read();
  std::vector<std::string> lines;
  // Each argument brings a leading space, so an agent without a command reads "alpha::Needs npx"
  // and a usable one ends in a bare colon.
  for (const auto& a : c.Agents) {
    std::string argv;
    for (const auto& x : a.Argv) argv += " " + x;
    lines.push_back(a.ID + ":" + argv + ":" + a.Reason);
  }
  const std::string uvx = tmp / "bin/uvx";
  EXPECT_EQ(lines, (std::vector<std::string>{"alpha::Needs npx", "gamma::Not in the ACP registry",
                                             "zeta: " + uvx + " zu:", "gone::Its files are missing",
                                             "node::Needs npx"}));
  // An agent that can't start now stays listed with a reason; it isn't refused.
  EXPECT_TRUE(c.Refused.empty());

  // Without a cached copy there is no table at all, which gives another reason than a table that
  // lacks the ID.
  std::filesystem::remove(CachePath());
  c = Read();
  EXPECT_EQ(c.Find("zeta").first.Reason, "Its command isn't known yet; Add Agent… reads it");
}

}  // namespace
}  // namespace tandrel::agentcatalog
