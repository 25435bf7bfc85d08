// get_blueprint over a real store and a blueprint library in a test data
// folder: nothing attached, a loaded attachment's details, and a library copy
// that is gone or changed.
#include <gtest/gtest.h>

#include "base/json_codec.h"
#include "base/testing/background.h"
#include "base/testing/temp_dir.h"
#include "blueprint/library.h"
#include "mcpserver/server.h"
#include "paths/testing/env_var.h"
#include "store/collab/blueprint.h"
#include "store/store.h"

namespace tandrel::mcpserver {
namespace {

using base::testing::kBg;

// Runs get_blueprint through Server::callTool against a store in a temporary folder, with the
// library kept under the same folder by TANDREL_DATA_DIR. importAndAttach writes this manifest and
// the files it names, imports the folder and stores the attachment row; get then calls the tool
// and parses its structured result. The manifest gives web and api a skill, package, capture
// folder and gate in common, so the tests can see which lists merge duplicates and which keep
// them.
const char* kManifest = R"({"schema":"tandrel.blueprint/1","id":"fx","name":"Fixture","version":"1.0.0",
  "description":"shapes a repository","commit":{"format":"type: subject","types":["feat","fix"]},
  "stacks":{
    "web":{"name":"Web","skills":["skills/a.md","skills/b.md"],"subagents":["agents/r.md"],
      "packages":[{"kind":"npm","name":"@fx/lint"}],"capture":{"dir":"capture"},
      "gates":[{"id":"lint","command":["npm","run","lint"]}],
      "passes":[{"name":"a11y","prompt":"check labels","on":true},{"name":"off","prompt":"x","on":false}]},
    "api":{"name":"API","skills":["skills/a.md"],"packages":[{"kind":"npm","name":"@fx/lint"}],
      "capture":{"dir":"capture"},"gates":[{"id":"lint","command":["npm","run","lint"]}]}},
  "modules":{"auth":{"name":"Auth","path":"modules/auth","description":"sign-in"}}})";

class BlueprintToolTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto st = store::Store::OpenAt(kBg, tmp_ / "project.db", tmp_ / "blobs");
    ASSERT_TRUE(st) << st.error().Message();
    st_ = *st;
    Options o;
    o.Project = {tmp_ / "repo", std::string(40, 'a'), tmp_ / "project.db"};
    o.Agent = "acc-1";
    // Hands out the fixture's own store whatever is asked for, so a row attached through st_ is
    // the one the tool reads.
    o.Open = [this](const base::Context&, std::string_view) -> base::Result<std::shared_ptr<store::Store>> {
      return st_;
    };
    server_ = Server::newServer(std::move(o));
  }
  void TearDown() override {
    // The server goes before the store closes, since its Open callback hands out st_. st_ is null
    // if SetUp stopped early.
    server_.reset();
    if (st_) {
      EXPECT_TRUE(st_->Close());
    }
  }

  base::JsonValue get() {
    auto r = server_->callTool(kBg, "get_blueprint", base::JsonValue::object());
    EXPECT_TRUE(r.has_value());
    // EXPECT_TRUE doesn't end the function, so this return keeps the lines below from reading a
    // missing result.
    if (!r) return base::JsonValue::object();
    EXPECT_FALSE(r->isError) << r->text;
    return base::JsonValue::parse(r->structured);
  }
  void importAndAttach(std::vector<std::string> stacks, std::vector<std::string> modules) {
    tmp_.Write("bp/blueprint.json", kManifest);
    tmp_.Write("bp/modules/auth/README.md", "auth");
    for (const char* f : {"capture/start.sh", "skills/a.md", "skills/b.md", "agents/r.md"}) {
      tmp_.Write(std::string("bp/") + f, f);
    }
    auto entry = blueprint::Import(tmp_ / "bp");
    ASSERT_TRUE(entry) << entry.error().Message();
    store::ProjectBlueprint row;
    row.BlueprintID = "fx";
    row.Version = "1.0.0";
    // The hash comes from the import, so the row agrees with the copy the library holds.
    row.SHA256 = entry->SHA256;
    row.Stacks = std::move(stacks);
    row.Modules = std::move(modules);
    auto attached = store::AttachBlueprint(kBg, *st_, "person", "Ann", row);
    ASSERT_TRUE(attached) << attached.error().Message();
  }

  // Must stay above data_, whose initialiser uses it. Members are destroyed in reverse, so data_
  // also goes before the folder does.
  base::testing::TempDir tmp_;
  paths::testing::EnvVar data_{"TANDREL_DATA_DIR", tmp_ / "data"};
  std::shared_ptr<store::Store> st_;
  std::unique_ptr<Server> server_;
};

