// The own agents file: entry rules, the agents it gives, versions, and the
// locked changes that record and remove agents.
#include "agentcatalog/own.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "agentcatalog/registry.h"
#include "agentcatalog/testing/finder.h"
#include "base/format.h"
#include "base/testing/temp_dir.h"
#include "paths/testing/env_var.h"

namespace tandrel::agentcatalog {
namespace {

namespace fs = std::filesystem;

// Tests the own agents file from single entries up to changes on disk. Rules and ReadManifest work
// on values alone, and Agents feeds a whole file to a builder and looks at both the agents and the
// refusals. Newer covers the comparison of versions. The last two tests write real files, so they
// point TANDREL_DATA_DIR at a temporary folder before any path is asked for. They compare the
// file's text before and after a refused change, which is why it is read back here as raw bytes.
std::string slurp(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

// Passes check as it stands, so a case that changes one field fails for that field alone.
Entry binaryEntry(std::string id = "tool", std::string version = "1.0") {
  return Entry{.ID = id, .Name = "Tool", .Version = version, .Kind = "binary", .URL = "https://x/t.zip",
               .ExecutableSHA256 = std::string(64, 'a'), .Cmd = "bin/tool"};
}

TEST(OwnEntry, Rules) {
  struct Case {
    std::string_view name;
    Entry entry;
    std::string want;
  };
  // Takes the valid entry, applies one change and returns it, which keeps each case down to the
  // field it is about.
  auto bin = [](auto change) {
    Entry e = binaryEntry();
    change(e);
    return e;
  };
  // An empty want means the entry must pass. The drive and device cases, "C:x" and "NUL.txt", are
  // refused even though they would be ordinary file names on a POSIX system. "bin\tool" passes
  // because backslashes are turned into slashes before the path is judged.
  const std::vector<Case> cases = {
      {"binary", binaryEntry(), ""},
      {"upper-case id", bin([](Entry& e) { e.ID = "Tool"; }),
       "its id isn't a plain id (1 to 64 lower-case letters, digits, dots, underscores or hyphens, starting with a "
       "letter or digit)"},
      {"version with slash", bin([](Entry& e) { e.Version = "1/2"; }), "its version isn't a plain name"},
      {"cmd climbing out", bin([](Entry& e) { e.Cmd = "../x"; }), "its program isn't inside its folder"},
      {"cmd with drive", bin([](Entry& e) { e.Cmd = "C:x"; }), "its program isn't inside its folder"},
      {"cmd absolute", bin([](Entry& e) { e.Cmd = "/bin/sh"; }), "its program isn't inside its folder"},
      {"cmd device", bin([](Entry& e) { e.Cmd = "NUL.txt"; }), "its program isn't inside its folder"},
      {"cmd backslashes", bin([](Entry& e) { e.Cmd = "bin\\tool"; }), ""},
      {"control in name", bin([](Entry& e) { e.Name = "a\nb"; }), "a value holds a control character"},
      {"npx", Entry{.ID = "a", .Kind = "npx", .Package = "@x/y"}, ""},
      {"npx dash package", Entry{.ID = "a", .Kind = "npx", .Package = "-e"},
       "its package \"-e\" isn't a package"},
      {"uvx no package", Entry{.ID = "a", .Kind = "uvx"}, "its package \"\" isn't a package"},
      {"custom without command", Entry{.ID = "a", .Kind = "custom"}, "it has no command"},
      {"unknown kind", Entry{.ID = "a", .Kind = "pip"}, "its kind \"pip\" is unknown"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto st = check(c.entry);
    EXPECT_EQ(st ? "" : st.error().Message(), c.want);
  }
}

TEST(OwnFile, ReadManifest) {
  EXPECT_TRUE(readManifest("")->Agents.empty());
  // A missing schema is fine; only a different one is refused.
  EXPECT_TRUE(readManifest(R"({"agents":[]})"));
  auto old = readManifest(R"({"schema":"ostmere.agents/1","agents":[]})");
  ASSERT_FALSE(old);
  EXPECT_EQ(old.error().Message(), "is in a format \"ostmere.agents/1\" this Tandrel doesn't know");
  auto bad = readManifest(R"([1])");
  ASSERT_FALSE(bad);
  EXPECT_TRUE(bad.error().Message().starts_with("can't be read: ")) << bad.error().Message();
}

// Eight entries go in: four become agents, three are refused, and the second "tool" disappears
// without a message because its id is taken.
TEST(OwnFile, Agents) {
  base::testing::TempDir tmp;
  paths::testing::EnvVar data("TANDREL_DATA_DIR", tmp.Path());
  // Only "tool" gets a program on disk, so "gone" differs from it by its missing file.
  fs::create_directories(Folder("tool", "1.0") + "/bin");
  std::ofstream(Folder("tool", "1.0") + "/bin/tool") << "x";
  const std::string file = R"({"schema":"tandrel.agents/1","agents":[
    {"id":"tool","name":"Tool","version":"1.0","kind":"binary","executableSha256":"ab","cmd":"bin\\tool","args":["--acp"]},
    {"id":"tool","name":"Second","kind":"custom","command":"x"},
    {"id":"gone","version":"1.0","kind":"binary","executableSha256":"ab","cmd":"bin/gone"},
    {"id":"nohash","version":"1.0","kind":"binary","cmd":"bin/x"},
    {"id":"node","kind":"npx","package":"@a/b","args":["--x"],"env":{"K":"v"}},
    {"id":"py","kind":"uvx","package":"p"},
    {"id":"Bad","kind":"custom","command":"x"},
    {"id":"","name":"Nameless","kind":"custom","command":"x"}
  ]})";
  builder b;
  // With uvx alone found, "py" gets a launch line and "node" gets a reason.
  b.finder = testing::Only({"uvx"});
  // The table offers one version above and one below what is recorded, so both outcomes of the
  // update check are seen.
  auto table = std::make_shared<RegistryTable>();
  (*table)["py"] = registryAgent{.ID = "py", .Version = "2.0"};
  (*table)["tool"] = registryAgent{.ID = "tool", .Version = "0.9"};
  b.registry = table;
  b.ownAgents(file);
  const auto& agents = b.catalog.Agents;
  ASSERT_EQ(agents.size(), 4u);
  EXPECT_EQ(agents[0].ID, "tool");
  EXPECT_EQ(agents[0].Source, kOwnSource);
  // The recorded "bin\tool" is launched with a slash, while Executable keeps the spelling of the
  // file.
  EXPECT_EQ(agents[0].Argv, (std::vector<std::string>{Folder("tool", "1.0") + "/bin/tool", "--acp"}));
  ASSERT_TRUE(agents[0].Executable);
  EXPECT_EQ(agents[0].Executable->Cmd, "bin\\tool");
  // The registry has 0.9 and 1.0 is installed, so there is no update.
  EXPECT_EQ(agents[0].Update, "");
  EXPECT_EQ(agents[1].ID, "gone");
  EXPECT_EQ(agents[1].Reason, "Its files are missing");
  EXPECT_TRUE(agents[1].Argv.empty());
  EXPECT_EQ(agents[2].ID, "node");
  EXPECT_EQ(agents[2].Reason, "Needs npx");
  EXPECT_EQ(agents[2].Name, "node");
  EXPECT_EQ(agents[3].Argv, (std::vector<std::string>{"/usr/bin/uvx", "p"}));
  // "py" has no recorded version, and any offered version counts as newer than none.
  EXPECT_EQ(agents[3].Update, "2.0");
  // Refusals come in file order. The last entry has an empty id, so its name stands in front.
  EXPECT_EQ(b.catalog.RefusedHelp(),
            "nohash: it has no hash of its program\n"
            "Bad: its id isn't a plain id (1 to 64 lower-case letters, digits, "
            "dots, underscores or hyphens, starting with a letter or digit)\n"
            "Nameless: its id isn't a plain id (1 to 64 lower-case letters, digits, "
            "dots, underscores or hyphens, starting with a letter or digit)");

