// Zed settings: comment stripping and the agent server entries.
#include "agentcatalog/zed.h"

#include <gtest/gtest.h>

#include <fstream>

#include "agentcatalog/registry.h"
#include "agentcatalog/testing/finder.h"
#include "base/format.h"
#include "base/testing/temp_dir.h"
#include "base/json_codec.h"

namespace tandrel::agentcatalog {
namespace {

using testing::Only;

TEST(Zed, StripJSONC) {
  struct Case {
    std::string_view name, in, want;
  };
  const Case cases[] = {
      {"line comment", "{\"a\":1 // x\n}", "{\"a\":1     \n}"},
      {"block comment", "{/* a\nb */\"a\":1}", "{         \"a\":1}"},
      {"trailing commas", "{\"a\":[1,2,],}", "{\"a\":[1,2 ] }"},
      {"comma then comment", "[1, // c\n]", "[1      \n]"},
      {"slashes in strings", R"({"a":"//x/*y*/"})", R"({"a":"//x/*y*/"})"},
      {"escaped quote", R"({"a":"x\"//",})", R"({"a":"x\"//" })"},
      {"unclosed comment", "{\"a\":1 /* x", "{\"a\":1     "},
      {"unclosed string", "{\"a\":\"x // y", "{\"a\":\"x // y"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string got = stripJSONC(c.in);
    EXPECT_EQ(got, c.want);
    // This also guards the table itself: a row whose want was typed with the wrong number of
    // spaces could otherwise teach the wrong length.
    EXPECT_EQ(got.size(), c.in.size());
  }
}

// Eleven entries go through one settings text, and each must end up in exactly one place: five in
// Agents, some of them with a Reason, and six in Refused.
TEST(Zed, Entries) {
  builder b;
  // With uvx as the one launcher found, "both" has to pass over its npx distribution, and
  // "npxonly" has nothing left to start it.
  b.finder = Only({"uvx"});
  auto table = std::make_shared<RegistryTable>();
  auto rec = [](std::string json) { return base::ParseJson<registryAgent>(json).value(); };
  (*table)["both"] = rec(R"({"id":"both","name":"Both","version":"1","distribution":{
      "npx":{"package":"n"},"uvx":{"package":"u","args":["--acp"],"env":{"K":"v"}}}})");
  (*table)["npxonly"] = rec(R"({"id":"npxonly","distribution":{"npx":{"package":"n"}}})");
  (*table)["dl"] = rec(R"({"id":"dl","distribution":{"binary":{"x":{}}}})");
  (*table)["dash"] = rec(R"({"id":"dash","distribution":{"npx":{"package":"-x"}}})");
  // The finder and the registry have to be set before zedAgents, which fills the catalog during
  // the call.
  b.registry = table;
  b.zedAgents(R"({
    // the editor's own settings stay unread
    "theme": "dark",
    "agent_servers": {
      "mine": {"command": "/bin/agent", "args": ["--acp",], "env": {"A": "b"},
               "default_config_options": {"model": "x", "fast": true}},
      "Upper": {"command": "x"},
      "empty": {},
      "foo": {"type": "foo"},
      "numopt": {"command": "x", "default_config_options": {"n": 1}},
      "notobj": [1],
      "both": {"type": "registry"},
      "npxonly": {"type": "registry"},
      "dl": {"type": "registry"},
      "dash": {"type": "registry"},
      "unknown": {"type": "registry"},
    },
  })");
  auto [mine, found] = b.catalog.Find("mine");
  ASSERT_TRUE(found);
  EXPECT_EQ(mine.Argv, (std::vector<std::string>{"/bin/agent", "--acp"}));
  EXPECT_EQ(mine.Env, (EnvTable{{"A", "b"}}));
  // A switch keeps its boolean type beside the text option "model". A number is neither, which is
  // why "numopt" is refused below.
  EXPECT_EQ(mine.Options.at("fast"), OptionValue(true));
  EXPECT_EQ(mine.Source, kZedSource);

  // The display name comes from the registry record, not from the settings key. Argv is the
  // launcher's found path, then the package, then the record's own args.
  auto both = b.catalog.Find("both").first;
  EXPECT_EQ(both.Name, "Both");
  EXPECT_EQ(both.Argv, (std::vector<std::string>{"/usr/bin/uvx", "u", "--acp"}));
  EXPECT_EQ(both.Env, (EnvTable{{"K", "v"}}));
  // A known name that can't be started here stays listed with its reason, so these three are in
  // Agents and not among the refusals.
  EXPECT_EQ(b.catalog.Find("npxonly").first.Reason, "Needs npx");
  EXPECT_EQ(b.catalog.Find("dl").first.Reason, "Add it with Add Agent");
  EXPECT_EQ(b.catalog.Find("unknown").first.Reason, "Not in the ACP registry");