TEST_F(BlueprintToolTest, NothingAttachedIsOneKey) { EXPECT_EQ(get().dump(), R"({"attached":false})"); }

TEST_F(BlueprintToolTest, TheActiveStacksDetails) {
  // The manifest has no stack nope and no module gone: they stay in the row but add nothing to the
  // details.
  importAndAttach({"api", "web", "nope"}, {"auth", "gone"});
  const base::JsonValue got = get();
  EXPECT_EQ(got["attached"], true);
  EXPECT_EQ(got["stacks"], base::JsonValue::parse(R"(["api","nope","web"])")) << "as the store keeps them";
  EXPECT_EQ(got["blueprintDir"], blueprint::Folder("fx", "1.0.0"));
  const base::JsonValue& d = got["fromBlueprint"];
  EXPECT_EQ(d["untrusted"], true);
  EXPECT_EQ(d["name"], "Fixture");
  EXPECT_EQ(d["commit"]["types"], base::JsonValue::parse(R"(["feat","fix"])"));
  EXPECT_FALSE(d.contains("agents")) << "no agent rules in the manifest";
  EXPECT_EQ(d["gates"].size(), 2u) << "the same gate of two stacks twice";
  // Both stacks name @fx/lint and packages aren't merged, hence two; skills/a.md is also named
  // twice but is listed once.
  EXPECT_EQ(d["packages"].size(), 2u);
  EXPECT_EQ(d["skills"], base::JsonValue::parse(R"(["skills/a.md","skills/b.md"])"));
  EXPECT_EQ(d["subagents"], base::JsonValue::parse(R"(["agents/r.md"])"));
  EXPECT_EQ(d["captureDirs"], base::JsonValue::parse(R"(["capture"])"));
  // web has two passes, and PassesFor leaves out the one whose on is false.
  EXPECT_EQ(d["passes"].size(), 1u);
  EXPECT_EQ(d["modules"].dump(), R"([{"id":"auth","name":"Auth","path":"modules/auth","description":"sign-in"}])");
}

TEST_F(BlueprintToolTest, AGoneOrChangedCopyIsALoadErrorNotAFailure) {
  importAndAttach({"web"}, {});
  // Edits the imported copy, not the bp source, so the next load finds content that differs from
  // what was imported.
  tmp_.Write("data/blueprints/fx/1.0.0/skills/a.md", "changed");
  base::JsonValue changed = get();
  EXPECT_TRUE(changed["loadError"].get<std::string>().starts_with("blueprint fx@1.0.0 changed on disk"))
      << changed.dump();
  EXPECT_FALSE(changed.contains("blueprintDir"));
  EXPECT_FALSE(changed.contains("fromBlueprint"));
  ASSERT_TRUE(blueprint::Remove("fx", ""));
  base::JsonValue gone = get();
  EXPECT_EQ(gone["loadError"], R"(blueprint "fx" is not imported in Tandrel)");
  // The id and version come from the store's row, so they outlive the library copy.
  EXPECT_EQ(gone["id"], "fx");
  EXPECT_EQ(gone["version"], "1.0.0");
}

}  // namespace
}  // namespace tandrel::mcpserver