  // A file in another format is refused once as a whole, under a general name instead of an
  // agent's.
  builder whole;
  whole.ownAgents(R"({"schema":"ostmere.agents/1"})");
  EXPECT_EQ(whole.catalog.RefusedHelp(),
            "Tandrel's agents: is in a format \"ostmere.agents/1\" this Tandrel doesn't know");
}

TEST(OwnFile, Newer) {
  struct Case {
    std::string_view offered, installed;
    bool want;
  };
  // "1.9" against "1.10" would come out the other way if compared as text. "2" over "v1.9" shows
  // that the leading "v" is ignored.
  const Case cases[] = {
      {"1.2.0", "1.2", true}, {"2", "v1.9", true},   {"1.9", "1.10", false}, {"1.10", "1.9", true},
      {"latest", "1.0", true}, {"", "1.0", false},  {"1.0", "1.0", false},  {"1.0", "1.1", false},
      {"1.0", "", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(base::Sprintf("%s over %s", c.offered, c.installed));
    EXPECT_EQ(newer(c.offered, c.installed), c.want);
  }
  EXPECT_EQ(versionNumbers("v1.2.3-beta.4"), (std::vector<int64_t>{1, 2, 3}));
  // The empty field between the two dots is skipped, while "x" ends the list.
  EXPECT_EQ(versionNumbers("1..2+x"), (std::vector<int64_t>{1, 2}));
}

TEST(OwnFile, RecordAndRemove) {
  base::testing::TempDir tmp;
  paths::testing::EnvVar data("TANDREL_DATA_DIR", tmp.Path());
  // With no file yet, the edit runs on an empty manifest and fails, and a failed edit must not
  // create the file.
  auto missing = Remove("x");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().Message(), "Tandrel didn't install that agent.");
  EXPECT_FALSE(fs::exists(ManifestPath()));

  auto first = record(binaryEntry());
  ASSERT_TRUE(first) << first.error().Message();
  // The call succeeded, but the optional inside is empty because nothing was replaced.
  EXPECT_FALSE(*first);
  struct stat st {};
  ASSERT_EQ(::stat(ManifestPath().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  const std::string text = slurp(ManifestPath());
  // Pins the key order and the two-space indent.
  EXPECT_TRUE(text.starts_with("{\n  \"schema\": \"tandrel.agents/1\",\n  \"agents\": [\n    {\n      \"id\": \"tool\""))
      << text;
  EXPECT_TRUE(text.ends_with("}\n"));
  // An empty package must not appear in the file at all.
  EXPECT_EQ(text.find("package"), std::string::npos);

  auto again = record(binaryEntry("tool", "2.0"));
  ASSERT_TRUE(again);
  ASSERT_TRUE(*again);
  // The same id with a new version replaces the entry and hands back the old one.
  EXPECT_EQ((*again)->Version, "1.0");

  // Up to 500 ids; the 501st is refused and the file stays as it was.
  ASSERT_TRUE(changeManifest([](manifest& m) {
    // "tool" is already there, so adding a1 to a499 makes exactly 500.
    for (int i = 1; i < 500; ++i) m.Agents.push_back(Entry{.ID = "a" + std::to_string(i), .Kind = "npx", .Package = "p"});
    return base::Ok();
  }));
  const std::string full = slurp(ManifestPath());
  auto over = record(Entry{.ID = "new", .Kind = "npx", .Package = "p"});
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error().Message(), "Tandrel keeps at most 500 agents.");
  EXPECT_EQ(slurp(ManifestPath()), full);
  // The file is full, but "a7" is in it, so this is a replacement and is allowed.
  EXPECT_TRUE(record(Entry{.ID = "a7", .Kind = "uvx", .Package = "q"}));

  // Remove deletes the version folder, staging leftovers and the empty id folder.
  fs::create_directories(Folder("tool", "2.0") + "/bin");
  fs::create_directories(AgentsDir() + "/tool/.install-123/content");
  ASSERT_TRUE(Remove("tool"));
  // The id folder goes only because nothing else was left in it: the version folder and the
  // staging folder were its whole content.
  EXPECT_FALSE(fs::exists(AgentsDir() + "/tool"));
  EXPECT_EQ(slurp(ManifestPath()).find("\"tool\""), std::string::npos);
}

// A file that can't be understood must survive an attempted change byte for byte, since writing a
// new one would lose what it holds.
TEST(OwnFile, BrokenFileRefusesChanges) {
  base::testing::TempDir tmp;
  paths::testing::EnvVar data("TANDREL_DATA_DIR", tmp.Path());
  fs::create_directories(AgentsDir());
  std::ofstream(ManifestPath()) << R"({"schema":"ostmere.agents/1"})";
  auto st = record(binaryEntry());
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().Message(), "The agents file is in a format \"ostmere.agents/1\" this Tandrel doesn't know");
  EXPECT_EQ(slurp(ManifestPath()), R"({"schema":"ostmere.agents/1"})");
}

}  // namespace
}  // namespace tandrel::agentcatalog