  std::vector<std::string> ids;
  for (const auto& a : b.catalog.Agents) ids.push_back(a.ID);
  // The agents come out sorted by id, although the settings name "mine" first and "unknown" last.
  EXPECT_EQ(ids, (std::vector<std::string>{"both", "dl", "mine", "npxonly", "unknown"}));
  // Refusals are sorted by bytes, so the capital of "Upper" puts it ahead of the lower-case names.
  EXPECT_EQ(b.catalog.RefusedHelp(),
            "Upper: its name isn't a plain id (1 to 64 lower-case letters, digits, "
            "dots, underscores or hyphens, starting with a letter or digit)\n"
            "dash: its registry entry: its package \"-x\" isn't a package\n"
            "empty: it has no command\n"
            "foo: its type \"foo\" is unknown\n"
            "notobj: it isn't an agent entry\n"
            "numopt: option \"n\" isn't text or a switch");

  // Without a registry table the entry can't be called unknown, so its reason differs from the
  // "Not in the ACP registry" given above.
  builder nofeed;
  nofeed.zedAgents(R"({"agent_servers":{"x":{"type":"registry"}}})");
  EXPECT_EQ(nofeed.catalog.Agents.at(0).Reason, "Its command isn't known yet; Add Agent… reads it");

  // A list where the entries' object belongs spoils the settings as a whole: one refusal under a
  // general name, not one for each element.
  builder broken;
  broken.zedAgents(R"({"agent_servers": [1]})");
  ASSERT_EQ(broken.catalog.Refused.size(), 1u);
  EXPECT_EQ(broken.catalog.Refused[0].Name, "Zed settings");
  EXPECT_TRUE(broken.catalog.Refused[0].Reason.starts_with("can't be read: "));
}

// A command used as written is looked at when the catalog is read, so an
// agent that can't start is listed with why, never as startable; the
// editor's entries and Tandrel's own custom entries alike.
TEST(Zed, CustomCommandLookedAt) {
  base::testing::TempDir tmp;
  const std::string plain = tmp.Path() + "/plain";
  // The temporary stream closes at the end of this statement, so the file is complete before it is
  // looked at. It is created without an execute bit, which makes it a file that exists but can't
  // be run.
  std::ofstream(plain) << "x";
  struct Case {
    std::string name, command, reason;
  };
  const Case cases[] = {
      {"bare name found", "agent-acp", ""},
      {"bare name missing", "no-such-agent", "Its command no-such-agent isn't found"},
      {"absolute program", "/bin/sh", ""},
      {"absolute path missing", "/no/such/agent", "Its command /no/such/agent isn't found"},
      {"absolute file not a program", plain, "Its command " + plain + " isn't found"},
      {"absolute folder", "/bin", "Its command /bin isn't found"},
      {"relative path, tried in its folder", "bin/agent", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // ToJson supplies the quotes and escapes, so the command is spliced into the settings below
    // without quotes of its own.
    const std::string command = base::ToJson(c.command).value();
    builder zed;
    zed.finder = Only({"agent-acp"});
    zed.zedAgents(R"({"agent_servers":{"a":{"command":)" + command + "}}}");
    ASSERT_EQ(zed.catalog.Agents.size(), 1u);
    EXPECT_EQ(zed.catalog.Agents[0].Reason, c.reason);
    EXPECT_EQ(zed.catalog.Agents[0].Startable(), c.reason.empty());
    // Argv keeps the command as written, found or not: "agent-acp" stays a bare name, unlike the
    // registry's uvx, which became a full path.
    EXPECT_EQ(zed.catalog.Agents[0].Argv, (std::vector<std::string>{c.command}));

    builder own;
    own.finder = Only({"agent-acp"});
    own.ownAgents(R"({"agents":[{"id":"a","kind":"custom","command":)" + command + "}]}");
    ASSERT_EQ(own.catalog.Agents.size(), 1u);
    EXPECT_EQ(own.catalog.Agents[0].Reason, c.reason);
  }
}

TEST(Zed, FirstFiveHundredNamesInByteOrder) {
  std::string s = R"({"agent_servers":{)";
  // The names are written from a599 down to a000, so keeping the first 500 in file order would
  // give a599 to a100 and fail. Zero padding makes byte order equal number order, and the last
  // name, a000, gets no comma.
  for (int i = 599; i >= 0; --i) s += base::Sprintf(R"("a%03d":{"command":"x"}%s)", i, i ? "," : "");
  s += "}}";
  builder b;
  b.zedAgents(s);
  ASSERT_EQ(b.catalog.Agents.size(), 500u);
  EXPECT_EQ(b.catalog.Agents.front().ID, "a000");
  EXPECT_EQ(b.catalog.Agents.back().ID, "a499");
  // The 100 names past the limit are dropped without a refusal.
  EXPECT_TRUE(b.catalog.Refused.empty());
}

}  // namespace
}  // namespace tandrel::agentcatalog
